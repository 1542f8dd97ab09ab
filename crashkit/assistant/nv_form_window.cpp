// An assistant page on screen: its window, layout, painting, keyboard and
// mouse handling, and the modal message loop.
#include <algorithm>

#include "assistant.h"

namespace crashkit {
namespace {

// Shows one page as a modal top-level window and turns the user's actions into a page result.
// RunModal makes the window, lays out the items, centres the window, fires nvaShowing, focuses a
// control, starts the optional timer, and pumps messages in RunLoop until the window goes.
// Clicking one of the three page buttons calls Finish with the button's index plus one, and the
// close box cancels. WindowProc ties the window to its page through the window's user data and
// passes messages to Handle, which paints the background and the page counter, colours edits,
// tracks image clicks and turns control notifications into page actions.
constexpr UINT_PTR kTimerId = 777;
constexpr char kClassName[] = "revOVAssistantWnd";
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;

// The negative height asks for character height rather than cell height. MS Sans Serif is tried
// when the named face cannot be made, and the caller owns the result.
HFONT MakeFont(const char* face, int height, int weight) {
  HFONT font = CreateFontA(-height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
  if (!font) font = CreateFontA(-height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  return font;
}

int TextWidth(HDC dc, const std::string& text) {
  SIZE size{};
  // Empty text, or a measure that fails, counts as zero width.
  if (text.empty() || !GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size)) return 0;
  return size.cx;
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// A memory context for measuring text in a font; the font stays the
// caller's.
class MeasureDC {
 public:
  explicit MeasureDC(HFONT font) : dc_(CreateCompatibleDC(nullptr)) {
    if (dc_ && font) old_ = SelectObject(dc_, font);
  }
  // The previous font is put back before the context is deleted, so the caller's font is never
  // left selected in a deleted context.
  ~MeasureDC() {
    if (dc_ && old_) SelectObject(dc_, old_);
    if (dc_) DeleteDC(dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

class OwnedFont {
 public:
  OwnedFont(const char* face, int height, int weight) : font_(MakeFont(face, height, weight)) {}
  ~OwnedFont() {
    if (font_) DeleteObject(font_);
  }
  HFONT get() const { return font_; }

 private:
  HFONT font_;
};

}  // namespace

// WM_NCCREATE is the first message that carries the page pointer from CreateWindowExA's last
// argument, so window_ is already set while CreateWindowExA runs. Messages that arrive before it
// go to DefWindowProcA. After WM_NCDESTROY the link is cleared, which is how RunModal and RunLoop
// see that the window has gone.
LRESULT CALLBACK TNVForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* page = static_cast<TNVForm*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
    page->window_ = window;
  }
  auto* page = reinterpret_cast<TNVForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!page) return DefWindowProcA(window, message, wParam, lParam);
  const LRESULT result = page->Handle(message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    page->window_ = nullptr;
  }
  return result;
}

bool TNVForm::MakeWindow(HWND owner) {
  WNDCLASSA wc{};
  wc.style = CS_PARENTDC;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  // A class already registered by an earlier page is accepted; any other registration failure
  // stops the page.
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  // The return value is not kept because WindowProc has already stored the handle in window_,
  // which is checked next. The 200 by 200 size is replaced once LayOut has run.
  CreateWindowExA(kExStyle, kClassName, title_.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 200, 200, owner,
                  nullptr, GetModuleHandleA(nullptr), this);
  if (!window_) return false;
  HMENU menu = GetSystemMenu(window_, FALSE);
  // With these entries gone, the system menu offers no way to resize, minimize or maximize the
  // page.
  for (UINT command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) DeleteMenu(menu, command, MF_BYCOMMAND);
  return true;
}

// The font is remade on each call. The width is the largest of: the three page buttons plus 32;
// 315; MinWidth; and the headline width plus 19 per page plus 36. For example, buttons of 75 each
// give 257, so 315 wins unless MinWidth or the message is larger.
void TNVForm::LayOut() {
  if (font_) DeleteObject(font_);
  font_ = MakeFont("Tahoma", 11, FW_NORMAL);
  // Arial 15 measures owner-drawn buttons and bold Arial 15 the headline; both are freed when
  // LayOut returns, while font_ stays with the page.
  OwnedFont arial("Arial", 15, FW_NORMAL), bold("Arial", 15, FW_BOLD);
  MeasureDC plain(font_), ownerDrawn(arial.get()), headline(bold.get());

  TNVButton* page[3];
  for (int k = 0; k < 3; ++k) {
    page[k] = static_cast<TNVButton*>(Item(k));
    page[k]->MeasurePageButton(ownerDrawn.get(), plain.get());
  }
  width_ = std::max({page[0]->Width() + page[1]->Width() + page[2]->Width() + 32, 315, minWidth_,
                     TextWidth(headline.get(), message_) + pageCount_ * 19 + 36});

  // Items after the page buttons are measured against the final width before they are placed,
  // starting from y = 40.
  for (int i = 3; i < ItemCount(); ++i) items_[i]->Measure(plain.get(), width_);
  int y = 40;
  for (int i = 3; i < ItemCount(); ++i) items_[i]->PlaceItem(21, y, plain.get());
  height_ = page[0]->Height() + y + 33;

  // Each page button sits 9 pixels above the bottom edge of the client area.
  auto top = [&](TNVButton* b) { return height_ - b->Height() - 9; };
  // When Next and Cancel are ordinary buttons and Skip is invisible, Cancel goes to the right edge
  // with Next 8 pixels to its left, and Skip goes to the left. Otherwise Next and Skip run left to
  // right from x = 8, and Cancel takes the right edge.
  if (!page[0]->IsOwnerDrawn() && !page[2]->IsOwnerDrawn() && page[1]->IsInvisible()) {
    const int cancelX = width_ - page[2]->Width() - 8;
    page[2]->PlacePageButton(cancelX, top(page[2]));
    page[0]->PlacePageButton(cancelX - 8 - page[0]->Width(), top(page[0]));
    page[1]->PlacePageButton(8, top(page[1]));
  } else {
    page[0]->PlacePageButton(8, top(page[0]));
    page[1]->PlacePageButton(8 + page[0]->Width() + 8, top(page[1]));
    page[2]->PlacePageButton(width_ - page[2]->Width() - 8, top(page[2]));
  }
  // Next is brought into line with the items' current state before the page is shown.
  CheckContinue();
}

// ActiveControl wins when it names a focusable item. Otherwise the search starts at index 3 and
// wraps round to the page buttons, so with five items the order is 3, 4, 0, 1, 2. Null means
// nothing can take focus.
TNVItem* TNVForm::FocusTarget() const {
  if (!activeControl_.empty()) {
    for (auto& item : items_)
      if (item->ItemName() == activeControl_ && item->Focusable()) return item.get();
  }
  const int n = static_cast<int>(items_.size());
  for (int k = 0; k < n; ++k) {
    TNVItem* item = items_[(3 + k) % n].get();
    if (item->Focusable()) return item;
  }
  return nullptr;
}

// Walks the ring from the focused item, or from Cancel when focus is outside the page. Stopping
// back at the start item ends the walk when nothing else can take focus.
void TNVForm::MoveFocus(bool forward) {
  TNVItem* start = ItemOfWindow(GetFocus());
  if (!start) start = items_[2].get();
  for (TNVItem* item = forward ? start->Next() : start->Previous(); item && item != start;
       item = forward ? item->Next() : item->Previous()) {
    if (item->Focusable()) {
      item->FocusItem();
      return;
    }
  }
}

TNVItem* TNVForm::ItemOfWindow(HWND control) const {
  if (!control) return nullptr;
  for (auto& item : items_)
    if (item->WindowHandle() == control) return item.get();
  return nullptr;
}

// The point is in client coordinates, and the first image whose rectangle holds it wins.
TNVImage* TNVForm::ImageAt(POINT client) const {
  for (auto& item : items_)
    if (item->Kind() == TNVItemKind::image && PtInRect(&item->Rect(), client))
      return static_cast<TNVImage*>(item.get());
  return nullptr;
}

uint8_t TNVForm::RunModal(HWND owner) {
  // A page flagged to skip returns nvrSkipped without ever making a window.
  if (skip_) return result_ = nvrSkipped;
  NVRef<TNVForm> hold(this);
  result_ = nvrNone;
  const bool ownerDisabledHere = owner && IsWindowEnabled(owner);
  if (ownerDisabledHere) EnableWindow(owner, FALSE);

  // Failing to make the window counts as a cancel, which also stops RunWizard.
  if (!MakeWindow(owner)) {
    result_ = nvrCancelled;
  } else {
    LayOut();
    RECT frame{0, 0, width_, height_};
    // The client size from LayOut is grown by the caption and frame, then centred on the primary
    // screen; an outer width of 331 on a 1920 screen gives x = 794.
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const int outerWidth = frame.right - frame.left, outerHeight = frame.bottom - frame.top;
    SetWindowPos(window_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2, outerWidth, outerHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // nvaShowing fires after layout but before the window is visible. A handler may set skip_ or
    // close the window here, which is why both are checked next.
    FireAction(nvaShowing, nullptr);
    if (skip_) {
      result_ = nvrSkipped;
    } else if (window_) {
      if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
      ShowWindow(window_, SW_SHOW);
      BringWindowToTop(window_);
      SetForegroundWindow(window_);
      if (TNVItem* target = FocusTarget()) target->FocusItem();
      // timer_ goes to SetTimer as milliseconds; each tick fires an item event until Finish,
      // WM_CLOSE or WM_DESTROY kills the timer.
      if (timer_ != 0) SetTimer(window_, kTimerId, static_cast<UINT>(timer_), nullptr);
      // A quit message ends the page as a cancel: nothing the user typed is
      // taken, and the assistant goes no further.
      if (!RunLoop() && window_) Finish(nvrCancelled);
    }
    // A page whose window went without an answer was not agreed to.
    if (result_ == nvrNone) result_ = nvrCancelled;
    // The owner is enabled again before the form goes: the activation then
    // returns to it, not to some other window of the program.
    if (ownerDisabledHere) EnableWindow(owner, TRUE);
    // The window is still here when nvaShowing skipped the page, and it is destroyed now.
    if (window_) {
      KillTimer(window_, kTimerId);
      DestroyWindow(window_);
    }
  }
  if (ownerDisabledHere) {
    EnableWindow(owner, TRUE);
    // Activation is handed back to the owner once the page window is gone.
    SetActiveWindow(owner);
  }
  return result_;
}

// Returns false when GetMessageA ends the loop, and true once the page window no longer exists. A
// return of -1 also ends it, but no quit message is reposted.
bool TNVForm::RunLoop() {
  MSG msg;
  while (window_ && IsWindow(window_)) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that called us
      return false;
    }
    const bool ours = msg.hwnd == window_ || IsChild(window_, msg.hwnd);
    // Escape acts like the close box, but only while Cancel is both enabled and not
    // force-disabled; otherwise the key is dropped.
    if (ours && msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      TNVItem* cancel = items_[2].get();
      if (cancel->IsEnabled() && !cancel->IsForceDisabled()) SendMessageA(window_, WM_CLOSE, 0, 0);
      continue;
    }
    if (ours && msg.message == WM_CHAR && msg.wParam == '\t') {
      // Shift held makes GetKeyState negative, which moves backward. The item ring, not the window
      // order, decides where Tab goes.
      MoveFocus(GetKeyState(VK_SHIFT) >= 0);
      continue;
    }
    // Enter in a single-line edit or any other non-button item moves to the next item. In an edit
    // of two or more lines, or on a button, it goes on to IsDialogMessageA.
    if (ours && msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
      TNVItem* item = ItemOfWindow(msg.hwnd);
      const bool multiLine = item && item->Kind() == TNVItemKind::edit &&
                             static_cast<TNVEdit*>(item)->EditLineCount() >= 2;
      if (item && item->Kind() != TNVItemKind::button && !multiLine) {
        MoveFocus(true);
        continue;
      }
    }
    if (IsDialogMessageA(window_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

// Only nvrContinued copies each edit's window text into the edit, so a skip or a cancel leaves the
// stored text unchanged. nvaClosed fires before the window is destroyed, so handlers can still
// read the controls.
void TNVForm::Finish(uint8_t result) {
  KillTimer(window_, kTimerId);
  result_ = result;
  if (result == nvrContinued)
    for (auto& item : items_)
      if (item->Kind() == TNVItemKind::edit) static_cast<TNVEdit*>(item.get())->StoreWindowText();
  FireAction(nvaClosed, nullptr);
  if (window_) DestroyWindow(window_);
}

// Paints the shaded client area, a panel from (8, 25) down to 10 pixels above Next, the bold
// message, and a page counter with 19 pixels per page. With a width of 315, 3 pages and page 2,
// the box left is 315 - 19 - 29 = 267, and the numbers sit at x = 255, 274 and 293, so the box
// surrounds the 2.
void TNVForm::EraseBackground(HDC dc) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  RECT client;
  GetClientRect(window_, &client);
  Fill(dc, client, ShadeColour(face, 0x080808, true));
  const RECT panel{8, 25, width_ - 9, items_[0]->Rect().top - 10};
  Fill(dc, panel, face);
  const COLORREF dark = ShadeColour(face, 0x101010, false);
  // Two nested frames, each one pixel inside the last, give a two-pixel border.
  for (int i = 0; i < 2; ++i) {
    RECT f = panel;
    InflateRect(&f, -i, -i);
    HBRUSH brush = CreateSolidBrush(dark);
    FrameRect(dc, &f, brush);
    DeleteObject(brush);
  }
  OwnedFont bold("Arial", 15, FW_BOLD);
  HGDIOBJ old = SelectObject(dc, bold.get());
  DrawHaloText(dc, 11, 6, message_, GetSysColor(COLOR_3DDKSHADOW));

  const int boxLeft = width_ - (pageCount_ - index_) * 19 - 29;
  TRIVERTEX v[2] = {{boxLeft, 2, 0xFF00, 0xFF00, 0xFF00, 0}, {boxLeft + 20, 22, 0xC000, 0xC000, 0xC000, 0}};
  GRADIENT_RECT g{0, 1};
  GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
  SetBkMode(dc, TRANSPARENT);
  for (int n = 1; n <= pageCount_; ++n) {
    const std::string number = std::to_string(n);
    const int x = width_ - pageCount_ * 19 - 3 + 19 * (n - 1);
    if (n == index_) {
      DrawHaloText(dc, x, 4, number, GetSysColor(COLOR_WINDOWTEXT));
    } else {
      SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
      TextOutA(dc, x, 4, number.c_str(), static_cast<int>(number.size()));
    }
  }
  SelectObject(dc, old);
}

LRESULT TNVForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      // Focus is remembered on deactivation and restored on reactivation while it is still inside
      // the page; returning 0 keeps DefWindowProcA from moving focus.
      if (LOWORD(wParam) == WA_INACTIVE) {
        lastFocus_ = GetFocus();
      } else if (lastFocus_ && IsChild(window_, lastFocus_)) {
        SetFocus(lastFocus_);
        return 0;
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window_, &ps);
      // Items paint their own backgrounds; the page's background comes from WM_ERASEBKGND.
      for (auto& item : items_) item->PaintBackground(dc);
      EndPaint(window_, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      EraseBackground(reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_SETCURSOR: {
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(window_, &p);
      TNVImage* image = ImageAt(p);
      // The hand cursor shows only over a clickable image that has a bitmap, and not while the
      // page is disabled.
      if (IsWindowEnabled(window_) && image && image->IsClickable() && image->ImageBitmap()) {
        SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND)));
        return TRUE;
      }
      break;
    }
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (TNVItem* item = ItemOfWindow(draw->hwndItem)) {
        item->DrawOwnerItem(draw->hDC, draw->itemState, draw->rcItem);
        return TRUE;
      }
      break;
    }
    case WM_CTLCOLOREDIT: {
      TNVItem* item = ItemOfWindow(reinterpret_cast<HWND>(lParam));
      if (!item || item->Kind() != TNVItemKind::edit) break;
      auto* edit = static_cast<TNVEdit*>(item);
      const HDC dc = reinterpret_cast<HDC>(wParam);
      // Uncoloured edits get black text; coloured ones get dark red while the input is invalid and
      // dark green once it is valid.
      SetTextColor(dc, !edit->IsColored() ? RGB(0, 0, 0) : !edit->IsInputValid() ? RGB(128, 0, 0) : RGB(0, 128, 0));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_COMMAND: {
      // DefWindowProcA runs first, and its result is what every branch below returns.
      const LRESULT result = DefWindowProcA(window_, message, wParam, lParam);
      HWND control = reinterpret_cast<HWND>(lParam);
      UINT code = HIWORD(wParam);
      // IDOK with no control handle comes from IsDialogMessageA on Enter, so it is treated as a
      // click on the focused control.
      if (!control && LOWORD(wParam) == IDOK) {  // Enter on the default button
        control = GetFocus();
        code = BN_CLICKED;
      }
      TNVItem* item = ItemOfWindow(control);
      if (!item) return result;
      const TNVItemKind kind = item->Kind();
      // Strips 3 pixels either side of each edge of the edit are repainted, so whatever is painted
      // around it follows the focus change.
      if (kind == TNVItemKind::edit && (code == EN_SETFOCUS || code == EN_KILLFOCUS)) {
        const RECT r = item->Rect();
        const RECT strips[4] = {{r.left - 3, r.top - 3, r.right + 3, r.top + 3},
                                {r.left - 3, r.bottom - 3, r.right + 3, r.bottom + 3},
                                {r.left - 3, r.top, r.left + 3, r.bottom},
                                {r.right - 3, r.top, r.right + 3, r.bottom}};
        for (const RECT& s : strips) InvalidateRect(window_, &s, TRUE);
      } else if (kind == TNVItemKind::button && code == BN_SETFOCUS &&
                 !static_cast<TNVButton*>(item)->IsOwnerDrawn()) {
        // A focused ordinary button becomes the default push button, so Enter reaches it.
        SendMessageA(control, BM_SETSTYLE, BS_DEFPUSHBUTTON | BS_NOTIFY, TRUE);
      } else if (kind == TNVItemKind::edit && code == EN_CHANGE) {
        // Text that the program itself is setting fires no event and leaves Next as it was.
        if (!static_cast<TNVEdit*>(item)->IsSettingText()) {
          FireAction(nvaItemEvent, static_cast<INVItem*>(item));
          CheckContinue();
        }
      } else if ((kind == TNVItemKind::button || kind == TNVItemKind::checkBox) && code == BN_CLICKED) {
        if (kind == TNVItemKind::checkBox) {
          auto* check = static_cast<TNVCheckBox*>(item);
          // The check state flips before the handler sees the event, so the handler reads the new
          // state.
          check->ChangeChecked(!check->IsChecked());
        }
        // holdItem keeps the item alive through the handler. Items 0 to 2 finish the page with
        // their index plus one, so Skip at index 1 gives result 2; the window_ check skips this if
        // the handler already closed the page.
        NVRef<TNVItem> holdItem(item);
        FireAction(nvaItemEvent, static_cast<INVItem*>(item));
        if (item->Index() <= 2 && window_) Finish(static_cast<uint8_t>(item->Index() + 1));
      }
      return result;
    }
    case WM_TIMER:
      if (wParam == kTimerId) {
        // A timer tick reaches the handlers as an item event with no item.
        FireAction(nvaItemEvent, nullptr);
        return 0;
      }
      break;
    case WM_CLOSE:
      // The close box cancels the page even while the Cancel button is off.
      KillTimer(window_, kTimerId);
      // break lets DefWindowProcA destroy the window after nvaClosed has fired, and the result
      // stays cancelled.
      result_ = nvrCancelled;
      FireAction(nvaClosed, nullptr);
      break;
    case WM_LBUTTONDOWN: {
      // Signed shorts keep positions left of or above the client area negative during capture.
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      TNVImage* image = ImageAt(p);
      if (image && image->IsClickable() && image->ImageBitmap()) {
        // Capture sends the button-up to this window even when the mouse is released outside it.
        SetCapture(window_);
        pressedImage_ = image;
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!pressedImage_) return 0;
      ReleaseCapture();
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      TNVImage* pressed = pressedImage_;
      pressedImage_ = nullptr;
      // The click fires only when the mouse is released over the same image it was pressed on.
      if (ImageAt(p) == pressed) FireAction(nvaItemEvent, static_cast<INVItem*>(static_cast<TNVItem*>(pressed)));
      return 0;
    }
    case WM_DESTROY:
      KillTimer(window_, kTimerId);
      // The controls are destroyed with the page window, so items drop their handles now.
      for (auto& item : items_) item->ForgetWindow();
      break;
    default:
      break;
  }
  return DefWindowProcA(window_, message, wParam, lParam);
}

}  // namespace crashkit
