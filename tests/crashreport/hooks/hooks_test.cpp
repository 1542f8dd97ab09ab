// The reporter's hooks in a test process: code patches and their undo,
// import hooks reaching a second module, the texts of operating-system
// exceptions, thread functions of any calling convention, processor faults
// caught as C++ exceptions, and exceptions the program handles itself seen
// by hidden-exception handlers.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/vedBase.h"
#include "debuginfo/debug_map.h"
#include "catching/vedCatch.h"
#include "hooks/vedHooks.h"

namespace {

using namespace crashreport;

// Three routines whose results for the input 2 differ (3, 200 and -2), so each test can tell from
// one call which body ran.
__attribute__((noinline)) int Original(int x) { return x + 1; }
__attribute__((noinline)) int Replacement(int x) { return x * 100; }
__attribute__((noinline)) int Intruder(int x) { return -x; }
// Calls go through this volatile pointer so the compiler can neither inline Original nor fold its
// result: each call really enters Original's bytes as they stand after a patch or revert.
int (*volatile g_original)(int) = Original;

// Formats an address as '$' and lowercase hex without leading zeros, the form the reporter's
// messages use; 0x1234 gives "$1234". Sixteen chars hold '$', up to eight digits and the
// terminator.
std::string Hex(const void* p) {
  char text[16];
  snprintf(text, sizeof text, "$%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

// The patch makes Original's entry jump to Replacement, so Original(2) gives 200 instead of 3;
// RevertCodePatches restores the saved bytes and the result is 3 again.
TEST(CodePatch, JumpPatchAndRevert) {
  ASSERT_TRUE(WriteJumpPatch(reinterpret_cast<void*>(&Original), reinterpret_cast<const void*>(&Replacement)));
  EXPECT_EQ(g_original(2), 200);
  // The same bytes again: nothing to write.
  EXPECT_FALSE(WriteJumpPatch(reinterpret_cast<void*>(&Original), reinterpret_cast<const void*>(&Replacement)));
  RevertCodePatches();
  EXPECT_EQ(g_original(2), 3);
}

TEST(CodePatch, RevertLeavesBytesChangedSince) {
  // Five bytes: the length of the relative jump a patch writes, kept here to put Original back by
  // hand at the end.
  uint8_t before[5];
  std::memcpy(before, reinterpret_cast<const void*>(&Original), 5);
  ASSERT_TRUE(WriteJumpPatch(reinterpret_cast<void*>(&Original), reinterpret_cast<const void*>(&Replacement)));
  // Someone else patches the routine again.
  uint8_t jump[5] = {0xE9};
  // A relative jump counts from the end of its five-byte instruction: were Original at 0x401000
  // and Intruder at 0x401200, the displacement would be 0x401200 - 0x401005 = 0x1FB.
  const int32_t displacement = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&Intruder) -
                                                    (reinterpret_cast<uintptr_t>(&Original) + 5));
  std::memcpy(jump + 1, &displacement, 4);
  DWORD old = 0;
  // Code pages are not writable as mapped; old keeps the previous protection for the restore
  // below.
  ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(&Original), 5, PAGE_EXECUTE_READWRITE, &old));
  std::memcpy(reinterpret_cast<void*>(&Original), jump, 5);
  RevertCodePatches();
  // The revert saw bytes that are no longer its own patch and left them: the intruder's jump still
  // runs.
  EXPECT_EQ(g_original(2), -2);
  // The test itself undoes the intruder's jump, then puts the protection back and flushes the
  // instruction cache so the processor does not run stale code bytes.
  std::memcpy(reinterpret_cast<void*>(&Original), before, 5);
  VirtualProtect(reinterpret_cast<void*>(&Original), 5, old, &old);
  FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(&Original), 5);
  EXPECT_EQ(g_original(2), 3);
}

// Given a stub that only jumps through a pointer slot, WriteJumpPatch leaves the stub's six bytes
// as they are and patches the routine the slot leads to, so both the stub and Original reach
// Replacement.
TEST(CodePatch, IndirectJumpIsFollowedToItsTarget) {
  // A stub "jmp [slot]" whose slot leads to Original.
  auto* stub = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(stub, nullptr);
  // The slot lies at offset 8, past the six-byte instruction; its absolute 32-bit address fills
  // the instruction's bytes 2 to 5.
  auto** slot = reinterpret_cast<const void**>(stub + 8);
  *slot = reinterpret_cast<const void*>(&Original);
  stub[0] = 0xFF;
  stub[1] = 0x25;
  std::memcpy(stub + 2, &slot, 4);
  uint8_t stubBefore[6];
  std::memcpy(stubBefore, stub, 6);
  ASSERT_TRUE(WriteJumpPatch(stub, reinterpret_cast<const void*>(&Replacement)));
  EXPECT_EQ(std::memcmp(stub, stubBefore, 6), 0);
  EXPECT_EQ(g_original(3), 300);
  EXPECT_EQ(reinterpret_cast<int (*)(int)>(stub)(3), 300);
  RevertCodePatches();
  // After the revert Original is itself again: 3 + 1 = 4.
  EXPECT_EQ(g_original(3), 4);
  VirtualFree(stub, 0, MEM_RELEASE);
}

