// Threads of the process, opening threads by id and the thread-name list.
#include <windows.h>

#include <cstring>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "base/vedBase.h"

namespace crashreport {
namespace {

// The per-process block (20 bytes), shared by every module with a reporter.
struct TThreadNameBuffer {
  HANDLE watchdogMutex;
  HANDLE listMutex;
  struct TThreadEntry* head;
  LONG users;
  HANDLE section;
};

// A name entry; older reporters wrote only the first 12 or 24 bytes.
struct TThreadEntry {
  uint32_t threadId;
  char* name;
  TThreadEntry* next;
  char* className;
  const void* creator;
  uint32_t creatorThread;
  HANDLE thread;
};
// Checks the 32-bit layout that the other modules of the process share; 64-bit builds skip the
// checks.
static_assert(sizeof(void*) != 4 || sizeof(TThreadEntry) == 28, "a full entry is 28 bytes");
static_assert(sizeof(void*) != 4 || sizeof(TThreadNameBuffer) == 20, "the buffer is 20 bytes");

constexpr DWORD kEntryAccess = SYNCHRONIZE | THREAD_QUERY_INFORMATION;  // 0x100040

TThreadNameBuffer* g_buffer = nullptr;

// Uses the allocation size to tell a full entry from the shorter ones older reporters wrote; the
// fields past 12 or 24 bytes are read only when the entry is large enough.
size_t EntrySize(const TThreadEntry* entry) { return LocalSize(const_cast<TThreadEntry*>(entry)); }

// Copies the text into a zero-filled local allocation, so the terminator comes from LPTR; an empty
// text becomes a null pointer.
char* LocalText(const std::string& text) {
  if (text.empty()) return nullptr;
  char* copy = static_cast<char*>(LocalAlloc(LPTR, text.size() + 1));
  if (copy) std::memcpy(copy, text.data(), text.size());
  return copy;
}

void FreeEntry(TThreadEntry* entry) {
  if (entry->name) LocalFree(entry->name);
  if (EntrySize(entry) > 12 && entry->className) LocalFree(entry->className);
  LocalFree(entry);
}

class ListMutex {
 public:
  // The lock counts as held only when the shared block exists and the mutex was acquired within
  // the wait; a timeout leaves it not held.
  explicit ListMutex(DWORD wait) : held_(g_buffer && WaitForSingleObject(g_buffer->listMutex, wait) == WAIT_OBJECT_0) {}
  ~ListMutex() {
    if (held_) ReleaseMutex(g_buffer->listMutex);
  }
  bool Held() const { return held_; }

