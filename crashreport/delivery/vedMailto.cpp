// The last fallback: the program registered for "mailto" started with a link
// (RFC 6068) that carries the recipients, the subject and the report as body.

#include <cctype>
#include <cstring>

#include "text/string_routines.h"
#include "base/vedBase.h"
#include "vedDelivery.h"

namespace crashreport {

namespace {

constexpr size_t kMaxRegisteredCommand = 260;
// Put at the end of a body that had to be shortened to fit the command line.
const char kCutNote[] = "\r\n\r\n[The bug report was cut here: the rest does not fit into a mail link.]";

std::string ToUtf8(const std::string& ansi) {
  if (ansi.empty()) return {};
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), wideLength);
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, out.data(), length, nullptr, nullptr);
  return out;
}

bool Unreserved(unsigned char c) { return isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

std::string PercentEncode(const std::string& utf8, const char* alsoKept) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  for (unsigned char c : utf8) {
    if (c != 0 && c < 128 && (Unreserved(c) || strchr(alsoKept, c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The addresses of the list ("name <address>" gives the address), each
// encoded, joined by ",".
std::string EncodedRecipients(std::string recipients) {
  const int count = CountAddresses(recipients);
  std::string out;
  for (int i = 0; i < count; ++i) {
    std::string entry = crashkit::GetField(recipients, i + 1, ',');
    const size_t lt = entry.find('<');
    if (lt != std::string::npos) {
      const size_t gt = entry.find('>', lt);
      entry = entry.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
    }
    crashkit::TrimInPlace(entry);
    if (entry.empty()) continue;
    if (!out.empty()) out += ',';
    out += PercentEncode(ToUtf8(entry), "@");
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The longest prefix of an encoded text within limit characters that splits
// neither an escape nor a UTF-8 sequence.
size_t EncodedCut(const std::string& encoded, size_t limit) {
  if (limit >= encoded.size()) return encoded.size();
  size_t cut = limit;
  // Back to the start of a "%XX" the limit falls into.
  if (cut >= 1 && encoded[cut - 1] == '%') {
    cut -= 1;
  } else if (cut >= 2 && encoded[cut - 2] == '%') {
    cut -= 2;
  }
  // Back while the next escape continues a UTF-8 sequence (10xxxxxx); such
  // bytes always follow another escape.
  while (cut >= 3 && encoded[cut] == '%' && HexValue(encoded[cut + 1]) >= 8 && HexValue(encoded[cut + 1]) <= 11)
    cut -= 3;
  return cut;
}

}  // namespace

std::string MailtoEscape(const std::string& text) { return PercentEncode(ToUtf8(text), ""); }

std::string MailtoCommandLine(const std::string& command, const std::string& recipients, const std::string& subject,
                              const std::string& body) {
  const std::string head = "mailto:" + EncodedRecipients(recipients) + "?subject=" + MailtoEscape(subject) + "&body=";
  std::string encodedBody = MailtoEscape(body);

  // The command with the link for every "%1" (or appended); the body is put
  // in last, so that its length can be fitted.
  const bool placeholder = command.find("%1") != std::string::npos;
  auto build = [&](const std::string& link) {
    if (!placeholder) return command + (command.empty() || command.back() == ' ' ? "" : " ") + link;
    std::string line;
    for (size_t i = 0; i < command.size(); ++i) {
      if (command.compare(i, 2, "%1") == 0) {
        line += link;
        ++i;
      } else {
        line += command[i];
      }
    }
    return line;
  };
  std::string line = build(head + encodedBody);
  if (line.size() <= kMaxCommandLine) return line;

  // Too long: shorten the body and say so at its end.
  const std::string note = MailtoEscape(kCutNote);
  size_t links = 0;
  for (size_t at = command.find("%1"); placeholder && at != std::string::npos; at = command.find("%1", at + 2)) ++links;
  if (!placeholder) links = 1;
  const size_t fixed = build("").size() + links * (head.size() + note.size());
  const size_t room = fixed < kMaxCommandLine ? (kMaxCommandLine - fixed) / links : 0;
  encodedBody = encodedBody.substr(0, EncodedCut(encodedBody, room)) + note;
  line = build(head + encodedBody);
  // Without room even for the note (a very long command or subject), the
  // line is cut like the system would, at a whole escape.
  if (line.size() > kMaxCommandLine) line.resize(EncodedCut(line, kMaxCommandLine));
  return line;
}

bool SendViaMailto(const std::string& recipients, const std::string& subject, const std::string& body) {
  std::string command = ReadRegText(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", "");
  if (command.size() > kMaxRegisteredCommand) command.resize(kMaxRegisteredCommand);
  if (command.empty()) {
    SetMailClientError("no mail program is registered for mailto links");
    return false;
  }
  char expanded[MAX_PATH * 4] = {};
  const DWORD length = ExpandEnvironmentStringsA(command.c_str(), expanded, sizeof expanded);
  if (length > 0 && length <= sizeof expanded) command = expanded;

  std::string line = MailtoCommandLine(command, recipients, subject, body);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    SetMailClientError("the mail program could not be started: CreateProcessA(" + command + ") failed: " +
                       crashkit::ErrorCodeToText(GetLastError()));
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  SetMailClientError("");
  return true;
}

}  // namespace crashreport
