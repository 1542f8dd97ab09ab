// The shown trace: each remaining item's address, module, unit, line and
// function, the text in columns, the items and the checksums.
#include <windows.h>

#include <algorithm>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "stack_analysis.h"
#include "compress/compression.h"

namespace crashkit::stack_analysis {
namespace {

const void* Ptr(uint32_t a) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(a)); }
uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// From the innermost item out. The shown address is the item's call: the
// reading its chosen link took, else the one found when it was collected;
// the current instruction for the top item. A link from an earlier item into
// an approved function names the function.
void Tracer::FillFinalOutput() {
  // Runs before any output is filled in, because it can mark the items inside the innermost raise
  // call as removed and make that call the top item; the loop below then skips the removed items.
  RecogniseRaiseCall();
  for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
    CheckAbort();
    Item& item = items_[i];
    if (item.Removed) continue;
    TStackItem& out = item.Out;
    // A barrier gets no address or module, only the count of left-out items as its function text;
    // with a count of 0 it stays empty and is hidden later.
    if (item.Barrier) {
      if (item.LeftOut) out.FunctionName = ">> " + std::to_string(item.LeftOut) + " stack items left out";
      continue;
    }
    const StackLinks& later = item.Later;
    // The call site of the chosen link wins over the one recorded at collection, so the address
    // matches the reading that the best chain took.
    out.Address = later.Chosen >= 0 ? later.Links[later.Chosen].CallSite : item.CallSite;
    out.ModuleFile = item.ModuleIndex >= 0 ? modules_[item.ModuleIndex].File : "???";
    // The first earlier item still present whose link names an approved function that holds the
    // address gives the name and start; the map and the exports are only fallbacks.
    for (const Link& link : item.Earlier.Links) {
      if (items_[link.Other].Removed || !IsApproved(link.Function)) continue;
      const Function& f = functions_[link.Function];
      if (f.Name.empty() || !f.Holds(out.Address)) continue;
      out.FunctionName = f.Name;
      item.FunctionStart = f.Start;
      break;
    }
    const Module* m = item.ModuleIndex >= 0 ? &modules_[item.ModuleIndex] : nullptr;
    if (m && m->Map) {
      const TMapFile& map = *m->Map;
      if (out.FunctionName.empty()) {
        const TMfPublic pub = map.PublicAtAddress(out.Address);
        if (pub.Valid) {
          out.FunctionName = pub.Name;
          item.FunctionStart = pub.Address;
        }
      }
      out.UnitName = map.SegmentAtAddress(true, out.Address).UnitName;
      uint32_t next = 0;
      // A negative result from the map means no line and is clamped to 0, which later prints as an
      // empty column.
      out.LineNumber = std::max(0, map.LineAtAddress(out.Address, next));
      // Code placed inside a function from elsewhere (inlined from another
      // file) may lie before the function's first line: no offset then.
      if (rq_.RelativeLines && out.LineNumber > 0 && item.FunctionStart) {
        const int32_t first = map.LineAtAddress(item.FunctionStart, next);
        if (first > 0 && out.LineNumber >= first) out.RelativeLine = out.LineNumber - first;
      }
      if (rq_.MinDebugInfoList && !map.MinDebugInfo.empty()) {
        const std::string entry = out.ModuleFile + "|" + map.MinDebugInfo;
        bool known = false;
        // Entries are compared without regard to case, so each module's text is added once even
        // across traces.
        for (const std::string& e : *rq_.MinDebugInfoList) known |= TextEqualsIgnoreCase(e, entry);
        if (!known) rq_.MinDebugInfoList->push_back(entry);
      }
    } else if (m && out.FunctionName.empty()) {
      // Without a map, the nearest export at or below the address in the module's image names the
      // function.
      if (const void* start = NearestExportBelow(Ptr(m->Base), Ptr(out.Address))) {
        out.FunctionName = ExportNameOfAddress(Ptr(m->Base), start, true);
        item.FunctionStart = Addr(start);
      }
    }
    // If the start lies above the address, RelativeAddress stays 0 rather than wrapping round.
    if (item.FunctionStart && item.FunctionStart <= out.Address) out.RelativeAddress = out.Address - item.FunctionStart;
  }
  // After the raise call is recognised, this is the raise call's site or else the innermost call.
  for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i)
    if (!items_[i].Removed && !items_[i].Barrier) {
      rs_.ExceptionAddress = items_[i].Out.Address;
      break;
    }
}

