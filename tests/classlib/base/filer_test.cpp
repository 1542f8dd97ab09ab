/*
 * Covers the binary component stream: exact bytes for a small component, integer, float, string
 * and identifier encodings, and a full round trip of a tree that sets every kind of value. It also
 * covers descendant streams written against an ancestor, malformed or truncated input that must
 * raise EReadError and free every block it allocated, roots created from the stream, and integer
 * constants written as identifiers. Hex, Write and ReadInto turn between components and byte
 * vectors. SampleTreeBytes registers the sample classes before writing, so readers can find
 * classes by name.
 */
#include <gtest/gtest.h>

#include "byte_streams.h"
#include "leak_counter.h"
#include "sample_classes.h"

using namespace classlib;
using namespace sample;
using bytestreams::BinaryToText;
using bytestreams::Fill;

namespace {

// Gives uppercase pairs separated by single spaces with no trailing space, e.g. {0x54, 0x0A} gives
// "54 0A"; empty input gives "".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) out += kHex[b >> 4], out += kHex[b & 15], out += ' ';
  if (!out.empty()) out.pop_back();
  return out;
}

// Serialises root and everything it owns into a fresh memory stream.
std::vector<uint8_t> Write(TComponent* root) {
  TMemoryStream s;
  WriteComponentToStream(&s, root);
  return s.Bytes();
}

// Fill rewinds the stream, so reading starts at the signature.
void ReadInto(const std::vector<uint8_t>& bytes, TComponent* root) {
  TMemoryStream s;
  Fill(s, bytes);
  ReadComponentFromStream(&s, root);
}

// Each name is a length byte and its characters, e.g. 07 then "TGadget". Each value is a type code
// and its payload: 02 is an 8-bit integer, 06 a short string with a one-byte length, and 12 a wide
// string with a 4-byte length and UTF-16 units. The nested property is written under the dotted
// name Pen.Style.
TEST(Writer, SmallComponentMatchesTheFormatByteForByte) {
  TGadget g(nullptr);
  g.SetName("G");
  g.SetCount(5);
  g.Caption = "Hi";
  g.Letter = 'a';
  g.WideLetter = L'b';
  // "TPF0", class and name, then only the values that differ from their defaults.
  const std::string expected =
      "54 50 46 30 "                                    // TPF0
      "07 54 47 61 64 67 65 74 01 47 "                  // TGadget G
      "05 43 6F 75 6E 74 02 05 "                        // Count = 5 (int8)
      "06 4C 65 74 74 65 72 06 01 61 "                  // Letter = 'a' (string)
      "0A 57 69 64 65 4C 65 74 74 65 72 12 01 00 00 00 62 00 "  // WideLetter = 'b' (wide string)
      "07 43 61 70 74 69 6F 6E 06 02 48 69 "            // Caption = 'Hi'
      "09 50 65 6E 2E 53 74 79 6C 65 06 05 73 6F 6C 69 64 "  // Pen.Style = 'solid'
      "05 4D 61 72 6B 73 0E 00 "                        // Marks = <>
      "00 00";                                          // end of properties, end of children
  EXPECT_EQ(Hex(Write(&g)), expected);
}

// Integers pick the narrowest code, little-endian: 02 covers -128..127, 128 needs 03 with two
// bytes (80 00), -32769 needs 04 with four (FF 7F FF FF), and 2^32 needs 13 with eight.
TEST(Writer, ValueEncodingsUseTheSmallestForm) {
  struct Row {
    int64_t value;
    const char* bytes;
  } const rows[] = {
      {0, "02 00"},         {-128, "02 80"},        {127, "02 7F"},          {128, "03 80 00"},
      {-32769, "04 FF 7F FF FF"}, {INT64_C(0x100000000), "13 00 00 00 00 01 00 00 00"},
  };
  for (auto& row : rows) {
    TMemoryStream s;
    TWriter w(&s);
    w.WriteInteger(row.value);
    EXPECT_EQ(Hex(s.Bytes()), row.bytes) << row.value;
  }
  TMemoryStream s;
  TWriter w(&s);
  // Code 05, then an 8-byte little-endian mantissa and a 2-byte exponent, 11 bytes in all.
  w.WriteFloat(1.5);        // extended: mantissa C000000000000000, exponent 3FFF
  // A length of 256 does not fit one byte, so code 0C and a 4-byte length, 00 01 00 00, follow at
  // offsets 11 to 15.
  w.WriteString(std::string(256, 'x'));
  // True and nil become the one-byte codes 09 and 0D, the stream's last two bytes.
  w.WriteIdent("True");
  w.WriteIdent("nil");
  const auto& b = s.Bytes();
  EXPECT_EQ(Hex({b.begin(), b.begin() + 11}), "05 00 00 00 00 00 00 00 C0 FF 3F");
  EXPECT_EQ(Hex({b.begin() + 11, b.begin() + 16}), "0C 00 01 00 00");  // long string of 256
  EXPECT_EQ(Hex({b.end() - 2, b.end()}), "09 0D");
}

