// The packed debug information: a header, then an enciphered, deflated body
// of segment, public and line tables. Reader and writer.
#include <algorithm>
#include <cstring>

#include "byte_block.h"
#include "debug_formats.h"
#include "cipher/cipher.h"
#include "compress/packing.h"
#include "text/string_routines.h"

namespace crashkit {

// Serialises segment, public and line tables into a compact little-endian stream, deflates and
// enciphers it, and puts a signed header in front; the reader reverses each step.
// WritePackedDebugInfo builds the body with TMiniStream, packs it with PackGuardedString and
// enciphers it with a key derived from the packed length, so DeriveDebugInfoKey must see the same
// length on both sides. ReadPackedHeader checks the header and locates the body, UnpackPackedBody
// deciphers and unpacks it and, for version 3, checks its CRC, and ReadPackedTables turns the
// result into TMapFile entries. Tables always come in the order segments, publics, lines, then an
// optional entry point.
const char kPackedSignature[] = "zorIzeZora\x1A\x03";
// The terminating NUL is the only byte beyond kPackedSignatureLength, so the signature that is
// compared and written leaves it out.
static_assert(sizeof kPackedSignature == kPackedSignatureLength + 1);

namespace {

// Writes grow the buffer in multiples of this, so most small writes do not reallocate.
constexpr size_t kStreamStep = 8192;
// Version 3 header: the signature, then five 32-bit fields (body length, version, CRC, time stamp,
// flags) and one zero byte, which is 21 bytes.
constexpr size_t kHeaderV3 = kPackedSignatureLength + 21;
// In version 2 the body starts 9 bytes after the signature, and only the body length and version
// fields are read.
constexpr size_t kHeaderV2 = kPackedSignatureLength + 9;

// The base text of the body key, put together at run time.
std::string KeyBase() {
  std::string base;
  for (const char c : {'q', 'U', 'v', 'o', 'Z', 'e'}) base += c;
  return base;
}

}  // namespace

// --- TMiniStream -------------------------------------------------------------

TMiniStream::TMiniStream(const std::string& bytes) {
  // Writing leaves position_ at the end, so it is rewound to let the bytes be read from the start.
  Write(bytes.data(), bytes.size());
  position_ = 0;
}

size_t TMiniStream::Read(void* out, size_t count) {
  // Reads are clamped to what remains; callers compare the result with count to detect a short
  // read.
  const size_t n = std::min(count, Remaining());
  if (n != 0) std::memcpy(out, memory_.data() + position_, n);
  position_ += n;
  return n;
}

void TMiniStream::Write(const void* data, size_t count) {
  if (count == 0) return;
  const size_t end = position_ + count;
  // Capacity is rounded up to the next multiple of kStreamStep: writing 10 bytes at position 8190
  // needs 8200 and resizes to 16384. size_ tracks the logical end apart from memory_.size().
  if (end > memory_.size()) memory_.resize((end + kStreamStep - 1) / kStreamStep * kStreamStep);
  std::memcpy(memory_.data() + position_, data, count);
  position_ = end;
  // size_ only grows, so writing again over earlier bytes does not shorten the stream.
  size_ = std::max(size_, end);
}

bool TMiniStream::ReadByte(uint8_t& value) { return Read(&value, 1) == 1; }

bool TMiniStream::ReadU32(uint32_t& value) {
  uint8_t b[4];
  if (Read(b, 4) != 4) return false;
  // Little-endian: b[0] is the lowest byte.
  value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return true;
}

bool TMiniStream::ReadPackedInt(int32_t& value) {
  uint8_t b = 0;
  if (!ReadByte(b)) return false;
  // One byte holds -127..127 as a signed value, and 0x80, which would be -128, marks that a full
  // 32-bit value follows. So 0xFE reads as -2, and 0x80 00 01 00 00 reads as 256.
  if (b != 0x80) {
    value = static_cast<int8_t>(b);
    return true;
  }
  uint32_t wide = 0;
  if (!ReadU32(wide)) return false;
  value = static_cast<int32_t>(wide);
  return true;
}

bool TMiniStream::ReadPackedText(std::string& text) {
  uint8_t length = 0;
  // The length is one byte, so text is at most 255 bytes. When too few bytes remain this fails
  // with the length byte already consumed.
  if (!ReadByte(length) || Remaining() < length) return false;
  text.assign(reinterpret_cast<const char*>(memory_.data() + position_), length);
  position_ += length;
  return true;
}

void TMiniStream::WriteU32(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  Write(b, 4);
}

void TMiniStream::WritePackedInt(int32_t value) {
  // -128 is excluded because its byte would be the 0x80 escape; 200, for example, is written as
  // 0x80 C8 00 00 00.
  if (value >= -127 && value <= 127) {
    WriteByte(static_cast<uint8_t>(static_cast<int8_t>(value)));
  } else {
    WriteByte(0x80);
    WriteU32(static_cast<uint32_t>(value));
  }
}

void TMiniStream::WritePackedText(const std::string& text) {
  // Longer text is cut to 255 bytes to fit the one-byte length, so longer names do not round-trip.
  const size_t length = std::min<size_t>(text.size(), 255);
  WriteByte(static_cast<uint8_t>(length));
  Write(text.data(), length);
}

// --- header and key ---------------------------------------------------------

bool ReadPackedHeader(const std::string& data, TPackedHeader& header) {
  // Resetting first means a failed read leaves no stale fields.
  header = {};
  // The data must be longer than the signature plus the two shared fields, and its length must fit
  // TotalLength's 32 bits.
  if (data.size() <= kPackedSignatureLength + 8 || data.size() > UINT32_MAX) return false;
  if (std::memcmp(data.data(), kPackedSignature, kPackedSignatureLength) != 0) return false;
  const detail::ByteBlock block(data);
  header.TotalLength = static_cast<uint32_t>(data.size());
  header.BodyLength = block.Get32(kPackedSignatureLength);
  header.Version = block.Get32(kPackedSignatureLength + 4);
  // Only versions 2 and 3 are accepted; for version 2 Check1, Check2 and Flags stay zero.
  if (header.Version == 3) {
    if (data.size() < kHeaderV3) return false;
    header.Check1 = block.Get32(kPackedSignatureLength + 8);
    header.Check2 = block.Get32(kPackedSignatureLength + 12);
    header.Flags = block.Get32(kPackedSignatureLength + 16);
    header.BodyOffset = kHeaderV3;
  } else if (header.Version == 2) {
    header.BodyOffset = kHeaderV2;
  } else {
    return false;
  }
  // Both branches ensure data.size() >= BodyOffset, so the subtraction cannot wrap. The body must
  // be non-empty and end within data.
  return header.BodyLength != 0 && header.BodyLength <= data.size() - header.BodyOffset;
}

// Three zero-padded 8-digit hex fields, total length, Check1 and Check2, joined by ", ".
std::string MinimalInfoText(const TPackedHeader& header) {
  return CardinalToHexPadded(header.TotalLength, 8, '0') + ", " + CardinalToHexPadded(header.Check1, 8, '0') +
         ", " + CardinalToHexPadded(header.Check2, 8, '0');
}

// The key depends only on bodyLength, the enciphered body's length, so writer and reader derive it
// from the same header field. For 300 the text is base, "000012C", base and "00000300". That text
// is doubled and then enciphered with itself as the password.
std::string DeriveDebugInfoKey(uint32_t bodyLength) {
  const std::string base = KeyBase();
  const int32_t n = static_cast<int32_t>(bodyLength);
  std::string key = base + UpperCopy(IntToHexPadded(n, 7, '0')) + base + IntToDecPadded(n, 8, '0');
  key += key;
  const std::string password = key;
  LegacyEncipherString(key, password);
  return key;
}

std::string UnpackPackedBody(const std::string& data, const TPackedHeader& header) {
  // ReadPackedHeader has already checked that this range lies inside data.
  std::string body = data.substr(header.BodyOffset, header.BodyLength);
  LegacyDecipherString(body, DeriveDebugInfoKey(header.BodyLength));
  std::string unpacked = UnpackGuardedString(body);
  // For version 3 the unpacked body's CRC must equal Check1, which the writer computed before
  // packing; a mismatch gives an empty result. An empty unpacked result skips the check and is
  // returned unchanged.
  if (header.Version >= 3 && !unpacked.empty() && Crc32Of(unpacked.data(), unpacked.size()) != header.Check1)
    return {};
  return unpacked;
}

bool FindMinDebugInfoSetting(const std::string& settings, std::string& text) {
  // The key holds NUL bytes, so its length is given explicitly; the text follows directly after
  // it.
  static const std::string kKey("\x0CMinDebugInfo\x0C\x1F\x00\x00\x00", 18);
  const size_t at = settings.find(kKey);
  // At least kMinimalInfoLength bytes must follow the key; the subtraction cannot wrap, because
  // find only returns positions where the whole key fits.
  if (at == std::string::npos || settings.size() - at - kKey.size() < kMinimalInfoLength) return false;
  text = settings.substr(at + kKey.size(), kMinimalInfoLength);
  return true;
}

// --- tables -----------------------------------------------------------------

bool ReadPackedTables(const std::string& body, bool minimal, TMapFile& target) {
  // The layout must match WritePackedDebugInfo field for field. Any short read fails the whole
  // parse, though entries added before it stay in target.
  TMiniStream in(body);
  uint32_t count = 0;
  if (!in.ReadU32(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t start = 0, length = 0;
    std::string unit;
    uint8_t hasLines = 0;
    if (!in.ReadU32(start) || !in.ReadU32(length)) return false;
    // Minimal bodies carry a HasLines byte instead of a unit name, so units get generated names
    // such as segment%0.
    if (minimal) {
      if (!in.ReadByte(hasLines)) return false;
      unit = "segment%" + std::to_string(i);
    } else if (!in.ReadPackedText(unit)) {
      return false;
    }
    target.AddSegment(true, start, length, std::move(unit), saRelative, hasLines);
  }
  // Segments are sorted and merged before any public is read.
  target.SortSegments();
  target.MergeSegments(false);

  if (!in.ReadU32(count)) return false;
  uint32_t address = 0;
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    if (minimal)
      name = "public%" + std::to_string(i);
    else if (!in.ReadPackedText(name))
      return false;
    // The first public address is absolute and each later one is a signed delta from the previous:
    // 0x1000 followed by deltas 16 and -4 gives 0x1010 and 0x100C. Wrapping uint32_t arithmetic
    // undoes the writer's subtraction.
    if (i == 0) {
      if (!in.ReadU32(address)) return false;
    } else {
      int32_t delta = 0;
      if (!in.ReadPackedInt(delta)) return false;
      address += static_cast<uint32_t>(delta);
    }
    target.AddPublic(true, std::move(name), address);
  }
  target.SortPublics();

  if (!in.ReadU32(count)) return false;
  // Lines use the same first-absolute, then-delta scheme for both line number and address.
  // Addresses are stored relative to BaseOfCode, which is added back here.
  if (count > 0) {
    uint32_t line = 0;
    address = 0;
    if (!in.ReadU32(line) || !in.ReadU32(address)) return false;
    target.AppendLineEntry(static_cast<int32_t>(line), address + target.BaseOfCode);
    for (uint32_t i = 1; i < count; ++i) {
      int32_t lineDelta = 0, addressDelta = 0;
      if (!in.ReadPackedInt(lineDelta) || !in.ReadPackedInt(addressDelta)) return false;
      line += static_cast<uint32_t>(lineDelta);
      address += static_cast<uint32_t>(addressDelta);
      target.AppendLineEntry(static_cast<int32_t>(line), address + target.BaseOfCode);
    }
  }
  uint32_t entry = 0;
  // An entry point is taken only when exactly four bytes remain after the line table; any other
  // trailing bytes are ignored.
  if (in.Remaining() == 4 && in.ReadU32(entry)) target.EntryPoint = entry + target.BaseOfCode;
  return true;
}

// --- writer -------------------------------------------------------------------

std::string WritePackedDebugInfo(const TPackedDebugInfo& info, uint32_t timeDateStamp, bool minimal) {
  TMiniStream out;
  // Each table starts with its count as a U32.
  out.WriteU32(static_cast<uint32_t>(info.Segments.size()));
  for (const TPackedSegment& s : info.Segments) {
    out.WriteU32(s.Start);
    out.WriteU32(s.Length);
    if (minimal)
      out.WriteByte(s.HasLines);
    else
      out.WritePackedText(s.UnitName);
  }
  out.WriteU32(static_cast<uint32_t>(info.Publics.size()));
  uint32_t previous = 0;
  for (size_t i = 0; i < info.Publics.size(); ++i) {
    const TPackedPublic& p = info.Publics[i];
    if (!minimal) out.WritePackedText(p.Name);
    if (i == 0)
      out.WriteU32(p.Address);
    else
      out.WritePackedInt(static_cast<int32_t>(p.Address - previous));
    // The cast to int32_t and the reader's addition back as uint32_t wrap the same way, so any
    // difference round-trips, and small ones take one byte.
    previous = p.Address;
  }
  out.WriteU32(static_cast<uint32_t>(info.Lines.size()));
  for (size_t i = 0; i < info.Lines.size(); ++i) {
    const TPackedLine& l = info.Lines[i];
    if (i == 0) {
      out.WriteU32(static_cast<uint32_t>(l.Line));
      out.WriteU32(l.Address);
    } else {
      // Line numbers are subtracted as uint32_t so the difference wraps instead of overflowing a
      // signed int.
      out.WritePackedInt(static_cast<int32_t>(static_cast<uint32_t>(l.Line) - static_cast<uint32_t>(info.Lines[i - 1].Line)));
      out.WritePackedInt(static_cast<int32_t>(l.Address - info.Lines[i - 1].Address));
    }
  }
  // Nothing follows the entry point, which is how the reader recognises it: exactly four bytes
  // remain.
  if (info.HasEntryPoint) out.WriteU32(info.EntryPoint);

  const std::string body = out.Bytes();
  std::string container = PackGuardedString(body);
  if (container.empty()) return {};
  // The key is derived from the packed length, and the same value goes into the header's body
  // length field.
  const uint32_t bodyLength = static_cast<uint32_t>(container.size());
  LegacyEncipherString(container, DeriveDebugInfoKey(bodyLength));

  std::string data(kPackedSignature, kPackedSignatureLength);
  detail::AppendU32(data, bodyLength);
  detail::AppendU32(data, kPackedVersion);
  // The CRC covers the body before packing and enciphering, matching the reader's check after
  // unpacking.
  detail::AppendU32(data, Crc32Of(body.data(), body.size()));
  detail::AppendU32(data, timeDateStamp);
  detail::AppendU32(data, minimal ? kPackedMinimalFlag : 0);
  // This zero byte makes the header kHeaderV3 bytes long, which is where a version 3 reader
  // expects the body.
  data += '\0';
  return data + container;
}

}  // namespace crashkit
