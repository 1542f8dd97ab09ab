// Function analysis and listings of hand-assembled functions.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cxxabi.h>
#include <unwind.h>
#include <map>

#include "x86/x86_disassembly.h"
#include "x86_code_page.h"

namespace {

using crashkit::DisassembleFunction;
using crashkit::TFunctionInfo;
using testcode::CodePage;
using testcode::Hex;

constexpr auto A = testcode::AddressColumn;
std::string Loc(uint32_t a) { return "loc_" + testcode::ShortHex(a); }
std::string Sub(uint32_t a) { return "sub_" + testcode::ShortHex(a); }
std::string Pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}
std::string EntryLine(uint32_t a, const std::string& label) {
  return Pad(A(a) + " " + label + ":", 31) + "  ; function entry point";
}
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += (text.empty() ? "" : "\r\n") + l;
  return text;
}
std::string Dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
uint32_t Addr(const void* p) { return CodePage::Address(p); }

const char* const kSeparator = "; ---------------------------------------------------------";

TEST(FunctionListing, LabelsJumpsAndMark) {
  CodePage page;
  // push ebp; mov ebp, esp; cmp dword ptr [ebp+8], 0; jz L; mov eax, 1; L: pop ebp; ret
  const uint8_t* f = page.Place(Hex("55 89 e5 83 7d 08 00 74 05 b8 01 00 00 00 5d c3"), 16);
  const uint32_t b = Addr(f);
  std::string text;
  TFunctionInfo info;
  ASSERT_TRUE(DisassembleFunction(f, text, f + 9, info));
  EXPECT_EQ(text, Join({EntryLine(b, Sub(b)),
                        A(b) + "   push    ebp",
                        A(b + 1) + "   mov     ebp, esp",
                        A(b + 3) + "   cmp     dword ptr [ebp+8], 0",
                        A(b + 7) + "   jz      " + Loc(b + 14),
                        A(b + 9) + " > mov     eax, 1",
                        A(b + 14) + " " + Loc(b + 14) + ":",
                        A(b + 14) + "   pop     ebp",
                        A(b + 15) + "   ret"}));
  EXPECT_TRUE(info.Valid);
  EXPECT_EQ(info.EntryPoint, b);
  EXPECT_EQ(info.CodeBegin, b);
  EXPECT_EQ(info.CodeLength, 16u);
  ASSERT_EQ(info.CodeAreas.size(), 2u);
  EXPECT_EQ(info.CodeAreas[1].Begin, b + 14);
  EXPECT_EQ(info.CodeAreas[1].From, b + 7);
  EXPECT_TRUE(info.IsInterceptable);
}

// A loop jumps back into the code the entry's area ran through: the areas
// still follow each other without overlap, and the listing is made.
TEST(FunctionListing, LoopBackIntoTheEntryArea) {
  CodePage page;
  // mov edx, [esp+4]; xor eax, eax; L: cmp word ptr [edx+eax*2], 0; jz E;
  // inc eax; jmp L; E: ret
  const uint8_t* f = page.Place(Hex("8b 54 24 04 31 c0 66 83 3c 42 00 74 03 40 eb f6 c3"), 17);
  const uint32_t b = Addr(f);
  std::string text;
  TFunctionInfo info;
  ASSERT_TRUE(DisassembleFunction(f, text, f + 6, info)) << text;
  EXPECT_EQ(text, Join({EntryLine(b, Sub(b)),
                        A(b) + "   mov     edx, [esp+4]",
                        A(b + 4) + "   xor     eax, eax",
                        A(b + 6) + " " + Loc(b + 6) + ":",
                        A(b + 6) + " > cmp     word ptr [edx+eax*2], 0",
                        A(b + 11) + "   jz      " + Loc(b + 16),
                        A(b + 13) + "   inc     eax",
                        A(b + 14) + "   jmp     " + Loc(b + 6),
                        A(b + 16) + " " + Loc(b + 16) + ":",
                        A(b + 16) + "   ret"}));
  EXPECT_EQ(info.CodeLength, 17u);
  ASSERT_EQ(info.CodeAreas.size(), 3u);
  EXPECT_EQ(info.CodeAreas[0].End, b + 5);
  EXPECT_EQ(info.CodeAreas[1].Begin, b + 6);
  EXPECT_EQ(info.CodeAreas[1].End, b + 15);
}

