// Unicode windows for the class library's controls.
//
// The class library keeps 8-bit text; these routines keep each control's wide
// text and hint beside it (in a helper object, or in the control's Unicode
// window), create controls' windows from wide ".UnicodeClass" window classes
// and put a trap between such a window and the class library:
//   window → TrapWin32Proc → control's thunk (MainWndProc) → TrapWindowProcHook
//   → the class library's handling → TrapDefWin32Proc → system class procedure.
// The trap translates what the 8-bit class library would mangle: its own
// text messages go to the window as 8-bit messages (the system converts),
// wide characters pass its key handling as a placeholder, WM_NOTIFYFORMAT is
// answered, and the window is restored when it is destroyed.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "classlib/gui/controls.h"
#include "classlib/gui/forms.h"
#include "classlib/gui/stdctrls.h"

class TWinControlTrap;

// A component that serves another one; made only through a helper list.
class TWideComponentHelper : public classlib::TComponent {
  DECLARE_CLASS(TWideComponentHelper, classlib::TComponent)
 public:
  // The class library's component constructor: never to be used on helpers.
  explicit TWideComponentHelper(classlib::TComponent* owner);
  ~TWideComponentHelper() override;
  classlib::TComponent* Served() const { return served_; }

 protected:
  struct HelperTag {};
  explicit TWideComponentHelper(HelperTag) : TComponent(nullptr) {}
  void Notification(classlib::TComponent* component, classlib::TOperation operation) override;

 private:
  classlib::TComponent* served_ = nullptr;
  class THelperList* list_ = nullptr;
  friend class THelperList;
};

// Helpers of one kind, sorted by the address of the component they serve;
// the list owns them.
class THelperList {
 public:
  ~THelperList();
  TWideComponentHelper* Find(const classlib::TComponent* component) const;
  // Remembers `component` in `helper`, asks for its free notification and
  // inserts the helper in order (CreateHelperFor).
  void Adopt(TWideComponentHelper* helper, classlib::TComponent* component);
  void Remove(TWideComponentHelper* helper);
  int Count() const { return static_cast<int>(items_.size()); }
  TWideComponentHelper* Items(int i) const { return items_.at(i); }

 private:
  std::vector<TWideComponentHelper*> items_;
};

// Binary search over `list` for `component` (found: its index; else where
// it would go).
bool FindWideComponentHelperIndex(const THelperList& list, const classlib::TComponent* component, int& index);

// A control's wide text (Caption/Text) and hint while its window cannot hold them.
class TWideControlHelper : public TWideComponentHelper {
  DECLARE_CLASS(TWideControlHelper, TWideComponentHelper)
 public:
  explicit TWideControlHelper(classlib::TComponent* owner) : TWideComponentHelper(owner) {}
  static TWideControlHelper* CreateFor(classlib::TControl* control, THelperList& list);
  classlib::TControl* Control() const { return static_cast<classlib::TControl*>(Served()); }
  std::wstring WideText;
  std::wstring WideHint;

 private:
  TWideControlHelper() : TWideComponentHelper(HelperTag{}) {}
};

// The helpers of all controls (made at start-up, freed at shutdown).
THelperList& HelperList();
TWideControlHelper* HelperForControl(classlib::TControl* control, bool create);

// Wide text and hint of any control.
std::wstring FetchControlWideText(classlib::TControl* control);
void PutControlWideText(classlib::TControl* control, const std::wstring& text);
std::wstring FetchControlWideHint(classlib::TControl* control);
void PutControlWideHint(classlib::TControl* control, const std::wstring& hint);
// Stored-tests of wide Caption/Text and Hint: false when an action gives them.
bool CaptionStoredHere(classlib::TControl* control);
bool HintStoredHere(classlib::TControl* control);
// The wide hint of the control, else of the nearest parent that has one.
std::wstring FetchInheritedWideHint(classlib::TControl* control);
std::wstring ShortHintPart(const std::wstring& text);
std::wstring LongHintPart(const std::wstring& text);

// The wide list-item interface {C1801F41-51E9-4DB5-8DB8-58AC86698C2E}: list
// controls that take items as wide text.
extern const classlib::TGUID IID_WideListControl;
class IWideListControl {
 public:
  virtual void AddItem(const std::wstring& text, classlib::TObject* object) = 0;

 protected:
  ~IWideListControl() = default;
};
// Adds an item to a list control: wide where the control answers for the
// wide list-item interface, else as 8-bit text through the class library.
void AddWideListItem(classlib::TCustomListControl* listControl, const std::wstring& text, classlib::TObject* object);

// Window creation from a ".UnicodeClass" class built on `systemClass` (may be
// empty): a Unicode control's CreateWindowHandle calls it.
void CreateUnicodeHandle(classlib::TWinControl* control, const classlib::TCreateParams& params,
                         const std::wstring& systemClass);
// Puts the trap on a control whose window was just made as a Unicode window.
void SubClassUnicodeControl(classlib::TWinControl* control, const std::string& ansiCaption);
// The control whose window is being made, or nil.
classlib::TWinControl* CreatingControl();

// Wide characters through the class library's 8-bit key handling.
void StashWideChar(classlib::TMessage& message);
void RestoreWideChar(classlib::TMessage& message);
wchar_t WideCharOfMessage(const classlib::TMessage& message);
classlib::TMessage InitCharMessage(wchar_t c, LPARAM keyData);

// Registered message that releases a trap from its window.
UINT DestroyWindowMessage();

// Wide hints: the hint window and the hint information it is given.
bool IsWideHintData(void* data);
// Makes the hint information of a control about to show its hint wide (the
// trap does it for Unicode windows; windowless controls call it).
void PrepareWideHint(classlib::THintInfo* info);
std::wstring WideHintForInfo(classlib::THintInfo* info);

class TWcCustomHintWindow : public classlib::THintWindow {
  DECLARE_CLASS(TWcCustomHintWindow, classlib::THintWindow)
 public:
  explicit TWcCustomHintWindow(classlib::TComponent* owner) : THintWindow(owner) {}
  std::wstring WideCaption() { return FetchControlWideText(this); }
  void SetWideCaption(const std::wstring& text) { PutControlWideText(this, text); }
  void CreateWindowHandle(const classlib::TCreateParams& params) override;
  void Paint() override;
  void ActivateHint(RECT rect, const std::string& hint) override;
  void ActivateHintData(RECT rect, const std::string& hint, void* data) override;
  RECT CalcHintRect(int maxWidth, const std::string& hint, void* data) override;
  void Dispatch(classlib::TMessage& message) override;
  // How the wide caption is drawn and measured: no prefixes, broken at
  // words, in the window's reading order.
  UINT TextFlags() const { return DT_NOPREFIX | DT_WORDBREAK | DrawTextBiDiModeFlagsReadingOnly(); }

 private:
  bool paintBlocked_ = false;
  bool activating_ = false;
};

// Start-up and shutdown of the window layer (helpers, trap pool, atoms).
void InitUnicodeWindows();
void DoneUnicodeWindows();
