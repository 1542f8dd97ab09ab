// String collections of the translation engine: sorted tables of registered
// strings with one text per language, for fast look-ups by name (the
// Strings kind) or by the text of one language (resource strings).
//
// Comparison: names compare with the class library's AnsiCompareText and
// language texts with AnsiCompareStr, that is CompareStringA in the user's
// default locale (word sort), ignoring case for names and not for texts.
// These are the comparisons of the class library's string lists, which hold
// the same identifiers and texts in the kind lists and the ini store of the
// language files. One function (CompareItemKey) serves the sort and every
// binary search: a search that weighed characters otherwise than the sort
// (byte order puts "-", "+" and "." of keys like "Columns-0+" before the
// letters, word sort weighs hyphens apart) would walk past items that are
// there.
#pragma once
#include <functional>
#include <string>

#include "classlib/base/collection.h"
#include "classlib/base/stringlist.h"

class TtrSortCollection : public classlib::TCollection {
  DECLARE_CLASS(TtrSortCollection, classlib::TCollection)
 public:
  using TItemCompare = std::function<int(classlib::TCollectionItem* a, classlib::TCollectionItem* b)>;
  using TCollection::TCollection;

  // Quicksort of the items lo..hi (pivot: the middle item), exchanging
  // items with ExchangeItems.
  virtual void QuickSort(int lo, int hi, const TItemCompare& compare);
  // Moves the item at index1 to index2, then the former item at index2 to
  // index1: the two change places and the items between keep their order.
  virtual void ExchangeItems(int index1, int index2);
};

class TtrStringsCollectionItem : public classlib::TCollectionItem {
  DECLARE_CLASS(TtrStringsCollectionItem, classlib::TCollectionItem)
 public:
  explicit TtrStringsCollectionItem(classlib::TCollection* collection) : TCollectionItem(collection) {}

  std::string Name;
  // One text per language: item 0 is language 1.
  classlib::TStringList Values;
  // The text of language n (from 1); empty when the item has none.
  std::string Value(int language) const;
};

class TtrStringsCollection : public TtrSortCollection {
  DECLARE_CLASS(TtrStringsCollection, TtrSortCollection)
 public:
  // owner: the translation component (the collection's owner).
  explicit TtrStringsCollection(classlib::TComponent* owner);

  TtrStringsCollectionItem* Add();
  TtrStringsCollectionItem* Items(int index) const;
  // The two items exchange their names and texts: the same order as moving
  // them, without moving every item between (a sort of a long list stays
  // n log n).
  void ExchangeItems(int index1, int index2) override;

  // 0: sorted by name; n > 0: sorted by the text of language n.
  int SortColumn() const { return sortColumn_; }
  // Sorts on column (0 = by name) inside one update bracket; nothing
  // happens to an empty collection.
  void Sort(int column);
  void Sort() { Sort(sortColumn_); }

  // Refills the collection from entry lines (identifier, delimiter, then
  // one text per language, each followed by the delimiter) and sorts it on
  // column. Empty lines are skipped.
  void LoadEntries(classlib::TStrings* lines, char delimiter, int column);

  // Index of the first item whose name equals name ignoring case, scanning
  // from 0; -1 when none.
  int NameIndex(const std::string& name) const;
  // The text of language n of the first item of that name (ignoring case),
  // found by binary search when the collection is sorted by name; empty
  // when there is none.
  std::string ValueOfName(const std::string& name, int language) const;
  // In a collection sorted on a language column: the text of language n of
  // the item whose sort-column text equals text (case-sensitive). An empty
  // text, while the owner's test mode is active and n > 1, becomes the
  // test-mode form of the item's first language. A text no item holds comes
  // back unchanged.
  std::string TranslateText(const std::string& text, int language) const;

 protected:
  classlib::TPersistent* GetOwner() override { return owner_; }

 private:
  // Index of the first item whose column text equals key, -1 when none.
  int Search(const std::string& key, int column) const;

  classlib::TComponent* owner_;
  int sortColumn_ = 0;
};

// The one comparison of an item's column text (0: the name) with a key.
int CompareItemKey(const TtrStringsCollectionItem* item, const std::string& key, int column);
