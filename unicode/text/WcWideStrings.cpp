/*
 * Implements lists of wide text lines. TWideStrings builds joined text, splitting, searching,
 * swapping and copying on a few virtual primitives: LineAt, LineCount, InsertLineAt, RemoveLine
 * and RemoveAllLines. TWcStrings adds byte-order-mark detection and an ANSI view. TWcStringList
 * stores lines in a vector whose size is the capacity and keeps a separate count; it
 * binary-searches when sorted and raises change events. BeginBatch/EndBatch nest through a
 * counter, so a list sees UpdatingChanged(true) once on entry and UpdatingChanged(false) once at
 * the end. The ANSI adapter forwards every class-library call to the wide list, converting texts
 * with a code page.
 */
#include "WcWideStrings.h"

#include <algorithm>
#include <cstdio>

#include "WcFileStream.h"
#include "WcListFilers.h"
#include "WcSystem.h"
#include "WcUtf.h"
#include "WcWideStrUtils.h"
#include "classlib/base/exceptions.h"
#include "classlib/base/streams.h"

using namespace classlib;

namespace {
constexpr char kListIndexError[] = "List index out of bounds (%d)";
constexpr char kDuplicateString[] = "String list does not allow duplicates";
constexpr char kSortedListError[] = "Operation not allowed on sorted list";

// Opens a batch and closes it on every path.
class Batch {
 public:
  // The destructor calls EndBatch even when an exception leaves the scope, so the list's batch
  // counter stays balanced.
  explicit Batch(TWideStrings& list) : list_(list) { list_.BeginBatch(); }
  ~Batch() { list_.EndBatch(); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

 private:
  TWideStrings& list_;
};

// The number of bytes from the current position to the end of the stream.
int64_t Remaining(TStream* stream) { return stream->Size() - stream->Position(); }

// The locale comparison, as negative, zero or positive.
int LocaleCompare(const std::wstring& a, const std::wstring& b, bool ignoreCase) {
  const DWORD flags = ignoreCase ? NORM_IGNORECASE : 0;
  int result = 0;
  if (UnicodePlatform()) {
    result = CompareStringW(LOCALE_USER_DEFAULT, flags, a.data(), static_cast<int>(a.size()), b.data(),
                            static_cast<int>(b.size()));
  } else {
    const std::string ansiA = WideToString(a), ansiB = WideToString(b);
    result = CompareStringA(LOCALE_USER_DEFAULT, flags, ansiA.data(), static_cast<int>(ansiA.size()), ansiB.data(),
                            static_cast<int>(ansiB.size()));
  }
  // CompareString answers CSTR_LESS_THAN (1), CSTR_EQUAL (2) or CSTR_GREATER_THAN (3), or 0 on
  // failure. Subtracting CSTR_EQUAL gives -1, 0 or 1, and a failure counts as equal.
  return result == 0 ? 0 : result - CSTR_EQUAL;
}
}  // namespace

// Each record carries its message's address as the identifier.
const TResStringRec SListIndexError{nullptr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kListIndexError))};
const TResStringRec SDuplicateString{nullptr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kDuplicateString))};
const TResStringRec SSortedListError{nullptr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kSortedListError))};

// ---------------------------------------------------------------- TWideStrings

TWideStrings::~TWideStrings() { SetAdapter(nullptr); }

// The old adapter is released before the new one is referenced. Passing nullptr only detaches,
// which is what the destructor relies on.
void TWideStrings::SetAdapter(IWideStringsAdapter* adapter) {
  if (adapter_) adapter_->ReleaseStrings();
  adapter_ = adapter;
  if (adapter_) adapter_->ReferenceStrings(this);
}

namespace {

// The message with its first "%d" replaced by the value and "%%" by "%". The
// text may come from a resource-string hook: any other "%" is kept as it
// stands, never handed to a formatter that would read arguments.
std::string FormatListError(const std::string& format, int value) {
  // For example, "List index out of bounds (%d)" with 7 gives "List index out of bounds (7)".
  // "%%d" gives a literal "%d", because the pair is consumed first. A trailing lone "%" is copied
  // unchanged.
  std::string text;
  bool valueUsed = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        text += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 'd' && !valueUsed) {
        text += std::to_string(value);
        valueUsed = true;
        ++i;
        continue;
      }
    }
    text += format[i];
  }
  return text;
}

}  // namespace

