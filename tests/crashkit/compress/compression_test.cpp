// Raw deflate between memory and files (mapped and unmapped), checked against
// Python's zlib; CRC-32; packed strings.
#include "compress/compression.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "test_support.h"

namespace crashkit {
namespace {

using testsupport::ReadFileBytes;
using testsupport::RunHost;
using testsupport::TempDir;
using testsupport::UnixPath;
using testsupport::WriteFileBytes;

// The interpreter that PythonRaw runs on the host side; every comparison with zlib depends on it
// being there.
const std::string kPython = "/usr/bin/python3";

// A seeded Mersenne Twister, so a seed gives the same bytes on every run; each byte keeps the low
// 8 bits of one 32-bit draw.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Half noise, half repetitive text: compresses, but still to more than one
// 1 MiB window.
std::string LargeSample() {
  // Noise comes first, then text up to at least 3,300,000 bytes. The number in each phrase varies:
  // the first phrase, appended at size 1,300,000, reads 590, since 1,300,000 % 977 = 590.
  std::string s = RandomBytes(1300000, 7);
  while (s.size() < 3300000) s += "The quick brown fox " + std::to_string(s.size() % 977) + " jumps. ";
  return s;
}

std::string Deflate(const std::string& data) {
  // Room is the input plus a tenth plus 64 bytes, e.g. 77,064 for 70,000 bytes. DeflateBuffer
  // returns the packed length, so resize trims the rest, and a refusal (zero) leaves an empty
  // string.
  std::string out(data.size() + data.size() / 10 + 64, '\0');
  const int32_t n = DeflateBuffer(data.data(), out.data(), static_cast<int32_t>(data.size()),
                                  static_cast<int32_t>(out.size()));
  out.resize(n);
  return out;
}

std::string Inflate(const std::string& packed, size_t length) {
  std::string out(length, '\0');
  // Anything but exactly the expected length turns into a marker string, so EXPECT_EQ reports a
  // mismatch instead of comparing a partly filled buffer.
  if (InflateBuffer(packed.data(), out.data(), static_cast<int32_t>(packed.size()),
                    static_cast<int32_t>(length)) != static_cast<int32_t>(length))
    return "<failed>";
  return out;
}

// Raw inflate / deflate by Python's zlib, file to file.
bool PythonRaw(const char* mode, const std::wstring& from, const std::wstring& to) {
  // A window of -15 means raw deflate with no zlib header or trailer. Inflating asserts that the
  // stream ended with nothing after it. For deflating, the level is the part of the mode after its
  // seventh character, e.g. 'deflate9' gives 9.
  const std::string script =
      "import sys,zlib\n"
      "src=open(sys.argv[2],'rb').read()\n"
      "if sys.argv[1]=='inflate':\n"
      "  d=zlib.decompressobj(-15); out=d.decompress(src)+d.flush()\n"
      "  assert d.eof and not d.unused_data\n"
      "else:\n"
      "  c=zlib.compressobj(int(sys.argv[1][7:]),zlib.DEFLATED,-15,8); out=c.compress(src)+c.flush()\n"
      "open(sys.argv[3],'wb').write(out)\n"
      "print('ok')\n";
  auto r = RunHost({kPython, "-c", script, mode, UnixPath(from), UnixPath(to)});
  // Success needs both a zero exit and the exact 'ok' line; a failed assertion in the script exits
  // nonzero.
  return r.exitCode == 0 && r.output == "ok\n";
}

TEST(Crc32, StandardCheckValues) {
  // 0xCBF43926 is the standard CRC-32 check value of the nine digits; no data gives 0.
  EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Of("", 0), 0u);
  // Running updates over pieces equal one pass.
  uint32_t crc = Crc32Add(0xFFFFFFFFu, "1234", 4);
  // Crc32Add works on the raw register. Starting at 0xFFFFFFFF and inverting at the end gives the
  // value Crc32Of gives, so the register can be carried from one piece to the next.
  EXPECT_EQ(~Crc32Add(crc, "56789", 5), 0xCBF43926u);
}

TEST(Deflate, MemoryRoundTripsAndPythonAgrees) {
  const std::string cases[] = {"", "x", RandomBytes(70000, 1), LargeSample()};
  TempDir dir;
  for (const std::string& data : cases) {
    SCOPED_TRACE(data.size());
    const std::string packed = Deflate(data);
    ASSERT_GT(packed.size(), 0u);
    EXPECT_EQ(Inflate(packed, data.size()), data);

    ASSERT_TRUE(WriteFileBytes(dir.file(L"ours.raw"), packed));
    ASSERT_TRUE(PythonRaw("inflate", dir.file(L"ours.raw"), dir.file(L"ours.out")));
    // Compared with == inside EXPECT_EQ so that a failure does not print megabytes of data.
    EXPECT_EQ(ReadFileBytes(dir.file(L"ours.out")) == data, true);

    ASSERT_TRUE(WriteFileBytes(dir.file(L"plain"), data));
    ASSERT_TRUE(PythonRaw("deflate9", dir.file(L"plain"), dir.file(L"theirs.raw")));
    EXPECT_EQ(Inflate(ReadFileBytes(dir.file(L"theirs.raw")), data.size()) == data, true);
    // zlib's level 2 with a 32 KiB window and memory level 8 is what we use:
    // the same configuration gives the same bytes.
    ASSERT_TRUE(PythonRaw("deflate2", dir.file(L"plain"), dir.file(L"level2.raw")));
    EXPECT_EQ(ReadFileBytes(dir.file(L"level2.raw")) == packed, true);
  }
  // A final fixed-Huffman block holding only its end-of-block code takes 10 bits, rounded up to 2
  // bytes.
  EXPECT_EQ(Deflate("").size(), 2u);  // the empty final block
}

TEST(Deflate, DestinationFilledExactlyIsRefused) {
  const std::string data = RandomBytes(5000, 3);
  const std::string packed = Deflate(data);
  std::string out(packed.size() + 1, '\0');
  // With N packed bytes, capacities N and N-1 both give 0 and only N+1 gives N: at least one byte
  // must remain free.
  EXPECT_EQ(DeflateBuffer(data.data(), out.data(), 5000, static_cast<int32_t>(packed.size())), 0);
  EXPECT_EQ(DeflateBuffer(data.data(), out.data(), 5000, static_cast<int32_t>(packed.size()) - 1), 0);
  EXPECT_EQ(DeflateBuffer(data.data(), out.data(), 5000, static_cast<int32_t>(packed.size()) + 1),
            static_cast<int32_t>(packed.size()));
}

TEST(Deflate, DestinationStartOffsetIsLeftAlone) {
  const std::string data = RandomBytes(3000, 4);
  const std::string packed = Deflate(data);
  std::string out(5 + packed.size() + 1, '#');
  // Null handles and mappings select memory on both sides. The fifth argument skips the first 5
  // destination bytes, and the capacity after them, packed size plus one, leaves the one spare
  // byte required.
  EXPECT_EQ(DeflateData(nullptr, nullptr, nullptr, nullptr, 5, data.data(), out.data(), data.size(), out.size() - 5),
            packed.size());
  EXPECT_EQ(out.substr(0, 5), "#####");
  EXPECT_TRUE(out.substr(5, packed.size()) == packed);
}

TEST(Inflate, DamagedOrMismatchedInputIsRefused) {
  const std::string data = "hello hello hello hello, crash report";
  const std::string packed = Deflate(data);
  std::string out(data.size() + 8, '\0');
  const auto inflate = [&](const std::string& body, size_t length) {
    return InflateBuffer(body.data(), out.data(), static_cast<int32_t>(body.size()), static_cast<int32_t>(length));
  };
  EXPECT_EQ(inflate(packed, data.size()), static_cast<int32_t>(data.size()));
  // Every damaged case must give 0, never a partial count: the stream has to yield exactly the
  // length asked for and end on the last input byte.
  EXPECT_EQ(inflate(packed.substr(0, packed.size() - 1), data.size()), 0);  // truncated
  EXPECT_EQ(inflate(packed, data.size() - 1), 0);                           // longer than asked
  EXPECT_EQ(inflate(packed, data.size() + 1), 0);                           // shorter than asked
  EXPECT_EQ(inflate(packed + "junk", data.size()), 0);                      // data after the end
  EXPECT_EQ(inflate(std::string("\xff\xff\xff\xff", 4), 4), 0);             // not deflate
}

// Opens a file to read (it must exist) or to write (created or emptied), optionally with a
// mapping. A write mapping of mappingSize grows the file to that size, and Close cuts it back.
class FileSide {
 public:
  FileSide(const std::wstring& path, bool write, bool mapped, uint64_t mappingSize = 0) {
    file_ = CreateFileW(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, nullptr,
                        write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A mapping is tried only on a file that opened; a failing CreateFileMappingW leaves mapping_
    // null, which callers pass on as the unmapped case.
    if (mapped && file_ != INVALID_HANDLE_VALUE)
      mapping_ = CreateFileMappingW(file_, nullptr, write ? PAGE_READWRITE : PAGE_READONLY,
                                    static_cast<DWORD>(mappingSize >> 32), static_cast<DWORD>(mappingSize), nullptr);
  }
  ~FileSide() { Close(0); }
  // Ends the mapping and cuts the file to its real length.
  void Close(uint64_t keep) {
    // The mapping handle goes first, because Windows refuses SetEndOfFile on a file while a
    // mapping object of it is open.
    if (mapping_) CloseHandle(mapping_);
    // Reset so that the destructor's second Close does not close the handle again.
    mapping_ = nullptr;
    if (file_ != INVALID_HANDLE_VALUE) {
      if (keep) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(keep);
        SetFilePointerEx(file_, at, nullptr, FILE_BEGIN);
        SetEndOfFile(file_);
      }
      CloseHandle(file_);
    }
    file_ = INVALID_HANDLE_VALUE;
  }
  HANDLE file() const { return file_; }
  HANDLE mapping() const { return mapping_; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE mapping_ = nullptr;
};

TEST(Deflate, FileWindowsMappedAndUnmapped) {
  const std::string data = LargeSample();
  const std::string expectedPacked = Deflate(data);
  ASSERT_GT(expectedPacked.size(), 1u << 20);  // several destination windows too
  const uint32_t crc = Crc32Of(data.data(), data.size());
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file(L"plain"), data));

