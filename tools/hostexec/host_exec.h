// Running programs of the Linux host from a Windows process under Wine.
//
// Wine starts a Unix executable when CreateProcess is given one, but hands
// back no process handle and gives it none of our pipe handles. So the
// command runs inside /bin/sh, which writes its exit status to a file that
// we wait for; data goes through files or a FIFO named by Unix path.
#pragma once
#include <string>
#include <vector>

namespace hostexec {

// UTF-8 of a wide text, and back (Wine's Unix side speaks UTF-8).
std::string Utf8Of(const std::wstring& w);
std::wstring WideOf(const std::string& utf8);

// True when this process runs under Wine (Unix paths can be mapped).
bool UnderWine();

// Unix path that Wine maps a Windows path to ("" when it cannot).
std::string UnixPathOf(const std::wstring& windowsPath);
// Windows path of a Unix path ("" when it cannot).
std::wstring WindowsPathOf(const std::string& unixPath);

// Quotes one argument for /bin/sh.
std::string ShellQuote(const std::string& arg);
// Joins argv into one shell command line, each argument quoted.
std::string ShellCommand(const std::vector<std::string>& argv);

// A started shell script whose exit status can be awaited.
class HostProcess {
 public:
  HostProcess() = default;
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts `script` (of any length) under /bin/sh. False when Wine could
  // not start it.
  bool Start(const std::string& script);
  // True once a started script has ended.
  bool Ended() const;
  // Waits for the script to end; its exit status, or -1 after timeoutMs
  // (0 waits forever) or when it never started.
  int Wait(unsigned timeoutMs = 0);
  // Unix path of a scratch file name unique to this process object.
  const std::string& scratchBase() const { return base_; }

 private:
  std::string base_;
  bool started_ = false;
};

// Runs the script and waits: its exit status or -1.
int RunShell(const std::string& script, unsigned timeoutMs = 0);

}  // namespace hostexec
