/*
 * Wraps three common controls: a status bar holding a collection of panels, a progress bar and a
 * track bar. Each control keeps its settings in fields and sends them to the window in CreateWnd,
 * so values set before the handle exists still take effect. Setters send the matching message only
 * while a handle exists, and settings tied to a window style recreate the window. Panel setters
 * call Changed, which reaches TStatusPanels::Update and from there UpdatePanel or UpdatePanels.
 * Owner-drawn panels are painted through CNDrawItem, DrawPanel and OnDrawPanel.
 */
#include <algorithm>

#include "comctrls.h"
#include "forms.h"

namespace classlib {

// ---------------------------------------------------------------- panels

TStatusPanel::TStatusPanel(TCollection* collection) : TCollectionItem(collection) {}

void TStatusPanel::SetText(const std::string& v) {
  if (text_ == v) return;
  text_ = v;
  // Text, alignment, style and bevel affect only this panel. SetWidth passes true instead, since
  // every later panel's right edge is a running sum of the widths.
  Changed(false);
}

void TStatusPanel::SetWidth(int v) {
  if (width_ == v) return;
  width_ = v;
  Changed(true);
}

void TStatusPanel::SetAlignment(TAlignment v) {
  if (alignment_ == v) return;
  alignment_ = v;
  Changed(false);
}

void TStatusPanel::SetStyle(TStatusPanelStyle v) {
  if (style_ == v) return;
  style_ = v;
  Changed(false);
}

void TStatusPanel::SetBevel(TStatusPanelBevel v) {
  if (bevel_ == v) return;
  bevel_ = v;
  Changed(false);
}

void TStatusPanel::Assign(TPersistent* source) {
  // Copies all fields directly and then calls Changed(true) once, instead of going through each
  // setter.
  if (auto* panel = dynamic_cast<TStatusPanel*>(source)) {
    text_ = panel->text_;
    width_ = panel->width_;
    alignment_ = panel->alignment_;
    style_ = panel->style_;
    bevel_ = panel->bevel_;
    Changed(true);
    return;
  }
  TCollectionItem::Assign(source);
}

TStatusPanels::TStatusPanels(TCustomStatusBar* statusBar, TClass itemClass)
    : TCollection(itemClass), statusBar_(statusBar) {}

TPersistent* TStatusPanels::GetOwner() { return statusBar_; }

// A null item means the whole collection changed, so the part edges and every text are sent again.
// Otherwise only the one panel's text is sent, with no repaint.
void TStatusPanels::Update(TCollectionItem* item) {
  if (!statusBar_) return;
  if (item) statusBar_->UpdatePanel(item->Index(), false);
  else statusBar_->UpdatePanels(true, true);
}

// ---------------------------------------------------------------- TCustomStatusBar

TCustomStatusBar::TCustomStatusBar(TComponent* owner) : TWinControl(owner), canvas_(new TCanvas) {
  align_ = alBottom;
  height_ = 19;
  width_ = 150;
  panels_ = CreatePanels();
}

TCustomStatusBar::~TCustomStatusBar() {
  // The window is destroyed before panels_ and canvas_ are freed. Nulling panels_ makes
  // UpdatePanel and UpdatePanels return early if either is called afterward.
  DestroyHandle();
  delete panels_;
  panels_ = nullptr;
  delete canvas_;
}

void TCustomStatusBar::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  CreateSubClass(params, STATUSCLASSNAMEA);
  // This control's own layout positions the bar, so the common control is told not to align or
  // resize itself against its parent.
  params.Style |= CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_BOTTOM;
  if (sizeGrip_) params.Style |= SBARS_SIZEGRIP;
  params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TCustomStatusBar::CreateWnd() {
  TWinControl::CreateWnd();
  // The height set before creation becomes the bar's minimum height. After that the parts and all
  // the texts are sent.
  SendMessageA(handle_, SB_SETMINHEIGHT, height_, 0);
  UpdatePanels(true, true);
}

void TCustomStatusBar::SetSimplePanel(bool v) {
  if (simplePanel_ == v) return;
  simplePanel_ = v;
  if (handle_) SendMessageA(handle_, SB_SIMPLE, v, 0);
  // Switching modes sends the simple text again when it applies, without rebuilding the part
  // edges.
  UpdatePanels(false, true);
}

// The simple text goes to the system's simple panel, number 255.
void TCustomStatusBar::SetSimpleText(const std::string& v) {
  if (simpleText_ == v) return;
  simpleText_ = v;
  if (handle_) Perform(SB_SETTEXTA, 255, reinterpret_cast<LPARAM>(simpleText_.c_str()));
}

void TCustomStatusBar::SetSizeGrip(bool v) {
  if (sizeGrip_ == v) return;
  sizeGrip_ = v;
  RecreateWnd();
}

void TCustomStatusBar::UpdatePanel(int index, bool repaint) {
  // Without a handle, or with an index out of range, the call does nothing. CreateWnd sends every
  // panel later.
  if (!handle_ || !panels_ || index < 0 || index >= panels_->Count()) return;
  // An item still being made is not a panel yet.
  TStatusPanel* panel = As<TStatusPanel>(panels_->TCollection::Items(index));
  if (!panel) return;
  WPARAM flags = index;
  // Indexed by the panel's bevel value: the first value draws no border, the second the default
  // border, and the third a raised one.
  static const WPARAM kBevel[] = {SBT_NOBORDERS, 0, SBT_POPOUT};
  flags |= kBevel[panel->Bevel()];
  if (panel->Style() == psOwnerDraw) {
    // For an owner-drawn panel the panel pointer is passed in place of text. CNDrawItem finds the
    // panel by itemID.
    Perform(SB_SETTEXTA, flags | SBT_OWNERDRAW, reinterpret_cast<LPARAM>(panel));
  } else {
    // Leading tabs carry the alignment: one centres, two right-align.
    std::string text = panel->Text();
    // Example: a centred "Ready" is sent as "\tReady".
    if (panel->Alignment() == taCenter) text = "\t" + text;
    else if (panel->Alignment() == taRightJustify) text = "\t\t" + text;
    Perform(SB_SETTEXTA, flags, reinterpret_cast<LPARAM>(text.c_str()));
  }
  if (repaint) Invalidate();
}

void TCustomStatusBar::UpdatePanels(bool updateRects, bool updateText) {
  if (!handle_ || !panels_) return;
  int count = panels_->Count();
  if (updateRects) {
    // Each edge is the running sum of the widths so far, and the last edge is -1 so that part
    // stretches to the bar's end. Example: widths 100, 50 and 80 give edges 100, 150 and -1. With
    // no panels, a single part spanning the whole bar is sent.
    std::vector<int> edges(std::max(count, 1));
    int right = 0;
    for (int i = 0; i < count; ++i) {
      auto* panel = As<TStatusPanel>(panels_->TCollection::Items(i));
      right += panel ? panel->Width() : 0;
      edges[i] = i == count - 1 ? -1 : right;
    }
    if (count == 0) edges[0] = -1;
    SendMessageA(handle_, SB_SETPARTS, std::max(count, 1), reinterpret_cast<LPARAM>(edges.data()));
  }
  // In simple mode, or when there are no panels, the simple text is refreshed so the single part
  // still shows SimpleText.
  if (simplePanel_ || count == 0) {
    Perform(SB_SETTEXTA, 255, reinterpret_cast<LPARAM>(simpleText_.c_str()));
  }
  if (updateText)
    for (int i = 0; i < count; ++i) UpdatePanel(i, false);
}

void TCustomStatusBar::DrawPanel(TStatusPanel* panel, const RECT& rect) {
  if (OnDrawPanel) OnDrawPanel(this, panel, rect);
  else canvas_->FillRect(rect);
}

void TCustomStatusBar::CNDrawItem(TMessage& m) {
  auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam);
  int index = static_cast<int>(draw->itemID);
  if (!panels_ || index < 0 || index >= panels_->Count()) return;
  // The DC state is saved, and the canvas borrows the DC only for this drawing. The canvas handle
  // is cleared before the state is restored, so the canvas never keeps the system's DC.
  int saved = SaveDC(draw->hDC);
  canvas_->SetHandle(draw->hDC);
  canvas_->Font()->Assign(font_);
  canvas_->Brush()->SetColor(clBtnFace);
  canvas_->RequiredState();
  DrawPanel(panels_->Items(index), draw->rcItem);
  canvas_->SetHandle(nullptr);
  RestoreDC(draw->hDC, saved);
  // TRUE reports that the item was drawn.
  m.Result = TRUE;
}

