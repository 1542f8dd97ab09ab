/*
 * Gives each published wide-string and wide-character property of an instance extra stream forms
 * beside its 8-bit one. DeclareWideProps walks the instance's properties of those two kinds and
 * hands each one to a short-lived filer object of the matching kind, whose Declare registers a "W"
 * and a "_UTF7" form with the filer. Read callbacks take the value's raw bytes through
 * ReadRawStringValue and convert them. Wide-string values are applied only when UtfReadingAllowed
 * agrees, which depends on the process-wide UtfPropertyReading switch.
 */
#include "WcFilers.h"

#include "WcSystem.h"
#include "WcUtf.h"
#include "classlib/base/typinfo.h"

using namespace classlib;

bool UtfPropertyReading = false;

namespace {

const char kInvalidValue[] = "Invalid property value";

// Declares the two stream forms of one wide-string property.
class TWcWideStringPropertyFiler {
 public:
  TWcWideStringPropertyFiler(TPersistent* instance, PPropInfo prop) : instance_(instance), prop_(prop) {}

  void Declare(TFiler* filer) {
    filer->DefineProperty(prop_->Name + "W", [this](TReader* r) { ReadUtf8(r); }, nullptr, false);
    filer->DefineProperty(prop_->Name + "_UTF7", [this](TReader* r) { ReadUtf7(r); },
                          [this](TWriter* w) { w->WriteString(WideToUtf7(prop_->GetWStr(instance_))); }, false);
  }

 private:
  void ReadUtf8(TReader* reader) {
    std::wstring value = Utf8ToWide(ReadRawStringValue(reader));
    if (UtfReadingAllowed(reader)) prop_->SetWStr(instance_, value);
  }
  void ReadUtf7(TReader* reader) {
    std::wstring value = Utf7ToWide(ReadRawStringValue(reader));
    if (UtfReadingAllowed(reader)) prop_->SetWStr(instance_, value);
  }

  TPersistent* instance_;
  PPropInfo prop_;
};

// Declares the two stream forms of one wide-character property.
class TWcWideCharPropertyFiler {
 public:
  TWcWideCharPropertyFiler(TPersistent* instance, PPropInfo prop) : instance_(instance), prop_(prop) {}

  void Declare(TFiler* filer) {
    // writer_ is set only while HasData is evaluated for the "W" form, so ValidAncestor can reach
    // the writer's root and ancestors. A reader gives null here, and writer_ is cleared before the
    // "_UTF7" declaration.
    writer_ = dynamic_cast<TWriter*>(filer);
    filer->DefineProperty(prop_->Name + "W", [this](TReader* r) { SetValue(ReadWideCharValue(r)); },
                          [this](TWriter* w) { w->WriteWideString(std::wstring(1, Value(instance_))); },
                          HasData(filer));
    writer_ = nullptr;
    filer->DefineProperty(prop_->Name + "_UTF7", [this](TReader* r) { ReadUtf7(r); }, nullptr, false);
  }

 private:
  wchar_t Value(TObject* object) const { return static_cast<wchar_t>(prop_->GetOrd(object)); }
  void SetValue(wchar_t c) { prop_->SetOrd(instance_, static_cast<uint16_t>(c)); }

  // Accepts an 8-bit or wide string of at most one character: "" gives L'\0' and "x" gives L'x'.
  // "xy" throws EReadError, as does any value that is not a string.
  static wchar_t ReadWideCharValue(TReader* reader) {
    std::wstring text;
    switch (reader->NextValue()) {
      case vaString: text = StringToWide(reader->ReadString()); break;
      case vaWString: text = reader->ReadWideString(); break;
      default: throw EReadError(kInvalidValue);
    }
    if (text.size() > 1) throw EReadError(kInvalidValue);
    return text.empty() ? L'\0' : text[0];
  }

  void ReadUtf7(TReader* reader) {
    std::wstring text = Utf7ToWide(ReadRawStringValue(reader));
    // An empty text gives L'\0', and only the first character of a longer text is kept.
    SetValue(text.empty() ? L'\0' : text[0]);
  }

  // The writer's ancestor, when the form it comes from is an ancestor of
  // the form being written (its root descends from the root ancestor's class).
  TPersistent* ValidAncestor() const {
    TPersistent* ancestor = writer_->Ancestor;
    TComponent* root = writer_->Root;
    TComponent* rootAncestor = writer_->RootAncestor;
    if (!ancestor || !rootAncestor || !root || !root->InheritsFrom(&rootAncestor->ClassType())) return nullptr;
    return ancestor;
  }

  // Decides whether the "W" form is written, in this order. If the property is not stored, or its
  // value equals the filer's ancestor's value, it is not written. With no writer, it is written.
  // If the getter or setter is missing, it is not written. With a valid ancestor, it is written
  // only if the values differ. Otherwise it is written unless the value equals the property's
  // default: with a default of 65 and a value of L'A', nothing is written.
  bool HasData(TFiler* filer) const {
    if (!prop_->IsStored(instance_)) return false;
    TObject* ancestor = filer->Ancestor;
    if (ancestor) {
      PPropInfo other = GetPropInfo(ancestor, prop_->Name, KindBit(tkWChar));
      if (other && other->GetOrd && Value(instance_) == static_cast<wchar_t>(other->GetOrd(ancestor))) return false;
    }
    if (!writer_) return true;
    if (!prop_->HasGetter() || !prop_->HasSetter()) return false;
    if (TPersistent* ancestor = ValidAncestor()) {
      PPropInfo theirs = GetPropInfo(ancestor, prop_->Name, KindBit(tkWChar));
      return !(theirs && theirs->GetOrd && Value(instance_) == static_cast<wchar_t>(theirs->GetOrd(ancestor)));
    }
    return !(prop_->Default != NoDefault && static_cast<wchar_t>(prop_->Default) == Value(instance_));
  }

  TPersistent* instance_;
  PPropInfo prop_;
  TWriter* writer_ = nullptr;
};

}  // namespace

// A null reader or one without an owner refuses, and so does an owner being designed, so
// design-time loads keep the 8-bit values.
bool UtfReadingAllowed(TReader* reader) {
  if (!reader || !reader->Owner) return false;
  if (reader->Owner->ComponentState() & csDesigning) return false;
  return UtfPropertyReading;
}

std::string ReadRawStringValue(TReader* reader) {
  switch (reader->NextValue()) {
    case vaString:
    case vaLString:
      return reader->ReadString();
    case vaWString:
    case vaUTF8String: {
      std::wstring wide = reader->ReadWideString();
      std::string bytes;
      for (wchar_t c : wide) {
        if (c > 0xFF) return WideToUtf8(wide);
        bytes += static_cast<char>(c);
      }
      return bytes;
    }
    default:
      throw EReadError(kInvalidValue);
  }
}

void DeclareWideProps(TFiler* filer, TPersistent* instance) {
  // Only the wide-string and wide-character kinds are requested, so the else branch always gets a
  // wide character.
  for (PPropInfo prop : GetPropList(instance, KindBit(tkWString) | KindBit(tkWChar))) {
    if (prop->Kind() == tkWString) {
      TWcWideStringPropertyFiler(instance, prop).Declare(filer);
    } else {
      TWcWideCharPropertyFiler(instance, prop).Declare(filer);
    }
  }
}
