// System-level routines: conversions, formatting, files, GUIDs, locale
// settings and platform globals. 8-bit texts are in the ANSI code page.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

#include "classlib/base/exceptions.h"
#include "classlib/base/object.h"

namespace classlib {

// ---- integers
std::string IntToStr(int64_t value);
std::string IntToHex(int64_t value, int digits);
// Optional sign, then decimal digits or "$" and hexadecimal digits; leading
// blanks are skipped. EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);
int64_t StrToInt64(const std::string& text);
int32_t StrToIntDef(const std::string& text, int32_t def);
int64_t StrToInt64Def(const std::string& text, int64_t def);
bool TryStrToInt(const std::string& text, int32_t& value);
bool TryStrToInt64(const std::string& text, int64_t& value);

// ---- floating point, dates and times (TDateTime: days since 1899-12-30)
using TDateTime = double;
std::string FloatToStr(double value);  // up to 15 significant digits, DecimalSeparator
// Shortest text that reads back as the same double, with '.' (stream text).
std::string FloatToStreamText(double value);
double StrToFloat(const std::string& text);  // EConvertError "'<text>' is not a valid floating point value"
double StrToFloatDef(const std::string& text, double def);
bool TryStrToFloat(const std::string& text, double& value);
// Format: "%d %s %x %u %f %e %g %n %m %p %c" with index, "-" left justify,
// width and precision ("*" reads an int argument) as the class library's
// Format. Arguments are passed as a list of TVarRec values.
struct TVarRec {
  enum Kind { Int, Int64v, Float, Str, WStr, Char, Ptr } kind;
  int64_t i = 0;
  double f = 0;
  std::string s;
  std::wstring w;
  const void* p = nullptr;
  TVarRec(int v) : kind(Int), i(v) {}
  TVarRec(unsigned v) : kind(Int64v), i(v) {}
  TVarRec(long v) : kind(Int), i(v) {}
  TVarRec(unsigned long v) : kind(Int64v), i(int64_t(v)) {}
  TVarRec(int64_t v) : kind(Int64v), i(v) {}
  TVarRec(uint64_t v) : kind(Int64v), i(int64_t(v)) {}
  TVarRec(double v) : kind(Float), f(v) {}
  TVarRec(char c) : kind(Char), i(uint8_t(c)) {}
  TVarRec(const char* v) : kind(Str), s(v ? v : "") {}
  TVarRec(std::string v) : kind(Str), s(std::move(v)) {}
  TVarRec(const wchar_t* v) : kind(WStr), w(v ? v : L"") {}
  TVarRec(std::wstring v) : kind(WStr), w(std::move(v)) {}
  TVarRec(const void* v) : kind(Ptr), p(v) {}
};
// EConvertError "Format '<fmt>' invalid or incompatible with argument".
std::string Format(const std::string& format, std::initializer_list<TVarRec> args);

struct TSystemTime16 {
  uint16_t Year, Month, Day, Hour, Minute, Second, Millisecond;
};
TDateTime EncodeDate(int year, int month, int day);  // EConvertError when invalid
TDateTime EncodeTime(int hour, int minute, int second, int ms);
void DecodeDate(TDateTime date, int& year, int& month, int& day);
void DecodeTime(TDateTime time, int& hour, int& minute, int& second, int& ms);
int DayOfWeek(TDateTime date);  // 1 = Sunday
TDateTime Now();
TDateTime Date();
// Date/time formatting with the locale settings ("c", "ddddd", "tt", "yyyy",
// "mm", "dd", "hh", "nn", "ss", "zzz", "am/pm", quoted text...).
std::string FormatDateTime(const std::string& format, TDateTime value);
std::string DateToStr(TDateTime value);      // ShortDateFormat
std::string TimeToStr(TDateTime value);      // LongTimeFormat
std::string DateTimeToStr(TDateTime value);  // date, blank, time (time omitted at midnight)
// Parse by the ShortDateFormat order and DateSeparator; time by TimeSeparator.
TDateTime StrToDate(const std::string& text);
TDateTime StrToTime(const std::string& text);
TDateTime StrToDateTime(const std::string& text);
bool TryStrToDateTime(const std::string& text, TDateTime& value);

// ---- strings
std::string Trim(const std::string& s);       // blanks and control characters
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
std::string UpperCase(const std::string& s);  // ASCII only
std::string LowerCase(const std::string& s);
int CompareText(const std::string& a, const std::string& b);  // ASCII case-insensitive
bool SameText(const std::string& a, const std::string& b);
int CompareStr(const std::string& a, const std::string& b);
// Locale-aware (user default locale).
std::string AnsiUpperCase(const std::string& s);
std::string AnsiLowerCase(const std::string& s);
int AnsiCompareText(const std::string& a, const std::string& b);
int AnsiCompareStr(const std::string& a, const std::string& b);
bool AnsiSameText(const std::string& a, const std::string& b);
std::string QuotedStr(const std::string& s, char quote = '\'');
// Removes surrounding quotes (doubled quotes inside become one).
std::string AnsiDequotedStr(const std::string& s, char quote);
std::string StringReplaceAll(const std::string& s, const std::string& from, const std::string& to, bool ignoreCase);
// Narrow/widen through the ANSI code page.
std::string WideToAnsi(const std::wstring& w);
std::wstring AnsiToWide(const std::string& s);
std::string WideToUtf8Text(const std::wstring& w);
std::wstring Utf8ToWideText(const std::string& s);

// ---- files
bool FileExists(const std::string& fileName);
bool FileExists(const std::wstring& fileName);
bool DirectoryExists(const std::string& dir);
std::string ExpandFileName(const std::string& fileName);
std::string ExtractFilePath(const std::string& fileName);  // up to and including the last "\" or ":"
std::string ExtractFileName(const std::string& fileName);
std::string ExtractFileExt(const std::string& fileName);   // with the dot
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& dir);
std::string ExcludeTrailingPathDelimiter(const std::string& dir);

