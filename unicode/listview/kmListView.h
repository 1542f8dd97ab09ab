// TkmListView: a report-style list view with wide cell texts, an empty-list
// message, even/odd row colours, header-click sorting in natural text order
// with sort marks and a shaded sort column, fixed and locked columns, an
// auto-sized last column, a background picture and an in-place cell editor.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "classlib/gui/comctrls.h"
#include "classlib/gui/listview.h"

// Settings of the in-place cell editor.
class TEditor : public classlib::TPersistent {
  DECLARE_CLASS(TEditor, classlib::TPersistent)
 public:
  TEditor() = default;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  bool Border() const { return border_; }
  void SetBorder(bool v) { border_ = v; }
  int Margin() const { return margin_; }
  void SetMargin(int v) {
    if (v >= 0) margin_ = v;
  }
  bool Numeric() const { return numeric_; }
  void SetNumeric(bool v) { numeric_ = v; }
  void Assign(classlib::TPersistent* source) override;
  // The cell being edited (-1 when none).
  int Row = -1;
  int Column = -1;

  static void Publish(classlib::TPublisher<TEditor>& p);

 private:
  bool enabled_ = false;
  bool border_ = true;
  int margin_ = 0;
  bool numeric_ = false;
};

class TkmListView;

// The edit control laid over a cell while it is edited.
class TinEdit {
 public:
  TinEdit(TkmListView& list, const RECT& bounds, const std::wstring& text, bool border);
  ~TinEdit();
  TinEdit(const TinEdit&) = delete;
  TinEdit& operator=(const TinEdit&) = delete;
  HWND Handle() const { return handle_; }
  std::wstring Text() const;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  TkmListView& list_;
  HWND handle_ = nullptr;
  WNDPROC previous_ = nullptr;
};

class TkmListView : public classlib::TCustomListView {
  DECLARE_CLASS(TkmListView, classlib::TCustomListView)
 public:
  explicit TkmListView(classlib::TComponent* owner);
  ~TkmListView() override;

  // --- wide cells: column 0 is the caption, column c the sub-item c - 1 ---
  std::wstring CellText(const classlib::TListItem* item, int column) const;
  void SetCellText(classlib::TListItem* item, int column, const std::wstring& text);
  // Appends a row with the given cell texts and data.
  classlib::TListItem* AddRow(const std::vector<std::wstring>& cells, void* data = nullptr);

