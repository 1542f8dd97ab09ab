// Faults the system would swallow. The system calls window procedures,
// timer procedures and the handlers of sent messages inside exception
// frames of its own that take every exception and go on as if nothing had
// happened (a paint handler that faults then faults again at once, and
// nobody learns of it). Code that is not the program's own runs there: a
// plug-in that took over a window's procedure, a timer procedure of a
// library. Such a fault is reported when it reaches one of those frames,
// that is when no frame of the failing code handled it first, and the
// system's frame then goes on as it would have.
#include <windows.h>

#include <iterator>

#include "system/system_tools.h"
#include "vedHooks.h"

namespace crashreport {
namespace {

struct TRegistration {
  TRegistration* next;
  void* handler;
};
using FrameHandler = EXCEPTION_DISPOSITION(__cdecl*)(EXCEPTION_RECORD*, void*, CONTEXT*, void*);
TRegistration* const kChainEnd = reinterpret_cast<TRegistration*>(~uintptr_t(0));

// The handlers of the system's swallowing frames, learnt at installation
// by running a window procedure and a timer procedure of the reporter's
// own and looking at the frame they run in.
void* g_swallowers[4] = {};
size_t g_swallowerCount = 0;
// The modules of the system's own message machinery: their code is not
// the failing code, and a fault with only their code between it and the
// frame is the system's own business (a routine that checks a pointer it
// was given, say).
HMODULE g_systemModules[5] = {};

bool IsNotice(DWORD code) { return (code & 0xC0000000) == 0x40000000; }

// The thread's chain of exception-registration records and the bounds of
// its stack (the thread information block at fs:0).
TRegistration* ChainHead() {
  TRegistration* head = nullptr;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

bool OnThisStack(const TRegistration* frame) {
  uintptr_t base = 0, limit = 0;
  asm volatile("movl %%fs:4, %0; movl %%fs:8, %1" : "=r"(base), "=r"(limit));
  const auto at = reinterpret_cast<uintptr_t>(frame);
  return at % 4 == 0 && at >= limit && at + sizeof(TRegistration) <= base;
}

bool IsSystemModule(HMODULE module) {
  for (HMODULE system : g_systemModules)
    if (module && module == system) return true;
  return false;
}

// Whether the address is code that is not the system's message machinery:
// the program's, a plug-in's, a library's, or code outside any image. The
// last region asked about answers again without a query (the words of a
// stack cluster).
class TCodeRegions {
 public:
  bool IsForeign(uintptr_t address) {
    if (address < 0x10000) return false;
    if (address >= start_ && address < end_) return foreign_;
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) != sizeof region) return false;
    start_ = reinterpret_cast<uintptr_t>(region.BaseAddress);
    end_ = start_ + region.RegionSize;
    foreign_ = IsCode(region) && !IsSystemModule(ImageOf(region));
    return foreign_;
  }

  // The system module whose code holds the address, or nullptr.
  static HMODULE SystemCodeModule(const void* address) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(address, &region, sizeof region) != sizeof region || !IsCode(region)) return nullptr;
    const HMODULE module = ImageOf(region);
    return IsSystemModule(module) ? module : nullptr;
  }

 private:
  static bool IsCode(const MEMORY_BASIC_INFORMATION& region) {
    return region.State == MEM_COMMIT && (region.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                                            PAGE_EXECUTE_WRITECOPY)) != 0;
  }
  static HMODULE ImageOf(const MEMORY_BASIC_INFORMATION& region) {
    return region.Type == MEM_IMAGE ? static_cast<HMODULE>(region.AllocationBase) : nullptr;
  }

  uintptr_t start_ = 0, end_ = 0;
  bool foreign_ = false;
};

// Whether a call instruction ends at the address (a return address).
bool FollowsCall(uintptr_t address) {
  uint8_t before[7] = {};
  if (!crashkit::GuardedRead(reinterpret_cast<const void*>(address - 7), before, sizeof before)) return false;
  if (before[2] == 0xE8) return true;  // call rel32
  // call r/m32 (FF /2) with 0, 1, 4 or 5 bytes after its ModRM byte
  for (int modrm : {6, 5, 2, 1})
    if (before[modrm - 1] == 0xFF && (before[modrm] & 0x38) == 0x10) return true;
  return false;
}

// Whether code other than the system's ran between the frame and the
// fault: the faulting instruction, or a return address on the stack
// between the fault's stack pointer and the frame.
bool ForeignCodeBelow(const TRegistration* frame, const CONTEXT& context) {
  TCodeRegions regions;
  if (regions.IsForeign(context.Eip)) return true;
  constexpr uintptr_t kMostWords = 64 * 1024;
  const auto* word = reinterpret_cast<const uintptr_t*>(context.Esp & ~uintptr_t(3));
  const auto* end = reinterpret_cast<const uintptr_t*>(frame);
  if (!OnThisStack(reinterpret_cast<const TRegistration*>(word))) return false;
  for (uintptr_t n = 0; word < end && n < kMostWords; ++word, ++n)
    if (regions.IsForeign(*word) && FollowsCall(*word)) return true;
  return false;
}

