// What the handler thread does with one caught failure: the exception
// object and its report, the handler notifications phase by phase, pausing
// the program's other threads, the display and the automatic actions.
#include <windows.h>

#include <mutex>

#include "base/vedBase.h"
#include "vedCatch.h"
#include "delivery/vedDelivery.h"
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

// The exception being handled now, if any: when the program ends before
// its handling does, its report is saved all the same.
std::mutex g_pendingLock;
NVRef<IMEException> g_pending;
bool g_pendingGoesOn = false;

struct TPendingReport {
  explicit TPendingReport(IMEException* exception) {
    std::lock_guard<std::mutex> hold(g_pendingLock);
    g_pending = NVRef<IMEException>(exception);
    g_pendingGoesOn = false;
  }
  ~TPendingReport() {
    std::lock_guard<std::mutex> hold(g_pendingLock);
    g_pending = nullptr;
    g_pendingGoesOn = false;
  }
};

}  // namespace

void NotePendingReportGoesOn(IMEException* exception) {
  std::lock_guard<std::mutex> hold(g_pendingLock);
  if (g_pending.get() == exception) g_pendingGoesOn = true;
}

bool SavePendingReport() {
  NVRef<IMEException> pending;
  bool goesOn = false;
  {
    std::lock_guard<std::mutex> hold(g_pendingLock);
    pending = g_pending;
    goesOn = g_pendingGoesOn;
  }
  if (!pending) return false;
  ReporterLog(goesOn ? "the program ends after going on from a report still being finished; it is saved as AutoSave says"
                     : "the program ends while a report is still being handled; it is saved as AutoSave says");
  try {
    RunAutoSave(pending.get(), true);
  } catch (...) {
    ReporterLog("saving the pending report failed");
  }
  // Going on was chosen: the program's own end stands.
  return !goesOn;
}

void ProcessCaughtException(const CatchRequest* request) {
  try {
    EmptyTempFolder();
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
    NVRef<IMEException> held = CreateExceptionObject(params);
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
      if (!(console && showNothing)) PresentException(exception);
    }
    if (!handled || !exception->ContinueAllowed()) {
      if (!exception->ContinueAllowed() || showNothing || console) AutomaticEnd(exception, handled);
      if (!handled) FinishAutoActions(exception, false);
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
  if (ex->CriticalListenerExists() || (AnyCompletePhaseHandler() && exception->CallHandlers()))
    exception->ReportText(true);
  RunAutoSave(exception, true);
  if (wait) WaitForSendThreads(ex->SendThreadSlot());
}

void RunAutoSave(IMEException* exception, bool afterSend) {
  if (!exception->AutoSave()) return;
  NVRef<IMEExceptionEx> ex;
  if (!Extended(exception, ex)) return;
  if (exception->AutoSaveIfNotSent() && (!afterSend || ex->BugReportSent())) return;
  if (!ex->FirstAutoSaveNotice()) return;
  bool handled = false;
  NotifyHandlers(nullptr, hkAction, acSaveRequest, handled, exception);
  if (!handled) SaveReportToFile("", exception->ReportText(true), nullptr, true, exception);
}

}  // namespace crashreport
