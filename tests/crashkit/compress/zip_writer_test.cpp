// ZIP archives checked by Debian's unzip and Python's zipfile.
#include "compress/compression.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace crashkit {
namespace {

using testsupport::ReadFileBytes;
using testsupport::RunHost;
using testsupport::TempDir;
using testsupport::UnixPath;
using testsupport::Utf8;
using testsupport::WriteFileBytes;

// What a name looks like after the trip through the ANSI code page.
std::string ThroughAnsi(const std::wstring& name) {
  // Narrows the name with the ANSI code page and widens it back, returning UTF-8. Characters the
  // code page lacks come back as its substitutes, and the archive's names are expected to read the
  // same way.
  char ansi[256] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), ansi, sizeof ansi,
                                    nullptr, nullptr);
  wchar_t wide[256] = {};
  const int m = MultiByteToWideChar(CP_ACP, 0, ansi, n, wide, 256);
  return Utf8(std::wstring(wide, m));
}

// Python lists every entry as "name|size|crc-ok|flags" on one line each.
std::string PythonListing(const std::wstring& archive) {
  // testzip returns None only when every member's CRC matches. Each line ends with the content
  // decoded as Latin-1, so every byte prints as one character, and the CRC check prints as 1 or 0.
  const std::string script =
      "import sys,zipfile,zlib\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist():\n"
      "  d=z.read(i)\n"
      "  print('%s|%d|%d|%x|%s'%(i.filename,len(d),zlib.crc32(d)==i.CRC,i.flag_bits,d.decode('latin-1')))\n";
  auto r = RunHost({"/usr/bin/python3", "-c", script, UnixPath(archive)});
  return r.exitCode == 0 ? r.output : "<python failed>";
}

// A system call of the Wine process itself, by the Linux i386 convention.
__attribute__((noinline)) long LinuxCall(long number, long a, long b, long c, long d) {
  long result;
  // eax carries the call number and the result, and ebx, ecx, edx and esi carry the arguments. The
  // memory clobber is needed because the kernel reads and writes the structures passed by address.
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d) : "memory");
  return result;
}

// While it lives, no file of this process grows past the given size: a write
// beyond it fails, as on a volume that is full (the signal the system would
// send for it is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    KernelSigaction ignore{};
    ignore.handler = 1;  // SIG_IGN
    // The signal is ignored first, so that a write past the limit fails with an error instead of
    // ending the process. The new soft limit keeps the old hard limit, and if either step fails,
    // Active stays false.
    signalSet_ = LinuxCall(kRtSigaction, kSigXfsz, Addr(&ignore), Addr(&oldAction_), 8) == 0;
    if (signalSet_ && LinuxCall(kPrlimit64, 0, kFileSize, 0, Addr(&old_)) == 0) {
      const Limit limit{bytes, old_.max};
      limitSet_ = LinuxCall(kPrlimit64, 0, kFileSize, Addr(&limit), 0) == 0;
    }
  }
  ~FileSizeLimit() {
    // Restored in reverse order: the limit goes before the signal action, so the limit never
    // applies while the signal is back to its old action.
    if (limitSet_) LinuxCall(kPrlimit64, 0, kFileSize, Addr(&old_), 0);
    if (signalSet_) LinuxCall(kRtSigaction, kSigXfsz, Addr(&oldAction_), 0, 8);
  }
  bool Active() const { return limitSet_; }

 private:
  // The i386 call numbers, the signal and the limit concerned.
  static constexpr long kRtSigaction = 174, kPrlimit64 = 340, kSigXfsz = 25, kFileSize = 1;
  struct Limit {
    uint64_t current, max;
  };
  // The i386 kernel's sigaction layout; mask is 64 bits, the 8 bytes passed as the size argument
  // of each call.
  struct KernelSigaction {
    uint32_t handler, flags, restorer, mask[2];
  };
  static long Addr(const void* p) { return static_cast<long>(reinterpret_cast<uintptr_t>(p)); }
  Limit old_{};
  KernelSigaction oldAction_{};
  bool signalSet_ = false, limitSet_ = false;
};

