// The exception object and its bug report. A worker raises and catches an
// exception and waits, as a catching thread waits for its report, while
// three other workers wait too; a thread of the test plays the reporter's
// handler thread, so the report completes in the background.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <memory>
#include <thread>

#include "test_support.h"
#include "catching/vedCatch.h"
#include "report/vedException.h"
#include "report/vedPlugins.h"
#include "report/vedReportText.h"

namespace crashreport {

// These classes feed the class-filter tests: EChildOfFilteredError derives from EFilteredError, so
// a filter naming the parent must also catch it.
struct ESampleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EFilteredError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EChildOfFilteredError : EFilteredError {
  using EFilteredError::EFilteredError;
};
struct EOtherError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace {

// --- a plug-in that holds the completion --------------------------------------------

struct Gate {
  // Manual-reset events: entered starts unset and tells a test the plug-in has been reached; open
  // starts set, so the plug-in passes through unless a test resets it first.
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE open = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ~Gate() {
    CloseHandle(entered);
    CloseHandle(open);
  }
};
Gate gate;

// Signals arrival, then blocks until the test opens the gate; only after that does its section get
// its text.
void GateText(std::string& text) {
  SetEvent(gate.entered);
  WaitForSingleObject(gate.open, INFINITE);
  text = "gate passed";
}
// A plug-in that, once let go, needs the loader lock, as the module look-ups
// of a completion do.
Gate loaderGate;
void LoaderText(std::string& text) {
  SetEvent(loaderGate.entered);
  WaitForSingleObject(loaderGate.open, INFINITE);
  // Loading a module takes the loader lock, so this step blocks while another thread holds it.
  FreeLibrary(LoadLibraryW(L"kernel32.dll"));
  text = "loader lock passed";
}
std::atomic<int> emptyCalls{0};
// Clears its text; a section whose text is empty is left out of the report, and the call count
// shows whether the completion reached this plug-in.
void EmptyText(std::string& text) {
  ++emptyCalls;
  text.clear();
}

// A static object, so the plug-ins are registered before any test runs, in the order gate, empty,
// loader.
struct RegisterTestPlugins {
  RegisterTestPlugins() {
    AddReportPlugin("gate", "holds the completion", GateText, true);
    AddReportPlugin("empty", "a section without text", EmptyText, true);
    AddReportPlugin("loader", "needs the loader lock", LoaderText, true);
  }
} registerTestPlugins;

// --- the synthetic exception ----------------------------------------------------

struct Crash {
  // Filled by CaughtInWorker on the crashed thread; caught tells the test the fields are set,
  // release is shared with the waiting workers and frees all of them at once.
  CONTEXT context{};
  const void* object = nullptr;
  const std::type_info* type = nullptr;
  uint32_t threadId = 0;
  HANDLE caught = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::unique_ptr<std::exception> error;
  ~Crash() {
    CloseHandle(caught);
    CloseHandle(release);
  }
};

// Records the exception as the catching code would and waits for the report.
__attribute__((noinline)) void CaughtInWorker(Crash& crash) {
  // The context captured here is what the report walks as the crashed thread's stack, so this
  // function must be a real frame, hence noinline.
  RtlCaptureContext(&crash.context);
  crash.object = crash.error.get();
  // typeid of the dereferenced pointer gives the dynamic type, so the report sees E rather than
  // std::exception.
  crash.type = &typeid(*crash.error);
  crash.threadId = GetCurrentThreadId();
  SetEvent(crash.caught);
  // The worker stays blocked here, keeping its stack as captured while the report is built.
  WaitForSingleObject(crash.release, INFINITE);
}

// Kept as a separate frame so the crashed thread's trace shows RaiseInWorker above CaughtInWorker.
__attribute__((noinline)) void RaiseInWorker(Crash& crash) { CaughtInWorker(crash); }

__attribute__((noinline)) void WaitingWorker(HANDLE release, std::atomic<DWORD>& id) {
  // A nonzero id tells the constructor this worker is running; the array starts zeroed.
  id = GetCurrentThreadId();
  WaitForSingleObject(release, INFINITE);
}

// A crashed worker and three waiting ones, released at the end.
template <class E = ESampleError>
struct Workers {
  Crash crash;
  std::vector<std::thread> threads;
  std::atomic<DWORD> waiting[3] = {};
  explicit Workers(const char* message = "disk full") {
    // The waiting workers start first and all block on crash.release, the event the crashed worker
    // waits on too.
    for (auto& id : waiting) threads.emplace_back(WaitingWorker, crash.release, std::ref(id));
    threads.emplace_back([this, message] {
      crash.error = std::make_unique<E>(message);
      RaiseInWorker(crash);
    });
    // Construction returns only after the exception is recorded and every waiting worker has
    // published its id, so Params and the thread checks see all four threads.
    WaitForSingleObject(crash.caught, INFINITE);
    for (auto& id : waiting)
      while (id == 0) Sleep(1);
  }
  ~Workers() {
    // One event releases every worker; the joins must follow it or they would block forever.
    SetEvent(crash.release);
    for (std::thread& t : threads) t.join();
  }
  TExceptionParams Params() const {
    TExceptionParams p;
    p.object = crash.object;
    p.objectType = crash.type;
    // Eip makes this a 32-bit only test; the report takes it as the crash address.
    p.address = crash.context.Eip;
    p.crashedThreadId = crash.threadId;
    p.context = &crash.context;
    p.settings = SettingsOfModule(GetModuleHandleW(nullptr));
    return p;
  }
};

// Runs f on a thread that is marked as the reporter's handler thread.
template <class F>
void OnHandlerThread(F f) {
  std::thread handler([&] {
    // The reporter treats code running on HandlerThreadId as its handler thread; 0xFFFFFFFF
    // afterwards marks no thread.
    HandlerThreadId = GetCurrentThreadId();
    f();
    HandlerThreadId = 0xFFFFFFFFu;
  });
  // Joining at once makes f run to its end before OnHandlerThread returns, which is why capturing
  // by reference is fine.
  handler.join();
}

std::vector<std::string> Names(IMEFields* list) {
  std::vector<std::string> names;
  for (int i = 0; i < list->EntryCount(); ++i) names.push_back(list->NameAt(i));
  return names;
}

std::string Content(IMEFields* list, const std::string& name) {
  std::string content;
  list->ContentOf(name, content);
  return content;
}

// The section name of an unnamed thread.
std::string ThreadSection(uint32_t id) {
  char text[32];
  // For id 0x1a4 this gives "thread $1a4:"; sections of unnamed threads begin with it.
  std::snprintf(text, sizeof text, "thread $%x:", static_cast<unsigned>(id));
  return text;
}

// --- stack lines against addr2line ---------------------------------------------------

struct StackLine {
  std::string text;
  uint32_t address = 0;
  std::string unit;
  int line = 0;
  std::string function;
};

std::string ModuleName() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string full = path;
  return full.substr(full.find_last_of('\\') + 1);
}

// The lines of a trace that lie in this program: address, module, unit, line
// and function columns.
std::vector<StackLine> OwnStackLines(const std::string& trace) {
  std::vector<StackLine> lines;
  std::istringstream in(trace);
  for (std::string text; std::getline(in, text);) {
    // The report separates lines with CR LF; getline leaves the CR, which would spoil the last
    // column.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::istringstream columns(text);
    StackLine line;
    std::string address, module, number;
    // A line counts only when its second column is this executable's file name and its fourth is
    // all digits; other lines, such as other modules or a frame without a line number, are
    // skipped.
    if (!(columns >> address >> module >> line.unit >> number) || module != ModuleName() ||
        number.find_first_not_of("0123456789") != std::string::npos)
      continue;
    line.text = text;
    // The address column is hexadecimal.
    line.address = std::stoul(address, nullptr, 16);
    line.line = std::atoi(number.c_str());
    // The rest of the line after the whitespace is the function name, which may itself contain
    // spaces.
    std::getline(columns >> std::ws, line.function);
    lines.push_back(line);
  }
  return lines;
}

struct Addr2line {
  std::string function, file;
  int line = 0;
};

Addr2line AskAddr2line(uint32_t address) {
  const HMODULE self = GetModuleHandleW(nullptr);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const uint8_t*>(self) +
                                                               reinterpret_cast<const IMAGE_DOS_HEADER*>(self)->e_lfanew);
  wchar_t path[MAX_PATH];
  const std::string image = testsupport::UnixPath(std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH)));
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x",
                static_cast<unsigned>(address - reinterpret_cast<uintptr_t>(self) + nt->OptionalHeader.ImageBase));
  const testsupport::HostResult r =
      testsupport::RunHost({"/usr/bin/i686-w64-mingw32-addr2line", "-f", "-C", "-e", image, hex});
  Addr2line a;
  std::istringstream out(r.output);
  std::string where;
  std::getline(out, a.function);
  std::getline(out, where);
  where = where.substr(0, where.find(' '));  // without " (discriminator n)"
  const size_t colon = where.find_last_of(':');
  if (colon == std::string::npos) return a;
  // Keeps the file's base name: between the last slash (or the start, as npos + 1 is 0) and the
  // colon.
  a.file = where.substr(where.find_last_of('/') + 1, colon - where.find_last_of('/') - 1);
  a.line = std::atoi(where.c_str() + colon + 1);
  return a;
}

