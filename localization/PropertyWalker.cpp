// The collector: builds and refreshes the kind lists from the owner's
// published properties, and the list maintenance around it (adjusting,
// validating, dropping and renaming lines).
#include <vector>

#include "classlib/base/updating.h"

#include "classlib/gui/menus.h"
#include "localization/LangDispatcher.h"
#include "localization/PropAccess.h"
#include "localization/TextRoutines.h"
#include "localization/TrLang.h"

using namespace classlib;

namespace {

// The property name each kind collects and the type kinds it accepts.
struct KindProperty {
  // Property name that kinds up to stFonts must match; for the other kinds it is only the name
  // looked up in the excluded properties.
  const char* name;
  TTypeKinds kinds;
};
// Indexed by TStringsType, so the table rows must keep the order of that enum.
KindProperty PropertyOfKind(TStringsType kind) {
  static const KindProperty table[kKindCount] = {
      {"Caption", tkStrings},      {"Hint", tkStrings},        {"DisplayLabel", tkStrings},
      {"Font", KindBit(tkClass)},  {"TStrings", KindBit(tkClass)}, {"Dialog", tkStrings},
      {"Strings", tkStrings},      {"Other", tkStrings},       {"Locales", tkStrings},
      {"Collections", tkStrings},  {"CharSets", tkStrings},    {"ListView_TreeView_Items", tkStrings}};
  return table[kind];
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && AnsiSameText(text.substr(0, prefix.size()), prefix);
}

// Both helpers accept nullptr and answer false for it.
bool Readable(PPropInfo p) { return p && p->HasGetter(); }
bool ReadWrite(PPropInfo p) { return p && p->HasGetter() && p->HasSetter(); }

}  // namespace

// ---------------------------------------------------------------------------
// Exclusions and dropping lines

bool TtrCustomLang::IsPropExcluded(const std::string& componentName, const std::string& propName) const {
  // "Name" is never collected; a smart exclusion names one component's property as
  // "Component.Prop".
  return SameText(propName, "Name") || excludedProperties_->IndexOf(propName) >= 0 ||
         smartExcludeProps_->IndexOf(componentName + "." + propName) >= 0;
}

// Deletes the lines of one component property, searching from the end; outside collections it
// removes only the first match found, while collections lose every indexed line of that property.
void TtrCustomLang::DropPropEntries(TStrings* list, const std::string& componentName, TStringsType kind,
                                    const std::string& propName) {
  std::string prefix;
  // Dotted kinds match "Comp.Prop" plus the delimiter, collections "Comp.Prop[", and the others
  // the bare component name plus the delimiter.
  if (kind == stMultiLines || kind == stOtherStrings) prefix = componentName + "." + propName + langDelim_;
  else if (kind == stCollections) prefix = componentName + "." + propName + "[";
  else prefix = componentName + langDelim_;
  for (int i = list->Count() - 1; i >= 0; --i) {
    if (!StartsWithNoCase(list->Strings(i), prefix)) continue;
    list->Delete(i);
    if (kind != stCollections) return;
  }
}

// Renames an identifier in every kind list, the exclusion lists and the extended items; an empty
// new name does nothing.
void TtrCustomLang::RenameIdentifier(const std::string& oldName, const std::string& newName) {
  if (newName.empty()) return;
  std::string from = oldName, to = newName;
  // The owner's lines are keyed by its class name, so renaming the owner "Form1" to "Main" renames
  // "TForm1" to "TMain".
  if (Owner() && SameText(oldName, Owner()->Name())) from = "T" + oldName, to = "T" + newName;
  auto renameLines = [&](TStrings* list) {
    for (int i = 0; i < list->Count(); ++i) {
      const std::string line = list->Strings(i);
      // The identifier ends at the first dot or delimiter, so "Edit1.Text" and "Edit1" plus the
      // delimiter both compare "Edit1".
      const size_t end = line.find_first_of(std::string(".") + langDelim_);
      // Only lines whose identifier equals from are touched, but every occurrence of from in such
      // a line is replaced.
      if (line.substr(0, end) == from) list->Put(i, ReplaceAllText(line, from, to, false));
    }
  };
  for (int k = 0; k < kKindCount; ++k)
    if (TStrings* list = ListOfKind(TStringsType(k))) renameLines(list);
  renameLines(doNotTranslate_.get());
  renameLines(smartExcludeProps_.get());
  for (int i = 0; i < extended_->Count(); ++i) {
    TtrExtendedItem* item = extended_->Items(i);
    const std::string id = item->Identifier();
    // Extended items keep their property part, so "Old.Caption" becomes "New.Caption".
    if (StartsWithNoCase(id, oldName + ".")) item->SetIdentifier(newName + id.substr(id.find('.')));
  }
}

