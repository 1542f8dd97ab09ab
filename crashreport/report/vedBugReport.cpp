// The bug report of an exception object: the header at once, the sections
// reserved with placeholders, the slow sections completed in the background
// (or inline when there is no handler thread), and the rendered text.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compress/packing.h"
#include "system/system_tools.h"
#include "text/string_routines.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "hooks/vedHooks.h"
#include "vedExceptionObject.h"
#include "vedPlugins.h"
#include "file/vedReportNow.h"
#include "vedReportText.h"
#include "vedSysTexts.h"

namespace crashreport {
namespace {

const char kPending[] = "will be calculated soon";

bool IsWinNT() { return crashkit::GetOsInfo().IsWinNT; }

std::string UserNameText() {
  char name[257] = {};
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) return {};
  return std::string(name) + (IsAdministrator() ? "  <admin>" : "");
}

std::string RegisteredOwnerText() {
  const std::string key = std::string("Software\\Microsoft\\Windows") + (IsWinNT() ? " NT" : "") + "\\CurrentVersion";
  std::string owner = ReadRegText(HKEY_LOCAL_MACHINE, key, "RegisteredOwner");
  const std::string organization = ReadRegText(HKEY_LOCAL_MACHINE, key, "RegisteredOrganization");
  if (!organization.empty()) owner += " / " + organization;
  return owner;
}

// "(C:) 12.5 GB" for the drive of a path; empty for a path without drive letter.
std::string FreeSpaceOf(const std::string& path, char& letter) {
  letter = 0;
  if (path.size() < 2 || path[1] != ':') return {};
  letter = crashkit::UpperChar(path[0]);
  const std::string root = std::string(1, letter) + ":\\";
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free)) return {};
  return "(" + std::string(1, letter) + ":) " + crashkit::ByteSizeToText(static_cast<int64_t>(free.QuadPart));
}

std::string FreeDiskSpaceText() {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  char windowsLetter = 0, exeLetter = 0;
  const std::string first = FreeSpaceOf(windows, windowsLetter);
  const std::string second = FreeSpaceOf(ModuleFileName(nullptr), exeLetter);
  return DriveSpacesText(first, windowsLetter, second, exeLetter);
}

HMODULE ReporterModule() {
  HMODULE module = nullptr;
  std::string file;
  crashkit::ModuleFromAddress(reinterpret_cast<const void*>(&ReporterModule), module, file);
  return module;
}

std::string FileTimeText(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  FILETIME local{};
  SYSTEMTIME t{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &t))
    return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
  return text;
}

std::string FileVersionText(const std::string& path) {
  const uint64_t version = crashkit::ReadFileVersion(path);
  return version ? crashkit::VersionToText(version) : std::string();
}

// The names of "Plugins" that are registered, in the setting's order.
std::vector<TReportPlugin> EnabledPlugins(const std::string& setting, bool ownSection) {
  std::vector<TReportPlugin> plugins;
  const int count = setting.empty() ? 0 : crashkit::FieldCount(setting, '|');
  for (int i = 1; i <= count; ++i) {
    TReportPlugin plugin;
    if (FindReportPlugin(crashkit::GetField(setting, i, '|'), plugin) && plugin.ownSection == ownSection)
      plugins.push_back(plugin);
  }
  return plugins;
}

uint32_t StackTopOf(uint32_t stackPointer) {
  MEMORY_BASIC_INFORMATION region{};
  if (!stackPointer ||
      VirtualQuery(reinterpret_cast<const void*>(stackPointer), &region, sizeof region) != sizeof region)
    return 0;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize);
}

