// The exception box: built from plain windows (a static text, owner-drawn
// buttons, an optional big icon and, in the detailed form, the report tabs),
// modal through its own message loop on the thread that handles the
// exception. Every button calls an operation of the exception object.
#include <windows.h>

#include <algorithm>

#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "vedExceptionBox.h"

namespace crashreport {

namespace {

// The countdown timer's id. It fires every 10 ms, and OnTimer works out the line's position from
// the elapsed time.
constexpr UINT_PTR kCountdownTimer = 777;
constexpr int kButtonIdBase = 100;
constexpr int kDetailedWidth = 664;
constexpr int kTabsHeight = 474;
// Window property holding the TExceptionBox pointer, set on the box and on its tab control.
const char kBoxProperty[] = "vedUdivezBox";

struct BoxSearch {
  DWORD processId;
  HWND found;
};

// EnumWindows callback. The first top-level window of the searched process with the box's class is
// kept, and returning FALSE stops the enumeration.
BOOL CALLBACK MatchBox(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<BoxSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = {};
  if (owner != search->processId || !GetClassNameA(window, name, sizeof name) || lstrcmpA(name, kBoxWindowClass) != 0)
    return TRUE;
  search->found = window;
  return FALSE;
}

// Measured in the font selected into dc.
int TextWidth(HDC dc, const std::string& text) {
  SIZE size{};
  GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

}  // namespace

// Every ". " whose period stands at a 1-based position from 20 to
// length - 10 becomes ".", CR, LF; scanned from the end.
std::string BreakMessageLines(std::string text) {
  // Example: in a 50-character text, positions 40 down to 20 are checked. Scanning from the end
  // means each inserted LF only shifts text that was already scanned.
  const int length = static_cast<int>(text.size());
  for (int position = length - 10; position >= 20; --position) {
    const size_t at = static_cast<size_t>(position - 1);
    if (at + 1 < text.size() && text[at] == '.' && text[at + 1] == ' ') {
      text[at + 1] = '\r';
      text.insert(at + 2, 1, '\n');
    }
  }
  return text;
}

HWND FindExceptionBoxWindow() {
  // Returns null when this process has no box window.
  BoxSearch search{GetCurrentProcessId(), nullptr};
  EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TExceptionBox::TExceptionBox(IMEException* exception, bool beep, bool detailsButton, bool simple)
    : simple_(simple), exception_(exception) {
  images_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  IMEException* ex = exception;
  // In the full form an automatic bug report gives the detailed box. Its show button is hidden,
  // since the details are already there.
  if (!simple && ex->AutoShowBugRep()) ex->SetShowBtnVis(false);
  detailed_ = !simple && ex->AutoShowBugRep();
  const bool canContinue = ex->ContinueAllowed();
  // The first automatic action that applies and whose button is visible becomes the focused
  // button: close, then restart, then continue. Continue also needs continuing to be allowed.
  if (AutoButtonDue(ex->AutoClose()) && ex->CloseBtnVis())
    ex->SetFocusedBtn(kCloseButton);
  else if (AutoButtonDue(ex->AutoRestart()) && ex->RestartBtnVis())
    ex->SetFocusedBtn(kRestartButton);
  else if (ex->AutoContinue() && ex->ContinueBtnVis() && canContinue)
    ex->SetFocusedBtn(kContinueButton);

  // The message and the caption.
  const bool frozen = ex->CatchKind() == etFrozen;
  const std::string message = BreakMessageLines(ex->CaughtMessage());
  std::string text, caption;
  // The full form expands the frozen or exception message template and the title bar text. The
  // simple form shows the message itself (or the expanded frozen message) under the program's
  // name, so tool.exe gives the caption tool.
  if (!simple) {
    text = frozen ? ex->FrozenMsg() : ex->ExceptMsg();
    ExpandTextVariables(ex->ModuleHandle(), text, ex->CaughtClassName(), "", message);
    caption = ex->TitleBar();
    ExpandTextVariables(ex->ModuleHandle(), caption, ex->CaughtClassName(), "", message);
  } else {
    if (frozen) {
      text = ex->FrozenMsg();
      ExpandTextVariables(ex->ModuleHandle(), text, ex->CaughtClassName(), "", message);
    } else {
      text = message;
    }
    caption = WithoutExtension(FileNamePart(ModuleFileName(nullptr)));
  }

  // The window.
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // The class is created with DefWindowProcA and subclassed only after the box pointer is stored
  // as a property, because BoxWindowProc needs that property. Messages sent during creation go to
  // the default procedure.
  WNDCLASSA windowClass{};
  windowClass.style = CS_PARENTDC;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = instance;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kBoxWindowClass;
  RegisterClassA(&windowClass);  // fails harmlessly when it is registered already
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;
  // Only the detailed form can be resized, minimized or maximized.
  const DWORD style = WS_CAPTION | WS_SYSMENU | (detailed_ ? WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX : 0);
  window_ = CreateWindowExA(exStyle, kBoxWindowClass, caption.c_str(), style, 0, 0, 100, 100, nullptr, nullptr,
                            instance, nullptr);
  if (!window_) {
    OutputDebugStringA(("vedUdivez: CreateWindowExA of the exception box failed: " +
                        std::to_string(GetLastError())).c_str());
    // window_ stays null, which ends RunExceptionBox's loop before it starts.
    return;
  }
  SetPropA(window_, kBoxProperty, this);
  SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BoxWindowProc));
  if (!detailed_) {
    HMENU menu = GetSystemMenu(window_, FALSE);
    // The fixed form loses the system menu's size and window-state commands.
    for (UINT command : {SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE, SC_SIZE}) DeleteMenu(menu, command, MF_BYCOMMAND);
  }

