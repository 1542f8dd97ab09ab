// Starting and stopping the crash reporter: the program-file check, the
// thread-name buffer with the main thread's id, the handler thread, the
// handler messages and the freeze watchdog.
#include <windows.h>

#include <string>
#include <vector>

#include "base/shared_types.h"
#include "assistant/assistant.h"
#include "debuginfo/debug_map.h"
#include "system/system_tools.h"
#include "text/string_routines.h"
#include "x86/x86_disassembly.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "box/vedInputMethod.h"
#include "catching/vedLastResort.h"
#include "file/vedReportFile.h"
#include "hooks/vedHooks.h"
#include "settings/vedSettings.h"
#include "vedStartup.h"
#include "report/vedPlugins.h"
#include "report/vedSysTexts.h"

namespace crashreport {
namespace {

// The settings this module's reporter started with (null when they are not
// usable); held until the reporter closes.
NVRef<IMEModuleSettings> g_settings;
bool g_setMain = false;
bool g_nameBuffer = false;
bool g_handlerThread = false;
bool g_handlerMessages = false;
bool g_freezeWatch = false;
bool g_runTimeHooks = false;
LONG g_unitStarts = 0;

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&InitReporter), &module);
  return module;
}

[[noreturn]] void EndProcess(UINT exitCode) {
  TerminateProcess(GetCurrentProcess(), exitCode);
  ExitProcess(exitCode);
}

// The first thread of the process, else the calling one (start-up runs on
// the main thread).
uint32_t FirstThreadOfProcess() {
  std::vector<uint32_t> ids;
  return ProcessThreadIds(ids) && !ids.empty() ? ids[0] : GetCurrentThreadId();
}

// The process-wide thread-name buffer and, with it, the main thread: the
// first thread of the process when this module makes the buffer, else the
// thread a module that made it registered first.
void OpenNameBufferAndMainThread() {
  const TNameBufferOpen opened = JoinThreadNameBuffer();
  const DWORD error = GetLastError();
  if (opened == nbCreateFailed || opened == nbMapFailed) {
    ReporterLog(std::string(opened == nbCreateFailed ? "CreateFileMapping" : "MapViewOfFile") +
        " of the thread-name buffer failed (error " + std::to_string(error) + ")");
    ShowInternalError(opened == nbCreateFailed ? "internal error (opening global buffer)"
                                               : "internal error (mapping global buffer)");
    EndProcess(kInternalErrorExitCode);
  }
  g_nameBuffer = true;
  uint32_t main = 0;
  if (opened == nbCreated) {
    main = FirstThreadOfProcess();
    NameThreadEntry(main, "main thread");
  } else {
    main = EarliestThreadEntry();
    if (!main) main = GetCurrentThreadId();
  }
  SetMainThreadIdOfProcess(main);
}

// The function analyser and the listings name functions and show lines
// from the debug maps of the modules.
std::string FunctionNameOfAddress(uint32_t address) {
  return crashkit::ProcNameOfAddress(reinterpret_cast<const void*>(address));
}

uint32_t LineOfAddress(uint32_t address) {
  int32_t line = 0;
  uint32_t rangeStart = 0, rangeEnd = 0;
  crashkit::LineNumberOfAddress(reinterpret_cast<const void*>(address), line, rangeStart, rangeEnd);
  return line > 0 ? static_cast<uint32_t>(line) : 0;
}

// The executable's file is checked on a thread of its own (it is read
// whole, and a program file carries its debug information): the window
// does not wait for it. A corrupt file still shows its box and ends the
// process, and the reporter's close waits for the check to have ended.
HANDLE g_fileCheck = nullptr;

DWORD WINAPI ProgramFileCheckThread(void* module) {
  CheckProgramFile(static_cast<HMODULE>(module));
  return 0;
}

void StartProgramFileCheck(HMODULE module) {
  DWORD id = 0;
  g_fileCheck = CreateThread(nullptr, 0, ProgramFileCheckThread, module, 0, &id);
  if (!g_fileCheck) {
    ReporterLog("the program file is checked at once: CreateThread failed (error " + std::to_string(GetLastError()) +
                ")");
    CheckProgramFile(module);
    return;
  }
  NameThreadEntry(id, "-");
}

void WaitForProgramFileCheck() {
  if (!g_fileCheck) return;
  WaitForSingleObject(g_fileCheck, INFINITE);
  CloseHandle(g_fileCheck);
  g_fileCheck = nullptr;
}

}  // namespace