// A root holding two gadgets with every kind of value set.
struct Tree {
  // The root owns g1 and g2, so deleting the root frees all three.
  TPanelRoot* root;
  TGadget* g1;
  TGadget* g2;
};

// The caller owns the returned root. The values force particular encodings: -300 needs 16 bits,
// Big needs 64, and Caption is longer than 255 characters. Title holds non-ASCII wide characters,
// Lines has an empty line, and Blob holds 0 and 0xFF bytes.
Tree MakeTree() {
  auto* root = new TPanelRoot(nullptr);
  root->SetName("Panel");
  auto* g1 = new TGadget(root);
  g1->SetName("G1");
  auto* g2 = new TGadget(root);
  g2->SetName("G2");
  g1->SetCount(-300);
  g1->Big = INT64_C(-5000000000);
  g1->Enabled = false;
  g1->Letter = '\'';
  g1->WideLetter = L'\x4E2D';
  g1->Shade = shDark;
  g1->Edges = (1u << edLeft) | (1u << edRight);
  g1->Ratio = 0.1;
  g1->When = 45000.25;
  g1->Small = 0.5f;
  g1->Caption = std::string(300, 'c');
  g1->Title = L"\x041F\x0440\x0438\x0432\x0435\x0442";
  g1->Pen()->Width = 3;
  g1->Lines->Add("one");
  g1->Lines->Add("");
  static_cast<TMark*>(g1->Marks.Add())->Label = "first";
  static_cast<TMark*>(g1->Marks.Add())->Pos = 7;
  g1->Buddy = g2;
  g1->OnChange = TNotifyEvent::Of<&TPanelRoot::GadgetChange>(root);
  g1->Blob = {0, 1, 2, 0xFF};
  g1->Secret = "s3";
  g1->SetTag(9);
  g2->Buddy = g1;  // a reference backwards as well as forwards
  return {root, g1, g2};
}

// The sample tree as written to a stream.
std::vector<uint8_t> SampleTreeBytes() {
  // Called by every test that builds the sample tree, so registration must tolerate repeats.
  RegisterSampleClasses();
  Tree t = MakeTree();
  std::vector<uint8_t> bytes = Write(t.root);
  delete t.root;
  return bytes;
}

// Text ends each line with CRLF, empty lines included. Rewriting the read tree must give identical
// bytes.
TEST(Reader, WholeTreeRoundTripsThroughTheStream) {
  std::vector<uint8_t> bytes = SampleTreeBytes();

  TPanelRoot root(nullptr);
  ReadInto(bytes, &root);
  EXPECT_EQ(root.Name(), "Panel");
  ASSERT_EQ(root.ComponentCount(), 2);
  auto* g1 = As<TGadget>(root.FindComponent("G1"));
  auto* g2 = As<TGadget>(root.FindComponent("G2"));
  ASSERT_TRUE(g1 && g2);
  EXPECT_EQ(g1->Count(), -300);
  EXPECT_EQ(g1->Big, INT64_C(-5000000000));
  EXPECT_FALSE(g1->Enabled);
  EXPECT_EQ(g1->Letter, '\'');
  EXPECT_EQ(g1->WideLetter, L'\x4E2D');
  EXPECT_EQ(g1->Shade, shDark);
  EXPECT_EQ(g1->Edges, (1u << edLeft) | (1u << edRight));
  EXPECT_EQ(g1->Ratio, 0.1);
  EXPECT_EQ(g1->When, 45000.25);
  EXPECT_EQ(g1->Small, 0.5f);
  EXPECT_EQ(g1->Caption, std::string(300, 'c'));
  EXPECT_EQ(g1->Title, L"\x041F\x0440\x0438\x0432\x0435\x0442");
  EXPECT_EQ(g1->Pen()->Width, 3);
  EXPECT_EQ(g1->Lines->Text(), "one\r\n\r\n");
  ASSERT_EQ(g1->Marks.Count(), 2);
  EXPECT_EQ(static_cast<TMark*>(g1->Marks.Items(0))->Label, "first");
  EXPECT_EQ(static_cast<TMark*>(g1->Marks.Items(1))->Pos, 7);
  EXPECT_EQ(g1->Buddy, g2);
  EXPECT_EQ(g2->Buddy, g1);
  EXPECT_EQ(g1->Blob, (std::vector<uint8_t>{0, 1, 2, 0xFF}));
  EXPECT_EQ(g1->Secret, "s3");
  EXPECT_EQ(g1->Tag(), 9);
  // Writing the read tree gives the same bytes.
  EXPECT_EQ(Write(&root), bytes);
  // Loaded ran once for the root, after the whole tree; nothing is loading any more.
  EXPECT_EQ(std::count(root.Log.begin(), root.Log.end(), "loaded Panel"), 1);
  EXPECT_FALSE(root.ComponentState() & csLoading);
  EXPECT_FALSE(g2->ComponentState() & csLoading);
  // The handler was bound by name to the root's published method.
  g1->SetCount(1);
  EXPECT_EQ(root.Log.back(), "change G1");
}