  // Fonts and the drawing context.
  textFont_ = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
  // Falls back when Tahoma cannot be created.
  if (!textFont_) textFont_ = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  fixedFont_ = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Courier New");
  HDC screen = GetDC(window_);
  memoryDc_ = CreateCompatibleDC(screen);
  ReleaseDC(window_, screen);
  // The previous font is kept so the destructor can select it back before deleting the DC.
  if (textFont_) oldFont_ = SelectObject(memoryDc_, textFont_);
  SetBkMode(memoryDc_, TRANSPARENT);
  // Button heights are 23 in the simple form, 26 with classic buttons and 22 with flat ones.
  buttonHeight_ = simple ? 23 : ex->UglyBtns() ? 26 : 22;

  // Visibility, captions and widths.
  bool visible[kButtonCount] = {};
  if (!simple) {
    visible[kSendButton] = ex->SendBtnVis();
    visible[kSaveButton] = ex->SaveBtnVis();
    visible[kPrintButton] = ex->PrintBtnVis();
    visible[kShowButton] = ex->ShowBtnVis();
    visible[kContinueButton] = ex->ContinueBtnVis();
    visible[kRestartButton] = ex->RestartBtnVis();
    visible[kCloseButton] = ex->CloseBtnVis();
    captions_[kSendButton] = ex->SendBtnTxt();
    captions_[kSaveButton] = ex->SaveBtnTxt();
    captions_[kPrintButton] = ex->PrintBtnTxt();
    captions_[kShowButton] = ex->ShowBtnTxt();
    captions_[kContinueButton] = ex->ContinueBtnTxt();
    captions_[kRestartButton] = ex->RestartBtnTxt();
    captions_[kCloseButton] = ex->CloseBtnTxt();
  } else {
    // The simple form has only an OK button in the continue slot, plus an optional details button
    // in the show slot.
    visible[kContinueButton] = true;
    captions_[kContinueButton] = ex->OkBtnTxt();
    visible[kShowButton] = detailsButton;
    captions_[kShowButton] = ex->DetailsBtnTxt();
  }
  int width[kButtonCount] = {};
  for (int i = 0; i < kButtonCount; ++i)
    if (visible[i]) width[i] = TextWidth(memoryDc_, captions_[i]) + 39;
  // In the simple form a button under 75 pixels is widened to 79.
  if (simple)
    for (int i : {kContinueButton, kShowButton})
      if (visible[i] && width[i] < 75) width[i] = 79;
  // The right-group column uses one width for all its buttons.
  const int rightWidth = std::max({width[kContinueButton], width[kRestartButton], width[kCloseButton]});
  const int widest = *std::max_element(std::begin(width), std::end(width));
  // Buttons are created 4 pixels narrower than their width, so one DIB that fits the widest button
  // serves every button's drawing.
  dibWidth_ = std::max(widest - 4, 1);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = dibWidth_;
  info.bmiHeader.biHeight = buttonHeight_;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  dib_ = CreateDIBSection(memoryDc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  pixels_ = static_cast<uint32_t*>(bits);
  if (dib_) oldBitmap_ = SelectObject(memoryDc_, dib_);

  // Rows and widths.
  int rows = (visible[kContinueButton] ? 1 : 0) + (visible[kRestartButton] ? 1 : 0) + (visible[kCloseButton] ? 1 : 0);
  const bool anyLeft = visible[kSendButton] || visible[kSaveButton] || visible[kPrintButton] || visible[kShowButton];
  // With two groups the left buttons sit on the bottom row and the right ones stack in a column at
  // the right edge. Otherwise all buttons share the bottom row.
  const bool twoGroups = !simple && rows > 1 && anyLeft;
  // Fewer than two rows become two, and three rows without two groups also become two. Only a
  // three-button column gives three rows.
  if (rows < 2 || (rows == 3 && !twoGroups)) rows = 2;
  int contentWidth, reserve;
  // contentWidth is the width the buttons need. reserve is the room beside the text block; it is
  // widened in the two-group form so the text stays clear of the column.
  if (simple) {
    contentWidth = width[kContinueButton] + 26 + (detailsButton ? width[kShowButton] + 2 : 0);
    reserve = 26;
  } else if (twoGroups) {
    contentWidth = width[kSendButton] + width[kSaveButton] + width[kPrintButton] + width[kShowButton] + rightWidth + 14;
    reserve = rightWidth + 40;
  } else {
    contentWidth = 14;
    for (int w : width) contentWidth += w;
    reserve = 26;
  }
  // A big icon is shown only when the settings module has the MEIBIG bitmap. It takes 40 more
  // pixels of the text's width.
  if (FindResourceA(ex->ModuleHandle(), "MEIBIG", MAKEINTRESOURCEA(2))) {
    reserve += 40;
    bigIcon_ = CreateWindowExA(0, "Button", "", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW, 9, 10, 32, 32,
                               window_, nullptr, instance, nullptr);
    SetWindowLongPtrA(bigIcon_, GWLP_USERDATA, kBigIcon);
  }

  // The text block.
  RECT textRect{0, 0, std::max(std::max(contentWidth, kDetailedWidth) - reserve, 10), 0};
  DrawTextA(memoryDc_, text.c_str(), -1, &textRect, DT_CALCRECT | DT_WORDBREAK);
  const int captionHeight = GetSystemMetrics(SM_CYCAPTION);
  // Five caption heights of the screen's height are kept free.
  const int screenLimit = GetSystemMetrics(SM_CYSCREEN) - 5 * captionHeight;
  // Every form of the box fits the screen: a message too long for it is
  // cut at the bottom, the buttons stay on the screen.
  const int besidesText = simple ? 2 * (buttonHeight_ + 4) + 5 + 13 + (detailsButton ? 11 : 0)
                                 : rows * (buttonHeight_ + 4) + 5 + 8 + (detailed_ ? 9 : 11);
  // besidesText is the height of everything but the text. The text gets what is left under
  // screenLimit, at least 13 pixels, and the static control's fixed height cuts off the rest.
  const int textHeight = std::min<int>(textRect.bottom - textRect.top, std::max(screenLimit - besidesText, 13));
  int boxWidth = std::max<int>(contentWidth, textRect.right - textRect.left + reserve);
  if (detailed_)
    boxWidth = std::max(boxWidth, std::min(kDetailedWidth, GetSystemMetrics(SM_CXSCREEN) - 5 * captionHeight));
  // top is the y of the first button row. Below a short text beside the big icon it is 31;
  // otherwise it is the text height plus 5.
  int top = bigIcon_ && textHeight < 26 ? 31 : textHeight + 5;
  // A three-button column moves up one row so it reaches beside the text, but starts no higher
  // than 7.
  if (twoGroups && rows == 3) top = std::max(top - (buttonHeight_ + 4), 7);

  // The buttons.
  bool defaultSet = false;
  const int step = buttonHeight_ + 4;
  if (!simple) {
    // The left group runs left to right from x = 6 on the bottom row.
    int x = 6;
    for (int i : {kSendButton, kSaveButton, kPrintButton, kShowButton})
      if (visible[i]) {
        CreateBoxButton(i, captions_[i], x, top + (rows - 1) * step, width[i], defaultSet);
        x += width[i];
      }
    if (twoGroups) {
      // The column stands 8 pixels from the right edge. Restart goes under continue when continue
      // is shown, and close goes on the bottom row.
      const int column = boxWidth - rightWidth - 8;
      if (visible[kContinueButton]) CreateBoxButton(kContinueButton, captions_[kContinueButton], column, top, rightWidth, defaultSet);
      if (visible[kRestartButton])
        CreateBoxButton(kRestartButton, captions_[kRestartButton], column,
                        top + (visible[kContinueButton] ? step : 0), rightWidth, defaultSet);
      if (visible[kCloseButton])
        CreateBoxButton(kCloseButton, captions_[kCloseButton], column, top + (rows - 1) * step, rightWidth, defaultSet);
    } else {
      // In the one-row form the right group is right-aligned, 8 pixels from the edge.
      x = boxWidth - (width[kContinueButton] + width[kRestartButton] + width[kCloseButton]) - 8;
      for (int i : {kContinueButton, kRestartButton, kCloseButton})
        if (visible[i]) {
          CreateBoxButton(i, captions_[i], x, top + (rows - 1) * step, width[i], defaultSet);
          x += width[i];
        }
    }
  } else {
    const int y = top + step;
    // In the simple form the buttons are centred on the second row. The details button starts 2
    // pixels before the OK slot ends; the OK button is 4 pixels narrower than its slot, which
    // leaves a 2-pixel gap.
    int x = detailsButton ? (boxWidth + 2 - width[kContinueButton] - width[kShowButton]) / 2 - 3
                          : (boxWidth + 4 - width[kContinueButton]) / 2 - 3;
    CreateBoxButton(kContinueButton, captions_[kContinueButton], x, y, width[kContinueButton], defaultSet);
    if (detailsButton)
      CreateBoxButton(kShowButton, captions_[kShowButton], x + width[kContinueButton] - 2, y, width[kShowButton],
                      defaultSet);
  }
  // Continue is disabled, with the cannot-continue icon, only when restart or close is offered
  // instead. On its own it stays enabled, and PressButton turns it into a close.
  if (buttons_[kContinueButton] && !canContinue && (buttons_[kRestartButton] || buttons_[kCloseButton])) {
    EnableWindow(buttons_[kContinueButton], FALSE);
    SetWindowLongPtrA(buttons_[kContinueButton], GWLP_USERDATA, kCantContinueIcon);
  }

  // The message.
  const int textX = bigIcon_ ? 51 : 11;
  // Beside the icon, a short text is centred on the icon's 26 pixels: 13 pixels of text give y = 6
  // + 12 = 18.
  const int textY = bigIcon_ && textHeight < 26 ? (26 - textHeight) / 2 + 12 : 12;
  messageText_ = CreateWindowExA(0, "Static", text.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, textX, textY,
                                 textRect.right - textRect.left + 2, textHeight, window_, nullptr, instance, nullptr);
  SendMessageA(messageText_, WM_SETFONT, reinterpret_cast<WPARAM>(textFont_), 0);

  // Height, separator and tabs.
  int height = simple ? 2 * step + top + 13 : rows * step + top + 8;
  // With a separator (the full form, or the simple one with details), the separator sits 3 pixels
  // above the rows' end. The height then grows by the same 9 or 11 pixels that besidesText
  // counted.
  if (!simple || detailsButton) {
    separatorY_ = height - 3;
    height += detailed_ ? 9 : 11;
  }
  // The tabs start 4 pixels above the layout's bottom. The detailed box then grows by the tabs'
  // 474 pixels, but no taller than screenLimit.
  const int tabsTop = height - 4;
  if (detailed_) height = std::min(height + kTabsHeight, screenLimit);

  // Outer size: the layout height plus the caption; the sizable form adds
  // what its thick frame takes beyond the dialog frame. Centred.
  int outerWidth = boxWidth, outerHeight = height + captionHeight;
  if (detailed_) {
    outerWidth += 2 * (GetSystemMetrics(SM_CXFRAME) - GetSystemMetrics(SM_CXDLGFRAME));
    outerHeight += 2 * (GetSystemMetrics(SM_CYFRAME) - GetSystemMetrics(SM_CYDLGFRAME));
  }
  // Centred on the screen. SWP_NOACTIVATE leaves activation to the ShowWindow and
  // SetForegroundWindow calls below.
  SetWindowPos(window_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2, outerWidth, outerHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
  if (detailed_) {
    // The tabs reach down to 6 pixels above the client area's bottom.
    RECT client{};
    GetClientRect(window_, &client);
    // The tab control is made after sizing, so the client height is known. The box pointer is
    // stored on it as well, and its old procedure is kept in oldTabProc_ when it is subclassed.
    tabs_ = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 5,
                            tabsTop, boxWidth - 15, std::max<int>(client.bottom - 6 - tabsTop, 20), window_, nullptr,
                            instance, nullptr);
    SendMessageA(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(textFont_), 0);
    SetPropA(tabs_, kBoxProperty, this);
    oldTabProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(tabs_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TabWindowProc)));
    SyncTabs();
    ShowCurrentTab();
  }
  RECT placed{};
  GetWindowRect(window_, &placed);
  // The laid-out size is the smallest the box may take. laidOut_ turns on the WM_GETMINMAXINFO and
  // OnWindowPosChanging handling, so the sizing done above is ignored by them.
  minimum_ = {placed.right - placed.left, placed.bottom - placed.top};
  laidOut_ = true;

