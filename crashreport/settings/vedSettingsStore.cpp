// Reading the settings resource and sharing the lists in the process.
#include "vedSettingsStore.h"

#include <cstring>

#include "cipher/cipher.h"
#include "system/system_tools.h"
#include "text/string_routines.h"

namespace crashreport {
namespace {

// A resource must begin with exactly these bytes; kHeadLength counts them without the terminating
// zero (4 + 1 + 10 + 1 + 9).
const char kHead[] = "TPF0\x0aTVedUdivez\x09vedUdivez";
constexpr size_t kHeadLength = 25;
// The first array holds 131 entries, and each growth adds 20.
constexpr int kFirstCapacity = 131;
constexpr int kGrowth = 20;

// This copy's view of the process's block (nullptr until attached).
TSettingsShare* g_share = nullptr;

char* LocalCopy(const char* data, size_t length) {
  // LPTR memory is zero-filled, so the length + 1 bytes always end in a zero. A zero length still
  // gives a one-byte empty string, and a failed allocation gives null.
  char* copy = static_cast<char*>(LocalAlloc(LPTR, length + 1));
  if (copy && length) std::memcpy(copy, data, length);
  return copy;
}

// Empty text is kept as a null pointer, and readers turn null back into an empty string.
char* LocalText(const std::string& text) { return text.empty() ? nullptr : LocalCopy(text.data(), text.size()); }

void FreeEntry(TSettingEntry& entry) {
  if (entry.name) LocalFree(entry.name);
  if (entry.text) LocalFree(entry.text);
  entry.name = entry.text = nullptr;
}

// Appends an entry (name copied), growing the array by 20 when it is full.
TSettingEntry* AddEntry(TModuleSettingsList& list, const std::string& name, uint8_t kind) {
  // The old entries are copied bit for bit, so their name and text pointers move to the new array
  // and only the old array is freed. A failed allocation returns null and leaves the list as it
  // was.
  if (list.count >= list.capacity) {
    const int capacity = list.capacity + kGrowth;
    auto* grown = static_cast<TSettingEntry*>(LocalAlloc(LPTR, sizeof(TSettingEntry) * capacity));
    if (!grown) return nullptr;
    if (list.entries) {
      std::memcpy(grown, list.entries, sizeof(TSettingEntry) * list.count);
      LocalFree(list.entries);
    }
    list.entries = grown;
    list.capacity = capacity;
  }
  char* copy = LocalCopy(name.data(), name.size());
  if (!copy) return nullptr;
  TSettingEntry& entry = list.entries[list.count++];
  entry = TSettingEntry{copy, kind, 0, 0, nullptr};
  return &entry;
}

// Bounded reader over the resource bytes.
class Reader {
 public:
  Reader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), left_(size) {}
  bool Bytes(size_t n, std::string& out) {
    if (n > left_) return false;
    out.assign(reinterpret_cast<const char*>(p_), n);
    p_ += n, left_ -= n;
    return true;
  }
  bool Int(size_t width, int32_t& out) {
    if (width > left_) return false;
    uint32_t value = 0;
    // Little-endian. Widths 1 and 2 are sign-extended, so the byte FF gives -1 and the bytes 00 80
    // give -32768.
    for (size_t i = 0; i < width; ++i) value |= uint32_t(p_[i]) << (8 * i);
    if (width == 1) out = static_cast<int8_t>(value);
    else if (width == 2) out = static_cast<int16_t>(value);
    else out = static_cast<int32_t>(value);
    p_ += width, left_ -= width;
    return true;
  }
  bool ShortText(std::string& out) {
    int32_t n = 0;
    // The length byte is taken as unsigned, from 0 to 255.
    return Int(1, n) && Bytes(static_cast<uint8_t>(n), out);
  }

 private:
  const uint8_t* p_;
  size_t left_;
};

std::string WideToSystemText(const std::string& units) {
  // The bytes are UTF-16 code units, and an odd trailing byte is dropped. The first conversion
  // call measures the length in the ANSI code page and the second converts.
  const int count = static_cast<int>(units.size() / 2);
  if (count == 0) return {};
  std::wstring wide(count, L'\0');
  std::memcpy(wide.data(), units.data(), count * 2);
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
  std::string text(length > 0 ? length : 0, '\0');
  if (length > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), count, text.data(), length, nullptr, nullptr);
  return text;
}

enum class ReadResult { ok, truncated, badType };

