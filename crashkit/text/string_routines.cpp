// The string routines that need no operating system.
#include "string_routines.h"

#include <algorithm>
#include <array>

namespace crashkit {
namespace {

// Starts from the identity, so every byte not changed below lower-cases to itself; only A..Z, four
// single bytes and the run 0xC0..0xDE (but not 0xD7) move.
constexpr std::array<uint8_t, 256> MakeLowerTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  for (int i = 'A'; i <= 'Z'; ++i) t[i] = static_cast<uint8_t>(i + 0x20);
  t[0x8A] = 0x9A;
  t[0x8C] = 0x9C;
  t[0x8E] = 0x9E;
  t[0x9F] = 0xFF;
  for (int i = 0xC0; i <= 0xDE; ++i)
    if (i != 0xD7) t[i] = static_cast<uint8_t>(i + 0x20);
  return t;
}
// Windows-1252 lower-casing.
constexpr std::array<uint8_t, 256> kLower = MakeLowerTable();

// Every byte that is not a digit or a hexadecimal letter maps to 0, so ParseNumber reads "1x2" as
// 102 in decimal.
constexpr std::array<uint8_t, 256> MakeDigitTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['A' + i] = static_cast<uint8_t>(10 + i);
    t['a' + i] = static_cast<uint8_t>(10 + i);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kDigitValue = MakeDigitTable();

inline uint8_t U(char c) { return static_cast<uint8_t>(c); }
// Going through uint8_t keeps bytes 0x80 and above out of the blanks; only 0..32 count.
inline bool IsBlank(char c) { return U(c) <= 32; }
inline bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool SameChar(char a, char b, bool ignoreCase) {
  return ignoreCase ? kLower[U(a)] == kLower[U(b)] : a == b;
}

// Digits are put in front one nibble at a time, and the do-while yields "0" for zero; 0x1A gives
// "1a".
std::string HexDigits(uint32_t v) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), kHex[v & 15]);
    v >>= 4;
  } while (v != 0);
  return s;
}

// A fill that is not a hex digit goes in front of the "$", and the "$" counts toward the width:
// "1a", width 4, ' ' gives "  $1a". A hex-digit fill or a negative width pads the digits alone:
// "1a", 4, '0' gives "$001a".
std::string HexPadded(const std::string& digits, int width, char fill) {
  std::string s;
  if (width >= 0 && !IsHexDigit(fill)) {
    s = "$" + digits;
    if (width > 0) PadInPlace(s, width + 1, fill);
  } else {
    s = digits;
    PadInPlace(s, width, fill);
    s.insert(s.begin(), '$');
  }
  return s;
}

}  // namespace

void TrimInPlace(std::string& text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  text = text.substr(first, last - first);
}

std::string TrimmedCopy(const std::string& text) {
  std::string s = text;
  TrimInPlace(s);
  return s;
}

bool RemoveCharInPlace(std::string& text, char c) {
  const size_t before = text.size();
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text.size() != before;
}

bool RemoveCharSetInPlace(std::string& text, const CharSet& set) {
  const size_t before = text.size();
  text.erase(std::remove_if(text.begin(), text.end(), [&](char c) { return set.test(U(c)); }),
             text.end());
  return text.size() != before;
}

// index is 1-based; a count past the end deletes to the end, because erase limits it.
std::string CopyWithDeletion(const std::string& text, int index, int count) {
  std::string s = text;
  if (index >= 1 && count > 0 && static_cast<size_t>(index) <= s.size()) s.erase(index - 1, count);
  return s;
}

// An index below 1 counts as 1, and substr limits the count: "abcdef", 5, 10 keeps "ef".
void KeepRangeInPlace(std::string& text, int index, int count) {
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<size_t>(index) > text.size()) {
    text.clear();
    return;
  }
  text = text.substr(index - 1, count);
}

std::string RightChars(const std::string& text, int count) {
  if (count <= 0) return {};
  if (static_cast<size_t>(count) >= text.size()) return text;
  return text.substr(text.size() - count);
}