  // The countdown. Without a delay there is nothing to count down.
  if (AutoButtonDue(ex->AutoClose()) && buttons_[kCloseButton])
    timerButton_ = buttons_[kCloseButton];
  else if (AutoButtonDue(ex->AutoRestart()) && buttons_[kRestartButton])
    timerButton_ = buttons_[kRestartButton];
  else if (ex->AutoContinue() && buttons_[kContinueButton] && canContinue)
    timerButton_ = buttons_[kContinueButton];
  // The countdown button is picked in the same order as the focused one, but from the buttons
  // actually created. The timer runs only with a positive delay.
  if (timerButton_ && ex->AutoDelay() > 0) {
    countdownStart_ = GetTickCount();
    timer_ = SetTimer(window_, kCountdownTimer, 10, nullptr);
  }
  // Without a timer there is no countdown button, so no line is drawn and OnTimer does nothing.
  if (!timer_) timerButton_ = nullptr;

  if (beep) MessageBeep(MB_ICONHAND);
  ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOWNORMAL);
  BringWindowToTop(window_);
  SetForegroundWindow(window_);
  if (focused_) SetFocus(focused_);
  if (frozen) TellFreezeWatchOfBox(window_);
  // The callback gets the window handle, not the box: a late call after the
  // box is gone only posts to a window that no longer exists.
  callbackWindow_ = window_;
  exception_->AddReportObjectListener(ReportChangedCallback, callbackWindow_, false);
}