bool IsSwallower(const void* handler) {
  for (size_t i = 0; i < g_swallowerCount; ++i)
    if (g_swallowers[i] == handler) return true;
  return false;
}

void NoteSwallower(const TRegistration* head) {
  if (!OnThisStack(head) || head->next == kChainEnd || IsSwallower(head->handler)) return;
  if (!TCodeRegions::SystemCodeModule(head->handler)) return;
  if (g_swallowerCount < std::size(g_swallowers)) g_swallowers[g_swallowerCount++] = head->handler;
}

LRESULT CALLBACK ProbeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) NoteSwallower(ChainHead());
  return DefWindowProcW(window, message, wParam, lParam);
}

void CALLBACK ProbeTimerProc(HWND, UINT, UINT_PTR, DWORD) { NoteSwallower(ChainHead()); }

// The original handler of a frame this thread's watch took over, given
// back to the frame; nullptr when the frame is not one of them.
FrameHandler GiveBackFrame(TRegistration* frame) {
  TThreadRecord* thread = ThreadRecord();
  if (!thread) return nullptr;
  for (TPatchedFrame& patched : thread->patchedFrames)
    if (patched.frame == frame) {
      const auto original = reinterpret_cast<FrameHandler>(patched.handler);
      frame->handler = patched.handler;
      patched = {};
      return original;
    }
  return nullptr;
}

__attribute__((noinline)) void ReportSwallowedFault(const EXCEPTION_POINTERS& pointers) {
  try {
    RaiseSystemException(&pointers);
  } catch (...) {
    ReportApplicationException(nullptr);
  }
}

// Stands in for the handler of a swallowing frame: reached only when every
// frame above it let the exception pass. The fault is reported while its
// frames are still on the stack; then the system's frame does what it
// always did.
EXCEPTION_DISPOSITION __cdecl SwallowingFrameHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                                     void* dispatcher) {
  auto* frame = static_cast<TRegistration*>(establisher);
  const FrameHandler original = GiveBackFrame(frame);
  if (!original) return ExceptionContinueSearch;
  if (!(record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) &&
      !IsNotice(record->ExceptionCode)) {
    const EXCEPTION_POINTERS pointers{record, context};
    ReportSwallowedFault(pointers);
  }
  return original(record, frame, context, dispatcher);
}

// Takes over the frame's handler for this thread; false when no place for
// it is left (frames of this thread no longer on the chain free theirs).
bool TakeOverFrame(TThreadRecord* thread, TRegistration* frame) {
  for (TPatchedFrame& patched : thread->patchedFrames) {
    bool live = false;
    for (TRegistration* on = ChainHead(); patched.frame && !live && on != kChainEnd && OnThisStack(on); on = on->next)
      live = on == patched.frame;
    if (!live) patched = {};
  }
  for (TPatchedFrame& patched : thread->patchedFrames)
    if (!patched.frame) {
      patched.frame = frame;
      patched.handler = frame->handler;
      frame->handler = reinterpret_cast<void*>(&SwallowingFrameHandler);
      return true;
    }
  return false;
}

}  // namespace

void LearnSwallowingFrames() {
  const char* const system[] = {"ntdll.dll", "kernel32.dll", "kernelbase.dll", "user32.dll", "win32u.dll"};
  for (size_t i = 0; i < std::size(system); ++i) g_systemModules[i] = GetModuleHandleA(system[i]);
  // A window procedure runs in the frame of the system's callback
  // dispatcher (its first message comes while the window is made).
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW probe{};
  probe.lpfnWndProc = ProbeWindowProc;
  probe.hInstance = instance;
  probe.lpszClassName = L"vedUdivezFrameProbe";
  if (RegisterClassW(&probe)) {
    if (HWND window = CreateWindowExW(0, probe.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                                      nullptr))
      DestroyWindow(window);
    UnregisterClassW(probe.lpszClassName, instance);
  }
  // A timer procedure runs in the frame of the message dispatch. (Where
  // the system checks timer procedures, a timer message that no timer
  // made calls nothing, and nothing is learnt.)
  MSG timer{};
  timer.message = WM_TIMER;
  timer.lParam = reinterpret_cast<LPARAM>(&ProbeTimerProc);
  DispatchMessageW(&timer);
  DispatchMessageA(&timer);
}

void WatchSwallowingFrame(const EXCEPTION_RECORD& record, const CONTEXT& context) {
  if (!g_swallowerCount || IsNotice(record.ExceptionCode)) return;
  int steps = 0;
  for (TRegistration* frame = ChainHead(); frame != kChainEnd && OnThisStack(frame) && steps < 256;
       frame = frame->next, ++steps) {
    if (frame->handler == reinterpret_cast<void*>(&SwallowingFrameHandler)) return;
    if (!IsSwallower(frame->handler)) continue;
    if (frame->next == kChainEnd || !ForeignCodeBelow(frame, context)) return;
    if (TThreadRecord* thread = ThreadRecord()) TakeOverFrame(thread, frame);
    return;
  }
}

}  // namespace crashreport