  const struct { bool sourceMapped, destMapped; } cases[] = {{false, false}, {true, true}, {false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "source mapped " << c.sourceMapped << ", destination mapped " << c.destMapped);
    // The same margin as Deflate. A mapped destination is created at this size and trimmed to
    // packedSize by Close.
    const uint64_t capacity = data.size() + data.size() / 10 + 64;
    uint64_t packedSize = 0;
    uint32_t sourceCrc = 0;
    {
      FileSide source(dir.file(L"plain"), false, c.sourceMapped);
      FileSide dest(dir.file(L"packed"), true, c.destMapped, capacity);
      packedSize = DeflateData(source.file(), dest.file(), source.mapping(), dest.mapping(), 0, nullptr, nullptr,
                               data.size(), capacity, &sourceCrc);
      dest.Close(packedSize);
    }
    EXPECT_EQ(packedSize, expectedPacked.size());
    EXPECT_EQ(sourceCrc, crc);
    EXPECT_TRUE(ReadFileBytes(dir.file(L"packed")) == expectedPacked);
    ASSERT_TRUE(PythonRaw("inflate", dir.file(L"packed"), dir.file(L"python.out")));
    EXPECT_TRUE(ReadFileBytes(dir.file(L"python.out")) == data);

    uint32_t producedCrc = 0;
    uint64_t produced = 0;
    {
      FileSide source(dir.file(L"packed"), false, c.sourceMapped);
      FileSide dest(dir.file(L"unpacked"), true, c.destMapped, data.size());
      produced = InflateData(source.file(), dest.file(), source.mapping(), dest.mapping(), 0, nullptr, nullptr,
                             packedSize, data.size(), &producedCrc);
      dest.Close(produced);
    }
    EXPECT_EQ(produced, data.size());
    EXPECT_EQ(producedCrc, crc);
    EXPECT_TRUE(ReadFileBytes(dir.file(L"unpacked")) == data);
  }
}

