/*
 * Makes class-library controls run on wide (Unicode) windows. CreateUnicodeHandle registers a wide
 * class per control class and creates the window; the class procedure binds the window to the
 * control being created, and SubClassUnicodeControl then puts a trap between the window's Win32
 * procedure, the control's default procedure and its window method. The trap packs and unpacks
 * wide characters, answers notify-format queries and routes text messages. When the window goes,
 * it restores the previous procedures, saves the wide text in the control's helper and waits in a
 * pool for the next window. Helpers, kept sorted by the served component's address, hold wide text
 * and hints, and the hint window draws and measures wide hints.
 */
#include "WcControls.h"

#include <algorithm>

#include "WcCanvasText.h"
#include "WcErrors.h"
#include "WcMenus.h"
#include "WcWideStrings.h"
#include "WcSystem.h"
#include "WcWindows.h"
#include "classlib/gui/actions.h"
#include "classlib/gui/object_instance.h"
#include "classlib/gui/stdctrls.h"

using namespace classlib;

namespace {

// Created on first use by HelperList and deleted by DoneUnicodeWindows, which also deletes every
// helper in it.
THelperList* helperList = nullptr;
std::vector<TWinControlTrap*>* trapPool = nullptr;  // traps whose windows are gone; not owned
// Set only while CreateWindowExW runs for a control; the wide class procedure reads it on the
// window's first message and clears it, and WM_NOTIFYFORMAT treats that control's window as wide.
TWinControl* creatingControl = nullptr;
// Zero until InitUnicodeWindows registers it; the hook releases its trap when this message passes
// through.
UINT destroyWindowMessage = 0;
// Guards InitUnicodeWindows against a second run until DoneUnicodeWindows clears it.
bool started = false;
// After shutdown, trapped windows only drop their control's handle on destroy messages instead of
// passing them on.
bool finalised = false;
// Zero outside start-up and shutdown; the class procedure then uses ControlAtom and WindowAtom for
// its window properties.
ATOM windowAtom = 0;
ATOM controlAtom = 0;
// The names of both atoms, built at start-up by the thread that starts the
// layer, cleared at shutdown.
std::string windowAtomName;
std::string controlAtomName;

LRESULT CALLBACK UnicodeInitWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Resets the creating control on every way out of a creation.
struct CreatingScope {
  explicit CreatingScope(TWinControl* control) { creatingControl = control; }
  ~CreatingScope() { creatingControl = nullptr; }
};

}  // namespace

// The trap between a control's Unicode window and the class library.
class TWinControlTrap : public TComponent {
  DECLARE_CLASS(TWinControlTrap, TComponent)
 public:
  explicit TWinControlTrap(TWinControl* control);
  ~TWinControlTrap() override;

  void TrapWin32Proc(TMessage& m);
  void TrapWindowProcHook(TMessage& m);
  void TrapDefWin32Proc(TMessage& m);
  void ReleaseTrap();
  bool TrapInChain();
  TWndMethod Hook() { return TWndMethod::Of<TWinControlTrap, &TWinControlTrap::TrapWindowProcHook>(this); }

  // Null once the control is freed, after which the hook does nothing.
  TWinControl* control_;
  // Forwards to the control's MainWndProc; the class procedure installs it as the window's
  // procedure on the first message.
  WNDPROC controlProcThunk_ = nullptr;
  // Replaces the window's Win32 procedure in SubClassUnicodeControl.
  WNDPROC trapProcThunk_ = nullptr;
  // Becomes the control's default procedure in SubClassUnicodeControl.
  WNDPROC trapDefProcThunk_ = nullptr;
  // The trapped window; ReleaseTrap clears it, so its work runs once per window.
  HWND handle_ = nullptr;
  // The procedures replaced by SubClassUnicodeControl, put back by ReleaseTrap.
  WNDPROC prevWin32Proc_ = nullptr;
  WNDPROC prevDefWndProc_ = nullptr;
  TWndMethod prevWindowProc_;
  // The message the Win32 procedure is passing on; the hook reads and clears it to tell a message
  // that came through the window from one sent straight to the window method.
  UINT lastWin32Message_ = 0;
  // The depth of TrapWin32Proc calls; a control freed inside them sets destroyPending_, and the
  // trap is deleted only when the depth is back to zero.
  int nesting_ = 0;
  bool designer_ = false;
  bool destroyPending_ = false;
  // Set only around TrapInChain's probe, so the hook notes a zero message only then.
  bool testingNull_ = false;
  bool nullFound_ = false;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
};

