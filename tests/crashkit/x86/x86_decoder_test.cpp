// The instruction decoder on hand-assembled bytes in a page of our own whose
// neighbour page cannot be read.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "x86/x86_disassembly.h"
#include "system/system_tools.h"
#include "text/string_routines.h"
#include "x86_code_page.h"

namespace {

using crashkit::DecodeInstruction;
using crashkit::DecodeInstructionEx;
using crashkit::TInstructionInfo;
using crashkit::TRegisterTable;
using testcode::CodePage;
using testcode::Hex;

// Rows use this all-ones offset to mean that no target is known; the table loop turns it into an
// expected Target of 0, so it must never equal a real offset in the table.
constexpr uint32_t kNoTarget = 0xFFFFFFFF;

// One row per instruction. The fields after valid are checked only for rows that decode.
struct DecodeCase {
  const char* bytes;
  bool valid;
  uint32_t length;  // for valid instructions
  char kind;        // 'c' call, 'j' jump, '-' neither
  // Measured from the instruction's first byte, so the length is included. For example, "e8 10 00
  // 00 00" is 5 bytes long with displacement 0x10, so its target is 5 + 0x10 = 0x15.
  uint32_t target;  // offset from the instruction, kNoTarget when none is known
  // The expected Widenable flag. In this table it is true only for the rows with a relative call
  // or jump and a known target, other than loop and jecxz.
  bool widenable;
};

// Targets count the instruction's own length. "e9 fb ff ff ff" gives 5 + (-5) = 0, a jump to
// itself, and "eb 05" gives 2 + 5 = 7.
const DecodeCase kCases[] = {
    {"e8 00 00 00 00", true, 5, '-', kNoTarget, false},  // call to the next instruction
    {"e8 10 00 00 00", true, 5, 'c', 0x15, true},
    {"e9 fb ff ff ff", true, 5, 'j', 0, true},
    {"eb 05", true, 2, 'j', 7, true},
    {"74 fe", true, 2, 'j', 0, true},
    {"0f 85 00 01 00 00", true, 6, 'j', 0x106, true},
    {"e2 fe", true, 2, 'j', 0, false},  // loop has no 32-bit form
    {"e3 02", true, 2, 'j', 4, false},
    {"66 b8 34 12", true, 4, '-', kNoTarget, false},
    {"b8 78 56 34 12", true, 5, '-', kNoTarget, false},
    {"8d 45 08", true, 3, '-', kNoTarget, false},
    {"8d c0", false, 0, '-', kNoTarget, false},  // lea needs a memory operand
    {"0f 0f c1 9e", true, 4, '-', kNoTarget, false},  // pfadd
    {"0f 0f c1 ff", false, 0, '-', kNoTarget, false},  // undefined 3DNow! suffix
    {"f6 40 20 01", true, 4, '-', kNoTarget, false},   // test byte ptr [eax+32], 1
    {"f7 c1 00 01 00 00", true, 6, '-', kNoTarget, false},
    {"f7 d8", true, 2, '-', kNoTarget, false},
    {"c8 10 00 01", true, 4, '-', kNoTarget, false},
    {"9a 00 10 00 00 08 00", true, 7, 'c', kNoTarget, false},
    {"a1 00 10 40 00", true, 5, '-', kNoTarget, false},
    {"67 a1 00 10", true, 4, '-', kNoTarget, false},
    {"ff d0", true, 2, 'c', kNoTarget, false},
    {"ff 18", true, 2, 'c', kNoTarget, false},  // far call through memory
    {"ff d8", false, 0, '-', kNoTarget, false},  // far call needs memory
    {"ff f8", false, 0, '-', kNoTarget, false},
    {"fe d0", false, 0, '-', kNoTarget, false},
    {"8f c0", true, 2, '-', kNoTarget, false},
    {"8f c8", false, 0, '-', kNoTarget, false},
    // The padding forms our compiler emits.
    {"8d b4 26 00 00 00 00", true, 7, '-', kNoTarget, false},
    {"2e 8d b4 26 00 00 00 00", true, 8, '-', kNoTarget, false},
    {"8d 76 00", true, 3, '-', kNoTarget, false},
    {"8d 74 26 00", true, 4, '-', kNoTarget, false},
    {"66 90", true, 2, '-', kNoTarget, false},
    {"0f 1f 00", true, 3, '-', kNoTarget, false},
    {"0f 1f 44 00 00", true, 5, '-', kNoTarget, false},
    {"66 0f 1f 84 00 00 00 00 00", true, 9, '-', kNoTarget, false},
    {"f3 0f 1e fb", true, 4, '-', kNoTarget, false},  // endbr32
    // x87: register forms, fwait joined with the form it guards.
    {"df e0", true, 2, '-', kNoTarget, false},
    {"9b df e0", true, 3, '-', kNoTarget, false},
    {"9b dd 1c 24", true, 4, '-', kNoTarget, false},
    {"9b 90", true, 1, '-', kNoTarget, false},
    {"d9 c9", true, 2, '-', kNoTarget, false},
    {"d9 d1", false, 0, '-', kNoTarget, false},
    {"d9 08", false, 0, '-', kNoTarget, false},
    {"dd 5c 24 08", true, 4, '-', kNoTarget, false},
    // SSE, the three-byte maps, rdrand.
    {"66 0f d6 45 d8", true, 5, '-', kNoTarget, false},
    {"f2 0f 10 44 24 04", true, 6, '-', kNoTarget, false},
    {"0f 38 00 c1", true, 4, '-', kNoTarget, false},
    {"66 0f 3a 0f c1 08", true, 6, '-', kNoTarget, false},
    {"0f 38 50 c1", false, 0, '-', kNoTarget, false},
    {"0f c7 f0", true, 3, '-', kNoTarget, false},
    {"0f c7 c8", false, 0, '-', kNoTarget, false},
    {"0f 20 05", true, 3, '-', kNoTarget, false},  // the mod bits are ignored
    {"0f 0b", true, 2, '-', kNoTarget, false},
    {"0f ff", false, 0, '-', kNoTarget, false},
    {"d6", false, 0, '-', kNoTarget, false},
};

// Each row gets its own 64-byte slot, so the page holds at most 64 rows before Place throws "code
// page full".
TEST(Decoder, InstructionTable) {
  CodePage page;
  for (const DecodeCase& c : kCases) {
    SCOPED_TRACE(c.bytes);
    const uint8_t* at = page.Place(Hex(c.bytes), 64);
    TInstructionInfo info;
    // Its return value is ignored. Only the fields of info are checked.
    DecodeInstruction(at, info);
    const uint32_t start = page.Address(at);
    EXPECT_EQ(info.Valid, c.valid);
    EXPECT_EQ(info.InstrAddress, start);
    // For an invalid row, only Valid and InstrAddress carry an expectation.
    if (!c.valid) continue;
    EXPECT_EQ(info.NextAddress - start, c.length);
    EXPECT_EQ(info.IsCall, c.kind == 'c');
    EXPECT_EQ(info.IsJump, c.kind == 'j');
    // Target is absolute, so the row's offset is added to the slot's address.
    EXPECT_EQ(info.Target, c.target == kNoTarget ? 0 : start + c.target);
    EXPECT_EQ(info.Widenable, c.widenable);
  }
}

// "0f 84" is the two-byte jz with a 32-bit displacement.
TEST(Decoder, RelativeBranchFields) {
  CodePage page;
  const uint8_t* at = page.Place(Hex("0f 84 10 00 00 00"), 64);
  TInstructionInfo info;
  DecodeInstruction(at, info);
  // Both opcode bytes are packed into one value, with the escape byte high.
  EXPECT_EQ(info.Opcode, 0x0F84);
  EXPECT_TRUE(info.RelativeTarget);
  // TargetLocation is where the displacement sits, after the two opcode bytes. TargetCell stays 0
  // because no memory cell is read.
  EXPECT_EQ(info.TargetLocation, page.Address(at) + 2);
  EXPECT_EQ(info.TargetSize, 4u);
  EXPECT_EQ(info.TargetCell, 0u);
}

// An instruction over 15 bytes is invalid, however many prefixes it has.
TEST(Decoder, PrefixesEndAtFifteenBytes) {
  // Fourteen 0x66 prefixes plus nop make exactly 15 bytes, the longest instruction allowed. One
  // more prefix makes it invalid.
  CodePage page;
  std::string bytes(14, '\x66');
  bytes += '\x90';
  TInstructionInfo info;
  DecodeInstruction(page.Place(bytes, 64), info);
  EXPECT_TRUE(info.Valid);
  EXPECT_EQ(info.NextAddress - info.InstrAddress, 15u);
  DecodeInstruction(page.Place(std::string(15, '\x66') + '\x90', 64), info);
  EXPECT_FALSE(info.Valid);
  // A whole page of prefixes up to the unreadable page.
  DecodeInstruction(page.AtEnd(std::string(4096, '\x66')), info);
  // AtEnd overwrites the whole first page, so the prefixes run right up to the unreadable page.
  // The result must be invalid whether the decoder stops at the 15-byte limit or at the page end.
  EXPECT_FALSE(info.Valid);
}

TEST(Decoder, IndirectBranchThroughCell) {
  CodePage page;
  // The cell holds 0x12345678 in little-endian order. "ff 15" then calls through it, so Target is
  // read out of the cell.
  const uint32_t cell = page.Address(page.Place(Hex("78 56 34 12"), 512));
  std::string call = Hex("ff 15");
  call.append(reinterpret_cast<const char*>(&cell), 4);
  TInstructionInfo info;
  DecodeInstruction(page.Place(call, 64), info);
  EXPECT_TRUE(info.Valid);
  EXPECT_TRUE(info.IsCall);
  EXPECT_EQ(info.TargetCell, cell);
  EXPECT_EQ(info.Target, 0x12345678u);
  EXPECT_EQ(info.TargetSize, 4u);

  // The same jump through a cell in the unreadable page.
  const uint32_t badCell = page.Address(page.Unreadable());
  // "ff 25" jumps through a cell whose page cannot be read. The decoder reports the instruction
  // invalid with Target 0, and the test goes on running.
  std::string jump = Hex("ff 25");
  jump.append(reinterpret_cast<const char*>(&badCell), 4);
  DecodeInstruction(page.Place(jump, 64), info);
  EXPECT_FALSE(info.Valid);
  EXPECT_EQ(info.Target, 0u);
}

TEST(Decoder, RegisterLoadedWithConstantResolvesCall) {
  CodePage page;
  // mov eax, $00401234; call eax; mov ecx, eax; call ecx; xor eax, eax; call eax
  const uint8_t* code = page.Place(Hex("b8 34 12 40 00 ff d0 8b c8 ff d1 33 c0 ff d0"), 64);
  // Zero-initialised, so no register starts out known. Entry 0 is eax.
  TRegisterTable regs{};
  TInstructionInfo info;
  DecodeInstructionEx(code, &regs, nullptr, info);
  // The table holds the address of the immediate inside the mov, code + 1, not the constant
  // itself.
  EXPECT_EQ(regs[0], page.Address(code) + 1);
  DecodeInstructionEx(code + 5, &regs, nullptr, info);
  EXPECT_TRUE(info.IsCall);
  EXPECT_EQ(info.Target, 0x401234u);
  // The resolved call points TargetLocation back at that immediate.
  EXPECT_EQ(info.TargetLocation, page.Address(code) + 1);
  DecodeInstructionEx(code + 7, &regs, nullptr, info);  // the copy keeps the source
  DecodeInstructionEx(code + 9, &regs, nullptr, info);
  EXPECT_EQ(info.Target, 0x401234u);
  DecodeInstructionEx(code + 11, &regs, nullptr, info);  // xor forgets eax
  DecodeInstructionEx(code + 13, &regs, nullptr, info);
  EXPECT_TRUE(info.IsCall);
  EXPECT_EQ(info.Target, 0u);
  // Without a table nothing is resolved.
  DecodeInstruction(code + 5, info);
  EXPECT_EQ(info.Target, 0u);
}

// Each string is cut short at the page boundary. "b8 11 22" lacks two immediate bytes, "e8 00"
// lacks three displacement bytes, and "8b 84 24 00 01" needs a 4-byte displacement after its SIB
// byte but has only two.
TEST(Decoder, BytesEndingAtUnreadablePage) {
  CodePage page;
  for (const char* bytes : {"b8 11 22", "0f", "e8 00", "8b 84 24 00 01", "66"}) {
    SCOPED_TRACE(bytes);
    const uint8_t* at = page.AtEnd(Hex(bytes));
    TInstructionInfo info;
    DecodeInstruction(at, info);
    EXPECT_FALSE(info.Valid);
    // InstrAddress is filled in even when decoding fails.
    EXPECT_EQ(info.InstrAddress, page.Address(at));
  }
  // A complete instruction right before the page end is fine.
  TInstructionInfo info;
  // The five bytes end exactly at the boundary, so no byte of the unreadable page is needed.
  DecodeInstruction(page.AtEnd(Hex("b8 11 22 33 44")), info);
  EXPECT_TRUE(info.Valid);
  DecodeInstruction(page.Unreadable(), info);
  EXPECT_FALSE(info.Valid);
  // A null pointer is reported invalid, like any other unreadable address.
  DecodeInstruction(nullptr, info);
  EXPECT_FALSE(info.Valid);
}

// Each row pairs a region state with a protection value. Only committed memory counts as readable.
TEST(ReadableMemory, ProtectionClasses) {
  struct Case {
    DWORD state, protect;
    bool readable;
  } cases[] = {
      {MEM_COMMIT, PAGE_READONLY, true},
      {MEM_COMMIT, PAGE_READWRITE | PAGE_NOCACHE, true},
      {MEM_COMMIT, PAGE_EXECUTE_READ | PAGE_WRITECOMBINE, true},
      {MEM_COMMIT, PAGE_WRITECOPY, true},
      {MEM_COMMIT, PAGE_EXECUTE_WRITECOPY, true},
      {MEM_COMMIT, PAGE_EXECUTE, true},
      {MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD, false},
      {MEM_COMMIT, PAGE_NOACCESS, false},
      {MEM_RESERVE, PAGE_READWRITE, false},
      {MEM_FREE, PAGE_NOACCESS, false},
  };
  // Going by the rows, the cache modifiers NOCACHE and WRITECOMBINE leave readability unchanged,
  // execute-only counts as readable, and a guard bit makes otherwise readable memory count as
  // unreadable.
  for (const Case& c : cases)
    EXPECT_EQ(crashkit::IsReadableProtection(c.state, c.protect), c.readable) << std::hex << c.protect;
}

TEST(ReadableMemory, SnapshotAndSafeRead) {
  CodePage page;
  const uint8_t* data = page.Place("abcd", 100);
  void* guarded = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD);
  ASSERT_NE(guarded, nullptr);
  // The snapshot belongs to the caller until DropReadableSnapshot.
  crashkit::TDATryRead* snapshot = crashkit::TakeReadableSnapshot();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_GT(snapshot->Ranges.size(), 2u);
  char out[4] = {};
  EXPECT_TRUE(crashkit::SafeRead(data, out, 4, snapshot));
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_FALSE(crashkit::SafeRead(page.Unreadable(), out, 1, snapshot));
  // Only "xy" lies before the unreadable page, so a 4-byte read crosses into it and must fail as a
  // whole.
  EXPECT_FALSE(crashkit::SafeRead(page.AtEnd("xy"), out, 4, snapshot));  // runs into the unreadable page
  EXPECT_FALSE(crashkit::SafeRead(guarded, out, 1, snapshot));
  // Even without a snapshot, SafeRead refuses the guard page and still reads ordinary memory.
  EXPECT_FALSE(crashkit::SafeRead(guarded, out, 1, nullptr));
  EXPECT_TRUE(crashkit::SafeRead(data, out, 4, nullptr));
  crashkit::DropReadableSnapshot(snapshot);
  VirtualFree(guarded, 0, MEM_RELEASE);
}