// ---------------------------------------------------------------------------
// Adjusting and validating

void TtrCustomLang::AdjustKindList(TStrings* list, TStringsType kind) {
  // Moves the lines of missing components, collection items or properties into removed_; dialog
  // captions, strings and locales are left alone.
  if (!list || kind == stDlgsCaptions || kind == stStrings || kind == stLocales) return;
  TComponent* owner = Owner();
  if (!owner) return;
  const std::string cls = owner->ClassName();
  int first = 0;
  // The owner's line leads the list when the owner publishes the property, and the bool gives that
  // one protected line.
  if (kind == stCaptions || kind == stHints) first = HasPropOfClass(owner, PropertyOfKind(kind).name, tkStrings);
  if (kind == stFonts || kind == stCharSets) first = HasPropOfClass(owner, "Font", KindBit(tkClass), "TFont");
  // The lines that stay are gathered and put back once: dropping lines one
  // by one would move the rest of a long list every time.
  const int count = list->Count();
  std::vector<std::string> kept;
  kept.reserve(size_t(count));
  for (int i = 0; i < first && i < count; ++i) kept.push_back(list->Strings(i));
  for (int i = first; i < count; ++i) {
    const std::string line = list->Strings(i);
    const std::string id = FieldOfLine(line, langDelim_, 0);
    // Takes the part before the first dot, or the whole identifier when there is none.
    const std::string componentName = id.substr(0, id.find('.'));
    TComponent* component = SameText(componentName, cls) ? owner : owner->FindComponent(componentName);
    bool stays;
    if (kind == stMultiLines || kind == stOtherStrings) {
      stays = component != nullptr;
    } else if (kind == stCollections) {
      TObject* object = nullptr;
      PPropInfo prop = nullptr;
      const size_t bracket = id.find('[');
      const size_t close = id.find(']', bracket);
      int index = -1;
      // For "Grid.Columns[3].Title" the index is 3 and "Grid.Columns" must resolve to a readable
      // collection with more than three items.
      stays = component && bracket != std::string::npos && close != std::string::npos &&
              TryStrToInt(id.substr(bracket + 1, close - bracket - 1), index) &&
              ResolvePropPath(owner, id.substr(0, bracket), object, prop) && Readable(prop);
      if (stays) {
        auto* collection = As<TCollection>(GetObjectProp(object, prop));
        stays = collection && index >= 0 && index < collection->Count();
      }
    } else {
      // Plain kinds require a child component; a line of the owner past the protected first line
      // is dropped.
      stays = component && component != owner;
    }
    if (!stays) {
      // removed_ lets AddOrRefreshEntry give a dropped line's translations to a renamed
      // identifier.
      if (!removed_) removed_ = std::make_unique<TStringList>();
      removed_->Add(line);
      continue;
    }
    // An assigned action supplies the caption and hint.
    if ((kind == stCaptions || kind == stHints) && !OverrideActionTexts && HasAssignedAction(component)) continue;
    kept.push_back(line);
  }
  // With autoSkipEmpties_, a line whose columns 1 to numOfLanguages_ are all empty is dropped as
  // well.
  if (autoSkipEmpties_)
    std::erase_if(kept, [this](const std::string& line) {
      for (int n = 1; n <= numOfLanguages_; ++n)
        if (!FieldOfLine(line, langDelim_, n).empty()) return false;
      return true;
    });
  // Lines are only ever removed, so an equal count means the list is unchanged and is left
  // untouched.
  if (int(kept.size()) == count) return;
  WhileUpdating(*list, [&] {
    list->Clear();
    for (const std::string& line : kept) list->Add(line);
  });
}

