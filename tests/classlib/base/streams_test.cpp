/*
 * Exercises memory, string, file and resource streams: short versus exact reads, seeking,
 * truncation, copying between streams, file open and sharing modes, and the exceptions raised for
 * missing files, bad paths and absent resources.
 */
#include <gtest/gtest.h>

#include "classlib/base/classes.h"
#include "test_support.h"

using namespace classlib;

namespace {

TEST(Streams, MemoryStreamReadsWritesSeeksAndTruncates) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  EXPECT_EQ(m.Position(), 6);
  m.SetPosition(2);
  char buf[8] = {};
  // Position 2 of 6 leaves 4 bytes, so an 8-byte Read returns 4 and fills only the start of the
  // zeroed buffer.
  EXPECT_EQ(m.Read(buf, 8), 4);  // short read at the end
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(m.Read(buf, 1), 0);
  // At the end Read returns 0, while ReadBuffer demands the full count and raises.
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
  m.SetSize(3);  // truncation moves a position past the end back to it
  EXPECT_EQ(m.Size(), 3);
  EXPECT_EQ(m.Position(), 3);
  // Size 3 minus 1 puts the position at 2, so one byte, c, remains.
  m.Seek(-1, soEnd);
  EXPECT_EQ(m.Read(buf, 8), 1);
  EXPECT_EQ(buf[0], 'c');
  TStringStream s("0123456789");
  s.SetPosition(4);
  TMemoryStream copy;
  EXPECT_EQ(copy.CopyFrom(&s, 3), 3);
  EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), "456");
  // The source sits at position 7 after the first copy, yet 10 comes back, so a count of 0 rewinds
  // the source and copies all of it. The source is then left at its end, so the next one-byte copy
  // raises.
  EXPECT_EQ(copy.CopyFrom(&s, 0), 10);  // 0 copies the whole source
  EXPECT_THROW(copy.CopyFrom(&s, 1), EReadError);
}

TEST(Streams, FileStreamCreatesOpensTruncatesAndReportsErrors) {
  testsupport::TempDir dir;
  std::wstring name = dir.file(L"f.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("hello world", 11);
    // Shrinking to 5 cuts the file down to hello before the readers open it.
    f.SetSize(5);
  }
  {
    TFileStream reader(name, fmOpenRead | fmShareDenyNone);
    TFileStream second(name, fmOpenRead | fmShareDenyNone);  // deny-none allows a second reader
    EXPECT_EQ(reader.Size(), 5);
    std::string text(5, '\0');
    reader.ReadBuffer(text.data(), 5);
    EXPECT_EQ(text, "hello");
  }
  {
    TFileStream rw(name, fmOpenReadWrite | fmShareExclusive);
    rw.Seek(0, soEnd);
    rw.WriteBuffer("!", 1);
    EXPECT_EQ(rw.Size(), 6);
  }
  try {
    TFileStream missing(name + L".none", fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    std::string expected = "Cannot open file \"" + testsupport::Utf8(name) + ".none\". ";
    EXPECT_EQ(e.Message.substr(0, expected.size()), expected);
    EXPECT_GT(e.Message.size(), expected.size());  // the system's reason follows
  }
  // Creating a file inside directories that do not exist fails with EFCreateError, not
  // EFOpenError.
  EXPECT_THROW(TFileStream(dir.file(L"no\\such\\x"), fmCreate), EFCreateError);
}

TEST(Streams, MissingResourceRaises) {
  EXPECT_THROW(TResourceStream(nullptr, "NO_SUCH_FORM", RT_RCDATA_W()), EResNotFound);
}

}  // namespace
