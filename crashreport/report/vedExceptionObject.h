// The object behind IMEException (internal to the crash reporter): the
// exception's data and settings live in vedException.cpp, the bug report's
// assembly in vedBugReport.cpp.
#pragma once
#include "vedException.h"

namespace crashreport {

// One thread listed in the report.
struct TThreadStackEntry {
  std::string nameLine;        // the thread's description + ":" + markers
  uint32_t threadId = 0;
  uint32_t currentAddress = 0;  // the crashed thread's exception address, else its instruction pointer
  bool crashed = false;
  bool external = false;
  uint32_t stackPointer = 0;
  uint32_t stackTop = 0;
  const void* creator = nullptr;
  uint32_t framePointer = 0;
  bool termination = false;
  crashkit::TDAPreStackItem items;
  uint32_t creatorThread = 0;
  bool readable = false;  // the thread's stack could be read
  std::string text;       // the section's text until the stack is traced
};

// One object answers as the exception's settings (through TIMESettings), as IMEException and
// IMEExceptionEx, and as the IMEFieldsException that its report lists call into while they are
// locked or changed.
class TIMEException final : public TIMESettings, public IMEException, public IMEExceptionEx, public IMEFieldsException {
 public:
  // The settings argument is given apart from params, whose own settings field may be nil.
  TIMEException(const TExceptionParams& params, const NVRef<IMEModuleSettings>& settings);
  ~TIMEException() override;
  void Prepare(bool dontCompleteYet);

  NV_IUNKNOWN_METHODS
  void* FindInterface(REFIID iid);

  // Settings: the exception's own values first, then the module's.
  TSettingValue LookupEntry(const std::string& name, bool useDefaults) override;
  bool StoreEntry(const std::string& name, uint8_t kind, bool flag, int32_t number,
                  const std::string& text) override;
  NVRef<IUnknown> ExceptionReference() override;
  // Answers from the same flag as CreateScreenshot, so ChangeCreateScreenshot also changes what
  // the settings side reports.
  bool ScreenshotWanted() override { return createScreenshot_; }

  // IMESettings through the exception interface: the same answers.
  HMODULE ModuleHandle() override { return TIMESettings::ModuleHandle(); }
// Each macro writes one override that calls the TIMESettings version of the same member, so the
// settings members inherited through IMEException give the same answers as the settings base;
// ME_SETTINGS_SLOTS below uses them.
#define GET_B(K) bool K() override { return TIMESettings::K(); }
#define SET_B(K) bool Set##K(bool value) override { return TIMESettings::Set##K(value); }
#define GET_I(K) int32_t K() override { return TIMESettings::K(); }
#define SET_I(K) bool Set##K(int32_t value) override { return TIMESettings::Set##K(value); }
#define GET_T(K) std::string K() override { return TIMESettings::K(); }
#define SET_T(K) bool Set##K(const std::string& value) override { return TIMESettings::Set##K(value); }
// OTHER(M) selects ME_FORWARD_M, the hand-written forwarder for a member whose signature does not
// fit the getter and setter patterns above.
#define OTHER(M) ME_FORWARD_##M
#define ME_FORWARD_ExtraFields NVRef<IMEFields> ExtraFields() override { return TIMESettings::ExtraFields(); }
#define ME_FORWARD_ExtraAttachments \
  NVRef<IMEAttachments> ExtraAttachments() override { return TIMESettings::ExtraAttachments(); }
#define ME_FORWARD_IsPluginEnabled \
  bool IsPluginEnabled(const std::string& name) override { return TIMESettings::IsPluginEnabled(name); }
#define ME_FORWARD_ChangePluginEnabled                                 \
  void ChangePluginEnabled(const std::string& name, bool on) override { \
    TIMESettings::ChangePluginEnabled(name, on);                       \
  }
// The version text comes from this object's version_, not from TIMESettings.
#define ME_FORWARD_VersionText std::string VersionText() override { return version_; }
#define ME_FORWARD_CreateAssistantByName                                                         \
  bool CreateAssistantByName(const std::string& name, NVRef<INVWizard>& assistant) override { \
    return TIMESettings::CreateAssistantByName(name, assistant);                                 \
  }
  ME_SETTINGS_SLOTS
#include "settings/vedSettingsSlotsEnd.h"

