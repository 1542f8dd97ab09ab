// Thread creation, work items and message retrieval, hooked in the import
// tables: every thread function and work item runs inside an exception
// frame that reports what escapes it, every new thread is entered in the
// thread list with its creator, and every message retrieval passes the
// pause point.
#include <windows.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "debuginfo/debug_map.h"
#include "system/system_tools.h"
#include "x86/x86_disassembly.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "vedHooks.h"

namespace crashreport {
namespace {

struct TStartRecord {
  LPTHREAD_START_ROUTINE function;
  void* parameter;
};

using CreateThreadProc = HANDLE(WINAPI*)(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, void*, DWORD, DWORD*);
using CreateRemoteThreadProc = HANDLE(WINAPI*)(HANDLE, SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, void*,
                                               DWORD, DWORD*);
using QueueUserWorkItemProc = BOOL(WINAPI*)(LPTHREAD_START_ROUTINE, void*, ULONG);
using GetMessageProc = BOOL(WINAPI*)(MSG*, HWND, UINT, UINT);
using PeekMessageProc = BOOL(WINAPI*)(MSG*, HWND, UINT, UINT, UINT);

void* g_createThread = nullptr;
void* g_createRemoteThread = nullptr;  // set while kernel32's inner call is redirected
void* g_queueWorkItem = nullptr;
void* g_getMessageA = nullptr;
void* g_peekMessageA = nullptr;
void* g_getMessageW = nullptr;
void* g_peekMessageW = nullptr;
std::atomic<bool> g_threadHooksInstalled{false};

// The run-time's routines that start a thread for their caller, layered
// here: the standard library's thread start calls the POSIX-thread layer,
// which calls the C run-time's _beginthreadex (or a program calls
// _beginthread(ex) itself). Their code ranges: analysing them reads the
// modules' debug maps, so they are noted on a thread of their own from the
// reporter's start on, and a thread creation that needs them waits for it.
std::vector<crashkit::TFunctionInfo> g_threadStarters;
std::atomic<bool> g_startersNoted{false};
// The modules those routines lie in, known before the ranges are: an
// address in any other module (the system's own thread creations) needs no
// wait.
constexpr int kStarterModules = 4;
uintptr_t g_starterModules[kStarterModules] = {};
HANDLE g_startersDone = nullptr;  // set once the ranges are noted
// The longest a thread creation waits for the ranges; without them its
// creator is the caller of the thread-starting routine.
constexpr DWORD kStartersWaitMs = 10000;

// std::thread::_M_start_thread(unique_ptr<_State>, void (*)()), a private
// member: reached through its linker name.
extern "C" void StdThreadStartRoutine() asm("__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE");

const void* StdThreadStart() { return reinterpret_cast<const void*>(&StdThreadStartRoutine); }

// Function names for the analysis of the starters: each module's map is
// found once (the general lookup looks for the module's file on every
// question, and the analysis asks hundreds of them).
struct TModuleMap {
  uintptr_t base;
  std::shared_ptr<const crashkit::TMapFile> map;
};
std::vector<TModuleMap> g_starterMaps;  // only the noting thread uses it

std::string StarterFunctionName(uint32_t address) {
  MEMORY_BASIC_INFORMATION region{};
  if (!VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) || !region.AllocationBase)
    return {};
  const auto base = reinterpret_cast<uintptr_t>(region.AllocationBase);
  const crashkit::TMapFile* map = nullptr;
  for (const TModuleMap& known : g_starterMaps)
    if (known.base == base) map = known.map.get();
  if (!map) {
    g_starterMaps.push_back({base, crashkit::MapFileForAddress(reinterpret_cast<const void*>(address))});
    map = g_starterMaps.back().map.get();
  }
  if (!map || !map->Valid) return {};
  const crashkit::TMfPublic p = map->PublicAtAddress(address);
  return p.Valid && p.Address == address ? p.Name : std::string();
}

// The entry points of the run-time's thread-starting routines.
void ThreadStarterEntries(const void* (&starters)[kStarterModules]) {
  HMODULE runTime = GetModuleHandleA("msvcrt.dll");
  starters[0] = StdThreadStart();
  starters[1] = reinterpret_cast<const void*>(&pthread_create);
  starters[2] = runTime ? reinterpret_cast<const void*>(GetProcAddress(runTime, "_beginthreadex")) : nullptr;
  starters[3] = runTime ? reinterpret_cast<const void*>(GetProcAddress(runTime, "_beginthread")) : nullptr;
}

uintptr_t ModuleBaseOf(uintptr_t address) {
  MEMORY_BASIC_INFORMATION region{};
  if (!VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region)) return 0;
  return reinterpret_cast<uintptr_t>(region.AllocationBase);
}

