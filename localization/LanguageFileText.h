// A language file's bytes as the engine's 8-bit text.
//
// The reader looks at what the path names before it reads: nothing there is
// "no file" (the caller decides whether that is silent); a folder, a pipe or
// device, an empty file or one larger than kMaxLanguageFileSize is refused
// with the reason, and nothing past the file's size is ever read.
//
// Editors save language files as UTF-8 with a byte-order mark or as UTF-16;
// such a text is converted to 8-bit the way the engine's texts are kept:
// each language's column in the code page of that language's character set
// (the form's own CharSets line), names, keys and everything else in the
// ANSI code page. Text without a byte-order mark is taken as it is.
#pragma once
#include <cstdint>
#include <string>

// The largest language file read: 64 MiB.
constexpr int64_t kMaxLanguageFileSize = int64_t(64) << 20;

// The file's bytes. False when nothing exists under the path; raises
// classlib::Exception with the reason when it names something that is not a
// readable language file.
bool ReadLanguageFileBytes(const std::wstring& path, std::string& bytes);

// The text of a file's bytes: a UTF-8 or UTF-16 text (known by its
// byte-order mark) converted to 8-bit, any other returned unchanged.
// ownerClass names the form whose CharSets line gives each column's
// character set.
std::string LanguageFileText(const std::string& bytes, const std::string& ownerClass);
