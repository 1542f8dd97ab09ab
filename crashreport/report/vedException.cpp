// The exception object: creation, its own settings, the class filters, the
// callbacks, the update bracket, the screenshot and the end of its life.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "text/string_routines.h"
#include "base/vedBase.h"
#include "delivery/vedDelivery.h"
#include "vedExceptionObject.h"

namespace crashreport {

// Shared between threads, and starts with all bits set rather than zero.
std::atomic<uint32_t> HandlerThreadId{0xFFFFFFFFu};

namespace {

// The callbacks of every exception object share one lock; they are called
// outside it, on a copy.
std::mutex& ListenerLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// Most parameters are copied as given. A missing objectType is worked out from the object, and a
// zero crashedThreadId becomes the constructing thread. mayContinue_ keeps the original
// canContinue as the upper bound for ChangeContinueAllowed.
TIMEException::TIMEException(const TExceptionParams& params, const NVRef<IMEModuleSettings>& settings)
    : TIMESettings(settings ? settings->ModuleHandle() : nullptr, false), moduleSettings_(settings) {
  valid_ = true;
  module_ = settings ? settings->ModuleHandle() : nullptr;
  // The settings list points at the object's own private entries and not at a module's list.
  list_ = &private_;
  private_.module = module_;
  GetLocalTime(&created_);
  if (settings) version_ = settings->VersionText();
  type_ = params.type;
  object_ = params.object;
  objectType_ = params.objectType ? params.objectType : ObjectType(params.object);
  address_ = params.address;
  canContinue_ = params.canContinue;
  mayContinue_ = params.canContinue;
  crashedThreadId_ = params.crashedThreadId ? params.crashedThreadId : GetCurrentThreadId();
  stackPointer_ = params.stackPointer;
  framePointer_ = params.framePointer;
  if (params.context) {
    // Only the bytes from the start of CONTEXT up to and including SegSs are copied, so any later
    // members keep whatever context_ already held.
    std::memcpy(&context_, params.context, offsetof(CONTEXT, SegSs) + sizeof(context_.SegSs));
    contextPresent_ = true;
  }
  source_ = params.source;
  relatedObject_ = params.relatedObject;
  package_ = params.package;
  preparedStack_ = params.preparedStack;
  // Both field lists are bound to this exception, and the destructor detaches them before the
  // object goes away.
  header_ = CreateFieldList(this, nullptr, true);
  sections_ = CreateFieldList(this, nullptr, true);
}

TIMEException::~TIMEException() {
  // The completion is stopped first so that nothing running on it still touches the field lists,
  // the wait window or the entries freed below.
  StopCompletion();
  for (const NVRef<IMEFields>& list : {header_, sections_})
    if (auto ex = QueryInterfaceRef<IMEFieldsEx>(list.get(), IID_IMEFieldsEx)) ex->DetachException();
  if (pleaseWait_) pleaseWait_->Dismiss();
  FreeSettingsEntries(private_);
  list_ = nullptr;  // the private list is no module list to detach
  // A send still going out outlives its exception: a close waits for it.
  ReleaseSendThreadSlot(&sendThread_);
  // The handle is closed only if one was created.
  if (completionDone_) CloseHandle(completionDone_);
}

// Asks the completion to stop and waits for it; only a completion that does
// not stop within the bounded wait is ended by force (it may then leave a
// lock held, so this is the last resort).
void TIMEException::StopCompletion() {
  // The abort flag is set even when no completion thread exists.
  abort_ = true;
  if (!completionThread_) return;
  // When the completion thread itself is the caller, it would be waiting on itself, so it skips
  // the wait and only closes its own handle.
  if (GetCurrentThreadId() != completionThreadId_ &&
      WaitForSingleObject(completionThread_, kLongestCompletionMs) == WAIT_TIMEOUT)
    TerminateThread(completionThread_, 1);
  CloseHandle(completionThread_);
  completionThread_ = nullptr;
}

void* TIMEException::FindInterface(REFIID iid) {
  if (iid == IID_IMEException) return static_cast<IMEException*>(this);
  if (iid == IID_IMEExceptionEx) return static_cast<IMEExceptionEx*>(this);
  // Every interface other than these two is resolved by the settings base.
  return TIMESettings::FindInterface(iid);
}

NVRef<IUnknown> TIMEException::ExceptionReference() { return NVRef<IUnknown>(static_cast<IMEException*>(this)); }

// The exception's own value, else its module's, else the default, whichever
// module caught it.
TSettingValue TIMEException::LookupEntry(const std::string& name, bool) {
  {
    // The lock covers only the object's own entries and is released before the module is asked.
    std::lock_guard<std::mutex> guard(privateLock_);
    TSettingValue own = ReadOwnEntry(private_, name);
    if (own.found) return own;
  }
  // If the module settings are null or lack the property-access interface, the default is used.
  if (auto access = QueryInterfaceRef<IMESettingsPropAccess>(moduleSettings_.get(), IID_IMESettingsPropAccess)) {
    TSettingValue module = access->SettingsObject()->LookupEntry(name, false);
    if (module.found) return module;
  }
  return DefaultSetting(name);
}

bool TIMEException::StoreEntry(const std::string& name, uint8_t kind, bool flag, int32_t number,
                               const std::string& text) {
  std::lock_guard<std::mutex> guard(privateLock_);
  return WriteOwnEntry(private_, name, kind, flag, number, text);
}

// Can only lower the permission. Example: an object created with canContinue false stays false
// even after ChangeContinueAllowed(true).
void TIMEException::ChangeContinueAllowed(bool allowed) { canContinue_ = allowed && mayContinue_; }

std::string TIMEException::CaughtClassName() {
  // The text is built once, thread-safely, on the first call. Later calls return the cached
  // string.
  std::call_once(classOnce_, [this] { classText_ = ExceptClassText(object_, objectType_); });
  return classText_;
}

std::string TIMEException::CaughtMessage() {
  std::call_once(messageOnce_, [this] { messageText_ = ExceptMessageText(object_, objectType_); });
  return messageText_;
}

// Indexes outside 0 to 2 give 0 instead of reading past crc_.
uint32_t TIMEException::StackChecksum(int index) { return index >= 0 && index <= 2 ? crc_[index] : 0; }

std::string TIMEException::AssistantToShow() {
  std::lock_guard<std::mutex> guard(assistantLock_);
  return showAssistant_;
}

void TIMEException::ChangeAssistantToShow(const std::string& name) {
  std::lock_guard<std::mutex> guard(assistantLock_);
  showAssistant_ = name;
}

// Phase 3 is recorded as 4 when the report is already complete. Every other phase is stored
// unchanged.
void TIMEException::ChangePhase(uint8_t phase) { phase_ = phase == 3 && complete_ ? 4 : phase; }

// The first class group (F1, F2) whose list names the class or one of its
// ancestors decides; every other class falls to the general group.
void TIMEException::ApplyClassFilters() {
  IMEModuleSettings* s = moduleSettings_.get();
  if (!s) return;
  // Names are compared through inheritance, with 1-based fields. Example: "EFoo,EBar" gives a
  // count of 2, and an exception derived from EBar matches on field 2. An empty list, or a missing
  // objectType_, never matches.
  const auto names = [this](std::string list) {
    crashkit::NormalizeDelimitedList(list, ',');
    const int count = list.empty() ? 0 : crashkit::FieldCount(list, ',');
    for (int i = 1; i <= count; ++i)
      if (objectType_ && InheritsFromName(objectType_, crashkit::GetField(list, i, ','))) return true;
    return false;
  };
  bool noBugRep, noScrShot, noSuspend, noHandlers;
  int32_t showCfg;
  std::string assis;
  // F1 is tested before F2, so a class named in both lists gets the F1 settings.
  if (names(s->F1Classes())) {
    noBugRep = s->F1NoBugRep(), noScrShot = s->F1NoScrShot(), noSuspend = s->F1NoSuspend();
    noHandlers = s->F1NoHandlers(), showCfg = s->F1ShowCfg(), assis = s->F1Assis();
  } else if (names(s->F2Classes())) {
    noBugRep = s->F2NoBugRep(), noScrShot = s->F2NoScrShot(), noSuspend = s->F2NoSuspend();
    noHandlers = s->F2NoHandlers(), showCfg = s->F2ShowCfg(), assis = s->F2Assis();
  } else {
    noBugRep = s->GnNoBugRep(), noScrShot = s->GnNoScrShot(), noSuspend = s->GnNoSuspend();
    noHandlers = s->GnNoHandlers(), showCfg = s->GnShowCfg(), assis = s->GnAssis();
  }
  createBugReport_ = !noBugRep;
  // Out of memory: a picture of the screen needs several megabytes that are
  // not there, and the system's own side of the display may fail on it.
  const bool outOfMemory = objectType_ && InheritsFromName(objectType_, "std::bad_alloc");
  // A screenshot also needs a colour depth above zero.
  createScreenshot_ = !noScrShot && ScrShotDepth() > 0 && !outOfMemory;
  // Class filters can turn thread pausing off but never on.
  SetPauseThreads(PauseThreads() && !noSuspend);
  callHandlers_ = !noHandlers;
  // showCfg is cut down to 8 bits.
  showSetting_ = static_cast<uint8_t>(showCfg);
  ChangeAssistantToShow(assis);
}

NVRef<INVBitmap> TIMEException::CurrentScreenshot() {
  std::lock_guard<std::mutex> guard(screenshotLock_);
  // The screen is captured lazily on first demand. A failed capture clears createScreenshot_ so
  // that it is not retried.
  if (!screenshot_ && createScreenshot_) {
    screenshot_ = crashkit::CaptureScreen(ScrShotAppOnly());
    if (!screenshot_) createScreenshot_ = false;
  }
  return screenshot_;
}

void TIMEException::ChangeScreenshot(const NVRef<INVBitmap>& bitmap) {
  std::lock_guard<std::mutex> guard(screenshotLock_);
  screenshot_ = bitmap;
}

// --- updates and callbacks ----------------------------------------------------

void TIMEException::StartUpdate() { InterlockedIncrement(&updateNesting_); }

void TIMEException::FinishUpdate() {
  // Changes marked inside the bracket only set dirty_. Example: Start, Start, Mark, Finish, Finish
  // gives a single MarkReportChanged, when the count drops to 0.
  if (InterlockedDecrement(&updateNesting_) == 0 && dirty_) MarkReportChanged();
}

void TIMEException::MarkReportChanged() {
  // A compare-exchange of 0 with 0 reads the count atomically without changing it.
  if (InterlockedCompareExchange(&updateNesting_, 0, 0) > 0) {
    dirty_ = true;
    return;
  }
  dirty_ = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Each change bumps the revision and drops the stored report text.
    ++revision_;
    reportText_.clear();
  }
  FireListeners();
}

void TIMEException::ChangeReportText(const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    reportText_ = text;
  }
  FireListeners();
}

