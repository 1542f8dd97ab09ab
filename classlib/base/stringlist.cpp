/*
 * Implements the generic TStrings operations on top of a small virtual core (Get, Put, GetObject,
 * PutObject, GetCount, Clear, Delete, Insert), and the TStringList store that supplies that core
 * from a vector of text/object items. BeginUpdate and EndUpdate nest a counter. While the counter
 * is nonzero, TStringList's Changing and Changed stay silent, and SetUpdateState sends one of each
 * at the 0→1 and 1→0 edges. Bulk operations such as SetText, SetDelimitedText, AddStrings and
 * Assign run their item edits inside WhileUpdating. A sorted TStringList places new strings by
 * binary search in Find and rejects positional Insert and Put. With OwnsObjects set, Delete, Clear
 * and the destructor delete the attached objects.
 */
#include "classlib/base/stringlist.h"

#include <algorithm>

#include "classlib/base/filer.h"
#include "classlib/base/streams.h"
#include "classlib/base/sysutils.h"
#include "classlib/base/updating.h"

namespace classlib {

namespace {
// True for bytes 1 to 32, that is space and the control characters. SetDelimitedText cuts its text
// at the first NUL, so NUL never reaches this test there.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\0'; }

// Quoted item starting at text[pos] (the quote): doubled quotes become one;
// an unterminated item takes the rest. pos ends after the closing quote.
std::string ExtractQuoted(const std::string& text, size_t& pos, char quote) {
  std::string out;
  // Steps past the opening quote. For text "a""b",c starting at 0, the result is a"b and pos stops
  // on the comma at index 6.
  ++pos;
  // A NUL ends an unterminated item just as the end of the text does.
  while (pos < text.size() && text[pos] != '\0') {
    if (text[pos] == quote) {
      if (pos + 1 < text.size() && text[pos + 1] == quote) {
        out += quote;
        pos += 2;
        continue;
      }
      ++pos;
      return out;
    }
    out += text[pos++];
  }
  return out;
}
}  // namespace

// ---------------------------------------------------------------------------
// TStrings

void TStrings::Error(const char* format, int index) {
  // Only the first "%d" is replaced. For example, "List index out of bounds (%d)" with 5 gives
  // "(5)", and formats without "%d" pass through unchanged.
  std::string text = format;
  size_t p = text.find("%d");
  if (p != std::string::npos) text.replace(p, 2, std::to_string(index));
  throw EStringListError(text);
}

// Generic replacement for stores that offer only the core: it keeps the old object pointer,
// deletes the line and reinserts the new text with that object at the same index.
void TStrings::Put(int index, const std::string& s) {
  TObject* obj = GetObject(index);
  Delete(index);
  InsertObject(index, s, obj);
}

int TStrings::Add(const std::string& s) {
  // Appends at the current count, so the returned index is the new last position.
  int index = GetCount();
  Insert(index, s);
  return index;
}

int TStrings::AddObject(const std::string& s, TObject* obj) {
  int index = Add(s);
  PutObject(index, obj);
  return index;
}

void TStrings::InsertObject(int index, const std::string& s, TObject* obj) {
  // Two separate core calls, so a store that notifies per edit reports the insert and the object
  // assignment separately.
  Insert(index, s);
  PutObject(index, obj);
}

// Copies each text and object pointer; the objects themselves are shared between both lists, not
// duplicated.
void TStrings::AddStrings(TStrings* strings) {
  WhileUpdating(*this, [&] {
    for (int i = 0; i < strings->GetCount(); ++i) AddObject(strings->Get(i), strings->GetObject(i));
  });
}

void TStrings::Move(int curIndex, int newIndex) {
  // newIndex counts positions after the removal. For example, Move(0, 2) on [a,b,c] deletes a to
  // give [b,c], then inserts at 2 to give [b,c,a].
  if (curIndex == newIndex) return;
  WhileUpdating(*this, [&] {
    std::string s = Get(curIndex);
    TObject* obj = GetObject(curIndex);
    Delete(curIndex);
    InsertObject(newIndex, s, obj);
  });
}

// Generic swap through Put and PutObject; TStringList overrides it with a direct item swap.
void TStrings::Exchange(int index1, int index2) {
  WhileUpdating(*this, [&] {
    std::string s1 = Get(index1), s2 = Get(index2);
    TObject* o1 = GetObject(index1);
    TObject* o2 = GetObject(index2);
    Put(index1, s2);
    PutObject(index1, o2);
    Put(index2, s1);
    PutObject(index2, o1);
  });
}

int TStrings::CompareStrings(const std::string& a, const std::string& b) const { return AnsiCompareText(a, b); }

int TStrings::IndexOf(const std::string& s) const {
  // Linear scan returning the first match. It goes through the virtual CompareStrings, so a
  // subclass's case sensitivity applies.
  for (int i = 0; i < GetCount(); ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < GetCount(); ++i) {
    std::string line = Get(i);
    // The name is the text before the first separator, so "a=b=c" has name "a"; lines without a
    // separator never match.
    size_t p = line.find(NameValueSeparator);
    if (p != std::string::npos && CompareStrings(line.substr(0, p), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(TObject* obj) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

bool TStrings::Equals(TStrings* other) const {
  // Compares texts byte for byte, not through CompareStrings, and ignores the objects.
  if (!other || other->GetCount() != GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i)
    if (Get(i) != other->Get(i)) return false;
  return true;
}

std::string TStrings::GetText() const {
  std::string out;
  // Every line gets its own CR LF, so [a,b] gives "a\r\nb\r\n" and an empty list gives "".
  for (int i = 0; i < GetCount(); ++i) out += Get(i) + "\r\n";
  return out;
}

void TStrings::SetText(const std::string& text) {
  // Splits at CR LF, lone CR or lone LF. For example, "a\r\nb\n\nc" gives a, b, "", c, while a
  // final break adds no empty line, so "a\r\n" gives only a.
  WhileUpdating(*this, [&] {
    Clear();
    // An embedded NUL ends the text, as for a C string.
    size_t end = text.find('\0');
    if (end == std::string::npos) end = text.size();
    size_t p = 0;
    while (p < end) {
      size_t start = p;
      while (p < end && text[p] != '\r' && text[p] != '\n') ++p;
      Add(text.substr(start, p - start));
      if (p < end && text[p] == '\r') ++p;
      if (p < end && text[p] == '\n') ++p;
    }
  });
}

std::string TStrings::DelimitedText() const {
  int n = GetCount();
  // A lone empty item becomes two quote characters, so SetDelimitedText reads it back as one empty
  // item rather than an empty list. Empty items in longer lists are written bare, as in ",a".
  if (n == 1 && Get(0).empty()) return std::string(2, QuoteChar);
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string s = Get(i);
    // Quote when a blank, control character, quote or delimiter occurs
    // before the end (or an embedded NUL).
    bool quote = false;
    for (char c : s) {
      if (c == '\0') break;
      // Bytes up to 32 include space, so ["a b","c"] gives "a b" quoted, then a comma, then c.
      if (static_cast<unsigned char>(c) <= ' ' || c == QuoteChar || c == Delimiter) {
        quote = true;
        break;
      }
    }
    if (i) out += Delimiter;
    out += quote ? QuotedStr(s, QuoteChar) : s;
  }
  return out;
}

void TStrings::SetDelimitedText(const std::string& value) {
  // Leading blanks are skipped and blanks around delimiters are dropped. A blank also ends an
  // unquoted item, so a b gives two items. Tracing a, "b c" , gives a, then b c, then "", because
  // a delimiter that is the last character adds a trailing empty item.
  WhileUpdating(*this, [&] {
    Clear();
    size_t end = value.find('\0');
    const std::string text = value.substr(0, end);
    size_t p = 0;
    while (p < text.size() && IsBlankOrControl(text[p])) ++p;
    while (p < text.size()) {
      std::string s;
      if (text[p] == QuoteChar) {
        s = ExtractQuoted(text, p, QuoteChar);
      } else {
        size_t start = p;
        while (p < text.size() && static_cast<unsigned char>(text[p]) > ' ' && text[p] != Delimiter) ++p;
        s = text.substr(start, p - start);
      }
      Add(s);
      while (p < text.size() && IsBlankOrControl(text[p])) ++p;
      if (p < text.size() && text[p] == Delimiter) {
        if (p + 1 == text.size()) Add("");
        do ++p;
        while (p < text.size() && IsBlankOrControl(text[p]));
      }
    }
  });
}

std::string TStrings::CommaText() const {
  // Temporarily switches this object's Delimiter and QuoteChar to comma and double quote, then
  // puts back the caller's settings.
  auto* self = const_cast<TStrings*>(this);
  char d = Delimiter, q = QuoteChar;
  self->Delimiter = ',';
  self->QuoteChar = '"';
  std::string out = DelimitedText();
  self->Delimiter = d;
  self->QuoteChar = q;
  return out;
}

void TStrings::SetCommaText(const std::string& text) {
  char d = Delimiter, q = QuoteChar;
  Delimiter = ',';
  QuoteChar = '"';
  // The catch restores the caller's Delimiter and QuoteChar before rethrowing, so a failing Add
  // leaves them unchanged.
  try {
    SetDelimitedText(text);
  } catch (...) {
    Delimiter = d, QuoteChar = q;
    throw;
  }
  Delimiter = d;
  QuoteChar = q;
}

std::string TStrings::Names(int index) const {
  std::string line = Get(index);
  size_t p = line.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : line.substr(0, p);
}

std::string TStrings::ValueFromIndex(int index) const {
  std::string line = Get(index);
  size_t p = line.find(NameValueSeparator);
  // Everything after the first separator, so "a=b=c" gives b=c; a line without a separator gives
  // "".
  return p == std::string::npos ? std::string() : line.substr(p + 1);
}

std::string TStrings::Values(const std::string& name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
  // Only the first line with that name is touched. A non-empty value rewrites it in place or
  // appends name=value; an empty value deletes it if present.
  int i = IndexOfName(name);
  if (!value.empty()) {
    std::string line = name + NameValueSeparator + value;
    if (i < 0) Add(line);
    else Put(i, line);
  } else if (i >= 0) {
    Delete(i);
  }
}

void TStrings::BeginUpdate() {
  // SetUpdateState runs before the increment, so the count is still 0 when it is called.
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored instead of driving the count negative.
  if (updateCount_ == 0) return;
  // The count reaches 0 before SetUpdateState(false) runs.
  if (--updateCount_ == 0) SetUpdateState(false);
}

void TStrings::Assign(TPersistent* source) {
  // Copies the separators and quote character along with the lines. Assigning a list to itself
  // does nothing, and a source that is not a TStrings goes to TPersistent::Assign.
  if (auto* src = As<TStrings>(source)) {
    if (src == this) return;
    WhileUpdating(*this, [&] {
      Clear();
      Delimiter = src->Delimiter;
      QuoteChar = src->QuoteChar;
      NameValueSeparator = src->NameValueSeparator;
      AddStrings(src);
    });
    return;
  }
  TPersistent::Assign(source);
}

void TStrings::LoadFromStream(TStream* stream) {
  // Reads from the current position to the end. A position past the end gives an empty text, and
  // ReadBuffer raises EReadError on a short read.
  int64_t size = stream->Size() - stream->Position();
  std::string text(size_t(std::max<int64_t>(size, 0)), '\0');
  if (!text.empty()) stream->ReadBuffer(text.data(), int32_t(text.size()));
  SetText(text);
}

void TStrings::SaveToStream(TStream* stream) const {
  std::string text = GetText();
  // An empty list writes nothing.
  if (!text.empty()) stream->WriteBuffer(text.data(), int32_t(text.size()));
}

void TStrings::LoadFromFile(const std::wstring& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

void TStrings::SaveToFile(const std::wstring& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(&f);
}

void TStrings::DefineProperties(TFiler* filer) {
  bool hasData;
  // With an ancestor, the Strings property is marked as having data when it differs from the
  // ancestor or the ancestor is not a TStrings. Without an ancestor, it is marked when the list is
  // non-empty.
  if (filer->Ancestor) {
    auto* anc = As<TStrings>(filer->Ancestor);
    hasData = !anc || !Equals(anc);
  } else {
    hasData = GetCount() > 0;
  }
  filer->DefineProperty("Strings", [this](TReader* r) { ReadData(r); }, [this](TWriter* w) { WriteData(w); },
                        hasData);
}

void TStrings::ReadData(TReader* reader) {
  // The list markers are read outside the update block; the old lines are cleared and refilled
  // inside it.
  reader->ReadListBegin();
  WhileUpdating(*this, [&] {
    Clear();
    while (!reader->EndOfList()) Add(reader->ReadString());
  });
  reader->ReadListEnd();
}

void TStrings::WriteData(TWriter* writer) {
  writer->WriteListBegin();
  for (int i = 0; i < GetCount(); ++i) writer->WriteString(Get(i));
  writer->WriteListEnd();
}

// ---------------------------------------------------------------------------
// TStringList

static const char kListIndexError[] = "List index out of bounds (%d)";
static const char kSortedListError[] = "Operation not allowed on sorted list";
static const char kDuplicateString[] = "String list does not allow duplicates";

TStringList::~TStringList() {
  // The handlers are cleared first, and no Changing/Changed pair is sent for the items freed here.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (OwnsObjects)
    for (auto& item : items_) delete item.object;
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= int(items_.size())) Error(kListIndexError, index);
}

std::string TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[size_t(index)].text;
}

void TStringList::Put(int index, const std::string& s) {
  // The index argument is unused because this message has no "%d".
  if (sorted_) Error(kSortedListError, 0);
  CheckIndex(index);
  Changing();
  items_[size_t(index)].text = s;
  Changed();
}

TObject* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return items_[size_t(index)].object;
}

void TStringList::PutObject(int index, TObject* obj) {
  CheckIndex(index);
  Changing();
  items_[size_t(index)].object = obj;
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list sends no events.
  if (items_.empty()) return;
  Changing();
  std::vector<Item> old;
  // The items are moved out before the objects are deleted, so items_ is already empty while they
  // are freed and when Changed fires.
  old.swap(items_);
  if (OwnsObjects)
    for (auto& item : old) delete item.object;
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  // The object pointer is read before the erase and deleted only after the item is gone.
  TObject* obj = items_[size_t(index)].object;
  items_.erase(items_.begin() + index);
  if (OwnsObjects) delete obj;
  Changed();
}

void TStringList::Insert(int index, const std::string& s) {
  if (sorted_) Error(kSortedListError, 0);
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > int(items_.size())) Error(kListIndexError, index);
  InsertItem(index, s, nullptr);
}

void TStringList::InsertItem(int index, const std::string& s, TObject* obj) {
  Changing();
  items_.insert(items_.begin() + index, Item{s, obj});
  Changed();
}

int TStringList::Add(const std::string& s) { return AddObject(s, nullptr); }

int TStringList::AddObject(const std::string& s, TObject* obj) {
  int index;
  // An unsorted list appends. A sorted one inserts at the position Find reports. On a duplicate,
  // dupIgnore returns the existing index without storing obj, dupError raises, and dupAccept
  // inserts beside the match.
  if (!sorted_) {
    index = int(items_.size());
  } else if (Find(s, index)) {
    if (Duplicates == dupIgnore) return index;
    if (Duplicates == dupError) Error(kDuplicateString, 0);
  }
  InsertItem(index, s, obj);
  return index;
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[size_t(index1)], items_[size_t(index2)]);
  Changed();
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

bool TStringList::Find(const std::string& s, int& index) const {
  bool found = false;
  int lo = 0, hi = int(items_.size()) - 1;
  while (lo <= hi) {
    // When an equal item is found, hi still moves left. With dupAccept, lo ends as the first item
    // not less than s, so [b,b,b] searched for b gives 0. Otherwise lo is pinned to the hit and
    // the loop ends there, giving 1.
    int mid = (lo + hi) / 2;
    int c = CompareStrings(items_[size_t(mid)].text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (Duplicates != dupAccept) lo = mid;
      }
    }
  }
  // When s is not found, lo is the insertion point. For example, [a,c] searched for b gives 1.
  index = lo;
  return found;
}