namespace {

// Does nothing when there is no pool, before start-up or after shutdown.
void RemoveFromPool(TWinControlTrap* trap) {
  if (trapPool) trapPool->erase(std::remove(trapPool->begin(), trapPool->end(), trap), trapPool->end());
}

// Each trap is kept once; without a pool it is not kept at all.
void AddToPool(TWinControlTrap* trap) {
  if (trapPool && std::find(trapPool->begin(), trapPool->end(), trap) == trapPool->end()) trapPool->push_back(trap);
}

// The pooled trap of `control` (taken out of the pool), else a new one.
TWinControlTrap* TrapFor(TWinControl* control) {
  if (trapPool) {
    for (TWinControlTrap* trap : *trapPool) {
      if (trap->control_ == control) {
        // The loop returns right after the erase, so the invalidated iteration never continues.
        RemoveFromPool(trap);
        return trap;
      }
    }
  }
  return new TWinControlTrap(control);
}

// Empty for a zero or failed length; the buffer holds one more character for the terminator.
std::wstring WindowWideText(HWND window) {
  int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(length + 1, L'\0');
  int copied = GetWindowTextW(window, text.data(), length + 1);
  // The window may give fewer characters than it announced.
  text.resize(std::clamp(copied, 0, length));
  return text;
}

}  // namespace

// Acts only for the plain hint window class, which it swaps for the wide one, or for classes
// derived from the wide one; others keep their 8-bit hint.
void PrepareWideHint(THintInfo* info) {
  if (!UnicodePlatform() || !info) return;
  const TClassRef* cls = info->HintWindowClass;
  bool plain = cls == &THintWindow::ClassInfo();
  if (!plain && !(cls && cls->InheritsFrom(&TWcCustomHintWindow::ClassInfo()))) return;
  if (plain) info->HintWindowClass = &TWcCustomHintWindow::ClassInfo();
  // The self-pointer is the mark IsWideHintData later checks before trusting the data.
  info->HintData = info;
  // The control's own handling names its action's shortcut after this.
  info->HintStr = WideToString(ShortHintPart(FetchInheritedWideHint(info->HintControl)));
}

// ---------------------------------------------------------------- helpers

TWideComponentHelper::TWideComponentHelper(TComponent* owner) : TComponent(owner) {
  // Always throws: helpers are made by CreateFor through the parameterless route.
  throw EWcInternalError("WC Internal Error: TWideComponentHelper.Create should never be encountered.");
}

TWideComponentHelper::~TWideComponentHelper() {
  if (list_) list_->Remove(this);
}

// When the served component is freed the helper deletes itself, and its destructor takes it out of
// its list.
void TWideComponentHelper::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == served_) {
    served_ = nullptr;
    delete this;
  }
}

// A lower-bound binary search on the served component's address. For addresses 10, 20, 30: key 20
// finds index 1 and stops at once because low becomes middle; key 25 ends at index 2, not found,
// which is where Adopt inserts.
bool FindWideComponentHelperIndex(const THelperList& list, const TComponent* component, int& index) {
  auto key = reinterpret_cast<uintptr_t>(component);
  int low = 0, high = list.Count() - 1;
  bool found = false;
  while (low <= high) {
    int middle = (low + high) >> 1;
    if (reinterpret_cast<uintptr_t>(list.Items(middle)->Served()) < key) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (list.Items(middle)->Served() == component) {
        found = true;
        low = middle;
      }
    }
  }
  index = low;
  return found;
}

// Each delete shrinks the vector, because a helper's destructor removes itself through Remove.
THelperList::~THelperList() {
  while (!items_.empty()) delete items_.back();
}

TWideComponentHelper* THelperList::Find(const TComponent* component) const {
  int index;
  if (!FindWideComponentHelperIndex(*this, component, index)) return nullptr;
  TWideComponentHelper* helper = items_[index];
  CLASSLIB_ASSERT(helper->Served() == component, "WC Internal Error: FindWideComponentHelperIndex failed.");
  return helper;
}

// Registers free notification so the helper learns of the component's end, and inserts at the
// lower-bound index to keep the order; it does not check for an existing helper, so
// HelperForControl adopts only after Find misses.
void THelperList::Adopt(TWideComponentHelper* helper, TComponent* component) {
  helper->served_ = component;
  component->FreeNotification(helper);
  int index;
  FindWideComponentHelperIndex(*this, component, index);
  items_.insert(items_.begin() + index, helper);
  helper->list_ = this;
}

