// Reports that no exception asked for: the program's report on request, the
// export another process runs to fetch it, and handing a call-stack line to
// a listening development environment.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace crashreport {

// The complete report of the running program: every thread listed, no
// exception, no please-wait window.
void BugReportNow(std::string& report);

// While set, the reporter's own service threads (the handler thread and the
// freeze watchdog) are listed in reports too.
extern std::atomic<bool> ListOwnThreads;

// Sends the line ("vedUdivezIdeJumpCommand", wParam = this process's id,
// lParam = the text's address) to the message window of a running
// development environment ("TAppBuilder"); nothing when there is none.
void JumpToSourceLine(const std::string& line);

}  // namespace crashreport

// The program's export: another process runs it with CreateRemoteThread.
// With size 0 the report goes to the clipboard; otherwise it is written,
// zero-terminated and cut to fit both size and the section, into the
// section "Global\zidEdavoRazuvivMap" (or "zidEdavoRazuvivMap") that the
// caller made. Always 0. Exported by this plain name (stdcall, no
// decoration; see vedReportNow.cpp).
extern "C" DWORD WINAPI zidEdavoRazuviv(DWORD size);
