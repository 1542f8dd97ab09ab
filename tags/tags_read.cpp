// TAGS_Read: the stream's file is read once per handle; formats are expanded
// from the cached tags.
#include <cstring>
#include <map>
#include <mutex>

#include "api/stream_registry.h"
#include "io/file_source.h"
#include "tag_set.h"
#include "tags_api.h"

namespace {

struct Cache {
  std::mutex mutex;
  DWORD handle = 0;
  std::wstring path;
  tags::TagSet tags;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

bool TagsOf(DWORD handle, tags::TagSet& out) {
  audiolib::StreamFileInfo info;
  if (!audiolib::GetStreamFileInfo(handle, info) || info.path.empty()) return false;
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (cache.handle != handle || cache.path != info.path) {
    cache.tags = tags::TagSet();
    cache.handle = handle;
    cache.path = info.path;
    if (auto src = audiolib::OpenFileSource(info.path)) {
      if (info.adts)
        tags::ReadId3Tags(*src, cache.tags);
      else
        tags::ReadMp4Tags(*src, cache.tags);
    }
  }
  out = cache.tags;
  return true;
}

const std::wstring* Lookup(const tags::TagSet& t, const std::string& name) {
  if (name == "TITL") return &t.title;
  if (name == "ARTI") return &t.artist;
  if (name == "ALBM") return &t.album;
  if (name == "YEAR") return &t.year;
  if (name == "CMNT") return &t.comment;
  if (name == "GNRE") return &t.genre;
  if (name == "TRCK") return &t.track;
  return nullptr;
}

std::string Ansi(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// The format with every known tag name replaced by its text.
std::wstring Expand(DWORD handle, const char* format) {
  tags::TagSet t;
  std::wstring text;
  if (!format || !TagsOf(handle, t)) return text;
  for (const char* p = format; *p;) {
    const std::wstring* value = nullptr;
    if (*p == '%' && std::strlen(p) >= 5) value = Lookup(t, std::string(p + 1, 4));
    if (value) {
      text += *value;
      p += 5;
    } else {
      text += wchar_t(uint8_t(*p++));
    }
  }
  return text;
}

}  // namespace

extern "C" const char* WINAPI TAGS_Read(DWORD handle, const char* format) {
  thread_local std::string result;
  result = Ansi(Expand(handle, format));
  return result.c_str();
}

extern "C" const wchar_t* WINAPI TAGS_ReadW(DWORD handle, const char* format) {
  thread_local std::wstring result;
  result = Expand(handle, format);
  return result.c_str();
}