void THelperList::Remove(TWideComponentHelper* helper) {
  items_.erase(std::remove(items_.begin(), items_.end(), helper), items_.end());
  helper->list_ = nullptr;
}

TWideControlHelper* TWideControlHelper::CreateFor(TControl* control, THelperList& list) {
  auto* helper = new TWideControlHelper();
  list.Adopt(helper, control);
  return helper;
}

THelperList& HelperList() {
  if (!helperList) helperList = new THelperList;
  return *helperList;
}

// The found helper is treated as a control helper; with `create` false the result may be null.
TWideControlHelper* HelperForControl(TControl* control, bool create) {
  auto* helper = static_cast<TWideControlHelper*>(HelperList().Find(control));
  if (!helper && create) helper = TWideControlHelper::CreateFor(control, HelperList());
  return helper;
}

// ---------------------------------------------------------------- text and hint

std::wstring FetchControlWideText(TControl* control) {
  // In order: no Unicode platform or an 8-bit window gives the 8-bit text widened; a wide window
  // gives its own text; with no window, the helper's wide text is reconciled with the 8-bit text,
  // or the 8-bit text is widened when there is no helper.
  auto* wc = dynamic_cast<TWinControl*>(control);
  if (!UnicodePlatform() || (wc && wc->HandleAllocated() && !IsWindowUnicode(wc->WindowHandle())))
    return StringToWide(control->GetText());
  if (wc && wc->HandleAllocated()) return WindowWideText(wc->WindowHandle());
  TWideControlHelper* helper = HelperForControl(control, false);
  if (!helper) return StringToWide(control->GetText());
  return FetchMirroredWide(helper->WideText, control->GetText());
}

void PutControlWideText(TControl* control, const std::wstring& text) {
  auto* wc = dynamic_cast<TWinControl*>(control);
  if (!UnicodePlatform() || (wc && wc->HandleAllocated() && !IsWindowUnicode(wc->WindowHandle()))) {
    control->SetText(WideToString(text));
    return;
  }
  if (wc && wc->HandleAllocated()) {
    // Equal text sets nothing and sends no CM_TEXTCHANGED.
    if (WindowWideText(wc->WindowHandle()) != text) {
      WinSetWindowText(wc->WindowHandle(), text.c_str());
      control->Perform(CM_TEXTCHANGED, 0, 0);
    }
    return;
  }
  TWideControlHelper* helper = HelperForControl(control, true);
  // A control that is not a windowed control keeps its wide text only through the helper's mirror.
  if (!wc) {
    PutMirroredWide(text, helper->WideText, control->GetText(),
                    [control](const std::string& ansi) { control->SetText(ansi); });
    return;
  }
  // No window yet: the next window gets the wide text.
  helper->WideText = text;
  control->SetText(WideToString(text));
}

std::wstring FetchControlWideHint(TControl* control) {
  if (UnicodePlatform()) {
    if (TWideControlHelper* helper = HelperForControl(control, false))
      return FetchMirroredWide(helper->WideHint, control->Hint());
  }
  return StringToWide(control->Hint());
}

void PutControlWideHint(TControl* control, const std::wstring& hint) {
  if (!UnicodePlatform()) {
    control->SetHint(WideToString(hint));
    return;
  }
  TWideControlHelper* helper = HelperForControl(control, true);
  PutMirroredWide(hint, helper->WideHint, control->Hint(),
                  [control](const std::string& ansi) { control->HintField() = ansi; });
}

// True unless an action link supplies the caption; HintStoredHere applies the same rule to the
// hint.
bool CaptionStoredHere(TControl* control) {
  TControlActionLink* link = control->ActionLink();
  return !(link && link->IsCaptionLinked());
}

bool HintStoredHere(TControl* control) {
  TControlActionLink* link = control->ActionLink();
  return !(link && link->IsHintLinked());
}

// Walks up the parents and returns the first non-empty wide hint, or empty text when none has one.
std::wstring FetchInheritedWideHint(TControl* control) {
  for (TControl* c = control; c; c = c->Parent()) {
    std::wstring hint = FetchControlWideHint(c);
    if (!hint.empty()) return hint;
  }
  return {};
}

// Splits at the first bar: "Open|Opens a file" gives "Open" here and "Opens a file" from
// LongHintPart; without a bar both give the whole text.
std::wstring ShortHintPart(const std::wstring& text) {
  size_t bar = text.find(L'|');
  return bar == std::wstring::npos ? text : text.substr(0, bar);
}

