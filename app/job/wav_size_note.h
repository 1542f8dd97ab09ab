// A WAV file's header states its sizes in 32 bits: a longer file keeps the
// format with 0xFFFFFFFF in the fields that cannot hold its size, and the
// log says what that means for the one who plays it.
#pragma once
#include <cstdint>
#include <string>

// The log line for a WAV file of fileSize bytes written to path, whose audio
// runs at bytesPerSecond; empty when both size fields hold the true sizes.
std::wstring OversizeWavNote(const std::wstring& path, uint64_t fileSize, uint32_t bytesPerSecond);
