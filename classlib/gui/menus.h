// Menus: items in a tree built into system menus, the form's main menu,
// pop-up menus and the window that receives the pop-up menus' messages.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "actions.h"
#include "bidi_mode.h"
#include "graphics.h"
#include "shortcuts.h"

namespace classlib {

class TMenu;
// Thrown by Insert for an item that already has a parent, and by Delete and Remove for a sub-item
// that is not there.
CLASSLIB_EXCEPTION(EMenuError, Exception)
class TImageList;
class TMenuActionLink;

// Selects what FindItem compares with its value: the command id, the sub-menu handle or the
// shortcut.
enum TFindItemKind { fkCommand, fkHandle, fkShortCut };
// Owner-draw state bits.
constexpr unsigned odSelected = 1, odGrayed = 2, odDisabled = 4, odChecked = 8, odFocused = 16, odDefault = 32,
                   odNoAccel = 256;
using TOwnerDrawState = unsigned;

using TMenuDrawItemEvent = TMethodEvent<void(TObject* sender, TCanvas* canvas, RECT rect, bool selected)>;
using TAdvancedMenuDrawItemEvent =
    TMethodEvent<void(TObject* sender, TCanvas* canvas, RECT rect, TOwnerDrawState state)>;
using TMenuMeasureItemEvent = TMethodEvent<void(TObject* sender, TCanvas* canvas, int& width, int& height)>;

// A node of a menu tree that owns its sub-items; Clear and the destructor free them, while Delete
// and Remove do not. Each item has a command id for its entry and, when needed, a system menu
// holding its sub-items' entries.
class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  const std::string& Hint() const { return hint_; }
  // Unlike the other setters, this one does not rebuild the system menu.
  void SetHint(const std::string& v) { hint_ = v; }
  // The hint field itself (no side effects).
  std::string& HintField() { return hint_; }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  bool RadioItem() const { return radioItem_; }
  void SetRadioItem(bool v);
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool AutoCheck() const { return autoCheck_; }
  // Only read by Click; there is no rebuild.
  void SetAutoCheck(bool v) { autoCheck_ = v; }
  int GroupIndex() const { return groupIndex_; }
  // Changing the group does not turn the new group's checked siblings off.
  void SetGroupIndex(int v) { groupIndex_ = v; }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v);
  // Only a caption that is exactly "-" makes a separator.
  bool IsLine() const { return caption_ == "-"; }

  // Tree.
  TMenuItem* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Uses at(), so an index out of range throws std::out_of_range.
  TMenuItem* Items(int i) const { return items_.at(i); }
  void Insert(int index, TMenuItem* item);
  void Add(TMenuItem* item) { Insert(Count(), item); }
  // Detaches without freeing; an index out of range throws EMenuError.
  void Delete(int index);
  void Remove(TMenuItem* item);
  // Frees every sub-item.
  void Clear();
  int IndexOf(const TMenuItem* item) const;
  // Is -1 for an item without a parent.
  int MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }
  // Searches direct sub-items only, ignoring case and '&' markers.
  TMenuItem* Find(const std::string& caption) const;
  // The menu this item belongs to (through its parents), or nil.
  TMenu* GetParentMenu() const;
  // The item whose entries follow this item's in its system menu.
  TMenuItem* Merged() const { return merged_; }
  // The item that shows this item's entries after its own; it is kept in step with Merged by
  // SetMerged.
  TMenuItem* MergedWith() const { return mergedWith_; }
  void SetMerged(TMenuItem* item);

  // Fixed at construction, in the range 1 to 0x7FFF; it arrives back as the WM_COMMAND id.
  UINT Command() const { return command_; }
  // The system menu of this item's sub-items (made on demand).
  HMENU Handle();
  bool HandleAllocated() const { return handle_ != nullptr; }

  // Does nothing for a disabled item.
  virtual void Click();
  virtual void InitiateAction();
  // Updates the actions of all descendants, but not of this item itself.
  void InitiateActions();
  // Rebuilds the system menu around this item and tells the menu.
  virtual void MenuChanged(bool rebuild);
  // With `topLevel` set, the glyph column is 16 wide and no shortcut is drawn.
  virtual void AdvancedDrawItem(TCanvas* canvas, RECT rect, TOwnerDrawState state, bool topLevel);
  // `width` and `height` are in/out parameters; OnMeasureItem sees the computed values last and
  // may change them.
  virtual void MeasureItem(TCanvas* canvas, int& width, int& height);
  virtual void DrawItem(TCanvas* canvas, RECT rect, bool selected);

  TBasicAction* Action() const;
  void SetAction(TBasicAction* action);
  TMenuActionLink* ActionLink() const { return actionLink_; }
  virtual const TActionLinkClass& GetActionLinkClass() const;
  // `checkDefaults` limits the copy to properties still at their defaults.
  virtual void ActionChange(TObject* sender, bool checkDefaults);

  // Run by Click unless it equals the linked action's OnExecute.
  TNotifyEvent OnClick;
  TMenuDrawItemEvent OnDrawItem;
  TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;
  TMenuMeasureItemEvent OnMeasureItem;

  void SetParentComponent(TComponent* parent) override;
  TComponent* GetParentComponent() override;
  // Menu items always stream inside a parent.
  bool HasParent() override { return true; }
  void GetChildren(const TGetChildProc& proc, TComponent* root) override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 protected:
  // Rebuilds the entries of this item's system menu.
  void RebuildHandle();
  // Appends this item as the last entry of `menu`, building its sub-menu first if needed.
  void AppendTo(HMENU menu, bool topLevelOfMain);
  // The caption, plus a tab and the shortcut name on leaf items that are not bar entries.
  std::string MenuText(bool topLevelOfMain) const;
  void DoActionChange(TObject* sender);
  void TurnSiblingsOff();

  std::string caption_;
  std::string hint_;
  // Zero means no shortcut in menu text, drawing and measuring.
  TShortCut shortCut_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  bool checked_ = false;
  bool radioItem_ = false;
  bool default_ = false;
  bool autoCheck_ = false;
  int groupIndex_ = 0;
  // -1 counts as unset when an action's defaults are applied.
  int imageIndex_ = -1;
  TMenuItem* parent_ = nullptr;
  // Owned. The order here is the entry order in the system menu.
  std::vector<TMenuItem*> items_;
  // Each merge pair is kept symmetric by SetMerged and the destructor.
  TMenuItem* merged_ = nullptr;
  TMenuItem* mergedWith_ = nullptr;
  TMenu* menu_ = nullptr;  // set on the root item only
  UINT command_ = 0;
  // Null until Handle is first called, and destroyed with the item.
  HMENU handle_ = nullptr;
  // Owned; the item deletes it.
  TMenuActionLink* actionLink_ = nullptr;

  // TMenu reads the tree, handles and command ids directly.
  friend class TMenu;
  DECLARE_CLASS(TMenuItem, TComponent)
 public:
  static void Publish(TPublisher<TMenuItem>& p);
};

