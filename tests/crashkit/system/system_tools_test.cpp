// System and image tools on real images under Wine: our own executable, its
// loaded system modules, guarded reads, the hidden message window.
#include "system/system_tools.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "image_exports.h"
#include "text/string_routines.h"

namespace crashkit {
namespace {

HMODULE Self() { return GetModuleHandleW(nullptr); }

std::string SelfPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// A page that is reserved but not committed, one with no access, and one
// guard page; released at the end.
struct BadPages {
  // Only reserved, so the address range exists but has no storage behind it.
  char* reserved = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
  char* noAccess = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_NOACCESS));
  // Touching a guard page clears its guard flag; the end of the test checks that this did not
  // happen.
  char* guard = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD));
  // Committed and then released at once, leaving an address that is no longer mapped; the
  // destructor does not free it again.
  char* freed = [] {
    void* p = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
    VirtualFree(p, 0, MEM_RELEASE);
    return static_cast<char*>(p);
  }();
  ~BadPages() {
    VirtualFree(reserved, 0, MEM_RELEASE);
    VirtualFree(noAccess, 0, MEM_RELEASE);
    VirtualFree(guard, 0, MEM_RELEASE);
  }
};

// Each bad address, nullptr included, must fail every call that touches memory: the readability
// check, the guarded copy, the PE header probe and the module lookup.
TEST(GuardedRead, RefusesUnmappedAndProtectedPages) {
  char* readable = static_cast<char*>(VirtualAlloc(nullptr, 8192, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(readable, nullptr);
  BadPages pages;  // after the readable pages, so the freed page stays free
  readable[4095] = 'x';
  char out[16] = {};
  // The last byte of the first page reads back, even at the page edge.
  EXPECT_TRUE(GuardedRead(readable + 4095, out, 1));
  EXPECT_EQ(out[0], 'x');
  for (const char* bad : {pages.reserved, pages.noAccess, pages.guard, pages.freed, static_cast<char*>(nullptr)}) {
    EXPECT_FALSE(IsReadableRange(bad, 4));
    EXPECT_FALSE(GuardedRead(bad, out, 4)) << static_cast<const void*>(bad);
    EXPECT_EQ(GetPeNtHeaders(bad), nullptr);
    HMODULE module = nullptr;
    std::string file;
    EXPECT_FALSE(ModuleFromAddress(bad, module, file));
  }
  // A range that runs from a readable page into a protected one.
  DWORD old = 0;
  // Makes the second page of the readable block inaccessible and leaves the first page readable.
  ASSERT_TRUE(VirtualProtect(readable + 4096, 4096, PAGE_NOACCESS, &old));
  // 4090 + 16 runs ten bytes into the protected page and fails as a whole; 4090 + 6 ends exactly
  // at 4096, so all six bytes lie on the readable page.
  EXPECT_FALSE(GuardedRead(readable + 4090, out, 16));
  EXPECT_TRUE(GuardedRead(readable + 4090, out, 6));
  // The guard page is still armed: the check did not touch it.
  MEMORY_BASIC_INFORMATION info;
  VirtualQuery(pages.guard, &info, sizeof info);
  EXPECT_TRUE(info.Protect & PAGE_GUARD);
  VirtualFree(readable, 0, MEM_RELEASE);
}

// ModuleFromAddress fills in both the handle and the module's file path; code in this executable
// and a kernel32 export map to their modules, while a stack address belongs to none.
TEST(Modules, ModuleOfAnAddress) {
  HMODULE module = nullptr;
  std::string file;
  ASSERT_TRUE(ModuleFromAddress(reinterpret_cast<void*>(&CrashkitNamedExport), module, file));
  EXPECT_EQ(module, Self());
  // The returned path is compared with GetModuleFileNameA's without regard to letter case.
  EXPECT_TRUE(TextEqualsIgnoreCase(file, SelfPath()));
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  ASSERT_TRUE(ModuleFromAddress(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTickCount")), module, file));
  EXPECT_EQ(module, kernel);
  EXPECT_NE(LowerCopy(file).find("kernel32.dll"), std::string::npos);
  int onStack = 0;
  EXPECT_FALSE(ModuleFromAddress(&onStack, module, file));
}

// This executable is a 32-bit image, as the optional header's magic value shows.
TEST(Modules, HeadersAndDirectories) {
  const IMAGE_NT_HEADERS32* nt = GetPeNtHeaders(Self());
  ASSERT_NE(nt, nullptr);
  EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_EQ(GetPeImageSize(nt), nt->OptionalHeader.SizeOfImage);
  const auto* exports = GetPeExportDirectory(Self());
  ASSERT_NE(exports, nullptr);
  EXPECT_EQ(exports, GetPeDataDirectory(Self(), IMAGE_DIRECTORY_ENTRY_EXPORT));
  // 99 lies beyond the data directory table, so no pointer comes back.
  EXPECT_EQ(GetPeDataDirectory(Self(), 99), nullptr);
  // Not an image: the heap.
  std::string notImage(4096, 'M');
  // A heap buffer of 'M' bytes has no valid PE headers and is rejected.
  EXPECT_EQ(GetPeNtHeaders(notImage.data()), nullptr);
  // The file offset of the export directory holds the same directory in the file.
  const void* view = MapModuleFile(Self());
  ASSERT_NE(view, nullptr);
  const uint32_t rva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
  // RvaToFileOffset turns the export directory's RVA into a file offset, and the bytes at that
  // offset in the file view must match the directory in the loaded image.
  EXPECT_EQ(memcmp(static_cast<const char*>(view) + RvaToFileOffset(nt, rva), exports, sizeof *exports), 0);
  // An RVA outside every section is returned unchanged.
  EXPECT_EQ(RvaToFileOffset(nt, 0x7FFFFFF0), 0x7FFFFFF0u);  // no section holds it
  UnmapViewOfFile(view);
}

// Exports resolve by exact name, by ordinal, and back from an address to a name; the functions
// come from image_exports.cpp.
TEST(Exports, OurOwnExecutable) {
  void* named = reinterpret_cast<void*>(&CrashkitNamedExport);
  void* unnamed = reinterpret_cast<void*>(&CrashkitUnnamedExport);
  EXPECT_EQ(FindExport(Self(), "CrashkitNamedExport"), named);
  EXPECT_EQ(FindExport(Self(), "CrashkitNamedExport", true), named);  // through the file
  EXPECT_EQ(FindExport(Self(), "crashkitnamedexport"), nullptr);      // case matters
  // The unnamed function is expected at ordinal 7, and its reverse lookup gives '#' followed by
  // that ordinal.
  EXPECT_EQ(FindExportByOrdinal(Self(), 7), unnamed);
  EXPECT_EQ(ExportNameOfAddress(Self(), named), "CrashkitNamedExport");
  EXPECT_EQ(ExportNameOfAddress(Self(), unnamed), "#7");
  void* mangled = reinterpret_cast<void*>(&CrashkitMangledExport);
  // Without the flag the raw exported name is returned; with it the mangled name comes back
  // unmangled with its unit in front, while a plain name passes through unchanged.
  EXPECT_EQ(ExportNameOfAddress(Self(), mangled), "@Crashunit@TReport@Send$qqrv");
  EXPECT_EQ(ExportNameOfAddress(Self(), mangled, true), "Crashunit.TReport.Send");
  EXPECT_EQ(ExportNameOfAddress(Self(), named, true), "CrashkitNamedExport");
  // One byte past an export's start matches no entry and yields an empty name.
  EXPECT_EQ(ExportNameOfAddress(Self(), reinterpret_cast<char*>(named) + 1), "");
  // Forwarded to a module that is not loaded: nothing, and nothing loaded.
  EXPECT_EQ(FindExport(Self(), "CrashkitForwardedAway"), nullptr);
  EXPECT_EQ(GetModuleHandleA("tonwick_absent_module"), nullptr);
  // The module's name ends at the first dot: "kernel32" is loaded, but
  // holds no "dll.GetTickCount".
  EXPECT_EQ(FindExport(Self(), "CrashkitForwardedDotted"), nullptr);
}

// Walks each module's export name table by hand and compares FindExport and FindExportByOrdinal
// with GetProcAddress, counting the forwarders and the targets that are not loaded.
TEST(Exports, SystemModulesAgreeWithTheLoader) {
  int forwarders = 0, unloadedTargets = 0, checked = 0;
  for (const char* name : {"kernel32.dll", "ntdll.dll", "user32.dll"}) {
    HMODULE module = GetModuleHandleA(name);
    ASSERT_NE(module, nullptr) << name;
    const IMAGE_EXPORT_DIRECTORY* dir = GetPeExportDirectory(module);
    ASSERT_NE(dir, nullptr) << name;
    const auto* base = reinterpret_cast<const char*>(module);
    const auto* names = reinterpret_cast<const DWORD*>(base + dir->AddressOfNames);
    const auto* functions = reinterpret_cast<const DWORD*>(base + dir->AddressOfFunctions);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + dir->AddressOfNameOrdinals);
    // An export whose RVA falls inside the export directory points at a 'module.function' text,
    // not at code; DataDirectory[0] is the export entry.
    const uint32_t dirRva = static_cast<uint32_t>(reinterpret_cast<const char*>(dir) - base);
    const uint32_t dirSize = GetPeNtHeaders(module)->OptionalHeader.DataDirectory[0].Size;
    for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
      const char* exportName = base + names[i];
      // The name-ordinal table holds unbiased indexes into the function table; adding dir->Base
      // gives the ordinal that FindExportByOrdinal takes.
      const uint32_t rva = functions[ordinals[i]];
      const uint32_t ordinal = dir->Base + ordinals[i];
      if (rva >= dirRva && rva < dirRva + dirSize) {
        // A forwarder "module.function": only followed into a loaded module.
        const std::string text = base + rva;
        // Everything before the last dot is the target module's name; for 'a.b.c' that is 'a.b'.
        const std::string target = text.substr(0, text.rfind('.'));
        if (!GetModuleHandleA(target.c_str())) {
          EXPECT_EQ(FindExport(module, exportName), nullptr) << exportName << " -> " << text;
          EXPECT_EQ(FindExportByOrdinal(module, ordinal), nullptr) << exportName << " -> " << text;
          // The target is still not loaded after both lookups.
          EXPECT_EQ(GetModuleHandleA(target.c_str()), nullptr) << text;
          ++unloadedTargets;
          continue;
        }
        ++forwarders;
      }
      // For forwarders into loaded modules GetProcAddress follows the chain, so FindExport must
      // reach the same final address.
      void* expected = reinterpret_cast<void*>(GetProcAddress(module, exportName));
      ++checked;
      EXPECT_EQ(FindExport(module, exportName), expected) << name << "!" << exportName;
      EXPECT_EQ(FindExportByOrdinal(module, ordinal), expected) << name << "!" << exportName;
      // Skipped for forwarders, whose address lies in another module; the reverse lookup may
      // return a different name for the same address, so only that name's resolution is compared.
      if (expected && !(rva >= dirRva && rva < dirRva + dirSize)) {
        // Several names may share one address; the first in the table wins.
        const std::string back = ExportNameOfAddress(module, expected);
        EXPECT_EQ(FindExport(module, back), expected) << name << "!" << exportName;
      }
    }
  }
  // Shows that the walk actually covered the tables rather than seeing almost nothing.
  EXPECT_GT(checked, 1000);
  EXPECT_GT(forwarders, 0);  // Wine's kernel32 forwards much of itself to ntdll
  EXPECT_GT(unloadedTargets, 0);  // and some of itself to krnl386.exe16, not loaded here
  // A forwarded kernel32 export resolves to the same address the loader gives for the ntdll
  // function.
  EXPECT_EQ(FindExport(GetModuleHandleA("kernel32.dll"), "HeapAlloc"),
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlAllocateHeap")));
  EXPECT_EQ(FindExport(GetModuleHandleA("kernel32.dll"), "NoSuchExportAnywhere"), nullptr);
}

// Resource type 10 is RT_RCDATA; the data comes back byte for byte as a string, the zero and high
// bytes included, and a missing resource gives an empty string.
TEST(Resources, OwnResourceAndFileVersion) {
  EXPECT_EQ(ResourceToText(Self(), MAKEINTRESOURCEA(10), "CRASHKIT_SAMPLE"),
            std::string("crash\0kit\xff\x01resource", 19));
  EXPECT_EQ(ResourceToText(Self(), MAKEINTRESOURCEA(10), "NO_SUCH_RESOURCE"), "");
  const uint64_t version = ReadFileVersion(SelfPath());
  // The four 16-bit fields are 3, 0x0E = 14, 0x0F = 15 and 0x39E = 926, which VersionToText joins
  // with dots.
  EXPECT_EQ(version, 0x0003000E000F039EULL);
  EXPECT_EQ(VersionToText(version), "3.14.15.926");
  // A file that does not exist reads as version 0.
  EXPECT_EQ(ReadFileVersion("Z:\\no\\such\\file.exe"), 0u);
}

// unit starts as 'stale' in each case, so the table shows UnmangleSymbol overwriting it every
// time, with '' for plain names; the bool result tells whether the input counted as mangled.
TEST(Unmangle, SymbolTable) {
  const struct { std::string in, out, unit; bool mangled; } cases[] = {
      {"@Unit@TClass@Method$qqrv", "TClass.Method", "Unit", true},
      {"@Unit@TClass@$bdtr$qqrv", "TClass.Destroy", "Unit", true},
      {"@Unit@TClass@$bctr$qqrv", "TClass.Create", "Unit", true},
      {"@System@@Halt0$qqrv", "@Halt0", "System", true},
      {"@Forms@TApplication@Run$qqrv", "TApplication.Run", "Forms", true},
      {"@Unit@Proc", "Proc", "Unit", true},
      {"PlainName", "PlainName", "", false},
      {"Ns::Class::Method", "Ns.Class.Method", "", false},
      // A generic's "$" ends the name early: the method after the last "%@"
      // is put back, as it stands.
      {"@%TList__1$i%@Add$qqri", "TList__1.Add$qqri", "", true},
      // "@_$" names start after their first "$@".
      {"@_$Wrap$@Unit@Proc$qqrv", "Unit.Proc", "_$Wrap$", true},
  };
  for (const auto& c : cases) {
    std::string symbol = c.in, unit = "stale";
    EXPECT_EQ(UnmangleSymbol(symbol, unit), c.mangled) << c.in;
    EXPECT_EQ(symbol, c.out) << c.in;
    EXPECT_EQ(unit, c.unit) << c.in;
  }
}

// The workstation flag decides only for 5.2, 6.0 and 6.1, since 5.1 is XP either way and 6.2 or
// later is osWinNTNew; for 9x the build number splits 4.0 and 4.10, 4.90 is ME, later versions are
// osWin9xNew and 3.10 matches none.
TEST(Os, ClassificationRules) {
  const struct { uint32_t major, minor; bool workstation; TOsProduct product; } nt[] = {
      {3, 51, true, osWinNT3},  {4, 0, true, osWinNT4},   {5, 0, true, osWin2000},
      {5, 1, false, osWinXP},   {5, 2, true, osWinXP},    {5, 2, false, osWin2003},
      {6, 0, true, osWinVista}, {6, 0, false, osWin2008}, {6, 1, true, osWin7},
      {6, 1, false, osWin2008R2}, {6, 2, true, osWinNTNew}, {10, 0, true, osWinNTNew},
  };
  for (const auto& c : nt) EXPECT_EQ(WinNTProductOf(c.major, c.minor, c.workstation), c.product) << c.major << "." << c.minor;
  const struct { uint32_t major, minor, build; TOsProduct product; } w9x[] = {
      {4, 0, 950, osWin95},  {4, 0, 1111, osWin95Osr2}, {4, 10, 1998, osWin98},   {4, 10, 2222, osWin98SE},
      {4, 10, 2800, osWinME}, {4, 90, 3000, osWinME},   {4, 91, 0, osWin9xNew},   {5, 0, 0, osWin9xNew},
      {3, 10, 0, osNone},
  };
  for (const auto& c : w9x) EXPECT_EQ(Win9xProductOf(c.major, c.minor, c.build), c.product) << c.minor << "/" << c.build;
  EXPECT_EQ(ProductName(osWin7), "Windows 7");
  EXPECT_EQ(ProductName(osWin95Osr2), "Windows 95 OSR-2");
  EXPECT_EQ(ProductName(osWinNTNew), "Windows NT New");
}

// Compares GetOsInfo with what GetVersionExW reports; the run is expected on an NT-family system,
// so the 9x product stays osNone.
TEST(Os, RecordAsThePlatformReportsIt) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)));
  const TOS os = GetOsInfo();
  EXPECT_EQ(os.MajorVersion, info.dwMajorVersion);
  EXPECT_EQ(os.MinorVersion, info.dwMinorVersion);
  EXPECT_EQ(os.BuildNumber, info.dwBuildNumber);
  EXPECT_EQ(os.ServicePackText, WideToAnsiText(info.szCSDVersion));
  EXPECT_EQ(os.ServicePackNumber, info.wServicePackMajor);
  EXPECT_TRUE(os.IsWinNT);
  EXPECT_FALSE(os.IsWin9x);
  EXPECT_EQ(os.Win9xProduct, osNone);
  const TOsProduct expected =
      WinNTProductOf(info.dwMajorVersion, info.dwMinorVersion, info.wProductType == VER_NT_WORKSTATION);
  EXPECT_EQ(os.WinNTProduct, expected);
  EXPECT_EQ(os.Product, expected);
  // StartsWithStr takes the prefix first: the display name begins with the product name and, when
  // a service pack is reported, ends with a space and its text.
  EXPECT_TRUE(StartsWithStr(ProductName(expected), os.DisplayName)) << os.DisplayName;
  if (!os.ServicePackText.empty()) {
    EXPECT_EQ(RightChars(os.DisplayName, static_cast<int>(os.ServicePackText.size()) + 1), " " + os.ServicePackText);
  }
  // ' x64' appears in the display name exactly when Is64Bit is set.
  EXPECT_EQ(os.DisplayName.find(" x64") != std::string::npos, os.Is64Bit);
}

