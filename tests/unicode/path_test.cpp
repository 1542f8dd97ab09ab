// Path parts and file operations by wide name.
#include <gtest/gtest.h>

#include <string>

#include "MyWideStrings.h"
#include "WcFiles.h"
#include "WcSystem.h"
#include "test_support.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

struct PathCase {
  std::wstring path, folder, name, ext;
};
// Each row is a worked example for the three part functions: "C:\\x\\a.m4a" gives folder "C:\\x"
// without its trailing separator, while a bare root keeps "C:\\". A lone "c" becomes "c:\\" but
// "1" gives nothing. "song.m4a" and "\\a" name no folder and then no name either. The extension
// runs from the last dot of the whole path, so "C:\\dir.v2\\file" gives ".v2\\file".
const PathCase kPaths[] = {
    {L"c", L"c:\\", L"", L""},
    {L"C:", L"C:\\", L"", L""},
    {L"C:\\", L"C:\\", L"", L""},
    {L"C:\\a", L"C:\\", L"a", L""},
    {L"C:\\a.m4a", L"C:\\", L"a.m4a", L".m4a"},
    {L"C:\\x\\a.m4a", L"C:\\x", L"a.m4a", L".m4a"},
    {L"C:\\x\\", L"C:\\x", L"", L""},                                    // trailing separator
    {L"C:\\dir.v2\\file", L"C:\\dir.v2", L"file", L".v2\\file"},         // the dot of a folder
    {L"C:\\m\\song.v1.2.m4b", L"C:\\m", L"song.v1.2.m4b", L".m4b"},
    {L"C:\\m\\.m4a", L"C:\\m", L".m4a", L".m4a"},
    {L"D:\\\u041C\u0443\u0437\u044B\u043A\u0430\\\u65E5\u672C\\\u6B4C.m4a", L"D:\\\u041C\u0443\u0437\u044B\u043A\u0430\\\u65E5\u672C",
     L"\u6B4C.m4a", L".m4a"},
    // Network paths keep their folder: an empty one would send the output
    // of a file converted beside its source to the root of the current drive.
    {L"\\\\server\\share\\a.m4a", L"\\\\server\\share", L"a.m4a", L".m4a"},
    {L"\\\\server\\share\\d\\a.m4a", L"\\\\server\\share\\d", L"a.m4a", L".m4a"},
    {L"\\\\server\\share", L"", L"share", L""},
    {L"\\\\server\\\\a", L"", L"a", L""},
    {L"dir\\a.m4a", L"", L"a.m4a", L".m4a"},                            // relative: no folder to name
    {L"song.m4a", L"", L"", L".m4a"},
    {L"\\a", L"", L"", L""},
    {L"", L"", L"", L""},
    {L"1", L"", L"", L""},
};

// The path is printed with each expectation, so a failing row names itself.
TEST(PathParts, FolderNameAndExtension) {
  for (const auto& c : kPaths) {
    const std::string label = testing::PrintToString(c.path);
    EXPECT_EQ(WideFolderPart(c.path), c.folder) << label;
    EXPECT_EQ(WideNamePart(c.path), c.name) << label;
    EXPECT_EQ(WideExtPart(c.path), c.ext) << label;
  }
}

// WideHasDriveRoot finds a drive root anywhere in the text ("x C:\\"), but "C:x\\y" has none
// because no separator follows the colon. WideLastCharPos counts from 1: the last backslash of
// "a\\b\\c" sits at index 3, so the result is 4, and 0 means the character is absent.
TEST(PathParts, Helpers) {
  EXPECT_TRUE(WideHasDriveRoot(L"x C:\\"));
  EXPECT_FALSE(WideHasDriveRoot(L"C:x\\y"));
  EXPECT_EQ(WideLastCharPos(L"a\\b\\c", L'\\'), 4u);
  EXPECT_EQ(WideLastCharPos(L"abc", L'\\'), 0u);
}

// Names in several scripts for the file operations.
const std::wstring kNames[] = {
    L"plain.wav",
    L"\u041F\u0435\u0441\u043D\u044F.m4a",          // Cyrillic
    L"\u65E5\u672C\u8A9E \u306E\u6B4C.mp3",          // CJK
    L"\u00E9t\u00E9 \xD83C\xDFB5.wav",              // with a character outside the BMP
};

