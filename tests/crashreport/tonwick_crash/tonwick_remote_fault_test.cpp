// Tonwick.exe as the build makes it, failing in a thread it did not create:
// code written into the running program from this process and started there
// with CreateRemoteThread, or a thread started at one of the program's own
// functions with a bad argument. Each failure gives the exception box; the
// report, copied from the detailed box, starts at the failing instruction,
// holds the registers and the stack, and "close application" ends the
// program.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "box_window.h"
#include "clipboard_text.h"
#include "debuginfo/debug_map.h"
#include "hooks/report_lines.h"
#include "program_run.h"
#include "remote_fault.h"
#include "test_support.h"
#include "tonwick_driver.h"

namespace {

// The failures, each at its own place in one block of code (the call
// stacks then differ by the failing address alone). faultOffset: where in
// the block the failing instruction is, -1 for the jump to $10.
struct Fault {
  const char* name;
  uint32_t offset;
  const char* code;
  int faultOffset;
  const char* exceptionClass;
};
const Fault kFaults[] = {
    {"write to 0", 0x00, "c7 05 00 00 00 00 01 00 00 00 c3", 0x00, "EAccessViolation"},
    {"divide by zero", 0x10, "31 c9 b8 01 00 00 00 99 f7 f9 c3", 0x18, "EDivByZero"},
    {"ud2", 0x20, "0f 0b", 0x20, "EExternalException"},
    {"int3", 0x30, "cc c3", 0x30, "EExternalException"},
    {"endless recursion", 0x40, "e8 fb ff ff ff", 0x40, "EStackOverflow"},  // call $
    {"jump to $10", 0x50, "b8 10 00 00 00 ff e0", -1, "EAccessViolation"},  // mov eax, 10h; jmp eax
};

std::string CodeBlock() {
  std::string block(0x60, '\xcc');
  for (const Fault& fault : kFaults) block.replace(fault.offset, CodeBytes(fault.code).size(), CodeBytes(fault.code));
  return block;
}

std::string Hex8(uintptr_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

// The addresses of the program's own functions (and parts of functions)
// whose names start so, from its debug map, where the running program has
// its image, in address order.
std::vector<uintptr_t> RemoteFunctions(DWORD processId, const std::string& name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring exe(path);
  exe = exe.substr(0, exe.rfind(L'\\') + 1) + L"Tonwick.exe";
  HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!image) {
    ADD_FAILURE() << "LoadLibraryExW failed: " << GetLastError();
    return {};
  }
  char file[MAX_PATH] = {};
  GetModuleFileNameA(image, file, MAX_PATH);
  std::vector<uintptr_t> addresses;
  {
    const crashkit::TMapFile map(true, false, true, image, file);
    for (const crashkit::TMfPublic& pub : map.Publics)
      if (pub.Code && pub.Name.rfind(name, 0) == 0) addresses.push_back(pub.Address - reinterpret_cast<uintptr_t>(image));
  }
  FreeLibrary(image);
  const uintptr_t base = RemoteImageBase(processId);
  EXPECT_FALSE(addresses.empty()) << name;
  EXPECT_NE(base, 0u);
  if (!base) addresses.clear();
  for (uintptr_t& address : addresses) address += base;
  return addresses;
}

// The address of the program's own function whose name starts so (the
// last one of that name), or 0.
uintptr_t RemoteFunction(DWORD processId, const std::string& name) {
  const std::vector<uintptr_t> addresses = RemoteFunctions(processId, name);
  return addresses.empty() ? 0 : addresses.back();
}

struct Outcome {
  std::string report;
  DWORD exitCode = 0;
};

// Starts Tonwick, makes it fail (fail gets the running program's process
// id and returns false when it could not), copies the complete report from
// the detailed box and closes the program with "close application".
Outcome FailTonwick(const std::string& what, const std::function<bool(DWORD processId)>& fail) {
  Outcome outcome;
  OpenClipboard(nullptr);
  EmptyClipboard();
  CloseClipboard();
  const ProgramRun run = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    ASSERT_NE(WaitForProcessWindow(processId, "Tonwick"), nullptr);
    const DWORD started = GetTickCount();
    ASSERT_TRUE(fail(processId)) << what;
    HWND box = WaitForBox(processId);
    ASSERT_NE(box, nullptr) << what;
    std::printf("%s: the box came %lu ms after the failure was made\n", what.c_str(), GetTickCount() - started);
    Press(BoxButton(box, kShow));
    HWND details = WaitForBox(processId, box);
    if (!details && IsWindow(box) && IsWindowVisible(box)) {
      // The box is still up as it was: the press did not reach it. A user
      // presses again; the windows are printed so that the log shows it.
      std::printf("%s: the box stayed after \"Show\" was pressed; pressed again\n%s", what.c_str(),
                  ProcessWindowsText(processId).c_str());
      Press(BoxButton(box, kShow));
      details = WaitForBox(processId, box);
    }
    ASSERT_NE(details, nullptr) << ProcessWindowsText(processId);
    // Ctrl+C in the detailed box copies the complete report.
    for (int attempt = 0; attempt < 3 && outcome.report.empty(); ++attempt) {
      EXPECT_TRUE(MakeForeground(details));
      keybd_event(VK_CONTROL, 0, 0, 0);
      keybd_event('C', 0, 0, 0);
      keybd_event('C', 0, KEYEVENTF_KEYUP, 0);
      keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
      for (int i = 0; i < 300 && outcome.report.empty(); ++i) {
        const std::string text = ClipboardText();
        if (text.rfind("date/time", 0) == 0) outcome.report = text;
        Sleep(100);
      }
    }
    Press(BoxButton(details, kClose));
    guard.Closed();
  });
  outcome.exitCode = run.exitCode;
  return outcome;
}

// A thread of Tonwick started at the code block's offset, or at a function
// of the program, fails there.
Outcome FailInTonwick(const std::string& what, uint32_t offset, const char* function, uintptr_t parameter,
                      uintptr_t& codeBase) {
  return FailTonwick(what, [&](DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    EXPECT_NE(process, nullptr) << GetLastError();
    if (!process) return false;
    uintptr_t start = 0;
    if (function) {
      start = RemoteFunction(processId, function);
    } else if (void* block = WriteRemoteCode(process, CodeBlock())) {
      codeBase = reinterpret_cast<uintptr_t>(block);
      start = codeBase + offset;
    }
    const bool running = start && StartRemoteThread(process, start, parameter);
    CloseHandle(process);
    return running;
  });
}

std::string Section(const std::string& report, const std::string& name) {
  const size_t at = report.find("\r\n\r\n" + name + ":\r\n");
  if (at == std::string::npos) return {};
  const size_t from = at + 4 + name.size() + 3;
  const size_t end = report.find("\r\n\r\n", from);
  return report.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string FirstCrc(const std::string& report) {
  const size_t at = report.find("callstack crc     : ");
  return at == std::string::npos ? std::string() : report.substr(at + 20, 9);
}

void ExpectWhereItFailed(const std::string& report, const std::string& firstLineStart, const std::string& shown) {
  const std::vector<std::string> stack = CrashedThreadLines(report);
  ASSERT_FALSE(stack.empty()) << report;
  EXPECT_EQ(stack[0].rfind(firstLineStart, 0), 0u) << report;
  EXPECT_NE(stack[0].find(shown), std::string::npos) << report;
  for (const std::string& line : stack)
    for (const char* machinery : {"RaiseFault", "ThrowOsException", "cxa_throw", "terminate", "TerminateHook",
                                  "CatchException", "MapOsException", "LastChanceFilter",
                                  "SwallowingFrameHandler", "ReportSwallowedFault"})
      EXPECT_EQ(line.find(machinery), std::string::npos) << report;
  EXPECT_NE(Section(report, "cpu registers").find("eip = "), std::string::npos) << report;
  EXPECT_FALSE(Section(report, "stack dump").empty()) << report;
}

TEST(TonwickRemoteFault, EachFaultIsReportedWhereItHappened) {
  std::set<std::string> crcs;
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    uintptr_t base = 0;
    const Outcome outcome = FailInTonwick(fault.name, fault.offset, nullptr, 0, base);
    EXPECT_EQ(outcome.exitCode, 1u);
    ASSERT_FALSE(outcome.report.empty());
    const std::string& report = outcome.report;
    EXPECT_NE(report.find(std::string("exception class   : ") + fault.exceptionClass), std::string::npos) << report;
    // Outside any module: the bare address.
    const uintptr_t failed = fault.faultOffset < 0 ? 0x10 : base + fault.faultOffset;
    ExpectWhereItFailed(report, Hex8(failed), "???");
    // No two of these are folded into one as repeats.
    if (std::string(fault.name) != "int3") {
      EXPECT_TRUE(crcs.insert(FirstCrc(report)).second) << report;
    }
  }
}

