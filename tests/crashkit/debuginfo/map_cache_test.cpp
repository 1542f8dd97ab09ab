// Maps of loaded modules: the cache, its renewal when the file changes, the
// address questions, and minimal debug information with its ".ved" file.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "debuginfo/debug_formats.h"
#include "trace/stack_trace.h"
#include "debug_map_fixtures.h"
#include "test_support.h"

namespace {

using namespace crashkit;

// The running program's folder, cut at the last backslash, with no trailing separator.
std::wstring OwnFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L'\\'));
}

// Truncates a pointer to the 32-bit addresses that the map types use.
uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A copy of the probe DLL in a folder of its own, loaded once prepared.
class ProbeCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    // Works on a copy in a temporary folder so that each test can place .map or .ved files beside
    // it, or add resources to it, without touching the shared DLL.
    path_ = dir_.file(L"probe.dll");
    ASSERT_TRUE(CopyFileW((OwnFolder() + L"\\crashkit_map_probe.dll").c_str(), path_.c_str(), FALSE));
  }
  void TearDown() override {
    // Clears the cache before freeing the module, so the next test starts with no cached maps.
    ClearMapFileCache();
    if (module_) FreeLibrary(module_);
  }
  void Load() {
    module_ = LoadLibraryW(path_.c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
    alpha_ = reinterpret_cast<const void*>(GetProcAddress(module_, "MapProbeAlpha"));
    ASSERT_NE(alpha_, nullptr);
    // Built only to read BaseOfCode; the path given is not that of the copy.
    TMapFile bases(true, true, false, module_, "Z:\\none\\none.dll");
    base_ = bases.BaseOfCode;
  }
  std::string Name() const { return testsupport::Utf8(path_); }
  std::wstring Sibling(const wchar_t* extension) const { return dir_.file(std::wstring(L"probe") + extension); }
  void WriteMap(const std::string& publicName) {
    fixtures::TextMap text;
    text.segments = {{0, 0x4000, "probe"}};
    text.publics = {{Address(alpha_) - base_, publicName}};
    text.lines = {{"probe", {{12, Address(alpha_) - base_}}, 4}};
    ASSERT_TRUE(testsupport::WriteFileBytes(Sibling(L".map"), text.Text()));
  }
  // FILETIME counts 100 ns units, so 2 seconds adds 20,000,000; each call moves the write time
  // further forward, and the cache sees every call as a change.
  void TouchLater(int seconds) {
    HANDLE f = CreateFileW(path_.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << GetLastError();
    FILETIME t;
    ASSERT_TRUE(GetFileTime(f, nullptr, nullptr, &t));
    ULARGE_INTEGER v{{t.dwLowDateTime, t.dwHighDateTime}};
    v.QuadPart += static_cast<uint64_t>(seconds) * 10000000ull;
    const FILETIME later{v.LowPart, v.HighPart};
    EXPECT_TRUE(SetFileTime(f, nullptr, nullptr, &later));
    CloseHandle(f);
  }
  // Adds resources to the copy before it is loaded.
  void AddResources(const std::string& debugInfo, const std::string& settings) {
    // FALSE keeps the copy's existing resources; the settings go under RT_RCDATA (type 10).
    HANDLE update = BeginUpdateResourceW(path_.c_str(), FALSE);
    ASSERT_NE(update, nullptr) << GetLastError();
    ASSERT_TRUE(UpdateResourceA(update, "VED", "EXCEPT", 0, const_cast<char*>(debugInfo.data()),
                                static_cast<DWORD>(debugInfo.size())));
    ASSERT_TRUE(UpdateResourceA(update, MAKEINTRESOURCEA(10), "TVEDUDIVEZ", 0, const_cast<char*>(settings.data()),
                                static_cast<DWORD>(settings.size())));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE)) << GetLastError();
  }

  testsupport::TempDir dir_;
  std::wstring path_;
  HMODULE module_ = nullptr;
  const void* alpha_ = nullptr;
  uint32_t base_ = 0;
};

