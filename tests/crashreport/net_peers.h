// Peers on the loopback for the network delivery tests: a TCP peer that
// serves one connection on its own thread, and helpers to read and write.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace nettest {

// Winsock for the whole test program, with no proxy taken from the
// environment (Wine honours http_proxy).
class WinsockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SetEnvironmentVariableA("http_proxy", nullptr);
    _putenv("http_proxy=");
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

inline SOCKET Listener(uint16_t& port, int type = SOCK_STREAM) {
  SOCKET s = socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (type == SOCK_STREAM) listen(s, 4);
  int length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  return s;
}

// Waits at most 10 seconds for data; false when none came.
inline bool Readable(SOCKET s, int seconds = 10) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait{seconds, 0};
  return select(0, &set, nullptr, nullptr, &wait) == 1;
}

// Reads until the text holds the marker (bounded); false on silence or close.
inline bool ReadUntil(SOCKET s, std::string& buffer, const std::string& marker) {
  while (buffer.find(marker) == std::string::npos) {
    if (buffer.size() > (16 << 20) || !Readable(s)) return false;
    char chunk[4096];
    const int got = recv(s, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

inline bool ReadBytes(SOCKET s, std::string& buffer, size_t count) {
  while (buffer.size() < count) {
    if (!Readable(s)) return false;
    char chunk[4096];
    const int got = recv(s, chunk, static_cast<int>(std::min<size_t>(sizeof chunk, count - buffer.size())), 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

inline void SendAll(SOCKET s, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const int sent = send(s, text.data() + done, static_cast<int>(text.size() - done), 0);
    if (sent <= 0) return;
    done += static_cast<size_t>(sent);
  }
}

// Sends the piece again and again, pausing between, until the other side
// hangs up or count pieces went out: a peer that never ends its reply.
inline void Babble(SOCKET s, const std::string& piece, int pauseMs, int count) {
  for (int i = 0; i < count; ++i) {
    if (send(s, piece.data(), static_cast<int>(piece.size()), 0) <= 0) return;
    if (pauseMs) Sleep(pauseMs);
  }
}

// The two ways a peer can hold a reply open: one line a second for longer
// than any reply may take, or lines as fast as they go for more bytes than
// any reply may have. The client must drop it with the reason given.
struct EndlessReply {
  const char* what;
  int pauseMs;
  int count;
  const char* reason;
};
inline const EndlessReply kEndlessReplies[] = {
    {"trickling", 1000, 40, "longer than 20 seconds"},
    {"flooding", 0, 20000, "longer than 65536 bytes"},
};

// A peer that has stopped reading: it holds the connection, reading nothing,
// until released (or for five minutes at most).
class StalledReader {
 public:
  void Hold() {
    for (int i = 0; i < 6000 && !released_; ++i) Sleep(50);
  }
  void Release() { released_ = true; }

 private:
  std::atomic<bool> released_{false};
};

// A file larger than what the loopback's buffers take in while nobody reads.
inline std::string BigFileBytes() { return std::string(12 << 20, 'r'); }

// Serves at most one connection on 127.0.0.1 with the handler, on its own
// thread; the destructor waits for it (the accept gives up after 10 seconds).
class TcpPeer {
 public:
  explicit TcpPeer(std::function<void(SOCKET)> handler) : listener_(Listener(port_)) {
    thread_ = std::thread([this, handler] {
      if (!Readable(listener_)) return;
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      connected_ = true;
      handler(c);
      closesocket(c);
    });
  }
  ~TcpPeer() {
    if (thread_.joinable()) thread_.join();
    closesocket(listener_);
  }
  uint16_t port() const { return port_; }
  // After the peer's work: whether anyone connected.
  bool Finish() {
    if (thread_.joinable()) thread_.join();
    return connected_;
  }

 private:
  uint16_t port_ = 0;
  SOCKET listener_;
  bool connected_ = false;
  std::thread thread_;
};

}  // namespace nettest
