/*
 * Converts the object text format to binary and back, checking that each value type survives a
 * round trip in both directions and that single values become exactly the expected bytes. It also
 * checks that malformed text raises EParserError naming the line, that every truncated binary
 * stream raises EReadError without leaking heap blocks, and that very deep nesting is refused.
 * TextToBinary runs the text parser over in-memory streams, and BinaryToText turns bytes back into
 * text.
 */
#include <gtest/gtest.h>

#include "byte_streams.h"
#include "leak_counter.h"
#include "classlib/base/classes.h"

using namespace classlib;
using bytestreams::BinaryToText;
using bytestreams::Fill;

namespace {

// Whatever ObjectTextToBinary writes is returned as a byte vector; parser errors pass straight
// through to the caller as EParserError.
std::vector<uint8_t> TextToBinary(const std::string& text) {
  TStringStream in(text);
  TMemoryStream out;
  ObjectTextToBinary(&in, &out);
  return out.Bytes();
}


// One property line per value type, in the converter's own layout.
const char* const kValueLines[] = {
    "  Small = 5",
    "  Negative = -129",
    "  Medium = 100000",
    "  Huge = 5000000000",
    "  Extended = 1.5",
    "  Tenth = 0.1",
    "  Large = 1E20",
    "  Tiny = -2.5E-10",
    "  Single = 2.5s",
    "  Money = 12.34c",
    "  When = 45000.25d",
    "  Quoted = 'It''s'",
    "  Controls = 'a'#13#10'b'",
    "  Empty = ''",
    "  Wide = #1055#1088'x'",
    "  Long = 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' +\r\n"
    "    'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' +\r\n"
    "    'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' +\r\n"
    "    'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' +\r\n"
    "    'xxxx'",
    "  Ident = shDark",
    "  Yes = True",
    "  No = False",
    "  Nothing = nil",
    "  Edges = [edLeft, edRight]",
    "  NoEdges = []",
    "  Items.Strings = (\r\n"
    "    'one'\r\n"
    "    2\r\n"
    "    (\r\n"
    "      3))",
    "  EmptyList = ()",
    "  Data = {\r\n"
    "    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\r\n"
    "    FF}",
    "  Marks = <\r\n"
    "    item\r\n"
    "      Label = 'x'\r\n"
    "    end\r\n"
    "    item [3]\r\n"
    "    end>",
    "  NoMarks = <>",
};

// Builds a root holding every value line, then a child with an index in brackets, then an inline
// child with an inherited entry one level deeper; each line ends in CRLF because the round-trip
// comparison is exact.
std::string FormText() {
  std::string text = "object Panel: TPanelRoot\r\n";
  for (const char* line : kValueLines) text += std::string(line) + "\r\n";
  text +=
      "  object G1: TGadget [2]\r\n"
      "    Tag = 1\r\n"
      "  end\r\n"
      "  inline Sub: TPanelRoot\r\n"
      "    inherited G2: TGadget\r\n"
      "    end\r\n"
      "  end\r\n"
      "end\r\n";
  return text;
}

// Exact string equality means every line in kValueLines must already be in the layout BinaryToText
// writes, including indentation, line ends and the wrapping of the long string into pieces joined
// by +.
TEST(FormText, EveryValueTypeSurvivesTextToBinaryToText) {
  const std::string text = FormText();
  EXPECT_EQ(BinaryToText(TextToBinary(text)), text);
}

TEST(FormText, BinaryToTextToBinaryIsByteExact) {
  const std::vector<uint8_t> binary = TextToBinary(FormText());
  EXPECT_EQ(TextToBinary(BinaryToText(binary)), binary);
  // Each line alone as well, so one wrong type cannot hide behind another.
  for (const char* line : kValueLines) {
    SCOPED_TRACE(line);
    std::vector<uint8_t> one = TextToBinary(std::string("object A: TB\r\n") + line + "\r\nend\r\n");
    EXPECT_EQ(TextToBinary(BinaryToText(one)), one);
  }
}

// Each expected stream is the four-byte signature, the length-prefixed names TB, A and X, the
// value bytes, and two closing zeros. For example, $FF is 255, which is too big for a signed byte,
// so it becomes vaInt16 with bytes FF 00, low byte first. Likewise, -0.0001c scaled by 10000 is
// -1, which gives eight FF bytes.
TEST(FormText, TextBecomesTheExpectedBytes) {
  struct Row {
    const char* value;
    std::vector<uint8_t> bytes;
  } const rows[] = {
      {"1", {vaInt8, 1}},
      {"$FF", {vaInt16, 0xFF, 0}},
      {"'ab'", {vaString, 2, 'a', 'b'}},
      {"#$416", {vaWString, 1, 0, 0, 0, 0x16, 0x04}},
      {"'h'#233", {vaWString, 2, 0, 0, 0, 'h', 0, 0xE9, 0}},
      {"True", {vaTrue}},
      {"[a]", {vaSet, 1, 'a', 0}},
      {"{0aFf}", {vaBinary, 2, 0, 0, 0, 0x0A, 0xFF}},
      {"1.5s", {vaSingle, 0, 0, 0xC0, 0x3F}},
      {"-0.0001c", {vaCurrency, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    std::vector<uint8_t> expected = {'T', 'P', 'F', '0', 2, 'T', 'B', 1, 'A', 1, 'X'};
    expected.insert(expected.end(), row.bytes.begin(), row.bytes.end());
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(TextToBinary(std::string("object A: TB\n  X = ") + row.value + "\nend"), expected);
  }
}

TEST(FormText, MalformedTextNamesTheLine) {
  struct Row {
    const char* text;
    const char* message;
  } const rows[] = {
      {"object A: TB\n  X = 1\n", "'end' expected on line 3"},
      {"object A: TB\n  X 1\nend", "'=' expected on line 2"},
      {"object A: TB\n  X = 'abc\nend", "Unterminated string on line 2"},
      {"object A: TB\n  X = {0G}\nend", "Invalid binary value on line 2"},
      {"object A: TB\n  X = (1\nend", "')' expected on line 3"},
      {"thing A: TB\nend", "'object' expected on line 1"},
      {"object A: TB\nend\nextra", "End of text expected on line 3"},
      {"object A: TB\n  X = #70000\nend", "Invalid character code on line 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    try {
      TextToBinary(row.text);
      ADD_FAILURE() << "no error";
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message, row.message);
    }
  }
}

// Each prefix shorter than the full stream, from empty upward, must raise EReadError, and the live
// block count must be the same before and after, so anything built while reading has to be
// released on the error path.
TEST(FormText, TruncatedBinaryRaisesReadErrorAndLeaksNothing) {
  const std::vector<uint8_t> binary = TextToBinary(FormText());
  // A full conversion runs first so that allocations made once on first use are not counted as
  // leaks inside the loop.
  BinaryToText(binary);  // warm up
  for (size_t n = 0; n < binary.size(); ++n) {
    int64_t before = leakcount::LiveBlocks();
    bool raised = false;
    try {
      BinaryToText(std::vector<uint8_t>(binary.begin(), binary.begin() + n));
    } catch (const EReadError&) {
      raised = true;
    }
    int64_t after = leakcount::LiveBlocks();
    ASSERT_TRUE(raised) << n;
    ASSERT_EQ(after, before) << n;
  }
}

}  // namespace

namespace {

// The same endless nesting is fed to the binary-to-text converter, to component loading, and as
// 100000 open parentheses to the text parser. Each must stop with a depth error rather than
// recursing.
TEST(FormText, DeepNestingIsRefusedNotRecursedInto) {
  // "TPF0", an entry of TPanelRoot "P", an unknown property whose value opens lists without end.
  std::vector<uint8_t> bytes = {'T', 'P', 'F', '0', 10, 'T', 'P', 'a', 'n', 'e', 'l', 'R', 'o', 'o', 't',
                                1,   'P', 3,   'Z', 'z', 'z'};
  bytes.insert(bytes.end(), 100000, vaList);
  try {
    BinaryToText(bytes);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message, "Stream nesting too deep");
  }
  TComponent root(nullptr);
  TMemoryStream s;
  Fill(s, bytes);
  try {
    ReadComponentFromStream(&s, &root);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    // Component loading prefixes the message with the object and property path being read, here
    // P.Zzz.
    EXPECT_EQ(e.Message, "Error reading P.Zzz: Stream nesting too deep");
  }
  try {
    TextToBinary("object A: TB\n  X = " + std::string(100000, '(') + "\nend");
    ADD_FAILURE();
  } catch (const EParserError& e) {
    EXPECT_EQ(e.Message, "Nesting too deep on line 2");
  }
}

}  // namespace
