// Delivery over the network against peers on the loopback: the channel
// dispatch (SMTP through a server, SMTP to the exchanger a DNS responder
// names, HTTP upload), whole deliveries from the settings, and where the
// upload's redirects lead.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "delivery_fixture.h"
#include "dns_records.h"
#include "cipher/cipher.h"
#include "http_peer.h"
#include "net_peers.h"
#include "smtp_peer.h"
#include "base/vedBase.h"
#include "delivery/vedDelivery.h"
#include "delivery/vedNetBase.h"
#include "report/vedFields.h"
#include "catching/vedCatch.h"
#include "report/vedException.h"
#include "settings/vedStoredPassword.h"

namespace crashreport {
namespace {

using deliverytest::kReport;
using deliverytest::QuietSettings;
using nettest::TcpPeer;

using deliverytest::Be16;
using deliverytest::Labels;
using deliverytest::MxRecord;

// Answers MX questions by the name asked about; "nowhere.invalid" has no
// address, nothing listens on 127.0.0.2, the tests' peers are on 127.0.0.1.
class MxResponder {
 public:
  MxResponder() : socket_(nettest::Listener(port_, SOCK_DGRAM)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        std::string q;
        sockaddr_in from{};
        if (!deliverytest::ReceiveQuestion(socket_, q, from)) continue;
        size_t end = 12;
        while (end < q.size() && q[end]) end += static_cast<unsigned char>(q[end]) + 1;
        const std::string name = q.substr(12, end + 1 - 12);
        const auto reply = [&](int code, int answers, const std::string& records) {
          deliverytest::SendAnswer(socket_, q, from, code, answers, records);
        };
        // "via-N.test": the first exchanger is 127.0.0.N, the next the peer.
        const char via = name.size() == 12 && name.compare(0, 5, Labels("via-2.test"), 0, 5) == 0 ? name[5] : 0;
        if (via >= '2' && via <= '9') {
          reply(0, 2, MxRecord(20, "127.0.0.1") + MxRecord(10, std::string("127.0.0.") + via));
        } else if (name == Labels("mx.test")) {
          reply(0, 2, MxRecord(20, "nowhere.invalid") + MxRecord(10, "127.0.0.1"));
        } else if (name == Labels("backup.test")) {
          reply(0, 2, MxRecord(20, "127.0.0.1") + MxRecord(10, "nowhere.invalid"));
        } else if (name == Labels("unreachable.test")) {
          reply(0, 2, MxRecord(10, "nowhere.invalid") + MxRecord(20, "127.0.0.2"));
        } else if (name == Labels("many.test")) {
          // Four exchangers: the three most preferred take no connection.
          reply(0, 4,
                MxRecord(40, "127.0.0.1") + MxRecord(10, "127.0.0.2") + MxRecord(30, "127.0.0.8") +
                    MxRecord(20, "127.0.0.7"));
        } else if (name == Labels("nullmx.test")) {
          reply(0, 1, MxRecord(0, ""));
        } else if (name == Labels("refused.test")) {
          reply(5, 0, "");
        } else if (name == Labels("nomx.test")) {
          reply(0, 0, "");
        } else if (name == Labels("servfail.test")) {
          reply(2, 0, "");
        } else if (name == Labels("loop.test")) {
          // The exchanger's name points at itself.
          const size_t at = q.size() + 12 + 2;
          reply(0, 1,
                std::string("\xc0\x0c") + Be16(15) + Be16(1) + std::string("\0\0\x0e\x10", 4) + Be16(4) + Be16(10) +
                    "\xc0" + std::string(1, static_cast<char>(at)));
        } else if (name == Labels("cut.test")) {
          reply(0, 1, MxRecord(10, "127.0.0.1").substr(0, 14));  // the record ends inside its data
        } else if (name != Labels("silent.test")) {
          reply(3, 0, "");
        }
      }
    });
  }
  ~MxResponder() {
    stop_ = true;
    thread_.join();
    closesocket(socket_);
  }
  uint16_t port() const { return port_; }

 private:
  uint16_t port_ = 0;
  SOCKET socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Connects to a waiting peer and hangs up.
void WakePeer(uint16_t port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
  closesocket(s);
}