std::wstring LongHintPart(const std::wstring& text) {
  size_t bar = text.find(L'|');
  return bar == std::wstring::npos ? text : text.substr(bar + 1);
}

// ---------------------------------------------------------------- list items

const TGUID IID_WideListControl{0xC1801F41, 0x51E9, 0x4DB5, {0x8D, 0xB8, 0x58, 0xAC, 0x86, 0x69, 0x8C, 0x2E}};

// Controls without the wide list interface get the 8-bit form of the text.
void AddWideListItem(TCustomListControl* listControl, const std::wstring& text, TObject* object) {
  IWideListControl* wide = nullptr;
  if (Supports(listControl, IID_WideListControl, &wide)) wide->AddItem(text, object);
  else listControl->AddItem(WideToString(text), object);
}

// ---------------------------------------------------------------- characters

void StashWideChar(TMessage& m) {
  CLASSLIB_ASSERT(m.Msg == WM_CHAR, "Assertion failure");
  // Any process may post a character message with a high word of its own:
  // such a message passes unchanged.
  if (HIWORD(m.WParam) != 0) return;
  // A character beyond 8 bits goes to the high word with 255 below: 0x0416 becomes 0x041600FF.
  // Smaller characters stay as they are.
  if (m.WParam >= 256) m.WParam = (m.WParam << 16) | 255;
}

void RestoreWideChar(TMessage& m) {
  // The system class sees the character alone: the high word is cleared.
  if (HIWORD(m.WParam) != 0 && LOWORD(m.WParam) == 255) m.WParam = HIWORD(m.WParam);
  else m.WParam = LOWORD(m.WParam);
}

wchar_t WideCharOfMessage(const TMessage& m) {
  // A low word of 255 counts as packed only when a high word is present, so a plain character 255
  // reads as itself.
  if (LOWORD(m.WParam) == 255 && m.WParam > 0xFFFF) return static_cast<wchar_t>(HIWORD(m.WParam));
  return static_cast<wchar_t>(LOWORD(m.WParam));
}

// Builds a character message already packed as the trap's hook would pass it to the class library.
TMessage InitCharMessage(wchar_t c, LPARAM keyData) {
  TMessage m{WM_CHAR, static_cast<WPARAM>(static_cast<uint16_t>(c)), keyData, 0};
  StashWideChar(m);
  return m;
}

UINT DestroyWindowMessage() { return destroyWindowMessage; }

TWinControl* CreatingControl() { return creatingControl; }

// ---------------------------------------------------------------- the trap

TWinControlTrap::TWinControlTrap(TWinControl* control) : TComponent(nullptr), control_(control) {
  // Three thunks: the control's own window method, the trap's Win32 procedure and its default
  // procedure; the destructor frees them.
  controlProcThunk_ = MakeObjectInstance(TWndMethod::Of<TWinControl, &TWinControl::MainWndProc>(control));
  trapProcThunk_ = MakeObjectInstance(TWndMethod::Of<TWinControlTrap, &TWinControlTrap::TrapWin32Proc>(this));
  trapDefProcThunk_ = MakeObjectInstance(TWndMethod::Of<TWinControlTrap, &TWinControlTrap::TrapDefWin32Proc>(this));
  // Lets Notification learn when the control is freed; the trap has no owner.
  control->FreeNotification(this);
}

TWinControlTrap::~TWinControlTrap() {
  RemoveFromPool(this);
  FreeObjectInstance(controlProcThunk_);
  FreeObjectInstance(trapProcThunk_);
  FreeObjectInstance(trapDefProcThunk_);
}

// On the control's freeing, the trap detaches and leaves the pool, and it is deleted now unless a
// TrapWin32Proc call is still running.
void TWinControlTrap::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || component != control_) return;
  control_ = nullptr;
  RemoveFromPool(this);
  if (nesting_ > 0) destroyPending_ = true;
  else delete this;
}

void TWinControlTrap::TrapWin32Proc(TMessage& m) {
  // After shutdown, destroy messages are not passed on and only clear the control's handle.
  if (finalised && (m.Msg == WM_DESTROY || m.Msg == destroyWindowMessage)) {
    if (control_) control_->SetWindowHandle(nullptr);
    return;
  }
  struct Nesting {
    TWinControlTrap* trap;
    explicit Nesting(TWinControlTrap* t) : trap(t) { ++trap->nesting_; }
    ~Nesting() { --trap->nesting_; }
  };
  // Copied before the call, because the call may release the trap and clear these members.
  HWND window = handle_;
  WNDPROC previous = prevWin32Proc_;
  {
    Nesting nesting(this);
    lastWin32Message_ = m.Msg;
    m.Result = CallWindowProcW(previous, window, m.Msg, m.WParam, m.LParam);
  }
  // Only the outermost call deletes a trap whose control went meanwhile.
  if (nesting_ == 0 && destroyPending_) delete this;
}

