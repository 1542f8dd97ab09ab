/*
 * Converts component streams between the binary "TPF0" layout and an indented text form, in both
 * directions. BinaryToText drives a TReader's low-level reads over the input and writes nested
 * "object ... end" blocks, recursing through entries, properties and values. TextToBinary pulls
 * tokens from a Lexer and feeds them to a TWriter, producing the same binary layout. Each
 * converter keeps its own depth counter, checked against kMaxStreamNesting on every object and
 * value level. ObjectTextToBinary loads the rest of its input into memory before parsing, and text
 * errors carry the line of the current token.
 */
#include "classlib/base/formtext.h"

#include <cmath>
#include <cstring>

#include "classlib/base/filer.h"
#include "classlib/base/sysutils.h"

namespace classlib {

// ===========================================================================
// Binary → text

namespace {

// Only the reader's primitive reads are used, so no component is created or loaded while
// converting.
class BinaryToText {
 public:
  BinaryToText(TStream* input, TStream* output) : reader_(input), out_(output) {}

  // Bytes after the root entry's closing end markers are not examined.
  void Run() {
    reader_.ReadSignature();
    ConvertObject(0);
  }

 private:
  void Emit(const std::string& s) { out_->WriteBuffer(s.data(), int32_t(s.size())); }
  // Starts a new CRLF line indented by indent spaces; used before list elements and rows of binary
  // data.
  void NewLine(int indent) { Emit("\r\n" + std::string(size_t(indent), ' ')); }

  // ConvertObject and ConvertValue both take one level, so objects and values share one depth
  // limit. The counter is decremented before throwing because a destructor does not run when the
  // constructor throws.
  struct Nest {
    explicit Nest(int& d) : depth(d) {
      if (++depth > kMaxStreamNesting) {
        --depth;
        throw EReadError("Stream nesting too deep");
      }
    }
    ~Nest() { --depth; }
    int& depth;
  };

  // Example: flags ffInherited|ffChildPos, childPos 3, name "Button1" and class "TButton" at
  // indent 2 emit "  inherited Button1: TButton [3]". Properties follow at indent+2 until their
  // end marker, then child entries in the same way, then "end".
  void ConvertObject(int indent) {
    Nest nest(depth_);
    uint8_t flags;
    int childPos;
    reader_.ReadPrefix(flags, childPos);
    std::string className = reader_.ReadStr();
    std::string name = reader_.ReadStr();
    // ffInherited wins over ffInline when both bits are set; ffChildPos only adds the bracketed
    // position.
    std::string keyword = (flags & ffInherited) ? "inherited" : (flags & ffInline) ? "inline" : "object";
    Emit(std::string(size_t(indent), ' ') + keyword + " ");
    if (!name.empty()) Emit(name + ": ");
    Emit(className);
    if (flags & ffChildPos) Emit(" [" + std::to_string(childPos) + "]");
    Emit("\r\n");
    while (!reader_.EndOfList()) ConvertProperty(indent + 2);
    reader_.ReadListEnd();
    while (!reader_.EndOfList()) ConvertObject(indent + 2);
    reader_.ReadListEnd();
    Emit(std::string(size_t(indent), ' ') + "end\r\n");
  }

  void ConvertProperty(int indent) {
    std::string name = reader_.ReadStr();
    // A zero-length name is refused rather than emitted as " = ".
    if (name.empty()) throw EReadError("Invalid stream format");
    Emit(std::string(size_t(indent), ' ') + name + " = ");
    ConvertValue(indent);
    Emit("\r\n");
  }