// Waits for a completion on another thread (its thread, or the sign that
// it is over), serving the caller's window meanwhile. The wait is bounded:
// the completing thread may need a lock the caller holds (a caller that
// holds the loader lock gives up at once when another thread waits for
// it). False when the completion did not end.
template <class Serve>
bool AwaitCompletion(HANDLE done, const Serve& serve) {
  constexpr DWORD kStep = 50;
  const DWORD started = GetTickCount();
  while (WaitForSingleObject(done, kStep) == WAIT_TIMEOUT) {
    if (GetTickCount() - started >= kLongestCompletionMs || LoaderLockWantedWhileMine()) {
      ReporterLog("a report's completion did not end in time; the report is taken as it stands");
      return false;
    }
    serve();
  }
  return true;
}

const char kNotCompleteNote[] =
    ">> the report could not be completed in time; the parts that say \"will be calculated soon\" are missing";

}  // namespace

// The completion thread holds its own reference to the exception object
// (taken before the thread starts): the last release may come here.
DWORD WINAPI CompletionThreadProc(void* parameter) {
  auto* exception = static_cast<TIMEException*>(parameter);
  exception->CompleteReport();
  exception->Release();
  return 0;
}

// Whether anyone besides the completion thread still holds the object.
bool TIMEException::ReferencedElsewhere() {
  const ULONG count = AddRefImpl();
  ReleaseImpl();
  return count > 2;
}

// Completes the report in the calling thread.
void TIMEException::CompleteHere() {
  completingThread_ = GetCurrentThreadId();
  completionStarted_ = true;
  if (pleaseWait_ && PlWaitBox()) pleaseWait_->Open(nullptr, true);
  CompleteReport();
}

// --- the header ---------------------------------------------------------------

NVRef<IMEFields> TIMEException::ReportHeader() {
  if (createBugReport_) {
    std::lock_guard<std::recursive_mutex> guard(buildLock_);
    if (header_->EntryCount() == 0) BuildHeader();
  }
  return header_;
}

void TIMEException::BuildHeader() {
  TReportItems items;
  items.reserve(64);
  const auto add = [&items](const std::string& name, const auto& compute) {
    try {
      items.emplace_back(name, compute());
    } catch (...) {
      // an item that cannot be computed is left out
    }
  };
  add("date/time", [this] { return ReportDateTimeText(created_); });
  add("computer name", [] { return ComputerName(); });
  add("wts client name", [] { return RemoteClientName(); });
  add("user name", [] { return UserNameText(); });
  add("registered owner", [] { return RegisteredOwnerText(); });
  add("operating system", [] { return OsVersionText(); });
  add("system language", [] { return OsLanguageText(); });
  add("system up time", [] { return SystemUpTimeText(); });
  add("program up time", [] { return ProgramUpTimeText(); });
  const auto [processorItem, processorText] = ProcessorItem(ProcessorName(), ProcessorCount());
  if (!processorItem.empty()) add(processorItem, [&] { return processorText; });
  add("physical memory", [] { return MemoryText(); });
  if (crashkit::GetOsInfo().IsWin9x) add("system resources", [] { return ResourcesText9x(); });
  add("free disk space", [] { return FreeDiskSpaceText(); });
  add("display mode", [] { return DisplayModeText(); });
  add("process id", [] { return crashkit::CardinalToHexPadded(GetCurrentProcessId(), 1, '0'); });
  add("allocated memory", [] { return AllocatedMemoryText(); });
  add("command line", [] { return CommandLineText(GetCommandLineA()); });
  const std::string exe = ModuleFileName(nullptr);
  add("executable", [&] { return FileNamePart(exe); });
  const HMODULE reporter = ReporterModule();
  const bool inExe = reporter == nullptr || reporter == GetModuleHandleA(nullptr);
  if (!inExe) add("current module", [&] { return FileNamePart(ModuleFileName(reporter)); });
  const std::string timeFile = inExe ? exe : ModuleFileName(reporter);
  add(inExe ? "exec. date/time" : "module date/time", [&] { return FileTimeText(timeFile); });
  add("version", [&] { return version_.empty() ? FileVersionText(timeFile) : version_; });
  if (HMODULE bde = GetModuleHandleA("idapi32.dll"))
    add("bde version", [&] { return FileVersionText(ModuleFileName(bde)); });
  add("compiled with", [] { return std::string("GCC " __VERSION__ " (MinGW-w64, i686)"); });
  add("vedUdivez version", [] { return std::string("3.0k"); });
  for (const TReportPlugin& plugin : EnabledPlugins(Plugins(), false))
    add(plugin.name, [&] { return ReportPluginText(plugin, this); });
  items.emplace_back("callstack crc", kPending);
  items.emplace_back("exception number", std::to_string(NextExceptionNumber()));
  if (type_ != etFrozen) add("exception class", [this] { return CaughtClassName(); });
  add("exception message", [this] {
    if (type_ == etFrozen) return FrozenMsg();
    const std::string message = OneLineText(CaughtMessage());
    return message == CaughtClassName() ? std::string() : message;
  });
  header_->EnterList();
  for (const auto& [name, value] : items) header_->AddPair(name, value);
  // Items added later go just before the last item ahead of "callstack crc";
  // the list dropped the empty items, so the place is counted in the list.
  int crcAt = 0;
  while (crcAt < header_->EntryCount() && header_->NameAt(crcAt) != "callstack crc") ++crcAt;
  if (auto ex = QueryInterfaceRef<IMEFieldsEx>(header_.get(), IID_IMEFieldsEx)) ex->PutInsertIndex(crcAt - 1);
  header_->LeaveList();
}

