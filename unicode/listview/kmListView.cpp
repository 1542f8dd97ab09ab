/*
 * Implements a report-style list control that keeps wide (UTF-16) text for each cell beside the
 * control's 8-bit captions, and adds an in-place edit box, header rules (fixed and locked columns,
 * an asked header height, sort marks), alternating row colours, a message for an empty list and a
 * background picture from the program's resources. Wide cells live in wide_, keyed by item
 * pointer; CellText trusts them only while they still convert back to the 8-bit text, and
 * WriteItem sends them to the window. CreateWnd subclasses the header through a window property
 * and a replaced procedure, and DestroyWnd undoes this; HeaderNotify and HeaderMessage share
 * tracking_, fixedColumns_ and lockColumns_. OpenEditor creates a TinEdit and CloseEditor deletes
 * it, storing the text or not, and most clicks, scrolls and resizes close it first.
 */
#include "kmListView.h"

#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>

#include "WcSystem.h"
#include "classlib/gui/forms.h"
#include "classlib/gui/graphics.h"

using namespace classlib;

namespace {

constexpr DWORD kDoubleBuffer = 0x10000;        // LVS_EX_DOUBLEBUFFER
constexpr DWORD kAutoSizeColumns = 0x10000000;  // LVS_EX_AUTOSIZECOLUMNS
// Header format flags that ApplySortMarks sets on the sort column when the version 6 controls are
// present.
constexpr int kHeaderSortUp = 0x400;
constexpr int kHeaderSortDown = 0x200;
constexpr int kHeaderMarkBits = 0x1E00;  // bitmap on right, image, sort up, sort down
// Width in pixels, at the right edge of the list, where NearRightEdge reports a hit and header
// resizing is refused while the last column is auto-sized.
constexpr int kRightEdgeZone = 15;
// Window property names under which the subclassed header and edit windows keep a pointer to their
// owner object; the static window procedures read them back.
constexpr wchar_t kHeaderOwnerProp[] = L"TkmListView.Header";
constexpr wchar_t kEditOwnerProp[] = L"TkmListView.Edit";

// Only the ASCII digits count, so other Unicode digits are refused by the numeric editor.
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

// ---------------------------------------------------------------- TEditor

void TEditor::Assign(TPersistent* source) {
  // Copies the four editing settings from another TEditor; Row and Column, which describe an open
  // editor, are not copied. Any other source goes to the base class.
  if (auto* other = As<TEditor>(source)) {
    enabled_ = other->enabled_;
    border_ = other->border_;
    margin_ = other->margin_;
    numeric_ = other->numeric_;
    return;
  }
  TPersistent::Assign(source);
}

void TEditor::Publish(TPublisher<TEditor>& p) {
  p.Bool("Border", &TEditor::Border, &TEditor::SetBorder).Default(1);
  p.Bool("Enabled", &TEditor::Enabled, &TEditor::SetEnabled).Default(0);
  p.Int("Margin", &TEditor::Margin, &TEditor::SetMargin).Default(0);
  p.Bool("Numeric", &TEditor::Numeric, &TEditor::SetNumeric).Default(0);
}

// ---------------------------------------------------------------- TinEdit

TinEdit::TinEdit(TkmListView& list, const RECT& bounds, const std::wstring& text, bool border) : list_(list) {
  // The edit is a child of the list window, so the bounds are in the list's client coordinates, as
  // LVM_GETSUBITEMRECT returns them; a failed creation throws the OS error before any other setup.
  handle_ = CreateWindowExW(0, L"EDIT", text.c_str(), WS_CHILD | ES_AUTOHSCROLL | (border ? WS_BORDER : 0),
                            bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                            list.Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!handle_) RaiseLastOSError();
  // Takes the list's font so the edited text lines up with the cell.
  SendMessageW(handle_, WM_SETFONT, SendMessageW(list.Handle(), WM_GETFONT, 0, 0), FALSE);
  // The owner property is set before the procedure is replaced, so the first message that reaches
  // Proc already finds this object.
  SetPropW(handle_, kEditOwnerProp, this);
  previous_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TinEdit::Proc)));
  // Selects all the text, so typing replaces the cell's value.
  SendMessageW(handle_, EM_SETSEL, 0, -1);
  ShowWindow(handle_, SW_SHOW);
  SetFocus(handle_);
}

// The window may already be gone, destroyed together with its parent list window; then there is
// nothing to undo.
TinEdit::~TinEdit() {
  if (!IsWindow(handle_)) return;
  // Property and old procedure are restored before DestroyWindow, so the messages sent while the
  // window dies no longer reach this object, which is being deleted.
  RemovePropW(handle_, kEditOwnerProp);
  SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
  DestroyWindow(handle_);
}

std::wstring TinEdit::Text() const {
  // The buffer holds the length plus the terminator GetWindowTextW writes, and is cut to the count
  // actually copied: 5 characters give a buffer of 6, resized to 5.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(handle_)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(handle_, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Windows calls this: no exception may leave it.
LRESULT CALLBACK TinEdit::Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A message that finds no owner property goes to the default procedure.
  auto* self = static_cast<TinEdit*>(GetPropW(window, kEditOwnerProp));
  if (!self) return DefWindowProcW(window, msg, wParam, lParam);
  try {
    return self->HandleMessage(msg, wParam, lParam);
  } catch (...) {
    // The exception goes to the application's handler and the message answers 0.
    if (Application) Application->HandleException(nullptr);
    return 0;
  }
}