  // Quoted runs of printable ASCII, #n for anything else; long texts are
  // split into "+"-joined pieces.
  void EmitString(const std::wstring& text, int indent) {
    // Example: L"It's\n" becomes 'It''s'#10: printable characters open a quote, the quote mark is
    // doubled, and the newline closes the quote and is written as #10.
    if (text.empty()) {
      Emit("''");
      return;
    }
    const size_t kLineLength = 64;
    std::string line;
    bool inQuote = false;
    size_t lineChars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      wchar_t c = text[i];
      if (c >= L' ' && c <= L'~') {
        if (!inQuote) line += '\'', inQuote = true;
        line += char(c);
        if (c == L'\'') line += '\'';
      } else {
        if (inQuote) line += '\'', inQuote = false;
        line += "#" + std::to_string(unsigned(c));
      }
      // Counts source characters, not output characters; after 64 the piece is closed with " +"
      // and continues on a new line at indent+2, but only when more characters follow, so no
      // trailing "+" appears.
      if (++lineChars >= kLineLength && i + 1 < text.size()) {
        if (inQuote) line += '\'', inQuote = false;
        Emit(line + " +");
        NewLine(indent + 2);
        line.clear();
        lineChars = 0;
      }
    }
    if (inQuote) line += '\'';
    Emit(line);
  }

  // NextValue only peeks the type code. Cases that need the raw data (list, currency, binary, set,
  // collection) consume the code with ReadValue themselves; the other cases leave it to the typed
  // reader.
  void ConvertValue(int indent) {
    Nest nest(depth_);
    TValueType t = reader_.NextValue();
    switch (t) {
      case vaList: {
        reader_.ReadValue();
        Emit("(");
        while (!reader_.EndOfList()) {
          NewLine(indent + 2);
          ConvertValue(indent + 2);
        }
        reader_.ReadListEnd();
        Emit(")");
        break;
      }
      case vaInt8:
      case vaInt16:
      case vaInt32:
      // Every integer width prints as plain decimal; on the way back WriteInteger picks the
      // smallest width again.
      case vaInt64: Emit(std::to_string(reader_.ReadInt64())); break;
      case vaExtended: Emit(FloatToStreamText(reader_.ReadFloat())); break;
      case vaSingle: {
        float f = reader_.ReadSingle();
        // Shortest text that reads back as the same single.
        char buffer[48];
        // Tries 6 to 9 significant digits and keeps the first text that parses back to the same
        // float; nine digits are enough for any float. Example: 0.1f already matches at "%.6g" as
        // "0.1".
        for (int digits = 6; digits <= 9; ++digits) {
          std::snprintf(buffer, sizeof buffer, "%.*g", digits, double(f));
          if (std::strtof(buffer, nullptr) == f) break;
        }
        // The chosen digits are reparsed as a double and formatted with FloatToStreamText before
        // the "s" suffix is added.
        std::string s = FloatToStreamText(std::strtod(buffer, nullptr));
        Emit(s + "s");
        break;
      }
      case vaCurrency: {
        // The 8 raw bytes are read directly instead of going through a double, so the value is
        // printed exactly.
        reader_.ReadValue();
        int64_t v;
        reader_.Read(&v, 8);
        // Exact: integer part and four decimals.
        bool negative = v < 0;
        // Unsigned negation also handles the most negative value without signed overflow.
        uint64_t a = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        std::string s = std::to_string(a / 10000);
        // Example: v = -123450 gives integer part 12 and frac 3450, padded to "3450" and trimmed
        // to "345", so the output is "-12.345c". A frac of 5 becomes "0005".
        uint64_t frac = a % 10000;
        if (frac) {
          std::string f = std::to_string(frac);
          f.insert(0, 4 - f.size(), '0');
          while (f.back() == '0') f.pop_back();
          s += "." + f;
        }
        Emit((negative ? "-" : "") + s + "c");
        break;
      }
      case vaDate: Emit(FloatToStreamText(reader_.ReadDate()) + "d"); break;
      case vaString:
      case vaLString: {
        std::string s = reader_.ReadString();
        std::wstring w;
        // Each byte becomes one code unit from 0 to 255, so bytes above 126 print as #n with their
        // byte value.
        for (char c : s) w += wchar_t(static_cast<unsigned char>(c));
        EmitString(w, indent);
        break;
      }
      case vaWString:
      case vaUTF8String: EmitString(reader_.ReadWideString(), indent); break;
      case vaIdent:
      case vaFalse:
      case vaTrue:
      case vaNil:
      // The False, True and nil codes come back from ReadIdent as words, so they print like
      // identifiers.
      case vaNull: Emit(reader_.ReadIdent()); break;
      case vaBinary: {
        reader_.ReadValue();
        int32_t n;
        reader_.Read(&n, 4);
        // The size is checked against the bytes left in the stream before allocating, so a bad
        // count cannot force a huge buffer.
        if (n < 0 || n > reader_.Stream()->Size() - reader_.Stream()->Position())
          throw EReadError("Stream read error");
        std::vector<uint8_t> data(static_cast<size_t>(n));
        reader_.Read(data.data(), n);
        Emit("{");
        static const char kHex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < data.size(); ++i) {
          // Each row holds 32 bytes (64 hex digits) and starts on its own line at indent+2.
          // Example: bytes 0A FF print as "0AFF".
          if (i % 32 == 0) NewLine(indent + 2);
          char pair[2] = {kHex[data[i] >> 4], kHex[data[i] & 15]};
          Emit(std::string(pair, 2));
        }
        Emit("}");
        break;
      }
      case vaSet: {
        reader_.ReadValue();
        Emit("[");
        bool first = true;
        for (;;) {
          // Set member names are read until the empty name that ends the set; the output is "[a,
          // b]".
          std::string name = reader_.ReadStr();
          if (name.empty()) break;
          if (!first) Emit(", ");
          Emit(name);
          first = false;
        }
        Emit("]");
        break;
      }
      case vaCollection: {
        reader_.ReadValue();
        Emit("<");
        while (!reader_.EndOfList()) {
          NewLine(indent + 2);
          Emit("item");
          TValueType n = reader_.NextValue();
          // Only an int8, int16 or int32 code before an item's list is taken as its order value
          // and printed as " [n]".
          if (n == vaInt8 || n == vaInt16 || n == vaInt32) Emit(" [" + std::to_string(reader_.ReadInteger()) + "]");
          reader_.ReadListBegin();
          Emit("\r\n");
          while (!reader_.EndOfList()) ConvertProperty(indent + 4);
          reader_.ReadListEnd();
          Emit(std::string(size_t(indent + 2), ' ') + "end");
        }
        reader_.ReadListEnd();
        Emit(">");
        break;
      }
    }
  }