// --- the sections ---------------------------------------------------------------

NVRef<IMEFields> TIMEException::ReportSections() {
  if (createBugReport_) {
    std::lock_guard<std::recursive_mutex> guard(buildLock_);
    if (!sectionsReserved_) ReserveSections();
  }
  return sections_;
}

void TIMEException::AddThreadEntry(uint32_t threadId, bool crashed) {
  TThreadStackEntry entry;
  entry.threadId = threadId;
  entry.crashed = crashed;
  std::string label = ThreadLabel(threadId, false, &entry.creator, &entry.creatorThread);
  if (label.empty()) {
    // The reporter's own threads stay out of reports unless asked for; the
    // thread making a report on request never shows.
    if (!crashed && !(ListOwnThreads && threadId != GetCurrentThreadId())) return;
    label = ThreadLabel(threadId, true, &entry.creator, &entry.creatorThread);
  }
  const bool relAddrs = ShowRelAddrs(), relLines = ShowRelLines();
  entry.text = ">> stack not accessible";
  if (crashed) {
    entry.currentAddress = address_;
    entry.external = InheritsFromName(objectType_, "EExternal");
    entry.termination = InheritsFromName(objectType_, "BcbTermination");
    entry.text += ", exception location: \r\n" + crashkit::FormatStackLine(address_, relAddrs, relLines);
  }
  std::string markers;
  const bool self = threadId == GetCurrentThreadId();
  HANDLE thread = nullptr;
  if (self)
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  else if (!(thread = OpenThreadById(threadId, THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION)))
    thread = OpenThreadById(threadId, THREAD_GET_CONTEXT);
  if (thread) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_FULL;
    bool haveContext = false;
    if (self) {
      asm volatile("movl %%esp, %0; movl %%ebp, %1" : "=r"(context.Esp), "=r"(context.Ebp));
      haveContext = true;
    } else {
      // Held still while its registers are read; a thread that was paused
      // already says so.
      const DWORD previous = SuspendThread(thread);
      haveContext = GetThreadContext(thread, &context) != 0;
      if (previous != static_cast<DWORD>(-1)) {
        ResumeThread(thread);
        if (previous > 0) markers += " <suspended>";
      }
    }
    const int priority = GetThreadPriority(thread);
    if (priority != 0 && priority != THREAD_PRIORITY_ERROR_RETURN) markers += " <priority:" + std::to_string(priority) + ">";
    CloseHandle(thread);
    if (crashed && contextPresent_) {
      entry.stackPointer = context_.Esp, entry.framePointer = context_.Ebp;
    } else if (crashed && stackPointer_ != 0) {
      entry.stackPointer = stackPointer_, entry.framePointer = framePointer_;
    } else if (haveContext) {
      entry.stackPointer = context.Esp, entry.framePointer = context.Ebp;
      if (!crashed && !self) entry.currentAddress = context.Eip;
    }
    entry.stackTop = StackTopOf(entry.stackPointer);
    if (entry.stackTop != 0 && entry.stackTop > entry.stackPointer) {
      entry.readable = true;
      if (pleaseWait_) pleaseWait_->AppendArea(PlWaitText(), int64_t{entry.stackTop - entry.stackPointer} * 100);
      // The crashed thread's frames as its throw or fault saw them: a catch
      // block further up may have reused that part of the stack since.
      std::vector<std::pair<uint32_t, uint32_t>> known;
      if (crashed && preparedStack_) {
        const auto* frames = static_cast<const TRaiseFrames*>(preparedStack_);
        for (uint32_t i = 0; i < frames->count; ++i) {
          known.emplace_back(frames->frames[i].frame, frames->frames[i].next);
          known.emplace_back(frames->frames[i].frame + 4, frames->frames[i].returnAddress);
        }
      }
      // The walk stops at a slot holding the failure's address only where it
      // starts deeper than the failure (in the reporter's own frames). From
      // the failure's own registers every slot above belongs to its callers,
      // and a copy of that address there is data: the frames of an earlier
      // failure at the same instruction whose report waits further up, or
      // the start address of a thread started at the failing instruction.
      const bool fromFailureRegisters = crashed && contextPresent_;
      crashkit::PreCollectStack(entry.framePointer, entry.stackTop, entry.stackPointer, entry.items, crashed,
                                fromFailureRegisters ? 0 : entry.currentAddress, known);
      entry.text = crashkit::FormatStackLine(entry.currentAddress, relAddrs, relLines) + "\r\n>> stack " + kPending;
    }
  }
  entry.nameLine = label + ":" + markers;
  threads_.push_back(std::move(entry));
}

