// Common controls: image list, tool bar, page control, status bar, progress
// bar, track bar and list view, each over its system window class.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "actions.h"
#include "controls.h"
#include "gui_collections.h"
#include "stdctrls.h"

namespace classlib {

class TMenuItem;
class TMainMenu;

// Component around a system image list, 16 by 16 pixels per image unless set otherwise.
class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* owner);
  ~TImageList() override;
  HIMAGELIST Handle();
  // Tells whether handle_ exists without making it.
  bool HandleAllocated() const { return handle_ != nullptr; }
  int Width() const { return width_; }
  void SetWidth(int v);
  int Height() const { return height_; }
  void SetHeight(int v);
  // Counts through Handle(), not through handle_ directly.
  int Count() { return ImageList_GetImageCount(Handle()); }
  int Add(HBITMAP image, HBITMAP mask);
  int AddMasked(HBITMAP image, TColor maskColor);
  int AddIcon(HICON icon);
  void Clear();
  // enabled defaults to true.
  void Draw(TCanvas* canvas, int x, int y, int index, bool enabled = true);

  TNotifyEvent OnChange;

 private:
  void Change();
  HIMAGELIST handle_ = nullptr;
  int width_ = 16;
  int height_ = 16;
  DECLARE_CLASS(TImageList, TComponent)
 public:
  static void Publish(TPublisher<TImageList>& p);
};

// ---------------------------------------------------------------- tool bar

class TToolBar;
// Kinds of tool bar button, separators and dividers among them.
enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

// Button placed on a TToolBar. It is a graphic control, so it has no window of its own; the tool
// bar keeps an entry for it that UpdateButton rewrites.
class TToolButton : public TGraphicControl {
 public:
  explicit TToolButton(TComponent* owner);
  ~TToolButton() override;

  // toolBar_ starts null.
  TToolBar* ToolBar() const { return toolBar_; }
  int Index() const;
  TToolButtonStyle Style() const { return style_; }
  void SetStyle(TToolButtonStyle v);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v);
  bool Grouped() const { return grouped_; }
  void SetGrouped(bool v);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool Down() const { return down_; }
  void SetDown(bool v);
  bool Wrap() const { return wrap_; }
  void SetWrap(bool v);
  TPopupMenu* DropdownMenu() const { return dropdownMenu_; }
  // Only stores the pointer.
  void SetDropdownMenu(TPopupMenu* v) { dropdownMenu_ = v; }
  TMenuItem* MenuItem() const { return menuItem_; }
  // Virtual, so derived buttons can change how a menu item is taken over.
  virtual void SetMenuItem(TMenuItem* item);

  void Click() override;
  void SetParent(TWinControl* parent) override;
  void Dispatch(TMessage& message) override;
  const TActionLinkClass& GetActionLinkClass() const override;
  void ActionChange(TObject* sender, bool checkDefaults) override;
  // Tells the tool bar that this button's entry must be rewritten.
  void RefreshControl();

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  // Fields are protected and TToolBar is a friend, so the tool bar reads and writes them directly.
  TToolBar* toolBar_ = nullptr;
  TToolButtonStyle style_ = tbsButton;
  int imageIndex_ = -1;
  bool grouped_ = false;
  bool autoSize_ = false;
  bool down_ = false;
  bool wrap_ = false;
  TPopupMenu* dropdownMenu_ = nullptr;
  TMenuItem* menuItem_ = nullptr;
  friend class TToolBar;
  DECLARE_CLASS(TToolButton, TGraphicControl)
 public:
  static void Publish(TPublisher<TToolButton>& p);
};

// Action link for tool buttons that adds the checked state and the image index to the control's
// links.
class TToolButtonActionLink : public TControlActionLink {
 public:
  explicit TToolButtonActionLink(TObject* client) : TControlActionLink(client) {}
  CLASSLIB_ACTION_LINK_CLASS(TToolButtonActionLink, TControlActionLink)
  bool IsCheckedLinked() override;
  bool IsImageIndexLinked() override;
  void SetChecked(bool value) override;
  void SetImageIndex(int value) override;
};

