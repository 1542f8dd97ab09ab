// The list view: columns, items with sub-items and a data pointer, report
// style, selection, sorting and custom drawing. Included by comctrls.h.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace classlib {

class TCustomListView;
class TListItems;

// One column of the report view. The fields hold its values, and the window is updated through the
// collection when it has a handle.
class TListColumn : public TCollectionItem {
 public:
  explicit TListColumn(TCollection* collection);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  // Not const: with a window it reads the live width and stores it.
  int Width();
  void SetWidth(int v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v) { autoSize_ = v; Changed(false); }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v) { imageIndex_ = v; Changed(false); }
  void Assign(TPersistent* source) override;
  // An empty caption falls back to the base's display name.
  std::string GetDisplayName() override { return caption_.empty() ? TCollectionItem::GetDisplayName() : caption_; }

 private:
  std::string caption_;
  // 50 until it is set, or read back from a window.
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
  bool autoSize_ = false;
  int imageIndex_ = -1;
  // TCustomListView reads width_ directly when writing columns, bypassing the window query in
  // Width.
  friend class TCustomListView;
  DECLARE_CLASS(TListColumn, TCollectionItem)
 public:
  static void Publish(TPublisher<TListColumn>& p);
};

// The columns of one view; changes and removals of columns are forwarded to the owner's window.
class TListColumns : public TCollection {
 public:
  explicit TListColumns(TCustomListView* owner);
  TListColumn* Add() { return static_cast<TListColumn*>(TCollection::Add()); }
  // An unchecked cast; code that may meet an item under construction uses As<TListColumn> instead.
  TListColumn* Items(int i) const { return static_cast<TListColumn*>(TCollection::Items(i)); }
  TCustomListView* Owner() const { return owner_; }

 protected:
  TPersistent* GetOwner() override;
  void Update(TCollectionItem* item) override;
  void Notify(TCollectionItem* item, TCollectionNotification action) override;

 private:
  // May be nil; Update then does nothing.
  TCustomListView* owner_;
  DECLARE_CLASS(TListColumns, TCollection)
};

// The sub-item texts of one row, written through to the list view.
class TSubItems : public TStringList {
 public:
  // item is the row refreshed after each change; the list is a member of that row.
  explicit TSubItems(class TListItem* item) : item_(item) {}
  void Put(int index, const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  int Add(const std::string& s) override;
  int AddObject(const std::string& s, TObject* obj) override;

 private:
  // Rewrites the owning row in the window, if there is a row.
  void Refresh();
  class TListItem* item_;
};

// One row: caption, sub-item texts, image index and a data pointer, plus window states that are
// read live from the control.
class TListItem : public TPersistent {
 public:
  explicit TListItem(TListItems* owner);
  ~TListItem() override;

  TListItems* Owner() const { return owner_; }
  TCustomListView* ListView() const;
  int Index() const;
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  // Edits made through this pointer go to the window at once, one row rewrite per edit.
  TStrings* SubItems() { return &subItems_; }
  // The item only stores the pointer; sorting with stData orders rows by its address.
  void* Data() const { return data_; }
  void SetData(void* v) { data_ = v; }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v);
  // Selection, focus and check state live only in the window: without one, the getters return
  // false.
  bool Selected() const;
  void SetSelected(bool v);
  bool Focused() const;
  void SetFocused(bool v);
  bool Checked() const;
  void SetChecked(bool v);
  // code is an LVIR_* value that selects which part of the row to measure.
  RECT DisplayRect(int code) const;
  void MakeVisible(bool partialOk);
  void Delete();
  void Update();

 private:
  friend class TListItems;
  friend class TSubItems;
  friend class TCustomListView;
  // The list the row is in. While it is nil, ListView gives nil and Index gives -1.
  TListItems* owner_;
  std::string caption_;
  TSubItems subItems_;
  void* data_ = nullptr;
  int imageIndex_ = -1;
  mutable int indexHint_ = -1;  // where the item was last seen in its list
  DECLARE_CLASS(TListItem, TPersistent)
};

// The rows of one view, in display order, owned by this list.
class TListItems : public TPersistent {
 public:
  explicit TListItems(TCustomListView* owner) : owner_(owner) {}
  ~TListItems() override;

