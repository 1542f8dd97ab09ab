// The fields and attachments lists.
#include "vedFields.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "text/string_routines.h"
#include "base/vedBase.h"

namespace crashreport {
namespace {

// The escape character and the three list separators; '^' counts as special itself, so a '^' in
// the data is written as '^^' and reads back unchanged.
constexpr char kEscape = '^';
bool IsSpecial(char c) { return c == '|' || c == '=' || c == '>' || c == kEscape; }

// A critical section lets its owning thread enter again, which the lists need: ContentOf holds the
// lock and calls FieldIndexByName, and Changed calls FieldsToText, which locks once more.
class Section {
 public:
  Section() { InitializeCriticalSection(&cs_); }
  ~Section() { DeleteCriticalSection(&cs_); }
  void Enter() { EnterCriticalSection(&cs_); }
  void Leave() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};

// Holds a list's EnterList/LeaveList for one scope; it works on the concrete lists and on
// IMEFields or IMEAttachments alike.
template <class List>
class Locked {
 public:
  explicit Locked(List& list) : list_(list) { list_.EnterList(); }
  ~Locked() { list_.LeaveList(); }

 private:
  List& list_;
};

class TIMEFields : public IMEFields, public IMEFieldsEx, public crashkit::NVRefCounted {
 public:
  // With accepting false the list drops every PutContent and InsertPair until AllowData is called.
  TIMEFields(IMEFieldsException* exception, IMEListOwner* settings, bool accepting)
      : exception_(exception), settings_(settings), accept_(accepting) {}

  NV_IUNKNOWN_METHODS
  void* FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IMEFields) return static_cast<IMEFields*>(this);
    return iid == IID_IMEFieldsEx ? static_cast<IMEFieldsEx*>(this) : nullptr;
  }