// mov eax, [esp+4]; cmp eax, 2; ja default; jmp [eax*4+table]; ... three
// arms "mov eax, n; ret" and the default "xor eax, eax; ret".
std::string SwitchCode(uint32_t table, uint8_t defaultOffset) {
  return Hex("8b 44 24 04 83 f8 02 77") + std::string(1, static_cast<char>(defaultOffset - 9)) + Hex("ff 24 85") +
         Dword(table);
}
const char* const kArms = "b8 0a 00 00 00 c3 b8 14 00 00 00 c3 b8 1e 00 00 00 c3 31 c0 c3";

std::vector<std::string> ArmLines(uint32_t arms) {
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) {
    const uint32_t a = arms + 6 * i;
    const char* values[] = {"$a", "$14", "$1e"};
    lines.push_back(A(a) + " " + Loc(a) + ":");
    lines.push_back(A(a) + "   mov     eax, " + values[i]);
    lines.push_back(A(a + 5) + "   ret");
  }
  const uint32_t d = arms + 18;
  lines.push_back(A(d) + " " + Loc(d) + ":");
  lines.push_back(A(d) + "   xor     eax, eax");
  lines.push_back(A(d + 2) + "   ret");
  return lines;
}

std::vector<std::string> TableLines(uint32_t table, uint32_t arms) {
  return {A(table) + " " + kSeparator,
          Pad(A(table) + "   dd " + Loc(arms), 31) + "  ; case jump table",
          A(table + 4) + "   dd " + Loc(arms + 6),
          A(table + 8) + "   dd " + Loc(arms + 12),
          A(table + 8) + " " + kSeparator};
}

std::vector<std::string> SwitchHead(uint32_t b, uint32_t table, uint32_t defaultArm) {
  char jump[64];
  std::snprintf(jump, sizeof jump, "   jmp     dword ptr [eax*4+$%x]", table);
  return {EntryLine(b, Sub(b)), A(b) + "   mov     eax, [esp+4]", A(b + 4) + "   cmp     eax, 2",
          A(b + 7) + "   ja      " + Loc(defaultArm), A(b + 9) + jump};
}

TEST(FunctionListing, CaseTableBesideTheJump) {
  CodePage page;
  const uint32_t b = Addr(page.Base()) + 64;  // where Place puts it
  const uint32_t table = b + 16, arms = b + 28;
  const uint8_t* f = page.Place(std::string(64, '\xcc'), 1) + 64;
  page.Place(SwitchCode(table, 46) + Dword(arms) + Dword(arms + 6) + Dword(arms + 12) + Hex(kArms), 1);
  ASSERT_EQ(Addr(f), b);
  std::string text;
  TFunctionInfo info;
  ASSERT_TRUE(DisassembleFunction(f, text, nullptr, info));
  std::vector<std::string> expected = SwitchHead(b, table, arms + 18);
  for (const auto& l : TableLines(table, arms)) expected.push_back(l);
  for (const auto& l : ArmLines(arms)) expected.push_back(l);
  EXPECT_EQ(text, Join(expected));
}

