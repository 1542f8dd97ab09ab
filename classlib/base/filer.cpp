/*
 * Reads and writes the binary component stream that starts with kSignature. Each value in it is a
 * one-byte TValueType code followed by its payload. TReader rebuilds a component tree:
 * ReadRootComponent or ReadComponents, then ReadComponent, ReadData and ReadProperty per entry.
 * Component references are queued in fixups_ and created components in loaded_, and both are
 * settled only once the whole tree is read. TWriter mirrors this through WriteDescendent,
 * WriteData and WriteProperties. It skips values equal to those of an ancestor tree, and prefixes
 * nested object properties with propPath_. It also has a global, mutex-guarded table that maps
 * integer constant names per type, plus converters between double and the 80-bit extended format.
 */
#include "classlib/base/filer.h"

#include <windows.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "classlib/base/collection.h"
#include "classlib/base/sysutils.h"
#include "classlib/base/updating.h"

namespace classlib {

namespace {
// WriteSignature emits these four bytes and ReadSignature demands them. ReadComponents expects
// them again before each top-level component.
const char kSignature[4] = {'T', 'P', 'F', '0'};
const char kInvalidPropertyValue[] = "Invalid property value";

// A value of another kind than the one asked for: it is put back and skipped
// whole, so that the stream stays in step, and refused.
[[noreturn]] void RefuseValue(TReader* reader) {
  // Steps back over the type byte just read, so that SkipValue sees the value from its start and
  // the stream stays aligned for the next property.
  reader->Stream()->Seek(-1, soCurrent);
  reader->SkipValue();
  throw EReadError(kInvalidPropertyValue);
}

// n bytes of the stream as a string.
std::string ReadChars(TReader* reader, int32_t n) {
  // Read throws when fewer than n bytes arrive, so a short stream never returns a partly filled
  // string.
  std::string s(size_t(n), '\0');
  reader->Read(s.data(), n);
  return s;
}

// One list of name/value pairs per type, shared by every reader and writer. lock guards each
// access.
struct IntConsts {
  std::mutex lock;
  std::map<const TTypeInfo*, std::vector<std::pair<std::string, int32_t>>> byType;
};
// A function-local static, so the table is built on first use whatever the order of static
// initialisation.
IntConsts& TheIntConsts() {
  static IntConsts c;
  return c;
}
}  // namespace

// Appends to any earlier registration for the same type. Duplicate names or values are kept, and
// lookups return the first match.
void RegisterIntegerConsts(const TTypeInfo* type, std::vector<std::pair<std::string, int32_t>> names) {
  auto& c = TheIntConsts();
  std::lock_guard<std::mutex> g(c.lock);
  auto& list = c.byType[type];
  list.insert(list.end(), names.begin(), names.end());
}

bool IdentToInt(const TTypeInfo* type, const std::string& ident, int32_t& value) {
  auto& c = TheIntConsts();
  std::lock_guard<std::mutex> g(c.lock);
  auto it = c.byType.find(type);
  if (it == c.byType.end()) return false;
  // Names match without regard to case, so "clred" and "clRed" find the same entry.
  for (auto& [name, v] : it->second)
    if (SameText(name, ident)) return value = v, true;
  return false;
}

bool IntToIdent(const TTypeInfo* type, int32_t value, std::string& ident) {
  auto& c = TheIntConsts();
  std::lock_guard<std::mutex> g(c.lock);
  auto it = c.byType.find(type);
  if (it == c.byType.end()) return false;
  // When several names share a value, the first one registered is written.
  for (auto& [name, v] : it->second)
    if (v == value) return ident = name, true;
  return false;
}

// ---------------------------------------------------------------------------
// 80-bit extended values (sign, 15-bit exponent, 64-bit mantissa with an
// explicit integer bit).

void DoubleToExtended(double value, uint8_t out[10]) {
  // The double's bits are taken apart into a 1-bit sign, an 11-bit exponent biased by 1023, and 52
  // fraction bits.
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  uint16_t sign = uint16_t((bits >> 63) & 1);
  int exp = int((bits >> 52) & 0x7FF);
  uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
  uint64_t mant;
  uint16_t e;
  // Zero (either sign) keeps an all-zero mantissa and exponent. Only the sign bit survives.
  if (exp == 0 && frac == 0) {
    mant = 0, e = 0;
  } else if (exp == 0x7FF) {
    // Infinity and NaN keep the maximum exponent. A nonzero fraction still marks NaN after the
    // shift by 11.
    mant = (uint64_t(1) << 63) | (frac << 11), e = 0x7FFF;
  } else if (exp == 0) {
    // Subnormal double: normalise.
    int shift = 0;
    while (!(frac & (uint64_t(1) << 52))) frac <<= 1, ++shift;
    mant = frac << 11;
    // After normalising, bit 52 moves to bit 63 and each shift lowers the exponent. For the
    // smallest subnormal (frac = 1), shift is 52 and e = 1-1023+16383-52 = 15309, which reads back
    // as 2^-1074.
    e = uint16_t(1 - 1023 + 16383 - shift);
  } else {
    mant = (uint64_t(1) << 63) | (frac << 11);
    // Rebias from 1023 to 16383 and set the explicit integer bit. For 1.0, exp 1023 gives e 16383
    // and mant 2^63.
    e = uint16_t(exp - 1023 + 16383);
  }
  std::memcpy(out, &mant, 8);
  uint16_t se = uint16_t((sign << 15) | e);
  std::memcpy(out + 8, &se, 2);
}

double ExtendedToDouble(const uint8_t in[10]) {
  uint64_t mant;
  uint16_t se;
  std::memcpy(&mant, in, 8);
  std::memcpy(&se, in + 8, 2);
  bool negative = se & 0x8000;
  int e = se & 0x7FFF;
  double v;
  // The value is mant*2^(e-16383-63). 1.0 comes back as 2^63*2^-63. An all-ones exponent gives NaN
  // if any fraction bit below the integer bit is set, otherwise infinity. Exponents outside
  // double's range come out of ldexp as infinity or zero.
  if (e == 0 && mant == 0) v = 0.0;
  else if (e == 0x7FFF) v = (mant << 1) ? NAN : INFINITY;
  else v = std::ldexp(double(mant), e - 16383 - 63);
  return negative ? -v : v;
}

// ---------------------------------------------------------------------------
// TReader

TReader::TReader(TStream* stream) : TFiler(stream) {}

// The counter is undone before throwing, because a destructor never runs for a constructor that
// threw. Each nested SkipValue, ReadCollection or ReadComponent passes through here, bounding
// recursion on hostile or corrupt input.
TReader::DepthGuard::DepthGuard(TReader* r) : reader(r) {
  if (++reader->depth_ > kMaxStreamNesting) {
    --reader->depth_;
    throw EReadError("Stream nesting too deep");
  }
}

TReader::~TReader() = default;

// A negative count is refused. A zero count does not touch the stream.
void TReader::Read(void* buffer, int32_t count) {
  if (count < 0 || (count > 0 && stream_->Read(buffer, count) != count)) throw EReadError("Stream read error");
}

void TReader::ReadError(const std::string& message) { throw EReadError(message); }

// An OnError handler may set handled to ignore the unknown property. Callers skip the value before
// calling, so the stream stays in step either way.
void TReader::PropertyError(const std::string& name) {
  std::string message = "Property " + name + " does not exist";
  bool handled = false;
  if (OnError) OnError(this, message, handled);
  if (!handled) ReadError(message);
}

// Codes above kMaxValueType are refused before they are cast to the enum.
TValueType TReader::ReadValue() {
  uint8_t b;
  Read(&b, 1);
  if (b > kMaxValueType) ReadError("Invalid stream format");
  return TValueType(b);
}

// Peeks: the type byte is read and then given back by seeking one byte back.
TValueType TReader::NextValue() {
  TValueType v = ReadValue();
  stream_->Seek(-1, soCurrent);
  return v;
}

void TReader::CheckValue(TValueType value) {
  if (ReadValue() != value) RefuseValue(this);
}

// The byte is read raw rather than through ReadValue, which would reject a prefix or name length
// above kMaxValueType. The position is restored afterwards.
bool TReader::EndOfList() {
  // Any byte may follow (a component entry starts with a prefix or a name).
  uint8_t b;
  Read(&b, 1);
  stream_->Seek(-1, soCurrent);
  return b == vaNull;
}

void TReader::ReadListBegin() { CheckValue(vaList); }

void TReader::ReadListEnd() { CheckValue(vaNull); }

void TReader::ReadSignature() {
  char sig[4];
  Read(sig, 4);
  if (std::memcmp(sig, kSignature, 4) != 0) ReadError("Invalid stream format");
}

// A byte whose high nibble is all ones is a flags prefix, with the flags in the low nibble: 0xF3
// gives flags 3. Only ffChildPos brings an integer after it. Any other byte belongs to the class
// name and is put back.
void TReader::ReadPrefix(uint8_t& flags, int& childPos) {
  flags = 0;
  childPos = 0;
  uint8_t b;
  Read(&b, 1);
  if ((b & 0xF0) == 0xF0) {
    flags = b & 0x0F;
    if (flags & ffChildPos) childPos = ReadInteger();
  } else {
    stream_->Seek(-1, soCurrent);
  }
}

std::string TReader::ReadStr() {
  uint8_t n;
  Read(&n, 1);
  return ReadChars(this, n);
}

// Accepts any integer width. An Int64 outside the 32-bit range, such as 2^31, is refused rather
// than truncated.
int32_t TReader::ReadInteger() {
  int64_t v = ReadInt64();
  if (v < INT32_MIN || v > INT32_MAX) ReadError(kInvalidPropertyValue);
  return int32_t(v);
}

int64_t TReader::ReadInt64() {
  switch (ReadValue()) {
    case vaInt8: {
      int8_t v;
      Read(&v, 1);
      return v;
    }
    case vaInt16: {
      int16_t v;
      Read(&v, 2);
      return v;
    }
    case vaInt32: {
      int32_t v;
      Read(&v, 4);
      return v;
    }
    case vaInt64: {
      int64_t v;
      Read(&v, 8);
      return v;
    }
    // Non-integer codes are put back, skipped and refused.
    default:
      RefuseValue(this);
  }
}

// Dispatches on the peeked code. Single, currency and date read their own encodings. Any other
// code must be an integer, which is widened to double; non-numeric codes are refused inside
// ReadInt64.
double TReader::ReadFloat() {
  switch (NextValue()) {
    case vaExtended: {
      ReadValue();
      uint8_t ext[10];
      Read(ext, 10);
      return ExtendedToDouble(ext);
    }
    case vaSingle: return ReadSingle();
    case vaCurrency: return ReadCurrency();
    case vaDate: return ReadDate();
    default: return double(ReadInt64());
  }
}

// A non-Single value goes through ReadFloat and is narrowed, so an Extended or an integer is also
// accepted here.
float TReader::ReadSingle() {
  if (NextValue() != vaSingle) return float(ReadFloat());
  ReadValue();
  float v;
  Read(&v, 4);
  return v;
}

double TReader::ReadCurrency() {
  if (NextValue() != vaCurrency) return ReadFloat();
  ReadValue();
  int64_t v;
  Read(&v, 8);
  // Currency is stored as a 64-bit count of ten-thousandths: 12345 reads back as 1.2345.
  return double(v) / 10000.0;
}

double TReader::ReadDate() {
  if (NextValue() != vaDate) return ReadFloat();
  ReadValue();
  double v;
  Read(&v, 8);
  return v;
}

namespace {
// Length prefix of a long value, checked against what the stream still holds.
int32_t ReadLength(TReader* reader, TStream* stream, int unitSize) {
  // The length prefix is checked against the bytes left before anything is allocated. A WideString
  // of length 3 needs 6 bytes, and a negative or oversized length fails with a read error.
  int32_t n;
  reader->Read(&n, 4);
  int64_t left = stream->Size() - stream->Position();
  if (n < 0 || int64_t(n) * unitSize > left) throw EReadError("Stream read error");
  return n;
}
}  // namespace

// Short strings carry a one-byte length and long ones a four-byte length. Wide and UTF-8 values
// are put back, read as wide text, then converted to the ANSI code page.
std::string TReader::ReadString() {
  TValueType t = ReadValue();
  switch (t) {
    case vaString: return ReadStr();
    case vaLString: return ReadChars(this, ReadLength(this, stream_, 1));
    case vaWString:
    case vaUTF8String:
      stream_->Seek(-1, soCurrent);
      return WideToAnsi(ReadWideString());
    default:
      RefuseValue(this);
  }
}

// WideString payloads are UTF-16 units, two bytes each. 8-bit strings are put back, read by
// ReadString and widened, so either form can feed a wide property.
std::wstring TReader::ReadWideString() {
  TValueType t = ReadValue();
  switch (t) {
    case vaWString: {
      int32_t n = ReadLength(this, stream_, 2);
      std::wstring s(size_t(n), L'\0');
      Read(s.data(), n * 2);
      return s;
    }
    case vaUTF8String: return Utf8ToWideText(ReadChars(this, ReadLength(this, stream_, 1)));
    case vaString:
    case vaLString:
      stream_->Seek(-1, soCurrent);
      return AnsiToWide(ReadString());
    default:
      RefuseValue(this);
  }
}

// The dedicated codes for False, True, nil and Null turn back into the identifiers WriteIdent
// stores that way.
std::string TReader::ReadIdent() {
  switch (ReadValue()) {
    case vaIdent: return ReadStr();
    case vaFalse: return "False";
    case vaTrue: return "True";
    case vaNil: return "nil";
    case vaNull: return "Null";
    default:
      RefuseValue(this);
  }
}

bool TReader::ReadBoolean() {
  TValueType t = ReadValue();
  if (t == vaTrue) return true;
  if (t == vaFalse) return false;
  RefuseValue(this);
}

// Chars are stored as one-character strings. Any other length is refused.
char TReader::ReadChar() {
  std::string s = ReadString();
  if (s.size() != 1) ReadError(kInvalidPropertyValue);
  return s[0];
}

wchar_t TReader::ReadWideChar() {
  std::wstring s = ReadWideString();
  if (s.size() != 1) ReadError(kInvalidPropertyValue);
  return s[0];
}

void TReader::SkipValue() {
  DepthGuard guard(this);
  // Refuses a negative count or one that would seek past the end of the stream.
  auto skip = [this](int64_t n) {
    if (n < 0 || n > stream_->Size() - stream_->Position()) ReadError("Stream read error");
    stream_->Seek(n, soCurrent);
  };
  // The cases mirror the payloads written by TWriter. Lists and collections recurse through
  // SkipValue under the depth guard.
  switch (ReadValue()) {
    case vaNull: break;
    case vaList:
      while (!EndOfList()) SkipValue();
      ReadListEnd();
      break;
    case vaInt8: skip(1); break;
    case vaInt16: skip(2); break;
    case vaInt32: skip(4); break;
    case vaExtended: skip(10); break;
    // A single length byte; the same layout ReadStr reads.
    case vaString:
    case vaIdent: {
      uint8_t n;
      Read(&n, 1);
      skip(n);
      break;
    }
    case vaFalse:
    case vaTrue:
    case vaNil: break;
    // A four-byte byte count precedes the data. For WString the count is in two-byte units.
    case vaBinary:
    case vaLString:
    case vaUTF8String: {
      int32_t n;
      Read(&n, 4);
      skip(n);
      break;
    }
    case vaWString: {
      int32_t n;
      Read(&n, 4);
      skip(int64_t(n) * 2);
      break;
    }
    // A set is a run of names ended by an empty name.
    case vaSet:
      while (!ReadStr().empty()) {
      }
      break;
    // Each item may carry an integer, then a property list of name/value pairs, with one more null
    // ending the collection.
    case vaCollection:
      while (!EndOfList()) {
        TValueType t = NextValue();
        if (t == vaInt8 || t == vaInt16 || t == vaInt32) ReadInteger();
        ReadListBegin();
        while (!EndOfList()) {
          ReadStr();
          SkipValue();
        }
        ReadListEnd();
      }
      ReadListEnd();
      break;
    case vaSingle: skip(4); break;
    case vaCurrency:
    case vaDate:
    case vaInt64: skip(8); break;
  }
}

// Builds a bitmask with one bit per element ordinal. Names of ordinals 0 and 3 give 0b1001 = 9.
// Ordinals beyond 31 cannot be held and are refused.
uint32_t TReader::ReadSet(const TTypeInfo* setType) {
  CheckValue(vaSet);
  uint32_t result = 0;
  for (;;) {
    std::string name = ReadStr();
    if (name.empty()) break;
    // An unknown name, or no type information for the element, gives -1 and is refused.
    int v = setType && setType->CompType ? GetEnumValue(setType->CompType, name) : -1;
    if (v < 0 || v > 31) {
      // Skip the rest of the set before failing.
      while (!ReadStr().empty()) {
      }
      ReadError(kInvalidPropertyValue);
    }
    result |= 1u << v;
  }
  return result;
}

// Called from the instance's DefineProperties while ReadProperty has set propName_. Only the first
// definition whose name matches, ignoring case, reads the value, and propHandled_ stops any later
// ones.
void TReader::DefineProperty(const std::string& name, const TReaderProc& read, const TWriterProc&, bool) {
  if (!propHandled_ && read && SameText(name, propName_)) {
    read(this);
    propHandled_ = true;
  }
}

// The payload is copied into a memory stream at position 0, so the callback reads only its own
// bytes and cannot run past them.
void TReader::DefineBinaryProperty(const std::string& name, const TStreamProc& read, const TStreamProc&, bool) {
  if (propHandled_ || !read || !SameText(name, propName_)) return;
  CheckValue(vaBinary);
  int32_t n = ReadLength(this, stream_, 1);
  TMemoryStream data;
  data.SetSize(n);
  Read(data.Memory(), n);
  data.SetPosition(0);
  read(&data);
  propHandled_ = true;
}

// First looks for a published method on Root bound to Root, then asks OnFindMethod. A name neither
// of them resolves fails the read.
TMethod TReader::FindMethod(const std::string& name) {
  TMethod m;
  if (Root) {
    m.Code = const_cast<TMethodThunk*>(Root->MethodAddress(name));
    m.Data = static_cast<TObject*>(Root);
  }
  if (!m.Code && OnFindMethod) OnFindMethod(this, name, m);
  if (!m.Code) ReadError("Method '" + name + "' not found");
  return m;
}

// A property without a setter can still be of class kind, because its object is filled in place.
// Any other kind is skipped and refused.
void TReader::ReadPropValue(TPersistent* instance, PPropInfo prop) {
  if (!prop->HasSetter() && prop->Kind() != tkClass) {
    SkipValue();
    ReadError("Property " + prop->Name + " is read-only");
  }
  const TTypeInfo* type = prop->PropType;
  switch (prop->Kind()) {
    case tkInteger: {
      int32_t v;
      // An identifier for an integer property is resolved through the table filled by
      // RegisterIntegerConsts.
      if (NextValue() == vaIdent) {
        std::string ident = ReadIdent();
        if (!IdentToInt(type, ident, v)) ReadError(kInvalidPropertyValue);
      } else {
        v = ReadInteger();
      }
      // For a type named Cardinal the 32-bit value is widened unsigned, so a stored -1 becomes
      // 4294967295.
      SetOrdProp(instance, prop, type && type->Name == "Cardinal" ? int64_t(uint32_t(v)) : int64_t(v));
      break;
    }
    case tkChar: SetOrdProp(instance, prop, static_cast<unsigned char>(ReadChar())); break;
    case tkWChar: SetOrdProp(instance, prop, ReadWideChar()); break;
    case tkEnumeration: {
      std::string ident = ReadIdent();
      int v = GetEnumValue(type, ident);
      if (v < 0) ReadError(kInvalidPropertyValue);
      SetOrdProp(instance, prop, v);
      break;
    }
    case tkSet: SetOrdProp(instance, prop, ReadSet(type)); break;
    case tkInt64: SetOrdProp(instance, prop, ReadInt64()); break;
    case tkFloat: SetFloatProp(instance, prop, ReadFloat()); break;
    case tkString:
    case tkLString: SetStrProp(instance, prop, ReadString()); break;
    case tkWString: SetWideStrProp(instance, prop, ReadWideString()); break;
    case tkMethod: {
      // nil clears the handler. Otherwise the identifier is resolved to a method.
      if (NextValue() == vaNil) {
        ReadValue();
        SetMethodProp(instance, prop, TMethod{});
      } else {
        SetMethodProp(instance, prop, FindMethod(ReadIdent()));
      }
      break;
    }
    // A class property holds one of three stored forms. nil clears it. A collection is read into
    // the existing object. An identifier names a component.
    case tkClass: {
      TValueType next = NextValue();
      if (next == vaNil) {
        ReadValue();
        SetObjectProp(instance, prop, nullptr);
      } else if (next == vaCollection) {
        ReadValue();
        auto* collection = As<TCollection>(GetObjectProp(instance, prop));
        if (!collection) ReadError(kInvalidPropertyValue);
        // ReadCollection expects the items right after the code.
        stream_->Seek(-1, soCurrent);
        ReadCollection(collection);
      } else if (next == vaIdent) {
        // A reference can only be stored through a setter. The name is kept in fixups_ and
        // resolved by FixupReferences.
        if (!prop->SetObj) {
          SkipValue();
          ReadError("Property " + prop->Name + " is read-only");
        }
        // A component reference: resolved when the whole tree is read.
        fixups_.push_back(Fixup{instance, prop, ReadIdent()});
      } else {
        SkipValue();
        ReadError(kInvalidPropertyValue);
      }
      break;
    }
    default:
      SkipValue();
      ReadError("Invalid property type: " + (type ? type->Name : std::string("?")));
  }
}

// The name may be a dotted path written by TWriter for nested objects. Published properties are
// read directly. Other names are offered to the object's DefineProperties.
void TReader::ReadProperty(TPersistent* instance) {
  std::string fullName = ReadStr();
  try {
    // "Font.Name": walk the object properties down to the last part.
    TPersistent* target = instance;
    // For "Font.Name", "Font" must be an object property holding a TPersistent, and "Name" is then
    // looked up on that object.
    size_t start = 0;
    for (;;) {
      size_t dot = fullName.find('.', start);
      if (dot == std::string::npos) break;
      std::string part = fullName.substr(start, dot - start);
      PPropInfo p = GetPropInfo(target, part);
      TObject* sub = p && p->Kind() == tkClass ? GetObjectProp(target, p) : nullptr;
      auto* persistent = As<TPersistent>(sub);
      // A missing step in the path skips the value before reporting, so the stream stays usable if
      // OnError handles it.
      if (!persistent) {
        SkipValue();
        PropertyError(part);
        return;
      }
      target = persistent;
      start = dot + 1;
    }
    std::string last = fullName.substr(start);
    PPropInfo prop = GetPropInfo(target, last);
    if (prop) {
      ReadPropValue(target, prop);
      return;
    }
    // Not published: maybe one of the object's declared stream properties.
    propName_ = last;
    propHandled_ = false;
    target->DefineProperties(this);
    // propName_ and propHandled_ are reset before the unknown case is reported, so no later
    // DefineProperties call can match a stale name.
    bool handled = propHandled_;
    propName_.clear();
    propHandled_ = false;
    if (!handled) {
      SkipValue();
      PropertyError(last);
    }
  } catch (Exception& e) {
    // Name the property in the message (once).
    if (e.Message.rfind("Error reading ", 0) != 0) {
      // The prefix check stops nested property reads from wrapping the message again. The
      // component's name is used, or the class name if there is none.
      std::string owner;
      if (auto* c = As<TComponent>(instance)) owner = c->Name();
      if (owner.empty()) owner = instance->ClassName();
      e.Message = "Error reading " + owner + "." + fullName + ": " + e.Message;
    }
    throw;
  }
}

// Existing items are cleared only when the stream holds at least one item, so an empty stored
// collection leaves the current items in place.
void TReader::ReadCollection(TCollection* collection) {
  DepthGuard guard(this);
  CheckValue(vaCollection);
  WhileUpdating(*collection, [&] {
    if (!EndOfList()) collection->Clear();
    while (!EndOfList()) {
      TValueType t = NextValue();
      if (t == vaInt8 || t == vaInt16 || t == vaInt32) ReadInteger();  // item order, unused
      TCollectionItem* item = collection->Add();
      ReadListBegin();
      while (!EndOfList()) ReadProperty(item);
      ReadListEnd();
    }
    ReadListEnd();
  });
}

// Reads the property list, then the child list. Children are owned by the instance's child owner,
// or by Root when it has none. The previous Parent and Owner are restored on both normal and
// failing exits, since child reads change them.
void TReader::ReadData(TComponent* instance) {
  while (!EndOfList()) ReadProperty(instance);
  ReadListEnd();
  TComponent* oldParent = Parent;
  TComponent* oldOwner = Owner;
  Parent = instance->GetChildParent();
  Owner = instance->GetChildOwner();
  if (!Owner) Owner = Root;
  try {
    while (!EndOfList()) ReadComponent(nullptr);
    ReadListEnd();
  } catch (...) {
    Parent = oldParent;
    Owner = oldOwner;
    throw;
  }
  Parent = oldParent;
  Owner = oldOwner;
}

// fixupsAtStart records how many references were queued before this entry, so a failure can drop
// just the ones that point into a component it created.
TComponent* TReader::ReadComponent(TComponent* component) {
  DepthGuard guard(this);
  const size_t fixupsAtStart = fixups_.size();
  uint8_t flags;
  int childPos;
  ReadPrefix(flags, childPos);
  std::string className = ReadStr();
  std::string name = ReadStr();
  TComponent* result = component;
  bool created = false;
  // An inherited entry must already exist in the owner under the same name. A missing one fails
  // instead of creating a new component.
  if (!result && (flags & ffInherited) && Owner) {
    // Inherited entry: the component already exists in the owner.
    result = Owner->FindComponent(name);
    if (!result) ReadError("Ancestor for '" + name + "' not found");
  }
  try {
    if (!result) {
      // The class must be registered and derive from TComponent. It is created with Owner as its
      // owner and named from the stream.
      TClass cls = GetClass(className);
      if (!cls) ReadError("Class " + className + " not found");
      if (!cls->InheritsFrom(TComponent::ClassInfo())) ReadError("Invalid class type " + className);
      result = static_cast<TComponent*>(cls->Create(Owner));
      created = true;
      result->SetLoadingState(true);
      result->SetName(name);
    }
    result->SetLoadingState(true);
    loaded_.push_back(result);
    if (result->HasParent() && Parent) result->SetParentComponent(Parent);
    if ((flags & ffChildPos) && Parent) Parent->SetChildOrder(result, childPos);
    result->ReadState(this);
  } catch (...) {
    // Only components created here are deleted. An existing or inherited component passed in or
    // found by name stays alive.
    if (created) {
      // Nothing may point into the freed component afterwards.
      fixups_.resize(std::min(fixups_.size(), fixupsAtStart));
      std::erase(loaded_, result);
      delete result;
    }
    throw;
  }
  return result;
}

// Reads a list of top-level components, each with its own signature, until a null. References are
// fixed up and every loaded component gets Loaded only after the whole list is read. Root, Owner
// and Parent are restored on both exits.
void TReader::ReadComponents(TComponent* owner, TComponent* parent, const std::function<void(TComponent*)>& proc) {
  TComponent* oldOwner = Owner;
  TComponent* oldParent = Parent;
  TComponent* oldRoot = Root;
  Root = owner;
  Owner = owner;
  Parent = parent;
  try {
    while (!EndOfList()) {
      ReadSignature();
      TComponent* c = ReadComponent(nullptr);
      if (proc) proc(c);
    }
    ReadListEnd();
    FixupReferences();
    for (TComponent* c : loaded_) c->SetLoadingState(false), c->Loaded();
    loaded_.clear();
  } catch (...) {
    AbandonLoading();
    Root = oldRoot, Owner = oldOwner, Parent = oldParent;
    throw;
  }
  Root = oldRoot, Owner = oldOwner, Parent = oldParent;
}

// The queue is swapped out first, so it is empty afterwards even when a setter throws.
void TReader::FixupReferences() {
  std::vector<Fixup> fixups;
  fixups.swap(fixups_);
  for (auto& f : fixups) {
    TComponent* target = nullptr;
    // References resolve against LookupRoot if set, otherwise Root.
    TComponent* lookup = LookupRoot ? LookupRoot : Root;
    std::string name = f.name;
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
      // "Root.Component": only our own root is known here.
      std::string rootName = name.substr(0, dot);
      // "Form1.Button1" is resolved only when "Form1" is the lookup root's own name; other roots
      // are left unresolved.
      if (lookup && SameText(lookup->Name(), rootName)) target = lookup->FindComponent(name.substr(dot + 1));
    } else if (lookup) {
      target = SameText(lookup->Name(), name) ? lookup : lookup->FindComponent(name);
    }
    // A target whose class does not fit the property's declared class is ignored, as is a name
    // that was not found. The property then keeps its current value.
    if (target && (!GetObjectPropClass(f.prop) || target->InheritsFrom(GetObjectPropClass(f.prop))))
      SetObjectProp(f.instance, f.prop, target);
  }
}