TEST(Ticks, DifferenceAcrossTheWrap) {
  // A wrapped counter loses one more millisecond.
  EXPECT_EQ(TicksBetween(0xFFFFFFF0u, 0x10u), 0x1Fu);
  // From 0xFFFFFFFF to 0 the result is 0 rather than the plain difference 1, just as 0xFFFFFFF0 to
  // 0x10 gives 0x1F rather than 0x20.
  EXPECT_EQ(TicksBetween(0xFFFFFFFFu, 0u), 0u);
  // Without a wrap the result is the plain difference.
  EXPECT_EQ(TicksBetween(100, 250), 150u);
  // The time since a fresh GetTickCount reading stays well under a minute.
  EXPECT_LT(TicksElapsed(GetTickCount()), 1000u * 60);
}

// The object the method stub binds; CounterAdd reads only base.
struct Counter {
  int base;
};
// Takes the object first and the stub's two arguments after it; 1000 + 3 × 10 + 4 = 1034 tells the
// argument positions apart.
int __stdcall CounterAdd(Counter* self, int a, int b) { return self->base + a * 10 + b; }

TEST(Callbacks, MethodStubPassesTheObject) {
  Counter counter{1000};
  using Plain = int(__stdcall*)(int, int);
  // The stub is called as a plain two-argument __stdcall function and reaches CounterAdd with
  // &counter placed in front.
  auto call = reinterpret_cast<Plain>(MakeMethodCallback(&counter, reinterpret_cast<void*>(&CounterAdd)));
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call(3, 4), 1034);
  counter.base = 2000;
  // Changing base after the stub was made changes the result to 2000 + 50 + 6 = 2056, so the stub
  // reaches the object through its address.
  EXPECT_EQ(call(5, 6), 2056);
}

