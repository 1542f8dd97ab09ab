// The SMTP client against an SMTP peer on the loopback that keeps the
// transcript and the received message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "net_peers.h"
#include "progress_recorder.h"
#include "smtp_peer.h"
#include "test_support.h"
#include "delivery/vedNetBase.h"
#include "delivery/vedNetwork.h"

namespace crashreport {
namespace {

using nettest::TcpPeer;
using nettest::SmtpBehaviour;
using nettest::SmtpRecord;
using nettest::ServeSmtp;
using nettest::Unstuff;

struct Session {
  SmtpRecord record;
  bool result = false;
};

Session RunSession(TMailJob job, const SmtpBehaviour& behaviour = {}) {
  Session session;
  {
    TcpPeer peer([&](SOCKET c) { ServeSmtp(c, behaviour, session.record); });
    job.server = "127.0.0.1";
    job.port = peer.port();
    session.result = SendSmtpJob(job.recipients, job);
  }
  return session;
}

std::string HeaderValue(const std::string& message, const std::string& name) {
  const size_t at = message.find("\r\n" + name + ": ");
  if (at == std::string::npos && message.rfind(name + ": ", 0) != 0) return "<missing>";
  const size_t start = (at == std::string::npos ? 0 : at + 2) + name.size() + 2;
  return message.substr(start, message.find("\r\n", start) - start);
}

TEST(SmtpSession, SendsTheReportWithAttachmentsByteForByte) {
  testsupport::TempDir dir;
  std::string bytes57, bytes58, png;
  for (int i = 0; i < 57; ++i) bytes57 += static_cast<char>(i * 7);
  bytes58 = bytes57 + '\xff';
  png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\0') + "end";
  const std::wstring files[] = {dir.file(L"a.bin"), dir.file(L"b.bin"), dir.file(L"shot.png"), dir.file(L"empty.txt")};
  ASSERT_TRUE(testsupport::WriteFileBytes(files[0], bytes57));
  ASSERT_TRUE(testsupport::WriteFileBytes(files[1], bytes58));
  ASSERT_TRUE(testsupport::WriteFileBytes(files[2], png));
  ASSERT_TRUE(testsupport::WriteFileBytes(files[3], ""));

  TMailJob job;
  job.sender = "Reporter <me@example.test>";
  job.recipients = "Dev <dev@example.test>; ops@example.test";
  job.account = "user";
  job.password = "secret";
  job.subject = "Crash in T\xe9st";
  job.body = "first line\r\n.\r\n.x\r\n..two\r\nlast";
  for (const std::wstring& f : files) job.files.push_back(testsupport::Utf8(f));
  job.sendAsNames = {"a.bin", "b.bin", "screen.png", "empty.txt"};
  job.files.push_back(testsupport::Utf8(dir.file(L"missing.bin")));
  job.sendAsNames.push_back("missing.bin");

  SmtpBehaviour behaviour;
  behaviour.splitReplies = true;
  behaviour.quitReply = "421 closing";  // the mail was taken already
  const Session s = RunSession(job, behaviour);
  EXPECT_TRUE(s.result) << LastNetworkError();

  char self[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = sizeof self;
  GetComputerNameA(self, &length);
  const std::vector<std::string> expected = {"EHLO " + std::string(self), "AUTH LOGIN", "dXNlcg==", "c2VjcmV0",
                                             "MAIL FROM:<me@example.test>", "RCPT TO:<dev@example.test>",
                                             "RCPT TO:<ops@example.test>", "DATA", "QUIT"};
  EXPECT_EQ(s.record.commands, expected);

  const std::string message = Unstuff(s.record.data);
  EXPECT_EQ(HeaderValue(message, "To"), "Dev <dev@example.test>,ops@example.test");
  EXPECT_EQ(HeaderValue(message, "From"), "Reporter <me@example.test>");
  EXPECT_EQ(HeaderValue(message, "Subject"), "=?ISO-8859-1?Q?Crash=20in=20T=E9st?=");
  EXPECT_EQ(HeaderValue(message, "MIME-Version"), "1.0");
  const std::string boundary = kMultipartBoundary;
  EXPECT_EQ(HeaderValue(message, "Content-Type"), "multipart/mixed; boundary=\"" + boundary + "\"");

  // Split at the boundary lines: the preamble, the text, the attachments.
  std::vector<std::string> parts;
  size_t at = message.find("\r\n--" + boundary + "\r\n");
  ASSERT_NE(at, std::string::npos);
  const size_t closing = message.find("--" + boundary + "--\r\n");
  ASSERT_NE(closing, std::string::npos);
  EXPECT_EQ(message.substr(closing + boundary.size() + 2), "--\r\n\r\n");  // the data ends with CR LF "." CR LF
  while (at != std::string::npos && at < closing) {
    const size_t start = at + boundary.size() + 6;
    const size_t next = message.find("--" + boundary, start);
    parts.push_back(message.substr(start, next - start));
    at = next == closing ? std::string::npos : next - 2;
  }
  ASSERT_EQ(parts.size(), 4u);  // text, 57 bytes, 58 bytes, PNG; the empty and the missing file are left out
  EXPECT_EQ(parts[0],
            "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + job.body +
                "\r\n");
  const std::pair<std::string, std::string> attached[] = {
      {"application/octet-stream; name=\"a.bin\"", bytes57},
      {"application/octet-stream; name=\"b.bin\"", bytes58},
      {"image/png; name=\"screen.png\"", png}};
  for (size_t i = 0; i < 3; ++i) {
    const std::string& part = parts[i + 1];
    EXPECT_EQ(part.substr(0, part.find("\r\n")), "Content-Type: " + attached[i].first);
    const size_t bodyAt = part.find("\r\n\r\n") + 4;
    std::string base64;
    for (size_t line = bodyAt; line < part.size();) {
      const size_t end = part.find("\r\n", line);
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - line, 76u);
      base64 += part.substr(line, end - line);
      line = end + 2;
    }
    EXPECT_EQ(crashkit::Base64DecodeString(base64), attached[i].second) << i;
  }
  EXPECT_NE(parts[1].find("\r\n\r\n" + crashkit::Base64EncodeString(bytes57) + "\r\n"), std::string::npos);
  EXPECT_EQ(crashkit::Base64EncodeString(bytes57).size(), 76u);
}

// The progress areas of one session: the look-up first when there is one,
// then the dialogue's steps, one area per attachment with bytes (three per
// 57-byte Base64 line), the end. An empty caption repeats the one before.
TEST(SmtpSession, ProgressAreasWeighTheStepsAndAttachments) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"a.bin"), std::string(57, 'a')));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"b.bin"), std::string(58, 'b')));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"empty.txt"), ""));
  nettest::ProgressRecorder progress;
  TMailJob job;
  job.progress = &progress;
  for (const wchar_t* name : {L"a.bin", L"b.bin", L"empty.txt", L"missing.bin"})
    job.files.push_back(testsupport::Utf8(dir.file(name)));
  using Areas = std::vector<std::pair<std::string, int64_t>>;
  const Areas steps = {{"ConnMsg", 100}, {"", 100}, {"", 200}, {"AuthMsg", 200}, {"SendMailMsg", 100},
                       {"", 100},        {"", 100}, {"", 100}, {"", 100},        {"SendAttMsg", 3},
                       {"SendAttMsg", 6}, {"SendFinalMsg", 500}, {"", 100}};
  EXPECT_EQ(SmtpProgressAreas(false, job), 13);
  EXPECT_EQ(progress.areas, steps);
  progress.areas.clear();
  EXPECT_EQ(SmtpProgressAreas(true, job), 14);
  Areas withLookup = {{"MxLookMsg", 500}};
  withLookup.insert(withLookup.end(), steps.begin(), steps.end());
  EXPECT_EQ(progress.areas, withLookup);
}