// Components are taken out of loading state without Loaded being called.
void TReader::AbandonLoading() {
  fixups_.clear();
  for (TComponent* c : loaded_) c->SetLoadingState(false);
  loaded_.clear();
}

// Reads a single tree with its signature, creating the root from the stream's class name when none
// is given. LookupRoot is set only if the caller has not chosen one.
TComponent* TReader::ReadRootComponent(TComponent* root) {
  ReadSignature();
  uint8_t flags;
  int childPos;
  ReadPrefix(flags, childPos);
  std::string className = ReadStr();
  std::string name = ReadStr();
  bool created = false;
  if (!root) {
    TClass cls = GetClass(className);
    if (!cls) ReadError("Class " + className + " not found");
    if (!cls->InheritsFrom(TComponent::ClassInfo())) ReadError("Invalid class type " + className);
    root = static_cast<TComponent*>(cls->Create(nullptr));
    created = true;
  }
  Root = root;
  if (!LookupRoot) LookupRoot = root;
  Owner = root;
  Parent = nullptr;
  try {
    // An existing root keeps its name unless it has none.
    if (root->Name().empty() || created) root->SetName(name);
    root->SetLoadingState(true);
    loaded_.push_back(root);
    root->ReadState(this);
    FixupReferences();
    // Every component of the tree is read: each now finishes loading.
    std::vector<TComponent*> done;
    done.swap(loaded_);
    // Every component leaves reading state before any Loaded runs. No Loaded call then sees a
    // component of the tree still marked csReading.
    for (TComponent* c : done) c->state_ &= ~csReading;
    for (TComponent* c : done) c->Loaded();
  } catch (...) {
    AbandonLoading();
    // A caller-supplied root is never deleted here.
    if (created) delete root;
    throw;
  }
  return root;
}

