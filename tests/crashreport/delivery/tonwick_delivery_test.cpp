// Tonwick.exe as the build makes it sends the report of a failure as a user
// does, with the exception box's send button. The failure is made in a
// plug-in loaded into the running program from outside; the plug-in carries
// crash-reporter settings of its own, which send its reports to the mail
// exchangers of "outside.test" or through an SMTP server with an account.
// The test's DNS responder (port 53) and SMTP peers (port 25) stand on
// loopback addresses. The program finds the responder through the resolver
// setting in the registry, which it reads where Wine presents Windows NT 4;
// so that no other run of Tonwick.exe meets that version, the exchanger
// cases start a byte-for-byte copy of the program under a name of its own.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "box_window.h"
#include "dns_records.h"
#include "net_peers.h"
#include "program_run.h"
#include "registry_value.h"
#include "smtp_peer.h"
#include "test_support.h"
#include "tonwick_crash/remote_fault.h"

namespace {

using deliverytest::Labels;
using deliverytest::MxRecord;
using deliverytest::RegistryValue;

constexpr wchar_t kNt4Copy[] = L"TonwickAsNt4.exe";
const char kFailed[] = "Sorry, sending the bug report didn't work.\n";
const char kNotSaved[] = "; the bug report was not saved.";

// A socket bound to the address and port; INVALID_SOCKET when they cannot
// be had.
SOCKET BoundAt(const char* address, uint16_t port, int type) {
  SOCKET s = socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = inet_addr(address);
  a.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && listen(s, 4) != 0)) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// Answers the MX question for "outside.test" on 127.0.0.1:53 with the
// records set last, every other name with "no such domain".
class OutsideResolver {
 public:
  OutsideResolver() : socket_(BoundAt("127.0.0.1", 53, SOCK_DGRAM)) {
    if (socket_ == INVALID_SOCKET) return;
    thread_ = std::thread([this] {
      while (!stop_) {
        std::string q;
        sockaddr_in from{};
        if (!deliverytest::ReceiveQuestion(socket_, q, from)) continue;
        const bool ours = q.compare(12, Labels("outside.test").size(), Labels("outside.test")) == 0;
        std::string records;
        int count = 0;
        if (ours) {
          ++asked;
          std::lock_guard<std::mutex> lock(mutex_);
          records = records_;
          count = count_;
        }
        deliverytest::SendAnswer(socket_, q, from, ours ? 0 : 3, count, records);
      }
    });
  }
  ~OutsideResolver() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  bool Bound() const { return socket_ != INVALID_SOCKET; }
  void Answer(int count, const std::string& records) {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = count;
    records_ = records;
  }
  std::atomic<int> asked{0};

 private:
  SOCKET socket_;
  std::mutex mutex_;
  int count_ = 0;
  std::string records_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A server on port 25 of a loopback address: serves the sessions that come,
// one after the other, with the handler until it goes, and counts them.
class Port25Peer {
 public:
  Port25Peer(const char* address, std::function<void(SOCKET)> handler)
      : listener_(BoundAt(address, 25, SOCK_STREAM)) {
    if (listener_ == INVALID_SOCKET) return;
    thread_ = std::thread([this, handler] {
      while (!stop_) {
        if (!nettest::Readable(listener_, 1)) continue;
        SOCKET c = accept(listener_, nullptr, nullptr);
        if (c == INVALID_SOCKET) continue;
        ++connections;
        handler(c);
        closesocket(c);
        ++sessions;
      }
    });
  }
  ~Port25Peer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
  }
  bool Bound() const { return listener_ != INVALID_SOCKET; }
  std::atomic<int> connections{0}, sessions{0};

 private:
  SOCKET listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::wstring TestFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring folder(path);
  return folder.substr(0, folder.rfind(L'\\') + 1);
}

// The plug-in beside the test, loaded into the program, fails in a thread
// of the program's that starts at its code.
bool FailInPlugin(DWORD processId, const wchar_t* plugin) {
  const std::wstring path = TestFolder() + plugin;
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
  if (!process) return false;
  const HMODULE loaded = LoadRemoteLibrary(process, path);
  const uintptr_t start = loaded ? RemoteExport(loaded, path, "PluginWriteBadAddress") : 0;
  const bool running = start && StartRemoteThread(process, start, 0);
  CloseHandle(process);
  return running;
}

