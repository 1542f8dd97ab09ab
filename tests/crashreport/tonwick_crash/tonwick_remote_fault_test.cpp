// Tonwick.exe as the build makes it, failing in a thread it did not create:
// code written into the running program from this process and started there
// with CreateRemoteThread, or a thread started at one of the program's own
// functions with a bad argument. Each failure gives the exception box; the
// report, copied from the detailed box, starts at the failing instruction,
// holds the registers and the stack, and "close application" ends the
// program.
#include <windows.h>

#include <gtest/gtest.h>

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

// The address of the program's own function whose name starts so, from its
// debug map, where the running program has its image.
uintptr_t RemoteFunction(DWORD processId, const std::string& name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring exe(path);
  exe = exe.substr(0, exe.rfind(L'\\') + 1) + L"Tonwick.exe";
  HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!image) {
    ADD_FAILURE() << "LoadLibraryExW failed: " << GetLastError();
    return 0;
  }
  char file[MAX_PATH] = {};
  GetModuleFileNameA(image, file, MAX_PATH);
  uintptr_t address = 0;
  {
    const crashkit::TMapFile map(true, false, true, image, file);
    for (const crashkit::TMfPublic& pub : map.Publics)
      if (pub.Code && pub.Name.rfind(name, 0) == 0) address = pub.Address - reinterpret_cast<uintptr_t>(image);
  }
  FreeLibrary(image);
  const uintptr_t base = RemoteImageBase(processId);
  EXPECT_NE(address, 0u) << name;
  EXPECT_NE(base, 0u);
  return address && base ? base + address : 0;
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
    ASSERT_NE(details, nullptr);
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
                                  "CatchException", "MapOsException", "LastChanceFilter"})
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
    // Outside any module: the bare address, and the instructions around it.
    const uintptr_t failed = fault.faultOffset < 0 ? 0x10 : base + fault.faultOffset;
    ExpectWhereItFailed(report, Hex8(failed), "???");
    if (fault.faultOffset >= 0) {
      EXPECT_NE(Section(report, "disassembling").find(Hex8(failed) + " >"), std::string::npos) << report;
    }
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