TEST(SmtpSession, OutcomesOfTheDialogue) {
  struct Case {
    const char* what;
    SmtpBehaviour behaviour;
    std::string sender, recipients, subject, body, account;
    bool result;
    std::string mailFrom;  // "" when no MAIL FROM may be sent
    bool data;
  };
  SmtpBehaviour noAuth;
  noAuth.offerAuth = false;
  SmtpBehaviour refused;
  refused.endOfDataReply = "554 rejected";
  const Case cases[] = {
      {"plain mail", {}, "me@x.test", "a@x.test", "s", "b", "", true, "MAIL FROM:<me@x.test>", true},
      {"account without AUTH LOGIN offer", noAuth, "me@x.test", "a@x.test", "s", "b", "user", false, "", false},
      {"message refused after DATA", refused, "me@x.test", "a@x.test", "s", "b", "", false, "MAIL FROM:<me@x.test>", true},
      {"empty subject and body is still sent", {}, "me@x.test", "a@x.test", "", "", "", true, "MAIL FROM:<me@x.test>", true},
      {"empty sender takes the first recipient", {}, "", "A <a@x.test>, b@x.test", "s", "b", "", true, "MAIL FROM:<a@x.test>", true},
      {"no recipient accepted", {}, "me@x.test", "reject@x.test", "s", "b", "", false, "MAIL FROM:<me@x.test>", false},
  };
  for (const Case& c : cases) {
    TMailJob job;
    job.sender = c.sender;
    job.recipients = c.recipients;
    job.subject = c.subject;
    job.body = c.body;
    job.account = c.account;
    const Session s = RunSession(job, c.behaviour);
    EXPECT_EQ(s.result, c.result) << c.what;
    const auto& cmds = s.record.commands;
    const bool hasMailFrom = std::find(cmds.begin(), cmds.end(), c.mailFrom) != cmds.end();
    EXPECT_TRUE(c.mailFrom.empty() ? std::none_of(cmds.begin(), cmds.end(), [](const std::string& l) { return l.rfind("MAIL", 0) == 0; })
                                   : hasMailFrom)
        << c.what;
    EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "DATA") != cmds.end(), c.data) << c.what;
    EXPECT_EQ(cmds.empty() ? "" : cmds.back(), "QUIT") << c.what;
    if (!c.result) EXPECT_FALSE(LastNetworkError().empty()) << c.what;
  }
}

