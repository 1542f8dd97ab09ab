// CRC-32, raw deflate between memory buffers and the CRC-guarded packed
// string: the part of the compression code that needs no operating system
// (the build-time map writer uses it too).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace crashkit {

// Updates a running CRC-32 (reflected IEEE polynomial) without the initial or
// final complement: start with 0xFFFFFFFF and complement the result.
uint32_t Crc32Add(uint32_t crc, const void* data, size_t length);
// The standard CRC-32 of a whole buffer (complements applied).
uint32_t Crc32Of(const void* data, size_t length);

// Memory to memory; the compressed length or 0.
int32_t DeflateBuffer(const void* source, void* dest, int32_t sourceLength, int32_t destCapacity);
// Memory to memory; destLength when exactly that many bytes came out, else 0.
int32_t InflateBuffer(const void* source, void* dest, int32_t sourceLength, int32_t destLength);

// A packed string: 4 bytes unpacked length, 4 unused, 4 bytes CRC-32 of the
// unpacked data, then the raw deflate body. Damage gives an empty result.
std::string UnpackGuardedString(const std::string& container);

// The container UnpackGuardedString reads: the unpacked length, 4 zero
// bytes, the CRC-32 of the data, then its raw deflate body. Empty when the
// data cannot be packed.
std::string PackGuardedString(const std::string& data);

}  // namespace crashkit
