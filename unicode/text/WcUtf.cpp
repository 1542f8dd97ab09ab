/*
 * Converts UTF-16 to and from UTF-8 and UTF-7 by hand. UTF-8 decoding and encoding are lenient:
 * unpaired surrogates and malformed byte sequences become U+FFFD. UTF-7 is strict: invalid input
 * raises EWcGeneralError, and each direction checks its output against a size bound, raising
 * EWcInternalError beyond it. The UTF-7 lookup tables are built at compile time from the base64
 * alphabet and the direct sets.
 */
#include "WcUtf.h"

#include <array>
#include <cstdint>

#include "WcErrors.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// U+00E9 becomes C3 A9, and U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// U+1F600 becomes D83D DE00: 0xF600 splits into 0x3D above and 0x200 below.
void AppendUtf16(std::wstring& out, uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<wchar_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<wchar_t>(0xD800 | (cp >> 10));
    out += static_cast<wchar_t>(0xDC00 | (cp & 0x3FF));
  }
}

// UTF-7 tables. Set D of RFC 2152 plus tab, CR, LF and blank are always
// written directly; Set O may be.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kSetD[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:? \t\r\n";
constexpr char kSetO[] = "!\"#$%&*;<=>@[]^_`{|}";

struct Utf7Tables {
  std::array<int8_t, 256> base64Value{};
  std::array<bool, 128> mustEncodeStrict{};
  std::array<bool, 128> mustEncodeOptional{};
};

// base64Value is -1 for every byte outside the alphabet. The strict table leaves only Set D, the
// blank, tab, CR and LF unencoded, and the optional table also frees Set O.
constexpr Utf7Tables MakeUtf7Tables() {
  Utf7Tables t;
  for (auto& v : t.base64Value) v = -1;
  for (int i = 0; i < 64; ++i) t.base64Value[static_cast<uint8_t>(kBase64[i])] = static_cast<int8_t>(i);
  for (auto& v : t.mustEncodeStrict) v = true;
  for (const char* p = kSetD; *p; ++p) t.mustEncodeStrict[static_cast<uint8_t>(*p)] = false;
  t.mustEncodeOptional = t.mustEncodeStrict;
  for (const char* p = kSetO; *p; ++p) t.mustEncodeOptional[static_cast<uint8_t>(*p)] = false;
  return t;
}

constexpr Utf7Tables kUtf7 = MakeUtf7Tables();

bool IsBase64Letter(uint32_t c) { return c < 256 && kUtf7.base64Value[c] >= 0; }

[[noreturn]] void InvalidUtf7() { throw EWcGeneralError("Invalid UTF7"); }
[[noreturn]] void BufferOverflow() { throw EWcInternalError("Buffer overflow"); }

}  // namespace

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = static_cast<uint16_t>(text[i]);
    // The pair D83D DE00 combines to 0x1F600, which is written as F0 9F 98 80.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(static_cast<uint16_t>(text[i + 1]))) {
      uint32_t low = static_cast<uint16_t>(text[++i]);
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    // Lead byte: number of continuation bytes and the allowed range of the
    // first one (which rules out overlong forms, surrogates and > U+10FFFF).
    int more;
    uint8_t lo = 0x80, hi = 0xBF;
    uint32_t cp;
    // C0, C1, F5-FF and any stray continuation byte 80-BF take the replacement branch below.
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1; cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2; cp = b & 0x0F;
      // These narrower first-byte ranges reject overlong forms (E0, F0), surrogates (ED) and
      // anything above U+10FFFF (F4).
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3; cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    ++i;
    bool ok = true;
    // The narrowed range applies only to the first continuation byte; the loop step resets it to
    // 80-BF.
    for (int k = 0; k < more; ++k, lo = 0x80, hi = 0xBF) {
      if (i >= n) { ok = false; break; }
      const uint8_t c = static_cast<uint8_t>(text[i]);
      if (c < lo || c > hi) { ok = false; break; }
      cp = (cp << 6) | (c & 0x3F);
      ++i;
    }
    // For example, E2 41 gives U+FFFD followed by "A".
    if (ok) AppendUtf16(out, cp);
    else out += kReplacement;  // the offending byte is read again as a new start
  }
  return out;
}

