// TMemIniFile: the whole ini file in memory, sorted sections of sorted keys.
#include "localization/IniFiles.h"

#include <unordered_map>

#include "classlib/base/updating.h"

using namespace classlib;

namespace {

// The line is split at its first '=', so "a=b=c" gives key "a" and value "b=c". A line without '='
// becomes the whole key with an empty value, because substr up to npos takes the rest of the
// string.
void SplitLine(const std::string& line, std::string& key, std::string& value) {
  size_t eq = line.find('=');
  key = line.substr(0, eq);
  value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// TMemIniEntry

TMemIniEntry::TMemIniEntry() {
  keys_.SetSorted(true);
  keys_.Duplicates = dupAccept;  // Find and AddObject put and find the first of equal keys
  keys_.OwnsObjects = true;
}

// The object stored beside each key is its TMemIniValue, so index must be a valid position in the
// sorted key list.
std::string TMemIniEntry::Value(int index) const { return static_cast<TMemIniValue*>(keys_.GetObject(index))->Value; }

std::string TMemIniEntry::Line(int index) const { return Key(index) + "=" + Value(index); }

// Find searches the sorted list, and a missing key gives -1.
int TMemIniEntry::IndexOfKey(const std::string& key) const {
  int index;
  return keys_.Find(key, index) ? index : -1;
}

void TMemIniEntry::AddLine(const std::string& line) {
  std::string key, value;
  SplitLine(line, key, value);
  // The unique_ptr frees the value if AddObject throws, and ownership passes to the list only
  // after the add has succeeded.
  auto value_object = std::make_unique<TMemIniValue>(std::move(value));
  keys_.AddObject(key, value_object.get());
  value_object.release();  // owned by the key list now
}

void TMemIniEntry::AddLines(const std::vector<std::string>& lines) {
  // Appended unsorted, the last line first, then sorted once by a stable
  // sort: equal keys end up newest first, as one AddLine after another
  // would put them, without moving the list on every line.
  keys_.SetSorted(false);
  WhileUpdating(keys_, [&] {
    // For example, lines "a=1" then "a=2" are appended as a=2, a=1, and the stable sort keeps that
    // order, so IndexOfKey finds a=2, the later line.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) AddLine(*line);
  });
  keys_.SetSorted(true);
}

void TMemIniEntry::Assign(TPersistent* source) {
  if (auto* lines = As<TStrings>(source)) {
    Clear();
    // Each line goes through AddLine into its sorted place, so for equal keys the later source
    // line ends up first.
    for (int i = 0; i < lines->Count(); ++i) AddLine(lines->Get(i));
    return;
  }
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(const std::string& fileName) : TCustomIniFile(fileName), writeName_(fileName) {
  sections_.SetSorted(true);
  // Adding a section name that is already present is ignored, so each name has exactly one entry.
  sections_.Duplicates = dupIgnore;
  sections_.OwnsObjects = true;
  // A missing file or an empty name leaves the ini empty in memory, and writeName_ is still kept
  // for the next flush.
  if (!fileName.empty() && FileExists(fileName)) {
    TStringList lines;
    lines.LoadFromFile(AnsiToWide(fileName));
    LoadIniLines(&lines);
  }
}

TMemIniEntry* TMemIniFile::FindEntry(const std::string& section) const {
  int index;
  return sections_.Find(section, index) ? static_cast<TMemIniEntry*>(sections_.GetObject(index)) : nullptr;
}

TMemIniEntry* TMemIniFile::AddSection(const std::string& section) {
  auto entry = std::make_unique<TMemIniEntry>();
  sections_.AddObject(section, entry.get());
  modified_ = true;
  return entry.release();  // owned by the section list now
}

// Existing sections are cleared first. Lines before the first header are dropped because current
// is still null. Lines inside a section are kept even without '='. A repeated header merges into
// the same entry: "[A]", "x=1", "[B]", "y=2", "[A]", "x=3" gives A the lines x=1, x=3, and
// FetchString("A", "x", "") then returns "3".
void TMemIniFile::LoadIniLines(TStrings* lines) {
  sections_.Clear();
  // The key lines of each section are gathered first and sorted in once.
  std::vector<std::pair<TMemIniEntry*, std::vector<std::string>>> gathered;
  std::unordered_map<TMemIniEntry*, size_t> indexOf;
  std::vector<std::string>* current = nullptr;
  for (int i = 0; i < lines->Count(); ++i) {
    std::string line = lines->Get(i);
    if (line.empty() || line[0] == ';') continue;
    // A header needs '[' as the first character and ']' as the last, with no trimming, so "[]"
    // names an empty section.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string name = line.substr(1, line.size() - 2);
      TMemIniEntry* entry = FindEntry(name);
      if (!entry) entry = AddSection(name);
      // indexOf maps each entry to its slot in gathered, so a later block of the same section
      // appends to the earlier list.
      auto [at, added] = indexOf.emplace(entry, gathered.size());
      if (added) gathered.emplace_back(entry, std::vector<std::string>());
      current = &gathered[at->second].second;
      continue;
    }
    if (current) current->push_back(std::move(line));
  }
  for (auto& [entry, keyLines] : gathered) entry->AddLines(keyLines);
  modified_ = true;
}

// Lines are appended without clearing the target, in sorted order: each section's header, then its
// key lines, then a blank line. Skipped comment lines never come back.
void TMemIniFile::SaveIniLines(TStrings* lines) {
  WhileUpdating(*lines, [&] {
    for (int s = 0; s < sections_.Count(); ++s) {
      lines->Add("[" + sections_.Get(s) + "]");
      auto* entry = static_cast<TMemIniEntry*>(sections_.GetObject(s));
      for (int k = 0; k < entry->Count(); ++k) lines->Add(entry->Line(k));
      lines->Add("");
    }
  });
}

std::string TMemIniFile::FetchString(const std::string& section, const std::string& key, const std::string& def) {
  TMemIniEntry* entry = FindEntry(section);
  if (!entry) return def;
  int index = entry->IndexOfKey(key);
  return index < 0 ? def : entry->Value(index);
}

// Only the first of any equal keys is deleted. The new line takes first place, so a later read
// returns the new value.
void TMemIniFile::StoreString(const std::string& section, const std::string& key, const std::string& value) {
  TMemIniEntry* entry = FindEntry(section);
  if (!entry) entry = AddSection(section);
  int index = entry->IndexOfKey(key);
  if (index >= 0) entry->Delete(index);
  entry->AddLine(key + "=" + value);
  modified_ = true;
}

void TMemIniFile::ListSectionKeys(const std::string& section, TStrings* target) {
  WhileUpdating(*target, [&] {
    target->Clear();
    if (TMemIniEntry* entry = FindEntry(section))
      for (int k = 0; k < entry->Count(); ++k) target->Add(entry->Key(k));
  });
}

void TMemIniFile::ListSections(TStrings* target) { target->Assign(&sections_); }

void TMemIniFile::ListSectionValues(const std::string& section, TStrings* target) {
  WhileUpdating(*target, [&] {
    target->Clear();
    if (TMemIniEntry* entry = FindEntry(section))
      for (int k = 0; k < entry->Count(); ++k) target->Add(entry->Value(k));
  });
}

void TMemIniFile::DropSection(const std::string& section) {
  int index;
  // An unknown section leaves modified_ unchanged.
  if (!sections_.Find(section, index)) return;
  sections_.Delete(index);  // frees the entry and its values
  modified_ = true;
}

void TMemIniFile::DropKey(const std::string& section, const std::string& key) {
  TMemIniEntry* entry = FindEntry(section);
  if (!entry) return;
  int index = entry->IndexOfKey(key);
  // modified_ is set once the section exists, even when the key was absent.
  if (index >= 0) entry->Delete(index);
  modified_ = true;
}

void TMemIniFile::FlushIniFile() {
  TStringList lines;
  SaveIniLines(&lines);
  // The file is rewritten whole from memory.
  lines.SaveToFile(AnsiToWide(writeName_));
  modified_ = false;
}