TEST(SmtpSession, LineBreaksInAddressesCannotAddHeaders) {
  TMailJob job;
  job.sender = "me@x.test\r\nBcc: evil@x.test";
  job.recipients = "a@x.test\r\nX-Injected: 1";
  job.body = "b";
  const Session s = RunSession(job);
  EXPECT_TRUE(s.result) << LastNetworkError();
  EXPECT_EQ(s.record.data.find("\r\nBcc:"), std::string::npos);
  EXPECT_EQ(s.record.data.find("\r\nX-Injected:"), std::string::npos);
}

TEST(SmtpSession, NoServerListeningFailsWithAReason) {
  uint16_t port = 0;
  SOCKET closed = nettest::Listener(port);
  closesocket(closed);
  TMailJob job;
  job.server = "127.0.0.1";
  job.port = port;
  job.recipients = "a@x.test";
  EXPECT_FALSE(SendSmtpJob(job.recipients, job));
  EXPECT_NE(LastNetworkError().find("connect"), std::string::npos) << LastNetworkError();
}

// A greeting whose continuation lines never end holds the session no longer
// than a reply may take; the session fails with the reason.
TEST(SmtpSession, APeerThatNeverEndsItsReplyIsDropped) {
  for (const nettest::EndlessReply& c : nettest::kEndlessReplies) {
    TcpPeer peer([&](SOCKET s) { nettest::Babble(s, "220-" + std::string(60, 'x') + "\r\n", c.pauseMs, c.count); });
    TMailJob job;
    job.server = "127.0.0.1";
    job.port = peer.port();
    job.recipients = "a@x.test";
    const DWORD start = GetTickCount();
    EXPECT_FALSE(SendSmtpJob(job.recipients, job)) << c.what;
    std::printf("%s peer dropped after %lu ms\n", c.what, GetTickCount() - start);
    EXPECT_NE(LastNetworkError().find(c.reason), std::string::npos) << c.what << ": " << LastNetworkError();
  }
}