// The class library's view of the window: a control with no window falls back to its own method,
// and a text message that did not just come through the Win32 procedure is sent with SendMessageA
// instead.
void TWinControlTrap::TrapWindowProcHook(TMessage& m) {
  // The TrapInChain probe is a zero message; seeing it proves the hook is in the chain.
  if (testingNull_ && m.Msg == 0) nullFound_ = true;
  if (!control_) return;
  if (!control_->HandleAllocated()) {
    control_->OwnWndProc()(m);
    return;
  }
  UINT last = lastWin32Message_;
  lastWin32Message_ = 0;
  if (m.Msg == CM_HINTSHOW) PrepareWideHint(reinterpret_cast<THintInfo*>(m.LParam));
  // The range covers WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH.
  bool textMessage = m.Msg >= WM_SETTEXT && m.Msg <= WM_GETTEXTLENGTH;
  if (last == m.Msg || !textMessage) {
    // The class library sees wide characters in packed form, and TrapDefWin32Proc unpacks them for
    // the system.
    if (m.Msg == WM_CHAR) StashWideChar(m);
    if (prevWindowProc_) prevWindowProc_(m);
    else control_->OwnWndProc()(m);
  } else {
    // The class library asked its own window: the system converts.
    m.Result = SendMessageA(control_->WindowHandle(), m.Msg, m.WParam, m.LParam);
  }
  if (m.Msg == destroyWindowMessage && destroyWindowMessage != 0) ReleaseTrap();
}

// The control's default procedure: it is where messages leave the class library for the system
// class.
void TWinControlTrap::TrapDefWin32Proc(TMessage& m) {
  switch (m.Msg) {
    case WM_NOTIFYFORMAT: {
      auto asking = reinterpret_cast<HWND>(m.WParam);
      // The window being created counts as wide even before IsWindowUnicode is asked about it.
      bool wide = IsWindowUnicode(asking) || (creatingControl && creatingControl->WindowHandle() == asking);
      m.Result = UnicodePlatform() && wide ? NFR_UNICODE : NFR_ANSI;
      return;
    }
    case WM_CHAR:
      RestoreWideChar(m);
      break;
    case WM_IME_CHAR:
      // A composed character is resent as a wide character message to the trapped window.
      m.Result = SendMessageW(handle_, WM_CHAR, m.WParam, m.LParam);
      return;
    case WM_DESTROY: {
      // Copied first, since ReleaseTrap clears the handle before the default procedure still needs
      // it.
      HWND window = handle_;
      WNDPROC def = prevDefWndProc_;
      ReleaseTrap();
      m.Result = CallWindowProcW(def, window, m.Msg, m.WParam, m.LParam);
      return;
    }
  }
  m.Result = CallWindowProcW(prevDefWndProc_, handle_, m.Msg, m.WParam, m.LParam);
}

// Unless the control is being destroyed, the window's wide text is saved in the helper for the
// next window and the trap is pooled for reuse.
void TWinControlTrap::ReleaseTrap() {
  if (!control_ || !handle_) return;
  bool destroying = (control_->ComponentState() & csDestroying) != 0;
  if (!destroying) HelperForControl(control_, true)->WideText = WindowWideText(handle_);
  // Restores the window method only if the hook is still on top; a hook placed later stays in the
  // chain.
  if (control_->WindowProc() == Hook()) control_->SetWindowProc(prevWindowProc_);
  control_->SetDefWndProc(prevDefWndProc_);
  SetWindowLongW(handle_, GWL_WNDPROC, reinterpret_cast<LONG>(prevWin32Proc_));
  handle_ = nullptr;
  if (!destroying) AddToPool(this);
}

// Whether the hook is anywhere in the window-method chain: false for the control's own method,
// true when it is on top, otherwise a zero message is sent down the chain and the hook reports
// seeing it.
bool TWinControlTrap::TrapInChain() {
  if (control_->WindowProc() == control_->OwnWndProc()) return false;
  if (control_->WindowProc() == Hook()) return true;
  testingNull_ = true;
  nullFound_ = false;
  TMessage probe{};
  try {
    control_->WindowProc()(probe);
  } catch (...) {
    // The flag is reset before the exception goes on, so later zero messages are not taken as
    // probes.
    testingNull_ = false;
    throw;
  }
  testingNull_ = false;
  return nullFound_;
}

