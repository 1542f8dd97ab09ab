// Tonwick's entry: the application object, the main window and the About
// box, then the message loop until the main window closes.
#include <windows.h>

#include "classlib/gui/forms.h"
#include "forms/AboutForm.h"
#include "forms/Main_form.h"

using namespace classlib;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  new TApplication(nullptr);
  new TScreen(nullptr);
  Application->Initialize();
  Application->SetTitle("Tonwick");
  Application->CreateForm(Main_form);
  Application->CreateForm(AboutForm);
  Application->Run();
  delete Screen;
  delete Application;
  return 0;
}
