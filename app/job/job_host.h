// What an audio job needs from the window that runs it: a log to write its
// lines to and a way to let pending window messages run between blocks.
// The main window installs itself; without a host, lines are dropped and
// messages are pumped with a plain PeekMessage loop.
#pragma once
#include <string>

class IJobHost {
 public:
  virtual ~IJobHost() = default;
  virtual void AddLogLine(const std::wstring& line) = 0;
  virtual void ProcessMessages() = 0;
};

// Looking at the message queue costs a round trip to the window system,
// more than decoding a block; hosts let messages through at most this often.
inline constexpr unsigned kPumpIntervalMs = 10;
// True when at least kPumpIntervalMs have passed since it last said true.
bool PumpIsDue();

// The host in use; never null.
IJobHost& JobHost();
// Installs a host (nullptr restores the default one). Returns the previous one.
IJobHost* SetJobHost(IJobHost* host);