// Window control keeping its buttons in buttons_. Buttons(i) uses at, so an index out of range
// throws std::out_of_range.
class TToolBar : public TWinControl {
 public:
  explicit TToolBar(TComponent* owner);
  ~TToolBar() override;

  int ButtonCount() const { return static_cast<int>(buttons_.size()); }
  TToolButton* Buttons(int i) const { return buttons_.at(i); }
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int v);
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(int v);
  bool ShowCaptions() const { return showCaptions_; }
  void SetShowCaptions(bool v);
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  bool List() const { return list_; }
  void SetList(bool v);
  bool Wrapable() const { return wrapable_; }
  // Only stores the flag.
  void SetWrapable(bool v) { wrapable_ = v; }
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* v);
  TImageList* DisabledImages() const { return disabledImages_; }
  void SetDisabledImages(TImageList* v);
  // Buttons made from the top-level items of a main menu.
  TMainMenu* Menu() const { return menu_; }
  virtual void SetMenu(TMainMenu* menu);
  // The kind of button a menu item gets.
  virtual TToolButton* NewMenuButton() { return new TToolButton(this); }

  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void Dispatch(TMessage& message) override;
  void AlignControls(TControl* control, RECT& rect) override;

  // Rewrites the entry of one button (its text and state).
  void UpdateButton(int index);
  void RecreateButtons();
  void InsertButton(TToolButton* button);
  void RemoveButton(TToolButton* button);

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  void Loaded() override;
  void CNNotify(TMessage& m);
  void WMCommand(TMessage& m);
  // Fills one TBBUTTON record for button, using stringIndex as its text entry.
  void BuildButtonRecord(TToolButton* button, TBBUTTON& record, int stringIndex);
  int AddButtonString(TToolButton* button);
  void ResizeButtons();

  // Order of the buttons on the bar.
  std::vector<TToolButton*> buttons_;
  // Default button size is 23 by 22.
  int buttonWidth_ = 23;
  int buttonHeight_ = 22;
  bool showCaptions_ = false;
  bool flat_ = false;
  bool list_ = false;
  bool wrapable_ = true;
  bool updating_ = false;
  TImageList* images_ = nullptr;
  TImageList* disabledImages_ = nullptr;
  // The main menu the buttons are built from, if any.
  TMainMenu* menu_ = nullptr;
  friend class TToolButton;
  DECLARE_CLASS(TToolBar, TWinControl)
 public:
  static void Publish(TPublisher<TToolBar>& p);
};

// ---------------------------------------------------------------- page control

class TPageControl;

// Page of a TPageControl, with a back pointer in pageControl_ and a tab that can be hidden.
class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* v);
  int PageIndex() const;
  void SetPageIndex(int v);
  // Index of the sheet's tab, -1 when it has none.
  int TabIndex() const;
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool v);
  int ImageIndex() const { return imageIndex_; }
  // Only stores the index.
  void SetImageIndex(int v) { imageIndex_ = v; }

  void CreateParams(TCreateParams& params) override;
  void Dispatch(TMessage& message) override;
  void SetParent(TWinControl* parent) override;
  // Parent-component overrides used when components are loaded and listed.
  void SetParentComponent(TComponent* parent) override;
  TComponent* GetParentComponent() override;

 protected:
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
  int imageIndex_ = -1;
  friend class TPageControl;
  DECLARE_CLASS(TTabSheet, TWinControl)
 public:
  static void Publish(TPublisher<TTabSheet>& p);
};