// --- the hidden message window ------------------------------------------------

std::atomic<int> procCalls{0};
std::atomic<DWORD> procThread{0};
std::atomic<WPARAM> procParam{0};
// Records the call count, thread id and wParam in the atomics above and replies 42, so tests can
// see how often, on which thread and with what argument it ran.
void RecordingProc(HWND, UINT, WPARAM wParam, LPARAM, LRESULT& result) {
  ++procCalls;
  procThread = GetCurrentThreadId();
  procParam = wParam;
  result = 42;
}
void OtherProc(HWND, UINT, WPARAM, LPARAM, LRESULT&) {}
// Handler form with a data pointer: it stores wParam there and replies 7.
void MethodHandler(void* data, HWND, UINT, WPARAM wParam, LPARAM, LRESULT& result) {
  *static_cast<WPARAM*>(data) = wParam;
  result = 7;
}

// Dispatches this thread's queue for about five seconds at most and stops once done holds; the
// worker needs this so that posted messages and the closing of its window reach it.
void PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

TEST(MessageWindow, NumbersHandlersAndDispatchesOnItsThread) {
  // Message numbers start at 0x400 (WM_USER), and each new handler takes the next one.
  const UINT first = AddThreadMsgHandler(RecordingProc, 0, 0);
  const UINT second = AddThreadMsgHandler(OtherProc, 0, 0);
  EXPECT_EQ(first, 0x400u);
  EXPECT_EQ(second, 0x401u);
  // Adding the same handler again under its own message returns 0.
  EXPECT_EQ(AddThreadMsgHandler(RecordingProc, first, 0), 0u);  // the same entry again
  WPARAM seen = 0;
  // A data-carrying handler may join an existing message number, which comes back unchanged.
  EXPECT_EQ(AddThreadMsgHandlerEx(nullptr, first, 0, MethodHandler, &seen), first);

  // 0 stands for the calling thread.
  HWND window = ThreadMessageWindow(0);
  ASSERT_NE(window, nullptr);
  char className[128] = {};
  GetClassNameA(window, className, sizeof className);
  // The expected '$…$' suffix is built from the thread id with CardinalToHexPadded, dropping its
  // first character; the window class and the mutex name both start with a fixed prefix plus this
  // suffix.
  const std::string suffix = "$" + CardinalToHexPadded(GetCurrentThreadId(), 1, '0').substr(1) + "$";
  EXPECT_TRUE(StartsWithStr("rodIdozoMsgHandlerWindow" + suffix, className)) << className;
  const std::string mutexName = ThreadMsgMutexName();
  EXPECT_TRUE(StartsWithStr("rodIdozoMsgHandlerMutex" + suffix, mutexName)) << mutexName;
  // The mutex must exist while handlers are registered.
  HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, mutexName.c_str());
  EXPECT_NE(opened, nullptr);
  if (opened) CloseHandle(opened);

  // Handlers run in list order; the later method sets the final result.
  EXPECT_EQ(SendMessageW(window, first, 5, 0), 7);
  EXPECT_EQ(procParam.load(), 5u);
  EXPECT_EQ(seen, 5u);
  // Messages outside the handled set do not reach the handlers.
  procCalls = 0;
  // WM_USER - 1 lies below the first number handed out.
  SendMessageW(window, WM_USER - 1, 0, 0);
  EXPECT_EQ(procCalls.load(), 0);

  // Removed with message 0, both handlers leave the list even though they were registered under
  // first; the window only goes once OtherProc is removed too.
  RemoveThreadMsgHandlerEx(nullptr, 0, 0, MethodHandler, &seen);
  RemoveThreadMsgHandler(RecordingProc, 0, 0);
  EXPECT_TRUE(IsWindow(window));
  RemoveThreadMsgHandler(OtherProc, second, 0);
  EXPECT_FALSE(IsWindow(window));  // gone with its last handler
  EXPECT_EQ(ThreadMessageWindow(GetCurrentThreadId() + 4), nullptr);  // another thread: never created
}