std::string TWideStrings::ListErrorText(const TResStringRec* message, int value) {
  return FormatListError(WideToString(WideLoadResString(message)), value);
}

// Reading an unset character stores its default and marks it defined. CopyFromSource copies these
// flags.
wchar_t TWideStrings::Delimiter() {
  if (!(defined_ & kDelimiterSet)) SetDelimiter(L',');
  return delimiter_;
}
void TWideStrings::SetDelimiter(wchar_t c) {
  // A setter returns early only when the value is unchanged and already defined. Setting the
  // default explicitly still marks it defined.
  if (delimiter_ == c && (defined_ & kDelimiterSet)) return;
  defined_ |= kDelimiterSet;
  delimiter_ = c;
}
wchar_t TWideStrings::QuoteChar() {
  if (!(defined_ & kQuoteSet)) SetQuoteChar(L'"');
  return quote_;
}
void TWideStrings::SetQuoteChar(wchar_t c) {
  if (quote_ == c && (defined_ & kQuoteSet)) return;
  defined_ |= kQuoteSet;
  quote_ = c;
}
wchar_t TWideStrings::NameValueSeparator() {
  if (!(defined_ & kSeparatorSet)) SetNameValueSeparator(L'=');
  return separator_;
}
void TWideStrings::SetNameValueSeparator(wchar_t c) {
  if (separator_ == c && (defined_ & kSeparatorSet)) return;
  defined_ |= kSeparatorSet;
  separator_ = c;
}

// Only the 0-to-1 step reports updating, and only the 1-to-0 step in EndBatch reports its end, so
// nested batches give one notification. Every BeginBatch needs a matching EndBatch.
void TWideStrings::BeginBatch() {
  if (updateCount_ == 0) UpdatingChanged(true);
  ++updateCount_;
}

void TWideStrings::EndBatch() {
  --updateCount_;
  if (updateCount_ == 0) UpdatingChanged(false);
}

// Compares texts exactly, in order. Objects and the delimiter characters are not compared.
bool TWideStrings::SameLines(const TWideStrings* other) const {
  if (!other || other->LineCount() != LineCount()) return false;
  for (int i = 0; i < LineCount(); ++i)
    if (LineAt(i) != other->LineAt(i)) return false;
  return true;
}

// Every line, the last included, is followed by CR LF, so ["a", "bc"] gives "a\r\nbc\r\n". The
// space is reserved up front at two extra characters per line.
std::wstring TWideStrings::JoinedText() const {
  const int count = LineCount();
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += LineAt(i).size() + 2;
  std::wstring text;
  text.reserve(total);
  for (int i = 0; i < count; ++i) {
    text += LineAt(i);
    text += L"\r\n";
  }
  return text;
}

// Lines break at CR, LF or U+2028, and CR LF counts as a single break. For example, "a\r\n\r\nb"
// gives "a", "", "b". A trailing break adds no empty line, and an embedded NUL ends the text.
void TWideStrings::PutJoinedText(const std::wstring& text) {
  Batch batch(*this);
  RemoveAllLines();
  const wchar_t* p = text.c_str();
  while (*p) {
    const wchar_t* start = p;
    while (*p && *p != L'\n' && *p != L'\r' && *p != L'\x2028') ++p;
    AppendLine(std::wstring(start, p));
    if (*p == L'\r') ++p;
    if (*p == L'\n') ++p;
    if (*p == L'\x2028') ++p;
  }
}

void TWideStrings::PutJoinedTextBuffer(const wchar_t* text) { PutJoinedText(text ? std::wstring(text) : std::wstring()); }

// The caller owns the result and frees it with WideStrDispose.
wchar_t* TWideStrings::JoinedTextBuffer() const { return WideStrNew(JoinedText().c_str()); }

// Removes and reinserts the line at the same index so that its object is kept.
void TWideStrings::ReplaceLine(int index, const std::wstring& text) {
  TObject* object = ObjectAt(index);
  RemoveLine(index);
  InsertLineWithObject(index, text, object);
}

