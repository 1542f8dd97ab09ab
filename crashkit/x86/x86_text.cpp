// The text form of decoded instructions: Intel syntax, lower case.
// Plain C++ with no system calls (the listing adds the annotations).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "x86_disassembly.h"
#include "x86_tables.h"
#include "x86_text.h"

namespace crashkit {
namespace {

using namespace x86;

// Indexed by the 3-bit register number; GeneralRegister masks the number to 0..7 before the
// lookup, so numbers 4..7 at byte size give ah..bh.
const char* const kRegs8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
const char* const kRegs16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* const kRegs32[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
// 'S' operands index this directly by the ModRM reg field, so reg 6 and 7 print "?". SegmentPrefix
// indexes it one below d.Segment.
const char* const kSegments[8] = {"es", "cs", "ss", "ds", "fs", "gs", "?", "?"};
// The eight 16-bit addressing forms, indexed by d.Base16.
const char* const kBase16[8] = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};
// Indexed by the opcode's low 4 bits to fill "%cc", so 0x74 and 0x0F84 both give "z".
const char* const kConditions[16] = {"o", "no", "b", "nb", "z", "nz", "be", "a",
                                     "s", "ns", "p", "np", "l", "ge", "le", "g"};
constexpr size_t kOperandColumn = kInstructionOperandColumn;
// Eight hex digits from AddressColumn plus the three spaces FormatInstruction puts after them.
// Without an address the operand column moves left by this amount, from 19 to 8.
constexpr size_t kAddressWidth = 8 + 3;

std::string Hex(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", value);
  return buf;
}

// Small values in decimal, others as "$" hexadecimal; negative ones with "-".
std::string SignedNumber(int32_t value) {
  // Examples: -5 gives "-5", -16 gives "-$10" and 200 gives "$c8". Negating through uint32_t keeps
  // INT32_MIN from overflowing; it prints as "-$80000000".
  if (value >= -9 && value <= 9) return std::to_string(value);
  if (value < 0) return "-$" + Hex(0u - static_cast<uint32_t>(value));
  return "$" + Hex(static_cast<uint32_t>(value));
}
// 9 stays "9", 10 becomes "$a".
std::string UnsignedNumber(uint32_t value) { return value <= 9 ? std::to_string(value) : "$" + Hex(value); }

// The result always holds at least one part: "" gives one empty part and "a,,b" gives three.
// Callers rely on this when they index part 0 without checking.
std::vector<std::string> Split(const char* text, char separator) {
  std::vector<std::string> parts(1);
  for (const char* s = text; *s; ++s) {
    if (*s == separator)
      parts.emplace_back();
    else
      parts.back() += *s;
  }
  return parts;
}

// The form for the prefixes: 0 none, 1 0x66, 2 0xF3, 3 0xF2 (when given).
size_t PrefixForm(const std::vector<std::string>& forms, uint32_t prefixes, uint32_t* consumed) {
  // An absent or empty form does not count. In "x//z" a 0x66 prefix finds form 1 empty and falls
  // back to form 0.
  auto has = [&](size_t i) { return i < forms.size() && !forms[i].empty(); };
  // The order is F2, then F3, then 0x66. A REP prefix that picks a form is marked consumed so
  // FormatInstruction does not also print it as "repne"/"rep". The operand-size prefix is never
  // printed, so it is not recorded.
  if ((prefixes & kPrefixRepne) && has(3)) {
    *consumed |= kPrefixRepne;
    return 3;
  }
  if ((prefixes & kPrefixRep) && has(2)) {
    *consumed |= kPrefixRep;
    return 2;
  }
  if ((prefixes & kPrefixOperandSize) && has(1)) return 1;
  return 0;
}

// Letters such as 'p' or 's' give 0, which SizeWord turns into no size word.
uint32_t SizeOf(char letter, const TOperandDetails& d) {
  switch (letter) {
    case 'b': return 1;
    case 'w': return 2;
    case 'd': return 4;
    case 'v': return d.OperandSize;
    case 'q': return 8;
    case 't': return 10;
    case 'o': return 16;
    default: return 0;
  }
}

// nullptr for any size outside the table; callers must test it before building a "ptr" prefix.
const char* SizeWord(uint32_t size) {
  switch (size) {
    case 1: return "byte";
    case 2: return "word";
    case 4: return "dword";
    case 8: return "qword";
    case 10: return "tbyte";
    case 16: return "oword";
    default: return nullptr;
  }
}

std::string GeneralRegister(int number, uint32_t size) {
  number &= 7;
  // Any size other than 1 or 2, 0 and 8 included, falls to the 32-bit names.
  return size == 1 ? kRegs8[number] : size == 2 ? kRegs16[number] : kRegs32[number];
}

std::string SegmentPrefix(const TOperandDetails& d) {
  return d.Segment == kSegNone ? "" : std::string(kSegments[d.Segment - 1]) + ":";
}

// With 32-bit addressing an index without a base leaves a leading "+", which is removed below.
// With 16-bit addressing a negative Base16 means no base pair.
std::string MemoryText(const TOperandDetails& d) {
  std::string inner;
  if (d.AddressSize == 4) {
    if (d.Base >= 0) inner += kRegs32[d.Base];
    if (d.Index >= 0) {
      inner += std::string("+") + kRegs32[d.Index];
      if (d.Scale > 1) inner += "*" + std::to_string(d.Scale);
    }
  } else if (d.Base16 >= 0) {
    inner += kBase16[d.Base16];
  }
  if (d.DisplacementSize) {
    // A displacement alone is an absolute address, printed unsigned and cut to 16 bits for 16-bit
    // displacements.
    if (inner.empty()) {
      inner = UnsignedNumber(d.DisplacementSize == 2 ? d.Displacement & 0xFFFF : d.Displacement);
    } else {
      // Read as signed: 0xFFFFFFF8 after ebp gives "ebp-8". A positive 16 gives "ebp+$10".
      const auto value = static_cast<int32_t>(d.Displacement);
      if (value >= 0)
        inner += "+" + UnsignedNumber(static_cast<uint32_t>(value));
      else
        inner += SignedNumber(value);
    }
  }
  // For example "+eax*4" becomes "eax*4".
  if (!inner.empty() && inner[0] == '+') inner.erase(0, 1);
  return SegmentPrefix(d) + "[" + inner + "]";
}

// The mnemonic chosen by the reg field ("|") or the r/m field ("-").
std::string Choose(const char* text, char separator, unsigned index) {
  const auto parts = Split(text, separator);
  // An index past the last form gives an empty mnemonic, which FormatInstruction prints as "?".
  return index < parts.size() ? parts[index] : std::string();
}

struct Rendered {
  std::string mnemonic;
  std::vector<std::string> operands;
  uint32_t consumed = 0;  // prefixes that select the mnemonic instead of being words
};

std::string StRegister(unsigned index) { return index == 0 ? "st" : "st(" + std::to_string(index) + ")"; }

// A memory form takes its mnemonic from Memory[reg] and its size from MemorySize; a size of 0
// yields no "ptr" word. A register form picks its "-" variant by r/m. An operand pattern of ""
// leaves the operand list empty.
void RenderFpu(const TInstructionInfo& info, const TOperandDetails& d, Rendered& r) {
  const FpuRow& row = FpuRowOf(static_cast<uint8_t>(info.Opcode));
  if (d.Mod != 3) {
    r.mnemonic = std::string("f") + row.Memory[d.Reg];
    const char* size = SizeWord(row.MemorySize[d.Reg]);
    r.operands.push_back((size ? std::string(size) + " ptr " : "") + MemoryText(d));
  } else {
    const char* forms = row.Register[d.Reg];
    r.mnemonic = "f" + (std::strchr(forms, '-') ? Choose(forms, '-', d.Rm) : std::string(forms));
    const std::string ops = row.RegisterOperands[d.Reg];
    if (ops == "st,sti") r.operands = {"st", StRegister(d.Rm)};
    if (ops == "sti,st") r.operands = {StRegister(d.Rm), "st"};
    if (ops == "sti") r.operands = {StRegister(d.Rm)};
    if (ops == "ax") r.operands = {"ax"};
  }
  // With a wait prefix, an "fn…" form loses its 'n' ("fnstsw" becomes "fstsw"). Any other form
  // gets "wait " in front.
  if (d.Prefixes & kPrefixWait) {
    if (r.mnemonic.compare(0, 2, "fn") == 0)
      r.mnemonic.erase(1, 1);  // fstsw is fwait + fnstsw
    else
      r.mnemonic = "wait " + r.mnemonic;
  }
}

void RenderOperands(const std::string& form, const TInstructionInfo& info, const TOperandDetails& d,
                    Rendered& r) {
  if (form.empty()) return;
  const auto tokens = Split(form.c_str(), ',');
  // The size of a memory operand is implied by a general register of the
  // same size among the other operands.
  std::vector<uint32_t> registerSizes;
  // Only register operands count here. A memory-form E is skipped, so "Ev,Gv" on memory still
  // collects the Gv size.
  for (const auto& t : tokens) {
    if (t.size() < 2) continue;
    const char c = t[0];
    if (c == 'G' || c == 'Z' || (c == 'E' && d.Mod == 3)) registerSizes.push_back(SizeOf(t[1], d));
    if (t == "al") registerSizes.push_back(1);
    if (t == "aV") registerSizes.push_back(d.OperandSize);
  }
  // Example: "Ev,Gv" with mod 0 and operand size 4 gives "[ebx]" with no size word. "Eb,Ib" gives
  // "byte ptr [ebx]" because no byte register is present.
  auto memory = [&](uint32_t size) {
    const char* word = SizeWord(size);
    bool implied = false;
    for (uint32_t s : registerSizes) implied |= s == size;
    return (word && !implied ? std::string(word) + " ptr " : "") + MemoryText(d);
  };
  // 'Z' operands name the register held in the opcode's low 3 bits.
  const uint8_t low = info.Opcode & 7;
  for (const auto& t : tokens) {
    const char c = t[0];
    const char s = t.size() > 1 ? t[1] : 0;
    std::string text;
    switch (c) {
      case 'E': text = d.Mod == 3 ? GeneralRegister(d.Rm, SizeOf(s, d)) : memory(SizeOf(s, d)); break;
      case 'M': text = memory(SizeOf(s, d)); break;
      case 'G': text = GeneralRegister(d.Reg, SizeOf(s, d)); break;
      case 'Z': text = GeneralRegister(low, SizeOf(s, d)); break;
      case 'R': text = kRegs32[d.Rm]; break;
      case 'S': text = kSegments[d.Reg]; break;
      case 'C': text = "cr" + std::to_string(d.Reg); break;
      case 'D': text = "dr" + std::to_string(d.Reg); break;
      case 'P': text = "mm" + std::to_string(d.Reg); break;
      case 'N': text = "mm" + std::to_string(d.Rm); break;
      case 'Q': text = d.Mod == 3 ? "mm" + std::to_string(d.Rm) : memory(SizeOf(s, d)); break;
      case 'V': text = "xmm" + std::to_string(d.Reg); break;
      case 'U': text = "xmm" + std::to_string(d.Rm); break;
      case 'W': text = d.Mod == 3 ? "xmm" + std::to_string(d.Rm) : memory(SizeOf(s, d)); break;
      case 'I':
        // Byte and word immediates print unsigned after masking. Operand-size and sign-extended
        // immediates print signed, so 0xFFFFFFFF shows as "-1".
        if (s == 'b') text = UnsignedNumber(d.Immediate & 0xFF);
        else if (s == 'w') text = UnsignedNumber(d.Immediate & 0xFFFF);
        else text = SignedNumber(static_cast<int32_t>(d.Immediate));
        break;
      case 'J': {
        const auto disp = static_cast<int32_t>(d.Immediate);
        // Prints the displacement and the target, for example "+$10 ($401234)"; the target wraps
        // modulo 2^32. Only non-negative values get a "+", since SignedNumber already writes the
        // "-".
        text = (disp >= 0 ? "+" : "") + SignedNumber(disp) + " ($" + Hex(info.NextAddress + d.Immediate) + ")";
        break;
      }
      // A far pointer prints as segment (Immediate2), a colon, then offset (Immediate).
      case 'A': text = UnsignedNumber(d.Immediate2) + ":" + UnsignedNumber(d.Immediate); break;
      case 'O': {
        // The memory-offset size is a byte for "Ob", else the operand size. The size word is
        // dropped when the al/aV register beside it has that size.
        const uint32_t size = s == 'b' ? 1 : d.OperandSize;
        text = SegmentPrefix(d) + "[" + UnsignedNumber(d.AddressSize == 2 ? d.Immediate & 0xFFFF : d.Immediate) + "]";
        bool implied = false;
        for (uint32_t rs : registerSizes) implied |= rs == size;
        if (!implied) text = std::string(SizeWord(size)) + " ptr " + text;
        break;
      }
      default:
        // Lower-case fixed operands print as written, except "aV", which becomes eax or ax by
        // operand size.
        text = t == "aV" ? GeneralRegister(0, d.OperandSize) : t;
        break;
    }
    r.operands.push_back(text);
  }
}

// Operands are resolved in this order: x87 rows, enter, 3DNow! (mnemonic by suffix byte), the
// three-byte maps, then the one- and two-byte tables with group lookup.
Rendered Render(const TInstructionInfo& info, const TOperandDetails& d) {
  Rendered r;
  const uint16_t op = info.Opcode;
  if (op >= 0xD8 && op <= 0xDF) {
    RenderFpu(info, d, r);
    return r;
  }
  if (op == 0xC8) {
    r.mnemonic = "enter";
    // The frame size always prints as hexadecimal with "$"; the nesting level prints in decimal.
    r.operands = {"$" + Hex(d.Immediate & 0xFFFF), std::to_string(d.Immediate2)};
    return r;
  }
  if (op == 0x0F0F) {
    const char* name = Amd3DNowMnemonic(d.Suffix);
    r.mnemonic = name ? name : "?";
    RenderOperands("Pq,Qq", info, d, r);
    return r;
  }
  const OpcodeRow* row = nullptr;
  if (op == 0x0F38 || op == 0x0F3A) {
    row = ThreeByteRow(static_cast<uint8_t>(op), d.Suffix, MandatoryPrefixKind(d.Prefixes));
    // A REP prefix that selected a three-byte row is a mandatory prefix, so it is not printed as a
    // word.
    if (row) r.consumed |= d.Prefixes & (kPrefixRep | kPrefixRepne);
  } else {
    row = op < 0x100 ? &OneByteRow(static_cast<uint8_t>(op)) : &TwoByteRow(op & 0xFF);
    if ((row->Properties & kFormMask) == kGroupForm) {
      const GroupRow* group = FindGroup(op);
      // Group entries are indexed by reg, plus 8 for memory operands. A missing group leaves the
      // result empty.
      row = group ? &group->Entries[d.Reg + (d.Mod == 3 ? 0 : 8)] : nullptr;
    }
  }
  if (!row) return r;
  std::string mnemonic = row->Mnemonic;
  // Fields are resolved in this order: reg field "|", then the prefix form "/", then r/m "-", then
  // the condition code.
  if (mnemonic.find('|') != std::string::npos) mnemonic = Choose(mnemonic.c_str(), '|', d.Reg);
  const auto forms = Split(mnemonic.c_str(), '/');
  mnemonic = forms[PrefixForm(forms, d.Prefixes, &r.consumed)];
  if (mnemonic.find('-') != std::string::npos) mnemonic = Choose(mnemonic.c_str(), '-', d.Rm);
  const size_t cc = mnemonic.find("%cc");
  if (cc != std::string::npos) mnemonic.replace(cc, 3, kConditions[op & 15]);
  // With 16-bit addressing, opcode 0xE3 always prints as jcxz, whatever the table text says.
  if (op == 0xE3 && d.AddressSize == 2) mnemonic = "jcxz";
  r.mnemonic = mnemonic;
  const auto operandForms = Split(row->Operands, '/');
  uint32_t ignored = 0;
  // The operand form is picked with a throw-away consumed set, so only the mnemonic's choice
  // decides which prefixes are left unprinted.
  RenderOperands(operandForms[PrefixForm(operandForms, d.Prefixes, &ignored)], info, d, r);
  return r;
}

std::string AddressColumn(uint32_t address) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", address);
  return buf;
}

std::string InvalidBytes(uint32_t address, const TInstructionInfo& info, const TCodeReader& reader,
                         bool withAddress) {
  std::string text;
  const uint32_t count = info.NextAddress > address ? info.NextAddress - address : 1;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b = 0;
    const bool readable = reader.Read(reader.Context, address + i, &b, 1);
    if (!text.empty()) text += "\r\n";
    if (withAddress) text += AddressColumn(address + i) + "   ";
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%02x", b);
    text += std::string("db ") + (readable ? buf : "??");
  }
  return text;
}

}  // namespace

