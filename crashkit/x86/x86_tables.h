// Opcode tables of the x86 decoder (Pentium 4 / SSE3 generation).
//
// Every row has a 16-bit property word, its mnemonic text and its operand
// form. Property bits:
//   0x0038  operand form: non-zero means a ModRM byte follows; 0x0008 marks
//           a group opcode whose word comes from the group table
//   0x0C00  immediate size: 0x0400 one byte, 0x0800 two, 0x0C00 operand size
//   0x1000  the immediate is a branch displacement
//   0xE000  registers written: 0x2000 reg, 0x4000 r/m (mod 3), 0x6000 the
//           opcode's register, 0x8000 EAX, 0xA000 reg and r/m, 0xC000 r/m
//           and EAX, 0xE000 opcode register and EAX
//   0xFFFF  invalid opcode
//
// Mnemonic text: "/" separates the forms for no prefix, 0x66, 0xF3 and 0xF2;
// "|" separates the forms chosen by the ModRM reg field; "%cc" is the
// condition of the opcode's low 4 bits.
//
// Operand forms, destination first, separated by ","; alternatives for the
// prefixes separated by "/" like the mnemonics:
//   E r/m  G reg  M memory only  R register r/m  S segment reg  C control reg
//   D debug reg  P mmx reg  Q mmx r/m  N mmx r/m register  V xmm reg
//   W xmm r/m  U xmm r/m register  I immediate  J branch displacement
//   A far pointer  O memory offset  Z register in the opcode's low bits
// followed by the size: b byte, w word, d dword, q qword, t tbyte, o oword,
// v operand size, p far pointer, s (immediate) sign-extended byte.
// Lower-case forms are fixed registers: "al", "cl", "dx", "aV" (eax or ax),
// "1", segment names.
#pragma once
#include <cstdint>

namespace crashkit::x86 {

constexpr uint16_t kModRmForm = 0x0010;
constexpr uint16_t kGroupForm = 0x0008;
constexpr uint16_t kFormMask = 0x0038;
constexpr uint16_t kImm8 = 0x0400;
constexpr uint16_t kImm16 = 0x0800;
constexpr uint16_t kImmOperand = 0x0C00;
constexpr uint16_t kImmMask = 0x0C00;
constexpr uint16_t kBranch = 0x1000;
constexpr uint16_t kWriteMask = 0xE000;
constexpr uint16_t kInvalid = 0xFFFF;

constexpr uint16_t kWriteNone = 0;
constexpr uint16_t kWriteReg = 0x2000;
constexpr uint16_t kWriteRm = 0x4000;
constexpr uint16_t kWriteOpReg = 0x6000;
constexpr uint16_t kWriteEax = 0x8000;
constexpr uint16_t kWriteRegRm = 0xA000;
constexpr uint16_t kWriteRmEax = 0xC000;
constexpr uint16_t kWriteOpRegEax = 0xE000;

struct OpcodeRow {
  uint16_t Properties;
  const char* Mnemonic;
  const char* Operands;
};

// One row per group opcode: entries 0..7 for register operands (mod 3),
// 8..15 for memory operands, by the ModRM reg field.
struct GroupRow {
  uint16_t Opcode;
  OpcodeRow Entries[16];
};

// The x87 opcodes 0xD8..0xDF: memory forms by reg with their operand size,
// register forms by reg (an empty mnemonic is invalid). A register form's
// mnemonic may hold 8 forms separated by "-", chosen by the r/m field.
struct FpuRow {
  const char* Memory[8];
  uint8_t MemorySize[8];  // bytes; 0 for an environment or state block
  const char* Register[8];
  const char* RegisterOperands[8];  // "st,sti", "sti,st", "sti", "ax", ""
};

const OpcodeRow& OneByteRow(uint8_t opcode);
const OpcodeRow& TwoByteRow(uint8_t opcode);
// nullptr when the opcode is no group opcode.
const GroupRow* FindGroup(uint16_t opcode);
const FpuRow& FpuRowOf(uint8_t opcode);  // 0xD8..0xDF
// Mandatory-prefix kinds of the three-byte opcodes.
enum : uint8_t { kNoPrefix, kPrefix66, kPrefixF2, kPrefixF3 };
// The mandatory-prefix kind of a prefix set (TOperandDetails::Prefixes).
uint8_t MandatoryPrefixKind(uint32_t prefixes);
// A three-byte opcode row (map 0x38 or 0x3A), nullptr when undefined; the
// property word holds the ModRM form (and the immediate of map 0x3A).
const OpcodeRow* ThreeByteRow(uint8_t map, uint8_t byte, uint8_t prefixKind);
// The 3DNow! mnemonic of a suffix byte, nullptr when the suffix is undefined.
const char* Amd3DNowMnemonic(uint8_t suffix);

}  // namespace crashkit::x86