bool ReplaceInPlace(std::string& text, const std::string& search, const std::string& replacement,
                    bool ignoreCase, bool rescan) {
  if (search.empty() || text.empty()) return false;
  const int searchLength = static_cast<int>(search.size());
  const int replacementLength = static_cast<int>(replacement.size());
  const bool grows = replacementLength > searchLength;
  // A growing replacement resumes one character in, so a match at its very start is not found
  // again; selfMatch only looks from that point on.
  const int rescanOffset = grows ? 1 : 0;
  // Rescanning into a replacement that contains the search text would find
  // its own insertion again and again.
  const bool selfMatch =
      rescan && replacementLength - rescanOffset >= searchLength &&
      FindInBuffer(search.data(), replacement.data() + rescanOffset, searchLength,
                   replacementLength - rescanOffset, 0, ignoreCase,
                   replacementLength - rescanOffset) >= 0;
  const bool resumeInside = rescan && !selfMatch;

  // One pass: "out" holds the finished text up to the search position's
  // neighbourhood, "rest" indexes the part of the input not yet moved. The
  // text being searched is out followed by the unread input, so a rescan can
  // match across the inserted replacement and what follows it. Every input
  // character is moved once.
  const std::string input = std::move(text);
  const size_t n = input.size();
  const size_t searchSize = search.size();
  std::string out;
  out.reserve(n);
  size_t rest = 0;
  size_t at = 0;  // search position in the combined text
  // Indexes past the end of out read the input that has not been moved yet, so a match can span
  // both.
  auto charAt = [&](size_t i) { return i < out.size() ? out[i] : input[rest + i - out.size()]; };
  auto matchesAt = [&](size_t i) {
    for (size_t k = 0; k < searchSize; ++k)
      if (!SameChar(charAt(i + k), search[k], ignoreCase)) return false;
    return true;
  };
  bool replaced = false;
  // Runs while a whole match still fits in out plus the unread input.
  while (at + searchSize <= out.size() + (n - rest)) {
    if (!matchesAt(at)) {
      ++at;
      continue;
    }
    while (out.size() < at) out += input[rest++];
    // A match never lies wholly inside the finished text (see selfMatch), so
    // part of it is still in the input.
    rest += searchSize - std::min(out.size() - at, searchSize);
    out.resize(at);
    out += replacement;
    replaced = true;
    // Without rescan the search jumps past the replacement, so inserted text is never searched.
    // With rescan, "  " to " " on "a    b" matches at 1 three times and leaves "a b".
    at += resumeInside ? rescanOffset : replacement.size();
  }
  out.append(input, rest, std::string::npos);
  text = std::move(out);
  return replaced;
}

bool ReplaceExact(std::string& text, const std::string& search, const std::string& replacement,
                  bool rescan) {
  return ReplaceInPlace(text, search, replacement, false, rescan);
}

bool ReplaceIgnoreCase(std::string& text, const std::string& search, const std::string& replacement,
                       bool rescan) {
  return ReplaceInPlace(text, search, replacement, true, rescan);
}

char UpperChar(char c) {
  const uint8_t b = U(c);
  // Only a..z and three single bytes are shifted by 32; other bytes above 0x7F stay as they are,
  // unlike the table used for comparing.
  if ((b >= 'a' && b <= 'z') || b == 0xE4 || b == 0xF6 || b == 0xFC) return static_cast<char>(b - 32);
  return c;
}

std::string UpperCopy(const std::string& text) {
  std::string s = text;
  for (char& c : s) c = UpperChar(c);
  return s;
}

// Unlike LowerCopy, this uses the whole table, so the two can differ for bytes above 0x7F.
char LowerChar(char c) { return static_cast<char>(kLower[U(c)]); }

std::string LowerCopy(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    const uint8_t b = U(c);
    if ((b >= 'A' && b <= 'Z') || b == 0xC4 || b == 0xD6 || b == 0xDC) c = static_cast<char>(b + 32);
  }
  return s;
}

std::string BoolToSign(bool value) { return value ? "+" : "-"; }

bool TextEqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (kLower[U(a[i])] != kLower[U(b[i])]) return false;
  return true;
}