// Deletes lines whose path no longer resolves or whose property has a type kind the kind does not
// accept; each list is walked backwards so that deleting does not skip lines.
void TtrCustomLang::ValidateKindLists() {
  TComponent* owner = Owner();
  if (!owner) return;
  for (TStringsType kind : {stCaptions, stHints, stDisplayLabels, stFonts, stCharSets, stMultiLines, stOtherStrings,
                            stCollections}) {
    TStrings* list = List(kind);
    // Character-set lines name a font, so they are checked as font lines against "Font".
    const TStringsType as = kind == stCharSets ? stFonts : kind;
    for (int i = list->Count() - 1; i >= 0; --i) {
      const std::string id = FieldOfLine(list->Strings(i), langDelim_, 0);
      const bool dotted = as == stMultiLines || as == stOtherStrings || as == stCollections;
      const std::string path = dotted ? id : id + "." + PropertyOfKind(as).name;
      TObject* object = nullptr;
      PPropInfo prop = nullptr;
      bool valid = ResolvePropPath(owner, path, object, prop);
      // Collection lines only need to resolve; their type kinds are not checked.
      if (valid && as != stCollections) valid = (KindBit(prop->Kind()) & PropertyOfKind(as).kinds) != 0;
      if (!valid) list->Delete(i);
    }
  }
}

// ---------------------------------------------------------------------------
// Collecting

namespace {

// The text of language n (from 1) of line; language 1 when that is empty.
std::string ColumnOrFirst(const std::string& line, char delim, int n) {
  std::string text = FieldOfLine(line, delim, n);
  return text.empty() ? FieldOfLine(line, delim, 1) : text;
}

}  // namespace

// Keeps, refreshes or adds the line of one identifier (GatherKindEntries
// steps 3 to 5); true when a new line was made.
static bool AddOrRefreshEntry(TtrCustomLang* lang, TStrings* list, const std::string& id, const std::string& text,
                              bool designing) {
  // Refreshes the active column of an existing line only while designing, and only when it differs
  // and is non-empty or the active language is 1, so an untranslated column stays empty.
  const char delim = lang->LangDelim();
  const int active = lang->ActiveLanguage();
  for (int i = 0; i < list->Count(); ++i) {
    const std::string line = list->Strings(i);
    if (!StartsWithNoCase(line, id + delim)) continue;
    const std::string old = FieldOfLine(line, delim, active);
    if (designing && old != text && (!old.empty() || active == 1)) lang->StoreEntryText(list, text, active, id);
    return false;
  }
  // A removed line whose text matches is reused under the new identifier, keeping every language
  // column after the first delimiter.
  if (TStrings* removed = lang->RemovedLines()) {
    for (int i = 0; i < removed->Count(); ++i) {
      const std::string line = removed->Strings(i);
      if (ColumnOrFirst(line, delim, active) != text) continue;
      list->Add(id + delim + line.substr(line.find(delim) + 1));
      return true;
    }
  }
  if (lang->AutoSkipEmpties() && text.empty()) return false;
  // The text lands in column 1 and the appended delimiters leave the other columns empty.
  list->Add(id + delim + text + std::string(lang->NumOfLanguages(), delim));
  return true;
}

