// Services the whole crash reporter leans on: threads and their names,
// loaded modules, file-name parts, the temporary folder, registry texts,
// time, security attributes, blocked-process and object checks, the
// automatic-button rule, exception texts, the clipboard and the expansion of
// the percent-sign variables of the reporter's texts.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

namespace crashreport {

// One line of the reporter's own log on the debugger output.
inline void ReporterLog(const std::string& text) {
  OutputDebugStringA(("crash reporter: " + text + "\n").c_str());
}

// --- threads ---------------------------------------------------------------

// The system's process records (SYSTEM_PROCESS_INFORMATION entries); empty
// when they cannot be read. The first call tells the size (the buffer gets
// twice that); without a size the buffer starts at 64 KiB and doubles up to
// 4 MiB.
std::vector<uint8_t> SystemProcessRecords();
// The process's thread ids in the order the system reports them (the first
// is taken as the main thread); false when the list cannot be read.
bool ProcessThreadIds(std::vector<uint32_t>& ids);
// A handle with the access, or nullptr.
HANDLE OpenThreadById(uint32_t threadId, DWORD access);
// Adds, updates or (no name and no creator) drops the thread's entry in the
// process-wide thread-name list.
void StoreThreadEntry(uint32_t threadId, HANDLE thread, const std::string& name, uint32_t creatorThread,
                      const void* creator, const std::string& className);
// Names the thread (and tells an attached debugger).
void NameThreadEntry(uint32_t threadId, const std::string& name);
// "worker ($1a2c)", "thread $1a2c", "thread $1a2c (TMyThread)"; empty for the
// reporter's hidden threads unless showHidden.
std::string ThreadLabel(uint32_t threadId, bool showHidden, const void** creator = nullptr,
                        uint32_t* creatorThread = nullptr);

// --- modules and files -------------------------------------------------------

struct TLoadedModule {
  HMODULE handle;
  std::string fileName;  // without folder
};
void LoadedModules(std::vector<TLoadedModule>& modules);
std::string ModuleFileName(HMODULE module);  // 0: the executable
std::string FileNamePart(const std::string& path);
std::string FolderPart(const std::string& path);
std::string DrivePart(const std::string& path);
std::string WithoutExtension(const std::string& path);
std::string AbsolutePath(const std::string& path);
// %TEMP%\<exe name without extension>.vedUdivez\ (created when missing);
// empty without a system temporary path.
std::string TempFolder();
// Removes the temporary folder's files and the folder itself; pending report
// files stay (their processes may still run, or their reports are still to
// be saved).
void EmptyTempFolder();

// The pending report file of a process, in the temporary folder:
// "pending report <process id> <creation time>.txt", the time as 16 lower-case
// hexadecimal digits of its FILETIME value.
std::string PendingReportName(uint32_t processId, uint64_t created);
// What lies between two reports in a pending report file (as in the report
// file); each report begins with its "date/time" line.
inline constexpr char kReportSeparator[] = "\r\n\r\n";
// This process's pending report file name.
std::string OwnPendingReportName();
// The process id and creation time a pending report file name carries;
// false for any other name.
bool ParsePendingReportName(const std::string& name, uint32_t& processId, uint64_t& created);
// The creation time of the process (a FILETIME as 64 bits); 0 when unknown.
uint64_t ProcessCreationTime(HANDLE process);
// Whether the process that named a pending report file so still runs: false
// when no process has the id, when the one that has it has ended, or when it
// started at another time (a later process got the id). A process that
// cannot be asked counts as running.
bool PendingReportOwnerRuns(uint32_t processId, uint64_t created);
std::string ComputerName();

// --- registry ----------------------------------------------------------------

std::string ReadRegText(HKEY root, const std::string& path, const std::string& valueName);
bool WriteRegText(HKEY root, const std::string& path, const std::string& valueName, const std::string& text);
bool DeleteRegValue(HKEY root, const std::string& path, const std::string& valueName);

// --- time, security, process state ----------------------------------------------

// Seconds since 1601-01-01 UTC.
int64_t CurrentSeconds();
// Attributes with a present but empty DACL (access for everyone).
void NullDaclAttributes(SECURITY_ATTRIBUTES& attributes, SECURITY_DESCRIPTOR& descriptor);
// Whether the loader lock or the process-environment lock is held, waiting
// up to budget ms in 10 ms steps for it to come free.
bool LoaderLockHeld(int budget);
// Whether the calling thread holds the loader lock (no thread it starts can
// run until it lets go).
bool LoaderLockIsMine();
// Whether the calling thread holds the loader lock and another thread waits
// for it: whatever that thread is doing waits for the caller.
bool LoaderLockWantedWhileMine();
// Re-initialises the floating-point unit through the run-time's own routine.
void ResetFloatingPoint();

// --- objects and exception texts ---------------------------------------------

// Whether p points at a polymorphic C++ object of one of the process's
// modules: its virtual-table pointer lies in a module's initialised data,
// the table's type record and name check out and its first entry is code.
// Never faults: garbage and freed memory give false.
bool LooksLikeObject(const void* p);
bool IsIdentifier(const std::string& text);
// The type of an object that passes LooksLikeObject, else nullptr.
const std::type_info* ObjectType(const void* p);
// The readable name of a type ("crashkit::VedUdivezion").
std::string TypeName(const std::type_info* type);
// True when the type or one of its bases has exactly that name (qualified,
// or without its namespaces).
bool InheritsFromName(const std::type_info* type, const std::string& className);
// Exceptions come as an object and its type (from the throw, or nullptr to
// find it through the object). The class name without namespaces, "Unknown"
// when nil or unreadable.
std::string ExceptClassText(const void* object, const std::type_info* type = nullptr);
// The message of a toolkit exception or of any std::exception (class-library
// exceptions among them), else the class name; control characters other
// than CR and LF removed, trimmed; "Unknown" when empty.
std::string ExceptMessageText(const void* object, const std::type_info* type = nullptr);
// An address 4 bytes before an instruction start of its function (by the
// module's debug map and the function's analysis) moves onto that start;
// nothing for address 0 or an EAbort.
void AdjustExceptAddress(const void* object, const std::type_info* type, const void*& address);
std::string MessageWithPeriod(const std::string& text);
bool CopyTextToClipboard(const std::string& text);

// --- automatic restart and close ----------------------------------------------

// The ring of the last ten exception times (seconds), newest first; 0 empty.
void RecordExceptionTime(int64_t seconds);
void ClearExceptionTimes();
bool AutoButtonDue(int32_t value);

// --- text variables ----------------------------------------------------------

// Expands %appname%, %modname%, %appversion%, %modversion%, %exceptClass%,
// %exceptMsg%, %bugReport%, %LF%, %date%, %time%, %datetime%, %userappdata%
// and %commonappdata% (any letter case) in one pass over the text: values put
// in are never expanded again.
void ExpandTextVariables(HMODULE module, std::string& text, const std::string& exceptClass,
                         const std::string& bugReport, const std::string& exceptMessage);

}  // namespace crashreport

namespace crashreport {

// The process-wide thread-name buffer ("vedUdivezThreadNameBuf$<pid>"): made
// by the first user, counted, and closed with the last. False when it cannot
// be created or mapped.
bool OpenThreadNameBuffer();
void CloseThreadNameBuffer();
// The same, telling how: made here, joined (made by another module, or
// opened once more), or which step failed (GetLastError says why).
enum TNameBufferOpen : uint8_t { nbCreated, nbJoined, nbCreateFailed, nbMapFailed };
TNameBufferOpen JoinThreadNameBuffer();
// The thread of the list's oldest entry (the earliest registered), 0 for an
// empty list or no buffer.
uint32_t EarliestThreadEntry();
// The buffer's watchdog mutex (one freeze watchdog per process), or nullptr.
HANDLE WatchdogMutex();

}  // namespace crashreport
