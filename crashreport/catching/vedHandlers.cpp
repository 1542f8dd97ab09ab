// The exception, action and hidden-exception handler lists and their
// notification, in the handler thread or synchronously in the main thread.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "system/system_tools.h"
#include "base/vedBase.h"
#include "vedCatch.h"

namespace crashreport {

namespace {

// A plain handler function. Exception lists use exceptionProc and the action list uses actionProc.
// phase matters only in the exception list.
struct ProcEntry {
  uint8_t mode, phase;
  TExceptionHandler exceptionProc;
  TActionHandler actionProc;
};
// A handler plus the object passed to it first. Unregistering must match both.
struct MethodEntry {
  uint8_t mode, phase;
  TExceptionMethod exceptionCode;
  TActionMethod actionCode;
  void* object;
};
struct Lists {
  std::vector<ProcEntry> procs;
  std::vector<MethodEntry> methods;
};

std::mutex g_listLock;
// One pair of lists per kind, indexed by kind. Exception registrations map every kind other than
// hkHidden to hkException.
Lists g_lists[3];
// True while the main thread is inside CallHandlerLists, reset on every exit, thrown exceptions
// included.
std::atomic<bool> g_mainInHandlers{false};
std::atomic<UINT> g_handlerMessage{0};
HWND g_mainWindow = nullptr;

// The receiver returns this, so a sender can tell that the message reached Receiver and did not
// just return a default result.
constexpr LRESULT kAnswer = 777;

// Picks the entries for each of three passes. The handler-thread pass calls hmHandlerThread
// entries. The main-thread pass calls every other mode. The fallback pass, when the main thread is
// unreachable, calls only hmMainThreadOrHandler entries, so main-only entries are then skipped.
bool EntryDue(uint8_t mode, const HandlerCall& call) {
  if (call.mainThreadPass) return mode != hmHandlerThread;
  if (call.mainThreadUnreachable) return mode == hmMainThreadOrHandler;
  return mode == hmHandlerThread;
}

bool MainEntryExists(uint8_t kind, uint8_t phase) {
  std::lock_guard<std::mutex> lock(g_listLock);
  for (const ProcEntry& e : g_lists[kind].procs)
    if (e.mode != hmHandlerThread && (kind != hkException || e.phase == phase)) return true;
  for (const MethodEntry& e : g_lists[kind].methods)
    if (e.mode != hmHandlerThread && (kind != hkException || e.phase == phase)) return true;
  return false;
}

// wParam 1 is a ping that only passes the pause point and answers. wParam 0 with a HandlerCall
// pointer runs the lists on this thread.
void Receiver(HWND, UINT, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  PauseIfRequested();
  if (wParam == 0 && lParam) CallHandlerLists(*reinterpret_cast<HandlerCall*>(lParam));
  result = kAnswer;
}

}  // namespace

// Duplicates are allowed: each registration adds an entry. Unregistering removes every entry with
// the same handler, whatever its mode or phase.
void RegisterExceptionHandler(uint8_t kind, uint8_t mode, uint8_t phase, TExceptionHandler handler) {
  std::lock_guard<std::mutex> lock(g_listLock);
  g_lists[kind == hkHidden ? hkHidden : hkException].procs.push_back({mode, phase, handler, nullptr});
}
void RegisterExceptionMethod(uint8_t kind, uint8_t mode, uint8_t phase, TExceptionMethod code, void* object) {
  std::lock_guard<std::mutex> lock(g_listLock);
  g_lists[kind == hkHidden ? hkHidden : hkException].methods.push_back({mode, phase, code, nullptr, object});
}
void RegisterActionHandler(uint8_t mode, TActionHandler handler) {
  std::lock_guard<std::mutex> lock(g_listLock);
  g_lists[hkAction].procs.push_back({mode, 0, nullptr, handler});
}
void RegisterActionMethod(uint8_t mode, TActionMethod code, void* object) {
  std::lock_guard<std::mutex> lock(g_listLock);
  g_lists[hkAction].methods.push_back({mode, 0, nullptr, code, object});
}
void UnregisterExceptionHandler(uint8_t kind, TExceptionHandler handler) {
  std::lock_guard<std::mutex> lock(g_listLock);
  auto& v = g_lists[kind == hkHidden ? hkHidden : hkException].procs;
  std::erase_if(v, [&](const ProcEntry& e) { return e.exceptionProc == handler; });
}
void UnregisterExceptionMethod(uint8_t kind, TExceptionMethod code, void* object) {
  std::lock_guard<std::mutex> lock(g_listLock);
  auto& v = g_lists[kind == hkHidden ? hkHidden : hkException].methods;
  std::erase_if(v, [&](const MethodEntry& e) { return e.exceptionCode == code && e.object == object; });
}
void UnregisterActionHandler(TActionHandler handler) {
  std::lock_guard<std::mutex> lock(g_listLock);
  std::erase_if(g_lists[hkAction].procs, [&](const ProcEntry& e) { return e.actionProc == handler; });
}
void UnregisterActionMethod(TActionMethod code, void* object) {
  std::lock_guard<std::mutex> lock(g_listLock);
  std::erase_if(g_lists[hkAction].methods,
                [&](const MethodEntry& e) { return e.actionCode == code && e.object == object; });
}

void ClearHandlerLists() {
  std::lock_guard<std::mutex> lock(g_listLock);
  for (Lists& lists : g_lists) lists = Lists{};
}

bool MainThreadInHandlers() { return g_mainInHandlers; }

bool AnyHandlerOfKind(uint8_t kind) {
  std::lock_guard<std::mutex> lock(g_listLock);
  return !g_lists[kind].procs.empty() || !g_lists[kind].methods.empty();
}

bool AnyCompletePhaseHandler() {
  std::lock_guard<std::mutex> lock(g_listLock);
  for (const ProcEntry& e : g_lists[hkException].procs)
    if (e.phase == 4) return true;
  for (const MethodEntry& e : g_lists[hkException].methods)
    if (e.phase == 4) return true;
  return false;
}

// The lists are copied under the lock and called without it, so a handler may register or
// unregister entries without deadlock or breaking the iteration. Methods run before procs. Returns
// whether any entry was due, handled or not.
bool CallHandlerLists(HandlerCall& call) {
  const bool onMain = GetCurrentThreadId() == MainThreadIdOfProcess();
  struct Flag {
    bool set;
    explicit Flag(bool on) : set(on) { if (set) g_mainInHandlers = true; }
    ~Flag() { if (set) g_mainInHandlers = false; }
  } flag(onMain);
  Lists copy;
  {
    std::lock_guard<std::mutex> lock(g_listLock);
    copy = g_lists[call.kind];
  }
  // Without an exception the phase is 0. Only exception lists compare it.
  const uint8_t phase = call.exception ? call.exception->CurrentPhase() : 0;
  // Hidden exceptions start out handled: every hidden-exception handler is
  // asked, and the exception goes on to a report only when one of them
  // cleared the flag. Exception handlers of the late phases are all called
  // and cannot stop the handling.
  const bool stopWhenHandled = call.kind == hkAction || (call.kind == hkException && phase <= 2);
  const bool lateHandlers = call.kind == hkException && phase > 2;
  bool called = false;
  auto due = [&](uint8_t mode, uint8_t entryPhase) {
    return EntryDue(mode, call) && (call.kind != hkException || entryPhase == phase);
  };
  auto callEach = [&](const auto& entries, const auto& invoke) {
    for (const auto& e : entries) {
      if (stopWhenHandled && call.handled) break;
      if (!due(e.mode, e.phase)) continue;
      called = true;
      try {
        invoke(e);
      } catch (...) {  // a handler's own failure is not the program's
      }
    }
  };
  callEach(copy.methods, [&](const MethodEntry& e) {
    if (call.kind == hkAction)
      e.actionCode(e.object, call.action, call.exception, call.handled);
    else
      e.exceptionCode(e.object, call.exception, call.handled);
  });
  if (call.kind == hkHidden || !stopWhenHandled || !call.handled)
    callEach(copy.procs, [&](const ProcEntry& e) {
      if (call.kind == hkAction)
        e.actionProc(call.action, call.exception, call.handled);
      else
        e.exceptionProc(call.exception, call.handled);
    });
  // Late-phase handlers cannot claim the exception: their answer is dropped.
  if (lateHandlers) call.handled = false;
  return called;
}

void StartHandlerMessages() {
  // A second start while the message is registered does nothing.
  if (g_handlerMessage) return;
  g_mainWindow = crashkit::ThreadMessageWindow();
  g_handlerMessage = crashkit::AddThreadMsgHandler(Receiver, 0, 0);
}

void StopHandlerMessages() {
  // The exchange makes a repeated stop a no-op, and later posters see message number 0.
  const UINT message = g_handlerMessage.exchange(0);
  if (message) crashkit::RemoveThreadMsgHandler(Receiver, message, 0);
  g_mainWindow = nullptr;
}

UINT HandlerMessageNumber() { return g_handlerMessage; }
HWND HandlerMessageWindow() { return g_handlerMessage ? g_mainWindow : nullptr; }

namespace {

// The assistant named for a send, save or print request runs modally over
// the parent; cancelling it marks the request handled. Without an assistant
// of that name nothing happens here.
void RunRequestAssistant(HWND parent, uint8_t action, bool& handled, IMEException* exception) {
  // Send and save requests have their own assistant names. Any other action up to acPrintRequest
  // uses the print assistant.
  const std::string name = action == acSendRequest ? exception->SendAssis()
                           : action == acSaveRequest ? exception->SaveAssis()
                                                     : exception->PrintAssis();
  NVRef<INVWizard> assistant;
  if (name.empty() || !exception->CreateAssistantByName(name, assistant) || !assistant) return;
  // A topmost parent is lowered while the modal assistant runs, so that the assistant can show
  // above it, and it is restored afterwards.
  const bool topmost = GetWindowLongA(parent, GWL_EXSTYLE) & WS_EX_TOPMOST;
  if (topmost) SetWindowPos(parent, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  const uint8_t result = assistant->RunWizard(parent);
  if (topmost) SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The parent (the exception box) comes back in front and drawn anew,
  // whichever window the system activated while the assistant went away.
  BringWindowToTop(parent);
  SetForegroundWindow(parent);
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // Only result 1 keeps the assistant's outputs. Any other result marks the request handled, which
  // also skips NotifyHandlers' follow-up notification.
  if (result == 1)
    CopyAssistantOutputs(assistant.get(), exception);
  else
    handled = true;
  // The inputs are stored whichever way the assistant ended.
  NVRef<IMESettingsPropAccess> access = QueryInterfaceRef<IMESettingsPropAccess>(exception, IID_IMESettingsPropAccess);
  if (access) access->StoreAssistantInputs(assistant.get());
}

}  // namespace

void NotifyHandlers(HWND parent, uint8_t kind, uint8_t action, bool& handled, IMEException* exception) {
  if (!exception) return;
  NVRef<IMEExceptionEx> ex = QueryInterfaceRef<IMEExceptionEx>(exception, IID_IMEExceptionEx);
  // Before a restart or close, the report text is made when a critical listener exists, or when
  // phase-4 handlers exist and the exception calls handlers.
  if (kind == hkAction && (action == acRestart || action == acClose) && ex &&
      (ex->CriticalListenerExists() || (AnyCompletePhaseHandler() && exception->CallHandlers())))
    exception->ReportText(true);
  if (exception->CallHandlers() && AnyHandlerOfKind(kind)) {
    HandlerCall call{kind, action, exception, handled, false, false};
    const bool called = CallHandlerLists(call);
    const UINT message = g_handlerMessage;
    // The main thread is asked only when nothing claimed the call, or nothing was due, and a
    // main-thread entry exists for this kind and phase.
    if ((!call.handled || !called) && message && MainEntryExists(kind, exception->CurrentPhase())) {
      call.mainThreadPass = true;
      bool reached = false;
      // A frozen report never waits on the main thread: it goes straight to the fallback pass.
      if (exception->CatchKind() != etFrozen) {
        // A main thread held by a thread pause could not answer, so it is let go for the messages
        // and held again after them.
        const bool release = exception->PauseThreads() && MainThreadHeld();
        if (release) ReleaseMainThread();
        DWORD_PTR result = 0;
        // A ping with a 1.5 s limit first proves that the main thread answers. Only then does the
        // real call go out, with a practically unlimited limit, because the handlers may run for
        // as long as they need.
        reached = SendMessageTimeoutA(g_mainWindow, message, 1, 0, SMTO_BLOCK, 1500, &result) && result == kAnswer &&
                  SendMessageTimeoutA(g_mainWindow, message, 0, reinterpret_cast<LPARAM>(&call), SMTO_BLOCK,
                                      0x7FFFFFFE, &result) && result == kAnswer;
        if (release) HoldMainThread();
      }
      if (!reached) {
        call.mainThreadPass = false;
        call.mainThreadUnreachable = true;
        // The fallback pass runs on this thread and calls only the entries that allow it.
        CallHandlerLists(call);
      }
    }
    handled = call.handled;
  }
  if (!handled && kind == hkAction && parent && action <= acPrintRequest)
    RunRequestAssistant(parent, action, handled, exception);
  // A request still unhandled is told again as the action three places later in the numbering.
  if (!handled && kind == hkAction && action <= acPrintRequest)
    NotifyHandlers(parent, kind, static_cast<uint8_t>(action + 3), handled, exception);
}

}  // namespace crashreport