bool CheckProgramFile(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD pathLength = GetModuleFileNameW(module, path, MAX_PATH);
  if (!pathLength || pathLength >= MAX_PATH) return false;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ReporterLog("program-file check: CreateFile failed (error " + std::to_string(GetLastError()) + ")");
    return false;
  }
  LARGE_INTEGER size{};
  HANDLE mapping = nullptr;
  const void* view = nullptr;
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < 0x7FFFFFFF)
    mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping) view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!view) ReporterLog("program-file check: the file cannot be mapped (error " + std::to_string(GetLastError()) + ")");
  uint32_t computed = 0, stored = 0;
  const bool image = view && PeFileChecksum(view, static_cast<size_t>(size.QuadPart), computed, stored);
  if (view) UnmapViewOfFile(view);
  if (mapping) CloseHandle(mapping);
  CloseHandle(file);
  if (!image || stored == 0) return false;
  if (computed == stored) return true;

  NVRef<IMEModuleSettings> settings = g_settings ? g_settings : SettingsOfModule(module);
  const std::string message = settings->BitFaultMsg();
  ReporterLog("program-file check: checksum " + crashkit::CardinalToHexPadded(computed, 8, '0') + " instead of " +
      crashkit::CardinalToHexPadded(stored, 8, '0'));
  MessageBoxA(nullptr, message.c_str(), "", MB_OK | MB_ICONERROR);
  if (module == GetModuleHandleA(nullptr)) EndProcess(kCorruptFileExitCode);
  g_settings = nullptr;
  throw crashkit::NewVedUdivezion(message);
}

bool InitReporter() {
  RecordProgramStart();
  crashkit::SetDebugInfoProvider({FunctionNameOfAddress, LineOfAddress});
  crashkit::NVContactFormHandler = HandleContactForm;
  crashkit::NVScreenshotFormHandler = HandleScreenshotForm;
  const HMODULE self = ThisModule();
  g_settings = SettingsOfModule(self);
  const bool usable = g_settings && g_settings->SettingsUsable();
  if (usable && g_settings->Enabled()) PrepareThreadHooks();
  if (usable && g_settings->Enabled() && g_settings->CheckFileCrc()) {
    const HMODULE owner = g_settings->ModuleHandle();
    if (self == GetModuleHandleA(nullptr)) StartProgramFileCheck(self);
    else CheckProgramFile(self);
    if (owner != self) CheckProgramFile(owner);
  }
  ApplyCalibrationAll();
  if (!usable) {
    g_settings = nullptr;
    SetMainThreadIdOfProcess(FirstThreadOfProcess());
    return false;
  }
  if (!MainSettings()) {
    SetMainSettings(FindMainSettings());
    g_setMain = true;
  }
  OpenNameBufferAndMainThread();
  if (!g_settings->Enabled()) return false;

  g_handlerThread = StartHandlerThread();
  if (!g_handlerThread) ReporterLog("the handler thread cannot be started (error " + std::to_string(GetLastError()) + ")");
  PrepareLastResortReport(AbsolutePath(ExpandReportFileName(g_settings.get())));
  PrepareInputMethod();
  if (!PrepareHardwareList())
    ReporterLog("the hardware list cannot be prepared (error " + std::to_string(GetLastError()) + ")");
  StartHandlerMessages();
  g_handlerMessages = true;
  // After the handler thread, so that thread is not wrapped itself.
  g_runTimeHooks = InstallRunTimeHooks();
  if (!g_runTimeHooks) ReporterLog("the run-time hooks are not complete: " + LastHookError());
  if (g_settings->CheckFreeze()) {
    g_freezeWatch = StartFreezeWatch(g_settings->FreezeTimeout());
    if (!g_freezeWatch) ReporterLog("the freeze watchdog cannot be started");
  }
  // Reports of earlier processes ended from outside while their boxes waited.
  if (g_settings->AutoSave()) SaveLeftPendingReports(g_settings.get());
  return g_handlerThread;
}

void CloseReporter() {
  WaitForProgramFileCheck();
  // The program ends while a report is still being handled (a box may be
  // up, a frozen main thread may have come back): the report is saved as
  // AutoSave says and the process ends here, with the exit code of a
  // failure, before threads that may hold locks are taken down.
  if (g_handlerThread && SavePendingReport()) CloseProcess();
  // The code patches go first; the watchdog keeps watching until they are
  // undone.
  if (g_runTimeHooks) RemoveRunTimeHooks();
  g_runTimeHooks = false;
  if (g_freezeWatch) StopFreezeWatch();
  if (g_handlerMessages) StopHandlerMessages();
  if (g_handlerThread) StopHandlerThread();
  g_freezeWatch = g_handlerMessages = g_handlerThread = false;
  if (g_nameBuffer) CloseThreadNameBuffer();
  g_nameBuffer = false;
  ClosePauseEvents();
  if (g_setMain) SetMainSettings({});
  g_setMain = false;
  g_settings = nullptr;
  crashkit::SetDebugInfoProvider({});
}

bool ReporterUnitInitialization() {
  static bool active = false;
  if (InterlockedIncrement(&g_unitStarts) != 1) return active;
  TakeOverRestart();
  EmptyTempFolder();
  active = InitReporter();
  return active;
}

void ReporterUnitFinalization() {
  if (InterlockedDecrement(&g_unitStarts) != 0) return;
  try {
    CloseReporter();
  } catch (...) {
    ReporterLog("closing the reporter failed");
  }
  ClearHandlerLists();
  ClearReportPlugins();
}

}  // namespace crashreport
