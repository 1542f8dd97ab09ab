// Shared helpers of the network delivery's own files.
#pragma once
#include "vedNetwork.h"

namespace crashreport {

// Records why the current step failed ("" clears it).
void SetNetworkError(const std::string& why);
// "call failed: code text" with the last Winsock error.
std::string WsaFailure(const char* call);
// A send that moves no data for this long fails.
constexpr int kSendStallSeconds = 20;

// Bounds the thread's network delivery (connection, mail or upload, every
// reply and every send) to seconds from its construction; an inner one
// leaves the outer bound as it is.
class TDeliveryDeadline {
 public:
  explicit TDeliveryDeadline(int seconds = kDeliverySeconds);
  ~TDeliveryDeadline();
  TDeliveryDeadline(const TDeliveryDeadline&) = delete;
  TDeliveryDeadline& operator=(const TDeliveryDeadline&) = delete;

 private:
  bool outer_;
};

// Waits up to seconds for data; false on a timeout or an error (with why).
bool WaitReadable(SOCKET s, int seconds);

// The bounds of one reply from a peer: every wait at most waitSeconds, all
// of them together at most totalSeconds, and at most maxBytes received. A
// peer that trickles or floods is dropped with the reason.
class TReplyLimit {
 public:
  TReplyLimit(int waitSeconds, int totalSeconds, size_t maxBytes);
  // Receives what is there within the bounds and appends it; false with the
  // reason on silence, a closed connection, an error or a spent bound.
  bool Receive(SOCKET s, std::string& text, size_t chunk);
  // true after the peer closed the connection (Receive gave false for it).
  bool Closed() const { return closed_; }

 private:
  int waitSeconds_;
  int totalSeconds_;
  size_t maxBytes_;
  size_t received_ = 0;
  DWORD started_;
  bool closed_ = false;
};

// Opens a file for reading (others may still read and write it); its size in
// size. INVALID_HANDLE_VALUE with the reason recorded on failure.
HANDLE OpenSharedRead(const std::string& file, int64_t& size);
// Size of a file, or -1 when it cannot be read.
int64_t FileSizeOf(const std::string& path);
// The text without CR and LF, for header fields and command arguments.
std::string OneLine(std::string text);
bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix);

}  // namespace crashreport
