#include "job/encoder_crash_guard.h"

#include <atomic>
#include <cwchar>

namespace {

// What the reporter's registration takes: an action handler that runs in
// its handler thread (mode 0) with the action code, the exception and the
// handled flag.
using TReporterActionProc = void(WINAPI*)(DWORD action, void* exception, BOOL* handled);
using TRegisterActionProc = BOOL(WINAPI*)(DWORD mode, TReporterActionProc proc);
constexpr DWORD kInHandlerThread = 0;
constexpr DWORD kActionRestart = 9;
constexpr DWORD kActionClose = 10;

constexpr DWORD kEndedExitCode = 1;
constexpr DWORD kEncoderEndWaitMs = 5000;

// Prepared by the main thread while an encoder runs; taken over by the
// reporter's thread when it ends the program. One encoder runs at a time.
enum : int { kIdle, kArmed, kCleaning };
std::atomic<int> g_state{kIdle};
wchar_t g_tempPath[32768];
HANDLE g_encoder = nullptr;
HANDLE g_openFile = nullptr;  // the program's own handle of the file, if any

void WINAPI OnReporterAction(DWORD action, void*, BOOL*) {
  if (action != kActionClose && action != kActionRestart) return;
  int armed = kArmed;
  if (!g_state.compare_exchange_strong(armed, kCleaning)) return;
  // The encoder holds its output open: it goes first.
  if (g_encoder) {
    TerminateProcess(g_encoder, kEndedExitCode);
    WaitForSingleObject(g_encoder, kEncoderEndWaitMs);
  }
  // The program ends after this: its own handle may go now, so that the
  // file can.
  if (g_openFile) CloseHandle(g_openFile);
  DeleteFileW(g_tempPath);
}

// Registers the handler once, with the reporter the program carries.
void RegisterWithReporter() {
  static const bool registered = [] {
    auto registerAction = reinterpret_cast<TRegisterActionProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), kReporterRegisterActionExport)));
    return registerAction && registerAction(kInHandlerThread, OnReporterAction);
  }();
  (void)registered;
}

}  // namespace

TEncoderCrashGuard::TEncoderCrashGuard(const std::wstring& tempPath, DWORD encoderProcessId, HANDLE openFile) {
  if (tempPath.size() >= std::size(g_tempPath) || g_state.load() != kIdle) return;
  RegisterWithReporter();
  wmemcpy(g_tempPath, tempPath.c_str(), tempPath.size() + 1);
  g_encoder = encoderProcessId ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, encoderProcessId) : nullptr;
  g_openFile = openFile;
  g_state.store(kArmed);
}

TEncoderCrashGuard::~TEncoderCrashGuard() {
  int armed = kArmed;
  if (!g_state.compare_exchange_strong(armed, kIdle)) return;  // never armed, or being cleaned up
  if (g_encoder) CloseHandle(g_encoder);
  g_encoder = nullptr;
  g_openFile = nullptr;
}