void TComponent::ReadState(TReader* reader) { reader->ReadData(this); }

// ---------------------------------------------------------------------------
// TWriter

void TWriter::WriteValue(TValueType value) {
  uint8_t b = value;
  Write(&b, 1);
}

void TWriter::WriteSignature() { Write(kSignature, 4); }

void TWriter::WriteStr(const std::string& value) {
  // Names longer than 255 bytes are cut to 255, because the length must fit in one byte.
  uint8_t n = uint8_t(std::min<size_t>(value.size(), 255));
  Write(&n, 1);
  Write(value.data(), n);
}

void TWriter::WriteInteger(int64_t value) {
  // Picks the smallest width holding the value: 100 is written as Int8, 200 as Int16, and 70000 as
  // Int32.
  if (value >= INT8_MIN && value <= INT8_MAX) {
    WriteValue(vaInt8);
    int8_t v = int8_t(value);
    Write(&v, 1);
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    WriteValue(vaInt16);
    int16_t v = int16_t(value);
    Write(&v, 2);
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    WriteValue(vaInt32);
    int32_t v = int32_t(value);
    Write(&v, 4);
  } else {
    WriteValue(vaInt64);
    Write(&value, 8);
  }
}

void TWriter::WriteFloat(double value) {
  WriteValue(vaExtended);
  uint8_t ext[10];
  DoubleToExtended(value, ext);
  Write(ext, 10);
}

