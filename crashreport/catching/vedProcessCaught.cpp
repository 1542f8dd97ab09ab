// What the handler thread does with one caught failure: the exception
// object and its report, the handler notifications phase by phase, pausing
// the program's other threads, the display and the automatic actions.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/vedBase.h"
#include "vedCatch.h"
#include "delivery/vedDelivery.h"
#include "box/vedExceptionBox.h"
#include "file/vedReportFile.h"

namespace crashreport {

namespace {

bool IsReporterModuleOwner() {
  // The reporter lives in the executable (it is a static library).
  return true;
}

bool ConsoleBranch() { return ConsoleDetection() && IsConsoleProgram(); }

IMEExceptionEx* Extended(IMEException* exception, NVRef<IMEExceptionEx>& holder) {
  holder = QueryInterfaceRef<IMEExceptionEx>(exception, IID_IMEExceptionEx);
  return holder.get();
}

void SetPhase(IMEException* exception, uint8_t phase) {
  NVRef<IMEExceptionEx> ex;
  if (Extended(exception, ex)) ex->ChangePhase(phase);
}

// The automatic end of a report no user answered: close, restart or go on.
void AutomaticEnd(IMEException* exception, bool& handled) {
  const bool closeDue = AutoButtonDue(exception->AutoClose());
  const bool restartDue = AutoButtonDue(exception->AutoRestart());
  if (closeDue || (!exception->ContinueAllowed() && !restartDue)) {
    NotifyHandlers(nullptr, hkAction, acClose, handled, exception);
    FinishAutoActions(exception, true);
    CloseProcess();
  } else if (restartDue) {
    NotifyHandlers(nullptr, hkAction, acRestart, handled, exception);
    FinishAutoActions(exception, true);
    RestartProcess();
  } else {
    NotePendingReportGoesOn(exception);
    NotifyHandlers(nullptr, hkAction, acContinue, handled, exception);
  }
}

// The reports of this process that are kept in its pending file in the
// reporter's temporary folder until they are saved or answered: the report
// of the exception whose box waits (as it is when the box comes, then
// complete), and the reports of failures caught meanwhile that wait for
// their turn. The file names this process, so that the next start saves
// them when this process is ended from outside; it holds them one after
// the other, as the report file would, and goes when none is left. A
// report saved already is never in it.
std::string PendingReportFile() {
  const std::string folder = TempFolder();
  return folder.empty() ? std::string() : folder + OwnPendingReportName();
}

struct TKeptReport {
  const IMEException* exception;
  std::string text;
};
std::mutex g_pendingLock;
std::vector<TKeptReport> g_keptReports;  // under g_pendingLock, in the order the failures came

// Writes the kept reports into the pending file, or removes it when none
// is left (under g_pendingLock).
void WriteKeptReports() {
  const std::string path = PendingReportFile();
  if (path.empty()) return ReporterLog("no temporary folder for the pending report");
  if (g_keptReports.empty()) {
    if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
      ReporterLog("the pending report cannot be removed: DeleteFileA failed, error " + std::to_string(GetLastError()));
    return;
  }
  std::string text;
  for (const TKeptReport& kept : g_keptReports) text += (text.empty() ? "" : kReportSeparator) + kept.text;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return ReporterLog("the pending report cannot be written: CreateFileA failed, error " +
                       std::to_string(GetLastError()));
  DWORD written = 0;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size())
    ReporterLog("the pending report cannot be written: WriteFile failed, error " + std::to_string(GetLastError()));
  CloseHandle(file);
}

bool ReportSaved(IMEException* exception) {
  NVRef<IMEExceptionEx> ex = QueryInterfaceRef<IMEExceptionEx>(exception, IID_IMEExceptionEx);
  return ex && ex->BugReportSaved();
}

// Keeps the exception's report as it is now (under g_pendingLock), unless
// it was saved already.
void KeepReport(IMEException* exception, const std::string& text) {
  if (ReportSaved(exception)) return;
  auto kept = std::find_if(g_keptReports.begin(), g_keptReports.end(),
                           [exception](const TKeptReport& k) { return k.exception == exception; });
  if (kept == g_keptReports.end())
    g_keptReports.push_back({exception, text});
  else
    kept->text = text;
  WriteKeptReports();
}

// The pending file no longer keeps the exception's report (under
// g_pendingLock).
void DropKeptReport(const IMEException* exception) {
  auto kept = std::find_if(g_keptReports.begin(), g_keptReports.end(),
                           [exception](const TKeptReport& k) { return k.exception == exception; });
  if (kept == g_keptReports.end()) return;
  g_keptReports.erase(kept);
  WriteKeptReports();
}

// The exception being handled now, if any: when the program ends before
// its handling does, its report is saved all the same.
NVRef<IMEException> g_pending;
bool g_pendingGoesOn = false;
// Set while the pending exception's box waits for its answer.
std::atomic<bool> g_boxWaiting{false};

// The report of the exception whose box waits is kept as it is when the
// box comes, and again once it is complete.
void PendingReportListener(bool, const std::string& report, IMEException* exception) {
  std::lock_guard<std::mutex> hold(g_pendingLock);
  if (g_boxWaiting && g_pending.get() == exception) KeepReport(exception, report);
}

void WaitForBoxAnswer(IMEException* exception) {
  const bool keepPending = exception->AutoSave();
  g_boxWaiting = true;
  if (keepPending) exception->AddReportListener(PendingReportListener, false);
  PresentException(exception);
  if (keepPending) exception->RemoveReportListener(PendingReportListener);
  std::lock_guard<std::mutex> hold(g_pendingLock);
  g_boxWaiting = false;
  DropKeptReport(exception);
}

// Requests caught while a box waited whose catching thread makes their
// exception and keeps its report meanwhile (keyed by the request's event;
// no exception yet while it is being made). The handler thread takes each
// over when the request's turn comes; one taken before it was made is
// made by the handler thread itself, and the catching thread then keeps
// nothing (its report would stay in the pending file for good).
std::mutex g_preparedLock;
std::vector<std::pair<HANDLE, NVRef<IMEException>>> g_prepared;

// The entry of the request's event (under g_preparedLock).
auto PreparedOf(HANDLE event) {
  return std::find_if(g_prepared.begin(), g_prepared.end(),
                      [event](const auto& prepared) { return event && prepared.first == event; });
}

NVRef<IMEException> TakePreparedException(const CatchRequest* request) {
  std::lock_guard<std::mutex> hold(g_preparedLock);
  auto at = PreparedOf(request->doneEvent);
  if (at == g_prepared.end()) return {};
  NVRef<IMEException> exception = at->second;
  g_prepared.erase(at);
  return exception;
}

struct TPendingReport {
  explicit TPendingReport(IMEException* exception) {
    std::lock_guard<std::mutex> hold(g_pendingLock);
    g_pending = NVRef<IMEException>(exception);
    g_pendingGoesOn = false;
  }
  // Its handling is over: a report kept for its turn that no box showed
  // (handlers took it, or nothing is shown) is no longer kept.
  ~TPendingReport() {
    std::lock_guard<std::mutex> hold(g_pendingLock);
    if (g_pending) DropKeptReport(g_pending.get());
    g_pending = nullptr;
    g_pendingGoesOn = false;
  }
};

// The exception object of a request, with its report made from what the
// catching thread handed over; empty when it cannot be made.
NVRef<IMEException> MakeException(const CatchRequest* request) {
  const void* address = request->address;
  const void* object = request->object;
  AdjustExceptAddress(object, object ? ObjectType(object) : nullptr, address);
  TExceptionParams params;
  params.type = request->exceptKind == ckFrozen ? etFrozen : etException;
  params.object = object;
  params.address = reinterpret_cast<uint32_t>(address);
  params.canContinue = request->mayContinue;
  params.crashedThreadId = request->catchingThread;
  params.stackPointer = request->stackPointer;
  params.framePointer = request->framePointer;
  params.context = request->contextRecord;
  params.settings = address ? SettingsOfAddress(address) : FindMainSettings();
  if (!params.settings) params.settings = MakeModuleSettings(GetModuleHandleA(nullptr));
  params.source = request->origin;
  params.relatedObject = request->associatedObject;
  params.package = request->failedModule;
  params.preparedStack = request->earlyStackTrace;
  return CreateExceptionObject(params);
}

}  // namespace

