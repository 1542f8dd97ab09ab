// Shared pieces of the network delivery: failure texts, address lists,
// sending and connecting.

#include <algorithm>
#include <cctype>
#include <limits>

#include "text/string_routines.h"
#include "vedNetBase.h"

#include <ws2tcpip.h>

namespace crashreport {

// Shared pieces of network delivery, built on non-blocking Winsock sockets and per-thread state.
// Each failure stores its reason in a thread-local text. TDeliveryDeadline starts a per-thread
// time budget, and SecondsLeft uses it to cut every wait, so connecting, sending and receiving
// stop when their own bound or the whole delivery's time runs out. ConnectSmtp resolves an IPv4
// address and connects within the bound, leaving the socket non-blocking; SendText and
// TReplyLimit::Receive then move data on it. kMultipartBoundary is the boundary shared by the
// Content-Type header and every form part.
const char kMultipartBoundary[] = "vedUdivez7Qx_multipart_boundary";

namespace {
// Kept per thread, so concurrent deliveries do not overwrite each other's reasons.
thread_local std::string gNetworkError;
}  // namespace

const std::string& LastNetworkError() { return gNetworkError; }

// An empty reason clears the text without writing to the debugger output.
void SetNetworkError(const std::string& why) {
  gNetworkError = why;
  if (!why.empty()) OutputDebugStringA(("network delivery: " + why + "\n").c_str());
}

namespace {

// The code and the system's text for it, without the line end the system's
// texts carry (it would stand before the "; " that joins reasons).
std::string CodeText(int code) {
  std::string text = std::to_string(code) + " " + crashkit::ErrorCodeToText(code);
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

}  // namespace

std::string WsaFailure(const char* call) { return std::string(call) + " failed: " + CodeText(WSAGetLastError()); }

// Turns ';' separators into ',' in place and normalizes the list, so callers can then read field
// i+1 split at ','. An empty list counts 0.
int CountAddresses(std::string& recipients) {
  std::replace(recipients.begin(), recipients.end(), ';', ',');
  crashkit::NormalizeDelimitedList(recipients, ',');
  return recipients.empty() ? 0 : crashkit::FieldCount(recipients, ',');
}

// Wraps a bare address in angle brackets. For "Ann <a@x>" it returns the whole text when keepName
// is set, else "<a@x>".
std::string AngleAddress(const std::string& address, bool keepName) {
  const size_t lt = address.find('<');
  if (lt == std::string::npos) return "<" + address + ">";
  return keepName ? address : address.substr(lt);
}

namespace {

// gDeadlineSet marks that a TDeliveryDeadline is active on this thread; SecondsLeft reads its
// start and length.
thread_local bool gDeadlineSet = false;
thread_local DWORD gDeadlineStart = 0;
thread_local int gDeadlineSeconds = kDeliverySeconds;
// The most a send hands to the socket at once.
constexpr size_t kSendChunk = 1024;

// Seconds left of this thread's delivery, or seconds when no delivery runs.
int SecondsLeft(int seconds) {
  // Rounds the remaining time up and caps it at seconds: with 30 s in total and 28.2 s spent, 1800
  // ms remain, which gives min(seconds, 2). The unsigned subtraction stays right across a
  // GetTickCount wrap.
  if (!gDeadlineSet) return seconds;
  const DWORD spentMs = GetTickCount() - gDeadlineStart;
  const DWORD totalMs = static_cast<DWORD>(gDeadlineSeconds) * 1000;
  if (spentMs >= totalMs) return 0;
  return std::min(seconds, static_cast<int>((totalMs - spentMs + 999) / 1000));
}

std::string DeadlineSpent() {
  return "the delivery took longer than " + std::to_string(gDeadlineSeconds) + " seconds; it was given up";
}

// Waits until the socket takes more data; false with the reason when it
// does not within the stall bound or the delivery's time.
bool WaitWritable(SOCKET s, size_t done, size_t total) {
  // Each wait is the stall bound, cut down to the delivery's remaining time.
  const int wait = SecondsLeft(kSendStallSeconds);
  if (wait <= 0) {
    SetNetworkError(DeadlineSpent());
    return false;
  }
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval limit{wait, 0};
  const int ready = select(0, nullptr, &set, nullptr, &limit);
  if (ready == SOCKET_ERROR) {
    SetNetworkError(WsaFailure("select"));
    return false;
  }
  if (ready == 0) {
    // After a timeout, the reason names the deadline if that is what ran out; otherwise it names
    // the stall and how many bytes were sent.
    SetNetworkError(SecondsLeft(kSendStallSeconds) <= 0
                        ? DeadlineSpent()
                        : "the server took no data for " + std::to_string(wait) + " seconds (" +
                              std::to_string(done) + " of " + std::to_string(total) + " bytes sent)");
    return false;
  }
  return true;
}

// Makes the socket non-blocking; false with the reason.
bool SetNonBlocking(SOCKET s) {
  u_long mode = 1;
  if (ioctlsocket(s, FIONBIO, &mode) == SOCKET_ERROR) {
    SetNetworkError(WsaFailure("ioctlsocket(FIONBIO)"));
    return false;
  }
  return true;
}

// Connects without blocking for longer than the stall bound and the
// delivery's time allow; the socket stays non-blocking.
bool ConnectWithin(SOCKET s, sockaddr_in& to, const std::string& target) {
  if (!SetNonBlocking(s)) return false;
  // A non-blocking connect normally reports WSAEWOULDBLOCK. Completion then shows as writable, and
  // failure appears in the except set, with SO_ERROR giving the code.
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      SetNetworkError(WsaFailure(("connect(" + target + ")").c_str()));
      return false;
    }
    const int wait = SecondsLeft(kSendStallSeconds);
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit{wait, 0};
    // With no time left, select is skipped and the case is handled like a timeout.
    const int ready = wait > 0 ? select(0, nullptr, &writable, &failed, &limit) : 0;
    if (ready == SOCKET_ERROR) {
      SetNetworkError(WsaFailure("select"));
      return false;
    }
    if (ready == 0) {
      SetNetworkError(SecondsLeft(kSendStallSeconds) <= 0
                          ? DeadlineSpent()
                          : "connect(" + target + ") had no answer within " + std::to_string(wait) + " seconds");
      return false;
    }
    if (FD_ISSET(s, &failed)) {
      int code = 0;
      int length = sizeof code;
      getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
      SetNetworkError("connect(" + target + ") failed: " + CodeText(code));
      return false;
    }
  }
  return true;
}

}  // namespace

