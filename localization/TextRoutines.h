// Text routines of the translation engine: search and replace, delimited
// fields of entry lines, case flipping and character stretching. Texts are
// 8-bit; positions are 1-based as in the entry-line rules.
#pragma once
#include <string>
#include <string_view>

// Position of the first occurrence of pattern in text (case-sensitive),
// 0 when absent; an empty pattern gives 1.
size_t FindText(std::string_view pattern, std::string_view text);

// Field n (from 0) of a line split at delimiter; empty when the line has
// fewer fields. Field 0 runs from the first character to the next delimiter;
// the first character never counts as a delimiter.
std::string FieldOfLine(std::string_view line, char delimiter, int n);

// Field i (from 0) of a text split at every delimiter, a leading one
// included (the language columns of an extended item's values, which have
// no identifier in front); empty when the text has fewer fields.
std::string PlainField(std::string_view text, char delimiter, int i);
// The text with plain field i replaced (missing fields are added), every
// field followed by the delimiter.
std::string WithPlainField(std::string_view text, char delimiter, int i, const std::string& value);

// Line breaks inside a stored entry: CR as byte 25 and LF as byte 26
// (the stored translation data and the language files), and back.
std::string EscapeLineBreaks(std::string text);
std::string UnescapeLineBreaks(std::string text);

// Replaces the first occurrence of oldText, or every occurrence when every
// is true, scanning left to right over the rest not yet replaced. An empty
// oldText replaces nothing.
std::string ReplaceAllText(std::string_view text, std::string_view oldText, std::string_view newText, bool every);

// Fields are numbered from 1 and every single delimiter character (any
// character of delimiters) ends one, so empty fields count.
//
// FieldPosition gives the position of the delimiter that ends field n - 1,
// that is, the number of characters in front of field n: 0 for field 1, and
// the text's length when the text has fewer than n fields. Field 3 of "a##b"
// with "#" is at 3. text.substr(0, FieldPosition(n, ...)) therefore keeps
// fields 1 to n - 1 with their delimiters, and a line that has fewer fields
// whole: cutting a translation line down to k languages keeps the identifier
// and k columns with FieldPosition(k + 2, line, delimiter).
size_t FieldPosition(int n, std::string_view text, std::string_view delimiters);
// How many characters of text are delimiters.
size_t CountDelimiters(std::string_view text, std::string_view delimiters);
// Field n (from 1): the text after FieldPosition(n) up to the next
// delimiter; empty when the text has fewer than n fields or n < 1.
std::string ExtractField(int n, std::string_view text, std::string_view delimiters);

// Upper-case characters (by the platform's character test) become lower
// case, every other character upper case (locale conversions).
std::string SwapCase(std::string_view text);

// Spreads round(length x percent / 100) padding characters (halves to the
// even number) evenly after the characters, the later ones taking the
// remainder: "abc" at 50 % gives "ab*c*". A negative percent pads nothing.
std::string StretchText(std::string_view text, char padding, int percent);