LRESULT TinEdit::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // Asking for Tab and all keys keeps a form or dialog from taking Tab, Enter or Escape for its
    // own navigation or default buttons.
    case WM_GETDLGCODE:
      return CallWindowProcW(previous_, handle_, msg, wParam, lParam) | DLGC_WANTTAB | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      // Enter, Escape and Tab are swallowed at key-down so the edit control does nothing with
      // them; their character messages below close the editor.
      if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_TAB) return 0;
      break;
    case WM_CHAR: {
      wchar_t key = static_cast<wchar_t>(wParam);
      // The handler may change the key, or set it to 0 to drop it.
      if (list_.OnEditorKeyPress) list_.OnEditorKeyPress(&list_, key);
      if (key == 0) return 0;
      // In numeric mode only digits, ',', '.', '-' and the control keys pass: 'a' is dropped, '7'
      // goes on.
      if (list_.Editor()->Numeric() && !(IsDigit(key) || key == VK_BACK || key == VK_TAB || key == VK_RETURN ||
                                         key == VK_ESCAPE || key == L',' || key == L'-' || key == L'.'))
        return 0;
      // Escape closes without storing. CloseEditor deletes this object, so the list reference is
      // copied to a local first and no member is touched afterwards.
      if (key == VK_ESCAPE) {
        TkmListView& list = list_;
        list.CloseEditor(false);  // frees this object
        SetFocus(list.Handle());
        return 0;
      }
      // Enter and Tab store the text into the cell, then focus returns to the list; the same local
      // copy keeps this deleted object untouched.
      if (key == VK_RETURN || key == VK_TAB) {
        TkmListView& list = list_;
        list.CloseEditor(true);
        SetFocus(list.Handle());
        return 0;
      }
      // Passes on the key as the handler left it.
      wParam = key;
      break;
    }
  }
  return CallWindowProcW(previous_, handle_, msg, wParam, lParam);
}

// ---------------------------------------------------------------- TkmListView

TkmListView::TkmListView(TComponent* owner)
    : TCustomListView(owner), editor_(new TEditor), rowColorEven_(clWindow), rowColorOdd_(clWindow) {
  // Starts as a read-only report list with whole-row selection.
  readOnly_ = true;
  viewStyle_ = vsReport;
  rowSelect_ = true;
  // Only a successful CoInitialize, including the already-initialised S_FALSE, is balanced by
  // CoUninitialize in the destructor.
  comInitialized_ = SUCCEEDED(CoInitialize(nullptr));
}

TkmListView::~TkmListView() {
  // The editor closes while editor_ still exists, since CloseEditor reads it; the window goes
  // before the image list the header may still hold.
  CloseEditor(false);
  DestroyHandle();
  if (sortImages_) ImageList_Destroy(sortImages_);
  delete editor_;
  if (comInitialized_) CoUninitialize();
}

// Version 6 either reports itself, or (where one library serves both, as
// under Wine) is the assembly the process's manifest redirects to.
bool CommonControls6() {
  // Worked out once per process and kept in a function-local static.
  static const bool six = [] {
    HMODULE module = GetModuleHandleW(L"comctl32.dll");
    auto get = module ? reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(module, "DllGetVersion")) : nullptr;
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;
    // A loaded comctl32 that reports version 6 or later through DllGetVersion settles it directly.
    if (get && SUCCEEDED(get(&info)) && info.dwMajorVersion >= 6) return true;
    ACTCTX_SECTION_KEYED_DATA data{};
    data.cbSize = sizeof data;
    return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll",
                                    &data) != FALSE;
  }();
  return six;
}

// --- wide cells --------------------------------------------------------------

std::wstring TkmListView::CellText(const TListItem* item, int column) const {
  TListItem* row = const_cast<TListItem*>(item);
  std::string ansi;
  // Column 0 is the caption and column n is sub-item n-1; a column past the last sub-item gives
  // empty text.
  if (column == 0) ansi = row->Caption();
  else if (column - 1 < row->SubItems()->Count()) ansi = row->SubItems()->Strings(column - 1);
  else return std::wstring();
  // The stored wide text wins only if converting it back gives exactly the current 8-bit text;
  // after other code replaces a sub-item through SubItems, the 8-bit text is widened instead.
  auto it = wide_.find(item);
  if (it != wide_.end() && column < static_cast<int>(it->second.size())) {
    // The wide text holds while the 8-bit text was not changed directly.
    const std::wstring& wide = it->second[column];
    if (WideToString(wide) == ansi) return wide;
  }
  return StringToWide(ansi);
}

void TkmListView::SetCellText(TListItem* item, int column, const std::wstring& text) {
  // Creates the item's entry if missing and grows it so that index column exists; the cells in
  // between stay empty.
  std::vector<std::wstring>& cells = wide_[item];
  if (static_cast<int>(cells.size()) <= column) cells.resize(column + 1);
  cells[column] = text;
  const std::string ansi = WideToString(text);
  if (column == 0) {
    item->SetCaption(ansi);
    return;
  }
  TStrings* subItems = item->SubItems();
  subItems->BeginUpdate();
  while (subItems->Count() < column - 1) subItems->Add(std::string());
  subItems->EndUpdate();
  // Appends when the cell is the next sub-item, otherwise overwrites it.
  if (subItems->Count() == column - 1) subItems->Add(ansi);
  else subItems->Put(column - 1, ansi);
}

// The row is filled before it joins the list, so the window gets it once.
TListItem* TkmListView::AddRow(const std::vector<std::wstring>& cells, void* data) {
  auto* item = new TListItem(nullptr);
  item->SetData(data);
  // An empty cell list gives an empty caption and no sub-items.
  item->SetCaption(cells.empty() ? std::string() : WideToString(cells[0]));
  TStrings* subItems = item->SubItems();
  for (size_t i = 1; i < cells.size(); ++i) subItems->Add(WideToString(cells[i]));
  // A copy of all cells is kept, so CellText returns them wide as long as the 8-bit text is
  // unchanged.
  wide_[item] = cells;
  Items()->AddItem(item);
  // The first row must paint over the empty message.
  if (showEmptyMsg_ && Items()->Count() == 1) Invalidate();
  return item;
}

