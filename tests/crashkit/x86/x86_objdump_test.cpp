// Holds the decoder to objdump over whole programs: every instruction that
// objdump finds in the code of our own Tonwick.exe and of one Wine system DLL
// must decode to the same length, the same branch target and the same kind
// (call, jump or neither).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <sstream>

#include "x86/x86_disassembly.h"
#include "test_support.h"

namespace {

using crashkit::TCodeReader;
using crashkit::TInstructionInfo;

// A PE file laid out at its preferred base, readable only inside sections.
class PeFileImage {
 public:
  explicit PeFileImage(const std::string& file) {
    if (file.size() < 0x200) return;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || file.size() < dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32)) return;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(file.data() + dos->e_lfanew);
    base_ = nt->OptionalHeader.ImageBase;
    image_.assign(nt->OptionalHeader.SizeOfImage, 0);
    readable_.assign(image_.size(), false);
    const auto* section = IMAGE_FIRST_SECTION(nt);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
      const uint32_t rva = section->VirtualAddress;
      const uint32_t size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
      if (rva >= image_.size()) continue;
      const uint32_t mapped = std::min<uint32_t>(size, image_.size() - rva);
      const uint32_t raw = std::min<uint32_t>({section->SizeOfRawData, mapped,
                                               static_cast<uint32_t>(file.size() - std::min<size_t>(
                                                   file.size(), section->PointerToRawData))});
      std::memcpy(&image_[rva], file.data() + section->PointerToRawData, raw);
      std::fill(readable_.begin() + rva, readable_.begin() + rva + mapped, true);
    }
  }
  bool ok() const { return !image_.empty(); }
  TCodeReader reader() const { return {Read, const_cast<PeFileImage*>(this)}; }

 private:
  static bool Read(void* context, uint32_t address, void* out, uint32_t size) {
    auto* self = static_cast<PeFileImage*>(context);
    const uint64_t offset = uint64_t{address} - self->base_;
    if (address < self->base_ || offset + size > self->image_.size()) return false;
    for (uint32_t i = 0; i < size; ++i)
      if (!self->readable_[offset + i]) return false;
    std::memcpy(out, &self->image_[offset], size);
    return true;
  }
  uint32_t base_ = 0;
  std::string image_;
  std::vector<bool> readable_;
};

enum class Kind { None, Call, Jump };

struct ObjdumpLine {
  uint32_t address = 0;
  uint32_t length = 0;
  bool bad = false;
  Kind kind = Kind::None;
  bool direct = false;  // a direct branch with its target below
  uint32_t target = 0;
  std::string text;
};

Kind KindOf(std::string mnemonic) {
  // Size suffixes: "ljmpw", "callw", "calll".
  for (const char* sized : {"callw", "calll", "lcallw", "lcalll", "jmpw", "jmpl", "ljmpw", "ljmpl"})
    if (mnemonic == sized) mnemonic.pop_back();
  if (mnemonic == "call" || mnemonic == "lcall") return Kind::Call;
  if (mnemonic == "jmp" || mnemonic == "ljmp" || mnemonic == "loop" || mnemonic == "loope" ||
      mnemonic == "loopne" || mnemonic == "jecxz" || mnemonic == "jcxz")
    return Kind::Jump;
  if (mnemonic.size() >= 2 && mnemonic[0] == 'j') return Kind::Jump;
  return Kind::None;
}

// "  401000:\t55                   \tpush   %ebp" (objdump -d -w).
bool ParseLine(const std::string& line, ObjdumpLine& out) {
  const size_t colon = line.find(":\t");
  if (colon == std::string::npos) return false;
  const std::string address = line.substr(0, colon);
  if (address.find_first_not_of(" 0123456789abcdef") != std::string::npos) return false;
  out.address = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
  const size_t bytesEnd = line.find('\t', colon + 2);
  const std::string bytes = line.substr(colon + 2, bytesEnd == std::string::npos ? std::string::npos
                                                                                 : bytesEnd - colon - 2);
  std::istringstream hex(bytes);
  std::string byte;
  out.length = 0;
  while (hex >> byte) ++out.length;
  out.text = bytesEnd == std::string::npos ? "" : line.substr(bytesEnd + 1);
  std::istringstream words(out.text);
  std::string mnemonic, operand;
  words >> mnemonic;
  // Prefix words ("bnd jmp", "notrack jmp", "repz ret").
  while (mnemonic == "bnd" || mnemonic == "notrack" || mnemonic == "repz" || mnemonic == "repnz" ||
         mnemonic == "rep" || mnemonic == "lock" || mnemonic == "data16" || mnemonic == "addr16" ||
         mnemonic == "ds" || mnemonic == "cs" || mnemonic == "ss" || mnemonic == "es" || mnemonic == "fs" ||
         mnemonic == "gs") {
    std::string next;
    if (!(words >> next)) break;
    mnemonic = next;
  }
  // ".byte": objdump stops at a symbol boundary inside data that lies in
  // the code section (constructor lists, exception tables) and claims no
  // instruction there.
  if (mnemonic == ".byte") return false;
  // "%?" is objdump's name for a register that does not exist (segment
  // registers 6 and 7): the processor raises #UD there, as for "(bad)".
  out.bad = out.text.find("(bad)") != std::string::npos || out.text.find("%?") != std::string::npos;
  out.kind = KindOf(mnemonic);
  if (out.kind != Kind::None && (words >> operand) && operand[0] != '*' &&
      operand.find_first_not_of("0123456789abcdef") == std::string::npos) {
    out.direct = true;
    out.target = static_cast<uint32_t>(std::stoul(operand, nullptr, 16));
  }
  return out.length > 0;
}

