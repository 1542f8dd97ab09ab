// Assistants: sequences of small modal pages built from form resources
// ("TME" + upper-cased page name, RT_RCDATA, "TPF0" component streams) and
// drawn as hand-made windows with their own message loop. Each page holds
// Continue, Skip and Cancel (items 0 to 2) and the items of its resource laid
// out from top to bottom, and reports what happens to action handlers.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assistant_items.h"

namespace crashkit {

class INVForm;
class INVWizard;

// Action codes.
enum : uint8_t { nvaCreated = 0, nvaShowing = 1, nvaClosed = 2, nvaItemEvent = 3 };
// Page and assistant results.
enum : uint8_t { nvrNone = 0, nvrContinued = 1, nvrSkipped = 2, nvrCancelled = 3 };

// Action handlers take three arguments in EAX, EDX and ECX and the fourth on
// the stack, which they remove (their code ends with "ret 4"). Declare them
// as: void NV_ACTION_CALL Handler(INVForm*, uint8_t, INVItem*, IUnknown*).
#define NV_ACTION_CALL __attribute__((regparm(3), stdcall))
using TNVActionHandler = void(NV_ACTION_CALL*)(INVForm* form, uint8_t action, INVItem* item, IUnknown* exception);

// {9C62303F-3C4A-4E2F-9C14-74C518871995}
constexpr GUID IID_INVForm = {0x9C62303F, 0x3C4A, 0x4E2F, {0x9C, 0x14, 0x74, 0xC5, 0x18, 0x87, 0x19, 0x95}};
// {14A3AFE4-B39F-4745-8F85-08FFABE8771C}
constexpr GUID IID_INVWizard = {0x14A3AFE4, 0xB39F, 0x4745, {0x8F, 0x85, 0x08, 0xFF, 0xAB, 0xE8, 0x77, 0x1C}};

class INVForm : public IUnknown {
 public:
  virtual INVWizard* OwnerWizard() = 0;
  virtual std::string FormName() = 0;
  virtual std::string FormTitle() = 0;
  virtual void ChangeFormTitle(const std::string& title) = 0;
  virtual std::string FormMessage() = 0;
  virtual void ChangeFormMessage(const std::string& message) = 0;
  virtual int ItemCount() = 0;
  virtual NVRef<INVItem> ItemAt(int index) = 0;  // null outside the range
  virtual NVRef<INVButton> ContinueButton() = 0;
  virtual NVRef<INVButton> SkipButton() = 0;
  virtual NVRef<INVButton> CancelButton() = 0;
  virtual std::string ActiveControlName() = 0;
  virtual void ChangeActiveControlName(const std::string& name) = 0;
  virtual int TimerInterval() = 0;
  virtual HWND FormWindowHandle() = 0;
  virtual uint8_t FormResult() = 0;
  virtual TNVActionHandler OnActionHandler() = 0;
  virtual void ChangeOnActionHandler(TNVActionHandler handler) = 0;
  // The first item of that name (exact case) with the interface, else null.
  virtual NVRef<INVEdit> EditByName(const std::string& name) = 0;
  virtual NVRef<INVLabel> LabelByName(const std::string& name) = 0;
  virtual NVRef<INVButton> ButtonByName(const std::string& name) = 0;
  virtual NVRef<INVCheckBox> CheckBoxByName(const std::string& name) = 0;
  virtual NVRef<INVImage> ImageByName(const std::string& name) = 0;
  virtual void RequestSkip() = 0;
  // Shows the page modally over the owner: 1 continued, 2 skipped, 3 cancelled.
  virtual uint8_t RunModal(HWND owner) = 0;
  virtual NVRef<IUnknown> ExceptionRef() = 0;
  virtual void ChangeExceptionRef(const NVRef<IUnknown>& exception) = 0;
  virtual uint32_t UserValue() = 0;
  virtual void ChangeUserValue(uint32_t value) = 0;
};

class INVWizard : public IUnknown {
 public:
  virtual std::string WizardTitle() = 0;
  virtual void ChangeWizardTitle(const std::string& title) = 0;  // every page's title too
  virtual int FormCount() = 0;
  virtual NVRef<INVForm> FormAt(int index) = 0;
  virtual NVRef<INVForm> FormByName(const std::string& name) = 0;  // any case; the last match
  virtual uint8_t WizardResult() = 0;
  virtual TNVActionHandler OnActionHandler() = 0;
  virtual void ChangeOnActionHandler(TNVActionHandler handler) = 0;
  // Runs the pages in order: 3 when one was cancelled, else 1.
  virtual uint8_t RunWizard(HWND owner) = 0;
  virtual NVRef<IUnknown> ExceptionRef() = 0;
  virtual void ChangeExceptionRef(const NVRef<IUnknown>& exception) = 0;
  virtual uint32_t UserValue() = 0;
  virtual void ChangeUserValue(uint32_t value) = 0;
};

class TNVAssistant;

class TNVForm : public INVForm, public NVRefCounted {
 public:
  // Builds the page from its resource bytes (empty: only the three buttons)
  // and reports it created.
  static NVRef<TNVForm> Create(TNVAssistant* assistant, int pageCount, int index, const NVRef<IUnknown>& exception,
                               const std::string& resource, const std::string& title);
  ~TNVForm() override;

