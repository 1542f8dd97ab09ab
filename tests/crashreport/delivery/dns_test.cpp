// The MX lookup against a DNS responder on the loopback whose answers depend
// on the name asked for, some of them hostile.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "net_peers.h"
#include "program_run.h"
#include "registry_value.h"
#include "test_support.h"
#include "delivery/vedNetwork.h"

namespace crashreport {
namespace {

using deliverytest::RegistryValue;

std::string Labels(const std::string& name) {
  std::string out;
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    out += static_cast<char>(dot - start);
    out += name.substr(start, dot - start);
    start = dot + 1;
  }
  return out + '\0';
}

std::string Be16(int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 255)}; }

// A record owned by the question's name (pointer to offset 12).
std::string Record(int type, const std::string& data) {
  return "\xc0\x0c" + Be16(type) + Be16(1) + std::string("\0\0\x0e\x10", 4) + Be16(static_cast<int>(data.size())) + data;
}

std::string Mx(int preference, const std::string& host) { return Record(kDnsTypeMx, Be16(preference) + Labels(host)); }

// A UDP socket on the loopback at that port; INVALID_SOCKET when the port
// cannot be had.
SOCKET UdpAt(uint16_t port) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    closesocket(s);
    s = INVALID_SOCKET;
  }
  return s;
}

