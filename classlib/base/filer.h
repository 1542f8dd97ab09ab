// The component stream ("TPF0"): TFiler, TReader and TWriter.
//
// Binary layout: "TPF0", then one component entry:
//   [prefix byte 0xF0|flags [child position value]] class name, component
//   name (1-byte length strings), properties (name, value)... 0,
//   child entries... 0.
// A value is a one-byte TValueType code followed by its data (little
// endian): see TValueType.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/base/component.h"
#include "classlib/base/streams.h"

namespace classlib {

class TCollection;

enum TValueType : uint8_t {
  vaNull = 0,        // end of a list
  vaList = 1,        // values... vaNull
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,    // 10-byte x87 extended
  vaString = 6,      // 1-byte length, bytes
  vaIdent = 7,       // 1-byte length, bytes
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,     // 4-byte size, bytes
  vaSet = 11,        // names (1-byte length strings)... empty name
  vaLString = 12,    // 4-byte length, bytes
  vaNil = 13,
  vaCollection = 14, // items: [order value] vaList properties... vaNull; then vaNull
  vaSingle = 15,     // 4-byte float
  vaCurrency = 16,   // 8-byte integer, value * 10000
  vaDate = 17,       // 8-byte double
  vaWString = 18,    // 4-byte count, UTF-16LE code units
  vaInt64 = 19,
  vaUTF8String = 20  // 4-byte length, UTF-8 bytes
};
constexpr uint8_t kMaxValueType = vaUTF8String;
// Deepest nesting of lists, collections and components a stream may hold.
constexpr int kMaxStreamNesting = 200;

// Component entry flags of the prefix byte.
constexpr uint8_t ffInherited = 1, ffChildPos = 2, ffInline = 4;

using TReaderProc = std::function<void(TReader* reader)>;
using TWriterProc = std::function<void(TWriter* writer)>;
using TStreamProc = std::function<void(TStream* stream)>;

class TFiler : public TObject {
  DECLARE_CLASS(TFiler, TObject)
 public:
  explicit TFiler(TStream* stream) : stream_(stream) {}
  // Declares an extra stream property with its reader and writer; the
  // writer runs only when hasData.
  virtual void DefineProperty(const std::string& name, const TReaderProc& read, const TWriterProc& write,
                              bool hasData) = 0;
  virtual void DefineBinaryProperty(const std::string& name, const TStreamProc& read, const TStreamProc& write,
                                    bool hasData) = 0;
  TStream* Stream() const { return stream_; }

  TComponent* Root = nullptr;        // the component whose tree is streamed
  TComponent* LookupRoot = nullptr;  // where component references are resolved
  TPersistent* Ancestor = nullptr;   // writing: the object this one is compared with
  bool IgnoreChildren = false;

 protected:
  TStream* stream_;
};

// Registers identifier names of integer values of a type (e.g. colours),
// so such properties stream as identifiers.
void RegisterIntegerConsts(const TTypeInfo* type, std::vector<std::pair<std::string, int32_t>> names);
bool IdentToInt(const TTypeInfo* type, const std::string& ident, int32_t& value);
bool IntToIdent(const TTypeInfo* type, int32_t value, std::string& ident);

class TReader : public TFiler {
  DECLARE_CLASS(TReader, TFiler)
 public:
  explicit TReader(TStream* stream);
  ~TReader() override;

  void DefineProperty(const std::string& name, const TReaderProc& read, const TWriterProc& write,
                      bool hasData) override;
  void DefineBinaryProperty(const std::string& name, const TStreamProc& read, const TStreamProc& write,
                            bool hasData) override;

  // Reads "TPF0" and a whole tree into root (created from the registered
  // class named in the stream when root is nullptr). References are fixed
  // up and Loaded is called on every read component after the whole tree.
  TComponent* ReadRootComponent(TComponent* root);
  // Reads one component entry; into `component` when given, else a new
  // component of the named class owned by Owner (freed again on errors).
  TComponent* ReadComponent(TComponent* component);
  void ReadSignature();
  void ReadPrefix(uint8_t& flags, int& childPos);
  // Reads component entries until the end of the list, calling proc for each.
  void ReadComponents(TComponent* owner, TComponent* parent, const std::function<void(TComponent*)>& proc);
  // Properties and children of instance (TComponent::ReadState calls it).
  void ReadData(TComponent* instance);
  void ReadProperty(TPersistent* instance);
  void ReadCollection(TCollection* collection);

  TValueType NextValue();
  TValueType ReadValue();
  void CheckValue(TValueType value);
  bool EndOfList();
  void ReadListBegin();
  void ReadListEnd();
  void SkipValue();