void DropPendingReport() {
  std::lock_guard<std::mutex> hold(g_pendingLock);
  if (g_pending) DropKeptReport(g_pending.get());
}

bool NoteQueuedReport(const CatchRequest& request) {
  if (!request.doneEvent || !g_boxWaiting) return false;
  std::lock_guard<std::mutex> hold(g_preparedLock);
  g_prepared.emplace_back(request.doneEvent, NVRef<IMEException>());
  return true;
}

namespace {

// Makes the exception of a request noted by NoteQueuedReport and keeps its
// report in the pending file, unless the request's turn came meanwhile.
void KeepPreparedReport(const CatchRequest& request) {
  NVRef<IMEException> exception;
  std::string report;
  try {
    exception = MakeException(&request);
    if (exception && exception->AutoSave()) report = exception->ReportText(true);
  } catch (...) {
    ReporterLog("the report of a failure while a box waits could not be made");
  }
  std::lock_guard<std::mutex> hold(g_preparedLock);
  auto at = PreparedOf(request.doneEvent);
  if (at == g_prepared.end()) return;  // its turn came meanwhile
  if (report.empty()) {
    g_prepared.erase(at);
    return;
  }
  ReporterLog("the program failed again while a box waits; the new report is kept in the pending file until its turn");
  {
    std::lock_guard<std::mutex> holdPending(g_pendingLock);
    KeepReport(exception.get(), report);
  }
  at->second = exception;
}

DWORD WINAPI KeepPreparedReportThread(void* parameter) {
  const std::unique_ptr<CatchRequest> request(static_cast<CatchRequest*>(parameter));
  KeepPreparedReport(*request);
  return 0;
}

}  // namespace

