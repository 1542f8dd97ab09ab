// Types shared by every unit of the crash-report toolkit and the crash reporter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace crashkit {

// The toolkit's own exception. It deliberately does not derive from
// std::exception: code that only catches the run-time library's exceptions
// lets it pass. The message is open: the crash reporter reads and rewrites it.
class VedUdivezion {
 public:
  std::string message;  // 8-bit (ANSI) text
};

// The only way to make one: the message is a copy of the given text (an empty
// text stays empty; no default is substituted).
VedUdivezion NewVedUdivezion(const std::string& message);

// Named growable arrays used in the interfaces of the toolkit and the reporter.
using TDASmallInt = std::vector<int16_t>;
using TDACardinal = std::vector<uint32_t>;
using TDAInteger = std::vector<int32_t>;
using TDAAnsiString = std::vector<std::string>;
using TDAUnicodeString = std::vector<std::wstring>;

}  // namespace crashkit