  // An owning exception's update brackets the lock, so report readers see a
  // consistent state.
  void EnterList() override {
    // exception_ is read once and that same pointer is pushed, so the matching LeaveList calls
    // EndReportUpdate on the exception that got BeginReportUpdate even if DetachException runs in
    // between.
    IMEFieldsException* exception = exception_;
    if (exception) exception->BeginReportUpdate();
    cs_.Enter();
    // A re-entered lock pushes once per EnterList, so lockedBy_ stays a stack in step with the
    // nesting.
    lockedBy_.push_back(exception);
  }
  void LeaveList() override {
    IMEFieldsException* exception = lockedBy_.back();
    lockedBy_.pop_back();
    // The lock is released before EndReportUpdate, so the exception's FinishUpdate runs without
    // this list locked.
    cs_.Leave();
    if (exception) exception->EndReportUpdate();
  }
  int EntryCount() override {
    Locked<TIMEFields> lock(*this);
    return static_cast<int>(items_.size());
  }
  std::string NameAt(int index) override {
    Locked<TIMEFields> lock(*this);
    return InRange(index) ? items_[index].first : std::string();
  }
  void RenameAt(int index, const std::string& name) override {
    Locked<TIMEFields> lock(*this);
    // Out of range or the same name: nothing changes and nothing is written to the settings.
    if (!InRange(index) || items_[index].first == name) return;
    items_[index].first = name;
    Changed();
  }
  int FieldIndexByName(const std::string& name) override {
    Locked<TIMEFields> lock(*this);
    // Names match without regard to case and the first match wins, so "Build" and "build" name one
    // field.
    for (size_t i = 0; i < items_.size(); ++i)
      if (crashkit::TextEqualsIgnoreCase(items_[i].first, name)) return static_cast<int>(i);
    return -1;
  }
  void ContentOf(const std::string& name, std::string& content) override {
    Locked<TIMEFields> lock(*this);
    const int at = FieldIndexByName(name);
    if (at >= 0) content = items_[at].second;
  }
  void PutContent(const std::string& name, const std::string& content) override {
    if (!accept_) return;
    const std::string trimmed = crashkit::TrimmedCopy(content);
    Locked<TIMEFields> lock(*this);
    // Blank content removes the field instead of storing it.
    if (trimmed.empty()) return RemoveName(name);
    const int at = FieldIndexByName(name);
    // A new name goes to addIndex_ when it is positive, else to the end. Example: [A, B] with
    // addIndex_ 1 and new C gives [A, C, B], and InsertPair raises addIndex_ to 2, so the next new
    // field lands after C.
    if (at < 0) return InsertPair(addIndex_ > 0 ? addIndex_ : static_cast<int>(items_.size()), name, trimmed);
    // Rewriting an identical pair writes nothing; a name that differs only in case is replaced by
    // the caller's spelling.
    if (items_[at].first == name && items_[at].second == trimmed) return;
    items_[at] = {name, trimmed};
    Changed();
  }
  void AddPair(const std::string& name, const std::string& content) override { PutContent(name, content); }
  void InsertPair(int index, const std::string& name, const std::string& content) override {
    // Only the blank check uses the trimmed text; the content is stored as given.
    if (!accept_ || crashkit::TrimmedCopy(content).empty()) return;
    Locked<TIMEFields> lock(*this);
    // The index is clamped to 0..size: with two items, -3 becomes 0 and 99 becomes 2.
    index = std::max(0, std::min(index, static_cast<int>(items_.size())));
    const int existing = FieldIndexByName(name);
    if (existing >= 0) {
      // Same place and same content: no change and no write.
      if (existing == index && items_[existing].second == content) return;
      Delete(existing);
      // Deleting the old entry first shifts later items down. Example: [A, B, C] with
      // InsertPair(2, "A", x) deletes A, index becomes 1, giving [B, A, C], still just before C.
      if (existing < index) --index;
    }
    items_.insert(items_.begin() + index, {name, content});
    // addIndex_ follows the item it pointed at when something is inserted at or before it; 0
    // (append) never moves.
    if (addIndex_ > 0 && addIndex_ >= index) ++addIndex_;
    Changed();
  }
  void RemoveAt(int index) override {
    Locked<TIMEFields> lock(*this);
    if (!InRange(index)) return;
    Delete(index);
    Changed();
  }
  void RemoveName(const std::string& name) override {
    Locked<TIMEFields> lock(*this);
    // A missing name gives -1, which RemoveAt rejects.
    RemoveAt(FieldIndexByName(name));
  }
  // The copy has no exception, no owner and addIndex_ 0, and it accepts data, so changes to it are
  // reported nowhere.
  NVRef<IMEFields> CopyList() override {
    Locked<TIMEFields> lock(*this);
    auto* copy = new TIMEFields(nullptr, nullptr, true);
    copy->items_ = items_;
    return NVRef<IMEFields>(copy);
  }

  void DetachException() override {
    Locked<TIMEFields> lock(*this);
    exception_ = nullptr;
  }
  void DetachSettings() override {
    Locked<TIMEFields> lock(*this);
    settings_ = nullptr;
  }
  // Not checked here: zero or negative means append in PutContent, and InsertPair clamps a value
  // past the end.
  void PutInsertIndex(int index) override {
    Locked<TIMEFields> lock(*this);
    addIndex_ = index;
  }
  void AllowData() override { accept_ = true; }

  int InsertIndex() const { return addIndex_; }
  void TakeOwner(IMEListOwner* settings) { settings_ = settings; }

 private:
  bool InRange(int index) const { return index >= 0 && index < static_cast<int>(items_.size()); }
  void Delete(int index) {
    items_.erase(items_.begin() + index);
    // Removing an item before addIndex_ moves it back by one, so it keeps the same neighbour.
    if (addIndex_ > 0 && addIndex_ > index) --addIndex_;
  }
  // Every change rewrites the whole list into the owner's "AddFields" setting, then tells the
  // exception; FieldsToText locks this list again, which the re-entrant lock allows.
  void Changed() {
    if (settings_) settings_->StoreListText("AddFields", FieldsToText(this));
    if (IMEFieldsException* exception = exception_) exception->ReportModified();
  }

