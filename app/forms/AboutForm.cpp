/*
 * Fills in the About box when its form stream loads and when it is shown. Loaded binds the three
 * controls by name, FormCreate extends the caption, and FormShow writes the version line and adds
 * the program icon as a child window. Publish registers the handlers under the names the form
 * resource uses. Escape and OK both close the modal box, with different results.
 */
#include "forms/AboutForm.h"

#include "classlib/gui/controls.h"

using namespace classlib;

// Null until it is assigned elsewhere; AboutExecute in the main window shows the box only when
// this is set.
TAboutForm* AboutForm = nullptr;

namespace {
constexpr int kIconId = 100;  // the icon's child window
}

std::string& ProgramVersionText() {
  // Function-local static: it is initialised on the first call, and the returned reference lets
  // start-up overwrite it.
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
  // With key preview on, the form's FormKeyPress sees keys first, so Escape works while the OK
  // button has focus.
  SetKeyPreview(true);
  // The stored caption is "About"; the product name is added once.
  SetCaption(GetText() + " " + "Tonwick");
}

void TAboutForm::FormShow(TObject*) {
  lbVersion->SetCaption("Version " + ProgramVersionText());
  // The program icon, left of the product name (once; the box may show again).
  if (!GetDlgItem(Handle(), kIconId)) {
    HWND icon = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, 24, 24, 32, 32, Handle(),
                                reinterpret_cast<HMENU>(INT_PTR(kIconId)), GetModuleHandleW(nullptr), nullptr);
    // The icon is loaded at 32 by 32 to match the static window; if either the window or the icon
    // fails, the window stays empty.
    HICON program = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, 32, 32, 0));
    if (icon && program) SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(program), 0);
  }
}

void TAboutForm::FormKeyPress(TObject*, char& key) {
  // 27 is the Escape character; setting a modal result ends ShowModal.
  if (key == 27) SetModalResult(mrCancel);
}

void TAboutForm::btnOKClick(TObject*) { SetModalResult(mrOk); }

void TAboutForm::Publish(TPublisher<TAboutForm>& p) {
  p.Method<&TAboutForm::FormCreate>("FormCreate");
  p.Method<&TAboutForm::FormShow>("FormShow");
  p.Method<&TAboutForm::FormKeyPress>("FormKeyPress");
  p.Method<&TAboutForm::btnOKClick>("btnOKClick");
}
