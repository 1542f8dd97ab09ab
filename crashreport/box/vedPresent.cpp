// The show operation (the exception box, an assistant, or the message on
// standard output for console and web-server programs) and the end of the
// process.
#include <windows.h>

#include <atomic>

#include "system/system_tools.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "vedExceptionBox.h"

namespace crashreport {
namespace {

std::atomic<bool> g_consoleDetection{true};
const UINT g_closeExitCode = 1;

void WriteOut(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!out || out == INVALID_HANDLE_VALUE) return;
  size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) || !written)
      return;
    done += written;
  }
}

}  // namespace

void SetConsoleDetection(bool on) { g_consoleDetection = on; }
bool ConsoleDetection() { return g_consoleDetection; }

bool IsConsoleProgram() {
  const IMAGE_NT_HEADERS32* headers = crashkit::GetPeNtHeaders(GetModuleHandleA(nullptr));
  return headers && headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

void PresentException(IMEException* exception) {
  if (!exception) return;
  if (ConsoleDetection() && IsConsoleProgram()) {
    if (exception->CatchSource() == eoCgi) {
      // A web-server program answers the request with the page.
      WriteOut("Content-Type: text/html\r\n\r\n" + ReportPageBuilder()(exception->ReportText(true), exception));
      return;
    }
    std::string message = exception->CatchKind() == etFrozen ? exception->FrozenMsg() : exception->ExceptMsg();
    ExpandTextVariables(exception->ModuleHandle(), message, exception->CaughtClassName(), "",
                        exception->CaughtMessage());
    WriteOut(message + "\r\n");
    if (exception->AutoShowBugRep() || exception->ShowBtnVis()) {
      exception->SetPlWaitBox(false);
      WriteOut("\r\n" + exception->ReportText(true) + "\r\n");
    }
    return;
  }
  const bool beep = true;
  switch (exception->ShowSetting()) {
    case 1: {
      NVRef<INVWizard> assistant;
      const std::string name = exception->AssistantToShow();
      if (name.empty() || !exception->CreateAssistantByName(name, assistant) || !assistant) {
        RunExceptionBox(exception, 0, beep);
        return;
      }
      if (assistant->RunWizard(nullptr) == 1) {
        CopyAssistantOutputs(assistant.get(), exception);
        if (auto access = QueryInterfaceRef<IMESettingsPropAccess>(exception, IID_IMESettingsPropAccess))
          access->StoreAssistantInputs(assistant.get());
      }
      return;
    }
    case 2: RunExceptionBox(exception, 2, beep); return;
    case 3: RunExceptionBox(exception, 3, beep); return;
    case 4: return;  // show nothing
    default: RunExceptionBox(exception, 0, beep); return;
  }
}

void CloseProcess() {
  // Ended from outside the handling (a thread gave up waiting for its
  // report): the report still being handled is saved first.
  if (GetCurrentThreadId() != HandlerThreadId.load()) SavePendingReport();
  // Ended from the handling itself (the box's "close application"): the
  // failures caught meanwhile, still waiting for their turn, are saved.
  SaveWaitingRequests();
  DropPendingReport();
  TerminateProcess(GetCurrentProcess(), g_closeExitCode);
  ExitProcess(g_closeExitCode);
}

}  // namespace crashreport