// Sends the wide text of each cell with the W messages, so characters the 8-bit captions cannot
// hold still show.
void TkmListView::WriteItem(TListItem* item, int index) {
  LVITEMW record{};
  record.iItem = index;
  // text and cell live until after each SendMessageW, which reads pszText during the call.
  std::wstring text = CellText(item, 0);
  record.mask = LVIF_TEXT | LVIF_IMAGE;
  record.pszText = text.data();
  record.iImage = item->ImageIndex();
  SendMessageW(handle_, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&record));
  // At least one column, so a list without columns still gets its caption; sub-items are written
  // only up to the column count.
  const int columns = std::max(Columns()->Count(), 1);
  for (int column = 1; column < columns; ++column) {
    std::wstring cell = CellText(item, column);
    LVITEMW sub{};
    sub.iSubItem = column;
    sub.pszText = cell.data();
    SendMessageW(handle_, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&sub));
  }
}

void TkmListView::ItemRemoving(TListItem* item) {
  // An editor open on the leaving row closes without storing, and the item's wide cells are
  // dropped so wide_ keeps no pointer to a freed item.
  if (edit_ && item->Index() == editor_->Row) CloseEditor(false);
  wide_.erase(item);
  // A count of 1 is the case where the empty message is about to be needed.
  if (showEmptyMsg_ && Items()->Count() == 1) Invalidate();
}

// --- window ------------------------------------------------------------------

HWND TkmListView::HeaderWindow() const {
  // Without a list window there is no header and the answer is null.
  return handle_ ? reinterpret_cast<HWND>(SendMessageW(handle_, LVM_GETHEADER, 0, 0)) : nullptr;
}

void TkmListView::CreateWnd() {
  TCustomListView::CreateWnd();
  // The mask names both extended styles, so auto-sizing is switched off as well as on according to
  // autoSizeColumns_, while double buffering is always on.
  DWORD extra = kDoubleBuffer | (autoSizeColumns_ ? kAutoSizeColumns : 0);
  SendMessageW(handle_, LVM_SETEXTENDEDLISTVIEWSTYLE, kDoubleBuffer | kAutoSizeColumns, extra);
  header_ = HeaderWindow();
  if (header_) {
    // Subclasses the header: property first, then the procedure, keeping the old one for
    // CallWindowProcW and for DestroyWnd.
    SetPropW(header_, kHeaderOwnerProp, this);
    headerProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(header_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TkmListView::HeaderProc)));
    LONG style = GetWindowLongW(header_, GWL_STYLE);
    // Full-drag redraws columns during a drag; with trackLine_ it is off, so only a line follows
    // the cursor.
    SetWindowLongW(header_, GWL_STYLE, trackLine_ ? style & ~HDS_FULLDRAG : style | HDS_FULLDRAG);
    // A height asked for before the window existed is applied now; headerHeight_ then takes the
    // height the header really has.
    if (askedHeaderHeight_ > 0) RelayoutHeader();
    RECT r{};
    GetWindowRect(header_, &r);
    headerHeight_ = r.bottom - r.top;
  }
  // Before version 6 the header draws no sort arrows, so two 9x9 images come from the SORTICONS
  // bitmap, magenta as the transparent colour; the list is made once and kept across window
  // re-creations.
  if (!CommonControls6() && !sortImages_) {
    HBITMAP marks = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), L"SORTICONS", IMAGE_BITMAP, 0, 0, 0));
    if (marks) {
      sortImages_ = ImageList_Create(9, 9, ILC_COLOR24 | ILC_MASK, 2, 0);
      ImageList_AddMasked(sortImages_, marks, RGB(255, 0, 255));
      DeleteObject(marks);
    }
  }
  // Attached on every creation, because a new header window starts without an image list.
  if (sortImages_ && header_) SendMessageW(header_, HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(sortImages_));
  // The sort mark and the last column's width are restored on the new window.
  if (sortColumn_ >= 0) ApplySortMarks();
  if (autoSizeLastColumn_) FitLastColumn();
  // A picture named before the window existed (or read from the form) shows now.
  ApplyWallpaper();
}

void TkmListView::DestroyWnd() {
  // The edit is a child of the list window and goes first.
  CloseEditor(false);
  if (header_ && IsWindow(header_)) {
    // Undoes the header subclassing while the header still exists.
    SetWindowLongPtrW(header_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(headerProc_));
    RemovePropW(header_, kHeaderOwnerProp);
  }
  // Cleared so later code finds no header until CreateWnd runs again.
  header_ = nullptr;
  headerProc_ = nullptr;
  TCustomListView::DestroyWnd();
}

void TkmListView::Loaded() {
  TCustomListView::Loaded();
  // The wallpaper setters wait while the form loads; the picture is applied here once loading
  // ends.
  if (showWallpaper_) ApplyWallpaper();
}

