// Small services of the converter: program and system folders, the
// program's version text, new GUIDs and the folder browser.
#pragma once
#include <windows.h>

#include <string>

// The user's temporary folder (GetTempPathW), ending with a backslash.
std::wstring GetTempDir();
// The user's documents folder, or "No Personal Folder found.".
std::wstring GetPersonalFolder();
// Full path of the program file.
std::wstring GetExePath();
// The program's folder with a trailing backslash, in its short (8.3) form.
std::wstring GetExeShortDir();
// "FileVersion" of the program's version resource (US English, code page
// 1252); empty when there is no version resource or no such value.
std::string GetFileVersionString();
// The same for any module file.
std::string GetFileVersionStringOf(const std::wstring& fileName);
// A new GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; empty on failure.
std::wstring NewGuidString();
// Lets the user pick a folder with a file-system path, starting at `folder`.
// True and `folder` := the choice; false (folder unchanged) when cancelled.
bool BrowseForFolder(HWND owner, const std::string& title, std::wstring& folder);
// The text without any double-quote character.
std::string StripQuotes(const std::string& text);
std::wstring StripQuotes(const std::wstring& text);
// One argument of a command line, quoted by the rules Windows programs split
// their command line by (CommandLineToArgvW): in double quotes, a double
// quote as \", and backslashes doubled where a double quote follows them.
std::wstring QuoteArgument(const std::wstring& arg);
