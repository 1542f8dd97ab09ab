// The SMTP client: one session per call, optional AUTH LOGIN, a MIME
// multipart message with base64 attachments.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cipher/cipher.h"
#include "text/string_routines.h"
#include "vedNetBase.h"

namespace crashreport {

namespace {

constexpr int kReplyWaitSeconds = 7;
constexpr int kReplyTotalSeconds = 20;
constexpr size_t kMaxReplyBytes = 64 * 1024;
const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void Advance(TMailJob& job) {
  if (job.progress) job.progress->FinishArea();
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = sizeof name;
  return GetComputerNameA(name, &length) ? std::string(name, length) : std::string("localhost");
}

bool OffersAuthLogin(std::string line) {
  std::replace(line.begin(), line.end(), '=', ' ');
  if (!StartsWithNoCase(line, 4, "AUTH ")) return false;
  line += ' ';
  std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return static_cast<char>(toupper(c)); });
  return line.find(" LOGIN ", 4) != std::string::npos;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = strlen(suffix);
  return text.size() >= n && StartsWithNoCase(text, text.size() - n, suffix);
}

// ReadReply that also hands back the reply's lines (the failing one
// included) for a caller that judges more than the code.
bool ReadReplyLines(SOCKET socket, const std::string& code, bool* authLogin, std::vector<std::string>* lines,
                    bool* closed = nullptr) {
  // Each wait is the dialogue's 7 s; the whole reply, continuation lines
  // and all, is bounded too, so a peer that trickles lines cannot hold the
  // report.
  TReplyLimit limit(kReplyWaitSeconds, kReplyTotalSeconds, kMaxReplyBytes);
  std::string text;
  for (;;) {
    if (!limit.Receive(socket, text, 1024)) {
      if (closed) *closed = limit.Closed();
      return false;
    }
    // Judge only complete lines; the reply ends with a line whose fourth
    // character is not "-".
    size_t start = 0;
    for (;;) {
      const size_t end = text.find("\r\n", start);
      if (end == std::string::npos) break;
      const std::string line = text.substr(start, end - start);
      start = end + 2;
      if (lines) lines->push_back(line);
      if (line.size() < 3 || line.compare(0, 3, code) != 0 || (line.size() > 3 && line[3] != '-' && line[3] != ' ')) {
        SetNetworkError("expected reply " + code + ", got \"" + line + "\"");
        return false;
      }
      if (authLogin && !*authLogin && OffersAuthLogin(line)) *authLogin = true;
      if (line.size() == 3 || line[3] == ' ') {
        SetNetworkError("");
        return true;
      }
    }
    text.erase(0, start);
  }
}

bool CommandLines(SOCKET socket, const std::string& command, const std::string& code, bool* authLogin,
                  std::vector<std::string>* lines) {
  if (!command.empty() && !SendText(socket, command + "\r\n")) return false;
  return ReadReplyLines(socket, code, authLogin, lines);
}

// A reply line (after the code and its separator) that names the extension.
bool OffersExtension(const std::vector<std::string>& lines, const char* keyword) {
  for (const std::string& line : lines)
    if (StartsWithNoCase(line, 4, keyword) && (line.size() == 4 + strlen(keyword) || line[4 + strlen(keyword)] == ' '))
      return true;
  return false;
}

}  // namespace

bool ReadReply(SOCKET socket, const std::string& code, bool* authLogin) {
  return ReadReplyLines(socket, code, authLogin, nullptr);
}

bool Command(SOCKET socket, const std::string& command, const std::string& code, bool* authLogin) {
  return CommandLines(socket, command, code, authLogin, nullptr);
}

std::string RfcDate() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  char text[40];
  snprintf(text, sizeof text, "%u %s %u %02u:%02u:%02u UT", t.wDay, kMonths[(t.wMonth + 11) % 12], t.wYear, t.wHour,
           t.wMinute, t.wSecond);
  return text;
}