// A thread started at the program's own WideStrLen with the address 1: the
// report names the function, lists it around the faulting instruction, and
// none of the way the fault took to the report.
TEST(TonwickRemoteFault, AFaultInTheProgramsOwnCodeIsListed) {
  uintptr_t base = 0;
  const Outcome outcome = FailInTonwick("WideStrLen(1)", 0, "WideStrLen(", 1, base);
  EXPECT_EQ(outcome.exitCode, 1u);
  ASSERT_FALSE(outcome.report.empty());
  const std::string& report = outcome.report;
  EXPECT_NE(report.find("exception class   : EAccessViolation"), std::string::npos) << report;
  ExpectWhereItFailed(report, "", "WideStrLen(");
  const std::string first = CrashedThreadLines(report).at(0);
  EXPECT_NE(first.find(" Tonwick.exe "), std::string::npos) << report;
  // The listing around the faulting instruction, with the source lines of
  // the program's own debug map between address and mark.
  const std::string listing = Section(report, "disassembling");
  const size_t marked = listing.find("\r\n" + first.substr(0, 8) + " ");
  ASSERT_NE(marked, std::string::npos) << report;
  const std::string line = listing.substr(marked + 2, listing.find("\r\n", marked + 2) - marked - 2);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[9]))) << report;
  EXPECT_NE(line.find(" > "), std::string::npos) << report;
  EXPECT_EQ(listing.find("Internal error"), std::string::npos) << report;
}

// A thread started at the system's strlen with the address 1: the fault is
// inside msvcrt.dll, and the report starts there.
TEST(TonwickRemoteFault, AFaultInASystemLibraryStartsTheStackThere) {
  HMODULE here = GetModuleHandleW(L"msvcrt.dll");
  ASSERT_NE(here, nullptr);
  const uintptr_t offset = reinterpret_cast<uintptr_t>(GetProcAddress(here, "strlen")) - reinterpret_cast<uintptr_t>(here);
  const Outcome outcome = FailTonwick("strlen(1)", [&](DWORD processId) {
    const uintptr_t base = RemoteImageBase(processId, L"msvcrt.dll");
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    const bool running = base && process && StartRemoteThread(process, base + offset, 1);
    if (process) CloseHandle(process);
    return running;
  });
  EXPECT_EQ(outcome.exitCode, 1u);
  ASSERT_FALSE(outcome.report.empty());
  const std::string& report = outcome.report;
  EXPECT_NE(report.find("exception class   : EAccessViolation"), std::string::npos) << report;
  EXPECT_NE(report.find("in module 'msvcrt.dll'. Read of address $1"), std::string::npos) << report;
  ExpectWhereItFailed(report, "", " msvcrt.dll ");
}

// This test's folder (Tonwick's too), with a closing backslash.
std::wstring TestFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring folder(path);
  return folder.substr(0, folder.rfind(L'\\') + 1);
}

// The plug-in beside this test, loaded into Tonwick, runs its entry in a
// thread of Tonwick's with the parameter. With waitForEnd, true only when
// that thread ended with 0 (what it was to do is done).
bool StartPlugin(DWORD processId, const char* entry, uintptr_t parameter, bool waitForEnd = false) {
  const std::wstring plugin = TestFolder() + L"window_plugin.dll";
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
  if (!process) return false;
  const HMODULE loaded = LoadRemoteLibrary(process, plugin);
  const uintptr_t start = loaded ? RemoteExport(loaded, plugin, entry) : 0;
  HANDLE thread = start ? CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(start),
                                             reinterpret_cast<void*>(parameter), 0, nullptr)
                        : nullptr;
  EXPECT_TRUE(!start || thread) << "CreateRemoteThread failed: " << GetLastError();
  DWORD result = 0;
  if (thread && waitForEnd) {
    const bool ended = WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &result);
    EXPECT_TRUE(ended) << entry << " did not run to its end";
    if (!ended) result = 1;
  }
  if (thread) CloseHandle(thread);
  CloseHandle(process);
  return thread && result == 0;
}

// A failure the plug-in makes: its entry, started with the parameter.
struct PluginFailure {
  const char* name;
  const char* entry;
  uintptr_t parameter;
};

// The plug-in makes Tonwick's main window procedure fail as the given
// failure says.
bool FailMainWindow(DWORD processId, uintptr_t failure) {
  return StartPlugin(processId, "PluginFailMainWindow", failure);
}

// A failure below the main window's procedure, in a module other than the
// program (the system's C library, a plug-in) that the system's message
// dispatch would swallow: one report, at the failing function with its
// caller below it.
struct WindowFault {
  const char* name;
  uintptr_t failure;  // the plug-in's failure number
  const char* exceptionClass;
  const char* firstLine;  // what the crashed thread's first line shows
  const char* caller;     // ... and one of the next lines
  const char* message;
};
const WindowFault kWindowFaults[] = {
    {"wcslen in WM_PAINT", 1, "EAccessViolation", "wcslen", "PluginMeasureName",
     "in module 'msvcrt.dll'. Read of address $1"},
    {"wcslen in WM_SIZE", 2, "EAccessViolation", "wcslen", "PluginMeasureName",
     "in module 'msvcrt.dll'. Read of address $1"},
    {"wcslen in a sent message", 3, "EAccessViolation", "wcslen", "PluginMeasureName",
     "in module 'msvcrt.dll'. Read of address $1"},
    {"x87 division by zero, exceptions unmasked", 4, "EZeroDivide", "PluginDivide", "PluginWindowMethod",
     "Floating point division by zero"},
    {"access violation raised without parameters", 5, "EAccessViolation", "", "PluginRaiseBare", "'.\r\n"},
};

TEST(TonwickRemoteFault, AFailureBelowTheWindowProcedureIsReported) {
  for (const WindowFault& fault : kWindowFaults) {
    SCOPED_TRACE(fault.name);
    const Outcome outcome =
        FailTonwick(fault.name, [&](DWORD processId) { return FailMainWindow(processId, fault.failure); });
    EXPECT_EQ(outcome.exitCode, 1u);
    ASSERT_FALSE(outcome.report.empty());
    const std::string& report = outcome.report;
    EXPECT_NE(report.find(std::string("exception class   : ") + fault.exceptionClass), std::string::npos) << report;
    EXPECT_NE(report.find(fault.message), std::string::npos) << report;
    EXPECT_EQ(report.find(" of address $0"), std::string::npos) << report;
    ExpectWhereItFailed(report, "", fault.firstLine);
    const std::vector<std::string> stack = CrashedThreadLines(report);
    bool callerListed = false;
    for (size_t i = 1; i < stack.size() && i < 4; ++i) callerListed |= stack[i].find(fault.caller) != std::string::npos;
    EXPECT_TRUE(callerListed) << report;
  }
}

// The message the plug-in's window procedure fails on.
constexpr UINT kPluginFailMessage = WM_APP + 0x43;

