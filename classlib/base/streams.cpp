/*
 * Implements the stream classes. TStream's Size, ReadBuffer, WriteBuffer and CopyFrom are built on
 * the virtual Read, Write and Seek. THandleStream moves bytes through a Windows file handle, and
 * TFileStream opens that handle by name and mode, raising errors that carry the full path and the
 * system message. Memory, string and resource streams each keep a byte block and a position, and
 * share the ReadBlock, WriteBlock and SeekBlock helpers. Read and Write return short counts
 * instead of throwing; ReadBuffer and WriteBuffer turn any short transfer into an exception.
 */
#include "classlib/base/streams.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "classlib/base/sysutils.h"

namespace classlib {

// ---------------------------------------------------------------------------
// TStream

int64_t TStream::Size() {
  // Seeking to the end gives the size, and the old position is then restored. At position 10 in a
  // 100-byte stream, this returns 100 and leaves the position at 10.
  int64_t pos = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A negative count always throws, while zero succeeds without calling Read.
  if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count < 0 || (count != 0 && Write(buffer, count) != count)) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream* source, int64_t count) {
  // A count of 0 means the whole source from its start, not nothing.
  if (count == 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  int64_t total = count;
  // The buffer holds at most 0xF000 + 1 = 61441 bytes; for count 100 it is 101 bytes.
  std::vector<uint8_t> buffer(size_t(std::min<int64_t>(count, 0xF000)) + 1);
  while (count > 0) {
    // With count 100000, the chunks are 61441 and then 38559 bytes.
    int32_t n = int32_t(std::min<int64_t>(count, int64_t(buffer.size())));
    source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    count -= n;
  }
  return total;
}

// ---------------------------------------------------------------------------
// THandleStream

int32_t THandleStream::Read(void* buffer, int32_t count) {
  DWORD done = 0;
  // Failure and non-positive counts both report 0 bytes, and ReadBuffer turns that into
  // EReadError.
  if (count <= 0 || !ReadFile(handle_, buffer, DWORD(count), &done, nullptr)) return 0;
  return int32_t(done);
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  DWORD done = 0;
  if (count <= 0 || !WriteFile(handle_, buffer, DWORD(count), &done, nullptr)) return 0;
  return int32_t(done);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  LARGE_INTEGER to, result;
  to.QuadPart = offset;
  // TSeekOrigin is passed straight through as the Windows move method. On failure the result is -1
  // rather than an exception.
  if (!SetFilePointerEx(handle_, to, &result, DWORD(origin))) return -1;
  return result.QuadPart;
}

void THandleStream::SetSize(int64_t size) {
  // The file is cut or extended by moving the pointer to size and calling SetEndOfFile. The old
  // position is restored only if it lies inside the new size; with position 50 and size 20, the
  // position ends at 20.
  int64_t pos = Position();
  Seek(size, soBeginning);
  if (!SetEndOfFile(handle_)) RaiseLastOSError();
  if (pos < size) Seek(pos, soBeginning);
}

// ---------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : THandleStream(INVALID_HANDLE_VALUE) {
  // The name is widened for CreateFileW.
  Open(AnsiToWide(fileName), fileName, mode);
}

TFileStream::TFileStream(const std::wstring& fileName, uint16_t mode) : THandleStream(INVALID_HANDLE_VALUE) {
  Open(fileName, WideToAnsi(fileName), mode);
}

namespace {
// "Cannot open file "<full path>". <system text>"
std::string FileErrorText(const char* what, const std::wstring& name, DWORD code) {
  wchar_t full[MAX_PATH * 2];
  // On success n is the path length; if the buffer is too small, n is the size needed. In that
  // case, or on failure, the name is shown as given.
  DWORD n = GetFullPathNameW(name.c_str(), MAX_PATH * 2, full, nullptr);
  std::wstring path = n > 0 && n < MAX_PATH * 2 ? std::wstring(full, n) : name;
  return std::string(what) + " \"" + WideToAnsi(path) + "\". " + SysErrorMessage(code);
}
}  // namespace

