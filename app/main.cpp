// Tonwick's entry: the application object, the main window and the About
// box, then the message loop until the main window closes.
#include <windows.h>

#include "WcForms.h"
#include "classlib/gui/forms.h"
#include "forms/AboutForm.h"
#include "forms/Main_form.h"

using namespace classlib;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  new TApplication(nullptr);
  new TScreen(nullptr);
  Application->Initialize();
  Application->SetTitle("Tonwick");
  // The Unicode layer: message hook, wide pop-up list, COM, wide title.
  StartUnicodeLayer(L"Tonwick");
  Application->CreateForm(Main_form);
  Application->CreateForm(AboutForm);
  Application->Run();
  // Forms go before the layer they stand on, the layer before the application.
  Application->DestroyComponents();
  StopUnicodeLayer();
  delete Screen;
  delete Application;
  return 0;
}
