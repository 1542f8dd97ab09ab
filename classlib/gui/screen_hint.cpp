/*
 * Provides the screen-wide state object and the tooltip-style hint window. The first TScreen
 * created registers itself in the global Screen, gathers forms, reports work area and DPI, and
 * builds the hint font from the system status-bar font. THintWindow copies that font, sizes itself
 * to its text whenever the text changes, and shows as a borderless topmost popup kept inside the
 * work area.
 */
#include <algorithm>

#include "forms.h"

namespace classlib {

TScreen* Screen = nullptr;
const TClassRef* HintWindowClass = &THintWindow::ClassInfo();

TScreen::TScreen(TComponent* owner) : TComponent(owner) {
  // Later instances don't replace the global; the destructor clears it only when it still points
  // to this instance.
  if (!Screen) Screen = this;
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    hintFont_.SetName(metrics.lfStatusFont.lfFaceName);
    hintFont_.SetHeight(metrics.lfStatusFont.lfHeight);
  }
  // The colour is set even when the metrics query fails and the name and height keep their
  // defaults.
  hintFont_.SetColor(clInfoText);
}

TScreen::~TScreen() {
  if (Screen == this) Screen = nullptr;
}

void TScreen::SetCursor(int cursor) {
  cursor_ = cursor;
  // Only crHourGlass and crHandPoint get their own system cursors; every other value shows the
  // arrow, though cursor_ still records the requested value.
  LPCSTR id = reinterpret_cast<LPCSTR>(IDC_ARROW);
  if (cursor == crHourGlass) id = reinterpret_cast<LPCSTR>(IDC_WAIT);
  else if (cursor == crHandPoint) id = reinterpret_cast<LPCSTR>(IDC_HAND);
  ::SetCursor(LoadCursorA(nullptr, id));
}

RECT TScreen::WorkAreaRect() const {
  // Preset to the full screen size, the value the rect carries into the work-area query.
  RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

int TScreen::PixelsPerInch() const {
  HDC dc = GetDC(nullptr);
  int ppi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return ppi;
}

TCustomForm* TScreen::ActiveForm() const {
  HWND active = GetActiveWindow();
  // Only forms with an allocated handle can match, and null comes back when the active window
  // belongs to none of them.
  for (TCustomForm* form : forms_)
    if (form->HandleAllocated() && form->WindowHandle() == active) return form;
  return nullptr;
}

// Removes every occurrence; an absent form leaves the list unchanged.
void TScreen::RemoveForm(TCustomForm* form) { forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end()); }

// ---------------------------------------------------------------- THintWindow

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner) {
  visible_ = false;
  parentFont_ = false;
  parentColor_ = false;
  SetColor(clInfoBk);
  if (Screen) font_->Assign(Screen->HintFont());
}

void THintWindow::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.Style = WS_POPUP | WS_BORDER;
  params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  params.WndParent = nullptr;
  params.WindowClass.style |= CS_SAVEBITS;
}

void THintWindow::CreateWindowHandle(const TCreateParams& params) { TCustomControl::CreateWindowHandle(params); }

void THintWindow::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_TEXTCHANGED: CMTextChanged(m); return;
    // HTTRANSPARENT passes mouse hit tests to the window below, so the hint never takes mouse
    // input.
    case WM_NCHITTEST: m.Result = HTTRANSPARENT; return;
  }
  TCustomControl::Dispatch(m);
}

void THintWindow::CMTextChanged(TMessage&) {
  // The handle must exist before GetDC; the canvas is detached after release so it keeps no stale
  // DC. Text measuring 100 by 16 gives a 106 by 22 window.
  HandleNeeded();
  canvas_->SetHandle(GetDC(handle_));
  canvas_->Font()->Assign(font_);
  std::string caption = GetText();
  int w = canvas_->TextWidth(caption) + 6;
  int h = canvas_->TextHeight(caption) + 6;
  ReleaseDC(handle_, canvas_->Handle());
  canvas_->SetHandle(nullptr);
  width_ = w;
  height_ = h;
}

void THintWindow::Paint() {
  RECT r = ClientRect();
  r.left += 2;
  r.top += 2;
  canvas_->Font()->SetColor(Screen ? Screen->HintFont()->Color() : clInfoText);
  SetBkMode(canvas_->Handle(), TRANSPARENT);
  canvas_->DrawText(GetText(), r, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
}

RECT THintWindow::CalcHintRect(int maxWidth, const std::string& hint, void*) {
  // DT_CALCRECT wraps within maxWidth and fills in right and bottom without drawing; text needing
  // 250 by 32 returns {0, 0, 256, 34}.
  RECT r{0, 0, maxWidth, 0};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font_->Handle());
  DrawTextA(dc, hint.c_str(), static_cast<int>(hint.size()), &r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  r.right += 6;
  r.bottom += 2;
  return r;
}

void THintWindow::ActivateHint(RECT rect, const std::string& hint) {
  SetText(hint);
  RECT work = Screen ? Screen->WorkAreaRect() : rect;
  // Only overflow past the right and bottom edges is corrected: with work.right 1920, a rect
  // spanning 1850 to 2000 moves to 1770 to 1920. Without a Screen no shift happens.
  if (rect.right > work.right) OffsetRect(&rect, work.right - rect.right, 0);
  if (rect.bottom > work.bottom) OffsetRect(&rect, 0, work.bottom - rect.bottom);
  HandleNeeded();
  SetWindowPos(handle_, HWND_TOPMOST, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // Syncs the control's stored bounds with the window just positioned, which SWP_NOACTIVATE showed
  // without taking focus.
  UpdateBounds();
  visible_ = true;
  Invalidate();
}

void THintWindow::ActivateHintData(RECT rect, const std::string& hint, void*) { ActivateHint(rect, hint); }

bool THintWindow::IsHintMsg(MSG& msg) {
  // The mouse range starts at WM_LBUTTONDOWN, so client-area WM_MOUSEMOVE is excluded while
  // non-client movement is included.
  return (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
         (msg.message >= WM_LBUTTONDOWN && msg.message <= WM_MOUSELAST) || msg.message == WM_NCMOUSEMOVE ||
         msg.message == CM_ACTIVATE || msg.message == CM_DEACTIVATE || msg.message == WM_ACTIVATEAPP;
}

}  // namespace classlib