// noipa keeps each call a real call and each body unchanged, so Caller's code holds a call
// instruction to Callee for RedirectInnerCall to find.
__attribute__((noipa)) int Callee(int x) { return x + 5; }
__attribute__((noipa)) int OtherCallee(int x) { return x - 5; }
__attribute__((noipa)) int Caller(int x) { return Callee(x) * 2; }

// Only the call inside Caller is redirected: Caller(10) becomes (10 - 5) * 2 = 10 while a direct
// Callee(10) still gives 15. After the revert Caller(10) is (10 + 5) * 2 = 30.
TEST(CodePatch, InnerCallRedirected) {
  ASSERT_TRUE(RedirectInnerCall(reinterpret_cast<const void*>(&Caller), reinterpret_cast<const void*>(&Callee),
                                reinterpret_cast<const void*>(&OtherCallee)));
  EXPECT_EQ(Caller(10), 10);
  EXPECT_EQ(Callee(10), 15);
  // No call of that callee in the routine: nothing done.
  EXPECT_FALSE(RedirectInnerCall(reinterpret_cast<const void*>(&Caller), reinterpret_cast<const void*>(&Intruder),
                                 reinterpret_cast<const void*>(&OtherCallee)));
  RevertCodePatches();
  EXPECT_EQ(Caller(10), 30);
}

// Thread functions of other calling conventions and parameter counts.
DWORD __stdcall OneStd(void* p) { return reinterpret_cast<uintptr_t>(p) + 1; }
// __cdecl leaves the argument for the caller to pop, while the __stdcall ones pop their own, zero
// to four words; CallThreadFunction must leave the stack level for every one of them.
DWORD __cdecl OneCdecl(void* p) { return reinterpret_cast<uintptr_t>(p) + 2; }
DWORD __stdcall NoneStd() { return 7; }
DWORD __stdcall TwoStd(void* p, void*) { return reinterpret_cast<uintptr_t>(p) + 3; }
DWORD __stdcall FourStd(void* p, void*, void*, void*) { return reinterpret_cast<uintptr_t>(p) + 4; }

// Each function is called with 10 and adds its own offset, so 11 to 14, or 7 for the one without
// parameters.
TEST(ThreadFunction, AnyCallingConventionReturnsItsResult) {
  const struct {
    const void* function;
    uint32_t result;
  } cases[] = {
      {reinterpret_cast<const void*>(&OneStd), 11},  {reinterpret_cast<const void*>(&OneCdecl), 12},
      {reinterpret_cast<const void*>(&NoneStd), 7},  {reinterpret_cast<const void*>(&TwoStd), 13},
      {reinterpret_cast<const void*>(&FourStd), 14},
  };
  for (const auto& c : cases) {
    uint32_t before = 0, after = 0;
    // ESP read before and after the call must match: an argument left on the stack or one popped
    // too many would shift it.
    asm volatile("movl %%esp, %0" : "=r"(before));
    EXPECT_EQ(CallThreadFunction(c.function, reinterpret_cast<void*>(10)), c.result);
    asm volatile("movl %%esp, %0" : "=r"(after));
    EXPECT_EQ(before, after);
  }
}

// Builds a record as the system fills one for an access violation: ExceptionInformation[0] is the
// kind of access (0 read, 1 write, 8 execute) and [1] the address touched. parameters lets a case
// claim fewer entries than that.
EXCEPTION_RECORD Record(DWORD code, const void* address, ULONG_PTR access = 0, ULONG_PTR target = 0,
                        DWORD parameters = 2) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = code;
  record.ExceptionAddress = const_cast<void*>(address);
  record.NumberParameters = parameters;
  record.ExceptionInformation[0] = access;
  record.ExceptionInformation[1] = target;
  return record;
}

