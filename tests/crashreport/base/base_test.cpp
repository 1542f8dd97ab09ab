// The reporter's base services: threads and their labels, files and folders,
// objects, the automatic-button rule and the text variables.
#include <windows.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>
#include <stdexcept>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/shared_types.h"
#include "x86/x86_disassembly.h"
#include "text/string_routines.h"
#include "base/vedBase.h"

using namespace crashreport;

namespace {

// File-name part of the module path for null; used below as the expected %appname% value and as
// the name of the first loaded module.
std::string ExeName() { return FileNamePart(ModuleFileName(nullptr)); }

// Each ThreadNames test opens the name buffer first and closes it afterwards; a failing open stops
// the test before its body runs.
class ThreadNames : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenThreadNameBuffer()); }
  void TearDown() override { CloseThreadNameBuffer(); }
};

}  // namespace

TEST_F(ThreadNames, Labels) {
  // Entries keep a handle of a live thread: the fake ids borrow ours.
  StoreThreadEntry(0x1A2C, GetCurrentThread(), "worker", 0, nullptr, "");
  // The id prints in lower-case hex after a '$', in parentheses after the name.
  EXPECT_EQ(ThreadLabel(0x1A2C, false), "worker ($1a2c)");
  StoreThreadEntry(0x1A2C, nullptr, "", 0, nullptr, "");  // dropped
  EXPECT_EQ(ThreadLabel(0x1A2C, false), "thread $1a2c");
  const void* creator = reinterpret_cast<const void*>(0x401000);
  StoreThreadEntry(0x1A2C, GetCurrentThread(), "", 0x77, creator, "TMyThread");
  const void* seenCreator = nullptr;
  uint32_t seenThread = 0;
  // The fourth and fifth arguments of the entry come back through the two out pointers, and the
  // class name goes into the label.
  EXPECT_EQ(ThreadLabel(0x1A2C, false, &seenCreator, &seenThread), "thread $1a2c (TMyThread)");
  EXPECT_EQ(seenCreator, creator);
  EXPECT_EQ(seenThread, 0x77u);
  // Naming keeps the creator and class taken over from the entry.
  NameThreadEntry(0x1A2C, "worker");
  EXPECT_EQ(ThreadLabel(0x1A2C, false, &seenCreator), "worker ($1a2c)");
  EXPECT_EQ(seenCreator, creator);
  // Dropping the fake entry at the end keeps the list clean for the tests that follow.
  StoreThreadEntry(0x1A2C, nullptr, "", 0, nullptr, "");
}

// These three names are hidden when the second argument is false; with true, "-" shows as an
// unnamed thread and the other two show their names.
TEST_F(ThreadNames, HiddenNames) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {{"-", "thread $1a2d"}, {"AntiFreezeThread", "AntiFreezeThread ($1a2d)"},
               {"HandleExceptionThread", "HandleExceptionThread ($1a2d)"}};
  for (const auto& c : cases) {
    StoreThreadEntry(0x1A2D, GetCurrentThread(), c.name, 0, nullptr, "");
    EXPECT_EQ(ThreadLabel(0x1A2D, false), "") << c.name;
    EXPECT_EQ(ThreadLabel(0x1A2D, true), c.shown);
  }
  StoreThreadEntry(0x1A2D, nullptr, "", 0, nullptr, "");
}

// A worker names itself and ends; the process thread list then holds the current thread exactly
// once and the ended one not at all.
TEST_F(ThreadNames, EndedThreadsLeaveTheList) {
  uint32_t id = 0;
  // id is captured by reference and read only after join, so the worker's write is done by then.
  std::thread worker([&] {
    id = GetCurrentThreadId();
    NameThreadEntry(id, "short-lived");
  });
  worker.join();
  std::vector<uint32_t> ids;
  ASSERT_TRUE(ProcessThreadIds(ids));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), GetCurrentThreadId()), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0);
  // The next change of the list drops one entry of an ended thread.
  NameThreadEntry(GetCurrentThreadId(), "tester");
  // After the tester renames itself, the ended worker's label has no name any more and falls back
  // to the unnamed form.
  EXPECT_EQ(ThreadLabel(id, true), "thread " + crashkit::CardinalToHexPadded(id, 1, '0'));
  NameThreadEntry(GetCurrentThreadId(), "");
  // Opening the current thread by its id must give a handle, which the test closes again.
  HANDLE own = OpenThreadById(GetCurrentThreadId(), THREAD_QUERY_INFORMATION);
  EXPECT_NE(own, nullptr);
  CloseHandle(own);
}