// ---------------------------------------------------------------- window creation

namespace {

// The wide classes' procedure, run for each window's first message. It binds the window to the
// control being created, pools its trap, where SubClassUnicodeControl finds it, and hands the
// window to the control's own procedure.
LRESULT CALLBACK UnicodeInitWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  TWinControl* control = creatingControl;
  // A window created with no control pending just gets the system default.
  if (!control) return DefWindowProcW(window, msg, wParam, lParam);
  try {
    control->SetWindowHandle(window);
    TWinControlTrap* trap = TrapFor(control);
    AddToPool(trap);
    SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG>(trap->controlProcThunk_));
    if ((GetWindowLongW(window, GWL_STYLE) & WS_CHILD) && GetWindowLongW(window, GWL_ID) == 0)
      SetWindowLongW(window, GWL_ID, reinterpret_cast<LONG>(window));
    SetPropA(window, AtomArg(controlAtom ? controlAtom : ControlAtom), control);
    SetPropA(window, AtomArg(windowAtom ? windowAtom : WindowAtom), control);
    // Cleared before forwarding, so windows created while handling the first message are not bound
    // to this control.
    creatingControl = nullptr;
    return CallWindowProcW(trap->controlProcThunk_, window, msg, wParam, lParam);
  } catch (...) {
    creatingControl = nullptr;
    if (Application) Application->HandleException(nullptr);
    return 0;
  }
}

// The wide class name is up to 64 characters of the 8-bit class name plus ".UnicodeClass", so
// "TEdit" gives "TEdit.UnicodeClass". A class of that name with another procedure is unregistered
// and registered again.
std::wstring RegisterUnicodeClass(const TCreateParams& params) {
  std::string ansiName(params.WinClassName, strnlen(params.WinClassName, sizeof params.WinClassName));
  std::wstring name = StringToWide(ansiName.substr(0, 64)) + L".UnicodeClass";
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW found{};
  if (GetClassInfoW(module, name.c_str(), &found)) {
    if (found.lpfnWndProc == &UnicodeInitWndProc) return name;
    if (!UnregisterClassW(name.c_str(), module)) RaiseLastOSError();
  }
  const WNDCLASSA& source = params.WindowClass;
  // Declared outside the branch so the converted menu name lives until RegisterClassW.
  std::wstring menuName;
  WNDCLASSW wc{};
  wc.style = source.style;
  wc.cbClsExtra = source.cbClsExtra;
  wc.cbWndExtra = source.cbWndExtra;
  wc.hIcon = source.hIcon;
  wc.hCursor = source.hCursor;
  wc.hbrBackground = source.hbrBackground;
  // An integer resource id is passed as it stands, while a string menu name is converted.
  if (source.lpszMenuName && IS_INTRESOURCE(source.lpszMenuName)) {
    wc.lpszMenuName = reinterpret_cast<LPCWSTR>(source.lpszMenuName);
  } else if (source.lpszMenuName) {
    menuName = StringToWide(source.lpszMenuName);
    wc.lpszMenuName = menuName.c_str();
  }
  wc.hInstance = module;
  wc.lpfnWndProc = &UnicodeInitWndProc;
  wc.lpszClassName = name.c_str();
  if (!RegisterClassW(&wc)) RaiseLastOSError();
  return name;
}

}  // namespace

// Without a Unicode platform the library makes the window. Otherwise the default procedure is the
// system class's, looked up in the creating module then the system, or DefWindowProcW for an empty
// class name.
void CreateUnicodeHandle(TWinControl* control, const TCreateParams& params, const std::wstring& systemClass) {
  if (!UnicodePlatform()) {
    control->TWinControl::CreateWindowHandle(params);
    return;
  }
  WNDPROC def = &DefWindowProcW;
  if (!systemClass.empty()) {
    WNDCLASSW system{};
    if (GetClassInfoW(params.WindowClass.hInstance, systemClass.c_str(), &system) ||
        GetClassInfoW(nullptr, systemClass.c_str(), &system))
      def = system.lpfnWndProc;
  }
  // Set before creation, so messages the control does not handle during creation reach the system
  // class.
  control->SetDefWndProc(def);
  std::wstring className = RegisterUnicodeClass(params);
  HWND window;
  {
    CreatingScope scope(control);
    // The window starts with no caption; SubClassUnicodeControl sets the wide text afterwards.
    window = CreateWindowExW(params.ExStyle, className.c_str(), nullptr, params.Style, params.X, params.Y,
                             params.Width, params.Height, params.WndParent, nullptr, GetModuleHandleW(nullptr),
                             params.Param);
  }
  if (!window) RaiseLastOSError();
  control->SetWindowHandle(window);
  SubClassUnicodeControl(control, params.Caption);
}