// The decoded content of a mail's attachment of that file name, or "<none>".
std::string MailAttachment(const std::string& message, const std::string& name) {
  const size_t at = message.find("filename=\"" + name + "\"\r\n\r\n");
  if (at == std::string::npos) return "<none>";
  const size_t start = message.find("\r\n\r\n", at) + 4;
  const size_t end = message.find(std::string("--") + kMultipartBoundary, start);
  std::string base64;
  for (char c : message.substr(start, end - start))
    if (c != '\r' && c != '\n') base64 += c;
  return crashkit::Base64DecodeString(base64);
}

// A password written in clear in the settings file is stored enciphered in
// the program (the stored text is fixed by the cipher's keys: programs
// already shipped hold such texts) and reaches the server in clear. First
// here: later tests change the settings.
TEST(DeliveryNetwork, ADeployersClearPasswordReachesTheServer) {
  EXPECT_EQ(StoredPasswordText("s3cret:pass", "deployer", "127.0.0.1"), "Nab9LKvIa0dbmlevmQwww9ZJPVKuTWXH");
  EXPECT_EQ(DecipherStoredPassword(crashkit::Base64DecodeString("Nab9LKvIa0dbmlevmQwww9ZJPVKuTWXH"), "deployer",
                                   "127.0.0.1"),
            "s3cret:pass");
  NVRef<IMEModuleSettings> s = QuietSettings();
  EXPECT_EQ(s->SmtpPassword(), "s3cret:pass");
  nettest::SmtpRecord mail;
  int result = 0;
  {
    TcpPeer peer([&](SOCKET c) { nettest::ServeSmtp(c, {}, mail); });
    ASSERT_TRUE(s->SetMailAsSmtpClient(true) && s->SetSmtpPort(peer.port()) && s->SetMailAddr("dev@example.test"));
    result = DeliverReportResult(kReport, nullptr, nullptr, true, false, s.get(), false, nullptr);
    peer.Finish();
  }
  EXPECT_EQ(result, kDeliverySent) << LastNetworkError();
  ASSERT_GE(mail.commands.size(), 4u);
  EXPECT_EQ(mail.commands[1], "AUTH LOGIN");
  EXPECT_EQ(crashkit::Base64DecodeString(mail.commands[2]), "deployer");
  EXPECT_EQ(crashkit::Base64DecodeString(mail.commands[3]), "s3cret:pass");
}

