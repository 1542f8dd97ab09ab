// Value texts of the bug report's header that need more than one system
// call: administrator membership, the remote client, durations, system and
// language, up-times, processor, memory, resources and display mode.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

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
// The header item of the processors: ("processor", name) for one,
// ("processors", count + "x " + name) for more; empty without a name.
std::pair<std::string, std::string> ProcessorItem(const std::string& name, int count);
// The command line when it gives the program parameters, else empty.
std::string CommandLineText(const std::string& commandLine);
// The free space of the Windows drive and the executable's drive (each
// "(C:) size", letter 0 without a drive): one text when both are the
// same drive, else both.
std::string DriveSpacesText(const std::string& windows, char windowsLetter, const std::string& exe, char exeLetter);
std::string MemoryText();
std::string ResourcesText9x();
std::string DisplayModeText();
void ProcessMemory(uint64_t& committed, uint64_t& largestFree);
std::string AllocatedMemoryText();

}  // namespace crashreport