TEST(FunctionListing, CaseTableInDataIsBoundByTheCompare) {
  CodePage page;
  const uint8_t* f = page.Place(std::string(16, '\x90'), 16);  // placeholder, patched below
  const uint32_t b = Addr(f), arms = b + 16;
  // The table lives in other memory; a fourth entry that also points into
  // the code lies beyond the compare's bound.
  std::vector<uint32_t> table = {arms, arms + 6, arms + 12, arms + 18};
  const uint32_t t = Addr(table.data());
  std::memcpy(page.Writable(f), SwitchCode(t, 34).data(), 16);
  page.Place(Hex(kArms), 1);
  std::string text;
  TFunctionInfo info;
  ASSERT_TRUE(DisassembleFunction(f, text, nullptr, info));
  // Blocks in address order.
  std::vector<std::string> code = SwitchHead(b, t, arms + 18);
  for (const auto& l : ArmLines(arms)) code.push_back(l);
  const std::vector<std::string> data = TableLines(t, arms);
  std::vector<std::string> expected = t < b ? data : code;
  for (const auto& l : (t < b ? code : data)) expected.push_back(l);
  EXPECT_EQ(text, Join(expected));
}

TEST(FunctionListing, UnboundCaseTableStopsAtUnreadableMemory) {
  CodePage page;
  const uint8_t* ret = page.Place(Hex("c3"), 16);
  // cmp eax, -1 bounds nothing; the table runs to the end of readable memory.
  std::string table;
  for (int i = 0; i < 8; ++i) table += Dword(Addr(ret));
  const uint32_t t = Addr(page.AtEnd(table));
  const uint8_t* f = page.Place(Hex("83 f8 ff 77 00 ff 24 85") + Dword(t), 16);
  TFunctionInfo info;
  ASSERT_TRUE(crashkit::AnalyseFunction(f, info));
  const auto it = std::find_if(info.CodeAreas.begin(), info.CodeAreas.end(),
                               [](const crashkit::TCodeArea& a) { return a.CaseTable; });
  ASSERT_NE(it, info.CodeAreas.end());
  EXPECT_EQ(it->Begin, t);
  EXPECT_EQ(it->End, t + 31);
}

TEST(FunctionListing, WindowAroundTheMark) {
  CodePage page;
  // 30 nops and a ret: the entry line is line 0, nop n is line n + 1.
  const uint8_t* f = page.Place(std::string(30, '\x90') + Hex("c3"), 16);
  const uint32_t b = Addr(f);
  auto nops = [&](int from, int to) {  // the lines of nop from .. nop to
    std::vector<std::string> lines;
    for (int n = from; n <= to; ++n) lines.push_back(A(b + n) + (n == 15 ? " > nop" : "   nop"));
    return lines;
  };
  auto with = [](std::vector<std::string> lines, const std::string& head, const std::string& tail) {
    if (!head.empty()) lines.insert(lines.begin(), head);
    if (!tail.empty()) lines.push_back(tail);
    return lines;
  };
  const std::string ret = A(b + 30) + "   ret";
  // Once more than 1.2 times the maximum follow the mark: half the maximum
  // before it and 1.2 times the maximum after it; else nothing is cut.
  const struct {
    uint32_t maxLines;
    std::vector<std::string> lines;
  } cases[] = {
      {6, with(nops(12, 22), "[...]", "[...]")},   // 7 after the mark
      {5, with(nops(13, 21), "[...]", "[...]")},   // 6 after
      {4, with(nops(13, 19), "[...]", "[...]")},   // 4 after (4.8 is not reached)
      {10, with(nops(10, 27), "[...]", "[...]")},  // 12 after
      {13, with(with(nops(0, 29), EntryLine(b, Sub(b)), ret), "", "")},  // 15 after: not more than 15.6
  };
  for (const auto& c : cases) {
    std::string text;
    TFunctionInfo info;
    ASSERT_TRUE(DisassembleFunction(f, text, f + 15, info, 0, c.maxLines));
    EXPECT_EQ(text, Join(c.lines)) << c.maxLines;
  }
  std::string text;
  TFunctionInfo info;
  // Short functions that fit their limit stay whole, wherever the mark is.
  const struct {
    int nops, markedNop;
    uint32_t maxLines;
  } whole[] = {
      {8, 7, 10},  // 10 lines, the 8th nop marked
      {3, 2, 5},   // 5 lines, the 4th marked
  };
  for (const auto& w : whole) {
    const uint8_t* g = page.Place(std::string(w.nops, '\x90') + Hex("c3"), 16);
    const uint32_t gb = Addr(g);
    std::vector<std::string> lines = {EntryLine(gb, Sub(gb))};
    for (int n = 0; n < w.nops; ++n) lines.push_back(A(gb + n) + (n == w.markedNop ? " > nop" : "   nop"));
    lines.push_back(A(gb + w.nops) + "   ret");
    ASSERT_TRUE(DisassembleFunction(g, text, g + w.markedNop, info, 0, w.maxLines));
    EXPECT_EQ(text, Join(lines)) << w.nops << " nops, maximum " << w.maxLines;
  }
  // A mark near the entry: nothing is cut before it.
  ASSERT_TRUE(DisassembleFunction(f, text, f + 1, info, 0, 6));
  EXPECT_EQ(text, Join({EntryLine(b, Sub(b)), A(b) + "   nop", A(b + 1) + " > nop", A(b + 2) + "   nop",
                        A(b + 3) + "   nop", A(b + 4) + "   nop", A(b + 5) + "   nop", A(b + 6) + "   nop",
                        A(b + 7) + "   nop", A(b + 8) + "   nop", "[...]"}));
  // No line marked: 1.2 times the maximum from the start.
  ASSERT_TRUE(DisassembleFunction(f, text, nullptr, info, 0, 3));
  EXPECT_EQ(text, Join({EntryLine(b, Sub(b)), A(b) + "   nop", A(b + 1) + "   nop", "[...]"}));
  ASSERT_TRUE(DisassembleFunction(f, text, nullptr, info, 0, 5));
  EXPECT_EQ(text, Join(with(with(nops(0, 4), EntryLine(b, Sub(b)), ""), "", "[...]")));
}

