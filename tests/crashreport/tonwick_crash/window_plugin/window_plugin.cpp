// A plug-in loaded into a running Tonwick.exe from outside: it takes over
// the main window's class-library procedure (the object-instance thunk that
// the window's procedure is) and fails in it on one message, with the
// failure inside the system's C library or the plug-in's own code. Or it
// subclasses the main window the plain Win32 way (its procedure then runs
// in front of the program's), or sets a timer procedure of its own, and
// fails there.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace {

// The class library's message record and bound method, as its thunks hold
// them: 12 bytes of code (58 68 <self> 50 E9 <rel32>), then the method.
struct Message {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};
using MethodCode = void (*)(void* self, Message& message);
#pragma pack(push, 1)
struct Thunk {
  uint8_t Code[12];
  void* Data;
  MethodCode Method;
};
#pragma pack(pop)

// What the window does wrong, and on which message.
enum Failure : uintptr_t {
  kBadStringInPaint = 1,      // WM_PAINT: wcslen of a bad address
  kBadStringInSize = 2,       // WM_SIZE: the same
  kBadStringInSent = 3,       // a message sent from another thread: the same
  kFloatingPointInSent = 4,   // x87 division by zero with the exceptions unmasked
  kBareAccessViolation = 5,   // RaiseException(0xC0000005) without parameters
  kHeapLockedInSent = 6,      // a sent message: wcslen of a bad address holding the process heap's lock
  kHeapLockedInThread = 7,    // the same in the plug-in's own thread, not in the window
  kLoaderLockedInSent = 8,    // a sent message: wcslen of a bad address holding the loader lock
};
constexpr UINT kFailMessage = WM_APP + 0x43;

Failure g_failure{};
MethodCode g_previous = nullptr;

using WideLength = size_t(__cdecl*)(const wchar_t*);

// Takes the loader lock (as code run by the loader does: a library's entry
// point, a thread-attach notification).
void LockLoader() {
  using LockRoutine = LONG(NTAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
  static const auto lock =
      reinterpret_cast<LockRoutine>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "LdrLockLoaderLock")));
  ULONG_PTR cookie = 0;
  if (lock) lock(0, nullptr, &cookie);
}


BOOL CALLBACK FindMainWindow(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char title[64] = {};
  GetWindowTextA(window, title, sizeof title);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window) || lstrcmpA(title, "Tonwick") != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// Makes the window a little larger (it gets WM_SIZE).
void GrowWindow(HWND window) {
  RECT bounds{};
  GetWindowRect(window, &bounds);
  SetWindowPos(window, nullptr, 0, 0, bounds.right - bounds.left + 40, bounds.bottom - bounds.top + 30,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

extern "C" {

__declspec(dllexport) __attribute__((noinline)) size_t PluginMeasureName(const wchar_t* name) {
  static const auto length = reinterpret_cast<WideLength>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "wcslen"));
  const size_t result = length(name);
  asm volatile("" ::: "memory");  // no tail call: this frame stays the caller
  return result;
}

__declspec(dllexport) __attribute__((noinline)) double PluginDivide(double a, double b) {
  unsigned short control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  control &= ~0x3F;  // every x87 exception unmasked, none flagged from before
  asm volatile("fnclex; fldcw %0" : : "m"(control));
  volatile double quotient = a / b;
  return quotient;
}

__declspec(dllexport) __attribute__((noinline)) void PluginRaiseBare() {
  RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
}

__declspec(dllexport) __attribute__((noinline)) void PluginWindowMethod(void* self, Message& message) {
  const bool failing = (g_failure == kBadStringInPaint && message.Msg == WM_PAINT) ||
                       (g_failure == kBadStringInSize && message.Msg == WM_SIZE) || message.Msg == kFailMessage;
  if (failing) {
    switch (g_failure) {
      case kFloatingPointInSent: message.Result = static_cast<LRESULT>(PluginDivide(1.0, 0.0)); break;
      case kBareAccessViolation: PluginRaiseBare(); break;
      case kLoaderLockedInSent:
        LockLoader();
        message.Result = static_cast<LRESULT>(PluginMeasureName(reinterpret_cast<const wchar_t*>(1)));
        break;
      case kHeapLockedInSent:
        HeapLock(GetProcessHeap());
        message.Result = static_cast<LRESULT>(PluginMeasureName(reinterpret_cast<const wchar_t*>(1)));
        break;
      default: message.Result = static_cast<LRESULT>(PluginMeasureName(reinterpret_cast<const wchar_t*>(1)));
    }
  }
  g_previous(self, message);
}

// Thread entry (started from outside): fails holding the loader lock.
__declspec(dllexport) DWORD WINAPI PluginFailHoldingLoaderLock(void*) {
  LockLoader();
  return static_cast<DWORD>(PluginMeasureName(reinterpret_cast<const wchar_t*>(1)));
}

// Thread entry (started from outside): fails holding the process heap's
// lock, as a fault inside the heap's own code does.
__declspec(dllexport) DWORD WINAPI PluginFailHoldingHeapLock(void*) {
  HeapLock(GetProcessHeap());
  return static_cast<DWORD>(PluginMeasureName(reinterpret_cast<const wchar_t*>(1)));
}

// Thread entry (started from outside): takes over the main window's
// procedure and makes it fail as asked. 0 when done, else why not.
__declspec(dllexport) DWORD WINAPI PluginFailMainWindow(void* failure) {
  HWND main = nullptr;
  EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&main));
  if (!main) return 1;
  auto* thunk = reinterpret_cast<Thunk*>(GetWindowLongA(main, GWL_WNDPROC));
  if (!thunk || thunk->Code[0] != 0x58 || thunk->Code[1] != 0x68 || thunk->Code[6] != 0x50 || thunk->Code[7] != 0xE9)
    return 2;
  g_failure = static_cast<Failure>(reinterpret_cast<uintptr_t>(failure));
  if (thunk->Method != &PluginWindowMethod) g_previous = thunk->Method;
  // One aligned store: the window's thread sees the old or the new method.
  auto* slot = reinterpret_cast<volatile LONG*>(reinterpret_cast<uint8_t*>(thunk) + offsetof(Thunk, Method));
  InterlockedExchange(slot, reinterpret_cast<LONG>(&PluginWindowMethod));
  switch (g_failure) {
    case kBadStringInPaint: InvalidateRect(main, nullptr, TRUE); break;
    case kBadStringInSize: GrowWindow(main); break;
    default: SendMessageA(main, kFailMessage, 0, 0);
  }
  return 0;
}

}  // extern "C"