TEST(Deflate, OutputOfWholeWindowsFitsAFileWithRoomLeft) {
  // Noise packs into stored blocks, so the packed size grows with the input
  // almost byte for byte: find the input that packs into exactly 1 MiB.
  const std::string noise = RandomBytes((1u << 20) + 1000, 13);
  const auto packedSize = [&](size_t n) { return Deflate(noise.substr(0, n)).size(); };
  // Invariant: an input of length high packs to at least 1 MiB. mid rounds down, so the loop ends
  // with low == high, the shortest input that reaches 1 MiB.
  size_t low = (1u << 20) - 1000, high = noise.size();
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (packedSize(mid) < (1u << 20)) low = mid + 1;
    else high = mid;
  }
  const std::string data = noise.substr(0, low);
  const std::string expectedPacked = Deflate(data);
  ASSERT_EQ(expectedPacked.size(), 1u << 20);

  TempDir dir;
  // 3 MiB leaves room after the last byte, unlike the 1 MiB capacity below, which equals the
  // packed size and so is refused.
  const uint64_t capacity = 3u << 20;
  for (bool mapped : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "destination mapped " << mapped);
    uint64_t written = 0;
    {
      FileSide dest(dir.file(L"packed"), true, mapped, capacity);
      // Memory source, file destination; a mapped destination is created 3 MiB long and Close
      // trims it to written.
      written = DeflateData(nullptr, dest.file(), nullptr, dest.mapping(), 0, data.data(), nullptr, data.size(),
                            capacity);
      dest.Close(written);
    }
    EXPECT_EQ(written, expectedPacked.size());
    EXPECT_TRUE(ReadFileBytes(dir.file(L"packed")) == expectedPacked);
  }
  // With no room after the last byte the output still counts as overflowing.
  FileSide full(dir.file(L"full"), true, false);
  EXPECT_EQ(DeflateData(nullptr, full.file(), nullptr, nullptr, 0, data.data(), nullptr, data.size(), 1u << 20), 0u);
}