// The plug-in subclasses Tonwick's main window with SetWindowLongPtrW (its
// procedure runs in front of the program's) or sets a timer procedure of
// its own, and fails there; the system's dispatch of such a call takes
// every exception and goes on. One report, at the failing function, its
// caller below it. A fault the plug-in handles in a frame of its own is
// not reported: the report is of the fault after it.
struct ForeignFault {
  const char* name;
  uintptr_t failure;  // the plug-in's failure number
  const char* firstLine;
  const char* caller;
  const char* message;
};
const char kWcslenMessage[] = "in module 'msvcrt.dll'. Read of address $1";
const char kBadWriteMessage[] = "in module 'window_plugin.dll'. Write of address $10";
const ForeignFault kForeignFaults[] = {
    {"subclassed, wcslen in WM_PAINT", 1, "wcslen", "PluginMeasureName", kWcslenMessage},
    {"subclassed, wcslen in WM_SIZE", 2, "wcslen", "PluginMeasureName", kWcslenMessage},
    {"subclassed, wcslen in a message sent by another thread", 3, "wcslen", "PluginMeasureName", kWcslenMessage},
    {"subclassed, wcslen in a message sent by another process", 7, "wcslen", "PluginMeasureName", kWcslenMessage},
    {"subclassed, a bad write in the plug-in's code", 4, "PluginWriteBadAddress", "PluginSubclassProc",
     kBadWriteMessage},
    {"subclassed, a fault the plug-in handles, then a bad write", 6, "PluginWriteBadAddress", "PluginSubclassProc",
     kBadWriteMessage},
    {"timer procedure, wcslen", 5, "wcslen", "PluginMeasureName", kWcslenMessage},
};

TEST(TonwickRemoteFault, AFailureInAForeignWindowOrTimerProcedureIsReported) {
  for (const ForeignFault& fault : kForeignFaults) {
    SCOPED_TRACE(fault.name);
    const Outcome outcome = FailTonwick(fault.name, [&](DWORD processId) {
      if (fault.failure != 7) return StartPlugin(processId, "PluginSubclassMainWindow", fault.failure);
      // Subclassed first; then this process sends the message (without
      // waiting for an answer that comes only when the box is answered).
      HWND main = WaitForProcessWindow(processId, "Tonwick");
      return main && StartPlugin(processId, "PluginSubclassMainWindow", fault.failure, true) &&
             SendNotifyMessageW(main, kPluginFailMessage, 0, 0);
    });
    EXPECT_EQ(outcome.exitCode, 1u);
    ASSERT_FALSE(outcome.report.empty());
    const std::string& report = outcome.report;
    EXPECT_NE(report.find("exception number  : 1\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("exception class   : EAccessViolation"), std::string::npos) << report;
    EXPECT_NE(report.find(fault.message), std::string::npos) << report;
    ExpectWhereItFailed(report, "", fault.firstLine);
    const std::vector<std::string> stack = CrashedThreadLines(report);
    bool callerListed = false;
    for (size_t i = 1; i < stack.size() && i < 4; ++i) callerListed |= stack[i].find(fault.caller) != std::string::npos;
    EXPECT_TRUE(callerListed) << report;
  }
}

// A failure while the failing thread holds the loader lock: no other
// thread can start or end meanwhile, so the report is made on the failing
// thread itself. The time the box takes is printed.
TEST(TonwickRemoteFault, AFailureHoldingTheLoaderLockIsReported) {
  const PluginFailure kCases[] = {
      {"loader lock, main thread", "PluginFailMainWindow", 8},
      {"loader lock, a thread of the plug-in's own", "PluginFailHoldingLoaderLock", 0},
  };
  for (const auto& fault : kCases) {
    SCOPED_TRACE(fault.name);
    const Outcome outcome = FailTonwick(
        fault.name, [&](DWORD processId) { return StartPlugin(processId, fault.entry, fault.parameter); });
    EXPECT_EQ(outcome.exitCode, 1u);
    ASSERT_FALSE(outcome.report.empty());
    EXPECT_NE(outcome.report.find("in module 'msvcrt.dll'. Read of address $1"), std::string::npos) << outcome.report;
    ExpectWhereItFailed(outcome.report, "", " msvcrt.dll ");
  }
}

// A fault after the stack and frame pointers were loaded with garbage: the
// stack pointer in a block that is no thread's stack, the frame pointer
// nowhere. The block holds random words, or words every second of which
// points into the block itself (1 MB, made by the plug-in). Reported where
// it happened; the time the box takes is printed.
TEST(TonwickRemoteFault, AFaultWithGarbageStackRegistersIsReported) {
  uintptr_t failed = 0;
  const auto randomBlock = [&](DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    if (!process) return false;
    std::string garbage(0x10000, '\0');
    uint32_t seed = 43;
    for (char& byte : garbage) byte = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    void* block = WriteRemoteCode(process, garbage);
    char code[64];
    const uint32_t stack = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)) + 0x8000;
    // mov esp, stack; mov ebp, 0x0badf00d; mov dword [0], 1
    std::snprintf(code, sizeof code, "bc %02x %02x %02x %02x bd 0d f0 ad 0b c7 05 00 00 00 00 01 00 00 00", stack & 255,
                  (stack >> 8) & 255, (stack >> 16) & 255, stack >> 24);
    void* start = block ? WriteRemoteCode(process, CodeBytes(code)) : nullptr;
    failed = reinterpret_cast<uintptr_t>(start) + 10;
    const bool running = start && StartRemoteThread(process, reinterpret_cast<uintptr_t>(start), 0);
    CloseHandle(process);
    return running;
  };
  const auto pointerBlock = [&](DWORD processId) { return StartPlugin(processId, "PluginFaultOnPointerBlock", 0); };
  const struct {
    const char* name;
    std::function<bool(DWORD)> fail;
    bool inPlugin;  // else in the code written into the program
  } kCases[] = {
      {"garbage esp/ebp", randomBlock, false},
      {"esp in a 1 MB block of pointers into itself", pointerBlock, true},
  };
  for (const auto& garbage : kCases) {
    SCOPED_TRACE(garbage.name);
    const Outcome outcome = FailTonwick(garbage.name, garbage.fail);
    EXPECT_EQ(outcome.exitCode, 1u);
    ASSERT_FALSE(outcome.report.empty());
    EXPECT_NE(outcome.report.find("exception class   : EAccessViolation"), std::string::npos) << outcome.report;
    if (garbage.inPlugin)
      ExpectWhereItFailed(outcome.report, "", " window_plugin.dll ");
    else
      ExpectWhereItFailed(outcome.report, Hex8(failed), "???");
  }
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The file in Tonwick's temporary folder that keeps the report of the
// process's waiting box: named by the process's id and creation time (its
// FILETIME in 16 hexadecimal digits); empty when the process cannot be asked.
std::wstring PendingFileOf(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  FILETIME created{}, ended{}, kernel{}, user{};
  const bool known = process && GetProcessTimes(process, &created, &ended, &kernel, &user);
  EXPECT_TRUE(known) << "the creation time of process " << processId << ": error " << GetLastError();
  if (process) CloseHandle(process);
  if (!known) return {};
  wchar_t temp[MAX_PATH] = {}, name[64] = {};
  GetTempPathW(MAX_PATH, temp);
  std::swprintf(name, 64, L"pending report %lu %08lx%08lx.txt", static_cast<unsigned long>(processId),
                static_cast<unsigned long>(created.dwHighDateTime), static_cast<unsigned long>(created.dwLowDateTime));
  return std::wstring(temp) + L"Tonwick.vedUdivez\\" + name;
}

// Waits (up to a minute) until the file holds the text.
bool WaitForFileText(const std::wstring& file, const std::string& text) {
  for (int i = 0; i < 600; ++i) {
    if (testsupport::ReadFileBytes(file).find(text) != std::string::npos) return true;
    Sleep(100);
  }
  return false;
}

// Makes Tonwick's main window fail in a sent message (wcslen of a bad
// address) and waits for the box, which then waits for its answer. The box;
// null, with the failure recorded, when the window, the failure or the box
// did not come.
HWND FailUnderBox(DWORD processId) {
  if (!WaitForProcessWindow(processId, "Tonwick")) {
    ADD_FAILURE() << "Tonwick's main window did not come";
    return nullptr;
  }
  if (!FailMainWindow(processId, 3)) {
    ADD_FAILURE() << "the failure could not be made";
    return nullptr;
  }
  HWND box = WaitForBox(processId);
  if (!box) ADD_FAILURE() << "no box came";
  return box;
}

// While the box of a failure waits for its answer, its complete report is
// in the reporter's temporary folder (the time it takes after the box is
// printed). A second failure on the same thread meanwhile (a message the
// waiting main thread serves), in the program's window procedure or in a
// plug-in's procedure in front of it, does not end the program: the first
// report is saved at once, and "close application" in the first box saves
// the second one too.
struct SecondFailure {
  const char* name;
  const char* entry;
  uintptr_t failure;
  const char* marker;  // found once in the second report, nowhere else
};
const SecondFailure kSecondFailures[] = {
    {"an access violation raised in the program's window procedure", "PluginFailMainWindow", 5, "PluginRaiseBare"},
    {"a bad write in a plug-in's subclass procedure", "PluginSubclassMainWindow", 4, "Write of address $10"},
};

TEST(TonwickRemoteFault, ASecondFailureUnderTheBoxLosesNeitherReport) {
  const std::wstring reportFile = TestFolder() + L"bugreport.txt";
  for (const SecondFailure& second : kSecondFailures) {
    SCOPED_TRACE(second.name);
    std::wstring pendingFile;
    DeleteFileW(reportFile.c_str());
    std::string pending;
    const ProgramRun run = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
      EndUnlessClosed guard(processId);
      pendingFile = PendingFileOf(processId);
      HWND box = FailUnderBox(processId);
      ASSERT_NE(box, nullptr);
      const DWORD boxCame = GetTickCount();
      for (int i = 0; i < 600; ++i) {
        pending = testsupport::ReadFileBytes(pendingFile);
        if (!pending.empty() && pending.find("will be calculated soon") == std::string::npos) break;
        Sleep(50);
      }
      std::printf("main thread: the pending report was complete %lu ms after the box came\n",
                  GetTickCount() - boxCame);
      EXPECT_TRUE(testsupport::ReadFileBytes(reportFile).empty()) << "saved before the box was answered";
      ASSERT_TRUE(StartPlugin(processId, second.entry, second.failure));
      EXPECT_TRUE(WaitForFileText(reportFile, "Read of address $1"))
          << "the first report was not saved when the second failure came";
      Press(BoxButton(box, kClose));
      guard.Closed();
    });
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(pending.rfind("date/time", 0), 0u) << pending;
    EXPECT_NE(pending.find("Read of address $1"), std::string::npos) << pending;
    EXPECT_NE(pending.find("\r\nstack dump:"), std::string::npos) << pending;
    EXPECT_EQ(GetFileAttributesW(pendingFile.c_str()), INVALID_FILE_ATTRIBUTES) << "the pending report stayed";
    const std::string saved = testsupport::ReadFileBytes(reportFile);
    DeleteFileW(reportFile.c_str());
    EXPECT_EQ(Occurrences(saved, "Read of address $1"), 1u) << saved;
    EXPECT_EQ(Occurrences(saved, second.marker), 1u) << saved;
  }
}

