// Raw deflate between memory and files, CRC-32, CRC-guarded packed strings and
// the ZIP writer used for report attachments.
//
// Every compressed body is a raw deflate stream (no zlib or gzip wrapper),
// made with zlib's fast level-2 configuration and a 32 KiB window.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace crashkit {

// Updates a running CRC-32 (reflected IEEE polynomial) without the initial or
// final complement: start with 0xFFFFFFFF and complement the result.
uint32_t Crc32Add(uint32_t crc, const void* data, size_t length);
// The standard CRC-32 of a whole buffer (complements applied).
uint32_t Crc32Of(const void* data, size_t length);

// Each side of a transfer is a memory buffer, or a file handle (a null or
// INVALID_HANDLE_VALUE handle means "memory") processed in windows of at most
// 1 MiB, either through views of the given file mapping or, without a
// mapping, through one reused buffer.
//
// DeflateData compresses sourceLength bytes into the destination region that
// starts destStart bytes into the destination and holds destLength bytes. It
// returns the number of compressed bytes, or 0 on failure (including output
// that fills the region completely). With crc it also gives the CRC-32 of the
// source bytes.
uint64_t DeflateData(HANDLE sourceFile, HANDLE destFile, HANDLE sourceMapping, HANDLE destMapping,
                     uint32_t destStart, const void* source, void* dest, uint64_t sourceLength,
                     uint64_t destLength, uint32_t* crc = nullptr);
// InflateData reads sourceLength compressed bytes starting sourceStart bytes
// into the source and must produce exactly destLength bytes; it returns
// destLength on success, else 0. The whole source must be used and the stream
// must end. With crc it also gives the CRC-32 of the produced bytes.
uint64_t InflateData(HANDLE sourceFile, HANDLE destFile, HANDLE sourceMapping, HANDLE destMapping,
                     uint32_t sourceStart, const void* source, void* dest, uint64_t sourceLength,
                     uint64_t destLength, uint32_t* crc = nullptr);

// Memory to memory; the compressed length or 0.
int32_t DeflateBuffer(const void* source, void* dest, int32_t sourceLength, int32_t destCapacity);
// Memory to memory; destLength when exactly that many bytes came out, else 0.
int32_t InflateBuffer(const void* source, void* dest, int32_t sourceLength, int32_t destLength);

// A packed string: 4 bytes unpacked length, 4 unused, 4 bytes CRC-32 of the
// unpacked data, then the raw deflate body. Damage gives an empty result.
std::string UnpackGuardedString(const std::string& container);

// Packs files[0..lastIndex] into a new ZIP archive. Entry names come from
// storedNames where it has an element, else from the file's base name.
// Unreadable files are left out. True when an archive with at least one entry
// was written completely; after a failure no archive file is left.
bool WriteZipFile(const std::wstring& archivePath, const std::vector<std::wstring>& files, int lastIndex,
                  const std::vector<std::wstring>& storedNames);

}  // namespace crashkit