const char kGreeting[] = "Hello, listing world";

TEST(FunctionListing, StringAndExportAnnotations) {
  CodePage page;
  HMODULE crt = GetModuleHandleA("msvcrt.dll");
  ASSERT_NE(crt, nullptr);
  const auto strlenAddress = reinterpret_cast<uint32_t>(GetProcAddress(crt, "strlen"));
  const uint8_t* cell = page.Place(Dword(strlenAddress), 16);
  // push offset kGreeting; call dword ptr [cell]; pop ecx; ret
  const uint8_t* f = page.Place(Hex("68") + Dword(Addr(kGreeting)) + Hex("ff 15") + Dword(Addr(cell)) + Hex("59 c3"), 16);
  const uint32_t b = Addr(f);
  std::string text;
  TFunctionInfo info;
  ASSERT_TRUE(DisassembleFunction(f, text, nullptr, info));
  char push[64], call[64];
  std::snprintf(push, sizeof push, "   push    $%x", Addr(kGreeting));
  std::snprintf(call, sizeof call, "   call    dword ptr [$%x]", Addr(cell));
  EXPECT_EQ(text, Join({EntryLine(b, Sub(b)), Pad(A(b) + push, 40) + "  ; 'Hello, listing world'",
                        Pad(A(b + 5) + call, 40) + "  ; strlen (msvcrt.dll)", A(b + 11) + "   pop     ecx",
                        A(b + 12) + "   ret"}));
  ASSERT_EQ(info.FarCalls.size(), 1u);
  EXPECT_EQ(info.FarCalls[0].Target, strlenAddress);
  EXPECT_EQ(info.FarCalls[0].TargetCell, Addr(cell));
  EXPECT_EQ(info.FarCalls[0].ReturnAddress, b + 11);
}

// Code kept in the program's data (writable, initialised), and a function
// of the program's code that ends in a jump to it.
extern "C" {
uint8_t gCodeInData[] = {0x31, 0xC0, 0xC3};  // xor eax, eax; ret
__attribute__((naked, noinline)) void JumpIntoData() { __asm__("jmp _gCodeInData"); }
}

