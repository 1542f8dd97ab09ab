/*
 * Exercises the run-time type information of the sample classes. It covers TGadget's published
 * property list with each kind and type name, typed get and set calls by name or by PropInfo,
 * enumeration and set texts, method pointers bound by name, the class registry with class tests
 * and casts, and reference counting of interfaced objects. A name lookup ignores case. For an
 * unknown name GetPropInfo answers nullptr, while the typed accessors raise EPropertyError. A
 * component can also answer for an extra interface by GUID through an overridden GetInterface,
 * which Supports then finds.
 */
#include <gtest/gtest.h>

#include "sample_classes.h"

using namespace classlib;
using namespace sample;

namespace {

// One expected property: its name, its TTypeKind and the name of its declared type.
struct PropRow {
  const char* name;
  TTypeKind kind;
  const char* typeName;
};

TEST(TypeInfo, PublishedPropertiesInDeclarationOrderWithKindsAndTypeNames) {
  // The rows are in declaration order, which GetPropList must keep. Enabled has an enumeration
  // kind because Boolean is one, and TDateTime and Single share tkFloat with Double.
  const PropRow expected[] = {
      {"Name", tkLString, "TComponentName"}, {"Tag", tkInteger, "Integer"},   {"Count", tkInteger, "Integer"},
      {"Big", tkInt64, "Int64"},             {"Enabled", tkEnumeration, "Boolean"}, {"Letter", tkChar, "Char"},
      {"WideLetter", tkWChar, "WideChar"},   {"Shade", tkEnumeration, "TShade"}, {"Edges", tkSet, "TEdges"},
      {"Ratio", tkFloat, "Double"},          {"When", tkFloat, "TDateTime"},   {"Small", tkFloat, "Single"},
      {"Caption", tkLString, "TCaption"},    {"Title", tkWString, "WideString"}, {"Pen", tkClass, "TPen"},
      {"Lines", tkClass, "TStrings"},        {"Marks", tkClass, "TCollection"}, {"Buddy", tkClass, "TGadget"},
      {"OnChange", tkMethod, "TNotifyEvent"}, {"OnCount", tkMethod, "TCountEvent"},
  };
  auto props = GetPropList(&TGadget::ClassInfo());
  ASSERT_EQ(props.size(), std::size(expected));
  for (size_t i = 0; i < props.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(props[i]->Name, expected[i].name);
    EXPECT_EQ(props[i]->Kind(), expected[i].kind);
    EXPECT_EQ(props[i]->PropType->Name, expected[i].typeName);
  }
  // The filtered list keeps the order; a plain component has only its own two.
  auto strings = GetPropList(&TGadget::ClassInfo(), tkStrings);
  ASSERT_EQ(strings.size(), 3u);
  EXPECT_EQ(strings[1]->Name, "Caption");
  EXPECT_EQ(GetPropList(&TComponent::ClassInfo()).size(), 2u);
  // Lookup ignores case, and the found entry carries the declared spelling.
  EXPECT_EQ(GetPropInfo(&TGadget::ClassInfo(), "caption")->Name, "Caption");
  EXPECT_EQ(GetPropInfo(&TGadget::ClassInfo(), "Missing"), nullptr);
  EXPECT_EQ(GetPropInfo(&TGadget::ClassInfo(), "Tag")->Default, 0);
  // Big has no default, which NoDefault marks, unlike Tag whose default is 0.
  EXPECT_EQ(GetPropInfo(&TGadget::ClassInfo(), "Big")->Default, NoDefault);
  EXPECT_FALSE(GetPropInfo(&TGadget::ClassInfo(), "Name")->IsStored(nullptr));
  // For a class-kind property this gives the declared class, here TGadget itself for Buddy.
  EXPECT_EQ(GetObjectPropClass(GetPropInfo(&TGadget::ClassInfo(), "Buddy")), &TGadget::ClassInfo());
}

TEST(TypeInfo, GetAndSetRoundTripEveryKind) {
  TGadget g(nullptr);
  // Setting by name looks the property up and writes through it, and a negative Integer survives
  // the round trip.
  SetOrdProp(&g, "Count", -7);
  EXPECT_EQ(g.Count(), -7);
  // Int64 has its own accessors because 0x123456789A does not fit in 32 bits.
  SetInt64Prop(&g, GetPropInfo(&g, "Big"), INT64_C(0x123456789A));
  EXPECT_EQ(GetInt64Prop(&g, GetPropInfo(&g, "Big")), INT64_C(0x123456789A));
  // Enum names are matched without regard to case, so "false" sets Boolean False.
  SetEnumProp(&g, "Enabled", "false");
  EXPECT_FALSE(g.Enabled);
  SetOrdProp(&g, "Letter", 'Z');
  EXPECT_EQ(g.Letter, 'Z');
  // 0x416 is above the 8-bit range, and the wide character property must keep it whole.
  SetOrdProp(&g, "WideLetter", 0x416);
  EXPECT_EQ(g.WideLetter, L'\x416');
  SetEnumProp(&g, "Shade", "shDark");
  EXPECT_EQ(GetEnumProp(&g, "Shade"), "shDark");
  // The set text may hold blanks after the commas, and GetSetProp writes it back without them.
  SetSetProp(&g, GetPropInfo(&g, "Edges"), "[edTop, edBottom]");
  EXPECT_EQ(g.Edges, (1u << edTop) | (1u << edBottom));
  EXPECT_EQ(GetSetProp(&g, GetPropInfo(&g, "Edges")), "[edTop,edBottom]");
  SetFloatProp(&g, GetPropInfo(&g, "Ratio"), 2.5);
  EXPECT_EQ(GetFloatProp(&g, GetPropInfo(&g, "Ratio")), 2.5);
  SetStrProp(&g, "Caption", "Hello");
  EXPECT_EQ(GetStrProp(&g, "Caption"), "Hello");
  SetWideStrProp(&g, "Title", L"\x0416\x4E2D");
  EXPECT_EQ(GetWideStrProp(&g, "Title"), L"\x0416\x4E2D");
  // 8-bit access to a wide property goes through the code page and back.
  SetStrProp(&g, "Title", "abc");
  EXPECT_EQ(g.Title, L"abc");
  TGadget other(nullptr);
  SetObjectProp(&g, "Buddy", &other);
  EXPECT_EQ(GetObjectProp(&g, "Buddy"), &other);
  TPen pen;
  // Buddy is typed TGadget, so a TPen is refused with EInvalidCast.
  EXPECT_THROW(SetObjectProp(&g, "Buddy", &pen), EInvalidCast);
  // Reading a class property gives the same object the Pen() getter returns.
  EXPECT_EQ(GetObjectProp(&g, "Pen"), g.Pen());
}

TEST(TypeInfo, WrongAccessAndUnknownNamesRaise) {
  TGadget g(nullptr);
  EXPECT_THROW(GetOrdProp(&g, "Nope"), EPropertyError);
  // An unknown enum name raises here, where GetEnumValue would answer -1.
  EXPECT_THROW(SetEnumProp(&g, "Shade", "shPurple"), EPropertyError);
  // One unknown member makes the whole set text fail.
  EXPECT_THROW(SetSetProp(&g, GetPropInfo(&g, "Edges"), "[edTop,edMiddle]"), EPropertyError);
  // Reading a string property as a float raises rather than converting the text.
  EXPECT_THROW(GetFloatProp(&g, GetPropInfo(&g, "Caption")), EPropertyError);
}

TEST(TypeInfo, EnumerationAndSetTextsBothWays) {
  const TTypeInfo* shade = TypeInfoOf<TShade>();
  EXPECT_EQ(shade->EnumNames, (std::vector<std::string>{"shLight", "shMedium", "shDark"}));
  // Names are indexed from 0, and an index past the last one, here 3, gives an empty string.
  EXPECT_EQ(GetEnumName(shade, 2), "shDark");
  EXPECT_EQ(GetEnumName(shade, 3), "");
  EXPECT_EQ(GetEnumValue(shade, "SHLIGHT"), 0);
  EXPECT_EQ(GetEnumValue(shade, "x"), -1);
  // Each member is bit 1 << ordinal, with edLeft 0, edTop 1, edRight 2 and edBottom 3. So 0xA is
  // edTop plus edBottom, and 0xF is all four.
  struct {
    uint32_t value;
    const char* text;
  } const sets[] = {{0, "[]"}, {1, "[edLeft]"}, {0xF, "[edLeft,edTop,edRight,edBottom]"}, {0xA, "[edTop,edBottom]"}};
  for (auto& row : sets) {
    EXPECT_EQ(SetToString(EdgesType(), row.value), row.text);
    EXPECT_EQ(StringToSet(EdgesType(), row.text), row.value);
  }
  // Order and blanks do not matter: edRight (4) plus edLeft (1) is 5.
  EXPECT_EQ(StringToSet(EdgesType(), " edRight , edLeft "), 5u);
  EXPECT_EQ(TypeKindName(tkWString), "tkWString");
  EXPECT_EQ(TypeKindFromName("tkLString"), tkLString);
  // An unknown kind name maps to tkUnknown rather than raising.
  EXPECT_EQ(TypeKindFromName("bogus"), tkUnknown);
}

TEST(TypeInfo, SettingByNameFiresTheSettersEventsAndMethodsBindByName) {
  TPanelRoot root(nullptr);
  auto* g = new TGadget(&root);
  // This name shows up in root's log line "change G1".
  g->SetName("G1");
  // MethodAddress finds a published method whatever the case of the name, and MethodName gives
  // back its declared spelling.
  const TMethodThunk* code = root.MethodAddress("gadgetchange");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(root.MethodName(code), "GadgetChange");
  // A TMethod pairs the code thunk with the object it runs on, here root.
  SetMethodProp(g, GetPropInfo(g, "OnChange"), TMethod{const_cast<TMethodThunk*>(code), static_cast<TObject*>(&root)});
  // Setting Count by name goes through the setter, which must fire OnChange exactly once.
  SetOrdProp(g, "Count", 3);
  EXPECT_EQ(root.Log, (std::vector<std::string>{"change G1"}));
  EXPECT_EQ(GetMethodProp(g, GetPropInfo(g, "OnChange")).Code, code);
  // A handler of another signature is refused.
  TMethod count{const_cast<TMethodThunk*>(root.MethodAddress("GadgetCount")), static_cast<TObject*>(&root)};
  // GadgetCount's signature does not fit TNotifyEvent, so it is refused there, but it fits
  // TCountEvent on OnCount.
  EXPECT_THROW(SetMethodProp(g, GetPropInfo(g, "OnChange"), count), EInvalidCast);
  SetMethodProp(g, GetPropInfo(g, "OnCount"), count);
  int n = 21;
  // The handler doubles n through its reference parameter, so 21 becomes 42.
  g->OnCount(g, n);
  EXPECT_EQ(n, 42);
}

TEST(ObjectModel, ClassReferencesRegistryAndTests) {
  // Registration lets FindClass and GetClass see TGadget by name, and the lookup ignores case.
  RegisterSampleClasses();
  TClass cls = FindClass("tgadget");
  EXPECT_EQ(cls, &TGadget::ClassInfo());
  EXPECT_EQ(GetClass("TNoSuchThing"), nullptr);
  // For an unknown name GetClass answers nullptr, while FindClass raises.
  EXPECT_THROW(FindClass("TNoSuchThing"), EClassNotFound);
  TComponent owner(nullptr);
  // Create through the class reference builds a TGadget with owner as its owner.
  TObject* made = cls->Create(&owner);
  EXPECT_TRUE(made->Is<TComponent>());
  EXPECT_TRUE(made->IsClass(TGadget::ClassInfo()));
  // IsClass tests the exact class, whereas Is<> also accepts descendants.
  EXPECT_FALSE(made->IsClass(TComponent::ClassInfo()));
  EXPECT_EQ(made->ClassName(), "TGadget");
  EXPECT_EQ(static_cast<TComponent*>(made)->Owner(), &owner);
  EXPECT_EQ(As<TPanelRoot>(made), nullptr);
  // As<> gives nullptr on a mismatch, while CheckedAs<> raises.
  EXPECT_THROW(CheckedAs<TPanelRoot>(made), EInvalidCast);
  EXPECT_THROW(TStream::ClassInfo().Create(), EInvalidCast);  // abstract
  EXPECT_TRUE(TMemoryStream::ClassInfo().InheritsFrom(TStream::ClassInfo()));
}

// Counts live instances through a shared int, so the test can see when the last reference frees
// the object.
class TCounted : public TInterfacedObject {
  DECLARE_CLASS(TCounted, TInterfacedObject)
 public:
  explicit TCounted(int* alive) : alive_(alive) { ++*alive_; }
  ~TCounted() override { --*alive_; }