TEST(DeliveryNetwork, DispatchesToTheChannelOfTheSettings) {
  testsupport::TempDir dir;
  const std::string file = testsupport::Utf8(dir.file(L"report.txt"));
  ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"report.txt"), kReport));
  const TAttachmentArrays arrays{{file}, {"bugreport.txt"}, {"BugReport"}};
  MxResponder dns;

  enum Peer { smtpPeer, httpPeer };
  const struct Case {
    const char* what;
    TNetworkChannel channel;
    Peer peer;
    const char* server;  // "PEER": the peer's address
    const char* recipients;
    bool sent;
  } cases[] = {
      {"SMTP through the server", TNetworkChannel::smtpClient, smtpPeer, "127.0.0.1", "dev@example.test", true},
      {"SMTP to the preferred exchanger", TNetworkChannel::smtpServer, smtpPeer, "", "Dev <dev@mx.test>", true},
      {"no exchanger for the domain", TNetworkChannel::smtpServer, smtpPeer, "", "dev@nx.test", false},
      {"HTTP upload", TNetworkChannel::http, httpPeer, "http://127.0.0.1:PORT/upload", "dev@example.test", true},
      {"SMTP without a server", TNetworkChannel::smtpClient, smtpPeer, "", "dev@example.test", false},
      {"SMTP without recipients", TNetworkChannel::smtpClient, smtpPeer, "127.0.0.1", "", false},
      {"HTTP without an address", TNetworkChannel::http, httpPeer, "", "dev@example.test", false},
      {"no channel", TNetworkChannel::none, smtpPeer, "127.0.0.1", "dev@example.test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nettest::SmtpRecord mail;
    nettest::Post post;
    bool connected = false;
    bool sent = false;
    NVRef<IMEFields> fields = CreateFieldList(nullptr, nullptr, true);
    fields->PutContent("MailFrom", "me@example.test");
    {
      TcpPeer peer([&](SOCKET s) {
        if (c.peer == smtpPeer)
          nettest::ServeSmtp(s, {}, mail);
        else
          nettest::ServeHttp(s, {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, post);
      });
      TNetworkSend send;
      send.channel = c.channel;
      send.server = c.server;
      const size_t portAt = send.server.find("PORT");
      if (portAt != std::string::npos) send.server.replace(portAt, 4, std::to_string(peer.port()));
      send.port = peer.port();
      send.sender = "me@example.test";
      send.recipients = c.recipients;
      send.subject = "subject";
      send.body = "body";
      send.fields = fields.get();
      send.attachments = &arrays;
      send.dnsServers = {{"127.0.0.1", dns.port()}};
      sent = SendNetwork(send);
      if (!sent) {
        EXPECT_FALSE(LastNetworkError().empty());
      }
      // A peer nobody called is let go at once.
      if (!sent) WakePeer(peer.port());
      connected = peer.Finish();
    }
    EXPECT_EQ(sent, c.sent) << LastNetworkError();
    if (!c.sent) continue;
    EXPECT_TRUE(connected);
    if (c.peer == smtpPeer) {
      EXPECT_EQ(mail.commands.at(1), "MAIL FROM:<me@example.test>");
      EXPECT_EQ(mail.commands.at(2), c.channel == TNetworkChannel::smtpServer ? "RCPT TO:<dev@mx.test>"
                                                                                 : "RCPT TO:<dev@example.test>");
      EXPECT_EQ(MailAttachment(nettest::Unstuff(mail.data), "bugreport.txt"), kReport);
    } else {
      EXPECT_EQ(post.head.substr(0, post.head.find("\r\n")), "POST /upload HTTP/1.1");
      const auto parts = nettest::FormParts(post.body);
      EXPECT_EQ(parts.at("MailFrom").second, "me@example.test");
      EXPECT_EQ(parts.at("BugReport"), std::make_pair(std::string("bugreport.txt"), kReport));
    }
  }
}

// Mails "body" to the recipient's exchangers, which the responder names, at
// the port given; false with the reason when it was not sent.
bool MailToExchangers(const std::string& recipient, uint16_t port, const MxResponder& dns, std::string& why) {
  TNetworkSend send;
  send.channel = TNetworkChannel::smtpServer;
  send.port = port;
  send.sender = "me@example.test";
  send.recipients = recipient;
  send.body = "body";
  send.dnsServers = {{"127.0.0.1", dns.port()}};
  const bool sent = SendNetwork(send);
  why = LastNetworkError();
  return sent;
}

// Sent to the recipient's exchanger: a look-up that finds none says why in
// words the user can act on; exchangers are tried by preference, the next
// one when one has no address or takes no connection, and when none can be
// reached each one's reason is told.
TEST(DeliveryNetwork, TheExchangersAreTriedByPreferenceAndEveryFailureSaysWhy) {
  MxResponder dns;
  const struct Case {
    const char* recipient;
    bool sent;
    const char* reason;  // the start of it for the unreachable exchangers
  } cases[] = {
      {"dev@backup.test", true, ""},
      {"dev@nx.test", false, "the domain nx.test does not exist"},
      {"dev@nomx.test", false, "nomx.test has no mail exchanger"},
      {"dev@servfail.test", false, "the name server could not look up servfail.test (server failure)"},
      {"dev@loop.test", false, "the name server's answer for loop.test could not be read"},
      {"dev@cut.test", false, "the name server's answer for cut.test could not be read"},
      {"dev@silent.test", false, "the name server did not answer within 5 seconds"},
      {"dev@host.a.nx.test", false, "the domain host.a.nx.test does not exist; the domain a.nx.test does not exist"},
      {"dev@unreachable.test", false, "no mail exchanger could be reached: gethostbyname(nowhere.invalid) failed: "},
      {"dev@refused.test", false, "the name server refused to look up refused.test"},
      {"dev@nullmx.test", false, "the domain nullmx.test takes no mail (its mail exchanger is \".\", a null MX)"},
      {"dev@many.test", false, "no mail exchanger could be reached: connect(127.0.0.2:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipient);
    nettest::SmtpRecord mail;
    bool sent = false;
    std::string why;
    uint16_t port = 0;
    {
      TcpPeer peer([&](SOCKET s) { nettest::ServeSmtp(s, {}, mail); });
      port = peer.port();
      sent = MailToExchangers(c.recipient, peer.port(), dns, why);
      if (!sent) WakePeer(peer.port());
      peer.Finish();
    }
    EXPECT_EQ(sent, c.sent) << why;
    if (sent != c.sent) continue;
    if (c.sent) {
      ASSERT_GT(mail.commands.size(), 2u);
      EXPECT_EQ(mail.commands[2], std::string("RCPT TO:<") + c.recipient + ">");
      EXPECT_EQ(nettest::Unstuff(mail.data).substr(nettest::Unstuff(mail.data).find("\r\n\r\n")), "\r\n\r\nbody\r\n");
    } else if (std::string(c.recipient) == "dev@unreachable.test") {
      std::printf("no exchanger reached: %s\n", why.c_str());
      EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
      EXPECT_NE(why.find("; connect(127.0.0.2:" + std::to_string(port) + ") failed: "), std::string::npos) << why;
    } else if (std::string(c.recipient) == "dev@many.test") {
      // Three exchangers by preference are tried; the fourth, which would
      // have taken the mail, is named as not tried.
      std::printf("more exchangers than are tried: %s\n", why.c_str());
      EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
      const size_t seven = why.find("; connect(127.0.0.7:"), eight = why.find("; connect(127.0.0.8:");
      EXPECT_TRUE(seven != std::string::npos && eight != std::string::npos && seven < eight) << why;
      const std::string untried = "; the other exchanger was not tried (127.0.0.1)";
      EXPECT_TRUE(why.size() > untried.size() && why.compare(why.size() - untried.size(), untried.size(), untried) == 0)
          << why;
      EXPECT_TRUE(mail.commands.empty());
    } else {
      EXPECT_EQ(why, c.reason);
    }
  }
}

// A listener on the loopback address given, at the port given.
SOCKET ListenerAt(const char* address, uint16_t port, int backlog) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = inet_addr(address);
  a.sin_port = htons(port);
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address << ": " << WSAGetLastError();
  EXPECT_EQ(listen(s, backlog), 0) << WSAGetLastError();
  return s;
}

// A listener whose queue is full and that accepts nobody: a further connect
// to it gets no answer at all.
class FullListener {
 public:
  FullListener(const char* address, uint16_t port) : listener_(ListenerAt(address, port, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr(address);
    to.sin_port = htons(port);
    for (SOCKET& filler : fillers_) {
      filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      u_long nonBlocking = 1;
      ioctlsocket(filler, FIONBIO, &nonBlocking);
      connect(filler, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    Sleep(200);
  }
  ~FullListener() {
    for (SOCKET filler : fillers_) closesocket(filler);
    closesocket(listener_);
  }

 private:
  SOCKET listener_;
  SOCKET fillers_[3];
};

// An exchanger at a loopback address that serves one session with the
// handler (at a port of its own when port is 0), waiting long enough for a
// client that first waits out an unanswered connection; counts who came.
class Exchanger {
 public:
  Exchanger(const char* address, uint16_t port, std::function<void(SOCKET)> handler)
      : listener_(ListenerAt(address, port, 4)) {
    sockaddr_in a{};
    int length = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, handler] {
      if (!nettest::Readable(listener_, 40)) return;
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      ++connections;
      handler(c);
      closesocket(c);
    });
  }
  ~Exchanger() {
    thread_.join();
    closesocket(listener_);
  }
  uint16_t port() const { return port_; }
  std::atomic<int> connections{0};

 private:
  SOCKET listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

// The first exchanger by preference fails in one of the ways an attempt can
// fail; the next one takes the mail. With a 4xx greeting or a connection
// closed before the greeting the attempt failed as much as with a refused
// or unanswered connection.
TEST(DeliveryNetwork, TheFirstExchangerFailsInThisWayTheNextTakesTheMail) {
  MxResponder dns;
  enum Failure { refused, connectTimedOut, greeting421, closedBeforeGreeting, silentGreeting };
  const struct Case {
    const char* what;
    Failure failure;
    const char* first;  // the first exchanger's address
  } cases[] = {
      {"refused", refused, "127.0.0.2"},
      {"timed out", connectTimedOut, "127.0.0.4"},
      {"421 greeting", greeting421, "127.0.0.3"},
      {"closed before the greeting", closedBeforeGreeting, "127.0.0.5"},
      {"no greeting", silentGreeting, "127.0.0.6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nettest::SmtpRecord mail;
    bool sent = false;
    std::string why;
    int firstCalls = -1;
    {
      Exchanger peer("127.0.0.1", 0, [&](SOCKET s) { nettest::ServeSmtp(s, {}, mail); });
      std::unique_ptr<FullListener> full;
      std::unique_ptr<Exchanger> first;
      if (c.failure == connectTimedOut) full = std::make_unique<FullListener>(c.first, peer.port());
      if (c.failure == greeting421)
        first = std::make_unique<Exchanger>(c.first, peer.port(), [](SOCKET s) {
          nettest::SendAll(s, "421 4.3.2 Service not available, closing transmission channel\r\n");
        });
      if (c.failure == closedBeforeGreeting)
        first = std::make_unique<Exchanger>(c.first, peer.port(), [](SOCKET) {});
      if (c.failure == silentGreeting)
        first = std::make_unique<Exchanger>(c.first, peer.port(), [](SOCKET s) {
          std::string in;
          nettest::ReadUntil(s, in, "\n");  // until the client hangs up
        });
      sent = MailToExchangers(std::string("dev@via-") + c.first[8] + ".test", peer.port(), dns, why);
      if (!sent) WakePeer(peer.port());
      // The attempt is over once the send went on to the next exchanger.
      if (first) firstCalls = first->connections;
    }
    EXPECT_TRUE(sent) << why;
    if (mail.commands.size() > 2)
      EXPECT_EQ(mail.commands[2], std::string("RCPT TO:<dev@via-") + c.first[8] + ".test>");
    else
      ADD_FAILURE() << "the next exchanger got no mail";
    if (firstCalls >= 0) {
      EXPECT_EQ(firstCalls, 1);
    }
  }
}

// A connection that runs past the delivery's time is given up with words
// that say so, not as a server's silence.
TEST(DeliveryNetwork, AConnectionPastTheDeliveryDeadlineSaysSo) {
  uint16_t port = 0;
  const SOCKET probe = nettest::Listener(port);
  closesocket(probe);
  const FullListener full("127.0.0.4", port);
  const TDeliveryDeadline deadline(2);
  EXPECT_EQ(ConnectSmtp("127.0.0.4", port), INVALID_SOCKET);
  EXPECT_EQ(LastNetworkError(), "the delivery took longer than 2 seconds; it was given up");
}

// A crash report sent by the settings alone: SMTP through the server with
// the report copy and the screenshot attached, and the sender made from the
// first of two recipients.
TEST(DeliveryNetwork, AReportReachesTheMailPeerWithItsAttachments) {
  testsupport::TempDir dir;
  NVRef<IMEModuleSettings> s = QuietSettings();
  nettest::SmtpRecord mail;
  int result = 0;
  std::string expectedPng;
  {
    TcpPeer peer([&](SOCKET c) { nettest::ServeSmtp(c, {}, mail); });
    ASSERT_TRUE(s->SetMailAsSmtpClient(true) && s->SetSmtpServer("127.0.0.1") && s->SetSmtpPort(peer.port()) &&
                s->SetSmtpAccount("") && s->SetSmtpPassword("") && s->SetAttachBugRep(true) &&
                s->SetMailAddr("dev@example.test; Ops <ops@example.test>") &&
                s->SetBugRepFile(testsupport::Utf8(dir.file(L"bugreport.txt"))) && s->SetScrShotDepth(8));
    NVRef<crashkit::TINVBitmap> shot = crashkit::TINVBitmap::Create(16, 9);
    for (size_t i = 0; i < shot->PixelCount(); ++i) shot->Pixels()[i] = static_cast<uint32_t>(i * 0x030507);
    ASSERT_TRUE(shot->SaveAsPng(testsupport::Utf8(dir.file(L"expected.png")), ScreenshotSizeClass(8)));
    expectedPng = testsupport::ReadFileBytes(dir.file(L"expected.png"));
    ASSERT_GT(expectedPng.size(), 8u);
    result = DeliverReportResult(kReport, shot.get(), nullptr, true, false, s.get(), false, nullptr);
    peer.Finish();
  }
  EXPECT_EQ(result, kDeliverySent) << LastNetworkError();
  const std::vector<std::string> commands(mail.commands.begin() + 1, mail.commands.end());
  EXPECT_EQ(commands, (std::vector<std::string>{"MAIL FROM:<dev@example.test>", "RCPT TO:<dev@example.test>",
                                                "RCPT TO:<ops@example.test>", "DATA", "QUIT"}));
  const std::string message = nettest::Unstuff(mail.data);
  EXPECT_NE(message.find("\r\nFrom: vedUdivez <dev@example.test>\r\n"), std::string::npos);
  EXPECT_NE(message.find("\r\nSubject: =?ISO-8859-1?Q?Crash=3A=20ETestFailure?=\r\n"), std::string::npos);
  EXPECT_NE(message.find("\r\n\r\nSee the report of Caf\xe9 & more? 100% #1+1\r\n"), std::string::npos);
  // The attachments arrive byte for byte: the report as the report file
  // holds it, the screenshot as the PNG of that bitmap.
  EXPECT_TRUE(MailAttachment(message, "bugreport.txt") == kReport + std::string("\r\n\r\n"));
  EXPECT_TRUE(MailAttachment(message, "screenshot.png") == expectedPng);
  // Sent by the network: the temporary screenshot is gone.
  EXPECT_FALSE(deliverytest::FileThere(TempFolder() + "screenShot.png"));
}

// The upload gets the delivery's fields besides the settings' extra fields.
TEST(DeliveryNetwork, TheUploadCarriesTheMailFieldsAndTheExtraFields) {
  NVRef<IMEModuleSettings> s = QuietSettings();
  s->ExtraFields()->PutContent("Version", "1.0");
  nettest::Post post;
  int result = 0;
  {
    TcpPeer peer([&](SOCKET c) { nettest::ServeHttp(c, {"HTTP/1.1 200 OK\r\n\r\n"}, post); });
    ASSERT_TRUE(s->SetUploadViaHttp(true) && s->SetHttpServer("127.0.0.1/crash") && s->SetHttpPort(peer.port()) &&
                s->SetHttpAccount("") && s->SetHttpPassword(""));
    result = DeliverReportResult(kReport, nullptr, nullptr, true, false, s.get(), false, nullptr);
    peer.Finish();
  }
  EXPECT_EQ(result, kDeliverySent) << LastNetworkError();
  const auto parts = nettest::FormParts(post.body);
  const std::map<std::string, std::string> expected = {
      {"Version", "1.0"},
      {"MailFrom", "vedUdivez <dev@example.test>"},
      {"MailSubject", "Crash: ETestFailure"},
      {"MailBody", "See the report of Caf\xe9 & more? 100% #1+1"},
      {"MailAddr", "Dev <dev@example.test>; ops@example.test"}};
  for (const auto& [name, content] : expected) {
    ASSERT_EQ(parts.count(name), 1u) << name;
    EXPECT_EQ(parts.at(name).second, content) << name;
  }
  s->ExtraFields()->RemoveName("Version");
}

// A redirect after the upload opens a web address with the program the
// prefix has registered for "http"; a file path chosen by the server is not
// opened (here the path is the recorder itself, which would tell).
TEST(HttpRedirect, AWebAddressGoesToTheRegisteredProgramAFilePathNowhere) {
  testsupport::TempDir dir;
  deliverytest::RegisteredRecorder http("http");
  auto upload = [&](const std::string& location) {
    nettest::Post post;
    TcpPeer peer([&](SOCKET c) {
      nettest::ServeHttp(c, {"HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n"}, post);
    });
    TNetworkSend send;
    send.channel = TNetworkChannel::http;
    send.server = "127.0.0.1/crash";
    send.port = peer.port();
    const bool sent = SendNetwork(send);
    peer.Finish();
    return sent;
  };
  const std::string fileRecord = deliverytest::NewRecordFile(dir, L"file.txt");
  EXPECT_TRUE(upload(deliverytest::RecorderPath()));
  const std::string webRecord = deliverytest::NewRecordFile(dir, L"web.txt");
  EXPECT_TRUE(upload("http://127.0.0.1:9/thanks?id=7"));
  ASSERT_TRUE(deliverytest::WaitForRecordersToEnd());
  const std::string line = deliverytest::WaitForFile(webRecord);
  EXPECT_NE(line.find("\"http://127.0.0.1:9/thanks?id=7\""), std::string::npos) << line;
  EXPECT_FALSE(deliverytest::FileThere(fileRecord));
}

// A mail peer that holds its answer to the end of the data for a while and
// tells when someone connected and when its session was over.
struct SlowMailPeer {
  explicit SlowMailPeer(int holdMs)
      : peer([this, holdMs](SOCKET c) {
          connected = true;
          nettest::SmtpBehaviour behaviour;
          behaviour.endOfDataDelayMs = holdMs;
          nettest::ServeSmtp(c, behaviour, mail);
          done = true;
        }) {}
  bool WaitForConnection() {
    for (int i = 0; i < 200 && !connected; ++i) Sleep(50);
    return connected;
  }
  nettest::SmtpRecord mail;
  std::atomic<bool> connected{false}, done{false};
  TcpPeer peer;
};

// An exception whose report is mailed through the peer's port, saving and
// the clipboard off.
NVRef<IMEException> MailingException(IMEModuleSettings* settings, uint16_t port) {
  EXPECT_TRUE(settings->SetMailAsSmtpClient(true) && settings->SetSmtpServer("127.0.0.1") &&
              settings->SetSmtpPort(port) && settings->SetSmtpAccount("") && settings->SetSmtpPassword(""));
  TExceptionParams params;
  params.settings = settings;
  NVRef<IMEException> exception = CreateExceptionObject(params);
  exception->SetAutoSave(false);
  exception->SetAutoClip(false);
  exception->SetPlWaitBox(false);
  exception->ChangeAppendScreenshot(false);
  return exception;
}

NVRef<IMEExceptionEx> Extended(IMEException* exception) {
  return QueryInterfaceRef<IMEExceptionEx>(exception, IID_IMEExceptionEx);
}

// With AutoSend, the complete report goes out in the background; the
// exception keeps the sending thread's handle, and the end of the program
// (FinishAutoActions with waiting) waits for the mail.
TEST(AutomaticSend, TheCompleteReportGoesOutAndTheEndWaitsForIt) {
  NVRef<IMEModuleSettings> s = QuietSettings();
  SlowMailPeer peer(1500);
  NVRef<IMEException> exception = MailingException(s.get(), peer.peer.port());
  exception->SetAutoSend(true);
  exception->AddReportListener(RunAutoActions, true);
  const std::string report = exception->ReportText(true);
  NVRef<IMEExceptionEx> ex = Extended(exception.get());
  EXPECT_NE(*ex->SendThreadSlot(), nullptr);
  FinishAutoActions(exception.get(), true);
  EXPECT_TRUE(peer.done);
  EXPECT_EQ(*ex->SendThreadSlot(), nullptr);
  EXPECT_TRUE(ex->BugReportSent());
  EXPECT_NE(nettest::Unstuff(peer.mail.data).find("\r\n\r\nSee the report of "), std::string::npos);
}

// A second send while the first still goes out: the first is not cut loose,
// and the end waits for both mails.
TEST(AutomaticSend, ASecondSendKeepsTheFirstAndTheEndWaitsForBoth) {
  NVRef<IMEModuleSettings> s = QuietSettings();
  SlowMailPeer first(1500), second(0);
  NVRef<IMEException> exception = MailingException(s.get(), first.peer.port());
  exception->SetSendInBackgr(true);
  exception->SendReportNow(nullptr);
  ASSERT_TRUE(first.WaitForConnection());
  exception->SetSmtpPort(second.peer.port());
  exception->SendReportNow(nullptr);
  FinishAutoActions(exception.get(), true);
  EXPECT_TRUE(first.done);
  EXPECT_TRUE(second.done);
  EXPECT_EQ(*Extended(exception.get())->SendThreadSlot(), nullptr);
}

::testing::Environment* const gWinsock = ::testing::AddGlobalTestEnvironment(new nettest::WinsockEnvironment);

}  // namespace
}  // namespace crashreport