// The reports in a report file, each as its text.
std::vector<std::string> SavedReports(const std::string& file) {
  std::vector<std::string> reports;
  for (size_t at = file.find("date/time"); at != std::string::npos;) {
    const size_t next = file.find("\r\n\r\ndate/time", at);
    reports.push_back(file.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next == std::string::npos ? next : next + 4;
  }
  return reports;
}

// A plug-in's subclass procedure in front of Tonwick's main window fails on
// a posted message (a write to address 0): the box. While the box waits,
// the main thread still dispatches posted messages, and the same procedure
// fails again on the next one, at another address or at the very same.
// Neither report is lost: "close application" in the box saves both,
// complete (the very same failure may be folded into the first one's
// entry, with its count), and the program ends with exit code 1. Each
// report's stack goes on from the failing function to its own caller; the
// second's holds its own dispatch through the box's wait and, beneath the
// box, the first failure's chain, each with the subclass procedure.
TEST(TonwickRemoteFault, ASecondFaultOfTheSameForeignProcedureUnderTheBoxLosesNeitherReport) {
  const struct {
    const char* name;
    uintptr_t address;
  } kCases[] = {{"then a write to $24", 0x24}, {"then the very same write to $0", 0}};
  const std::wstring reportFile = TestFolder() + L"bugreport.txt";
  for (const auto& second : kCases) {
    SCOPED_TRACE(second.name);
    DeleteFileW(reportFile.c_str());
    const ProgramRun run = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
      EndUnlessClosed guard(processId);
      HWND main = WaitForProcessWindow(processId, "Tonwick");
      ASSERT_NE(main, nullptr);
      ASSERT_TRUE(StartPlugin(processId, "PluginSubclassMainWindow", 9));
      HWND box = WaitForBox(processId);
      ASSERT_NE(box, nullptr);
      ASSERT_TRUE(PostMessageW(main, kPluginFailMessage, second.address, 0)) << GetLastError();
      EXPECT_TRUE(WaitForFileText(reportFile, "Write of address $0"))
          << "the first report was not saved when the second failure came";
      ASSERT_TRUE(IsWindow(box)) << "the box is gone\n" << ProcessWindowsText(processId);
      Press(BoxButton(box, kClose));
      guard.Closed();
    });
    EXPECT_EQ(run.exitCode, 1u);
    const std::string file = testsupport::ReadFileBytes(reportFile);
    DeleteFileW(reportFile.c_str());
    EXPECT_EQ(file.find("will be calculated soon"), std::string::npos) << file;
    const std::vector<std::string> reports = SavedReports(file);
    std::vector<std::string> faults;  // "$0", "$24": the address each report says was written
    for (const std::string& report : reports) {
      const size_t at = report.find("in module 'window_plugin.dll'. Write of address $");
      ASSERT_NE(at, std::string::npos) << report;
      faults.push_back(report.substr(at + 48, report.find_first_of("\r\n", at) - at - 48));
      const std::vector<std::string> stack = CrashedThreadLines(report);
      ASSERT_GE(stack.size(), 2u) << report;
      EXPECT_NE(stack[0].find("PluginWriteTo"), std::string::npos) << report;
      EXPECT_NE(stack[1].find("PluginSubclassProc"), std::string::npos) << report;
      if (report.find("exception number  : 2\r\n") != std::string::npos) {
        const auto subclassed = std::count_if(stack.begin(), stack.end(), [](const std::string& line) {
          return line.find("PluginSubclassProc") != std::string::npos;
        });
        EXPECT_EQ(subclassed, 2) << report;
      }
      EXPECT_NE(Section(report, "cpu registers").find("eip = "), std::string::npos) << report;
      EXPECT_FALSE(Section(report, "stack dump").empty()) << report;
    }
    if (second.address) {
      EXPECT_EQ(faults, (std::vector<std::string>{"$0", "$24"})) << file;
    } else if (faults.size() == 1) {
      EXPECT_NE(reports[0].find("count             : 2\r\n"), std::string::npos) << file;
    } else {
      EXPECT_EQ(faults, (std::vector<std::string>{"$0", "$0"})) << file;
    }
  }
}