void TkmListView::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_WINDOWPOSCHANGED:
    case WM_SIZE:
      // Any move or resize closes the editor, whose position was fixed at opening; the horizontal
      // bar is hidden when asked or when the last column fills the width.
      if (hideHorzScrollBar_ || autoSizeLastColumn_) ShowScrollBar(handle_, SB_HORZ, FALSE);
      CloseEditor(false);
      TCustomListView::WndProc(m);
      // After the base has resized, an empty list repaints so the centred message follows the new
      // width.
      if (showEmptyMsg_ && Items()->Count() == 0) Invalidate();
      return;
    case WM_PAINT:
      if (hideHorzScrollBar_) ShowScrollBar(handle_, SB_HORZ, FALSE);
      TCustomListView::WndProc(m);
      // The message is drawn after the base paint, straight onto the window.
      if (showEmptyMsg_ && Items()->Count() == 0) PaintEmptyMessage();
      return;
    case WM_KEYDOWN:
      // Up and Down move the selection away from the edited row, so the editor closes without
      // storing; the key then goes to the base.
      if (m.WParam == VK_UP || m.WParam == VK_DOWN) CloseEditor(false);
      break;
    case WM_HSCROLL:
      TCustomListView::WndProc(m);
      // A non-null selection means item 0 exists; its left edge moves with the horizontal scroll.
      if (OnHorzScroll && Selected()) OnHorzScroll(this, Items()->Item(0)->DisplayRect(LVIR_BOUNDS).left);
      return;
    case WM_VSCROLL:
      TCustomListView::WndProc(m);
      // With grid lines the whole list repaints after a vertical scroll.
      if (GridLines()) Invalidate();
      CloseEditor(false);
      if (OnVertScroll && Selected()) OnVertScroll(this, Selected()->DisplayRect(LVIR_BOUNDS).top);
      return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      // The base handles the click first so the selection changes; a second left click on the same
      // row then opens the editor on the cell under the cursor: row 3 clicked once selects it,
      // clicked again in column 2 calls OpenEditor(3, 2).
      CloseEditor(false);
      TCustomListView::WndProc(m);
      if (m.Msg != WM_LBUTTONDOWN || !handle_) return;
      LVHITTESTINFO hit{};
      // Coordinates pass through short so negative values keep their sign.
      hit.pt = {static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam))};
      const int row = static_cast<int>(SendMessageW(handle_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
      if (editor_->Enabled() && row >= 0 && row == lastClickRow_ && hit.iSubItem >= 0) OpenEditor(row, hit.iSubItem);
      // Remembers the row, -1 outside all rows, so a click on another row only selects it.
      lastClickRow_ = row;
      return;
    }
    case WM_NCMOUSEMOVE: {
      TCustomListView::WndProc(m);
      if (OnNCMouseMove) {
        // WM_NCMOUSEMOVE brings screen coordinates, turned into client ones; WParam is the
        // hit-test code.
        POINT p{static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam))};
        ::ScreenToClient(handle_, &p);
        OnNCMouseMove(this, static_cast<int>(m.WParam), p.x, p.y);
      }
      return;
    }
    case WM_NOTIFY:
      // Only notifications from the subclassed header go to HeaderNotify; when it handles one, the
      // base never sees it.
      if (reinterpret_cast<NMHDR*>(m.LParam)->hwndFrom == header_ && header_ && HeaderNotify(m)) return;
      break;
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      break;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      break;
  }
  TCustomListView::WndProc(m);
}

void TkmListView::Dispatch(TMessage& m) {
  // List custom draw arrives as CN_NOTIFY; while CustomDrawn is false the row colours below are
  // used, otherwise the base handles drawing.
  if (m.Msg == CN_NOTIFY && !customDrawn_ && reinterpret_cast<NMHDR*>(m.LParam)->code == NM_CUSTOMDRAW &&
      CustomDraw(m))
    return;
  TCustomListView::Dispatch(m);
}

// Row colours: every sub-item of an odd row on RowColorOdd, of an even one
// on RowColorEven.
bool TkmListView::CustomDraw(TMessage& m) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(m.LParam);
  switch (draw->nmcd.dwDrawStage) {
    // Asks for item and then sub-item notifications, so each cell gets its own background.
    case CDDS_PREPAINT: m.Result = CDRF_NOTIFYITEMDRAW; return true;
    case CDDS_ITEMPREPAINT: m.Result = CDRF_NOTIFYSUBITEMDRAW; return true;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      // dwItemSpec is the row index: row 0 counts as even, row 1 as odd.
      draw->clrTextBk = ColorToRGB((draw->nmcd.dwItemSpec % 2) ? rowColorOdd_ : rowColorEven_);
      // CDRF_NEWFONT makes the control take the changed colour.
      m.Result = CDRF_NEWFONT;
      return true;
  }
  // Every other stage draws by default.
  m.Result = CDRF_DODEFAULT;
  return true;
}

void TkmListView::PaintEmptyMessage() {
  HDC dc = GetDC(handle_);
  if (!dc) return;
  RECT client{};
  GetClientRect(handle_, &client);
  // Under a visible header, the filled area starts below it.
  if (header_ && IsWindowVisible(header_)) {
    RECT h{};
    GetWindowRect(header_, &h);
    client.top += h.bottom - h.top;
  }
  HBRUSH brush = CreateSolidBrush(ColorToRGB(clWindow));
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  // The list's font in normal style, whatever style the rows use.
  LOGFONTW face{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(handle_, WM_GETFONT, 0, 0)), sizeof face, &face);
  face.lfWeight = FW_NORMAL;
  face.lfItalic = face.lfUnderline = face.lfStrikeOut = FALSE;
  HFONT normal = CreateFontIndirectW(&face);
  HGDIOBJ oldFont = SelectObject(dc, normal);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(Font()->Color()));
  SIZE size{};
  GetTextExtentPoint32W(dc, emptyMsg_.c_str(), static_cast<int>(emptyMsg_.size()), &size);
  // The text is centred across Width() and sits 30 pixels from the top: a width of 300 and text
  // 100 wide give x = 100.
  TextOutW(dc, (Width() - size.cx) / 2, 30, emptyMsg_.c_str(), static_cast<int>(emptyMsg_.size()));
  // The old font is selected back before the new one is deleted, then the DC is released.
  SelectObject(dc, oldFont);
  DeleteObject(normal);
  ReleaseDC(handle_, dc);
}

// --- header --------------------------------------------------------------

int TkmListView::FixedWidth() {
  int width = 0;
  // Sums the first fixedColumns_ widths, clamped to the column count, plus 8 pixels: fixed columns
  // of 50 and 80 give 138, the x below which HeaderMessage forces the arrow cursor.
  for (int i = 0; i < fixedColumns_ && i < Columns()->Count(); ++i) width += Columns()->Items(i)->Width();
  return width + 8;
}

bool TkmListView::NearRightEdge(int x) {
  RECT r{};
  GetClientRect(handle_, &r);
  // True in the last 15 client pixels: with a right edge at 400, from x = 386 on.
  return x > r.right - kRightEdgeZone;
}