// Only the outermost deadline on a thread takes effect. A nested one neither restarts nor changes
// the budget, and its destructor leaves the flag set for the outer one.
TDeliveryDeadline::TDeliveryDeadline(int seconds) : outer_(gDeadlineSet) {
  if (outer_) return;
  gDeadlineSet = true;
  gDeadlineStart = GetTickCount();
  gDeadlineSeconds = seconds;
}

TDeliveryDeadline::~TDeliveryDeadline() {
  if (!outer_) gDeadlineSet = false;
}

// Passes at most 1024 bytes per send call and advances by what send accepted. When the socket
// would block, it waits for writability. Any other error, or a zero return, fails.
bool SendText(SOCKET socket, const std::string& text) {
  // The delivery's sockets do not block: a server that stops reading holds
  // the send only as long as the stall bound and the delivery's time allow.
  size_t done = 0;
  while (done < text.size()) {
    const int chunk = static_cast<int>(std::min(kSendChunk, text.size() - done));
    const int sent = send(socket, text.data() + done, chunk, 0);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
    } else if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      if (!WaitWritable(socket, done, text.size())) return false;
    } else {
      SetNetworkError(WsaFailure("send"));
      return false;
    }
  }
  return true;
}

// IPv4 only, in network byte order: a dotted address is used as it is, else the first address from
// gethostbyname is taken. Returns -1 on failure, with the reason set.
int32_t ResolveHost(const std::string& host) {
  if (host.empty()) return -1;
  const unsigned long dotted = inet_addr(host.c_str());
  if (dotted != INADDR_NONE) return static_cast<int32_t>(dotted);
  const hostent* entry = gethostbyname(host.c_str());
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0]) {
    SetNetworkError(WsaFailure(("gethostbyname(" + host + ")").c_str()));
    return -1;
  }
  int32_t address = 0;
  memcpy(&address, entry->h_addr_list[0], 4);
  return address;
}

