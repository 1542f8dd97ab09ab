// One hidden window per thread that wants one, with a list of message
// handlers. The list of all threads' windows is guarded by a named mutex.
#include <algorithm>
#include <atomic>

#include "system_tools.h"
#include "text/string_routines.h"

namespace crashkit {
namespace {

// One entry per thread in Records(). threadId is the key FindRecord searches by, window is the
// hidden window whose procedure looks the entry up, and handlers is the list that window
// dispatches to.
struct ThreadRecord {
  DWORD threadId;
  HWND window;
  TMsgHandlers handlers;
};

// Null until Mutex(true) first succeeds, and null again after FinalizeThreadMsgHandlers. Every
// access to Records() in this file happens while this mutex is held through ListLock.
std::atomic<HANDLE> listMutex{nullptr};
// ThreadMsgMutexName reads this, and it stays set after finalization clears listMutex.
std::atomic<const std::string*> mutexName{nullptr};  // set once, after the mutex
// Records are kept in no set order, because removal moves the last record into the freed slot.
std::vector<ThreadRecord>& Records() {
  static auto* records = new std::vector<ThreadRecord>;  // outlives every window
  return *records;
}

// "$" thread id "$" a code address of this unit, both in plain lower-case hex.
std::string NameSuffix() {
  return "$" + CardinalToHexPadded(GetCurrentThreadId(), 1, '0').substr(1) + "$" +
         CardinalToHexPadded(reinterpret_cast<uint32_t>(&NameSuffix), 1, '0').substr(1);
}

// With create false this never creates, so the window procedure and the remove functions find null
// until some thread asked for its own window. Two creating threads make mutexes with different
// names, since the suffix holds the thread id. compare_exchange lets only the first one publish
// its handle.
HANDLE Mutex(bool create) {
  HANDLE h = listMutex.load();
  if (h || !create) return h;
  const std::string name = "rodIdozoMsgHandlerMutex" + NameSuffix();
  HANDLE fresh = CreateMutexA(nullptr, FALSE, name.c_str());
  if (!fresh) return nullptr;
  HANDLE expected = nullptr;
  if (listMutex.compare_exchange_strong(expected, fresh)) {
    // This is published after listMutex, so for a short time another thread may use the mutex
    // while ThreadMsgMutexName still returns empty text.
    mutexName = new std::string(name);
    return fresh;
  }
  CloseHandle(fresh);  // another thread was first
  return expected;
}

// Holds the mutex for one scope. A null handle or a failed wait leaves locked_ false, and the
// destructor releases only a mutex this object acquired, so callers check locked() before they
// touch Records().
class ListLock {
 public:
  explicit ListLock(HANDLE mutex) : mutex_(mutex) {
    locked_ = mutex_ && WaitForSingleObject(mutex_, INFINITE) == WAIT_OBJECT_0;
  }
  ~ListLock() {
    if (locked_) ReleaseMutex(mutex_);
  }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;
  bool locked() const { return locked_; }