HANDLE KeepQueuedReport(const CatchRequest& request) {
  // Made on a thread of its own: completing a report dispatches messages
  // (its progress), and a message of the program that fails again would
  // fail in the middle of it, each time one level deeper.
  auto copy = std::make_unique<CatchRequest>(request);
  HANDLE thread = CreateThread(nullptr, 0, KeepPreparedReportThread, copy.get(), 0, nullptr);
  if (thread) {
    copy.release();
    return thread;
  }
  ReporterLog("the report of a failure while a box waits is not kept: CreateThread failed, error " +
              std::to_string(GetLastError()));
  std::lock_guard<std::mutex> hold(g_preparedLock);
  auto at = PreparedOf(request.doneEvent);
  if (at != g_prepared.end()) g_prepared.erase(at);
  return nullptr;
}

void NotePendingReportGoesOn(IMEException* exception) {
  std::lock_guard<std::mutex> hold(g_pendingLock);
  if (g_pending.get() == exception) g_pendingGoesOn = true;
}

namespace {

// Waits (at most as long as a completion is given to stop) until the
// report's completion on its own thread has ended, serving only the
// messages other threads send to this one. Saving the report then does
// not wait for it with a message pump: a message of the program
// dispatched in the middle of the save (a timer procedure that fails
// again, say) would fail there, and the save would wait for the report of
// that failure.
void AwaitCompletionServingSentMessages(IMEException* exception) {
  NVRef<IMEExceptionEx> ex;
  if (!Extended(exception, ex)) return;
  const DWORD id = ex->CompletionThreadId();
  if (!id || id == GetCurrentThreadId()) return;
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
  if (!thread) return;
  ServeSentMessagesUntil(thread, kLongestCompletionMs);
  CloseHandle(thread);
}

}  // namespace