int TStringList::IndexOf(const std::string& s) const {
  // A sorted list uses Find, so with dupIgnore or dupError the index returned may not be the first
  // of several equal items.
  if (!sorted_) return TStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

void TStringList::Sort() {
  // A sorted list is already kept in order, so this returns at once; only an unsorted list is
  // ordered here.
  if (sorted_ || items_.size() < 2) return;
  CustomSort([](TStringList* list, int a, int b) {
    return list->CompareStrings(list->items_[size_t(a)].text, list->items_[size_t(b)].text);
  });
}

void TStringList::CustomSort(TStringListSortCompare compare) {
  if (items_.size() < 2) return;
  Changing();
  // Sort an index permutation so the compare function sees list positions.
  std::vector<int> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  // stable_sort keeps equal items in their previous relative order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(this, a, b) < 0; });
  std::vector<Item> sortedItems;
  sortedItems.reserve(items_.size());
  for (int i : order) sortedItems.push_back(std::move(items_[size_t(i)]));
  items_ = std::move(sortedItems);
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (sorted_ == value) return;
  // Sort runs while sorted_ is still false, because it returns early once sorted_ is set. Turning
  // sorting off keeps the current order.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (caseSensitive_ == value) return;
  caseSensitive_ = value;
  if (sorted_) {
    // sorted_ is dropped briefly so that Sort re-orders the list by the new comparison instead of
    // returning early.
    sorted_ = false;
    Sort();
    sorted_ = true;
  }
}

void TStringList::Changed() {
  // Both notifications are suppressed while an update is in progress.
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool updating) {
  // BeginUpdate calls this at count 0 and EndUpdate calls it after reaching 0, so exactly one
  // OnChanging and one OnChange wrap a whole update.
  if (updating) Changing();
  else Changed();
}

}  // namespace classlib