std::string NewMessageId() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  char text[20];
  snprintf(text, sizeof text, "%08lx%08lx", ft.dwHighDateTime, ft.dwLowDateTime);
  return std::string("<") + text + "@vedUdivez>";
}

std::string DotStuff(const std::string& body) {
  std::string out;
  out.reserve(body.size() + body.size() / 32 + 2);
  bool lineStart = true;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      // A lone CR or LF is a line end as well: SMTP text has only CR LF.
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      out += "\r\n";
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = false;
  }
  return out;
}

std::string EncodeSubject(const std::string& subject) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "=?ISO-8859-1?Q?";
  for (unsigned char c : subject) {
    if (isalnum(c) && c < 128) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "?=";
}

int SmtpProgressAreas(bool withLookup, TMailJob& job) {
  if (!job.progress) return 0;
  int count = 0;
  auto add = [&](const char* caption, int64_t weight) {
    job.progress->AppendArea(caption, weight);
    ++count;
  };
  if (withLookup) add("MxLookMsg", 500);
  add("ConnMsg", 100);
  add("", 100);
  add("", 200);
  add("AuthMsg", 200);
  add("SendMailMsg", 100);
  for (int i = 0; i < 4; ++i) add("", 100);
  for (const std::string& file : job.files) {
    const int64_t size = FileSizeOf(file);
    if (size > 0) add("SendAttMsg", (size + 56) / 57 * 3);
  }
  add("SendFinalMsg", 500);
  add("", 100);
  return count;
}

bool SendAttachmentPart(SOCKET socket, const std::string& file, const std::string& sendAs, TMailJob& job) {
  int64_t fileSize = 0;
  HANDLE h = OpenSharedRead(file, fileSize);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  if (fileSize > 0) {
    const std::string type = EndsWithNoCase(file, ".png") ? "image/png" : "application/octet-stream";
    const std::string name = OneLine(sendAs);
    std::string out = std::string("--") + kMultipartBoundary + "\r\nContent-Type: " + type + "; name=\"" + name +
                      "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
                      "\"\r\n\r\n";
    int64_t done = 0;
    while (ok && done < fileSize) {
      unsigned char piece[57];
      const DWORD want = static_cast<DWORD>(std::min<int64_t>(sizeof piece, fileSize - done));
      DWORD got = 0;
      if (!ReadFile(h, piece, want, &got, nullptr) || got != want) {
        SetNetworkError("ReadFile(" + file + ") failed: " + crashkit::ErrorCodeToText(GetLastError()));
        out += "\r\n";
        SendText(socket, out);
        ok = false;
        break;
      }
      out += crashkit::Base64EncodeBuffer(piece, static_cast<int>(got));
      out += "\r\n";
      done += got;
      if (out.size() >= 4096 || done == fileSize) {
        ok = SendText(socket, out);
        out.clear();
        if (job.progress) job.progress->MoveTo(static_cast<int32_t>(done * 1000 / fileSize));
      }
    }
  }
  CloseHandle(h);
  if (ok && fileSize > 0) Advance(job);
  return ok;
}

