// Lists of wide (UTF-16) text lines, each with an optional object.
//
// TWideStrings is the abstract base: joined text and line-break rules,
// name/value lookup, raw UTF-16 stream and file input and output.
// TWcStrings adds byte-order marks on load and save and an ANSI view of the
// same lines; TWcStringList is the concrete in-memory list (optionally
// sorted, with a duplicates policy and change events);
// TAnsiStringsForWideStringsAdapter is that ANSI view: a class-library
// TStrings forwarding every operation to a wide list.
#pragma once
#include <windows.h>
#undef GetObject

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/base/component.h"
#include "classlib/base/stringlist.h"
#include "WcSystem.h"

namespace classlib {
class TStream;
}

class TWideStrings;

// An outside view of a list; told when it is attached and detached.
class IWideStringsAdapter {
 public:
  virtual ~IWideStringsAdapter() = default;
  virtual void ReferenceStrings(TWideStrings* strings) = 0;
  virtual void ReleaseStrings() = 0;
};

class TWideStrings : public classlib::TPersistent {
  DECLARE_CLASS(TWideStrings, classlib::TPersistent)
 public:
  TWideStrings() = default;
  ~TWideStrings() override;
  TWideStrings(const TWideStrings&) = delete;
  TWideStrings& operator=(const TWideStrings&) = delete;

  // The class library's copying goes through CopyFromSource/CopyIntoTarget.
  void Assign(classlib::TPersistent* source) override { CopyFromSource(source); }
  virtual void CopyIntoTarget(classlib::TPersistent* target);
  virtual void CopyFromSource(classlib::TPersistent* source);

  virtual std::wstring LineAt(int index) const = 0;
  virtual int LineRoom() const { return LineCount(); }
  virtual int LineCount() const = 0;
  virtual classlib::TObject* ObjectAt(int index) const { return nullptr; }
  virtual std::wstring JoinedText() const;
  virtual void ReplaceLine(int index, const std::wstring& text);
  virtual void AttachObject(int index, classlib::TObject* object) {}
  virtual void PutLineRoom(int capacity) {}
  virtual void PutJoinedText(const std::wstring& text);
  virtual void UpdatingChanged(bool updating) {}
  virtual int CompareLines(const std::wstring& a, const std::wstring& b) const;
  virtual int AppendLine(const std::wstring& text);
  virtual int AppendLineWithObject(const std::wstring& text, classlib::TObject* object);
  virtual void AppendAnsiLines(classlib::TStrings* lines);
  virtual void AppendWideLines(TWideStrings* lines);
  virtual void RemoveAllLines() = 0;
  virtual void RemoveLine(int index) = 0;
  virtual void SwapLines(int a, int b);
  // A copy of JoinedText made with WideStrNew; free it with WideStrDispose.
  virtual wchar_t* JoinedTextBuffer() const;
  virtual int FindLine(const std::wstring& text) const;
  virtual int FindLineByName(const std::wstring& name) const;
  virtual int FindLineByObject(classlib::TObject* object) const;
  virtual void InsertLineAt(int index, const std::wstring& text) = 0;
  virtual void InsertLineWithObject(int index, const std::wstring& text, classlib::TObject* object);
  virtual void LoadLinesFromFile(const std::wstring& fileName);
  virtual void LoadLinesFromStream(classlib::TStream* stream);
  virtual void RelocateLine(int from, int to);
  virtual void SaveLinesToFile(const std::wstring& fileName);
  virtual void SaveLinesToStream(classlib::TStream* stream);
  virtual void PutJoinedTextBuffer(const wchar_t* text);

  void BeginBatch();
  void EndBatch();
  bool SameLines(const TWideStrings* other) const;

  // Each reads its default (and marks it defined) until it is set.
  wchar_t Delimiter();
  void SetDelimiter(wchar_t c);
  wchar_t QuoteChar();
  void SetQuoteChar(wchar_t c);
  wchar_t NameValueSeparator();
  void SetNameValueSeparator(wchar_t c);
  uint8_t DefinedFlags() const { return defined_; }
  void SetAdapter(IWideStringsAdapter* adapter);