// Returns the difference of the first pair of lowered bytes that differ, else the difference in
// length: "ab" against "ABC" gives -1.
int CompareIgnoreCase(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int d = static_cast<int>(kLower[U(a[i])]) - static_cast<int>(kLower[U(b[i])]);
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int BufferLength(const char* text) {
  if (!text) return 0;
  int n = 0;
  while (text[n]) ++n;
  return n;
}

// Start positions are limited to 0..textLength-searchLength. Searching "ab" in "abcab" backwards
// from 4 to 0 tries 3 first and returns 3.
int FindInBuffer(const char* search, const char* text, int searchLength, int to, int from,
                 bool ignoreCase, int textLength) {
  if (!search || !text) return -1;
  if (searchLength == 0) searchLength = BufferLength(search);
  if (textLength == 0) textLength = BufferLength(text);
  if (searchLength <= 0 || textLength <= 0 || textLength < searchLength) return -1;
  const int lastStart = textLength - searchLength;

  auto matchesAt = [&](int start) {
    if (!SameChar(text[start], search[0], ignoreCase)) return false;
    for (int k = 1; k < searchLength; ++k)
      if (!SameChar(text[start + k], search[k], ignoreCase)) return false;
    return true;
  };

  if (from > to) {
    for (int i = std::min(lastStart, from); i >= std::max(to, 0); --i)
      if (matchesAt(i)) return i;
  } else {
    for (int i = std::max(from, 0); i <= std::min(lastStart, to); ++i)
      if (matchesAt(i)) return i;
  }
  return -1;
}

namespace {
// from and to are 1-based and limited to the text's length; a hit at 0-based 3 comes back as 4.
int FindRange(const std::string& search, const std::string& text, int from, int to, bool ignoreCase) {
  if (from <= 0 || to <= 0) return 0;
  const int length = static_cast<int>(text.size());
  from = std::min(from, length);
  to = std::min(to, length);
  const int hit = FindInBuffer(search.data(), text.data(), static_cast<int>(search.size()), to - 1,
                               from - 1, ignoreCase, length);
  return hit < 0 ? 0 : hit + 1;
}

// Note the order of arguments: the prefix comes first.
bool StartsWith(const std::string& search, const std::string& text, bool ignoreCase) {
  if (search.size() > text.size()) return false;
  for (size_t i = 0; i < search.size(); ++i)
    if (!SameChar(search[i], text[i], ignoreCase)) return false;
  return true;
}

// A hit counts only when a delimiter or an end of the text bounds it on both sides; otherwise the
// search goes on from the next position. "ab" in "abc,ab" fails at 0 and succeeds at 4.
bool HasFieldImpl(const std::string& text, const std::string& search, char delimiter, bool ignoreCase) {
  if (search.empty() || text.size() < search.size()) return false;
  const int length = static_cast<int>(text.size());
  const int searchLength = static_cast<int>(search.size());
  int from = 0;
  for (;;) {
    const int hit =
        FindInBuffer(search.data(), text.data(), searchLength, INT32_MAX, from, ignoreCase, length);
    if (hit < 0) return false;
    const int end = hit + searchLength;
    if ((hit == 0 || text[hit - 1] == delimiter) && (end == length || text[end] == delimiter)) return true;
    from = hit + 1;
  }
}
}  // namespace

int FindStrRange(const std::string& search, const std::string& text, int from, int to) {
  return FindRange(search, text, from, to, false);
}

int FindTextRange(const std::string& search, const std::string& text, int from, int to) {
  return FindRange(search, text, from, to, true);
}

bool StartsWithStr(const std::string& search, const std::string& text) {
  return StartsWith(search, text, false);
}

bool StartsWithText(const std::string& search, const std::string& text) {
  return StartsWith(search, text, true);
}

// from and to are limited to 1..length, and both ends are tested; from > to walks backwards.
int FindCharFromSet(const CharSet& set, const std::string& text, int from, int to) {
  const int length = static_cast<int>(text.size());
  if (length == 0) return 0;
  from = std::clamp(from, 1, length);
  to = std::clamp(to, 1, length);
  const int step = from > to ? -1 : 1;
  for (int i = from;; i += step) {
    if (set.test(U(text[i - 1]))) return i;
    if (i == to) break;
  }
  return 0;
}

void PadInPlace(std::string& text, int width, char fill) {
  // The width is widened to 64 bits before it is negated, so INT32_MIN cannot overflow.
  const size_t wanted = static_cast<size_t>(width < 0 ? -static_cast<int64_t>(width) : width);
  if (width == 0 || text.size() >= wanted) return;
  const size_t missing = wanted - text.size();
  if (width < 0) {
    text.append(missing, fill);
  } else if (fill >= '0' && fill <= '9' && !text.empty() && text[0] == '-') {
    text.insert(1, missing, fill);  // -0042, never 00-42
  } else {
    text.insert(0, missing, fill);
  }
}

std::string PadText(const std::string& text, int width, char fill) {
  std::string s = text;
  PadInPlace(s, width, fill);
  return s;
}

std::string IntToDecPadded(int32_t value, int width, char fill) {
  return Int64ToDecPadded(value, width, fill);
}

std::string CardinalToDecPadded(uint32_t value, int width, char fill) {
  return Int64ToDecPadded(value, width, fill);
}

std::string Int64ToDecPadded(int64_t value, int width, char fill) {
  std::string s = std::to_string(value);
  PadInPlace(s, width, fill);
  return s;
}

std::string IntToHexPadded(int32_t value, int width, char fill) {
  return HexPadded(HexDigits(static_cast<uint32_t>(value)), width, fill);
}

std::string CardinalToHexPadded(uint32_t value, int width, char fill) {
  return HexPadded(HexDigits(value), width, fill);
}

// The low half is padded to 8 digits only when there is a high half: 0x100000000 gives
// "100000000".
std::string Int64ToHexPadded(int64_t value, int width, char fill) {
  const uint64_t v = static_cast<uint64_t>(value);
  const uint32_t high = static_cast<uint32_t>(v >> 32);
  const uint32_t low = static_cast<uint32_t>(v);
  std::string digits;
  if (high != 0) {
    std::string lowDigits = HexDigits(low);
    PadInPlace(lowDigits, 8, '0');
    digits = HexDigits(high) + lowDigits;
  } else {
    digits = HexDigits(low);
  }
  return HexPadded(digits, width, fill);
}

// Works in unsigned arithmetic, so long input wraps instead of overflowing. "-1a" read as hex
// gives -26, and "-" alone gives 0.
int32_t ParseNumber(bool hex, const char* text, int length) {
  if (!text || length <= 0) return 0;
  const uint32_t base = hex ? 16 : 10;
  const bool negative = text[0] == '-';
  uint32_t value = 0;
  for (int i = negative ? 1 : 0; i < length; ++i) value = value * base + kDigitValue[U(text[i])];
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// Leading and trailing blanks and delimiters go. Each inner run that holds a delimiter becomes one
// delimiter, while a run of blanks alone is kept: " a , ,b  c," becomes "a,b  c".
void NormalizeDelimitedList(std::string& text, char delimiter) {
  auto isSpace = [&](char c) { return IsBlank(c) || c == delimiter; };
  size_t first = 0;
  while (first < text.size() && isSpace(text[first])) ++first;
  size_t last = text.size();
  while (last > first && isSpace(text[last - 1])) --last;

  std::string out;
  out.reserve(last - first);
  for (size_t i = first; i < last;) {
    if (!isSpace(text[i])) {
      out += text[i++];
      continue;
    }
    size_t j = i;
    bool hasDelimiter = false;
    while (j < last && isSpace(text[j])) hasDelimiter |= text[j++] == delimiter;
    if (hasDelimiter)
      out += delimiter;
    else
      out.append(text, i, j - i);
    i = j;
  }
  text = out;
}

// One more field than delimiters, so "a," has 2, while the empty text has none.
int FieldCount(const std::string& text, char delimiter) {
  if (text.empty()) return 0;
  return static_cast<int>(std::count(text.begin(), text.end(), delimiter)) + 1;
}

// n is 1-based, and the last field runs to the end: field 3 of "a,,b" is "b".
std::string GetField(const std::string& text, int n, char delimiter) {
  if (n <= 0) return {};
  size_t start = 0;
  for (int field = 1; field < n; ++field) {
    const size_t d = text.find(delimiter, start);
    if (d == std::string::npos) return {};
    start = d + 1;
  }
  if (start > text.size()) return {};
  const size_t end = text.find(delimiter, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool HasField(const std::string& text, const std::string& search, char delimiter) {
  return HasFieldImpl(text, search, delimiter, false);
}

bool HasFieldIgnoreCase(const std::string& text, const std::string& search, char delimiter) {
  return HasFieldImpl(text, search, delimiter, true);
}

std::string UnscrambleText(const std::string& text) {
  std::string s = text;
  // XOR with the same byte undoes itself, so this also scrambles.
  for (char& c : s) c = static_cast<char>(U(c) ^ 0x55);
  return s;
}

// Each byte is followed by a zero byte, with no code-page conversion, so bytes above 0x7F keep
// their value as the 16-bit unit.
std::string AnsiToWideText(const std::string& text, bool appendZero) {
  std::string out;
  out.reserve(text.size() * 2 + 2);
  for (char c : text) {
    out += c;
    out += '\0';
  }
  if (appendZero) out.append(2, '\0');
  return out;
}

std::string WideToAnsiText(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) out += static_cast<char>(*text & 0xFF);
  return out;
}

}  // namespace crashkit