// One property value; kind and value of the entry to add.
ReadResult ReadValue(Reader& in, int32_t type, TSettingValue& value) {
  int32_t n = 0;
  switch (type) {
    // The code sets the payload width: 2, 3 and 4 read 1, 2 and 4 bytes.
    case 2: case 3: case 4:
      value.kind = skInteger;
      return in.Int(type == 2 ? 1 : type == 3 ? 2 : 4, value.number) ? ReadResult::ok : ReadResult::truncated;
    case 6:
      value.kind = skText;
      return in.ShortText(value.text) ? ReadResult::ok : ReadResult::truncated;
    case 12:
      value.kind = skText;
      // A negative length counts as truncated.
      return in.Int(4, n) && n >= 0 && in.Bytes(size_t(n), value.text) ? ReadResult::ok : ReadResult::truncated;
    case 18: {
      std::string units;
      // The SIZE_MAX / 2 check keeps n * 2 from overflowing.
      if (!in.Int(4, n) || n < 0 || size_t(n) > SIZE_MAX / 2 || !in.Bytes(size_t(n) * 2, units))
        return ReadResult::truncated;
      value.kind = skText;
      value.text = WideToSystemText(units);
      return ReadResult::ok;
    }
    // Booleans carry no payload, and code 9 means true.
    case 8: case 9:
      value.kind = skBoolean;
      value.flag = type == 9;
      return ReadResult::ok;
    default:
      return ReadResult::badType;
  }
}

void DecipherPasswordEntry(TModuleSettingsList& list, const char* key, const char* server, const char* account) {
  const int at = FindSettingEntry(list, key);
  if (at < 0 || !list.entries[at].text) return;
  auto textOf = [&](const char* name) {
    const int i = FindSettingEntry(list, name);
    return i >= 0 && list.entries[i].text ? std::string(list.entries[i].text) : std::string();
  };
  // The stored text is Base64, and the account and server texts are passed with it, so the whole
  // list must be read before this runs.
  const std::string clear =
      DecipherStoredPassword(crashkit::Base64DecodeString(list.entries[at].text), textOf(account), textOf(server));
  TSettingEntry& entry = list.entries[at];
  // The ciphered text is zeroed before it is freed; an empty result leaves the entry's text null.
  SecureZeroMemory(entry.text, std::strlen(entry.text));
  LocalFree(entry.text);
  entry.text = LocalText(clear);
}

// Reads the module's resource into the empty list, then deciphers passwords.
void LoadSettingsResource(TModuleSettingsList& list) {
  // Runs only on an empty list: on first attach, and after FreeSettingsEntries in
  // ReloadModuleSettings.
  const std::string data = SettingsResourceOf(list.module);
  ReadSettingsStream(data.data(), data.size(), list);
  DecipherPasswordEntry(list, "SmtpPassword", "SmtpServer", "SmtpAccount");
  DecipherPasswordEntry(list, "HttpPassword", "HttpServer", "HttpAccount");
}

// The process id in hex gives each process its own mutex and mapping names, so only copies of this
// code within one process share them.
std::string ProcessSuffix() { return crashkit::CardinalToHexPadded(GetCurrentProcessId(), 1, '0'); }

// Serialises attach and detach of the block.
class ShareMutex {
 public:
  ShareMutex() {
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    // Serialises attach and detach across every copy of this code in the process, from
    // construction to destruction.
    mutex_ = CreateMutexA(&attributes, FALSE, SettingsMutexName().c_str());
    if (mutex_) WaitForSingleObject(mutex_, INFINITE);
  }
  ~ShareMutex() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

class ShareLock {
 public:
  // The critical section lives in the shared block, so every copy uses the same one; g_share must
  // already be attached.
  ShareLock() { EnterCriticalSection(&g_share->lock); }
  ~ShareLock() { LeaveCriticalSection(&g_share->lock); }
};

}  // namespace

// Every copy that maps the block must agree on these layouts; the sizes are checked only when
// pointers are 4 bytes.
static_assert(sizeof(void*) != 4 || sizeof(TSettingEntry) == 14, "an entry is 14 bytes");
static_assert(sizeof(void*) != 4 || sizeof(TModuleSettingsList) == 24, "a list is 24 bytes");
static_assert(sizeof(void*) != 4 || sizeof(TSettingsShare) == 40, "the block is 40 bytes");

