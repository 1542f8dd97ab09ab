// The listing of a function for the crash report: its areas in address
// order with labels, case and handler tables, line numbers, annotations of
// the addresses its operands name, and an optional window around one mark.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "x86_disassembly.h"
#include "system/system_tools.h"
#include "text/string_routines.h"
#include "x86_own_reader.h"
#include "x86_text.h"

namespace crashkit {
namespace {

// Labels on the entry-point line and on the first case-table entry are padded to this column
// before their trailing comment.
constexpr size_t kLabelColumn = 31;
// Operand annotations start at this column, or right after the instruction text when that is
// already longer.
constexpr size_t kAnnotationColumn = 40;
// ImageOf rejects addresses within this many bytes of an image's end, so reads at an annotated
// address have at least this much image left behind it.
constexpr uint32_t kImageTailBytes = 100;
constexpr uint32_t kStringBytes = 100;
const char* const kSeparator = "; ---------------------------------------------------------";
const char* const kOrderError = "Internal error in ParseFunction while composing the disassembling string...  :-(";

// Callbacks installed by SetDebugInfoProvider, null until set. They are stored and loaded
// atomically, so a provider can be installed while another thread composes a listing.
std::atomic<TDebugInfoProvider::NameFn> gNameOfAddress{nullptr};
std::atomic<TDebugInfoProvider::LineFn> gLineOfAddress{nullptr};

constexpr auto Addr = CodeAddress;
constexpr auto Ptr = CodePointer;

// Never shortens: a line already at or past the width is left as it is.
void PadTo(std::string& line, size_t width) {
  if (line.size() < width) line.append(width - line.size(), ' ');
}

// Splits at the last backslash or forward slash; a path with neither comes back whole.
std::string FileNameOnly(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The image that holds address (not within its last bytes), or null.
HMODULE ImageOf(uint32_t address, std::string& fileName) {
  // Worked example: base 0x400000 with image size 0x1000 accepts 0x400000 through 0x400F9B, since
  // 0x1000 - 100 = 0xF9C. Images of 100 bytes or less are rejected outright, which also keeps base
  // + size - kImageTailBytes from wrapping.
  HMODULE module;
  if (!ModuleFromAddress(Ptr(address), module, fileName)) return nullptr;
  const IMAGE_NT_HEADERS32* nt = GetPeNtHeaders(module);
  if (!nt) return nullptr;
  const uint32_t size = GetPeImageSize(nt);
  const uint32_t base = Addr(module);
  if (address < base || size <= kImageTailBytes || address >= base + size - kImageTailBytes) return nullptr;
  return module;
}

// The name of a function at address (or of the function a jump there leads to).
std::string FunctionNameAt(uint32_t address, HMODULE module) {
  // An export or debug name comes first. Failing that, the address is decoded, and if it holds a
  // jump with a target, that target's name is used, provided the target again lies in an image.
  std::string name = ProcNameOfCode(module, Ptr(address));
  if (!name.empty()) return name;
  TInstructionInfo jump;
  DecodeInstruction(Ptr(address), jump);
  if (jump.Valid && jump.IsJump && jump.Target) {
    std::string file;
    if (HMODULE target = ImageOf(jump.Target, file)) return ProcNameOfCode(target, Ptr(jump.Target));
  }
  return {};
}

// Up to 100 bytes at address when they read like text.
std::string TextAt(uint32_t address) {
  char bytes[kStringBytes];
  // Bytes are read one at a time, so the text stops at the first unreadable byte instead of the
  // whole read failing.
  uint32_t count = 0;
  while (count < kStringBytes && SafeRead(Ptr(address + count), &bytes[count], 1)) ++count;
  int normal = 0, punctuation = 0, symbols = 0, foreign = 0;
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // NUL, line feed and form feed end the text. Any other control byte, tab and carriage return
    // included, means the bytes are not text.
    if (c == 0 || c == 10 || c == 12) break;
    if (c < 32) return {};
    // Letters, digits and space count as normal. Bytes above ']' that are not letters or digits,
    // such as '_' or '{', count as foreign.
    if (std::isalnum(c) || c == ' ')
      ++normal;
    else if (c == ',' || c == '.' || c == ':' || c == '\\')
      ++punctuation;
    else if (c >= '!' && c <= ']')
      ++symbols;
    else
      ++foreign;
    text += static_cast<char>(c);
  }
  // Text needs at least four characters and must be mostly normal characters. Example "Hello,
  // world": normal 11, punctuation 1, symbols 0, foreign 0, so 5 < 22, 0 < 11 and 0 < 11 hold and
  // the text is kept. The halves and quarters use integer division.
  const bool readable = text.size() >= 4 && punctuation * 5 < normal * 2 &&
                        symbols * 8 < normal + punctuation / 2 &&
                        foreign * 10 < normal + punctuation / 2 + symbols / 4;
  return readable ? text : std::string();
}

// The comment for one address an operand names, empty when there is none.
std::string Annotation(uint32_t value) {
  // Function names win over text. The file name is added only for images other than the process's
  // main executable, and not when the name already contains a parenthesis.
  std::string file;
  HMODULE module = ImageOf(value, file);
  if (!module) return {};
  const std::string name = FunctionNameAt(value, module);
  if (!name.empty()) {
    std::string comment = "  ; " + name;
    if (module != GetModuleHandleA(nullptr) && name.find('(') == std::string::npos)
      comment += " (" + FileNameOnly(file) + ")";
    return comment;
  }
  const std::string text = TextAt(value);
  return text.empty() ? std::string() : "  ; '" + text + "'";
}

// Candidates are tried in order: the branch target, a 4-byte immediate, then a 4-byte
// displacement. With followMemory, a bare-address displacement (no base, no index) is also read,
// and the value stored there goes to the front when it lies in an image. The first candidate with
// a non-empty annotation wins.
std::string InstructionAnnotation(const TInstructionInfo& ii, const TOperandDetails& d, bool followMemory) {
  std::vector<uint32_t> values;
  if (ii.Target) values.push_back(ii.Target);
  if (d.ImmediateSize == 4) values.push_back(d.Immediate);
  // When the branch goes through a memory cell, Target already holds the value read from that
  // cell, so the cell's own address is skipped.
  if (d.DisplacementSize == 4 && !ii.TargetCell) {
    values.push_back(d.Displacement);
    uint32_t stored;
    if (followMemory && d.Base == -1 && d.Index == -1 && SafeRead(Ptr(d.Displacement), &stored, 4)) {
      std::string file;
      if (ImageOf(stored, file)) values.insert(values.begin(), stored);
    }
  }
  for (uint32_t v : values) {
    std::string comment = Annotation(v);
    if (!comment.empty()) return comment;
  }
  return {};
}

// The class name of a handler-table entry: a short text the class
// reference's name slot points to.
std::string ClassNameOf(uint32_t classReference) {
  // The slot 44 bytes below the reference holds a pointer to a length byte followed by that many
  // characters. A zero reference, an unreadable slot or string, or a zero length each give
  // "EUnknown".
  constexpr int32_t kNameSlot = -44;
  uint32_t namePointer = 0;
  uint8_t length = 0;
  if (!classReference || !SafeRead(Ptr(classReference + kNameSlot), &namePointer, 4) ||
      !SafeRead(Ptr(namePointer), &length, 1) || length == 0)
    return "EUnknown";
  std::string name(length, '\0');
  if (!SafeRead(Ptr(namePointer + 1), name.data(), length)) return "EUnknown";
  return name;
}

// Counts decimal digits: 4570 gives 4, and 0 gives 1.
int Digits(uint32_t value) { return static_cast<int>(std::to_string(value).size()); }

// Built once per listing. The constructor resolves the label and the line-number width, Compose
// fills the lines, and MarkLine only means something after Compose. It keeps a reference to the
// TFunctionInfo, which must outlive it.
class Listing {
 public:
  Listing(const TFunctionInfo& info, uint32_t mark, uint32_t options) : info_(info), mark_(mark), options_(options) {
    lineOf_ = gLineOfAddress.load();
    HMODULE module = nullptr;
    std::string file;
    // When no module is found, module stays null and ProcNameOfCode can use only the debug-name
    // callback.
    ModuleFromAddress(Ptr(info.EntryPoint), module, file);
    const std::string name = ProcNameOfCode(module, Ptr(info.EntryPoint));
    name_ = name.empty() ? "sub_" + CodeAddressText(info.EntryPoint, false) : name;
    label_ = name.empty() ? name_ : "public " + name;
    if (lineOf_) {
      uint32_t last = info.CodeLength ? lineOf_(info.CodeBegin + info.CodeLength - 1) : 0;
      if (last == 0 && mark) last = lineOf_(mark) * 10;
      lineWidth_ = last ? Digits(last) : 0;
    }
  }