 private:
  bool held_;
};

constexpr DWORD kThreadNameException = 0x406D1388;

// Continues execution only for the thread-name exception and passes every other exception on to
// the next handler.
LONG CALLBACK SkipThreadNameException(EXCEPTION_POINTERS* pointers) {
  return pointers->ExceptionRecord->ExceptionCode == kThreadNameException ? EXCEPTION_CONTINUE_EXECUTION
                                                                          : EXCEPTION_CONTINUE_SEARCH;
}

using NtQuerySystemInformationProc = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

}  // namespace

std::vector<uint8_t> SystemProcessRecords() {
  auto query = reinterpret_cast<NtQuerySystemInformationProc>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation"));
  if (!query) return {};
  constexpr ULONG kSystemProcessInformation = 5;
  ULONG needed = 0;
  // The first call only asks for the needed size; doubling it leaves room for processes started
  // before the second call.
  query(kSystemProcessInformation, nullptr, 0, &needed);
  std::vector<uint8_t> buffer(needed ? needed * 2 : 0x10000);
  // A negative status is a failure such as a buffer that is too small; the buffer doubles until
  // the call succeeds or reaches 4 MiB (0x400000 bytes), at which point an empty buffer is
  // returned.
  while (query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) < 0) {
    if (buffer.size() >= 0x400000) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer;
}

bool ProcessThreadIds(std::vector<uint32_t>& ids) {
  ids.clear();
  const std::vector<uint8_t> buffer = SystemProcessRecords();
  if (buffer.empty()) return false;
  // SYSTEM_PROCESS_INFORMATION: next offset at 0, thread count at 4, the
  // process id at 0x44, thread entries of 64 bytes (client id at 0x20) after
  // a 0xB8-byte process entry (0x88 on the oldest NT products).
  const size_t head = crashkit::GetOsInfo().WinNTProduct < crashkit::osWin2000 ? 0x88 : 0xB8;
  const uint32_t self = GetCurrentProcessId();
  size_t at = 0;
  for (;;) {
    // Returns false when a record would run past the buffer or the own process is not found.
    if (at + head > buffer.size()) return false;
    const uint8_t* entry = buffer.data() + at;
    uint32_t next = 0, count = 0, pid = 0;
    std::memcpy(&next, entry, 4);
    std::memcpy(&count, entry + 4, 4);
    std::memcpy(&pid, entry + 0x44, 4);
    if (pid == self) {
      // Reads the thread entries only while each one lies entirely inside the buffer; the thread
      // id is the second field of each entry's client id.
      for (uint32_t i = 0; i < count && at + head + (i + 1) * 64 <= buffer.size(); ++i) {
        uint32_t tid = 0;
        std::memcpy(&tid, entry + head + i * 64 + 0x24, 4);
        ids.push_back(tid);
      }
      return !ids.empty();
    }
    // A next offset of 0 marks the last record.
    if (next == 0) return false;
    at += next;
  }
}

HANDLE OpenThreadById(uint32_t threadId, DWORD access) {
  return OpenThread(access, FALSE, threadId);
}

bool OpenThreadNameBuffer() { return JoinThreadNameBuffer() <= nbJoined; }

TNameBufferOpen JoinThreadNameBuffer() {
  if (g_buffer) {
    InterlockedIncrement(&g_buffer->users);
    return nbJoined;
  }
  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  NullDaclAttributes(attributes, descriptor);
  // The name contains the process id in hex, so each process gets its own block, which every
  // module in that process can find.
  const std::string name = "vedUdivezThreadNameBuf" + crashkit::CardinalToHexPadded(GetCurrentProcessId(), 1, '0');
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                      sizeof(TThreadNameBuffer), name.c_str());
  // Reads the last error right after CreateFileMappingA, before any other call can change it.
  const DWORD existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (!section) return nbCreateFailed;
  auto* buffer = static_cast<TThreadNameBuffer*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!buffer) {
    const DWORD error = GetLastError();
    CloseHandle(section);
    SetLastError(error);
    return nbMapFailed;
  }
  if (existed) {
    // A joining module closes its own section handle, since the view keeps the mapping alive and
    // the creator's handle stays in the block.
    CloseHandle(section);
    InterlockedIncrement(&buffer->users);
  } else {
    // Only the creator sets up the mutexes and the empty list, and it keeps its section handle for
    // the final close.
    buffer->users = 1;
    buffer->watchdogMutex = CreateMutexA(&attributes, FALSE, nullptr);
    buffer->listMutex = CreateMutexA(&attributes, FALSE, nullptr);
    buffer->head = nullptr;
    buffer->section = section;
  }
  g_buffer = buffer;
  return existed ? nbJoined : nbCreated;
}

HANDLE WatchdogMutex() { return g_buffer ? g_buffer->watchdogMutex : nullptr; }

// New entries are put at the head, so the last entry in the list is the one stored longest ago;
// returns 0 when the list is empty or the lock cannot be taken.
uint32_t EarliestThreadEntry() {
  ListMutex lock(INFINITE);
  if (!lock.Held()) return 0;
  uint32_t earliest = 0;
  for (TThreadEntry* entry = g_buffer->head; entry; entry = entry->next) earliest = entry->threadId;
  return earliest;
}

void CloseThreadNameBuffer() {
  if (!g_buffer) return;
  // Only the last user frees the list, the thread handles and the shared handles; every user
  // unmaps its own view.
  if (InterlockedDecrement(&g_buffer->users) == 0) {
    // The last user: the list goes with the buffer.
    for (TThreadEntry* entry = g_buffer->head; entry;) {
      TThreadEntry* next = entry->next;
      if (EntrySize(entry) > 24 && entry->thread) CloseHandle(entry->thread);
      FreeEntry(entry);
      entry = next;
    }
    g_buffer->head = nullptr;
    CloseHandle(g_buffer->section);
    CloseHandle(g_buffer->watchdogMutex);
    CloseHandle(g_buffer->listMutex);
  }
  UnmapViewOfFile(g_buffer);
  g_buffer = nullptr;
}

