// Tonwick's mail test build sends an injected crash as a user would: the
// test finds the exception box by its class, presses send, goes through the
// send assistant's pages, and the test's SMTP peer, listening on the port of
// the build's settings, gets one mail with the report and a PNG screenshot.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cipher/cipher.h"
#include "net_peers.h"
#include "program_run.h"
#include "smtp_peer.h"
#include "delivery/vedNetwork.h"
#include "injection_window.h"

namespace {

// The port of "SmtpPort" in TonwickMailTest.settings.
constexpr uint16_t kSmtpPort = 42587;
enum : WPARAM { kAccessViolation = 2 };
enum { kSendButton = 0, kCloseButton = 6 };

// Serves the SMTP sessions that reach the fixed port, one after the other,
// on its own thread until stopped, and keeps every received mail. The port
// is shared by every test run on the machine: another run that holds it is
// waited for (up to a minute).
class FixedPortSmtpPeer {
 public:
  FixedPortSmtpPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kSmtpPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 120 && !listening_; ++i) {
      listening_ = bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 4) == 0;
      if (!listening_) {
        error_ = WSAGetLastError();
        Sleep(500);
      }
    }
    thread_ = std::thread([this] {
      while (listening_ && !stop_) {
        if (!nettest::Readable(listener_, 1)) continue;
        SOCKET c = accept(listener_, nullptr, nullptr);
        if (c == INVALID_SOCKET) continue;
        ++connections_;
        nettest::SmtpRecord record;
        nettest::ServeSmtp(c, {}, record);
        closesocket(c);
        mails_.push_back(record);
        ++sessions_;
      }
    });
  }
  ~FixedPortSmtpPeer() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  bool listening() const { return listening_; }
  int error() const { return error_; }
  int connections() const { return connections_; }
  int sessions() const { return sessions_; }
  // Only after Stop.
  const std::vector<nettest::SmtpRecord>& mails() const { return mails_; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  bool listening_ = false;
  int error_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0}, sessions_{0};
  std::vector<nettest::SmtpRecord> mails_;
  std::thread thread_;
};

struct WindowSearch {
  DWORD processId;
  const char* className;
  HWND skip, found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
  auto* s = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (owner != s->processId || std::string(name) != s->className || !IsWindowVisible(window) || window == s->skip)
    return TRUE;
  s->found = window;
  return FALSE;
}

// The process's visible top-level window of that class (other than skip),
// waiting up to a minute.
HWND WaitForWindowOfClass(DWORD processId, const char* className, HWND skip = nullptr) {
  WindowSearch search{processId, className, skip, nullptr};
  for (int i = 0; i < 600 && !search.found; ++i) {
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(100);
  }
  return search.found;
}

struct Child {
  HWND window;
  std::string className, text;
  LONG_PTR data;
};

BOOL CALLBACK CollectChild(HWND window, LPARAM data) {
  char name[64] = {}, text[512] = {};
  GetClassNameA(window, name, sizeof name);
  GetWindowTextA(window, text, sizeof text);
  reinterpret_cast<std::vector<Child>*>(data)->push_back({window, name, text, GetWindowLongPtrA(window, GWLP_USERDATA)});
  return TRUE;
}

std::vector<Child> Children(HWND parent) {
  std::vector<Child> children;
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

HWND BoxButton(HWND box, int index) {
  for (const Child& child : Children(box))
    if (child.className == "Button" && child.data == index) return child.window;
  return nullptr;
}

HWND ChildWithText(HWND parent, const char* className, const std::string& text) {
  for (const Child& child : Children(parent))
    if (child.className == className && child.text == text) return child.window;
  return nullptr;
}

std::vector<HWND> ChildrenOfClass(HWND parent, const char* className) {
  std::vector<HWND> found;
  for (const Child& child : Children(parent))
    if (child.className == className) found.push_back(child.window);
  return found;
}

std::string WindowText(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Ends the program when the test could not close it.
void EndProcess(DWORD processId) {
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId)) {
    TerminateProcess(process, 99);
    CloseHandle(process);
  }
}

// Waits up to a minute for the window to go.
bool WaitUntilGone(HWND window) {
  for (int i = 0; i < 600 && IsWindow(window) && IsWindowVisible(window); ++i) Sleep(100);
  return !IsWindow(window) || !IsWindowVisible(window);
}

// Presses the page's "Next >" button and waits for the page to go.
void NextPage(HWND page) {
  HWND next = ChildWithText(page, "Button", "Next >");
  ASSERT_NE(next, nullptr) << WindowText(page);
  ASSERT_TRUE(IsWindowEnabled(next));
  PostMessageA(next, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitUntilGone(page));
}