  // Areas are listed in address order from a sorted copy. Ends are inclusive, so areas sharing
  // even one byte make it return false before any line is added; adjacent areas are fine. All
  // starts are collected first, so branches to later areas already get labels.
  bool Compose(std::vector<std::string>& lines) {
    std::vector<TCodeArea> areas = info_.CodeAreas;
    std::sort(areas.begin(), areas.end(), [](const TCodeArea& a, const TCodeArea& b) { return a.Begin < b.Begin; });
    for (size_t i = 1; i < areas.size(); ++i)
      if (areas[i].Begin <= areas[i - 1].End) return false;
    for (const TCodeArea& a : areas) starts_.push_back(a.Begin);
    for (const TCodeArea& a : areas) {
      if (a.CaseTable)
        CaseTableLines(a, lines);
      else if (a.HandlerTable)
        HandlerTableLines(a, lines);
      else
        CodeLines(a, lines);
    }
    return true;
  }

  // Stays SIZE_MAX unless Compose writes an instruction line at exactly the mark address; a mark
  // inside an instruction never matches.
  size_t MarkLine() const { return markLine_; }

 private:
  // Any address other than the entry point is labelled "loc_" plus the address, whether or not an
  // area starts there.
  std::string Target(uint32_t address) const {
    return address == info_.EntryPoint ? label_ : "loc_" + CodeAddressText(address, false);
  }
  bool IsAreaStart(uint32_t address) const {
    return std::find(starts_.begin(), starts_.end(), address) != starts_.end();
  }
  // WithLineColumn splits each line after its eighth character, and CodeLines writes the mark at
  // index 9, both counted from the start of this prefix.
  std::string Head(uint32_t address) const { return CodeAddressText(address, true) + " "; }