// --- the report -------------------------------------------------------------------

TEST(BugReport, ReportOfAnExceptionInAWorkerCompletesInTheBackground) {
  Workers<> workers;
  // Resetting both events makes the completion stop inside the gate plug-in until the test opens
  // it.
  ResetEvent(gate.entered);
  ResetEvent(gate.open);
  NVRef<IMEException> exception;
  std::string early;
  OnHandlerThread([&] {
    exception = CreateExceptionObject(workers.Params());
    // Run on the handler thread, so the completion runs on a thread of its own instead of in this
    // call.
    early = exception->ReportText(false);  // builds the header and starts the completion
  });
  auto ex = QueryInterfaceRef<IMEExceptionEx>(exception.get(), IID_IMEExceptionEx);
  ASSERT_NE(ex->CompletionThreadId(), 0u);
  // The completion is held by the gate: the early text has every placeholder.
  EXPECT_NE(early.find("callstack crc     : will be calculated soon"), std::string::npos) << early;
  EXPECT_NE(early.find("\r\n\r\ngate:\r\n>> will be calculated soon"), std::string::npos);
  std::string complete;
  std::thread waiter([&] { complete = exception->ReportText(true); });
  // Waiting for entered makes sure the next check runs while the completion is really held.
  WaitForSingleObject(gate.entered, INFINITE);
  EXPECT_NE(exception->ReportText(false).find("will be calculated soon"), std::string::npos);
  SetEvent(gate.open);
  waiter.join();
  // ReportText(true) waited for the gate.
  EXPECT_EQ(complete.find("will be calculated soon"), std::string::npos) << complete;
  EXPECT_NE(complete.find("\r\n\r\ngate:\r\ngate passed"), std::string::npos);
  // Once complete, the text no longer changes, so a non-waiting call returns the same report.
  EXPECT_EQ(complete, exception->ReportText(false));

  NVRef<IMEFields> header = exception->ReportHeader();
  const std::vector<std::string> names = Names(header.get());
  const std::vector<std::string> order = {"date/time", "computer name", "user name", "operating system",
                                          "executable", "compiled with", "vedUdivez version", "callstack crc",
                                          "exception number", "exception class", "exception message"};
  size_t at = 0;
  for (const std::string& name : order) {
    // Each search starts at the previous match, so only the relative order is checked; other items
    // may stand in between.
    const auto found = std::find(names.begin() + at, names.end(), name);
    ASSERT_NE(found, names.end()) << name << " missing or out of order";
    at = found - names.begin();
  }
  EXPECT_EQ(names.back(), "exception message");
  EXPECT_TRUE(std::regex_match(Content(header.get(), "callstack crc"),
                               std::regex(R"(\$[0-9a-f]{8}, \$[0-9a-f]{8}, \$[0-9a-f]{8})")));
  EXPECT_EQ(Content(header.get(), "callstack crc"),
            CallstackCrcText(std::array<uint32_t, 3>{exception->StackChecksum(0), exception->StackChecksum(1),
                                                     exception->StackChecksum(2)}
                                 .data()));
  EXPECT_TRUE(std::regex_match(Content(header.get(), "date/time"),
                               std::regex(R"(\d{4}-\d\d-\d\d, \d\d:\d\d:\d\d, \d+ms)")));
  EXPECT_EQ(Content(header.get(), "exception class"), "ESampleError");
  EXPECT_EQ(Content(header.get(), "exception message"), "disk full");
  EXPECT_GT(std::stoull(Content(header.get(), "exception number")), 0u);
  // Names are padded to the longest (17 characters) + 1.
  EXPECT_NE(complete.find("\r\nexception class   : ESampleError\r\nexception message : disk full\r\n\r\n"),
            std::string::npos);
  EXPECT_EQ(complete.rfind("date/time         : ", 0), 0u);

  NVRef<IMEFields> sections = exception->ReportSections();
  const std::vector<std::string> sectionNames = Names(sections.get());
  // The crashed worker first, then the main thread and the three waiting workers.
  ASSERT_GE(sectionNames.size(), 5u);
  EXPECT_EQ(sectionNames[0].rfind(ThreadSection(workers.crash.threadId), 0), 0u) << sectionNames[0];
  for (const auto& waiting : workers.waiting) {
    const DWORD id = waiting;
    EXPECT_NE(std::find_if(sectionNames.begin(), sectionNames.end(),
                           [&](const std::string& n) { return n.rfind(ThreadSection(id), 0) == 0; }),
              sectionNames.end())
        << id;
  }
  for (const char* name : {"gate", "modules", "processes", "cpu registers", "stack dump"})
    EXPECT_NE(std::find(sectionNames.begin(), sectionNames.end(), name), sectionNames.end()) << name;
  // The empty plug-in ran, but its section has no text and is left out.
  EXPECT_EQ(std::find(sectionNames.begin(), sectionNames.end(), "empty"), sectionNames.end());
  EXPECT_EQ(Content(sections.get(), "cpu registers"), CpuRegistersText(workers.crash.context));
  char esp[16];
  // The stack dump opens with the captured Esp as eight hex digits and two spaces.
  std::snprintf(esp, sizeof esp, "%08x  ", static_cast<unsigned>(workers.crash.context.Esp));
  EXPECT_EQ(Content(sections.get(), "stack dump").rfind(esp, 0), 0u);
  // The crashed worker's stack, through our own debug map, as addr2line reads it.
  const std::string crashed = Content(sections.get(), sectionNames[0]);
  EXPECT_NE(crashed.find("RaiseInWorker"), std::string::npos) << crashed;
  std::set<std::string> seen;
  for (const StackLine& line : OwnStackLines(crashed)) {
    // Only the frames of the two worker functions are checked against addr2line.
    if (line.function.find(".RaiseInWorker(") == std::string::npos &&
        line.function.find(".CaughtInWorker(") == std::string::npos)
      continue;
    SCOPED_TRACE(line.text);
    const Addr2line expected = AskAddr2line(line.address);
    EXPECT_EQ(line.unit, expected.file);
    EXPECT_EQ(line.line, expected.line);
    std::string name = expected.function;  // our names write scopes with "."
    // Rewrites addr2line's "::" scopes into the report's "." form, for example
    // "crashreport::RaiseInWorker" into "crashreport.RaiseInWorker".
    for (size_t at; (at = name.find("::")) != std::string::npos;) name.replace(at, 2, ".");
    if (name.find('(') == std::string::npos)  // internal linkage: addr2line gives the name alone
      EXPECT_NE(line.function.find("." + name + "("), std::string::npos) << name;
    else
      EXPECT_EQ(line.function, name);
    // "InWorker" has 8 characters, so the key ends just before the "(" of the argument list.
    seen.insert(line.function.substr(0, line.function.find("InWorker(") + 8));
  }
  // The worker's own function; on Windows the recording function above it too.
  EXPECT_EQ(seen.count("crashreport.(anonymous namespace).RaiseInWorker"), 1u) << crashed;
  // Phase 0 is what the exception object reports after this completion has finished.
  EXPECT_EQ(exception->CurrentPhase(), 0);
}