TEST(FunctionAnalysis, AJumpIntoTheProgramsDataRangeIsItsOwnCode) {
  TFunctionInfo info;
  ASSERT_TRUE(AnalyseFunction(reinterpret_cast<const void*>(&JumpIntoData), info));
  EXPECT_TRUE(info.FarCalls.empty());
  ASSERT_EQ(info.CodeAreas.size(), 2u);
  EXPECT_EQ(info.CodeAreas[1].Begin, Addr(gCodeInData));
  EXPECT_EQ(info.CodeAreas[1].End, Addr(gCodeInData) + 2);
}

TEST(FunctionAnalysis, AddressesThatHoldNoFunction) {
  void* freed = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  VirtualFree(freed, 0, MEM_RELEASE);
  TFunctionInfo info;
  EXPECT_FALSE(crashkit::AnalyseFunction(freed, info));
  EXPECT_EQ(info.ErrorCode, 87u);
  EXPECT_FALSE(info.ErrorText.empty());
  std::string text;
  EXPECT_FALSE(DisassembleFunction(freed, text, nullptr, info));
  EXPECT_EQ(text, "");

  // Invalid code: the listing ends with its bytes.
  CodePage page;
  const uint8_t* f = page.Place(Hex("55 8d c0 c3"), 16);
  const uint32_t b = Addr(f);
  EXPECT_FALSE(DisassembleFunction(f, text, nullptr, info));
  EXPECT_EQ(info.ErrorCode, crashkit::kInvalidCodeError);
  EXPECT_EQ(info.ErrorAddress, b + 1);
  EXPECT_EQ(info.ErrorText, "Invalid code!");
  EXPECT_EQ(text, Join({EntryLine(b, Sub(b)), A(b) + "   push    ebp", A(b + 1) + "   db $8d", A(b + 2) + "   db $c0"}));
  EXPECT_FALSE(crashkit::AnalyseFunction(page.Unreadable(), info));
  EXPECT_EQ(info.ErrorCode, crashkit::kInvalidCodeError);
}

TEST(FunctionAnalysis, HookableStarts) {
  struct Case {
    const char* bytes;
    bool hookable;
  } cases[] = {
      {"55 89 e5 31 c0 5d c3", true},
      {"eb 03 cc cc cc 31 c0 c3", false},          // a short jump first: 2 bytes before the gap
      {"e9 03 00 00 00 cc cc cc 31 c0 c3", false},  // 5 bytes are not enough either
      {"b9 03 00 00 00 e2 fe c3", false},           // loop cannot be widened
      {"31 c0 c3", false},
  };
  CodePage page;
  for (const Case& c : cases) {
    TFunctionInfo info;
    ASSERT_TRUE(crashkit::AnalyseFunction(page.Place(Hex(c.bytes), 16), info)) << c.bytes;
    EXPECT_EQ(info.IsInterceptable, c.hookable) << c.bytes;
  }
}

TEST(FunctionAnalysis, PathsEndAtHaltRoutinesAndRegisterCallsResolve) {
  CodePage page;
  const uint8_t* callee = page.Place(Hex("c3"), 16);
  const uint32_t exitProcess = crashkit::RtlHaltAddress();
  const uint8_t* cell = page.Place(Dword(exitProcess), 16);
  // mov eax, callee; call eax; push 0; call [ExitProcess]; (invalid bytes follow)
  const uint8_t* f = page.Place(Hex("b8") + Dword(Addr(callee)) + Hex("ff d0 6a 00 ff 15") + Dword(Addr(cell)) +
                                    Hex("8d c0"),
                                16);
  TFunctionInfo info;
  ASSERT_TRUE(crashkit::AnalyseFunction(f, info)) << info.ErrorText;
  ASSERT_EQ(info.CodeAreas.size(), 1u);
  EXPECT_EQ(info.CodeAreas[0].End, Addr(f) + 14);
  ASSERT_EQ(info.FarCalls.size(), 2u);
  EXPECT_EQ(info.FarCalls[0].Target, Addr(callee));
  EXPECT_EQ(info.FarCalls[0].TargetLocation, Addr(f) + 1);
  EXPECT_EQ(info.FarCalls[1].Target, exitProcess);
}