// --- subclassing and timer procedures ---------------------------------------------

namespace {

// How the plug-in's own window procedure or timer procedure fails.
enum RawFailure : uintptr_t {
  kRawPaint = 1,              // WM_PAINT: wcslen of a bad address
  kRawSize = 2,               // WM_SIZE: the same
  kRawSent = 3,               // a message the plug-in's thread sends: the same
  kRawSentOwnCode = 4,        // the same message: a write to a bad address in the plug-in's code
  kRawTimer = 5,              // a timer procedure every 50 ms: wcslen of a bad address
  kRawHandledThenOwnCode = 6, // the sent message: a fault the plug-in handles itself, then kRawSentOwnCode's
  kRawSentByCaller = 7,       // the message, sent by whoever started the plug-in: wcslen of a bad address
  kRawTimerProgramCode = 8,   // a timer procedure every 250 ms: the program's own function (set first)
  kRawPostedWrite = 9,        // a message posted to the window: a write to the address its wParam holds
  kRawProgramAllocation = 10, // the sent message: the program's allocation routine (set first) for 0x7FFFFFF0 bytes
};
constexpr UINT kArmMessage = WM_APP + 0x44;
constexpr UINT_PTR kTimerId = 0x52;

RawFailure g_raw{};
WNDPROC g_previousProc = nullptr;
using ProgramFunction = size_t(__cdecl*)(const wchar_t*);
ProgramFunction g_programFunction = nullptr;
volatile int* volatile g_badAddress = reinterpret_cast<volatile int*>(0x10);

// An exception-registration record set by hand (i686 GCC has no __try),
// with the place to resume at once the exception is handled.
struct GuardFrame {
  GuardFrame* next;
  void* handler;
  void* resume[5];
};

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  auto* frame = static_cast<GuardFrame*>(establisher);
  RtlUnwind(frame, nullptr, record, nullptr);
  __builtin_longjmp(frame->resume, 1);
}

}  // namespace