  // Raises EStringListError with the message (formatted with value). The
  // throw is made in the caller's own code, so an error report names the
  // place that found the fault.
  [[noreturn, gnu::always_inline]] static inline void RaiseListError(const classlib::TResStringRec* message,
                                                                     int value) {
    throw classlib::EStringListError(ListErrorText(message, value));
  }
  // The message of a list error: the resource text formatted with value.
  static std::string ListErrorText(const classlib::TResStringRec* message, int value);

 protected:
  void DefineProperties(classlib::TFiler* filer) override { DeclareListProps(filer); }
  void AssignTo(classlib::TPersistent* target) override { CopyIntoTarget(target); }
  virtual void DeclareListProps(classlib::TFiler* filer);

 private:
  enum : uint8_t { kDelimiterSet = 1, kQuoteSet = 2, kSeparatorSet = 4 };
  uint8_t defined_ = 0;
  wchar_t delimiter_ = L',';
  wchar_t quote_ = L'"';
  wchar_t separator_ = L'=';
  int updateCount_ = 0;
  IWideStringsAdapter* adapter_ = nullptr;
};

// The list's messages, loaded with WideLoadResString.
extern const classlib::TResStringRec SListIndexError;        // "List index out of bounds (%d)"
extern const classlib::TResStringRec SDuplicateString;       // "String list does not allow duplicates"
extern const classlib::TResStringRec SSortedListError;       // "Operation not allowed on sorted list"

enum TStreamEncoding : uint8_t { seAnsi, seUtf16LE, seUtf16BE, seUtf8 };

// Reads a byte-order mark and leaves the stream after it; without one the
// stream is where it was and the result is seAnsi.
TStreamEncoding DetectStreamEncoding(classlib::TStream* stream);

class TAnsiStringsForWideStringsAdapter;

class TWcStrings : public TWideStrings {
  DECLARE_CLASS(TWcStrings, TWideStrings)
 public:
  TWcStrings();
  ~TWcStrings() override;

  // The same lines as 8-bit texts; assigning copies into this list.
  classlib::TStrings* AnsiView() const;
  void PutAnsiView(classlib::TStrings* lines);
  // The encoding LoadLinesFromFile found.
  TStreamEncoding LastFileEncoding() const { return lastFileEncoding_; }

  void LoadLinesFromFile(const std::wstring& fileName) override;
  void LoadLinesFromStream(classlib::TStream* stream) override { LoadLinesFromStreamEx(stream, true); }
  void SaveLinesToFile(const std::wstring& fileName) override;
  void SaveLinesToStream(classlib::TStream* stream) override { SaveLinesToStreamEx(stream, true); }
  virtual void LoadLinesFromStreamEx(classlib::TStream* stream, bool detect);
  virtual void SaveLinesToStreamEx(classlib::TStream* stream, bool byteOrderMark);

 protected:
  // Adds "WideStrings", "WideStringsW" and "WideStrings_UTF7".
  void DeclareListProps(classlib::TFiler* filer) override;

 private:
  TAnsiStringsForWideStringsAdapter* ansiView_;
  TStreamEncoding lastFileEncoding_ = seUtf16LE;
};

class TWcStringList : public TWcStrings {
  DECLARE_CLASS(TWcStringList, TWcStrings)
 public:
  using TLineCompare = int (*)(TWcStringList* list, int a, int b);

  TWcStringList() = default;
  ~TWcStringList() override;

  std::wstring LineAt(int index) const override;
  int LineRoom() const override { return capacity_; }
  int LineCount() const override { return count_; }
  classlib::TObject* ObjectAt(int index) const override;
  void ReplaceLine(int index, const std::wstring& text) override;
  void AttachObject(int index, classlib::TObject* object) override;
  void PutLineRoom(int capacity) override;
  void UpdatingChanged(bool updating) override;
  int CompareLines(const std::wstring& a, const std::wstring& b) const override;
  int AppendLine(const std::wstring& text) override { return AppendLineWithObject(text, nullptr); }
  int AppendLineWithObject(const std::wstring& text, classlib::TObject* object) override;
  void RemoveAllLines() override;
  void RemoveLine(int index) override;
  void SwapLines(int a, int b) override;
  int FindLine(const std::wstring& text) const override;
  int FindLineByName(const std::wstring& name) const override;
  void InsertLineAt(int index, const std::wstring& text) override { InsertLineWithObject(index, text, nullptr); }
  void InsertLineWithObject(int index, const std::wstring& text, classlib::TObject* object) override;