// Window control keeping its sheets in pages_ and the shown one in activePage_. Pages(i) uses at,
// so a bad index throws.
class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;

  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int i) const { return pages_.at(i); }
  TTabSheet* ActivePage() const { return activePage_; }
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int v);
  int TabIndex();
  void SetTabIndex(int v);
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* v);
  // forward picks the direction. checkTabVisible limits the search to pages whose tab is visible.
  TTabSheet* FindNextPage(TTabSheet* current, bool forward, bool checkTabVisible);

  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void Dispatch(TMessage& message) override;
  void AdjustClientRect(RECT& rect) override;
  void GetChildren(const TGetChildProc& proc, TComponent* root) override;

  TNotifyEvent OnChange;
  using TTabChangingEvent = TMethodEvent<void(TObject* sender, bool& allowChange)>;
  // Gets allowChange by reference, so a handler can set it.
  TTabChangingEvent OnChanging;

  // Rewrites the tab of a page (TCM_SETITEMA, the page in the item).
  void UpdateTab(TTabSheet* page);
  void UpdateTabs();

 protected:
  virtual bool CanChange();
  virtual void Change();
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void ShowActivePage();
  void CNNotify(TMessage& m);
  void CMDialogChar(TMessage& m);
  void Loaded() override;

  // Order of the pages.
  std::vector<TTabSheet*> pages_;
  TTabSheet* activePage_ = nullptr;
  TImageList* images_ = nullptr;
  friend class TTabSheet;
  DECLARE_CLASS(TPageControl, TWinControl)
 public:
  static void Publish(TPublisher<TPageControl>& p);
};

// ---------------------------------------------------------------- status bar

enum TStatusPanelStyle { psText, psOwnerDraw };
// Border drawn around a panel.
enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

// One panel of a status bar. Defaults are width 50, left-justified text, text style and a lowered
// bevel.
class TStatusPanel : public TCollectionItem {
 public:
  explicit TStatusPanel(TCollection* collection);
  const std::string& Text() const { return text_; }
  void SetText(const std::string& v);
  int Width() const { return width_; }
  void SetWidth(int v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);
  TStatusPanelStyle Style() const { return style_; }
  void SetStyle(TStatusPanelStyle v);
  TStatusPanelBevel Bevel() const { return bevel_; }
  void SetBevel(TStatusPanelBevel v);
  void Assign(TPersistent* source) override;

 protected:
  std::string text_;
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
  TStatusPanelStyle style_ = psText;
  TStatusPanelBevel bevel_ = pbLowered;
  DECLARE_CLASS(TStatusPanel, TCollectionItem)
 public:
  static void Publish(TPublisher<TStatusPanel>& p);
};

class TCustomStatusBar;

// Collection of panels bound to one status bar. Add and Items cast to TStatusPanel, so itemClass
// must be TStatusPanel or a class derived from it.
class TStatusPanels : public TCollection {
 public:
  explicit TStatusPanels(TCustomStatusBar* statusBar, TClass itemClass = &TStatusPanel::ClassInfo());
  TStatusPanel* Add() { return static_cast<TStatusPanel*>(TCollection::Add()); }
  TStatusPanel* Items(int i) const { return static_cast<TStatusPanel*>(TCollection::Items(i)); }
  TCustomStatusBar* StatusBar() const { return statusBar_; }

 protected:
  TPersistent* GetOwner() override;
  void Update(TCollectionItem* item) override;
  // Set by the constructor; it has no default.
  TCustomStatusBar* statusBar_;
  DECLARE_CLASS(TStatusPanels, TCollection)
};

// Status bar window with a list of panels, or one simple panel with its own text.
class TCustomStatusBar : public TWinControl {
 public:
  explicit TCustomStatusBar(TComponent* owner);
  ~TCustomStatusBar() override;