// Needs a wide window. It takes the trap pooled by the class procedure, saves the current
// procedures, installs the trap's two thunks, and adds the hook only if it is not already in the
// chain.
void SubClassUnicodeControl(TWinControl* control, const std::string& ansiCaption) {
  HWND window = control->WindowHandle();
  if (!IsWindowUnicode(window)) throw EWcInternalError("Internal Error: SubClassUnicodeControl.Control is not Unicode.");
  TWinControlTrap* trap = TrapFor(control);
  trap->handle_ = window;
  trap->prevWin32Proc_ = reinterpret_cast<WNDPROC>(GetWindowLongW(window, GWL_WNDPROC));
  trap->prevDefWndProc_ = control->DefWndProc();
  SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG>(trap->trapProcThunk_));
  control->SetDefWndProc(trap->trapDefProcThunk_);
  if (!trap->TrapInChain()) {
    trap->prevWindowProc_ = control->WindowProc();
    control->SetWindowProc(trap->Hook());
  }
  TWideControlHelper* helper = HelperForControl(control, false);
  // Text saved from an earlier window in the helper is reconciled with the caption; with no
  // helper, the caption is widened.
  std::wstring text = helper ? FetchMirroredWide(helper->WideText, ansiCaption) : StringToWide(ansiCaption);
  PutControlWideText(control, text);
}

// ---------------------------------------------------------------- hints

namespace {

// Whether `size` bytes from `address` can be read without a fault.
bool ReadableMemory(const void* address, size_t size) {
  // Each region from the start to the end must be committed and readable, with no guard or
  // no-access flag. An address range that wraps gives false, and a zero size gives true.
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  auto at = reinterpret_cast<uintptr_t>(address);
  const uintptr_t end = at + size;
  if (end < at) return false;
  while (at < end) {
    MEMORY_BASIC_INFORMATION region{};
    if (!VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region)) return false;
    if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) || !(region.Protect & kReadable))
      return false;
    at = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
  }
  return true;
}

}  // namespace

bool IsWideHintData(void* data) {
  // The data may come from anyone: every read is checked first, and any
  // fault gives false.
  if (!data || !ReadableMemory(data, sizeof(THintInfo))) return false;
  auto* info = static_cast<THintInfo*>(data);
  // Only hint info marked by PrepareWideHint points to itself.
  if (info->HintData != info) return false;
  // A class chain is short; a longer one is not a class chain.
  TClass cls = info->HintWindowClass;
  for (int depth = 0; cls && depth < 64; ++depth) {
    if (cls == &TWcCustomHintWindow::ClassInfo()) return true;
    if (!ReadableMemory(cls, sizeof(TClassRef))) return false;
    cls = cls->Parent;
  }
  return false;
}

// Empty 8-bit text gives empty text. When the 8-bit hint is the 8-bit form of the wide short hint,
// the wide text is used; "Save (Ctrl+S)" built from it gets the wide shortcut text; any other text
// is widened as it stands.
std::wstring WideHintForInfo(THintInfo* info) {
  std::wstring result = StringToWide(info->HintStr);
  if (result.empty()) return result;
  std::wstring wide = ShortHintPart(FetchInheritedWideHint(info->HintControl));
  if (WideToString(wide) == info->HintStr) return wide;
  if (Application && Application->HintShortCuts() && info->HintControl) {
    if (auto* action = dynamic_cast<TCustomAction*>(info->HintControl->Action()); action && action->ShortCut()) {
      if (info->HintStr == WideToString(wide) + " (" + ShortCutToText(action->ShortCut()) + ")")
        return wide + L" (" + WideShortCutText(action->ShortCut()) + L")";
    }
  }
  return result;
}

void TWcCustomHintWindow::CreateWindowHandle(const TCreateParams& params) {
  // An empty system class name leaves DefWindowProcW as the default procedure.
  CreateUnicodeHandle(this, params, L"");
}

