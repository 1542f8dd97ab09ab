// The actions of the exception object that the exception box's buttons
// call: show, send, save, print, continue, restart and close. The action
// handlers are told first; the default work follows unless one handled it.
#include <windows.h>

#include "catching/vedCatch.h"
#include "delivery/vedDelivery.h"
#include "vedExceptionBox.h"
#include "report/vedExceptionObject.h"
#include "file/vedReportFile.h"

namespace crashreport {

namespace {

HWND OwnerOrBox(HWND owner) { return owner ? owner : FindExceptionBoxWindow(); }

// The exception box window to talk to: the owner when it is one, else the
// process's box.
HWND BoxWindow(HWND owner) {
  char name[64] = {};
  if (owner && GetClassNameA(owner, name, sizeof name) && lstrcmpA(name, kBoxWindowClass) == 0) return owner;
  return FindExceptionBoxWindow();
}

void ArrowCursor() { SetCursor(LoadCursor(nullptr, IDC_ARROW)); }

}  // namespace

void TIMEException::ShowBox(HWND) {
  PresentException(this);
  ArrowCursor();
}

void TIMEException::ShowReportPage(HWND owner) {
  if (HWND box = BoxWindow(owner)) PostMessageA(box, kShowDetailsMessage, 0, 0);
  ArrowCursor();
}

void TIMEException::SendReportNow(HWND owner) {
  owner = OwnerOrBox(owner);
  bool handled = false;
  NotifyHandlers(owner, hkAction, acSendRequest, handled, this);
  if (!handled) {
    NVRef<INVBitmap> screenshot = AppendScreenshot() ? CurrentScreenshot() : NVRef<INVBitmap>();
    // An earlier send that still runs is kept, not cut loose: a close or a
    // restart waits for it.
    ReleaseSendThreadSlot(&sendThread_);
    DeliverReport(ReportText(true), screenshot.get(), owner, false, SendInBackgr(), static_cast<IMEException*>(this), false,
                  &sendThread_);
  }
  ArrowCursor();
}

void TIMEException::SaveReportNow(HWND owner) {
  owner = OwnerOrBox(owner);
  bool handled = false;
  NotifyHandlers(owner, hkAction, acSaveRequest, handled, this);
  if (!handled) SaveReportToFile("", ReportText(true), owner, false, static_cast<IMEException*>(this));
  ArrowCursor();
}

void TIMEException::PrintReportNow(HWND owner) {
  owner = OwnerOrBox(owner);
  bool handled = false;
  NotifyHandlers(owner, hkAction, acPrintRequest, handled, this);
  if (!handled) PrintReport(ReportText(true), owner, static_cast<IMEException*>(this));
  ArrowCursor();
}

void TIMEException::ContinueProgram(HWND owner) {
  owner = OwnerOrBox(owner);
  bool handled = false;
  NotePendingReportGoesOn(this);
  NotifyHandlers(owner, hkAction, acContinue, handled, this);
  // The box closes whatever the handlers said: going on is what it is for.
  if (HWND box = BoxWindow(owner)) SendMessageA(box, kCloseBoxMessage, 0, 0);
  ArrowCursor();
}

void TIMEException::RestartProgram(HWND owner) {
  owner = OwnerOrBox(owner);
  bool handled = false;
  NotifyHandlers(owner, hkAction, acRestart, handled, this);
  if (!handled) {
    if (HWND box = BoxWindow(owner)) SendMessageA(box, kCloseBoxMessage, 0, 0);
    FinishAutoActions(this, true);
    RestartProcess();
  }
  ArrowCursor();
}

void TIMEException::CloseProgram(HWND owner) {
  owner = OwnerOrBox(owner);
  bool handled = false;
  NotifyHandlers(owner, hkAction, acClose, handled, this);
  if (!handled) {
    if (HWND box = BoxWindow(owner)) SendMessageA(box, kCloseBoxMessage, 0, 0);
    FinishAutoActions(this, true);
    CloseProcess();
  }
  ArrowCursor();
}

}  // namespace crashreport