// A timer procedure of a plug-in calls the program's own WideStrLen with
// the address 1 every 250 ms. Its first failure gives the box; the next
// one comes while the box waits and has the first report saved. The first
// report is in the report file, as it was made; the later ones never take
// its place and none of them fails inside the reporter's own save.
TEST(TonwickRemoteFault, AFailureRepeatingWhileTheReportIsSavedKeepsTheFirstReport) {
  const std::wstring reportFile = TestFolder() + L"bugreport.txt";
  DeleteFileW(reportFile.c_str());
  const ProgramRun run = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    ASSERT_NE(WaitForProcessWindow(processId, "Tonwick"), nullptr);
    const uintptr_t function = RemoteFunction(processId, "WideStrLen(");
    ASSERT_TRUE(function && StartPlugin(processId, "PluginSetProgramFunction", function, true));
    const DWORD started = GetTickCount();
    ASSERT_TRUE(StartPlugin(processId, "PluginSubclassMainWindow", 8));
    HWND box = WaitForBox(processId);
    ASSERT_NE(box, nullptr);
    std::printf("repeating timer failure: the box came %lu ms after the timer was set\n", GetTickCount() - started);
    // The repeat saves the first report at once.
    EXPECT_TRUE(WaitForFileText(reportFile, "date/time")) << "nothing saved when the failure came again";
    Press(BoxButton(box, kClose));
    guard.Closed();
  });
  EXPECT_EQ(run.exitCode, 1u);
  const std::string file = testsupport::ReadFileBytes(reportFile);
  DeleteFileW(reportFile.c_str());
  const std::vector<std::string> reports = SavedReports(file);
  ASSERT_FALSE(reports.empty()) << file;
  bool firstKept = false;
  for (const std::string& report : reports) {
    firstKept |= report.find("exception number  : 1\r\n") != std::string::npos;
    const std::vector<std::string> stack = CrashedThreadLines(report);
    ASSERT_FALSE(stack.empty()) << report;
    EXPECT_NE(stack[0].find("WideStrLen("), std::string::npos) << report;
    for (const std::string& line : stack)
      for (const char* reporter : {"PumpMessages", "ReportText", "SavePendingReport", "RunAutoSave"})
        EXPECT_EQ(line.find(reporter), std::string::npos) << report;
  }
  EXPECT_TRUE(firstKept) << file;
}

// A plug-in subclasses the crash box while it waits for its answer, and the
// box's painting fails. The user is not left with nothing: the waiting
// report is saved at once, the new failure is reported and saved after it,
// a plain system message box says so (the reporter's own box is what
// fails), and its OK closes the program. The time to that message box is
// printed.
TEST(TonwickRemoteFault, AFailureWhileTheBoxPaintsSavesBothReportsAndSaysSo) {
  const std::wstring reportFile = TestFolder() + L"bugreport.txt";
  DeleteFileW(reportFile.c_str());
  std::string shown;
  const ProgramRun run = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    ASSERT_NE(FailUnderBox(processId), nullptr);
    const DWORD started = GetTickCount();
    ASSERT_TRUE(StartPlugin(processId, "PluginFailInBox", 0));
    HWND message = nullptr;
    const bool came = tonwickdriver::WaitFor(
        [&] { return (message = tonwickdriver::FindWindowByClass(processId, L"#32770")) != nullptr; }, 60000);
    ASSERT_TRUE(came) << "no message box came\n" << ProcessWindowsText(processId);
    std::printf("a failure in the box's painting: the message box came %lu ms after the failure was made\n",
                GetTickCount() - started);
    char text[1024] = {};
    GetDlgItemTextA(message, 0xFFFF, text, sizeof text);
    shown = text;
    PostMessageW(message, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(message, IDOK)));
    guard.Closed();
  });
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_NE(shown.find("Read of address $1"), std::string::npos) << shown;
  const std::string file = testsupport::ReadFileBytes(reportFile);
  DeleteFileW(reportFile.c_str());
  const std::vector<std::string> reports = SavedReports(file);
  ASSERT_EQ(reports.size(), 2u) << file;
  const auto failedIn = [](const std::string& report, const char* function) {
    const std::vector<std::string> stack = CrashedThreadLines(report);
    for (size_t i = 0; i < stack.size() && i < 4; ++i)
      if (stack[i].find(function) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(failedIn(reports[0], "PluginWindowMethod")) << reports[0];
  EXPECT_TRUE(failedIn(reports[1], "PluginBoxSubclassProc")) << reports[1];
}

// Starts Tonwick once more, waits for its main window (start-up is over
// then), runs check and closes the program as a user does. Its exit code.
DWORD RunTonwickOnce(const std::function<void()>& check) {
  const ProgramRun run = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    HWND main = WaitForProcessWindow(processId, "Tonwick");
    ASSERT_NE(main, nullptr);
    check();
    PostMessageW(main, WM_CLOSE, 0, 0);
    guard.Closed();
  });
  return run.exitCode;
}

// Ends the program from outside (exit code 77), as a user ends a program
// that looks stuck, and waits for its end.
void EndFromOutside(DWORD processId, EndUnlessClosed& guard) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
  ASSERT_NE(process, nullptr) << GetLastError();
  EXPECT_TRUE(TerminateProcess(process, 77)) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
  CloseHandle(process);
  guard.Closed();
}

// Tonwick ended from outside while the box of a failure waits: its pending
// report is left, and the next start saves it into the report file and
// removes it. A start while the first program still runs leaves the file
// alone.
TEST(TonwickRemoteFault, AReportKeptUnderTheBoxIsSavedAtTheNextStartWhenTheProgramWasKilled) {
  const std::wstring reportFile = TestFolder() + L"bugreport.txt";
  DeleteFileW(reportFile.c_str());
  std::wstring pendingFile;
  std::string left;
  const ProgramRun killed = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    pendingFile = PendingFileOf(processId);
    ASSERT_NE(FailUnderBox(processId), nullptr);
    // The report is kept as it is when the box comes, then once complete
    // (read until two reads agree, so that no write is caught half done).
    std::string kept, previous;
    for (int i = 0; i < 600; ++i) {
      previous = kept;
      kept = testsupport::ReadFileBytes(pendingFile);
      if (!kept.empty() && kept == previous && kept.find("will be calculated soon") == std::string::npos) break;
      Sleep(100);
    }
    EXPECT_NE(kept.find("Read of address $1"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("will be calculated soon"), std::string::npos) << kept;
    // Another Tonwick meanwhile: the waiting program's report is not its own.
    EXPECT_EQ(RunTonwickOnce([&] {
                EXPECT_NE(testsupport::ReadFileBytes(pendingFile).find("Read of address $1"), std::string::npos)
                    << "the pending report of a running program was taken";
                EXPECT_TRUE(testsupport::ReadFileBytes(reportFile).empty()) << "saved while its program runs";
              }),
              0u);
    EndFromOutside(processId, guard);
    left = testsupport::ReadFileBytes(pendingFile);
    EXPECT_EQ(left, kept) << "the ended program's pending report";
    // The next start, while this test still holds the ended process's
    // handle (its id is not free for another process yet).
    EXPECT_EQ(RunTonwickOnce([&] {
                const std::string saved = testsupport::ReadFileBytes(reportFile);
                EXPECT_EQ(Occurrences(saved, left), 1u) << saved;
                EXPECT_EQ(saved.size(), left.size() + 4) << saved;
                EXPECT_EQ(GetFileAttributesW(pendingFile.c_str()), INVALID_FILE_ATTRIBUTES) << "the pending report stayed";
              }),
              0u);
  });
  EXPECT_EQ(killed.exitCode, 77u);
  EXPECT_EQ(left.rfind("date/time", 0), 0u) << left;
  // A start after that finds nothing more to save.
  EXPECT_EQ(RunTonwickOnce([] {}), 0u);
  const std::string saved = testsupport::ReadFileBytes(reportFile);
  DeleteFileW(reportFile.c_str());
  EXPECT_EQ(saved, left + "\r\n\r\n");
  // Nothing of a failed run is left for the next start to save.
  DeleteFileW(pendingFile.c_str());
}