void NoteStarterModules() {
  const void* starters[kStarterModules];
  ThreadStarterEntries(starters);
  for (int i = 0; i < kStarterModules; ++i)
    g_starterModules[i] = starters[i] ? ModuleBaseOf(reinterpret_cast<uintptr_t>(starters[i])) : 0;
}

// False only where the address lies in a module known to hold none of the
// routines (a module whose base cannot be found may hold one).
bool InStarterModule(uintptr_t address) {
  const uintptr_t base = ModuleBaseOf(address);
  if (!base) return true;
  for (uintptr_t starter : g_starterModules)
    if (starter == base) return true;
  return false;
}

void NoteThreadStarters() {
  const crashkit::TDebugInfoProvider names{StarterFunctionName, nullptr};
  const void* starters[kStarterModules];
  ThreadStarterEntries(starters);
  for (const void* starter : starters) {
    crashkit::TFunctionInfo info;
    if (starter && crashkit::AnalyseFunctionWith(starter, names, info) && info.Valid)
      g_threadStarters.push_back(std::move(info));
  }
  g_starterMaps.clear();
  g_startersNoted = true;
  SetEvent(g_startersDone);
}

DWORD WINAPI NoteThreadStartersThread(void*) {
  NoteThreadStarters();
  return 0;
}

// Whether this thread holds the loader's lock (a thread created from a
// library's entry point): the thread noting the ranges may need that lock,
// so such a creation does not wait for it.
bool HoldsLoaderLock() {
  const auto* peb = *reinterpret_cast<const uint8_t* const*>(reinterpret_cast<const uint8_t*>(NtCurrentTeb()) + 0x30);
  const auto* lock = peb ? *reinterpret_cast<const CRITICAL_SECTION* const*>(peb + 0xA0) : nullptr;
  return lock && reinterpret_cast<uintptr_t>(lock->OwningThread) == GetCurrentThreadId();
}

bool ThreadStartersNoted() {
  if (g_startersNoted) return true;
  if (!g_startersDone || HoldsLoaderLock()) return false;
  return WaitForSingleObject(g_startersDone, kStartersWaitMs) == WAIT_OBJECT_0;
}

bool InThreadStarter(uintptr_t address) {
  if (!g_startersNoted && !InStarterModule(address)) return false;
  if (!ThreadStartersNoted()) return false;
  for (const crashkit::TFunctionInfo& info : g_threadStarters)
    for (const crashkit::TCodeArea& area : info.CodeAreas)
      if (address >= area.Begin && address <= area.End) return true;
  return false;
}

// Whether the word is a return address from a call of one of the run-time's
// thread-starting routines (a direct call, or one through an import slot).
bool ReturnsFromThreadStarter(uintptr_t address) {
  if (address < 0x10000) return false;
  uint8_t code[6] = {};
  if (!crashkit::GuardedRead(reinterpret_cast<const void*>(address - 6), code, sizeof code)) return false;
  uintptr_t target = 0;
  if (!ThreadStartersNoted()) return false;
  if (code[1] == 0xE8) {
    int32_t displacement = 0;
    std::memcpy(&displacement, code + 2, sizeof displacement);
    target = address + displacement;
  } else if (code[0] == 0xFF && code[1] == 0x15) {
    uintptr_t slot = 0;
    std::memcpy(&slot, code + 2, sizeof slot);
    if (!crashkit::GuardedRead(reinterpret_cast<const void*>(slot), &target, sizeof target)) return false;
  }
  for (const crashkit::TFunctionInfo& info : g_threadStarters)
    if (target && target == info.EntryPoint) return true;
  return false;
}