  std::atomic<IMEFieldsException*> exception_;
  std::vector<IMEFieldsException*> lockedBy_;
  IMEListOwner* settings_;
  std::vector<std::pair<std::string, std::string>> items_;
  int addIndex_ = 0;
  bool accept_;
  Section cs_;
};

using TAttachment = std::array<std::string, 4>;

class TIMEAttachments : public IMEAttachments, public IMEAttachmentsOwner, public crashkit::NVRefCounted {
 public:
  explicit TIMEAttachments(IMEListOwner* settings) : settings_(settings) {}

  NV_IUNKNOWN_METHODS
  void* FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IMEAttachments) return static_cast<IMEAttachments*>(this);
    return iid == IID_IMEAttachmentsOwner ? static_cast<IMEAttachmentsOwner*>(this) : nullptr;
  }

  void EnterList() override { cs_.Enter(); }
  void LeaveList() override { cs_.Leave(); }
  int EntryCount() override {
    Locked<TIMEAttachments> lock(*this);
    return static_cast<int>(items_.size());
  }
  bool AttachmentAt(int index, std::string& file, std::string& sendAs, std::string& zip,
                    std::string& field) override {
    Locked<TIMEAttachments> lock(*this);
    if (index < 0 || index >= static_cast<int>(items_.size())) return false;
    const TAttachment& item = items_[index];
    file = item[0], sendAs = item[1], zip = item[2], field = item[3];
    return true;
  }
  void AddAttachment(const std::string& file, const std::string& sendAs, const std::string& zip,
                     const std::string& field) override {
    // An empty path is ignored; the same file may be added more than once.
    if (file.empty()) return;
    // An empty send-as name is taken from the file's name, and an empty field name is the send-as
    // name without its last extension: "log.tar.gz" gives "log.tar", while "README" stays
    // "README".
    TAttachment item{file, sendAs.empty() ? FileNamePart(file) : sendAs, zip, field};
    if (item[3].empty()) {
      const size_t dot = item[1].rfind('.');
      item[3] = dot == std::string::npos ? item[1] : item[1].substr(0, dot);
    }
    Locked<TIMEAttachments> lock(*this);
    items_.push_back(std::move(item));
    Changed();
  }
  // Only the first entry whose path matches without regard to case is removed.
  bool RemoveFile(const std::string& file) override {
    Locked<TIMEAttachments> lock(*this);
    for (size_t i = 0; i < items_.size(); ++i) {
      if (!crashkit::TextEqualsIgnoreCase(items_[i][0], file)) continue;
      items_.erase(items_.begin() + i);
      Changed();
      return true;
    }
    return false;
  }
  void RemoveAll() override {
    Locked<TIMEAttachments> lock(*this);
    // Clearing an already empty list writes nothing to the settings.
    if (items_.empty()) return;
    items_.clear();
    Changed();
  }
  // The copy has no owner, so its changes are stored nowhere.
  NVRef<IMEAttachments> CopyList() override {
    Locked<TIMEAttachments> lock(*this);
    auto* copy = new TIMEAttachments(nullptr);
    copy->items_ = items_;
    return NVRef<IMEAttachments>(copy);
  }
  void DetachSettings() override {
    Locked<TIMEAttachments> lock(*this);
    settings_ = nullptr;
  }

  void TakeOwner(IMEListOwner* settings) { settings_ = settings; }

 private:
  // Attachments have no exception link; only the owner's "AddAttachs" setting is rewritten.
  void Changed() {
    if (settings_) settings_->StoreListText("AddAttachs", AttachmentsToText(this));
  }

  IMEListOwner* settings_;
  std::vector<TAttachment> items_;
  Section cs_;
};

}  // namespace

// Puts '^' before each special character: "a=b|c" becomes "a^=b^|c".
std::string EscapeListPart(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (IsSpecial(c)) out += kEscape;
    out += c;
  }
  return out;
}

