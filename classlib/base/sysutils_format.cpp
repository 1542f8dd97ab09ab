// Float, date/time and Format conversions.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "classlib/base/sysutils.h"

namespace classlib {

namespace {

// Shortest of 15..17 significant digits that reads back as the same double.
std::string ShortestDigits(double value, int minDigits = 15) {
  // Tries 15, 16 and then 17 significant digits and stops at the first text that strtod reads back
  // as exactly `value`; for example, 0.1 already matches at 15 digits and gives "0.1". If no width
  // matches, the loop runs out and the 17-digit text is returned.
  char buffer[64];
  for (int digits = minDigits; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

// "1e+20" → "1E20", "1.5e-05" → "1.5E-5"; decimal point replaced.
std::string PolishFloat(std::string s, char decimal) {
  // Rewrites only the exponent: the mantissa is kept, the exponent's sign is dropped when it is
  // '+', and its leading zeros are stripped down to one digit. For example, "1.5e-05" splits into
  // "1.5" and "-05", then becomes "1.5E-5", and "2e+00" becomes "2E0".
  size_t e = s.find_first_of("eE");
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool negative = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    s = mant + "E" + (negative ? "-" : "") + exp;
  }
  // The point is replaced after the exponent rewrite, so the separator change never interferes
  // with finding "e" or "E".
  for (char& c : s)
    if (c == '.') c = decimal;
  return s;
}

}  // namespace

// NaN and the infinities are caught first because "%.15G" would print them in a C-library-specific
// spelling.
std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  // Uppercase G keeps the exponent letter as 'E', so 1e20 prints as "1E+20" and PolishFloat turns
  // it into "1E20".
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  return PolishFloat(buffer, FormatSettings().DecimalSeparator);
}

// The locale separator is mapped to '.' for strtod, and a literal '.' is refused when the
// separator differs, so "1.5" fails under a ',' separator. The hand-written grammar check runs
// before strtod, so text such as "inf", "nan" or hex never reaches it.
bool TryStrToFloat(const std::string& text, double& value) {
  std::string s = Trim(text);
  if (s.empty()) return false;
  char decimal = FormatSettings().DecimalSeparator;
  for (char& c : s) {
    if (c == decimal) c = '.';
    else if (c == '.' && decimal != '.') return false;
  }
  // Only digits, one sign, one point and an exponent.
  size_t p = 0;
  // At most one leading sign is allowed; "+-1" fails later because p stops at the second sign.
  if (s[p] == '+' || s[p] == '-') ++p;
  bool digits = false;
  while (p < s.size() && isdigit(static_cast<unsigned char>(s[p]))) ++p, digits = true;
  if (p < s.size() && s[p] == '.') {
    ++p;
    while (p < s.size() && isdigit(static_cast<unsigned char>(s[p]))) ++p, digits = true;
  }
  // Digits are needed on at least one side of the point, so ".5" and "5." pass but "." and "-"
  // fail.
  if (!digits) return false;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    bool expDigits = false;
    while (p < s.size() && isdigit(static_cast<unsigned char>(s[p]))) ++p, expDigits = true;
    // An exponent letter must be followed by digits, so "1e" and "1e+" fail.
    if (!expDigits) return false;
  }
  // Any leftover character rejects the whole text; for example, "1,5" fails under a '.' separator
  // because the comma stays unread.
  if (p != s.size()) return false;
  value = std::strtod(s.c_str(), nullptr);
  // Overflow such as "1e400" makes strtod return infinity, which is reported as failure.
  return std::isfinite(value);
}