// Another module of the process made the buffer: this one joins it as a
// second user, takes the other's mutexes and list, and leaving leaves the
// buffer and its mutexes to the other.
TEST(Threads, ASecondModuleJoinsTheNameBuffer) {
  // The words the test expects at the start of the shared section, in this order; the checks below
  // read them through this struct.
  struct Layout {
    HANDLE watchdogMutex;
    HANDLE listMutex;
    void* head;
    LONG users;
    HANDLE section;
  };
  // The section name carries the process id, so another process's buffer is never joined.
  const std::string name = "vedUdivezThreadNameBuf" + crashkit::CardinalToHexPadded(GetCurrentProcessId(), 1, '0');
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Layout), name.c_str());
  ASSERT_NE(section, nullptr) << GetLastError();
  // The section must be new; otherwise this test would be working on a buffer that already existed
  // in the process.
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto* other = static_cast<Layout*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(other, nullptr) << GetLastError();
  // Both mutexes are unnamed and not owned at first, standing for those of the other module.
  HANDLE watchdog = CreateMutexA(nullptr, FALSE, nullptr), list = CreateMutexA(nullptr, FALSE, nullptr);
  *other = Layout{watchdog, list, nullptr, 1, section};

  // Joining finds the existing section, takes its mutexes instead of making new ones, and raises
  // users from 1 to 2.
  EXPECT_EQ(JoinThreadNameBuffer(), nbJoined);
  EXPECT_EQ(other->users, 2);
  EXPECT_EQ(other->watchdogMutex, watchdog);
  EXPECT_EQ(other->listMutex, list);
  EXPECT_EQ(WatchdogMutex(), watchdog);
  StoreThreadEntry(0x1A2E, GetCurrentThread(), "joined", 0, nullptr, "");
  // A non-null head shows the entry went into the other module's list, not into a private one.
  EXPECT_NE(other->head, nullptr) << "the name went into the shared list";
  EXPECT_EQ(ThreadLabel(0x1A2E, false), "joined ($1a2e)");
  StoreThreadEntry(0x1A2E, nullptr, "", 0, nullptr, "");
  CloseThreadNameBuffer();

  // Closing as the second user only lowers the count back to 1.
  EXPECT_EQ(other->users, 1);
  for (HANDLE mutex : {watchdog, list}) {
    // A zero-timeout wait gives WAIT_OBJECT_0 only if the handle is still valid and the mutex
    // free, so the close left it alone.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the other's mutex is still there";
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  UnmapViewOfFile(other);
  CloseHandle(section);
}

// With no fixture the buffer is closed, and a label still comes back in the unnamed form.
TEST(Threads, LabelsWithoutTheBuffer) { EXPECT_EQ(ThreadLabel(0x1A2C, false), "thread $1a2c"); }

