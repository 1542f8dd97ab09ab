// The opcode maps of the x86 decoder; the property words are derived from
// the operand forms at compile time.
#include "x86_tables.h"

#include "x86_disassembly.h"

namespace crashkit::x86 {
namespace {

// Operand letters whose operand is encoded by a ModRM byte; one of them anywhere in the first form
// makes the row carry kModRmForm.
constexpr bool IsModRmLetter(char c) {
  switch (c) {
    case 'E': case 'G': case 'M': case 'R': case 'S': case 'C': case 'D':
    case 'P': case 'Q': case 'N': case 'V': case 'W': case 'U':
      return true;
    default:
      return false;
  }
}

// The property word of an operand form (its first alternative) plus the
// registers it writes.
constexpr uint16_t Props(const char* operands, uint16_t writes) {
  // Starts from the write bits and ORs in flags per operand. Example: "Gv,Ev,Iz" adds kModRmForm
  // for G and E and kImmOperand for Iz; "Is" counts as a one-byte immediate like "Ib", and "Iw" as
  // two bytes.
  uint16_t p = writes;
  const char* s = operands;
  while (*s == '/') ++s;  // the first form that is given
  // A '/' ends the first alternative, so all prefix forms of a row share one property word. For
  // "/Wq,Vo/Vo,Nq/Pq,Uo" the leading slash is skipped and "Wq,Vo" decides it.
  while (*s && *s != '/') {
    // For a one-letter operand such as "M", size is the string's terminating zero, and the scan
    // below stops on it.
    const char c = s[0], size = s[1];
    if (IsModRmLetter(c)) p |= kModRmForm;
    if (c == 'I') p |= (size == 'b' || size == 's') ? kImm8 : size == 'w' ? kImm16 : kImmOperand;
    // A relative branch: a one-byte offset for "Jb", operand-sized otherwise, as in "Jz".
    if (c == 'J') p |= kBranch | (size == 'b' ? kImm8 : kImmOperand);
    while (*s && *s != ',' && *s != '/') ++s;
    if (*s == ',') ++s;
  }
  return p;
}

// R derives the property word from the operand form, with no written register unless one is given.
// X is the row for a byte with no instruction in the map.
constexpr OpcodeRow R(const char* m, const char* o = "", uint16_t w = kWriteNone) { return {Props(o, w), m, o}; }
constexpr OpcodeRow X{kInvalid, "", ""};
// A group opcode: the word comes from the group table; the operand form here
// is the one shared by all its rows (for the text).
constexpr OpcodeRow Grp(const char* m, const char* o, uint16_t w = kWriteNone) {
  // Only the form bits are replaced by kGroupForm; immediate and branch bits from the shared
  // operand form stay in the word.
  return {static_cast<uint16_t>((Props(o, w) & ~kFormMask) | kGroupForm), m, o};
}

// Short names for the write tags that the rows pass to R and that Props ORs into the property
// word.
constexpr uint16_t WR = kWriteReg, WM = kWriteRm, WO = kWriteOpReg, WA = kWriteEax, WRM = kWriteRegRm,
                   WMA = kWriteRmEax, WOA = kWriteOpRegEax;

// Six rows for an arithmetic block xx0..xx5: r/m from reg in byte and full size, reg from r/m in
// both sizes, then al or eAX with an immediate. The write tag follows the destination.
#define ALU(name)                                                                                  \
  R(name, "Eb,Gb", WM), R(name, "Ev,Gv", WM), R(name, "Gb,Eb", WR), R(name, "Gv,Ev", WR), \
      R(name, "al,Ib", WA), R(name, "aV,Iz", WA)
// The same six forms for cmp, which only sets flags and so is tagged with no written register.
#define CMPALU(name) \
  R(name, "Eb,Gb"), R(name, "Ev,Gv"), R(name, "Gb,Eb"), R(name, "Gv,Ev"), R(name, "al,Ib"), R(name, "aV,Iz")
// Repeat one row for opcodes whose low three bits pick a register (Zv, Zb) or, with SIXTEEN, a
// condition code.
#define EIGHT(row) row, row, row, row, row, row, row, row
#define SIXTEEN(row) EIGHT(row), EIGHT(row)
#define FOUR(row) row, row, row, row

// Names split by '|' are chosen by the ModRM reg field, 0 to 7, in x86 encoding order; kAlu has
// the same order as the blocks at 00–3F.
constexpr const char* kShifts = "rol|ror|rcl|rcr|shl|shr|sal|sar";
constexpr const char* kAlu = "add|or|adc|sbb|and|sub|xor|cmp";

// One row per opcode byte. A '/' splits a name or operand form by mandatory prefix in the order
// none, 0x66, 0xF3, 0xF2, as in "nop/nop/pause/nop" and "cwde/cbw". "%cc" marks a row shared by
// all sixteen condition codes. Prefix bytes and the 0x0F escape have X rows. The x87 escapes D8–DF
// carry no name; their names are in kFpu.
constexpr OpcodeRow kOneByte[256] = {
    // 00
    ALU("add"), R("push", "es"), R("pop", "es"), ALU("or"), R("push", "cs"), X,
    // 10
    ALU("adc"), R("push", "ss"), R("pop", "ss"), ALU("sbb"), R("push", "ds"), R("pop", "ds"),
    // 20
    ALU("and"), X, R("daa", "", WA), ALU("sub"), X, R("das", "", WA),
    // 30
    ALU("xor"), X, R("aaa", "", WA), CMPALU("cmp"), X, R("aas", "", WA),
    // 40
    EIGHT(R("inc", "Zv", WO)), EIGHT(R("dec", "Zv", WO)),
    // 50
    EIGHT(R("push", "Zv")), EIGHT(R("pop", "Zv", WO)),
    // 60
    R("pushad/pusha"), R("popad/popa"), R("bound", "Gv,Mq"), R("arpl", "Ew,Gw", WM), X, X, X, X,
    R("push", "Iz"), R("imul", "Gv,Ev,Iz", WR), R("push", "Is"), R("imul", "Gv,Ev,Is", WR), R("insb"),
    R("insd/insw"), R("outsb"), R("outsd/outsw"),
    // 70
    SIXTEEN(R("j%cc", "Jb")),
    // 80
    R(kAlu, "Eb,Ib"), R(kAlu, "Ev,Iz"), R(kAlu, "Eb,Ib"), R(kAlu, "Ev,Is"), R("test", "Eb,Gb"),
    R("test", "Ev,Gv"), R("xchg", "Eb,Gb", WRM), R("xchg", "Ev,Gv", WRM), R("mov", "Eb,Gb", WM),
    R("mov", "Ev,Gv", WM), R("mov", "Gb,Eb", WR), R("mov", "Gv,Ev", WR), R("mov", "Ew,Sw", WM),
    R("lea", "Gv,M", WR), R("mov", "Sw,Ew"), R("pop", "Ev", WM),
    // 90
    R("nop/nop/pause/nop"), R("xchg", "Zv,aV", WOA), R("xchg", "Zv,aV", WOA), R("xchg", "Zv,aV", WOA),
    R("xchg", "Zv,aV", WOA), R("xchg", "Zv,aV", WOA), R("xchg", "Zv,aV", WOA), R("xchg", "Zv,aV", WOA),
    R("cwde/cbw", "", WA), R("cdq/cwd"), R("call", "Ap"), R("wait"), R("pushfd/pushf"), R("popfd/popf"),
    R("sahf"), R("lahf", "", WA),
    // a0
    R("mov", "al,Ob", WA), R("mov", "aV,Ov", WA), R("mov", "Ob,al"), R("mov", "Ov,aV"), R("movsb"),
    R("movsd/movsw"), R("cmpsb"), R("cmpsd/cmpsw"), R("test", "al,Ib"), R("test", "aV,Iz"), R("stosb"),
    R("stosd/stosw"), R("lodsb", "", WA), R("lodsd/lodsw", "", WA), R("scasb"), R("scasd/scasw"),
    // b0
    EIGHT(R("mov", "Zb,Ib", WO)), EIGHT(R("mov", "Zv,Iz", WO)),
    // c0
    R(kShifts, "Eb,Ib", WM), R(kShifts, "Ev,Ib", WM), R("ret", "Iw"), R("ret"), R("les", "Gv,Mp", WR),
    R("lds", "Gv,Mp", WR), Grp("mov", "Eb,Ib"), Grp("mov", "Ev,Iz"), R("enter"), R("leave"), R("retf", "Iw"),
    R("retf"), R("int3"), R("int", "Ib"), R("into"), R("iretd/iret"),
    // d0
    R(kShifts, "Eb,1", WM), R(kShifts, "Ev,1", WM), R(kShifts, "Eb,cl", WM), R(kShifts, "Ev,cl", WM),
    R("aam", "Ib", WA), R("aad", "Ib", WA), X, R("xlatb", "", WA), EIGHT(R("", "Md")),
    // e0
    R("loopne", "Jb"), R("loope", "Jb"), R("loop", "Jb"), R("jecxz", "Jb"), R("in", "al,Ib", WA),
    R("in", "aV,Ib", WA), R("out", "Ib,al"), R("out", "Ib,aV"), R("call", "Jz"), R("jmp", "Jz"), R("jmp", "Ap"),
    R("jmp", "Jb"), R("in", "al,dx", WA), R("in", "aV,dx", WA), R("out", "dx,al"), R("out", "dx,aV"),
    // f0
    X, R("int1"), X, X, R("hlt"), R("cmc"), Grp("test|test|not|neg|mul|imul|div|idiv", "Eb"),
    Grp("test|test|not|neg|mul|imul|div|idiv", "Ev"), R("clc"), R("stc"), R("cli"), R("sti"), R("cld"), R("std"),
    Grp("inc|dec", "Eb"), Grp("inc|dec|call|call|jmp|jmp|push", "Ev"),
};

// The MMX form without a prefix and the XMM form with 0x66, the pair most integer rows from 0F 60
// on use.
constexpr const char* kMmxSse = "Pq,Qq/Vo,Wo";
// Packed single, packed double, scalar single, scalar double.
constexpr const char* kPackedScalar = "Vo,Wo/Vo,Wo/Vo,Wd/Vo,Wq";

// Indexed by the byte after 0x0F. The unnamed "Pq,Qq,Ib" row at 0F 0F makes Props count one
// trailing byte, where the 3DNow! suffix that Amd3DNowMnemonic looks up sits. 0F 38 and 0F 3A are
// X here; their rows are in kThreeByte. Empty alternatives, as in "rsqrtps//rsqrtss", mark prefix
// forms with no instruction. "||psrlw||psraw||psllw" splits by reg field with '|' and by prefix
// with '/'.
constexpr OpcodeRow kTwoByte[256] = {
    // 0f 00
    Grp("sldt|str|lldt|ltr|verr|verw", "Ew"), Grp("sgdt|sidt|lgdt|lidt|smsw||lmsw|invlpg", "M"),
    R("lar", "Gv,Ew", WR), R("lsl", "Gv,Ew", WR), X, R("syscall"), R("clts"), R("sysret"), R("invd"), R("wbinvd"), X, R("ud2"), X,
    R("prefetch|prefetchw", "Mb"), R("femms"), R("", "Pq,Qq,Ib"),
    // 0f 10
    R("movups/movupd/movss/movsd", kPackedScalar), R("movups/movupd/movss/movsd", "Wo,Vo/Wo,Vo/Wd,Vo/Wq,Vo"),
    R("movlps/movlpd/movsldup/movddup", "Vo,Wq"), R("movlps/movlpd", "Mq,Vo"), R("unpcklps/unpcklpd", "Vo,Wo"),
    R("unpckhps/unpckhpd", "Vo,Wo"), R("movhps/movhpd/movshdup", "Vo,Wq"), R("movhps/movhpd", "Mq,Vo"),
    R("prefetchnta|prefetcht0|prefetcht1|prefetcht2", "Mb"), R("nop", "Ev"), R("nop", "Ev"), R("nop", "Ev"),
    R("nop", "Ev"), R("nop", "Ev"), R("nop", "Ev"), R("nop", "Ev"),
    // 0f 20
    R("mov", "Rd,Cd", WM), R("mov", "Rd,Dd", WM), R("mov", "Cd,Rd"), R("mov", "Dd,Rd"), X, X, X, X,
    R("movaps/movapd", "Vo,Wo"), R("movaps/movapd", "Wo,Vo"),
    R("cvtpi2ps/cvtpi2pd/cvtsi2ss/cvtsi2sd", "Vo,Qq/Vo,Qq/Vo,Ed/Vo,Ed"), R("movntps/movntpd", "Mo,Vo"),
    R("cvttps2pi/cvttpd2pi/cvttss2si/cvttsd2si", "Pq,Wq/Pq,Wo/Gd,Wd/Gd,Wq"),
    R("cvtps2pi/cvtpd2pi/cvtss2si/cvtsd2si", "Pq,Wq/Pq,Wo/Gd,Wd/Gd,Wq"), R("ucomiss/ucomisd", "Vo,Wd/Vo,Wq"),
    R("comiss/comisd", "Vo,Wd/Vo,Wq"),
    // 0f 30
    R("wrmsr"), R("rdtsc", "", WA), R("rdmsr", "", WA), R("rdpmc", "", WA), R("sysenter"), R("sysexit"), X, X,
    X, X, X, X, X, X, X, X,
    // 0f 40
    SIXTEEN(R("cmov%cc", "Gv,Ev", WR)),
    // 0f 50
    R("movmskps/movmskpd", "Gd,Uo", WR), R("sqrtps/sqrtpd/sqrtss/sqrtsd", kPackedScalar),
    R("rsqrtps//rsqrtss", kPackedScalar), R("rcpps//rcpss", kPackedScalar), R("andps/andpd", "Vo,Wo"),
    R("andnps/andnpd", "Vo,Wo"), R("orps/orpd", "Vo,Wo"), R("xorps/xorpd", "Vo,Wo"),
    R("addps/addpd/addss/addsd", kPackedScalar), R("mulps/mulpd/mulss/mulsd", kPackedScalar),
    R("cvtps2pd/cvtpd2ps/cvtss2sd/cvtsd2ss", kPackedScalar), R("cvtdq2ps/cvtps2dq/cvttps2dq", "Vo,Wo"),
    R("subps/subpd/subss/subsd", kPackedScalar), R("minps/minpd/minss/minsd", kPackedScalar),
    R("divps/divpd/divss/divsd", kPackedScalar), R("maxps/maxpd/maxss/maxsd", kPackedScalar),
    // 0f 60
    R("punpcklbw", kMmxSse), R("punpcklwd", kMmxSse), R("punpckldq", kMmxSse), R("packsswb", kMmxSse),
    R("pcmpgtb", kMmxSse), R("pcmpgtw", kMmxSse), R("pcmpgtd", kMmxSse), R("packuswb", kMmxSse),
    R("punpckhbw", kMmxSse), R("punpckhwd", kMmxSse), R("punpckhdq", kMmxSse), R("packssdw", kMmxSse),
    R("/punpcklqdq", "Vo,Wo"), R("/punpckhqdq", "Vo,Wo"), R("movd", "Pq,Ed/Vo,Ed"),
    R("movq/movdqa/movdqu", "Pq,Qq/Vo,Wo/Vo,Wo"),
    // 0f 70
    R("pshufw/pshufd/pshufhw/pshuflw", "Pq,Qq,Ib/Vo,Wo,Ib/Vo,Wo,Ib/Vo,Wo,Ib"),
    R("||psrlw||psraw||psllw", "Nq,Ib/Uo,Ib"), R("||psrld||psrad||pslld", "Nq,Ib/Uo,Ib"),
    R("||psrlq|psrldq|||psllq|pslldq", "Nq,Ib/Uo,Ib"), R("pcmpeqb", kMmxSse), R("pcmpeqw", kMmxSse),
    R("pcmpeqd", kMmxSse), R("emms"), X, X, X, X, R("/haddpd//haddps", "Vo,Wo"), R("/hsubpd//hsubps", "Vo,Wo"),
    R("movd/movd/movq", "Ed,Pq/Ed,Vo/Vo,Wq"), R("movq/movdqa/movdqu", "Qq,Pq/Wo,Vo/Wo,Vo"),
    // 0f 80
    SIXTEEN(R("j%cc", "Jz")),
    // 0f 90
    SIXTEEN(R("set%cc", "Eb", WM)),
    // 0f a0
    R("push", "fs"), R("pop", "fs"), R("cpuid", "", WA), R("bt", "Ev,Gv"), R("shld", "Ev,Gv,Ib", WM),
    R("shld", "Ev,Gv,cl", WM), X, X, R("push", "gs"), R("pop", "gs"), R("rsm"), R("bts", "Ev,Gv", WM),
    R("shrd", "Ev,Gv,Ib", WM), R("shrd", "Ev,Gv,cl", WM),
    Grp("fxsave|fxrstor|ldmxcsr|stmxcsr|||lfence/mfence/sfence|clflush", "M"), R("imul", "Gv,Ev", WR),
    // 0f b0
    R("cmpxchg", "Eb,Gb", WMA), R("cmpxchg", "Ev,Gv", WMA), R("lss", "Gv,Mp", WR), R("btr", "Ev,Gv", WM),
    R("lfs", "Gv,Mp", WR), R("lgs", "Gv,Mp", WR), R("movzx", "Gv,Eb", WR), R("movzx", "Gv,Ew", WR), X, X,
    R("||||bt|bts|btr|btc", "Ev,Ib"), R("btc", "Ev,Gv", WM), R("bsf", "Gv,Ev", WR), R("bsr", "Gv,Ev", WR),
    R("movsx", "Gv,Eb", WR), R("movsx", "Gv,Ew", WR),
    // 0f c0
    R("xadd", "Eb,Gb", WRM), R("xadd", "Ev,Gv", WRM), R("cmpps/cmppd/cmpss/cmpsd", "Vo,Wo,Ib/Vo,Wo,Ib/Vo,Wd,Ib/Vo,Wq,Ib"),
    R("movnti", "Md,Gd"), R("pinsrw", "Pq,Ed,Ib/Vo,Ed,Ib"), R("pextrw", "Gd,Nq,Ib/Gd,Uo,Ib", WR),
    R("shufps/shufpd", "Vo,Wo,Ib"), Grp("|cmpxchg8b", "Mq"), EIGHT(R("bswap", "Zv", WO)),
    // 0f d0
    R("/addsubpd//addsubps", "Vo,Wo"), R("psrlw", kMmxSse), R("psrld", kMmxSse), R("psrlq", kMmxSse),
    R("paddq", kMmxSse), R("pmullw", kMmxSse), R("/movq/movq2dq/movdq2q", "/Wq,Vo/Vo,Nq/Pq,Uo"),
    R("pmovmskb", "Gd,Nq/Gd,Uo", WR), R("psubusb", kMmxSse), R("psubusw", kMmxSse), R("pminub", kMmxSse),
    R("pand", kMmxSse), R("paddusb", kMmxSse), R("paddusw", kMmxSse), R("pmaxub", kMmxSse), R("pandn", kMmxSse),
    // 0f e0
    R("pavgb", kMmxSse), R("psraw", kMmxSse), R("psrad", kMmxSse), R("pavgw", kMmxSse), R("pmulhuw", kMmxSse),
    R("pmulhw", kMmxSse), R("/cvttpd2dq/cvtdq2pd/cvtpd2dq", "/Vo,Wo/Vo,Wq/Vo,Wo"),
    R("movntq/movntdq", "Mq,Pq/Mo,Vo"), R("psubsb", kMmxSse), R("psubsw", kMmxSse), R("pminsw", kMmxSse),
    R("por", kMmxSse), R("paddsb", kMmxSse), R("paddsw", kMmxSse), R("pmaxsw", kMmxSse), R("pxor", kMmxSse),
    // 0f f0
    R("///lddqu", "///Vo,Mo"), R("psllw", kMmxSse), R("pslld", kMmxSse), R("psllq", kMmxSse),
    R("pmuludq", kMmxSse), R("pmaddwd", kMmxSse), R("psadbw", kMmxSse), R("maskmovq/maskmovdqu", "Pq,Nq/Vo,Uo"),
    R("psubb", kMmxSse), R("psubw", kMmxSse), R("psubd", kMmxSse), R("psubq", kMmxSse), R("paddb", kMmxSse),
    R("paddw", kMmxSse), R("paddd", kMmxSse), X,
};

static_assert(sizeof kOneByte / sizeof kOneByte[0] == 256);
static_assert(sizeof kTwoByte / sizeof kTwoByte[0] == 256);

// Group rows: register forms (mod 3) first, then memory forms.
constexpr GroupRow kGroups[] = {
    {0xC6, {R("mov", "Eb,Ib", WM), X, X, X, X, X, X, X, R("mov", "Eb,Ib"), X, X, X, X, X, X, X}},
    {0xC7, {R("mov", "Ev,Iz", WM), X, X, X, X, X, X, X, R("mov", "Ev,Iz"), X, X, X, X, X, X, X}},
    {0xF6,
     {R("test", "Eb,Ib"), R("test", "Eb,Ib"), R("not", "Eb", WM), R("neg", "Eb", WM), R("mul", "Eb", WA),
      R("imul", "Eb", WA), R("div", "Eb", WA), R("idiv", "Eb", WA), R("test", "Eb,Ib"), R("test", "Eb,Ib"),
      R("not", "Eb"), R("neg", "Eb"), R("mul", "Eb", WA), R("imul", "Eb", WA), R("div", "Eb", WA),
      R("idiv", "Eb", WA)}},
    {0xF7,
     {R("test", "Ev,Iz"), R("test", "Ev,Iz"), R("not", "Ev", WM), R("neg", "Ev", WM), R("mul", "Ev", WA),
      R("imul", "Ev", WA), R("div", "Ev", WA), R("idiv", "Ev", WA), R("test", "Ev,Iz"), R("test", "Ev,Iz"),
      R("not", "Ev"), R("neg", "Ev"), R("mul", "Ev", WA), R("imul", "Ev", WA), R("div", "Ev", WA),
      R("idiv", "Ev", WA)}},
    {0xFE, {R("inc", "Eb", WM), R("dec", "Eb", WM), X, X, X, X, X, X, R("inc", "Eb"), R("dec", "Eb"), X, X, X, X, X, X}},
    {0xFF,
     {R("inc", "Ev", WM), R("dec", "Ev", WM), R("call", "Ev"), X, R("jmp", "Ev"), X, R("push", "Ev"), X,
      R("inc", "Ev"), R("dec", "Ev"), R("call", "Ev"), R("call", "Mp"), R("jmp", "Ev"), R("jmp", "Mp"),
      R("push", "Ev"), X}},
    {0x0F00,
     {R("sldt", "Ev", WM), R("str", "Ev", WM), R("lldt", "Ew"), R("ltr", "Ew"), R("verr", "Ew"), R("verw", "Ew"),
      X, X, R("sldt", "Ew"), R("str", "Ew"), R("lldt", "Ew"), R("ltr", "Ew"), R("verr", "Ew"), R("verw", "Ew"), X,
      X}},
    {0x0F01,
     {X, R("monitor-mwait"), X, X, R("smsw", "Ev", WM), X, R("lmsw", "Ew"), X, R("sgdt", "M"), R("sidt", "M"),
      R("lgdt", "M"), R("lidt", "M"), R("smsw", "Ew"), X, R("lmsw", "Ew"), R("invlpg", "Mb")}},
    {0x0FAE,
     {X, X, X, X, X, R("lfence"), R("mfence"), R("sfence"), R("fxsave", "M"), R("fxrstor", "M"),
      R("ldmxcsr", "Md"), R("stmxcsr", "Md"), X, X, X, R("clflush", "Mb")}},
    {0x0FC7,
     {X, X, X, X, X, X, R("rdrand", "Rd", WM), R("rdseed", "Rd", WM), X, R("cmpxchg8b", "Mq", WA), X, X, X, X, X,
      X}},
};

// One row per escape byte D8–DF, read through FpuRowOf. By ModRM reg field, each row holds the
// memory-form name, its memory operand size in bytes (0 for forms without a sized operand, such as
// ldenv; 10 for the 80-bit forms), the register-form name and the register operands. Names lack
// their leading 'f'. A register name with '-' is split by r/m: "chs-abs---tst-xam--" gives chs for
// 0, abs for 1, tst for 4, xam for 5. In dc and de the register forms swap sub/subr and div/divr
// against the memory names.
constexpr FpuRow kFpu[8] = {
    // d8
    {{"add", "mul", "com", "comp", "sub", "subr", "div", "divr"},
     {4, 4, 4, 4, 4, 4, 4, 4},
     {"add", "mul", "com", "comp", "sub", "subr", "div", "divr"},
     {"st,sti", "st,sti", "sti", "sti", "st,sti", "st,sti", "st,sti", "st,sti"}},
    // d9
    {{"ld", "", "st", "stp", "ldenv", "ldcw", "nstenv", "nstcw"},
     {4, 0, 4, 4, 0, 2, 0, 2},
     {"ld", "xch", "nop-------", "stp1", "chs-abs---tst-xam--", "ld1-ldl2t-ldl2e-ldpi-ldlg2-ldln2-ldz-",
      "2xm1-yl2x-ptan-patan-xtract-prem1-decstp-incstp", "prem-yl2xp1-sqrt-sincos-rndint-scale-sin-cos"},
     {"sti", "sti", "", "sti", "", "", "", ""}},
    // da
    {{"iadd", "imul", "icom", "icomp", "isub", "isubr", "idiv", "idivr"},
     {4, 4, 4, 4, 4, 4, 4, 4},
     {"cmovb", "cmove", "cmovbe", "cmovu", "", "-ucompp------", "", ""},
     {"st,sti", "st,sti", "st,sti", "st,sti", "", "", "", ""}},
    // db
    {{"ild", "isttp", "ist", "istp", "", "ld", "", "stp"},
     {4, 4, 4, 4, 0, 10, 0, 10},
     {"cmovnb", "cmovne", "cmovnbe", "cmovnu", "neni-ndisi-nclex-ninit-nsetpm---", "ucomi", "comi", ""},
     {"st,sti", "st,sti", "st,sti", "st,sti", "", "st,sti", "st,sti", ""}},
    // dc
    {{"add", "mul", "com", "comp", "sub", "subr", "div", "divr"},
     {8, 8, 8, 8, 8, 8, 8, 8},
     {"add", "mul", "com2", "comp3", "subr", "sub", "divr", "div"},
     {"sti,st", "sti,st", "sti", "sti", "sti,st", "sti,st", "sti,st", "sti,st"}},
    // dd
    {{"ld", "isttp", "st", "stp", "rstor", "", "nsave", "nstsw"},
     {8, 8, 8, 8, 0, 0, 0, 2},
     {"free", "xch4", "st", "stp", "ucom", "ucomp", "", ""},
     {"sti", "sti", "sti", "sti", "sti", "sti", "", ""}},
    // de
    {{"iadd", "imul", "icom", "icomp", "isub", "isubr", "idiv", "idivr"},
     {2, 2, 2, 2, 2, 2, 2, 2},
     {"addp", "mulp", "comp5", "-compp------", "subrp", "subp", "divrp", "divp"},
     {"sti,st", "sti,st", "sti", "", "sti,st", "sti,st", "sti,st", "sti,st"}},
    // df
    {{"ild", "isttp", "ist", "istp", "bld", "ild", "bstp", "istp"},
     {2, 2, 2, 2, 10, 8, 10, 8},
     {"freep", "xch7", "stp8", "stp9", "nstsw-------", "ucomip", "comip", ""},
     {"sti", "sti", "sti", "sti", "ax", "st,sti", "st,sti", ""}},
};

// A 3DNow! suffix byte with its name; k3DNow is searched linearly, so its order does not matter.
struct Amd3DNow {
  uint8_t Suffix;
  const char* Mnemonic;
};
constexpr Amd3DNow k3DNow[] = {
    {0x0C, "pi2fw"},    {0x0D, "pi2fd"},    {0x1C, "pf2iw"},    {0x1D, "pf2id"},    {0x8A, "pfnacc"},
    {0x8E, "pfpnacc"},  {0x90, "pfcmpge"},  {0x94, "pfmin"},    {0x96, "pfrcp"},    {0x97, "pfrsqrt"},
    {0x9A, "pfsub"},    {0x9E, "pfadd"},    {0xA0, "pfcmpgt"},  {0xA4, "pfmax"},    {0xA6, "pfrcpit1"},
    {0xA7, "pfrsqit1"}, {0xAA, "pfsubr"},   {0xAE, "pfacc"},    {0xB0, "pfcmpeq"},  {0xB4, "pfmul"},
    {0xB6, "pfrcpit2"}, {0xB7, "pmulhrw"},  {0xBB, "pswapd"},   {0xBF, "pavgusb"},
};

// Three-byte opcodes (0x0F 0x38 xx and 0x0F 0x3A xx) by mandatory prefix.
struct ThreeByteEntry {
  uint8_t Map;  // 0x38 or 0x3A
  uint8_t Byte;
  uint8_t Prefix;  // kPrefixKind...
  OpcodeRow Row;
};

// MMX_XMM adds two entries for one byte, the MMX form without a prefix and the XMM form with 0x66.
// XMM38 and XMM3A add only the 0x66 form, the latter with an immediate byte.
#define MMX_XMM(b, name) {0x38, b, kNoPrefix, R(name, "Pq,Qq")}, {0x38, b, kPrefix66, R(name, "Vo,Wo")}
#define XMM38(b, name) {0x38, b, kPrefix66, R(name, "Vo,Wo")}
#define XMM3A(b, name) {0x3A, b, kPrefix66, R(name, "Vo,Wo,Ib")}

// Keyed by map, byte and prefix kind together, so one byte can carry several rows: 0F 38 F0 is
// movbe without a prefix or with 0x66, and crc32 with 0xF2.
constexpr ThreeByteEntry kThreeByte[] = {
    MMX_XMM(0x00, "pshufb"), MMX_XMM(0x01, "phaddw"), MMX_XMM(0x02, "phaddd"), MMX_XMM(0x03, "phaddsw"),
    MMX_XMM(0x04, "pmaddubsw"), MMX_XMM(0x05, "phsubw"), MMX_XMM(0x06, "phsubd"), MMX_XMM(0x07, "phsubsw"),
    MMX_XMM(0x08, "psignb"), MMX_XMM(0x09, "psignw"), MMX_XMM(0x0A, "psignd"), MMX_XMM(0x0B, "pmulhrsw"),
    MMX_XMM(0x1C, "pabsb"), MMX_XMM(0x1D, "pabsw"), MMX_XMM(0x1E, "pabsd"),
    XMM38(0x10, "pblendvb"), XMM38(0x14, "blendvps"), XMM38(0x15, "blendvpd"), XMM38(0x17, "ptest"),
    XMM38(0x20, "pmovsxbw"), XMM38(0x21, "pmovsxbd"), XMM38(0x22, "pmovsxbq"), XMM38(0x23, "pmovsxwd"),
    XMM38(0x24, "pmovsxwq"), XMM38(0x25, "pmovsxdq"), XMM38(0x28, "pmuldq"), XMM38(0x29, "pcmpeqq"),
    {0x38, 0x2A, kPrefix66, R("movntdqa", "Vo,Mo")}, XMM38(0x2B, "packusdw"), XMM38(0x30, "pmovzxbw"),
    XMM38(0x31, "pmovzxbd"), XMM38(0x32, "pmovzxbq"), XMM38(0x33, "pmovzxwd"), XMM38(0x34, "pmovzxwq"),
    XMM38(0x35, "pmovzxdq"), XMM38(0x37, "pcmpgtq"), XMM38(0x38, "pminsb"), XMM38(0x39, "pminsd"),
    XMM38(0x3A, "pminuw"), XMM38(0x3B, "pminud"), XMM38(0x3C, "pmaxsb"), XMM38(0x3D, "pmaxsd"),
    XMM38(0x3E, "pmaxuw"), XMM38(0x3F, "pmaxud"), XMM38(0x40, "pmulld"), XMM38(0x41, "phminposuw"),
    {0x38, 0x80, kPrefix66, R("invept", "Gd,Mo")}, {0x38, 0x81, kPrefix66, R("invvpid", "Gd,Mo")},
    {0x38, 0x82, kPrefix66, R("invpcid", "Gd,Mo")}, {0x38, 0xC8, kNoPrefix, R("sha1nexte", "Vo,Wo")},
    {0x38, 0xC9, kNoPrefix, R("sha1msg1", "Vo,Wo")}, {0x38, 0xCA, kNoPrefix, R("sha1msg2", "Vo,Wo")},
    {0x38, 0xCB, kNoPrefix, R("sha256rnds2", "Vo,Wo")}, {0x38, 0xCC, kNoPrefix, R("sha256msg1", "Vo,Wo")},
    {0x38, 0xCD, kNoPrefix, R("sha256msg2", "Vo,Wo")}, XMM38(0xDB, "aesimc"), XMM38(0xDC, "aesenc"),
    XMM38(0xDD, "aesenclast"), XMM38(0xDE, "aesdec"), XMM38(0xDF, "aesdeclast"),
    {0x38, 0xF0, kNoPrefix, R("movbe", "Gv,Mv", WR)}, {0x38, 0xF1, kNoPrefix, R("movbe", "Mv,Gv")},
    {0x38, 0xF0, kPrefix66, R("movbe", "Gv,Mv", WR)}, {0x38, 0xF1, kPrefix66, R("movbe", "Mv,Gv")},
    {0x38, 0xF0, kPrefixF2, R("crc32", "Gd,Eb", WR)}, {0x38, 0xF1, kPrefixF2, R("crc32", "Gd,Ev", WR)},
    {0x38, 0xF6, kPrefix66, R("adcx", "Gd,Ed", WR)}, {0x38, 0xF6, kPrefixF3, R("adox", "Gd,Ed", WR)},
    {0x3A, 0x0F, kNoPrefix, R("palignr", "Pq,Qq,Ib")}, {0x3A, 0xCC, kNoPrefix, R("sha1rnds4", "Vo,Wo,Ib")},
    XMM3A(0x08, "roundps"), XMM3A(0x09, "roundpd"), XMM3A(0x0A, "roundss"), XMM3A(0x0B, "roundsd"),
    XMM3A(0x0C, "blendps"), XMM3A(0x0D, "blendpd"), XMM3A(0x0E, "pblendw"), XMM3A(0x0F, "palignr"),
    {0x3A, 0x14, kPrefix66, R("pextrb", "Ed,Vo,Ib", WM)}, {0x3A, 0x15, kPrefix66, R("pextrw", "Ed,Vo,Ib", WM)},
    {0x3A, 0x16, kPrefix66, R("pextrd", "Ed,Vo,Ib", WM)}, {0x3A, 0x17, kPrefix66, R("extractps", "Ed,Vo,Ib", WM)},
    {0x3A, 0x20, kPrefix66, R("pinsrb", "Vo,Ed,Ib")}, XMM3A(0x21, "insertps"),
    {0x3A, 0x22, kPrefix66, R("pinsrd", "Vo,Ed,Ib")}, XMM3A(0x40, "dpps"), XMM3A(0x41, "dppd"),
    XMM3A(0x42, "mpsadbw"), XMM3A(0x44, "pclmulqdq"), XMM3A(0x60, "pcmpestrm"), XMM3A(0x61, "pcmpestri"),
    XMM3A(0x62, "pcmpistrm"), XMM3A(0x63, "pcmpistri"), XMM3A(0xDF, "aeskeygenassist"),
};

}  // namespace

// Picks one kind when several prefixes are present: F2 before F3 before 66. Example: 66 F2 0F 38
// F1 has Repne and OperandSize set and gives kPrefixF2, so the crc32 row; 66 0F 38 F1 alone gives
// kPrefix66 and the movbe row.
uint8_t MandatoryPrefixKind(uint32_t prefixes) {
  if (prefixes & kPrefixRepne) return kPrefixF2;
  if (prefixes & kPrefixRep) return kPrefixF3;
  if (prefixes & kPrefixOperandSize) return kPrefix66;
  return kNoPrefix;
}

// The first entry matching map, byte and prefix kind wins; nullptr when none matches.
const OpcodeRow* ThreeByteRow(uint8_t map, uint8_t byte, uint8_t prefixKind) {
  for (const ThreeByteEntry& entry : kThreeByte)
    if (entry.Map == map && entry.Byte == byte && entry.Prefix == prefixKind) return &entry.Row;
  return nullptr;
}

// A uint8_t index cannot leave the 256-entry maps.
const OpcodeRow& OneByteRow(uint8_t opcode) { return kOneByte[opcode]; }
const OpcodeRow& TwoByteRow(uint8_t opcode) { return kTwoByte[opcode]; }

// Group opcodes are keyed like TInstructionInfo::Opcode: 0xC6 for a one-byte opcode, 0x0F00 plus
// the second byte for a two-byte one. Returns nullptr for an opcode with no group table.
const GroupRow* FindGroup(uint16_t opcode) {
  for (const GroupRow& row : kGroups)
    if (row.Opcode == opcode) return &row;
  return nullptr;
}

// Maps D8–DF to rows 0–7 (0xDD gives 5); the mask keeps any other byte inside the array.
const FpuRow& FpuRowOf(uint8_t opcode) { return kFpu[(opcode - 0xD8) & 7]; }

// nullptr for a suffix with no known instruction.
const char* Amd3DNowMnemonic(uint8_t suffix) {
  for (const Amd3DNow& entry : k3DNow)
    if (entry.Suffix == suffix) return entry.Mnemonic;
  return nullptr;
}

}  // namespace crashkit::x86
