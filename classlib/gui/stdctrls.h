// Standard controls over the system's EDIT, BUTTON and COMBOBOX classes, and
// the windowless label.
#pragma once
#include <windows.h>

#include <string>

#include "actions.h"
#include "controls.h"

namespace classlib {

// Which scroll bars a memo shows; ssBoth means both.
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
// cbGrayed is the third, indeterminate state; Checked() is true only for cbChecked.
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// The fields below hold the edit's property values while the control has no window; the getters
// return them without asking the window.
class TCustomEdit : public TWinControl {
 public:
  explicit TCustomEdit(TComponent* owner);

  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char v);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int v);
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool v) { autoSelect_ = v; }
  // Unlike the getters above, the selection accessors are not const and are not backed by a field.
  int SelStart();
  void SetSelStart(int v);
  int SelLength();
  void SetSelLength(int v);
  std::string SelText();
  void SetSelText(const std::string& v);
  void SelectAll();
  // Clearing goes through SetText, so it takes the same path as any other text change.
  void Clear() { SetText(""); }
  bool Modified();
  void SetModified(bool v);

  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void Dispatch(TMessage& message) override;

  TNotifyEvent OnChange;

 protected:
  // CNCommand receives the WM_COMMAND notification that the parent reflects back as CN_BASE +
  // WM_COMMAND (see TWinControl::WMReflect); Change raises OnChange.
  virtual void Change();
  void CNCommand(TMessage& m);

  char passwordChar_ = 0;
  bool readOnly_ = false;
  int maxLength_ = 0;
  bool autoSelect_ = true;
  bool border_ = true;
  DECLARE_CLASS(TCustomEdit, TWinControl)
 public:
  // Declares the streamed properties by name, with their accessors and defaults, as
  // TTimer::Publish does.
  static void Publish(TPublisher<TCustomEdit>& p);
};

class TEdit : public TCustomEdit {
 public:
  explicit TEdit(TComponent* owner) : TCustomEdit(owner) {}
  DECLARE_CLASS(TEdit, TCustomEdit)
};

class TCustomMemo;

// The memo's lines, read and written through the edit window.
class TMemoStrings : public TStrings {
 public:
  // Keeps only a pointer to the memo; nothing in this class deletes it.
  explicit TMemoStrings(TCustomMemo* memo) : memo_(memo) {}
  std::string Get(int index) const override;
  void Put(int index, const std::string& text) override;
  int GetCount() const override;
  void Clear() override;
  void Delete(int index) override;
  void Insert(int index, const std::string& text) override;
  // The memo keeps no objects: GetObject always returns null and PutObject drops what it is given.
  TObject* GetObject(int) const override { return nullptr; }
  void PutObject(int, TObject*) override {}
  std::string GetText() const override;
  void SetText(const std::string& text) override;

 protected:
  void SetUpdateState(bool updating) override;

 private:
  TCustomMemo* memo_;
};

// A multi-line edit whose text is also exposed line by line through lines_.
class TCustomMemo : public TCustomEdit {
 public:
  explicit TCustomMemo(TComponent* owner);
  ~TCustomMemo() override;

  TStrings* Lines() { return lines_; }
  // The argument is passed to Assign on the memo's own list rather than stored, so Lines() keeps
  // returning the same object.
  void SetLines(TStrings* lines) { lines_->Assign(lines); }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle v);
  bool WantReturns() const { return wantReturns_; }
  // WantReturns and WantTabs setters only store the flag and send nothing to the window.
  void SetWantReturns(bool v) { wantReturns_ = v; }
  bool WantTabs() const { return wantTabs_; }
  void SetWantTabs(bool v) { wantTabs_ = v; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);

  void CreateParams(TCreateParams& params) override;

 protected:
  // Not initialised here; the constructor must set it before Lines() or SetLines is used.
  TStrings* lines_;
  bool wordWrap_ = true;
  TScrollStyle scrollBars_ = ssNone;
  bool wantReturns_ = true;
  bool wantTabs_ = false;
  TAlignment alignment_ = taLeftJustify;
  DECLARE_CLASS(TCustomMemo, TCustomEdit)
 public:
  static void Publish(TPublisher<TCustomMemo>& p);
};