  // --- sorting ---
  // Sorts by column (as a header click does): ascending unless it is the
  // sort column sorted ascending already.
  void SortByColumn(int column);
  int SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return sortAscending_; }
  // Digit runs compare by value (of any length), other runs by the locale,
  // ignoring case; dates in the locale's format by day.
  static int NaturalCompare(const std::wstring& a, const std::wstring& b);

  // --- in-place editor ---
  void OpenEditor(int row, int column);
  // Stores the edited text into its cell when asked, then closes the edit.
  void CloseEditor(bool store = false);
  HWND EditorWindow() const { return edit_ ? edit_->Handle() : nullptr; }

  // --- properties ---
  bool AutoSizeColumns() const { return autoSizeColumns_; }
  void SetAutoSizeColumns(bool v);
  bool AutoSizeLastColumn() const { return autoSizeLastColumn_; }
  void SetAutoSizeLastColumn(bool v);
  bool ColumnShading() const { return columnShading_; }
  void SetColumnShading(bool v) { columnShading_ = v; }
  bool CustomDrawn() const { return customDrawn_; }
  void SetCustomDrawn(bool v);
  TEditor* Editor() const { return editor_; }
  void SetEditor(TEditor* v) { editor_->Assign(v); }
  const std::wstring& EmptyMsg() const { return emptyMsg_; }
  void SetEmptyMsg(const std::wstring& v);
  int FixedColumns() const { return fixedColumns_; }
  void SetFixedColumns(int v);
  // The header's height: measured when the window is made, or the height
  // asked for (a positive value), which the header then keeps.
  int HeaderHeight() const { return headerHeight_; }
  void SetHeaderHeight(int v);
  bool HideHorzScrollBar() const { return hideHorzScrollBar_; }
  void SetHideHorzScrollBar(bool v);
  bool LockColumns() const { return lockColumns_; }
  void SetLockColumns(bool v) { lockColumns_ = v; }
  classlib::TColor RowColorEven() const { return rowColorEven_; }
  void SetRowColorEven(classlib::TColor v);
  classlib::TColor RowColorOdd() const { return rowColorOdd_; }
  void SetRowColorOdd(classlib::TColor v);
  bool ShowEmptyMsg() const { return showEmptyMsg_; }
  void SetShowEmptyMsg(bool v);
  bool ShowWallpaper() const { return showWallpaper_; }
  void SetShowWallpaper(bool v);
  bool SortAsInteger() const { return sortAsInteger_; }
  void SetSortAsInteger(bool v) { sortAsInteger_ = v; }
  bool SortColumns() const { return sortColumns_; }
  void SetSortColumns(bool v) { sortColumns_ = v; }
  bool TrackLine() const { return trackLine_; }
  void SetTrackLine(bool v);
  const std::string& Wallpaper() const { return wallpaper_; }
  void SetWallpaper(const std::string& v);
  bool WallpaperTile() const { return wallpaperTile_; }
  void SetWallpaperTile(bool v);
  int WallpaperLeft() const { return wallpaperLeft_; }
  void SetWallpaperLeft(int v);
  int WallpaperTop() const { return wallpaperTop_; }
  void SetWallpaperTop(int v);

  using TColumnWidthEvent = classlib::TMethodEvent<void(classlib::TObject* sender, int column, int width)>;
  using TSortColumnEvent = classlib::TMethodEvent<void(classlib::TObject* sender, int column, int flag)>;
  using TEditorEvent = classlib::TMethodEvent<void(classlib::TObject* sender, int row, std::wstring& text, int column)>;
  using TEditorKeyEvent = classlib::TMethodEvent<void(classlib::TObject* sender, wchar_t& key)>;
  using TPointEvent = classlib::TMethodEvent<void(classlib::TObject* sender, int x, int y)>;
  using TNCMouseEvent = classlib::TMethodEvent<void(classlib::TObject* sender, int hitTest, int x, int y)>;
  using TScrollEvent = classlib::TMethodEvent<void(classlib::TObject* sender, int position)>;
  TColumnWidthEvent OnBeginColumnResize;
  TColumnWidthEvent OnColumnResize;
  TColumnWidthEvent OnEndColumnResize;
  TSortColumnEvent OnSortColumn;
  TEditorEvent OnEditor;
  TEditorKeyEvent OnEditorKeyPress;
  TPointEvent OnHeaderMouseMove;
  TNCMouseEvent OnNCMouseMove;
  TScrollEvent OnHorzScroll;
  TScrollEvent OnVertScroll;
  classlib::TNotifyEvent OnMouseEnter;
  classlib::TNotifyEvent OnMouseLeave;

  static void Publish(classlib::TPublisher<TkmListView>& p);

 protected:
  void CreateWnd() override;
  void DestroyWnd() override;
  void Loaded() override;
  void WndProc(classlib::TMessage& message) override;
  void Dispatch(classlib::TMessage& message) override;
  void WriteItem(classlib::TListItem* item, int index) override;
  void ItemRemoving(classlib::TListItem* item) override;

 private:
  friend class TinEdit;
  static LRESULT CALLBACK HeaderProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HeaderMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  bool HeaderNotify(classlib::TMessage& message);
  bool CustomDraw(classlib::TMessage& message);
  HWND HeaderWindow() const;
  void ApplySortMarks();
  void PaintEmptyMessage();
  void ApplyWallpaper();
  void FitLastColumn();
  void RelayoutHeader();
  int FixedWidth();
  bool NearRightEdge(int x);
  int CompareItems(classlib::TListItem* a, classlib::TListItem* b, int column);
  static int CALLBACK SortCallback(LPARAM a, LPARAM b, LPARAM context);
  int ItemImage(classlib::TListItem* item, int column);
  int SubItemImage(int row, int column);

  std::map<const classlib::TListItem*, std::vector<std::wstring>> wide_;
  TEditor* editor_;
  TinEdit* edit_ = nullptr;
  HWND header_ = nullptr;
  WNDPROC headerProc_ = nullptr;
  HIMAGELIST sortImages_ = nullptr;
  int sortColumn_ = -1;
  bool sortAscending_ = true;
  int shadedColumn_ = -1;
  bool tracking_ = false;
  int lastClickRow_ = -1;
  // The sub-item images of the sort column, taken before a sort.
  std::map<const classlib::TListItem*, int> sortImageOf_;
  bool sortImagesTaken_ = false;

  bool autoSizeColumns_ = false;
  bool autoSizeLastColumn_ = false;
  bool columnShading_ = true;
  bool customDrawn_ = false;
  std::wstring emptyMsg_ = L"There are no items to display.";
  int fixedColumns_ = 0;
  int headerHeight_ = 0;
  int askedHeaderHeight_ = 0;
  bool hideHorzScrollBar_ = false;
  bool lockColumns_ = false;
  classlib::TColor rowColorEven_;
  classlib::TColor rowColorOdd_;
  bool showEmptyMsg_ = false;
  bool showWallpaper_ = false;
  bool sortAsInteger_ = false;
  bool sortColumns_ = false;
  bool trackLine_ = false;
  std::string wallpaper_;
  bool wallpaperTile_ = true;
  int wallpaperLeft_ = 0;
  int wallpaperTop_ = 0;
  bool comInitialized_ = false;
};

// Version 6 or later of the common controls is in use (header sort marks,
// the shaded sort column).
bool CommonControls6();
