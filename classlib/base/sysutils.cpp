/*
 * Collects standalone helpers. They cover integer parsing and hex formatting, byte-wise and
 * locale-aware comparison and case mapping, quoting, ANSI and UTF-8 conversion, file-name
 * splitting, directory search over the Win32 find API, GUID text conversion, and locale-derived
 * format settings. The search functions share state through a TSearchRec whose FindData buffer
 * holds the WIN32_FIND_DATAA and whose FindHandle is released by FindClose once FindFirst has
 * succeeded. A namespace-scope PlatformInit object fills the Win32 version globals, SysLocale and
 * FormatSettings during static initialization.
 */
#include "classlib/base/sysutils.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>

namespace classlib {

// ---------------------------------------------------------------------------
// Integers

std::string IntToStr(int64_t value) { return std::to_string(value); }

// Works on the two's-complement bits, so -1 gives sixteen F digits. digits is a minimum width that
// never truncates: IntToHex(255, 4) gives 00FF, and the do-while makes 0 give "0".
std::string IntToHex(int64_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  uint64_t v = uint64_t(value);
  std::string out;
  do {
    out.insert(out.begin(), kHex[v & 15]);
    v >>= 4;
  } while (v);
  while (int(out.size()) < digits) out.insert(out.begin(), '0');
  return out;
}

// Only spaces are skipped, then an optional sign, then an optional $ for hex. At least one digit
// must follow, so "+" or "$" alone fails. For example, " -$1F" gives -31.
bool TryStrToInt64(const std::string& text, int64_t& value) {
  // Leading blanks are skipped; anything after the digits is an error.
  const std::string& s = text;
  size_t p = 0;
  while (p < s.size() && s[p] == ' ') ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  int base = 10;
  if (p < s.size() && s[p] == '$') base = 16, ++p;
  if (p >= s.size()) return false;
  uint64_t v = 0;
  for (; p < s.size(); ++p) {
    char c = s[p];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Checks that v*base+d still fits in 64 bits before computing it.
    if (v > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) return false;
    v = v * uint64_t(base) + uint64_t(d);
  }
  if (base == 10) {
    // A negative magnitude may reach INT64_MAX+1, so -9223372036854775808 parses; the unsigned 0 -
    // v produces it without signed overflow.
    if (negative ? v > uint64_t(INT64_MAX) + 1 : v > uint64_t(INT64_MAX)) return false;
    value = negative ? int64_t(0 - v) : int64_t(v);
  } else {
    // Hexadecimal takes the bit pattern ($FFFFFFFFFFFFFFFF = -1).
    value = negative ? -int64_t(v) : int64_t(v);
  }
  return true;
}

bool TryStrToInt(const std::string& text, int32_t& value) {
  int64_t v;
  if (!TryStrToInt64(text, v)) return false;
  // After a successful parse, a $ can only be the hex prefix.
  bool hex = text.find('$') != std::string::npos;
  if (hex) {
    // Up to eight hex digits: the 32-bit pattern ($FFFFFFFF = -1).
    if (v < -int64_t(UINT32_MAX) || v > int64_t(UINT32_MAX)) return false;
    value = int32_t(uint32_t(v));
    return true;
  }
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = int32_t(v);
  return true;
}

int32_t StrToInt(const std::string& text) {
  int32_t v;
  // The message quotes the rejected text as given.
  if (!TryStrToInt(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

int64_t StrToInt64(const std::string& text) {
  int64_t v;
  if (!TryStrToInt64(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

int32_t StrToIntDef(const std::string& text, int32_t def) {
  int32_t v;
  // Any parse or range failure yields def.
  return TryStrToInt(text, v) ? v : def;
}

int64_t StrToInt64Def(const std::string& text, int64_t def) {
  int64_t v;
  return TryStrToInt64(text, v) ? v : def;
}

// ---------------------------------------------------------------------------
// Strings

static bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// IsTrimmed treats every byte up to 32 as trimmable, so tabs, CR and LF go as well as spaces.
std::string Trim(const std::string& s) { return TrimLeft(TrimRight(s)); }

std::string TrimLeft(const std::string& s) {
  size_t p = 0;
  while (p < s.size() && IsTrimmed(s[p])) ++p;
  return s.substr(p);
}

std::string TrimRight(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && IsTrimmed(s[n - 1])) --n;
  return s.substr(0, n);
}

// ASCII letters only; bytes above 127 stay unchanged, whereas AnsiUpperCase maps them through
// CharUpperBuffA.
std::string UpperCase(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

std::string LowerCase(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

// Returns the difference of the first differing upper-cased bytes, or of the lengths. For example,
// "abc" vs "ABD" gives 'C'-'D' = -1, and "ab" vs "abc" gives -1.
int CompareText(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return int(x) - int(y);
  }
  return int(a.size()) - int(b.size());
}

bool SameText(const std::string& a, const std::string& b) { return a.size() == b.size() && CompareText(a, b) == 0; }

// Byte comparison normalized to -1, 0 or 1.
int CompareStr(const std::string& a, const std::string& b) { return a.compare(b) < 0 ? -1 : a == b ? 0 : 1; }

std::string AnsiUpperCase(const std::string& s) {
  std::string out = s;
  if (!out.empty()) CharUpperBuffA(out.data(), DWORD(out.size()));
  return out;
}

std::string AnsiLowerCase(const std::string& s) {
  std::string out = s;
  if (!out.empty()) CharLowerBuffA(out.data(), DWORD(out.size()));
  return out;
}

int AnsiCompareText(const std::string& a, const std::string& b) {
  // CompareStringA returns 1, 2 or 3 for less, equal or greater, so subtracting 2 yields -1, 0 or
  // 1. The explicit lengths make embedded NULs count.
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), int(a.size()), b.data(), int(b.size())) - 2;
}

int AnsiCompareStr(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_USER_DEFAULT, 0, a.data(), int(a.size()), b.data(), int(b.size())) - 2;
}

bool AnsiSameText(const std::string& a, const std::string& b) { return AnsiCompareText(a, b) == 0; }

// Wraps s in the quote and doubles inner quotes: it's with an apostrophe gives 'it''s'.
std::string QuotedStr(const std::string& s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    if (c == quote) out += quote;
    out += c;
  }
  return out + quote;
}

// Only a whole quoted text is dequoted. For example, 'a''b' gives a'b, while 'ab'c and the
// unterminated 'ab come back unchanged.
std::string AnsiDequotedStr(const std::string& s, char quote) {
  if (s.empty() || s[0] != quote) return s;
  std::string out;
  size_t p = 1;
  while (p < s.size()) {
    if (s[p] == quote) {
      if (p + 1 < s.size() && s[p + 1] == quote) {
        out += quote;
        p += 2;
        continue;
      }
      // Closing quote: only a whole quoted text is dequoted.
      return p + 1 == s.size() ? out : s;
    }
    out += s[p++];
  }
  return s;
}

std::string StringReplaceAll(const std::string& s, const std::string& from, const std::string& to, bool ignoreCase) {
  if (from.empty()) return s;
  // CharUpperBuffA maps in place, so hay keeps the length and offsets of s, and the text around
  // each match is copied from the original s. For example, ("aXa", "x", "-", true) gives a-a.
  std::string hay = ignoreCase ? AnsiUpperCase(s) : s;
  std::string needle = ignoreCase ? AnsiUpperCase(from) : from;
  std::string out;
  size_t p = 0;
  for (;;) {
    size_t q = hay.find(needle, p);
    if (q == std::string::npos) break;
    out.append(s, p, q - p);
    out += to;
    // Matching resumes after the replaced span, so matches never overlap: "aaa" with "aa" gives
    // -a.
    p = q + from.size();
  }
  out.append(s, p, std::string::npos);
  return out;
}

static std::string FromWide(const std::wstring& w, UINT codePage) {
  if (w.empty()) return {};
  // The first call asks for the needed size and the second converts into a buffer of exactly that
  // size.
  int n = WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

static std::wstring ToWide(const std::string& s, UINT codePage) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(codePage, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(codePage, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

std::string WideToAnsi(const std::wstring& w) { return FromWide(w, CP_ACP); }
std::wstring AnsiToWide(const std::string& s) { return ToWide(s, CP_ACP); }
std::string WideToUtf8Text(const std::wstring& w) { return FromWide(w, CP_UTF8); }
std::wstring Utf8ToWideText(const std::string& s) { return ToWide(s, CP_UTF8); }

// ---------------------------------------------------------------------------
// Files

bool FileExists(const std::wstring& fileName) {
  // False for directories and for any path whose attributes cannot be read.
  DWORD attr = GetFileAttributesW(fileName.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string& fileName) { return FileExists(AnsiToWide(fileName)); }

bool DirectoryExists(const std::string& dir) {
  DWORD attr = GetFileAttributesW(AnsiToWide(dir).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ExpandFileName(const std::string& fileName) {
  if (fileName.empty()) return {};
  char buffer[MAX_PATH * 2];
  char* namePart = nullptr;
  // Falls back to the input when the call fails or the full path would not fit the buffer.
  DWORD n = GetFullPathNameA(fileName.c_str(), sizeof buffer, buffer, &namePart);
  if (n == 0 || n >= sizeof buffer) return fileName;
  return std::string(buffer, n);
}

static size_t LastDelimiter(const std::string& s, const char* delims) {
  size_t p = s.find_last_of(delims);
  return p;
}

std::string ExtractFilePath(const std::string& fileName) {
  size_t p = LastDelimiter(fileName, "\\:");
  return p == std::string::npos ? std::string() : fileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& fileName) {
  size_t p = LastDelimiter(fileName, "\\:");
  return p == std::string::npos ? fileName : fileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
  size_t p = LastDelimiter(fileName, ".\\:");
  return p != std::string::npos && fileName[p] == '.' ? fileName.substr(p) : std::string();
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  size_t p = LastDelimiter(fileName, ".\\:");
  // Without an extension, ext is appended. For example, f.txt with .bak gives f.bak, and dir.x\f
  // gives dir.x\f.bak.
  if (p == std::string::npos || fileName[p] != '.') return fileName + ext;
  return fileName.substr(0, p) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& dir) {
  // Checks only for a backslash; an empty dir becomes a single backslash.
  return !dir.empty() && dir.back() == '\\' ? dir : dir + '\\';
}

std::string ExcludeTrailingPathDelimiter(const std::string& dir) {
  return !dir.empty() && dir.back() == '\\' ? dir.substr(0, dir.size() - 1) : dir;
}

static_assert(sizeof(TSearchRec::FindData) >= sizeof(WIN32_FIND_DATAA), "find data storage too small");

static WIN32_FIND_DATAA& FindDataOf(TSearchRec& rec) { return *reinterpret_cast<WIN32_FIND_DATAA*>(rec.FindData); }

// Skips entries with attributes outside the wanted set; fills rec.
static int FindMatching(TSearchRec& rec) {
  WIN32_FIND_DATAA& fd = FindDataOf(rec);
  // Skips entries carrying any excluded attribute. When the search runs out it returns the Win32
  // error, for example ERROR_NO_MORE_FILES.
  while (fd.dwFileAttributes & DWORD(rec.ExcludeAttr)) {
    if (!FindNextFileA(rec.FindHandle, &fd)) return int(GetLastError());
  }
  FILETIME local;
  FileTimeToLocalFileTime(&fd.ftLastWriteTime, &local);
  WORD dosDate = 0, dosTime = 0;
  FileTimeToDosDateTime(&local, &dosDate, &dosTime);
  // Local write time in DOS form, with the date in the high 16 bits and the time in the low 16
  // bits.
  rec.Time = int((uint32_t(dosDate) << 16) | dosTime);
  rec.Size = (int64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
  rec.Attr = int(fd.dwFileAttributes);
  rec.Name = fd.cFileName;
  return 0;
}

int FindFirst(const std::string& path, int attr, TSearchRec& rec) {
  const int kAllowed = faReadOnly | faArchive | 0x80 /* normal */;
  // Excluded are the special attributes the caller did not ask for. Ordinary files always pass,
  // and attr = faDirectory still skips hidden, system and volume entries.
  rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  (void)kAllowed;
  rec.FindHandle = FindFirstFileA(path.c_str(), &FindDataOf(rec));
  if (rec.FindHandle == INVALID_HANDLE_VALUE) {
    // A failed open leaves a null handle, so FindNext and FindClose treat the search as closed.
    rec.FindHandle = nullptr;
    return int(GetLastError());
  }
  int result = FindMatching(rec);
  // When nothing matches, the search is closed here, so callers only need FindClose after
  // FindFirst returned 0.
  if (result != 0) FindClose(rec);
  return result;
}

int FindNext(TSearchRec& rec) {
  if (!rec.FindHandle) return ERROR_NO_MORE_FILES;
  if (!FindNextFileA(rec.FindHandle, &FindDataOf(rec))) return int(GetLastError());
  return FindMatching(rec);
}

void FindClose(TSearchRec& rec) {
  // The :: prefix calls the Win32 function, not this overload. Clearing the handle lets repeated
  // calls do nothing.
  if (rec.FindHandle) ::FindClose(rec.FindHandle);
  rec.FindHandle = nullptr;
}

// ---------------------------------------------------------------------------
// GUIDs

std::string GUIDToString(const TGUID& g) {
  char buffer[40];
  // Produces 38 characters of upper-case hex in braces, which with the terminating NUL fits the
  // 40-byte buffer.
  wsprintfA(buffer, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long)g.D1, g.D2, g.D3, g.D4[0],
            g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buffer;
}

TGUID StringToGUID(const std::string& text) {
  // Declared to return TGUID so that return fail() compiles; it always throws.
  auto fail = [&]() -> TGUID { throw EConvertError("'" + text + "' is not a valid GUID value"); };
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return fail();
  auto hex = [&](size_t pos, size_t digits) -> uint32_t {
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
      char c = text[pos + i];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) fail();
      v = v * 16 + uint32_t(d);
    }
    return v;
  };
  TGUID g;
  // The digit groups start at 1, 10, 15, 20 and 25, matching the dashes checked at 9, 14, 19 and
  // 24.
  g.D1 = hex(1, 8);
  g.D2 = uint16_t(hex(10, 4));
  g.D3 = uint16_t(hex(15, 4));
  g.D4[0] = uint8_t(hex(20, 2));
  g.D4[1] = uint8_t(hex(22, 2));
  for (int i = 0; i < 6; ++i) g.D4[2 + i] = uint8_t(hex(25 + size_t(i) * 2, 2));
  return g;
}

TGUID CreateGUID() {
  GUID g;
  HRESULT hr = CoCreateGuid(&g);
  // The HRESULT is passed on as the error code.
  if (FAILED(hr)) RaiseLastOSError(uint32_t(hr));
  TGUID out;
  out.D1 = g.Data1;
  out.D2 = g.Data2;
  out.D3 = g.Data3;
  std::memcpy(out.D4, g.Data4, 8);
  return out;
}

bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

// ---------------------------------------------------------------------------
// Locale settings and platform globals

static std::string LocaleText(LCTYPE type, const char* fallback) {
  char buffer[256];
  int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
  // The count from GetLocaleInfoA includes the terminating NUL, hence n - 1. Failure or empty text
  // uses the fallback, so the [0] reads below always have a character.
  return n > 1 ? std::string(buffer, size_t(n - 1)) : std::string(fallback);
}

static const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char* const kLongMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
static const char* const kShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const kLongDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Converts a Windows date/time picture to ours ("tt" → "ampm", "H" → "h").
static std::string ConvertTimePicture(const std::string& picture, bool& hasAmPm) {
  std::string out;
  hasAmPm = false;
  for (size_t i = 0; i < picture.size(); ++i) {
    char c = picture[i];
    // A run of t characters becomes one AMPM and H becomes h. For example, h:mm:ss tt gives
    // h:mm:ss AMPM, and HH:mm gives hh:mm.
    if (c == 't') {
      while (i + 1 < picture.size() && picture[i + 1] == 't') ++i;
      out += "AMPM";
      hasAmPm = true;
    } else if (c == 'H') {
      out += 'h';
    } else {
      out += c;
    }
  }
  return out;
}

void GetFormatSettings() {
  TFormatSettingsData& f = FormatSettings();
  f.CurrencyString = LocaleText(LOCALE_SCURRENCY, "$");
  f.ThousandSeparator = LocaleText(LOCALE_STHOUSAND, ",")[0];
  f.DecimalSeparator = LocaleText(LOCALE_SDECIMAL, ".")[0];
  f.DateSeparator = LocaleText(LOCALE_SDATE, "/")[0];
  f.TimeSeparator = LocaleText(LOCALE_STIME, ":")[0];
  f.ShortDateFormat = LocaleText(LOCALE_SSHORTDATE, "M/d/yyyy");
  f.LongDateFormat = LocaleText(LOCALE_SLONGDATE, "dddd, MMMM d, yyyy");
  f.TimeAMString = LocaleText(LOCALE_S1159, "AM");
  f.TimePMString = LocaleText(LOCALE_S2359, "PM");
  bool ampm;
  std::string timeFormat = ConvertTimePicture(LocaleText(LOCALE_STIMEFORMAT, "h:mm:ss tt"), ampm);
  f.LongTimeFormat = timeFormat;
  // Short time: the long one without seconds.
  std::string shortTime = timeFormat;
  size_t s = shortTime.find("ss");
  if (s != std::string::npos) {
    size_t from = s;
    // Removes ss and the separator before it, so h:mm:ss AMPM becomes h:mm AMPM.
    if (from > 0 && shortTime[from - 1] == f.TimeSeparator) --from;
    else if (from > 0 && shortTime[from - 1] == ':') --from;
    shortTime.erase(from, s + 2 - from);
  }
  f.ShortTimeFormat = shortTime;
  for (int i = 0; i < 12; ++i) {
    f.ShortMonthNames[i] = LocaleText(LOCALE_SABBREVMONTHNAME1 + i, kShortMonths[i]);
    f.LongMonthNames[i] = LocaleText(LOCALE_SMONTHNAME1 + i, kLongMonths[i]);
  }
  for (int i = 0; i < 7; ++i) {
    // Windows counts Monday first; ours Sunday first.
    int w = (i + 6) % 7;
    f.ShortDayNames[i] = LocaleText(LOCALE_SABBREVDAYNAME1 + w, kShortDays[i]);
    f.LongDayNames[i] = LocaleText(LOCALE_SDAYNAME1 + w, kLongDays[i]);
  }
}

TFormatSettingsData& FormatSettings() {
  // A function-local static is built on first use, so PlatformInit can fill it during static
  // initialization.
  static TFormatSettingsData data;
  return data;
}

std::string& MsgDlgButtonCaption(TMsgDlgBtn button) {
  // Indexed by the enumeration order; the reference lets callers replace a caption.
  static std::string captions[] = {"&Yes",  "&No",    "OK",   "Cancel",    "&Abort",  "&Retry",
                                   "&Ignore", "&All", "N&o to All", "Yes to &All", "&Help"};
  return captions[int(button)];
}

std::string& MsgDlgCaption(TMsgDlgType type) {
  static std::string captions[] = {"Warning", "Error", "Information", "Confirm", ""};
  return captions[int(type)];
}

int Win32Platform = 0;
int Win32MajorVersion = 0;
int Win32MinorVersion = 0;
int Win32BuildNumber = 0;
std::string Win32CSDVersion;
TSysLocale SysLocale;

namespace {
// Fills the platform globals and the locale settings at start-up.
struct PlatformInit {
  PlatformInit() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExA(&info)) {
#pragma GCC diagnostic pop
      Win32Platform = int(info.dwPlatformId);
      Win32MajorVersion = int(info.dwMajorVersion);
      Win32MinorVersion = int(info.dwMinorVersion);
      // On non-NT platforms only the low 16 bits of the build number are kept.
      Win32BuildNumber = int(info.dwBuildNumber & (info.dwPlatformId == VER_PLATFORM_WIN32_NT ? 0xFFFFFFFF : 0xFFFF));
      Win32CSDVersion = info.szCSDVersion;
    }
    LCID lcid = GetThreadLocale();
    SysLocale.DefaultLCID = int(lcid);
    SysLocale.PriLangID = int(PRIMARYLANGID(LANGIDFROMLCID(lcid)));
    SysLocale.SubLangID = int(SUBLANGID(LANGIDFROMLCID(lcid)));
    SysLocale.FarEast = GetSystemMetrics(SM_DBCSENABLED) != 0;
    SysLocale.MiddleEast = GetSystemMetrics(SM_MIDEASTENABLED) != 0;
    GetFormatSettings();
  }
};
// Constructed during static initialization of this file, before main.
PlatformInit platformInit;
}  // namespace

}  // namespace classlib