struct MessageSearch {
  DWORD processId;
  HWND found;
  std::string text;
};

BOOL CALLBACK CollectStatic(HWND window, LPARAM data) {
  char name[16] = {}, text[1024] = {};
  GetClassNameA(window, name, sizeof name);
  GetWindowTextA(window, text, sizeof text);
  auto* search = reinterpret_cast<MessageSearch*>(data);
  if (std::string(name) == "Static" && std::string(text).size() > search->text.size()) search->text = text;
  return TRUE;
}

BOOL CALLBACK MatchMessageBox(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<MessageSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  if (owner != search->processId || std::string(name) != "#32770" || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  EnumChildWindows(window, CollectStatic, data);
  return FALSE;
}

// What a user meets after pressing send: the mail arrives (delivered says
// so), or a message box tells why not; its text, or "" once delivered.
struct SendOutcome {
  bool boxCame = false;
  std::string failure;
  DWORD exitCode = 0;
};

SendOutcome SendFromTonwick(const wchar_t* program, const wchar_t* plugin, const std::function<bool()>& delivered) {
  SendOutcome outcome;
  const ProgramRun run = RunTestProgram(program, "", [&](DWORD processId) {
    EndUnlessClosed guard(processId);
    ASSERT_NE(WaitForProcessWindow(processId, "Tonwick"), nullptr);
    ASSERT_TRUE(FailInPlugin(processId, plugin));
    HWND box = WaitForBox(processId);
    ASSERT_NE(box, nullptr) << ProcessWindowsText(processId);
    outcome.boxCame = true;
    Press(BoxButton(box, kSend));
    MessageSearch message{processId, nullptr, {}};
    for (int i = 0; i < 900 && !delivered() && !message.found; ++i) {
      EnumWindows(MatchMessageBox, reinterpret_cast<LPARAM>(&message));
      if (!message.found) Sleep(100);
    }
    outcome.failure = message.text;
    if (message.found) {
      PostMessageA(message.found, WM_COMMAND, IDOK, 0);
      for (int i = 0; i < 100 && IsWindow(message.found); ++i) Sleep(100);
    }
    // The box takes its buttons again once the send is over.
    for (int i = 0; i < 20 && IsWindow(box) && IsWindowVisible(box); ++i) {
      Press(BoxButton(box, kClose));
      Sleep(500);
    }
    if (!IsWindow(box) || !IsWindowVisible(box)) guard.Closed();
  });
  outcome.exitCode = run.exitCode;
  return outcome;
}

// A copy of the built program under a name of its own, with its debug map,
// removed again at the end.
class ProgramCopy {
 public:
  ProgramCopy() {
    const std::wstring folder = TestFolder();
    copied_ = CopyFileW((folder + L"Tonwick.exe").c_str(), (folder + kNt4Copy).c_str(), FALSE) &&
              CopyFileW((folder + L"Tonwick.ved").c_str(), (folder + L"TonwickAsNt4.ved").c_str(), FALSE);
    EXPECT_TRUE(copied_) << "CopyFileW failed: " << GetLastError();
  }
  ~ProgramCopy() {
    const std::wstring folder = TestFolder();
    DeleteFileW((folder + kNt4Copy).c_str());
    DeleteFileW((folder + L"TonwickAsNt4.ved").c_str());
  }
  bool Copied() const { return copied_; }

 private:
  bool copied_ = false;
};

// The first exchanger fails its attempt in a way a server may, the next
// one takes the mail; a domain with a null MX takes none, and the user is
// told so.
TEST(TonwickDelivery, TheReportGoesToTheNextExchangerOrTheUserLearnsWhyNot) {
  OutsideResolver dns;
  nettest::SmtpRecord mail;
  Port25Peer good("127.0.0.1", [&](SOCKET s) { nettest::ServeSmtp(s, {}, mail); });
  Port25Peer greets421("127.0.0.3", [](SOCKET s) {
    nettest::SendAll(s, "421 4.3.2 Service not available, closing transmission channel\r\n");
  });
  Port25Peer hangsUp("127.0.0.5", [](SOCKET) {});
  if (!dns.Bound() || !good.Bound() || !greets421.Bound() || !hangsUp.Bound()) {
    TONWICK_MISSING("port 53 or 25 of the loopback cannot be had (another server, or no right to it)");
  }
  const ProgramCopy copy;
  ASSERT_TRUE(copy.Copied());
  const char* parameters = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters";
  const RegistryValue version(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\TonwickAsNt4.exe", "Version", "nt40");
  const RegistryValue dhcp(HKEY_LOCAL_MACHINE, parameters, "DhcpNameServer", "");
  const RegistryValue named(HKEY_LOCAL_MACHINE, parameters, "NameServer", "127.0.0.1");

  const struct Case {
    const char* what;
    int count;
    std::string records;
    const Port25Peer* first;  // the first exchanger's peer, nullptr for none
    const char* failure;      // the reason in the message box, nullptr when sent
  } cases[] = {
      {"421 greeting", 2, MxRecord(20, "127.0.0.1") + MxRecord(10, "127.0.0.3"), &greets421, nullptr},
      {"closed before the greeting", 2, MxRecord(10, "127.0.0.5") + MxRecord(20, "127.0.0.1"), &hangsUp, nullptr},
      {"null MX", 1, MxRecord(0, ""), nullptr,
       "the domain outside.test takes no mail (its mail exchanger is \".\", a null MX)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dns.Answer(c.count, c.records);
    mail = {};
    const int asked = dns.asked, firstCalls = c.first ? c.first->connections.load() : 0;
    const int sessions = good.sessions;
    const SendOutcome outcome = SendFromTonwick(kNt4Copy, L"exchanger_plugin.dll", [&] { return good.sessions > sessions; });
    std::printf("%s: %s\n", c.what, outcome.failure.empty() ? "no failure message" : outcome.failure.c_str());
    EXPECT_TRUE(outcome.boxCame);
    EXPECT_GT(dns.asked, asked);
    EXPECT_EQ(outcome.exitCode, 1u);  // the close button
    if (c.failure) {
      EXPECT_EQ(outcome.failure, kFailed + std::string(c.failure) + kNotSaved);
      EXPECT_EQ(good.sessions, sessions);
      continue;
    }
    EXPECT_EQ(outcome.failure, "");
    if (c.first) {
      EXPECT_EQ(c.first->connections, firstCalls + 1);
    }
    EXPECT_EQ(good.sessions, sessions + 1);
    if (mail.commands.size() < 3) {
      ADD_FAILURE() << "the next exchanger got no mail";
      continue;
    }
    EXPECT_EQ(mail.commands[1], "MAIL FROM:<tonwick@example.test>");
    EXPECT_EQ(mail.commands[2], "RCPT TO:<dev@outside.test>");
    EXPECT_NE(nettest::Unstuff(mail.data).find("filename=\"bugreport.txt\""), std::string::npos);
  }
}

// With an account set, a server that lists STARTTLS and no AUTH LOGIN (and
// would take the mail unencrypted): the user is told only what it offered.
TEST(TonwickDelivery, AServerWithoutAuthLoginIsNamedForWhatItOffers) {
  nettest::SmtpBehaviour behaviour;
  behaviour.offerAuth = false;
  behaviour.offerStartTls = true;
  nettest::SmtpRecord mail;
  Port25Peer server("127.0.0.1", [&](SOCKET s) { nettest::ServeSmtp(s, behaviour, mail); });
  if (!server.Bound()) {
    TONWICK_MISSING("port 25 of the loopback cannot be had (another server, or no right to it)");
  }
  const SendOutcome outcome = SendFromTonwick(L"Tonwick.exe", L"account_plugin.dll", [] { return false; });
  EXPECT_TRUE(outcome.boxCame);
  EXPECT_EQ(outcome.failure, kFailed +
                                 std::string("the server offers no AUTH LOGIN on an unencrypted connection (it offers "
                                             "STARTTLS, which this program does not use)") +
                                 kNotSaved);
  EXPECT_EQ(server.connections, 1);
  EXPECT_EQ(outcome.exitCode, 1u);
}

::testing::Environment* const gWinsock = ::testing::AddGlobalTestEnvironment(new nettest::WinsockEnvironment);

}  // namespace
