/*
 * Text helpers of the translation engine, working on 8-bit strings. Two field schemes exist side
 * by side. FieldOfLine, PlainField and WithPlainField split at one delimiter character and number
 * fields from 0. FieldPosition, ExtractField and CountDelimiters accept a set of delimiter
 * characters and number fields from 1; they find a field's start through DelimiterBefore and its
 * two sentinel results. The remaining routines cover searching and replacing, case flipping
 * through the platform's locale conversions, padding-based stretching and line-break escaping.
 */
#include "localization/TextRoutines.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Index (0-based) of the delimiter that ends field n - 1 (fields from 1),
// -1 for field 1, npos when the text has fewer than n fields.
constexpr size_t kFieldOne = size_t(-1);
// The two sentinels are the largest size_t values, which no index into a real text can equal.
constexpr size_t kNoField = size_t(-2);

// Counts delimiter characters until the (n - 1)th one. For "a##b" with "#" and n = 3, the second
// '#' is at index 2, so 2 comes back.
size_t DelimiterBefore(int n, std::string_view text, std::string_view delimiters) {
  if (n < 1) return kNoField;
  if (n == 1) return kFieldOne;
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (delimiters.find(text[i]) != std::string_view::npos && ++seen == n - 1) return i;
  return kNoField;
}

}  // namespace

size_t FindText(std::string_view pattern, std::string_view text) {
  size_t p = text.find(pattern);
  // string_view::find gives 0 for an empty pattern, so the result is 1.
  return p == std::string_view::npos ? 0 : p + 1;
}

std::string FieldOfLine(std::string_view line, char delimiter, int n) {
  if (n < 0 || line.empty()) return {};
  size_t start = 0;
  // "|x|y" with '|' therefore has field 0 "|x", because the search for the first delimiter starts
  // at index 1.
  size_t end = line.find(delimiter, 1);  // the first character is never a delimiter
  // For "a|b|c", field 1 moves start to 2 and stops end at 3, which gives "b". Asking for field 5
  // runs out of delimiters and gives the empty text.
  for (int field = 0; field < n; ++field) {
    if (end == std::string_view::npos) return {};
    start = end + 1;
    end = line.find(delimiter, start);
  }
  return std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string ReplaceAllText(std::string_view text, std::string_view oldText, std::string_view newText, bool every) {
  if (oldText.empty()) return std::string(text);
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t p = text.find(oldText, from);
    if (p == std::string_view::npos) break;
    out.append(text.substr(from, p - from));
    out.append(newText);
    // The scan resumes after the replaced occurrence, so inserted text is never scanned again.
    // Replacing "a" with "aa" in every place still ends.
    from = p + oldText.size();
    if (!every) break;
  }
  out.append(text.substr(from));
  return out;
}

size_t FieldPosition(int n, std::string_view text, std::string_view delimiters) {
  size_t d = DelimiterBefore(n, text, delimiters);
  if (d == kFieldOne) return 0;
  // An n below 1 gives 0, and a text with too few fields gives its full length.
  if (d == kNoField) return n < 1 ? 0 : text.size();
  return d + 1;
}

size_t CountDelimiters(std::string_view text, std::string_view delimiters) {
  size_t count = 0;
  for (char c : text)
    if (delimiters.find(c) != std::string_view::npos) ++count;
  return count;
}

std::string ExtractField(int n, std::string_view text, std::string_view delimiters) {
  size_t d = DelimiterBefore(n, text, delimiters);
  if (d == kNoField) return {};
  size_t start = d == kFieldOne ? 0 : d + 1;
  // The field ends at the next character of the set, or at the end of the text.
  size_t end = text.find_first_of(delimiters, start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string SwapCase(std::string_view text) {
  std::string out(text);
  // Each byte is tested and converted on its own, in place, with a length of 1.
  for (char& c : out) {
    if (IsCharUpperA(c)) CharLowerBuffA(&c, 1);
    else CharUpperBuffA(&c, 1);
  }
  return out;
}

std::string StretchText(std::string_view text, char padding, int percent) {
  const int64_t length = int64_t(text.size());
  // length x percent / 100, halves rounded to the even neighbour.
  const int64_t scaled = length * percent;
  // For "abcd" at 50 percent, 4 x 50 = 200 gives 2 padding characters. "abc" at 50 gives 150: the
  // rest is 50 and the quotient 1 is odd, so the result rounds up to 2.
  int64_t total = scaled / 100;
  const int64_t rest = scaled % 100;
  if (rest > 50 || (rest == 50 && total % 2 != 0)) ++total;
  // A negative percent gives a negative total, which is raised to 0 so that no padding is added.
  if (total < 0) total = 0;
  std::string out;
  out.reserve(size_t(length + total));
  for (int64_t i = 0; i < length; ++i) {
    // Each character takes the remaining padding divided by the characters left, so the last
    // character takes whatever remains. "abcd" with 2 padding characters gives "abc*d*".
    const int64_t count = total / (length - i);
    out += text[size_t(i)];
    out.append(size_t(count), padding);
    total -= count;
  }
  return out;
}

std::string EscapeLineBreaks(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\x19');
  std::replace(text.begin(), text.end(), '\n', '\x1A');
  return text;
}

std::string UnescapeLineBreaks(std::string text) {
  std::replace(text.begin(), text.end(), '\x19', '\r');
  std::replace(text.begin(), text.end(), '\x1A', '\n');
  return text;
}

std::string PlainField(std::string_view text, char delimiter, int i) {
  // A negative index gives the empty text.
  if (i < 0) return {};
  size_t start = 0;
  for (int n = 0; n < i; ++n) {
    // Each step skips one delimiter. ";a;b;" has field 0 "" and field 1 "a".
    start = text.find(delimiter, start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  const size_t end = text.find(delimiter, start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string WithPlainField(std::string_view text, char delimiter, int i, const std::string& value) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t end = text.find(delimiter, start);
    fields.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The empty field after a trailing delimiter is dropped, so joining again does not add an extra
  // delimiter.
  if (!text.empty() && text.back() == delimiter) fields.pop_back();
  while (int(fields.size()) <= i) fields.emplace_back();
  fields[size_t(i)] = value;
  std::string out;
  // "a;b;" with field 3 set to "x" becomes "a;b;;x;". The empty text with field 0 set gives
  // "value;".
  for (const std::string& f : fields) out += f + delimiter;
  return out;
}
