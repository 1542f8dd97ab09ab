// Tonwick's entry: the sound device's check started, the crash reporter,
// the application object, the main window and the About box, then the
// message loop until the main window closes.
#include <windows.h>

#include "WcForms.h"
#include "bass_api.h"
#include "classlib/gui/forms.h"
#include "forms/AboutForm.h"
#include "forms/Main_form.h"
#include "startup/vedStartup.h"

using namespace classlib;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Opening the sound device the first time loads the system's audio
  // drivers: its check runs on a thread beside the reporter's start and the
  // window's making, and FormCreate takes the answer where it initialises
  // the audio library (so its box comes at the same point as ever). The
  // thread only opens and closes the device; without it, that
  // initialisation checks the device itself.
  BASS_PrepareInit(TMain_form::kAudioDevice, TMain_form::kAudioRate);
  // The crash reporter first (with the settings built into the program),
  // so that everything after it is watched, and out last.
  crashreport::ReporterUnitInitialization();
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
  crashreport::ReporterUnitFinalization();
  return 0;
}
