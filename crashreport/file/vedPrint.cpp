// Printing a bug report: the printer the user picks, "Courier New" 8 pt,
// margins of 1 cm (2 cm on the left), long lines wrapped, new pages as the
// text needs them.
#include <windows.h>

#include <cderr.h>
#include <commdlg.h>

#include "text/string_routines.h"
#include "base/vedBase.h"
#include "vedReportFile.h"
#include "vedReportFileError.h"

namespace crashreport {

namespace {

// Pixels of one centimetre on the device, across or down.
int Centimetre(HDC dc, int resolutionIndex, int millimetreIndex) {
  // Pixels per centimetre, rounded to nearest: with HORZRES 4960 and HORZSIZE 210 mm this gives
  // (49600 + 105) / 210 = 236. A device that reports no size in millimetres gives 0, so its
  // margins fall back to the physical offsets alone.
  const int millimetres = GetDeviceCaps(dc, millimetreIndex);
  if (millimetres <= 0) return 0;
  return (GetDeviceCaps(dc, resolutionIndex) * 10 + millimetres / 2) / millimetres;
}

bool PrintLines(HDC dc, const std::string& report, const std::string& documentName) {
  SetMapMode(dc, MM_TEXT);
  // In MM_TEXT the origin is the printable area's corner, so the paper's unprintable offset is
  // taken off each margin. pageLimit drops the top margin twice so the bottom margin matches it.
  const int top = Centimetre(dc, VERTRES, VERTSIZE) - GetDeviceCaps(dc, PHYSICALOFFSETY);
  const int left = 2 * Centimetre(dc, HORZRES, HORZSIZE) - GetDeviceCaps(dc, PHYSICALOFFSETX);
  const int right = Centimetre(dc, HORZRES, HORZSIZE) - GetDeviceCaps(dc, PHYSICALOFFSETX);
  const int width = GetDeviceCaps(dc, HORZRES) - left - right;
  const int pageLimit = GetDeviceCaps(dc, VERTRES) - 2 * top;

  // A negative height asks for the character height 8 pt: at 600 dpi that is -66. When the font
  // cannot be created, the device's current font is used.
  HFONT font = CreateFontA(-GetDeviceCaps(dc, LOGPIXELSY) * 8 / 72, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, "Courier New");
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;

  DOCINFOA document{};
  document.cbSize = sizeof document;
  document.lpszDocName = documentName.c_str();
  bool printed = false;
  // ReportFileFailure returns false, so each failure path leaves printed false.
  if (StartDocA(dc, &document) <= 0) {
    ReportFileFailure(ApiFailure("StartDocA"));
  } else if (StartPage(dc) <= 0) {
    ReportFileFailure(ApiFailure("StartPage"));
    AbortDoc(dc);
  } else {
    printed = true;
    int y = top;
    const UINT format = DT_WORDBREAK | DT_EXTERNALLEADING;
    // Looping while from <= size prints a final empty line after a trailing CR LF; an empty report
    // prints one blank line. from = end + 2 passes size and ends the loop.
    for (size_t from = 0; from <= report.size() && printed;) {
      size_t end = report.find("\r\n", from);
      if (end == std::string::npos) end = report.size();
      std::string line = report.substr(from, end - from);
      // A lone space still measures one line height, so blank lines keep their spacing.
      if (line.empty()) line = " ";
      RECT measured{left, y, left + width, y};
      // DT_CALCRECT only measures: it sets the bottom to the height of the line wrapped within
      // width, without drawing.
      DrawTextA(dc, line.c_str(), static_cast<int>(line.size()), &measured, format | DT_CALCRECT);
      // A new page is started only when something is already on this one. A line taller than the
      // page is then drawn from the top rather than starting pages forever.
      if (y + (measured.bottom - measured.top) > pageLimit && y != top) {
        if (EndPage(dc) <= 0 || StartPage(dc) <= 0) {
          printed = ReportFileFailure(ApiFailure("EndPage/StartPage"));
          break;
        }
        y = top;
      }
      RECT drawn{left, y, left + width, y + (measured.bottom - measured.top)};
      DrawTextA(dc, line.c_str(), static_cast<int>(line.size()), &drawn, format);
      y = drawn.bottom;
      from = end + 2;
    }
    if (printed && EndPage(dc) <= 0) printed = ReportFileFailure(ApiFailure("EndPage"));
    if (printed && EndDoc(dc) <= 0) printed = ReportFileFailure(ApiFailure("EndDoc"));
    // Any failure after StartDocA succeeded drops the whole job.
    if (!printed) AbortDoc(dc);
  }
  // The old font goes back before ours is deleted, so the context never holds a deleted font.
  if (oldFont) SelectObject(dc, oldFont);
  if (font) DeleteObject(font);
  return printed;
}

// Whether the system has no printer to offer (asked without a dialog).
bool NoPrinter() {
  PRINTDLGA probe{};
  probe.lStructSize = sizeof probe;
  probe.Flags = PD_RETURNDEFAULT;
  // PD_RETURNDEFAULT fills in the default printer's handles without a dialog, and those handles
  // must be freed here.
  if (PrintDlgA(&probe)) {
    if (probe.hDevMode) GlobalFree(probe.hDevMode);
    if (probe.hDevNames) GlobalFree(probe.hDevNames);
    return false;
  }
  return CommDlgExtendedError() == PDERR_NODEFAULTPRN;
}

}  // namespace

bool PrintReport(const std::string& report, HWND owner, IMESettings* settings) {
  // The reason is cleared so that LastReportFileError tells only about this call.
  ClearReportFileFailure();
  NVRef<IMEModuleSettings> holder;
  if (!settings) {
    holder = FindMainSettings();
    if (!holder) holder = MakeModuleSettings(GetModuleHandleA(nullptr));
    settings = holder.get();
  }
  // When LoaderLockHeld reports true, no dialog is shown at all.
  if (LoaderLockHeld(250)) {
    MessageBeep(0);
    return ReportFileFailure("the process is blocked, so no print dialog can be shown");
  }
  PRINTDLGA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.Flags = PD_NOSELECTION | PD_NOPAGENUMS | PD_DISABLEPRINTTOFILE | PD_RETURNDC |
                 PD_USEDEVMODECOPIESANDCOLLATE | PD_HIDEPRINTTOFILE | PD_NONETWORKBUTTON;
  if (!PrintDlgA(&dialog)) {
    const DWORD code = CommDlgExtendedError();
    // Without a printer the dialog tells the user itself and then ends as
    // if cancelled, or (a later time in the same process) with the error.
    if (code == PDERR_NODEFAULTPRN || (code == 0 && NoPrinter()))
      return ReportFileFailure("no printer is installed (PrintDlgA: error " +
                               crashkit::CardinalToHexPadded(PDERR_NODEFAULTPRN, 1, '0') + ")");
    if (code == 0) return ReportFileFailure("the print dialog was cancelled");
    return ReportFileFailure("PrintDlgA failed: error " + crashkit::CardinalToHexPadded(code, 1, '0'));
  }
  // settings can still be null when no settings could be found or made.
  const std::string documentName = settings ? settings->PrintBtnTxt() : std::string("bug report");
  bool printed = false;
  if (dialog.hDC) {
    printed = PrintLines(dialog.hDC, report, documentName);
    // The context comes from PD_RETURNDC and belongs to this function.
    DeleteDC(dialog.hDC);
  } else {
    ReportFileFailure("PrintDlgA gave no printer context");
  }
  if (dialog.hDevMode) GlobalFree(dialog.hDevMode);
  if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
  return printed;
}

}  // namespace crashreport
