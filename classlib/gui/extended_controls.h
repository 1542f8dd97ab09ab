// Two controls the program itself does not show, kept so that action links
// know their kinds: the speed button (a flat graphic button) and the
// extended combo box (a combo box whose items carry images).
#pragma once
#include "actions.h"
#include "stdctrls.h"

namespace classlib {

class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* owner) : TGraphicControl(owner) {}
  const TActionLinkClass& GetActionLinkClass() const override { return TSpeedButtonActionLink::LinkClass(); }
  DECLARE_CLASS(TSpeedButton, TGraphicControl)
};

class TCustomComboBoxEx : public TCustomComboBox {
 public:
  explicit TCustomComboBoxEx(TComponent* owner) : TCustomComboBox(owner) {}
  const TActionLinkClass& GetActionLinkClass() const override { return TComboBoxExActionLink::LinkClass(); }
  DECLARE_CLASS(TCustomComboBoxEx, TCustomComboBox)
};

}  // namespace classlib
