// Small classes with published properties of every kind, shared by the tests.
#pragma once
#include <string>
#include <vector>

#include "classlib/base/classes.h"

namespace sample {
using namespace classlib;

PUBLISHED_ENUM(TShade, shLight, shMedium, shDark)
PUBLISHED_ENUM(TEdge, edLeft, edTop, edRight, edBottom)
using TEdges = uint32_t;
// Set type named TEdges over TEdge; the set holds one bit per enumerator, which is why the
// resource test expects 1u << edTop for a set containing only edTop.
inline const TTypeInfo* EdgesType() { return SetTypeInfo("TEdges", TypeInfoOf<TEdge>()); }

// A nested, non-component object streamed as "Pen.Width" etc.
class TPen : public TPersistent {
  DECLARE_CLASS(TPen, TPersistent)
 public:
  int Width = 1;
  std::string Style = "solid";
  // Copies both fields when the source is a TPen; any other source is passed to the base Assign.
  void Assign(TPersistent* source) override {
    if (auto* p = As<TPen>(source)) {
      Width = p->Width;
      Style = p->Style;
      return;
    }
    TPersistent::Assign(source);
  }
  static void Publish(TPublisher<TPen>& p) {
    p.Int("Width", &TPen::Width).Default(1);
    p.Str("Style", &TPen::Style);
  }
};

class TMark : public TCollectionItem {
  DECLARE_CLASS(TMark, TCollectionItem)
 public:
  explicit TMark(TCollection* c) : TCollectionItem(c) {}
  std::string Label;
  int Pos = 0;
  void Assign(TPersistent* source) override {
    if (auto* m = As<TMark>(source)) {
      Label = m->Label;
      Pos = m->Pos;
      return;
    }
    TCollectionItem::Assign(source);
  }
  // An empty Label falls back to the base display name.
  std::string GetDisplayName() override { return Label.empty() ? TCollectionItem::GetDisplayName() : Label; }
  static void Publish(TPublisher<TMark>& p) {
    p.Str("Label", &TMark::Label);
    p.Int("Pos", &TMark::Pos).Default(0);
  }
};

// A component with one published property of each kind.
class TGadget : public TComponent {
  DECLARE_CLASS(TGadget, TComponent)
 public:
  // Lines is allocated here and owned by the gadget, which frees it in the destructor; Marks holds
  // items of class TMark.
  explicit TGadget(TComponent* owner) : TComponent(owner), Marks(TMark::ClassInfo()) {
    Lines = new TStringList;
  }
  ~TGadget() override { delete Lines; }

  int Count() const { return count_; }
  // The value is stored before OnChange runs, so a handler reading Count sees the new value; the
  // resource test depends on this call logging "change G1".
  void SetCount(int v) {
    count_ = v;
    if (OnChange) OnChange(this);
  }
  int64_t Big = 0;
  bool Enabled = true;
  char Letter = 'a';
  wchar_t WideLetter = L'a';
  TShade Shade = shMedium;
  TEdges Edges = 0;
  double Ratio = 0;
  double When = 0;
  float Small = 0;
  std::string Caption;
  std::wstring Title;
  // Pen, Lines and Marks hand out pointers to objects the gadget keeps. Their setters copy through
  // Assign, so the gadget never keeps the passed object and the caller still owns it.
  TPen* Pen() const { return const_cast<TPen*>(&pen_); }
  void SetPen(TPen* p) { pen_.Assign(p); }
  TStrings* GetLines() const { return Lines; }
  void SetLines(TStrings* s) { Lines->Assign(s); }
  TCollection* GetMarks() const { return const_cast<TCollection*>(&Marks); }
  void SetMarks(TCollection* c) { Marks.Assign(c); }
  TGadget* Buddy = nullptr;
  TNotifyEvent OnChange;
  TMethodEvent<void(TObject*, int&)> OnCount;

  // Extra stream data kept outside the published properties.
  std::vector<uint8_t> Blob;
  std::string Secret;

  TStringList* Lines;
  TCollection Marks;

