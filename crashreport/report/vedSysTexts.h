// Value texts of the bug report's header that need more than one system
// call: administrator membership, the remote client, durations, system and
// language, up-times, processor, memory, resources and display mode.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace crashreport {

bool IsAdministrator();
std::string RemoteClientName();
// "1 day ", "1 hour 2 minutes ", "59 seconds "; "" for 0 or less.
std::string DurationText(int64_t seconds);
std::string OsVersionText();
std::string OsLanguageText();
std::string SystemUpTimeText();
// The start time recorded at start-up (GetTickCount-based milliseconds).
void RecordProgramStart();
std::string ProgramUpTimeText();
// Runs of blanks become one blank; trimmed.
std::string CollapseBlanks(std::string text);
std::string ProcessorName();
int ProcessorCount();
std::string MemoryText();
std::string ResourcesText9x();
std::string DisplayModeText();
void ProcessMemory(uint64_t& committed, uint64_t& largestFree);
std::string AllocatedMemoryText();

}  // namespace crashreport