TExceptionBox::~TExceptionBox() {
  // The listener is removed first, so no more change messages are posted to this box's window.
  if (callbackWindow_) exception_->RemoveReportObjectListener(ReportChangedCallback, callbackWindow_);
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
  if (images_) ImageList_Destroy(images_);
  if (memoryDc_) {
    // The old bitmap and font are selected back before the DC is deleted. The DIB and fonts are
    // deleted only afterwards, once nothing holds them selected.
    if (oldBitmap_) SelectObject(memoryDc_, oldBitmap_);
    if (oldFont_) SelectObject(memoryDc_, oldFont_);
    DeleteDC(memoryDc_);
  }
  if (dib_) DeleteObject(dib_);
  for (HFONT font : {textFont_, fixedFont_, boldFont_})
    if (font) DeleteObject(font);
}

void TExceptionBox::CreateBoxButton(int index, const std::string& caption, int x, int y, int width, bool& defaultSet) {
  // The simple form uses ordinary push buttons; every other form draws its own.
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (simple_ ? 0 : BS_OWNERDRAW);
  // Only the first matching button becomes the default: continue in the simple form, otherwise the
  // exception's focused button.
  const bool isDefault = !defaultSet && (simple_ ? index == kContinueButton : index == exception_->FocusedBtn());
  if (isDefault) style |= BS_DEFPUSHBUTTON;
  // Control ids are kButtonIdBase plus the index. The button is 4 pixels narrower than its slot.
  HWND button = CreateWindowExA(0, "Button", caption.c_str(), style, x, y, width - 4, buttonHeight_, window_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonIdBase + index)),
                                GetModuleHandleA(nullptr), nullptr);
  if (!button) return;
  SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(textFont_), 0);
  // GWLP_USERDATA holds the icon index, at first the button's own index. A continue button that
  // cannot continue later gets the cannot-continue icon's index.
  SetWindowLongPtrA(button, GWLP_USERDATA, index);
  buttons_[index] = button;
  if (isDefault) {
    defaultSet = true;
    focused_ = button;
  }
}