std::string UnescapeListPart(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A '^' is dropped only before a special character; before any other character or at the end
    // it is kept, so "a^^b" reads back as "a^b" and "a^x" stays as it is.
    if (text[i] == kEscape && i + 1 < text.size() && IsSpecial(text[i + 1])) ++i;
    out += text[i];
  }
  return out;
}

std::vector<std::string> SplitListText(const std::string& text, char delimiter, size_t maxParts) {
  // Starting with one empty part, empty text gives one empty part, not none.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < text.size(); ++i) {
    // An escaped pair is copied whole, so an escaped delimiter never splits: "x^|y|z" at '|' gives
    // "x^|y" and "z".
    if (text[i] == kEscape && i + 1 < text.size() && IsSpecial(text[i + 1])) {
      parts.back() += text[i];
      parts.back() += text[++i];
    } else if (text[i] == delimiter && parts.size() < maxParts) {
      parts.emplace_back();
    } else {
      parts.back() += text[i];
    }
  }
  return parts;
}

NVRef<IMEFields> CreateFieldList(IMEFieldsException* exception, IMEListOwner* settings, bool accepting) {
  return NVRef<IMEFields>(new TIMEFields(exception, settings, accepting));
}

NVRef<IMEAttachments> CreateAttachmentList() { return NVRef<IMEAttachments>(new TIMEAttachments(nullptr)); }

NVRef<IMEFields> CreateSettingsFieldList(IMEListOwner* settings, const std::string& text) {
  auto* list = new TIMEFields(nullptr, nullptr, true);
  NVRef<IMEFields> ref(list);
  if (!text.empty())
    for (const std::string& record : SplitListText(text, '|')) {
      const std::vector<std::string> pair = SplitListText(record, '=', 2);
      // A record without '=' is skipped; a repeated name (in any case) replaces the earlier
      // content, and blank content adds nothing.
      if (pair.size() == 2) list->AddPair(UnescapeListPart(pair[0]), UnescapeListPart(pair[1]));
    }
  list->TakeOwner(settings);
  return ref;
}

NVRef<IMEAttachments> CreateSettingsAttachmentList(IMEListOwner* settings, const std::string& text) {
  auto* list = new TIMEAttachments(nullptr);
  NVRef<IMEAttachments> ref(list);
  if (!text.empty())
    for (const std::string& record : SplitListText(text, '|')) {
      std::vector<std::string> parts = SplitListText(record, '>', 4);
      // Missing trailing parts become empty, so "file>name" still works and AddAttachment fills in
      // the field; an empty record gives an empty path, which is ignored.
      parts.resize(4);
      list->AddAttachment(UnescapeListPart(parts[0]), UnescapeListPart(parts[1]), UnescapeListPart(parts[2]),
                          UnescapeListPart(parts[3]));
    }
  list->TakeOwner(settings);
  return ref;
}

std::string FieldsToText(IMEFields* fields) {
  // The list stays locked for the whole walk, so the count and the entries come from one state.
  // Example: Build=12 and Note=a=b give "Build=12|Note=a^=b".
  Locked<IMEFields> lock(*fields);
  std::string text;
  for (int i = 0; i < fields->EntryCount(); ++i) {
    std::string name = fields->NameAt(i), content;
    fields->ContentOf(name, content);
    if (i) text += '|';
    text += EscapeListPart(name) + "=" + EscapeListPart(content);
  }
  return text;
}

std::string AttachmentsToText(IMEAttachments* attachments) {
  // Works like FieldsToText with four '>'-joined parts per entry; an empty zip name leaves two '>'
  // side by side.
  Locked<IMEAttachments> lock(*attachments);
  std::string text;
  for (int i = 0; i < attachments->EntryCount(); ++i) {
    std::string parts[4];
    attachments->AttachmentAt(i, parts[0], parts[1], parts[2], parts[3]);
    if (i) text += '|';
    text += EscapeListPart(parts[0]) + ">" + EscapeListPart(parts[1]) + ">" + EscapeListPart(parts[2]) + ">" +
            EscapeListPart(parts[3]);
  }
  return text;
}

}  // namespace crashreport