  // The reader is constructed on the input stream and lives as long as the converter; depth_ is
  // the counter that Nest updates.
  TReader reader_;
  TStream* out_;
  int depth_ = 0;
};

}  // namespace

void ObjectBinaryToText(TStream* input, TStream* output) { BinaryToText(input, output).Run(); }

// ===========================================================================
// Text → binary

namespace {

enum TokenKind { tkEOF, tkSymbol, tkIdent, tkInteger, tkFloat, tkString };

// Next resets the whole token, so no field carries over from the previous token.
struct Token {
  TokenKind kind = tkEOF;
  char symbol = 0;
  std::string text;     // identifier
  int64_t integer = 0;
  double real = 0;
  char floatSuffix = 0;  // 's', 'c', 'd' or 0
  std::wstring str;      // string value (code units)
  bool wide = false;     // a character above 127 occurred
  // Keeps the literal text so a currency value can be converted exactly rather than through real.
  std::string currency;  // the literal digits of a currency value
  int line = 0;
};

// Keeps one token of lookahead: Current is the next unconsumed token and Next replaces it. line_
// counts '\n' characters consumed so far.
class Lexer {
 public:
  explicit Lexer(std::string text) : text_(std::move(text)) {
    // A UTF-8 byte order mark is skipped.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
    Next();
  }
  const Token& Current() const { return tok_; }
  [[noreturn]] void Error(const std::string& message) const {
    throw EParserError(message + " on line " + std::to_string(tok_.line));
  }
  bool IsSymbol(char c) const { return tok_.kind == tkSymbol && tok_.symbol == c; }
  bool IsIdent(const char* word) const { return tok_.kind == tkIdent && SameText(tok_.text, word); }
  void ExpectSymbol(char c) {
    if (!IsSymbol(c)) Error(std::string("'") + c + "' expected");
    Next();
  }
  std::string ExpectIdent() {
    if (tok_.kind != tkIdent) Error("Identifier expected");
    std::string s = tok_.text;
    Next();
    return s;
  }