// Tonwick ended from outside while the box of a failure waits and a second
// failure on the main thread (in a plug-in's procedure in front of the main
// window) waits for its turn, as a user ends a program that looks stuck:
// the first report was saved when the second failure came, the second one
// is kept in the pending file at once (the first no longer), and the next
// start saves only the second. Each report is in the file once, neither
// with a count.
TEST(TonwickRemoteFault, ASecondFailureUnderTheBoxIsKeptWhenTheProgramIsEndedFromOutside) {
  const std::wstring reportFile = TestFolder() + L"bugreport.txt";
  DeleteFileW(reportFile.c_str());
  std::wstring pendingFile;
  std::string left;
  const ProgramRun killed = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    pendingFile = PendingFileOf(processId);
    ASSERT_NE(FailUnderBox(processId), nullptr);
    ASSERT_TRUE(WaitForFileText(pendingFile, "Read of address $1"));
    const DWORD started = GetTickCount();
    ASSERT_TRUE(StartPlugin(processId, "PluginSubclassMainWindow", 4));
    EXPECT_TRUE(WaitForFileText(reportFile, "Read of address $1"))
        << "the first report was not saved when the second failure came";
    EXPECT_TRUE(WaitForFileText(pendingFile, "Write of address $10")) << "the second report is not kept";
    std::printf("the second report was kept %lu ms after its failure was made\n", GetTickCount() - started);
    EndFromOutside(processId, guard);
    left = testsupport::ReadFileBytes(pendingFile);
  });
  EXPECT_EQ(killed.exitCode, 77u);
  EXPECT_EQ(Occurrences(left, "Read of address $1"), 0u) << "a saved report is kept for the next start\n" << left;
  EXPECT_EQ(Occurrences(left, "Write of address $10"), 1u) << left;
  EXPECT_EQ(RunTonwickOnce([] {}), 0u);
  const std::string saved = testsupport::ReadFileBytes(reportFile);
  DeleteFileW(reportFile.c_str());
  EXPECT_EQ(GetFileAttributesW(pendingFile.c_str()), INVALID_FILE_ATTRIBUTES) << "the pending report stayed";
  DeleteFileW(pendingFile.c_str());
  EXPECT_EQ(Occurrences(saved, "Read of address $1"), 1u) << saved;
  EXPECT_EQ(Occurrences(saved, "Write of address $10"), 1u) << saved;
  EXPECT_EQ(Occurrences(saved, "\r\ncount "), 0u) << saved;
  EXPECT_EQ(saved.find("will be calculated soon"), std::string::npos) << saved;
}

// A failure while the failing thread holds the process heap's lock (as a
// fault inside the heap's own code does), or while another thread keeps the
// loader lock for good: no report can be built, and no box shown. The
// program ends with the exception code, the failure's bare facts in the
// report file; it does not hang.
TEST(TonwickRemoteFault, AFailureThatCannotBeReportedEndsTheProgramWithItsBareFacts) {
  const struct {
    PluginFailure failure;
    bool underBox;  // made while the box of an earlier failure waits
  } kCases[] = {
      {{"main thread, in a message sent to the main window", "PluginFailMainWindow", 6}, false},
      {{"a thread of the plug-in's own", "PluginFailHoldingHeapLock", 0}, false},
      {{"a worker, while another thread keeps the loader lock", "PluginFailWhileLoaderLockIsKept", 0}, false},
      // The waiting report cannot be saved either (that needs the loader):
      // its pending file stays for the next start.
      {{"a worker, while another thread keeps the loader lock and a box waits", "PluginFailWhileLoaderLockIsKept", 0},
       true},
  };
  const std::wstring reportFile = TestFolder() + L"bugreport.txt";
  for (const auto& c : kCases) {
    const PluginFailure& fault = c.failure;
    const bool underBox = c.underBox;
    SCOPED_TRACE(fault.name);
    DeleteFileW(reportFile.c_str());
    std::wstring pendingFile;
    const ProgramRun run = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
      EndUnlessClosed guard(processId);
      ASSERT_NE(WaitForProcessWindow(processId, "Tonwick"), nullptr);
      if (underBox) {
        pendingFile = PendingFileOf(processId);
        ASSERT_NE(FailUnderBox(processId), nullptr);
        ASSERT_TRUE(WaitForFileText(pendingFile, "Read of address $1"));
      }
      HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
      ASSERT_NE(process, nullptr);
      const DWORD started = GetTickCount();
      EXPECT_TRUE(StartPlugin(processId, fault.entry, fault.parameter));
      const bool ended = WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
      CloseHandle(process);
      std::printf("%s: the program ended %lu ms after the failure was made\n", fault.name, GetTickCount() - started);
      EXPECT_TRUE(ended) << "still running 30 s after the failure";
      if (ended) guard.Closed();
    });
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    const std::string report = testsupport::ReadFileBytes(reportFile);
    DeleteFileW(reportFile.c_str());
    if (underBox) {
      EXPECT_NE(testsupport::ReadFileBytes(pendingFile).find("Read of address $1"), std::string::npos)
          << "the waiting report is not left for the next start";
      // Nothing of a failed run is left for the next start to save.
      DeleteFileW(pendingFile.c_str());
    }
    EXPECT_NE(report.find(": the report could not be made;"), std::string::npos) << report;
    EXPECT_NE(report.find("exception code    : c0000005"), std::string::npos) << report;
    EXPECT_NE(report.find("module            : msvcrt.dll "), std::string::npos) << report;
    EXPECT_NE(report.find("eip = "), std::string::npos) << report;
    EXPECT_NE(report.find("stack dump:\r\n"), std::string::npos) << report;
  }
}

// Reserves every free range of the process's address space, as a program
// that has used it up finds it; the bytes reserved.
uint64_t UseUpAddressSpace(HANDLE process) {
  uint64_t total = 0;
  for (SIZE_T size = SIZE_T(1) << 30; size >= 0x10000; size /= 2)
    while (VirtualAllocEx(process, nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) total += size;
  return total;
}

// The address space used up, the program's own allocation of 16 MiB fails:
// the box and a report that say so, never a silent end (the report's own
// work must not take the program down: a picture of the screen would need
// more memory than is left).
TEST(TonwickRemoteFault, OutOfMemoryGivesTheBoxAndAReport) {
  const Outcome outcome = FailTonwick("out of memory", [&](DWORD processId) {
    const uintptr_t allocate = RemoteFunction(processId, "operator new(unsigned int)");
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    if (!process || !allocate) return false;
    // The thread (and its stack) first: a new thread needs address space too.
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(allocate),
                                       reinterpret_cast<void*>(16 << 20), CREATE_SUSPENDED, nullptr);
    EXPECT_NE(thread, nullptr) << "CreateRemoteThread failed: " << GetLastError();
    const uint64_t reserved = UseUpAddressSpace(process);
    std::printf("reserved %llu MiB of Tonwick's address space\n", static_cast<unsigned long long>(reserved >> 20));
    const bool running = thread && ResumeThread(thread) != static_cast<DWORD>(-1);
    if (thread) CloseHandle(thread);
    CloseHandle(process);
    return running;
  });
  EXPECT_EQ(outcome.exitCode, 1u);
  ASSERT_FALSE(outcome.report.empty());
  const std::string& report = outcome.report;
  EXPECT_NE(report.find("exception class   : bad_alloc"), std::string::npos) << report;
  EXPECT_NE(report.find("exception message : Out of memory"), std::string::npos) << report;
  // The crashed thread starts in the run-time's allocation routine.
  const std::vector<std::string> stack = CrashedThreadLines(report);
  ASSERT_FALSE(stack.empty()) << report;
  EXPECT_NE(stack[0].find(" new_op "), std::string::npos) << report;
}