// Header notifications; true when handled without the default.
bool TkmListView::HeaderNotify(TMessage& m) {
  auto* notify = reinterpret_cast<NMHEADERW*>(m.LParam);
  const int column = notify->iItem;
  // Width carried by the notification's item, or 0 when it carries none.
  auto width = [&] { return notify->pitem && (notify->pitem->mask & HDI_WIDTH) ? notify->pitem->cxy : 0; };
  auto cursorX = [&] {
    POINT p{};
    GetCursorPos(&p);
    ::ScreenToClient(handle_, &p);
    return p.x;
  };
  switch (notify->hdr.code) {
    case HDN_BEGINTRACKA:
    case HDN_BEGINTRACKW:
      // Answering TRUE to begin-track refuses the resize: on a fixed column, while columns are
      // locked, or near the right edge while the last column is auto-sized.
      if (column < fixedColumns_ || lockColumns_ || (autoSizeLastColumn_ && NearRightEdge(cursorX()))) {
        m.Result = TRUE;
        return true;
      }
      // tracking_ lets HeaderMessage hold back header painting and lets HDN_ITEMCHANGING report
      // widths while the drag lasts.
      tracking_ = true;
      if (OnBeginColumnResize) OnBeginColumnResize(this, column, width());
      return false;
    case HDN_TRACKA:
    case HDN_TRACKW:
      if (OnColumnResize) OnColumnResize(this, column, width());
      return false;
    case HDN_ITEMCHANGINGA:
    case HDN_ITEMCHANGINGW:
      // Item changes outside a drag are not reported as resizes.
      if (tracking_ && OnColumnResize) OnColumnResize(this, column, width());
      return false;
    case HDN_ENDTRACKA:
    case HDN_ENDTRACKW:
      tracking_ = false;
      // The base handles the end of tracking first, so the new width is in place before the marks
      // are written and OnEndColumnResize runs; then the whole list repaints.
      TCustomListView::WndProc(m);
      ApplySortMarks();
      if (OnEndColumnResize) OnEndColumnResize(this, column, width());
      InvalidateRect(handle_, nullptr, TRUE);
      return true;
    case HDN_DIVIDERDBLCLICKA:
    case HDN_DIVIDERDBLCLICKW:
      // A double click on a fixed column's divider is answered here and does nothing; any other
      // goes to the base, then the marks are written again.
      if (column < fixedColumns_) {
        m.Result = 0;
        return true;
      }
      TCustomListView::WndProc(m);
      ApplySortMarks();
      return true;
    case HDN_BEGINDRAG:
    case HDN_ENDDRAG: {
      // The column under the cursor at the start or end of a drag decides: over a fixed column the
      // drag or drop is refused, so no column moves into or out of the fixed area.
      HDHITTESTINFO hit{};
      GetCursorPos(&hit.pt);
      ::ScreenToClient(header_, &hit.pt);
      const int under = static_cast<int>(SendMessageW(header_, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
      if (under >= 0 && under < fixedColumns_) {
        m.Result = TRUE;
        return true;
      }
      return false;
    }
    case HDN_ITEMCLICKA:
    case HDN_ITEMCLICKW:
      // A heading click closes the editor and, with SortColumns on, sorts by that column; the base
      // still gets the click.
      CloseEditor(false);
      if (sortColumns_) SortByColumn(column);
      return false;
  }
  return false;
}

// Windows calls this: no exception may leave it.
LRESULT CALLBACK TkmListView::HeaderProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<TkmListView*>(GetPropW(window, kHeaderOwnerProp));
  // Falls back to the default procedure when no old procedure is recorded.
  if (!self || !self->headerProc_) return DefWindowProcW(window, msg, wParam, lParam);
  try {
    return self->HeaderMessage(msg, wParam, lParam);
  } catch (...) {
    if (Application) Application->HandleException(self);
    return 0;
  }
}

LRESULT TkmListView::HeaderMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      // During a line-tracked drag header painting is dropped; validating the update region stops
      // WM_PAINT from coming back.
      if (tracking_ && trackLine_) {
        ValidateRect(header_, nullptr);
        return 0;
      }
      // Marks are written before each paint; ApplySortMarks changes only differing formats, so
      // this does not start another paint.
      if (sortColumns_) ApplySortMarks();
      break;
    case HDM_LAYOUT:
      if (askedHeaderHeight_ > 0) {
        // The list lays its header out through this message: the header
        // takes the asked height and the rows start below it.
        auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
        // The area is saved before the old procedure changes it; then the header takes the asked
        // height and the rows start under it: area top 0 and height 30 give rows from 30.
        const RECT area = *layout->prc;
        const LRESULT result = CallWindowProcW(headerProc_, header_, msg, wParam, lParam);
        layout->pwpos->cy = askedHeaderHeight_;
        layout->prc->top = area.top + askedHeaderHeight_;
        return result;
      }
      break;
    case WM_MOUSEMOVE:
      if (OnHeaderMouseMove) {
        // Default handling first, then the point is mapped from header to list coordinates for the
        // handler.
        const LRESULT result = CallWindowProcW(headerProc_, header_, msg, wParam, lParam);
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        MapWindowPoints(header_, handle_, &p, 1);
        OnHeaderMouseMove(this, p.x, p.y);
        return result;
      }
      break;
    case WM_SETCURSOR: {
      POINT p{};
      GetCursorPos(&p);
      ::ScreenToClient(handle_, &p);
      // The arrow cursor shows where resizing is refused: over the fixed columns, while locked, or
      // near the right edge; TRUE keeps the header from setting its own cursor.
      if (p.x < FixedWidth() || lockColumns_ || (autoSizeLastColumn_ && NearRightEdge(p.x))) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
        return TRUE;
      }
      break;
    }
  }
  return CallWindowProcW(headerProc_, header_, msg, wParam, lParam);
}