std::string WideToUtf7(const std::wstring& text, bool strict) {
  const auto& mustEncode = strict ? kUtf7.mustEncodeStrict : kUtf7.mustEncodeOptional;
  // The bound is 7 output bytes per input unit.
  const size_t room = 7 * text.size();
  std::string out;
  out.reserve(room);
  bool inRun = false;
  uint32_t bits = 0;
  int bitCount = 0;
  auto closeRun = [&] {
    if (bitCount > 0) out += kBase64[(bits << (6 - bitCount)) & 0x3F];
    bits = 0;
    bitCount = 0;
    inRun = false;
  };
  for (wchar_t wc : text) {
    const uint32_t c = static_cast<uint16_t>(wc);
    // '+' is always direct and is written as "+-".
    const bool direct = c < 128 && (c == '+' || !mustEncode[c]);
    if (direct) {
      if (inRun) {
        closeRun();
        // The run's leftover bits are padded with zeros. '-' follows only when the next character
        // is a base64 letter or '-', which a decoder would otherwise read as part of the run: "é"
        // gives "+AOk" and "éa" gives "+AOk-a".
        if (IsBase64Letter(c) || c == '-') out += '-';
      }
      if (c == '+') out += "+-";
      else out += static_cast<char>(c);
    } else {
      if (!inRun) {
        out += '+';
        inRun = true;
      }
      // Each unit adds 16 bits and every full 6-bit group is written, so at most 4 bits carry over
      // and the mask keeps bits small.
      bits = (bits << 16) | c;
      bitCount += 16;
      while (bitCount >= 6) {
        bitCount -= 6;
        out += kBase64[(bits >> bitCount) & 0x3F];
      }
      bits &= (1u << bitCount) - 1;
    }
    if (out.size() > room) BufferOverflow();
  }
  if (inRun) closeRun();
  if (out.size() > room) BufferOverflow();
  return out;
}

std::wstring Utf7ToWide(const std::string& text) {
  // UTF-7 never yields more units than input bytes, so the byte count bounds the output.
  const size_t room = text.size();
  std::wstring out;
  out.reserve(room);
  auto emit = [&](wchar_t c) {
    if (out.size() >= room) BufferOverflow();
    out += c;
  };
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b >= 0x80) InvalidUtf7();
    ++i;
    if (b != '+') {
      emit(static_cast<wchar_t>(b));
      continue;
    }
    // "+-" decodes to '+'. A '+' followed by neither '-' nor a base64 letter raises an error.
    if (i < n && text[i] == '-') {
      emit(L'+');
      ++i;
      continue;
    }
    if (i >= n || !IsBase64Letter(static_cast<uint8_t>(text[i]))) InvalidUtf7();
    uint32_t bits = 0;
    int bitCount = 0;
    while (i < n && IsBase64Letter(static_cast<uint8_t>(text[i]))) {
      bits = (bits << 6) | static_cast<uint32_t>(kUtf7.base64Value[static_cast<uint8_t>(text[i])]);
      bitCount += 6;
      // Each 16 bits collected yield one unit: "AOk" is 18 bits, giving 0x00E9 with two zero bits
      // left over.
      if (bitCount >= 16) {
        bitCount -= 16;
        emit(static_cast<wchar_t>((bits >> bitCount) & 0xFFFF));
      }
      bits &= (1u << bitCount) - 1;
      ++i;
    }
    // Leftover bits must be zero padding. A '-' after the run only ends it and produces no output.
    if (bits != 0) InvalidUtf7();
    if (i < n && text[i] == '-') ++i;
  }
  return out;
}