  TStatusPanels* Panels() const { return panels_; }
  // Copies the panels from v through Assign; the bar keeps its own collection, and v stays with
  // the caller.
  void SetPanels(TStatusPanels* v) { panels_->Assign(v); }
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool v);
  const std::string& SimpleText() const { return simpleText_; }
  void SetSimpleText(const std::string& v);
  // Whether the bar shows the hints the application broadcasts.
  bool AutoHint() const { return autoHint_; }
  void SetAutoHint(bool v) { autoHint_ = v; }
  bool SizeGrip() const { return sizeGrip_; }
  void SetSizeGrip(bool v);
  TCanvas* Canvas() { return canvas_; }

  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void Dispatch(TMessage& message) override;
  bool ExecuteAction(TBasicAction* action) override;
  // Does nothing for a status bar.
  void FlipChildren(bool) {}

  // Rewrites the parts and every panel's text.
  void UpdatePanels(bool updateRects, bool updateText);
  void UpdatePanel(int index, bool repaint);

  using TDrawPanelEvent = TMethodEvent<void(TCustomStatusBar* statusBar, TStatusPanel* panel, const RECT& rect)>;
  // Gets the bar, the panel and the panel's rectangle.
  TDrawPanelEvent OnDrawPanel;
  TNotifyEvent OnHint;

 protected:
  // The collection and item classes the status bar makes.
  virtual TStatusPanels* CreatePanels() { return new TStatusPanels(this); }
  virtual void DrawPanel(TStatusPanel* panel, const RECT& rect);
  virtual bool DoHint();
  void CNDrawItem(TMessage& m);
  void WMSize(TMessage& m);

  TStatusPanels* panels_ = nullptr;
  bool simplePanel_ = false;
  std::string simpleText_;
  bool autoHint_ = false;
  bool sizeGrip_ = true;
  // Set by the constructor; it has no default.
  TCanvas* canvas_;
  DECLARE_CLASS(TCustomStatusBar, TWinControl)
 public:
  static void Publish(TPublisher<TCustomStatusBar>& p);
};

// Concrete status bar, with nothing added to TCustomStatusBar.
class TStatusBar : public TCustomStatusBar {
 public:
  explicit TStatusBar(TComponent* owner) : TCustomStatusBar(owner) {}
  DECLARE_CLASS(TStatusBar, TCustomStatusBar)
};

// ---------------------------------------------------------------- progress, track

class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* owner);
  int Min() const { return min_; }
  void SetMin(int v);
  int Max() const { return max_; }
  void SetMax(int v);
  int Position();
  void SetPosition(int v);
  int Step() const { return step_; }
  // Only stores the step.
  void SetStep(int v) { step_ = v; }
  void StepIt();
  bool Smooth() const { return smooth_; }
  void SetSmooth(bool v);
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;

 private:
  // Defaults are a range of 0 to 100, position 0 and a step of 10.
  int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
  bool smooth_ = false;
  DECLARE_CLASS(TProgressBar, TWinControl)
 public:
  static void Publish(TPublisher<TProgressBar>& p);
};

// tsNone shows no ticks. tsAuto and tsManual choose how ticks are placed.
enum TTickStyle { tsNone, tsAuto, tsManual };
enum TTrackBarOrientation { trHorizontal, trVertical };

// Slider control. Its defaults are a range of 0 to 10, a tick every 1 and a page size of 2.
class TTrackBar : public TWinControl {
 public:
  explicit TTrackBar(TComponent* owner);
  int Min() const { return min_; }
  void SetMin(int v);
  int Max() const { return max_; }
  void SetMax(int v);
  int Position();
  // Setting the position runs OnChange, as moving the thumb does.
  void SetPosition(int v);
  int Frequency() const { return frequency_; }
  void SetFrequency(int v);
  TTickStyle TickStyle() const { return tickStyle_; }
  void SetTickStyle(TTickStyle v);
  TTrackBarOrientation Orientation() const { return orientation_; }
  void SetOrientation(TTrackBarOrientation v);
  int PageSize() const { return pageSize_; }
  void SetPageSize(int v);

  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void Dispatch(TMessage& message) override;

  TNotifyEvent OnChange;

 protected:
  // Virtual hook for position changes. CNScroll handles the scroll notifications that reflect back
  // to the control.
  virtual void Changed();
  void CNScroll(TMessage& m);
  int min_ = 0, max_ = 10, position_ = 0, frequency_ = 1, pageSize_ = 2;
  TTickStyle tickStyle_ = tsAuto;
  // Horizontal by default.
  TTrackBarOrientation orientation_ = trHorizontal;
  DECLARE_CLASS(TTrackBar, TWinControl)
 public:
  static void Publish(TPublisher<TTrackBar>& p);
};

}  // namespace classlib

#include "listview.h"