int TExceptionBox::ButtonIndex(HWND button) const {
  // A null handle never matches, so the empty slots of hidden buttons are never found.
  for (int i = 0; i < kButtonCount; ++i)
    if (button && buttons_[i] == button) return i;
  return -1;
}

void TExceptionBox::StopCountdown() {
  if (!timer_) return;
  KillTimer(window_, timer_);
  timer_ = 0;
  HWND button = timerButton_;
  timerButton_ = nullptr;
  // With timerButton_ cleared, repainting the button erases its countdown line.
  if (button) InvalidateRect(button, nullptr, FALSE);
}

void TExceptionBox::OnTimer() {
  const int32_t delay = exception_->AutoDelay();
  if (!timer_ || !timerButton_ || delay <= 0) return;
  // The focus moving to another window after the box had it stops the
  // countdown (not every system tells the box it was deactivated).
  const HWND foreground = GetForegroundWindow();
  // The countdown stops only once the box has had the foreground and then lost it to another
  // window. A null foreground changes nothing.
  if (foreground == window_) {
    hadForeground_ = true;
  } else if (hadForeground_ && foreground) {
    StopCountdown();
    return;
  }
  RECT rect{};
  GetClientRect(timerButton_, &rect);
  const int64_t buttonWidth = rect.right - rect.left;
  const int64_t elapsed = GetTickCount() - countdownStart_;
  const bool ugly = exception_->UglyBtns();
  // The line moves linearly over delay seconds, rounded to the nearest pixel. For a flat button 96
  // wide with delay 5, 2500 ms gives (240000 + 2500) / 5000 = 48, half way. The classic look runs
  // from 5 to about width - 6, inside its frame.
  const int64_t position =
      ugly ? (elapsed * (buttonWidth - 11) + delay * 500) / (delay * 1000) + 5
           : (elapsed * buttonWidth + delay * 500) / (delay * 1000);
  // Nothing is repainted until the line moves a pixel.
  if (position == timerPosition_) return;
  timerPosition_ = static_cast<int>(position);
  // Past the end the countdown stops and the button is clicked. The posted WM_COMMAND takes the
  // same path as a user's click, once this timer message is done.
  if (position > (ugly ? buttonWidth - 6 : buttonWidth)) {
    HWND button = timerButton_;
    StopCountdown();
    PostMessageA(window_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return;
  }
  // FALSE means no erase; the owner-drawn button repaints all of itself.
  InvalidateRect(timerButton_, nullptr, FALSE);
}

void TExceptionBox::PressButton(int index) {
  StopCountdown();
  HWND button = index >= 0 && index < kButtonCount ? buttons_[index] : nullptr;
  // Flat buttons show a press by fading out and back in, skipped within 200 ms of the last fade.
  // The show button always fades out, and only out, because the box then closes.
  if (button && !simple_ && !exception_->UglyBtns() &&
      (index == kShowButton || GetTickCount() - lastAnimation_ > 200)) {
    FadeBoxButton(button, false);
    if (index != kShowButton) {
      Sleep(10);
      FadeBoxButton(button, true);
    }
  }
  IMEException* ex = exception_.get();
  switch (index) {
    case kShowButton: ShowDetails(); break;
    case kCloseButton: ex->CloseProgram(window_); break;
    case kRestartButton: ex->RestartProgram(window_); break;
    case kContinueButton:
      // A continue that is not allowed closes the program instead.
      if (ex->ContinueAllowed())
        ex->ContinueProgram(window_);
      else
        ex->CloseProgram(window_);
      break;
    case kSendButton: ex->SendReportNow(window_); break;
    case kSaveButton: ex->SaveReportNow(window_); break;
    case kPrintButton: ex->PrintReportNow(window_); break;
  }
}

void TExceptionBox::ShowDetails() {
  bool handled = false;
  NotifyHandlers(window_, hkAction, acShowBugReport, handled, exception_.get());
  // RunExceptionBox reads this after its loop and then opens the detailed box.
  detailsRequested_ = true;
  CloseBox();
}

void TExceptionBox::CloseBox() {
  shuttingDown_ = true;
  StopCountdown();
  if (tabs_) ShowCurrentTab();
  // Destroying the window ends RunExceptionBox's loop.
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

void TExceptionBox::ReportChangedCallback(void* data, bool, const std::string&, IMEException*) {
  // data is the box's window handle. The fixed W and L values let the handler tell this message
  // apart from others with the same number.
  PostMessageA(static_cast<HWND>(data), kReportChangedMessage, kReportChangedW, kReportChangedL);
}

LRESULT CALLBACK TExceptionBox::BoxWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* box = static_cast<TExceptionBox*>(GetPropA(window, kBoxProperty));
  // Messages that arrive before the property is set, or for another window, go to the default
  // procedure.
  if (!box || box->window_ != window) return DefWindowProcA(window, message, wParam, lParam);
  // WM_NCDESTROY is the window's last message. The property is removed and window_ becomes null,
  // so the destructor and the loop see the window as gone.
  if (message == WM_NCDESTROY) {
    RemovePropA(window, kBoxProperty);
    box->window_ = nullptr;
    return DefWindowProcA(window, message, wParam, lParam);
  }
  return box->HandleBoxMessage(message, wParam, lParam);
}

LRESULT TExceptionBox::HandleBoxMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  IMEException* ex = exception_.get();
  switch (message) {
    case WM_CLOSE:
      // Closing does what the focused automatic action would do. Without one it continues when
      // that button exists and continuing is allowed, else closes, else restarts, else, in the
      // simple form, closes.
      switch (ex->FocusedBtn()) {
        case kContinueButton: ex->ContinueProgram(window_); return 0;
        case kRestartButton: ex->RestartProgram(window_); return 0;
        case kCloseButton: ex->CloseProgram(window_); return 0;
      }
      if (buttons_[kContinueButton] && ex->ContinueAllowed())
        ex->ContinueProgram(window_);
      else if (buttons_[kCloseButton])
        ex->CloseProgram(window_);
      else if (buttons_[kRestartButton])
        ex->RestartProgram(window_);
      else if (simple_)
        ex->CloseProgram(window_);
      return 0;
    case WM_COMMAND: {
      int index = ButtonIndex(reinterpret_cast<HWND>(lParam));
      // Clicks carry the button's handle. Enter through IsDialogMessageA arrives as IDOK with no
      // handle.
      if (index < 0 && LOWORD(wParam) == IDOK && !lParam) {
        // Enter: the focused button, else the default one.
        index = ButtonIndex(GetFocus());
        if (index < 0) index = ButtonIndex(focused_);
      }
      // Disabled buttons are ignored, even when reached by Enter.
      if (index >= 0 && IsWindowEnabled(buttons_[index])) PressButton(index);
      return 0;
    }
    case WM_ACTIVATE:
      // The focus leaving the box for another window stops the countdown:
      // the user works elsewhere and the program must not end meanwhile.
      if (LOWORD(wParam) == WA_INACTIVE && timer_) StopCountdown();
      // Activation counts as having had the foreground, which OnTimer's own check relies on.
      if (LOWORD(wParam) != WA_INACTIVE) hadForeground_ = true;
      // The focus goes back to the button that had it, not to the box.
      if (LOWORD(wParam) != WA_INACTIVE && focused_ && IsWindow(focused_)) {
        SetFocus(focused_);
        return 0;
      }
      break;
    case WM_TIMER:
      if (wParam == kCountdownTimer) OnTimer();
      return 0;
    case WM_DRAWITEM:
      OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      // Returning TRUE marks the owner-drawn item as handled.
      return TRUE;
    case WM_GETMINMAXINFO:
      if (laidOut_) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // The laid-out size is the smallest the user can drag the box to.
        info->ptMinTrackSize = {minimum_.cx, minimum_.cy};
        return 0;
      }
      break;
    case WM_WINDOWPOSCHANGING:
      OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam));
      // After the children are moved, the message still goes on to the default procedure.
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Switching tabs shows the new tab's view.
      if (header && header->hwndFrom == tabs_ && header->code == static_cast<UINT>(TCN_SELCHANGE)) ShowCurrentTab();
      return 0;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_NULL:
      // Only a WM_NULL with 777 in both parameters closes the box; plain WM_NULLs do nothing.
      if (wParam == 777 && lParam == 777) CloseBox();
      return 0;
    case kReportChangedMessage:
      // This message is posted by ReportChangedCallback; the tabs are rebuilt for the changed
      // report.
      if (wParam == kReportChangedW && lParam == kReportChangedL && tabs_) {
        SyncTabs();
        ShowCurrentTab();
      }
      return 0;
    case kShowDetailsMessage:
      ShowDetails();
      return 0;
    case kCloseBoxMessage:
      CloseBox();
      return 0;
  }
  // Default handling matches the window's character set.
  return IsWindowUnicode(window_) ? DefWindowProcW(window_, message, wParam, lParam)
                                  : DefWindowProcA(window_, message, wParam, lParam);
}