  TCustomListView* Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // at() throws std::out_of_range for a bad index, while TCustomListView::ItemOfIndex returns nil
  // instead.
  TListItem* Item(int i) const { return items_.at(i); }
  TListItem* operator[](int i) const { return items_.at(i); }
  TListItem* Add();
  // Creates a new row at index; an out-of-range index appends.
  TListItem* Insert(int index);
  // Puts `item` (made with no owner and filled, or nil for a new one) at
  // `index` (-1: at the end) and writes it into the window once.
  TListItem* AddItem(TListItem* item, int index = -1);
  // Raises OnDeletion and ItemRemoving, then frees the row.
  void Delete(int index);
  void Clear();
  int IndexOf(const TListItem* item) const;
  // Pair each BeginUpdate with one EndUpdate; redrawing is off while the count is above zero.
  void BeginUpdate();
  void EndUpdate();
  void Assign(TPersistent* source) override;

 private:
  friend class TListItem;
  friend class TCustomListView;
  void InsertIntoWindow(TListItem* item, int index);
  TCustomListView* owner_;
  // Owns every row; the destructor frees them.
  std::vector<TListItem*> items_;
  // Nesting depth of BeginUpdate calls.
  int updateCount_ = 0;
  DECLARE_CLASS(TListItems, TPersistent)
};

// Order matters: CreateParams maps these by value onto the four window view styles.
enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TItemChange { ctText, ctImage, ctState };
// The default comparer distinguishes only stData from the rest; stBoth sorts like stText.
enum TSortType { stNone, stData, stText, stBoth };
// Custom-draw state bits.
constexpr unsigned cdsSelected = 1, cdsGrayed = 2, cdsDisabled = 4, cdsChecked = 8, cdsFocused = 16,
                   cdsDefault = 32, cdsHot = 64;
using TCustomDrawState = unsigned;

using TLVCompare = int(CALLBACK*)(LPARAM item1, LPARAM item2, LPARAM data);

class TListViewActionLink : public TWinControlActionLink {
 public:
  explicit TListViewActionLink(TObject* client) : TWinControlActionLink(client) {}
  CLASSLIB_ACTION_LINK_CLASS(TListViewActionLink, TWinControlActionLink)
};

// A list view control. Properties are stored in fields, written into the window when it exists,
// and all written again by CreateWnd into a new window.
class TCustomListView : public TWinControl {
 public:
  explicit TCustomListView(TComponent* owner);
  ~TCustomListView() override;

