/*
 * Unicode versions of the tool bar, tool button, tab sheet, page control, progress bar and status
 * bar. Each creates a Unicode window and catches the class library's 8-bit text messages in
 * Dispatch, then sends W messages that carry the wide texts held by the control, button, sheet or
 * panel. The tool bar sees TB_ADDSTRINGA only as a signal: the next insert or set-info message
 * takes its caption from a per-window string pool. Page control items are built the same way, with
 * the text added by TCM_SETITEMA. Status panels hold a wide text beside the 8-bit one, and leading
 * TABs are kept in line with the 8-bit text.
 */
#include "WcComCtrls.h"

#include <commctrl.h>

#include "WcForms.h"
#include "WcMenus.h"
#include "WcSystem.h"
#include "classlib/base/exceptions.h"
#include "classlib/gui/messages.h"

using namespace classlib;

void CreateUnicodeHandle_ComCtl(TWinControl* control, const TCreateParams& params, const std::wstring& systemClass) {
  // An empty class name is refused here, before any window exists, so CreateUnicodeHandle never
  // gets one from this path.
  if (systemClass.empty())
    throw EAssertionFailed("WC Internal Error: Only call CreateUnicodeHandle_ComCtl for Common Controls.",
                           "WcComCtrls", 1231);
  CreateUnicodeHandle(control, params, systemClass);
  // CCM_SETUNICODEFORMAT with 1 makes the common control send its notifications in their W forms.
  if (UnicodePlatform()) SendMessageW(control->WindowHandle(), CCM_SETUNICODEFORMAT, 1, 0);
}

std::wstring AlignLeadingTabs(const std::wstring& wide, const std::string& ansi) {
  // Each count stops at the first non-TAB character, or is the whole length when the string is
  // only TABs. Example: ansi "\t\tx" gives 2 and wide "\tx" gives 1, so one TAB is put in front,
  // giving "\t\tx".
  size_t want = ansi.find_first_not_of('\t');
  if (want == std::string::npos) want = ansi.size();
  size_t have = wide.find_first_not_of(L'\t');
  if (have == std::wstring::npos) have = wide.size();
  // Example for the other branch: wide "\t\t\tx" has 3 against 1 wanted, so substr(2) gives "\tx".
  // With equal counts substr(0) returns wide unchanged.
  if (have < want) return std::wstring(want - have, L'\t') + wide;
  // Fewer TABs: the leading characters go.
  return wide.substr(std::min(have - want, wide.size()));
}

// ---------------------------------------------------------------- tool bar

void TWcToolButton::SetWideCaption(const std::wstring& v) {
  PutControlWideText(this, v);
  // The wide text is stored first, then the button is redrawn, so the tool bar asks for the
  // caption again and reaches the TB_* handling below.
  RefreshControl();
}

void TWcToolButton::SetMenuItem(TMenuItem* item) {
  TToolButton::SetMenuItem(item);
  // Only Unicode menu items have wide texts. For any other item the inherited call's 8-bit caption
  // and hint stay as they are.
  if (auto* wide = dynamic_cast<TWcMenuItem*>(item)) {
    SetWideCaption(wide->WideCaption());
    SetWideHint(wide->WideHint());
  }
}

void TWcToolButton::Dispatch(TMessage& m) {
  // The hint info is prepared before the inherited handling, which then shows the hint.
  if (m.Msg == CM_HINTSHOW) PrepareWideHint(reinterpret_cast<THintInfo*>(m.LParam));
  TToolButton::Dispatch(m);
}

void TWcToolButton::Publish(TPublisher<TWcToolButton>& p) {
  // Caption and Hint are streamed as wide strings and written only when the Stored callbacks
  // agree.
  p.WStr("Caption", &TWcToolButton::WideText, &TWcToolButton::SetWideCaption).Stored(&TWcToolButton::WideTextStored);
  p.WStr("Hint", &TWcToolButton::WideHint, &TWcToolButton::SetWideHint).Stored(&TWcToolButton::WideHintStored);
}

