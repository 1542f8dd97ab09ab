// lame.exe for Wine: runs the host's /usr/bin/lame with our arguments.
//
// Arguments that are Windows paths (a drive letter, or a leading backslash)
// are turned into the Unix paths Wine maps them to; the values of the tag
// options stay as they are, whatever they look like. Our standard input is
// streamed to LAME through a loopback socket, LAME's output and messages go to the
// host's terminal, and LAME's exit code becomes ours.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host_exec.h"

namespace {

const char kLame[] = "/usr/bin/lame";
// How long LAME may take to start and connect for its input.
constexpr unsigned kConnectTimeoutMs = 15000;

bool LooksLikeWindowsPath(const std::wstring& arg) {
  if (arg.size() >= 2 && arg[1] == L':' && iswalpha(arg[0])) return true;
  return !arg.empty() && arg[0] == L'\\';
}

std::string Utf8(const std::wstring& w) { return hostexec::Utf8Of(w); }

// The Unix path of a Windows path whose last parts may not exist: the
// longest leading part Wine can map, then the rest as it stands, so that
// LAME itself meets (and reports) a missing folder.
std::string MapPath(const std::wstring& arg) {
  std::wstring head = arg;
  std::string tail;
  for (;;) {
    std::string mapped = hostexec::UnixPathOf(head);
    if (!mapped.empty()) return mapped + tail;
    size_t cut = head.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut == 0) return Utf8(arg);
    tail = "/" + Utf8(head.substr(cut + 1)) + tail;
    head.resize(cut);
  }
}

// Options whose next argument is tag text.
bool TakesTagText(const std::wstring& option) {
  static const wchar_t* const kTagOptions[] = {L"--tt", L"--ta", L"--tl", L"--ty", L"--tc", L"--tn", L"--tg"};
  for (const wchar_t* o : kTagOptions)
    if (option == o) return true;
  return false;
}

std::vector<std::string> LameArguments() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args{kLame};
  for (int i = 1; argv && i < argc; ++i) {
    std::wstring a = argv[i];
    const bool tagText = TakesTagText(argv[i - 1]) && i > 1;
    args.push_back(!tagText && LooksLikeWindowsPath(a) ? MapPath(a) : Utf8(a));
  }
  if (argv) LocalFree(argv);
  return args;
}

// A loopback socket that the host shell connects to; LAME reads our input
// from it. (Wine gives Unix programs none of our pipes, and a FIFO opened
// from Wine can stall the Wine server, so a socket carries the data.)
class InputChannel {
 public:
  InputChannel() {
    WSADATA wsa;
    ready_ = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    if (!ready_) return;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int len = sizeof addr;
    ready_ = listener_ != INVALID_SOCKET && bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
             listen(listener_, 1) == 0 && getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    port_ = ntohs(addr.sin_port);
    token_ = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) + "\n";
  }
  ~InputChannel() {
    if (client_ != INVALID_SOCKET) closesocket(client_);
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    WSACleanup();
  }
  bool ready() const { return ready_; }

  // Shell text that connects fd 3 to us and announces itself with the token.
  std::string ConnectScript() const {
    return "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port_) + " || exit 125; printf %s " +
           hostexec::ShellQuote(token_) + " >&3; ";
  }

  // Waits for the shell to connect; only the peer that knows the token
  // counts. Gives up at once when `lame` has ended without connecting.
  bool Accept(unsigned timeoutMs, const hostexec::HostProcess& lame) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs && !lame.Ended()) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(listener_, &set);
      timeval tv{0, 100000};
      if (select(0, &set, nullptr, nullptr, &tv) <= 0) continue;
      SOCKET peer = accept(listener_, nullptr, nullptr);
      if (peer == INVALID_SOCKET) continue;
      std::string got;
      char c = 0;
      while (got.size() < token_.size() && recv(peer, &c, 1, 0) == 1) got += c;
      if (got == token_) {
        client_ = peer;
        return true;
      }
      closesocket(peer);
    }
    return false;
  }

  // Copies our standard input to LAME until either side ends.
  void Pump(HANDLE input) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) || got == 0) break;
      for (DWORD offset = 0; offset < got;) {
        int put = send(client_, buffer.data() + offset, static_cast<int>(got - offset), 0);
        if (put <= 0) return;  // LAME stopped reading; it reports why
        offset += put;
      }
    }
    shutdown(client_, SD_SEND);
  }

 private:
  bool ready_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET client_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::string token_;
};

}  // namespace

int main() {
  if (!hostexec::UnderWine()) {
    std::fprintf(stderr, "lame.exe: this bridge runs only under Wine; put LAME's own lame.exe here\n");
    return 1;
  }
  std::vector<std::string> args = LameArguments();
  bool readsStdin = false;
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "-") readsStdin = true;

  hostexec::HostProcess lame;
  if (!readsStdin) {
    if (!lame.Start("LC_ALL=C.UTF-8 " + hostexec::ShellCommand(args) + " < /dev/null")) return 1;
    return lame.Wait();
  }
  InputChannel channel;
  if (!channel.ready()) {
    std::fprintf(stderr, "lame.exe: no loopback socket for the audio data\n");
    return 1;
  }
  // bash, for its /dev/tcp connections; LAME reads its tag text as UTF-8.
  std::string script = "LC_ALL=C.UTF-8 /bin/bash -c " +
                       hostexec::ShellQuote(channel.ConnectScript() + hostexec::ShellCommand(args) + " <&3");
  if (!lame.Start(script)) {
    std::fprintf(stderr, "lame.exe: could not start %s\n", kLame);
    return 1;
  }
  if (!channel.Accept(kConnectTimeoutMs, lame)) {
    std::fprintf(stderr, "lame.exe: %s did not connect for its input\n", kLame);
    const int code = lame.Wait(1000);
    return code > 0 ? code : 1;
  }
  channel.Pump(GetStdHandle(STD_INPUT_HANDLE));
  return lame.Wait();
}