double StrToFloat(const std::string& text) {
  double v;
  // The message quotes the caller's untrimmed text.
  if (!TryStrToFloat(text, v)) throw EConvertError("'" + text + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(const std::string& text, double def) {
  double v;
  return TryStrToFloat(text, v) ? v : def;
}

// Exact text for the component stream's text form: '.' always.
std::string FloatToStreamText(double value) { return PolishFloat(ShortestDigits(value), '.'); }

// ---------------------------------------------------------------------------
// Dates: days since 1899-12-30, time as the fraction.

static bool IsLeapYear(int y) { return (y % 4 == 0) && (y % 100 != 0 || y % 400 == 0); }
static int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must be 1 to 12. Callers keep that range: TryEncodeDate checks it first, and DecodeDate
  // stops before passing December.
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

static bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // Every field is range-checked before counting days, so 2023-02-29 or month 13 returns false
  // without touching `out`.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  int64_t days = 0;
  int y = year - 1;
  // This counts the days in all years before `year` under Gregorian leap rules: 365 per year plus
  // one for each fourth year, minus centuries, plus every fourth century.
  days = int64_t(y) * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  days += day;
  // Traced for 1899-12-30: 1898*365 + 474 - 18 + 4 = 693230, plus 334 for January to November,
  // plus 30, gives 693594, so the result is 0.
  out = double(days - 693594);  // 1899-12-30 is day 693594 counted from 0001-01-01 as day 1
  return true;
}

static bool TryEncodeTime(int hour, int minute, int second, int ms, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
    return false;
  // The time becomes a fraction of a 86400000 ms day; for example, 12:00:00.000 gives 0.5.
  out = (double(hour) * 3600000.0 + minute * 60000.0 + second * 1000.0 + ms) / 86400000.0;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

TDateTime EncodeTime(int hour, int minute, int second, int ms) {
  TDateTime t;
  if (!TryEncodeTime(hour, minute, second, ms, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
  // The date is floored to a whole day and shifted so that day 1 is 0001-01-01; 0.0 maps to
  // 693594.
  int64_t days = int64_t(std::floor(date)) + 693594;  // days since 0001-01-01 (day 1)
  // Values before 0001-01-01 yield all-zero fields rather than a date.
  if (days <= 0) {
    year = month = day = 0;
    return;
  }
  int64_t d = days - 1;
  // This splits the day count into 400-year cycles (146097 days), centuries (36524), 4-year cycles
  // (1461) and single years (365).
  int64_t y400 = d / 146097;
  d %= 146097;
  int64_t y100 = d / 36524;
  if (y100 == 4) y100 = 3;
  d -= y100 * 36524;
  int64_t y4 = d / 1461;
  d %= 1461;
  int64_t y1 = d / 365;
  if (y1 == 4) y1 = 3;
  d -= y1 * 365;
  // Traced for 0.0: d = 693593 gives 4 cycles, 2 centuries, 24 four-year groups and 2 years, so
  // the year is 1899 with d = 363 left. The month loop then ends at December with d = 29, so the
  // day is 30.
  year = int(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  month = 1;
  while (d >= DaysInMonth(year, month)) d -= DaysInMonth(year, month++);
  day = int(d + 1);
}

void DecodeTime(TDateTime time, int& hour, int& minute, int& second, int& ms) {
  // Only the magnitude of the fractional part is used, so -1.25 decodes to the same 06:00 as 1.25.
  double frac = std::fabs(time - std::trunc(time));
  int64_t total = std::llround(frac * 86400000.0);
  // Rounding can reach a full day, for example 0.99999999999 gives 86400000; that case is clamped
  // to 23:59:59.999 so the hour never becomes 24.
  if (total >= 86400000) total = 86399999;
  hour = int(total / 3600000);
  minute = int(total / 60000 % 60);
  second = int(total / 1000 % 60);
  ms = int(total % 1000);
}

int DayOfWeek(TDateTime date) {
  int64_t d = int64_t(std::floor(date));
  // The "+ 7) % 7" keeps the result non-negative because C++ '%' keeps the sign. For example, day
  // 0 gives 7 (Saturday), day 1 gives 1 (Sunday) and day -1 gives 6.
  return int(((d - 1) % 7 + 7) % 7) + 1;  // 1899-12-30 was a Saturday (7)
}

TDateTime Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  // Local time, not UTC, is read; the date part and time part are encoded separately and added.
  return EncodeDate(st.wYear, st.wMonth, st.wDay) + EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

TDateTime Date() { return std::floor(Now()); }

namespace {

// Adds leading zeros only and never truncates, so Pad(12345, 4) stays "12345".
std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  while (int(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// The value is decoded once and the format is then scanned token by token. `depth` stops the
// expansion of "c", "ddddd"/"dddddd" and "t"/"tt" after two nested levels, so a locale format that
// itself contains such a token cannot recurse without end.
void AppendFormatted(std::string& out, const std::string& format, TDateTime value, int depth) {
  const TFormatSettingsData& fs = FormatSettings();
  int year, month, day, hour, minute, second, ms;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, ms);
  // "h" shows 12-hour time when an am/pm specifier follows anywhere.
  auto lower = LowerCase(format);
  // The 12-hour decision covers the whole format, so an "hh" placed before "am/pm" is already
  // shown in 12-hour form.
  bool twelve = lower.find("ampm") != std::string::npos || lower.find("am/pm") != std::string::npos ||
                lower.find("a/p") != std::string::npos;
  // After an "h" token, a following "m"/"mm" means minutes. Separators, literals, "z" and "t" do
  // not clear this flag, so in "h:mm" the "mm" prints minutes.
  bool lastWasHour = false;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    char lc = char(tolower(static_cast<unsigned char>(c)));
    // Counts how many consecutive letters equal `ch`, ignoring case, starting at `i`.
    auto run = [&](char ch) {
      size_t n = 0;
      while (i + n < format.size() && tolower(static_cast<unsigned char>(format[i + n])) == ch) ++n;
      return n;
    };
    if (c == '"' || c == '\'') {
      size_t end = format.find(c, i + 1);
      // An unclosed quote copies the rest of the format; `i` then passes the end and the loop
      // stops.
      if (end == std::string::npos) end = format.size();
      out.append(format, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (lower.compare(i, 4, "ampm") == 0) {
      // "ampm" prints the locale AM/PM strings.
      out += hour < 12 ? fs.TimeAMString : fs.TimePMString;
      i += 4;
      continue;
    }
    if (lower.compare(i, 5, "am/pm") == 0) {
      out += hour < 12 ? format.substr(i, 2) : format.substr(i + 3, 2);
      i += 5;
      continue;
    }
    if (lower.compare(i, 3, "a/p") == 0) {
      out += hour < 12 ? format.substr(i, 1) : format.substr(i + 2, 1);
      i += 3;
      continue;
    }
    switch (lc) {
      case 'c': {
        size_t n = run('c');
        i += n;
        if (depth < 2) {
          AppendFormatted(out, fs.ShortDateFormat, value, depth + 1);
          // The time part of "c" is appended only when the time is not exactly midnight.
          if (hour || minute || second || ms) {
            out += ' ';
            AppendFormatted(out, fs.LongTimeFormat, value, depth + 1);
          }
        }
        lastWasHour = false;
        continue;
      }
      case 'y': {
        size_t n = run('y');
        i += n;
        // One or two letters give a two-digit year (2024 prints "24"); three or more give four
        // digits.
        out += n <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
        lastWasHour = false;
        continue;
      }
      case 'd': {
        size_t n = run('d');
        i += n;
        if (n == 1) out += std::to_string(day);
        else if (n == 2) out += Pad(day, 2);
        else if (n == 3) out += fs.ShortDayNames[DayOfWeek(value) - 1];
        else if (n == 4) out += fs.LongDayNames[DayOfWeek(value) - 1];
        else if (depth < 2) AppendFormatted(out, n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, value, depth + 1);
        lastWasHour = false;
        continue;
      }
      case 'm': {
        size_t n = run('m');
        i += n;
        // Following an hour, one or two letters mean minutes. Otherwise the count picks the month
        // as a number, a padded number, a short name or, for four or more letters, a long name.
        if (lastWasHour && n <= 2) out += n == 1 ? std::to_string(minute) : Pad(minute, 2);
        else if (n == 1) out += std::to_string(month);
        else if (n == 2) out += Pad(month, 2);
        else if (n == 3) out += fs.ShortMonthNames[month - 1];
        else out += fs.LongMonthNames[month - 1];
        lastWasHour = false;
        continue;
      }
      case 'h': {
        size_t n = run('h');
        i += n;
        int h = hour;
        // In 12-hour mode, 0 shows as 12 and 13 as 1.
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        out += n == 1 ? std::to_string(h) : Pad(h, 2);
        lastWasHour = true;
        continue;
      }
      case 'n': {
        size_t n = run('n');
        i += n;
        out += n == 1 ? std::to_string(minute) : Pad(minute, 2);
        lastWasHour = false;
        continue;
      }
      case 's': {
        size_t n = run('s');
        i += n;
        out += n == 1 ? std::to_string(second) : Pad(second, 2);
        lastWasHour = false;
        continue;
      }
      case 'z': {
        size_t n = run('z');
        i += n;
        // Two or more letters pad milliseconds to three digits; for example, 5 prints as "005".
        out += n == 1 ? std::to_string(ms) : Pad(ms, 3);
        continue;
      }
      case 't': {
        size_t n = run('t');
        i += n;
        // One letter expands to ShortTimeFormat and two or more to LongTimeFormat.
        if (depth < 2) AppendFormatted(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, depth + 1);
        continue;
      }
      // The separators come from the locale settings; any other character is copied as it is.
      case '/': out += fs.DateSeparator; ++i; continue;
      case ':': out += fs.TimeSeparator; ++i; continue;
      default: out += c; ++i; continue;
    }
  }
}

}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime value) {
  std::string out;
  // An empty format behaves as "c".
  AppendFormatted(out, format.empty() ? "c" : format, value, 0);
  return out;
}

std::string DateToStr(TDateTime value) { return FormatDateTime("ddddd", value); }
std::string TimeToStr(TDateTime value) { return FormatDateTime("tt", value); }
std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }

namespace {

// Numbers of a date in the order of ShortDateFormat (d, m, y).
bool ParseDate(const std::string& text, size_t& pos, TDateTime& out) {
  // Reads up to three groups of 1 to 4 digits, each optionally preceded by blanks and joined by
  // DateSeparator. On return, `pos` is just after the last number read.
  const TFormatSettingsData& fs = FormatSettings();
  int nums[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int count = 0;
  while (count < 3) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    int v = 0, n = 0;
    while (pos < text.size() && isdigit(static_cast<unsigned char>(text[pos]))) v = v * 10 + (text[pos++] - '0'), ++n;
    if (!n || n > 4) return false;
    nums[count] = v;
    digits[count++] = n;
    if (pos < text.size() && text[pos] == fs.DateSeparator) ++pos;
    else break;
  }
  // A single number is never a date; this failure lets TryStrToDateTime retry the text as a time.
  if (count < 2) return false;
  std::string order;
  // The field order is taken from the first 'd', 'm' and 'y' in ShortDateFormat; for example,
  // "dd.MM.yyyy" gives "dmy". If any of the three letters is missing, the order falls back to
  // "mdy".
  for (char c : LowerCase(fs.ShortDateFormat))
    if ((c == 'd' || c == 'm' || c == 'y') && order.find(c) == std::string::npos) order += c;
  if (order.size() != 3) order = "mdy";
  int year = 0, month = 0, day = 0;
  // With only two numbers, the current local year is used and the numbers fill day and month in
  // their format order; under "dmy", "5/3" means 5 March.
  if (count == 2) {
    // Day and month in their order; the current year.
    int y, m, d;
    DecodeDate(Date(), y, m, d);
    year = y;
    std::string dm;
    for (char c : order)
      if (c != 'y') dm += c;
    (dm[0] == 'm' ? month : day) = nums[0];
    (dm[1] == 'm' ? month : day) = nums[1];
  } else {
    for (int i = 0; i < 3; ++i) {
      if (order[size_t(i)] == 'y') {
        year = nums[i];
        // Years written with two digits or fewer pivot at 50: "49" becomes 2049 and "50" becomes
        // 1950; "0049" stays year 49.
        if (digits[i] <= 2) year += year < 50 ? 2000 : 1900;
      } else if (order[size_t(i)] == 'm') {
        month = nums[i];
      } else {
        day = nums[i];
      }
    }
  }
  // TryEncodeDate does the range checks, so 2/30 fails here.
  return TryEncodeDate(year, month, day, out);
}

// Reads up to three numbers joined by TimeSeparator; a number's digit count is not limited here,
// and TryEncodeTime checks the ranges afterwards.
bool ParseTime(const std::string& text, size_t& pos, TDateTime& out) {
  const TFormatSettingsData& fs = FormatSettings();
  int parts[4] = {0, 0, 0, 0};
  int count = 0;
  while (count < 3) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    int v = 0, n = 0;
    while (pos < text.size() && isdigit(static_cast<unsigned char>(text[pos]))) v = v * 10 + (text[pos++] - '0'), ++n;
    if (!n) return false;
    parts[count++] = v;
    if (pos < text.size() && text[pos] == fs.TimeSeparator) ++pos;
    else break;
  }
  // A '.' fraction is accepted only after seconds, and its digits are taken as a millisecond
  // count, so ".250" gives 250.
  if (pos < text.size() && text[pos] == '.' && count == 3) {
    ++pos;
    int v = 0;
    while (pos < text.size() && isdigit(static_cast<unsigned char>(text[pos]))) v = v * 10 + (text[pos++] - '0');
    parts[3] = v;
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // The rest of the text is compared by prefix, ignoring case, with the locale AM/PM strings and
  // with the English "AM"/"PM".
  std::string rest = AnsiUpperCase(text.substr(pos));
  int hour = parts[0];
  auto matches = [&](const std::string& word) { return !word.empty() && rest.compare(0, word.size(), AnsiUpperCase(word)) == 0; };
  if (matches(fs.TimePMString) || matches("PM")) {
    if (hour > 12) return false;
    if (hour < 12) hour += 12;
    // Matching a marker consumes the rest of the text, so the caller's end-of-text check passes.
    pos = text.size();
  } else if (matches(fs.TimeAMString) || matches("AM")) {
    if (hour > 12) return false;
    if (hour == 12) hour = 0;
    pos = text.size();
  }
  return TryEncodeTime(hour, parts[1], parts[2], parts[3], out);
}

}  // namespace

TDateTime StrToDate(const std::string& text) {
  size_t pos = 0;
  TDateTime d;
  std::string t = Trim(text);
  // The whole trimmed text must be consumed, so "1/2/2003x" fails even though ParseDate succeeds.
  if (!ParseDate(t, pos, d) || pos != t.size()) throw EConvertError("'" + text + "' is not a valid date");
  return d;
}

TDateTime StrToTime(const std::string& text) {
  size_t pos = 0;
  TDateTime d;
  std::string t = Trim(text);
  if (!ParseTime(t, pos, d) || pos != t.size()) throw EConvertError("'" + text + "' is not a valid time");
  return d;
}

bool TryStrToDateTime(const std::string& text, TDateTime& value) {
  std::string t = Trim(text);
  size_t pos = 0;
  TDateTime d = 0, tm = 0;
  // When the date fails, parsing restarts at 0 as a time only. For example, "10:30" reads just one
  // date number because ':' is not DateSeparator, so it is parsed as a time.
  if (!ParseDate(t, pos, d)) {
    pos = 0;
    if (!ParseTime(t, pos, tm) || pos != t.size()) return false;
    value = tm;
    return true;
  }
  while (pos < t.size() && t[pos] == ' ') ++pos;
  // After a date, a time is optional, but if any text follows it must parse as a time all the way
  // to the end.
  if (pos < t.size() && (!ParseTime(t, pos, tm) || pos != t.size())) return false;
  // For dates before the epoch, the time is subtracted so the fraction moves away from zero; for
  // example, day -1 at 06:00 gives -1.25.
  value = d >= 0 ? d + tm : d - tm;
  return true;
}

TDateTime StrToDateTime(const std::string& text) {
  TDateTime v;
  if (!TryStrToDateTime(text, v)) throw EConvertError("'" + text + "' is not a valid date and time");
  return v;
}

// ---------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void FormatError(const std::string& format) {
  throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
}

// A separator follows each digit whose remaining digit count is a positive multiple of three;
// "1234567" becomes "1,234,567" with a ',' separator.
std::string Grouped(const std::string& digits) {
  // Thousands grouping of an unsigned integer part.
  std::string out;
  int n = int(digits.size());
  for (int i = 0; i < n; ++i) {
    out += digits[size_t(i)];
    int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out += FormatSettings().ThousandSeparator;
  }
  return out;
}

}  // namespace

// `next` is the argument cursor shared by '*', the index prefix and the conversion itself. Each
// specifier takes the argument at `next` and advances it.
std::string Format(const std::string& format, std::initializer_list<TVarRec> args) {
  const TVarRec* argv = args.begin();
  int argc = int(args.size());
  int next = 0;
  std::string out;
  size_t i = 0;
  char decimal = FormatSettings().DecimalSeparator;
  while (i < format.size()) {
    char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // A '*' takes the next argument, which must be of kind Int, so unsigned and 64-bit values are
    // rejected. Without digits the value is 0 and the result is false, so "%.f" gives precision 0.
    auto readNumber = [&](int& value) -> bool {
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (next >= argc || argv[next].kind != TVarRec::Int) FormatError(format);
        value = int(argv[next++].i);
        return true;
      }
      bool any = false;
      value = 0;
      while (i < format.size() && isdigit(static_cast<unsigned char>(format[i]))) value = value * 10 + (format[i++] - '0'), any = true;
      return any;
    };
    // [index ":"] ["-"] [width] ["." prec] type
    int number = 0;
    size_t save = i;
    bool anyDigit = false;
    while (i < format.size() && isdigit(static_cast<unsigned char>(format[i]))) number = number * 10 + (format[i++] - '0'), anyDigit = true;
    // Digits followed by ':' set the argument index ("%1:s"), and later specifiers continue from
    // there. Otherwise the scan rewinds so the digits are read again as the width.
    if (anyDigit && i < format.size() && format[i] == ':') {
      next = number;
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < format.size() && format[i] == '-') left = true, ++i;
    int width = 0, prec = -1;
    readNumber(width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      readNumber(prec);
    }
    if (i >= format.size()) FormatError(format);
    char type = char(tolower(static_cast<unsigned char>(format[i++])));
    if (next >= argc) FormatError(format);
    const TVarRec& a = argv[next++];
    std::string s;
    char buffer[512];
    switch (type) {
      case 'd':
      case 'u': {
        if (a.kind != TVarRec::Int && a.kind != TVarRec::Int64v) FormatError(format);
        int64_t v = a.i;
        // For %u, a 32-bit argument is reinterpreted as unsigned, so -1 prints 4294967295; 64-bit
        // kinds are left as they are.
        if (type == 'u' && a.kind == TVarRec::Int) v = int64_t(uint32_t(int32_t(v)));
        bool negative = v < 0;
        // Negating through uint64_t handles INT64_MIN, whose magnitude does not fit in int64_t.
        std::string digits = negative ? std::to_string(uint64_t(0) - uint64_t(v)) : std::to_string(v);
        // Precision is a minimum digit count with the sign placed before the zeros: "%.4d" of -42
        // gives "-0042".
        if (prec > int(digits.size())) digits.insert(0, size_t(prec) - digits.size(), '0');
        s = (negative ? "-" : "") + digits;
        break;
      }
      case 'x': {
        if (a.kind != TVarRec::Int && a.kind != TVarRec::Int64v) FormatError(format);
        // A 32-bit argument is shown through its 32-bit pattern, so -1 gives FFFFFFFF rather than
        // 16 F digits.
        uint64_t v = a.kind == TVarRec::Int ? uint64_t(uint32_t(int32_t(a.i))) : uint64_t(a.i);
        s = IntToHex(int64_t(v), prec > 0 ? prec : 1);
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        double v;
        // Only Float arguments are accepted; an integer passed to %f raises EConvertError.
        if (a.kind == TVarRec::Float) v = a.f;
        else FormatError(format);
        if (type == 'e') {
          // For %e, precision counts significant digits (default 15). The exponent is then padded
          // to three digits, so "%.2e" of 1234.5 gives "1.2E+003".
          std::snprintf(buffer, sizeof buffer, "%.*E", prec < 0 ? 14 : std::max(prec - 1, 0), v);
          // Three exponent digits as the class library shows them.
          std::string t = buffer;
          size_t e = t.find('E');
          std::string mant = t.substr(0, e), exp = t.substr(e + 1);
          char sign = exp[0];
          std::string d = exp.substr(1);
          while (d.size() < 3) d.insert(d.begin(), '0');
          s = mant + "E" + sign + d;
        } else if (type == 'g') {
          std::snprintf(buffer, sizeof buffer, "%.*G", prec < 0 ? 15 : std::max(prec, 1), v);
          s = PolishFloat(buffer, '.');
        } else {
          int digits = prec < 0 ? 2 : prec;
          // The magnitude is formatted so grouping sees only digits; f, n and m default to two
          // decimals.
          std::snprintf(buffer, sizeof buffer, "%.*f", digits, std::fabs(v));
          std::string t = buffer;
          if (type == 'n' || type == 'm') {
            size_t dot = t.find('.');
            std::string ip = t.substr(0, dot), fp = dot == std::string::npos ? "" : t.substr(dot);
            t = Grouped(ip) + fp;
          }
          s = (v < 0 && std::fabs(v) != 0.0 ? "-" : "") + t;
          // For %m, the currency string goes after the sign and before the digits: -1234.5 gives
          // "-$1,234.50" when CurrencyString is "$".
          if (type == 'm') s = (v < 0 ? "-" : "") + FormatSettings().CurrencyString + t;
        }
        for (char& ch : s)
          if (ch == '.') ch = decimal;
        break;
      }
      case 's': {
        if (a.kind == TVarRec::Str) s = a.s;
        else if (a.kind == TVarRec::WStr) s = WideToAnsi(a.w);
        else if (a.kind == TVarRec::Char) s = std::string(1, char(a.i));
        else FormatError(format);
        // Precision cuts strings to that many characters: "%.3s" of "abcdef" gives "abc".
        if (prec >= 0 && int(s.size()) > prec) s.resize(size_t(prec));
        break;
      }
      case 'c': {
        if (a.kind != TVarRec::Char && a.kind != TVarRec::Int) FormatError(format);
        // A Char or Int argument is taken by its low byte.
        s = std::string(1, char(a.i));
        break;
      }
      case 'p': {
        if (a.kind != TVarRec::Ptr) FormatError(format);
        s = IntToHex(int64_t(reinterpret_cast<uintptr_t>(a.p)), 8);
        break;
      }
      default: FormatError(format);
    }
    // Width only pads with blanks and never truncates; "%5d" of 42 gives "   42" and "%-5d" gives
    // "42   ".
    if (int(s.size()) < width) {
      if (left) s.append(size_t(width) - s.size(), ' ');
      else s.insert(0, size_t(width) - s.size(), ' ');
    }
    out += s;
  }
  return out;
}

}  // namespace classlib
