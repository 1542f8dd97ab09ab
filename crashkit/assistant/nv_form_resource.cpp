// Reading a page's form resource: "TPF0", then the page object with its
// properties and its item objects. Property values reach the page and the
// items as text. Reads never pass the end of the resource.
#include <cstring>

#include "assistant.h"
#include "text/string_routines.h"

namespace crashkit {
namespace {

class StreamReader {
 public:
  explicit StreamReader(const std::string& data) : data_(data) {}
  bool AtEnd() const { return pos_ >= data_.size(); }
  bool Byte(uint8_t& b) {
    if (pos_ >= data_.size()) return false;
    b = static_cast<uint8_t>(data_[pos_++]);
    return true;
  }
  bool Peek(uint8_t& b) const {
    if (pos_ >= data_.size()) return false;
    b = static_cast<uint8_t>(data_[pos_]);
    return true;
  }
  bool Bytes(size_t n, std::string& out) {
    if (n > data_.size() - pos_) return false;
    out = data_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool Int(size_t size, int32_t& value) {
    std::string raw;
    if (!Bytes(size, raw)) return false;
    uint32_t v = 0;
    std::memcpy(&v, raw.data(), size);
    if (size == 1) value = static_cast<int8_t>(v);
    else if (size == 2) value = static_cast<int16_t>(v);
    else value = static_cast<int32_t>(v);
    return true;
  }
  bool ShortString(std::string& out) {
    uint8_t n;
    return Byte(n) && Bytes(n, out);
  }

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

enum class ReadResult { ok, badType, truncated };

// One property value as text.
ReadResult ReadValue(StreamReader& in, std::string& text, uint8_t& type) {
  if (!in.Byte(type)) return ReadResult::truncated;
  int32_t number;
  switch (type) {
    case 2: case 3: case 4:
      if (!in.Int(type == 2 ? 1 : type == 3 ? 2 : 4, number)) return ReadResult::truncated;
      text = std::to_string(number);
      return ReadResult::ok;
    case 6: case 7:
      return in.ShortString(text) ? ReadResult::ok : ReadResult::truncated;
    case 12:
      if (!in.Int(4, number)) return ReadResult::truncated;
      return number >= 0 && in.Bytes(static_cast<size_t>(number), text) ? ReadResult::ok : ReadResult::truncated;
    case 8: text = "0"; return ReadResult::ok;
    case 9: text = "1"; return ReadResult::ok;
    default: return ReadResult::badType;
  }
}

void ShowInvalid(const std::string& what) {
  const std::string text = "Internal error: Invalid assistant resource (" + what + ").";
  MessageBoxA(nullptr, text.c_str(), "vedUdivez", MB_OK);
}

class PageLoader {
 public:
  PageLoader(TNVForm& page, StreamReader& in) : page_(page), in_(in) {}

  // False when loading stopped early (the page keeps what it got).
  bool Load() {
    std::string className, objectName;
    if (!Header(className, objectName)) return Fail();
    if (page_.FormName().empty()) pageName = objectName;
    if (!Properties(nullptr)) return false;
    return Children(0);
  }
  std::string pageName;

 private:
  bool Fail() {
    ShowInvalid("end of data");
    return false;
  }
  // Optional filer flags (with a child position), class name, object name.
  bool Header(std::string& className, std::string& objectName) {
    uint8_t b;
    if (!in_.Peek(b)) return false;
    if ((b & 0xF0) == 0xF0) {
      in_.Byte(b);
      if (b & 0x02) {
        std::string ignored;
        uint8_t type;
        if (ReadValue(in_, ignored, type) != ReadResult::ok) return false;
      }
    }
    return in_.ShortString(className) && in_.ShortString(objectName);
  }
  enum class ListState { more, ended, cut };
  // Reads past the zero byte that ends a list of properties or objects.
  ListState NextInList() {
    uint8_t b;
    if (!in_.Peek(b)) return ListState::cut;
    if (b != 0) return ListState::more;
    in_.Byte(b);
    return ListState::ended;
  }
  // Properties up to their zero byte; item null means the page.
  bool Properties(TNVItem* item) {
    for (;;) {
      const ListState state = NextInList();
      if (state != ListState::more) return state == ListState::ended || Fail();
      std::string name, value;
      if (!in_.ShortString(name)) return Fail();
      uint8_t type = 0;
      switch (ReadValue(in_, value, type)) {
        case ReadResult::truncated: return Fail();
        case ReadResult::badType: ShowInvalid(CardinalToHexPadded(type, 1, '0')); return false;
        case ReadResult::ok: break;
      }
      if (item) item->ApplyProperty(name, value);
      else if (depthOfIgnored_ == 0) page_.ApplyPageProperty(name, value);
    }
  }
  // Child objects up to their zero byte. Items are the page's direct
  // children; deeper objects are read past.
  bool Children(int depth) {
    for (;;) {
      const ListState state = NextInList();
      if (state != ListState::more) return state == ListState::ended || Fail();
      std::string className, objectName;
      if (!Header(className, objectName)) return Fail();
      TNVItem* item = nullptr;
      if (depth == 0) {
        if (!className.empty()) className[0] = 'T';
        if (objectName == "AbortBtn") objectName = "CancelBtn";
        static const char* const kPageButtons[3] = {"ContinueBtn", "SkipBtn", "CancelBtn"};
        for (int k = 0; k < 3 && className == "TNVButton"; ++k)
          if (objectName == kPageButtons[k]) item = page_.Item(k);
        if (!item) item = page_.AddItem(className, objectName);
      }
      ++depthOfIgnored_;
      const bool ok = Properties(item) && Children(depth + 1);
      --depthOfIgnored_;
      if (!ok) return false;
    }
  }

  TNVForm& page_;
  StreamReader& in_;
  int depthOfIgnored_ = 0;
};

}  // namespace

void TNVForm::LoadResource(const std::string& resource) {
  if (resource.size() < 4 || resource.compare(0, 4, "TPF0") != 0) return;
  const std::string body = resource.substr(4);
  StreamReader in(body);
  PageLoader loader(*this, in);
  loader.Load();
  if (name_.empty()) name_ = loader.pageName;
}

}  // namespace crashkit