  TListColumns* Columns() const { return columns_; }
  // Copies the given columns into this view's own collection; the argument stays the caller's.
  void SetColumns(TListColumns* v) { columns_->Assign(v); }
  TListColumn* Column(int i) const { return columns_->Items(i); }
  TListItems* Items() const { return items_; }
  void SetItems(TListItems* v) { items_->Assign(v); }
  TViewStyle ViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle v);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool v);
  bool GridLines() const { return gridLines_; }
  void SetGridLines(bool v);
  bool RowSelect() const { return rowSelect_; }
  void SetRowSelect(bool v);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool v);
  bool FlatScrollBars() const { return flatScrollBars_; }
  void SetFlatScrollBars(bool v);
  bool ShowColumnHeaders() const { return showColumnHeaders_; }
  void SetShowColumnHeaders(bool v);
  bool Checkboxes() const { return checkboxes_; }
  void SetCheckboxes(bool v);
  TSortType SortType() const { return sortType_; }
  void SetSortType(TSortType v);
  TImageList* SmallImages() const { return smallImages_; }
  void SetSmallImages(TImageList* v);
  TImageList* LargeImages() const { return largeImages_; }
  void SetLargeImages(TImageList* v);

  // The first selected item, or nil; setting it selects only that item.
  TListItem* Selected();
  void SetSelected(TListItem* item);
  int SelCount();
  TListItem* ItemFocused();
  void SetItemFocused(TListItem* item);
  TListItem* GetNextItem(TListItem* start, int flags);
  TListItem* GetItemAt(int x, int y);
  void ClearSelection();
  void SelectAll();
  // Sorts by a compare function on the items' LPARAM (TListItem*).
  bool CustomSort(TLVCompare compare, LPARAM data);
  void AlphaSort();
  // The item of a system entry.
  TListItem* ItemOfIndex(int index) const;

  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void Dispatch(TMessage& message) override;
  const TActionLinkClass& GetActionLinkClass() const override;

  using TLVCompareEvent = TMethodEvent<void(TObject* sender, TListItem* item1, TListItem* item2, int data, int& compare)>;
  using TLVChangeEvent = TMethodEvent<void(TObject* sender, TListItem* item, TItemChange change)>;
  using TLVSelectItemEvent = TMethodEvent<void(TObject* sender, TListItem* item, bool selected)>;
  using TLVColumnClickEvent = TMethodEvent<void(TObject* sender, TListColumn* column)>;
  using TLVDeletedEvent = TMethodEvent<void(TObject* sender, TListItem* item)>;
  using TLVCustomDrawItemEvent =
      TMethodEvent<void(TCustomListView* sender, TListItem* item, TCustomDrawState state, bool& defaultDraw)>;
  using TLVCustomDrawSubItemEvent = TMethodEvent<void(TCustomListView* sender, TListItem* item, int subItem,
                                                      TCustomDrawState state, bool& defaultDraw)>;
  // Set it to take over sorting: set compare negative, zero or positive for item1 before, equal to
  // or after item2.
  TLVCompareEvent OnCompare;
  // CNNotify reports only ctState, for state changes, or ctText.
  TLVChangeEvent OnChange;
  TLVSelectItemEvent OnSelectItem;
  TLVColumnClickEvent OnColumnClick;
  // Called before a row leaves the list, while it is still in the window.
  TLVDeletedEvent OnDeletion;
  // Clear defaultDraw to draw the item yourself on Canvas; setting either draw handler turns on
  // per-item notifications.
  TLVCustomDrawItemEvent OnCustomDrawItem;
  TLVCustomDrawSubItemEvent OnCustomDrawSubItem;
  // Has a device context only while a custom-draw handler runs.
  TCanvas* Canvas() { return canvas_; }

 protected:
  // Overrides run instead of the event; return false to skip the control's own drawing.
  virtual bool CustomDrawItem(TListItem* item, TCustomDrawState state);
  virtual bool CustomDrawSubItem(TListItem* item, int subItem, TCustomDrawState state);
  virtual void ColClick(TListColumn* column);
  void CNNotify(TMessage& m);
  void UpdateColumns();
  void UpdateColumn(int index);
  void UpdateExtendedStyle();
  // Writes a row's caption, sub-item texts and image into the window.
  virtual void WriteItem(TListItem* item, int index);
  // A row is about to leave the list (and be freed).
  virtual void ItemRemoving(TListItem* item) {}
  void Notification(TComponent* component, TOperation operation) override;

  // Owned; the destructor frees it together with items_ and canvas_.
  TListColumns* columns_;
  TListItems* items_;
  TViewStyle viewStyle_ = vsIcon;
  bool multiSelect_ = false;
  bool gridLines_ = false;
  bool rowSelect_ = false;
  bool readOnly_ = false;
  // Defaults to true, so LVS_SHOWSELALWAYS is left off and the selection is hidden while the
  // control lacks focus.
  bool hideSelection_ = true;
  bool flatScrollBars_ = false;
  bool showColumnHeaders_ = true;
  bool checkboxes_ = false;
  TSortType sortType_ = stNone;
  // Not owned; Notification clears it when the image list is destroyed.
  TImageList* smallImages_ = nullptr;
  TImageList* largeImages_ = nullptr;
  // Owned; lent the control's DC only during custom drawing.
  TCanvas* canvas_;
  friend class TListItems;
  friend class TListItem;
  friend class TListColumns;
  DECLARE_CLASS(TCustomListView, TWinControl)
 public:
  static void Publish(TPublisher<TCustomListView>& p);
};

class TListView : public TCustomListView {
 public:
  explicit TListView(TComponent* owner) : TCustomListView(owner) {}
  DECLARE_CLASS(TListView, TCustomListView)
};

}  // namespace classlib