  // Count goes through its getter and setter, so a streamed value passes through SetCount. When
  // and Small pass their field as both getter and setter, together with date-time and single type
  // information.
  static void Publish(TPublisher<TGadget>& p) {
    p.Int("Count", &TGadget::Count, &TGadget::SetCount).Default(0);
    p.Int64("Big", &TGadget::Big);
    p.Bool("Enabled", &TGadget::Enabled).Default(1);
    p.Char("Letter", &TGadget::Letter);
    p.WChar("WideLetter", &TGadget::WideLetter);
    p.Enum("Shade", &TGadget::Shade).Default(shMedium);
    p.Set("Edges", EdgesType(), &TGadget::Edges).Default(0);
    p.Float("Ratio", &TGadget::Ratio);
    p.Float("When", &TGadget::When, &TGadget::When, TypeInfoDateTime());
    p.Float("Small", &TGadget::Small, &TGadget::Small, TypeInfoSingle());
    p.Str("Caption", &TGadget::Caption, &TGadget::Caption, TypeInfoNamed(tkLString, "TCaption"));
    p.WStr("Title", &TGadget::Title);
    p.Object("Pen", &TGadget::Pen, &TGadget::SetPen);
    p.Object("Lines", &TGadget::GetLines, &TGadget::SetLines);
    p.Object("Marks", &TGadget::GetMarks, &TGadget::SetMarks);
    p.Object("Buddy", &TGadget::Buddy);
    p.Event("OnChange", &TGadget::OnChange);
    p.Event("OnCount", &TGadget::OnCount, nullptr, "TCountEvent");
  }

 protected:
  void DefineProperties(TFiler* filer) override {
    TComponent::DefineProperties(filer);
    // Written when different from the ancestor's (or, without one, when set).
    auto* ancestor = As<TGadget>(filer->Ancestor);
    filer->DefineBinaryProperty(
        "Blob", [this](TStream* s) {
          // The reader sizes Blob to the whole data stream and fills it in one call; an empty blob
          // skips ReadBuffer.
          Blob.resize(size_t(s->Size()));
          if (!Blob.empty()) s->ReadBuffer(Blob.data(), int32_t(Blob.size()));
        },
        [this](TStream* s) { s->WriteBuffer(Blob.data(), int32_t(Blob.size())); },
        ancestor ? Blob != ancestor->Blob : !Blob.empty());
    // Secret is read and written as a single string value, unlike Blob's raw bytes.
    filer->DefineProperty(
        "Secret", [this](TReader* r) { Secret = r->ReadString(); }, [this](TWriter* w) { w->WriteString(Secret); },
        ancestor ? Secret != ancestor->Secret : !Secret.empty());
  }

 private:
  int count_ = 0;
  TPen pen_;
};

// A root that streams its owned components as children and publishes handlers.
class TPanelRoot : public TComponent {
  DECLARE_CLASS(TPanelRoot, TComponent)
 public:
  explicit TPanelRoot(TComponent* owner) : TComponent(owner) {}
  std::vector<std::string> Log;
  void GadgetChange(TObject* sender) { Log.push_back("change " + static_cast<TComponent*>(sender)->Name()); }
  // Doubles the count passed by reference; its signature matches OnCount.
  void GadgetCount(TObject*, int& n) { n *= 2; }
  // Every owned component is handed to proc as a child, whatever root is passed.
  void GetChildren(const TGetChildProc& proc, TComponent* root) override {
    for (TComponent* c : ComponentList()) proc(c);
  }
  // The base Loaded runs first, then the name is logged, so tests can see when loading has
  // finished.
  void Loaded() override {
    TComponent::Loaded();
    Log.push_back("loaded " + Name());
  }
  static void Publish(TPublisher<TPanelRoot>& p) {
    // Handlers are published under these names so that streamed event properties such as OnChange
    // can be bound to them when a form loads.
    p.Method<&TPanelRoot::GadgetChange>("GadgetChange");
    p.Method<&TPanelRoot::GadgetCount>("GadgetCount");
  }
};

// Registers the classes that forms name, so that loading can find them; call it before loading.
inline void RegisterSampleClasses() { RegisterClasses({&TGadget::ClassInfo(), &TPanelRoot::ClassInfo(), &TMark::ClassInfo()}); }

}  // namespace sample