// The return address `skip` frames up the frame-pointer chain from the
// given frame; while that lies inside one of the run-time's thread-starting
// routines, the next frame's: the creator is the code that asked for the
// thread, in whichever module. Those routines are not all built with frame
// pointers: where the chain leaves the stack, the stack is searched upwards
// for the return address of a call of such a routine.
const void* CreatorAddress(const void* frame, int skip) {
  uintptr_t stackEnd = 0;
  asm("movl %%fs:4, %0" : "=r"(stackEnd));  // the thread's stack base
  constexpr uintptr_t kSearched = 4096;
  uintptr_t current = reinterpret_cast<uintptr_t>(frame), returnAddress = 0;
  for (int level = 0; current && current + 8 <= stackEnd && level < skip + 8; ++level) {
    struct {
      uintptr_t next;
      uintptr_t returnAddress;
    } link{};
    if (!crashkit::GuardedRead(reinterpret_cast<const void*>(current), &link, sizeof link)) break;
    if (level >= skip - 1) {
      returnAddress = link.returnAddress;
      if (!InThreadStarter(returnAddress)) break;
      if (link.next <= current || link.next + 8 > stackEnd) {
        for (uintptr_t slot = current + 8; slot + 4 <= stackEnd && slot < current + kSearched; slot += 4) {
          uintptr_t word = 0;
          if (!crashkit::GuardedRead(reinterpret_cast<const void*>(slot), &word, sizeof word)) break;
          if (!InThreadStarter(word) && ReturnsFromThreadStarter(word)) return reinterpret_cast<const void*>(word);
        }
        break;
      }
    }
    current = link.next;
  }
  return reinterpret_cast<const void*>(returnAddress);
}

TStartRecord* NewStartRecord(LPTHREAD_START_ROUTINE function, void* parameter) {
  return new (std::nothrow) TStartRecord{function, parameter};
}

// Takes the function and parameter over and frees the record.
TStartRecord TakeStartRecord(void* record) {
  auto* start = static_cast<TStartRecord*>(record);
  const TStartRecord copy = *start;
  delete start;
  return copy;
}

__attribute__((noinline)) DWORD RunGuarded(const TStartRecord& start) {
  try {
    return CallThreadFunction(reinterpret_cast<const void*>(start.function), start.parameter);
  } catch (...) {
    CatchException(ckNormal, CurrentExceptionObject(), CurrentExceptionAddress(), true, 0, 0, nullptr,
                   eoThreadFunction, nullptr, nullptr, nullptr);
    return 0xFFFFFFFF;
  }
}

// Starts the thread suspended, so its entry is in the list before it runs.
HANDLE StartThread(HANDLE process, SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize,
                   LPTHREAD_START_ROUTINE function, void* parameter, DWORD flags, DWORD* threadId,
                   const void* creator) {
  TStartRecord* start = NewStartRecord(function, parameter);
  DWORD id = 0;
  HANDLE thread = nullptr;
  const DWORD suspended = flags | CREATE_SUSPENDED;
  if (!start) {
    // Without memory the thread starts unguarded.
    thread = process ? reinterpret_cast<CreateRemoteThreadProc>(g_createRemoteThread)(
                           process, attributes, stackSize, function, parameter, flags, &id)
                     : reinterpret_cast<CreateThreadProc>(g_createThread)(attributes, stackSize, function, parameter,
                                                                          flags, &id);
  } else {
    thread = process ? reinterpret_cast<CreateRemoteThreadProc>(g_createRemoteThread)(
                           process, attributes, stackSize, GuardedThreadEntry, start, suspended, &id)
                     : reinterpret_cast<CreateThreadProc>(g_createThread)(attributes, stackSize, GuardedThreadEntry,
                                                                          start, suspended, &id);
    if (!thread) {
      const DWORD error = GetLastError();
      delete start;
      SetLastError(error);
    } else {
      StoreThreadEntry(id, thread, "", GetCurrentThreadId(), creator, "");
      if (!(flags & CREATE_SUSPENDED)) ResumeThread(thread);
    }
  }
  if (threadId) *threadId = id;
  return thread;
}

}  // namespace

