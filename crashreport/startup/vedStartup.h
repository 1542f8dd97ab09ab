// Start-up and shutdown of the crash reporter: taking over from the instance
// that restarted the program, the program-file check, the header
// calibration, saving the reports left by processes ended from outside, and
// starting and stopping the reporter's buffers and threads.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace crashreport {

class IMESettings;

// Exit codes of a start that cannot go on.
constexpr UINT kCorruptFileExitCode = 3;    // the program file fails its checksum
constexpr UINT kInternalErrorExitCode = 4;  // the thread-name buffer cannot be made

// How long start-up waits for the instance that restarted the program to end.
constexpr DWORD kRestartWaitMs = 30000;

// The reporter's part of the program's start, first thing in main: the
// exception-object defaults, TakeOverRestart, EmptyTempFolder, InitReporter.
// Runs once; further calls only count. Answers InitReporter's result.
bool ReporterUnitInitialization();
// Its part of the program's end, after everything else: CloseReporter when
// the last start is matched.
void ReporterUnitFinalization();

// Starts the reporter of this module: the start time, the program-file
// check (CheckFileCrc), the calibration, the thread-name buffer and the
// main thread's id, then with Enabled the handler thread, the handler
// messages and, with CheckFreeze, the freeze watchdog; with AutoSave, the
// reports left by processes ended from outside are saved. True when the
// reporter is active (usable and enabled settings). A corrupt program file
// ends the process (kCorruptFileExitCode) or, for a library, throws
// crashkit::VedUdivezion; a thread-name buffer that cannot be made ends it
// after an internal-error box (kInternalErrorExitCode).
bool InitReporter();
// Undoes InitReporter in reverse.
void CloseReporter();

// Takes over the exception times of the instance that restarted this
// process (the "vedUdivezRestart$<pid>" hand-over), after waiting for that
// instance to end, at most kRestartWaitMs. False when there was no hand-over.
bool TakeOverRestart();

// Saves the report of each pending report file in the temporary folder whose
// process no longer runs (it was ended from outside while its box waited) as
// AutoSave saves a report: into the report file the settings name. A saved
// report's file is removed; one that cannot be read or saved stays, and the
// reporter's log says why. Pending files of running processes stay as they
// are.
void SaveLeftPendingReports(IMESettings* settings);

// Checks the module's file against the checksum in its PE header. True when
// checked and intact; false when the checksum is 0 or the file cannot be
// read (both count as intact). A corrupt file shows BitFaultMsg, then ends
// the process when the module is the executable, else throws
// crashkit::VedUdivezion with the message.
bool CheckProgramFile(HMODULE module);
// The 16-bit one's-complement sum of little-endian words (a final odd byte
// counts as a word of its own), carries folded back, starting from startSum.
uint16_t ImageChecksum(const void* data, size_t length, uint32_t startSum);
// The PE checksum of a whole file image: ImageChecksum without the header's
// checksum field, plus the length. False when it is no PE image.
bool PeFileChecksum(const void* data, size_t length, uint32_t& checksum, uint32_t& stored);

// Restores the header fields of the "VED"/"CALIBRATE" resource (exactly 20
// bytes: code offset, data offset, code, data and uninitialised-data sizes;
// the offset's top bit clear for the executable, set for a library). True
// when applied.
bool ApplyCalibration(HMODULE module);
// The executable, this module and every loaded ".bpl" module.
void ApplyCalibrationAll();
// The executable's base of code and of data count from these two.
void CalibrationCodeAnchor();
extern volatile uint32_t CalibrationDataAnchor;

}  // namespace crashreport