// Lets the stalled peer read again once the session has moved on from the
// attachment it could not send (the step's end after the part's progress).
class ReleaseAfterTheAttachment : public nettest::ProgressRecorder {
 public:
  explicit ReleaseAfterTheAttachment(nettest::StalledReader& reader) : reader_(reader) {}
  void STDMETHODCALLTYPE MoveTo(int32_t) override { ++moves_; }
  void STDMETHODCALLTYPE FinishArea() override {
    ProgressRecorder::FinishArea();
    if (moves_ > 0) reader_.Release();
  }

 private:
  nettest::StalledReader& reader_;
  int moves_ = 0;
};

// A server that stops reading after "354" while a large attachment goes out
// holds the session only as long as the send may stall; it ends failed,
// with the reason, and no QUIT is written after the broken data: the peer
// reads again once the client has given up the attachment, and what then
// still comes is the data's rest and the end of the connection.
TEST(SmtpSession, AServerThatStopsReadingEndsTheSend) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"big.bin"), nettest::BigFileBytes()));
  nettest::StalledReader stalled;
  std::vector<std::string> commands;
  std::string afterTheStall;
  bool closed = false;
  TcpPeer peer([&](SOCKET c) {
    nettest::SendAll(c, "220 peer\r\n");
    std::string in;
    while (nettest::ReadUntil(c, in, "\r\n")) {
      const std::string line = in.substr(0, in.find("\r\n"));
      in.erase(0, line.size() + 2);
      commands.push_back(line);
      if (line == "DATA") break;
      nettest::SendAll(c, line.rfind("EHLO", 0) == 0 ? "250 peer\r\n" : "250 ok\r\n");
    }
    nettest::SendAll(c, "354 go ahead\r\n");
    stalled.Hold();
    // Everything up to the end of the connection; only its end is kept.
    for (;;) {
      if (!nettest::Readable(c)) break;
      char chunk[65536];
      const int got = recv(c, chunk, sizeof chunk, 0);
      if (got <= 0) {
        closed = got == 0;
        break;
      }
      afterTheStall.append(chunk, static_cast<size_t>(got));
      if (afterTheStall.size() > 4096) afterTheStall.erase(0, afterTheStall.size() - 4096);
    }
  });
  ReleaseAfterTheAttachment progress(stalled);
  TMailJob job;
  job.server = "127.0.0.1";
  job.port = peer.port();
  job.recipients = "a@x.test";
  job.body = "b";
  job.files = {testsupport::Utf8(dir.file(L"big.bin"))};
  job.sendAsNames = {"big.bin"};
  job.progress = &progress;
  const DWORD start = GetTickCount();
  const bool sent = SendSmtpJob(job.recipients, job);
  std::printf("stalled server: the send ended after %lu ms\n", GetTickCount() - start);
  stalled.Release();
  peer.Finish();
  EXPECT_FALSE(sent);
  EXPECT_NE(LastNetworkError().find("took no data"), std::string::npos) << LastNetworkError();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "DATA");
  EXPECT_TRUE(closed);
  EXPECT_EQ(afterTheStall.find("QUIT"), std::string::npos) << afterTheStall.substr(afterTheStall.size() - 64);
  EXPECT_EQ(afterTheStall.find("\r\n.\r\n"), std::string::npos);
}

