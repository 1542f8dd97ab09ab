// An output being written, made known to the crash reporter: the running
// MP3 encoder and its temporary file, or the WAV's own temporary file held
// open by the job. When the reporter ends the program ("close application"
// or a restart), the encoder is ended (or the file let go of) and the
// temporary file removed first.
// The reporter is reached only through the registration it exports; a
// program without it simply has nobody to tell.
#pragma once
#include <windows.h>

#include <string>

class TEncoderCrashGuard {
 public:
  // Holds the encoder process (by id, 0 for none) and the file written,
  // with the program's own handle of it when it holds one open, until the
  // guard goes out of scope.
  TEncoderCrashGuard(const std::wstring& tempPath, DWORD encoderProcessId, HANDLE openFile = nullptr);
  ~TEncoderCrashGuard();
  TEncoderCrashGuard(const TEncoderCrashGuard&) = delete;
  TEncoderCrashGuard& operator=(const TEncoderCrashGuard&) = delete;
};

// Name of the reporter's export that registers an action handler, and the
// action codes of its close phase.
inline constexpr char kReporterRegisterActionExport[] = "vedUdivezRegisterActionHandler";
