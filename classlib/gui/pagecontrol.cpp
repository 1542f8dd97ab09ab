/*
 * Keeps a native tab control and its sheets in step. TPageControl holds the ordered pages_ list,
 * each TTabSheet points back through pageControl_, and InsertPage and RemovePage keep both sides
 * matching. UpdateTabs rebuilds the tab items from pages_, skipping sheets whose tab is hidden, so
 * a sheet's tab index can differ from its page index. SetActivePage and ShowActivePage hide every
 * other sheet and show the chosen one, and tab clicks come back as reflected CN_NOTIFY.
 */
#include <algorithm>

#include "comctrls.h"
#include "forms.h"

namespace classlib {

bool IsAccel(char key, const std::string& caption);

// ---------------------------------------------------------------- TTabSheet

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  controlStyle_ |= csAcceptsControls;
  align_ = alClient;
  // Sheets start hidden; ShowActivePage makes only the active one visible.
  visible_ = false;
}

TTabSheet::~TTabSheet() {
  if (pageControl_) pageControl_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* v) {
  if (pageControl_ == v) return;
  if (pageControl_) pageControl_->RemovePage(this);
  // SetParent already inserts the page through the override below; InsertPage ignores a page it
  // holds, so the next call then changes nothing.
  SetParent(v);
  if (v) v->InsertPage(this);
}

void TTabSheet::SetParent(TWinControl* parent) {
  TWinControl::SetParent(parent);
  auto* pc = dynamic_cast<TPageControl*>(parent);
  if (pc && pc != pageControl_) pc->InsertPage(this);
}

void TTabSheet::SetParentComponent(TComponent* parent) {
  if (auto* pc = dynamic_cast<TPageControl*>(parent)) SetPageControl(pc);
}

TComponent* TTabSheet::GetParentComponent() { return pageControl_; }

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  auto& pages = pageControl_->pages_;
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetPageIndex(int v) {
  if (!pageControl_) return;
  auto& pages = pageControl_->pages_;
  pages.erase(std::find(pages.begin(), pages.end(), this));
  // The clamp runs after the erase: with three pages, 7 becomes 2 and puts the sheet last, -1
  // becomes 0 and puts it first.
  pages.insert(pages.begin() + std::clamp<int>(v, 0, static_cast<int>(pages.size())), this);
  pageControl_->UpdateTabs();
}

int TTabSheet::TabIndex() const {
  // Only visible tabs are counted: with pages A, B (tab hidden) and C, C has tab index 1 but page
  // index 2.
  if (!tabVisible_ || !pageControl_) return -1;
  int index = 0;
  for (TTabSheet* page : pageControl_->pages_) {
    if (page == this) return index;
    if (page->tabVisible_) ++index;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool v) {
  if (tabVisible_ == v) return;
  tabVisible_ = v;
  if (pageControl_) pageControl_->UpdateTabs();
}

void TTabSheet::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  params.Style |= WS_CLIPCHILDREN;
  params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TTabSheet::Dispatch(TMessage& m) {
  if (m.Msg == CM_TEXTCHANGED) {
    // A caption change only rewrites this sheet's tab item and stops here.
    if (pageControl_) pageControl_->UpdateTab(this);
    return;
  }
  TWinControl::Dispatch(m);
}

// ---------------------------------------------------------------- TPageControl

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
  controlStyle_ |= csAcceptsControls;
  width_ = 289;
  height_ = 193;
  tabStop_ = true;
}

TPageControl::~TPageControl() {
  // Back-pointers are cleared first so a sheet destroyed later does not call RemovePage on this
  // control.
  for (TTabSheet* page : pages_) page->pageControl_ = nullptr;
  pages_.clear();
}

void TPageControl::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  CreateSubClass(params, WC_TABCONTROLA);
  params.Style |= WS_CLIPCHILDREN;
  params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TPageControl::CreateWnd() {
  TWinControl::CreateWnd();
  if (images_) SendMessageA(handle_, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_->Handle()));
  UpdateTabs();
}

void TPageControl::InsertPage(TTabSheet* page) {
  if (std::find(pages_.begin(), pages_.end(), page) != pages_.end()) return;
  pages_.push_back(page);
  page->pageControl_ = this;
  UpdateTabs();
  // While loading, no page is activated here; Loaded picks one afterwards.
  if (!activePage_ && !(ComponentState() & csLoading)) SetActivePage(page);
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  // The next tab-visible page, wrapping round, is found before the erase because FindNextPage
  // starts from the sheet's page index; finding only the sheet itself means there is nothing to
  // activate.
  TTabSheet* next = activePage_ == page ? FindNextPage(page, true, true) : activePage_;
  if (next == page) next = nullptr;
  pages_.erase(it);
  page->pageControl_ = nullptr;
  if (activePage_ == page) activePage_ = nullptr;
  UpdateTabs();
  if (next && !(ComponentState() & csDestroying)) SetActivePage(next);
}

// All tabs again: TCM_INSERTITEMA with the sheet as the item parameter, then
// the text with TCM_SETITEMA.
void TPageControl::UpdateTabs() {
  // Nothing is sent without a window; CreateWnd calls this again once the handle exists.
  if (!handle_) return;
  SendMessageA(handle_, TCM_DELETEALLITEMS, 0, 0);
  int index = 0;
  for (TTabSheet* page : pages_) {
    if (!page->tabVisible_) continue;
    TCITEMA item{};
    item.mask = TCIF_PARAM | TCIF_IMAGE;
    item.lParam = reinterpret_cast<LPARAM>(page);
    item.iImage = page->imageIndex_;
    // The sheet is stored as the item's lParam for CNNotify to read back; the text is left to
    // UpdateTab.
    Perform(TCM_INSERTITEMA, index, reinterpret_cast<LPARAM>(&item));
    UpdateTab(page);
    ++index;
  }
  if (activePage_ && activePage_->TabIndex() >= 0) SendMessageA(handle_, TCM_SETCURSEL, activePage_->TabIndex(), 0);
  Realign();
}