int TWideStrings::CompareLines(const std::wstring& a, const std::wstring& b) const { return LocaleCompare(a, b, true); }

// Appends through InsertLineAt at LineCount and answers that index.
int TWideStrings::AppendLine(const std::wstring& text) {
  const int index = LineCount();
  InsertLineAt(index, text);
  return index;
}

int TWideStrings::AppendLineWithObject(const std::wstring& text, TObject* object) {
  const int index = AppendLine(text);
  AttachObject(index, object);
  return index;
}

// Each text is widened with StringToWide and keeps its object. The whole copy is one batch.
void TWideStrings::AppendAnsiLines(TStrings* lines) {
  Batch batch(*this);
  for (int i = 0; i < lines->Count(); ++i) AppendLineWithObject(StringToWide(lines->Strings(i)), lines->Objects(i));
}

void TWideStrings::AppendWideLines(TWideStrings* lines) {
  Batch batch(*this);
  // Counted first: a list may be appended to itself.
  const int count = lines->LineCount();
  for (int i = 0; i < count; ++i) AppendLineWithObject(lines->LineAt(i), lines->ObjectAt(i));
}

// Both texts and objects are read before anything is replaced. The objects are attached
// afterwards, so each one follows its text.
void TWideStrings::SwapLines(int a, int b) {
  Batch batch(*this);
  const std::wstring textA = LineAt(a), textB = LineAt(b);
  TObject* objectA = ObjectAt(a);
  TObject* objectB = ObjectAt(b);
  ReplaceLine(a, textB);
  AttachObject(a, objectB);
  ReplaceLine(b, textA);
  AttachObject(b, objectA);
}

// A linear search with CompareLines, which in this base class ignores case. Answers the first
// match or -1.
int TWideStrings::FindLine(const std::wstring& text) const {
  for (int i = 0; i < LineCount(); ++i)
    if (CompareLines(LineAt(i), text) == 0) return i;
  return -1;
}

// The name is the text before the first separator, and lines without one are skipped.
// NameValueSeparator may mark the separator as defined, which is why const is cast away.
int TWideStrings::FindLineByName(const std::wstring& name) const {
  const wchar_t separator = const_cast<TWideStrings*>(this)->NameValueSeparator();
  for (int i = 0; i < LineCount(); ++i) {
    const std::wstring line = LineAt(i);
    const size_t at = line.find(separator);
    if (at != std::wstring::npos && CompareLines(line.substr(0, at), name) == 0) return i;
  }
  return -1;
}

int TWideStrings::FindLineByObject(TObject* object) const {
  for (int i = 0; i < LineCount(); ++i)
    if (ObjectAt(i) == object) return i;
  return -1;
}

void TWideStrings::InsertLineWithObject(int index, const std::wstring& text, TObject* object) {
  InsertLineAt(index, text);
  AttachObject(index, object);
}

// The line is removed before it is inserted, so to is an index in the shortened list. For example,
// moving 0 to 2 in [a, b, c] gives [b, c, a].
void TWideStrings::RelocateLine(int from, int to) {
  if (from == to) return;
  Batch batch(*this);
  const std::wstring text = LineAt(from);
  TObject* object = ObjectAt(from);
  RemoveLine(from);
  InsertLineWithObject(to, text, object);
}

void TWideStrings::LoadLinesFromFile(const std::wstring& fileName) {
  TWcFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadLinesFromStream(&stream);
}

// Reads the rest of the stream as raw UTF-16 units in memory order, with no mark handling. An odd
// final byte is left unread.
void TWideStrings::LoadLinesFromStream(TStream* stream) {
  Batch batch(*this);
  const int64_t units = Remaining(stream) / 2;
  std::wstring text(static_cast<size_t>(units), L'\0');
  if (units) stream->ReadBuffer(text.data(), static_cast<int32_t>(units * 2));
  PutJoinedText(text);
}

void TWideStrings::SaveLinesToFile(const std::wstring& fileName) {
  TWcFileStream stream(fileName, fmCreate);
  SaveLinesToStream(&stream);
}