  // IMEException
  uint8_t CurrentPhase() override { return phase_; }
  bool ContinueAllowed() override { return canContinue_; }
  void ChangeContinueAllowed(bool allowed) override;
  uint8_t CatchKind() override { return type_; }
  const void* CaughtObject() override { return object_; }
  std::string CaughtClassName() override;
  std::string CaughtMessage() override;
  uint32_t CaughtAddress() override { return address_; }
  uint32_t FaultingThreadId() override { return crashedThreadId_; }
  uint32_t StackChecksum(int index) override;
  // context_ is handed out only when contextPresent_ is set; otherwise callers get nullptr rather
  // than the zero-filled record.
  const CONTEXT* ThreadContext() override { return contextPresent_ ? &context_ : nullptr; }
  uint8_t CatchSource() override { return source_; }
  const void* ReportingObject() override { return relatedObject_; }
  HMODULE CatchPackage() override { return package_; }
  NVRef<IMEFields> ReportHeader() override;
  NVRef<IMEFields> ReportSections() override;
  std::string CompleteReportText() override { return ReportText(true); }
  void ChangeReportText(const std::string& text) override;
  std::string ReportText(bool mustBeComplete) override;
  NVRef<INVBitmap> CurrentScreenshot() override;
  void ChangeScreenshot(const NVRef<INVBitmap>& bitmap) override;
  void StartUpdate() override;
  void FinishUpdate() override;
  void AddReportListener(TReportListener listener, bool critical) override;
  void AddReportObjectListener(TReportObjectListener code, void* data, bool critical) override;
  void RemoveReportListener(TReportListener listener) override;
  void RemoveReportObjectListener(TReportObjectListener code, void* data) override;
  // The report flags are atomics, so they can be read and changed from different threads without a
  // lock.
  bool CreateBugReport() override { return createBugReport_; }
  void ChangeCreateBugReport(bool value) override { createBugReport_ = value; }
  bool CreateScreenshot() override { return createScreenshot_; }
  void ChangeCreateScreenshot(bool value) override { createScreenshot_ = value; }
  bool CallHandlers() override { return callHandlers_; }
  void ChangeCallHandlers(bool value) override { callHandlers_ = value; }
  bool AppendScreenshot() override { return appendScreenshot_; }
  void ChangeAppendScreenshot(bool value) override { appendScreenshot_ = value; }
  uint8_t ShowSetting() override { return showSetting_; }
  void ChangeShowSetting(uint8_t value) override { showSetting_ = value; }
  std::string AssistantToShow() override;
  void ChangeAssistantToShow(const std::string& name) override;
  void ShowBox(HWND owner) override;
  void ShowReportPage(HWND owner) override;
  void SendReportNow(HWND owner) override;
  void SaveReportNow(HWND owner) override;
  void PrintReportNow(HWND owner) override;
  void ContinueProgram(HWND owner) override;
  void RestartProgram(HWND owner) override;
  void CloseProgram(HWND owner) override;

  // IMEExceptionEx
  bool CriticalListenerExists() override;
  uint32_t CompletionThreadId() override { return completionThreadId_; }
  void ChangePhase(uint8_t phase) override;
  bool BugReportSent() override { return sent_; }
  void ChangeBugReportSent(bool sent) override { sent_ = sent; }
  bool BugReportSaved() override { return saved_; }
  void ChangeBugReportSaved(bool saved) override { saved_ = saved; }
  // firstComplete_ starts at -1, so only the first InterlockedIncrement returns 0 and yields true;
  // the second returns 1 and every later call also yields false, even when calls race.
  bool FirstCompletionNotice() override { return InterlockedIncrement(&firstComplete_) == 0; }
  // The same one-time answer, counted separately in firstAutoSave_.
  bool FirstAutoSaveNotice() override { return InterlockedIncrement(&firstAutoSave_) == 0; }
  // Hands out the address of sendThread_, so a caller can store a thread handle inside the object;
  // the pointer is valid only as long as the object lives.
  HANDLE* SendThreadSlot() override { return &sendThread_; }

  // IMEFieldsException: the report lists bracket their changes.
  void BeginReportUpdate() override { StartUpdate(); }
  void EndReportUpdate() override { FinishUpdate(); }
  void ReportModified() override { MarkReportChanged(); }

