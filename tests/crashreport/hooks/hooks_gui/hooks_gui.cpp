// A window program of the class library with the reporter's run-time hooks
// installed. Its "Throw" button's click handler throws; its "Freeze" button's
// handler keeps the main thread busy (spinning) past the freeze time-out. Reports show
// nothing and go to the clipboard, so the program lives on. Closing the
// window prints the number of reports, the line each failure was raised at
// ("fails at line N") and the clipboard's text.
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "classlib/gui/forms.h"
#include "classlib/gui/stdctrls.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "hooks/vedHooks.h"
#include "settings/vedSettings.h"
#include "clipboard_text.h"

struct ESampleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EQuietError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace {

using namespace classlib;
using namespace crashreport;

int g_reports = 0;
int g_failLine = 0;

void Say(const std::string& line) {
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Counts reports; quiet errors are handled at once (no report).
void FirstPhase(IMEException* exception, bool& handled) {
  if (exception->CaughtClassName() == "EQuietError")
    handled = true;
  else
    ++g_reports;
}

__attribute__((noipa)) void ThrowFromClick(TObject*) {
  g_failLine = __LINE__ + 1;
  throw ESampleError("thrown by a click handler");
}

std::atomic<bool> g_thawed{false};

DWORD WINAPI Thaw(void*) {
  Sleep(2500);
  g_thawed = true;
  return 0;
}

// Busy without answering messages until another thread lets it go.
__attribute__((noipa)) void FreezeInClick(TObject*) {
  g_thawed = false;
  CloseHandle(CreateThread(nullptr, 0, Thaw, nullptr, 0, nullptr));
  g_failLine = __LINE__ + 1;
  while (!g_thawed) {
  }
}

void Finish() {
  // A request of our own queues behind any report still in the handler
  // thread's pipe and returns when all of them are done.
  try {
    throw EQuietError("barrier");
  } catch (std::exception& error) {
    CatchException(ckNormal, &error, nullptr, true, 0, 0, nullptr, eoShowException, nullptr, nullptr, nullptr);
  }
  Say("lived on");
  Say("reports: " + std::to_string(g_reports));
  Say("fails at line " + std::to_string(g_failLine));
  Say("clipboard:\r\n" + ClipboardText());
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  OpenThreadNameBuffer();
  NVRef<IMEModuleSettings> settings = MakeModuleSettings(GetModuleHandleA(nullptr));
  SetMainSettings(settings);
  if (!StartHandlerThread()) return 3;
  StartHandlerMessages();
  if (!InstallRunTimeHooks()) Say("hooks incomplete: " + LastHookError());
  RegisterExceptionHandler(hkException, hmHandlerThread, 1, FirstPhase);
  new TApplication(nullptr);
  new TScreen(nullptr);
  Application->Initialize();
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetCaption("Hooks test");
  form->SetBounds(40, 40, 260, 120);
  auto* throwButton = new TButton(form);
  throwButton->SetParent(form);
  throwButton->SetBounds(10, 10, 100, 28);
  throwButton->SetCaption("Throw");
  throwButton->OnClick = ThrowFromClick;
  auto* freezeButton = new TButton(form);
  freezeButton->SetParent(form);
  freezeButton->SetBounds(130, 10, 100, 28);
  freezeButton->SetCaption("Freeze");
  freezeButton->OnClick = FreezeInClick;
  form->OnClose = [](TObject*, TCloseAction&) { Finish(); };
  if (!StartFreezeWatch(settings->FreezeTimeout())) return 4;
  Application->Run();
  StopFreezeWatch();
  RemoveRunTimeHooks();
  StopHandlerMessages();
  StopHandlerThread();
  return 0;
}