__attribute__((noinline)) uint32_t CallThreadFunction(const void* function, void* parameter) {
  uint32_t result;
  // The stack pointer is taken back afterwards: a function that left its
  // parameter on the stack, or took more than one, leaves no trace.
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "pushl %[parameter]\n\t"
      "calll *%[function]\n\t"
      "movl %%esi, %%esp\n\t"
      : "=&a"(result)
      : [function] "r"(function), [parameter] "r"(parameter)
      : "ecx", "edx", "esi", "memory", "cc");
  return result;
}

__attribute__((noinline)) HANDLE WINAPI CreateThreadHook(SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize,
                                                         LPTHREAD_START_ROUTINE function, void* parameter, DWORD flags,
                                                         DWORD* threadId) {
  return StartThread(nullptr, attributes, stackSize, function, parameter, flags, threadId,
                     CreatorAddress(__builtin_frame_address(0), 1));
}

__attribute__((noinline)) HANDLE WINAPI CreateRemoteThreadHook(HANDLE process, SECURITY_ATTRIBUTES* attributes,
                                                               SIZE_T stackSize, LPTHREAD_START_ROUTINE function,
                                                               void* parameter, DWORD flags, DWORD* threadId) {
  return StartThread(process, attributes, stackSize, function, parameter, flags, threadId,
                     CreatorAddress(__builtin_frame_address(0), 2));
}

__attribute__((noinline)) BOOL WINAPI QueueWorkItemHook(LPTHREAD_START_ROUTINE function, void* context, ULONG flags) {
  auto queue = reinterpret_cast<QueueUserWorkItemProc>(g_queueWorkItem);
  TStartRecord* start = NewStartRecord(function, context);
  if (!start) return queue(function, context, flags);
  if (queue(GuardedWorkItemEntry, start, flags)) return TRUE;
  const DWORD error = GetLastError();
  delete start;
  SetLastError(error);
  return FALSE;
}

__attribute__((noinline)) DWORD WINAPI GuardedThreadEntry(void* startRecord) {
  const DWORD result = RunGuarded(TakeStartRecord(startRecord));
  StoreThreadEntry(GetCurrentThreadId(), nullptr, "", 0, nullptr, "");
  DropThreadRecord();
  return result;
}

__attribute__((noinline)) DWORD WINAPI GuardedWorkItemEntry(void* startRecord) {
  return RunGuarded(TakeStartRecord(startRecord));
}

__attribute__((noinline)) BOOL WINAPI GetMessageHookA(MSG* msg, HWND window, UINT first, UINT last) {
  PauseIfRequested();
  return reinterpret_cast<GetMessageProc>(g_getMessageA)(msg, window, first, last);
}

__attribute__((noinline)) BOOL WINAPI PeekMessageHookA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  PauseIfRequested();
  return reinterpret_cast<PeekMessageProc>(g_peekMessageA)(msg, window, first, last, remove);
}

__attribute__((noinline)) BOOL WINAPI GetMessageHookW(MSG* msg, HWND window, UINT first, UINT last) {
  PauseIfRequested();
  return reinterpret_cast<GetMessageProc>(g_getMessageW)(msg, window, first, last);
}

__attribute__((noinline)) BOOL WINAPI PeekMessageHookW(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  PauseIfRequested();
  return reinterpret_cast<PeekMessageProc>(g_peekMessageW)(msg, window, first, last, remove);
}

