// Shared helpers of the network delivery's own files.
#pragma once
#include "vedNetwork.h"

namespace crashreport {

// Records why the current step failed ("" clears it).
void SetNetworkError(const std::string& why);
// "call failed: code text" with the last Winsock error.
std::string WsaFailure(const char* call);
// Waits up to seconds for data; false on a timeout or an error (with why).
bool WaitReadable(SOCKET s, int seconds);

// Opens a file for reading (others may still read and write it); its size in
// size. INVALID_HANDLE_VALUE with the reason recorded on failure.
HANDLE OpenSharedRead(const std::string& file, int64_t& size);
// Size of a file, or -1 when it cannot be read.
int64_t FileSizeOf(const std::string& path);
// The text without CR and LF, for header fields and command arguments.
std::string OneLine(std::string text);
bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix);

}  // namespace crashreport