  NV_IUNKNOWN_METHODS
  INVWizard* OwnerWizard() override;
  std::string FormName() override { return name_; }
  std::string FormTitle() override { return title_; }
  void ChangeFormTitle(const std::string& title) override;
  std::string FormMessage() override { return message_; }
  void ChangeFormMessage(const std::string& message) override;
  int ItemCount() override { return static_cast<int>(items_.size()); }
  NVRef<INVItem> ItemAt(int index) override;
  NVRef<INVButton> ContinueButton() override { return Button(0); }
  NVRef<INVButton> SkipButton() override { return Button(1); }
  NVRef<INVButton> CancelButton() override { return Button(2); }
  std::string ActiveControlName() override { return activeControl_; }
  void ChangeActiveControlName(const std::string& name) override { activeControl_ = name; }
  int TimerInterval() override { return timer_; }
  HWND FormWindowHandle() override { return window_; }
  uint8_t FormResult() override { return result_; }
  TNVActionHandler OnActionHandler() override { return handler_; }
  void ChangeOnActionHandler(TNVActionHandler handler) override { handler_ = handler; }
  NVRef<INVEdit> EditByName(const std::string& name) override;
  NVRef<INVLabel> LabelByName(const std::string& name) override;
  NVRef<INVButton> ButtonByName(const std::string& name) override;
  NVRef<INVCheckBox> CheckBoxByName(const std::string& name) override;
  NVRef<INVImage> ImageByName(const std::string& name) override;
  void RequestSkip() override { skip_ = true; }
  uint8_t RunModal(HWND owner) override;
  NVRef<IUnknown> ExceptionRef() override { return exception_; }
  void ChangeExceptionRef(const NVRef<IUnknown>& exception) override { exception_ = exception; }
  uint32_t UserValue() override { return userValue_; }
  void ChangeUserValue(uint32_t value) override { userValue_ = value; }