// Holds a hidden root item whose sub-items are the menu's entries; the root's handle is the menu's
// handle.
class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;

  TMenuItem* Items() const { return items_; }
  virtual HMENU Handle() { return items_->Handle(); }
  HWND WindowHandle() const { return windowHandle_; }
  // The window a main menu puts its bar on; destroying the menu detaches the bar from it.
  void SetWindowHandle(HWND window) { windowHandle_ = window; }
  bool OwnerDraw() const { return ownerDraw_; }
  void SetOwnerDraw(bool v);
  // Reading order of the menu: right-to-left menus mirror their items.
  TBiDiMode BiDiMode() const { return biDiMode_; }
  void SetBiDiMode(TBiDiMode mode) { biDiMode_ = mode; }
  bool IsRightToLeft() const { return ReadsRightToLeft(biDiMode_); }
  // Sets the glyph column width for items not on the menu bar. The menu does not free it.
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* v) { images_ = v; }

  // Searches the root's descendants and merged roots; returns null when nothing matches.
  TMenuItem* FindItem(UINT_PTR value, TFindItemKind kind);
  // Clicks the matching item and returns true only when the item and all its ancestors are enabled
  // and visible.
  virtual bool IsShortCut(const MSG& msg);
  // Each Dispatch method returns false when the message is not for this menu, so callers can try
  // the next menu.
  bool DispatchCommand(UINT command);
  bool DispatchPopup(HMENU menu);
  bool DispatchDrawItem(DRAWITEMSTRUCT* draw);
  bool DispatchMeasureItem(MEASUREITEMSTRUCT* measure);
  void InitPopup(HMENU menu);
  // Called after an item of this menu changed.
  virtual void MenuChanged(TObject* sender, TMenuItem* source, bool rebuild);
  // Called after `item`'s system menu was filled anew with its entries.
  virtual void ItemHandleRebuilt(TMenuItem* item) {}
  // Decides whether the root gets a menu bar and whether bar entries are drawn by the system.
  virtual bool IsMainMenu() const { return false; }

  TNotifyEvent OnChange;

  void GetChildren(const TGetChildProc& proc, TComponent* root) override;

 protected:
  // Owned root item, created with the menu and deleted by it.
  TMenuItem* items_;
  HWND windowHandle_ = nullptr;
  bool ownerDraw_ = false;
  TBiDiMode biDiMode_ = bdLeftToRight;
  TImageList* images_ = nullptr;
  DECLARE_CLASS(TMenu, TComponent)
 public:
  static void Publish(TPublisher<TMenu>& p);
};

