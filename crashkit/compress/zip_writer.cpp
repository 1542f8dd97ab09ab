// ZIP archives of report attachments: deflated entries, UTF-8 names, no ZIP64.
#include <cstring>
#include <memory>

#include "compression.h"

namespace crashkit {
namespace {

// Writes a ZIP archive in one pass. PackFile reads each input file whole and deflates it in
// memory. Its local header, name and data are written at once, while its central-directory record
// waits in a CentralEntry until every file is done. WriteArchive then appends the central
// directory and the end record, taking every offset from the running position that WriteAll
// advances. WriteZipFile opens the archive, runs WriteArchive and deletes the file when that
// fails, so no partial archive is left behind.
constexpr uint16_t kVersion = 20;
constexpr uint16_t kFlagUtf8Names = 0x0800;
constexpr uint16_t kMethodDeflate = 8;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralEntrySize = 46;
constexpr size_t kEndRecordSize = 22;

// Little-endian, as every ZIP field is stored: Put16(p, 0x1234) writes 0x34 then 0x12.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 46-byte central record is built while its entry is written and is held here with its name,
// because the central directory can only follow the last entry's data.
struct CentralEntry {
  uint8_t record[kCentralEntrySize] = {};
  std::string name;
};

// Owns a Windows handle and closes it once; Close may be called again, since it resets the handle
// to INVALID_HANDLE_VALUE.
class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  void Close() {
    if (valid()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

// position counts the bytes written to the archive so far and is what the headers store as
// offsets; it grows only after a complete write. A zero size writes nothing and succeeds.
bool WriteAll(HANDLE h, const void* data, size_t size, uint32_t& position) {
  DWORD written = 0;
  if (size && (!WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr) || written != size))
    return false;
  position += static_cast<uint32_t>(size);
  return true;
}

// Only backslashes separate folders here: "C:\logs\a.txt" gives "a.txt".
std::wstring BaseName(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The name goes through the ANSI code page (characters it lacks become its
// replacement character) and is then stored as UTF-8.
std::string StoredName(const std::wstring& name) {
  if (name.empty()) return {};
  const int ansiLength = WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0,
                                             nullptr, nullptr);
  std::string ansi(ansiLength, '\0');
  WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), ansi.data(), ansiLength, nullptr,
                      nullptr);
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, ansi.data(), ansiLength, nullptr, 0);
  std::wstring wide(wideLength, L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), ansiLength, wide.data(), wideLength);
  const int utf8Length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string utf8(utf8Length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr, nullptr);
  return utf8;
}

struct PackedFile {
  std::string compressed;
  uint32_t crc = 0, size = 0;
  uint16_t dosDate = 0, dosTime = 0;
  uint32_t attributes = 0;
};

// Reads and deflates one input file; false leaves the file out.
bool PackFile(const std::wstring& path, PackedFile& packed) {
  File in(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) return false;
  LARGE_INTEGER size;
  // Sizes are 32-bit in this archive format; a larger file cannot be stored.
  if (!GetFileSizeEx(in.get(), &size) || size.QuadPart > 0x7FFFFFF0) return false;
  const uint32_t length = static_cast<uint32_t>(size.QuadPart);
  try {
    std::string data(length, '\0');
    DWORD got = 0;
    if (length && (!ReadFile(in.get(), data.data(), length, &got, nullptr) || got != length)) return false;
    // Leaves room for deflate output larger than its input: a 1000-byte file gets 1000 + 100 + 64
    // = 1164 bytes.
    std::string out(static_cast<size_t>(length) + length / 10 + 64, '\0');
    const int32_t compressed = DeflateBuffer(data.data(), out.data(), static_cast<int32_t>(length),
                                             static_cast<int32_t>(out.size()));
    // A failed or non-positive result drops the file rather than storing it uncompressed.
    if (compressed <= 0) return false;
    out.resize(compressed);
    packed.compressed = std::move(out);
    // The CRC is taken over the uncompressed data.
    packed.crc = Crc32Of(data.data(), data.size());
    packed.size = length;
  } catch (...) {
    return false;
  }
  FILETIME written{}, local{};
  WORD date = 0, time = 0;
  // When the time cannot be read or converted, the stored date and time stay 0.
  if (GetFileTime(in.get(), nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local))
    FileTimeToDosDateTime(&local, &date, &time);
  packed.dosDate = date;
  packed.dosTime = time;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A file whose attributes cannot be read is stored with attributes 0.
  packed.attributes = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
  return true;
}

