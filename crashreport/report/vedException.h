// The exception object: one caught exception (or one frozen main thread)
// with its own settings on top of the module's, its bug report (header and
// sections, completed in the background), its screenshot, its please-wait
// window, the decisions of the class filters and the callbacks that follow
// the report.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "trace/stack_trace.h"
#include "imaging/bitmap.h"
#include "progress/progress_alert.h"
#include "vedFields.h"
#include "settings/vedSettings.h"

namespace crashreport {

using crashkit::INVBitmap;

// {5EE7E49B-571F-4504-B9E6-1EEF6587C51F}
constexpr GUID IID_IMEException = {0x5EE7E49B, 0x571F, 0x4504, {0xB9, 0xE6, 0x1E, 0xEF, 0x65, 0x87, 0xC5, 0x1F}};
// {0BCABCF1-B70F-4952-B907-A129A9BD19FD}
constexpr GUID IID_IMEExceptionEx = {0x0BCABCF1, 0xB70F, 0x4952, {0xB9, 0x07, 0xA1, 0x29, 0xA9, 0xBD, 0x19, 0xFD}};

// The id of the crash reporter's handler thread; a report made on it
// completes in the background. 0xFFFFFFFF while there is none.
extern std::atomic<uint32_t> HandlerThreadId;

// The longest a report's completion is waited for by anyone else: a
// completion still running then counts as stuck (a caller gets the report
// as it stands, marked as not complete; destroying the object ends it).
constexpr DWORD kLongestCompletionMs = 10000;

// Exception types: a frozen main thread, or an exception.
enum : uint8_t { etException = 0, etFrozen = 1 };

class IMEException;
using TReportListener = void (*)(bool complete, const std::string& report, IMEException* exception);
using TReportObjectListener = void (*)(void* data, bool complete, const std::string& report,
                                       IMEException* exception);

class IMEException : public IMESettings {
 public:
  virtual uint8_t CurrentPhase() = 0;
  virtual bool ContinueAllowed() = 0;
  virtual void ChangeContinueAllowed(bool allowed) = 0;
  virtual uint8_t CatchKind() = 0;
  virtual const void* CaughtObject() = 0;
  virtual std::string CaughtClassName() = 0;
  virtual std::string CaughtMessage() = 0;
  virtual uint32_t CaughtAddress() = 0;
  virtual uint32_t FaultingThreadId() = 0;
  virtual uint32_t StackChecksum(int index) = 0;
  virtual const CONTEXT* ThreadContext() = 0;
  virtual uint8_t CatchSource() = 0;
  virtual const void* ReportingObject() = 0;
  virtual HMODULE CatchPackage() = 0;
  virtual NVRef<IMEFields> ReportHeader() = 0;
  virtual NVRef<IMEFields> ReportSections() = 0;
  virtual std::string CompleteReportText() = 0;
  virtual void ChangeReportText(const std::string& text) = 0;
  virtual std::string ReportText(bool mustBeComplete) = 0;
  virtual NVRef<INVBitmap> CurrentScreenshot() = 0;
  virtual void ChangeScreenshot(const NVRef<INVBitmap>& bitmap) = 0;
  virtual void StartUpdate() = 0;
  virtual void FinishUpdate() = 0;
  virtual void AddReportListener(TReportListener listener, bool critical) = 0;
  virtual void AddReportObjectListener(TReportObjectListener code, void* data, bool critical) = 0;
  virtual void RemoveReportListener(TReportListener listener) = 0;
  virtual void RemoveReportObjectListener(TReportObjectListener code, void* data) = 0;
  virtual bool CreateBugReport() = 0;
  virtual void ChangeCreateBugReport(bool value) = 0;
  virtual bool CreateScreenshot() = 0;
  virtual void ChangeCreateScreenshot(bool value) = 0;
  virtual bool CallHandlers() = 0;
  virtual void ChangeCallHandlers(bool value) = 0;
  virtual bool AppendScreenshot() = 0;
  virtual void ChangeAppendScreenshot(bool value) = 0;
  virtual uint8_t ShowSetting() = 0;
  virtual void ChangeShowSetting(uint8_t value) = 0;
  virtual std::string AssistantToShow() = 0;
  virtual void ChangeAssistantToShow(const std::string& name) = 0;
  // The actions the exception box offers. Each tells the action handlers
  // first (except the first two) and does its default work unless one of
  // them handled it. owner nullptr: the process's exception box window.
  virtual void ShowBox(HWND owner) = 0;
  virtual void ShowReportPage(HWND owner) = 0;
  virtual void SendReportNow(HWND owner) = 0;
  virtual void SaveReportNow(HWND owner) = 0;
  virtual void PrintReportNow(HWND owner) = 0;
  virtual void ContinueProgram(HWND owner) = 0;
  virtual void RestartProgram(HWND owner) = 0;
  virtual void CloseProgram(HWND owner) = 0;
};

class IMEExceptionEx : public IUnknown {
 public:
  virtual bool CriticalListenerExists() = 0;
  virtual uint32_t CompletionThreadId() = 0;
  virtual void ChangePhase(uint8_t phase) = 0;
  virtual bool BugReportSent() = 0;
  virtual void ChangeBugReportSent(bool sent) = 0;
  virtual bool BugReportSaved() = 0;
  virtual void ChangeBugReportSaved(bool saved) = 0;
  virtual bool FirstCompletionNotice() = 0;
  virtual bool FirstAutoSaveNotice() = 0;
  virtual HANDLE* SendThreadSlot() = 0;
};

// What the catching code knows about an exception.
struct TExceptionParams {
  uint8_t type = etException;
  const void* object = nullptr;                 // the exception object, or nil
  const std::type_info* objectType = nullptr;   // its type (nil: found through the object)
  uint32_t address = 0;
  bool canContinue = true;
  uint32_t crashedThreadId = 0;  // 0: the calling thread
  uint32_t stackPointer = 0;     // 0: the caller's
  uint32_t framePointer = 0;     // 0: the caller's
  const CONTEXT* context = nullptr;
  NVRef<IMEModuleSettings> settings;  // nil: the settings of the caller's module
  uint8_t source = 0;
  const void* relatedObject = nullptr;
  HMODULE package = nullptr;
  const void* preparedStack = nullptr;
  bool dontCompleteYet = false;
};

NVRef<IMEException> CreateExceptionObject(const TExceptionParams& params);

// Another interface of a reference-counted object, or nil.
template <class I>
NVRef<I> QueryInterfaceRef(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &out))) return {};
  return NVRef<I>::Adopt(static_cast<I*>(out));
}

}  // namespace crashreport