std::atomic<int> g_completeCalls{0};
std::atomic<int> g_completePhase{-1};

void OnComplete(IMEException* exception, bool&) {
  ++g_completeCalls;
  // Records the phase current at the call, so the test can see at which phase the handler ran.
  g_completePhase = exception->CurrentPhase();
}

TEST(BugReport, TheCompletePhaseHandlersGetTheFinishedReport) {
  Workers<> workers;
  g_completeCalls = 0;
  g_completePhase = -1;
  ResetEvent(gate.entered);
  ResetEvent(gate.open);
  // A handler for phase 4 on the handler thread; the test expects it to run once the completion
  // has ended.
  RegisterExceptionHandler(hkException, hmHandlerThread, 4, OnComplete);
  NVRef<IMEException> exception;
  OnHandlerThread([&] {
    exception = CreateExceptionObject(workers.Params());
    exception->ReportText(false);
  });
  auto ex = QueryInterfaceRef<IMEExceptionEx>(exception.get(), IID_IMEExceptionEx);
  // The handlers of the exception phase have run; the completion is held.
  ex->ChangePhase(3);
  // The handle is opened while the thread still runs, so waiting on it below stays valid after the
  // thread ends.
  HANDLE completion = OpenThread(SYNCHRONIZE, FALSE, ex->CompletionThreadId());
  ASSERT_TRUE(completion) << GetLastError();
  WaitForSingleObject(gate.entered, INFINITE);
  // While the gate holds the completion, the phase-4 handler must not have run.
  EXPECT_EQ(g_completeCalls, 0);
  SetEvent(gate.open);
  WaitForSingleObject(completion, INFINITE);
  CloseHandle(completion);
  UnregisterExceptionHandler(hkException, OnComplete);
  EXPECT_EQ(g_completeCalls, 1);
  EXPECT_EQ(g_completePhase, 4);
}