void TPageControl::UpdateTab(TTabSheet* page) {
  int index = page->TabIndex();
  if (!handle_ || index < 0) return;
  std::string caption = page->GetText();
  TCITEMA item{};
  item.mask = TCIF_TEXT | TCIF_PARAM | TCIF_IMAGE;
  item.pszText = caption.data();
  item.lParam = reinterpret_cast<LPARAM>(page);
  item.iImage = page->imageIndex_;
  Perform(TCM_SETITEMA, index, reinterpret_cast<LPARAM>(&item));
  // Tabs move when a caption changes its width: the whole tab row is painted
  // again, so nothing of a longer old caption stays behind.
  RECT row = ClientRect(), display = row;
  // With FALSE the rectangle shrinks to the display area, so everything above its top is the tab
  // row.
  SendMessageA(handle_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  row.bottom = display.top;
  InvalidateRect(handle_, &row, TRUE);
}

void TPageControl::AdjustClientRect(RECT& rect) {
  rect = ClientRect();
  if (handle_) SendMessageA(handle_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rect));
}

void TPageControl::SetImages(TImageList* v) {
  images_ = v;
  if (v) v->FreeNotification(this);
  if (handle_) SendMessageA(handle_, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(v ? v->Handle() : nullptr));
}

int TPageControl::ActivePageIndex() const { return activePage_ ? activePage_->PageIndex() : -1; }

// An index out of range, such as -1 or PageCount(), clears the active page.
void TPageControl::SetActivePageIndex(int v) { SetActivePage(v >= 0 && v < PageCount() ? pages_[v] : nullptr); }

int TPageControl::TabIndex() {
  if (!handle_) return activePage_ ? activePage_->TabIndex() : -1;
  return static_cast<int>(SendMessageA(handle_, TCM_GETCURSEL, 0, 0));
}

void TPageControl::SetTabIndex(int v) {
  for (TTabSheet* page : pages_)
    if (page->TabIndex() == v) {
      SetActivePage(page);
      return;
    }
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // A sheet of another control is ignored; nullptr is accepted and leaves every sheet hidden.
  if (page && page->pageControl_ != this) return;
  activePage_ = page;
  ShowActivePage();
}

void TPageControl::ShowActivePage() {
  for (TTabSheet* page : pages_) {
    if (page != activePage_ && page->Visible()) page->SetVisible(false);
  }
  if (activePage_) {
    if (handle_ && activePage_->TabIndex() >= 0) SendMessageA(handle_, TCM_SETCURSEL, activePage_->TabIndex(), 0);
    activePage_->SetVisible(true);
    activePage_->BringToFront();
  }
  Realign();
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* current, bool forward, bool checkTabVisible) {
  if (pages_.empty()) return nullptr;
  int count = PageCount();
  // With no current page the scan starts at an end: forward from count-1 wraps to 0. The loop
  // reaches the start last, so the sheet itself is returned when it is the only candidate.
  int start = current ? current->PageIndex() : (forward ? count - 1 : 0);
  int i = start;
  do {
    i = forward ? (i + 1) % count : (i + count - 1) % count;
    if (!checkTabVisible || pages_[i]->tabVisible_) return pages_[i];
  } while (i != start);
  return nullptr;
}

bool TPageControl::CanChange() {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  return allow;
}

void TPageControl::Change() {
  if (OnChange) OnChange(this);
}

void TPageControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_NOTIFY: CNNotify(m); return;
    case CM_DIALOGCHAR: CMDialogChar(m); return;
    case WM_SIZE:
      TWinControl::Dispatch(m);
      Realign();
      return;
  }
  TWinControl::Dispatch(m);
}

void TPageControl::CNNotify(TMessage& m) {
  auto* header = reinterpret_cast<NMHDR*>(m.LParam);
  switch (header->code) {
    // TRUE stops the tab control from changing its selection; OnChanging decides through
    // CanChange.
    case TCN_SELCHANGING: m.Result = CanChange() ? FALSE : TRUE; return;
    case TCN_SELCHANGE: {
      int index = static_cast<int>(SendMessageA(handle_, TCM_GETCURSEL, 0, 0));
      TCITEMA item{};
      item.mask = TCIF_PARAM;
      SendMessageA(handle_, TCM_GETITEMA, index, reinterpret_cast<LPARAM>(&item));
      // The sheet comes from the stored lParam, not pages_[index], because tab indexes skip hidden
      // sheets.
      activePage_ = reinterpret_cast<TTabSheet*>(item.lParam);
      ShowActivePage();
      Change();
      return;
    }
  }
  DefaultHandler(m);
}

void TPageControl::CMDialogChar(TMessage& m) {
  for (TTabSheet* page : pages_) {
    // Result 1 marks the key handled even when OnChanging refuses the switch.
    if (page->tabVisible_ && IsAccel(static_cast<char>(m.WParam), page->GetText()) && CanFocus()) {
      m.Result = 1;
      if (CanChange()) {
        SetActivePage(page);
        Change();
      }
      return;
    }
  }
  TWinControl::Dispatch(m);
}

void TPageControl::GetChildren(const TGetChildProc& proc, TComponent*) {
  for (TTabSheet* page : pages_) proc(page);
}

void TPageControl::Loaded() {
  TWinControl::Loaded();
  // A page named by the stream stays active; otherwise the first page is taken.
  if (!activePage_ && !pages_.empty()) SetActivePage(pages_.front());
  else ShowActivePage();
}

}  // namespace classlib
