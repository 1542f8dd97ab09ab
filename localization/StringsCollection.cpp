/*
 * Keeps the translation engine's string tables sorted and answers look-ups against them.
 * TtrSortCollection runs an in-place quicksort that reorders items only through the virtual
 * ExchangeItems. TtrStringsCollection overrides that exchange to swap the items' names and texts
 * instead of moving the items themselves. LoadEntries parses delimited entry lines into items and
 * then sorts them on one column. Sort records that column in sortColumn_, and ValueOfName and
 * TranslateText read it to choose between a binary Search and a linear scan. Both the sort and
 * every search compare through CompareItemKey, so the searches see the same order the sort
 * produced.
 */
#include "localization/StringsCollection.h"

#include "classlib/base/sysutils.h"
#include "classlib/base/updating.h"
#include "localization/LangContext.h"
#include "localization/TestMode.h"
#include "localization/TextRoutines.h"

using namespace classlib;

// ---------------------------------------------------------------------------
// TtrSortCollection

void TtrSortCollection::QuickSort(int lo, int hi, const TItemCompare& compare) {
  // Only the left part is handled by recursion; the right part is taken by the next turn of this
  // loop once lo moves to i.
  while (lo < hi) {
    // The pivot is kept as an item pointer, not as a copy of its text, so it has to be re-aimed
    // after any exchange that touches it.
    TCollectionItem* pivot = Items(lo + (hi - lo) / 2);
    int i = lo, j = hi;
    do {
      while (compare(Items(i), pivot) < 0) ++i;
      while (compare(Items(j), pivot) > 0) --j;
      // When i and j meet on one item, that item is "exchanged" with itself, which changes
      // nothing, and both indices still step past it, so the do-loop ends.
      if (i <= j) {
        // The pivot is the one text the partition compares with, wherever
        // the exchange puts it.
        TCollectionItem* first = Items(i);
        TCollectionItem* second = Items(j);
        // In the overriding ExchangeItems the items keep their places and swap contents, so the
        // pivot's text moves to the other index. Re-pointing pivot there keeps every later
        // comparison against the same text. In the base exchange, Items(j) is the pivot object
        // itself, so the pointer does not change.
        ExchangeItems(i, j);
        if (pivot == first) pivot = Items(j);
        else if (pivot == second) pivot = Items(i);
        ++i;
        --j;
      }
    } while (i <= j);
    // Only the left part needs a recursive call when j has stayed above lo; a left part with a
    // single item is already in order.
    if (lo < j) QuickSort(lo, j, compare);
    lo = i;
  }
}

// Both pointers are read before either move. The first SetIndex shifts the items between the two
// indices, but the second move still finds the right object and restores their order.
void TtrSortCollection::ExchangeItems(int index1, int index2) {
  if (index1 == index2) return;
  TCollectionItem* first = Items(index1);
  TCollectionItem* second = Items(index2);
  first->SetIndex(index2);
  second->SetIndex(index1);
}

// ---------------------------------------------------------------------------
// TtrStringsCollectionItem

std::string TtrStringsCollectionItem::Value(int language) const {
  // Languages are numbered from 1 and Values from 0. A language of 0 or below, or one past the
  // stored texts, gives the empty text.
  return language >= 1 && language <= Values.Count() ? Values.Get(language - 1) : std::string();
}

// ---------------------------------------------------------------------------
// TtrStringsCollection

int CompareItemKey(const TtrStringsCollectionItem* item, const std::string& key, int column) {
  // A missing language text compares as the empty string, so items lacking that column sort
  // together at the front.
  return column == 0 ? AnsiCompareText(item->Name, key) : AnsiCompareStr(item->Value(column), key);
}

// owner_ is returned by GetOwner and is the component whose language context TranslateText asks
// for the test mode.
TtrStringsCollection::TtrStringsCollection(TComponent* owner)
    : TtrSortCollection(TtrStringsCollectionItem::ClassInfo()), owner_(owner) {}

TtrStringsCollectionItem* TtrStringsCollection::Add() {
  return static_cast<TtrStringsCollectionItem*>(TCollection::Add());
}

TtrStringsCollectionItem* TtrStringsCollection::Items(int index) const {
  return static_cast<TtrStringsCollectionItem*>(TCollection::Items(index));
}