void TCustomStatusBar::WMSize(TMessage& m) {
  TWinControl::Dispatch(m);
  // Runs the base handling first so the bounds are current, then forwards WM_SIZE so the common
  // control lays out its parts for the new size.
  if (handle_) SendMessageA(handle_, WM_SIZE, 0, 0);
}

void TCustomStatusBar::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_DRAWITEM: CNDrawItem(m); return;
  }
  TWinControl::Dispatch(m);
}

// Returns true when OnHint took the hint, which keeps ExecuteAction from showing it.
bool TCustomStatusBar::DoHint() {
  if (!OnHint) return false;
  OnHint(this);
  return true;
}

// The application's hint broadcast shows the hint here when AutoHint is on.
bool TCustomStatusBar::ExecuteAction(TBasicAction* action) {
  if (autoHint_ && action && action->IsClass(THintAction::ClassInfo()) && !DoHint()) {
    auto* hint = static_cast<THintAction*>(action);
    // When panels are shown, the hint goes into the first panel. In simple mode, or with no
    // panels, it becomes the simple text.
    if (!simplePanel_ && panels_->Count() > 0) panels_->Items(0)->SetText(hint->Hint());
    else SetSimpleText(hint->Hint());
    return true;
  }
  return TWinControl::ExecuteAction(action);
}