void TWcToolBar::CreateWindowHandle(const TCreateParams& params) {
  CreateUnicodeHandle_ComCtl(this, params, TOOLBARCLASSNAMEW);
  // The class is given as a wide name. The control is switched to Unicode notifications a second
  // time here, this time through the 8-bit send.
  if (UnicodePlatform()) SendMessageA(WindowHandle(), CCM_SETUNICODEFORMAT, 1, 0);
}

void TWcToolBar::CreateWnd() {
  // A new window has an empty string pool.
  stringPool_.clear();
  // Clearing the flag as well stops a text announced to the old window from being applied to the
  // new one.
  nextButtonText_ = false;
  TToolBar::CreateWnd();
}

int TWcToolBar::PooledString(const std::wstring& caption) {
  // Captions that come back (every refresh of a button sends its caption
  // again) reuse their string: the system never frees one.
  auto found = stringPool_.find(caption);
  // Only indices the window accepted are kept, so a failed add (negative) is tried again on the
  // next request.
  if (found != stringPool_.end()) return found->second;
  std::wstring list = caption;
  list.push_back(L'\0');  // the list of strings ends with an empty one
  // TB_ADDSTRINGW takes a list of strings ended by an empty string, so the caption plus its own
  // terminator plus the pushed L'\0' adds exactly one string, and the result is its index.
  int index = static_cast<int>(SendMessageW(WindowHandle(), TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(list.c_str())));
  if (index >= 0) stringPool_.emplace(caption, index);
  return index;
}

namespace {
std::wstring ButtonCaption(DWORD_PTR data) {
  // The button record's data field carries the tool button. When it is zero the caption is empty.
  auto* button = reinterpret_cast<TToolButton*>(data);
  return button ? FetchControlWideText(button) : std::wstring();
}
}  // namespace

void TWcToolBar::Dispatch(TMessage& m) {
  if (UnicodePlatform()) {
    switch (m.Msg) {
      case TB_ADDSTRINGA:
        // The text follows with the button record.
        nextButtonText_ = true;
        // The 8-bit string is never added to the window. The wide caption takes its place in the
        // message that follows.
        m.Result = 0;
        return;
      case TB_INSERTBUTTONA: {
        auto* record = reinterpret_cast<TBBUTTON*>(m.LParam);
        // Without an announced text, or with no string (-1), the record goes on to the inherited
        // handling unchanged.
        if (!nextButtonText_ || !record || record->iString == -1) break;
        nextButtonText_ = false;
        // The copy is passed on, so the caller's record keeps its own iString.
        TBBUTTON wide = *record;
        wide.iString = PooledString(ButtonCaption(record->dwData));
        m.Result = SendMessageW(WindowHandle(), TB_INSERTBUTTONW, m.WParam, reinterpret_cast<LPARAM>(&wide));
        return;
      }
      case TB_SETBUTTONINFOA: {
        if (!nextButtonText_) break;
        nextButtonText_ = false;
        auto* info = reinterpret_cast<TBBUTTONINFOA*>(m.LParam);
        TBBUTTONINFOW wide{};
        static_assert(sizeof(TBBUTTONINFOW) == sizeof(TBBUTTONINFOA));
        memcpy(&wide, info, sizeof wide);
        // Only an index-based request names a button. A command-based one gets the pooled empty
        // caption.
        int index = (info->dwMask & TBIF_BYINDEX) ? static_cast<int>(m.WParam) : -1;
        std::wstring caption;
        if (index >= 0 && index < ButtonCount()) caption = FetchControlWideText(Buttons(index));
        // The text goes in as an index into the tool bar's strings.
        wide.dwMask |= TBIF_TEXT;
        // The index stands in the pointer field, which is the form the tool bar accepts for its
        // own strings.
        wide.pszText = reinterpret_cast<LPWSTR>(static_cast<INT_PTR>(PooledString(caption)));
        m.Result = SendMessageW(WindowHandle(), TB_SETBUTTONINFOW, m.WParam, reinterpret_cast<LPARAM>(&wide));
        return;
      }
    }
  }
  TToolBar::Dispatch(m);
}