class TMemo : public TCustomMemo {
 public:
  explicit TMemo(TComponent* owner) : TCustomMemo(owner) {}
  DECLARE_CLASS(TMemo, TCustomMemo)
};

// Where the label's text sits vertically inside its bounds.
enum TTextLayout { tlTop, tlCenter, tlBottom };

// A windowless label: it has no window of its own and is painted by its parent, which calls it
// with WM_PAINT on the parent's DC, its origin moved to the label's top-left and clipped to the
// label's size (see TWinControl::PaintControls).
class TCustomLabel : public TGraphicControl {
 public:
  explicit TCustomLabel(TComponent* owner);

  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool v);
  TWinControl* FocusControl() const { return focusControl_; }
  void SetFocusControl(TWinControl* v);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout v);

  void Paint() override;
  void Dispatch(TMessage& message) override;
  void Loaded() override;

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

 protected:
  // Draws (or with DT_CALCRECT measures) the label's text.
  virtual void DoDrawText(RECT& rect, UINT flags);
  // The text that is drawn; the default is the stored text, and a subclass may show something
  // else.
  virtual std::string GetLabelText() { return GetText(); }
  void AdjustBounds();
  void Notification(TComponent* component, TOperation operation) override;
  // Accelerators reach the label as CM_DIALOGCHAR, which the form gets from TWinControl::WMSysChar
  // for Alt plus a character.
  void CMDialogChar(TMessage& m);

  bool showAccelChar_ = true;
  // Not owned by the label.
  TWinControl* focusControl_ = nullptr;
  bool autoSize_ = true;
  TAlignment alignment_ = taLeftJustify;
  bool transparent_ = false;
  bool wordWrap_ = false;
  TTextLayout layout_ = tlTop;
  DECLARE_CLASS(TCustomLabel, TGraphicControl)
 public:
  static void Publish(TPublisher<TCustomLabel>& p);
};

class TLabel : public TCustomLabel {
 public:
  explicit TLabel(TComponent* owner) : TCustomLabel(owner) {}
  DECLARE_CLASS(TLabel, TCustomLabel)
};

// Sets tabStop_ so that TWinControl::CreateParams adds WS_TABSTOP to every button-type control.
class TButtonControl : public TWinControl {
 public:
  explicit TButtonControl(TComponent* owner) : TWinControl(owner) { tabStop_ = true; }
  // Returns the class used to link this control to an action, as TToolButton::GetActionLinkClass
  // does for tool buttons.
  const TActionLinkClass& GetActionLinkClass() const override;
  DECLARE_CLASS(TButtonControl, TWinControl)
 public:
  static void Publish(TPublisher<TButtonControl>& p);
};

// Links an action's Checked value to a button; compare TToolButtonActionLink, which applies it
// only while the control still matches the action.
class TButtonActionLink : public TWinControlActionLink {
 public:
  explicit TButtonActionLink(TObject* client) : TWinControlActionLink(client) {}
  CLASSLIB_ACTION_LINK_CLASS(TButtonActionLink, TWinControlActionLink)
  bool IsCheckedLinked() override;
  void SetChecked(bool value) override;
};

class TButton : public TButtonControl {
 public:
  explicit TButton(TComponent* owner);
  int ModalResult() const { return modalResult_; }
  // ModalResult and Cancel only store their value; Default has a setter of its own.
  void SetModalResult(int v) { modalResult_ = v; }
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }

  void Click() override;
  void CreateParams(TCreateParams& params) override;
  void Dispatch(TMessage& message) override;

 protected:
  // Handles the reflected WM_COMMAND for this button and Alt-accelerators sent as CM_DIALOGCHAR.
  void CNCommand(TMessage& m);
  void CMDialogChar(TMessage& m);
  int modalResult_ = 0;
  bool default_ = false;
  bool cancel_ = false;
  DECLARE_CLASS(TButton, TButtonControl)
 public:
  static void Publish(TPublisher<TButton>& p);
};