TEST(Inflate, FileSourceStartsAtOffsetIntoMemory) {
  const std::string data = LargeSample();
  const std::string packed = Deflate(data);
  // The odd count of 70001 bytes puts the packed stream off any view boundary; here the fifth
  // argument is that offset into the source file.
  const std::string prefix = RandomBytes(70001, 9);  // not on a view boundary
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file(L"container"), prefix + packed));
  for (bool mapped : {false, true}) {
    FileSide source(dir.file(L"container"), false, mapped);
    std::string out(data.size(), '\0');
    EXPECT_EQ(InflateData(source.file(), nullptr, source.mapping(), nullptr, static_cast<uint32_t>(prefix.size()),
                          nullptr, out.data(), packed.size(), data.size()),
              data.size());
    EXPECT_TRUE(out == data) << "mapped " << mapped;
  }
}

TEST(Deflate, WriteFailureGivesZero) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file(L"readonly"), "x"));
  HANDLE readOnly = CreateFileW(dir.file(L"readonly").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  const std::string data = RandomBytes(3000, 5);
  // A write that fails gives 0, not the count written so far.
  EXPECT_EQ(DeflateData(nullptr, readOnly, nullptr, nullptr, 0, data.data(), nullptr, data.size(), 1u << 20), 0u);
  CloseHandle(readOnly);
}

TEST(Deflate, ShortSourceFileIsNotPackedAsComplete) {
  TempDir dir;
  const std::string data = RandomBytes(1000, 11);
  ASSERT_TRUE(WriteFileBytes(dir.file(L"short"), data));
  FileSide source(dir.file(L"short"), false, false);
  // There are 4000 bytes of room, so the zero comes from the short read and not from capacity.
  std::string out(4000, '\0');
  // The caller claims more bytes than the file holds.
  EXPECT_EQ(DeflateData(source.file(), nullptr, nullptr, nullptr, 0, nullptr, out.data(), 2000, out.size()), 0u);
}

std::string GuardedContainer(const std::string& data, uint32_t crc) {
  // The 12-byte header has the length in bytes 0-3 and the CRC-32 in bytes 8-11, both in host
  // (little-endian) order. Bytes 4-7 stay zero, and the raw deflate body follows.
  std::string s(12, '\0');
  const uint32_t length = static_cast<uint32_t>(data.size());
  std::memcpy(s.data(), &length, 4);
  std::memcpy(s.data() + 8, &crc, 4);
  return s + Deflate(data);
}

TEST(PackedString, ChecksLengthBodyAndCrc) {
  const std::string data = "map data: segments, publics and line numbers";
  const uint32_t crc = Crc32Of(data.data(), data.size());
  const std::string good = GuardedContainer(data, crc);
  EXPECT_EQ(UnpackGuardedString(good), data);
  EXPECT_EQ(UnpackGuardedString(good.substr(0, 12)), "");
  EXPECT_EQ(UnpackGuardedString(GuardedContainer(data, crc ^ 1)), "");
  EXPECT_EQ(UnpackGuardedString(good.substr(0, good.size() - 3)), "");  // truncated body
  std::string huge = good;
  // The top byte of the little-endian length becomes 0x7F, so the length reads as at least
  // 0x7F000000 bytes, and the result must be an empty string.
  huge[3] = '\x7f';  // claims 2 GiB
  EXPECT_EQ(UnpackGuardedString(huge), "");
}

}  // namespace
}  // namespace crashkit