  // Calls the page's handler, then the assistant's.
  void FireAction(uint8_t action, INVItem* item);
  // Force-disables Continue while an item does not allow it.
  void CheckContinue();
  TNVItem* Item(int index) const { return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].get() : nullptr; }
  HFONT Font() const { return font_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int MinWidth() const { return minWidth_; }
  int PageIndex() const { return index_; }
  int PageCount() const { return pageCount_; }
  void DetachAssistant() { assistant_ = nullptr; }
  // The item that gets the focus when the page shows: the active control,
  // else the first focusable item after Cancel.
  TNVItem* FocusTarget() const;
  // Names a page that its resource did not name.
  void NameIfUnnamed(const std::string& name) {
    if (name_.empty()) name_ = name;
  }

  // Page properties of the form resource; false for unknown names.
  bool ApplyPageProperty(const std::string& name, const std::string& value);
  // A new item of the class appended to the ring, or null for an unknown
  // class.
  TNVItem* AddItem(const std::string& className, const std::string& name);

 private:
  TNVForm(TNVAssistant* assistant, int pageCount, int index, const NVRef<IUnknown>& exception,
          const std::string& resource, const std::string& title);
  NVRef<INVButton> Button(int index);
  template <class I>
  NVRef<I> ByName(const std::string& name, REFIID iid);
  void* FindInterface(REFIID iid);
  void LoadResource(const std::string& resource);
  void Relink();
  bool MakeWindow(HWND owner);
  void LayOut();

  bool RunLoop();
  void Finish(uint8_t result);
  void MoveFocus(bool forward);
  TNVItem* ItemOfWindow(HWND control) const;
  TNVImage* ImageAt(POINT client) const;
  void EraseBackground(HDC dc);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  TNVAssistant* assistant_;
  std::string name_;
  std::string title_;
  std::string message_;
  int index_;
  int pageCount_;
  std::vector<NVRef<TNVItem>> items_;
  TNVActionHandler handler_ = nullptr;
  HWND window_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  HFONT font_ = nullptr;
  int minWidth_ = 0;
  HWND lastFocus_ = nullptr;
  std::string activeControl_;
  int timer_ = 0;
  TNVImage* pressedImage_ = nullptr;
  uint8_t result_ = nvrNone;
  NVRef<IUnknown> exception_;
  uint32_t userValue_ = 0;
  bool skip_ = false;
};

class TNVAssistant : public INVWizard, public NVRefCounted {
 public:
  TNVAssistant(const std::string& title, const NVRef<IUnknown>& exception);
  ~TNVAssistant() override;

  NV_IUNKNOWN_METHODS
  std::string WizardTitle() override { return title_; }
  void ChangeWizardTitle(const std::string& title) override;
  int FormCount() override { return static_cast<int>(forms_.size()); }
  NVRef<INVForm> FormAt(int index) override;
  NVRef<INVForm> FormByName(const std::string& name) override;
  uint8_t WizardResult() override { return result_; }
  TNVActionHandler OnActionHandler() override { return handler_; }
  void ChangeOnActionHandler(TNVActionHandler handler) override { handler_ = handler; }
  uint8_t RunWizard(HWND owner) override;
  NVRef<IUnknown> ExceptionRef() override { return exception_; }
  void ChangeExceptionRef(const NVRef<IUnknown>& exception) override { exception_ = exception; }
  uint32_t UserValue() override { return userValue_; }
  void ChangeUserValue(uint32_t value) override { userValue_ = value; }

  void AddForm(const NVRef<TNVForm>& form) { forms_.push_back(form); }

 private:
  void* FindInterface(REFIID iid);

  std::string title_;
  std::vector<NVRef<TNVForm>> forms_;
  uint8_t result_ = nvrNone;
  TNVActionHandler handler_ = nullptr;
  NVRef<IUnknown> exception_;
  uint32_t userValue_ = 0;
};

// Builds an assistant with one page per name from the module's resources
// "TME" + upper-cased name; a missing resource gives a page with only the
// three buttons. Calls the creation hook when one is set.
void AssistantFromResources(HMODULE module, const std::string& title, const std::vector<std::string>& formNames,
                            NVRef<INVWizard>& assistant, const NVRef<IUnknown>& exception);

using TNVAssistantCreatedHook = void (*)(INVWizard* assistant, IUnknown* exception);
extern TNVAssistantCreatedHook NVAssistantCreatedHook;

// The procedures behind the OnAction values "vedUdivez.HandleContactForm"
// and "vedUdivez.HandleScreenshotForm", set by the crash reporter.
extern TNVActionHandler NVContactFormHandler;
extern TNVActionHandler NVScreenshotFormHandler;

// Other OnAction values name a procedure as "Unit.Name" (or "Name"): a
// public of the main module's debug map, found ignoring case, taken only
// when its code ends with "ret 4" as an action handler's does. The handler
// an OnAction value stands for, or null.
TNVActionHandler ResolveAssistantAction(const std::string& onAction);

}  // namespace crashkit