// Writes raw UTF-16 units with no byte-order mark. An empty list writes nothing.
void TWideStrings::SaveLinesToStream(TStream* stream) {
  const std::wstring text = JoinedText();
  if (!text.empty()) stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size() * 2));
}

void TWideStrings::DeclareListProps(TFiler* filer) { DeclareStringsProp(filer, this); }

void TWcStrings::DeclareListProps(TFiler* filer) {
  TWideStrings::DeclareListProps(filer);
  DeclareWideStringsProps(filer, this);
}

void TWideStrings::CopyFromSource(TPersistent* source) {
  if (auto* wide = As<TWideStrings>(source)) {
    // Copying into itself would clear the source before AppendWideLines reads it.
    if (wide == this) return;
    Batch batch(*this);
    RemoveAllLines();
    defined_ = wide->defined_;
    delimiter_ = wide->delimiter_;
    quote_ = wide->quote_;
    separator_ = wide->separator_;
    AppendWideLines(wide);
    return;
  }
  // Each character is widened by its byte value, not through a code page. For example, byte 0xE9
  // becomes U+00E9. The defined flags are left as they were.
  if (auto* ansi = As<TStrings>(source)) {
    Batch batch(*this);
    RemoveAllLines();
    separator_ = static_cast<unsigned char>(ansi->NameValueSeparator);
    quote_ = static_cast<unsigned char>(ansi->QuoteChar);
    delimiter_ = static_cast<unsigned char>(ansi->Delimiter);
    AppendAnsiLines(ansi);
    return;
  }
  TPersistent::Assign(source);
}

// A wide target copies from this list. An ANSI target gets the low byte of each delimiter
// character and the narrowed lines. Its BeginUpdate is matched by EndUpdate on both the normal and
// the exception path.
void TWideStrings::CopyIntoTarget(TPersistent* target) {
  if (auto* wide = As<TWideStrings>(target)) {
    wide->CopyFromSource(this);
    return;
  }
  if (auto* ansi = As<TStrings>(target)) {
    ansi->BeginUpdate();
    try {
      ansi->Clear();
      ansi->NameValueSeparator = static_cast<char>(NameValueSeparator() & 0xFF);
      ansi->QuoteChar = static_cast<char>(QuoteChar() & 0xFF);
      ansi->Delimiter = static_cast<char>(Delimiter() & 0xFF);
      for (int i = 0; i < LineCount(); ++i) ansi->AddObject(WideToString(LineAt(i)), ObjectAt(i));
    } catch (...) {
      ansi->EndUpdate();
      throw;
    }
    ansi->EndUpdate();
    return;
  }
  TPersistent::AssignTo(target);
}

// ---------------------------------------------------------------- encodings

TStreamEncoding DetectStreamEncoding(TStream* stream) {
  // The two UTF-16 marks are tested first, then the stream is rewound and tested for the
  // three-byte UTF-8 mark. For example, EF BB BF is no UTF-16 mark, so the stream is rewound and
  // three bytes are read, giving seUtf8 with the stream left after them. A two-byte stream without
  // a mark is rewound and gives seAnsi.
  const int64_t start = stream->Position();
  unsigned char mark[3] = {};
  if (Remaining(stream) >= 2) {
    stream->ReadBuffer(mark, 2);
    if (mark[0] == 0xFF && mark[1] == 0xFE) return seUtf16LE;
    if (mark[0] == 0xFE && mark[1] == 0xFF) return seUtf16BE;
    stream->SetPosition(start);
  }
  if (Remaining(stream) >= 3) {
    stream->ReadBuffer(mark, 3);
    if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) return seUtf8;
    stream->SetPosition(start);
  }
  return seAnsi;
}

// ---------------------------------------------------------------- TWcStrings

TWcStrings::TWcStrings() : ansiView_(new TAnsiStringsForWideStringsAdapter(this, 0)) {}

// Deletes the adapter that the constructor created.
TWcStrings::~TWcStrings() { delete ansiView_; }

TStrings* TWcStrings::AnsiView() const { return ansiView_; }

// Assigning through the adapter replaces this list's lines with lines converted in the adapter's
// code page.
void TWcStrings::PutAnsiView(TStrings* lines) { ansiView_->Assign(lines); }

