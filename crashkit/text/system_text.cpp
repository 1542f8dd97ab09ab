// The string routines that ask the system: the locale's decimal separator,
// byte sizes and error-code texts.
#include <windows.h>

#include "string_routines.h"

namespace crashkit {
namespace {

// "ntdll.dll", "RtlNtStatusToDosError", "netmsg.dll", "Error", kept scrambled.
const std::string kStatusModule = "\x3b\x21\x31\x39\x39\x7b\x31\x39\x39";
const std::string kStatusRoutine = "\x07\x21\x39\x1b\x21\x06\x21\x34\x21\x20\x26\x01\x3a\x11\x3a\x26\x10\x27\x27\x3a\x27";
const std::string kMessageModule = "\x3b\x30\x21\x38\x26\x32\x7b\x31\x39\x39";
const std::string kLabelWord = "\x10\x27\x27\x3a\x27";

}  // namespace

// Computed once per process. A two-byte buffer holds only a one-character separator; when the call
// fails, "," is used.
char LocaleDecimalChar() {
  static const char separator = [] {
    char buffer[2] = {};
    if (GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, buffer, 2) > 0 && buffer[0]) return buffer[0];
    return ',';
  }();
  return separator;
}

std::string ByteSizeToText(int64_t bytes) {
  // Only the magnitude is shown, so a negative size loses its sign.
  const uint64_t n = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  if (n < 1024) return std::to_string(n) + " Bytes";
  uint64_t hundredths;
  const char* unit;
  // Truncating division each time: 1536 bytes gives 153600/1024 = 150, which is shown as "1,50
  // KB".
  if (n < (1u << 20)) {
    hundredths = n * 100 / 1024;
    unit = " KB";
  } else if (n < (1u << 30)) {
    hundredths = (n / 1024) * 100 / 1024;
    unit = " MB";
  } else {
    hundredths = ((n / 1024) / 1024) * 100 / 1024;
    unit = " GB";
  }
  std::string digits = std::to_string(hundredths);
  // Every size from 1024 on gives at least 100 hundredths; the padding guards the insertion below,
  // which needs three digits.
  PadInPlace(digits, 3, '0');
  digits.insert(digits.size() - 2, 1, LocaleDecimalChar());
  return digits + unit;
}

std::string ErrorCodeToText(uint32_t code) {
  // Unscrambled once; the copies go with the process's static data.
  static const std::string moduleName = UnscrambleText(kStatusModule);
  static const std::string routineName = UnscrambleText(kStatusRoutine);
  static const std::string messageName = UnscrambleText(kMessageModule);
  static const std::string label = UnscrambleText(kLabelWord);

  // From 0x40000000 on, a code goes through the routine found in the module, but only if that
  // module is already loaded; if either lookup fails, the code stays as it is.
  if (code >= 0x40000000u) {
    if (HMODULE system = GetModuleHandleA(moduleName.c_str())) {
      using StatusToError = ULONG(WINAPI*)(LONG);
      if (auto convert = reinterpret_cast<StatusToError>(GetProcAddress(system, routineName.c_str())))
        code = convert(static_cast<LONG>(code));
    }
  }

  HMODULE messages = nullptr;
  // In this range the message module is loaded as data. It is searched before the system table and
  // freed right after formatting.
  if (code >= 2100 && code <= 2999)
    messages = LoadLibraryExA(messageName.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  if (messages) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(flags, messages, code, 0x400, reinterpret_cast<char*>(&buffer), 0, nullptr);
  if (messages) FreeLibrary(messages);

  if (length == 0 || !buffer) {
    if (buffer) LocalFree(buffer);
    // Without text, the label and "$" hexadecimal are used, for example with "$5" after it.
    return label + " " + CardinalToHexPadded(code, 1, '0');
  }
  std::string text(buffer, length);
  LocalFree(buffer);
  // Walking backwards keeps the indexes still to be visited valid when a character is erased.
  // "text\r\n" ends as "text " with its trailing blank.
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == '\r')
      text[i] = ' ';
    else if (text[i] == '\n')
      text.erase(i, 1);
  }
  return text;
}

}  // namespace crashkit
