// The debug information formats a TMapFile is filled from, and the writer of
// the packed form. Everything here works on bytes in memory and needs no
// operating system; finding the bytes (module resources, files beside the
// module, the image's debug directory) is map_file.cpp's job.
//
// Readers never read past the data they are given: every count, offset,
// size and name index is checked against its block, and a short read fails
// the reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "debug_map.h"

namespace crashkit {

// --- a growable byte stream ---------------------------------------------

// Memory grows in steps of 8192 bytes; reads beyond the size return fewer
// bytes than asked for.
class TMiniStream {
 public:
  TMiniStream() = default;
  explicit TMiniStream(const std::string& bytes);
  size_t Read(void* out, size_t count);
  void Write(const void* data, size_t count);
  size_t Size() const { return size_; }
  size_t Position() const { return position_; }
  size_t Remaining() const { return size_ - position_; }
  size_t Capacity() const { return memory_.size(); }
  std::string Bytes() const { return std::string(reinterpret_cast<const char*>(memory_.data()), size_); }

  // Whole values or nothing: false on a short read.
  bool ReadByte(uint8_t& value);
  bool ReadU32(uint32_t& value);
  // One byte -127..127; the byte 0x80 announces a 32-bit value.
  bool ReadPackedInt(int32_t& value);
  // A length byte and that many bytes.
  bool ReadPackedText(std::string& text);
  void WriteByte(uint8_t value) { Write(&value, 1); }
  void WriteU32(uint32_t value);
  void WritePackedInt(int32_t value);
  // Texts longer than 255 bytes are cut.
  void WritePackedText(const std::string& text);

 private:
  std::vector<uint8_t> memory_;
  size_t size_ = 0, position_ = 0;
};

// --- packed form ---------------------------------------------------------

// The data starts with this text (kPackedSignatureLength bytes).
extern const char kPackedSignature[];
constexpr size_t kPackedSignatureLength = 12;
constexpr uint32_t kPackedVersion = 3;
constexpr uint32_t kPackedMinimalFlag = 1;  // flags bit 0

struct TPackedHeader {
  uint32_t TotalLength = 0;  // of the whole data
  uint32_t BodyLength = 0;
  uint32_t Version = 0;
  uint32_t Check1 = 0;  // CRC-32 of the unpacked body
  uint32_t Check2 = 0;  // TimeDateStamp of the image the map describes
  uint32_t Flags = 0;
  size_t BodyOffset = 0;
  bool Minimal() const { return (Flags & kPackedMinimalFlag) != 0; }
};

// Accepts the signature, version 2 or 3 and data that holds the whole header
// and body. Version 2 data has no check values and no flags.
bool ReadPackedHeader(const std::string& data, TPackedHeader& header);
// "$" 8 hex digits (total length) ", $" 8 (first check) ", $" 8 (second check).
std::string MinimalInfoText(const TPackedHeader& header);
constexpr size_t kMinimalInfoLength = 31;
// The key the body is enciphered with, derived from the body length.
std::string DeriveDebugInfoKey(uint32_t bodyLength);
// Deciphers and unpacks the body; empty when it is damaged or its CRC-32
// differs from the first check value (version 3).
std::string UnpackPackedBody(const std::string& data, const TPackedHeader& header);
// Reads the segment, public and line tables and the optional entry point of
// an unpacked body into the target; false on any short read.
bool ReadPackedTables(const std::string& body, bool minimal, TMapFile& target);
// The 31-character text stored in the crash reporter's settings stream as
// \x0C "MinDebugInfo" \x0C, its 32-bit length 31, then the text.
bool FindMinDebugInfoSetting(const std::string& settings, std::string& text);

// What the writer stores; addresses relative to the base of code.
struct TPackedSegment {
  uint32_t Start = 0;
  uint32_t Length = 0;
  std::string UnitName;
  uint8_t HasLines = 0;
};
struct TPackedPublic {
  std::string Name;
  uint32_t Address = 0;
};
struct TPackedLine {
  int32_t Line = 0;
  uint32_t Address = 0;
};
struct TPackedDebugInfo {
  std::vector<TPackedSegment> Segments;
  std::vector<TPackedPublic> Publics;
  std::vector<TPackedLine> Lines;
  bool HasEntryPoint = false;
  uint32_t EntryPoint = 0;
};
// Version 3 data with the CRC-32 of the unpacked body and the image's
// TimeDateStamp as check values; minimal leaves out unit and public names.
// Empty when the body cannot be packed.
std::string WritePackedDebugInfo(const TPackedDebugInfo& info, uint32_t timeDateStamp, bool minimal);

// --- text map (".map") -----------------------------------------------------

// Fills in whatever it recognises.
void ParseMapText(const std::string& text, TMapFile& target);

// --- .jdbg -------------------------------------------------------------------

// True when the signature, version, size and checksum were accepted and the
// tables were read to their ends.
bool ReadJdbgData(const std::string& data, TMapFile& target);

// --- TD32 --------------------------------------------------------------------

// Reads a TD32 block ("FB09" or "FB0A" and its subsection directories).
bool ReadTd32Block(const std::string& block, TMapFile& target);

// --- finding the bytes (Windows, map_file.cpp) ------------------------------

// True when the data was imported and the target is valid. Minimal data
// takes the tables of the matching ".ved" file beside the module when the
// module's settings name one.
bool ImportPackedDebugInfo(const std::string& data, TMapFile& target);
// The module's resource VED/EXCEPT.
bool LoadDebugInfoResource(TMapFile& target);
bool ReadJdbgFile(const std::string& fileName, TMapFile& target);
// From the image's debug directory in memory, else from a ".tds" file beside
// the module (unless it is older than the ".map" there) or the module file.
bool ReadTd32Info(TMapFile& target);

}  // namespace crashkit
