// An assistant page as an object: its items, properties, handlers and the
// lookups the crash reporter's handlers use.
#include "assistant.h"
#include "text/string_routines.h"

namespace crashkit {

// Represents one assistant page as a reference-counted object that holds an ordered list of items.
// The constructor adds the Next, Skip and Cancel buttons before the resource is read, so they sit
// at indexes 0 to 2, and resource objects with those names reuse them instead of adding new ones.
// Every later item is appended in resource order and linked into a ring of previous and next
// neighbours, which is used to move focus. Lookups by name go through QueryInterface on each item.
// FireAction calls the page's own handler and then the assistant's.
TNVForm::TNVForm(TNVAssistant* assistant, int pageCount, int index, const NVRef<IUnknown>& exception,
                 const std::string& resource, const std::string& title)
    : assistant_(assistant), title_(title), index_(index), pageCount_(pageCount), exception_(exception) {
  AddItem("TNVButton", "ContinueBtn")->ApplyProperty("Caption", "Next >");
  AddItem("TNVButton", "SkipBtn")->ApplyProperty("Caption", "Skip");
  AddItem("TNVButton", "CancelBtn")->ApplyProperty("Caption", "Cancel");
  LoadResource(resource);
}

// nvaCreated fires only after construction, so the handler sees a fully loaded page, including a
// handler_ that the resource's OnAction installed.
NVRef<TNVForm> TNVForm::Create(TNVAssistant* assistant, int pageCount, int index, const NVRef<IUnknown>& exception,
                               const std::string& resource, const std::string& title) {
  NVRef<TNVForm> page(new TNVForm(assistant, pageCount, index, exception, resource, title));
  page->FireAction(nvaCreated, nullptr);
  return page;
}

TNVForm::~TNVForm() {
  // The font exists only once LayOut has made one.
  if (font_) DeleteObject(font_);
  for (auto& item : items_) {
    // Items are unlinked and detached so that none keeps a pointer into the page after it is gone.
    item->Link(nullptr, nullptr);
    item->DetachPage();
  }
}

void* TNVForm::FindInterface(REFIID iid) {
  if (iid == IID_IUnknown || iid == IID_INVForm) return static_cast<INVForm*>(this);
  return nullptr;
}

INVWizard* TNVForm::OwnerWizard() { return assistant_; }

void TNVForm::ChangeFormTitle(const std::string& title) {
  title_ = title;
  if (window_) SetWindowTextA(window_, title_.c_str());
}

void TNVForm::ChangeFormMessage(const std::string& message) {
  message_ = message;
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

NVRef<INVItem> TNVForm::ItemAt(int index) {
  TNVItem* item = Item(index);
  return item ? NVRef<INVItem>(static_cast<INVItem*>(item)) : NVRef<INVItem>();
}

NVRef<INVButton> TNVForm::Button(int index) {
  // Button casts without checking the item's kind, so the index must name a button, such as 0 to 2
  // for the page buttons.
  return NVRef<INVButton>(static_cast<INVButton*>(static_cast<TNVButton*>(Item(index))));
}

// Returns the first item whose name matches exactly, with case counting (unlike FormByName), and
// that supports the interface. An item with the right name but the wrong interface is skipped and
// the search goes on. Adopt takes over the reference that QueryInterface added.
template <class I>
NVRef<I> TNVForm::ByName(const std::string& name, REFIID iid) {
  for (auto& item : items_) {
    if (item->ItemName() != name) continue;
    void* found = nullptr;
    if (item->QueryInterface(iid, &found) == S_OK) return NVRef<I>::Adopt(static_cast<I*>(found));
  }
  return {};
}

NVRef<INVEdit> TNVForm::EditByName(const std::string& name) { return ByName<INVEdit>(name, IID_INVEdit); }
NVRef<INVLabel> TNVForm::LabelByName(const std::string& name) { return ByName<INVLabel>(name, IID_INVLabel); }
NVRef<INVButton> TNVForm::ButtonByName(const std::string& name) { return ByName<INVButton>(name, IID_INVButton); }
NVRef<INVCheckBox> TNVForm::CheckBoxByName(const std::string& name) {
  return ByName<INVCheckBox>(name, IID_INVCheckBox);
}
NVRef<INVImage> TNVForm::ImageByName(const std::string& name) { return ByName<INVImage>(name, IID_INVImage); }

TNVItem* TNVForm::AddItem(const std::string& className, const std::string& name) {
  // An unknown class name gives null from TNVItem::Create, and then nothing is added.
  NVRef<TNVItem> item = TNVItem::Create(className, this, name);
  if (!item) return nullptr;
  item->SetIndex(ItemCount());
  items_.push_back(item);
  // The whole ring is relinked after each addition, so the new last item's next is item 0.
  Relink();
  return item.get();
}

void TNVForm::Relink() {
  const size_t n = items_.size();
  // (i + n - 1) % n avoids a negative index at i = 0: with n = 4, item 0 links to items 3 and 1,
  // and item 3 links to items 2 and 0. A lone item links to itself.
  for (size_t i = 0; i < n; ++i) items_[i]->Link(items_[(i + n - 1) % n].get(), items_[(i + 1) % n].get());
}

// Returns false for names the page does not own, which lets the caller treat them in another way.
bool TNVForm::ApplyPageProperty(const std::string& name, const std::string& value) {
  if (name == "MinWidth") minWidth_ = PropertyInt(value);
  else if (name == "Message") message_ = value;
  else if (name == "ActiveControl") activeControl_ = value;
  else if (name == "Timer") timer_ = PropertyInt(value) > 0 ? PropertyInt(value) : 0;
  else if (name == "OnAction") handler_ = ResolveAssistantAction(value);
  else return false;
  return true;
}

void TNVForm::FireAction(uint8_t action, INVItem* item) {
  // hold keeps the page alive while the handlers run, even if a handler drops the other
  // references.
  NVRef<TNVForm> hold(this);
  // The page's handler gets the page's exception object, and the assistant's handler gets the
  // assistant's; either handler may be absent.
  if (handler_) handler_(this, action, item, exception_.get());
  if (assistant_) {
    TNVActionHandler wizardHandler = assistant_->OnActionHandler();
    NVRef<IUnknown> wizardException = assistant_->ExceptionRef();
    if (wizardHandler) wizardHandler(this, action, item, wizardException.get());
  }
}

void TNVForm::CheckContinue() {
  bool allowed = true;
  // Only items after the three page buttons are asked. Once one refuses, && stops asking the rest;
  // with no such items, Next stays enabled.
  for (int i = 3; i < ItemCount(); ++i) allowed = allowed && items_[i]->AllowsContinue();
  items_[0]->ChangeForceDisabled(!allowed);
}

}  // namespace crashkit