TEST(FunctionAnalysis, PathsEndAtCallsThatNeverReturn) {
  // The compiler puts whatever comes next (another block, another function,
  // padding) right after a call that never returns; here, bytes that decode
  // to no instruction.
  HMODULE crt = GetModuleHandleA("msvcrt.dll");
  ASSERT_NE(crt, nullptr);
  const struct {
    const char* name;
    uint32_t address;
  } routines[] = {
      {"abort", Addr(reinterpret_cast<void*>(&abort))},
      {"exit", Addr(reinterpret_cast<void*>(&exit))},
      {"_exit", Addr(reinterpret_cast<void*>(GetProcAddress(crt, "_exit")))},
      {"__cxa_throw", Addr(reinterpret_cast<void*>(&__cxa_throw))},
      {"_Unwind_Resume", Addr(reinterpret_cast<void*>(&_Unwind_Resume))},
  };
  for (const auto& r : routines) {
    ASSERT_NE(r.address, 0u) << r.name;
    CodePage page;
    const uint8_t* cell = page.Place(Dword(r.address), 16);
    // push 0; call [routine]; (invalid bytes follow)
    const uint8_t* f = page.Place(Hex("6a 00 ff 15") + Dword(Addr(cell)) + Hex("8d c0"), 16);
    TFunctionInfo info;
    ASSERT_TRUE(crashkit::AnalyseFunction(f, info)) << r.name << ": " << info.ErrorText;
    ASSERT_EQ(info.CodeAreas.size(), 1u) << r.name;
    EXPECT_EQ(info.CodeAreas[0].End, Addr(f) + 7) << r.name;
  }
}

TEST(FunctionAnalysis, TryBlocksOfTheRunTimesKind) {
  CodePage page;
  const uint8_t* onException = page.Place(Hex("c3"), 16);  // stands in for the run time's dispatcher
  const uint8_t* handler = page.Place(Hex("31 c0 c3"), 16);
  const uint8_t* h1 = page.Place(Hex("b0 01 c3"), 16);
  const uint8_t* h2 = page.Place(Hex("b0 02 c3"), 16);
  // push offset handler; push dword ptr fs:[0]; jmp onException; then the
  // table: two pairs {class reference, handler}, the second one catch-all.
  const uint8_t* f = page.Place(Hex("68") + Dword(Addr(handler)) + Hex("64 ff 35 00 00 00 00 e9 00 00 00 00") +
                                    Dword(2) + Dword(0x1234) + Dword(Addr(h1)) + Dword(0) + Dword(Addr(h2)),
                                16);
  const uint32_t jumpEnd = Addr(f) + 17, displacement = Addr(onException) - jumpEnd;
  std::memcpy(page.Writable(f) + 13, &displacement, 4);
  TFunctionInfo info;
  ASSERT_TRUE(crashkit::AnalyseFunctionEx(f, 0, 0, info, Addr(onException))) << info.ErrorText;
  std::map<uint32_t, const crashkit::TCodeArea*> byBegin;
  for (const auto& a : info.CodeAreas) byBegin[a.Begin] = &a;
  ASSERT_EQ(byBegin.count(jumpEnd), 1u);
  EXPECT_TRUE(byBegin[jumpEnd]->HandlerTable);
  EXPECT_EQ(byBegin[jumpEnd]->End, jumpEnd + 4 + 16 - 1);
  for (const uint8_t* code : {handler, h1, h2}) {
    ASSERT_EQ(byBegin.count(Addr(code)), 1u);
    EXPECT_EQ(byBegin[Addr(code)]->End, Addr(code) + 2);
  }
  // Without the dispatcher's address the jump leaves the function.
  ASSERT_TRUE(crashkit::AnalyseFunction(f, info));
  EXPECT_EQ(info.CodeAreas.size(), 3u);  // the entry, the handler and the jump's target
}