namespace {

// Reads the server's greeting; true on 220. Otherwise the reason names the
// host, and tryNext says whether another exchanger may still take the mail:
// it may after a 4xx greeting, silence or a connection closed before the
// greeting (the attempt failed), not after a 5xx or garbled greeting.
bool ReadGreeting(SOCKET s, const std::string& target, bool& tryNext) {
  std::vector<std::string> lines;
  bool closed = false;
  if (ReadReplyLines(s, "220", nullptr, &lines, &closed)) return true;
  if (!lines.empty()) {
    tryNext = !lines.back().empty() && lines.back()[0] == '4';
    SetNetworkError(target + " greeted with \"" + lines.back() + "\"");
  } else {
    tryNext = true;
    SetNetworkError(closed ? target + " closed the connection before its greeting"
                           : "no greeting from " + target + ": " + LastNetworkError());
  }
  return false;
}

// The reason when no exchanger took the session: each tried one's, and the
// ones left untried beyond the limit or after a final refusal.
std::string NoExchangerReason(const std::vector<std::string>& reasons, const std::vector<std::string>& hosts) {
  std::string why;
  for (const std::string& reason : reasons) why += (why.empty() ? "" : "; ") + reason;
  if (reasons.size() > 1) why = "no mail exchanger could be reached: " + why;
  if (hosts.size() > reasons.size()) {
    const size_t left = hosts.size() - reasons.size();
    std::string names;
    for (size_t i = reasons.size(); i < hosts.size(); ++i) names += (names.empty() ? "" : ", ") + hosts[i];
    why += left == 1 ? "; the other exchanger was not tried (" + names + ")"
                     : "; the other " + std::to_string(left) + " exchangers were not tried (" + names + ")";
  }
  return why;
}

// Opens the session: connected and greeted by the job's server or, without
// one, by the first of the recipient's mail exchangers (by preference, at
// most kMaxMailExchangers) that answers with 220. An exchanger without an
// address, that takes no connection, greets with 4xx, stays silent or hangs
// up is a failed attempt: the next one is tried. INVALID_SOCKET with the
// reason (the look-up's, or each exchanger's) when none opened a session.
SOCKET OpenSession(const std::string& recipients, TMailJob& job) {
  if (!job.server.empty()) {
    SOCKET s = ConnectSmtp(job.server, job.port);
    Advance(job);
    if (s == INVALID_SOCKET) return s;
    Advance(job);
    if (!ReadReply(s, "220", nullptr)) {
      closesocket(s);
      return INVALID_SOCKET;
    }
    return s;
  }
  const std::vector<std::string> hosts = job.dnsServers.empty()
                                             ? FindMailHosts(recipients)
                                             : FindMailHostsWith(recipients, job.dnsServers, {});
  Advance(job);
  std::vector<std::string> reasons;
  for (const std::string& host : hosts) {
    if (reasons.size() == kMaxMailExchangers) break;
    SOCKET s = ConnectSmtp(host, job.port);
    bool tryNext = true;
    if (s != INVALID_SOCKET) {
      if (ReadGreeting(s, host + ":" + std::to_string(job.port), tryNext)) {
        job.server = host;
        Advance(job);
        Advance(job);
        return s;
      }
      closesocket(s);
    }
    reasons.push_back(LastNetworkError());
    if (!tryNext) break;
  }
  if (!hosts.empty()) SetNetworkError(NoExchangerReason(reasons, hosts));
  Advance(job);
  return INVALID_SOCKET;
}

}  // namespace

