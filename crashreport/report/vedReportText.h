// The text forms of a bug report: the header and section layout, and the
// sections and items that are computed from plain data (processor
// registers, the stack dump, the stack checksums, the report's time).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace crashreport {

using TReportItems = std::vector<std::pair<std::string, std::string>>;  // name, value or content

// "name<blanks>: value" lines; every name is padded to the longest + 1, line
// breaks in a value become blanks and runs of blanks are collapsed.
std::string RenderReportHeader(const TReportItems& items);
// Each section as a blank line, its name (with ":" unless it has one) and its
// lines without trailing blanks ("." for a line that is empty then).
std::string RenderReportSections(const TReportItems& sections);

// The text with CR and LF turned into blanks and runs of blanks collapsed.
std::string OneLineText(std::string text);

// "eax = 0012ff4c" ... "ebp = 0012ff80", nine lines.
std::string CpuRegistersText(const CONTEXT& context);
// Up to 20 lines of 16 bytes from the stack pointer to the end of its memory
// region: address, hex bytes ("- " before the ninth), characters.
std::string StackDumpText(uint32_t stackPointer);
// "$0a1b2c3d, $00000000, $ffffffff".
std::string CallstackCrcText(const uint32_t crc[3]);
// "2026-12-12, 18:44:14, 7ms".
std::string ReportDateTimeText(const SYSTEMTIME& time);

// The process-wide count of exception headers built, after increment; safe
// for any number of threads.
uint64_t NextExceptionNumber();

}  // namespace crashreport
