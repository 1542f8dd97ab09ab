// UTF-8 and UTF-7 (RFC 2152) codecs for UTF-16 text.
#pragma once
#include <string>

// Well-formed surrogate pairs become one 4-byte sequence; a lone surrogate
// becomes U+FFFD, so the output is always valid UTF-8.
std::string WideToUtf8(const std::wstring& text);
// Ill-formed input (stray continuation bytes, overlong forms, encoded
// surrogates, values above U+10FFFF, cut sequences) gives one U+FFFD per
// maximal ill-formed part; characters above U+FFFF become surrogate pairs.
std::wstring Utf8ToWide(const std::string& text);

// Optional direct characters (RFC 2152 Set O) are written directly unless
// strict is asked for; "+" is written "+-"; a base-64 run is closed with "-"
// only when the next character would otherwise be read as part of it.
std::string WideToUtf7(const std::wstring& text, bool strict = false);
// Raises EWcGeneralError "Invalid UTF7" for a byte above 127, a run that
// ends with non-zero bits left over, or a "+" followed by neither a base-64
// letter nor "-".
std::wstring Utf7ToWide(const std::string& text);
