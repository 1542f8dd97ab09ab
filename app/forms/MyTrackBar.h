// The player's position bar: a track bar whose window has no selection range.
#pragma once
#include "classlib/gui/comctrls.h"

class TMyTrackBar : public classlib::TTrackBar {
  DECLARE_CLASS(TMyTrackBar, classlib::TTrackBar)
 public:
  explicit TMyTrackBar(classlib::TComponent* owner) : TTrackBar(owner) {}
  void CreateParams(classlib::TCreateParams& params) override {
    TTrackBar::CreateParams(params);
    params.Style &= ~DWORD(TBS_ENABLESELRANGE);  // 0x20
  }
};
