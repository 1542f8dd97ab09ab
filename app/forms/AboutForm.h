// The About box: product name, version line and an OK button.
#pragma once
#include "classlib/gui/forms.h"
#include "classlib/gui/stdctrls.h"

// The version the About box shows: the program's file version once start-up
// has read it, "6.0.0.0" before (or without a version resource).
std::string& ProgramVersionText();

class TAboutForm : public classlib::TForm {
  DECLARE_CLASS(TAboutForm, classlib::TForm)
 public:
  explicit TAboutForm(classlib::TComponent* owner) : TForm(owner) {}

  classlib::TLabel* lbProductName = nullptr;
  classlib::TLabel* lbVersion = nullptr;
  classlib::TButton* btnOK = nullptr;

  void FormCreate(classlib::TObject* sender);
  void FormShow(classlib::TObject* sender);
  void FormKeyPress(classlib::TObject* sender, char& key);
  void btnOKClick(classlib::TObject* sender);

  static void Publish(classlib::TPublisher<TAboutForm>& p);

 protected:
  void Loaded() override;
};

extern TAboutForm* AboutForm;
