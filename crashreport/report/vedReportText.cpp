// Report layout and the report parts computed from plain data.
#include "vedReportText.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "system/system_tools.h"
#include "text/string_routines.h"

namespace crashreport {
namespace {

// Formats the value as eight lowercase hex digits with leading zeros, for example 0x12ff4c gives
// "0012ff4c"; the ninth byte of the buffer holds snprintf's terminating zero.
std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

// Starts at 0, so the first call of NextExceptionNumber returns 1.
std::atomic<uint64_t> exceptionCounter{0};

}  // namespace

std::string OneLineText(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  crashkit::ReplaceExact(text, "  ", " ", true);
  return text;
}

// Finds the longest name first so that every name can be padded to the same width (longest + 1)
// and the colons line up; items are joined by CR LF with no break before the first or after the
// last.
std::string RenderReportHeader(const TReportItems& items) {
  size_t longest = 0;
  for (const auto& item : items) longest = std::max(longest, item.first.size());
  std::string text;
  for (const auto& [name, value] : items) {
    if (!text.empty()) text += "\r\n";
    text += crashkit::PadText(name, -static_cast<int>(longest + 1), ' ');
    text += ": ";
    text += OneLineText(value);
  }
  return text;
}

std::string RenderReportSections(const TReportItems& sections) {
  std::string text;
  for (const auto& [name, content] : sections) {
    // Every section, the first included, begins with two line breaks, so a blank line always
    // separates it from the text before it.
    text += "\r\n\r\n";
    text += name;
    if (name.find(':') == std::string::npos) text += ':';
    size_t from = 0;
    // Uses "<=" so that empty content still yields one "." line, and a content ending in a line
    // break yields a final "." line.
    while (from <= content.size()) {
      size_t end = content.find_first_of("\r\n", from);
      if (end == std::string::npos) end = content.size();
      std::string line = content.substr(from, end - from);
      // For a line made only of blanks, find_last_not_of returns npos and npos + 1 wraps to 0, so
      // the whole line is erased and shown as ".".
      line.erase(line.find_last_not_of(' ') + 1);
      text += "\r\n";
      text += line.empty() ? "." : line;
      if (end == content.size()) break;
      // Treats CR LF as one break and a lone CR or LF as one break each, so "a \r\n\r\nb" gives
      // the lines "a", "." and "b".
      from = end + (content.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
  }
  return text;
}

std::string CpuRegistersText(const CONTEXT& context) {
  const struct {
    const char* name;
    DWORD value;
  } registers[] = {{"eax", context.Eax}, {"ebx", context.Ebx}, {"ecx", context.Ecx},
                   {"edx", context.Edx}, {"esi", context.Esi}, {"edi", context.Edi},
                   {"eip", context.Eip}, {"esp", context.Esp}, {"ebp", context.Ebp}};
  std::string text;
  for (const auto& r : registers) {
    if (!text.empty()) text += "\r\n";
    text += std::string(r.name) + " = " + Hex8(r.value);
  }
  return text;
}

std::string StackDumpText(uint32_t stackPointer) {
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(reinterpret_cast<const void*>(stackPointer), &region, sizeof region) != sizeof region)
    return {};
  // Computed in 64 bits so that a region reaching the top of the 32-bit address space does not
  // wrap to a small value.
  const uint64_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + uint64_t{region.RegionSize};
  std::string text;
  // Stops at 20 lines (320 bytes) or at the region's end, whichever comes first; the last line may
  // be shorter than 16 bytes.
  for (uint64_t line = stackPointer; line < end && line < stackPointer + 20 * 16ull; line += 16) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(16, end - line));
    uint8_t bytes[16] = {};
    // Stops the dump at the first line that cannot be read instead of failing the whole text.
    if (!crashkit::GuardedRead(reinterpret_cast<const void*>(static_cast<uintptr_t>(line)), bytes, count)) break;
    if (!text.empty()) text += "\r\n";
    text += Hex8(static_cast<uint32_t>(line)) + "  ";
    std::string characters;
    for (uint32_t i = 0; i < 16; ++i) {
      // Inserts the separator before the ninth byte; a short line gets two blanks there instead,
      // so its character column stays aligned.
      if (i == 8) text += i < count ? "- " : "  ";
      if (i < count) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
        text += hex;
        // Shows only printable ASCII from 33 to 126; blanks and every other byte appear as ".".
        characters += bytes[i] >= 33 && bytes[i] <= 126 ? static_cast<char>(bytes[i]) : '.';
      } else {
        text += "   ";
      }
    }
    text += ' ';
    text += characters;
  }
  return text;
}

std::string CallstackCrcText(const uint32_t crc[3]) {
  return "$" + Hex8(crc[0]) + ", $" + Hex8(crc[1]) + ", $" + Hex8(crc[2]);
}

std::string ReportDateTimeText(const SYSTEMTIME& time) {
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u, %02u:%02u:%02u, %ums", time.wYear, time.wMonth, time.wDay,
                time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
  return text;
}

// fetch_add returns the value from before the increment, so adding 1 gives the new count; each
// caller gets a distinct number.
uint64_t NextExceptionNumber() { return exceptionCounter.fetch_add(1) + 1; }

}  // namespace crashreport