void TIMEException::FireListeners() {
  if (Aborted()) return;  // the object is going away
  std::vector<Listener> listeners;
  std::vector<ObjectListener> objectListeners;
  {
    std::lock_guard<std::mutex> guard(ListenerLock());
    listeners = listeners_;
    objectListeners = objectListeners_;
  }
  if (listeners.empty() && objectListeners.empty()) return;
  // The report text and completion state are read once and handed to every callback alike.
  const std::string text = ReportText(false);
  const bool complete = complete_;
  for (const Listener& l : listeners) l.proc(complete, text, this);
  for (const ObjectListener& l : objectListeners) l.code(l.data, complete, text, this);
}

void TIMEException::AddReportListener(TReportListener listener, bool critical) {
  {
    std::lock_guard<std::mutex> guard(ListenerLock());
    // A listener that is already registered only gets its critical flag updated and is not called
    // again.
    for (Listener& l : listeners_)
      if (l.proc == listener) {
        l.critical = critical;
        return;
      }
    listeners_.push_back({listener, critical});
  }
  // A new listener is called at once with the current state, outside the lock.
  listener(complete_, ReportText(false), this);
}

void TIMEException::AddReportObjectListener(TReportObjectListener code, void* data, bool critical) {
  {
    std::lock_guard<std::mutex> guard(ListenerLock());
    // Object listeners are identified by their code and data pair, so one code may be registered
    // with different data.
    for (ObjectListener& l : objectListeners_)
      if (l.code == code && l.data == data) {
        l.critical = critical;
        return;
      }
    objectListeners_.push_back({code, data, critical});
  }
  code(data, complete_, ReportText(false), this);
}