// The form's menu bar, which can show a second main menu's items after its own.
class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(TComponent* owner) : TMenu(owner) {}
  // The items of `menu` are shown after this menu's own (nil ends merging).
  void Merge(TMainMenu* menu);
  void Unmerge(TMainMenu* menu);
  bool AutoMerge() const { return autoMerge_; }
  void SetAutoMerge(bool v) { autoMerge_ = v; }
  bool IsMainMenu() const override { return true; }
  void MenuChanged(TObject* sender, TMenuItem* source, bool rebuild) override;

 private:
  bool autoMerge_ = false;
  DECLARE_CLASS(TMainMenu, TMenu)
 public:
  static void Publish(TPublisher<TMainMenu>& p);
};

// The order matches the alignment table used by Popup.
enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;
  // Shows the menu at screen point x, y and returns without waiting for a choice; the command
  // arrives later through the list's window.
  virtual void Popup(int x, int y);
  TPopupAlignment Alignment() const { return alignment_; }
  void SetAlignment(TPopupAlignment v) { alignment_ = v; }
  bool AutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool v) { autoPopup_ = v; }
  TComponent* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TComponent* c) { popupComponent_ = c; }
  TNotifyEvent OnPopup;

 protected:
  virtual void DoPopup(TObject* sender);
  TPopupAlignment alignment_ = paLeft;
  bool autoPopup_ = true;
  TComponent* popupComponent_ = nullptr;
  DECLARE_CLASS(TPopupMenu, TMenu)
 public:
  static void Publish(TPublisher<TPopupMenu>& p);
};

// The registered pop-up menus and the window their menus report to.
class TPopupList {
 public:
  TPopupList();
  virtual ~TPopupList();
  // The first Add creates the window.
  void Add(TPopupMenu* menu);
  void Remove(TPopupMenu* menu);
  int Count() const { return static_cast<int>(menus_.size()); }
  TPopupMenu* Items(int i) const { return menus_.at(i); }
  HWND Window() const { return window_; }

 protected:
  // Routes menu messages to the registered menus.
  virtual void WndProc(TMessage& message);
  // Not owned; each pop-up menu adds and removes itself.
  std::vector<TPopupMenu*> menus_;
  HWND window_ = nullptr;
};

// The pop-up list every pop-up menu registers with and reports through.
extern TPopupList* PopupList;

// Links one menu item to an action, passing action changes to the item property by property.
class TMenuActionLink : public TActionLink {
 public:
  explicit TMenuActionLink(TObject* client);
  CLASSLIB_ACTION_LINK_CLASS(TMenuActionLink, TActionLink)
  TMenuItem* Client() const { return client_; }

  bool IsCaptionLinked() override;
  bool IsCheckedLinked() override;
  bool IsEnabledLinked() override;
  bool IsHintLinked() override;
  bool IsImageIndexLinked() override;
  bool IsShortCutLinked() override;
  bool IsVisibleLinked() override;
  bool IsOnExecuteLinked() override;
  void SetCaption(const std::string& value) override;
  void SetChecked(bool value) override;
  void SetEnabled(bool value) override;
  void SetHint(const std::string& value) override;
  void SetImageIndex(int value) override;
  void SetShortCut(TShortCut value) override;
  void SetVisible(bool value) override;
  void SetOnExecute(TNotifyEvent value) override;

 protected:
  TMenuItem* client_;
};

}  // namespace classlib
