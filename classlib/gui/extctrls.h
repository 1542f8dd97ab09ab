// The timer: a component with a hidden window that receives WM_TIMER.
#pragma once
#include <windows.h>

#include "gui_base.h"
#include "messages.h"

namespace classlib {

// Assigning through SetOnTimer, unlike writing the public OnTimer field, also runs UpdateTimer for
// the new handler.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned v);
  TNotifyEvent OnTimer;
  void SetOnTimer(TNotifyEvent handler) {
    OnTimer = handler;
    UpdateTimer();
  }
  void Loaded() override;

 protected:
  virtual void Timer();
  void WndProc(TMessage& message);
  void UpdateTimer();
  // The timer starts enabled with an interval of 1000, and window_ starts null.
  bool enabled_ = true;
  unsigned interval_ = 1000;
  HWND window_ = nullptr;
  DECLARE_CLASS(TTimer, TComponent)
 public:
  static void Publish(TPublisher<TTimer>& p);
};

}  // namespace classlib
