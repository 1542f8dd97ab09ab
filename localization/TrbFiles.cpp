// The .trb reader and the translation component's binary-file operations.
#include "localization/TrbFiles.h"

#include <windows.h>

#include "localization/LangDispatcher.h"
#include "localization/TrLang.h"

using namespace classlib;

namespace {

// Every structural error in a .trb file is raised as an Exception with this prefix.
[[noreturn]] void Corrupt(const std::string& what) { throw Exception("Corrupt binary translation file: " + what); }

// Reads exactly count bytes at the position or raises the corrupt-file error.
void ReadExactly(TStream* stream, void* buffer, int64_t count, const char* what) {
  // A negative count, or one larger than the bytes left after the position, is rejected before
  // anything is read.
  if (count < 0 || stream->Size() - stream->Position() < count) Corrupt(std::string(what) + " runs past the end");
  if (count > 0) stream->ReadBuffer(buffer, int32_t(count));
}

uint16_t ReadWord(TStream* stream, const char* what) {
  uint8_t b[2];
  ReadExactly(stream, b, 2, what);
  // Little-endian: the bytes 0x34 0x12 give 0x1234.
  return uint16_t(b[0] | b[1] << 8);
}

uint32_t ReadDword(TStream* stream, const char* what) {
  uint8_t b[4];
  ReadExactly(stream, b, 4, what);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

std::string ReadText(TStream* stream, int64_t count, const char* what) {
  // The buffer is capped at the stream size, so a huge count in a damaged file is rejected by
  // ReadExactly without first allocating that much.
  std::string text(size_t(std::max<int64_t>(0, std::min(count, stream->Size()))), '\0');
  ReadExactly(stream, text.data(), count, what);
  return text;
}

// Clears the binary-load flag of each component when the scope ends.
class BinaryLoadScope {
 public:
  // While the scope lives, TranslateOwner returns at once for these components. The destructor
  // clears the flag even when the load throws.
  BinaryLoadScope(std::initializer_list<TtrCustomLang*> langs) : langs_(langs) {
    for (TtrCustomLang* lang : langs_) lang->BinaryLoading = true;
  }
  ~BinaryLoadScope() {
    for (TtrCustomLang* lang : langs_) lang->BinaryLoading = false;
  }

 private:
  std::vector<TtrCustomLang*> langs_;
};

}  // namespace

const std::string& TTRBFileManager::HeaderText() {
  // The terminating NUL byte is part of the header, so header_.size() counts it.
  static const std::string header = std::string("TRB file: TtrLang binary translation data") + '\0';
  return header;
}

TTRBFileManager::TTRBFileManager()
    : header_(HeaderText()), fixedLanguages_(std::make_unique<TStringList>()),
      ownerNames_(std::make_unique<TStringList>()) {
  // Fixed language names are kept sorted, and a repeated name is dropped.
  fixedLanguages_->SetSorted(true);
  fixedLanguages_->Duplicates = dupIgnore;
}

TTRBFileManager::~TTRBFileManager() = default;

// Layout: the header, a word with the record count, a word giving the fixed-languages length and
// then that text, then for each record a word name length, the name and a dword offset. Only the
// record named formClass is loaded; with no match nothing changes.
void TTRBFileManager::ReadTrbRecord(TtrCustomLang* lang, const std::string& formClass, TStream* stream) {
  stream->SetPosition(0);
  const int64_t size = stream->Size();
  std::string text;
  // The header is read byte by byte up to its length or a NUL, as long as two bytes remain for the
  // record count.
  while (text.size() < header_.size() && size - stream->Position() >= 2) {
    char c = 0;
    stream->ReadBuffer(&c, 1);
    text += c;
    if (c == '\0') break;
  }
  if (text != header_) throw Exception("Unrecognized stream format!");

  const int count = ReadWord(stream, "the record count");
  // A file of the header and no records ends here: there is nothing to load.
  if (count == 0 && size - stream->Position() < 2) return;
  const int fixedLength = ReadWord(stream, "the fixed-languages length");
  if (fixedLength > 0) fixedLanguages_->SetText(ReadText(stream, fixedLength, "the fixed-languages text"));
  else fixedLanguages_->Clear();

  for (int i = 0; i < count; ++i) {
    const int nameLength = ReadWord(stream, "a directory name length");
    const std::string name = ReadText(stream, nameLength, "a directory name");
    const uint32_t offset = ReadDword(stream, "a record offset");
    // The fields of a record with another name are still consumed, so the directory is walked in
    // order.
    if (name != formClass) continue;
    if (int64_t(offset) >= size) Corrupt("the record of " + name + " lies past the end");

    TClass cls = GetClass(lang->ClassName());
    if (!cls)
      throw Exception(Format("Unable to obtain %s class reference! Please be sure you don't use the VCL and CLX "
                             "units in same application.",
                             {lang->ClassName()}));
    // The record is read into a fresh instance under a temporary owner; the
    // reader keeps the instance once it is read.
    TComponent holder(nullptr);
    // kept is declared before scope, so it is destroyed after it and the instance still exists
    // when the flag is cleared.
    std::unique_ptr<TComponent> kept;  // outlives the scope below, which touches the instance
    auto* instance = As<TtrCustomLang>(cls->Create(&holder));
    if (!instance) throw Exception(std::string(lang->ClassName()) + " is not a translation component");
    BinaryLoadScope scope{instance, lang};
    stream->SetPosition(offset);
    ReadComponentFromStream(stream, instance);
    // Detaching the instance stops holder from freeing it, and kept takes ownership.
    holder.RemoveComponent(instance);
    kept.reset(instance);

    const std::string ownerLine = formClass + lang->LangDelim();
    for (int k = 0; k < kKindCount; ++k) {
      const auto kind = TStringsType(k);
      TStrings* mine = lang->ListOfKind(kind);
      TStrings* theirs = instance->ListOfKind(kind);
      if (!mine || !theirs) continue;
      mine->Assign(theirs);
      // For these four kinds, the first line after index 0 that starts with the owner's class and
      // delimiter is moved to the top, where TranslateOwnCaptionAndHint looks for it.
      if (kind != stCaptions && kind != stHints && kind != stFonts && kind != stCharSets) continue;
      for (int j = 1; j < mine->Count(); ++j)
        if (mine->Strings(j).compare(0, ownerLine.size(), ownerLine) == 0) {
          const std::string line = mine->Strings(j);
          mine->Delete(j);
          mine->Insert(0, line);
          break;
        }
    }
    lang->PutLangNames(instance->LangNames());
    lang->ExtendedTranslations()->Assign(instance->ExtendedTranslations());
    // ownerNames_ and loaded_ run in parallel: a new class is appended, and a known one has its
    // earlier instance replaced and freed.
    const int known = ownerNames_->IndexOf(formClass);
    if (known < 0) {
      ownerNames_->Add(formClass);
      loaded_.push_back(std::move(kept));
    } else if (size_t(known) < loaded_.size()) {
      loaded_[size_t(known)] = std::move(kept);
    }
    return;
  }
}

void TTRBFileManager::OpenTrbFile(TtrCustomLang* lang, const std::string& formClass, const std::wstring& path) {
  TFileStream stream(path, fmOpenRead | fmShareDenyNone);
  ReadTrbRecord(lang, formClass, &stream);
}

void TTRBFileManager::Assign(TPersistent* source) {
  auto* other = As<TTRBFileManager>(source);
  // A source of another type goes to the base Assign.
  if (!other) return TPersistent::Assign(source);
  header_ = other->header_;
  fixedLanguages_->Assign(other->fixedLanguages_.get());
  ownerNames_->Assign(other->ownerNames_.get());
  loaded_.clear();
  // Each loaded component is deep-copied through a memory stream into a new unowned instance of
  // the same class.
  for (const auto& component : other->loaded_) {
    TMemoryStream copy;
    WriteComponentToStream(&copy, component.get());
    copy.SetPosition(0);
    auto* made = static_cast<TComponent*>(component->ClassType().Create(nullptr));
    loaded_.emplace_back(made);
    ReadComponentFromStream(&copy, made);
  }
}

// ---------------------------------------------------------------------------
// The translation component's side

void TtrCustomLang::LoadTrbInto(const std::wstring& path) {
  if (!Owner()) return;
  TTRBFileManager* reader = nullptr;
  std::unique_ptr<TTRBFileManager> temporary;
  // The dispatcher's reader is reused only when its file name equals path under an ordinal
  // comparison that ignores case. Otherwise a temporary reader serves this one load.
  if (dispatcher_ && dispatcher_->TrbReader() &&
      CompareStringOrdinal(dispatcher_->WideFileName().c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL)
    reader = dispatcher_->TrbReader();
  if (!reader) reader = (temporary = std::make_unique<TTRBFileManager>()).get();
  reader->OpenTrbFile(this, Owner()->ClassName(), path);
  // The collections are rebuilt from the new lists before the owner is translated with them.
  ReloadStringCollections();
  TranslateOwner();
}

void TtrCustomLang::MergeTrbSection(TStringsType kind, const std::string& path) {
  TStrings* list = ListOfKind(kind);
  if (!list) return;
  // The file is read into a temporary component with BinaryLoading set, so no translation runs,
  // and then only the list of this kind is copied over.
  std::unique_ptr<TtrCustomLang> temporary(As<TtrCustomLang>(ClassType().Create(nullptr)));
  if (!temporary) return;
  temporary->BinaryLoading = true;
  TTRBFileManager reader;
  reader.OpenTrbFile(temporary.get(), Owner() ? Owner()->ClassName() : std::string(), AnsiToWide(path));
  if (TStrings* theirs = temporary->ListOfKind(kind)) list->Assign(theirs);
}
