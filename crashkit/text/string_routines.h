// String routines of the crash-report toolkit and the crash reporter.
//
// Everything works on 8-bit text (one byte per character, the ANSI code page).
// Positions are 1-based unless a routine says otherwise; "not found" is 0
// (1-based routines) or -1 (the 0-based core search). Case-insensitive work
// goes through the toolkit's own Windows-1252 table, never the locale.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>

namespace crashkit {

// Bit n stands for character n.
using CharSet = std::bitset<256>;

// Trimming and deletion. Blanks are the characters 0..32.
void TrimInPlace(std::string& text);
std::string TrimmedCopy(const std::string& text);
bool RemoveCharInPlace(std::string& text, char c);
bool RemoveCharSetInPlace(std::string& text, const CharSet& set);
std::string CopyWithDeletion(const std::string& text, int index, int count);
void KeepRangeInPlace(std::string& text, int index, int count);
std::string RightChars(const std::string& text, int count);

// Replaces every occurrence, left to right; true if anything was replaced.
// With rescan the search resumes inside the inserted replacement, so runs
// collapse ("  " -> " " turns any run of blanks into one blank). A replacement
// that itself holds the search text never rescans into itself (that would
// never end).
bool ReplaceInPlace(std::string& text, const std::string& search, const std::string& replacement,
                    bool ignoreCase, bool rescan);
bool ReplaceExact(std::string& text, const std::string& search, const std::string& replacement,
                  bool rescan);
bool ReplaceIgnoreCase(std::string& text, const std::string& search, const std::string& replacement,
                       bool rescan);

// Case. UpperChar/UpperCopy/LowerCopy change only a..z and the three German
// umlauts; LowerChar uses the full Windows-1252 table.
char UpperChar(char c);
std::string UpperCopy(const std::string& text);
char LowerChar(char c);
std::string LowerCopy(const std::string& text);
std::string BoolToSign(bool value);
bool TextEqualsIgnoreCase(const std::string& a, const std::string& b);
int CompareIgnoreCase(const std::string& a, const std::string& b);

// Length of a zero-terminated text.
int BufferLength(const char* text);

// Core search, 0-based; -1 when not found. A length of 0 means the text is
// zero-terminated. from > to searches backwards.
int FindInBuffer(const char* search, const char* text, int searchLength, int to, int from,
                 bool ignoreCase, int textLength);
// 1-based range searches; 0 when from or to is 0 or nothing matches.
int FindStrRange(const std::string& search, const std::string& text, int from, int to);
int FindTextRange(const std::string& search, const std::string& text, int from, int to);
bool StartsWithStr(const std::string& search, const std::string& text);
bool StartsWithText(const std::string& search, const std::string& text);
int FindCharFromSet(const CharSet& set, const std::string& text, int from, int to);

// Padding: |width| is the minimum length; width > 0 pads on the left,
// width < 0 on the right, 0 never. Nothing is truncated.
void PadInPlace(std::string& text, int width, char fill);
std::string PadText(const std::string& text, int width, char fill);
std::string IntToDecPadded(int32_t value, int width, char fill);
std::string CardinalToDecPadded(uint32_t value, int width, char fill);
std::string Int64ToDecPadded(int64_t value, int width, char fill);
// Lower-case hexadecimal with a leading "$".
std::string IntToHexPadded(int32_t value, int width, char fill);
std::string CardinalToHexPadded(uint32_t value, int width, char fill);
std::string Int64ToHexPadded(int64_t value, int width, char fill);
// Decimal or hexadecimal digits without validation; a leading "-" negates.
int32_t ParseNumber(bool hex, const char* text, int length);

// Delimited field lists.
void NormalizeDelimitedList(std::string& text, char delimiter);
int FieldCount(const std::string& text, char delimiter);
std::string GetField(const std::string& text, int n, char delimiter);
bool HasField(const std::string& text, const std::string& search, char delimiter);
bool HasFieldIgnoreCase(const std::string& text, const std::string& search, char delimiter);

// The thread locale's decimal separator ("," when it cannot be read); cached.
char LocaleDecimalChar();
// "1023 Bytes", "1,50 KB", "1,00 MB", "2,00 GB" (truncated, never rounded).
std::string ByteSizeToText(int64_t bytes);
// A system error code as one line of text.
std::string ErrorCodeToText(uint32_t code);
// Short stored strings are kept XORed with 0x55; this undoes it.
std::string UnscrambleText(const std::string& text);
// Each byte becomes the 16-bit unit of the same value (returned as bytes,
// little-endian); optionally followed by a 16-bit zero.
std::string AnsiToWideText(const std::string& text, bool appendZero);
// The low byte of each unit of a zero-terminated UTF-16 text.
std::string WideToAnsiText(const wchar_t* text);

}  // namespace crashkit