 private:
  int* alive_;
};

TEST(ObjectModel, InterfacedObjectsLiveWhileReferenced) {
  int alive = 0;
  {
    TInterfaceRef<IInterface> a(new TCounted(&alive));
    {
      TInterfaceRef<IInterface> b = a;
      // The copy raises the count to 2, and leaving the inner scope drops it back.
      EXPECT_EQ(static_cast<TCounted*>(a.get())->RefCount(), 2);
    }
    void* found = nullptr;
    // QueryInterface hands out a counted reference, so the found pointer is released by hand to
    // keep the count balanced before the scope ends.
    EXPECT_TRUE(a->QueryInterface(IID_IInterface, &found));
    static_cast<IInterface*>(found)->Release();
    EXPECT_EQ(alive, 1);
  }
  // Once the last reference is gone, the destructor has run and brought alive back to 0.
  EXPECT_EQ(alive, 0);
}

}  // namespace

namespace {

// A component answering for an interface of its own.
class IGreeter {
 public:
  virtual std::string Greet() = 0;

 protected:
  // The destructor is protected and not virtual, so no one can delete the object through an
  // IGreeter pointer.
  ~IGreeter() = default;
};
// The GUID under which TGreeter is asked for IGreeter.
constexpr TGUID IID_IGreeter{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

class TGreeter : public TComponent, public IGreeter {
  DECLARE_CLASS(TGreeter, TComponent)
 public:
  explicit TGreeter(TComponent* owner) : TComponent(owner) {}
  std::string Greet() override { return "hello"; }
  // static_cast gives the address of the IGreeter base, adjusted for the second base class. Every
  // other IID goes on to TComponent.
  bool GetInterface(const TGUID& iid, void** obj) override {
    if (iid == IID_IGreeter) {
      *obj = static_cast<IGreeter*>(this);
      return true;
    }
    return TComponent::GetInterface(iid, obj);
  }
};

TEST(ObjectModel, ComponentsAnswerForTheirInterfacesByGuid) {
  TGreeter greeter(nullptr);
  TComponent plain(nullptr);
  IGreeter* g = nullptr;
  // Supports asks the object's GetInterface and stores the found pointer in g.
  ASSERT_TRUE(Supports(&greeter, IID_IGreeter, &g));
  EXPECT_EQ(g->Greet(), "hello");
  // A plain TComponent does not know IID_IGreeter, and a null object gives false instead of
  // failing.
  EXPECT_FALSE(Supports<IGreeter>(&plain, IID_IGreeter));
  EXPECT_FALSE(Supports<IGreeter>(nullptr, IID_IGreeter));
}

}  // namespace
