// Decoding of one 32-bit x86 instruction from a byte reader. Plain C++ with
// no system calls, so that it can also be exercised natively.
#include <cstring>

#include "x86_disassembly.h"
#include "x86_tables.h"

namespace crashkit {
namespace {

using namespace x86;

// Register numbers as encoded in ModRM and in the low bits of opcodes; they index TRegisterTable.
enum Reg { kEax, kEcx, kEdx, kEbx, kEsp, kEbp, kEsi, kEdi };

// The instruction's bytes, read once up to the longest instruction or up to
// the first byte that cannot be read.
class InstructionBytes {
 public:
  // A single read of the full length is tried first. Only when it fails are bytes read one by one,
  // so count_ ends at the first unreadable byte.
  InstructionBytes(uint32_t address, const TCodeReader& reader) {
    if (reader.Read(reader.Context, address, bytes_, kMaxInstructionLength)) {
      count_ = kMaxInstructionLength;
      return;
    }
    // Near the end of readable memory: as many bytes as can be read.
    while (count_ < kMaxInstructionLength && reader.Read(reader.Context, address + count_, bytes_ + count_, 1))
      ++count_;
  }
  // False at an unreadable byte or past the longest instruction.
  bool Get(uint32_t offset, uint8_t& value) const {
    if (offset >= count_) return false;
    value = bytes_[offset];
    return true;
  }
  // A little-endian value of size 1, 2 or 4, sign-extended to 32 bits.
  bool GetSigned(uint32_t offset, uint32_t size, uint32_t& value) const {
    // Example: with 3 readable bytes, a 4-byte value at offset 2 fails rather than reading past
    // count_.
    if (offset + size > count_) return false;
    if (size == 1) {
      // Example: byte 0xF0 becomes 0xFFFFFFF0, and word 0x8000 becomes 0xFFFF8000. Any size other
      // than 1 or 2 is read as 4 bytes.
      value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes_[offset])));
    } else if (size == 2) {
      int16_t v;
      std::memcpy(&v, bytes_ + offset, 2);
      value = static_cast<uint32_t>(static_cast<int32_t>(v));
    } else {
      std::memcpy(&value, bytes_ + offset, 4);
    }
    return true;
  }

 private:
  uint8_t bytes_[kMaxInstructionLength] = {};
  uint32_t count_ = 0;
};

// fwait in front of an x87 instruction forms one instruction with it, like
// the fstenv, fstcw, fclex, finit, fsave and fstsw forms.
bool WaitPrefixesX87(const InstructionBytes& bytes, uint32_t at) {
  // Otherwise 0x9B is not taken as a prefix and is decoded as an opcode of its own.
  uint8_t op;
  return bytes.Get(at, op) && op >= 0xD8 && op <= 0xDF;
}

bool ReadDword(const TCodeReader& reader, uint32_t address, uint32_t& value) {
  return reader.Read(reader.Context, address, &value, 4);
}