// ---------------------------------------------------------------- TProgressBar

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) {
  width_ = 150;
  height_ = 16;
}

void TProgressBar::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  CreateSubClass(params, PROGRESS_CLASSA);
  if (smooth_) params.Style |= PBS_SMOOTH;
}

void TProgressBar::CreateWnd() {
  TWinControl::CreateWnd();
  // Range, step and position are all sent again here, because SetSmooth recreates the window.
  SendMessageA(handle_, PBM_SETRANGE32, min_, max_);
  SendMessageA(handle_, PBM_SETSTEP, step_, 0);
  SendMessageA(handle_, PBM_SETPOS, position_, 0);
}

void TProgressBar::SetMin(int v) {
  min_ = v;
  if (handle_) SendMessageA(handle_, PBM_SETRANGE32, min_, max_);
}

void TProgressBar::SetMax(int v) {
  max_ = v;
  if (handle_) SendMessageA(handle_, PBM_SETRANGE32, min_, max_);
}

int TProgressBar::Position() {
  // Reads the position back from the window, because PBM_STEPIT moves it there without updating
  // position_.
  if (handle_) position_ = static_cast<int>(SendMessageA(handle_, PBM_GETPOS, 0, 0));
  return position_;
}

void TProgressBar::SetPosition(int v) {
  position_ = v;
  if (handle_) SendMessageA(handle_, PBM_SETPOS, v, 0);
}

void TProgressBar::StepIt() {
  if (handle_) SendMessageA(handle_, PBM_STEPIT, 0, 0);
  else position_ += step_;
}

void TProgressBar::SetSmooth(bool v) {
  if (smooth_ == v) return;
  smooth_ = v;
  RecreateWnd();
}