// Reading a descendant stream into the ancestor's root updates the components already there: the
// count stays 2 and G1 is the same object.
TEST(Reader, InheritedEntriesFillTheExistingComponents) {
  RegisterSampleClasses();
  Tree base = MakeTree();
  Tree derived = MakeTree();
  derived.g1->Caption = "own";
  derived.g2->SetCount(77);
  TMemoryStream s;
  TWriter w(&s);
  w.WriteDescendent(derived.root, base.root);
  // The derived tree is freed before reading, so everything read must come from the stream.
  delete derived.root;
  s.SetPosition(0);
  TGadget* g1 = base.g1;
  ReadComponentFromStream(&s, base.root);
  EXPECT_EQ(base.root->ComponentCount(), 2);
  EXPECT_EQ(base.root->FindComponent("G1"), g1);
  EXPECT_EQ(g1->Caption, "own");
  EXPECT_EQ(base.g2->Count(), 77);
  EXPECT_EQ(g1->Pen()->Width, 3);  // untouched values stay
  delete base.root;
}

// damage edits a copy of the good bytes in place; message is the expected EReadError text.
struct BadStream {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* message;
};

TEST(Reader, MalformedStreamsRaiseReadErrorsAndLeakNothing) {
  const std::vector<uint8_t> good = SampleTreeBytes();
  // Returns the offset of the first match of text.
  auto find = [&](const std::vector<uint8_t>& b, const std::string& text) {
    auto it = std::search(b.begin(), b.end(), text.begin(), text.end());
    return size_t(it - b.begin());
  };
  // The byte at Count's offset + 5 is its value code, after the five name characters. 0x7F is no
  // code at all, while vaString is a code of the wrong kind. For Caption, the byte before the 300
  // characters is the top byte of its 4-byte length, so 0x7F there asks for far more bytes than
  // the stream holds.
  const BadStream cases[] = {
      {"signature", [](auto& b) { b[3] = '1'; }, "Invalid stream format"},
      {"unknown class", [&](auto& b) { b[find(b, "TGadget") + 1] = 'X'; }, "Class TXadget not found"},
      {"unknown property", [&](auto& b) { b[find(b, "Secret")] = 'Z'; }, "Error reading G1.Zecret: Property Zecret does not exist"},
      {"bad value code", [&](auto& b) { b[find(b, "Count") + 5] = 0x7F; }, "Error reading G1.Count: Invalid stream format"},
      {"wrong value kind", [&](auto& b) { b[find(b, "Count") + 5] = vaString; }, "Error reading G1.Count: Invalid property value"},
      {"unknown enum", [&](auto& b) { b[find(b, "shDark") + 2] = 'X'; }, "Error reading G1.Shade: Invalid property value"},
      {"unknown handler", [&](auto& b) { b[find(b, "GadgetChange")] = 'W'; }, "Error reading G1.OnChange: Method 'WadgetChange' not found"},
      {"huge string length", [&](auto& b) { b[find(b, std::string(300, 'c')) - 1] = 0x7F; }, "Error reading G1.Caption: Stream read error"},
  };
  // Warm up lazily built tables before counting.
  {
    // One complete read first, so tables built on first use are not counted as live blocks below.
    TPanelRoot warm(nullptr);
    ReadInto(good, &warm);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    std::string message;
    message.reserve(200);  // no allocation while counting
    // The root is created and deleted inside the counted span, so an equal count means the failed
    // read freed all it made.
    int64_t before = leakcount::LiveBlocks();
    {
      auto* root = new TPanelRoot(nullptr);
      try {
        ReadInto(bad, root);
      } catch (const EReadError& e) {
        message = e.Message;
      }
      delete root;
    }
    int64_t after = leakcount::LiveBlocks();
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(after, before);
  }
  // Every truncation fails cleanly, with nothing left behind.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    bool raised = false;
    int64_t before = leakcount::LiveBlocks();
    {
      auto* root = new TPanelRoot(nullptr);
      try {
        ReadInto(cut, root);
      } catch (const EReadError&) {
        raised = true;
      }
      delete root;
    }
    int64_t after = leakcount::LiveBlocks();
    ASSERT_TRUE(raised) << "length " << n;
    ASSERT_EQ(after, before) << "length " << n;
  }
}

