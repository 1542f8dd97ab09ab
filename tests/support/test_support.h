// Helpers shared by the test executables that run under Wine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Windows path of the shared test data folder (for example
// "Z:\work\shared\testdata\audio"), or empty when it is not beside the checkout.
std::wstring SharedAudioDir();

// True under continuous integration (the environment variable CI is set and
// not "false" or "0"): what CI provides must be there, and its absence fails.
bool UnderCi();

// Skips the current test, saying what it lacks (a stream expression;
// inside an if, give the if braces);
// under CI, which must provide everything the tests need, fails it instead.
#define TONWICK_MISSING(what)                                  \
  if (::testsupport::UnderCi()) {                              \
    FAIL() << what << " (CI must provide it)";                 \
  } else                                                       \
    GTEST_SKIP() << what

// Skips the current test with a clear message when the shared data is
// absent; under CI its absence fails the test instead.
#define TONWICK_REQUIRE_SHARED_AUDIO(dirVar)                   \
  const std::wstring dirVar = ::testsupport::SharedAudioDir(); \
  if (!dirVar.empty()) {                                       \
  } else                                                       \
    TONWICK_MISSING("../shared/testdata/audio is not present (TONWICK_SHARED)")

// Result of a host (Linux) program run from inside the Wine process.
struct HostResult {
  int exitCode = -1;       // -1 when the program could not be started
  std::string output;      // everything it wrote to standard output
};

// Runs a Linux program (absolute Unix path, such as "/usr/bin/ffmpeg") with
// the given arguments; standard output is captured, standard error dropped
// unless keepStderr. Input, when given, is written to its standard input.
HostResult RunHost(const std::vector<std::string>& argv, const std::string& input = {},
                   bool keepStderr = false);

// Unix path of a Windows path (through Wine's own mapping), or empty.
std::string UnixPath(const std::wstring& windowsPath);
// Windows path of a Unix path, or empty.
std::wstring WindowsPath(const std::string& unixPath);

// A fresh empty folder under the Windows temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// A file of that size whose bytes are never written (sparse where the file
// system allows it), so that huge files cost no time.
bool WriteFileOfSize(const std::wstring& path, int64_t size);
// The bytes of a text as an editor saves it with a byte-order mark:
// encoding "UTF-8", "UTF-16LE" or "UTF-16BE".
std::string WithByteOrderMark(const std::wstring& text, const std::string& encoding);

std::string Utf8(const std::wstring& w);
std::wstring Wide(const std::string& utf8);

}  // namespace testsupport