bool SendSmtpJob(const std::string& recipients, TMailJob& job) {
  SOCKET s = OpenSession(recipients, job);
  if (s == INVALID_SOCKET) return false;
  const std::string self = ComputerName();
  bool authLogin = false;
  std::vector<std::string> greeting;
  bool ok = CommandLines(s, "EHLO " + self, "250", &authLogin, &greeting) ||
            Command(s, "HELO " + self, "250", nullptr);
  Advance(job);

  std::string list = recipients;
  const int count = CountAddresses(list);
  std::string sender = OneLine(job.sender);
  if (sender.empty() && count > 0) sender = crashkit::GetField(list, 1, ',');
  if (ok && (!job.account.empty() || !job.password.empty())) {
    if (!authLogin) {
      // A server may name AUTH only after STARTTLS, or not at all: its
      // answer to EHLO does not tell which, so only what it offered is said.
      SetNetworkError(OffersExtension(greeting, "STARTTLS")
                          ? "the server offers no AUTH LOGIN on an unencrypted connection (it offers STARTTLS, "
                            "which this program does not use)"
                          : "the server does not offer AUTH LOGIN");
      ok = false;
    } else {
      ok = Command(s, "AUTH LOGIN", "334", nullptr) &&
           Command(s, crashkit::Base64EncodeString(job.account), "334", nullptr) &&
           Command(s, crashkit::Base64EncodeString(job.password), "235", nullptr);
    }
  }
  if (ok) {
    Advance(job);
    ok = Command(s, "MAIL FROM:" + AngleAddress(sender, false), "250", nullptr);
  }
  if (ok) {
    Advance(job);
    int accepted = 0;
    std::string refusals;
    for (int i = 0; i < count; ++i) {
      const std::string to = AngleAddress(OneLine(crashkit::GetField(list, i + 1, ',')), false);
      std::vector<std::string> reply;
      if (CommandLines(s, "RCPT TO:" + to, "250", nullptr, &reply)) {
        ++accepted;
        continue;
      }
      // The server's own words, or why none came.
      const std::string why = reply.empty() ? LastNetworkError() : "\"" + reply.back() + "\"";
      refusals += (refusals.empty() ? "" : "; ") + to + ": " + why;
    }
    ok = accepted > 0;
    if (!ok) SetNetworkError("no recipient was accepted (" + refusals + ")");
    Advance(job);
  }
  bool delivered = false;
  bool dataBroken = false;
  if (ok && Command(s, "DATA", "354", nullptr)) {
    Advance(job);
    bool anyFile = false;
    for (const std::string& file : job.files)
      if (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) anyFile = true;
    std::string head = "To: " + OneLine(AngleAddress(list, true)) + "\r\nFrom: " + AngleAddress(sender, true) +
                       "\r\nSubject: " + EncodeSubject(job.subject) + "\r\nDate: " + RfcDate() +
                       "\r\nMessage-ID: " + NewMessageId() + "\r\n";
    const std::string body = DotStuff(job.body);
    if (anyFile) {
      head += std::string("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"") + kMultipartBoundary +
              "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--" + kMultipartBoundary +
              "\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
              body + "\r\n";
    } else {
      head += "\r\n" + body;
    }
    bool sent = SendText(s, head);
    Advance(job);
    if (anyFile) {
      for (size_t i = 0; sent && i < job.files.size(); ++i) {
        if (GetFileAttributesA(job.files[i].c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        const std::string& as = i < job.sendAsNames.size() ? job.sendAsNames[i] : job.files[i];
        sent = SendAttachmentPart(s, job.files[i], as, job);
      }
      if (sent) sent = SendText(s, std::string("--") + kMultipartBoundary + "--\r\n");
    }
    if (sent) {
      delivered = Command(s, "\r\n.", "250", nullptr);
    } else {
      // A failed part leaves the data unterminated: the session is abandoned
      // rather than ending a broken message with "." (or a QUIT the server
      // would take as data, to a server that may have stopped reading).
      dataBroken = true;
    }
    Advance(job);
  }
  if (!dataBroken) {
    // The message counts once the server took it; QUIT's reply changes nothing.
    const std::string why = LastNetworkError();
    Command(s, "QUIT", "221", nullptr);
    SetNetworkError(delivered ? "" : why);
  }
  Advance(job);
  closesocket(s);
  return delivered;
}

bool SendSmtpMail(TMailJob& job) {
  std::string list = job.recipients;
  const int count = CountAddresses(list);
  if (!job.server.empty()) {
    SmtpProgressAreas(false, job);
    return SendSmtpJob(list, job);
  }
  int perRecipient = 0;
  for (int i = 0; i < count; ++i) perRecipient = SmtpProgressAreas(true, job);
  bool any = false;
  for (int i = 0; i < count; ++i) {
    job.server.clear();
    if (SendSmtpJob(crashkit::GetField(list, i + 1, ','), job)) any = true;
    if (job.progress) job.progress->SelectArea((i + 1) * perRecipient);
  }
  job.server.clear();
  return any;
}

}  // namespace crashreport