TEST_F(ProbeCopy, WithoutDebugInformationNothingIsKnown) {
  Load();
  const auto map = MapFileForAddress(alpha_);
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(map->Valid);
  std::string module, unit, name;
  // Starts from values other than zero to show that a failed lookup resets the line to 0.
  int32_t line = -5;
  uint32_t publicAddress = 1;
  EXPECT_FALSE(DebugInfoOfAddress(alpha_, module, unit, line, publicAddress, name));
  EXPECT_EQ(line, 0);
  EXPECT_EQ(ProcNameOfAddress(alpha_), "");
  // The module is not searched again for every question about it.
  EXPECT_EQ(MapFileForAddress(alpha_), map);
}

TEST_F(ProbeCopy, RewrittenModuleIsReadAgain) {
  Load();
  WriteMap("First");
  const auto first = MapFileForAddress(alpha_);
  ASSERT_TRUE(first->Valid);
  EXPECT_EQ(first->PublicAtAddress(Address(alpha_)).Name, "First");
  EXPECT_EQ(ProcNameOfAddress(alpha_), "probe.First");
  // A name is given only at the public's own address, not one byte into it.
  EXPECT_EQ(ProcNameOfAddress(static_cast<const char*>(alpha_) + 1), "");

  WriteMap("Second");
  // The map file changed but the module's write time did not, so the cache keeps the first map.
  EXPECT_EQ(MapFileForAddress(alpha_), first) << "unchanged module: the cached map";
  TouchLater(2);
  const auto second = MapFileForAddress(alpha_);
  ASSERT_TRUE(second->Valid);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->PublicAtAddress(Address(alpha_)).Name, "Second");
  // Whoever still holds the old map may go on using it.
  EXPECT_EQ(first->PublicAtAddress(Address(alpha_)).Name, "First");

  std::string module, unit, name;
  int32_t line = 0;
  uint32_t publicAddress = 0;
  ASSERT_TRUE(DebugInfoOfAddress(static_cast<const char*>(alpha_) + 2, module, unit, line, publicAddress, name));
  EXPECT_EQ(module, Name());
  EXPECT_EQ(unit, "probe");
  EXPECT_EQ(line, 12);
  EXPECT_EQ(publicAddress, Address(alpha_));
  EXPECT_EQ(name, "Second");

  int32_t cachedLine = 0;
  uint32_t from = 0, to = 0;
  // from and to receive the address range the line covers; from is the public's start.
  LineNumberOfAddress(alpha_, cachedLine, from, to);
  EXPECT_EQ(cachedLine, 12);
  EXPECT_EQ(from, Address(alpha_));
  cachedLine = 99;  // inside the known range nothing is looked up
  LineNumberOfAddress(alpha_, cachedLine, from, to);
  EXPECT_EQ(cachedLine, 99);
}

// While the dates are held (one stack trace), a change of the module's file
// is not looked for; once the outermost hold ends it is seen again.
TEST_F(ProbeCopy, HeldDatesKeepTheMapUntilTheHoldEnds) {
  Load();
  WriteMap("First");
  std::shared_ptr<const TMapFile> first;
  {
    // The hold stops date checks until the outermost hold is released.
    const TMapFileDatesHeld held;
    first = MapFileForAddress(alpha_);
    ASSERT_TRUE(first->Valid);
    WriteMap("Second");
    TouchLater(2);
    {
      const TMapFileDatesHeld inner;
      EXPECT_EQ(MapFileForAddress(alpha_), first);
    }
    EXPECT_EQ(MapFileForAddress(alpha_), first) << "the inner hold ended the outer one";
  }
  const auto second = MapFileForAddress(alpha_);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->PublicAtAddress(Address(alpha_)).Name, "Second");
}

TEST_F(ProbeCopy, ThreadsShareTheCacheWhileTheModuleChanges) {
  Load();
  WriteMap("Shared");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        const auto map = MapFileForAddress(alpha_);
        if (!map || map->PublicAtAddress(Address(alpha_)).Name != "Shared") ++wrong;
      }
    });
  for (int i = 0; i < 1000; ++i) TouchLater(2);  // each change makes the cached map stale
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(ProbeCopy, PackedFileMustComeFromTheSameBuild) {
  Load();
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const uint8_t*>(module_) +
                                                               reinterpret_cast<const IMAGE_DOS_HEADER*>(module_)->e_lfanew);
  const uint32_t stamp = nt->FileHeader.TimeDateStamp;
  TPackedDebugInfo info;
  info.Segments = {{0, 0x4000, "probe_unit", 0}};
  info.Publics = {{"FromVed", Address(alpha_) - base_}};
  // A .ved stamped one below the module's TimeDateStamp must be refused, and one with the same
  // stamp accepted.
  for (const auto& [written, valid] : {std::pair{stamp - 1, false}, std::pair{stamp, true}}) {
    ASSERT_TRUE(testsupport::WriteFileBytes(Sibling(L".ved"), WritePackedDebugInfo(info, written, false)));
    // Built directly, so the cache plays no part.
    TMapFile map(true, false, false, module_, Name());
    EXPECT_EQ(map.Valid, valid) << std::hex << written;
  }
}

