// Exception handlers that must run in the main thread: called there while
// it serves its messages, in the calling thread instead (when their mode
// allows it) when the main thread does not answer, and never there for a
// freeze. The automatic save and its AutoSaveIfNotSent rule.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "catching/vedCatch.h"
#include "report/vedException.h"

namespace crashreport {
namespace {

std::atomic<DWORD> g_calledOn{0};
std::atomic<int> g_calls{0};

void RecordCall(IMEException*, bool&) {
  g_calledOn = GetCurrentThreadId();
  ++g_calls;
}

// Runs the notification on a thread of its own while the main thread (this
// one) serves its messages, or waits without serving them.
DWORD NotifyFromAnotherThread(IMEException* exception, bool mainServes) {
  DWORD notifier = 0;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread thread([&] {
    notifier = GetCurrentThreadId();
    bool handled = false;
    NotifyHandlers(nullptr, hkException, 0, handled, exception);
    SetEvent(done);
  });
  if (mainServes) {
    while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
  }
  thread.join();
  CloseHandle(done);
  return notifier;
}

TEST(MainThreadHandlers, RunInTheMainThreadOrFallBackAsTheirModeSays) {
  ASSERT_EQ(MainThreadIdOfProcess(), GetCurrentThreadId());
  StartHandlerMessages();
  ASSERT_NE(HandlerMessageNumber(), 0u);
  enum Where { kMain, kNotifier, kNowhere };
  const struct {
    const char* name;
    uint8_t mode;
    uint8_t type;
    bool mainServes;
    Where where;
  } cases[] = {
      {"main only, main serves", hmMainThreadOnly, etException, true, kMain},
      {"main or handler, main serves", hmMainThreadOrHandler, etException, true, kMain},
      {"main only, main does not answer", hmMainThreadOnly, etException, false, kNowhere},
      {"main or handler, main does not answer", hmMainThreadOrHandler, etException, false, kNotifier},
      {"main only, freeze", hmMainThreadOnly, etFrozen, true, kNowhere},
      {"main or handler, freeze", hmMainThreadOrHandler, etFrozen, true, kNotifier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TExceptionParams params;
    params.type = c.type;
    params.dontCompleteYet = true;
    params.settings = SettingsOfModule(GetModuleHandleW(nullptr));
    NVRef<IMEException> exception = CreateExceptionObject(params);
    QueryInterfaceRef<IMEExceptionEx>(exception.get(), IID_IMEExceptionEx)->ChangePhase(1);
    RegisterExceptionHandler(hkException, c.mode, 1, RecordCall);
    g_calls = 0;
    g_calledOn = 0;
    const DWORD notifier = NotifyFromAnotherThread(exception.get(), c.mainServes);
    UnregisterExceptionHandler(hkException, RecordCall);
    EXPECT_EQ(g_calls, c.where == kNowhere ? 0 : 1);
    if (c.where == kMain) EXPECT_EQ(g_calledOn, GetCurrentThreadId());
    if (c.where == kNotifier) EXPECT_EQ(g_calledOn, notifier);
  }
  StopHandlerMessages();
}

std::atomic<int> g_saveRequests{0};

// Counts the automatic save's request and keeps it from writing a file.
void CountSaveRequest(uint8_t action, IMEException*, bool& handled) {
  if (action == acSaveRequest) ++g_saveRequests;
  handled = true;
}

TEST(AutoSave, IfNotSentSavesOnlyAfterASendThatFailed) {
  const struct {
    bool ifNotSent, afterSend, sent;
    int saves;
  } cases[] = {
      {false, false, false, 1},
      {true, false, false, 0},  // not after a send
      {true, true, true, 0},    // sent: nothing to save
      {true, true, false, 1},   // the send failed
  };
  RegisterActionHandler(hmHandlerThread, CountSaveRequest);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ifNotSent << c.afterSend << c.sent);
    TExceptionParams params;
    params.dontCompleteYet = true;
    params.settings = SettingsOfModule(GetModuleHandleW(nullptr));
    NVRef<IMEException> exception = CreateExceptionObject(params);
    ASSERT_TRUE(exception->SetAutoSave(true));
    ASSERT_TRUE(exception->SetAutoSaveIfNotSent(c.ifNotSent));
    QueryInterfaceRef<IMEExceptionEx>(exception.get(), IID_IMEExceptionEx)->ChangeBugReportSent(c.sent);
    g_saveRequests = 0;
    RunAutoSave(exception.get(), c.afterSend);
    RunAutoSave(exception.get(), c.afterSend);  // once per exception
    EXPECT_EQ(g_saveRequests, c.saves);
  }
  UnregisterActionHandler(CountSaveRequest);
}

}  // namespace
}  // namespace crashreport