// A push button that may show a glyph beside (or instead of) its caption.
class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* owner) : TButton(owner) {}
  HBITMAP Glyph() const { return glyph_; }
  void SetGlyph(HBITMAP bitmap);
  void CreateWnd() override;
  void CreateParams(TCreateParams& params) override;

 private:
  HBITMAP glyph_ = nullptr;
  DECLARE_CLASS(TBitBtn, TButton)
};

class TCustomCheckBox : public TButtonControl {
 public:
  explicit TCustomCheckBox(TComponent* owner);
  // A grayed box reads as not checked here; use State() to tell grayed from unchecked.
  bool Checked() const { return state_ == cbChecked; }
  // Setting Checked runs the click handler, as a user's click does.
  void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState v);
  bool AllowGrayed() const { return allowGrayed_; }
  // Only stored; it affects nothing until the state is next changed.
  void SetAllowGrayed(bool v) { allowGrayed_ = v; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);
  virtual void Toggle();

  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void Dispatch(TMessage& message) override;

 protected:
  void CNCommand(TMessage& m);
  void CMDialogChar(TMessage& m);
  TCheckBoxState state_ = cbUnchecked;
  bool allowGrayed_ = false;
  // Unlike the memo and the label, a check box defaults to taRightJustify.
  TAlignment alignment_ = taRightJustify;
  DECLARE_CLASS(TCustomCheckBox, TButtonControl)
 public:
  static void Publish(TPublisher<TCustomCheckBox>& p);
};

class TCheckBox : public TCustomCheckBox {
 public:
  explicit TCheckBox(TComponent* owner) : TCustomCheckBox(owner) {}
  DECLARE_CLASS(TCheckBox, TCustomCheckBox)
};

class TCustomComboBox;

// The items of a combo box, kept in the system combo box (8-bit messages).
class TCustomComboBoxStrings : public TStrings {
 public:
  // combo_ stays null until SetComboBox is called, and every window query goes through that combo
  // box.
  TCustomComboBoxStrings() = default;
  void SetComboBox(TCustomComboBox* combo) { combo_ = combo; }
  TCustomComboBox* ComboBox() const { return combo_; }
  int GetCount() const override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* object) override;
  void Clear() override;
  void Delete(int index) override;
  int IndexOf(const std::string& text) const override;

 protected:
  void SetUpdateState(bool updating) override;
  // const so that the const queries such as GetCount and IndexOf can send messages too.
  LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) const;
  TCustomComboBox* combo_ = nullptr;
};

// Adds text access (Get, Add, Insert) on top of the base list; this is the list that CreateItems
// makes by default.
class TComboBoxStrings : public TCustomComboBoxStrings {
 public:
  std::string Get(int index) const override;
  int Add(const std::string& text) override;
  void Insert(int index, const std::string& text) override;
};

// A control that holds a list of items with objects.
class TCustomListControl : public TWinControl {
 public:
  explicit TCustomListControl(TComponent* owner) : TWinControl(owner) {}
  // Appends an item with its object.
  virtual void AddItem(const std::string& item, TObject* object) = 0;
  DECLARE_CLASS(TCustomListControl, TWinControl)
};

// A combo box over the system COMBOBOX class, whose items live in the system control and are
// reached through Items().
class TCustomComboBox : public TCustomListControl {
 public:
  explicit TCustomComboBox(TComponent* owner);
  ~TCustomComboBox() override;