// Detection here only records the encoding. After rewinding, LoadLinesFromStream detects again and
// skips the mark itself.
void TWcStrings::LoadLinesFromFile(const std::wstring& fileName) {
  TWcFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  lastFileEncoding_ = DetectStreamEncoding(&stream);
  stream.SetPosition(0);
  LoadLinesFromStream(&stream);
}

void TWcStrings::SaveLinesToFile(const std::wstring& fileName) {
  TWcFileStream stream(fileName, fmCreate);
  SaveLinesToStream(&stream);
}

// Without detection, the rest of the stream is read as UTF-16LE. For big-endian input each unit is
// byte-swapped: the bytes 00 41 read as 0x4100 and become 0x0041. A single remaining byte gives
// empty text.
void TWcStrings::LoadLinesFromStreamEx(TStream* stream, bool detect) {
  Batch batch(*this);
  const TStreamEncoding encoding = detect ? DetectStreamEncoding(stream) : seUtf16LE;
  const int64_t remaining = Remaining(stream);
  std::wstring text;
  if (encoding == seUtf16LE || encoding == seUtf16BE) {
    if (remaining >= 2) {
      text.assign(static_cast<size_t>(remaining / 2), L'\0');
      stream->ReadBuffer(text.data(), static_cast<int32_t>(text.size() * 2));
      if (encoding == seUtf16BE)
        for (wchar_t& c : text) c = static_cast<wchar_t>((c >> 8) | ((c & 0xFF) << 8));
    }
  } else {
    std::string bytes(static_cast<size_t>(std::max<int64_t>(remaining, 0)), '\0');
    if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    text = encoding == seUtf8 ? Utf8ToWide(bytes) : StringToWide(bytes);
  }
  PutJoinedText(text);
}

// The FF FE mark goes before the base class's raw units. SaveLinesToStream passes true, so every
// save through it carries the mark.
void TWcStrings::SaveLinesToStreamEx(TStream* stream, bool byteOrderMark) {
  if (byteOrderMark) {
    const unsigned char mark[2] = {0xFF, 0xFE};
    stream->WriteBuffer(mark, 2);
  }
  TWideStrings::SaveLinesToStream(stream);
}

// ---------------------------------------------------------------- TWcStringList

TWcStringList::~TWcStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
  items_.clear();
  count_ = capacity_ = 0;
}

// The valid range is 0 to limit - 1. Inserts pass count_ + 1 so that the append position is
// accepted.
void TWcStringList::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit) RaiseListError(&SListIndexError, index);
}

// Suppressed inside a batch. UpdatingChanged(false) then fires a single OnChange, while no
// OnChanging is raised for the batch.
void TWcStringList::NotifyChanged() {
  if (!updating_ && OnChange) OnChange(this);
}

void TWcStringList::NotifyChanging() {
  if (!updating_ && OnChanging) OnChanging(this);
}

void TWcStringList::UpdatingChanged(bool updating) {
  updating_ = updating;
  if (!updating) NotifyChanged();
}

std::wstring TWcStringList::LineAt(int index) const {
  CheckIndex(index, count_);
  return items_[index].text;
}

TObject* TWcStringList::ObjectAt(int index) const {
  CheckIndex(index, count_);
  return items_[index].object;
}

// A sorted list refuses new text in place, since it could break the order. The object is kept.
void TWcStringList::ReplaceLine(int index, const std::wstring& text) {
  if (sorted_) RaiseListError(&SSortedListError, 0);
  CheckIndex(index, count_);
  NotifyChanging();
  items_[index].text = text;
  NotifyChanged();
}

void TWcStringList::AttachObject(int index, TObject* object) {
  CheckIndex(index, count_);
  NotifyChanging();
  items_[index].object = object;
  NotifyChanged();
}

// The new capacity must be at least count_, and the error reports the requested capacity. The
// vector's size is kept equal to the capacity.
void TWcStringList::PutLineRoom(int capacity) {
  if (capacity < count_) RaiseListError(&SListIndexError, capacity);
  items_.resize(static_cast<size_t>(capacity));
  capacity_ = capacity;
}

