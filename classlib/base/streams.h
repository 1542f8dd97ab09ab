// Byte streams: the abstract TStream, handles and files, memory, strings and
// resources. Read returns the count actually read (0 at the end); ReadBuffer
// and WriteBuffer raise EReadError "Stream read error" / EWriteError
// "Stream write error" when short.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/base/exceptions.h"
#include "classlib/base/object.h"

namespace classlib {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };
// The older names of the origins.
constexpr TSeekOrigin soFromBeginning = soBeginning, soFromCurrent = soCurrent, soFromEnd = soEnd;

class TStream : public TObject {
  DECLARE_CLASS(TStream, TObject)
 public:
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  virtual int64_t Size();
  // Sets the size; truncates (or extends) the data. Position is kept
  // unless past the new end, where it moves to the end.
  virtual void SetSize(int64_t size);

  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source (0: the whole source from its start).
  // Returns the count copied.
  int64_t CopyFrom(TStream* source, int64_t count);
};

// A stream over a Win32 file handle, which the stream does not close.
class THandleStream : public TStream {
  DECLARE_CLASS(THandleStream, TStream)
 public:
  explicit THandleStream(void* handle) : handle_(handle) {}
  void* Handle() const { return handle_; }
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;

 protected:
  void* handle_;
};

// File open modes (combine one access mode with one share mode), or fmCreate.
constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// A file stream. Errors: EFCreateError 'Cannot create file "<full path>".
// <system text>' and EFOpenError 'Cannot open file "<full path>". <system text>'.
class TFileStream : public THandleStream {
  DECLARE_CLASS(TFileStream, THandleStream)
 public:
  TFileStream(const std::string& fileName, uint16_t mode);
  TFileStream(const std::wstring& fileName, uint16_t mode);
  ~TFileStream() override;
  const std::wstring& FileName() const { return fileName_; }

 private:
  void Open(const std::wstring& name, const std::string& displayName, uint16_t mode);
  std::wstring fileName_;
};

// A growable block of memory.
class TMemoryStream : public TStream {
  DECLARE_CLASS(TMemoryStream, TStream)
 public:
  TMemoryStream() = default;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return int64_t(data_.size()); }
  void SetSize(int64_t size) override;
  void Clear();
  const uint8_t* Memory() const { return data_.data(); }
  uint8_t* Memory() { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const std::wstring& fileName);
  void SaveToStream(TStream* stream);
  void SaveToFile(const std::wstring& fileName);

 protected:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// A stream over an 8-bit string.
class TStringStream : public TStream {
  DECLARE_CLASS(TStringStream, TStream)
 public:
  explicit TStringStream(std::string data = {}) : data_(std::move(data)) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return int64_t(data_.size()); }
  void SetSize(int64_t size) override;
  const std::string& DataString() const { return data_; }
  // Reads count characters (fewer at the end) from the position.
  std::string ReadString(int32_t count);
  void WriteString(const std::string& text) { WriteBuffer(text.data(), int32_t(text.size())); }

 private:
  std::string data_;
  int64_t pos_ = 0;
};

// A read-only stream over a resource of a module. EResNotFound
// "Resource <name> not found" when missing.
class TResourceStream : public TStream {
  DECLARE_CLASS(TResourceStream, TStream)
 public:
  // type: a resource type id (RT_RCDATA = 10) or name; module nullptr = program.
  TResourceStream(void* module, const std::string& name, const wchar_t* type);
  TResourceStream(void* module, int id, const wchar_t* type);
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  const uint8_t* Memory() const { return data_; }

 private:
  void Load(void* module, const wchar_t* name, const wchar_t* type, const std::string& displayName);
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

// Resource type of RCDATA resources for TResourceStream.
inline const wchar_t* RT_RCDATA_W() { return reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(10)); }

}  // namespace classlib