void TWriter::WriteSingle(float value) {
  WriteValue(vaSingle);
  Write(&value, 4);
}

void TWriter::WriteCurrency(double value) {
  WriteValue(vaCurrency);
  // Rounded to the nearest ten-thousandth: 1.23456 is stored as 12346.
  int64_t v = std::llround(value * 10000.0);
  Write(&v, 8);
}

void TWriter::WriteDate(double value) {
  WriteValue(vaDate);
  Write(&value, 8);
}

void TWriter::WriteString(const std::string& value) {
  // Up to 255 bytes goes out as a short string. A 300-byte string gets a four-byte length under
  // vaLString instead.
  if (value.size() <= 255) {
    WriteValue(vaString);
    WriteStr(value);
  } else {
    WriteValue(vaLString);
    int32_t n = int32_t(value.size());
    Write(&n, 4);
    Write(value.data(), n);
  }
}

void TWriter::WriteWideString(const std::wstring& value) {
  WriteValue(vaWString);
  int32_t n = int32_t(value.size());
  Write(&n, 4);
  // The length counts wchar_t units, and the bytes written assume two bytes per unit, matching
  // ReadWideString.
  Write(value.data(), n * 2);
}

void TWriter::WriteUTF8String(const std::string& utf8) {
  WriteValue(vaUTF8String);
  int32_t n = int32_t(utf8.size());
  Write(&n, 4);
  Write(utf8.data(), n);
}

