// Catching: the one entry point every failure path ends in, the handler
// thread that builds and presents the report, the automatic actions after
// it, the handler lists that are notified phase by phase, and the ends of
// the process.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "report/vedException.h"

namespace crashreport {

// Where an exception was caught (handed on to the exception object).
enum : uint8_t {
  eoRequested = 0, eoFreeze = 1, eoShowException = 3, eoAppShowException = 4, eoAppHandleException = 5,
  eoCgi = 6, eoIsapi = 7, eoHttpExtension = 8, eoSynchronize = 10, eoRunError = 11, eoPackageInit = 12,
  eoLastChance = 13, eoMappedOsException = 14, eoHidden = 15, eoThreadFunction = 16, eoThreadExecute = 17
};
// Kinds of a caught failure.
enum : uint8_t { ckNormal = 0, ckFrozen = 1, ckHidden = 2 };

// The record handed through the pipe: fourteen 32-bit slots, a byte field
// in the low byte of its slot.
struct CatchRequest {
  HANDLE doneEvent;  // 0 in the shutdown record
  uint32_t catchingThread;
  uint8_t exceptKind; uint8_t pad1[3];
  const void* object;
  const void* address;
  uint8_t mayContinue; uint8_t pad2[3];
  uint32_t stackPointer;
  uint32_t framePointer;
  const CONTEXT* contextRecord;
  std::string* reportTarget;
  uint8_t origin; uint8_t pad3[3];
  const void* associatedObject;
  HMODULE failedModule;
  const void* earlyStackTrace;
};
static_assert(sizeof(void*) != 4 || sizeof(CatchRequest) == 56, "the request is 56 bytes");

// The whole handling of one failure; returns when its report is done.
void CatchException(uint8_t kind, const void* object, const void* address, bool mayContinue,
                    uint32_t stackPointer, uint32_t framePointer, const CONTEXT* context, uint8_t origin,
                    const void* associatedObject, HMODULE failedModule, std::string* reportTarget);
DWORD WINAPI HandleExceptionThread(void* parameter);
void ProcessCaughtException(const CatchRequest* request);
// Creates the pipe, the handler thread and the emergency reserve; false
// when the pipe or the thread failed.
bool StartHandlerThread();
// Ends the handler thread and frees the emergency reserve.
void StopHandlerThread();
void RunAutoActions(bool complete, const std::string& report, IMEException* exception);
void FinishAutoActions(IMEException* exception, bool wait);
// FinishAutoActions without waiting, on a thread of its own that holds the
// exception; WaitForFinishingReports waits for every such thread (a close,
// a restart, the program's end).
void FinishInBackground(IMEException* exception);
void WaitForFinishingReports();
void RunAutoSave(IMEException* exception, bool afterSend);
// When an exception is being handled right now: saves its report as
// AutoSave says and gives true (the program should not end normally),
// unless going on was already chosen for it. Called when the program ends,
// or when it fails again meanwhile (programEnds false).
bool SavePendingReport(bool programEnds = true);
// The report of the exception whose box waited is no longer kept in the
// pending file: the box was answered (the process may end from there). The
// file keeps the reports of failures caught meanwhile that were not saved.
void DropPendingReport();
// On the thread that caught a failure while a box waits for its answer,
// before its request is written: notes that its report is made here, and
// says whether it is (then KeepQueuedReport follows once the request is
// written).
bool NoteQueuedReport(const CatchRequest& request);
// The failure's report is made now, on a thread of its own, and kept in
// the pending file until the handler thread takes it over (the process may
// be ended from outside before the box is answered). Only with AutoSave;
// nothing is kept when the request's turn came meanwhile. The thread's
// handle (nullptr when none could start): the request's pointers must stay
// valid until it has ended.
HANDLE KeepQueuedReport(const CatchRequest& request);
// Whether a box waits for its answer now.
bool BoxWaiting();
// A failure on the handler thread itself while a box waits (code of
// another module in the box's window procedure, say): the box is hidden,
// the failure's report saved as AutoSave says, a plain system message box
// says so, and the program ends. A failure while that happens is dropped.
void ReportFailureInTheBox(const CatchRequest& request);
// Saves the reports of requests that were caught but not yet handled (the
// program ends before their turn came), as AutoSave says.
void SaveQueuedReports(const CatchRequest* requests, size_t count);
// On the handler thread, when the program ends: the requests still waiting
// in the pipe are saved as AutoSave says.
void SaveWaitingRequests();
// Going on has been chosen for the exception: the program may end normally
// before its handling is through (its report is still saved).
void NotePendingReportGoesOn(IMEException* exception);

// Serves the messages other threads send to this one (they wait for an
// answer) until the object is signalled or the time (ms) is over; posted
// messages stay in the queue. False when the time ran out.
bool ServeSentMessagesUntil(HANDLE object, DWORD timeout = INFINITE);

// The program's main thread (the first thread of the process).
uint32_t MainThreadIdOfProcess();
// Start-up takes the main thread's id once, on the main thread.
void SetMainThreadIdOfProcess(uint32_t threadId);

// The ring of the last ten exception times, newest first (0 empty).
void ExceptionTimes(int64_t (&times)[10]);

// Console programs: with console detection on (the default) a program of
// the console subsystem gets its report on standard output.
void SetConsoleDetection(bool on);
bool ConsoleDetection();
bool IsConsoleProgram();

// The exception's show operation: the message (and the report) on standard
// output for a console program with console detection on.
void PresentException(IMEException* exception);
// Ends the process with the close exit code (1); never returns.
[[noreturn]] void CloseProcess();

// --- handlers -------------------------------------------------------------------

// Handler kinds, synchronisation modes and action codes.
enum : uint8_t { hkException = 0, hkAction = 1, hkHidden = 2 };
enum : uint8_t { hmHandlerThread = 0, hmMainThreadOnly = 1, hmMainThreadOrHandler = 2 };
enum : uint8_t {
  acSendRequest = 0, acSaveRequest = 1, acPrintRequest = 2, acSend = 3, acSave = 4, acPrint = 5,
  acShowBugReport = 6, acHelp = 7, acContinue = 8, acRestart = 9, acClose = 10
};

using TExceptionHandler = void (*)(IMEException* exception, bool& handled);
using TActionHandler = void (*)(uint8_t action, IMEException* exception, bool& handled);
using TExceptionMethod = void (*)(void* object, IMEException* exception, bool& handled);
using TActionMethod = void (*)(void* object, uint8_t action, IMEException* exception, bool& handled);

// Registration; kind hkHidden takes TExceptionHandler / TExceptionMethod and
// ignores the phase.
void RegisterExceptionHandler(uint8_t kind, uint8_t mode, uint8_t phase, TExceptionHandler handler);
void RegisterExceptionMethod(uint8_t kind, uint8_t mode, uint8_t phase, TExceptionMethod code, void* object);
void RegisterActionHandler(uint8_t mode, TActionHandler handler);
void RegisterActionMethod(uint8_t mode, TActionMethod code, void* object);
void UnregisterExceptionHandler(uint8_t kind, TExceptionHandler handler);
void UnregisterExceptionMethod(uint8_t kind, TExceptionMethod code, void* object);
void UnregisterActionHandler(TActionHandler handler);
void UnregisterActionMethod(TActionMethod code, void* object);

struct HandlerCall {
  uint8_t kind;
  uint8_t action;
  IMEException* exception;
  bool handled;
  bool mainThreadPass;
  bool mainThreadUnreachable;
};

void NotifyHandlers(HWND parent, uint8_t kind, uint8_t action, bool& handled, IMEException* exception);
bool CallHandlerLists(HandlerCall& call);
bool AnyCompletePhaseHandler();
bool AnyHandlerOfKind(uint8_t kind);
// Empties every handler list (the reporter's end).
void ClearHandlerLists();
// Whether the main thread is running handlers right now.
bool MainThreadInHandlers();
// The main-thread receiver on the main thread's handler window; call on the
// main thread.
void StartHandlerMessages();
void StopHandlerMessages();
UINT HandlerMessageNumber();
HWND HandlerMessageWindow();
void CopyAssistantOutputs(INVWizard* assistant, IMEException* exception);

// --- freeze watchdog and pausing -----------------------------------------------------

// One probe of the watchdog counted: an answer starts the count and the
// interval again; the tenth miss in a row asks for a freeze report (true).
bool CountFreezeProbe(bool answered, int& misses, int32_t& interval, int32_t baseInterval);
// Starts the watchdog for the calling (main) thread; false without its
// handler window or when it already runs.
bool StartFreezeWatch(int32_t freezeTimeout);
void StopFreezeWatch();
// A freeze report's box closes itself once the main thread answers again.
void TellFreezeWatchOfBox(HWND box);
void HoldFreezeWatch(bool pause);
// The number of unanswered probes in a row.
int FreezeMisses();
void ResetFreezeMisses();

void PauseOwnThreads(bool pause, uint32_t spare);
// Lets every paused thread go and closes the pause events (shutdown).
void ClosePauseEvents();
void PauseIfRequested();
void ReleaseMainThread();
void HoldMainThread();
bool MainThreadHeld();
bool IsOwnModuleThread(uint32_t threadId);

// --- forms -------------------------------------------------------------------------

bool IsValidMailAddress(const std::string& text);
// The assistant action handlers "vedUdivez.HandleContactForm" and
// "vedUdivez.HandleScreenshotForm".
void NV_ACTION_CALL HandleContactForm(crashkit::INVForm* form, uint8_t action, crashkit::INVItem* item,
                                      IUnknown* exception);
void NV_ACTION_CALL HandleScreenshotForm(crashkit::INVForm* form, uint8_t action, crashkit::INVItem* item,
                                         IUnknown* exception);

}  // namespace crashreport