// Grows by 4 up to a capacity of 8, by 16 up to 64, then by a quarter. For example: 0, 4, 8, 12,
// 28, 44, 60, 76, 95.
void TWcStringList::GrowList() {
  int delta = 4;
  if (capacity_ > 64) delta = capacity_ / 4;
  else if (capacity_ > 8) delta = 16;
  PutLineRoom(capacity_ + delta);
}

int TWcStringList::CompareLines(const std::wstring& a, const std::wstring& b) const {
  return LocaleCompare(a, b, !caseSensitive_);
}

// The list grows before the shift, so slot count_ exists as the move target. Callers must have
// checked index against count_ or found it by LocateSorted.
void TWcStringList::InsertLineRaw(int index, const std::wstring& text, TObject* object) {
  NotifyChanging();
  if (count_ == capacity_) GrowList();
  std::move_backward(items_.begin() + index, items_.begin() + count_, items_.begin() + count_ + 1);
  items_[index].text = text;
  items_[index].object = object;
  ++count_;
  NotifyChanged();
}

// A sorted list inserts at the position LocateSorted found. For an existing text, dupIgnore
// answers the old index without inserting, dupError raises, and dupAccept inserts before the equal
// lines.
int TWcStringList::AppendLineWithObject(const std::wstring& text, TObject* object) {
  int index = count_;
  if (sorted_ && LocateSorted(text, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) RaiseListError(&SDuplicateString, 0);
  }
  InsertLineRaw(index, text, object);
  return index;
}

void TWcStringList::InsertLineWithObject(int index, const std::wstring& text, TObject* object) {
  if (sorted_) RaiseListError(&SSortedListError, 0);
  CheckIndex(index, count_ + 1);
  InsertLineRaw(index, text, object);
}

// Releases all slots, so the capacity drops to 0. An empty list raises no events.
void TWcStringList::RemoveAllLines() {
  if (count_ == 0) return;
  NotifyChanging();
  items_.clear();
  count_ = capacity_ = 0;
  NotifyChanged();
}

// The tail shifts down by one and the vacated last slot is reset, so its text and object are
// dropped. The capacity is unchanged.
void TWcStringList::RemoveLine(int index) {
  CheckIndex(index, count_);
  NotifyChanging();
  std::move(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
  --count_;
  items_[count_] = Item{};
  NotifyChanged();
}

void TWcStringList::SwapLines(int a, int b) {
  CheckIndex(a, count_);
  CheckIndex(b, count_);
  NotifyChanging();
  std::swap(items_[a], items_[b]);
  NotifyChanged();
}

// On a match, dupAccept keeps searching left, so index ends at the first equal line. Other
// policies stop at the match found, by setting low = middle with high below it. For example,
// searching "b" in [a, c] ends with index 1 and false. The midpoint is computed unsigned so that
// low + high cannot overflow.
bool TWcStringList::LocateSorted(const std::wstring& text, int& index) const {
  bool found = false;
  int low = 0, high = count_ - 1;
  while (low <= high) {
    const int middle = static_cast<int>(static_cast<unsigned>(low + high) >> 1);
    const int c = CompareLines(items_[middle].text, text);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        if (duplicates_ != dupAccept) low = middle;
      }
    }
  }
  index = low;
  return found;
}

// A sorted list uses binary search and answers the found index, never the insertion point.
int TWcStringList::FindLine(const std::wstring& text) const {
  if (!sorted_) return TWcStrings::FindLine(text);
  int index = -1;
  return LocateSorted(text, index) ? index : -1;
}

int TWcStringList::FindLineByName(const std::wstring& name) const {
  if (!sorted_) return TWcStrings::FindLineByName(name);
  // Lines that start with name plus separator sort at or after that key. The line at the located
  // index is therefore tested for that prefix. For example, "k" with '=' gives the key "k=", which
  // matches "k=1".
  const std::wstring key = name + const_cast<TWcStringList*>(this)->NameValueSeparator();
  int index = -1;
  LocateSorted(key, index);
  if (index >= count_) return -1;
  return CompareLines(items_[index].text.substr(0, key.size()), key) == 0 ? index : -1;
}

void TWcStringList::SetSorted(bool sorted) {
  if (sorted_ == sorted) return;
  // Sorts before setting the flag, because SortLinesWith does nothing while sorted_ is true.
  // Turning sorting off keeps the current order.
  if (sorted) SortAllLines();
  sorted_ = sorted;
}

