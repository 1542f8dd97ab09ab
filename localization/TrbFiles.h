// Binary translation files (.trb): for each form a complete stored
// translation component in the component stream format, behind a header and
// a directory (integers little-endian):
//   "TRB file: TtrLang binary translation data" and a zero byte (42 bytes),
//   record count (16-bit), fixed-languages text length L (16-bit) and L
//   bytes (one name a line), then per record: name length N (16-bit), N
//   bytes of the form class name, record offset (32-bit, from the file
//   start); the records are component streams of a registered TtrCustomLang
//   descendant.
// The program has no writer of this format.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "classlib/base/classes.h"

class TtrCustomLang;

class TTRBFileManager : public classlib::TPersistent {
  DECLARE_CLASS(TTRBFileManager, classlib::TPersistent)
 public:
  TTRBFileManager();
  ~TTRBFileManager() override;

  // The header the reader expects, zero byte included.
  static const std::string& HeaderText();

  // Reads the record of formClass into lang. A wrong header raises
  // Exception "Unrecognized stream format!"; an offset or length outside the
  // stream raises Exception "Corrupt binary translation file: ..." before
  // anything of lang changes. A file without that record changes nothing.
  void ReadTrbRecord(TtrCustomLang* lang, const std::string& formClass, classlib::TStream* stream);
  // Opens path for reading (deny none) and reads the record.
  void OpenTrbFile(TtrCustomLang* lang, const std::string& formClass, const std::wstring& path);

  classlib::TStrings* FixedLanguages() const { return fixedLanguages_.get(); }
  classlib::TStrings* OwnerNames() const { return ownerNames_.get(); }
  // The components read from records, one per form class (the last record
  // read of it), owned by the reader.
  const std::vector<std::unique_ptr<classlib::TComponent>>& LoadedComponents() const { return loaded_; }
  // Copies header, fixed languages and owner names, and deep-copies the
  // loaded components.
  void Assign(classlib::TPersistent* source) override;

 private:
  std::string header_;
  std::unique_ptr<classlib::TStringList> fixedLanguages_, ownerNames_;
  std::vector<std::unique_ptr<classlib::TComponent>> loaded_;
};