TEST(FunctionAnalysis, TooManyInstructionsMakeItInvalid) {
  const size_t size = crashkit::kMaxAnalysedInstructions + 4096;
  auto* code = static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(code, nullptr);
  std::memset(code, 0x90, size);
  code[size - 1] = 0xC3;
  TFunctionInfo info;
  EXPECT_FALSE(crashkit::AnalyseFunction(code, info));
  EXPECT_NE(info.ErrorCode, 0u);
  EXPECT_FALSE(info.ErrorText.empty());
  VirtualFree(code, 0, MEM_RELEASE);
}

// Names and lines as the debug information will give them.
std::map<uint32_t, std::string> gNames;
std::map<uint32_t, uint32_t> gLines;
std::string NameOf(uint32_t a) {
  auto it = gNames.find(a);
  return it == gNames.end() ? "" : it->second;
}
uint32_t LineOf(uint32_t a) {
  auto it = gLines.upper_bound(a);
  return it == gLines.begin() ? 0 : std::prev(it)->second;
}

TEST(FunctionListing, DebugNamesLinesAndTailJumps) {
  CodePage page;
  // push ebp; mov ebp, esp; call other; pop ebp; jmp other (a tail call)
  const uint8_t* f = page.Place(Hex("55 89 e5 e8 08 00 00 00 5d e9 02 00 00 00"), 16);
  const uint8_t* other = page.Place(Hex("31 c0 c3"), 16);
  const uint32_t b = Addr(f), o = Addr(other);
  ASSERT_EQ(o, b + 16);
  gNames = {{b, "TMain_form.Convert"}, {o, "Other"}};
  gLines = {{b, 120}, {b + 3, 121}, {b + 8, 122}};
  crashkit::SetDebugInfoProvider({NameOf, LineOf});
  std::string text;
  TFunctionInfo info;
  const bool ok = DisassembleFunction(f, text, f + 3, info);
  crashkit::SetDebugInfoProvider({});
  ASSERT_TRUE(ok);
  // The jump to another named function is a call, not an area of this one.
  ASSERT_EQ(info.CodeAreas.size(), 1u);
  EXPECT_EQ(info.CodeAreas[0].End, b + 13);
  EXPECT_EQ(info.FarCalls.size(), 2u);
  char target[16];
  std::snprintf(target, sizeof target, "($%x)", o);
  EXPECT_EQ(text, Join({Pad(A(b) + " public TMain_form.Convert:", 31) + "  ; function entry point",
                        A(b) + " 120   push    ebp", A(b + 1) + "       mov     ebp, esp",
                        A(b + 3) + " 121 > call    +8 " + target, A(b + 8) + " 122   pop     ebp",
                        A(b + 9) + "       jmp     +2 " + target}));
}

TEST(FunctionListing, AJumpToTheEntryNamesTheFunctionsLabel) {
  CodePage page;
  // dec eax; jnz entry; ret
  const uint8_t* f = page.Place(Hex("48 75 fd c3"), 16);
  const uint32_t b = Addr(f);
  gNames = {{b, "TMain_form.Loop"}};
  gLines = {};
  crashkit::SetDebugInfoProvider({NameOf, nullptr});
  std::string text;
  TFunctionInfo info;
  const bool ok = DisassembleFunction(f, text, nullptr, info);
  crashkit::SetDebugInfoProvider({});
  ASSERT_TRUE(ok);
  EXPECT_EQ(text, Join({Pad(A(b) + " public TMain_form.Loop:", 31) + "  ; function entry point", A(b) + "   dec     eax",
                        A(b + 1) + "   jnz     public TMain_form.Loop", A(b + 3) + "   ret"}));
}

}  // namespace
