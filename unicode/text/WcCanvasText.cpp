/*
 * Each call takes the canvas's device context, readies the canvas with RequiredState, then calls
 * GDI directly. Width and height both come from one GetTextExtentPoint32W measurement.
 */
#include "WcCanvasText.h"

#include "WcWindows.h"

void WideTextOut(classlib::TCanvas& canvas, int x, int y, const std::wstring& text) {
  canvas.Changing();
  HDC dc = canvas.Handle();
  canvas.RequiredState();
  const int width = WideTextWidth(canvas, text);
  if (GetTextAlign(dc) & TA_RTLREADING) x += width + 1;
  WinExtTextOut(dc, x, y, canvas.TextFlags(), nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  // The pen ends at x plus the measured width, after any right-to-left shift.
  MoveToEx(dc, x + width, y, nullptr);
  canvas.Changed();
}

SIZE WideTextExtent(classlib::TCanvas& canvas, const std::wstring& text) {
  HDC dc = canvas.Handle();
  canvas.RequiredState();
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

int WideTextWidth(classlib::TCanvas& canvas, const std::wstring& text) { return WideTextExtent(canvas, text).cx; }

int WideTextHeight(classlib::TCanvas& canvas, const std::wstring& text) { return WideTextExtent(canvas, text).cy; }