// The rules beyond the tables that make an instruction invalid.
bool CheckValidity(uint16_t opcode, const TOperandDetails& d, uint8_t modRm) {
  // Returns false for an invalid form. memory is true only for a ModRM operand whose mod is not 3.
  const bool memory = d.HasModRm && d.Mod != 3;
  const uint8_t reg = d.Reg;
  const bool p66 = d.Prefixes & kPrefixOperandSize, pF2 = d.Prefixes & kPrefixRepne,
             pF3 = d.Prefixes & kPrefixRep;
  switch (opcode) {
    // These opcodes are valid only with a memory operand.
    case 0x62: case 0x8D: case 0xC4: case 0xC5: case 0x0FB2: case 0x0FB4: case 0x0FB5: case 0x0FC3:
    case 0x0F2B: case 0x0FE7: case 0x0F13: case 0x0F17:
      return memory;
    case 0x8C: case 0x8E: return reg < 6;
    case 0x8F: return reg == 0;
    case 0xFE: return reg < 2;
    case 0xFF: return reg < 7 && (memory || (reg != 3 && reg != 5));
    case 0x0F00: return reg < 6;
    case 0x0F01:
      if (!memory && reg == 1) return (modRm & 7) < 2;  // monitor, mwait
      // Reg 5 is never valid; reg 0 to 3 are valid only with memory, and in register form only reg
      // 4, 6 and 7 remain.
      return reg != 5 && (memory || reg > 3);
    case 0x0F0D: return memory && reg < 2;
    case 0x0F18: return memory && reg < 4;
    case 0x0F6C: case 0x0F6D: return p66;
    // These shift groups exist only in register form, and only for the listed reg values.
    case 0x0F71: case 0x0F72: return d.Mod == 3 && (reg == 2 || reg == 4 || reg == 6);
    case 0x0F73: return d.Mod == 3 && (reg == 2 || reg == 3 || reg == 6 || reg == 7);
    case 0x0F7C: case 0x0F7D: case 0x0FD0: return p66 || pF2;
    case 0x0FD6: case 0x0FE6: return p66 || pF2 || pF3;
    case 0x0FF0: return pF2 && memory;
    // For 0x0FAE, reg 7 is always valid, reg 0 to 3 only with memory, reg 4 never, and reg 5 and 6
    // only in register form.
    case 0x0FAE: return reg == 7 ? true : reg <= 3 ? memory : reg >= 5 && d.Mod == 3;
    case 0x0FBA: return reg > 3;
    case 0x0F0F: return Amd3DNowMnemonic(d.Suffix) != nullptr;
    case 0x0F50: case 0x0FC5: case 0x0FD7: case 0x0FF7: return d.Mod == 3;
    default: break;
  }
  // x87 escapes: a memory form is valid when its table entry is not empty. A register form is
  // valid when its entry is not empty and, if the entry lists forms separated by "-", when the
  // r/m-th form is not empty.
  if (opcode >= 0xD8 && opcode <= 0xDF) {
    const FpuRow& row = FpuRowOf(static_cast<uint8_t>(opcode));
    if (memory) return row.Memory[reg][0] != 0;
    const char* forms = row.Register[reg];
    if (!forms[0]) return false;
    if (!std::strchr(forms, '-')) return true;
    // One form per r/m value, separated by "-".
    int rm = modRm & 7;
    // Skips r/m separators. The form counts as empty when the scan stops on another '-' or at the
    // end, e.g. r/m 3 when only two separators exist.
    const char* s = forms;
    while (rm > 0 && *s) {
      if (*s++ == '-') --rm;
    }
    return *s && *s != '-';
  }
  return true;
}