void TFileStream::Open(const std::wstring& name, const std::string& displayName, uint16_t mode) {
  fileName_ = name;
  (void)displayName;
  static const DWORD kAccess[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  static const DWORD kShare[5] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
  if (mode == fmCreate) {
    // fmCreate creates or truncates the file, always with read/write access and no sharing.
    handle_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE)
      throw EFCreateError(FileErrorText("Cannot create file", name, GetLastError()));
    return;
  }
  // The low two bits pick the access and bits 4 to 7 the sharing. Mode 0x22 gives access 2 (read
  // and write) and share 2 (FILE_SHARE_READ).
  unsigned access = mode & 3, share = (mode & 0xF0) >> 4;
  // Values outside the tables are rejected before they are used as indexes.
  if (access > 2 || share > 4) throw EFOpenError(FileErrorText("Cannot open file", name, ERROR_INVALID_PARAMETER));
  handle_ = CreateFileW(name.c_str(), kAccess[access], kShare[share], nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  if (handle_ == INVALID_HANDLE_VALUE)
    throw EFOpenError(FileErrorText("Cannot open file", name, GetLastError()));
}

TFileStream::~TFileStream() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

// ---------------------------------------------------------------------------
// Streams over a block of memory (memory, string and resource streams) share
// their reading, writing and seeking. The position may stand anywhere;
// reading there or past the end gives 0 bytes.

namespace {
int32_t ReadBlock(const void* data, int64_t size, int64_t& pos, void* buffer, int32_t count) {
  // A negative position, or one at or past the end, reads nothing.
  if (count <= 0 || pos < 0 || pos >= size) return 0;
  // With size 10, position 8 and count 5, two bytes are copied and the position becomes 10.
  int32_t n = int32_t(std::min<int64_t>(count, size - pos));
  std::memcpy(buffer, static_cast<const uint8_t*>(data) + pos, size_t(n));
  pos += n;
  return n;
}

// Writing past the end grows the block.
template <class Bytes>
int32_t WriteBlock(Bytes& data, int64_t& pos, const void* buffer, int32_t count) {
  if (count <= 0 || pos < 0) return 0;
  // Resizing zero-fills any gap. Writing 2 bytes at position 6 of a 4-byte block leaves bytes 4
  // and 5 as zero and the size at 8.
  size_t end = size_t(pos) + size_t(count);
  if (end > data.size()) data.resize(end);
  std::memcpy(data.data() + pos, buffer, size_t(count));
  pos = int64_t(end);
  return count;
}

int64_t SeekBlock(int64_t size, int64_t& pos, int64_t offset, TSeekOrigin origin) {
  // There is no bounds check; ReadBlock and WriteBlock deal with a negative position or one past
  // the end.
  switch (origin) {
    case soBeginning: pos = offset; break;
    case soCurrent: pos += offset; break;
    case soEnd: pos = size + offset; break;
  }
  return pos;
}
}  // namespace

// ---------------------------------------------------------------------------
// TMemoryStream

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  return ReadBlock(data_.data(), int64_t(data_.size()), pos_, buffer, count);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) { return WriteBlock(data_, pos_, buffer, count); }

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  return SeekBlock(int64_t(data_.size()), pos_, offset, origin);
}

void TMemoryStream::SetSize(int64_t size) {
  // A negative size becomes empty, and the position is pulled back to the new end if it lay beyond
  // it.
  if (size < 0) size = 0;
  data_.resize(size_t(size));
  if (pos_ > size) pos_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  // Unlike SetSize(0), this also releases the capacity.
  data_.shrink_to_fit();
  pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  // The whole source is read from its start, whatever its position, and this stream's position is
  // reset to 0.
  stream->SetPosition(0);
  int64_t n = stream->Size();
  SetSize(n);
  if (n) stream->ReadBuffer(data_.data(), int32_t(n));
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::wstring& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

void TMemoryStream::SaveToStream(TStream* stream) {
  // All bytes are written regardless of this stream's position, which stays unchanged.
  if (!data_.empty()) stream->WriteBuffer(data_.data(), int32_t(data_.size()));
}

void TMemoryStream::SaveToFile(const std::wstring& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(&f);
}

// ---------------------------------------------------------------------------
// TStringStream

int32_t TStringStream::Read(void* buffer, int32_t count) {
  return ReadBlock(data_.data(), int64_t(data_.size()), pos_, buffer, count);
}

int32_t TStringStream::Write(const void* buffer, int32_t count) { return WriteBlock(data_, pos_, buffer, count); }

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin) {
  return SeekBlock(int64_t(data_.size()), pos_, offset, origin);
}

void TStringStream::SetSize(int64_t size) {
  // A negative size becomes empty, and the position is pulled back only when it lies beyond the
  // new size.
  data_.resize(size_t(std::max<int64_t>(size, 0)));
  if (pos_ > size) pos_ = size;
}

std::string TStringStream::ReadString(int32_t count) {
  // The buffer is sized to the request and then trimmed to what was read, so asking for 10 bytes
  // with 3 left gives a 3-character string.
  std::string out(size_t(std::max(count, 0)), '\0');
  out.resize(size_t(Read(out.data(), count)));
  return out;
}

// ---------------------------------------------------------------------------
// TResourceStream

TResourceStream::TResourceStream(void* module, const std::string& name, const wchar_t* type) {
  std::wstring w = AnsiToWide(name);
  Load(module, w.c_str(), type, name);
}

TResourceStream::TResourceStream(void* module, int id, const wchar_t* type) {
  Load(module, MAKEINTRESOURCEW(id), type, std::to_string(id));
}

void TResourceStream::Load(void* module, const wchar_t* name, const wchar_t* type, const std::string& displayName) {
  // A null module means the module of the running executable.
  HMODULE m = module ? static_cast<HMODULE>(module) : GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(m, name, type);
  if (!info) throw EResNotFound("Resource " + displayName + " not found");
  HGLOBAL block = LoadResource(m, info);
  if (!block) throw EResNotFound("Resource " + displayName + " not found");
  // The stream reads the resource in place in the loaded module without copying it, and it cannot
  // grow.
  data_ = static_cast<const uint8_t*>(LockResource(block));
  size_ = SizeofResource(m, info);
}

int32_t TResourceStream::Read(void* buffer, int32_t count) { return ReadBlock(data_, size_, pos_, buffer, count); }

// Any write throws, so WriteBuffer on this stream raises EStreamError rather than EWriteError.
int32_t TResourceStream::Write(const void*, int32_t) { throw EStreamError("Can't write to a read-only resource stream"); }

int64_t TResourceStream::Seek(int64_t offset, TSeekOrigin origin) {
  return SeekBlock(size_, pos_, offset, origin);
}

}  // namespace classlib