// When the window is destroyed from outside, the next ThreadMessageWindow call builds a new one
// that still routes to the registered handlers, as the 42 reply shows.
TEST(MessageWindow, DestroyedWindowIsMadeAnewWithItsHandlers) {
  const UINT message = AddThreadMsgHandler(RecordingProc, 0, 0);
  ASSERT_NE(message, 0u);
  HWND first = ThreadMessageWindow(0);
  ASSERT_TRUE(DestroyWindow(first));
  HWND second = ThreadMessageWindow(0);
  ASSERT_TRUE(IsWindow(second));
  procParam = 0;
  EXPECT_EQ(SendMessageW(second, message, 11, 0), 42);
  EXPECT_EQ(procParam.load(), 11u);
  RemoveThreadMsgHandler(RecordingProc, 0, 0);
  EXPECT_FALSE(IsWindow(second));
}

// FinalizeThreadMsgHandlers drops every handler and closes the list's mutex handle, but leaves the
// window for the test to destroy.
TEST(MessageWindow, FinalisationClosesTheMutexAndEmptiesTheList) {
  const UINT message = AddThreadMsgHandler(RecordingProc, 0, 0);
  ASSERT_NE(message, 0u);
  HWND window = ThreadMessageWindow(0);
  const std::string mutexName = ThreadMsgMutexName();
  FinalizeThreadMsgHandlers();
  // Ours was the only handle: the mutex is gone.
  HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, mutexName.c_str());
  EXPECT_EQ(opened, nullptr);
  if (opened) CloseHandle(opened);
  procCalls = 0;
  // The window still exists, but the emptied list means RecordingProc is not called.
  SendMessageW(window, message, 1, 0);
  EXPECT_EQ(procCalls.load(), 0);
  DestroyWindow(window);
  // A later handler starts a new list under a new mutex.
  EXPECT_EQ(AddThreadMsgHandler(RecordingProc, 0, 0), 0x400u);
  // Numbering restarts at 0x400, and the new mutex can be opened.
  opened = OpenMutexA(SYNCHRONIZE, FALSE, ThreadMsgMutexName().c_str());
  EXPECT_NE(opened, nullptr);
  if (opened) CloseHandle(opened);
  RemoveThreadMsgHandler(RecordingProc, 0, 0);
}

