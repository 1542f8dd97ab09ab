// The running MP3 encoder and its temporary file, made known to the crash
// reporter: when the reporter ends the program ("close application" or a
// restart), the encoder is ended and the temporary file removed first.
// The reporter is reached only through the registration it exports; a
// program without it simply has nobody to tell.
#pragma once
#include <windows.h>

#include <string>

class TEncoderCrashGuard {
 public:
  // Holds the encoder process (by id) and the file it writes until the
  // guard goes out of scope.
  TEncoderCrashGuard(const std::wstring& tempPath, DWORD encoderProcessId);
  ~TEncoderCrashGuard();
  TEncoderCrashGuard(const TEncoderCrashGuard&) = delete;
  TEncoderCrashGuard& operator=(const TEncoderCrashGuard&) = delete;
};

// Name of the reporter's export that registers an action handler, and the
// action codes of its close phase.
inline constexpr char kReporterRegisterActionExport[] = "vedUdivezRegisterActionHandler";