// Marks the registers an instruction writes as unknown, and records the
// constants loaded by "mov register, constant".
void TrackRegisters(uint16_t opcode, uint16_t props, const TOperandDetails& d, uint8_t lowBits,
                    TRegisterTable& regs) {
  // The table holds, for each register, the address of the 32-bit immediate last moved into it, or
  // 0 when unknown; branch decoding reads the constant back through the reader.
  const bool regForm = d.HasModRm && d.Mod == 3;
  // The copy lets "mov reg, reg" take the source's entry even after the destination, possibly the
  // same register, was cleared above.
  const TRegisterTable before = regs;
  auto clear = [&](int r) { regs[r & 7] = 0; };
  // General clearing from the write flags. An r/m operand is cleared only in register form, since
  // otherwise it names memory.
  switch (props & kWriteMask) {
    case kWriteReg: clear(d.Reg); break;
    case kWriteRm: if (regForm) clear(d.Rm); break;
    case kWriteOpReg: clear(lowBits); break;
    case kWriteEax: clear(kEax); break;
    case kWriteRegRm: clear(d.Reg); if (regForm) clear(d.Rm); break;
    case kWriteRmEax: if (regForm) clear(d.Rm); clear(kEax); break;
    case kWriteOpRegEax: clear(lowBits); clear(kEax); break;
    default: break;
  }
  // Writes the flags do not express, such as implicit edx, ecx, esi and edi updates, and popa
  // clearing the whole table.
  switch (opcode) {
    case 0x61: regs.fill(0); break;
    case 0x0FA2: clear(kEax); clear(kEcx); clear(kEdx); clear(kEbx); break;
    case 0x99: case 0x0F31: case 0x0F32: case 0x0F33: case 0x0FC7: clear(kEdx); break;
    case 0xF7: if (d.Reg >= 4) clear(kEdx); break;
    case 0xC8: case 0xC9: clear(kEbp); break;
    case 0xE0: case 0xE1: case 0xE2: clear(kEcx); break;
    case 0xDF: if (d.Mod == 3 && d.Reg == 4) clear(kEax); break;
    case 0x6C: case 0x6D: case 0xAA: case 0xAB: case 0xAE: case 0xAF: clear(kEdi); break;
    case 0x6E: case 0x6F: case 0xAC: case 0xAD: clear(kEsi); break;
    case 0xA4: case 0xA5: case 0xA6: case 0xA7: clear(kEsi); clear(kEdi); break;
    // Reg 7 of this group only compares, so nothing is written.
    case 0x80: case 0x81: case 0x82: case 0x83: if (regForm && d.Reg != 7) clear(d.Rm); break;
    case 0xFF: if (regForm && d.Reg < 2) clear(d.Rm); break;
    case 0x0F00: if (regForm && d.Reg < 2) clear(d.Rm); break;
    case 0x0F01: if (regForm && d.Reg == 4) clear(d.Rm); break;
    case 0x0F7E: if (regForm && !(d.Prefixes & kPrefixRep)) clear(d.Rm); break;
    case 0x0FBA: if (regForm && d.Reg >= 5) clear(d.Rm); break;
    case 0x0F2C: case 0x0F2D: if (d.Prefixes & (kPrefixRep | kPrefixRepne)) clear(d.Reg); break;
    default: break;
  }
  // Example: mov ecx, imm32 at 0x401000 (B9 and then 4 bytes) stores 0x401001, the immediate's
  // address, in regs[kEcx].
  if (opcode >= 0xB8 && opcode <= 0xBF && d.OperandSize == 4) regs[lowBits] = d.ImmediateAddress;
  if (opcode == 0xC7 && regForm && d.OperandSize == 4) regs[d.Rm] = d.ImmediateAddress;
  if (opcode == 0x8B && regForm && d.OperandSize == 4) regs[d.Reg] = before[d.Rm];
  // With 0x66 the low word changes: whatever was known is gone.
  if (opcode >= 0xB8 && opcode <= 0xBF && d.OperandSize != 4) clear(lowBits);
  if (opcode == 0xC7 && regForm && d.OperandSize != 4) clear(d.Rm);
}

// Resets every branch field so the instruction reads as a non-branch.
void ClearBranch(TInstructionInfo& info) {
  info.IsCall = info.IsJump = false;
  info.RelativeTarget = false;
  info.Target = info.TargetLocation = info.TargetCell = info.TargetSize = 0;
  info.Widenable = false;
}

}  // namespace