TEST(BugReport, WithoutTheThreadListTheCrashedAndTheMainThreadAreReportedAndCompleted) {
  Workers<> workers;
  NVRef<IMEModuleSettings> module = SettingsOfModule(GetModuleHandleW(nullptr));
  ASSERT_TRUE(module->SetListThreads(false));
  std::string report;
  NVRef<IMEException> exception;
  OnHandlerThread([&] {
    exception = CreateExceptionObject(workers.Params());
    report = exception->ReportText(true);
  });
  module->SetListThreads(true);
  EXPECT_EQ(report.find("will be calculated soon"), std::string::npos) << report;
  const std::vector<std::string> names = Names(exception->ReportSections().get());
  char mainThread[16];
  std::snprintf(mainThread, sizeof mainThread, "$%x", static_cast<unsigned>(GetCurrentThreadId()));
  std::vector<std::string> threads;
  for (const std::string& name : names)
    if (name.find('$') != std::string::npos && name.back() == ':') threads.push_back(name);
  ASSERT_EQ(threads.size(), 2u) << report;
  EXPECT_EQ(threads[0].rfind(ThreadSection(workers.crash.threadId), 0), 0u) << threads[0];
  EXPECT_NE(threads[1].find(mainThread), std::string::npos) << threads[1];
  // The main thread waits in this test for the handler thread: its trace shows it.
  EXPECT_NE(Content(exception->ReportSections().get(), threads[1]).find("TestBody"), std::string::npos) << report;
}