void TWcStringList::SetCaseSensitive(bool v) {
  if (caseSensitive_ == v) return;
  caseSensitive_ = v;
  // Re-sorts with the new comparison; sorted_ is cleared briefly so that SortLinesWith runs.
  if (sorted_) {
    sorted_ = false;
    SortAllLines();
    sorted_ = true;
  }
}

void TWcStringList::SortAllLines() {
  // The lambda has no captures, so it converts to TLineCompare. It orders lines by CompareLines.
  SortLinesWith([](TWcStringList* list, int a, int b) {
    return list->CompareLines(list->items_[a].text, list->items_[b].text);
  });
}

void TWcStringList::SortLinesWith(TLineCompare compare) {
  // Lists that are already sorted or have fewer than two lines raise no events.
  if (sorted_ || count_ < 2) return;
  NotifyChanging();
  QuickSortLines(0, count_ - 1, compare);
  NotifyChanged();
}

// Uses Hoare partitioning around the item at index p. Because compare takes indexes, p is moved
// along when the pivot item itself is swapped. The left part recurses while the right part loops
// with low = i. The sort is not stable.
void TWcStringList::QuickSortLines(int low, int high, TLineCompare compare) {
  int i = 0;
  do {
    i = low;
    int j = high;
    int p = static_cast<int>(static_cast<unsigned>(low + high) >> 1);
    do {
      while (compare(this, i, p) < 0) ++i;
      while (compare(this, j, p) > 0) --j;
      if (i <= j) {
        std::swap(items_[i], items_[j]);
        if (p == i) p = j;
        else if (p == j) p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (low < j) QuickSortLines(low, j, compare);
    low = i;
  } while (i < high);
}

// ---------------------------------------------------------------- ANSI view

UINT TAnsiStringsForWideStringsAdapter::CodePage() const { return codePage_ ? codePage_ : DefaultCodePage(); }

// The code page is read at each call, through CodePage().
std::string TAnsiStringsForWideStringsAdapter::Get(int index) const {
  return WideToStringEx(wide_->LineAt(index), CodePage());
}

// Goes through the wide list's own ReplaceLine, so a sorted TWcStringList raises here.
void TAnsiStringsForWideStringsAdapter::Put(int index, const std::string& s) {
  wide_->ReplaceLine(index, StringToWideEx(s, CodePage()));
}

void TAnsiStringsForWideStringsAdapter::Insert(int index, const std::string& s) {
  wide_->InsertLineAt(index, StringToWideEx(s, CodePage()));
}

// Maps the class library's BeginUpdate/EndUpdate onto the wide list's batch, so the wide list
// raises one OnChange at the end.
void TAnsiStringsForWideStringsAdapter::SetUpdateState(bool updating) {
  if (updating) wide_->BeginBatch();
  else wide_->EndBatch();
}

// Converts the whole rest of the stream with the given code page, not CodePage(). EndUpdate runs
// on both the normal and the exception path.
void TAnsiStringsForWideStringsAdapter::LoadAnsiFromStream(TStream* stream, UINT codePage) {
  BeginUpdate();
  try {
    std::string bytes(static_cast<size_t>(std::max<int64_t>(Remaining(stream), 0)), '\0');
    if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    wide_->PutJoinedText(StringToWideEx(bytes, codePage));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Saves the joined text, CR LF included, converted with the given code page. Nothing is written
// when the result is empty.
void TAnsiStringsForWideStringsAdapter::SaveAnsiToStream(TStream* stream, UINT codePage) {
  const std::string bytes = WideToStringEx(wide_->JoinedText(), codePage);
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// ---------------------------------------------------------------- mirrored values

std::wstring FetchMirroredWide(std::wstring& wideCopy, const std::string& ansiValue) {
  // Keeps the wide copy while it narrows to the ANSI value, so characters that the narrowing
  // cannot hold survive. For example, the wide copy L"abc" with the ANSI value "abd" becomes
  // L"abd".
  if (WideToString(wideCopy) != ansiValue) wideCopy = StringToWide(ansiValue);
  return wideCopy;
}