// Each name goes through create, write, read back, rename and delete. The new name adds a Cyrillic
// prefix, so both the old and the new path are outside ASCII.
TEST(FileOperations, CreateRenameDeleteInAnyScript) {
  TempDir dir;
  for (const auto& name : kNames) {
    const std::wstring path = dir.file(name), renamed = dir.file(L"\u0436 " + name);
    HANDLE h = WideFileCreate(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing::PrintToString(name);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "data", 4, &written, nullptr));
    // The handle is closed before the file is read back and renamed.
    CloseHandle(h);
    EXPECT_EQ(ReadFileBytes(path), "data");
    EXPECT_NE(WideFileAttributes(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(WideFolderExists(path));  // a file is no folder

    EXPECT_TRUE(WideFileRename(path, renamed));
    // Invalid attributes at the old path mean the rename moved the file rather than copying it.
    EXPECT_EQ(WideFileAttributes(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadFileBytes(renamed), "data");
    EXPECT_TRUE(WideFileDelete(renamed));
    EXPECT_EQ(WideFileAttributes(renamed), INVALID_FILE_ATTRIBUTES);
  }
}

// Failures come back as false or INVALID_HANDLE_VALUE, with the system error set, rather than as
// exceptions.
TEST(FileOperations, FailuresComeBackAsResults) {
  TempDir dir;
  const std::wstring a = dir.file(L"\u0430.txt"), b = dir.file(L"\u0431.txt");
  ASSERT_TRUE(WriteFileBytes(a, "a"));
  ASSERT_TRUE(WriteFileBytes(b, "b"));
  EXPECT_FALSE(WideFileRename(a, b));  // never replaces an existing file
  EXPECT_EQ(ReadFileBytes(b), "b");
  EXPECT_FALSE(WideFileDelete(dir.file(L"missing")));
  // This is read right after WideFileDelete, so the error is the delete's own.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(WideFileOpen(dir.file(L"missing"), 0), INVALID_HANDLE_VALUE);
  // Creating a file does not make the missing folders on its path.
  EXPECT_EQ(WideFileCreate(dir.file(L"no\\such\\folder.txt")), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WideFolderExists(dir.file(L"missing")));
  EXPECT_TRUE(WideFolderExists(dir.path()));
  EXPECT_TRUE(WideFolderExists(L"C:\\"));
}

TEST(FileOperations, CreateTruncatesAnExistingFile) {
  TempDir dir;
  const std::wstring path = dir.file(L"\u4E16.bin");
  ASSERT_TRUE(WriteFileBytes(path, "old contents"));
  HANDLE h = WideFileCreate(path);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(ReadFileBytes(path), "");
}

// The low digit of a mode picks the access (0 read, 1 write, 2 both). The high digit picks the
// sharing: 0x00 and 0x10 share nothing, 0x20 lets others read, 0x30 lets others write, and 0x40
// lets them do both. So 0x42 reads, writes and shares everything.
TEST(FileOperations, OpenModesGiveAccessAndSharing) {
  TempDir dir;
  const std::wstring path = dir.file(L"\u041C\u043E\u0434.bin");
  ASSERT_TRUE(WriteFileBytes(path, "xyz"));
  struct Case {
    uint16_t mode;
    bool canRead, canWrite;
    bool othersRead, othersWrite;  // may a second handle read / write meanwhile
  };
  const Case cases[] = {
      {0x00, true, false, false, false}, {0x01, false, true, false, false}, {0x02, true, true, false, false},
      {0x10, true, false, false, false}, {0x20, true, false, true, false},  {0x30, true, false, false, true},
      {0x42, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
    HANDLE h = WideFileOpen(path, c.mode);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char byte;
    DWORD n = 0;
    // A write-only handle must fail to read, and a read-only one must fail to write.
    EXPECT_EQ(ReadFile(h, &byte, 1, &n, nullptr) != FALSE, c.canRead);
    EXPECT_EQ(WriteFile(h, "x", 1, &n, nullptr) != FALSE, c.canWrite);
    // A second open asks to share everything, so only our sharing decides.
    HANDLE r = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE w = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(r != INVALID_HANDLE_VALUE, c.othersRead);
    EXPECT_EQ(w != INVALID_HANDLE_VALUE, c.othersWrite);
    // Only the second handles that did open are closed.
    for (HANDLE x : {r, w})
      if (x != INVALID_HANDLE_VALUE) CloseHandle(x);
    CloseHandle(h);
  }
}

// Access 3 and sharing digits 0x50 and 0xF0 lie outside the defined values. The error is cleared
// first, so ERROR_INVALID_PARAMETER must come from WideFileOpen itself.
TEST(FileOperations, UnknownModeFieldsAreRefused) {
  TempDir dir;
  const std::wstring path = dir.file(L"f.bin");
  ASSERT_TRUE(WriteFileBytes(path, "x"));
  for (uint16_t mode : {0x0003, 0x0050, 0x00F0}) {
    SetLastError(0);
    EXPECT_EQ(WideFileOpen(path, mode), INVALID_HANDLE_VALUE) << mode;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << mode;
  }
}

// The 8-bit road is forced here, and the names are plain ASCII so the code page holds them. Only
// EXPECT checks come before RestoreUnicodePlatform, so the flag is always restored.
TEST(FileOperations, AnsiRoadWorksForNamesTheCodePageHolds) {
  OverrideUnicodePlatform(false);
  TempDir dir;
  const std::wstring path = dir.file(L"ansi name.txt"), moved = dir.file(L"moved.txt");
  HANDLE h = WideFileCreate(path);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(WideFolderExists(dir.path()));
  EXPECT_TRUE(WideFileRename(path, moved));
  // Mode 0x20 opens for reading while letting others read.
  h = WideFileOpen(moved, 0x20);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(WideFileDelete(moved));
  EXPECT_EQ(WideFileAttributes(moved), INVALID_FILE_ATTRIBUTES);
  RestoreUnicodePlatform();
}

}  // namespace
