// The list view's natural text order: digit runs by value, other runs by the
// locale, dates by day.
#include <cmath>
#include <string>
#include <string_view>

#include "WcSystem.h"
#include "classlib/base/sysutils.h"
#include "kmListView.h"

using namespace classlib;

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Two runs of digits by value: leading zeros dropped, the longer is larger,
// then digit by digit.
int CompareDigitRuns(std::wstring_view a, std::wstring_view b) {
  auto strip = [](std::wstring_view s) {
    size_t zeros = 0;
    while (zeros < s.size() && s[zeros] == L'0') ++zeros;
    return s.substr(zeros);
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return (c > 0) - (c < 0);
}

int CompareTextRuns(std::wstring_view a, std::wstring_view b) {
  const int c = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                               static_cast<int>(b.size()));
  return c == 0 ? 0 : c - CSTR_EQUAL;
}

// A text made of short digit runs, date separators and blanks may be a date.
bool LooksLikeDate(const std::wstring& text) {
  const wchar_t separator = static_cast<unsigned char>(FormatSettings().DateSeparator);
  int run = 0;
  bool sawSeparator = false;
  for (wchar_t c : text) {
    if (IsDigit(c)) {
      if (++run > 4) return false;
    } else if (c == separator) {
      sawSeparator = true;
      run = 0;
    } else if (c == L' ') {
      run = 0;
    } else {
      return false;
    }
  }
  return sawSeparator;
}

bool ParseDate(const std::wstring& text, double& day) {
  if (!LooksLikeDate(text)) return false;
  try {
    day = StrToDate(WideToString(text));
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

int TkmListView::NaturalCompare(const std::wstring& a, const std::wstring& b) {
  if (a == b) return 0;
  double dayA = 0, dayB = 0;
  if (ParseDate(a, dayA) && ParseDate(b, dayB)) {
    const double difference = std::round(dayA - dayB);
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
  }
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digitsA = IsDigit(a[i]), digitsB = IsDigit(b[j]);
    size_t endA = i, endB = j;
    while (endA < a.size() && IsDigit(a[endA]) == digitsA) ++endA;
    while (endB < b.size() && IsDigit(b[endB]) == digitsB) ++endB;
    const std::wstring_view runA(a.data() + i, endA - i), runB(b.data() + j, endB - j);
    const int c = digitsA && digitsB ? CompareDigitRuns(runA, runB) : CompareTextRuns(runA, runB);
    if (c != 0) return c;
    i = endA;
    j = endB;
  }
  return 0;
}