void TIMEException::ReserveSections() {
  sectionsReserved_ = true;
  std::vector<uint32_t> ids;
  ProcessThreadIds(ids);
  const uint32_t mainThread = ids.empty() ? 0 : ids[0];
  const bool listThreads = ListThreads();
  if (type_ == etFrozen) {
    AddThreadEntry(mainThread, false);
  } else {
    AddThreadEntry(crashedThreadId_, true);
    // The main thread is listed even without the thread list, and completed
    // like any other listed thread.
    if (mainThread != crashedThreadId_) AddThreadEntry(mainThread, false);
  }
  if (listThreads)
    for (uint32_t id : ids)
      if (id != mainThread && (type_ == etFrozen || id != crashedThreadId_) &&
          (ListOwnThreads || id != HandlerThreadId.load()))
        AddThreadEntry(id, false);
  TReportItems sections;
  for (const TThreadStackEntry& entry : threads_) sections.emplace_back(entry.nameLine, entry.text);
  for (const TReportPlugin& plugin : EnabledPlugins(Plugins(), true))
    sections.emplace_back(plugin.name, std::string(">> ") + kPending);
  if (CpuRegs() && contextPresent_) sections.emplace_back("cpu registers", std::string(">> ") + kPending);
  if (StackDump() && contextPresent_) sections.emplace_back("stack dump", std::string(">> ") + kPending);
  if (ShowDisAsm() && DisAsmListing()) sections.emplace_back("disassembling", std::string(">> ") + kPending);
  pending_ = static_cast<int>(sections.size());
  sections_->EnterList();
  for (const auto& [name, content] : sections) sections_->AddPair(name, content);
  sections_->LeaveList();
  if (dontCompleteYet_) return;
  if (LoaderLockIsMine()) {
    // No thread can start before this one lets the loader lock go: the
    // report is completed where it is first needed, so the box comes at once.
    completeWhenNeeded_ = true;
    return;
  }
  if (GetCurrentThreadId() == HandlerThreadId.load() && !LoaderLockHeld(250)) {
    DWORD id = 0;
    completionStarted_ = true;
    AddRef();
    completionThread_ = CreateThread(nullptr, 0, CompletionThreadProc, this, CREATE_SUSPENDED, &id);
    if (completionThread_) {
      completionThreadId_ = id;
      SetThreadPriority(completionThread_, THREAD_PRIORITY_ABOVE_NORMAL);
      ResumeThread(completionThread_);
      return;
    }
    ReleaseImpl();  // the caller still holds the object
  }
  CompleteHere();
}