bool WriteArchive(HANDLE archive, const std::vector<std::wstring>& files, int lastIndex,
                  const std::vector<std::wstring>& storedNames) {
  std::vector<CentralEntry> entries;
  entries.reserve(lastIndex + 1);
  uint32_t position = 0;
  // Indexes past lastIndex or past the end of files are ignored. A file that PackFile rejects is
  // skipped, but a failed write or a reached size limit fails the whole archive.
  for (int i = 0; i <= lastIndex && i < static_cast<int>(files.size()); ++i) {
    // A stored name at the same index replaces the file's base name.
    const std::wstring& chosen = i < static_cast<int>(storedNames.size()) ? storedNames[i] : BaseName(files[i]);
    PackedFile packed;
    if (!PackFile(files[i], packed)) continue;
    const std::string name = StoredName(chosen);
    // Entry count, sizes and offsets are 16 and 32 bits wide in the format.
    if (entries.size() >= 0xFFFF || name.size() > 0xFFFF ||
        uint64_t{position} + kLocalHeaderSize + name.size() + packed.compressed.size() > 0xFFFFFFF0u)
      return false;

    CentralEntry entry;
    entry.name = name;
    uint8_t* r = entry.record;
    // Central record layout: signature, versions made by and needed, flags, method, time, date,
    // CRC, compressed and uncompressed sizes and name length. The extra, comment, disk and
    // internal-attribute fields that follow stay 0.
    Put32(r + 0, 0x02014B50);
    Put16(r + 4, kVersion);
    Put16(r + 6, kVersion);
    Put16(r + 8, kFlagUtf8Names);
    Put16(r + 10, kMethodDeflate);
    Put16(r + 12, packed.dosTime);
    Put16(r + 14, packed.dosDate);
    Put32(r + 16, packed.crc);
    Put32(r + 20, static_cast<uint32_t>(packed.compressed.size()));
    Put32(r + 24, packed.size);
    Put16(r + 28, static_cast<uint16_t>(name.size()));
    Put16(r + 30, 0);  // extra field
    Put16(r + 32, 0);  // comment
    Put16(r + 34, 0);  // disk
    Put16(r + 36, 0);  // internal attributes
    // The Windows attribute bits go in as they are. Offset 42 takes the current position, which is
    // where this entry's local header is about to be written.
    Put32(r + 38, packed.attributes);
    Put32(r + 42, position);

    uint8_t local[kLocalHeaderSize];
    Put32(local, 0x04034B50);
    // Bytes 6 to 31 of the central record (version needed through extra-field length) have the
    // layout of bytes 4 to 29 of the local header, so one copy fills the local header after its
    // signature.
    std::memcpy(local + 4, r + 6, 26);
    if (!WriteAll(archive, local, sizeof local, position) || !WriteAll(archive, name.data(), name.size(), position) ||
        !WriteAll(archive, packed.compressed.data(), packed.compressed.size(), position))
      return false;
    entries.push_back(std::move(entry));
  }
  // An archive that would hold no entry counts as a failure.
  if (entries.empty()) return false;

  // The directory starts right after the last entry's data, and its size is how far position
  // advances while it is written.
  const uint32_t directoryOffset = position;
  for (const CentralEntry& e : entries)
    if (!WriteAll(archive, e.record, sizeof e.record, position) ||
        !WriteAll(archive, e.name.data(), e.name.size(), position))
      return false;
  // Disk numbers and comment length stay zero; the entry count is written twice, once for this
  // disk and once in total.
  uint8_t end[kEndRecordSize] = {};
  Put32(end, 0x06054B50);
  Put16(end + 8, static_cast<uint16_t>(entries.size()));
  Put16(end + 10, static_cast<uint16_t>(entries.size()));
  Put32(end + 12, position - directoryOffset);
  Put32(end + 16, directoryOffset);
  return WriteAll(archive, end, sizeof end, position);
}

}  // namespace

bool WriteZipFile(const std::wstring& archivePath, const std::vector<std::wstring>& files, int lastIndex,
                  const std::vector<std::wstring>& storedNames) {
  bool ok = false;
  {
    // Share mode 0 keeps others from opening the archive while it is written, and CREATE_ALWAYS
    // truncates an existing file.
    File archive(CreateFileW(archivePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    if (!archive.valid()) return false;
    // An exception thrown while writing counts as failure and still leads to the deletion below.
    try {
      ok = WriteArchive(archive.get(), files, lastIndex, storedNames);
    } catch (...) {
      ok = false;
    }
  }
  // The handle closes when the block above ends, before this deletion, so the partly written file
  // can be removed.
  if (!ok) DeleteFileW(archivePath.c_str());
  return ok;
}

}  // namespace crashkit