void ShowInternalError(const std::string& text) { MessageBoxA(nullptr, text.c_str(), "vedUdivez", MB_OK); }

std::string SettingsMutexName() { return "vedUdivezSettingsMtx" + ProcessSuffix(); }
std::string SettingsMappingName() { return "vedUdivezSettingsBuf" + ProcessSuffix(); }

std::string SettingsResourceOf(HMODULE module) {
  // Resource type 10 (RT_RCDATA), named TVEDUDIVEZ; a null module gives empty text.
  return module ? crashkit::ResourceToText(module, MAKEINTRESOURCEA(10), "TVEDUDIVEZ") : std::string();
}

void ReadSettingsStream(const void* data, size_t size, TModuleSettingsList& list) {
  // A missing or wrong header leaves the list untouched and shows no error.
  if (size < kHeadLength || std::memcmp(data, kHead, kHeadLength) != 0) return;
  if (!list.entries) {
    list.entries = static_cast<TSettingEntry*>(LocalAlloc(LPTR, sizeof(TSettingEntry) * kFirstCapacity));
    list.capacity = list.entries ? kFirstCapacity : 0;
  }
  Reader in(static_cast<const uint8_t*>(data) + kHeadLength, size - kHeadLength);
  for (;;) {
    std::string name;
    int32_t type = 0;
    // Running out of data before a name ends the loop and reports end of data.
    if (!in.ShortText(name)) break;
    // An empty name is the normal end marker, so it returns without an error.
    if (name.empty()) return;
    TSettingValue value;
    // Int(1) sign-extends, so the mask restores the code: a byte 0x80 reads as -128 and becomes
    // 128.
    const ReadResult result = in.Int(1, type) ? ReadValue(in, type & 0xFF, value) : ReadResult::truncated;
    if (result == ReadResult::badType) {
      ShowInternalError("Internal error: Invalid settings resource (" +
                        crashkit::IntToHexPadded(type & 0xFF, 1, '0') + ").");
      return;
    }
    // A value cut short is not stored, but entries read before it are kept.
    if (result == ReadResult::truncated) break;
    // A duplicate name is appended again, and FindSettingEntry always finds the first one.
    TSettingEntry* entry = AddEntry(list, name, value.kind);
    if (!entry) return;
    entry->flag = value.flag;
    entry->number = value.number;
    entry->text = LocalText(value.text);
  }
  ShowInternalError("Internal error: Invalid settings resource (end of data).");
}

void FreeSettingsEntries(TModuleSettingsList& list) {
  for (int i = 0; i < list.count; ++i) FreeEntry(list.entries[i]);
  if (list.entries) LocalFree(list.entries);
  list.entries = nullptr;
  list.count = list.capacity = 0;
}

bool AttachSettingsShare() {
  ShareMutex mutex;
  // Only this copy's first attach maps the block; later attaches just raise the count.
  if (!g_share) {
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TSettingsShare),
                                        SettingsMappingName().c_str());
    // Read at once, before another call can change it. A non-zero value, such as
    // ERROR_ALREADY_EXISTS, means this copy did not create the mapping.
    const DWORD created = GetLastError();
    if (!mapping) mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, SettingsMappingName().c_str());
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (!view) {
      if (mapping) CloseHandle(mapping);
      ShowInternalError("internal error (opening settings buffer)");
      return false;
    }
    g_share = static_cast<TSettingsShare*>(view);
    // The creating copy initialises the block and leaves its handle there for the last detach to
    // close; other copies close their own handle once mapped.
    if (created == 0) {
      g_share->refCount = 0;
      g_share->mapping = mapping;
      InitializeCriticalSection(&g_share->lock);
      g_share->first = nullptr;
      g_share->reserved = 0;
    } else {
      CloseHandle(mapping);
    }
  }
  // Counts every attach in the process, including repeated attaches from one copy.
  InterlockedIncrement(&g_share->refCount);
  return true;
}

void DetachSettingsShare() {
  ShareMutex mutex;
  if (!g_share) return;
  // Only the last attach tears the block down, and the count is not lowered then.
  if (g_share->refCount > 1) {
    InterlockedDecrement(&g_share->refCount);
    return;
  }
  HANDLE mapping = g_share->mapping;
  DeleteCriticalSection(&g_share->lock);
  UnmapViewOfFile(g_share);
  g_share = nullptr;
  CloseHandle(mapping);
}

