// Makes the crash reporter's settings resource (a "TPF0" component stream of
// a TVedUdivez object named vedUdivez) from key=value text, at build time:
//
//   settingsres <input.settings> <output.bin>
//
// Lines: "Name = true|false" (boolean), "Name = 123" (32-bit number),
// "Name = "text"" (a text: everything between the first and the last double
// quote); empty lines and lines starting with "#" are skipped.
//
// "SmtpPassword" and "HttpPassword" are stored enciphered (keyed by the
// file's "SmtpServer"/"SmtpAccount" or "HttpServer"/"HttpAccount", empty when
// the file has none): "SmtpPassword = clear "secret"" stores the enciphered
// form of the clear password; a quoted text alone is taken as stored already.
#include <cstdint>
#include <cctype>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "settings/vedStoredPassword.h"

namespace {

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

void PutShortString(std::string& out, const std::string& s) {
  out += static_cast<char>(s.size());
  out += s;
}

void PutInt32(std::string& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

bool IsName(const std::string& s) {
  if (s.empty() || s.size() > 255) return false;
  for (char c : s)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return !isdigit(static_cast<unsigned char>(s[0]));
}

// Appends one property; false (with the reason) for a line it cannot take.
bool PutProperty(std::string& out, const std::string& line, std::string& why) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return why = "no '=' in the line", false;
  const std::string name = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
  if (!IsName(name)) return why = "'" + name + "' is not a property name", false;
  std::string bytes;
  PutShortString(bytes, name);
  if (value == "true" || value == "false") {
    bytes += static_cast<char>(value == "true" ? 9 : 8);
  } else if (!value.empty() && value.front() == '"') {
    if (value.size() < 2 || value.back() != '"') return why = "the text has no closing '\"'", false;
    bytes += static_cast<char>(12);
    PutInt32(bytes, static_cast<int32_t>(value.size() - 2));
    bytes += value.substr(1, value.size() - 2);
  } else {
    size_t used = 0;
    long long number = 0;
    try {
      number = std::stoll(value, &used, 10);
    } catch (...) {
      used = 0;
    }
    if (used == 0 || used != value.size() || number < INT32_MIN || number > INT32_MAX)
      return why = "'" + value + "' is neither true, false, a 32-bit number nor a quoted text", false;
    bytes += static_cast<char>(4);
    PutInt32(bytes, static_cast<int32_t>(number));
  }
  out += bytes;
  return true;
}

// Unix paths (from the build on Linux) are reached through Wine's Z: drive.
std::string HostPath(const char* path) { return path[0] == '/' ? std::string("Z:") + path : std::string(path); }

// The text of a quoted value ("" when the value is no quoted text).
std::string QuotedText(const std::string& value) {
  return value.size() >= 2 && value.front() == '"' && value.back() == '"' ? value.substr(1, value.size() - 2)
                                                                         : std::string();
}

// The password keys, each with the server and account that key it.
struct PasswordKey {
  const char* password;
  const char* server;
  const char* account;
};
const PasswordKey kPasswordKeys[] = {{"SmtpPassword", "SmtpServer", "SmtpAccount"},
                                     {"HttpPassword", "HttpServer", "HttpAccount"}};

// A "clear "..."" password value becomes its stored text; false with the
// reason when it is malformed.
bool StorePassword(std::string& line, const std::map<std::string, std::string>& values, std::string& why) {
  const size_t eq = line.find('=');
  const std::string name = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
  if (value.rfind("clear", 0) != 0) return true;
  for (const PasswordKey& key : kPasswordKeys) {
    if (name != key.password) continue;
    const std::string quoted = Trim(value.substr(5));
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
      return why = "a clear password is written clear \"text\"", false;
    auto text = [&](const char* of) {
      const auto it = values.find(of);
      return it == values.end() ? std::string() : QuotedText(it->second);
    };
    const std::string clear = QuotedText(quoted);
    line = name + " = \"" + (clear.empty() ? "" : crashreport::StoredPasswordText(clear, text(key.account), text(key.server))) + "\"";
    return true;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: settingsres <input.settings> <output.bin>\n");
    return 2;
  }
  std::ifstream in(HostPath(argv[1]), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open the file\n", argv[1]);
    return 1;
  }
  // All lines first: a password's server and account may come after it.
  std::vector<std::pair<int, std::string>> lines;
  std::map<std::string, std::string> values;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    lines.push_back({number, text});
    const size_t eq = text.find('=');
    if (eq != std::string::npos) values[Trim(text.substr(0, eq))] = Trim(text.substr(eq + 1));
  }
  std::string out = "TPF0";
  PutShortString(out, "TVedUdivez");
  PutShortString(out, "vedUdivez");
  for (auto& [number, text] : lines) {
    std::string why;
    if ((text.find('=') != std::string::npos && !StorePassword(text, values, why)) || !PutProperty(out, text, why)) {
      std::fprintf(stderr, "%s:%d: %s\n", argv[1], number, why.c_str());
      return 1;
    }
  }
  out += std::string(2, '\0');  // end of the properties, end of the children
  std::ofstream file(HostPath(argv[2]), std::ios::binary | std::ios::trunc);
  if (!file.write(out.data(), static_cast<std::streamsize>(out.size())) || !file.flush()) {
    std::fprintf(stderr, "%s: cannot write the file\n", argv[2]);
    return 1;
  }
  return 0;
}