// The whole delivery is bounded, however slowly but steadily the server
// answers: with the bound made short, a session whose every reply takes
// 1.5 s ends when the bound is spent, and says so.
TEST(SmtpSession, TheDeliveryBoundEndsASlowSession) {
  SmtpBehaviour slow;
  slow.replyDelayMs = 1500;
  TMailJob job;
  job.recipients = "a@x.test";
  job.body = "b";
  Session s;
  std::string why;
  DWORD took = 0;
  {
    TcpPeer peer([&](SOCKET c) { ServeSmtp(c, slow, s.record); });
    job.server = "127.0.0.1";
    job.port = peer.port();
    const DWORD start = GetTickCount();
    const TDeliveryDeadline deadline(3);
    s.result = SendSmtpJob(job.recipients, job);
    took = GetTickCount() - start;
    why = LastNetworkError();
  }
  std::printf("a 3 s bound ended the slow session after %lu ms, after %zu commands\n", took, s.record.commands.size());
  EXPECT_FALSE(s.result);
  EXPECT_EQ(why, "the delivery took longer than 3 seconds; it was given up");
  EXPECT_EQ(std::find(s.record.commands.begin(), s.record.commands.end(), "DATA"), s.record.commands.end());
}

TEST(SmtpText, DotStuffingAndSubjectEncoding) {
  const std::pair<std::string, std::string> bodies[] = {
      {".", ".."},
      {"a\r\n.\r\nb", "a\r\n..\r\nb"},
      {".x\r\n..y", "..x\r\n...y"},
      {"a.b\r\n x.", "a.b\r\n x."},
      {"lf\n.only\rcr", "lf\r\n..only\r\ncr"},
  };
  for (const auto& [in, out] : bodies) EXPECT_EQ(DotStuff(in), out) << in;
  EXPECT_EQ(EncodeSubject("Crash report"), "=?ISO-8859-1?Q?Crash=20report?=");
  EXPECT_EQ(EncodeSubject("a=b?_\r\n"), "=?ISO-8859-1?Q?a=3Db=3F=5F=0D=0A?=");
  EXPECT_EQ(EncodeSubject(""), "=?ISO-8859-1?Q??=");
}

// The UTC time as a count of seconds.
int64_t Seconds(const SYSTEMTIME& time) {
  FILETIME file{};
  if (!SystemTimeToFileTime(&time, &file)) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32 | file.dwLowDateTime) / 10000000);
}

TEST(SmtpText, DateAndMessageId) {
  // "day month year hh:mm:ss UT": the day without a leading zero, the
  // month's English short name, no weekday; the time is now, in UTC.
  SYSTEMTIME before{}, after{};
  GetSystemTime(&before);
  before.wMilliseconds = 0;
  const std::string date = RfcDate();
  GetSystemTime(&after);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(
      date, parts, std::regex(R"(([1-9]\d?) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\d{4}) (\d\d):(\d\d):(\d\d) UT)")))
      << date;
  static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  SYSTEMTIME said{};
  said.wDay = static_cast<WORD>(std::stoi(parts[1]));
  said.wMonth = static_cast<WORD>(months.find(parts[2].str()) / 3 + 1);
  said.wYear = static_cast<WORD>(std::stoi(parts[3]));
  said.wHour = static_cast<WORD>(std::stoi(parts[4]));
  said.wMinute = static_cast<WORD>(std::stoi(parts[5]));
  said.wSecond = static_cast<WORD>(std::stoi(parts[6]));
  const int64_t at = Seconds(said);
  EXPECT_GE(at, Seconds(before)) << date;
  EXPECT_LE(at, Seconds(after)) << date;
  const std::string id = NewMessageId();
  ASSERT_EQ(id.size(), 28u) << id;
  EXPECT_EQ(id.substr(17), "@vedUdivez>");
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 1), 17u);
}

}  // namespace
}  // namespace crashreport

// Winsock for the whole program, with no proxy taken from the environment.
static ::testing::Environment* const gWinsock = ::testing::AddGlobalTestEnvironment(new nettest::WinsockEnvironment);