std::string FormatInstruction(const TInstructionInfo& info, const TOperandDetails& d, bool withAddress,
                              bool mnemonicOnly) {
  const Rendered r = Render(info, d);
  std::string line = withAddress ? AddressColumn(info.InstrAddress) + "   " : std::string();
  // Prefixes that chose a mnemonic form are left out. The rest print in the order lock, repne,
  // rep.
  const uint32_t words = d.Prefixes & ~r.consumed;
  if (words & kPrefixLock) line += "lock ";
  if (words & kPrefixRepne) line += "repne ";
  if (words & kPrefixRep) line += "rep ";
  line += r.mnemonic.empty() ? "?" : r.mnemonic;
  if (!r.operands.empty() && !mnemonicOnly) {
    const size_t column = withAddress ? kOperandColumn : kOperandColumn - kAddressWidth;
    // The line is padded to the operand column. A line already that long gets one space, so "mov"
    // at 8 columns, or 14 columns with an address, reaches the column.
    if (line.size() < column) line.append(column - line.size(), ' ');
    if (line.back() != ' ') line += ' ';
    for (size_t i = 0; i < r.operands.size(); ++i) line += (i ? ", " : "") + r.operands[i];
  }
  return line;
}

std::string InstructionTextFrom(uint32_t address, const TCodeReader& reader, TRegisterTable* registers,
                                TInstructionInfo& info, bool withAddress) {
  TOperandDetails details;
  DecodeInstructionFrom(address, reader, registers, info, &details);
  if (!info.Valid) return InvalidBytes(address, info, reader, withAddress);
  return FormatInstruction(info, details, withAddress);
}

std::string CodeAddressText(uint32_t address, bool fixedLength) {
  // Fixed length gives 8 zero-padded digits. Otherwise the minimal hexadecimal is used, with no
  // "$".
  return fixedLength ? AddressColumn(address) : Hex(address);
}

}  // namespace crashkit