  virtual void NotifyChanged();
  virtual void NotifyChanging();
  virtual void InsertLineRaw(int index, const std::wstring& text, classlib::TObject* object);
  // Binary search; index is where text is or would go.
  virtual bool LocateSorted(const std::wstring& text, int& index) const;
  virtual void SortAllLines();
  virtual void SortLinesWith(TLineCompare compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  classlib::TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(classlib::TDuplicates policy) { duplicates_ = policy; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool v);

  classlib::TNotifyEvent OnChange;
  classlib::TNotifyEvent OnChanging;

 private:
  struct Item {
    std::wstring text;
    classlib::TObject* object = nullptr;
  };
  void CheckIndex(int index, int limit) const;
  void GrowList();
  void QuickSortLines(int low, int high, TLineCompare compare);

  bool updating_ = false;
  std::vector<Item> items_;  // size() is the capacity
  int count_ = 0;
  int capacity_ = 0;
  bool sorted_ = false;
  classlib::TDuplicates duplicates_ = classlib::dupIgnore;
  bool caseSensitive_ = false;
};

// The class library's 8-bit list with reading and writing in a given code
// page.
class TAnsiStrings : public classlib::TStrings {
  DECLARE_CLASS(TAnsiStrings, classlib::TStrings)
 public:
  virtual void LoadAnsiFromStream(classlib::TStream* stream, UINT codePage) = 0;
  virtual void SaveAnsiToStream(classlib::TStream* stream, UINT codePage) = 0;
};

// A class-library TStrings over a wide list, converting with a code page
// (0: the default code page, read at each call).
class TAnsiStringsForWideStringsAdapter : public TAnsiStrings {
  DECLARE_CLASS(TAnsiStringsForWideStringsAdapter, TAnsiStrings)
 public:
  TAnsiStringsForWideStringsAdapter(TWideStrings* wide, UINT codePage = 0) : wide_(wide), codePage_(codePage) {}

  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  classlib::TObject* GetObject(int index) const override { return wide_->ObjectAt(index); }
  void PutObject(int index, classlib::TObject* obj) override { wide_->AttachObject(index, obj); }
  int GetCount() const override { return wide_->LineCount(); }
  void Clear() override { wide_->RemoveAllLines(); }
  void Delete(int index) override { wide_->RemoveLine(index); }
  void Insert(int index, const std::string& s) override;
  void LoadAnsiFromStream(classlib::TStream* stream, UINT codePage) override;
  void SaveAnsiToStream(classlib::TStream* stream, UINT codePage) override;
  // The code page used (0 given: the default, read at each call); a view
  // may answer another.
  virtual UINT CodePage() const;

 protected:
  void SetUpdateState(bool updating) override;

 private:
  TWideStrings* wide_;
  UINT codePage_;
};

// A wide property kept beside an ANSI one: the wide copy, unless the ANSI
// value was changed directly (then the ANSI value widened).
std::wstring FetchMirroredWide(std::wstring& wideCopy, const std::string& ansiValue);
// Stores a new wide value and gives the ANSI side its conversion.
template <typename Setter>
void PutMirroredWide(const std::wstring& value, std::wstring& wideCopy, const std::string& ansiValue, Setter setAnsi);

template <typename Setter>
void PutMirroredWide(const std::wstring& value, std::wstring& wideCopy, const std::string& ansiValue, Setter setAnsi) {
  if (value == FetchMirroredWide(wideCopy, ansiValue)) return;
  const std::string ansi = WideToString(value);
  // The class library must see a change even when the ANSI text stays.
  if (StringToWide(ansi) != value && ansiValue == ansi) setAnsi(std::string());
  wideCopy = value;
  setAnsi(ansi);
}