TEST(Reader, RootCreatedFromTheStreamIsFreedWhenReadingFails) {
  std::vector<uint8_t> bytes = SampleTreeBytes();
  {
    TMemoryStream s;
    Fill(s, bytes);
    // With a null root, the root is created from the stream's class name and handed to the caller.
    std::unique_ptr<TComponent> made(ReadComponentFromStream(&s, nullptr));
    EXPECT_TRUE(made->IsClass(TPanelRoot::ClassInfo()));
    EXPECT_EQ(made->ComponentCount(), 2);
  }
  // Dropping the final bytes makes the read fail after the root is built; nothing is returned, so
  // the reader itself must free it.
  bytes.resize(bytes.size() - 3);
  int64_t before = leakcount::LiveBlocks();
  {
    TMemoryStream s;
    Fill(s, bytes);
    EXPECT_THROW(ReadComponentFromStream(&s, nullptr), EReadError);
  }
  EXPECT_EQ(leakcount::LiveBlocks(), before);
}

TEST(Writer, DescendantWritesOnlyWhatDiffersFromItsAncestor) {
  RegisterSampleClasses();
  Tree base = MakeTree();
  Tree derived = MakeTree();
  derived.g1->Caption = "own";
  TMemoryStream s;
  TWriter w(&s);
  w.WriteDescendent(derived.root, base.root);
  // Components the ancestor has appear as inherited entries. Only Caption differs, so G2's entry
  // lists no values.
  EXPECT_EQ(BinaryToText(s.Bytes()),
            "inherited Panel: TPanelRoot\r\n"
            "  inherited G1: TGadget\r\n"
            "    Caption = 'own'\r\n"
            "  end\r\n"
            "  inherited G2: TGadget\r\n"
            "  end\r\n"
            "end\r\n");
  delete base.root;
  delete derived.root;
}

}  // namespace

namespace {

// The same call gives the type for both the published property and the constant registration.
const TTypeInfo* SwatchColorType() { return TypeInfoNamed(tkInteger, "TSwatchColor"); }

class TSwatch : public TComponent {
  DECLARE_CLASS(TSwatch, TComponent)
 public:
  explicit TSwatch(TComponent* owner) : TComponent(owner) {}
  int32_t Color = 0;
  // Every row's Color differs from the default -1, so Color is written each time.
  static void Publish(TPublisher<TSwatch>& p) { p.Ord("Color", SwatchColorType(), &TSwatch::Color).Default(-1); }
};

TEST(Streams, IntegerConstantsTravelAsIdentifiers) {
  // The static guard registers the constants only once per process, even when the test runs again.
  static bool once = [] {
    RegisterIntegerConsts(SwatchColorType(), {{"swRed", 0x0000FF}, {"swWindow", int32_t(0x80000005)}});
    return true;
  }();
  (void)once;
  struct Row {
    int32_t color;
    const char* text;  // the value in the text form
  } const rows[] = {{0xFF, "swRed"}, {int32_t(0x80000005), "swWindow"}, {0x123456, "1193046"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TSwatch s(nullptr);
    s.SetName("S");
    s.Color = row.color;
    std::vector<uint8_t> bytes = Write(&s);
    EXPECT_EQ(BinaryToText(bytes), std::string("object S: TSwatch\r\n  Color = ") + row.text + "\r\nend\r\n");
    TSwatch back(nullptr);
    ReadInto(bytes, &back);
    EXPECT_EQ(back.Color, row.color);
  }
  // An identifier the type does not know is an invalid value.
  TStringStream text("object S: TSwatch\n  Color = swPurple\nend");
  TMemoryStream bin;
  // The text converter accepts the unknown identifier without throwing; only reading it into the
  // component fails.
  ObjectTextToBinary(&text, &bin);
  bin.SetPosition(0);
  TSwatch s(nullptr);
  try {
    ReadComponentFromStream(&bin, &s);
    // Reached only if the read did not throw.
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message, "Error reading S.Color: Invalid property value");
  }
}

}  // namespace