 private:
  // The thread routine of the background completion is a friend so it can reach the private
  // completion members.
  friend DWORD WINAPI CompletionThreadProc(void* parameter);
  void ApplyClassFilters();
  void MarkReportChanged();
  void FireListeners();
  // Bug report assembly (vedBugReport.cpp).
  void BuildHeader();
  void ReserveSections();
  void AddThreadEntry(uint32_t threadId, bool crashed);
  void CompleteReport();
  void StoreSection(const std::string& name, const std::string& content);
  std::string ThreadSectionText(TThreadStackEntry& entry, bool first, crashkit::TTraceResult& trace);
  void StopCompletion();
  void CompleteHere();
  bool ReferencedElsewhere();
  bool Aborted() const { return abort_.load(); }
  // text starts empty, so the result is empty whenever FetchTextSetting leaves it unwritten.
  std::string Plugins() {
    std::string text;
    FetchTextSetting("Plugins", text);
    return text;
  }

  NVRef<IMEModuleSettings> moduleSettings_;
  // The exception's own setting entries, the first place LookupEntry looks.
  TModuleSettingsList private_{};
  std::mutex privateLock_;
  std::string version_;
  std::atomic<uint8_t> phase_{0};
  std::atomic<bool> canContinue_{true};
  bool mayContinue_ = true;
  uint8_t type_ = etException;
  const void* object_ = nullptr;
  const std::type_info* objectType_ = nullptr;
  uint32_t address_ = 0;
  uint32_t crashedThreadId_ = 0;
  uint32_t crc_[3] = {};
  uint32_t stackPointer_ = 0;
  uint32_t framePointer_ = 0;
  // A copy of the thread context, meaningful only when contextPresent_ is set.
  CONTEXT context_{};
  bool contextPresent_ = false;
  uint8_t source_ = 0;
  const void* relatedObject_ = nullptr;
  HMODULE package_ = nullptr;
  const void* preparedStack_ = nullptr;
  NVRef<IMEFields> header_;
  NVRef<IMEFields> sections_;
  std::recursive_mutex buildLock_;  // building the header and reserving the sections
  bool sectionsReserved_ = false;
  std::atomic<bool> completionStarted_{false};
  std::string reportText_;
  std::atomic<bool> complete_{false};
  NVRef<INVBitmap> screenshot_;
  std::mutex screenshotLock_;
  LONG updateNesting_ = 0;
  std::atomic<bool> dirty_{false};
  struct Listener {
    TReportListener proc;
    bool critical;
  };
  // An object listener pairs code with its data, so one callback can be registered several times
  // for different data; RemoveReportObjectListener takes both to pick the entry.
  struct ObjectListener {
    TReportObjectListener code;
    void* data;
    bool critical;
  };
  std::vector<Listener> listeners_;
  std::vector<ObjectListener> objectListeners_;
  std::atomic<bool> createBugReport_{true}, createScreenshot_{true}, callHandlers_{true}, appendScreenshot_{true};
  std::atomic<uint8_t> showSetting_{0};
  std::string showAssistant_;
  std::mutex assistantLock_;
  std::vector<TThreadStackEntry> threads_;
  std::mutex lock_;  // the report text and its revision
  uint64_t revision_ = 0;
  HANDLE completionThread_ = nullptr;
  uint32_t completionThreadId_ = 0;
  // The thread that completes the report inline, and the sign that the
  // completion is over (complete, or stopped): a second caller that wants
  // the complete report waits for it.
  std::atomic<uint32_t> completingThread_{0};
  // A manual-reset event created unsignaled with the object: once set it stays set, so every
  // caller waiting for the completion is released, not only the first.
  HANDLE completionDone_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> abort_{false};
  crashkit::ProgressAlertRef pleaseWait_;
  std::atomic<bool> sent_{false}, saved_{false};
  // Both start at -1 for the first-notice counters above.
  LONG firstComplete_ = -1, firstAutoSave_ = -1;
  HANDLE sendThread_ = nullptr;
  bool dontCompleteYet_ = false;
  // The loader lock was held when the sections were reserved: no thread can
  // start, so the report is completed where it is first needed.
  std::atomic<bool> completeWhenNeeded_{false};
  std::atomic<int> pending_{0};
  std::string classText_, messageText_;
  std::once_flag classOnce_, messageOnce_;
  SYSTEMTIME created_{};
  crashkit::TDAAnsiString minDebugInfo_;
  uint32_t exceptionFunction_ = 0, exceptionFunctionCode_ = 0;
};

}  // namespace crashreport