TEST(ProcessServices, KernelAndRunTimeAddresses) {
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // KernelModule must return the same handle that GetModuleHandleA gives for kernel32.
  EXPECT_EQ(crashkit::KernelModule(), static_cast<void*>(kernel));
  const std::string scrambled = crashkit::UnscrambleText("GetTickCount");  // the scrambling is its own inverse
  // KernelExport receives the transformed name, and its result must still match the address
  // GetProcAddress gives for GetTickCount.
  EXPECT_EQ(crashkit::KernelExport(scrambled), reinterpret_cast<void*>(GetProcAddress(kernel, "GetTickCount")));
  // RtlHaltAddress must equal kernel32's ExitProcess, and IsHaltRoutine accepts that address but
  // not 0.
  EXPECT_EQ(crashkit::RtlHaltAddress(),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetProcAddress(kernel, "ExitProcess"))));
  EXPECT_TRUE(crashkit::IsHaltRoutine(crashkit::RtlHaltAddress()));
  EXPECT_FALSE(crashkit::IsHaltRoutine(0));
  // RtlHandleAnyExceptionAddress is expected to be 0 in this test process.
  EXPECT_EQ(crashkit::RtlHandleAnyExceptionAddress(), 0u);
  // The 9x records do not exist on NT.
  EXPECT_EQ(crashkit::GetWin9xIdObfuscator(), 0u);
  EXPECT_FALSE(crashkit::IsWin95IdLayout());
}

}  // namespace