TModuleSettingsList* AttachModuleSettings(HMODULE module) {
  // A module without a resource gets null without touching the block.
  if (SettingsResourceOf(module).empty() || !AttachSettingsShare()) return nullptr;
  TModuleSettingsList* found = nullptr;
  {
    ShareLock lock;
    TModuleSettingsList** link = &g_share->first;
    while (*link && (*link)->module != module) link = &(*link)->next;
    if (!*link) {
      // LPTR zero-fills, so refCount, next and the entry array start empty.
      if (auto* list = static_cast<TModuleSettingsList*>(LocalAlloc(LPTR, sizeof(TModuleSettingsList)))) {
        list->module = module;
        LoadSettingsResource(*list);
        *link = list;
      }
    }
    if ((found = *link)) ++found->refCount;
  }
  // Undoes the share attach when no list could be made.
  if (!found) DetachSettingsShare();
  return found;
}

void DetachModuleSettings(TModuleSettingsList* list) {
  if (!list || !g_share) return;
  {
    ShareLock lock;
    // The last holder unlinks and frees the list; the share reference is dropped on every call,
    // matching AttachModuleSettings.
    if (--list->refCount <= 0) {
      TModuleSettingsList** link = &g_share->first;
      while (*link && *link != list) link = &(*link)->next;
      if (*link) *link = list->next;
      FreeSettingsEntries(*list);
      LocalFree(list);
    }
  }
  DetachSettingsShare();
}

void ReloadModuleSettings(TModuleSettingsList* list) {
  if (!list || !g_share) return;
  ShareLock lock;
  // Rereads the resource in place, so values written through setters are lost for every holder of
  // the list.
  FreeSettingsEntries(*list);
  LoadSettingsResource(*list);
}

int FindSettingEntry(const TModuleSettingsList& list, const char* name) {
  // Linear and case-sensitive, returning the first match or -1 when the name is absent.
  for (int i = 0; i < list.count; ++i)
    if (list.entries[i].name && std::strcmp(list.entries[i].name, name) == 0) return i;
  return -1;
}

TSettingValue ReadOwnEntry(const TModuleSettingsList& list, const std::string& name) {
  TSettingValue value;
  const int at = FindSettingEntry(list, name.c_str());
  if (at < 0) return value;
  const TSettingEntry& entry = list.entries[at];
  value.found = true;
  value.kind = entry.kind;
  value.flag = entry.flag != 0;
  value.number = entry.number;
  if (entry.text) value.text = entry.text;
  return value;
}

bool WriteOwnEntry(TModuleSettingsList& list, const std::string& name, uint8_t kind, bool flag, int32_t number,
                   const std::string& text) {
  const int at = FindSettingEntry(list, name.c_str());
  // A missing key is added with the given kind; an existing key of another kind is refused.
  TSettingEntry* entry = at >= 0 ? &list.entries[at] : AddEntry(list, name, kind);
  if (!entry || entry->kind != kind) return false;
  switch (kind) {
    case skBoolean: entry->flag = flag ? 1 : 0; break;
    case skInteger: entry->number = number; break;
    default: {
      // The old text is freed only after the new copy succeeds, so a failed allocation keeps the
      // old value; empty text is stored as null.
      char* copy = LocalText(text);
      if (!text.empty() && !copy) return false;
      if (entry->text) LocalFree(entry->text);
      entry->text = copy;
    }
  }
  return true;
}

TSettingValue ReadSettingEntry(const TModuleSettingsList* list, const std::string& name) {
  if (!list || !g_share) return {};
  ShareLock lock;
  return ReadOwnEntry(*list, name);
}

bool WriteSettingEntry(TModuleSettingsList* list, const std::string& name, uint8_t kind, bool flag,
                       int32_t number, const std::string& text) {
  if (!list || !g_share) return false;
  ShareLock lock;
  return WriteOwnEntry(*list, name, kind, flag, number, text);
}

TSettingValue DefaultSetting(const std::string& name) {
  TSettingValue value;
  // Searches DefaultSettings linearly by exact name. The first matching row wins, and an unknown
  // name returns not found.
  for (const TDefaultSetting& row : DefaultSettings) {
    if (name != row.name) continue;
    value.found = true;
    value.kind = row.kind;
    value.flag = row.flag != 0;
    value.number = row.number;
    value.text = row.text;
    break;
  }
  return value;
}

}  // namespace crashreport