void TIMEException::RemoveReportListener(TReportListener listener) {
  std::lock_guard<std::mutex> guard(ListenerLock());
  // Only the first match is erased. Since adding refuses duplicates, there is at most one.
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.proc == listener; });
  if (it != listeners_.end()) listeners_.erase(it);
}

void TIMEException::RemoveReportObjectListener(TReportObjectListener code, void* data) {
  std::lock_guard<std::mutex> guard(ListenerLock());
  auto it = std::find_if(objectListeners_.begin(), objectListeners_.end(),
                         [&](const ObjectListener& l) { return l.code == code && l.data == data; });
  if (it != objectListeners_.end()) objectListeners_.erase(it);
}

bool TIMEException::CriticalListenerExists() {
  std::lock_guard<std::mutex> guard(ListenerLock());
  return std::any_of(listeners_.begin(), listeners_.end(), [](const Listener& l) { return l.critical; }) ||
         std::any_of(objectListeners_.begin(), objectListeners_.end(),
                     [](const ObjectListener& l) { return l.critical; });
}

// --- creation -------------------------------------------------------------------

NVRef<IMEException> CreateExceptionObject(const TExceptionParams& params) {
  // Without explicit settings, those of the caller one level up are used.
  NVRef<IMEModuleSettings> settings = params.settings ? params.settings : SettingsOfCallerLevel(1);
  TExceptionParams p = params;
  uint32_t esp = 0, ebp = 0;
  // The current stack and frame registers stand in for any pointer the caller left at zero. This
  // is 32-bit x86 inline assembly.
  asm volatile("movl %%esp, %0; movl %%ebp, %1" : "=r"(esp), "=r"(ebp));
  if (!p.stackPointer) p.stackPointer = esp;
  if (!p.framePointer) p.framePointer = ebp;
  auto* object = new TIMEException(p, settings);
  // The reference is taken before Prepare, so the object is owned while Prepare runs.
  NVRef<IMEException> result(static_cast<IMEException*>(object));
  object->Prepare(p.dontCompleteYet);
  return result;
}

// The steps of creation that read the object's own settings.
void TIMEException::Prepare(bool dontCompleteYet) {
  pleaseWait_ = crashkit::NewProgressWindow(PlWaitTitle(), ModuleHandle(), "MEIPLWAIT");
  ApplyClassFilters();
  // Keeps the screenshot decision as it stands after the filters. A later failed capture clears
  // createScreenshot_ but leaves this value alone.
  appendScreenshot_ = createScreenshot_.load();
  dontCompleteYet_ = dontCompleteYet;
  // When completion is deferred, the header and sections are built now.
  if (dontCompleteYet) {
    ReportHeader();
    ReportSections();
  }
}

}  // namespace crashreport