// Walks the owner's components, plus the owner itself for other strings, under its class name, and
// feeds each readable and writable property of the kind to AddOrRefreshEntry; excluded properties
// lose their lines.
void TtrCustomLang::GatherKindEntries(TStrings* list, TStringsType kind) {
  TComponent* owner = Owner();
  if (!owner || !list) return;
  const std::string cls = owner->ClassName();
  std::vector<TComponent*> walk;
  if (kind == stOtherStrings) walk.push_back(owner);
  for (TComponent* c : owner->ComponentList()) walk.push_back(c);
  const KindProperty kp = PropertyOfKind(kind);

  for (TComponent* component : walk) {
    // The translation components themselves are never collected.
    if (component->Is<TtrCustomLang>() || component->Is<TtrLangDispatcher>()) continue;
    const std::string name = component == owner ? cls : component->Name();
    if (name.empty() || doNotTranslate_->IndexOf(name) >= 0) continue;
    if (kind == stMultiLines && SameText(component->ClassName(), "TFormStorage")) continue;

    // Collections are gathered in their own loop below, so this loop gets an empty list for them.
    for (PPropInfo prop : kind == stCollections ? std::vector<PPropInfo>() : GetPropList(component, kp.kinds)) {
      const std::string& propName = prop->Name;
      if (SameText(propName, "Name")) continue;
      // Captions, hints, display labels and fonts come first in TStringsType, so "kind <= stFonts"
      // restricts those four kinds to the one property the table names.
      if (kind <= stFonts && !SameText(propName, kp.name)) continue;
      // These three belong to their own kinds and are not collected again as other strings.
      if (kind == stOtherStrings &&
          (SameText(propName, "Caption") || SameText(propName, "Hint") || SameText(propName, "DisplayLabel")))
        continue;
      if (IsPropExcluded(name, propName)) {
        DropPropEntries(list, name, kind, propName);
        continue;
      }
      if (!ReadWrite(prop)) continue;

      switch (kind) {
        case stCaptions:
        case stHints:
        case stDisplayLabels: {
          const std::string text = ReadPropText(component, prop, charset_);
          // A menu item captioned "-" is a separator and gets no line.
          if (kind == stCaptions && text == "-" && component->Is<TMenuItem>()) break;
          if (kind != stDisplayLabels && !OverrideActionTexts && HasAssignedAction(component)) break;
          AddOrRefreshEntry(this, list, name, text, Designing());
          break;
        }
        case stFonts: {
          if (!SameText(prop->PropType->Name, "TFont")) break;
          // A font that follows its parent gets no line, and any font and character-set lines it
          // had are dropped.
          if (ParentFontOn(component)) {
            DropPropEntries(list, name, stFonts, propName);
            DropPropEntries(CharSets(), name, stCharSets, propName);
            break;
          }
          // A character-set line is added only when the font line is new, and it is never
          // refreshed later.
          if (AddOrRefreshEntry(this, list, name, FontNameOf(component), Designing()) &&
              !IsPropExcluded(name, "Charset"))
            AddOrRefreshEntry(this, CharSets(), name, NameOfCharset(FontCharsetOf(component)), false);
          break;
        }
        case stMultiLines: {
          auto* strings = As<TStrings>(GetObjectProp(component, prop));
          const std::string& typeName = prop->PropType->Name;
          if (!strings && !SameText(typeName, "TStrings") && !IsListClassName(typeName)) break;
          if (!strings) break;
          // Multi-line lists are kept as one comma text per line.
          AddOrRefreshEntry(this, list, name + "." + propName, strings->CommaText(), Designing());
          break;
        }
        case stOtherStrings:
          AddOrRefreshEntry(this, list, name + "." + propName, ReadPropText(component, prop, charset_), Designing());
          break;
        default: break;
      }
    }

    if (kind == stCollections) {
      for (PPropInfo prop : GetPropList(component, KindBit(tkClass))) {
        if (!Readable(prop)) continue;
        auto* collection = As<TCollection>(GetObjectProp(component, prop));
        if (!collection) continue;
        if (IsPropExcluded(name, prop->Name)) {
          DropPropEntries(list, name, stCollections, prop->Name);
          continue;
        }
        for (int i = 0; i < collection->Count(); ++i) {
          TCollectionItem* item = collection->Items(i);
          for (PPropInfo itemProp : GetPropList(item, tkStrings)) {
            if (!ReadWrite(itemProp) || IsPropExcluded(name, itemProp->Name)) continue;
            // Builds identifiers such as "Grid.Columns[0].Title", which ResolvePropPath can
            // follow.
            const std::string id = Format("%s.%s[%d].%s", {name, prop->Name, i, itemProp->Name});
            AddOrRefreshEntry(this, list, id, ReadPropText(item, itemProp, charset_), Designing());
          }
        }
      }
    }
  }
}

// Collects string lists of a component's published "Properties" object as
// "Component.Properties.Prop" lines of the multi-line kind.
void TtrCustomLang::GatherPropertiesSubObjects(TStrings* list) {
  if (excludedProperties_->IndexOf("Properties") >= 0) return;
  for (TComponent* component : Owner()->ComponentList()) {
    const std::string name = component->Name();
    if (component->Is<TtrCustomLang>() || doNotTranslate_->IndexOf(name) >= 0) continue;
    PPropInfo props = PublishedProp(component, "Properties", KindBit(tkClass));
    TObject* sub = Readable(props) ? GetObjectProp(component, props) : nullptr;
    if (!sub) continue;
    for (PPropInfo prop : GetPropList(sub, KindBit(tkClass))) {
      auto* strings = Readable(prop) ? As<TStrings>(GetObjectProp(sub, prop)) : nullptr;
      if (!strings || !ReadWrite(prop)) continue;
      const std::string propName = "Properties." + prop->Name;
      if (IsPropExcluded(name, propName)) {
        DropPropEntries(list, name, stMultiLines, propName);
        continue;
      }
      AddOrRefreshEntry(this, list, name + "." + propName, strings->CommaText(), Designing());
    }
  }
}

