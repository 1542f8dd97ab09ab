// The search of a drop's names beside the window: what it takes, in which
// order, and what it says it left out at its limit.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "forms/drop_scan.h"
#include "test_support.h"

namespace {

std::vector<std::wstring> SearchAll(TDropScan& scan) {
  std::vector<std::wstring> found;
  for (int waited = 0; !scan.Done() && waited < 30000; waited += 10) Sleep(10);
  EXPECT_TRUE(scan.Done()) << "the search did not end";
  for (std::wstring& path : scan.TakeFound()) found.push_back(std::move(path));
  return found;
}

TEST(DropScan, TakesFilesInOrderUpToItsLimitAndSaysWhereItStopped) {
  testsupport::TempDir dir;
  const std::wstring album = dir.file(L"album");
  ASSERT_TRUE(CreateDirectoryW(album.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((album + L"\\cd2").c_str(), nullptr));
  const std::vector<std::wstring> files = {album + L"\\1.m4a", album + L"\\2.m4a", album + L"\\10.aac",
                                           album + L"\\cd2\\1.m4a"};
  for (const auto& file : files) ASSERT_TRUE(testsupport::WriteFileBytes(file, "x"));
  ASSERT_TRUE(testsupport::WriteFileBytes(album + L"\\notes.txt", "x"));
  const std::wstring single = dir.file(L"single.m4b");
  const struct {
    size_t limit;
    size_t found, overLimit, droppedOverLimit;
    std::wstring stoppedIn;
  } cases[] = {
      {100, 4, 0, 0, L""},
      {2, 2, 1, 1, album},            // 10.aac left in the folder, cd2 not searched, the single file not taken
      {4, 4, 0, 1, L""},              // everything in the folder; the dropped file after it is over
  };
  for (const auto& c : cases) {
    TDropScan scan({album, single}, c.limit, nullptr, WM_APP);
    const std::vector<std::wstring> found = SearchAll(scan);
    std::vector<std::wstring> expected(files.begin(), files.begin() + std::ptrdiff_t(c.found));
    if (c.limit > files.size()) expected.push_back(single);
    EXPECT_EQ(found, expected) << c.limit;
    const std::vector<TFolderSearch> searches = scan.Searches();
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].found, c.found) << c.limit;
    EXPECT_EQ(searches[0].filesOverLimit, c.overLimit) << c.limit;
    EXPECT_EQ(searches[0].stoppedIn, c.stoppedIn) << c.limit;
    EXPECT_EQ(scan.DroppedOverLimit(), c.droppedOverLimit) << c.limit;
    EXPECT_FALSE(searches[0].stopped);
  }
}

}  // namespace
