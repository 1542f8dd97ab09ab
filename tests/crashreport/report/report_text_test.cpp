// The bug report's layout and the parts computed from plain data.
#include "report/vedReportText.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace crashreport {
namespace {

TEST(ReportLayout, HeaderPadsNamesAndKeepsEachValueOnOneLine) {
  const TReportItems items = {{"date/time", "2026-12-12, 18:44:14, 7ms"},
                              {"exception message", "first line\r\nsecond  line\rthird\nend"},
                              {"vedUdivez version", "3.0k"}};
  // Names pad to the longest one ("exception message", 17) before " : "; CR, LF and CRLF inside a
  // value become blanks, and runs of blanks shrink to one. Lines are joined by CRLF with none
  // after the last.
  EXPECT_EQ(RenderReportHeader(items),
            "date/time         : 2026-12-12, 18:44:14, 7ms\r\n"
            "exception message : first line second line third end\r\n"
            "vedUdivez version : 3.0k");
  EXPECT_EQ(RenderReportHeader({}), "");
}

TEST(ReportLayout, SectionsGetColonsAndTrimmedLines) {
  const TReportItems sections = {{"cpu registers", "eax = 1   \r\n   \r\nebx = 2\necx = 3\r\r"},
                                 {"main thread ($1a4): <priority:2>", "line"}};
  // Each section starts with two CRLFs and its title; "cpu registers" gains a colon, while the
  // title already holding colons does not. Lines lose trailing blanks, a lone CR or LF also ends a
  // line, and each empty line becomes ".", so the trailing "\r\r" gives two.
  EXPECT_EQ(RenderReportSections(sections),
            "\r\n\r\ncpu registers:\r\neax = 1\r\n.\r\nebx = 2\r\necx = 3\r\n.\r\n."
            "\r\n\r\nmain thread ($1a4): <priority:2>\r\nline");
}

TEST(ReportParts, CpuRegistersInTheirOrder) {
  CONTEXT context{};
  context.Eax = 0x1;
  context.Ebx = 0xdeadbeef;
  context.Ecx = 0x00ab0000;
  context.Edx = 4;
  context.Esi = 5;
  context.Edi = 6;
  context.Eip = 0x00401000;
  context.Esp = 0x0012ff00;
  context.Ebp = 0x0012ff80;
  // Nine registers in fixed order, each as 8 lower-case hex digits.
  EXPECT_EQ(CpuRegistersText(context),
            "eax = 00000001\r\nebx = deadbeef\r\necx = 00ab0000\r\nedx = 00000004\r\nesi = 00000005\r\n"
            "edi = 00000006\r\neip = 00401000\r\nesp = 0012ff00\r\nebp = 0012ff80");
}

TEST(ReportParts, StackDumpStopsAtTheRegionEndAndAfterTwentyLines) {
  auto* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(page, nullptr);
  for (int i = 0; i < 4096; ++i) page[i] = static_cast<uint8_t>(i);
  // Each byte holds its offset's low byte, except "Hi there", written 24 bytes before the page
  // end.
  std::memcpy(page + 4096 - 24, "Hi there", 8);
  const auto at = [&](int offset) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page) + offset); };
  char a0[9], a1[9];
  std::snprintf(a0, sizeof a0, "%08x", static_cast<unsigned>(at(4096 - 24)));
  std::snprintf(a1, sizeof a1, "%08x", static_cast<unsigned>(at(4096 - 8)));
  // Starting 24 bytes before the end gives one full 16-byte line and one 8-byte line whose missing
  // bytes are blanks; control bytes, bytes from 0x80 up and the blank in "Hi there" show as '.'.
  EXPECT_EQ(StackDumpText(at(4096 - 24)),
            std::string(a0) + "  48 69 20 74 68 65 72 65 - f0 f1 f2 f3 f4 f5 f6 f7  Hi.there........\r\n" + a1 +
                "  f8 f9 fa fb fc fd fe ff " + std::string(2 + 8 * 3, ' ') + " ........");
  const std::string full = StackDumpText(at(0));
  // From the page start the dump stops after 20 lines, which hold 19 line breaks.
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 19);
  EXPECT_EQ(full.substr(8, 61), "  00 01 02 03 04 05 06 07 - 08 09 0a 0b 0c 0d 0e 0f  ........");
  VirtualFree(page, 0, MEM_RELEASE);
  EXPECT_EQ(StackDumpText(at(0)), "");  // freed: nothing to read
}

TEST(ReportParts, ChecksumAndTimeTexts) {
  const uint32_t crc[3] = {0x0a1b2c3d, 0, 0xffffffff};
  // Each checksum is '$' and 8 hex digits, joined by ", ".
  EXPECT_EQ(CallstackCrcText(crc), "$0a1b2c3d, $00000000, $ffffffff");
  SYSTEMTIME time{};
  time.wYear = 2026, time.wMonth = 3, time.wDay = 9, time.wHour = 8, time.wMinute = 5, time.wSecond = 7;
  time.wMilliseconds = 7;
  EXPECT_EQ(ReportDateTimeText(time), "2026-03-09, 08:05:07, 7ms");
  time.wMilliseconds = 250;
  // Date and time fields are zero-padded; the milliseconds are not.
  EXPECT_EQ(ReportDateTimeText(time), "2026-03-09, 08:05:07, 250ms");
}

TEST(ReportParts, ExceptionNumbersAreUniqueAcrossThreads) {
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::vector<uint64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kEach; ++i) taken[t].push_back(NextExceptionNumber());
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<uint64_t> all;
  for (const auto& list : taken) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  // Once sorted, no two equal neighbours means no duplicate, and max - min + 1 equal to the count
  // of 16000 means no number was skipped.
  EXPECT_EQ(all.back() - all.front() + 1, all.size());
}

}  // namespace
}  // namespace crashreport