bool SavePendingReport(bool programEnds) {
  NVRef<IMEException> pending;
  bool goesOn = false;
  {
    std::lock_guard<std::mutex> hold(g_pendingLock);
    pending = g_pending;
    goesOn = g_pendingGoesOn;
  }
  if (!pending || (!programEnds && !g_boxWaiting)) return false;
  ReporterLog(!programEnds ? "the program failed again while a report is being handled; that report is saved as AutoSave says"
              : goesOn ? "the program ends after going on from a report still being finished; it is saved as AutoSave says"
                       : "the program ends while a report is still being handled; it is saved as AutoSave says");
  try {
    AwaitCompletionServingSentMessages(pending.get());
    RunAutoSave(pending.get(), true);
  } catch (...) {
    ReporterLog("saving the pending report failed");
  }
  if (programEnds) DropPendingReport();
  // Going on was chosen: the program's own end stands.
  return !goesOn;
}

bool BoxWaiting() { return g_boxWaiting; }

void ReportFailureInTheBox(const CatchRequest& request) {
  static std::atomic<bool> reporting{false};
  if (reporting.exchange(true)) return;
  ReporterLog("the program failed on the reporter's own thread while a box waits; "
              "its report is saved and a system message box says so");
  HWND box = FindExceptionBoxWindow();
  char caption[256] = {};
  if (box) GetWindowTextA(box, caption, sizeof caption);
  std::string message;
  NVRef<IMEException> exception;
  try {
    exception = MakeException(&request);
    if (exception) {
      message = exception->CaughtMessage();
      exception->ReportText(false);  // its completion starts
    }
  } catch (...) {
    ReporterLog("the report of the failure in the box could not be made");
  }
  // Saved on a thread of its own once complete, while the message box is
  // up: the user does not wait for the report to see what happened.
  const auto save = [exception] {
    try {
      if (!exception) return;
      AwaitCompletionServingSentMessages(exception.get());
      RunAutoSave(exception.get(), true);
    } catch (...) {
      ReporterLog("the report of the failure in the box could not be saved");
    }
  };
  std::thread saving;
  try {
    saving = std::thread(save);
  } catch (...) {
    save();
  }
  const std::string text = (message.empty() ? std::string() : message + "\r\n\r\n") +
                           "The error report could not be shown. The reports were saved; the application will be "
                           "closed.";
  // The failing box is hidden only now: until the message box comes, it
  // is at least something on the screen.
  if (box) ShowWindow(box, SW_HIDE);
  MessageBoxA(nullptr, text.c_str(), caption, MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST);
  if (saving.joinable()) saving.join();
  CloseProcess();
}

void SaveQueuedReports(const CatchRequest* requests, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    try {
      NVRef<IMEException> exception = TakePreparedException(&requests[i]);
      if (!exception) exception = MakeException(&requests[i]);
      if (exception) RunAutoSave(exception.get(), true);
    } catch (...) {
      ReporterLog("saving a report still waiting to be handled failed");
    }
  }
}

