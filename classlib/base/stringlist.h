// 8-bit string lists: the abstract TStrings and the TStringList store.
//
// Text splits at CR LF, CR or LF and joins lines with CR LF (a trailing line
// break on each line). CommaText joins with "," and quotes an item with '"'
// (doubling inner quotes) when it holds a blank, a comma, a quote or a
// control character, or is empty; DelimitedText does the same with
// Delimiter and QuoteChar.
#pragma once
#include <windows.h>
#undef GetObject  // the TStrings member of that name

#include <string>
#include <vector>

#include "classlib/base/component.h"

namespace classlib {

class TStream;

class TStrings : public TPersistent {
  DECLARE_CLASS(TStrings, TPersistent)
 public:
  // The virtual core.
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string& s);
  virtual TObject* GetObject(int index) const { return nullptr; }
  virtual void PutObject(int index, TObject* obj) {}
  virtual int GetCount() const = 0;
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual void Insert(int index, const std::string& s) = 0;

  int Count() const { return GetCount(); }
  std::string Strings(int index) const { return Get(index); }
  std::string operator[](int index) const { return Get(index); }
  TObject* Objects(int index) const { return GetObject(index); }

  virtual int Add(const std::string& s);
  virtual int AddObject(const std::string& s, TObject* obj);
  void InsertObject(int index, const std::string& s, TObject* obj);
  void Append(const std::string& s) { Add(s); }
  virtual void AddStrings(TStrings* strings);
  void Move(int curIndex, int newIndex);
  virtual void Exchange(int index1, int index2);
  // First index of s (case-insensitive by the locale), -1 when absent.
  virtual int IndexOf(const std::string& s) const;
  int IndexOfName(const std::string& name) const;
  int IndexOfObject(TObject* obj) const;
  bool Equals(TStrings* other) const;

  virtual std::string GetText() const;
  virtual void SetText(const std::string& text);
  std::string Text() const { return GetText(); }
  std::string CommaText() const;
  void SetCommaText(const std::string& text);
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& text);
  char Delimiter = ',';
  char QuoteChar = '"';
  char NameValueSeparator = '=';

  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(const std::string& name) const;
  // Sets the value of name; an empty value deletes the line.
  void SetValue(const std::string& name, const std::string& value);

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  void Assign(TPersistent* source) override;
  virtual void LoadFromStream(TStream* stream);
  virtual void SaveToStream(TStream* stream) const;
  void LoadFromFile(const std::wstring& fileName);
  void SaveToFile(const std::wstring& fileName) const;

 protected:
  // Called when the update count goes 0→1 (true) and 1→0 (false).
  virtual void SetUpdateState(bool updating) {}
  // Raises EStringListError with the format and index.
  [[noreturn]] static void Error(const char* format, int index);
  virtual int CompareStrings(const std::string& a, const std::string& b) const;
  void DefineProperties(TFiler* filer) override;

 private:
  void ReadData(TReader* reader);
  void WriteData(TWriter* writer);
  int updateCount_ = 0;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
using TStringListSortCompare = int (*)(TStringList* list, int index1, int index2);

class TStringList : public TStrings {
  DECLARE_CLASS(TStringList, TStrings)
 public:
  TStringList() = default;
  ~TStringList() override;

  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* obj) override;
  int GetCount() const override { return int(items_.size()); }
  void Clear() override;
  void Delete(int index) override;
  void Insert(int index, const std::string& s) override;
  int Add(const std::string& s) override;
  int AddObject(const std::string& s, TObject* obj) override;
  void Exchange(int index1, int index2) override;
  int IndexOf(const std::string& s) const override;

  // Binary search of a sorted list: true and the index when found, else
  // false and the index where s would go.
  virtual bool Find(const std::string& s, int& index) const;
  virtual void Sort();
  void CustomSort(TStringListSortCompare compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates = dupIgnore;
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);
  // The list frees its objects when deleted or cleared (default false).
  bool OwnsObjects = false;

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void Changed();
  virtual void Changing();
  void SetUpdateState(bool updating) override;
  int CompareStrings(const std::string& a, const std::string& b) const override;
  void InsertItem(int index, const std::string& s, TObject* obj);

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  void CheckIndex(int index) const;
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
};

}  // namespace classlib