void Tracer::ComposeResult() {
  auto lastColumn = [&](const TStackItem& out) { return rq_.RelativeLines ? out.RelativeLine : out.LineNumber; };
  std::vector<const Item*> shown;
  uint32_t previous = 0;
  // Walks from the innermost item outward, so shown, Text and Trace list the innermost line first.
  for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
    const Item& item = items_[i];
    if (item.Removed) continue;
    if (item.Barrier && !item.LeftOut) continue;
    if (!item.Top && !item.Barrier) {
      // Unnamed items and an item repeating the previous shown address are dropped; top and
      // barrier items bypass this check.
      if (item.Out.FunctionName.empty() || item.Out.Address == previous) continue;
      if (rq_.HideItemsWithoutLine && lastColumn(item.Out) <= 0) continue;
    }
    shown.push_back(&item);
    previous = item.Out.Address;
  }
  // offsetWidth starts at 1 so the offset column keeps at least one digit even if every offset
  // text is empty.
  size_t offsetWidth = 1, moduleWidth = 0, unitWidth = 0, lineWidth = 0, relWidth = 0;
  for (const Item* item : shown) {
    if (item->Barrier) continue;
    offsetWidth = std::max(offsetWidth, CodeAddressText(item->Out.RelativeAddress, false).size());
    moduleWidth = std::max(moduleWidth, item->Out.ModuleFile.size());
    unitWidth = std::max(unitWidth, item->Out.UnitName.size());
    // Zero line numbers print blank, so they do not widen the column.
    if (item->Out.LineNumber > 0) lineWidth = std::max(lineWidth, std::to_string(item->Out.LineNumber).size());
    relWidth = std::max(relWidth, std::to_string(item->Out.RelativeLine).size());
  }
  std::string text;
  int summed = 0;
  for (const Item* item : shown) {
    const TStackItem& out = item->Out;
    if (item->Barrier) {
      text += (text.empty() ? "" : "\r\n") + out.FunctionName;
      rs_.Trace.push_back(out);
      continue;
    }
    std::string line = CodeAddressText(out.Address, true) + " ";
    if (rq_.RelativeAddresses)
      line += "+" + PadText(CodeAddressText(out.RelativeAddress, false), static_cast<int>(offsetWidth), '0') + " ";
    line += PadText(out.ModuleFile, -static_cast<int>(moduleWidth), ' ') + " ";
    line += PadText(out.UnitName, -static_cast<int>(unitWidth), ' ') + " ";
    line += PadText(out.LineNumber > 0 ? std::to_string(out.LineNumber) : "", static_cast<int>(lineWidth), ' ') + " ";
    if (rq_.RelativeLines) line += "+" + PadText(std::to_string(out.RelativeLine), static_cast<int>(relWidth), ' ') + " ";
    line += out.FunctionName;
    if (!text.empty()) text += "\r\n";
    text += line;
    rs_.Trace.push_back(out);
    if (lastColumn(out) > 0) rs_.HasLineInfo = true;
    // The first shown line with a known function start sets both handler fields, and later lines
    // never replace them.
    if (!rs_.HandlerFunctionAddress && item->FunctionStart) {
      rs_.HandlerFunctionAddress = item->FunctionStart;
      rs_.HandlerFunction = out.Address;
    }
    AddChecksum(*item, summed++ == 0);
  }
  rs_.Text = text;
}

void Tracer::AddChecksum(const Item& item, bool first) {
  const TStackItem& out = item.Out;
  uint32_t v = out.Address;
  // With a known function and module, the value is the offset within the function mixed with the
  // lower-cased module, unit and function names, so it does not depend on where the module was
  // loaded; otherwise it is the raw address.
  if (item.FunctionStart && item.ModuleIndex >= 0 && !out.FunctionName.empty()) {
    v = out.Address - item.FunctionStart;
    for (const std::string& part : {out.ModuleFile, out.UnitName, out.FunctionName}) {
      const std::string lower = LowerCopy(part);
      v = Crc32Add(v, lower.data(), lower.size());
    }
  }
  // Crc1 keeps only the innermost shown line's value, while Crc2 starts from it and folds in the 4
  // bytes of every later line's value.
  if (first) {
    rs_.Crc1 = rs_.Crc2 = v;
  } else {
    rs_.Crc2 = Crc32Add(rs_.Crc2, &v, 4);
  }
}

}  // namespace crashkit::stack_analysis