  TStrings* Items();
  // Copies into the existing item list through Assign; the list object itself is not replaced.
  void SetItems(TStrings* items) { Items()->Assign(items); }
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle v);
  int ItemIndex();
  void SetItemIndex(int v);
  bool DroppedDown();
  void SetDroppedDown(bool v);
  bool AutoComplete() const { return autoComplete_; }
  void SetAutoComplete(bool v) { autoComplete_ = v; }
  bool AutoDropDown() const { return autoDropDown_; }
  void SetAutoDropDown(bool v) { autoDropDown_ = v; }
  bool AutoCloseUp() const { return autoCloseUp_; }
  void SetAutoCloseUp(bool v) { autoCloseUp_ = v; }
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int v) { dropDownCount_ = v; }
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int v);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  // The canvas offered for owner-drawn items; canvas_ has no default value here and must be set by
  // the constructor.
  TCanvas* Canvas() { return canvas_; }
  // Selection in the edit part (empty for the list styles).
  int SelStart();
  void SetSelStart(int v);
  int SelLength();
  void SetSelLength(int v);
  std::string SelText();
  void SetSelText(const std::string& v);
  // Item and object go in together through AddObject, so the object lands at the index of its
  // item.
  void AddItem(const std::string& item, TObject* object) override { Items()->AddObject(item, object); }

  // The edit and list child windows, their class-library subclass procedures
  // and the procedures they had before.
  HWND EditHandle() const { return editHandle_; }
  HWND ListHandle() const { return listHandle_; }
  WNDPROC EditInstance() const { return editInstance_; }
  WNDPROC ListInstance() const { return listInstance_; }
  WNDPROC DefEditProc() const { return defEditProc_; }
  // DefEditProc and DefListProc have setters so a subclass procedure can record the procedure it
  // replaced.
  void SetDefEditProc(WNDPROC p) { defEditProc_ = p; }
  WNDPROC DefListProc() const { return defListProc_; }
  void SetDefListProc(WNDPROC p) { defListProc_ = p; }

  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void Dispatch(TMessage& message) override;
  void Loaded() override;

  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  using TDrawItemEvent = TMethodEvent<void(TObject* sender, int index, RECT rect, unsigned state)>;
  TDrawItemEvent OnDrawItem;

 protected:
  // The class of the item list: made once, when the control is made.
  virtual TCustomComboBoxStrings* CreateItems() { return new TComboBoxStrings; }
  virtual void DrawItem(int index, RECT rect, unsigned state);
  virtual void Change();
  virtual void Select();
  virtual void DropDown();
  virtual void CloseUp();
  // The procedure of the edit and list children.
  virtual void ComboWndProc(TMessage& message, HWND child, WNDPROC defProc);
  // EditWndProc and ListWndProc are the entry points for the two children; ComboWndProc takes the
  // child's handle and its saved procedure.
  void EditWndProc(TMessage& message);
  void ListWndProc(TMessage& message);
  void CNCommand(TMessage& m);
  void CNDrawItem(TMessage& m);
  void CNMeasureItem(TMessage& m);
  // Takes the typed character by reference, so it can change or zero it.
  void AutoCompleteChar(char& key);

  TCustomComboBoxStrings* items_ = nullptr;
  TComboBoxStyle style_ = csDropDown;
  bool autoComplete_ = true;
  bool autoDropDown_ = false;
  bool autoCloseUp_ = false;
  // dropDownCount_ and itemHeight_ start at 8 items and 16 pixels.
  int dropDownCount_ = 8;
  int itemHeight_ = 16;
  bool sorted_ = false;
  // -1 is the usual no-selection index; savedItems_ starts null.
  int savedIndex_ = -1;
  TStringList* savedItems_ = nullptr;
  std::string typed_;
  DWORD lastKeyTime_ = 0;
  HWND editHandle_ = nullptr;
  HWND listHandle_ = nullptr;
  WNDPROC editInstance_ = nullptr;
  WNDPROC listInstance_ = nullptr;
  WNDPROC defEditProc_ = nullptr;
  WNDPROC defListProc_ = nullptr;
  TCanvas* canvas_;

  // The item lists are friends so they can reach the combo box's handles and fields.
  friend class TCustomComboBoxStrings;
  friend class TComboBoxStrings;
  DECLARE_CLASS(TCustomComboBox, TCustomListControl)
 public:
  static void Publish(TPublisher<TCustomComboBox>& p);
};

class TComboBox : public TCustomComboBox {
 public:
  explicit TComboBox(TComponent* owner) : TCustomComboBox(owner) {}
  DECLARE_CLASS(TComboBox, TCustomComboBox)
};

}  // namespace classlib