void PrepareThreadHooks() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  NoteStarterModules();
  g_startersDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = g_startersDone ? CreateThread(nullptr, 0, NoteThreadStartersThread, nullptr, 0, &id) : nullptr;
  if (!thread) {
    ReporterLog(std::string("the thread-starting routines are noted at once: ") +
                (g_startersDone ? "CreateThread" : "CreateEventA") + " failed, error " + std::to_string(GetLastError()));
    NoteThreadStarters();
    return;
  }
  NameThreadEntry(id, "-");
  CloseHandle(thread);
}

bool InstallThreadHooks() {
  if (g_threadHooksInstalled) return true;
  PrepareThreadHooks();
  bool complete = true;
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  void* createThread = kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, "CreateThread")) : nullptr;
  void* createRemoteThread = kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, "CreateRemoteThread")) : nullptr;
  // On NT, kernel32's own CreateThread may call CreateRemoteThread: then
  // that call is redirected and every creation passes the hook.
  if (!crashkit::GetOsInfo().IsWin9x && createThread && createRemoteThread &&
      RedirectInnerCall(createThread, createRemoteThread, reinterpret_cast<const void*>(&CreateRemoteThreadHook))) {
    g_createRemoteThread = createRemoteThread;
  } else {
    HookImport("kernel32.dll", "CreateThread", nullptr, reinterpret_cast<const void*>(&CreateThreadHook),
               &g_createThread);
    complete = g_createThread != nullptr;
  }
  HookImport("kernel32.dll", "QueueUserWorkItem", nullptr, reinterpret_cast<const void*>(&QueueWorkItemHook),
             &g_queueWorkItem);
  if (!g_queueWorkItem) complete = false;
  g_threadHooksInstalled = true;
  return complete;
}

void RemoveThreadHooks() {
  if (!g_threadHooksInstalled) return;
  g_threadHooksInstalled = false;
  // The thread noting the ranges runs this module's code.
  if (g_startersDone && WaitForSingleObject(g_startersDone, kStartersWaitMs) != WAIT_OBJECT_0)
    ReporterLog("the thread-starting routines were still being noted when the hooks were removed");
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  void* createThread = kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, "CreateThread")) : nullptr;
  if (!(g_createRemoteThread &&
        RedirectInnerCall(createThread, reinterpret_cast<const void*>(&CreateRemoteThreadHook), g_createRemoteThread)))
    UnhookImport(nullptr, &g_createThread, reinterpret_cast<const void*>(&CreateThreadHook));
  g_createRemoteThread = nullptr;
  UnhookImport(nullptr, &g_queueWorkItem, reinterpret_cast<const void*>(&QueueWorkItemHook));
}

void HookMessageRetrieval() {
  HookImport("user32.dll", "GetMessageA", nullptr, reinterpret_cast<const void*>(&GetMessageHookA), &g_getMessageA);
  HookImport("user32.dll", "PeekMessageA", nullptr, reinterpret_cast<const void*>(&PeekMessageHookA), &g_peekMessageA);
  HookImport("user32.dll", "GetMessageW", nullptr, reinterpret_cast<const void*>(&GetMessageHookW), &g_getMessageW);
  HookImport("user32.dll", "PeekMessageW", nullptr, reinterpret_cast<const void*>(&PeekMessageHookW), &g_peekMessageW);
}

void UnhookMessageRetrieval() {
  UnhookImport(nullptr, &g_getMessageA, reinterpret_cast<const void*>(&GetMessageHookA));
  UnhookImport(nullptr, &g_peekMessageA, reinterpret_cast<const void*>(&PeekMessageHookA));
  UnhookImport(nullptr, &g_getMessageW, reinterpret_cast<const void*>(&GetMessageHookW));
  UnhookImport(nullptr, &g_peekMessageW, reinterpret_cast<const void*>(&PeekMessageHookW));
}

}  // namespace crashreport
