/*
 * Reads a language file's bytes only after checking what the path names, and turns a text that
 * starts with a UTF-8 or UTF-16 byte-order mark into the engine's 8-bit lines.
 * ReadLanguageFileBytes checks attributes, handle type and size, then ReadWholeFile fills a buffer
 * of exactly the measured size. LanguageFileText picks a decoder by the mark and hands the wide
 * text to ToEightBit. ToEightBit parses a throwaway ANSI copy only to learn the delimiter and the
 * form's CharSets line, then rewrites the text line by line, converting each language column in
 * that column's code page.
 */
#include "localization/LanguageFileText.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "classlib/base/classes.h"
#include "localization/CharsetText.h"
#include "localization/IniFiles.h"
#include "localization/LanguageFileLayout.h"
#include "localization/TrLang.h"

using namespace classlib;

namespace {

// Reads the thread's last error code while building the message, so it must be called directly
// after the failing API call, before anything else can overwrite that code.
std::string ErrorText(const char* call) { return std::string(call) + " failed with error " + std::to_string(GetLastError()); }

// ---------------------------------------------------------------------------
// Reading

bool IsMissing(DWORD error) {
  // Only these codes count as nothing being under the path; any other attribute failure falls
  // through to opening the file, which raises its own error.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_BAD_NETPATH;
}

void ReadWholeFile(HANDLE file, int64_t size, std::string& bytes) {
  // The buffer is sized to the size measured before reading, so the file can never be read past it
  // even if it grows meanwhile.
  bytes.assign(size_t(size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    // The DWORD cast holds because the size was capped at kMaxLanguageFileSize; the loop repeats
    // because one ReadFile may return fewer bytes than asked.
    if (!ReadFile(file, bytes.data() + done, DWORD(bytes.size() - done), &got, nullptr))
      throw Exception(ErrorText("ReadFile"));
    if (got == 0) break;  // the file became shorter meanwhile
    done += got;
  }
  // Shrinks the buffer to what was really read when the file got shorter.
  bytes.resize(done);
}

// ---------------------------------------------------------------------------
// Byte-order marks

bool StartsWith(const std::string& bytes, std::string_view mark) {
  return bytes.size() >= mark.size() && std::string_view(bytes).substr(0, mark.size()) == mark;
}

std::wstring FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  // The first call, with no output buffer, returns the needed length; MB_ERR_INVALID_CHARS makes a
  // bad byte sequence fail with 0 instead of being replaced, so the file is refused.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (length <= 0) throw Exception("the file begins with the UTF-8 byte-order mark but is not UTF-8 text");
  std::wstring out(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), out.data(), length);
  return out;
}

std::wstring FromUtf16(std::string_view text, bool bigEndian) {
  // Two bytes make one character and an odd trailing byte is dropped; little-endian bytes 41 00
  // and big-endian bytes 00 41 both give 0x0041.
  std::wstring out(text.size() / 2, L'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const auto first = uint8_t(text[2 * i]), second = uint8_t(text[2 * i + 1]);
    out[i] = wchar_t(bigEndian ? first << 8 | second : second << 8 | first);
  }
  return out;
}