// An address inside a loaded module names that module and reads "Access violation"; an address in
// no module, such as 0x1234, reads "Access Violation" with no module. With fewer than two
// parameters the sentence about the access is left out.
TEST(OsException, MessagesByCode) {
  const void* inProgram = reinterpret_cast<const void*>(&Original);
  const void* nowhere = reinterpret_cast<const void*>(0x1234);
  const struct {
    EXCEPTION_RECORD record;
    std::string message;
  } cases[] = {
      {Record(EXCEPTION_ACCESS_VIOLATION, inProgram, 1, 0x10),
       "Access violation at address " + Hex(inProgram) + " in module 'crashreport_hook_tests.exe'. Write of address $10"},
      {Record(EXCEPTION_ACCESS_VIOLATION, nowhere, 0, 0), "Access Violation at address $1234. Read of address $0"},
      // A jump into memory without execute rights.
      {Record(EXCEPTION_ACCESS_VIOLATION, nowhere, 8, 0x10), "Access Violation at address $1234. Execution of address $10"},
      // Raised by a program with fewer parameters: what the access was is not known.
      {Record(EXCEPTION_ACCESS_VIOLATION, inProgram, 0, 0, 0),
       "Access violation at address " + Hex(inProgram) + " in module 'crashreport_hook_tests.exe'."},
      {Record(EXCEPTION_ACCESS_VIOLATION, inProgram, 1, 0, 1),
       "Access violation at address " + Hex(inProgram) + " in module 'crashreport_hook_tests.exe'."},
      {Record(EXCEPTION_ACCESS_VIOLATION, nowhere, 0, 0, 0), "Access Violation at address $1234."},
      {Record(EXCEPTION_INT_DIVIDE_BY_ZERO, inProgram), "Division by zero"},
      {Record(EXCEPTION_STACK_OVERFLOW, inProgram), "Stack overflow"},
      {Record(EXCEPTION_FLT_INEXACT_RESULT, inProgram), "Invalid floating point operation"},
      {Record(0xC0000135, inProgram), "External exception C0000135"},
  };
  // Each case's whole text must match, the trailing '.' included.
  for (const auto& c : cases) EXPECT_EQ(OsExceptionMessage(c.record), c.message);
}

// A module name holding printf-style placeholders must come out verbatim, '%p%s' included, in the
// message.
TEST(OsException, ModuleNameWithPlaceholdersIsTakenAsItStands) {
  ASSERT_TRUE(CopyFileA("hooks_dll.dll", "hooks%p%s.dll", FALSE)) << GetLastError();
  HMODULE module = LoadLibraryA("hooks%p%s.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  // A 32-bit stdcall export may carry its argument size (4 bytes for one pointer) in its name; the
  // plain name is the fallback.
  const void* code = reinterpret_cast<const void*>(GetProcAddress(module, "DllGetMessage@4"));
  if (!code) code = reinterpret_cast<const void*>(GetProcAddress(module, "DllGetMessage"));
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(OsExceptionMessage(Record(EXCEPTION_ACCESS_VIOLATION, code, 0, 8)),
            "Access violation at address " + Hex(code) + " in module 'hooks%p%s.dll'. Read of address $8");
  FreeLibrary(module);
  // The copy is deleted only after FreeLibrary, since a loaded image's file cannot be removed.
  DeleteFileA("hooks%p%s.dll");
}

// --- processor faults ------------------------------------------------------------

volatile int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;
volatile int g_quotient = 0;
const void* g_faultAddress = nullptr;

__attribute__((noinline)) void WriteThroughNull() {
  // Stores the address of local label 1, set just before the faulting store, into g_faultAddress.
  // The store's instruction may follow a load of g_nowhere, hence the 16-byte window the tests
  // allow.
  asm volatile("movl $1f, %0\n1:" : "=m"(g_faultAddress));
  *g_nowhere = 5;
}

// Set up once for the suite: the thread-name buffer, the handler thread and the run-time hooks,
// with which the Faults tests expect processor faults to arrive as C++ exceptions. Teardown undoes
// them in reverse order.
class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    OpenThreadNameBuffer();
    ASSERT_TRUE(StartHandlerThread());
    ASSERT_TRUE(InstallRunTimeHooks()) << LastHookError();
  }
  static void TearDownTestSuite() {
    RemoveRunTimeHooks();
    StopHandlerThread();
  }
};