class DnsResponder {
 public:
  DnsResponder() : socket_(nettest::Listener(port_, SOCK_DGRAM)), other_(nettest::Listener(otherPort_, SOCK_DGRAM)) {
    thread_ = std::thread([this] { Serve(); });
    // The same port over TCP, for the questions asked again there.
    tcp_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    EXPECT_EQ(bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << WSAGetLastError();
    listen(tcp_, 4);
    tcpThread_ = std::thread([this] { ServeTcp(); });
  }
  // On a port of the caller's choice (the standard port 53 for the system's
  // resolver setting); Bound() says whether it could be had.
  explicit DnsResponder(uint16_t port)
      : port_(port), socket_(UdpAt(port)), other_(nettest::Listener(otherPort_, SOCK_DGRAM)) {
    thread_ = std::thread([this] { Serve(); });
  }
  bool Bound() const { return socket_ != INVALID_SOCKET; }
  ~DnsResponder() {
    stop_ = true;
    thread_.join();
    if (tcpThread_.joinable()) tcpThread_.join();
    if (tcp_ != INVALID_SOCKET) closesocket(tcp_);
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    closesocket(other_);
  }
  uint16_t port() const { return port_; }
  int Asked(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_[name];
  }
  int AskedOverTcp(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return askedOverTcp_[name];
  }

 private:
  void Serve() {
    while (!stop_ && socket_ != INVALID_SOCKET) {
      if (!nettest::Readable(socket_, 0) && !WaitShort()) continue;
      char buffer[512];
      sockaddr_in from{};
      int length = sizeof from;
      const int got = recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got < 18) continue;
      const std::string q(buffer, static_cast<size_t>(got));
      std::string name;
      size_t offset = 12;
      if (!ReadDnsName(q, offset, name)) continue;
      const int type = static_cast<unsigned char>(q[offset + 1]);
      int count;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        count = ++asked_[name];
      }
      Answer(q, name, type, count, from);
    }
  }
  // One question a connection: the whole answer for "cut.test"; any other
  // name gets the connection closed unanswered.
  void ServeTcp() {
    while (!stop_) {
      if (!nettest::Readable(tcp_, 0)) {
        Sleep(50);
        continue;
      }
      SOCKET c = accept(tcp_, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      std::string in;
      if (nettest::ReadBytes(c, in, 2) &&
          nettest::ReadBytes(c, in, 2u + ((static_cast<unsigned char>(in[0]) << 8) | static_cast<unsigned char>(in[1])))) {
        const std::string q = in.substr(2);
        std::string name;
        size_t offset = 12;
        if (ReadDnsName(q, offset, name)) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            ++askedOverTcp_[name];
          }
          if (name == "cut.test") {
            std::string r = Header(q, 0, static_cast<int>(kCutWhole.size()), 0) + q.substr(12);
            for (const std::string& record : kCutWhole) r += record;
            nettest::SendAll(c, Be16(static_cast<int>(r.size())) + r);
          }
        }
      }
      closesocket(c);
    }
  }
  std::string Header(const std::string& q, int flags, int answers, int authority, int idDelta = 0) {
    const int id = ((static_cast<unsigned char>(q[0]) << 8) | static_cast<unsigned char>(q[1])) + idDelta;
    return Be16(id & 0xFFFF) + Be16(0x8180 | flags) + Be16(1) + Be16(answers) + Be16(authority) + Be16(0);
  }
  bool WaitShort() {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket_, &set);
    timeval wait{0, 100000};
    return select(0, &set, nullptr, nullptr, &wait) == 1;
  }
  void Reply(SOCKET via, const sockaddr_in& to, const std::string& q, int rcode, int answers, int authority,
             const std::string& records, int idDelta = 0) {
    std::string r = Header(q, rcode, answers, authority, idDelta) + q.substr(12) + records;
    sendto(via, r.data(), static_cast<int>(r.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  void Answer(const std::string& q, const std::string& name, int type, int count, const sockaddr_in& from) {
    const std::string good = Mx(20, "mx-b." + name) + Mx(10, "mx-a." + name);
    if (name == "two.test") {
      Reply(socket_, from, q, 0, 2, 0, good);
    } else if (name == "loop.test") {
      // The exchanger's name points at itself.
      const size_t at = q.size() + 12 + 2;
      Reply(socket_, from, q, 0, 1, 0, Record(kDnsTypeMx, Be16(10) + "\xc0" + std::string(1, static_cast<char>(at))));
    } else if (name == "cut.test" || name == "cut-no-tcp.test") {
      // Truncated (TC): the backup exchangers that fit, the last record cut
      // off; the lowest preference is among those left out.
      std::string records = Mx(50, "backup-1." + name) + Mx(40, "backup-2." + name) + Mx(30, "backup-3." + name);
      records.resize(records.size() - 6);
      Reply(socket_, from, q, 0x0200, 3, 0, records);
    } else if (name == "nx.test") {
      Reply(socket_, from, q, 3, 0, 0, "");
    } else if (name == "badid.test") {
      Reply(socket_, from, q, 0, 2, 0, good, 1);
    } else if (name == "badid-then-good.test") {
      Reply(socket_, from, q, 0, 1, 0, Mx(1, "wrong.test"), 1);
      Reply(socket_, from, q, 0, 2, 0, good);
    } else if (name == "stranger.test") {
      Reply(other_, from, q, 0, 1, 0, Mx(1, "wrong.test"));
      Reply(socket_, from, q, 0, 2, 0, good);
    } else if (name == "a.b.test") {
      Reply(socket_, from, q, 0, 2, 0, good);
    } else if (name == "walk.test" && type == kDnsTypeNs) {
      // A referral first, then the answer.
      const std::string ns = Record(kDnsTypeNs, Labels("127.0.0.1"));
      if (count == 1)
        Reply(socket_, from, q, 0, 0, 1, ns);
      else
        Reply(socket_, from, q, 0, 1, 0, ns);
    } else if (name == "endless.test" && type == kDnsTypeNs) {
      Reply(socket_, from, q, 0, 0, 1, Record(kDnsTypeNs, Labels("127.0.0.1")));
    } else if (type == kDnsTypeMx && (name == "walk.test" || name == "endless.test")) {
      Reply(socket_, from, q, 0, 2, 0, good);
    } else {
      Reply(socket_, from, q, 0, 0, 0, "");
    }
  }

  uint16_t port_ = 0, otherPort_ = 0;
  SOCKET socket_, other_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, int> asked_, askedOverTcp_;
  SOCKET tcp_ = INVALID_SOCKET;
  std::thread tcpThread_;
  const std::vector<std::string> kCutWhole = {Mx(50, "backup-1.cut.test"), Mx(40, "backup-2.cut.test"),
                                              Mx(30, "backup-3.cut.test"), Mx(5, "mx-0.cut.test"),
                                              Mx(60, "backup-4.cut.test")};
  std::thread thread_;
};

TEST(MxLookup, AnswersAndMisbehavingResponders) {
  DnsResponder dns;
  const std::vector<TDnsServer> servers = {{"127.0.0.1", dns.port()}};
  const std::pair<const char*, const char*> cases[] = {
      {"dev@two.test", "mx-a.two.test"},        // the lowest preference, not the first answer
      {"<dev@two.test>", "mx-a.two.test"},
      {"dev@loop.test", ""},                    // pointer loop
      {"dev@cut.test", "mx-0.cut.test"},        // truncated: asked again over TCP, the whole set
      {"dev@cut-no-tcp.test", ""},              // truncated, no answer over TCP: no pick from a partial set
      {"dev@nx.test", ""},                      // name error
      {"dev@badid.test", ""},                   // only a reply with the wrong identifier
      {"dev@badid-then-good.test", "mx-a.badid-then-good.test"},
      {"dev@stranger.test", "mx-a.stranger.test"},  // a reply from another port is dropped
      {"dev@host.a.b.test", "mx-a.a.b.test"},   // no answer for the host: its parent domain
      {"no-domain", ""},
  };
  for (const auto& [address, host] : cases) EXPECT_EQ(FindMailHostWith(address, servers, {}), host) << address;
  EXPECT_EQ(dns.Asked("host.a.b.test"), 1);
  EXPECT_EQ(dns.AskedOverTcp("cut.test"), 1);
  EXPECT_EQ(dns.AskedOverTcp("two.test"), 0);
}

// The system's resolver setting names the servers: on Windows NT 4 the
// registry's "NameServer" (when "DhcpNameServer" is empty). A program that
// Wine presents as NT 4 finds the mail exchanger through a responder on
// 127.0.0.1 at the standard port, named there.
TEST(MxLookup, TheResolverSettingNamesTheServers) {
  DnsResponder dns(53);
  if (!dns.Bound()) {
    TONWICK_MISSING("port 53 on 127.0.0.1 cannot be had (another resolver, or no right to it)");
  }
  const char* parameters = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters";
  const RegistryValue version(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\dns_probe.exe", "Version", "nt40");
  const RegistryValue dhcp(HKEY_LOCAL_MACHINE, parameters, "DhcpNameServer", "");
  const RegistryValue named(HKEY_LOCAL_MACHINE, parameters, "NameServer", "127.0.0.1");
  const ProgramRun run = RunTestProgram(L"dns_probe.exe", "dev@two.test");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.output, "server 127.0.0.1:53\nmail host mx-a.two.test\n");
  EXPECT_EQ(dns.Asked("two.test"), 1);
}

TEST(MxLookup, WalksReferralsFromTheRootServersAndStops) {
  DnsResponder dns;
  const std::vector<TDnsServer> roots = {{"127.0.0.1", dns.port()}};
  EXPECT_EQ(FindMailHostWith("dev@walk.test", {}, roots), "mx-a.walk.test");
  // Endless referrals end after ten more questions; the last ones are used.
  EXPECT_EQ(FindMailHostWith("dev@endless.test", {}, roots), "mx-a.endless.test");
  EXPECT_EQ(dns.Asked("endless.test"), 1 + 10 + 1);
}

TEST(MxLookup, ReadDnsNameStaysInsideThePacket) {
  const std::string header(12, '\0');
  struct Case {
    const char* what;
    std::string packet;
    bool ok;
    std::string name;
    size_t end;
    size_t start = 12;
  };
  const Case cases[] = {
      {"plain", header + Labels("mx.example.test"), true, "mx.example.test", 12 + 17},
      {"pointer", header + Labels("example.test") + "\x02mx\xc0\x0c", true, "mx.example.test", 12 + 14 + 5, 12 + 14},
      {"self loop", header + "\xc0\x0c", false, "", 0},
      {"two-pointer loop", header + "\xc0\x0e\xc0\x0c", false, "", 0},
      {"pointer past the end", header + "\xc0\xff", false, "", 0},
      {"label past the end", header + "\x09short", false, "", 0},
      {"no final zero", header + "\x03" + "abc", false, "", 0},
      {"half a pointer", header + "\xc0", false, "", 0},
  };
  for (const Case& c : cases) {
    size_t offset = c.start;
    std::string name;
    EXPECT_EQ(ReadDnsName(c.packet, offset, name), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(name, c.name) << c.what;
      EXPECT_EQ(offset, c.end) << c.what;
    }
  }
}

}  // namespace
}  // namespace crashreport