extern "C" {

__declspec(dllexport) __attribute__((noinline)) void PluginWriteBadAddress() {
  *g_badAddress = 1;
  asm volatile("" ::: "memory");
}

__declspec(dllexport) __attribute__((noinline)) void PluginWriteTo(volatile int* address) {
  *address = 1;
  asm volatile("" ::: "memory");
}

// The program's own allocation routine (operator new), given by
// PluginSetProgramFunction, for that many bytes.
__declspec(dllexport) __attribute__((noinline)) void* PluginAllocateInProgram(size_t bytes) {
  using Allocate = void*(__cdecl*)(size_t);
  void* block = reinterpret_cast<Allocate>(reinterpret_cast<void*>(g_programFunction))(bytes);
  asm volatile("" ::: "memory");  // no tail call: this frame stays the caller
  return block;
}

// wcslen of the name in a frame of the plug-in's own that handles any
// fault: 0 after a fault.
__declspec(dllexport) __attribute__((noinline)) size_t PluginGuardedMeasure(const wchar_t* name) {
  GuardFrame frame{};
  frame.handler = reinterpret_cast<void*>(&GuardHandler);
  asm volatile("movl %%fs:0, %0" : "=r"(frame.next));
  volatile size_t result = 0;
  if (__builtin_setjmp(frame.resume) == 0) {
    asm volatile("movl %0, %%fs:0" : : "r"(&frame) : "memory");
    result = PluginMeasureName(name);
  }
  asm volatile("movl %0, %%fs:0" : : "r"(frame.next) : "memory");
  return result;
}

__declspec(dllexport) __attribute__((noinline)) void CALLBACK PluginTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (g_raw == kRawTimerProgramCode && g_programFunction)
    g_programFunction(reinterpret_cast<const wchar_t*>(1));
  else
    PluginMeasureName(reinterpret_cast<const wchar_t*>(1));
  asm volatile("" ::: "memory");
}

__declspec(dllexport) __attribute__((noinline)) LRESULT CALLBACK PluginSubclassProc(HWND window, UINT message,
                                                                                   WPARAM wParam, LPARAM lParam) {
  if (message == kArmMessage) {
    SetTimer(window, kTimerId, g_raw == kRawTimerProgramCode ? 250 : 50, PluginTimerProc);
    return 0;
  }
  const bool failing = (g_raw == kRawPaint && message == WM_PAINT) || (g_raw == kRawSize && message == WM_SIZE) ||
                       message == kFailMessage;
  if (failing) {
    switch (g_raw) {
      case kRawSentOwnCode: PluginWriteBadAddress(); break;
      case kRawPostedWrite: PluginWriteTo(reinterpret_cast<volatile int*>(wParam)); break;
      case kRawProgramAllocation: PluginAllocateInProgram(0x7FFFFFF0); break;
      case kRawHandledThenOwnCode:
        if (PluginGuardedMeasure(reinterpret_cast<const wchar_t*>(1)) == 0) PluginWriteBadAddress();
        break;
      default: PluginMeasureName(reinterpret_cast<const wchar_t*>(1));
    }
  }
  return CallWindowProcW(g_previousProc, window, message, wParam, lParam);
}

WNDPROC g_previousBoxProc = nullptr;

__declspec(dllexport) __attribute__((noinline)) LRESULT CALLBACK PluginBoxSubclassProc(HWND window, UINT message,
                                                                                      WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) PluginMeasureName(reinterpret_cast<const wchar_t*>(1));
  return CallWindowProcW(g_previousBoxProc, window, message, wParam, lParam);
}

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window) || lstrcmpA(name, "vedUdivezWndClass") != 0)
    return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// Thread entry (started from outside): subclasses the program's crash box
// with SetWindowLongPtrW; the box's painting then fails (wcslen of a bad
// address). 0 when done, else why not.
__declspec(dllexport) DWORD WINAPI PluginFailInBox(void*) {
  HWND box = nullptr;
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
  if (!box) return 1;
  g_previousBoxProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PluginBoxSubclassProc)));
  if (!g_previousBoxProc) return 2;
  InvalidateRect(box, nullptr, TRUE);
  return 0;
}

// Thread entry (started from outside): the program's function that the
// timer procedure of kRawTimerProgramCode calls.
__declspec(dllexport) DWORD WINAPI PluginSetProgramFunction(void* function) {
  g_programFunction = reinterpret_cast<ProgramFunction>(function);
  return 0;
}

// Thread entry (started from outside): subclasses the main window with
// SetWindowLongPtrW and makes it fail as asked. 0 when done, else why not.
__declspec(dllexport) DWORD WINAPI PluginSubclassMainWindow(void* failure) {
  HWND main = nullptr;
  EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&main));
  if (!main) return 1;
  g_raw = static_cast<RawFailure>(reinterpret_cast<uintptr_t>(failure));
  const auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PluginSubclassProc)));
  if (!previous) return 2;
  if (previous != &PluginSubclassProc) g_previousProc = previous;
  switch (g_raw) {
    case kRawPaint: InvalidateRect(main, nullptr, TRUE); break;
    case kRawSize: GrowWindow(main); break;
    case kRawTimer:
    case kRawTimerProgramCode: SendMessageW(main, kArmMessage, 0, 0); break;
    case kRawSentByCaller: break;
    case kRawPostedWrite: PostMessageW(main, kFailMessage, 0, 0); break;
    default: SendMessageW(main, kFailMessage, 0, 0);
  }
  return 0;
}

}  // extern "C"
