// TAGS_Read: the stream's file is read once per handle; formats are expanded
// from the cached tags.
#include <cstring>
#include <map>
#include <mutex>

#include "bass_api.h"
#include "file_source.h"
#include "tag_set.h"
#include "tags_api.h"
#include "text_codec.h"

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
  // The stream's file, as the audio library's public interface tells it:
  // its name (wide for a stream opened by a wide name) and its kind.
  BASS_CHANNELINFO info;
  if (!BASS_ChannelGetInfo(handle, &info) || !info.filename) return false;
  const std::wstring path = (info.flags & BASS_UNICODE)
                                ? std::wstring(static_cast<const wchar_t*>(info.filename))
                                : textcodec::ToWide(static_cast<const char*>(info.filename),
                                                    std::strlen(static_cast<const char*>(info.filename)),
                                                    textcodec::kAnsi);
  if (path.empty()) return false;
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (cache.handle != handle || cache.path != path) {
    cache.tags = tags::TagSet();
    cache.handle = handle;
    cache.path = path;
    if (auto src = audiolib::OpenFileSource(path)) {
      if (info.ctype == BASS_CTYPE_STREAM_AAC)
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
  result = textcodec::FromWide(Expand(handle, format), textcodec::kAnsi);
  return result.c_str();
}

extern "C" const wchar_t* WINAPI TAGS_ReadW(DWORD handle, const char* format) {
  thread_local std::wstring result;
  result = Expand(handle, format);
  return result.c_str();
}
