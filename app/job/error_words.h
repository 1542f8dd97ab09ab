// What the error codes a job meets mean, in words for the log.
#pragma once
#include <windows.h>

#include <string>

// A system error code in words ("the drive is full" for 112); the
// system's own text for a code without words of ours; empty for 0.
std::wstring SystemErrorWords(DWORD code);
// " (Error code: 112, the drive is full)": the code and its words.
std::wstring SystemErrorSuffix(DWORD code);
// An audio library error code in words ("the file is not in a format the
// decoder reads" for 41); empty for 0 and codes without words. `holds` is
// what the library found in a file it does not read ("AC-3 audio"): the
// words then name it and the formats that are read.
std::wstring BassErrorWords(int code, const std::wstring& holds = {});
// "(Error code: 41, the file is not in a format the decoder reads)".
std::wstring BassErrorText(int code, const std::wstring& holds = {});
// Whether the name part of a path is one of the names Windows keeps for
// its devices (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9), with or without
// an extension: no file can be written under such a name.
bool IsDeviceName(const std::wstring& path);
// Seconds with two decimals: "353.00 s".
std::wstring SecondsText(double seconds);