// The C++ run-time linked into the program keeps the rare paths of its
// functions (a throw of operator new, of a static's guard) in separate
// cold parts that no symbol of their own names. A failure there is named
// after the function it belongs to, never after the function before it.
// Made from outside: the program's operator new of a huge size, called by
// a plug-in's procedure on the main thread; and a thread of the program
// started in the cold part of __cxa_guard_acquire, after its first call,
// where it throws the error of a failed wait.
TEST(TonwickRemoteFault, AFailureInAColdPartOfTheRunTimeIsNamedAfterItsFunction) {
  const struct {
    const char* name;
    const char* function;  // the failing function
    const char* exceptionClass;
  } kCases[] = {
      {"operator new(0x7FFFFFF0) on the main thread", "operator new(unsigned int)", "bad_alloc"},
      {"a throw in the cold part of __cxa_guard_acquire", "__cxa_guard_acquire", "__concurrence_wait_error"},
  };
  for (const auto& fault : kCases) {
    SCOPED_TRACE(fault.name);
    std::vector<uintptr_t> parts;  // where the map's entries of that name begin
    const Outcome outcome = FailTonwick(fault.name, [&](DWORD processId) {
      parts = RemoteFunctions(processId, fault.function);
      if (std::string(fault.function) == "operator new(unsigned int)")
        return !parts.empty() && StartPlugin(processId, "PluginSetProgramFunction", parts.front(), true) &&
               StartPlugin(processId, "PluginSubclassMainWindow", 10);
      if (parts.size() < 2) {
        ADD_FAILURE() << "no cold part of " << fault.function << " in the debug map";
        return false;
      }
      // The cold part begins with a call (of the routine that throws when
      // the lock fails); the throw of a failed wait follows it.
      HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
      uint8_t first = 0;
      SIZE_T read = 0;
      const bool running = process && ReadProcessMemory(process, reinterpret_cast<void*>(parts.back()), &first, 1, &read) &&
                           first == 0xE8 && StartRemoteThread(process, parts.back() + 5, 0);
      EXPECT_EQ(first, 0xE8) << "the cold part does not begin with a call";
      if (process) CloseHandle(process);
      return running;
    });
    EXPECT_EQ(outcome.exitCode, 1u);
    ASSERT_FALSE(outcome.report.empty());
    const std::string& report = outcome.report;
    EXPECT_NE(report.find(std::string("exception class   : ") + fault.exceptionClass), std::string::npos) << report;
    const std::vector<std::string> stack = CrashedThreadLines(report);
    ASSERT_FALSE(stack.empty()) << report;
    EXPECT_NE(stack[0].find(std::string(" ") + fault.function), std::string::npos) << report;
    // The line names the cold part from the map's own entry for it: the
    // address less the offset shown is where that entry begins.
    ASSERT_GE(parts.size(), 2u) << "no cold part of " << fault.function << " in the debug map";
    const uintptr_t address = std::stoul(stack[0].substr(0, 8), nullptr, 16);
    const uintptr_t offset = std::stoul(stack[0].substr(stack[0].find('+') + 1), nullptr, 16);
    EXPECT_EQ(address - offset, parts.back()) << report;
    EXPECT_NE(Section(report, "cpu registers").find("eip = "), std::string::npos) << report;
    EXPECT_FALSE(Section(report, "stack dump").empty()) << report;
  }
}

}  // namespace

namespace {

// The file name a user types into the open dialog: 267 times the same
// character. The dialog's code overruns its buffer with it and returns to
// the address the characters spell (0x00cc00cc).
bool TypeOverlongNameIntoOpenDialog(DWORD processId, wchar_t character) {
  HWND main = WaitForProcessWindow(processId, "Tonwick");
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
  if (!main || !process) return false;
  const bool clicked = tonwickdriver::ClickToolButton(process, main, 0);  // "Add files..."
  CloseHandle(process);
  if (!clicked) return false;
  HWND dialog = nullptr;
  if (!tonwickdriver::WaitFor([&] { return (dialog = tonwickdriver::FindWindowByClass(processId, L"#32770")) != nullptr; }, 30000))
    return false;
  HWND name = nullptr;
  for (int i = 0; i < 100 && !name; ++i) {
    name = GetDlgItem(dialog, 0x480);  // the file name edit
    if (!name) Sleep(100);
  }
  if (!name) return false;
  const std::wstring text(267, character);
  SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

// A fault in the system's open dialog, while it runs modally over the main
// window, is reported once and as itself: the access violation where the
// dialog's code went, outside any module ('1': 0x00310031). (Characters
// that spell an address inside the program's own code run whatever code
// lies there first; where that faults depends on the build. The unwinding
// that fails from such a fault is tested with a console program.)
TEST(TonwickRemoteFault, AFaultInTheOpenDialogIsReportedAsItself) {
  const wchar_t character = L'1';
  const uintptr_t address = (static_cast<uintptr_t>(character) << 16) | character;
  const Outcome outcome = FailTonwick("open dialog " + Hex8(address),
                                      [&](DWORD processId) { return TypeOverlongNameIntoOpenDialog(processId, character); });
  EXPECT_EQ(outcome.exitCode, 1u);
  ASSERT_FALSE(outcome.report.empty());
  const std::string& report = outcome.report;
  EXPECT_NE(report.find("exception number  : 1\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("exception class   : EAccessViolation"), std::string::npos) << report;
  const std::vector<std::string> stack = CrashedThreadLines(report);
  ASSERT_FALSE(stack.empty()) << report;
  EXPECT_EQ(stack[0].rfind(Hex8(address), 0), 0u) << report;
  // Its callers: the dialog and the program's way into it.
  EXPECT_NE(report.find("TWcOpenDialog"), std::string::npos) << report;
}

}  // namespace

namespace {

// Presses "Next >" on an assistant page of the program and waits for the
// page to go.
void NextAssistantPage(HWND page) {
  HWND next = tonwickdriver::ChildOf(page, L"Button", L"Next >");
  ASSERT_NE(next, nullptr);
  PostMessageW(next, BM_CLICK, 0, 0);
  ASSERT_TRUE(tonwickdriver::WaitFor([&] { return !IsWindow(page) || !IsWindowVisible(page); }, 60000));
}

// The text of the message box the process shows next (its OK pressed), or
// "<none>" when none comes within a minute.
std::string NextMessageBoxText(DWORD processId) {
  HWND box = nullptr;
  if (!tonwickdriver::WaitFor([&] { return (box = tonwickdriver::FindWindowByClass(processId, L"#32770")) != nullptr; },
                              60000))
    return "<none>";
  char text[1024] = {};
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  tonwickdriver::WaitFor([&] { return !IsWindow(box); }, 10000);
  return text;
}

}  // namespace

// The program as shipped, sending through a mail client that answers
// success without sending anything (what a system without a mail program
// does): the report is kept in the report file all the same, and the user
// is told where it is.
TEST(TonwickRemoteFault, AReportHandedToTheMailClientIsKeptAndTheUserToldWhere) {
  const std::wstring reportFile = TestFolder() + L"bugreport.txt";
  DeleteFileW(reportFile.c_str());
  std::string told;
  const ProgramRun run = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    HWND box = FailUnderBox(processId);
    ASSERT_NE(box, nullptr);
    Press(BoxButton(box, kSend));
    // The send assistant: contact, details, screenshot.
    HWND page = nullptr;
    for (int step = 0; step < 3; ++step) {
      HWND previous = page;
      ASSERT_TRUE(tonwickdriver::WaitFor(
          [&] {
            page = tonwickdriver::FindWindowByClass(processId, L"revOVAssistantWnd");
            return page && page != previous;
          },
          60000))
          << step;
      NextAssistantPage(page);
    }
    told = NextMessageBoxText(processId);
    Press(BoxButton(box, kClose));
    guard.Closed();
  });
  std::printf("the user was told: %s\n", told.c_str());
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_NE(told.find("bugreport.txt"), std::string::npos) << told;
  EXPECT_NE(told.find(" kept in "), std::string::npos) << told;
  const std::string saved = testsupport::ReadFileBytes(reportFile);
  DeleteFileW(reportFile.c_str());
  EXPECT_NE(saved.find("Read of address $1"), std::string::npos) << saved;
}

namespace {

// abort (through the plug-in's import or through a pointer) and the
// program's own terminate called on a worker (terminate without an active
// exception): the report starts at their caller, with its registers and
// stack, and none of the run-time's or the reporter's own frames lie above
// it.
TEST(TonwickRemoteFault, AbortAndTerminateAreReportedAtTheirCaller) {
  const struct {
    const char* name;
    const char* entry;
    const char* caller;
  } kCases[] = {
      {"abort on a worker", "PluginAbortInWorker", "PluginCallAbort"},
      {"abort through a pointer on a worker", "PluginAbortThroughPointerInWorker", "PluginAbortThroughPointer"},
      {"terminate on a worker", "PluginTerminateInWorker", "PluginCallTerminate"},
  };
  for (const auto& fault : kCases) {
    SCOPED_TRACE(fault.name);
    const Outcome outcome = FailTonwick(fault.name, [&](DWORD processId) {
      const uintptr_t terminate = RemoteFunction(processId, "std.terminate()");
      return terminate && StartPlugin(processId, fault.entry, terminate);
    });
    EXPECT_EQ(outcome.exitCode, 1u);
    ASSERT_FALSE(outcome.report.empty());
    ExpectWhereItFailed(outcome.report, "", fault.caller);
    for (const std::string& line : CrashedThreadLines(outcome.report))
      for (const char* own : {"AbortSignal", "AbortHook", "HaltWithError", "__terminate", "FindCall"})
        EXPECT_EQ(line.find(own), std::string::npos) << outcome.report;
  }
}

// A plug-in sets its own last-chance filter in place of the program's (it
// does not call the one it replaced) and then faults in a thread the
// program did not create: the fault is still reported, at the plug-in's
// function.
TEST(TonwickRemoteFault, AFaultUnderAPluginsOwnLastChanceFilterIsReported) {
  const Outcome outcome = FailTonwick(
      "plug-in's own filter", [&](DWORD processId) { return StartPlugin(processId, "PluginFaultUnderOwnFilter", 0); });
  EXPECT_EQ(outcome.exitCode, 1u);
  ASSERT_FALSE(outcome.report.empty());
  EXPECT_NE(outcome.report.find("in module 'window_plugin.dll'. Write of address $10"), std::string::npos)
      << outcome.report;
  ExpectWhereItFailed(outcome.report, "", "PluginWriteBadAddress");
}

// Runs a thread of the process at the address with the parameter and waits
// for it; its exit code (0 when it did not run).
DWORD RunRemoteThread(DWORD processId, uintptr_t start, uintptr_t parameter) {
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
  if (!process) return 0;
  HANDLE thread = CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(start),
                                     reinterpret_cast<void*>(parameter), 0, nullptr);
  DWORD result = 0;
  if (!thread || WaitForSingleObject(thread, 60000) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &result))
    ADD_FAILURE() << "a thread at " << Hex8(start) << " in the process did not run: " << GetLastError();
  if (thread) CloseHandle(thread);
  CloseHandle(process);
  return result;
}

