// The localisation library's own ini files: TCustomIniFile with the typed
// readers and writers, and TMemIniFile, which parses the whole file into
// memory when it is created and writes it back only on FlushIniFile.
// Texts are 8-bit (ANSI code page) throughout.
//
// Section names and keys compare like the class library's string lists: the
// locale comparison ignoring case (AnsiCompareText). Both lists are kept
// sorted by it, so a written file lists its sections, and the keys of each
// section, in that order; every look-up searches with the same comparison.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "classlib/base/component.h"
#include "classlib/base/stringlist.h"
#include "classlib/base/sysutils.h"

class TCustomIniFile : public classlib::TObject {
  DECLARE_CLASS(TCustomIniFile, classlib::TObject)
 public:
  explicit TCustomIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  const std::string& FileName() const { return fileName_; }

  virtual std::string FetchString(const std::string& section, const std::string& key, const std::string& def) = 0;
  virtual void StoreString(const std::string& section, const std::string& key, const std::string& value) = 0;
  // Decimal, "$" hexadecimal or "0x" hexadecimal; anything else (and a
  // missing key) gives def.
  virtual int32_t FetchInteger(const std::string& section, const std::string& key, int32_t def);
  virtual void StoreInteger(const std::string& section, const std::string& key, int32_t value);
  // True when the stored integer is not 0; "True" and "False" are not
  // integers and give def.
  virtual bool FetchBool(const std::string& section, const std::string& key, bool def);
  virtual void StoreBool(const std::string& section, const std::string& key, bool value);
  // Locale texts of the class library; an empty or unconvertible text gives def.
  virtual classlib::TDateTime FetchDate(const std::string& section, const std::string& key, classlib::TDateTime def);
  virtual classlib::TDateTime FetchDateTime(const std::string& section, const std::string& key,
                                            classlib::TDateTime def);
  virtual double FetchFloat(const std::string& section, const std::string& key, double def);
  virtual classlib::TDateTime FetchTime(const std::string& section, const std::string& key, classlib::TDateTime def);
  virtual void StoreDate(const std::string& section, const std::string& key, classlib::TDateTime value);
  virtual void StoreDateTime(const std::string& section, const std::string& key, classlib::TDateTime value);
  virtual void StoreFloat(const std::string& section, const std::string& key, double value);
  virtual void StoreTime(const std::string& section, const std::string& key, classlib::TDateTime value);
  // Clears target and adds the section's key names in stored order.
  virtual void ListSectionKeys(const std::string& section, classlib::TStrings* target) = 0;
  virtual void ListSections(classlib::TStrings* target) = 0;
  // Clears target and adds the section's values in the order of
  // ListSectionKeys: item n of one list belongs to item n of the other.
  virtual void ListSectionValues(const std::string& section, classlib::TStrings* target) = 0;
  virtual void DropSection(const std::string& section) = 0;
  virtual void DropKey(const std::string& section, const std::string& key) = 0;
  virtual void FlushIniFile() = 0;

  // True when the section exists and holds at least one key.
  bool HasSection(const std::string& section);

 private:
  std::string fileName_;
};

// The value of one key.
class TMemIniValue : public classlib::TObject {
  DECLARE_CLASS(TMemIniValue, classlib::TObject)
 public:
  explicit TMemIniValue(std::string value) : Value(std::move(value)) {}
  std::string Value;
};

// One section: its keys, sorted and compared ignoring case, repetitions
// kept. A key added goes in front of the keys that compare equal to it, and
// look-ups take the first of them, so the newest of repeated keys wins.
class TMemIniEntry : public classlib::TPersistent {
  DECLARE_CLASS(TMemIniEntry, classlib::TPersistent)
 public:
  TMemIniEntry();

  int Count() const { return keys_.Count(); }
  std::string Key(int index) const { return keys_.Get(index); }
  std::string Value(int index) const;
  // key + "=" + value.
  std::string Line(int index) const;
  // Index of the first key equal to key, -1 when there is none.
  int IndexOfKey(const std::string& key) const;
  void Delete(int index) { keys_.Delete(index); }
  // Splits at the first "=": the text before it is the key, the rest the
  // value; a line without "=" is a key with an empty value.
  void AddLine(const std::string& line);
  // AddLine for each line, in order, into an empty section.
  void AddLines(const std::vector<std::string>& lines);
  void Clear() { keys_.Clear(); }
  // From a string list: clears, then adds every line.
  void Assign(classlib::TPersistent* source) override;

 private:
  classlib::TStringList keys_;  // objects: the owned TMemIniValue of each key
};

class TMemIniFile : public TCustomIniFile {
  DECLARE_CLASS(TMemIniFile, TCustomIniFile)
 public:
  // Loads the file when the name is not empty and the file exists (lines end
  // at CR LF, CR or LF); otherwise the store starts empty. A file that exists
  // but cannot be read raises the class library's file-open error.
  explicit TMemIniFile(const std::string& fileName);
  // Never writes the file.
  ~TMemIniFile() override = default;

  // Replaces the whole content by the parse of lines. "[name]" opens a
  // section (blanks inside the brackets belong to the name); a header that
  // repeats an earlier name, ignoring case, continues that section, so the
  // lines after it are kept. Empty lines, lines starting with ";" and lines
  // before the first header are skipped.
  void LoadIniLines(classlib::TStrings* lines);
  // Appends the content: per section "[name]", key=value lines, one empty line.
  void SaveIniLines(classlib::TStrings* lines);

  std::string FetchString(const std::string& section, const std::string& key, const std::string& def) override;
  // Replaces the key's first line, or adds it; a key holding "=" is cut
  // there and the rest joins the value.
  void StoreString(const std::string& section, const std::string& key, const std::string& value) override;
  void ListSectionKeys(const std::string& section, classlib::TStrings* target) override;
  // The names in sorted order; the target's item objects are the sections,
  // which stay owned by the store.
  void ListSections(classlib::TStrings* target) override;
  void ListSectionValues(const std::string& section, classlib::TStrings* target) override;
  void DropSection(const std::string& section) override;
  // Deletes the key's first line; nothing at all when the section is missing.
  void DropKey(const std::string& section, const std::string& key) override;
  // Writes every line with CR LF to the file named at creation (created or
  // truncated); the class library's file-creation error reaches the caller.
  void FlushIniFile() override;

  // Set by loading and by every change, cleared by FlushIniFile.
  bool Modified() const { return modified_; }

 private:
  TMemIniEntry* FindEntry(const std::string& section) const;
  TMemIniEntry* AddSection(const std::string& section);

  classlib::TStringList sections_;  // objects: the owned TMemIniEntry of each section
  std::string writeName_;
  bool modified_ = false;
};
