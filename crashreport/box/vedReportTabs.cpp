// The report tabs of the detailed exception box: one tab for the header,
// one for the call stacks and one per further section; the selected tab's
// text is shown as an owner-drawn list view when its formatter finds a
// table, else in a read-only edit control. A tab whose text has not changed
// keeps its view.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cctype>

#include "vedExceptionBox.h"
#include "file/vedReportNow.h"

namespace crashreport {

namespace {

// Name of the window property that holds the box pointer on the tab control; TabWindowProc finds
// the box through it.
const char kBoxProperty[] = "vedUdivezBox";

// Reads up to 127 characters of a tab's caption; a failed read gives an empty string. SyncTabs
// matches tabs to names by this text.
std::string TabCaption(HWND tabs, int index) {
  char text[128] = {};
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  if (!SendMessageA(tabs, TCM_GETITEMA, index, reinterpret_cast<LPARAM>(&item))) return {};
  return text;
}

// A letter, a colon and a backslash mark a drive path, which DrawListRow shortens with a path
// ellipsis rather than cutting it at the end.
bool IsDrivePath(const std::string& text) {
  return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' && text[2] == '\\';
}

// Subtracts by from each of the three colour bytes, stopping at 0: RGB(255, 255, 255) less
// 0x101010 gives RGB(239, 239, 239). The top byte of the COLORREF is dropped.
COLORREF Darker(COLORREF color, uint32_t by) {
  COLORREF out = 0;
  for (int s : {0, 8, 16})
    out |= static_cast<COLORREF>(std::max<int>(static_cast<int>((color >> s) & 0xFF) - static_cast<int>((by >> s) & 0xFF), 0)) << s;
  return out;
}

// Pure colours for screens below 15 bits.
COLORREF LowDepthColor(COLORREF color, bool selected) {
  // Any colour not listed maps to white, or to grey when selected.
  switch (color) {
    case kRedHighlight: return selected ? RGB(128, 0, 0) : RGB(255, 0, 0);
    case kRedTint: return selected ? 0x808000 : 0xFFFF80;
    case kBlueTint: return selected ? 0x008080 : 0xC0FFFF;
    default: return selected ? 0xC0C0C0 : kWhite;
  }
}

void FrameRectColor(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FrameRect(dc, &rect, brush);
  DeleteObject(brush);
}

// The cell text's alignment as the list view's column says: right, centred
// or left.
UINT ColumnAlignment(HWND view, int column) {
  // The format was set at insertion (right for a rightAligned column); a failed read gives left.
  LVCOLUMNA format{};
  format.mask = LVCF_FMT;
  if (!SendMessageA(view, LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&format))) return DT_LEFT;
  switch (format.fmt & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT: return DT_RIGHT;
    case LVCFMT_CENTER: return DT_CENTER;
    default: return DT_LEFT;
  }
}

// The old pen is put back before the new one is deleted.
void HorizontalLine(HDC dc, int x1, int x2, int y, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y, nullptr);
  LineTo(dc, x2, y);
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

// Brings the tabs in line with ReportTabNames, matching by caption, so tabs whose names are
// unchanged stay as they are. Tabs no longer named are removed first, from the end so the indexes
// stay valid, and then each name is put at its index. With tabs general, call stack, modules and
// names general, call stacks, modules, call stack is deleted, call stacks is inserted at 1, and
// modules stays.
void TExceptionBox::SyncTabs() {
  if (!tabs_) return;
  const std::vector<std::string> names = ReportTabNames(exception_->ReportSections().get());
  bool changed = false;
  for (int i = static_cast<int>(SendMessageA(tabs_, TCM_GETITEMCOUNT, 0, 0)) - 1; i >= 0; --i)
    if (std::find(names.begin(), names.end(), TabCaption(tabs_, i)) == names.end()) {
      SendMessageA(tabs_, TCM_DELETEITEM, i, 0);
      changed = true;
    }
  for (size_t i = 0; i < names.size(); ++i) {
    int count = static_cast<int>(SendMessageA(tabs_, TCM_GETITEMCOUNT, 0, 0));
    if (static_cast<int>(i) < count && TabCaption(tabs_, static_cast<int>(i)) == names[i]) continue;
    // A tab of that name further on moves here rather than being doubled.
    for (int j = static_cast<int>(i) + 1; j < count; ++j)
      if (TabCaption(tabs_, j) == names[i]) {
        SendMessageA(tabs_, TCM_DELETEITEM, j, 0);
        --count;
        break;
      }
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    std::string caption = names[i];
    item.pszText = caption.data();
    // count bounds the index, so the insertion never asks for a place past the last tab.
    SendMessageA(tabs_, TCM_INSERTITEMA, std::min<int>(static_cast<int>(i), count), reinterpret_cast<LPARAM>(&item));
    changed = true;
  }
  // Repainted only when a tab changed.
  if (changed) InvalidateRect(tabs_, nullptr, TRUE);
}

// TCM_ADJUSTRECT with FALSE turns the control's client rectangle into its display area, and the
// shifts and the 3-pixel inset place the view inside it. Right and bottom are clamped, so a tiny
// control gives an empty area, never a negative size.
RECT TExceptionBox::TabClientArea() {
  RECT area{};
  if (!tabs_) return area;
  GetClientRect(tabs_, &area);
  SendMessageA(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  area.left -= 1;
  area.top += 2;
  InflateRect(&area, -3, -3);
  if (area.right < area.left) area.right = area.left;
  if (area.bottom < area.top) area.bottom = area.top;
  return area;
}

// The list view got images_ with LVS_SHAREIMAGELISTS, so destroying it leaves images_ alive; it is
// detached all the same. The class check keeps LVM_SETIMAGELIST away from the edit control.
void TExceptionBox::DestroyView() {
  if (!view_) return;
  char name[32] = {};
  GetClassNameA(view_, name, sizeof name);
  if (lstrcmpiA(name, WC_LISTVIEWA) == 0) SendMessageA(view_, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
  DestroyWindow(view_);
  view_ = nullptr;
}

void TExceptionBox::LayoutView() {
  if (!view_ || !tabs_) return;
  const RECT area = TabClientArea();
  SetWindowPos(view_, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top, SWP_NOZORDER);
}

// Rebuilds the view only when the tab or its text changed, or when the view is missing, so a
// failed creation is tried again. While shutting down the tab is -1: the view is destroyed and
// nothing replaces it.
void TExceptionBox::ShowCurrentTab() {
  if (!tabs_) return;
  const int tab = shuttingDown_ ? -1 : static_cast<int>(SendMessageA(tabs_, TCM_GETCURSEL, 0, 0));
  std::string sectionName;
  const std::string text = tab >= 0 ? ReportTabText(exception_.get(), tab, &sectionName) : std::string();
  if (tab == currentTab_ && text == shownText_ && (view_ || tab < 0)) return;
  DestroyView();
  // The old table goes before formatting, as the formatters add to the table they get.
  table_ = TReportTable();
  currentTab_ = tab;
  shownText_ = text;
  if (tab < 0) return;
  FormatTabText(table_, tab, sectionName, text);
  // A table becomes the owner-drawn list view; any other text goes unchanged into a read-only edit
  // control.
  if (table_.IsTable()) {
    CreateReportListView(table_.fixedFont, table_.headings, table_.separator);
    return;
  }
  const RECT area = TabClientArea();
  view_ = CreateWindowExA(0, "Edit", text.c_str(),
                          WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_WANTRETURN,
                          area.left, area.top, area.right - area.left, area.bottom - area.top, tabs_, nullptr,
                          GetModuleHandleA(nullptr), nullptr);
  if (view_) SendMessageA(view_, WM_SETFONT, reinterpret_cast<WPARAM>(textFont_), TRUE);
}

// Created hidden and shown once its columns and rows are in. Columns start at 60 pixels and are
// autosized to their content after the rows.
void TExceptionBox::CreateReportListView(bool fixedPitch, bool headings, char separator) {
  table_.separator = separator;
  const RECT area = TabClientArea();
  const DWORD style = WS_CHILD | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LVS_REPORT | LVS_SINGLESEL | LVS_SHAREIMAGELISTS |
                      LVS_OWNERDRAWFIXED | LVS_NOSORTHEADER | (headings ? 0 : LVS_NOCOLUMNHEADER);
  view_ = CreateWindowExA(0, WC_LISTVIEWA, "", style, area.left, area.top, area.right - area.left,
                          area.bottom - area.top, tabs_, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!view_) {
    OutputDebugStringA(("vedUdivez: the report list view could not be created: " + std::to_string(GetLastError())).c_str());
    return;
  }
  // The fixed font is used only when the table asks for it and the box has one.
  HFONT font = fixedPitch && fixedFont_ ? fixedFont_ : textFont_;
  SendMessageA(view_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (images_) SendMessageA(view_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
  for (size_t c = 0; c < table_.columns.size(); ++c) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    column.fmt = table_.columns[c].rightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
    column.cx = 60;
    column.pszText = table_.columns[c].heading.data();
    SendMessageA(view_, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&column));
  }
  for (size_t i = 0; i < table_.items.size(); ++i) {
    const std::vector<std::string> cells = ItemCells(table_, table_.items[i]);
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    // lParam is the index into table_.items; an owner-drawn list view hands it back as itemData,
    // through which DrawListRow finds the item.
    item.lParam = static_cast<LPARAM>(i);
    std::string first = cells.empty() ? std::string() : cells[0];
    item.pszText = first.data();
    const int row = static_cast<int>(SendMessageA(view_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    for (size_t c = 1; c < cells.size(); ++c) {
      LVITEMA sub{};
      sub.iSubItem = static_cast<int>(c);
      // Copied because LVITEMA takes a non-const char pointer.
      std::string cell = cells[c];
      sub.pszText = cell.data();
      SendMessageA(view_, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&sub));
    }
  }
  for (size_t c = 0; c < table_.columns.size(); ++c) SendMessageA(view_, LVM_SETCOLUMNWIDTH, c, LVSCW_AUTOSIZE);
  ShowWindow(view_, SW_SHOW);
}

// Subclass procedure of the tab control. The box is found through its property, and a window that
// is not the box's tab control gets default handling.
LRESULT CALLBACK TExceptionBox::TabWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* box = static_cast<TExceptionBox*>(GetPropA(window, kBoxProperty));
  if (!box || box->tabs_ != window) return DefWindowProcA(window, message, wParam, lParam);
  // The property goes and the original procedure comes back before it gets the message. tabs_ and
  // view_ are cleared because the view, a child, is destroyed with the tab control.
  if (message == WM_NCDESTROY) {
    RemovePropA(window, kBoxProperty);
    const WNDPROC old = box->oldTabProc_;
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    box->tabs_ = nullptr;
    box->view_ = nullptr;
    return CallWindowProcA(old, window, message, wParam, lParam);
  }
  return box->HandleTabMessage(message, wParam, lParam);
}

LRESULT TExceptionBox::HandleTabMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // A read-only edit control asks its parent for colours through WM_CTLCOLORSTATIC; the white
    // stock brush gives the text view a white background.
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (draw && draw->hwndItem == view_ && draw->CtlType == ODT_LISTVIEW) {
        DrawListRow(draw);
        return TRUE;
      }
      break;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // A double click on the call-stack tab jumps to the source of the selected row; row 0 is
      // never used. The row index is also the item's index, as rows were inserted in order.
      if (header && header->hwndFrom == view_ && header->code == static_cast<UINT>(NM_DBLCLK) && currentTab_ == 1) {
        const int row = static_cast<int>(SendMessageA(view_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (row > 0 && static_cast<size_t>(row) < table_.items.size()) {
          std::string text = table_.items[row].text;
          if (!text.empty() && text != ">") {
            // The cells go to JumpToSourceLine separated by spaces, and the box gives up its
            // topmost place first.
            std::replace(text.begin(), text.end(), '\t', ' ');
            SetWindowPos(window_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            JumpToSourceLine(text);
          }
        }
        return 0;
      }
      break;
    }
  }
  return CallWindowProcA(oldTabProc_, tabs_, message, wParam, lParam);
}

// Paints one row of table_.items, found by itemData. Colours pass through colour(): below 15 bits
// per pixel they become the fixed set of LowDepthColor, otherwise they stay as they are, darkened
// when selected.
void TExceptionBox::DrawListRow(const DRAWITEMSTRUCT* draw) {
  const size_t index = static_cast<size_t>(draw->itemData);
  if (index >= table_.items.size()) return;
  const TReportItem& item = table_.items[index];
  HDC dc = draw->hDC;
  const bool selected = (draw->itemState & ODS_SELECTED) != 0;
  HDC screen = GetDC(nullptr);
  const bool deep = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) >= 15;
  ReleaseDC(nullptr, screen);
  const RECT row = draw->rcItem;
  const size_t columns = table_.columns.size();
  const auto colour = [&](COLORREF c) {
    if (!deep) return LowDepthColor(c, selected);
    return selected ? Darker(c, 0x101010) : c;
  };
  SetBkMode(dc, TRANSPARENT);
  const bool marker = item.text.compare(0, 2, ">>") == 0;
  // The last row, or a row followed by a title row, ends a group.
  const bool nextIsTitle = index + 1 >= table_.items.size() || table_.items[index + 1].title;
  // A selected row is framed; an unselected one that ends the list or a
  // group (a title row follows) gets a line at its bottom. A title row's own
  // frame comes over this.
  const auto decorate = [&] {
    if (selected)
      FrameRectColor(dc, row, deep ? 0xB0B0B0 : 0x808080);
    else if (nextIsTitle)
      HorizontalLine(dc, row.left, row.right, row.bottom - 1, deep ? 0xE0E0E0 : kWhite);
  };
  // A marker row is one filled band showing the text after ">>" and one space; a title row is bold
  // and framed, other marker rows grey.
  if (marker) {
    HBRUSH brush = CreateSolidBrush(colour(item.color ? item.color : kWhite));
    FillRect(dc, &row, brush);
    DeleteObject(brush);
    decorate();
    std::string text = item.text.substr(2);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    HGDIOBJ oldFont = nullptr;
    if (item.title) {
      // The bold font is made once from the view's font and kept in boldFont_.
      if (!boldFont_) {
        LOGFONTA logFont{};
        GetObjectA(reinterpret_cast<HFONT>(SendMessageA(view_, WM_GETFONT, 0, 0)), sizeof logFont, &logFont);
        logFont.lfWeight = FW_BOLD;
        boldFont_ = CreateFontIndirectA(&logFont);
      }
      if (boldFont_) oldFont = SelectObject(dc, boldFont_);
      FrameRectColor(dc, row, deep ? (selected ? 0xA0A0A0 : 0xC0C0C0) : 0x808080);
      SetTextColor(dc, RGB(0, 0, 0));
    } else {
      SetTextColor(dc, deep ? 0x606060 : 0x808080);
    }
    RECT textRect{row.left + 6, row.top + 2, row.right - 4, row.bottom};
    DrawTextA(dc, text.c_str(), -1, &textRect, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (oldFont) SelectObject(dc, oldFont);
    return;
  }
  const std::vector<std::string> cells = ItemCells(table_, item);
  int x = row.left;
  SetTextColor(dc, RGB(0, 0, 0));
  for (size_t c = 0; c < columns; ++c) {
    const int width = static_cast<int>(SendMessageA(view_, LVM_GETCOLUMNWIDTH, c, 0));
    RECT cell{x, row.top, x + width, row.bottom};
    // A row colour covers every cell. Without one the columns are striped: odd columns white, even
    // ones blue at 0, 4, ... and red at 2, 6, ...; a single column is white.
    COLORREF background = item.color;
    if (!background) {
      if (c % 2 == 1 || columns == 1)
        background = kWhite;
      else
        background = c % 4 == 2 ? kRedTint : kBlueTint;
    }
    HBRUSH brush = CreateSolidBrush(colour(background));
    FillRect(dc, &cell, brush);
    DeleteObject(brush);
    // The text is inset 6 pixels in the first cell, 4 in the others, and 4 at the right.
    RECT textRect{x + (c == 0 ? 6 : 4), row.top + 2, x + width - 4, row.bottom};
    const std::string& text = c < cells.size() ? cells[c] : std::string();
    UINT format = DT_SINGLELINE | DT_NOPREFIX | ColumnAlignment(view_, static_cast<int>(c)) |
                  (IsDrivePath(text) ? DT_PATH_ELLIPSIS : DT_END_ELLIPSIS);
    DrawTextA(dc, text.c_str(), -1, &textRect, format);
    x += width;
  }
  // Drawn after the cells, so the frame or bottom line lies over their backgrounds.
  decorate();
}

}  // namespace crashreport