TEST_F(ProbeCopy, MinimalInformationTakesTheMatchingPackedFile) {
  TPackedDebugInfo info;
  info.Segments = {{0, 0x4000, "probe_unit", 1}};
  info.Publics = {{"RealName", 0x10}};
  // full and stale differ only in their build stamp; the embedded copy is written in minimal form
  // with the matching stamp 0x1234.
  const std::string full = WritePackedDebugInfo(info, 0x1234, false);
  const std::string stale = WritePackedDebugInfo(info, 0x1233, false);
  TPackedHeader header;
  ASSERT_TRUE(ReadPackedHeader(full, header));
  // 18 counts 1 + 12 + 5 bytes, so the literal's embedded zero bytes are kept instead of ending
  // the string; the minimal text of the header follows.
  const std::string settings = std::string("\x0CMinDebugInfo\x0C\x1F\0\0\0", 18) + MinimalInfoText(header);
  AddResources(WritePackedDebugInfo(info, 0x1234, true), settings);
  Load();

  const struct {
    const char* what;
    const std::string* ved;
    const char* name;
  } cases[] = {
      {"matching file", &full, "RealName"},
      {"file of another build", &stale, "public%0"},
      {"no file", nullptr, "public%0"},
  };
  for (const auto& c : cases) {
    // Deleted on every pass so that the "no file" case really has none.
    DeleteFileW(Sibling(L".ved").c_str());
    if (c.ved) {
      ASSERT_TRUE(testsupport::WriteFileBytes(Sibling(L".ved"), *c.ved));
    }
    TMapFile map(true, false, false, module_, Name());
    ASSERT_TRUE(map.Valid) << c.what;
    ASSERT_EQ(map.Publics.size(), 1u) << c.what;
    EXPECT_EQ(map.Publics[0].Name, c.name) << c.what;
    // The minimal text is taken from the embedded resource whichever .ved is found.
    EXPECT_EQ(map.MinDebugInfo, MinimalInfoText(header)) << c.what;
  }
  // Names of minimal information say which module they belong to.
  EXPECT_EQ(ProcNameOfAddress(reinterpret_cast<const void*>(uintptr_t{base_} + 0x10)),
            "segment%0.public%0 (probe.dll)");

  // A stack trace through the module lists its minimal information once.
  std::vector<uint32_t> stack(64, 0);
  // An entry of another module that the trace must leave in place.
  TDAAnsiString minimal = {"other.dll|kept"};
  TTraceRequest request;
  // 64 zero words, with StackTop one past the end and the frame pointer eight words above the
  // bottom; the current address is the single public at base + 0x10.
  request.StackTop = Address(stack.data() + stack.size());
  request.StackBottom = Address(stack.data());
  request.FramePointer = Address(stack.data() + 8);
  request.Exception = request.ExternalException = true;
  request.CurrentAddress = base_ + 0x10;
  request.MinDebugInfoList = &minimal;
  // Two traces through the same module, so the size check below shows that its entry is added only
  // once.
  for (int run = 0; run < 2; ++run) {
    TTraceResult result;
    TraceThreadStack(request, result);
  }
  ASSERT_EQ(minimal.size(), 2u);
  EXPECT_EQ(minimal[0], "other.dll|kept");
  const std::string entry = minimal[1];
  // Each entry is "module|minimal text"; only the part after the bar is compared with the header's
  // text.
  EXPECT_EQ(entry.substr(entry.find('|') + 1), MinimalInfoText(header));
  EXPECT_NE(entry.find("probe.dll|"), std::string::npos) << entry;
}

}  // namespace