  // Entries are 4-byte targets between two separator lines. Example: Begin 0x1000 and End 0x100B
  // give entries at 0x1000, 0x1004 and 0x1008, and the closing separator carries End - 3 = 0x1008.
  // A trailing partial entry is skipped. An unreadable entry stays 0 and is shown as Target(0).
  void CaseTableLines(const TCodeArea& a, std::vector<std::string>& lines) {
    lines.push_back(Head(a.Begin) + kSeparator);
    for (uint32_t at = a.Begin; at + 3 <= a.End; at += 4) {
      uint32_t entry = 0;
      SafeRead(Ptr(at), &entry, 4);
      std::string line = Head(at) + "  dd " + Target(entry);
      if (at == a.Begin) {
        PadTo(line, kLabelColumn);
        line += "  ; case jump table";
      }
      lines.push_back(line);
    }
    lines.push_back(Head(a.End - 3) + kSeparator);
  }

  // The first 4 bytes are skipped, then 8-byte pairs of class reference and handler are read while
  // a whole pair fits before End. A zero class reference becomes an "else" line. Names are
  // gathered first because the longest one sets the padding that lines up the "do" of each "on"
  // line.
  void HandlerTableLines(const TCodeArea& a, std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, uint32_t>> pairs;
    std::vector<uint32_t> at;
    size_t width = 0;
    for (uint32_t p = a.Begin + 4; p + 7 <= a.End; p += 8) {
      uint32_t classReference = 0, handler = 0;
      SafeRead(Ptr(p), &classReference, 4);
      SafeRead(Ptr(p + 4), &handler, 4);
      std::string name = classReference ? ClassNameOf(classReference) : std::string();
      width = std::max(width, name.size());
      pairs.emplace_back(name, handler);
      at.push_back(p);
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
      const auto& [name, handler] = pairs[i];
      std::string line = Head(at[i]);
      if (name.empty())
        line += "  else" + std::string(width + 4, ' ') + " " + Target(handler);
      else
        line += "  on " + name + std::string(width - name.size(), ' ') + " do " + Target(handler);
      lines.push_back(line);
    }
  }