// Bytes that deflate cannot shrink.
std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    // Wraparound of uint32_t makes the modulus 2^32. The top byte is taken because the low bits of
    // such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

uint16_t Get16(const std::string& s, size_t at) {
  // ZIP fields are little-endian; each byte goes through uint8_t so that bytes of 0x80 and up do
  // not sign-extend.
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | uint32_t{Get16(s, at + 2)} << 16; }

TEST(ZipWriter, ArchiveOfSeveralFilesPassesUnzipAndPython) {
  TempDir dir;
  const std::wstring cafe = L"caf\x00e9.txt";
  const std::wstring cyrillic = L"\x043e\x0442\x0447\x0451\x0442.log";
  ASSERT_TRUE(WriteFileBytes(dir.file(L"report.txt"), "bug report\r\nline two\r\n"));
  ASSERT_TRUE(WriteFileBytes(dir.file(L"empty.bin"), ""));
  ASSERT_TRUE(WriteFileBytes(dir.file(cafe), "accent"));
  ASSERT_TRUE(WriteFileBytes(dir.file(L"cyr"), "cyrillic name"));
  ASSERT_TRUE(WriteFileBytes(dir.file(L"named"), "given base name"));
  // missing.txt and 'not packed' are never written, so they are left out. Stored names pair with
  // files by position: 'cyr' takes the Cyrillic name, and 'named' keeps its base name.
  const std::vector<std::wstring> files = {dir.file(L"report.txt"), dir.file(L"empty.bin"),
                                           dir.file(L"missing.txt"), dir.file(cafe),
                                           dir.file(L"cyr"),        dir.file(L"named"),
                                           dir.file(L"not packed")};
  // Fewer stored names than files: the rest keep their base names.
  const std::vector<std::wstring> stored = {L"bugreport.txt", L"empty.bin", L"missing.txt", cafe, cyrillic};
  const std::wstring archive = dir.file(L"attachments.zip");
  ASSERT_TRUE(WriteZipFile(archive, files, 5, stored));

  // Flags 800 is bit 11, marking names as UTF-8; 22 is the byte count of the two report lines with
  // their CRLFs.
  const std::string expected = "bugreport.txt|22|1|800|bug report\r\nline two\r\n\n"
                               "empty.bin|0|1|800|\n" +
                               ThroughAnsi(cafe) + "|6|1|800|accent\n" + ThroughAnsi(cyrillic) +
                               "|13|1|800|cyrillic name\n"
                               "named|15|1|800|given base name\n";
  EXPECT_EQ(PythonListing(archive), expected);
  EXPECT_EQ(ThroughAnsi(cafe), "caf\xc3\xa9.txt");

  auto unzip = RunHost({"/usr/bin/unzip", "-t", UnixPath(archive)});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
  EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
}