 private:
  HANDLE mutex_;
  bool locked_ = false;
};

// Linear search that must run under the list lock. The pointer stays valid only while Records() is
// unchanged, because push_back can reallocate and removal moves records.
ThreadRecord* FindRecord(DWORD threadId) {
  for (ThreadRecord& r : Records())
    if (r.threadId == threadId) return &r;
  return nullptr;
}

// Only the message numbers listed here and every number above 0x217 reach the handlers. Numbers
// that AddThreadMsgHandlerEx hands out start at 0x400, so they always pass.
bool Dispatched(UINT message) {
  switch (message) {
    case 0x11: case 0x12: case 0x15: case 0x16: case 0x17:
    case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E:
    case 0x2A: case 0x41: case 0x48: case 0x50: case 0x51: case 0x54: case 0x7E:
      return true;
    default:
      return message > 0x217;
  }
}

LRESULT CALLBACK HandlerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Default processing runs first. Its result goes to each matching handler, and the final value
  // is returned.
  LRESULT result = IsWindowUnicode(window) ? DefWindowProcW(window, message, wParam, lParam)
                                           : DefWindowProcA(window, message, wParam, lParam);
  if (!Dispatched(message)) return result;
  // The handler list is copied, so the lock is held only while the copy is made.
  TMsgHandlers handlers;
  {
    // This never creates the mutex. After finalization there is none, so no handler is called.
    ListLock lock(Mutex(false));
    if (!lock.locked()) return result;
    for (const ThreadRecord& r : Records())
      if (r.window == window) handlers = r.handlers;
  }
  // Called without the lock: a handler may add or remove handlers.
  for (const TMsgHandler& h : handlers) {
    if (h.message != message) continue;
    // When proc is set, methodCode is ignored for that entry.
    if (h.proc)
      h.proc(window, message, wParam, lParam, result);
    else if (h.methodCode)
      h.methodCode(h.methodData, window, message, wParam, lParam, result);
  }
  return result;
}

HWND CreateHandlerWindow() {
  const std::string className = "rodIdozoMsgHandlerWindow" + NameSuffix();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = HandlerWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = className.c_str();
  RegisterClassA(&wc);  // fails harmlessly when this thread registered it before
  // The window is created on the calling thread, so its messages arrive through that thread's
  // message loop.
  return CreateWindowExA(WS_EX_TOOLWINDOW, className.c_str(), "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         instance, nullptr);
}

// An entry is identified by the three values proc, methodCode and methodData. Callers compare the
// message number separately.
bool SameEntry(const TMsgHandler& h, TMsgHandlerProc proc, TMsgHandlerMethod code, void* data) {
  return h.proc == proc && h.methodCode == code && h.methodData == data;
}

}  // namespace

// Any thread may look up another thread's window, but only the owning thread creates one. threadId
// 0 means the caller. Only a caller asking for its own window may create the mutex.
HWND ThreadMessageWindow(DWORD threadId) {
  const DWORD self = GetCurrentThreadId();
  if (threadId == 0) threadId = self;
  HANDLE mutex = Mutex(threadId == self);
  if (!mutex) return nullptr;
  {
    ListLock lock(mutex);
    if (!lock.locked()) return nullptr;
    ThreadRecord* r = FindRecord(threadId);
    // A window destroyed behind our back is made anew by its own thread.
    if (r && (threadId != self || IsWindow(r->window))) return r->window;
  }
  // The window is made with the lock released. FindRecord runs again afterwards because the
  // earlier pointer may be stale by then.
  if (threadId != self) return nullptr;
  HWND window = CreateHandlerWindow();
  if (!window) return nullptr;
  ListLock lock(mutex);
  if (!lock.locked()) {
    // If the lock can't be taken, the new window is destroyed, so no window is left without a
    // record.
    DestroyWindow(window);
    return nullptr;
  }
  // An existing record whose window was destroyed gets the new window and keeps its handlers.
  if (ThreadRecord* r = FindRecord(threadId))
    r->window = window;
  else
    Records().push_back({threadId, window, {}});
  return window;
}

// Returns the registered message number, or 0 on failure. A nonzero message is refused only when
// the same message and the same callback triple are already present. Message 0 takes the lowest
// free number from 0x400 upward. For example, with handlers on 0x400 and 0x401 it returns 0x402.
UINT AddThreadMsgHandlerEx(TMsgHandlerProc proc, UINT message, DWORD threadId, TMsgHandlerMethod methodCode,
                           void* methodData) {
  if (!proc && !methodCode) return 0;
  if (threadId == 0) threadId = GetCurrentThreadId();
  // For another thread this succeeds only if that thread already made its window.
  if (!ThreadMessageWindow(threadId)) return 0;
  ListLock lock(Mutex(false));
  if (!lock.locked()) return 0;
  ThreadRecord* r = FindRecord(threadId);
  // The record may have been removed between ThreadMessageWindow's lock and this one.
  if (!r) return 0;
  if (message != 0) {
    for (const TMsgHandler& h : r->handlers)
      if (h.message == message && SameEntry(h, proc, methodCode, methodData)) return 0;
  } else {
    message = 0x400;
    while (std::any_of(r->handlers.begin(), r->handlers.end(),
                       [&](const TMsgHandler& h) { return h.message == message; }))
      ++message;
  }
  r->handlers.push_back({message, proc, methodCode, methodData});
  return message;
}

UINT AddThreadMsgHandler(TMsgHandlerProc proc, UINT message, DWORD threadId) {
  return AddThreadMsgHandlerEx(proc, message, threadId, nullptr, nullptr);
}

// Removes every entry with the same triple. Message 0 removes it for all messages.
void RemoveThreadMsgHandlerEx(TMsgHandlerProc proc, UINT message, DWORD threadId, TMsgHandlerMethod methodCode,
                              void* methodData) {
  HANDLE mutex = Mutex(false);
  if (!mutex) return;
  const DWORD self = GetCurrentThreadId();
  if (threadId == 0) threadId = self;
  HWND closing = nullptr;
  {
    ListLock lock(mutex);
    if (!lock.locked()) return;
    ThreadRecord* r = FindRecord(threadId);
    if (!r) return;
    TMsgHandlers& list = r->handlers;
    // Walking backwards keeps swap-with-last from skipping entries. For example, removing A from
    // [A,B,A]: at i=2 the list becomes [A,B], B at i=1 stays, and at i=0 B replaces A, giving [B].
    for (size_t i = list.size(); i-- > 0;) {
      if (SameEntry(list[i], proc, methodCode, methodData) && (message == 0 || list[i].message == message)) {
        list[i] = list.back();
        list.pop_back();
      }
    }
    // An empty list drops the record, even when nothing matched. DestroyWindow works only on the
    // owning thread, so another thread's window is sent WM_CLOSE instead. Both happen after the
    // lock is released.
    if (list.empty()) {
      if (IsWindow(r->window)) closing = r->window;
      auto& records = Records();
      *r = std::move(records.back());
      records.pop_back();
    }
  }
  if (!closing) return;
  if (threadId == self)
    DestroyWindow(closing);
  else
    PostMessageA(closing, WM_CLOSE, 0, 0);
}

void RemoveThreadMsgHandler(TMsgHandlerProc proc, UINT message, DWORD threadId) {
  RemoveThreadMsgHandlerEx(proc, message, threadId, nullptr, nullptr);
}

// Windows are left alone. Only the list and the mutex go.
void FinalizeThreadMsgHandlers() {
  HANDLE mutex = listMutex.load();
  if (!mutex) return;
  {
    ListLock lock(mutex);
    Records().clear();
    Records().shrink_to_fit();
    // This is cleared while the lock is held, so callers after this point find no mutex.
    listMutex = nullptr;
  }
  CloseHandle(mutex);
}

namespace {
// At the end of the process the list and the mutex go; a handler window
// still called then finds no mutex and calls no handler.
struct MsgHandlerFinalizer {
  ~MsgHandlerFinalizer() { FinalizeThreadMsgHandlers(); }
} msgHandlerFinalizer;
}  // namespace

std::string ThreadMsgMutexName() {
  const std::string* name = mutexName.load();
  return name ? *name : std::string();
}

}  // namespace crashkit