// A plug-in sets its own last-chance filter and is unloaded without putting
// back the one it replaced; then a thread the program did not create writes
// to $8C in another plug-in. The filter that is gone is not called: the
// report is of the fault itself, at the failing function, with its
// registers.
TEST(TonwickRemoteFault, AFaultAfterAPluginWithItsOwnFilterWasUnloadedIsReportedAsItself) {
  const Outcome outcome = FailTonwick("a filter whose plug-in was unloaded", [&](DWORD processId) {
    const std::wstring plugin = TestFolder() + L"filter_plugin.dll";
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    if (!process) return false;
    const HMODULE loaded = LoadRemoteLibrary(process, plugin);
    CloseHandle(process);
    const uintptr_t setFilter = loaded ? RemoteExport(loaded, plugin, "FilterPluginSetFilter") : 0;
    if (!setFilter || RunRemoteThread(processId, setFilter, 0) != 0) return false;
    // The system's libraries lie at the same addresses in every process.
    const auto freeLibrary =
        reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "FreeLibrary"));
    const bool freed = RunRemoteThread(processId, freeLibrary, reinterpret_cast<uintptr_t>(loaded)) != 0;
    EXPECT_TRUE(freed);
    EXPECT_EQ(RemoteImageBase(processId, L"filter_plugin.dll"), 0u) << "the plug-in is still loaded";
    return freed && StartPlugin(processId, "PluginWriteTo", 0x8C);
  });
  EXPECT_EQ(outcome.exitCode, 1u);
  ASSERT_FALSE(outcome.report.empty());
  const std::string& report = outcome.report;
  EXPECT_NE(report.find("in module 'window_plugin.dll'. Write of address $8c"), std::string::npos) << report;
  ExpectWhereItFailed(report, "", "PluginWriteTo");
  for (const std::string& line : CrashedThreadLines(report))
    EXPECT_EQ(line.find("AskOtherFilter"), std::string::npos) << report;
}

// A fault under a handler of the plug-in's own that faults whenever it
// handles one, again and again, each time one dispatch deeper: the report
// is of the first fault, at the plug-in's function, not of the stack the
// storm used up. The time the box takes is printed.
TEST(TonwickRemoteFault, AStormOfFaultsInAHandlerIsReportedAsItsFirstFault) {
  const Outcome outcome = FailTonwick(
      "exception storm on a worker", [&](DWORD processId) { return StartPlugin(processId, "PluginStormInWorker", 0); });
  EXPECT_EQ(outcome.exitCode, 1u);
  ASSERT_FALSE(outcome.report.empty());
  const std::string& report = outcome.report;
  EXPECT_NE(report.find("exception class   : EAccessViolation"), std::string::npos) << report;
  EXPECT_NE(report.find("in module 'window_plugin.dll'. Write of address $4"), std::string::npos) << report;
  ExpectWhereItFailed(report, "", "PluginStormFault");
  for (const std::string& line : CrashedThreadLines(report))
    for (const char* own : {"FaultHandler", "ReportOnOwnStack", "alloca", "FaultingHandler"})
      EXPECT_EQ(line.find(own), std::string::npos) << report;
}

// Three workers of a plug-in fail at once: a box for each, one after the
// other, each next one after "continue" in the previous; the last one's
// "close application" ends the program. The times are printed.
TEST(TonwickRemoteFault, ThreeWorkersFailingAtOnceGetABoxEach) {
  const std::wstring reportFile = TestFolder() + L"bugreport.txt";
  DeleteFileW(reportFile.c_str());
  const ProgramRun run = RunTestProgram(L"Tonwick.exe", "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    ASSERT_NE(WaitForProcessWindow(processId, "Tonwick"), nullptr);
    DWORD since = GetTickCount();
    ASSERT_TRUE(StartPlugin(processId, "PluginFaultInThreeWorkers", 0));
    HWND box = nullptr;
    for (int i = 0; i < 3; ++i) {
      box = WaitForBox(processId, box);
      ASSERT_NE(box, nullptr) << "box " << i + 1 << "\n" << ProcessWindowsText(processId);
      std::printf("three workers failing at once: box %d came %lu ms after %s\n", i + 1, GetTickCount() - since,
                  i ? "\"continue\"" : "the failures were made");
      since = GetTickCount();
      Press(BoxButton(box, i < 2 ? kContinue : kClose));
    }
    guard.Closed();
  });
  EXPECT_EQ(run.exitCode, 1u);
  // The reports went on from were finished and saved before the program
  // ended: the same failure three times, folded into one report.
  const std::string saved = testsupport::ReadFileBytes(reportFile);
  DeleteFileW(reportFile.c_str());
  EXPECT_EQ(saved.find("will be calculated soon"), std::string::npos) << saved;
  EXPECT_EQ(Occurrences(saved, "count             : 3\r\n"), 1u) << saved.substr(0, 3000);
  EXPECT_EQ(Occurrences(saved, "exception number  : 3\r\n"), 1u) << saved.substr(0, 3000);
}

}  // namespace