TEST(BugReport, ASecondCallerWaitsForTheReportAnotherThreadCompletes) {
  Workers<> workers;
  ResetEvent(gate.entered);
  ResetEvent(gate.open);
  TExceptionParams params = workers.Params();
  // No completion starts at creation; the first ReportText(true) runs it on the calling thread.
  params.dontCompleteYet = true;  // the first caller that needs it completes the report
  NVRef<IMEException> exception = CreateExceptionObject(params);
  std::string first, second;
  std::thread firstCaller([&] { first = exception->ReportText(true); });
  // From here the first caller is held in the gate while it completes.
  WaitForSingleObject(gate.entered, INFINITE);
  HANDLE secondDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread secondCaller([&] {
    second = exception->ReportText(true);
    SetEvent(secondDone);
  });
  // While the first caller is held, the second has no complete report to return.
  if (WaitForSingleObject(secondDone, 500) == WAIT_OBJECT_0)
    EXPECT_EQ(second.find("will be calculated soon"), std::string::npos) << "returned before the completion";
  SetEvent(gate.open);
  firstCaller.join();
  secondCaller.join();
  CloseHandle(secondDone);
  EXPECT_EQ(second.find("will be calculated soon"), std::string::npos) << second;
  EXPECT_NE(second.find("gate passed"), std::string::npos);
  EXPECT_EQ(first, second);
}

CRITICAL_SECTION* LoaderLock() {
  const char* peb = nullptr;
  // GCC-style inline assembly reading through the fs segment, so this builds only for 32-bit x86.
  asm volatile("movl %%fs:0x30, %0" : "=r"(peb));
  return *reinterpret_cast<CRITICAL_SECTION* const*>(peb + 0xA0);
}

// One thread completes the report where it stands and comes to a step that
// needs the loader lock; meanwhile another thread takes that lock and asks
// for the complete report. The asking thread gets the report as it stands,
// marked so; once it lets the lock go the completion ends.
TEST(BugReport, AWaiterHoldingTheLoaderLockGetsTheReportAsItStands) {
  Workers<> workers;
  // The gate plug-in is let through here, so the completion runs on until the loader plug-in.
  SetEvent(gate.open);
  ResetEvent(loaderGate.entered);
  ResetEvent(loaderGate.open);
  NVRef<IMEModuleSettings> module = SettingsOfModule(GetModuleHandleW(nullptr));
  module->ChangePluginEnabled("loader", true);
  TExceptionParams params = workers.Params();
  params.dontCompleteYet = true;
  NVRef<IMEException> exception = CreateExceptionObject(params);
  std::string completed, asItStands;
  std::thread completer([&] { completed = exception->ReportText(true); });
  WaitForSingleObject(loaderGate.entered, INFINITE);
  HANDLE waiterDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread waiter([&] {
    // Taking the lock before opening the gate makes the completer's LoadLibraryW block on it, so
    // both threads now wait on each other unless ReportText gives up.
    EnterCriticalSection(LoaderLock());
    SetEvent(loaderGate.open);
    asItStands = exception->ReportText(true);
    LeaveCriticalSection(LoaderLock());
    SetEvent(waiterDone);
  });
  // A hang guard, not a measure: the two threads would wait for each
  // other for good, and the process could not even end.
  if (WaitForSingleObject(waiterDone, 120000) == WAIT_TIMEOUT) {
    ADD_FAILURE() << "the thread holding the loader lock still waits for the report";
    std::fflush(stdout);
    // Threads deadlocked on the loader lock cannot be joined, and the flush gets the failure
    // message out before the process is ended.
    TerminateProcess(GetCurrentProcess(), 1);
  }
  waiter.join();
  completer.join();
  CloseHandle(waiterDone);
  module->ChangePluginEnabled("loader", false);
  EXPECT_NE(asItStands.find("will be calculated soon"), std::string::npos) << asItStands;
  EXPECT_NE(asItStands.find("\r\n\r\nreport not complete:\r\n"), std::string::npos) << asItStands;
  EXPECT_EQ(completed.find("will be calculated soon"), std::string::npos) << completed;
  EXPECT_EQ(completed.find("report not complete"), std::string::npos) << completed;
  EXPECT_NE(completed.find("loader lock passed"), std::string::npos) << completed;
  // Once completed, later calls return that same text.
  EXPECT_EQ(exception->ReportText(true), completed);
}