// The temp folder is the system temp path plus a fixed folder name ending in a backslash; once
// emptied of the left file, the folder itself is gone.
TEST(Files, TempFolder) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = TempFolder();
  EXPECT_EQ(folder, std::string(temp) + "crashreport_base_tests.vedUdivez\\");
  EXPECT_NE(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
  HANDLE file = CreateFileA((folder + "left.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(file);
  EmptyTempFolder();
  EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

namespace {

// An ASSERT in a void helper only returns from the helper; the calling test goes on.
void WriteEmptyFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);
}

bool FileThere(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// Pending report files stay when the folder is emptied, the own one and one
// of an ended process alike; a name that only looks similar goes.
TEST(Files, EmptyingTheTempFolderKeepsPendingReports) {
  // Only names of the form "pending report <id> <16 hex digits>.txt" survive emptying; the
  // lookalike has neither field.
  const std::string folder = TempFolder();
  const std::string own = folder + OwnPendingReportName();
  const std::string other = folder + PendingReportName(4, 0x01d0000000000001ull);
  const std::string lookalike = folder + "pending report 4.txt";
  for (const std::string& path : {own, other, lookalike, folder + "left.txt"}) WriteEmptyFile(path);
  EmptyTempFolder();
  EXPECT_TRUE(FileThere(own));
  EXPECT_TRUE(FileThere(other));
  EXPECT_FALSE(FileThere(lookalike));
  EXPECT_FALSE(FileThere(folder + "left.txt"));
  // With the two pending files deleted by hand, the next emptying removes the folder as well.
  DeleteFileA(own.c_str());
  DeleteFileA(other.c_str());
  EmptyTempFolder();
  EXPECT_FALSE(FileThere(folder));
}

TEST(PendingReports, NamesCarryTheProcessIdAndCreationTime) {
  // The process id is written in decimal and the creation time as sixteen lower-case hex digits.
  EXPECT_EQ(PendingReportName(1234, 0x01db2c3f4a5b6c7dull), "pending report 1234 01db2c3f4a5b6c7d.txt");
  const struct {
    const char* name;
    bool parsed;
    uint32_t processId;
    uint64_t created;
  } cases[] = {
      {"pending report 1234 01db2c3f4a5b6c7d.txt", true, 1234, 0x01db2c3f4a5b6c7dull},
      {"pending report 4294967295 ffffffffffffffff.txt", true, 0xFFFFFFFFu, ~0ull},
      {"pending report 4294967296 01db2c3f4a5b6c7d.txt", false, 0, 0},
      {"pending report.txt", false, 0, 0},
      {"pending report 1234.txt", false, 0, 0},
      {"pending report  01db2c3f4a5b6c7d.txt", false, 0, 0},
      {"pending report 12a4 01db2c3f4a5b6c7d.txt", false, 0, 0},
      {"pending report 1234 01db2c3f4a5b6c7.txt", false, 0, 0},
      {"pending report 1234 01db2c3f4a5b6c7d0.txt", false, 0, 0},
      {"pending report 1234 01db2c3f4a5b6c7g.txt", false, 0, 0},
      {"pending report 1234 01db2c3f4a5b6c7d.txt.tmp", false, 0, 0},
  };
  // The outputs start at zero, and rejected names must leave them at zero; 4294967295 is the
  // largest id that fits 32 bits and 4294967296 is one past it, so that name fails.
  for (const auto& c : cases) {
    uint32_t processId = 0;
    uint64_t created = 0;
    EXPECT_EQ(ParsePendingReportName(c.name, processId, created), c.parsed) << c.name;
    EXPECT_EQ(processId, c.processId) << c.name;
    EXPECT_EQ(created, c.created) << c.name;
  }
  uint32_t processId = 0;
  uint64_t created = 0;
  // The own name round-trips to this process's id and creation time.
  ASSERT_TRUE(ParsePendingReportName(OwnPendingReportName(), processId, created));
  EXPECT_EQ(processId, GetCurrentProcessId());
  EXPECT_EQ(created, ProcessCreationTime(GetCurrentProcess()));
  EXPECT_NE(created, 0u);
}

// Whether a pending file's process still runs: this process does; a process
// that has ended does not, whether its id is still held or not, and neither
// does one of this id that started at another time.
TEST(PendingReports, OnlyTheRunningProcessThatWroteTheFileCounts) {
  // The child is this program with a filter that excludes every test, so it starts and ends
  // quickly, giving an ended process with a known id and creation time.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=-*";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                             &child))
      << GetLastError();
  // Waits up to 60 seconds for the child to end.
  ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  const uint32_t childId = child.dwProcessId;
  const uint64_t childCreated = ProcessCreationTime(child.hProcess);
  EXPECT_NE(childCreated, 0u);
  const uint64_t created = ProcessCreationTime(GetCurrentProcess());
  EXPECT_TRUE(PendingReportOwnerRuns(GetCurrentProcessId(), created));
  // A creation time off by one in either direction counts as another process with the same id.
  EXPECT_FALSE(PendingReportOwnerRuns(GetCurrentProcessId(), created + 1));
  EXPECT_FALSE(PendingReportOwnerRuns(GetCurrentProcessId(), created - 1));
  // While the handle is still held the id cannot be handed to a new process, yet the ended child
  // still does not count.
  EXPECT_FALSE(PendingReportOwnerRuns(childId, childCreated)) << "ended, its handle still held";
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_FALSE(PendingReportOwnerRuns(childId, childCreated)) << "ended";
}

TEST(Files, PathParts) {
  const std::string exeFolder = FolderPart(ModuleFileName(nullptr));
  const std::string drive = DrivePart(ModuleFileName(nullptr));
  const struct {
    std::string in, drivePart, absolute;
  } cases[] = {
      {"\\\\server\\share\\dir\\file.txt", "\\\\server\\share\\", "\\\\server\\share\\dir\\file.txt"},
      {"\\\\server\\share", "\\\\server\\share\\", "\\\\server\\share"},
      {"C:\\a\\.\\b\\..\\c.txt", "C:\\", "C:\\a\\c.txt"},
      {"C:\\a\\b\\..\\..\\c.txt", "C:\\", "C:\\c.txt"},
      {"folder\\..\\report.txt", "folder\\..\\report.txt", exeFolder + "report.txt"},
      {"\\logs\\x.txt", "\\logs\\x.txt", drive + "logs\\x.txt"},
      {"x", "x", exeFolder + "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DrivePart(c.in), c.drivePart) << c.in;
    EXPECT_EQ(AbsolutePath(c.in), c.absolute) << c.in;
  }
  EXPECT_EQ(FileNamePart("C:\\a\\b.c.txt"), "b.c.txt");
  EXPECT_EQ(FolderPart("C:\\a\\b.txt"), "C:\\a\\");
  EXPECT_EQ(WithoutExtension("C:\\a\\b.c.txt"), "C:\\a\\b.c");
  // The first loaded module is the executable, by handle and file name.
  std::vector<TLoadedModule> modules;
  LoadedModules(modules);
  ASSERT_FALSE(modules.empty());
  EXPECT_EQ(modules.front().handle, GetModuleHandleA(nullptr));
  EXPECT_EQ(modules.front().fileName, ExeName());
}

// Reading a missing value gives an empty text, and deleting a missing value gives false.
TEST(Registry, TextsRoundTrip) {
  const std::string path = "Software\\Tonwick\\CrashReportTests";
  ASSERT_TRUE(WriteRegText(HKEY_CURRENT_USER, path, "Value", "text with blanks"));
  EXPECT_EQ(ReadRegText(HKEY_CURRENT_USER, path, "Value"), "text with blanks");
  EXPECT_TRUE(DeleteRegValue(HKEY_CURRENT_USER, path, "Value"));
  EXPECT_EQ(ReadRegText(HKEY_CURRENT_USER, path, "Value"), "");
  EXPECT_FALSE(DeleteRegValue(HKEY_CURRENT_USER, path, "Value"));
  // Removes the test key itself, which the calls above leave behind.
  RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
}

// A freshly committed page whose first word is a live object's first word passes; once the page is
// released, the same pointer must give false without faulting.
TEST(Objects, LooksLikeObjectNeverFaults) {
  auto error = std::make_unique<std::runtime_error>("message");
  EXPECT_TRUE(LooksLikeObject(error.get()));
  int numbers[4] = {1, 2, 3, 4};
  const char* text = "just text";
  void* freed = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  *static_cast<const void**>(freed) = *reinterpret_cast<const void* const*>(error.get());
  EXPECT_TRUE(LooksLikeObject(freed));
  VirtualFree(freed, 0, MEM_RELEASE);
  // The first word of a live object as an object, a pointer to code, ...
  const void* table = *reinterpret_cast<const void* const*>(error.get());
  const void* garbage[] = {nullptr, reinterpret_cast<const void*>(1), freed, numbers, text, table,
                           reinterpret_cast<const void*>(&ExeName), reinterpret_cast<const void*>(0xFFFFFFF0)};
  for (const void* p : garbage)
    EXPECT_FALSE(LooksLikeObject(p)) << p;
}

// Control characters and trailing blanks are stripped, so "bad\x01 thing\r\n\t " becomes "bad
// thing"; the class name is shown without "std::", yet InheritsFromName accepts the base with or
// without it.
TEST(Objects, ExceptionTexts) {
  std::runtime_error error("bad\x01 thing\r\n\t ");
  crashkit::VedUdivezion own = crashkit::NewVedUdivezion("toolkit says no");
  EXPECT_EQ(ExceptClassText(&error), "runtime_error");
  EXPECT_EQ(ExceptMessageText(&error), "bad thing");
  EXPECT_TRUE(InheritsFromName(ObjectType(&error), "std::exception"));
  EXPECT_TRUE(InheritsFromName(ObjectType(&error), "exception"));
  EXPECT_FALSE(InheritsFromName(ObjectType(&error), "logic_error"));
  // Here the type is passed in instead of being taken from the object.
  EXPECT_EQ(ExceptClassText(&own, &typeid(own)), "VedUdivezion");
  EXPECT_EQ(ExceptMessageText(&own, &typeid(own)), "toolkit says no");
  EXPECT_EQ(ExceptClassText(nullptr), "Unknown");
  EXPECT_EQ(ExceptMessageText(nullptr), "Unknown");
  const std::bad_array_new_length tooLong;  // a kind of bad_alloc
  EXPECT_EQ(ExceptMessageText(&tooLong), "Out of memory");
  const struct {
    const char* in;
    const char* out;
  } periods[] = {{"Stop!!", "Stop."}, {"", "."}, {"Done.", "Done."}, {"Go", "Go."}};
  for (const auto& c : periods) EXPECT_EQ(MessageWithPeriod(c.in), c.out);
  // Letters, digits and underscore only, not starting with a digit, and not empty.
  for (const char* id : {"TObject", "_x1", "a"}) EXPECT_TRUE(IsIdentifier(id)) << id;
  for (const char* id : {"", "1a", "a-b", "a b"}) EXPECT_FALSE(IsIdentifier(id)) << id;
}

TEST(Process, NotBlocked) { EXPECT_FALSE(LoaderLockHeld(0)); }

TEST(Process, FloatingPointReset) {
  // The x87 control word: round to zero and single precision, then reset.
  auto controlWord = [] {
    uint16_t word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
  };
  const uint16_t standard = controlWord();
  // Bits 8-9 of the x87 control word set precision and bits 10-11 rounding, so 0x027F becomes
  // 0x0C7F: rounding toward zero with single precision.
  const uint16_t changed = (standard & ~0x0F00) | 0x0C00;
  asm volatile("fldcw %0" ::"m"(changed));
  ASSERT_EQ(controlWord(), changed);
  // The reset has to bring back the word read before the change.
  ResetFloatingPoint();
  EXPECT_EQ(controlWord(), standard);
}

// One record 100 seconds old plus nine 5 seconds old makes ten within 120 seconds but not within
// 60; a tenth new record pushes the old one out of the ring.
TEST(AutoButtons, TenExceptionsWithinTheTime) {
  ClearExceptionTimes();
  EXPECT_FALSE(AutoButtonDue(0));
  EXPECT_TRUE(AutoButtonDue(1));
  // Times are whole seconds, matching what RecordExceptionTime takes.
  const int64_t now = CurrentSeconds();
  RecordExceptionTime(now - 100);  // too old once pushed to the end
  for (int i = 0; i < 9; ++i) {
    RecordExceptionTime(now - 5);
    EXPECT_FALSE(AutoButtonDue(60)) << i;
  }
  EXPECT_TRUE(AutoButtonDue(120));
  RecordExceptionTime(now);  // the old one falls out of the ring
  EXPECT_TRUE(AutoButtonDue(60));
  // Two seconds is too short: nine of the ten are 5 seconds old.
  EXPECT_FALSE(AutoButtonDue(2));
  ClearExceptionTimes();
}

// Each variable is tried as written and in upper case; the third argument fills %exceptClass%, the
// fourth %bugReport%, and an empty fifth gives "Unknown" for %exceptMsg%.
TEST(TextVariables, EveryVariableInAnyCase) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  char appData[MAX_PATH] = {}, common[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
  SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common);
  const struct {
    std::string variable, value;
  } exact[] = {{"%appname%", ExeName()},       {"%modname%", "kernel32.dll"}, {"%appversion%", "?"},
               {"%exceptClass%", "EFault"},    {"%exceptMsg%", "Unknown"},   {"%bugReport%", "the report"},
               {"%LF%", "\r\n"},               {"%userappdata%", appData},    {"%commonappdata%", common}};
  for (const auto& c : exact) {
    // The second spelling comes from a lambda that is called at once and returns an upper-case
    // copy.
    for (std::string spelling : {c.variable, [&] {
                                   std::string upper = c.variable;
                                   for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
                                   return upper;
                                 }()}) {
      std::string text = "<" + spelling + ">";
      ExpandTextVariables(kernel, text, "EFault", "the report", "");
      EXPECT_EQ(text, "<" + c.value + ">") << spelling;
    }
  }
  std::string version = "%modversion%";
  ExpandTextVariables(kernel, version, "", "", "");
  // The module version comes out as four dotted numbers.
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << version;
  std::string times = "%Date%|%TIME%|%datetime%";
  ExpandTextVariables(kernel, times, "", "", "");
  // Date as YYYY-MM-DD, time as hh:mm:ss plus milliseconds; %datetime% joins them with a comma and
  // a blank.
  const std::string date = R"(\d{4}-\d{2}-\d{2})", time = R"(\d{2}:\d{2}:\d{2}, \d{1,3}ms)";
  EXPECT_TRUE(std::regex_match(times, std::regex(date + "\\|" + time + "\\|" + date + ", " + time))) << times;
}

// A null module is allowed when no variable that needs a module is used.
TEST(TextVariables, ValuesPutInAreNotExpandedAgain) {
  std::string text = "plain text";
  ExpandTextVariables(nullptr, text, "", "", "");
  EXPECT_EQ(text, "plain text");
  text = "%exceptMsg% in %appname%%LF%%bugReport%";
  // Substituted values are not scanned again, so %date% and %LF% inside them stay literal.
  ExpandTextVariables(nullptr, text, "", "report with %LF% and %appname%", "saw %date% and %lf%");
  EXPECT_EQ(text, "saw %date% and %lf% in " + ExeName() + "\r\nreport with %LF% and %appname%");
  // An unknown name and text that holds no variable stay as they are, and the '%' closing
  // "%unknown" still starts %appname%.
  text = "100% of %unknown%appname%";
  ExpandTextVariables(nullptr, text, "", "", "");
  EXPECT_EQ(text, "100% of %unknown" + ExeName());
}

// The text must come back as CF_TEXT, which can only be read after the clipboard has been opened.
TEST(Clipboard, TextArrivesAsAnsiText) {
  ASSERT_TRUE(CopyTextToClipboard("report text"));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_TEXT);
  const char* text = data ? static_cast<const char*>(GlobalLock(data)) : nullptr;
  EXPECT_STREQ(text, "report text");
  if (text) GlobalUnlock(data);
  CloseClipboard();
}

namespace {

// noinline keeps Callee a separate function, so Caller contains a real call to it.
__attribute__((noinline)) int Callee(int value) {
  asm volatile("" ::: "memory");
  return value * 3;
}
__attribute__((noinline)) int Caller(int value) { return Callee(value) + 1; }

}  // namespace

// In a direct call the rel32 target takes the last four bytes, so back - 4 lies inside the call;
// it must move to back, while instruction starts and null stay put.
TEST(ExceptAddress, MovesFourBytesOntoAnInstructionStart) {
  ASSERT_EQ(Caller(2), 7);
  crashkit::TFunctionInfo info;
  crashkit::AnalyseFunction(reinterpret_cast<const void*>(&Caller), info);
  ASSERT_TRUE(info.Valid);
  const char* back = nullptr;  // the return address of Caller's call of Callee
  // The call whose target is Callee gives the return address that the cases are built on.
  for (const crashkit::TFunctionCall& call : info.FarCalls)
    if (call.Target == reinterpret_cast<uintptr_t>(&Callee)) back = reinterpret_cast<const char*>(call.ReturnAddress);
  ASSERT_NE(back, nullptr);
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{back - 4, back},  // inside the call instruction
               {back, back},
               {reinterpret_cast<const char*>(&Caller), reinterpret_cast<const char*>(&Caller)},
               {nullptr, nullptr}};
  for (const auto& c : cases) {
    const void* address = c.in;
    AdjustExceptAddress(nullptr, nullptr, address);
    EXPECT_EQ(address, c.out) << static_cast<const void*>(c.in);
  }
}