TToolButton* TWcToolBar::NewMenuButton() { return new TWcToolButton(this); }

void TWcToolBar::Publish(TPublisher<TWcToolBar>& p) {
  p.WStr("Caption", &TWcToolBar::WideText, &TWcToolBar::SetWideText).Stored(&TWcToolBar::WideTextStored);
  p.WStr("Hint", &TWcToolBar::WideHint, &TWcToolBar::SetWideHint).Stored(&TWcToolBar::WideHintStored);
}

// ---------------------------------------------------------------- page control

void TWcTabSheet::CreateWindowHandle(const TCreateParams& params) { CreateUnicodeHandle(this, params, L""); }

void TWcTabSheet::Dispatch(TMessage& m) {
  // The class library's own caption, set while there is no window, becomes
  // the wide caption (which sets the 8-bit one again, re-entering here).
  if (m.Msg == WM_SETTEXT && !HandleAllocated() && UnicodePlatform() && !settingText_) {
    // A null text is taken as empty.
    const std::string text = m.LParam ? reinterpret_cast<const char*>(m.LParam) : "";
    // If the 8-bit text is just the 8-bit form of the current wide text, the wide text is kept, so
    // characters that have no 8-bit form are not lost.
    if (text != WideToString(WideText())) {
      settingText_ = true;
      try {
        // SetWideText sends WM_SETTEXT again. With settingText_ set, that message goes to the
        // inherited handling, and the flag is cleared even when an exception escapes.
        SetWideText(StringToWide(text));
      } catch (...) {
        settingText_ = false;
        throw;
      }
      settingText_ = false;
      m.Result = 1;
      return;
    }
  }
  // A plain Unicode window's class has no background brush: the sheet
  // paints its own, as the class library does for its plain windows.
  if (m.Msg == WM_ERASEBKGND && HandleAllocated()) {
    RECT r;
    GetClientRect(WindowHandle(), &r);
    // The DC comes in WParam. Returning 1 marks the background as erased.
    FillRect(reinterpret_cast<HDC>(m.WParam), &r, brush_.Handle());
    m.Result = 1;
    return;
  }
  TTabSheet::Dispatch(m);
}

void TWcTabSheet::Publish(TPublisher<TWcTabSheet>& p) {
  p.WStr("Caption", &TWcTabSheet::WideText, &TWcTabSheet::SetWideText).Stored(&TWcTabSheet::WideTextStored);
  p.WStr("Hint", &TWcTabSheet::WideHint, &TWcTabSheet::SetWideHint).Stored(&TWcTabSheet::WideHintStored);
}

void TWcPageControl::CreateWindowHandle(const TCreateParams& params) {
  CreateUnicodeHandle_ComCtl(this, params, WC_TABCONTROLW);
}

TTabSheet* TWcPageControl::SheetOfItem(WPARAM index, const TCITEMA& item) const {
  // With TCIF_PARAM, lParam holds the sheet object. Without it, a text request is matched to a
  // sheet by its tab index.
  if (item.mask & TCIF_PARAM) return dynamic_cast<TTabSheet*>(reinterpret_cast<TObject*>(item.lParam));
  if (item.mask & TCIF_TEXT)
    for (int i = 0; i < PageCount(); ++i)
      if (Pages(i)->TabIndex() == static_cast<int>(index)) return Pages(i);
  return nullptr;
}

void TWcPageControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case TCM_SETITEMA:
      // Without a window, or on a non-Unicode platform, the 8-bit message goes on unchanged.
      if (UnicodePlatform() && HandleAllocated() && m.LParam) {
        const auto& item = *reinterpret_cast<TCITEMA*>(m.LParam);
        TCITEMW wide{};
        wide.mask = item.mask;
        wide.dwState = item.dwState;
        wide.dwStateMask = item.dwStateMask;
        wide.iImage = item.iImage;
        wide.lParam = item.lParam;
        // caption is declared outside the branch so that pszText stays valid until SendMessageW
        // returns.
        std::wstring caption;
        if (TTabSheet* sheet = SheetOfItem(m.WParam, item)) {
          caption = FetchControlWideText(sheet);
          wide.mask |= TCIF_TEXT;
          if (UseRightToLeftReading()) wide.mask |= TCIF_RTLREADING;
          wide.pszText = caption.data();
        } else {
          // With no sheet to supply a wide text, no text is sent rather than the 8-bit one.
          wide.mask &= ~TCIF_TEXT;
        }
        m.Result = SendMessageW(WindowHandle(), TCM_SETITEMW, m.WParam, reinterpret_cast<LPARAM>(&wide));
        return;
      }
      break;
    case TCM_INSERTITEMA:
      // The text follows with TCM_SETITEMA.
      if (UnicodePlatform() && m.LParam) reinterpret_cast<TCITEMA*>(m.LParam)->mask &= ~TCIF_TEXT;
      break;
    case CM_DIALOGCHAR:
      for (int i = 0; i < PageCount(); ++i) {
        TTabSheet* page = Pages(i);
        if (page->TabVisible() && CanFocus() && IsWideCharAccel(WideCharOfMessage(m), FetchControlWideText(page))) {
          // An accelerator that matches a visible tab is claimed even when CanChange refuses the
          // page change.
          m.Result = 1;
          if (CanChange()) {
            SetActivePage(page);
            Change();
          }
          return;
        }
      }
      // When no tab matches, the message is sent on to the child controls and not to the inherited
      // handling.
      Broadcast(m);
      return;
  }
  TPageControl::Dispatch(m);
}

void TWcPageControl::Publish(TPublisher<TWcPageControl>& p) {
  p.WStr("Hint", &TWcPageControl::WideHint, &TWcPageControl::SetWideHint).Stored(&TWcPageControl::WideHintStored);
}

// ---------------------------------------------------------------- progress bar

void TWcProgressBar::CreateWindowHandle(const TCreateParams& params) {
  CreateUnicodeHandle_ComCtl(this, params, PROGRESS_CLASSW);
}

void TWcProgressBar::Publish(TPublisher<TWcProgressBar>& p) {
  p.WStr("Hint", &TWcProgressBar::WideHint, &TWcProgressBar::SetWideHint).Stored(&TWcProgressBar::WideHintStored);
}

// ---------------------------------------------------------------- status bar

std::wstring TWcStatusPanel::WideText() const { return FetchMirroredWide(wideText_, Text()); }

void TWcStatusPanel::SetWideText(const std::wstring& v) {
  PutMirroredWide(v, wideText_, Text(), [this](const std::string& ansi) { SetText(ansi); });
}

void TWcStatusPanel::Assign(TPersistent* source) {
  TStatusPanel::Assign(source);
  // The 8-bit text is copied by the inherited Assign. Only a Unicode source has a wide text to
  // copy after it.
  if (auto* panel = dynamic_cast<TWcStatusPanel*>(source)) SetWideText(panel->WideText());
}

void TWcStatusPanel::DefineProperties(TFiler* filer) {
  TStatusPanel::DefineProperties(filer);
  DeclareWideProps(filer, this);
}

void TWcStatusPanel::Publish(TPublisher<TWcStatusPanel>& p) {
  p.WStr("Text", &TWcStatusPanel::WideText, &TWcStatusPanel::SetWideText);
}

// During the base constructor the CreatePanels override of this class is not called yet, so the
// base's collection is replaced here with one made of TWcStatusPanel items.
TWcCustomStatusBar::TWcCustomStatusBar(TComponent* owner) : TWcControlOf(owner) {
  // The class library made its panels before this class existed.
  delete panels_;
  panels_ = CreatePanels();
}

TWcStatusPanels* TWcCustomStatusBar::FetchStatusPanels() const { return CheckedAs<TWcStatusPanels>(Panels()); }