// Handlers registered on a worker thread answer through that thread's window: messages posted to
// it run there, and removal by the worker's id drops the record at once and closes the window,
// which the worker's pump then notices.
TEST(MessageWindow, AnotherThreadsWindowGetsPostedMessagesAndIsClosed) {
  std::atomic<DWORD> workerId{0};
  std::atomic<HWND> workerWindow{nullptr};
  std::atomic<bool> windowGone{false};
  std::atomic<UINT> message{0};
  std::thread worker([&] {
    message = AddThreadMsgHandler(RecordingProc, 0, 0);
    workerWindow = ThreadMessageWindow(0);
    workerId = GetCurrentThreadId();
    PumpUntil([&] { return !IsWindow(workerWindow.load()); });
    windowGone = !IsWindow(workerWindow.load());
  });
  while (workerId == 0) Sleep(5);
  ASSERT_NE(message.load(), 0u);
  // Looked up from the main thread by the worker's id, the window is the worker's own.
  EXPECT_EQ(ThreadMessageWindow(workerId), workerWindow.load());

  procCalls = 0;
  ASSERT_TRUE(PostMessageW(workerWindow, message, 99, 0));
  // Waits up to about five seconds for the worker to dispatch the posted message.
  for (int i = 0; i < 500 && procCalls == 0; ++i) Sleep(10);
  EXPECT_EQ(procCalls.load(), 1);
  // The handler ran on the worker, not on this thread.
  EXPECT_EQ(procThread.load(), workerId.load());
  EXPECT_EQ(procParam.load(), 99u);

  // Called from the main thread with the worker's id as the third argument.
  RemoveThreadMsgHandler(RecordingProc, 0, workerId);
  EXPECT_EQ(ThreadMessageWindow(workerId), nullptr);  // the record left the list at once
  // The join returns only after the worker's pump has seen the window gone or given up after its
  // five seconds.
  worker.join();
  EXPECT_TRUE(windowGone.load());
}

}  // namespace
}  // namespace crashkit