// Attribute bits of FindFirst.
constexpr int faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faVolumeID = 0x08, faDirectory = 0x10,
              faArchive = 0x20, faAnyFile = 0x3F;
struct TSearchRec {
  int Time = 0;  // DOS date/time
  int64_t Size = 0;
  int Attr = 0;
  std::string Name;
  int ExcludeAttr = 0;
  void* FindHandle = nullptr;
  uint32_t FindData[80] = {};  // WIN32_FIND_DATAA storage
};
// Entries whose attributes beyond read-only/archive/normal are all within
// attr. 0 on success, else the system error code.
int FindFirst(const std::string& path, int attr, TSearchRec& rec);
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);

// ---- GUIDs
std::string GUIDToString(const TGUID& guid);  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
TGUID StringToGUID(const std::string& text);  // EConvertError "'<text>' is not a valid GUID value"
TGUID CreateGUID();
bool IsEqualGUID(const TGUID& a, const TGUID& b);

// ---- locale settings (read from the user default locale at start-up)
struct TFormatSettingsData {
  std::string CurrencyString;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string ShortMonthNames[12];
  std::string LongMonthNames[12];
  std::string ShortDayNames[7];  // Sunday first
  std::string LongDayNames[7];
};
// The process-wide settings, writable (the translation engine changes them).
TFormatSettingsData& FormatSettings();
// Re-reads the settings from the user default locale.
void GetFormatSettings();

// Message-dialog button captions ("&Yes", "&No", "OK", "Cancel", "&Abort",
// "&Retry", "&Ignore", "&All", "N&o to All", "Yes to &All", "&Help") and
// dialog titles ("Warning", "Error", "Information", "Confirm"), writable.
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
std::string& MsgDlgButtonCaption(TMsgDlgBtn button);
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
std::string& MsgDlgCaption(TMsgDlgType type);

// ---- platform
constexpr int VER_PLATFORM_WIN32s_ = 0, VER_PLATFORM_WIN32_WINDOWS_ = 1, VER_PLATFORM_WIN32_NT_ = 2;
extern int Win32Platform;
extern int Win32MajorVersion;
extern int Win32MinorVersion;
extern int Win32BuildNumber;
extern std::string Win32CSDVersion;
struct TSysLocale {
  int DefaultLCID = 0;
  int PriLangID = 0;
  int SubLangID = 0;
  bool FarEast = false;
  bool MiddleEast = false;
};
extern TSysLocale SysLocale;

}  // namespace classlib