std::string TIMEException::ThreadSectionText(TThreadStackEntry& entry, bool first, crashkit::TTraceResult& trace) {
  if (!entry.readable) return entry.text;
  crashkit::TTraceRequest request;
  request.HideItemsWithoutLine = HideUglyItems();
  request.RelativeAddresses = ShowRelAddrs();
  request.RelativeLines = ShowRelLines();
  request.MinDebugInfoList = &minDebugInfo_;
  request.Abort = &abort_;
  request.PreCollected = &entry.items;
  request.RuntimeTermination = entry.termination;
  request.FramePointer = entry.framePointer;
  request.Progress = pleaseWait_.get();
  request.StackTop = entry.stackTop;
  request.StackBottom = entry.stackPointer;
  request.ExternalException = entry.external;
  request.Exception = entry.crashed;
  request.CurrentAddress = entry.currentAddress;
  crashkit::TraceThreadStack(request, trace);
  std::string text = trace.Text;
  if (!first && entry.creator && !text.empty() && text[0] != '>') {
    const size_t lastBreak = text.rfind('\r');
    const std::string note = "\r\n>> created by " + ThreadLabel(entry.creatorThread, true) + " at:";
    text.insert(lastBreak == std::string::npos ? text.size() : lastBreak, note);
  }
  return text;
}

void TIMEException::StoreSection(const std::string& name, const std::string& content) {
  StartUpdate();
  sections_->PutContent(name, content);
  if (--pending_ == 0) {
    header_->PutContent("callstack crc", CallstackCrcText(crc_));
    for (const std::string& note : minDebugInfo_) {
      const size_t bar = note.find('|');
      header_->PutContent(note.substr(0, bar) + ".ved", bar == std::string::npos ? "" : note.substr(bar + 1));
    }
    complete_ = true;
  }
  FinishUpdate();
  if (complete_) SetEvent(completionDone_);
}

void TIMEException::CompleteReport() {
  const bool relAddrs = ShowRelAddrs(), relLines = ShowRelLines();
  // On its own thread the completion stops once nobody else wants the report.
  const bool ownThread = GetCurrentThreadId() == completionThreadId_;
  const auto guarded = [&](const char* step, const std::string& name, const auto& compute) {
    if (ownThread && !ReferencedElsewhere()) abort_ = true;
    if (Aborted()) return;
    std::string content;
    try {
      content = compute();
    } catch (...) {
      content = crashkit::InternalErrorLine(step, relAddrs, relLines);
    }
    if (!Aborted()) StoreSection(name, content);
  };
  if (!threads_.empty()) {
    TThreadStackEntry& first = threads_[0];
    guarded("GetThreadReport", first.nameLine, [&] {
      crashkit::TTraceResult trace;
      std::string text = ThreadSectionText(first, true, trace);
      crc_[0] = trace.Crc1, crc_[1] = trace.Crc2, crc_[2] = trace.Crc2;
      exceptionFunction_ = trace.HandlerFunctionAddress, exceptionFunctionCode_ = trace.HandlerFunction;
      return text;
    });
  }
  if (CpuRegs() && contextPresent_)
    guarded("GetCpuRegisters", "cpu registers", [&] { return CpuRegistersText(context_); });
  if (StackDump() && contextPresent_)
    guarded("GetStackDump", "stack dump", [&] { return StackDumpText(context_.Esp); });
  if (ShowDisAsm() && DisAsmListing())
    guarded("GetCleartextDisAsm", "disassembling", [&] {
      std::string text;
      crashkit::TFunctionInfo info{};
      if (exceptionFunction_ != 0)
        DisAsmListing()(reinterpret_cast<const void*>(exceptionFunction_), text,
                        reinterpret_cast<const void*>(exceptionFunctionCode_), info, FormatDisAsm() ? 1 : 0,
                        static_cast<uint32_t>(std::max(0, LimitDisAsm())));
      return text;
    });
  for (const TReportPlugin& plugin : EnabledPlugins(Plugins(), true))
    guarded("plugin", plugin.name, [&] { return ReportPluginText(plugin, this); });
  for (size_t i = 1; i < threads_.size(); ++i) {
    TThreadStackEntry& entry = threads_[i];
    guarded("GetThreadReport", entry.nameLine, [&] {
      crashkit::TTraceResult trace;
      std::string text = ThreadSectionText(entry, false, trace);
      if (trace.HasLineInfo) crc_[2] = crashkit::Crc32Add(crc_[2], &trace.Crc2, 4);
      return text;
    });
  }
  SetEvent(completionDone_);
  if (pleaseWait_) pleaseWait_->Dismiss();
  if (!Aborted() && phase_ == 3 && (!ownThread || ReferencedElsewhere())) {
    // The complete report is there: the handlers of that phase get it.
    phase_ = 4;
    bool handled = false;
    NotifyHandlers(nullptr, hkException, 0, handled, this);
  }
}