  int32_t ReadInteger();
  int64_t ReadInt64();
  double ReadFloat();     // extended, single, currency, date or integer
  float ReadSingle();
  double ReadCurrency();
  double ReadDate();
  std::string ReadString();    // any string kind, narrowed to ANSI
  std::wstring ReadWideString();  // any string kind, widened
  std::string ReadIdent();     // identifier, or False/True/nil
  bool ReadBoolean();
  char ReadChar();
  wchar_t ReadWideChar();
  std::string ReadStr();       // raw 1-byte length string
  void Read(void* buffer, int32_t count);  // EReadError "Stream read error" when short

  TComponent* Owner = nullptr;   // owner of components created while reading
  TComponent* Parent = nullptr;  // parent handed to SetParentComponent
  std::function<void(TReader*, const std::string& methodName, TMethod& method)> OnFindMethod;
  // Handled=true skips the failing property instead of raising.
  std::function<void(TReader*, const std::string& message, bool& handled)> OnError;

 private:
  struct Fixup {
    TPersistent* instance;
    PPropInfo prop;
    std::string name;
  };
  void ReadPropValue(TPersistent* instance, PPropInfo prop);
  uint32_t ReadSet(const TTypeInfo* setType);
  TMethod FindMethod(const std::string& name);
  void FixupReferences();
  void AbandonLoading();
  [[noreturn]] void ReadError(const std::string& message);
  void PropertyError(const std::string& name);

  // Nesting of lists, collections and components; deeper streams are refused
  // rather than recursing without bound.
  struct DepthGuard {
    explicit DepthGuard(TReader* r);
    ~DepthGuard() { --reader->depth_; }
    TReader* reader;
  };
  int depth_ = 0;
  std::string propName_;  // set while DefineProperties is asked about a name
  bool propHandled_ = false;
  std::vector<TComponent*> loaded_;
  std::vector<Fixup> fixups_;
};

class TWriter : public TFiler {
  DECLARE_CLASS(TWriter, TFiler)
 public:
  explicit TWriter(TStream* stream) : TFiler(stream) {}

  void DefineProperty(const std::string& name, const TReaderProc& read, const TWriterProc& write,
                      bool hasData) override;
  void DefineBinaryProperty(const std::string& name, const TStreamProc& read, const TStreamProc& write,
                            bool hasData) override;

  // "TPF0" and the tree of root.
  void WriteRootComponent(TComponent* root);
  // Same, with properties compared against ancestor (a root of an ancestor form).
  void WriteDescendent(TComponent* root, TComponent* ancestor);
  void WriteComponent(TComponent* component);
  void WriteSignature();
  void WriteProperties(TPersistent* instance);
  void WriteProperty(TPersistent* instance, PPropInfo prop);
  void WriteCollection(TCollection* collection);

  void WriteValue(TValueType value);
  void WriteListBegin() { WriteValue(vaList); }
  void WriteListEnd() { WriteValue(vaNull); }
  void WriteInteger(int64_t value);  // smallest of int8/16/32/64
  void WriteFloat(double value);     // extended
  void WriteSingle(float value);
  void WriteCurrency(double value);
  void WriteDate(double value);
  void WriteString(const std::string& value);  // vaString, or vaLString past 255 bytes
  void WriteWideString(const std::wstring& value);
  void WriteUTF8String(const std::string& utf8);
  void WriteIdent(const std::string& ident);  // False/True/nil become their codes
  void WriteBoolean(bool value);
  void WriteChar(char value);
  void WriteWideChar(wchar_t value);
  void WriteStr(const std::string& value);  // raw 1-byte length string
  void WritePropName(const std::string& name);
  void Write(const void* buffer, int32_t count) { stream_->WriteBuffer(buffer, count); }

  TComponent* RootAncestor = nullptr;
  const std::string& PropPath() const { return propPath_; }

 private:
  void WriteData(TComponent* instance);
  bool IsDefaultValue(TPersistent* instance, PPropInfo prop);
  std::string ComponentReference(TComponent* value);
  std::string propPath_;
  std::vector<TComponent*> ancestorList_;

  friend class TComponent;
};

// Loads the RCDATA resource named resName (module nullptr = program) into
// instance. False when there is no such resource.
bool ReadComponentResource(TComponent* instance, const std::string& resName, void* module = nullptr);
// Loads the form resources of instance's class chain from stopClass's
// descendant down to the instance's class (each named after its class,
// upper-cased). False when none was found.
bool InitInheritedComponent(TComponent* instance, TClass stopClass);
// Reads a component stream (with "TPF0") from stream into instance.
TComponent* ReadComponentFromStream(TStream* stream, TComponent* instance);
void WriteComponentToStream(TStream* stream, TComponent* instance);

// Extended (80-bit) conversions used by the stream format.
void DoubleToExtended(double value, uint8_t out[10]);
double ExtendedToDouble(const uint8_t in[10]);

}  // namespace classlib