// The form's own caption, hint and font lead their lists.
void TtrCustomLang::GatherOwnerLines() {
  // Keeps each of the owner's caption, hint, font and character-set lines first in its list, keyed
  // by the class name.
  TComponent* owner = Owner();
  const std::string cls = owner->ClassName();
  const bool untranslated = doNotTranslate_->IndexOf(cls) >= 0;
  struct OwnLine {
    TStringsType kind;
    const char* prop;
    bool published;
    std::string text;
  };
  const bool hasFont = HasPropOfClass(owner, "Font", KindBit(tkClass), "TFont");
  std::vector<OwnLine> own = {
      {stCaptions, "Caption", HasPropOfClass(owner, "Caption", tkStrings), ReadPropTextByName(owner, "Caption", charset_)},
      {stHints, "Hint", HasPropOfClass(owner, "Hint", tkStrings), ReadPropTextByName(owner, "Hint", charset_)},
      {stFonts, "Font", hasFont, FontNameOf(owner)}};
  // The character-set line uses "Font" as its property, so excluding "Font" excludes it too.
  if (hasFont && !IsPropExcluded(cls, "Charset")) own.push_back({stCharSets, "Font", true, NameOfCharset(FontCharsetOf(owner))});

  for (const OwnLine& o : own) {
    TStrings* list = List(o.kind);
    if (untranslated || !o.published) continue;
    const bool excluded = excludedProperties_->IndexOf(o.prop) >= 0 ||
                          smartExcludeProps_->IndexOf(cls + "." + o.prop) >= 0;
    if (excluded) {
      // An excluded property drops only a leading line that already carries the class name.
      if (list->Count() && AnsiSameText(FieldOfLine(list->Strings(0), langDelim_, 0), cls)) list->Delete(0);
      continue;
    }
    if (autoSkipEmpties_ && o.text.empty()) continue;
    // A leading line keyed by the owner's name, or keyed by another name whose column 1 equals the
    // current text, is taken over by rewriting its key to the class name.
    if (list->Count()) {
      std::string line = list->Strings(0);
      std::string id = FieldOfLine(line, langDelim_, 0);
      const std::string first = FieldOfLine(line, langDelim_, 1);
      const bool foreign = !AnsiSameText(id, cls) && !AnsiSameText(id, owner->Name());
      if ((foreign && !first.empty() && first == o.text) || AnsiSameText(id, owner->Name())) {
        line = cls + line.substr(id.size());
        list->Put(0, line);
        id = cls;
      }
    }
    // Without a leading class line, a new one is inserted at the top with the text in column 1.
    if (list->Count() == 0 || !AnsiSameText(FieldOfLine(list->Strings(0), langDelim_, 0), cls)) {
      list->Insert(0, cls + langDelim_ + o.text + std::string(numOfLanguages_, langDelim_));
      continue;
    }
    // Only the active column is updated, through StoreEntryText.
    if (FieldOfLine(list->Strings(0), langDelim_, activeLanguage_) != o.text)
      StoreEntryText(list, o.text, activeLanguage_, cls);
  }
}

// Runs in a fixed order: owner lines, then per kind adjust and gather, then validation and
// extended translations; exceptions are not raised meanwhile, and DoRaiseExceptions is restored at
// the end.
void TtrCustomLang::CollectTexts() {
  if (!Owner()) return;
  const bool savedRaise = DoRaiseExceptions;
  DoRaiseExceptions = false;
  // A step that fails leaves every list as it was before that step.
  auto guarded = [this](const std::function<void()>& step) {
    // Every list is copied before the step, so a failing step rolls all of them back.
    std::array<TStringList, kKindCount> saved;
    for (int k = 0; k < kKindCount; ++k) saved[k].Assign(lists_[k].get());
    try {
      step();
    } catch (const Exception&) {
      for (int k = 0; k < kKindCount; ++k) lists_[k]->Assign(&saved[k]);
    }
  };
  guarded([this] { GatherOwnerLines(); });
  removed_ = std::make_unique<TStringList>();
  for (TStringsType kind : {stCaptions, stHints, stDisplayLabels, stFonts, stMultiLines, stOtherStrings, stCollections}) {
    if (excludedProperties_->IndexOf(PropertyOfKind(kind).name) >= 0) continue;
    if (kind == stFonts && noFonts_) continue;
    guarded([this, kind] {
      AdjustKindList(List(kind), kind);
      if (kind == stFonts) AdjustKindList(CharSets(), stCharSets);
      GatherKindEntries(List(kind), kind);
      if (kind == stMultiLines) GatherPropertiesSubObjects(List(kind));
    });
    // removed_ is cleared after each kind, so dropped lines are reused only within the same kind.
    removed_->Clear();
  }
  guarded([this] {
    ValidateKindLists();
    RefreshExtendedTranslations();
  });
  removed_.reset();
  DoRaiseExceptions = savedRaise;
}