std::string ToCodePage(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  // Same two-call pattern; with flags 0, a character the code page cannot hold becomes its default
  // character instead of failing.
  const int length = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) throw Exception(ErrorText("WideCharToMultiByte"));
  std::string out(size_t(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// The lines of a text, split at CR LF, CR or LF.
std::vector<std::wstring_view> LinesOf(std::wstring_view text) {
  std::vector<std::wstring_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(L"\r\n", start);
    if (end == std::wstring_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF is skipped as one break; "a\n\nb" gives "a", "", "b", and a final break adds no empty
    // last line because the loop ends once start reaches the end.
    start = end + (text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n' ? 2 : 1);
  }
  return lines;
}

// The code page of each language column (from 1; entry 0 unused): the
// character set the form's CharSets line names for it, the ANSI code page
// where it names none.
std::vector<UINT> ColumnCodePages(TMemIniFile& ini, const std::string& ownerClass, const std::string& delim) {
  // Entry 0 is a placeholder so that column n reads pages[n]; with no owner class only it is
  // returned and every column falls back to ANSI.
  std::vector<UINT> pages(1, CP_ACP);
  if (ownerClass.empty()) return pages;
  const std::string value = ini.FetchString(langfile::kCharSetsSection, ownerClass + "." + ownerClass, "");
  size_t start = 0;
  while (start < value.size()) {
    size_t end = value.find(delim, start);
    if (end == std::string::npos) end = value.size();
    uint8_t charset = DEFAULT_CHARSET;
    // An unknown or empty name still takes a slot, as ANSI, so later columns stay aligned;
    // "A~!@#B~!@#" gives {ACP, A's page, B's page}, and the trailing delimiter ends the loop.
    pages.push_back(CharsetOfName(value.substr(start, end - start), charset) ? CharsetCodePage(charset) : CP_ACP);
    start = end + delim.size();
  }
  return pages;
}

// The wide text as 8-bit lines: values of the language sections column by
// column in their code pages, everything else in the ANSI code page.
std::string ToEightBit(const std::wstring& text, const std::string& ownerClass) {
  auto ini = std::make_unique<TMemIniFile>("");
  {
    TStringList lines;
    // This ANSI copy is only for reading the options and the CharSets line; it is released before
    // the real conversion.
    lines.SetText(ToCodePage(text, CP_ACP));
    ini->LoadIniLines(&lines);
  }
  std::string delim = ini->FetchString(langfile::kOptionsSection, langfile::kDelimiterKey, langfile::kDefaultDelimiter);
  // An empty delimiter would make the splitting loop in ColumnCodePages stop advancing, so the
  // default takes its place.
  if (delim.empty()) delim = langfile::kDefaultDelimiter;
  const std::vector<UINT> pages = ColumnCodePages(*ini, ownerClass, delim);
  ini.reset();
  const std::wstring wideDelim(delim.begin(), delim.end());

  std::string out;
  out.reserve(text.size());
  // Lines before the first section header are converted in ANSI.
  bool columns = false;  // inside a section whose values are language columns
  for (std::wstring_view line : LinesOf(text)) {
    const size_t eq = line.find(L'=');
    if (!line.empty() && line.front() == L'[' && line.back() == L']') {
      const std::string name = ToCodePage(line.substr(1, line.size() - 2), CP_ACP);
      // Only OPTIONS and the language names section hold plain values; every other section's
      // values are split into columns.
      columns = !SameText(name, langfile::kOptionsSection) && !SameText(name, langfile::kNamesSection);
      out += ToCodePage(line, CP_ACP);
    } else if (!columns || eq == std::wstring_view::npos) {
      out += ToCodePage(line, CP_ACP);
    } else {
      out += ToCodePage(line.substr(0, eq + 1), CP_ACP);
      size_t start = eq + 1;
      // The condition start <= size lets an empty last piece through: "K=a~!@#b~!@#" emits "a" in
      // column 1's page, the delimiter, "b" in column 2's page, the delimiter, then an empty piece
      // and stops.
      for (size_t column = 1; start <= line.size(); ++column) {
        size_t end = wideDelim.empty() ? std::wstring_view::npos : line.find(wideDelim, start);
        if (end == std::wstring_view::npos) end = line.size();
        // Columns beyond those the CharSets line names are converted in ANSI.
        out += ToCodePage(line.substr(start, end - start), column < pages.size() ? pages[column] : CP_ACP);
        if (end == line.size()) break;
        out += delim;
        start = end + wideDelim.size();
      }
    }
    // Every line, the last included, ends with CR LF.
    out += "\r\n";
  }
  return out;
}

}  // namespace

bool ReadLanguageFileBytes(const std::wstring& path, std::string& bytes) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (IsMissing(GetLastError())) return false;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    throw Exception("it is a folder, not a file");
  }
  // Other programs can keep the file open, even for writing, while it is read.
  TFileStream file(path, fmOpenRead | fmShareDenyNone);
  // The type is checked on the open handle, so a pipe or device is refused before its size is
  // asked for.
  if (GetFileType(file.Handle()) != FILE_TYPE_DISK) throw Exception("it is a pipe or a device, not a file");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Handle(), &size)) throw Exception(ErrorText("GetFileSizeEx"));
  // Checked before any allocation, so the buffer never exceeds 64 MiB.
  if (size.QuadPart > kMaxLanguageFileSize)
    throw Exception("the file is " + std::to_string(size.QuadPart) + " bytes long, more than the " +
                    std::to_string(kMaxLanguageFileSize >> 20) + " MiB a language file may have");
  // An empty file is an error, not "no file": only a missing path returns false.
  if (size.QuadPart == 0) throw Exception("the file is empty");
  ReadWholeFile(file.Handle(), size.QuadPart, bytes);
  return true;
}

std::string LanguageFileText(const std::string& bytes, const std::string& ownerClass) {
  std::wstring wide;
  // Each decoder gets the bytes after the mark, so the converted text carries no mark.
  if (StartsWith(bytes, "\xEF\xBB\xBF")) wide = FromUtf8(std::string_view(bytes).substr(3));
  else if (StartsWith(bytes, "\xFF\xFE")) wide = FromUtf16(std::string_view(bytes).substr(2), false);
  else if (StartsWith(bytes, "\xFE\xFF")) wide = FromUtf16(std::string_view(bytes).substr(2), true);
  else return bytes;
  return ToEightBit(wide, ownerClass);
}
