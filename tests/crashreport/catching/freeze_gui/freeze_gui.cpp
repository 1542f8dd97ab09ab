// A window program watched by the freeze watchdog. Its "Work" command sleeps
// for each of the durations given on the command line (in milliseconds),
// serving the watchdog's probes between them. Closing the window stops the
// watchdog and prints how many freeze reports were made and what the
// clipboard holds.
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/system_tools.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "settings/vedSettings.h"
#include "clipboard_text.h"

struct EQuietError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace {

using namespace crashreport;

constexpr int kWorkCommand = 100;
std::vector<DWORD> g_sleeps;
int g_freezeReports = 0;

void Say(const std::string& line) {
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Counts freeze reports; quiet errors are handled at once (no report).
void FirstPhase(IMEException* exception, bool& handled) {
  if (exception->CatchKind() == etFrozen) ++g_freezeReports;
  if (exception->CaughtClassName() == "EQuietError") handled = true;
}

void Work() {
  for (size_t i = 0; i < g_sleeps.size(); ++i) {
    Sleep(g_sleeps[i]);
    // Answers the probes that came meanwhile.
    MSG msg;
    while (PeekMessageA(&msg, crashkit::ThreadMessageWindow(), 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
}

void Finish() {
  // A request of our own queues behind any freeze report still in the
  // handler thread's pipe and returns when all of them are done.
  try {
    throw EQuietError("barrier");
  } catch (std::exception& error) {
    CatchException(ckNormal, &error, nullptr, true, 0, 0, nullptr, eoShowException, nullptr, nullptr, nullptr);
  }
  // The work is over: how long the display then takes to close the window
  // is no freeze of the program.
  StopFreezeWatch();
  Say("freeze reports: " + std::to_string(g_freezeReports));
  const std::string clip = ClipboardText();
  const bool report = clip.rfind("date/time", 0) == 0 && clip.find("will be calculated soon") == std::string::npos;
  Say(std::string("clipboard: ") + (report ? "complete report" : clip.empty() ? "empty" : "other text"));
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kWorkCommand) Work();
      return 0;
    case WM_CLOSE:
      Finish();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  for (int i = 1; i < __argc; ++i) g_sleeps.push_back(static_cast<DWORD>(std::atoi(__argv[i])));
  OpenThreadNameBuffer();
  NVRef<IMEModuleSettings> settings = MakeModuleSettings(GetModuleHandleA(nullptr));
  SetMainSettings(settings);
  if (!StartHandlerThread()) return 3;
  StartHandlerMessages();
  RegisterExceptionHandler(hkException, hmHandlerThread, 1, FirstPhase);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "FreezeTestWindow";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("FreezeTestWindow", "Freeze test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 240, 120,
                              nullptr, nullptr, instance, nullptr);
  CreateWindowA("BUTTON", "Work", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 80, 26, window,
                reinterpret_cast<HMENU>(kWorkCommand), instance, nullptr);
  if (!StartFreezeWatch(settings->FreezeTimeout())) return 4;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  StopFreezeWatch();
  StopHandlerMessages();
  StopHandlerThread();
  return 0;
}