TWcStatusPanel* TWcCustomStatusBar::FetchPanelItem(int index) const {
  return CheckedAs<TWcStatusPanel>(Panels()->TCollection::Items(index));
}

std::wstring TWcCustomStatusBar::WideSimpleText() const {
  // The stored wide text is first given the TAB count of the current 8-bit simple text, so
  // alignment set through the 8-bit property also holds for the wide text.
  wideSimpleText_ = AlignLeadingTabs(wideSimpleText_, SimpleText());
  return FetchMirroredWide(wideSimpleText_, SimpleText());
}

void TWcCustomStatusBar::SetWideSimpleText(const std::wstring& v) {
  PutMirroredWide(v, wideSimpleText_, SimpleText(), [this](const std::string& ansi) { SetSimpleText(ansi); });
}

void TWcCustomStatusBar::CreateWindowHandle(const TCreateParams& params) {
  CreateUnicodeHandle_ComCtl(this, params, STATUSCLASSNAMEW);
}

void TWcCustomStatusBar::Dispatch(TMessage& m) {
  if (UnicodePlatform()) {
    switch (m.Msg) {
      case SB_SETTEXTA: {
        // An owner-drawn part's LParam is not text, and without a window there is nothing to send
        // to, so both cases go to the inherited handling.
        if ((m.WParam & SBT_OWNERDRAW) || !HandleAllocated()) break;
        const char* text = reinterpret_cast<const char*>(m.LParam);
        std::string ansi = text ? text : "";
        // The low byte of WParam is the part index, and 255 marks the simple text. An index past
        // the panels has no wide text and falls back to the widened 8-bit one.
        int index = static_cast<int>(m.WParam & 0xFF);
        std::wstring wide;
        if (index == 255) wide = WideSimpleText();
        else if (index >= Panels()->Count()) wide = StringToWide(ansi);
        else wide = FetchPanelItem(index)->WideText();
        // The TABs from the 8-bit text decide the alignment of the wide text that is sent.
        wide = AlignLeadingTabs(wide, ansi);
        m.Result = SendMessageW(WindowHandle(), SB_SETTEXTW, m.WParam, reinterpret_cast<LPARAM>(wide.c_str()));
        return;
      }
      case WM_GETTEXTLENGTH:
        // The length is counted in wide characters of the simple text.
        m.Result = static_cast<LRESULT>(WideSimpleText().size());
        return;
    }
  }
  TCustomStatusBar::Dispatch(m);
}

bool TWcCustomStatusBar::ExecuteAction(TBasicAction* action) {
  // Only a wide hint action is handled here, and only when automatic hints are on and DoHint has
  // not already dealt with the hint.
  if (AutoHint() && dynamic_cast<TWcHintAction*>(action) && !DoHint()) {
    std::wstring hint = FetchActionWideHint(action);
    // The first panel takes the hint when panels are shown. Otherwise, or with no panels, the
    // simple text takes it.
    if (!SimplePanel() && Panels()->Count() > 0) FetchPanelItem(0)->SetWideText(hint);
    else SetWideSimpleText(hint);
    return true;
  }
  return TCustomStatusBar::ExecuteAction(action);
}

void TWcStatusBar::Publish(TPublisher<TWcStatusBar>& p) {
  p.Object("Panels", &TWcStatusBar::FetchStatusPanels, &TWcStatusBar::SetStatusPanels);
  p.WStr("SimpleText", &TWcStatusBar::WideSimpleText, &TWcStatusBar::SetWideSimpleText);
  p.WStr("Hint", &TWcStatusBar::WideHint, &TWcStatusBar::SetWideHint).Stored(&TWcStatusBar::WideHintStored);
}

void RegisterWcComControls() {
  // The six control classes are registered. Panels, panel collections and the custom status bar
  // are not part of this list.
  RegisterClasses({&TWcToolBar::ClassInfo(), &TWcToolButton::ClassInfo(), &TWcPageControl::ClassInfo(),
                   &TWcTabSheet::ClassInfo(), &TWcProgressBar::ClassInfo(), &TWcStatusBar::ClassInfo()});
}