TEST(ZipWriter, EmptyFileEntryLayout) {
  TempDir dir;
  const std::wstring file = dir.file(L"empty");
  ASSERT_TRUE(WriteFileBytes(file, ""));
  // Written on 4 March 2021 at 05:06:08 local time; read-only.
  SYSTEMTIME local{2021, 3, 0, 4, 5, 6, 8, 0};
  FILETIME localTime{}, written{};
  // Converted from local time to UTC because file times are kept in UTC, while the archive is
  // expected to hold the local 05:06:08.
  ASSERT_TRUE(SystemTimeToFileTime(&local, &localTime) && LocalFileTimeToFileTime(&localTime, &written));
  {
    HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
    CloseHandle(h);
  }
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  // Read back so that the central entry is compared with what the system actually holds, e.g.
  // archive plus read-only.
  const DWORD attributes = GetFileAttributesW(file.c_str());
  const std::wstring archive = dir.file(L"one.zip");
  const bool packed = WriteZipFile(archive, {file}, 0, {});
  // Reset before the assertion so the temporary folder can remove the file even if packing failed.
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(packed);
  const std::string zip = ReadFileBytes(archive);
  // Local header 30 plus name 5 plus the 2-byte body, central entry 46 plus name 5, and end record
  // 22: 110 bytes.
  ASSERT_EQ(zip.size(), 30u + 5 + 2 + 46 + 5 + 22);
  EXPECT_EQ(Get32(zip, 0), 0x04034B50u);
  EXPECT_EQ(Get16(zip, 4), 20);
  EXPECT_EQ(Get16(zip, 6), 0x0800);
  EXPECT_EQ(Get16(zip, 8), 8);
  // DOS time keeps seconds halved, so 8 s is stored as 4.
  EXPECT_EQ(Get16(zip, 10), 5 << 11 | 6 << 5 | 8 / 2);           // DOS time
  EXPECT_EQ(Get16(zip, 12), (2021 - 1980) << 9 | 3 << 5 | 4);   // DOS date
  EXPECT_EQ(Get32(zip, 14), 0u);  // CRC-32
  EXPECT_EQ(Get32(zip, 18), 2u);  // the empty final block
  EXPECT_EQ(Get32(zip, 22), 0u);
  EXPECT_EQ(zip.substr(30, 7), std::string("empty\x03\x00", 7));
  // 30 + 5 + 2: the central directory follows the only entry.
  const size_t central = 37;
  EXPECT_EQ(Get32(zip, central), 0x02014B50u);
  // The 26 bytes from version needed through extra-field length match the local header's.
  EXPECT_EQ(zip.substr(central + 6, 26), zip.substr(4, 26));
  EXPECT_EQ(Get32(zip, central + 38), attributes);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Get32(zip, central + 42), 0u);
  const size_t end = central + 51;
  EXPECT_EQ(Get32(zip, end), 0x06054B50u);
  EXPECT_EQ(Get16(zip, end + 8), 1);
  EXPECT_EQ(Get16(zip, end + 10), 1);
  EXPECT_EQ(Get32(zip, end + 12), 51u);
  EXPECT_EQ(Get32(zip, end + 16), central);
}

TEST(ZipWriter, NothingToPackLeavesNoArchive) {
  TempDir dir;
  const std::wstring archive = dir.file(L"none.zip");
  ASSERT_TRUE(WriteFileBytes(archive, "old archive"));  // replaced, then removed
  EXPECT_FALSE(WriteZipFile(archive, {dir.file(L"gone1"), dir.file(L"gone2")}, 1, {}));
  EXPECT_EQ(GetFileAttributesW(archive.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(WriteZipFile(dir.file(L"x\\no such folder\\a.zip"), {dir.file(L"gone1")}, 0, {}));
}

TEST(ZipWriter, WriteFailingAfterTheFirstEntryLeavesNoArchive) {
  TempDir dir;
  const std::vector<std::wstring> files = {dir.file(L"first.bin"), dir.file(L"second.bin")};
  // Noise does not shrink, so each entry holds over 200,000 bytes, and a 300,000-byte limit lets
  // only the first fit.
  ASSERT_TRUE(WriteFileBytes(files[0], Noise(200000, 1)));
  ASSERT_TRUE(WriteFileBytes(files[1], Noise(200000, 2)));
  const std::wstring archive = dir.file(L"attachments.zip");
  bool written = true;
  {
    // Room for the first entry, not for the second.
    FileSizeLimit limit(300000);
    ASSERT_TRUE(limit.Active());
    written = WriteZipFile(archive, files, 1, {});
  }
  // The limit ended with its scope, before these checks and before the second, unlimited write.
  EXPECT_FALSE(written);
  EXPECT_EQ(GetFileAttributesW(archive.c_str()), INVALID_FILE_ATTRIBUTES);
  // Without the limit the same files make a whole archive.
  ASSERT_TRUE(WriteZipFile(archive, files, 1, {}));
  EXPECT_GT(ReadFileBytes(archive).size(), 400000u);
}

}  // namespace
}  // namespace crashkit