SOCKET ConnectSmtp(const std::string& host, int port) {
  if (host.empty()) {
    SetNetworkError("no host to connect to");
    return INVALID_SOCKET;
  }
  const int32_t address = ResolveHost(host);
  if (address == -1) return INVALID_SOCKET;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    SetNetworkError(WsaFailure("socket"));
    return INVALID_SOCKET;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The port is put into network byte order; the address already is in it.
  to.sin_port = htons(static_cast<u_short>(port));
  to.sin_addr.s_addr = static_cast<u_long>(address);
  const std::string target = host + ":" + std::to_string(port);
  if (!ConnectWithin(s, to, target)) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// Waits up to the given seconds for data or a closed peer. It does not consult the delivery
// deadline, so callers must cut seconds themselves.
bool WaitReadable(SOCKET s, int seconds) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait{seconds, 0};
  const int ready = select(0, &set, nullptr, nullptr, &wait);
  if (ready == SOCKET_ERROR) {
    SetNetworkError(WsaFailure("select"));
    return false;
  }
  if (ready == 0) {
    SetNetworkError("no answer within " + std::to_string(seconds) + " seconds");
    return false;
  }
  return true;
}

// The reply clock starts when the limit is built, so the total bound covers every Receive call
// made on this object.
TReplyLimit::TReplyLimit(int waitSeconds, int totalSeconds, size_t maxBytes)
    : waitSeconds_(waitSeconds), totalSeconds_(totalSeconds), maxBytes_(maxBytes), started_(GetTickCount()) {}

// Each call waits for the shortest of three times: the per-wait bound, the reply's remaining time
// and the delivery's remaining time. It then reads one chunk and appends it to text.
bool TReplyLimit::Receive(SOCKET s, std::string& text, size_t chunk) {
  const DWORD elapsedMs = GetTickCount() - started_;
  const int replyLeft = totalSeconds_ - static_cast<int>(elapsedMs / 1000);
  const int deliveryLeft = SecondsLeft(std::numeric_limits<int>::max());
  if (deliveryLeft <= 0) {
    SetNetworkError(DeadlineSpent());
    return false;
  }
  if (replyLeft <= 0) {
    SetNetworkError("the reply took longer than " + std::to_string(totalSeconds_) + " seconds (" +
                    std::to_string(received_) + " bytes came); the peer was dropped");
    return false;
  }
  const int wait = std::min({waitSeconds_, replyLeft, deliveryLeft});
  if (!WaitReadable(s, wait)) {
    // A silence cut short by a bound is that bound's doing.
    if (wait == deliveryLeft && wait < waitSeconds_)
      SetNetworkError(DeadlineSpent());
    else if (wait == replyLeft && wait < waitSeconds_)
      SetNetworkError("the reply took longer than " + std::to_string(totalSeconds_) + " seconds (" +
                      std::to_string(received_) + " bytes came); the peer was dropped");
    return false;
  }
  // Asks for one byte beyond the remaining allowance so that an oversized answer is noticed. With
  // a 64 KiB cap and 65530 bytes already in, at most 7 bytes are requested.
  std::string buffer(std::min(chunk, maxBytes_ - received_ + 1), '\0');
  const int got = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
  if (got == SOCKET_ERROR) {
    SetNetworkError(WsaFailure("recv"));
    return false;
  }
  // A zero read means the peer closed the connection. Closed() reports this, and the caller may
  // still judge what has arrived.
  if (got == 0) {
    closed_ = true;
    SetNetworkError("the server closed the connection while replying");
    return false;
  }
  received_ += static_cast<size_t>(got);
  if (received_ > maxBytes_) {
    SetNetworkError("the reply is longer than " + std::to_string(maxBytes_) + " bytes; the peer was dropped");
    return false;
  }
  text.append(buffer.data(), static_cast<size_t>(got));
  return true;
}

// Opens the file for reading while letting others read and write it. size stays 0 unless the open
// and the size query both succeed, and a failure leaves no handle open.
HANDLE OpenSharedRead(const std::string& file, int64_t& size) {
  size = 0;
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER length{};
  if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &length)) {
    SetNetworkError("opening " + file + " failed: " + crashkit::ErrorCodeToText(GetLastError()));
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  size = length.QuadPart;
  return h;
}

// Returns -1 when the attributes cannot be read; otherwise joins the high and low 32-bit halves of
// the size.
int64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Removes every CR and LF, wherever it stands; "a\r\nb" becomes "ab".
std::string OneLine(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
  return text;
}

// True when text holds prefix at offset at, ignoring ASCII case. Running past the end of text
// fails, and an empty prefix always matches.
bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (at + i >= text.size() ||
        tolower(static_cast<unsigned char>(text[at + i])) != tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace crashreport