// The decoded content of the mail's attachment of that file name, or "<none>".
std::string MailAttachment(const std::string& message, const std::string& name) {
  const size_t at = message.find("filename=\"" + name + "\"\r\n\r\n");
  if (at == std::string::npos) return "<none>";
  const size_t start = message.find("\r\n\r\n", at) + 4;
  const size_t end = message.find(std::string("--") + crashreport::kMultipartBoundary, start);
  std::string base64;
  for (char c : message.substr(start, end - start))
    if (c != '\r' && c != '\n') base64 += c;
  return crashkit::Base64DecodeString(base64);
}

uint32_t Be32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// What the user saw and entered on the way.
struct Seen {
  std::string boxMessage;
  std::vector<std::string> pageTitles;
  int connectionsBeforeLastPage = -1;
  bool closed = false;
};

void SendThroughTheAssistant(DWORD processId, Seen& seen, const FixedPortSmtpPeer& peer) {
  HWND injection = InjectionWindow(processId);
  ASSERT_NE(injection, nullptr);
  PostMessageW(injection, RegisterWindowMessageW(L"TonwickCrashInjection"), kAccessViolation, 0);
  HWND box = WaitForWindowOfClass(processId, "vedUdivezWndClass");
  ASSERT_NE(box, nullptr);
  for (const Child& child : Children(box))
    if (child.className == "Static") seen.boxMessage = child.text;
  const HWND send = BoxButton(box, kSendButton), close = BoxButton(box, kCloseButton);
  ASSERT_NE(send, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(WindowText(send), "send bug report");
  PostMessageA(send, BM_CLICK, 0, 0);

  // The contact page: name and e-mail address.
  HWND contact = WaitForWindowOfClass(processId, "revOVAssistantWnd");
  ASSERT_NE(contact, nullptr);
  seen.pageTitles.push_back(WindowText(contact));
  const std::vector<HWND> edits = ChildrenOfClass(contact, "Edit");
  ASSERT_EQ(edits.size(), 2u);
  SendMessageA(edits[0], WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Ada Tester"));
  SendMessageA(edits[1], WM_SETTEXT, 0, reinterpret_cast<LPARAM>("ada@example.test"));
  NextPage(contact);

  // The error details: a multi-line text.
  HWND details = WaitForWindowOfClass(processId, "revOVAssistantWnd", contact);
  ASSERT_NE(details, nullptr);
  seen.pageTitles.push_back(WindowText(details));
  const std::vector<HWND> detailEdits = ChildrenOfClass(details, "Edit");
  ASSERT_EQ(detailEdits.size(), 1u);
  SendMessageA(detailEdits[0], WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Added a file.\r\nPressed convert."));
  NextPage(details);

  // The screenshot page: the screenshot stays attached as it is.
  HWND screenshot = WaitForWindowOfClass(processId, "revOVAssistantWnd", details);
  ASSERT_NE(screenshot, nullptr);
  seen.pageTitles.push_back(WindowText(screenshot));
  ASSERT_NE(ChildWithText(screenshot, "Button", "Attach the screenshot"), nullptr);
  seen.connectionsBeforeLastPage = peer.connections();
  NextPage(screenshot);

  // Sent in the foreground: the box stays until it is closed.
  for (int i = 0; i < 600 && peer.sessions() == 0; ++i) Sleep(100);
  ASSERT_TRUE(IsWindow(box));
  PostMessageA(close, BM_CLICK, 0, 0);
  if (!WaitUntilGone(box)) return ADD_FAILURE() << "the box stayed";
  seen.closed = true;
}

TEST(TonwickMail, AnInjectedCrashIsMailedWithTheReportAndTheScreenshot) {
  FixedPortSmtpPeer peer;
  ASSERT_TRUE(peer.listening()) << "port " << kSmtpPort << ": WSA error " << peer.error();
  Seen seen;
  const ProgramRun run = RunTestProgram(L"TonwickMailTest.exe", "", [&](DWORD processId) {
    SendThroughTheAssistant(processId, seen, peer);
    if (!seen.closed) EndProcess(processId);
  });
  peer.Stop();
  EXPECT_EQ(run.exitCode, 1u) << run.output;  // the close button
  EXPECT_EQ(seen.connectionsBeforeLastPage, 0);  // nothing is sent before the assistant ends
  EXPECT_EQ(seen.pageTitles, std::vector<std::string>(3, "Send Assistant"));
  ASSERT_EQ(peer.mails().size(), 1u);
  const nettest::SmtpRecord& mail = peer.mails()[0];
  // The contact page's name and address are the sender.
  ASSERT_GE(mail.commands.size(), 5u);
  EXPECT_EQ(mail.commands[1], "MAIL FROM:<ada@example.test>");
  EXPECT_EQ(mail.commands[2], "RCPT TO:<tonwick-bugs@example.test>");
  const std::string message = nettest::Unstuff(mail.data);
  EXPECT_NE(message.find("\r\nFrom: Ada Tester <ada@example.test>\r\n"), std::string::npos) << message.substr(0, 800);
  EXPECT_NE(message.find("\r\nSubject: =?ISO-8859-1?Q?=5Btonwick=5D=20bug=20report?=\r\n"), std::string::npos)
      << message.substr(0, 800);

  // The report shown in the box, with what the assistant added.
  const std::string report = MailAttachment(message, "bugreport.txt");
  ASSERT_NE(report, "<none>") << message.substr(0, 2000);
  ASSERT_NE(seen.boxMessage.find("An error occurred in the application."), std::string::npos) << seen.boxMessage;
  // The box shows the settings' message, then the exception's own, broken
  // into lines after its first sentence.
  std::string exceptionMessage = seen.boxMessage.substr(seen.boxMessage.find("\r\n") + 2);
  for (size_t at; (at = exceptionMessage.find("\r\n")) != std::string::npos;) exceptionMessage.replace(at, 2, " ");
  EXPECT_NE(exceptionMessage.find("Access violation"), std::string::npos) << seen.boxMessage;
  EXPECT_NE(report.find("exception message : " + exceptionMessage), std::string::npos) << exceptionMessage << "\n"
                                                                                        << report;
  EXPECT_NE(report.find("executable        : TonwickMailTest.exe"), std::string::npos) << report;
  EXPECT_NE(report.find("crash_injection.cpp"), std::string::npos) << report;
  EXPECT_NE(report.find("WriteThroughNull("), std::string::npos) << report;
  EXPECT_NE(report.find("contact name      : Ada Tester"), std::string::npos) << report;
  EXPECT_NE(report.find("contact email     : ada@example.test"), std::string::npos) << report;
  EXPECT_NE(report.find("Added a file.\r\nPressed convert."), std::string::npos) << report;

  // The screenshot as a PNG image with a size.
  const std::string png = MailAttachment(message, "screenshot.png");
  ASSERT_GE(png.size(), 33u) << png.substr(0, 40);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_GT(Be32(png, 16), 0u);
  EXPECT_GT(Be32(png, 20), 0u);
  std::printf("screenshot %ux%u, %zu bytes; report %zu bytes\n", Be32(png, 16), Be32(png, 20), png.size(),
              report.size());
}

::testing::Environment* const gWinsock = ::testing::AddGlobalTestEnvironment(new nettest::WinsockEnvironment);

// Cancel in the send assistant: the box comes back in front, enabled and on
// top, and its buttons still work.
TEST(TonwickMail, AfterCancelInTheAssistantTheBoxIsInFrontAndUsable) {
  bool inFront = false, topmost = false, enabled = false, closed = false;
  const ProgramRun run = RunTestProgram(L"TonwickMailTest.exe", "", [&](DWORD processId) {
    HWND injection = InjectionWindow(processId);
    ASSERT_NE(injection, nullptr);
    PostMessageW(injection, RegisterWindowMessageW(L"TonwickCrashInjection"), kAccessViolation, 0);
    HWND box = WaitForWindowOfClass(processId, "vedUdivezWndClass");
    ASSERT_NE(box, nullptr);
    PostMessageA(BoxButton(box, kSendButton), BM_CLICK, 0, 0);
    HWND contact = WaitForWindowOfClass(processId, "revOVAssistantWnd");
    ASSERT_NE(contact, nullptr);
    HWND cancel = ChildWithText(contact, "Button", "Cancel");
    ASSERT_NE(cancel, nullptr);
    PostMessageA(cancel, BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntilGone(contact));
    for (int i = 0; i < 50 && !(inFront && topmost && enabled); ++i, Sleep(100)) {
      inFront = GetForegroundWindow() == box;
      topmost = (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
      enabled = IsWindowEnabled(box) != FALSE;
    }
    PostMessageA(BoxButton(box, kCloseButton), BM_CLICK, 0, 0);
    closed = WaitUntilGone(box);
    if (!closed) EndProcess(processId);
  });
  EXPECT_TRUE(inFront);
  EXPECT_TRUE(topmost);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(closed);
  EXPECT_EQ(run.exitCode, 1u) << run.output;
}

}  // namespace