TEST_F(Faults, AFaultIsCaughtAsAnExceptionWhereItHappened) {
  // Two rounds: after one fault has been caught, the next fault must also come out as an
  // exception.
  for (int round = 0; round < 2; ++round) {
    try {
      WriteThroughNull();
      ADD_FAILURE() << "no fault";
    } catch (const EAccessViolation& error) {
      // 1 is a write access, matching the "Write of address $0" text.
      EXPECT_EQ(error.Record().ExceptionInformation[0], 1u);
      EXPECT_NE(std::string(error.what()).find("Write of address $0"), std::string::npos) << error.what();
      // The raise point is the faulting instruction.
      const uintptr_t at = reinterpret_cast<uintptr_t>(CurrentExceptionAddress());
      const uintptr_t expected = reinterpret_cast<uintptr_t>(g_faultAddress);
      // The recorded raise point must lie within 16 bytes after the label, that is, at the store
      // itself and not at some frame of the reporter.
      EXPECT_TRUE(at >= expected && at < expected + 16) << Hex(CurrentExceptionAddress()) << " " << Hex(g_faultAddress);
    }
  }
  // A fault inside the try block's own function, and a division.
  bool caught = false;
  try {
    // The fault is in this same function, so the catch is in the very frame that faulted, not in a
    // caller.
    caught = *g_nowhere == 1;
  } catch (const EExternal&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  caught = false;
  try {
    // Integer division by a volatile zero cannot be folded away, so the division instruction runs
    // and faults.
    g_quotient = 7 / g_zero;
  } catch (const EDivByZero& error) {
    caught = true;
    EXPECT_STREQ(error.what(), "Division by zero");
  }
  EXPECT_TRUE(caught);
}

TEST_F(Faults, ThreadNamesReachTheThreadList) {
  ULONG_PTR info[4] = {0x1000, reinterpret_cast<ULONG_PTR>("named here"), 0xFFFFFFFF, 0};
  // The hooks take the name from the second word of the information and record it for this thread;
  // ThreadLabel's text must then start with it.
  RaiseException(0x406D1388, 0, 4, info);
  EXPECT_EQ(ThreadLabel(GetCurrentThreadId(), true).rfind("named here", 0), 0u) << ThreadLabel(GetCurrentThreadId(), true);
  // Clears this thread's entry so later tests find no label left from here.
  StoreThreadEntry(GetCurrentThreadId(), nullptr, "", 0, nullptr, "");
}

// In the unnamed namespace: its type record is marked as local.
struct ESampleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::atomic<int> g_hidden{0};
std::string g_hiddenClass;
uint32_t g_hiddenEip = 0;

// Records how many hidden exceptions arrived, the class of the last one, and its EIP from the
// saved thread context, 0 when there is none.
void CountHidden(IMEException* exception, bool&) {
  ++g_hidden;
  g_hiddenClass = exception->CaughtClassName();
  const CONTEXT* context = exception->ThreadContext();
  g_hiddenEip = context ? context->Eip : 0;
}

// Reports the program makes itself end here (no output).
void TakeOver(IMEException*, bool& handled) { handled = true; }

// The throw before registration counts nothing; after registration each exception the program
// handles counts once, a rethrow as the same exception, and one the program reports itself with
// CatchException not at all.
TEST_F(Faults, ExceptionsTheProgramHandlesReachHiddenHandlersOnce) {
  g_hidden = 0;
  try {
    throw ESampleError("nobody listens");
  } catch (const std::exception&) {
  }
  RegisterExceptionHandler(hkHidden, hmHandlerThread, 0, CountHidden);
  RegisterExceptionHandler(hkException, hmHandlerThread, 1, TakeOver);
  try {
    throw ESampleError("handled");
  } catch (const std::exception&) {
  }
  EXPECT_EQ(g_hidden.load(), 1);
  EXPECT_EQ(g_hiddenClass, "ESampleError");
  // A nonzero EIP shows the thread context was captured.
  EXPECT_NE(g_hiddenEip, 0u) << "the registers where it was thrown";
  // Rethrown from the inner block, handled by the outer one.
  try {
    try {
      throw ESampleError("rethrown");
    } catch (...) {
      throw;
    }
  } catch (...) {
  }
  // 2, not 3: the rethrown exception is the same one and is counted only once.
  EXPECT_EQ(g_hidden.load(), 2);
  // Reported by the program itself: not reported again.
  try {
    throw ESampleError("reported");
  } catch (const std::exception& error) {
    CatchException(ckNormal, &error, nullptr, true, 0, 0, nullptr, eoShowException, nullptr, nullptr, nullptr);
  }
  // Still 2: passed to CatchException, it goes the report's way and not to the hidden handlers.
  EXPECT_EQ(g_hidden.load(), 2);
  try {
    WriteThroughNull();
  } catch (const EAccessViolation&) {
  }
  EXPECT_EQ(g_hidden.load(), 3);
  EXPECT_EQ(g_hiddenClass, "EAccessViolation");
  // The registers of the fault: its instruction follows the label.
  const uintptr_t label = reinterpret_cast<uintptr_t>(g_faultAddress);
  // For a processor fault, the context's EIP is the faulting instruction, within 16 bytes after
  // the label.
  EXPECT_TRUE(g_hiddenEip >= label && g_hiddenEip < label + 16) << g_hiddenEip << " " << label;
  // Unregistered here so the later tests in the suite do not see these handlers.
  UnregisterExceptionHandler(hkException, TakeOver);
  UnregisterExceptionHandler(hkHidden, CountHidden);
}

// Hidden-exception handlers: each one is asked; the exception goes on to a
// report only when one of them lets it go (clears handled).
std::atomic<int> g_hiddenAsked{0};
std::atomic<int> g_reported{0};
bool g_letGo = false;
void KeepHidden(IMEException*, bool&) { ++g_hiddenAsked; }
// Clears handled only in the second round; a cleared handled is what sends the exception on to a
// report.
void MaybeLetGo(IMEException*, bool& handled) {
  ++g_hiddenAsked;
  if (g_letGo) handled = false;
}
// Counts the report and marks it handled, so nothing is shown.
void CountReport(IMEException*, bool& handled) {
  ++g_reported;
  handled = true;
}

TEST_F(Faults, AHiddenExceptionIsReportedOnlyWhenAHandlerLetsItGo) {
  RegisterExceptionHandler(hkHidden, hmHandlerThread, 0, KeepHidden);
  RegisterExceptionHandler(hkHidden, hmHandlerThread, 0, MaybeLetGo);
  RegisterExceptionHandler(hkException, hmHandlerThread, 1, CountReport);
  // Round false: both hidden handlers are asked (2) and nothing is reported. Round true: both are
  // still asked, and then exactly one report follows.
  for (const bool letGo : {false, true}) {
    g_letGo = letGo;
    g_hiddenAsked = 0;
    g_reported = 0;
    try {
      throw ESampleError("handled by the program");
    } catch (const std::exception&) {
    }
    EXPECT_EQ(g_hiddenAsked.load(), 2) << "let go " << letGo;
    EXPECT_EQ(g_reported.load(), letGo ? 1 : 0) << "let go " << letGo;
  }
  UnregisterExceptionHandler(hkException, CountReport);
  UnregisterExceptionHandler(hkHidden, MaybeLetGo);
  UnregisterExceptionHandler(hkHidden, KeepHidden);
}

// A program without a settings resource has no shared settings block: an
// exception's own values are kept all the same.
TEST(ExceptionSettings, OwnValuesWithoutAnySettingsResource) {
  TExceptionParams params;
  params.settings = MakeModuleSettings(GetModuleHandleA(nullptr));
  // With no settings resource the exception keeps its values on itself.
  NVRef<IMEException> exception = CreateExceptionObject(params);
  ASSERT_TRUE(exception);
  EXPECT_TRUE(exception->AutoSave());  // the default
  // The setters return true when the value was stored; the getter then gives it back.
  EXPECT_TRUE(exception->SetAutoSave(false));
  EXPECT_FALSE(exception->AutoSave());
  EXPECT_TRUE(exception->SetMailAddr("own@example.org"));
  EXPECT_EQ(exception->MailAddr(), "own@example.org");
}

// --- the creator of a thread ------------------------------------------------------------

std::atomic<DWORD> g_startedId{0};
HANDLE g_mayEnd = nullptr;
// Publishes its id, then blocks on g_mayEnd so the thread stays alive while its creator is looked
// up.
DWORD WINAPI NoteIdAndWait(void*) {
  g_startedId = GetCurrentThreadId();
  WaitForSingleObject(g_mayEnd, INFINITE);
  return 0;
}

// The code that asked for the thread, while the thread runs: its module and
// the public it lies in.
std::pair<HMODULE, std::string> CreatorOfStartedThread() {
  while (!g_startedId) Sleep(1);
  // ThreadLabel's third argument receives the address of the code that created the thread, or
  // stays null when none is known.
  const void* creator = nullptr;
  ThreadLabel(g_startedId, true, &creator);
  HMODULE module = nullptr;
  // The unchanged-refcount flag leaves the module's load count alone, so no FreeLibrary is owed.
  // With a null creator the module comes back null.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<const char*>(creator), &module);
  std::string file, unit, name;
  int32_t line = 0;
  uint32_t at = 0;
  // DebugInfoOfAddress fills name with the public symbol holding the creator address; skipped when
  // there is no address, so name stays empty.
  if (creator) crashkit::DebugInfoOfAddress(creator, file, unit, line, at, name);
  return {module, name};
}

// The creator is the code that asked for the thread: the DLL's export for a thread it starts, and
// the program's own code, not the library's thread-starting routines, for a std::thread.
TEST_F(Faults, AThreadsCreatorIsTheCodeThatAskedForIt) {
  HMODULE dll = LoadLibraryA("hooks_dll.dll");
  ASSERT_NE(dll, nullptr) << GetLastError();
  using DllStartThreadProc = HANDLE(WINAPI*)(LPTHREAD_START_ROUTINE, void*);
  auto dllStartThread = reinterpret_cast<DllStartThreadProc>(GetProcAddress(dll, "DllStartThread@8"));
  if (!dllStartThread) dllStartThread = reinterpret_cast<DllStartThreadProc>(GetProcAddress(dll, "DllStartThread"));
  ASSERT_NE(dllStartThread, nullptr);
  // The hooks reach the import tables of a module loaded since.
  RemoveThreadHooks();
  InstallThreadHooks();
  g_mayEnd = CreateEventA(nullptr, TRUE, FALSE, nullptr);

  g_startedId = 0;
  // The DLL's CreateThread call, reached through its own import, must be seen by the reinstalled
  // hooks.
  HANDLE fromDll = dllStartThread(NoteIdAndWait, nullptr);
  ASSERT_NE(fromDll, nullptr);
  EXPECT_EQ(CreatorOfStartedThread().first, dll) << "a thread the library started";

  g_startedId = 0;
  std::thread standard(NoteIdAndWait, nullptr);
  const auto [module, name] = CreatorOfStartedThread();
  EXPECT_EQ(module, GetModuleHandleA(nullptr));
  for (const char* starter : {"pthread_create", "_M_start_thread", "_beginthread"})
    EXPECT_EQ(name.find(starter), std::string::npos) << name;

  // Both threads wait on g_mayEnd; they are joined and waited for before the event is closed and
  // the DLL unloaded.
  SetEvent(g_mayEnd);
  standard.join();
  WaitForSingleObject(fromDll, INFINITE);
  CloseHandle(fromDll);
  CloseHandle(g_mayEnd);
  FreeLibrary(dll);
}

// --- import slots ----------------------------------------------------------------------

using DllGetMessageProc = BOOL(WINAPI*)(MSG*);
// 7 is a result the real GetMessageA would not give for this call, so a 7 shows the fake ran.
BOOL WINAPI FakeGetMessage(MSG*, HWND, UINT, UINT) { return 7; }

// Every region of the module's image with its protection.
std::vector<std::pair<uintptr_t, DWORD>> ImageProtection(HMODULE module) {
  // Walks the regions from the module's base while they belong to the same allocation, recording
  // each region's start and protection.
  std::vector<std::pair<uintptr_t, DWORD>> regions;
  MEMORY_BASIC_INFORMATION info;
  for (auto at = reinterpret_cast<const char*>(module);
       VirtualQuery(at, &info, sizeof info) == sizeof info && info.AllocationBase == module; at += info.RegionSize)
    regions.emplace_back(reinterpret_cast<uintptr_t>(info.BaseAddress), info.Protect);
  return regions;
}

// Retargeting finds the DLL's GetMessageA slot, swaps it to the fake and back, and leaves every
// region's protection as it was before.
TEST(ImportSlots, RetargetedBothWaysWithProtectionRestored) {
  HMODULE module = LoadLibraryA("hooks_dll.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  auto dllGetMessage = reinterpret_cast<DllGetMessageProc>(GetProcAddress(module, "DllGetMessage@4"));
  if (!dllGetMessage) dllGetMessage = reinterpret_cast<DllGetMessageProc>(GetProcAddress(module, "DllGetMessage"));
  ASSERT_NE(dllGetMessage, nullptr);
  const void* real = reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetMessageA"));
  const void* fake = reinterpret_cast<const void*>(&FakeGetMessage);
  const auto before = ImageProtection(module);

  // 0: no slot holds the fake yet, so nothing changes.
  EXPECT_EQ(RetargetImportSlots(module, fake, real), 0);  // no slot holds it yet
  // The DLL imports GetMessageA into exactly one slot.
  EXPECT_EQ(RetargetImportSlots(module, real, fake), 1);
  EXPECT_EQ(ImageProtection(module), before);
  MSG msg{};
  EXPECT_EQ(dllGetMessage(&msg), 7);

  EXPECT_EQ(RetargetAllImportSlots({module}, fake, real), 1);
  EXPECT_EQ(ImageProtection(module), before);
  // With the real routine back, a posted WM_USER is retrieved and GetMessageA returns 1.
  PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
  EXPECT_EQ(dllGetMessage(&msg), 1);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  FreeLibrary(module);
}

// A module image made in memory: headers, an import directory of the
// given descriptors (each with one slot holding its value), the slots
// after the directory's end when the directory is said to be shorter.
class TFakeImage {
 public:
  // Layout: DOS header at 0, NT headers at 0x80, descriptors at 0x400, slot tables from 0x1000,
  // all in 0x2000 bytes.
  static constexpr uint32_t kSize = 0x2000, kDirectory = 0x400, kSlots = 0x1000;

  // Each descriptor: its slot table's offset.
  TFakeImage(const std::vector<uint32_t>& slotTables, uint32_t directorySize, const void* value)
      : base_(static_cast<uint8_t*>(VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {
    // Committed pages come zero-filled, so fields not set below stay 0. On failure base_ is null
    // and Module() returns null, which the test checks.
    if (!base_) return;
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base_);
    dos->e_magic = IMAGE_DOS_SIGNATURE;
    dos->e_lfanew = 0x80;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base_ + 0x80);
    nt->Signature = IMAGE_NT_SIGNATURE;
    nt->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
    nt->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    nt->OptionalHeader.SizeOfImage = kSize;
    nt->OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = {kDirectory, directorySize};
    auto* descriptors = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base_ + kDirectory);
    for (size_t i = 0; i < slotTables.size(); ++i) {
      // Every descriptor gets the same nonzero Name.
      descriptors[i].Name = 0x300;
      descriptors[i].FirstThunk = slotTables[i];
      // Only the first entry of each slot table is written, holding value.
      std::memcpy(base_ + slotTables[i], &value, sizeof value);
    }
  }
  ~TFakeImage() {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
  }
  // The image owns its allocation; a copy would free it twice.
  TFakeImage(const TFakeImage&) = delete;
  TFakeImage& operator=(const TFakeImage&) = delete;

  HMODULE Module() const { return reinterpret_cast<HMODULE>(base_); }
  // Reads the pointer stored at that offset of the image.
  const void* Slot(uint32_t offset) const {
    const void* value = nullptr;
    std::memcpy(&value, base_ + offset, sizeof value);
    return value;
  }

 private:
  uint8_t* base_;
};

// The import walk stops at a descriptor whose slot table lies beyond the
// end of the import directory, also when that table lies inside the image:
// the descriptors after it are not read.
TEST(ImportSlots, TheWalkStopsAtASlotTableBeyondTheImportDirectory) {
  const void* old = reinterpret_cast<const void*>(&Original);
  const void* replacement = reinterpret_cast<const void*>(&Replacement);
  // Slot tables at 0x1000, 0x1100 and 0x1200, all inside the 0x2000-byte image.
  constexpr uint32_t kInside = TFakeImage::kSlots, kBeyond = TFakeImage::kSlots + 0x100,
                     kAfter = TFakeImage::kSlots + 0x200;
  const struct {
    const char* name;
    // Case one: 0x1210 - 0x400 = 0xE10, so the directory ends past all three tables and 3 slots
    // change. Case two: 0x1100 - 0x400 = 0xD00 ends it at 0x1100, where the second table starts;
    // the walk stops there after 1 slot, and the slot at 0x1200 keeps its old value.
    uint32_t directorySize;  // from the directory's start
    int retargeted;
  } cases[] = {
      {"the directory reaches past every slot table", kAfter + 0x10 - TFakeImage::kDirectory, 3},
      {"the second slot table lies beyond the directory", kBeyond - TFakeImage::kDirectory, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TFakeImage image({kInside, kBeyond, kAfter}, c.directorySize, old);
    ASSERT_NE(image.Module(), nullptr) << GetLastError();
    EXPECT_EQ(RetargetImportSlots(image.Module(), old, replacement), c.retargeted);
    EXPECT_EQ(image.Slot(kInside), replacement);
    EXPECT_EQ(image.Slot(kAfter), c.retargeted == 3 ? replacement : old);
  }
}

BOOL WINAPI FakeBeep(DWORD, DWORD) { return 7; }

// HookImport says whether the program's own jump stub was pointed to the
// replacement; the routine is hooked whether a stub is given or not.
TEST(ImportSlots, HookImportSaysWhetherTheOwnStubWasPatched) {
  void* real = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "Beep"));
  ASSERT_NE(real, nullptr);
  const void* fake = reinterpret_cast<const void*>(&FakeBeep);
  void* slot = real;
  void* const slotAddress = &slot;
  // A stub "jmp [slot]" whose slot holds the real Beep, as an import stub does.
  uint8_t stub[6] = {0xFF, 0x25};
  std::memcpy(stub + 2, &slotAddress, 4);
  const struct {
    void* stub;
    bool patched;
  } cases[] = {{stub, true}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patched);
    void* previous = nullptr;
    EXPECT_EQ(HookImport("kernel32.dll", "Beep", c.stub, fake, &previous), c.patched);
    // In both cases previous receives the routine that was hooked.
    EXPECT_EQ(previous, real);
    EXPECT_EQ(slot, c.patched ? fake : real);
    // A second hook of the same routine is refused.
    EXPECT_FALSE(HookImport("kernel32.dll", "Beep", c.stub, fake, &previous)) << "hooked already";
    UnhookImport(c.stub, &previous, fake);
    // UnhookImport clears previous and points the slot back to the real routine.
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(slot, real);
  }
}

