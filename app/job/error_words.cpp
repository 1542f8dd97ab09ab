/*
 * Turns Windows and audio-library error codes into short lower-case phrases for log lines. It also
 * tells whether a path names a reserved device and formats seconds. Fixed tables are tried before
 * anything else: for system codes the system's own message text is the fallback, while audio codes
 * without an entry get no words. The suffix and text builders wrap the code and its words in
 * "(Error code: N, words)".
 */
#include "job/error_words.h"

#include <cwchar>
#include <cwctype>

namespace {

struct TWords {
  long code;
  const wchar_t* words;
};

// These words replace the system's text for these codes. Two pairs of codes share the same words.
constexpr TWords kSystemWords[] = {
    {ERROR_FILE_NOT_FOUND, L"the file was not found"},
    {ERROR_PATH_NOT_FOUND, L"the folder was not found"},
    {ERROR_ACCESS_DENIED, L"access is denied"},
    {ERROR_NOT_READY, L"the drive is not ready"},
    {ERROR_WRITE_PROTECT, L"the drive is write-protected"},
    {ERROR_SHARING_VIOLATION, L"the file is in use by another program"},
    {ERROR_LOCK_VIOLATION, L"the file is locked by another program"},
    {ERROR_HANDLE_DISK_FULL, L"the drive is full"},
    {ERROR_DISK_FULL, L"the drive is full"},
    {ERROR_NOT_SAME_DEVICE, L"the file is on another drive"},
    {ERROR_BAD_NETPATH, L"the network path was not found"},
    {ERROR_NETNAME_DELETED, L"the network share is no longer available"},
    {ERROR_BAD_NET_NAME, L"the network name was not found"},
    {ERROR_INVALID_NAME, L"the name is not valid"},
    {ERROR_FILENAME_EXCED_RANGE, L"the name is too long"},
    {ERROR_DIRECTORY, L"the folder name is not valid"},
    {ERROR_ALREADY_EXISTS, L"a file of that name exists"},
    {ERROR_FILE_EXISTS, L"a file of that name exists"},
    {ERROR_DEV_NOT_EXIST, L"the device is no longer available"},
};

// Audio library error codes with their words. BassErrorWords returns nothing for codes not listed
// here.
constexpr TWords kBassWords[] = {
    {1, L"out of memory"},
    {2, L"the file cannot be opened"},
    {3, L"no sound device can be opened"},
    {5, L"no such stream"},
    {7, L"the position lies outside the stream"},
    {8, L"the sound output is not started"},
    {20, L"a value is not valid"},
    {31, L"the file holds no audio"},
    {37, L"not available for this kind of stream"},
    {41, L"the file is not in a format the decoder reads"},
    {44, L"its codec is not supported, or none of its first frames can be decoded"},
    {45, L"the stream has ended"},
    {48, L"the encoder stopped reading its input before the end"},
    {49, L"the encoder ended with a failure exit code, or had to be ended"},
    {50, L"the encoder could not be started"},
    {51, L"the file ends before its index: it is incomplete"},
};

std::wstring SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!words.empty() && (std::iswspace(words.back()) || words.back() == L'.')) words.pop_back();
  // Trailing spaces, line breaks and full stops go, and the first letter is lower-cased, so the
  // text fits after "Error code: N, ". For example, "Access is denied.\r\n" becomes "access is
  // denied".
  if (!words.empty()) words[0] = wchar_t(std::towlower(words[0]));
  return words;
}

}  // namespace

std::wstring SystemErrorWords(DWORD code) {
  if (code == 0) return {};
  for (const TWords& w : kSystemWords)
    if (DWORD(w.code) == code) return w.words;
  // A code unknown to the system gives empty words here too.
  return SystemText(code);
}

std::wstring SystemErrorSuffix(DWORD code) {
  const std::wstring words = SystemErrorWords(code);
  // The result starts with a space, unlike BassErrorText. Empty words leave only the code, as in "
  // (Error code: 9999)".
  return L" (Error code: " + std::to_wstring(code) + (words.empty() ? L"" : L", " + words) + L")";
}

std::wstring BassErrorWords(int code, const std::wstring& holds) {
  // Only code 44 uses holds; for any other code the table decides.
  if (code == 44 && !holds.empty())
    return L"the file holds " + holds + L", which Tonwick does not read (it reads AAC-LC, HE-AAC and ALAC)";
  for (const TWords& w : kBassWords)
    if (w.code == code) return w.words;
  return {};
}

std::wstring BassErrorText(int code, const std::wstring& holds) {
  const std::wstring words = BassErrorWords(code, holds);
  return L"(Error code: " + std::to_wstring(code) + (words.empty() ? L"" : L", " + words) + L")";
}

bool IsDeviceName(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/:");
  // Only the part after the last backslash, slash or colon is tested.
  std::wstring name = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
  name = name.substr(0, name.find(L'.'));
  while (!name.empty() && name.back() == L' ') name.pop_back();
  for (wchar_t& c : name) c = wchar_t(std::towupper(c));
  if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL") return true;
  // Only the digits 1 to 9 count, so "COM0" and "COM10" are not device names. A name left empty is
  // not one either.
  return name.size() == 4 && (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0) &&
         name[3] >= L'1' && name[3] <= L'9';
}

std::wstring SecondsText(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, L"%.2f s", seconds);
  return text;
}