std::string HexBytes(const TCodeReader& reader, uint32_t address, uint32_t count) {
  std::string s;
  char buf[4];
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b;
    if (!reader.Read(reader.Context, address + i, &b, 1)) break;
    std::snprintf(buf, sizeof buf, "%02x ", b);
    s += buf;
  }
  return s;
}

// Address ranges of data that the linker places in the code section: the
// exception tables and the constructor and destructor lists (their section
// symbols, up to the next symbol). objdump disassembles them like code; no
// instruction starts there.
std::vector<std::pair<uint32_t, uint32_t>> DataInCode(const std::string& unixPath) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  const auto symbols = testsupport::RunHost({"/usr/bin/i686-w64-mingw32-nm", "-n", unixPath});
  if (symbols.exitCode != 0) return ranges;
  std::istringstream lines(symbols.output);
  std::string line;
  bool open = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string value, type, name;
    if (!(words >> value >> type >> name) || value.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    const auto address = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    if (open && address > ranges.back().first) {
      ranges.back().second = address;
      open = false;
    }
    const bool data = name == ".gcc_except_table" || name == ".ctors" || name == ".dtors" ||
                      name == "__CTOR_LIST__" || name == "__DTOR_LIST__";
    if (data && !open) {
      ranges.push_back({address, address});
      open = true;
    }
  }
  if (open) ranges.back().second = UINT32_MAX;
  return ranges;
}

bool InRanges(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t address) {
  for (const auto& [from, to] : ranges)
    if (address >= from && address < to) return true;
  return false;
}

// Compares every instruction; returns the differences as text lines.
std::vector<std::string> CompareWithObjdump(const std::string& unixPath, size_t& compared) {
  std::vector<std::string> differences;
  compared = 0;
  const auto dataInCode = DataInCode(unixPath);
  const auto dump = testsupport::RunHost({"/usr/bin/i686-w64-mingw32-objdump", "-d", "-w", "-z", unixPath});
  if (dump.exitCode != 0) return {"objdump failed on " + unixPath};
  const std::wstring windowsPath = testsupport::WindowsPath(unixPath);
  const PeFileImage image(testsupport::ReadFileBytes(windowsPath));
  if (!image.ok()) return {"cannot read the image " + unixPath};
  const TCodeReader reader = image.reader();
  std::istringstream lines(dump.output);
  std::string line;
  while (std::getline(lines, line)) {
    ObjdumpLine expected;
    if (!ParseLine(line, expected) || InRanges(dataInCode, expected.address)) continue;
    ++compared;
    TInstructionInfo info;
    crashkit::DecodeInstructionFrom(expected.address, reader, nullptr, info);
    const uint32_t length = info.NextAddress - info.InstrAddress;
    const Kind kind = info.IsCall ? Kind::Call : info.IsJump ? Kind::Jump : Kind::None;
    Kind expectedKind = expected.kind;
    // A call or jump to the next instruction is no branch.
    if (expected.direct && expected.target == expected.address + expected.length) expectedKind = Kind::None;
    std::string why;
    if (expected.bad) {
      if (info.Valid) why = "valid where objdump finds none";
    } else if (!info.Valid) {
      why = "invalid";
    } else if (length != expected.length) {
      why = "length " + std::to_string(length);
    } else if (kind != expectedKind) {
      why = "kind";
    } else if (expected.direct && expectedKind != Kind::None && info.Target != expected.target) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "target %08x", info.Target);
      why = buf;
    }
    if (!why.empty() && differences.size() < 200)
      differences.push_back(why + ": " + HexBytes(reader, expected.address, expected.length) + "| " + line);
  }
  return differences;
}

std::string OwnFolderUnix() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  folder.erase(folder.find_last_of(L'\\'));
  return testsupport::UnixPath(folder);
}

void ExpectSameAsObjdump(const std::string& unixPath, size_t minimumInstructions) {
  size_t compared = 0;
  const auto differences = CompareWithObjdump(unixPath, compared);
  std::string report;
  for (const auto& d : differences) report += d + "\n";
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences in " << unixPath << ":\n" << report;
  EXPECT_GE(compared, minimumInstructions) << unixPath;
  std::printf("%s: %zu instructions compared\n", unixPath.c_str(), compared);
}

TEST(DecoderAgainstObjdump, OwnProgram) { ExpectSameAsObjdump(OwnFolderUnix() + "/Tonwick.exe", 100000); }

TEST(DecoderAgainstObjdump, WineSystemLibrary) { ExpectSameAsObjdump(TONWICK_WINE_SYSTEM_DLL, 10000); }

}  // namespace