  // Inserts the line-number column after the address.
  std::string WithLineColumn(const std::string& line, uint32_t address) {
    if (!lineWidth_) return line;
    std::string column(lineWidth_ + 1, ' ');
    const uint32_t number = lineOf_(address);
    if (number && number != lastLine_) {
      column = CardinalToDecPadded(number, lineWidth_, '0') + " ";
      lastLine_ = number;
    }
    return line.substr(0, 8) + " " + column.substr(0, column.size() - 1) + line.substr(8);
  }

  // The entry area gets the function label, and other areas get a loc_ label only when a.From is
  // set. Register tracking starts from the area's own table, which is copied so the area is left
  // unchanged. End is inclusive, and the last instruction may run past it.
  void CodeLines(const TCodeArea& a, std::vector<std::string>& lines) {
    if (a.Begin == info_.EntryPoint) {
      std::string line = Head(a.Begin) + label_ + ":";
      PadTo(line, kLabelColumn);
      lines.push_back(line + "  ; function entry point");
    } else if (a.From) {
      lines.push_back(Head(a.Begin) + Target(a.Begin) + ":");
    }
    TRegisterTable regs = a.Registers;
    for (uint32_t at = a.Begin; at <= a.End;) {
      TInstructionInfo ii;
      TOperandDetails d;
      code_.Decode(at, &regs, ii, &d);
      std::string line;
      // An undecodable instruction ends only this area; Compose goes on with the next one. Each
      // piece of the multi-line text gets the line number of at.
      if (!ii.Valid) {
        line = InstructionText(Ptr(at), nullptr, ii, true);
        // One line per byte; the listing ends here.
        size_t start = 0;
        for (size_t end; (end = line.find("\r\n", start)) != std::string::npos; start = end + 2)
          lines.push_back(WithLineColumn(line.substr(start, end - start), at));
        lines.push_back(WithLineColumn(line.substr(start), at));
        return;
      }
      // A branch to an area start gets the label in place of its operand, padded to the operand
      // column with at least one space before it. Other instructions get an address annotation
      // instead.
      if (ii.Target && IsAreaStart(ii.Target)) {
        line = FormatInstruction(ii, d, true, true);
        PadTo(line, kInstructionOperandColumn);
        if (line.back() != ' ') line += ' ';
        line += Target(ii.Target);
      } else {
        line = FormatInstruction(ii, d, true);
        // Bit 0 of options turns on reading through bare memory operands.
        const std::string comment = InstructionAnnotation(ii, d, options_ & 1);
        if (!comment.empty()) {
          PadTo(line, kAnnotationColumn);
          line += comment;
        }
      }
      // The '>' overwrites index 9 of the line. markLine_ takes the index this line is about to
      // get in lines, so it is always below lines.size().
      if (at == mark_) {
        line[9] = '>';
        markLine_ = lines.size();
      }
      lines.push_back(WithLineColumn(line, at));
      at = ii.NextAddress;
    }
  }