void TtrStringsCollection::ExchangeItems(int index1, int index2) {
  if (index1 == index2) return;
  TtrStringsCollectionItem* first = Items(index1);
  TtrStringsCollectionItem* second = Items(index2);
  // Only the contents change places; the item objects and their indices stay put. The texts go
  // through a temporary list because TStringList is swapped here by Assign, not by std::swap.
  std::swap(first->Name, second->Name);
  TStringList values;
  values.Assign(&first->Values);
  first->Values.Assign(&second->Values);
  second->Values.Assign(&values);
}

void TtrStringsCollection::Sort(int column) {
  // The column is recorded even when the collection is empty, so later look-ups still choose the
  // search that fits it.
  sortColumn_ = column;
  if (Count() < 1) return;
  // The whole sort runs inside one update bracket, so the many exchanges do not report a change
  // one by one.
  WhileUpdating(*this, [&] {
    // The second argument, which QuickSort always passes as the pivot, supplies the key text. That
    // reuses the same CompareItemKey that Search applies to a key.
    QuickSort(0, Count() - 1, [column](TCollectionItem* a, TCollectionItem* b) {
      const auto* key = static_cast<TtrStringsCollectionItem*>(b);
      return CompareItemKey(static_cast<TtrStringsCollectionItem*>(a), column == 0 ? key->Name : key->Value(column),
                            column);
    });
  });
}

void TtrStringsCollection::LoadEntries(TStrings* lines, char delimiter, int column) {
  WhileUpdating(*this, [&] {
    // Earlier items are discarded; the collection holds only the given lines afterwards.
    Clear();
    for (int i = 0; i < lines->Count(); ++i) {
      const std::string line = lines->Get(i);
      if (line.empty()) continue;
      TtrStringsCollectionItem* item = Add();
      // With '|' as delimiter, the line "ID|a|b|" gives the name "ID" and the texts "a" and "b".
      // The line "ID||b|" gives an empty text for language 1.
      item->Name = FieldOfLine(line, delimiter, 0);
      // Texts follow the identifier's delimiter; a trailing delimiter ends
      // the last text and starts none.
      size_t start = item->Name.size() + 1;
      while (start < line.size()) {
        size_t end = line.find(delimiter, start);
        if (end == std::string::npos) end = line.size();
        item->Values.Add(line.substr(start, end - start));
        start = end + 1;
      }
    }
  });
  // The sort runs after the bracket has closed, inside its own bracket.
  Sort(column);
}

// This is a linear scan, used when the items are not in name order.
int TtrStringsCollection::NameIndex(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiCompareText(Items(i)->Name, name) == 0) return i;
  return -1;
}

int TtrStringsCollection::Search(const std::string& key, int column) const {
  int lo = 0, hi = Count() - 1, found = -1;
  // The search does not stop at the first equal item. It keeps narrowing to the left, so among
  // equal keys it returns the lowest index. Keys a, b, b, c searched for b return index 1.
  while (lo <= hi) {  // compare before stopping: one item is searched too
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareItemKey(Items(mid), key, column);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) found = mid;
      hi = mid - 1;
    }
  }
  return found;
}

std::string TtrStringsCollection::ValueOfName(const std::string& name, int language) const {
  // A collection sorted on a language column is scanned instead.
  const int index = sortColumn_ == 0 ? Search(name, 0) : NameIndex(name);
  return index < 0 ? std::string() : Items(index)->Value(language);
}

std::string TtrStringsCollection::TranslateText(const std::string& text, int language) const {
  // A collection in name order cannot be searched by text, so the text is returned untranslated.
  if (sortColumn_ < 1) return text;
  const int index = Search(text, sortColumn_);
  if (index < 0) return text;
  const TtrStringsCollectionItem* item = Items(index);
  std::string result = item->Value(language);
  // The test-mode fallback applies only to an empty result for languages after the first, and only
  // while the owner's context reports an active test mode. It transforms the item's language-1
  // text.
  if (result.empty() && language > 1)
    if (const ItrLangContext* context = LangContextOf(owner_))
      if (const TTestModeInfo* testMode = context->ActiveTestMode()) result = TestModeText(*testMode, item->Value(1));
  return result;
}