// --- the text ---------------------------------------------------------------------

std::string TIMEException::ReportText(bool mustBeComplete) {
  uint64_t revision = 0;
  std::string text;
  {
    std::lock_guard<std::mutex> guard(lock_);
    revision = revision_;
    text = reportText_;
  }
  if (!createBugReport_) return text;
  if (!text.empty() && (!mustBeComplete || complete_)) return text;
  ReportHeader();
  ReportSections();
  bool cutShort = false;
  if (mustBeComplete && !complete_) {
    bool runInline = false;
    if (dontCompleteYet_ || completeWhenNeeded_) {
      std::lock_guard<std::recursive_mutex> guard(buildLock_);
      runInline = !completionStarted_.exchange(true);
    }
    if (runInline) {
      CompleteHere();
    } else if (completionThread_ && GetCurrentThreadId() != completionThreadId_) {
      if (!LoaderLockHeld(250) && pleaseWait_ && PlWaitBox() && pleaseWait_->Open(nullptr, true)) {
        SetThreadPriority(completionThread_, THREAD_PRIORITY_HIGHEST);
        cutShort = !AwaitCompletion(completionThread_, [this] { pleaseWait_->PumpMessages(); });
        // A completion that did not end may go on for long: the window goes
        // with the wait, not with that completion.
        if (cutShort) pleaseWait_->Dismiss();
        pleaseWait_->PumpMessages();
      } else {
        cutShort = !AwaitCompletion(completionThread_, [] {});
      }
    } else if (!completionThread_ && completionStarted_ && completingThread_ != GetCurrentThreadId()) {
      // Another thread completes the report where it stands: wait for it.
      cutShort = !AwaitCompletion(completionDone_, [] {});
    }
  }
  const auto copy = [](IMEFields* list) {
    TReportItems items;
    list->EnterList();
    for (int i = 0; i < list->EntryCount(); ++i) {
      std::string name = list->NameAt(i), content;
      list->ContentOf(name, content);
      items.emplace_back(std::move(name), std::move(content));
    }
    list->LeaveList();
    return items;
  };
  TReportItems sections = copy(sections_.get());
  if (cutShort) sections.emplace_back("report not complete", kNotCompleteNote);
  text = RenderReportHeader(copy(header_.get())) + RenderReportSections(sections);
  if (cutShort) return text;
  std::lock_guard<std::mutex> guard(lock_);
  if (revision_ == revision) reportText_ = text;
  return text;
}

}  // namespace crashreport
