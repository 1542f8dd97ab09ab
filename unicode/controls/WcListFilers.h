// The form-stream properties of the wide line lists: "Strings" (every wide
// list: read and written), and "WideStrings", "WideStringsW" (UTF-8) and
// "WideStrings_UTF7" (read only) of the lists with byte-order-mark handling.
// A list type provides LineCount, LineAt, RemoveAllLines, AppendLine,
// PutJoinedText, BeginBatch, EndBatch and SameLines.
#pragma once
#include <string>

#include "WcFilers.h"
#include "WcSystem.h"
#include "WcUtf.h"

namespace wcfilers {

// Keeps a list in one batch of changes, ended also on an exception.
template <class L>
struct ListBatch {
  explicit ListBatch(L* list) : list_(list) { list_->BeginBatch(); }
  ~ListBatch() { list_->EndBatch(); }
  L* list_;
};

inline bool IsStringValue(classlib::TValueType t) {
  return t == classlib::vaString || t == classlib::vaLString || t == classlib::vaWString ||
         t == classlib::vaUTF8String;
}

// A single string value becomes the whole text; a list replaces the lines.
template <class L>
void ReadLines(classlib::TReader* reader, L* list) {
  classlib::TValueType kind = reader->NextValue();
  if (kind == classlib::vaString || kind == classlib::vaLString) {
    list->PutJoinedText(StringToWide(reader->ReadString()));
    return;
  }
  if (kind == classlib::vaWString || kind == classlib::vaUTF8String) {
    list->PutJoinedText(reader->ReadWideString());
    return;
  }
  reader->ReadListBegin();
  {
    ListBatch<L> batch(list);
    list->RemoveAllLines();
    while (!reader->EndOfList()) {
      if (!IsStringValue(reader->NextValue())) throw classlib::EReadError("Invalid property value");
      list->AppendLine(reader->ReadWideString());
    }
  }
  reader->ReadListEnd();
}

// A list of byte strings decoded by `decode`; the lines are replaced only
// when `replace`, otherwise the items are read and dropped.
template <class L, class Decode>
void ReadEncodedLines(classlib::TReader* reader, L* list, bool replace, Decode decode) {
  reader->ReadListBegin();
  std::vector<std::wstring> lines;
  while (!reader->EndOfList()) lines.push_back(decode(ReadRawStringValue(reader)));
  reader->ReadListEnd();
  if (!replace) return;
  ListBatch<L> batch(list);
  list->RemoveAllLines();
  for (const std::wstring& line : lines) list->AppendLine(line);
}

template <class L>
void WriteLines(classlib::TWriter* writer, L* list) {
  writer->WriteListBegin();
  for (int i = 0; i < list->LineCount(); ++i) writer->WriteWideString(list->LineAt(i));
  writer->WriteListEnd();
}

template <class L>
bool LinesHaveData(classlib::TFiler* filer, L* list) {
  if (filer->Ancestor) {
    auto* ancestor = dynamic_cast<L*>(filer->Ancestor);
    return !(ancestor && list->SameLines(ancestor));
  }
  return list->LineCount() > 0;
}

}  // namespace wcfilers

// "Strings": every wide list.
template <class L>
void DeclareStringsProp(classlib::TFiler* filer, L* list) {
  filer->DefineProperty("Strings", [list](classlib::TReader* r) { wcfilers::ReadLines(r, list); },
                        [list](classlib::TWriter* w) { wcfilers::WriteLines(w, list); },
                        wcfilers::LinesHaveData(filer, list));
}

// "WideStrings", "WideStringsW" and "WideStrings_UTF7": read only.
template <class L>
void DeclareWideStringsProps(classlib::TFiler* filer, L* list) {
  filer->DefineProperty("WideStrings", [list](classlib::TReader* r) { wcfilers::ReadLines(r, list); }, nullptr, false);
  filer->DefineProperty(
      "WideStringsW",
      [list](classlib::TReader* r) {
        bool replace = UtfReadingAllowed(r) || list->LineCount() == 0;
        wcfilers::ReadEncodedLines(r, list, replace, [](const std::string& s) { return Utf8ToWide(s); });
      },
      nullptr, false);
  filer->DefineProperty(
      "WideStrings_UTF7",
      [list](classlib::TReader* r) {
        wcfilers::ReadEncodedLines(r, list, UtfReadingAllowed(r), [](const std::string& s) { return Utf7ToWide(s); });
      },
      nullptr, false);
}