// The sort column's header shows its direction; every other loses its mark.
// Only changed formats are written, so painting does not repaint again.
void TkmListView::ApplySortMarks() {
  if (!header_) return;
  const int count = static_cast<int>(SendMessageW(header_, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT | HDI_IMAGE;
    SendMessageW(header_, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    // Earlier mark bits are cleared first, so a column that lost the sort loses its arrow.
    int format = item.fmt & ~kHeaderMarkBits;
    int image = item.iImage;
    if (i == sortColumn_) {
      // Version 6 draws the arrow from format flags; otherwise image 0 means ascending and 1
      // descending from sortImages_, and without that list no mark shows.
      if (CommonControls6()) {
        format |= HDF_BITMAP_ON_RIGHT | (sortAscending_ ? kHeaderSortUp : kHeaderSortDown);
      } else if (sortImages_) {
        format |= HDF_BITMAP_ON_RIGHT | HDF_IMAGE;
        image = sortAscending_ ? 0 : 1;
      }
    }
    // Unchanged columns are skipped, since a written format would make the header paint again.
    if (format == item.fmt && image == item.iImage) continue;
    // The image is written only when the format shows one.
    item.mask = HDI_FORMAT | ((format & HDF_IMAGE) ? HDI_IMAGE : 0);
    item.fmt = format;
    item.iImage = image;
    SendMessageW(header_, HDM_SETITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
}

// --- sorting -------------------------------------------------------------------

int TkmListView::ItemImage(TListItem* item, int column) {
  if (column == 0) return item->ImageIndex();
  // While the system sorts, rows are read by index nowhere: the indexes
  // change under the sort. The images were taken before it began.
  if (sortImagesTaken_) {
    auto found = sortImageOf_.find(item);
    // An item missing from the snapshot gives -1.
    return found == sortImageOf_.end() ? -1 : found->second;
  }
  // Outside a sort the sub-item image is read by the row's index.
  return SubItemImage(item->Index(), column);
}

int TkmListView::SubItemImage(int row, int column) {
  LVITEMW record{};
  record.mask = LVIF_IMAGE;
  record.iItem = row;
  record.iSubItem = column;
  // The record is zeroed, so iImage stays 0 if the window fills nothing.
  SendMessageW(handle_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record));
  return record.iImage;
}

int TkmListView::CompareItems(TListItem* a, TListItem* b, int column) {
  // A row without the column compares equal to every row.
  if (column > 0 && (column - 1 >= a->SubItems()->Count() || column - 1 >= b->SubItems()->Count())) return 0;
  // SortAsInteger compares pointer-sized values: the item's Data for column 0, the sub-item's
  // Object otherwise; (x > y) - (x < y) gives -1, 0 or 1 without overflow, 5 against 9 giving -1.
  if (sortAsInteger_) {
    const intptr_t x = column == 0 ? reinterpret_cast<intptr_t>(a->Data())
                                   : reinterpret_cast<intptr_t>(a->SubItems()->Objects(column - 1));
    const intptr_t y = column == 0 ? reinterpret_cast<intptr_t>(b->Data())
                                   : reinterpret_cast<intptr_t>(b->SubItems()->Objects(column - 1));
    return (x > y) - (x < y);
  }
  // Otherwise NaturalCompare of the wide texts decides, and equal texts fall back to their cell
  // images.
  const int c = NaturalCompare(CellText(a, column), CellText(b, column));
  if (c != 0) return c;
  const int imageA = ItemImage(a, column), imageB = ItemImage(b, column);
  return (imageA > imageB) - (imageA < imageB);
}

namespace {
// Passed by address as the sort's context; failed records that a comparison threw.
struct SortRequest {
  TkmListView* list;
  int column;
  bool ascending;
  bool failed;
};
}  // namespace

// Windows calls this from LVM_SORTITEMS: no exception may leave it. A
// failure compares equal and is reported once the sort is over.
int CALLBACK TkmListView::SortCallback(LPARAM a, LPARAM b, LPARAM context) {
  auto* request = reinterpret_cast<SortRequest*>(context);
  // After one failure every further comparison answers equal.
  if (request->failed) return 0;
  try {
    const int c = request->list->CompareItems(reinterpret_cast<TListItem*>(a), reinterpret_cast<TListItem*>(b),
                                              request->column);
    // Descending order negates the result.
    return request->ascending ? c : -c;
  } catch (...) {
    request->failed = true;
    return 0;
  }
}

void TkmListView::SortByColumn(int column) {
  // Columns outside the column list are ignored.
  if (column < 0 || column >= Columns()->Count()) return;
  // The same column again flips the order: column 2 ascending clicked again turns descending, then
  // ascending; a new column always starts ascending.
  sortAscending_ = !(column == sortColumn_ && sortAscending_);
  sortColumn_ = column;
  // The window is needed for the header marks and the sub-item images.
  HandleNeeded();
  ApplySortMarks();
  if (columnShading_) {
    shadedColumn_ = column;
    SendMessageW(handle_, LVM_SETSELECTEDCOLUMN, column, 0);
  }
  SortRequest request{this, column, sortAscending_, false};
  sortImageOf_.clear();
  if (column > 0)
    for (int row = 0; row < Items()->Count(); ++row) sortImageOf_[Items()->Item(row)] = SubItemImage(row, column);
  sortImagesTaken_ = column > 0;
  try {
    // sortImagesTaken_ is cleared on both the normal and the throwing path.
    CustomSort(&TkmListView::SortCallback, reinterpret_cast<LPARAM>(&request));
  } catch (...) {
    sortImagesTaken_ = false;
    throw;
  }
  sortImagesTaken_ = false;
  if (request.failed) {
    // Run the failing comparison again, outside the system's frames, so its
    // error reaches the caller.
    for (int i = 1; i < Items()->Count(); ++i) CompareItems(Items()->Item(i - 1), Items()->Item(i), column);
  }
  Invalidate();
  if (OnSortColumn) OnSortColumn(this, column, 1);
}

// --- in-place editor -----------------------------------------------------------

void TkmListView::OpenEditor(int row, int column) {
  // Any open editor closes without storing first.
  CloseEditor(false);
  if (row < 0 || row >= Items()->Count() || column < 0 || column >= Columns()->Count()) return;
  TListItem* item = Items()->Item(row);
  RECT r{};
  // LVM_GETSUBITEMRECT takes the sub-item in top and the kind of rectangle in left.
  r.top = column;
  r.left = LVIR_LABEL;
  SendMessageW(handle_, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&r));
  // For column 0 the rectangle spans the whole row, so its right edge is cut to the first column's
  // width.
  if (column == 0) r.right = r.left + Columns()->Items(0)->Width();
  // The text is inset 2 pixels in column 0 and 6 elsewhere, plus the editor margin; the right edge
  // gets 20 spare pixels.
  r.left += (column == 0 ? 2 : 6) + editor_->Margin();
  r.right += 20;
  if (GridLines()) r.bottom -= 1;
  std::wstring text = CellText(item, column);
  // The handler may change the starting text.
  if (OnEditor) OnEditor(this, row, text, column);
  // Row and Column are set before the edit exists; CloseEditor reads them to store the result.
  editor_->Row = row;
  editor_->Column = column;
  edit_ = new TinEdit(*this, r, text, editor_->Border());
}

void TkmListView::CloseEditor(bool store) {
  if (!edit_) return;
  // edit_ is cleared before the delete, so a close reached again while the window dies returns at
  // once.
  TinEdit* edit = edit_;
  edit_ = nullptr;
  const int row = editor_->Row, column = editor_->Column;
  editor_->Row = editor_->Column = -1;
  // The text is read before the window goes.
  const std::wstring text = edit->Text();
  delete edit;
  // The row is checked again because rows may have been removed while editing; SetCellText stores
  // both the wide and the 8-bit text.
  if (store && row >= 0 && row < Items()->Count()) SetCellText(Items()->Item(row), column, text);
}

// --- properties ----------------------------------------------------------------

void TkmListView::SetAutoSizeColumns(bool v) {
  autoSizeColumns_ = v;
  // Only the auto-size bit changes; CreateWnd applies the field to a later window.
  if (handle_) SendMessageW(handle_, LVM_SETEXTENDEDLISTVIEWSTYLE, kAutoSizeColumns, v ? kAutoSizeColumns : 0);
}

void TkmListView::SetAutoSizeLastColumn(bool v) {
  autoSizeLastColumn_ = v;
  if (v && handle_) FitLastColumn();
}

// The last column with a positive width takes the room the others leave.
void TkmListView::FitLastColumn() {
  int last = -1, others = 0;
  for (int i = 0; i < Columns()->Count(); ++i)
    if (Columns()->Items(i)->Width() > 0) last = i;
  if (last < 0) return;
  for (int i = 0; i < Columns()->Count(); ++i)
    if (i != last) others += std::max(Columns()->Items(i)->Width(), 0);
  RECT r{};
  GetClientRect(handle_, &r);
  // Client 500 wide with others of 120 and 180 gives the last 200; when the others already fill
  // the width nothing changes.
  if (r.right - others > 0) Columns()->Items(last)->SetWidth(r.right - others);
}

void TkmListView::SetHeaderHeight(int v) {
  // Zero and negative heights are ignored.
  if (v <= 0) return;
  askedHeaderHeight_ = v;
  headerHeight_ = v;
  if (handle_) RelayoutHeader();
}

// A change of size makes the list lay out its header again.
void TkmListView::RelayoutHeader() {
  RECT r{};
  GetWindowRect(handle_, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  // Grows the window by one pixel and back; each size makes the list lay out its header, which
  // HeaderMessage answers with the asked height.
  SetWindowPos(handle_, nullptr, 0, 0, width, height + 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(handle_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TkmListView::SetCustomDrawn(bool v) {
  customDrawn_ = v;
  Invalidate();
}

void TkmListView::SetEmptyMsg(const std::wstring& v) {
  emptyMsg_ = v;
  Invalidate();
}

// Negative counts become 0.
void TkmListView::SetFixedColumns(int v) { fixedColumns_ = std::max(v, 0); }

void TkmListView::SetHideHorzScrollBar(bool v) {
  hideHorzScrollBar_ = v;
  // Unhiding shows the bar again; while hidden, WndProc hides it again on size and paint.
  if (handle_) ShowScrollBar(handle_, SB_HORZ, !v);
}

void TkmListView::SetRowColorEven(TColor v) {
  rowColorEven_ = v;
  Invalidate();
}

void TkmListView::SetRowColorOdd(TColor v) {
  rowColorOdd_ = v;
  Invalidate();
}

void TkmListView::SetShowEmptyMsg(bool v) {
  showEmptyMsg_ = v;
  Invalidate();
}

void TkmListView::SetShowWallpaper(bool v) {
  showWallpaper_ = v;
  // While the form loads, the picture waits for Loaded.
  if (!(ComponentState() & csLoading)) ApplyWallpaper();
}

void TkmListView::SetTrackLine(bool v) {
  trackLine_ = v;
  if (header_) {
    const LONG style = GetWindowLongW(header_, GWL_STYLE);
    SetWindowLongW(header_, GWL_STYLE, v ? style & ~HDS_FULLDRAG : style | HDS_FULLDRAG);
  }
}

void TkmListView::SetWallpaper(const std::string& v) {
  wallpaper_ = v;
  if (!(ComponentState() & csLoading)) ApplyWallpaper();
}

void TkmListView::SetWallpaperTile(bool v) {
  wallpaperTile_ = v;
  if (!(ComponentState() & csLoading)) ApplyWallpaper();
}

void TkmListView::SetWallpaperLeft(int v) {
  wallpaperLeft_ = v;
  if (!(ComponentState() & csLoading)) ApplyWallpaper();
}

void TkmListView::SetWallpaperTop(int v) {
  wallpaperTop_ = v;
  if (!(ComponentState() & csLoading)) ApplyWallpaper();
}

// The background picture comes from the program's resources: tiled through
// a res:// address, or as a watermark bitmap.
void TkmListView::ApplyWallpaper() {
  // Without a picture name or a window it returns at once.
  if (wallpaper_.empty() || !handle_) return;
  LVBKIMAGEW none{};
  none.ulFlags = LVBKIF_SOURCE_NONE;
  // Clears the current picture first, so turning ShowWallpaper off removes it.
  SendMessageW(handle_, LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&none));
  if (!showWallpaper_) return;
  const std::wstring name = StringToWide(wallpaper_);
  LVBKIMAGEW image{};
  std::wstring url;
  if (wallpaperTile_) {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    url = std::wstring(L"res://") + program + L"/#2/" + name;
    image.ulFlags = LVBKIF_SOURCE_URL | LVBKIF_STYLE_TILE | LVBKIF_FLAG_TILEOFFSET;
    image.pszImage = url.data();
  } else {
    // Otherwise a watermark from a DIB section loaded from the program's bitmap resources; a
    // missing resource leaves the list with no picture.
    image.ulFlags = LVBKIF_TYPE_WATERMARK | LVBKIF_FLAG_ALPHABLEND;
    image.hbm = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!image.hbm) return;
  }
  // Both offsets are percentages of the free space.
  image.xOffsetPercent = wallpaperLeft_;
  image.yOffsetPercent = wallpaperTop_;
  SendMessageW(handle_, LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&image));
  // No text background, so the picture shows behind the rows.
  SendMessageW(handle_, LVM_SETTEXTBKCOLOR, 0, CLR_NONE);
}

void TkmListView::Publish(TPublisher<TkmListView>& p) {
  p.Bool("AutoSizeColumns", &TkmListView::AutoSizeColumns, &TkmListView::SetAutoSizeColumns).Default(0);
  p.Bool("AutoSizeLastColumn", &TkmListView::AutoSizeLastColumn, &TkmListView::SetAutoSizeLastColumn).Default(0);
  p.Bool("ColumnShading", &TkmListView::ColumnShading, &TkmListView::SetColumnShading).Default(1);
  p.Bool("CustomDrawn", &TkmListView::CustomDrawn, &TkmListView::SetCustomDrawn).Default(0);
  p.Object("Editor", &TkmListView::Editor, &TkmListView::SetEditor);
  p.WStr("EmptyMsg", &TkmListView::EmptyMsg, &TkmListView::SetEmptyMsg);
  p.Int("FixedColumns", &TkmListView::FixedColumns, &TkmListView::SetFixedColumns).Default(0);
  p.Int("HeaderHeight", &TkmListView::HeaderHeight, &TkmListView::SetHeaderHeight);
  p.Bool("HideHorzScrollBar", &TkmListView::HideHorzScrollBar, &TkmListView::SetHideHorzScrollBar).Default(0);
  p.Bool("LockColumns", &TkmListView::LockColumns, &TkmListView::SetLockColumns).Default(0);
  p.Int("RowColorEven", &TkmListView::RowColorEven, &TkmListView::SetRowColorEven);
  p.Int("RowColorOdd", &TkmListView::RowColorOdd, &TkmListView::SetRowColorOdd);
  p.Bool("ShowEmptyMsg", &TkmListView::ShowEmptyMsg, &TkmListView::SetShowEmptyMsg).Default(0);
  p.Bool("ShowWallpaper", &TkmListView::ShowWallpaper, &TkmListView::SetShowWallpaper).Default(0);
  p.Bool("SortAsInteger", &TkmListView::SortAsInteger, &TkmListView::SetSortAsInteger).Default(0);
  p.Bool("SortColumns", &TkmListView::SortColumns, &TkmListView::SetSortColumns).Default(0);
  p.Bool("TrackLine", &TkmListView::TrackLine, &TkmListView::SetTrackLine).Default(0);
  p.Str("Wallpaper", &TkmListView::Wallpaper, &TkmListView::SetWallpaper);
  p.Bool("WallpaperTile", &TkmListView::WallpaperTile, &TkmListView::SetWallpaperTile).Default(1);
  p.Int("WallpaperLeft", &TkmListView::WallpaperLeft, &TkmListView::SetWallpaperLeft).Default(0);
  p.Int("WallpaperTop", &TkmListView::WallpaperTop, &TkmListView::SetWallpaperTop).Default(0);
  p.Event("OnBeginColumnResize", &TkmListView::OnBeginColumnResize, nullptr, "TColumnWidthEvent");
  p.Event("OnColumnResize", &TkmListView::OnColumnResize, nullptr, "TColumnWidthEvent");
  p.Event("OnEndColumnResize", &TkmListView::OnEndColumnResize, nullptr, "TColumnWidthEvent");
  p.Event("OnSortColumn", &TkmListView::OnSortColumn, nullptr, "TSortColumnEvent");
  p.Event("OnEditor", &TkmListView::OnEditor, nullptr, "TEditorEvent");
  p.Event("OnEditorKeyPress", &TkmListView::OnEditorKeyPress, nullptr, "TEditorKeyEvent");
  p.Event("OnHeaderMouseMove", &TkmListView::OnHeaderMouseMove, nullptr, "TPointEvent");
  p.Event("OnNCMouseMove", &TkmListView::OnNCMouseMove, nullptr, "TNCMouseEvent");
  p.Event("OnHorzScroll", &TkmListView::OnHorzScroll, nullptr, "TScrollEvent");
  p.Event("OnVertScroll", &TkmListView::OnVertScroll, nullptr, "TScrollEvent");
  p.Event("OnMouseEnter", &TkmListView::OnMouseEnter);
  p.Event("OnMouseLeave", &TkmListView::OnMouseLeave);
}

namespace {
struct Registration {
  // A namespace-scope object whose constructor registers both classes during static
  // initialisation, before main runs.
  Registration() { RegisterClasses({&TkmListView::ClassInfo(), &TEditor::ClassInfo()}); }
} registration;
}  // namespace
