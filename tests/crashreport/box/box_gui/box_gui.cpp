// A window program that raises one exception and lets the crash reporter
// show its exception box; a test drives the box from outside. Arguments:
// setting overrides "Key=value" (true/false, a number, or text), "nocontinue"
// (the exception cannot continue), "worker" (raised on a thread of its own
// while the main window stays) and "handoff=<file>" (a restarted instance
// writes what it found in the restart hand-over to that file and ends).
// Prints "continued" when the program goes on after the box, and every
// action the box asked for with the countdown settings at that moment. The
// event "BoxTestComplete<process id>" is set once the report is complete.
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "box/vedExceptionBox.h"
#include "file/vedReportFile.h"
#include "settings/vedSettings.h"

struct EBoxTestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace {

using namespace crashreport;

constexpr UINT kRaiseMessage = WM_APP + 1;
bool g_mayContinue = true;

void Say(const std::string& line) {
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

DWORD WINAPI ListenAfterBox(void* parameter);

void SayAction(uint8_t action, IMEException* exception, bool&) {
  Say("action " + std::to_string(action) + " AutoClose=" + std::to_string(exception->AutoClose()) +
      " AutoContinue=" + std::to_string(exception->AutoContinue()));
  if (action == acShowBugReport) {
    exception->AddRef();
    if (HANDLE thread = CreateThread(nullptr, 0, ListenAfterBox, exception, 0, nullptr)) CloseHandle(thread);
  }
}

HANDLE g_complete = nullptr;

void CompleteListener(void*, bool complete, const std::string&, IMEException*) {
  if (complete) SetEvent(g_complete);
}

// Once the detailed box is up, a report listener after the box's own: when
// it hears of the complete report, the box has been told already.
DWORD WINAPI ListenAfterBox(void* parameter) {
  NVRef<IMEException> exception = NVRef<IMEException>::Adopt(static_cast<IMEException*>(parameter));
  for (int i = 0; i < 1200; ++i, Sleep(50)) {
    HWND box = FindExceptionBoxWindow();
    if (box && FindWindowExA(box, nullptr, "SysTabControl32", nullptr)) {
      exception->AddReportObjectListener(CompleteListener, nullptr, false);
      break;
    }
  }
  return 0;
}

__attribute__((noinline)) void Raise() {
  throw EBoxTestError("The file could not be read. Check the disk, then try once more.");
}

void RaiseAndReport() {
  try {
    Raise();
  } catch (std::exception& error) {
    CatchException(ckNormal, &error, reinterpret_cast<const void*>(&Raise), g_mayContinue, 0, 0, nullptr,
                   eoShowException, nullptr, nullptr, nullptr);
  }
  Say("continued");
}

void ApplySetting(TIMESettings* settings, const std::string& key, const std::string& value) {
  if (value == "true" || value == "false")
    settings->StoreBoolSetting(key, value == "true");
  else if (!value.empty() && value.find_first_not_of("-0123456789") == std::string::npos)
    settings->StoreIntSetting(key, std::atoi(value.c_str()));
  else
    settings->StoreTextSetting(key, value);
}

// A restarted instance: the hand-over record of the old process, named by
// this process's id, holds the old id and the exception-time ring.
bool ReportHandOver(const std::string& file) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, RestartSectionName(GetCurrentProcessId()).c_str());
  if (!mapping) return false;
  std::string line;
  if (const auto* record = static_cast<const TRestartRecord*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0))) {
    int times = 0;
    for (int64_t time : record->times)
      if (time) ++times;
    line = "restarted from " + std::to_string(record->processId) + " with " + std::to_string(times) +
           " exception time(s)";
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(record->section)));
    UnmapViewOfFile(record);
  }
  CloseHandle(mapping);
  HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (out != INVALID_HANDLE_VALUE) {
    WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(out);
  }
  return true;
}

bool g_onWorker = false;

DWORD WINAPI RaiseOnWorker(void*) {
  RaiseAndReport();
  return 0;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRaiseMessage:
      if (g_onWorker) {
        if (HANDLE worker = CreateThread(nullptr, 0, RaiseOnWorker, nullptr, 0, nullptr)) CloseHandle(worker);
        return 0;
      }
      RaiseAndReport();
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
  OpenThreadNameBuffer();
  NVRef<IMEModuleSettings> settings = MakeModuleSettings(GetModuleHandleA(nullptr));
  SetMainSettings(settings);
  auto access = QueryInterfaceRef<IMESettingsPropAccess>(settings.get(), IID_IMESettingsPropAccess);
  for (int i = 1; i < __argc; ++i) {
    const std::string argument = __argv[i];
    const size_t equals = argument.find('=');
    if (argument == "nocontinue") {
      g_mayContinue = false;
    } else if (argument == "worker") {
      g_onWorker = true;
    } else if (argument.rfind("handoff=", 0) == 0) {
      if (ReportHandOver(argument.substr(8))) return 0;
    } else if (equals != std::string::npos && access) {
      ApplySetting(access->SettingsObject(), argument.substr(0, equals), argument.substr(equals + 1));
    }
  }
  if (!StartHandlerThread()) return 3;
  StartHandlerMessages();
  RegisterActionHandler(hmHandlerThread, SayAction);
  g_complete = CreateEventA(nullptr, TRUE, FALSE, ("BoxTestComplete" + std::to_string(GetCurrentProcessId())).c_str());
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "BoxTestWindow";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("BoxTestWindow", "Box test", WS_OVERLAPPEDWINDOW, 20, 20, 200, 100, nullptr, nullptr,
                              instance, nullptr);
  PostMessageA(window, kRaiseMessage, 0, 0);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  StopHandlerMessages();
  StopHandlerThread();
  return 0;
}