void TExceptionBox::OnWindowPosChanging(WINDOWPOS* position) {
  // Only a size change of the laid-out detailed box moves children, and sizes below the minimum
  // are ignored.
  if (!detailed_ || !laidOut_ || !position || (position->flags & SWP_NOSIZE)) return;
  RECT now{};
  GetWindowRect(window_, &now);
  const int dx = position->cx - (now.right - now.left), dy = position->cy - (now.bottom - now.top);
  if ((dx == 0 && dy == 0) || position->cx < minimum_.cx || position->cy < minimum_.cy) return;
  // The right-group buttons move by dx so they keep their distance from the right edge, while the
  // tab control grows by dx and dy. MapWindowPoints turns the screen rectangle into client
  // coordinates.
  const auto move = [&](HWND child, bool grow) {
    if (!child) return;
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
    if (grow)
      SetWindowPos(child, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy, SWP_NOZORDER | SWP_NOMOVE);
    else
      SetWindowPos(child, nullptr, r.left + dx, r.top, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  };
  for (int i : {kCloseButton, kRestartButton, kContinueButton}) move(buttons_[i], false);
  move(tabs_, true);
  LayoutView();
  RECT client{};
  GetClientRect(window_, &client);
  // The separator's gradient spans the width, so the whole band is repainted, along with the newly
  // gained part when the box grows.
  RECT separator{0, separatorY_ - 2, client.right + std::max(dx, 0), separatorY_ + 3};
  InvalidateRect(window_, &separator, TRUE);
}

// --- the loop ------------------------------------------------------------------------------

void RunExceptionBox(IMEException* exception, int mode, bool beep) {
  // mode 0 is the full box, 1 the simple one, and 2 the simple one with a details button.
  if (!exception) return;
  bool details = false;
  {
    // The box lives in this block, so its window and resources are gone before a detailed box is
    // opened below.
    TExceptionBox box(exception, beep, mode == 2, mode != 0);
    MSG msg;
    while (box.Window() && IsWindow(box.Window())) {
      const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      // WM_QUIT (0) or an error (-1) also ends the loop.
      if (got == 0 || got == -1) break;
      // Esc, F1 and Ctrl+C are handled before any window sees them.
      if (msg.message == WM_KEYDOWN) {
        if (msg.wParam == VK_ESCAPE) {
          PostMessageA(box.Window(), WM_CLOSE, 0, 0);
          continue;
        }
        if (msg.wParam == VK_F1) {
          bool handled = false;
          NotifyHandlers(box.Window(), hkAction, acHelp, handled, exception);
          continue;
        }
        if (msg.wParam == 'C' && (GetKeyState(VK_CONTROL) & 0x8000)) {
          // The whole report in the detailed form, else the exception's message.
          const std::string text = exception->AutoShowBugRep() ? exception->ReportText(true)
                                                               : exception->CaughtMessage();
          if (!CopyTextToClipboard(text))
            OutputDebugStringA(("vedUdivez: copying to the clipboard failed: " + std::to_string(GetLastError())).c_str());
          continue;
        }
      }
      const HWND view = box.CurrentView();
      // Messages for the current view skip IsDialogMessageA, so its keys are not taken for dialog
      // navigation.
      if (view && (msg.hwnd == view || IsChild(view, msg.hwnd)) ) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        continue;
      }
      // IsDialogMessageA moves between the buttons with Tab and turns Enter into IDOK.
      if (IsDialogMessageA(box.Window(), &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    // Only the forms with a show button can ask for details.
    details = (mode == 0 || mode == 2) && box.DetailsRequested();
  }
  if (details) {
    // The detailed box opens with every automatic action off, so no countdown starts, and without
    // a beep.
    exception->SetAutoShowBugRep(true);
    exception->SetAutoContinue(false);
    exception->SetAutoRestart(0);
    exception->SetAutoClose(0);
    RunExceptionBox(exception, 0, false);
  }
}

}  // namespace crashreport