void TWriter::WriteIdent(const std::string& ident) {
  // These four identifiers get their own codes, which ReadIdent turns back into the same
  // spellings.
  if (SameText(ident, "False")) WriteValue(vaFalse);
  else if (SameText(ident, "True")) WriteValue(vaTrue);
  else if (SameText(ident, "nil")) WriteValue(vaNil);
  else if (SameText(ident, "Null")) WriteValue(vaNull);
  else {
    WriteValue(vaIdent);
    WriteStr(ident);
  }
}

void TWriter::WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }

void TWriter::WriteChar(char value) { WriteString(std::string(1, value)); }

void TWriter::WriteWideChar(wchar_t value) { WriteWideString(std::wstring(1, value)); }

// Inside a nested object, propPath_ holds its dotted path, so "Name" is written as "Font.Name".
void TWriter::WritePropName(const std::string& name) { WriteStr(propPath_ + name); }

void TWriter::DefineProperty(const std::string& name, const TReaderProc&, const TWriterProc& write, bool hasData) {
  if (hasData && write) {
    WritePropName(name);
    write(this);
  }
}

// The data is built in memory first, so its length can be written before it.
void TWriter::DefineBinaryProperty(const std::string& name, const TStreamProc&, const TStreamProc& write,
                                   bool hasData) {
  if (!hasData || !write) return;
  WritePropName(name);
  TMemoryStream data;
  write(&data);
  WriteValue(vaBinary);
  int32_t n = int32_t(data.Size());
  Write(&n, 4);
  if (n) Write(data.Memory(), n);
}