void StoreThreadEntry(uint32_t threadId, HANDLE thread, const std::string& name, uint32_t creatorThread,
                      const void* creator, const std::string& className) {
  if (!g_buffer) return;
  ListMutex lock(INFINITE);
  if (!lock.Held()) return;
  // An entry is kept only when it has a name or a creator; otherwise the call just removes the
  // thread's entry.
  const bool keep = !name.empty() || creator != nullptr;
  std::string newName = name, newClass = className;
  HANDLE handle = nullptr;
  // Unlink the thread's current entry and take over what was not given.
  for (TThreadEntry** link = &g_buffer->head; *link; link = &(*link)->next) {
    TThreadEntry* old = *link;
    if (old->threadId != threadId) continue;
    *link = old->next;
    const size_t size = EntrySize(old);
    if (newName.empty() && old->name) newName = old->name;
    if (size > 12) {
      if (newClass.empty() && old->className) newClass = old->className;
      if (!creator) creator = old->creator;
      if (!creatorThread) creatorThread = old->creatorThread;
    }
    // Takes over the old entry's thread handle, so the handle is not opened twice.
    if (size > 24) handle = old->thread;
    FreeEntry(old);
    break;
  }
  if (keep) {
    if (!handle) {
      // Duplicates the given handle with only synchronize and query rights; when that is not
      // possible, the thread is opened by its id.
      if (!thread || !DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &handle, kEntryAccess,
                                      FALSE, 0))
        handle = OpenThreadById(threadId, kEntryAccess);
    }
    if (handle) {
      auto* entry = static_cast<TThreadEntry*>(LocalAlloc(LPTR, sizeof(TThreadEntry)));
      if (entry) {
        *entry = TThreadEntry{threadId, LocalText(newName), g_buffer->head, LocalText(newClass), creator,
                              creatorThread, handle};
        g_buffer->head = entry;
      } else {
        // Closes the handle when no entry can be allocated, so the handle is not left without an
        // owner.
        CloseHandle(handle);
      }
    }
  } else if (handle) {
    CloseHandle(handle);
  }
  // Drop one entry of a thread that has ended.
  for (TThreadEntry* entry = g_buffer->head; entry; entry = entry->next) {
    if (EntrySize(entry) > 24 && entry->thread && WaitForSingleObject(entry->thread, 0) == WAIT_OBJECT_0) {
      // The nested call re-acquires the list mutex, which a Windows mutex allows its owning thread
      // to do. It unlinks and frees this entry and closes its handle, and it runs the same check
      // again, so ended threads are dropped one after another. The loop breaks because the entry
      // it points to has been freed.
      StoreThreadEntry(entry->threadId, nullptr, {}, 0, nullptr, {});
      break;
    }
  }
}

void NameThreadEntry(uint32_t threadId, const std::string& name) {
  StoreThreadEntry(threadId, nullptr, name, 0, nullptr, {});
  if (name.empty() || !IsDebuggerPresent()) return;
  // The debugger's thread-name convention.
  // A debugger that does not take it passes it on; our own handler ends it.
  ULONG_PTR info[4] = {0x1000, reinterpret_cast<ULONG_PTR>(name.c_str()), threadId, 0};
  void* guard = AddVectoredExceptionHandler(1, SkipThreadNameException);
  if (!guard) return;
  RaiseException(kThreadNameException, 0, 4, info);
  RemoveVectoredExceptionHandler(guard);
}

std::string ThreadLabel(uint32_t threadId, bool showHidden, const void** creator, uint32_t* creatorThread) {
  if (creator) *creator = nullptr;
  if (creatorThread) *creatorThread = 0;
  const std::string hex = crashkit::CardinalToHexPadded(threadId, 1, '0');
  std::string name, className;
  {
    // Waits at most 50 ms so that a stuck lock holder cannot stall the report; the plain "thread
    // <hex>" label is used instead.
    ListMutex lock(50);
    if (!lock.Held()) return "thread " + hex;
    for (TThreadEntry* entry = g_buffer->head; entry; entry = entry->next) {
      if (entry->threadId != threadId) continue;
      if (entry->name) name = entry->name;
      if (EntrySize(entry) > 12) {
        if (entry->className) className = entry->className;
        if (creator) *creator = entry->creator;
        if (creatorThread) *creatorThread = entry->creatorThread;
      }
      break;
    }
  }
  // The reporter's own threads and threads named "-" give an empty label unless hidden threads are
  // requested.
  if (!showHidden && (name == "-" || name == "AntiFreezeThread" || name == "HandleExceptionThread")) return {};
  if (!name.empty() && name != "-") return name + " (" + hex + ")";
  // Without a usable name the label is "thread <hex>", followed by the class name in brackets when
  // one is known; for example, id 0x123 named "Worker" gives "Worker (123)" on the line above.
  return "thread " + hex + (className.empty() ? std::string() : " (" + className + ")");
}

}  // namespace crashreport