  const TFunctionInfo& info_;
  OwnCodeReader code_;
  uint32_t mark_;
  uint32_t options_;
  std::string name_, label_;
  std::vector<uint32_t> starts_;
  TDebugInfoProvider::LineFn lineOf_ = nullptr;
  int lineWidth_ = 0;
  // The last line number printed. Zero means none yet, so the first known number is always
  // printed.
  uint32_t lastLine_ = 0;
  size_t markLine_ = SIZE_MAX;
};

// With a maximum, a listing that runs on far past the marked line is cut:
// once more than 1.2 times the maximum lines follow the mark, only that many
// stay after it and only half the maximum before it. A listing that ends
// sooner is shown whole. Without a mark 1.2 times the maximum lines stay,
// from the start. Each cut end is shown as "[...]".
std::string JoinWindow(const std::vector<std::string>& lines, size_t markLine, uint32_t maxLines) {
  // Example: maxLines 100 gives after = 120. With 1000 lines and the mark at 300, 699 lines
  // follow, so first = 250 and last = 421. size_t{maxLines} keeps the multiply from overflowing 32
  // bits.
  size_t first = 0, last = lines.size();
  if (maxLines) {
    const size_t after = size_t{maxLines} * 12 / 10;
    if (markLine == SIZE_MAX) {
      last = std::min(last, after);
    } else if (lines.size() - markLine - 1 > after) {
      first = markLine > maxLines / 2 ? markLine - maxLines / 2 : 0;
      last = markLine + 1 + after;
    }
  }
  std::string text = first > 0 ? "[...]\r\n" : "";
  for (size_t i = first; i < last; ++i) text += lines[i] + "\r\n";
  if (last < lines.size()) text += "[...]\r\n";
  if (text.size() >= 2) text.resize(text.size() - 2);  // the final line break
  return text;
}

}  // namespace

// The two callbacks are stored separately, so a reader may briefly see one old and one new. A
// Listing copies the line callback when it is built, so a change affects only later listings.
void SetDebugInfoProvider(const TDebugInfoProvider& provider) {
  gNameOfAddress.store(provider.NameOfAddress);
  gLineOfAddress.store(provider.LineOfAddress);
}

TDebugInfoProvider CurrentDebugInfoProvider() {
  TDebugInfoProvider provider;
  provider.NameOfAddress = gNameOfAddress.load();
  provider.LineOfAddress = gLineOfAddress.load();
  return provider;
}

// An export name wins unless it starts with '#'. Then the debug callback's name is tried, and the
// '#' name or an empty string is the fallback. A null module skips the export lookup.
std::string ProcNameOfCode(void* module, const void* address) {
  std::string name = module ? ExportNameOfAddress(module, address, true) : std::string();
  if (!name.empty() && name[0] != '#') return name;
  if (auto nameOf = gNameOfAddress.load()) {
    std::string debugName = nameOf(Addr(address));
    if (!debugName.empty()) return debugName;
  }
  return name;
}

// Returns false with empty text when analysis finds no areas, and with an error text when areas
// overlap. Otherwise the text is filled and the result is info.Valid, so text can be non-empty on
// a false return.
bool DisassembleFunction(const void* address, std::string& text, const void* markAddress, TFunctionInfo& info,
                         uint32_t options, uint32_t maxLines) {
  text.clear();
  AnalyseFunctionEx(address, options, 0, info);
  if (info.CodeAreas.empty()) return false;
  Listing listing(info, Addr(markAddress), options);
  std::vector<std::string> lines;
  if (!listing.Compose(lines)) {
    text = kOrderError;
    return false;
  }
  text = JoinWindow(lines, listing.MarkLine(), maxLines);
  return info.Valid;
}

}  // namespace crashkit