TEST(BugReport, ItemsAddedLaterGoJustBeforeTheReportersVersion) {
  Workers<> workers;
  TExceptionParams params = workers.Params();
  params.dontCompleteYet = true;
  NVRef<IMEException> exception = CreateExceptionObject(params);
  NVRef<IMEFields> header = exception->ReportHeader();
  // Empty items were left out ahead of the place (outside a remote session
  // the client name is empty).
  std::vector<std::string> names = Names(header.get());
  // With no remote session the client name is empty, so its item is absent.
  ASSERT_EQ(std::find(names.begin(), names.end(), "wts client name"), names.end());
  header->PutContent("added later", "by a handler");
  header->PutContent("added after it", "by another");
  names = Names(header.get());
  const auto at = std::find(names.begin(), names.end(), "added later");
  ASSERT_NE(at, names.end());
  ASSERT_LT(at + 2, names.end());
  EXPECT_EQ(*(at + 1), "added after it");
  // Items put in later keep the order they came in and sit directly before the reporter's version
  // item.
  EXPECT_EQ(*(at + 2), "vedUdivez version");
}

TEST(BugReport, HeaderLeavesOutTheClassOfAFreezeAndAMessageEqualToTheClass) {
  const struct {
    uint8_t type;
    const char* message;
    const char* classItem;    // nullptr: no item
    const char* messageItem;  // nullptr: no item
  } cases[] = {
      {etException, "disk\r\nfull  now", "ESampleError", "disk full now"},
      {etException, "ESampleError", "ESampleError", nullptr},
      {etFrozen, "ignored", nullptr, "The application seems to be frozen."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Workers<> workers(c.message);
    TExceptionParams params = workers.Params();
    params.type = c.type;
    params.dontCompleteYet = true;
    NVRef<IMEException> exception = CreateExceptionObject(params);
    NVRef<IMEFields> header = exception->ReportHeader();
    // The sentinel stays when ContentOf finds no item, which is how these expectations detect a
    // missing one.
    std::string content = "(none)";
    header->ContentOf("exception class", content);
    EXPECT_EQ(content, c.classItem ? c.classItem : "(none)");
    content = "(none)";
    header->ContentOf("exception message", content);
    EXPECT_EQ(content, c.messageItem ? c.messageItem : "(none)");
  }
}

TEST(BugReport, AReportCompletedInlineShowsThePleaseWaitWindow) {
  Workers<> workers;
  NVRef<IMEModuleSettings> module = SettingsOfModule(GetModuleHandleW(nullptr));
  ASSERT_TRUE(module->SetPlWaitBox(true));
  ResetEvent(gate.entered);
  ResetEvent(gate.open);
  std::string report;
  // Not the handler thread, so the report completes in this call and the please-wait window is
  // shown meanwhile.
  std::thread catching([&] {  // not the handler thread: the report completes here
    report = CreateExceptionObject(workers.Params())->ReportText(true);
  });
  WaitForSingleObject(gate.entered, INFINITE);
  // The window is looked up while the gate holds the completion, so it must be on screen now.
  HWND window = FindWindowW(L"prgrAlertWndClass", L"Information");
  EXPECT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  SetEvent(gate.open);
  catching.join();
  module->SetPlWaitBox(false);
  // The window goes away when the inline completion ends.
  EXPECT_FALSE(IsWindow(window));
  EXPECT_NE(report.find("gate passed"), std::string::npos);
  EXPECT_EQ(report.find("will be calculated soon"), std::string::npos);
}

// A completion that does not end within the bounded wait: the caller gets the
// report as it stands, and the please-wait window it opened is gone with the
// wait, not left on screen until the stuck completion ends.
TEST(BugReport, AWaitThatGivesUpClosesItsPleaseWaitWindow) {
  Workers<> workers;
  NVRef<IMEModuleSettings> module = SettingsOfModule(GetModuleHandleW(nullptr));
  ASSERT_TRUE(module->SetPlWaitBox(true));
  ResetEvent(gate.entered);
  ResetEvent(gate.open);
  NVRef<IMEException> exception;
  OnHandlerThread([&] {
    exception = CreateExceptionObject(workers.Params());
    exception->ReportText(false);  // starts the completion, which the gate holds
  });
  auto ex = QueryInterfaceRef<IMEExceptionEx>(exception.get(), IID_IMEExceptionEx);
  HANDLE completion = OpenThread(SYNCHRONIZE, FALSE, ex->CompletionThreadId());
  ASSERT_NE(completion, nullptr) << GetLastError();
  WaitForSingleObject(gate.entered, INFINITE);
  // The gate stays shut, so this bounded wait cannot end with a complete report and returns the
  // text as it stands.
  const std::string asItStands = exception->ReportText(true);  // opens the window here and gives up
  HWND window = FindWindowW(L"prgrAlertWndClass", L"Information");
  // Sampled before the gate opens, so a window still left by the abandoned wait is seen here.
  const bool shown = window && IsWindowVisible(window);
  SetEvent(gate.open);
  WaitForSingleObject(completion, INFINITE);
  CloseHandle(completion);
  module->SetPlWaitBox(false);
  EXPECT_NE(asItStands.find("\r\n\r\nreport not complete:\r\n"), std::string::npos) << asItStands;
  EXPECT_FALSE(shown) << "the please-wait window is still on screen after the wait gave up";
}

// --- class filters and settings ----------------------------------------------------

template <class E>
NVRef<IMEException> ExceptionOf(Workers<E>& workers, bool canContinue = true) {
  TExceptionParams params = workers.Params();
  params.canContinue = canContinue;
  // No completion thread is started, so these tests read only the object's settings.
  params.dontCompleteYet = true;
  return CreateExceptionObject(params);
}

struct FilterResult {
  bool bugReport, screenshot, handlers, pause;
  int show;
  std::string assistant;
  // Defaulted comparison lets each filter result be checked with one EXPECT_EQ.
  bool operator==(const FilterResult&) const = default;
};

template <class E>
FilterResult FiltersOf() {
  Workers<E> workers;
  NVRef<IMEException> e = ExceptionOf(workers);
  return {e->CreateBugReport(), e->CreateScreenshot(), e->CallHandlers(), e->PauseThreads(), e->ShowSetting(),
          e->AssistantToShow()};
}

TEST(ExceptionObject, ClassFiltersDecideByTheFirstGroupThatNamesAnAncestor) {
  EXPECT_EQ(FiltersOf<ESampleError>(), (FilterResult{true, true, true, true, 0, "SendAssistant"}));
  EXPECT_EQ(FiltersOf<EFilteredError>(), (FilterResult{false, false, false, false, 3, "FilteredAssistant"}));
  // The child class gets its parent's result, the first group naming an ancestor deciding.
  EXPECT_EQ(FiltersOf<EChildOfFilteredError>(), (FilterResult{false, false, false, false, 3, "FilteredAssistant"}));
  EXPECT_EQ(FiltersOf<EOtherError>(), (FilterResult{true, false, true, true, 2, ""}));
}

TEST(ExceptionObject, AFilteredClassGetsNoReportAndNoScreenshot) {
  Workers<EChildOfFilteredError> workers;
  NVRef<IMEException> e;
  OnHandlerThread([&] {
    TExceptionParams params = workers.Params();
    e = CreateExceptionObject(params);
    // A filtered class yields an empty report text even when complete.
    EXPECT_EQ(e->ReportText(true), "");
  });
  EXPECT_EQ(e->ReportHeader()->EntryCount(), 0);
  EXPECT_EQ(e->ReportSections()->EntryCount(), 0);
  EXPECT_FALSE(e->CurrentScreenshot());
  // A thread id of 0 means no completion was ever started.
  EXPECT_EQ(QueryInterfaceRef<IMEExceptionEx>(e.get(), IID_IMEExceptionEx)->CompletionThreadId(), 0u);
}

TEST(ExceptionObject, OwnSettingsLeaveTheModuleSettingsAlone) {
  Workers<> workers;
  NVRef<IMEModuleSettings> module = SettingsOfModule(GetModuleHandleW(nullptr));
  ASSERT_TRUE(module->SettingsUsable());
  NVRef<IMEException> e = ExceptionOf(workers);
  EXPECT_FALSE(module->AutoSave());
  // With no own value the exception reads the module's; setting its own changes it alone.
  EXPECT_FALSE(e->AutoSave());  // the module's value
  ASSERT_TRUE(e->SetAutoSave(true));
  EXPECT_TRUE(e->AutoSave());
  EXPECT_FALSE(module->AutoSave());
  ASSERT_TRUE(module->SetStackDump(false));
  // The module's value is read at each call, not copied when the exception was created.
  EXPECT_FALSE(e->StackDump());  // no own value: the module's, as it is now
  module->SetStackDump(true);
  EXPECT_EQ(e->StackChecksum(3), 0u);
  // Only indexes 0 to 2 hold checksums; 3 and -1 give 0.
  EXPECT_EQ(e->StackChecksum(-1), 0u);
}

TEST(ExceptionObject, ContinuingCanOnlyComeBackWhenItWasAllowed) {
  Workers<> workers;
  for (const bool allowed : {true, false}) {
    NVRef<IMEException> e = ExceptionOf(workers, allowed);
    EXPECT_EQ(e->ContinueAllowed(), allowed);
    // Switching off always takes effect; switching back on cannot go past the canContinue given at
    // creation.
    e->ChangeContinueAllowed(false);
    EXPECT_FALSE(e->ContinueAllowed());
    e->ChangeContinueAllowed(true);
    EXPECT_EQ(e->ContinueAllowed(), allowed);
  }
}

int listenerCalls = 0;
std::string lastListenerText;
void CountingListener(bool, const std::string& text, IMEException*) {
  ++listenerCalls;
  lastListenerText = text;
}

TEST(ExceptionObject, ListenersAreCalledAtOnceAndOnChanges) {
  Workers<> workers;
  NVRef<IMEException> e = ExceptionOf(workers);
  auto ex = QueryInterfaceRef<IMEExceptionEx>(e.get(), IID_IMEExceptionEx);
  listenerCalls = 0;
  e->AddReportListener(CountingListener, false);
  // Adding the same listener again keeps one entry, now critical, and does not call it a second
  // time.
  e->AddReportListener(CountingListener, true);  // registered once, critical now
  EXPECT_EQ(listenerCalls, 1);
  EXPECT_TRUE(ex->CriticalListenerExists());
  e->ReportHeader()->PutContent("extra item", "value");
  EXPECT_EQ(listenerCalls, 2);
  EXPECT_NE(lastListenerText.find("extra item        : value"), std::string::npos);
  e->StartUpdate();
  e->ReportHeader()->PutContent("extra item", "one");
  e->ReportHeader()->PutContent("extra item", "two");
  EXPECT_EQ(listenerCalls, 2);
  // Changes between StartUpdate and FinishUpdate are held and announced with a single call.
  e->FinishUpdate();  // one call for the whole update
  EXPECT_EQ(listenerCalls, 3);
  e->RemoveReportListener(CountingListener);
  EXPECT_FALSE(ex->CriticalListenerExists());
  e->ReportHeader()->PutContent("extra item", "three");
  EXPECT_EQ(listenerCalls, 3);
  // FirstCompletionNotice answers true once and false after that.
  EXPECT_TRUE(ex->FirstCompletionNotice());
  EXPECT_FALSE(ex->FirstCompletionNotice());
}

TEST(ExceptionObject, TheLastReleaseWhileItsCompletionRunsStopsIt) {
  Workers<> workers;
  ResetEvent(gate.entered);
  ResetEvent(gate.open);
  NVRef<IMEException> exception;
  OnHandlerThread([&] {
    exception = CreateExceptionObject(workers.Params());
    // Asking for the sections on the handler thread starts the completion thread, which the gate
    // then holds.
    exception->ReportSections();
  });
  const DWORD id = QueryInterfaceRef<IMEExceptionEx>(exception.get(), IID_IMEExceptionEx)->CompletionThreadId();
  // Opened before the last reference goes, so the thread can still be waited on and its exit code
  // read.
  HANDLE completion = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id);
  ASSERT_NE(completion, nullptr);
  WaitForSingleObject(gate.entered, INFINITE);
  emptyCalls = 0;
  exception = nullptr;  // the program's last reference; the completion holds its own
  // Dropping the last reference does not end the completion at once; it keeps running while the
  // gate holds it.
  EXPECT_EQ(WaitForSingleObject(completion, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(gate.open);
  WaitForSingleObject(completion, INFINITE);
  DWORD code = 1;
  GetExitCodeThread(completion, &code);
  EXPECT_EQ(code, 0u);  // it ended by itself, not by force
  // The empty plug-in comes after the gate, so a count of 0 shows the completion stopped right
  // after leaving the gate.
  EXPECT_EQ(emptyCalls, 0);  // and stopped before the next section
  CloseHandle(completion);
}

}  // namespace
}  // namespace crashreport