// Every exit goes through finish, so info.NextAddress points past the bytes consumed, even for an
// invalid instruction, and details are always written. The register table changes only for a valid
// instruction.
void DecodeInstructionFrom(uint32_t address, const TCodeReader& reader, TRegisterTable* registers,
                           TInstructionInfo& info, TOperandDetails* details) {
  info = TInstructionInfo{};
  TOperandDetails d;
  info.InstrAddress = address;
  info.NextAddress = address;
  const InstructionBytes bytes(address, reader);
  uint32_t at = 0;
  uint8_t b = 0;
  auto finish = [&](bool valid) {
    info.Valid = valid;
    info.NextAddress = address + at;
    if (details) *details = d;
  };

  // Prefixes; an instruction is at most 15 bytes long, prefixes included.
  for (;;) {
    // There is no separate prefix count. InstructionBytes holds at most kMaxInstructionLength
    // bytes, so a run of prefixes that long ends invalid when Get fails. Repeated prefixes are
    // accepted, and the last segment prefix wins.
    if (!bytes.Get(at, b)) return finish(false);
    bool prefix = true;
    switch (b) {
      case 0x66: d.Prefixes |= kPrefixOperandSize; d.OperandSize = 2; break;
      case 0x67: d.Prefixes |= kPrefixAddressSize; d.AddressSize = 2; break;
      case 0xF0: d.Prefixes |= kPrefixLock; break;
      case 0xF2: d.Prefixes |= kPrefixRepne; break;
      case 0xF3: d.Prefixes |= kPrefixRep; break;
      case 0x26: d.Segment = kSegEs; break;
      case 0x2E: d.Segment = kSegCs; break;
      case 0x36: d.Segment = kSegSs; break;
      case 0x3E: d.Segment = kSegDs; break;
      case 0x64: d.Segment = kSegFs; break;
      case 0x65: d.Segment = kSegGs; break;
      case 0x9B: prefix = WaitPrefixesX87(bytes, at + 1); if (prefix) d.Prefixes |= kPrefixWait; break;
      default: prefix = false; break;
    }
    if (!prefix) break;
    ++at;
  }

  // Opcode.
  uint16_t opcode = b;
  // b is the first byte that is not a prefix.
  const OpcodeRow* row = &OneByteRow(b);
  ++at;
  if (b == 0x0F) {
    if (!bytes.Get(at, b)) return finish(false);
    ++at;
    opcode = static_cast<uint16_t>(0x0F00 + b);
    row = &TwoByteRow(b);
    // 0F 38 and 0F 3A take a third byte, kept in d.Suffix. Their row depends on the mandatory
    // prefix, and a missing row makes the instruction invalid with Opcode already recorded.
    if (b == 0x38 || b == 0x3A) {
      uint8_t third;
      if (!bytes.Get(at, third)) return finish(false);
      ++at;
      d.Suffix = third;
      row = ThreeByteRow(b, third, MandatoryPrefixKind(d.Prefixes));
      if (!row) {
        info.Opcode = opcode;
        return finish(false);
      }
    }
  }
  info.Opcode = opcode;
  uint16_t props = row->Properties;
  if (props == kInvalid) return finish(false);
  // For opcodes such as B8 to BF, the low three bits name the register.
  const uint8_t lowBits = opcode & 7;

  // ModRM, SIB and displacement.
  if (props & kFormMask) {
    uint8_t modRm;
    if (!bytes.Get(at++, modRm)) return finish(false);
    info.ModRm = modRm;
    d.HasModRm = true;
    d.Mod = modRm >> 6;
    d.Reg = (modRm >> 3) & 7;
    d.Rm = modRm & 7;
    // Moves to and from control and debug registers ignore the mod bits.
    if (opcode >= 0x0F20 && opcode <= 0x0F23) d.Mod = 3;
    uint32_t dispSize = 0;
    if (d.Mod != 3) {
      // Example: SIB byte 0x8D has scale bits 2, index 1 and base 5, so with mod 0 it means [ecx*4
      // + disp32] and with mod 1 it means [ebp + ecx*4 + disp8]. Index 4 means no index.
      if (d.AddressSize == 4) {
        d.Base = static_cast<int8_t>(d.Rm);
        if (d.Rm == 4) {
          uint8_t sib;
          if (!bytes.Get(at++, sib)) return finish(false);
          d.HasSib = true;
          d.Base = static_cast<int8_t>(sib & 7);
          const uint8_t index = (sib >> 3) & 7;
          d.Index = index == 4 ? -1 : static_cast<int8_t>(index);
          d.Scale = static_cast<uint8_t>(1u << (sib >> 6));
          if (d.Mod == 0 && d.Base == 5) {
            d.Base = -1;
            dispSize = 4;
          }
        } else if (d.Mod == 0 && d.Rm == 5) {
          d.Base = -1;
          dispSize = 4;
        }
        // With mod 1 or 2, base 5 stays ebp and carries an 8- or 32-bit displacement.
        if (d.Mod == 1) dispSize = 1;
        if (d.Mod == 2) dispSize = 4;
      } else {
        // 16-bit addressing keeps the r/m value as Base16. Mod 0 with r/m 6 is a bare 16-bit
        // displacement.
        d.Base16 = static_cast<int8_t>(d.Rm);
        if (d.Mod == 0 && d.Rm == 6) {
          d.Base16 = -1;
          dispSize = 2;
        }
        if (d.Mod == 1) dispSize = 1;
        if (d.Mod == 2) dispSize = 2;
      }
    }
    if (dispSize) {
      d.DisplacementAddress = address + at;
      d.DisplacementSize = static_cast<uint8_t>(dispSize);
      // The displacement is sign-extended: disp8 0xF8 becomes 0xFFFFFFF8, that is -8.
      if (!bytes.GetSigned(at, dispSize, d.Displacement)) return finish(false);
      at += dispSize;
    }
    if ((props & kFormMask) == kGroupForm) {
      const GroupRow* group = FindGroup(opcode);
      // Group entries 0 to 7 are the register forms by reg, and 8 to 15 the memory forms; e.g. reg
      // 3 with memory uses entry 11.
      props = group ? group->Entries[d.Reg + (d.Mod == 3 ? 0 : 8)].Properties : kInvalid;
      if (props == kInvalid) return finish(false);
    }
  }
  d.Properties = props;

  // Immediate.
  uint32_t immSize = 0;
  // kImmOperand takes the operand size, which is 2 after a 0x66 prefix.
  switch (props & kImmMask) {
    case kImm8: immSize = 1; break;
    case kImm16: immSize = 2; break;
    case kImmOperand: immSize = d.OperandSize; break;
    default:
      if (opcode == 0x9A || opcode == 0xEA) immSize = d.OperandSize;  // offset, then a 2-byte segment
      // The moffs forms A0 to A3 carry an address-sized offset.
      if (opcode >= 0xA0 && opcode <= 0xA3) immSize = d.AddressSize;
      if (opcode == 0xC8) immSize = 2;  // size, then a 1-byte level
      break;
  }
  if (immSize) {
    d.ImmediateAddress = address + at;
    d.ImmediateSize = static_cast<uint8_t>(immSize);
    if (!bytes.GetSigned(at, immSize, d.Immediate)) return finish(false);
    at += immSize;
    // GetSigned sign-extends, so the 16-bit operands of enter and ret are masked back; ret 0xFFFC
    // would otherwise read as 0xFFFFFFFC.
    if (immSize == 2 && (opcode == 0xC8 || opcode == 0xC2 || opcode == 0xCA)) d.Immediate &= 0xFFFF;
  }
  // Far call and far jump carry a 2-byte segment after the offset, and enter a 1-byte level after
  // the size; both are kept unsigned.
  if (opcode == 0x9A || opcode == 0xEA || opcode == 0xC8) {
    const uint32_t size2 = opcode == 0xC8 ? 1 : 2;
    d.Immediate2Size = static_cast<uint8_t>(size2);
    if (!bytes.GetSigned(at, size2, d.Immediate2)) return finish(false);
    d.Immediate2 &= size2 == 1 ? 0xFF : 0xFFFF;
    at += size2;
  }
  // For 0F 0F, the byte after the operands selects the operation, and CheckValidity looks it up
  // through d.Suffix.
  if (opcode == 0x0F0F) d.Suffix = static_cast<uint8_t>(d.Immediate);
  // Three-byte opcodes whose operand must lie in memory (movntdqa, invept,
  // invvpid, invpcid, movbe).
  if (opcode == 0x0F38 && d.Mod == 3) {
    const uint8_t s = d.Suffix;
    // These suffixes are accepted in register form only with the 0xF2 prefix.
    if (s == 0x2A || (s >= 0x80 && s <= 0x82) || ((s == 0xF0 || s == 0xF1) && !(d.Prefixes & kPrefixRepne)))
      return finish(false);
  }

  // Validity.
  if (!CheckValidity(opcode, d, info.ModRm)) return finish(false);
  // Set before the branch target is worked out, because relative targets count from the end of the
  // instruction.
  info.NextAddress = address + at;

  // Branch targets.
  if (props & kBranch) {
    info.RelativeTarget = true;
    // Example: E8 at 0x401000 with rel32 0x10 has NextAddress 0x401005 and targets 0x401015, while
    // rel32 0xFFFFFFFB targets 0x401000 itself. With 16-bit operands, the target is cut to 16
    // bits.
    info.Target = info.NextAddress + d.Immediate;
    if (d.OperandSize == 2 && immSize == 2) info.Target &= 0xFFFF;
    info.TargetLocation = d.ImmediateAddress;
    info.TargetSize = immSize;
    // E0 to E3 only have an 8-bit displacement, so they are not widenable.
    info.Widenable = !(opcode >= 0xE0 && opcode <= 0xE3);
    if (opcode == 0xE8)
      info.IsCall = true;
    else
      info.IsJump = true;
  } else if (opcode == 0x9A) {
    // For far calls and jumps, no target is computed.
    info.IsCall = true;
  } else if (opcode == 0xEA) {
    info.IsJump = true;
  } else if (opcode == 0xFF && d.Reg >= 2 && d.Reg <= 5) {
    // FF with reg 2 or 3 is a call, with reg 4 or 5 a jump. A bare memory cell is read for the
    // target, and an unreadable cell makes the instruction invalid.
    if (d.Reg <= 3)
      info.IsCall = true;
    else
      info.IsJump = true;
    const bool bareCell = d.Mod == 0 && d.AddressSize == 4 && d.Base == -1 && d.Index == -1;
    if (bareCell) {
      info.TargetCell = d.Displacement;
      info.TargetSize = 4;
      if (!ReadDword(reader, d.Displacement, info.Target)) {
        info.Target = 0;
        return finish(false);
      }
    } else if (registers && d.AddressSize == 4) {
      // For tracked registers, "jmp reg" reads the recorded immediate as the target, and "jmp
      // [reg]" reads it as a cell address and then reads the target from that cell. Untracked
      // registers leave Target at 0.
      if (d.Mod == 3 && (*registers)[d.Rm]) {
        const uint32_t location = (*registers)[d.Rm];
        uint32_t constant;
        if (ReadDword(reader, location, constant)) {
          info.TargetLocation = location;
          info.Target = constant;
          info.TargetSize = 4;
        }
      } else if (d.Mod == 0 && !d.HasSib && d.Base >= 0 && d.Base != 5 && (*registers)[d.Base]) {
        const uint32_t location = (*registers)[d.Base];
        uint32_t cell, target;
        if (ReadDword(reader, location, cell) && ReadDword(reader, cell, target)) {
          info.TargetLocation = location;
          info.TargetCell = cell;
          info.Target = target;
          info.TargetSize = 4;
        }
      }
    }
  }
  // A call or jump to the very next instruction, as with a zero displacement, is cleared to a
  // non-branch; a zero target is left alone.
  if ((info.IsCall || info.IsJump) && info.Target == info.NextAddress && info.Target != 0) ClearBranch(info);

  // Reached only for valid instructions, so undecodable bytes never change the table.
  if (registers) TrackRegisters(opcode, props, d, lowBits, *registers);
  finish(true);
}

}  // namespace crashkit
