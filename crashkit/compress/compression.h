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

#include "packing.h"

namespace crashkit {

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

// Packs files[0..lastIndex] into a new ZIP archive. Entry names come from
// storedNames where it has an element, else from the file's base name.
// Unreadable files are left out. True when an archive with at least one entry
// was written completely; after a failure no archive file is left.
bool WriteZipFile(const std::wstring& archivePath, const std::vector<std::wstring>& files, int lastIndex,
                  const std::vector<std::wstring>& storedNames);

}  // namespace crashkit
