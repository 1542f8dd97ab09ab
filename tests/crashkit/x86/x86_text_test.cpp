// The text form of single instructions.
#include <gtest/gtest.h>

#include <cstdio>

#include "x86/x86_disassembly.h"
#include "x86_code_page.h"

namespace {

using crashkit::InstructionText;
using crashkit::TInstructionInfo;
using testcode::CodePage;
using testcode::Hex;

// Expected strings for calls whose last argument is true begin with this address column, three
// blanks and then the mnemonic.
constexpr auto Address = testcode::AddressColumn;
using testcode::ShortHex;

// One table case: hex bytes placed on the code page and the exact text expected for them.
struct TextCase {
  const char* bytes;
  const char* text;  // without the address column
};

// Displacements print signed, so the byte f8 in "8b 45 f8" reads as -8 and gives [ebp-8]; values
// of ten or more are hex with a '$', smaller ones plain decimal.
const TextCase kTexts[] = {
    {"8b 45 08", "mov     eax, [ebp+8]"},
    {"8b 45 f8", "mov     eax, [ebp-8]"},
    {"8b 85 00 ff ff ff", "mov     eax, [ebp-$100]"},
    {"8b 44 24 10", "mov     eax, [esp+$10]"},
    {"8b 04 85 00 10 40 00", "mov     eax, [eax*4+$401000]"},
    {"8b 04 b3", "mov     eax, [ebx+esi*4]"},
    {"a1 00 10 40 00", "mov     eax, [$401000]"},
    {"a2 08 00 00 00", "mov     [8], al"},
    {"64 a1 00 00 00 00", "mov     eax, fs:[0]"},
    {"67 8b 07", "mov     eax, [bx]"},
    {"66 89 08", "mov     [eax], cx"},
    {"c7 45 fc 00 00 00 00", "mov     dword ptr [ebp-4], 0"},
    {"c6 00 41", "mov     byte ptr [eax], $41"},
    {"0f b6 45 08", "movzx   eax, byte ptr [ebp+8]"},
    {"8d b4 26 00 00 00 00", "lea     esi, [esi+0]"},
    {"83 ec 10", "sub     esp, $10"},
    {"83 e4 f0", "and     esp, -$10"},
    {"6a ff", "push    -1"},
    {"68 00 10 40 00", "push    $401000"},
    {"c1 e0 04", "shl     eax, 4"},
    {"d1 f8", "sar     eax, 1"},
    {"d3 e0", "shl     eax, cl"},
    {"0f a5 c2", "shld    edx, eax, cl"},
    {"f7 d8", "neg     eax"},
    {"f6 40 20 01", "test    byte ptr [eax+$20], 1"},
    {"0f 94 c0", "setz    al"},
    {"0f 4f c2", "cmovg   eax, edx"},
    {"f3 a5", "rep movsd"},
    {"f2 ae", "repne scasb"},
    {"66 a5", "movsw"},
    {"f0 0f b1 0a", "lock cmpxchg [edx], ecx"},
    {"90", "nop"},
    {"f3 90", "pause"},
    {"c3", "ret"},
    {"c2 08 00", "ret     8"},
    {"c8 10 00 00", "enter   $10, 0"},
    {"9a 00 10 00 00 08 00", "call    8:$1000"},
    {"ff 24 85 00 10 40 00", "jmp     dword ptr [eax*4+$401000]"},
    {"ff d0", "call    eax"},
    {"cd 21", "int     $21"},
    {"8c d8", "mov     ax, ds"},
    {"0f 20 c0", "mov     eax, cr0"},
    {"dd 44 24 04", "fld     qword ptr [esp+4]"},
    {"d9 c9", "fxch    st(1)"},
    {"d8 c1", "fadd    st, st(1)"},
    {"de c1", "faddp   st(1), st"},
    {"d9 e8", "fld1"},
    {"df e0", "fnstsw  ax"},
    {"9b df e0", "fstsw   ax"},
    {"d9 7d fe", "fnstcw  word ptr [ebp-2]"},
    {"f2 0f 10 44 24 04", "movsd   xmm0, qword ptr [esp+4]"},
    {"0f 28 c1", "movaps  xmm0, xmm1"},
    {"66 0f d6 45 d8", "movq    qword ptr [ebp-$28], xmm0"},
    {"0f 6f c1", "movq    mm0, mm1"},
    {"66 0f ef c0", "pxor    xmm0, xmm0"},
    {"0f 0f c1 9e", "pfadd   mm0, mm1"},
    {"66 0f 38 00 c1", "pshufb  xmm0, xmm1"},
    {"0f c7 f0", "rdrand  eax"},
    {"0f 1f 44 00 00", "nop     dword ptr [eax+eax+0]"},
};

// All cases share one CodePage; each is placed separately, and the streamed bytes name the case
// that failed.
TEST(InstructionText, Table) {
  CodePage page;
  for (const TextCase& c : kTexts) {
    const uint8_t* at = page.Place(Hex(c.bytes), 16);
    TInstructionInfo info;
    // The false argument leaves out the address column, so the text starts with the mnemonic.
    EXPECT_EQ(InstructionText(at, nullptr, info, false), c.text) << c.bytes;
  }
}

TEST(InstructionText, AddressColumnBranchesAndInvalidBytes) {
  CodePage page;
  // A six-byte jz with a displacement of 0x10: the target is a + 6 + 0x10 = a + 0x16, shown after
  // the signed displacement.
  const uint8_t* at = page.Place(Hex("0f 84 10 00 00 00"), 16);
  const uint32_t a = CodePage::Address(at);
  TInstructionInfo info;
  EXPECT_EQ(InstructionText(at, nullptr, info, true), Address(a) + "   jz      +$10 ($" + ShortHex(a + 0x16) + ")");
  // eb fe jumps -2 from the end of its two bytes, onto itself, so the target shown is its own
  // address.
  const uint8_t* back = page.Place(Hex("eb fe"), 16);
  EXPECT_EQ(InstructionText(back, nullptr, info, false), "jmp     -2 ($" + ShortHex(CodePage::Address(back)) + ")");
  // An invalid instruction: one "db" line per byte.
  const uint8_t* bad = page.Place(Hex("8d c0"), 16);
  // 8d c0 is lea with a register source, which has no valid encoding; each byte gets its own db
  // line with its own address, and the lines are joined by CRLF.
  const uint32_t b = CodePage::Address(bad);
  EXPECT_EQ(InstructionText(bad, nullptr, info, true),
            Address(b) + "   db $8d\r\n" + Address(b + 1) + "   db $c0");
  EXPECT_FALSE(info.Valid);
  EXPECT_EQ(InstructionText(page.Unreadable(), nullptr, info, false), "db ??");
}

TEST(InstructionText, CodeAddressText) {
  // True pads to eight hex digits; false drops leading zeros, but zero still keeps one digit.
  EXPECT_EQ(crashkit::CodeAddressText(0x401a2b, true), "00401a2b");
  EXPECT_EQ(crashkit::CodeAddressText(0x401a2b, false), "401a2b");
  EXPECT_EQ(crashkit::CodeAddressText(0, false), "0");
}

}  // namespace