void TWcCustomHintWindow::Paint() {
  // Painting waits while ActivateHintData sets the 8-bit caption, and the wide text is drawn 2
  // pixels in from the top left.
  if (paintBlocked_) return;
  if (!UnicodePlatform()) {
    THintWindow::Paint();
    return;
  }
  RECT r = ClientRect();
  r.left += 2;
  r.top += 2;
  if (Screen) canvas_->Font()->Assign(Screen->HintFont());
  SetTextColor(canvas_->Handle(), ColorToRGB(canvas_->Font()->Color()));
  SetBkMode(canvas_->Handle(), TRANSPARENT);
  std::wstring text = WideCaption();
  WinDrawText(canvas_->Handle(), text.c_str(), -1, &r, TextFlags());
}

void TWcCustomHintWindow::ActivateHint(RECT rect, const std::string& hint) {
  // Lets Dispatch pass text changes made during activation to the base class.
  activating_ = true;
  try {
    THintWindow::ActivateHint(rect, hint);
  } catch (...) {
    activating_ = false;
    throw;
  }
  activating_ = false;
}

void TWcCustomHintWindow::ActivateHintData(RECT rect, const std::string& hint, void* data) {
  if (!UnicodePlatform() || !IsWideHintData(data)) {
    THintWindow::ActivateHintData(rect, hint, data);
    return;
  }
  // The flags are saved and restored rather than cleared, so a nested call leaves the outer call's
  // state intact.
  bool blocked = paintBlocked_, activating = activating_;
  paintBlocked_ = activating_ = true;
  try {
    THintWindow::ActivateHintData(rect, hint, data);
    SetWideCaption(WideHintForInfo(static_cast<THintInfo*>(data)));
  } catch (...) {
    paintBlocked_ = blocked;
    activating_ = activating;
    throw;
  }
  paintBlocked_ = blocked;
  activating_ = activating;
  // Repaints once, with the wide caption.
  Invalidate();
}

// Measures with a screen context and the hint font; text measured as 120 by 16 under a 300 limit
// gives {0, 0, 126, 18}.
RECT TWcCustomHintWindow::CalcHintRect(int maxWidth, const std::string& hint, void* data) {
  if (!UnicodePlatform() || !IsWideHintData(data)) return THintWindow::CalcHintRect(maxWidth, hint, data);
  RECT r{0, 0, maxWidth, 0};
  std::wstring text = WideHintForInfo(static_cast<THintInfo*>(data));
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Screen ? Screen->HintFont()->Handle() : font_->Handle());
  WinDrawText(dc, text.c_str(), -1, &r, DT_CALCRECT | TextFlags());
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  r.right += 6;
  r.bottom += 2;
  return r;
}

void TWcCustomHintWindow::Dispatch(TMessage& m) {
  // A text change outside activation only resizes to the wide text plus 6 each way and is not
  // passed on.
  if (m.Msg == CM_TEXTCHANGED && !activating_) {
    std::wstring text = WideCaption();
    SetWidth(WideTextWidth(*canvas_, text) + 6);
    SetHeight(WideTextHeight(*canvas_, text) + 6);
    return;
  }
  THintWindow::Dispatch(m);
}

// ---------------------------------------------------------------- start-up and shutdown

void InitUnicodeWindows() {
  // Runs once until DoneUnicodeWindows; it creates the helper list and pool and adds both global
  // atoms.
  if (started) return;
  started = true;
  destroyWindowMessage = RegisterWindowMessageA("WcUnicodeVcl.DestroyWindow");
  HelperList();
  if (!trapPool) trapPool = new std::vector<TWinControlTrap*>;
  EnsureControlAtoms();
  windowAtomName = WindowAtomName();
  controlAtomName = ControlAtomName();
  windowAtom = GlobalAddAtomA(windowAtomName.c_str());
  controlAtom = GlobalAddAtomA(controlAtomName.c_str());
  // Clears the shutdown state, so the layer can start again after DoneUnicodeWindows.
  finalised = false;
}

void DoneUnicodeWindows() {
  if (windowAtom) GlobalDeleteAtom(windowAtom);
  if (controlAtom) GlobalDeleteAtom(controlAtom);
  windowAtom = controlAtom = 0;
  delete helperList;
  helperList = nullptr;
  // Frees only the pool vector: the traps it lists are not owned and stay alive.
  delete trapPool;
  trapPool = nullptr;
  // From here, trapped windows only drop their control's handle on destroy messages.
  finalised = true;
  started = false;
  windowAtomName.clear();
  controlAtomName.clear();
  // The message keeps its number: windows still trapped after shutdown
  // must tell it from WM_NULL.
}