void ProcessCaughtException(const CatchRequest* request) {
  try {
    EmptyTempFolder();
    NVRef<IMEException> held = TakePreparedException(request);
    if (!held) held = MakeException(request);
    IMEException* exception = held.get();
    if (!exception) return;
    const TPendingReport pending(exception);
    SetPhase(exception, 1);
    const bool frozen = request->exceptKind == ckFrozen;
    bool handled;
    if (request->exceptKind == ckHidden) {
      handled = true;
      NotifyHandlers(nullptr, hkHidden, 0, handled, exception);
    } else {
      handled = false;
      RecordExceptionTime(CurrentSeconds());
    }
    if (!handled) NotifyHandlers(nullptr, hkException, 0, handled, exception);
    SetPhase(exception, 2);
    if (handled) return;

    const bool paused = !frozen && exception->PauseThreads() && IsReporterModuleOwner();
    if (paused) PauseOwnThreads(true, request->catchingThread);
    if (exception->CreateScreenshot()) exception->CurrentScreenshot();
    if (exception->CreateBugReport()) exception->ReportText(false);
    NotifyHandlers(nullptr, hkException, 0, handled, exception);
    SetPhase(exception, 3);
    if (!handled) NotifyHandlers(nullptr, hkException, 0, handled, exception);

    const bool console = ConsoleBranch();
    const bool showNothing = exception->ShowSetting() == 4;
    if (!handled) {
      if (exception->AutoSave() || exception->AutoSend() || exception->AutoClip())
        exception->AddReportListener(RunAutoActions, true);
      // Saved as AutoSave says if the program ends (or fails again)
      // before the box is answered; the answer saves it otherwise.
      if (!(console && showNothing)) WaitForBoxAnswer(exception);
    }
    if (!handled || !exception->ContinueAllowed()) {
      const bool answered = exception->ContinueAllowed() && !showNothing && !console;
      if (!answered) AutomaticEnd(exception, handled);
      // The user went on: the next failure's box need not wait for this
      // report's completion and save.
      if (!handled && answered)
        FinishInBackground(exception);
      else if (!handled)
        FinishAutoActions(exception, false);
    }
    ResetFreezeMisses();
    if (paused) PauseOwnThreads(false, request->catchingThread);
  } catch (...) {
  }
}

void RunAutoActions(bool complete, const std::string& report, IMEException* exception) {
  if (!complete) return;
  NVRef<IMEExceptionEx> ex;
  if (!Extended(exception, ex) || !ex->FirstCompletionNotice()) return;
  if (exception->AutoSend()) {
    bool handled = false;
    NotifyHandlers(nullptr, hkAction, acSendRequest, handled, exception);
    if (!handled) {
      NVRef<INVBitmap> screenshot =
          exception->CreateScreenshot() && exception->AppendScreenshot() ? exception->CurrentScreenshot() : NVRef<INVBitmap>();
      HANDLE* slot = ex->SendThreadSlot();
      ReleaseSendThreadSlot(slot);
      // Nobody asked for this send: no failure box, and the handle stays
      // with the exception so that the end of the program waits for it.
      DeliverReport(report, screenshot.get(), nullptr, true, true, exception, false, slot);
    }
  }
  if (exception->AutoClip())
    CopyTextToClipboard(report);
  else
    exception->RemoveReportListener(RunAutoActions);
}

void FinishAutoActions(IMEException* exception, bool wait) {
  NVRef<IMEExceptionEx> ex;
  if (!Extended(exception, ex)) return;
  // A close or a restart: the reports the user went on from are saved
  // first, so the file gets them in the order the failures came (a repeat
  // is folded into one copy, the newest).
  if (wait) WaitForFinishingReports();
  if (ex->CriticalListenerExists() || (AnyCompletePhaseHandler() && exception->CallHandlers()))
    exception->ReportText(true);
  RunAutoSave(exception, true);
  if (!wait) return;
  WaitForSendThreads(ex->SendThreadSlot());
}

void RunAutoSave(IMEException* exception, bool afterSend) {
  if (!exception->AutoSave()) return;
  NVRef<IMEExceptionEx> ex;
  if (!Extended(exception, ex)) return;
  if (exception->AutoSaveIfNotSent() && (!afterSend || ex->BugReportSent())) return;
  if (!ex->FirstAutoSaveNotice()) return;
  bool handled = false;
  NotifyHandlers(nullptr, hkAction, acSaveRequest, handled, exception);
  if (handled) return;
  SaveReportToFile("", exception->ReportText(true), nullptr, true, exception);
  // Saved: the pending file no longer keeps it, and the next start does
  // not save it a second time.
  if (ReportSaved(exception)) {
    std::lock_guard<std::mutex> hold(g_pendingLock);
    DropKeptReport(exception);
  }
}

}  // namespace crashreport
