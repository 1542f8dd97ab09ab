// The kind lists in the form stream: the binary property "TranslationData".
//
// Layout: 8-bit text; for each kind in order, one line with the kind's
// enumeration name ("stCaptions"), then the kind's entry lines. Every line
// ends with CR LF; inside an entry CR is stored as byte 25 and LF as byte 26.
#include "localization/TrLang.h"

#include <algorithm>
#include <vector>

#include "localization/TextRoutines.h"

using namespace classlib;

namespace {

// The pieces of a line split at delim; a trailing delimiter makes no empty
// last piece.
std::vector<std::string> Pieces(const std::string& line, char delim) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(delim, start);
    if (end == std::string::npos) {
      if (start < line.size()) out.push_back(line.substr(start));
      break;
    }
    out.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// An inherited line under a new one: the new line's non-empty columns win,
// columns only the new line has are appended.
std::string MergedLine(const std::string& oldLine, const std::string& newLine, char delim) {
  std::vector<std::string> oldPieces = Pieces(oldLine, delim), newPieces = Pieces(newLine, delim);
  std::string out = oldPieces.empty() ? std::string() : oldPieces[0];
  const size_t columns = std::max(oldPieces.size(), newPieces.size());
  for (size_t i = 1; i < columns; ++i) {
    const bool fromNew = i < newPieces.size() && (!newPieces[i].empty() || i >= oldPieces.size());
    out += delim + (fromNew ? newPieces[i] : oldPieces[i]);
  }
  return out + delim;
}

}  // namespace

void TtrCustomLang::DefineProperties(TFiler* filer) {
  TComponent::DefineProperties(filer);
  filer->DefineBinaryProperty(
      "TranslationData", [this](TStream* s) { ReadTranslationData(s); },
      [this](TStream* s) { WriteTranslationData(s); }, HasTranslationData(filer));
}

// The has-data answer: always without an ancestor; with one, when a kind's
// list text differs from the ancestor's (never with UseInheritedData).
bool TtrCustomLang::HasTranslationData(TFiler* filer) const {
  auto* ancestor = As<TtrCustomLang>(filer->Ancestor);
  if (!ancestor) return true;
  if (UseInheritedData) return false;
  for (int k = 0; k < kKindCount; ++k) {
    TStrings* mine = ListOfKind(TStringsType(k));
    TStrings* theirs = ancestor->ListOfKind(TStringsType(k));
    if (mine && theirs && mine->Text() != theirs->Text()) return true;
  }
  return false;
}

void TtrCustomLang::WriteTranslationData(TStream* stream) {
  for (int k = 0; k < kKindCount; ++k) {
    TStrings* list = ListOfKind(TStringsType(k));
    if (!list) continue;
    const std::string name = KindName(TStringsType(k)) + "\r\n";
    stream->WriteBuffer(name.data(), int32_t(name.size()));
    std::string entries;
    for (int i = 0; i < list->Count(); ++i) entries += EscapeLineBreaks(list->Strings(i)) + "\r\n";
    if (!entries.empty()) stream->WriteBuffer(entries.data(), int32_t(entries.size()));
  }
}

void TtrCustomLang::ReadTranslationData(TStream* stream) {
  std::string text(size_t(stream->Size()), '\0');
  stream->SetPosition(0);
  if (!text.empty()) stream->ReadBuffer(text.data(), int32_t(text.size()));
  TStringList lines;
  lines.SetText(text);

  const std::string ownerPrefix = Owner() ? Owner()->ClassName() + langDelim_ : std::string();
  auto startsWithOwner = [&](const std::string& line) {
    return !ownerPrefix.empty() && line.compare(0, ownerPrefix.size(), ownerPrefix) == 0;
  };
  auto place = [&](TStrings* list, const std::string& line) {
    if (startsWithOwner(line)) list->Insert(0, line);
    else list->Add(line);
  };

  TStrings* list = nullptr;
  bool inKind = false;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string line = lines[i];
    int kind = -1;
    for (int k = 0; k < kKindCount && kind < 0; ++k)
      if (SameText(line, KindName(TStringsType(k)))) kind = k;
    if (kind >= 0) {
      inKind = true;
      list = ListOfKind(TStringsType(kind));
      if (list && (Designing() || !IsInheritedOwner)) list->Clear();
      continue;
    }
    if (!inKind || !list) continue;
    const std::string entry = UnescapeLineBreaks(line);
    if (!IsInheritedOwner) {
      place(list, entry);
      continue;
    }
    const std::string id = entry.substr(0, entry.find(langDelim_));
    int found = -1;
    for (int j = 0; j < list->Count() && found < 0; ++j) {
      const std::string existing = list->Strings(j);
      if (AnsiSameText(existing.substr(0, existing.find(langDelim_)), id)) found = j;
    }
    if (found < 0) place(list, entry);
    else list->Put(found, MergedLine(list->Strings(found), entry, langDelim_));
  }
}