// ---------------------------------------------------------------- TTrackBar

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner) {
  width_ = 150;
  height_ = 45;
  tabStop_ = true;
}

void TTrackBar::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  CreateSubClass(params, TRACKBAR_CLASSA);
  // Indexed by tickStyle_: the first value draws no ticks, the second automatic ticks, and the
  // third adds neither flag.
  static const DWORD kTicks[] = {TBS_NOTICKS, TBS_AUTOTICKS, 0};
  params.Style |= kTicks[tickStyle_] | TBS_ENABLESELRANGE;
  params.Style |= orientation_ == trHorizontal ? TBS_HORZ : TBS_VERT;
  params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TTrackBar::CreateWnd() {
  TWinControl::CreateWnd();
  // FALSE holds back the redraw until the final TBM_SETPOS, which passes TRUE.
  SendMessageA(handle_, TBM_SETRANGEMIN, FALSE, min_);
  SendMessageA(handle_, TBM_SETRANGEMAX, FALSE, max_);
  SendMessageA(handle_, TBM_SETPAGESIZE, 0, pageSize_);
  if (tickStyle_ == tsAuto) SendMessageA(handle_, TBM_SETTICFREQ, frequency_, 0);
  SendMessageA(handle_, TBM_SETPOS, TRUE, position_);
}

void TTrackBar::SetMin(int v) {
  min_ = v;
  if (handle_) SendMessageA(handle_, TBM_SETRANGEMIN, TRUE, v);
}

void TTrackBar::SetMax(int v) {
  max_ = v;
  if (handle_) SendMessageA(handle_, TBM_SETRANGEMAX, TRUE, v);
  // Lowering the maximum below the position pulls the position down through SetPosition, which can
  // fire Changed.
  if (position_ > max_) SetPosition(max_);
}

int TTrackBar::Position() {
  if (handle_) position_ = static_cast<int>(SendMessageA(handle_, TBM_GETPOS, 0, 0));
  return position_;
}

void TTrackBar::SetPosition(int v) {
  // The upper bound is never below min_, so clamp always gets a valid range. Example: min 0, max
  // 10 and v 15 give 10.
  v = std::clamp(v, min_, std::max(min_, max_));
  // Compares with the window's current position, so setting the value it already has fires no
  // change.
  if (Position() == v) return;
  position_ = v;
  if (handle_) SendMessageA(handle_, TBM_SETPOS, TRUE, v);
  Changed();
}

void TTrackBar::SetFrequency(int v) {
  frequency_ = v;
  if (handle_) SendMessageA(handle_, TBM_SETTICFREQ, v, 0);
}

void TTrackBar::SetTickStyle(TTickStyle v) {
  if (tickStyle_ == v) return;
  tickStyle_ = v;
  RecreateWnd();
}

void TTrackBar::SetOrientation(TTrackBarOrientation v) {
  if (orientation_ == v) return;
  orientation_ = v;
  RecreateWnd();
}

void TTrackBar::SetPageSize(int v) {
  pageSize_ = v;
  if (handle_) SendMessageA(handle_, TBM_SETPAGESIZE, 0, v);
}

void TTrackBar::Changed() {
  // Suppressed while loading, so positions streamed in do not fire OnChange.
  if (OnChange && !(ComponentState() & csLoading)) OnChange(this);
}

void TTrackBar::CNScroll(TMessage& m) {
  // User scrolling changes the position inside the window. Only a real change updates position_
  // and fires OnChange.
  int now = static_cast<int>(SendMessageA(handle_, TBM_GETPOS, 0, 0));
  if (now != position_) {
    position_ = now;
    Changed();
  }
  m.Result = 0;
}

void TTrackBar::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_HSCROLL:
    case CN_VSCROLL: CNScroll(m); return;
  }
  TWinControl::Dispatch(m);
}

}  // namespace classlib