// A component that is the lookup root, or is owned by it, is named alone. One owned by another
// named component is written as "Owner.Name", which FixupReferences resolves only if that owner is
// the reader's lookup root.
std::string TWriter::ComponentReference(TComponent* value) {
  TComponent* lookup = LookupRoot ? LookupRoot : Root;
  if (value == lookup) return value->Name();
  if (value->Owner() && value->Owner() == lookup) return value->Name();
  if (value->Owner() && !value->Owner()->Name().empty()) return value->Owner()->Name() + "." + value->Name();
  return value->Name();
}

// The value equals the ancestor's (or, without an ancestor, the default).
bool TWriter::IsDefaultValue(TPersistent* instance, PPropInfo prop) {
  TPersistent* ancestor = Ancestor;
  // The ancestor is used only when it is an instance of the class that declares the property.
  if (ancestor && !ancestor->InheritsFrom(prop->Owner)) ancestor = nullptr;
  switch (prop->Kind()) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet: {
      int64_t v = GetOrdProp(instance, prop);
      if (ancestor) return v == GetOrdProp(ancestor, prop);
      // With no ancestor, an ordinal with NoDefault never counts as default, so it is always
      // written.
      return prop->Default != NoDefault && v == int64_t(prop->Default);
    }
    case tkInt64: {
      int64_t v = GetOrdProp(instance, prop);
      if (ancestor) return v == GetOrdProp(ancestor, prop);
      // An Int64 with no declared default is compared against 0.
      return v == (prop->Default != NoDefault ? int64_t(prop->Default) : 0);
    }
    case tkFloat: {
      double v = GetFloatProp(instance, prop);
      return ancestor ? v == GetFloatProp(ancestor, prop) : v == 0.0;
    }
    case tkString:
    case tkLString: {
      std::string v = GetStrProp(instance, prop);
      return ancestor ? v == GetStrProp(ancestor, prop) : v.empty();
    }
    case tkWString: {
      std::wstring v = GetWideStrProp(instance, prop);
      return ancestor ? v == GetWideStrProp(ancestor, prop) : v.empty();
    }
    case tkMethod: {
      TMethod v = GetMethodProp(instance, prop);
      if (!ancestor) return !v.Code;
      TMethod a = GetMethodProp(ancestor, prop);
      // Handlers of different roots compare by name.
      return v.Code == a.Code;
    }
    default: return false;
  }
}