// --- the main thread's wait for its report ------------------------------------------

// The main thread's message retrieval ends while it waits for its report:
// the quit comes back afterwards (with its code) for the program's own loop.
std::atomic<int> g_quitRetrievals{0};
BOOL g_retrievalResult = 0;
HANDLE g_retrievalSeen = nullptr;

// Counts each call and signals the event. For a result of 0 it also fills a WM_QUIT with code 5,
// as GetMessageA does when it retrieves a quit; -1 stands for a failed retrieval.
BOOL WINAPI QuittingGetMessage(MSG* msg, HWND, UINT, UINT) {
  ++g_quitRetrievals;
  if (g_retrievalResult == 0) {
    msg->message = WM_QUIT;
    msg->wParam = 5;
  }
  SetEvent(g_retrievalSeen);
  return g_retrievalResult;
}

// Holds the report until the waiting main thread has asked for a message.
void TakeOnceRetrieved(IMEException*, bool& handled) {
  // Holds the report up to 20 seconds, until the main thread's retrieval has run, then marks it
  // handled so nothing is shown.
  WaitForSingleObject(g_retrievalSeen, 20000);
  handled = true;
}

// Case {0, 5}: the retrieval ended with a quit of code 5 and that quit is posted again. Case {-1,
// 0}: the retrieval failed and a quit of code 0 is posted.
TEST_F(Faults, AnEndedMessageRetrievalDuringTheWaitPostsTheQuitAgain) {
  const void* real = reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetMessageA"));
  const void* fake = reinterpret_cast<const void*>(&QuittingGetMessage);
  g_retrievalSeen = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  RegisterExceptionHandler(hkException, hmHandlerThread, 1, TakeOnceRetrieved);
  const struct {
    BOOL result;
    WPARAM code;
  } cases[] = {{0, 5}, {-1, 0}};
  for (const auto& c : cases) {
    g_retrievalResult = c.result;
    g_quitRetrievals = 0;
    // The program's own import of GetMessageA must fill at least one slot, or the wait would never
    // reach the fake.
    ASSERT_GT(RetargetImportSlots(GetModuleHandleA(nullptr), real, fake), 0);
    try {
      throw ESampleError("while retrieval ends");
    } catch (const std::exception& error) {
      CatchException(ckNormal, &error, nullptr, true, 0, 0, nullptr, eoShowException, nullptr, nullptr, nullptr);
    }
    // The real routine goes back before the checks, so GetMessageA below is the real one.
    RetargetImportSlots(GetModuleHandleA(nullptr), fake, real);
    EXPECT_EQ(g_quitRetrievals.load(), 1) << "result " << c.result;
    MSG msg{};
    // Removes only the WM_QUIT, leaving other messages queued.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "result " << c.result;
    EXPECT_EQ(msg.wParam, c.code) << "result " << c.result;
    // The handler thread's wake-up call, which nothing retrieved here.
    EXPECT_EQ(GetMessageA(&msg, nullptr, WM_NULL, WM_NULL), 1);
  }
  UnregisterExceptionHandler(hkException, TakeOnceRetrieved);
  CloseHandle(g_retrievalSeen);
}

