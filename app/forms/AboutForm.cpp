#include "forms/AboutForm.h"

#include "classlib/gui/controls.h"

using namespace classlib;

TAboutForm* AboutForm = nullptr;

std::string& ProgramVersionText() {
  static std::string text = "6.0.0.0";
  return text;
}

void TAboutForm::Loaded() {
  TForm::Loaded();
  lbProductName = As<TLabel>(FindComponent("lbProductName"));
  lbVersion = As<TLabel>(FindComponent("lbVersion"));
  btnOK = As<TButton>(FindComponent("btnOK"));
}

void TAboutForm::FormCreate(TObject*) {
  SetKeyPreview(true);
  // The stored caption is "About"; the product name is added once.
  SetCaption(GetText() + " " + "Tonwick");
}

void TAboutForm::FormShow(TObject*) { lbVersion->SetCaption("Version " + ProgramVersionText()); }

void TAboutForm::FormKeyPress(TObject*, char& key) {
  if (key == 27) SetModalResult(mrCancel);
}

void TAboutForm::btnOKClick(TObject*) { SetModalResult(mrOk); }

void TAboutForm::Publish(TPublisher<TAboutForm>& p) {
  p.Method<&TAboutForm::FormCreate>("FormCreate");
  p.Method<&TAboutForm::FormShow>("FormShow");
  p.Method<&TAboutForm::FormKeyPress>("FormKeyPress");
  p.Method<&TAboutForm::btnOKClick>("btnOKClick");
}