// Class properties are handled first, since read-only objects can still be filled in place. Other
// kinds need both a getter and a setter, and are written only when they differ from the ancestor
// or default.
void TWriter::WriteProperty(TPersistent* instance, PPropInfo prop) {
  if (!prop->HasGetter()) return;
  TTypeKind kind = prop->Kind();
  if (kind == tkClass) {
    TObject* value = GetObjectProp(instance, prop);
    auto* component = As<TComponent>(value);
    bool subComponent = component && (component->ComponentStyle() & csSubComponent);
    // A component that is not a subcomponent is stored as a reference, not as a nested object.
    if (component && !subComponent) {
      // A reference to another component.
      if (!prop->HasSetter()) return;
      TComponent* ancestorValue = nullptr;
      if (Ancestor && Ancestor->InheritsFrom(prop->Owner)) ancestorValue = As<TComponent>(GetObjectProp(Ancestor, prop));
      // References are compared with the ancestor's by name only.
      if (ancestorValue && SameText(ancestorValue->Name(), component->Name())) return;
      WritePropName(prop->Name);
      WriteIdent(ComponentReference(component));
      return;
    }
    if (!value) {
      if (!prop->HasSetter()) return;
      // nil is written only when the ancestor holds an object. Otherwise absence already means
      // nil.
      if (Ancestor && Ancestor->InheritsFrom(prop->Owner) && GetObjectProp(Ancestor, prop)) {
        WritePropName(prop->Name);
        WriteValue(vaNil);
      }
      return;
    }
    auto* persistent = As<TPersistent>(value);
    if (!persistent) return;
    TPersistent* ancestorValue = nullptr;
    if (Ancestor && Ancestor->InheritsFrom(prop->Owner)) ancestorValue = As<TPersistent>(GetObjectProp(Ancestor, prop));
    if (auto* collection = As<TCollection>(persistent)) {
      auto* ancestorCollection = As<TCollection>(ancestorValue);
      bool same = false;
      // Collections with equal counts are compared by serialising both into memory and comparing
      // the bytes.
      if (ancestorCollection && ancestorCollection->Count() == collection->Count()) {
        TMemoryStream a, b;
        TWriter wa(&a), wb(&b);
        wa.WriteCollection(ancestorCollection);
        wb.WriteCollection(collection);
        same = a.Bytes() == b.Bytes();
      }
      if (same) return;
      WritePropName(prop->Name);
      WriteCollection(collection);
      return;
    }
    // A nested object: its properties under "Prop.".
    std::string oldPath = propPath_;
    // The nested object's own ancestor becomes the ancestor's matching sub-object. Path and
    // ancestor are restored on both exits.
    TPersistent* oldAncestor = Ancestor;
    propPath_ = oldPath + prop->Name + ".";
    Ancestor = ancestorValue;
    try {
      WriteProperties(persistent);
    } catch (...) {
      propPath_ = oldPath;
      Ancestor = oldAncestor;
      throw;
    }
    propPath_ = oldPath;
    Ancestor = oldAncestor;
    return;
  }
  if (!prop->HasSetter()) return;
  // Values equal to the ancestor's, or to the default, are left out, and the reader keeps whatever
  // the object already holds.
  if (IsDefaultValue(instance, prop)) return;
  WritePropName(prop->Name);
  const TTypeInfo* type = prop->PropType;
  switch (kind) {
    case tkInteger: {
      int64_t v = GetOrdProp(instance, prop);
      std::string ident;
      // A value with a registered constant name is written as an identifier.
      if (IntToIdent(type, int32_t(v), ident)) WriteIdent(ident);
      else WriteInteger(v);
      break;
    }
    case tkChar: WriteChar(char(GetOrdProp(instance, prop))); break;
    case tkWChar: WriteWideChar(wchar_t(GetOrdProp(instance, prop))); break;
    case tkEnumeration: {
      std::string name = GetEnumName(type, GetOrdProp(instance, prop));
      if (name.empty()) throw EWriteError("Invalid property value");
      WriteIdent(name);
      break;
    }
    // One name per set bit in ascending ordinal order, then an empty name, matching ReadSet.
    case tkSet: {
      uint32_t v = uint32_t(GetOrdProp(instance, prop));
      WriteValue(vaSet);
      for (int i = 0; i < 32; ++i)
        if (v & (1u << i)) WriteStr(GetEnumName(type->CompType, i));
      WriteStr("");
      break;
    }
    case tkInt64: WriteInteger(GetOrdProp(instance, prop)); break;
    case tkFloat: {
      double v = GetFloatProp(instance, prop);
      // The type decides the encoding. Single and currency use their own codes. The date and time
      // types named here go out as doubles, and everything else as Extended.
      switch (type->FloatType) {
        case ftSingle: WriteSingle(float(v)); break;
        case ftCurr: WriteCurrency(v); break;
        default:
          if (type->Name == "TDateTime" || type->Name == "TDate" || type->Name == "TTime") WriteDate(v);
          else WriteFloat(v);
      }
      break;
    }
    case tkString:
    case tkLString: WriteString(GetStrProp(instance, prop)); break;
    case tkWString: WriteWideString(GetWideStrProp(instance, prop)); break;
    case tkMethod: {
      TMethod m = GetMethodProp(instance, prop);
      if (!m.Code) {
        WriteValue(vaNil);
        break;
      }
      // Handlers must be published methods of Root, so the reader can find them by name.
      std::string name = Root ? Root->MethodName(m.Code) : std::string();
      if (name.empty()) throw EWriteError("Method of property " + prop->Name + " is not published by " +
                                          (Root ? Root->ClassName() : std::string("the root")));
      WriteIdent(name);
      break;
    }
    default: throw EWriteError("Invalid property type: " + type->Name);
  }
}