  // Text that is not a letter, '_', a quote, '#', a digit, '$' or a minus before a digit or '$'
  // becomes a one-character symbol token.
  void Next() {
    SkipBlanks();
    tok_ = Token{};
    tok_.line = line_;
    if (pos_ >= text_.size()) return;
    char c = text_[pos_];
    if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = pos_;
      // Dots are part of identifiers, so a dotted property path such as "Font.Name" is one token.
      while (pos_ < text_.size() && (isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' ||
                                     text_[pos_] == '.'))
        ++pos_;
      tok_.kind = tkIdent;
      tok_.text = text_.substr(start, pos_ - start);
      return;
    }
    if (c == '\'' || c == '#') {
      ReadString();
      return;
    }
    if (isdigit(static_cast<unsigned char>(c)) || c == '$' ||
        (c == '-' && pos_ + 1 < text_.size() && (isdigit(static_cast<unsigned char>(text_[pos_ + 1])) || text_[pos_ + 1] == '$'))) {
      ReadNumber();
      return;
    }
    tok_.kind = tkSymbol;
    tok_.symbol = c;
    ++pos_;
  }

  // Hex digits of a binary value up to "}".
  std::vector<uint8_t> ReadHexUntilBrace() {
    std::vector<uint8_t> data;
    int nibble = -1;
    for (;;) {
      if (pos_ >= text_.size()) Error("'}' expected");
      char c = text_[pos_++];
      if (c == '\n') ++line_;
      if (c == '}') break;
      if (isspace(static_cast<unsigned char>(c))) continue;
      int d = isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : (c >= 'A' && c <= 'F')              ? c - 'A' + 10
              : (c >= 'a' && c <= 'f')              ? c - 'a' + 10
                                                    : -1;
      if (d < 0) Error("Invalid binary value");
      if (nibble < 0) nibble = d;
      else data.push_back(uint8_t(nibble * 16 + d)), nibble = -1;
    }
    if (nibble >= 0) Error("Invalid binary value");
    // Loads the token after the closing brace, because the brace itself was consumed above.
    Next();
    return data;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') ++line_;
      // Every byte up to and including the space is skipped; there is no comment syntax.
      if (static_cast<unsigned char>(c) <= ' ') {
        ++pos_;
        continue;
      }
      break;
    }
  }

  // 'quoted' and #n pieces, joined by "+" across lines.
  void ReadString() {
    // Example: 'It''s'#10 gives L"It's\n". Quoted pieces may not span a line, and a doubled quote
    // inside them stands for one quote.
    tok_.kind = tkString;
    for (;;) {
      if (pos_ < text_.size() && text_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r') Error("Unterminated string");
          char c = text_[pos_];
          if (c == '\'') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              tok_.str += L'\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          unsigned char u = static_cast<unsigned char>(c);
          if (u < 0x80) {
            tok_.str += wchar_t(u);
            ++pos_;
          } else {
            // Literal non-ASCII text is UTF-8.
            size_t n = (u >= 0xF0) ? 4 : (u >= 0xE0) ? 3 : (u >= 0xC0) ? 2 : 1;
            std::wstring w = Utf8ToWideText(text_.substr(pos_, n));
            if (w.empty()) Error("Invalid character in string");
            tok_.str += w;
            tok_.wide = true;
            pos_ += n;
          }
        }
      } else if (pos_ < text_.size() && text_[pos_] == '#') {
        ++pos_;
        int64_t v = 0;
        bool hex = pos_ < text_.size() && text_[pos_] == '$';
        if (hex) ++pos_;
        size_t start = pos_;
        while (pos_ < text_.size() && isxdigit(static_cast<unsigned char>(text_[pos_]))) {
          char c = text_[pos_];
          // In decimal form the scan stops at the first non-decimal digit, so "#12A" reads 12 and
          // leaves "A" for the next token.
          if (!hex && !isdigit(static_cast<unsigned char>(c))) break;
          v = v * (hex ? 16 : 10) + (isdigit(static_cast<unsigned char>(c)) ? c - '0' : (toupper(c) - 'A' + 10));
          // The 0xFFFF cap keeps each code in one UTF-16 unit and keeps v from growing without
          // bound.
          if (v > 0xFFFF) Error("Invalid character code");
          ++pos_;
        }
        if (pos_ == start) Error("Invalid character code");
        if (v > 127) tok_.wide = true;
        tok_.str += wchar_t(v);
      } else {
        break;
      }
      // A "+" joins the next piece.
      size_t save = pos_;
      int saveLine = line_;
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == '+') {
        ++pos_;
        SkipBlanks();
        if (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) continue;
        Error("String expected");
      }
      pos_ = save;
      line_ = saveLine;
      if (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) continue;
      break;
    }
  }

  // Forms: an optional minus, then either "$" and up to 16 hex digits (always an integer), or
  // decimal digits with an optional fraction and exponent. An 's', 'c' or 'd' suffix marks single,
  // currency or date.
  void ReadNumber() {
    size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') negative = true, ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '$') {
      ++pos_;
      uint64_t v = 0;
      size_t digits = 0;
      while (pos_ < text_.size() && isxdigit(static_cast<unsigned char>(text_[pos_]))) {
        char c = text_[pos_++];
        v = v * 16 + uint64_t(isdigit(static_cast<unsigned char>(c)) ? c - '0' : toupper(c) - 'A' + 10);
        if (++digits > 16) Error("Invalid integer value");
      }
      if (!digits) Error("Invalid integer value");
      tok_.kind = tkInteger;
      tok_.integer = negative ? -int64_t(v) : int64_t(v);
      return;
    }
    while (pos_ < text_.size() && isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    bool isFloat = false;
    // The dot counts only when a digit follows it, so "1." leaves the dot as a symbol.
    if (pos_ < text_.size() && text_[pos_] == '.' && pos_ + 1 < text_.size() &&
        isdigit(static_cast<unsigned char>(text_[pos_ + 1]))) {
      isFloat = true;
      ++pos_;
      while (pos_ < text_.size() && isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      size_t p = pos_ + 1;
      if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
      if (p < text_.size() && isdigit(static_cast<unsigned char>(text_[p]))) {
        isFloat = true;
        pos_ = p;
        while (pos_ < text_.size() && isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      }
    }
    std::string literal = text_.substr(start, pos_ - start);
    char suffix = 0;
    if (pos_ < text_.size()) {
      char s = char(tolower(static_cast<unsigned char>(text_[pos_])));
      // A suffix letter is taken only when no letter or digit follows it, so "2sx" keeps no
      // suffix.
      bool after = pos_ + 1 >= text_.size() || !isalnum(static_cast<unsigned char>(text_[pos_ + 1]));
      if ((s == 's' || s == 'c' || s == 'd') && after) suffix = s, ++pos_;
    }
    // Any suffix alone makes the token a float: "3d" is a date with real 3, and "5c" is a
    // currency.
    if (isFloat || suffix) {
      tok_.kind = tkFloat;
      tok_.real = std::strtod(literal.c_str(), nullptr);
      tok_.floatSuffix = suffix;
      tok_.currency = literal;
      return;
    }
    tok_.kind = tkInteger;
    int64_t v;
    // A plain integer that does not fit in 64 bits is an error rather than a wrapped value.
    if (!TryStrToInt64(literal, v)) Error("Invalid integer value " + literal);
    tok_.integer = v;
  }

  std::string text_;
  size_t pos_ = 0;
  int line_ = 1;
  Token tok_;
};

// The grammar is: keyword, [name ':'] class, optional '[' position ']', properties, child objects,
// then 'end'. Properties must come before the first child, because a property after a child
// reaches the "'end' expected" check.
class TextToBinary {
 public:
  TextToBinary(std::string text, TStream* output) : lex_(std::move(text)), writer_(output) {}

  void Run() {
    writer_.WriteSignature();
    ConvertObject();
    if (lex_.Current().kind != tkEOF) lex_.Error("End of text expected");
  }

 private:
  bool AtObjectKeyword() const {
    return lex_.IsIdent("object") || lex_.IsIdent("inherited") || lex_.IsIdent("inline");
  }

  struct Nest {
    Nest(int& d, const Lexer& lex) : depth(d) {
      if (++depth > kMaxStreamNesting) {
        --depth;
        lex.Error("Nesting too deep");
      }
    }
    ~Nest() { --depth; }
    int& depth;
  };

  // Example: "inherited Button1: TButton [3]" writes prefix byte 0xF3
  // (0xF0|ffInherited|ffChildPos), the int8 value 3, then "TButton" and "Button1". With no flags,
  // no prefix byte is written. A single identifier with no colon is the class, and the name is
  // left empty.
  void ConvertObject() {
    Nest nest(depth_, lex_);
    if (!AtObjectKeyword()) lex_.Error("'object' expected");
    uint8_t flags = lex_.IsIdent("inherited") ? ffInherited : lex_.IsIdent("inline") ? ffInline : 0;
    lex_.Next();
    std::string name, className = lex_.ExpectIdent();
    if (lex_.IsSymbol(':')) {
      lex_.Next();
      name = className;
      className = lex_.ExpectIdent();
    }
    int64_t childPos = 0;
    if (lex_.IsSymbol('[')) {
      lex_.Next();
      if (lex_.Current().kind != tkInteger) lex_.Error("Integer expected");
      childPos = lex_.Current().integer;
      lex_.Next();
      lex_.ExpectSymbol(']');
      flags |= ffChildPos;
    }
    if (flags) {
      uint8_t b = uint8_t(0xF0 | flags);
      writer_.Write(&b, 1);
      if (flags & ffChildPos) writer_.WriteInteger(childPos);
    }
    writer_.WriteStr(className);
    writer_.WriteStr(name);
    while (!AtObjectKeyword() && !lex_.IsIdent("end")) {
      if (lex_.Current().kind == tkEOF) lex_.Error("'end' expected");
      ConvertProperty();
    }
    writer_.WriteListEnd();
    while (AtObjectKeyword()) ConvertObject();
    writer_.WriteListEnd();
    if (!lex_.IsIdent("end")) lex_.Error("'end' expected");
    lex_.Next();
  }

  void ConvertProperty() {
    std::string name = lex_.ExpectIdent();
    // WriteStr stores a 1-byte length, so longer names cannot be represented.
    if (name.size() > 255) lex_.Error("Property name too long");
    writer_.WriteStr(name);
    lex_.ExpectSymbol('=');
    ConvertValue();
  }

  // Strings with no character above 127 are narrowed unit by unit and written by WriteString;
  // otherwise they are written wide. So a #200 that came from an ANSI string comes back as a wide
  // string.
  void WriteTextValue(const Token& t) {
    if (t.wide) {
      writer_.WriteWideString(t.str);
      return;
    }
    std::string s;
    s.reserve(t.str.size());
    for (wchar_t c : t.str) s += char(c);
    writer_.WriteString(s);
  }

  // The token stays current until a case has written it; only then does Next advance. Symbols open
  // the composite forms handled in the second switch.
  void ConvertValue() {
    Nest nest(depth_, lex_);
    const Token& t = lex_.Current();
    switch (t.kind) {
      case tkInteger:
        writer_.WriteInteger(t.integer);
        lex_.Next();
        return;
      case tkFloat:
        switch (t.floatSuffix) {
          case 's': writer_.WriteSingle(float(t.real)); break;
          case 'c': {
            writer_.WriteValue(vaCurrency);
            // Uses the literal digits instead of t.real, so "0.1c" stores exactly 1000.
            int64_t v = CurrencyFromLiteral(t.currency);
            writer_.Write(&v, 8);
            break;
          }
          case 'd': writer_.WriteDate(t.real); break;
          default: writer_.WriteFloat(t.real);
        }
        lex_.Next();
        return;
      case tkString:
        WriteTextValue(t);
        lex_.Next();
        return;
      case tkIdent:
        writer_.WriteIdent(t.text);
        lex_.Next();
        return;
      case tkSymbol:
        break;
      case tkEOF:
        lex_.Error("Value expected");
    }
    switch (t.symbol) {
      case '[': {
        lex_.Next();
        writer_.WriteValue(vaSet);
        // "[]" writes only vaSet and the empty terminating name. Members must be identifiers
        // separated by commas.
        if (!lex_.IsSymbol(']')) {
          for (;;) {
            writer_.WriteStr(lex_.ExpectIdent());
            if (lex_.IsSymbol(']')) break;
            lex_.ExpectSymbol(',');
          }
        }
        lex_.Next();
        writer_.WriteStr("");
        return;
      }
      case '(': {
        lex_.Next();
        writer_.WriteListBegin();
        // List elements are separated only by whitespace, with no commas.
        while (!lex_.IsSymbol(')')) {
          if (lex_.Current().kind == tkEOF) lex_.Error("')' expected");
          ConvertValue();
        }
        lex_.Next();
        writer_.WriteListEnd();
        return;
      }
      case '{': {
        // The hex digits are read directly from the text because the lexer has already moved past
        // '{'; the 4-byte size goes before the data.
        std::vector<uint8_t> data = lex_.ReadHexUntilBrace();
        writer_.WriteValue(vaBinary);
        int32_t n = int32_t(data.size());
        writer_.Write(&n, 4);
        if (n) writer_.Write(data.data(), n);
        return;
      }
      // Form: "<", then items of the form "item [n] properties end", then ">". The optional order
      // value is written before each item's list.
      case '<': {
        lex_.Next();
        writer_.WriteValue(vaCollection);
        while (!lex_.IsSymbol('>')) {
          if (!lex_.IsIdent("item")) lex_.Error("'item' or '>' expected");
          lex_.Next();
          if (lex_.IsSymbol('[')) {
            lex_.Next();
            if (lex_.Current().kind != tkInteger) lex_.Error("Integer expected");
            writer_.WriteInteger(lex_.Current().integer);
            lex_.Next();
            lex_.ExpectSymbol(']');
          }
          writer_.WriteListBegin();
          while (!lex_.IsIdent("end")) {
            if (lex_.Current().kind == tkEOF) lex_.Error("'end' expected");
            ConvertProperty();
          }
          lex_.Next();
          writer_.WriteListEnd();
        }
        lex_.Next();
        writer_.WriteListEnd();
        return;
      }
      default:
        lex_.Error(std::string("Invalid property value '") + t.symbol + "'");
    }
  }

  // "12.34" → 123400, exactly.
  int64_t CurrencyFromLiteral(const std::string& literal) {
    std::string s = literal;
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    if (s.find_first_of("eE") != std::string::npos) return std::llround(std::strtod(literal.c_str(), nullptr) * 10000.0);
    size_t dot = s.find('.');
    std::string ip = s.substr(0, dot), fp = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (fp.size() > 4) lex_.Error("Invalid currency value " + literal);
    fp.append(4 - fp.size(), '0');
    int64_t v;
    // Checks the integer part before multiplying by 10000, so the product cannot overflow.
    if (!TryStrToInt64(ip.empty() ? "0" : ip, v) || v > INT64_MAX / 10000) lex_.Error("Invalid currency value " + literal);
    v = v * 10000 + std::stoll(fp);
    return negative ? -v : v;
  }

  Lexer lex_;
  TWriter writer_;
  int depth_ = 0;
};

}  // namespace

void ObjectTextToBinary(TStream* input, TStream* output) {
  int64_t size = input->Size() - input->Position();
  std::string text(size_t(std::max<int64_t>(size, 0)), '\0');
  if (!text.empty()) input->ReadBuffer(text.data(), int32_t(text.size()));
  TextToBinary(std::move(text), output).Run();
}

}  // namespace classlib