// --- message retrieval from another module ------------------------------------------

DllGetMessageProc g_dllGetMessage = nullptr;
std::atomic<int> g_retrieved{0};

DWORD WINAPI RetrievingWorker(void*) {
  MSG msg;
  while (g_dllGetMessage(&msg) > 0) ++g_retrieved;
  return 0;
}

bool WaitForCount(int count) {
  // Polls up to 600 times 50 ms, 30 seconds in all.
  for (int i = 0; i < 600 && g_retrieved < count; ++i) Sleep(50);
  return g_retrieved >= count;
}

TEST(MessageHooks, RetrievalInAnotherModulePassesThePausePoint) {
  g_retrieved = 0;
  OpenThreadNameBuffer();
  HMODULE module = LoadLibraryA("hooks_dll.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  g_dllGetMessage = reinterpret_cast<DllGetMessageProc>(GetProcAddress(module, "DllGetMessage@4"));
  if (!g_dllGetMessage) g_dllGetMessage = reinterpret_cast<DllGetMessageProc>(GetProcAddress(module, "DllGetMessage"));
  ASSERT_NE(g_dllGetMessage, nullptr);
  DWORD id = 0;
  // Created suspended so its entry is stored before it runs.
  HANDLE worker = CreateThread(nullptr, 0, RetrievingWorker, nullptr, CREATE_SUSPENDED, &id);
  ASSERT_NE(worker, nullptr);
  // Recorded as a thread of this program, so a pause applies to it.
  StoreThreadEntry(id, worker, "retriever", GetCurrentThreadId(), reinterpret_cast<const void*>(&RetrievingWorker), "");
  ResumeThread(worker);
  while (!PostThreadMessageA(id, WM_USER, 0, 0)) Sleep(10);
  ASSERT_TRUE(WaitForCount(1));

  // Without the hooks the worker does not notice a pause.
  PauseOwnThreads(true, 0);
  PostThreadMessageA(id, WM_USER, 0, 0);
  PostThreadMessageA(id, WM_USER, 0, 0);
  // Two more messages arrive despite the pause: 1 + 2 = 3.
  EXPECT_TRUE(WaitForCount(3));
  PauseOwnThreads(false, 0);

  HookMessageRetrieval();
  PauseOwnThreads(true, 0);
  // The retrieval under way since before the hook returns; the next one
  // passes the pause point and waits there.
  PostThreadMessageA(id, WM_USER, 0, 0);
  // The retrieval already blocked inside GetMessageA returns the fourth message without stopping.
  ASSERT_TRUE(WaitForCount(4));
  PostThreadMessageA(id, WM_USER, 0, 0);
  Sleep(500);
  // The fifth message waits while the worker sits at the pause point: the count stays 4 after 500
  // ms.
  EXPECT_EQ(g_retrieved.load(), 4);
  PauseOwnThreads(false, 0);
  // Ending the pause lets the worker take the fifth message.
  EXPECT_TRUE(WaitForCount(5));
  UnhookMessageRetrieval();

  // WM_QUIT ends the worker's loop; the DLL is unloaded only after the worker has ended and its
  // entry has been cleared.
  PostThreadMessageA(id, WM_QUIT, 0, 0);
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  StoreThreadEntry(id, nullptr, "", 0, nullptr, "");
  FreeLibrary(module);
}

}  // namespace