// Stored published properties come first, then any defined properties.
void TWriter::WriteProperties(TPersistent* instance) {
  for (PPropInfo prop : GetPropList(instance, tkAny))
    if (prop->IsStored(instance)) WriteProperty(instance, prop);
  instance->DefineProperties(this);
}

// Items are written without a path prefix or an ancestor, so each item stores every non-default
// value.
void TWriter::WriteCollection(TCollection* collection) {
  WriteValue(vaCollection);
  std::string oldPath = propPath_;
  TPersistent* oldAncestor = Ancestor;
  propPath_.clear();
  Ancestor = nullptr;
  try {
    for (int i = 0; i < collection->Count(); ++i) {
      WriteListBegin();
      WriteProperties(collection->Items(i));
      WriteListEnd();
    }
  } catch (...) {
    propPath_ = oldPath;
    Ancestor = oldAncestor;
    throw;
  }
  propPath_ = oldPath;
  Ancestor = oldAncestor;
  WriteListEnd();
}

void TWriter::WriteData(TComponent* instance) {
  uint8_t flags = 0;
  TPersistent* ancestorComponent = Ancestor;
  if (ancestorComponent) flags |= ffInherited;
  if (instance->ComponentState() & csInline) flags |= ffInline;
  // The prefix byte is written only when a flag is set. ReadPrefix otherwise takes the first byte
  // as the class name's length.
  if (flags) {
    uint8_t b = uint8_t(0xF0 | flags);
    Write(&b, 1);
  }
  WriteStr(instance->ClassName());
  WriteStr(instance->Name());
  std::string oldPath = propPath_;
  propPath_.clear();
  WriteProperties(instance);
  WriteListEnd();
  propPath_ = oldPath;
  // Children: each compared with the ancestor's component of the same name.
  TComponent* ancestorRoot = RootAncestor;
  TPersistent* oldAncestor = Ancestor;
  if (!IgnoreChildren) {
    instance->GetChildren(
        [&](TComponent* child) {
          // Each child is compared with the component of the same name in RootAncestor. Without a
          // match it is compared with nothing.
          Ancestor = ancestorRoot ? ancestorRoot->FindComponent(child->Name()) : nullptr;
          WriteComponent(child);
        },
        Root);
  }
  Ancestor = oldAncestor;
  WriteListEnd();
}

// csWriting is cleared whether WriteState succeeds or throws.
void TWriter::WriteComponent(TComponent* component) {
  component->state_ |= csWriting;
  try {
    component->WriteState(this);
  } catch (...) {
    component->state_ &= ~csWriting;
    throw;
  }
  component->state_ &= ~csWriting;
}

void TComponent::WriteState(TWriter* writer) { writer->WriteData(this); }

// The root and all its components are compared with the ancestor tree, and only differing values
// are written.
void TWriter::WriteDescendent(TComponent* root, TComponent* ancestor) {
  RootAncestor = ancestor;
  Ancestor = ancestor;
  Root = root;
  LookupRoot = root;
  WriteSignature();
  WriteComponent(root);
}

// With no ancestor, every non-default value is written.
void TWriter::WriteRootComponent(TComponent* root) { WriteDescendent(root, nullptr); }

// ---------------------------------------------------------------------------

TComponent* ReadComponentFromStream(TStream* stream, TComponent* instance) {
  TReader reader(stream);
  return reader.ReadRootComponent(instance);
}

void WriteComponentToStream(TStream* stream, TComponent* instance) {
  TWriter writer(stream);
  writer.WriteRootComponent(instance);
}

bool ReadComponentResource(TComponent* instance, const std::string& resName, void* module) {
  HMODULE m = module ? static_cast<HMODULE>(module) : GetModuleHandleW(nullptr);
  std::wstring name = AnsiToWide(resName);
  // A missing resource returns false without touching the instance.
  if (!FindResourceW(m, name.c_str(), MAKEINTRESOURCEW(10))) return false;
  TResourceStream stream(m, resName, RT_RCDATA_W());
  ReadComponentFromStream(&stream, instance);
  return true;
}

// Collects the class chain from the instance's class up to, but not including, stopClass. It then
// reads each class's resource, named by its upper-cased class name, base class first, so a derived
// form's values override its ancestors'. Returns true if any resource was found.
bool InitInheritedComponent(TComponent* instance, TClass stopClass) {
  std::vector<TClass> chain;
  for (TClass c = &instance->ClassType(); c && c != stopClass; c = c->Parent) chain.push_back(c);
  bool any = false;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (ReadComponentResource(instance, UpperCase((*it)->Name))) any = true;
  return any;
}

}  // namespace classlib
