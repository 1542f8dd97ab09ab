/*
 * Runs the OnTimer handler on WM_TIMER messages sent to a hidden window made for each timer. Every
 * change of Enabled or Interval, the end of loading and destruction go through UpdateTimer, which
 * always kills timer 1 and sets it again only when the timer is enabled, the interval is non-zero,
 * a handler is set and the component is not loading.
 */
#include "extctrls.h"

#include "forms.h"
#include "object_instance.h"

namespace classlib {

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  window_ = AllocateHWnd(TWndMethod::Of<TTimer, &TTimer::WndProc>(this));
}

TTimer::~TTimer() {
  enabled_ = false;
  UpdateTimer();
  DeallocateHWnd(window_);
}

void TTimer::UpdateTimer() {
  KillTimer(window_, 1);
  if (enabled_ && interval_ != 0 && OnTimer && !(ComponentState() & csLoading)) {
    // A failed SetTimer leaves no timer running, since the old one was already killed.
    if (!SetTimer(window_, 1, interval_, nullptr)) throw EOutOfResources("Not enough timers available");
  }
}

void TTimer::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned v) {
  if (interval_ == v) return;
  interval_ = v;
  UpdateTimer();
}

void TTimer::Loaded() {
  TComponent::Loaded();
  UpdateTimer();
}

void TTimer::Timer() {
  if (OnTimer) OnTimer(this);
}

void TTimer::WndProc(TMessage& m) {
  if (m.Msg == WM_TIMER) {
    try {
      Timer();
    } catch (...) {
      if (Application) Application->HandleException(this);
    }
    return;
  }
  m.Result = DefWindowProcA(window_, m.Msg, m.WParam, m.LParam);
}

void TTimer::Publish(TPublisher<TTimer>& p) {
  p.Bool("Enabled", &TTimer::Enabled, &TTimer::SetEnabled).Default(1);
  p.Ord("Interval", TypeInfoCardinal(), &TTimer::Interval, &TTimer::SetInterval).Default(1000);
  p.Event("OnTimer", &TTimer::OnTimer, &TTimer::SetOnTimer);
}

}  // namespace classlib
