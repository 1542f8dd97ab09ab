// The wide file stream: reading and writing files of any name, and its errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "WcFileStream.h"
#include "WcFiles.h"
#include "WcSysUtils.h"
#include "WcSystem.h"
#include "test_support.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

const std::wstring kCyrillic = L"\u0410\u0443\u0434\u0438\u043E \u0444\u0430\u0439\u043B.wav";
const std::wstring kCjk = L"\u97F3\u697D\u30D5\u30A1\u30A4\u30EB.wav";

TEST(WcFileStream, WritesAndReadsFilesWithWideNames) {
  TempDir dir;
  for (const auto& name : {kCyrillic, kCjk}) {
    const std::wstring path = dir.file(name);
    {
      // The stream lives in its own block so that its destructor closes the file before
      // ReadFileBytes reads it back; reading while it is still open could miss the bytes.
      TWcFileStream out(path, classlib::fmCreate);
      out.WriteBuffer("RIFF0000WAVE", 12);
      // Writing at position 4 overwrites the four placeholder bytes inside the 12 already written,
      // so the stream does not grow and Size stays 12.
      out.SetPosition(4);
      out.WriteBuffer("\x24\x00\x00\x00", 4);
      EXPECT_EQ(out.Size(), 12);
    }
    EXPECT_EQ(ReadFileBytes(path), std::string("RIFF\x24\x00\x00\x00WAVE", 12));
    TWcFileStream in(path, classlib::fmOpenRead | classlib::fmShareDenyWrite);
    char buf[16] = {};
    // A 16-byte request on a 12-byte file returns the 12 bytes that exist. The second request
    // starts at the end and returns 0.
    EXPECT_EQ(in.Read(buf, 16), 12);
    EXPECT_EQ(std::memcmp(buf + 8, "WAVE", 4), 0);
    EXPECT_EQ(in.Read(buf, 16), 0);
  }
}

TEST(WcFileStream, CreateTruncatesAnExistingFile) {
  TempDir dir;
  const std::wstring path = dir.file(kCyrillic);
  // The 1000-byte prefill makes truncation visible. Size is 0 right after the fmCreate open, and
  // afterwards the file holds only the two bytes written.
  ASSERT_TRUE(WriteFileBytes(path, std::string(1000, 'x')));
  {
    TWcFileStream s(path, classlib::fmCreate);
    EXPECT_EQ(s.Size(), 0);
    s.WriteBuffer("ab", 2);
  }
  EXPECT_EQ(ReadFileBytes(path), "ab");
}

TEST(WcFileStream, ClosesItsHandleWhenItGoes) {
  TempDir dir;
  const std::wstring path = dir.file(kCjk);
  { TWcFileStream s(path, classlib::fmCreate); }
  // An exclusive open succeeds only when no handle is left behind.
  TWcFileStream again(path, classlib::fmOpenReadWrite | classlib::fmShareExclusive);
  // Both this exclusive open and the Size check run on the same path that the block above created
  // empty.
  EXPECT_EQ(again.Size(), 0);
}

// The exact message of a failed create or open, and the error code behind it.
struct ErrorCase {
  // This field is the SCOPED_TRACE label, so a failing check names its case.
  const char* what;
  std::wstring name;  // relative to the temporary folder
  // The mode goes straight to the constructor, so each case can pass an exact number as well as
  // the classlib flags.
  uint16_t mode;
  // This flag picks the expected message prefix and which of the two exception types may be
  // caught.
  bool create;
  // This is the system error whose WideSysErrorMessage text must end the message.
  DWORD code;
};

TEST(WcFileStream, FailuresRaiseStreamErrorsWithFullPathAndSystemText) {
  TempDir dir;
  const std::wstring locked = dir.file(L"\u0437\u0430\u043D\u044F\u0442.bin");
  // The holder is declared before the cases so it stays open through the whole loop. The three
  // cases that name this file all run while it holds the file.
  TWcFileStream holder(locked, classlib::fmCreate);  // no sharing while it lives
  const ErrorCase cases[] = {
      {"open a missing file", L"\u65E0.m4a", 0x20, false, ERROR_FILE_NOT_FOUND},
      {"create in a missing folder", L"no\\such\\" + kCyrillic, classlib::fmCreate, true, ERROR_PATH_NOT_FOUND},
      {"open a file in use", L"\u0437\u0430\u043D\u044F\u0442.bin", 0x20, false, ERROR_SHARING_VIOLATION},
      {"create a file in use", L"\u0437\u0430\u043D\u044F\u0442.bin", classlib::fmCreate, true, ERROR_SHARING_VIOLATION},
      {"open with an unknown mode", L"\u0437\u0430\u043D\u044F\u0442.bin", 0x0003, false, ERROR_INVALID_PARAMETER},
  };
  // Each case must raise exactly one of the two types. The catch that fires checks the create
  // flag, so an open failure surfacing as EWcFCreateError, or the reverse, fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = dir.file(c.name);
    // For the missing-folder case the text is Cannot create file "<temp folder>\no\such\<name>".
    // followed by the system text for ERROR_PATH_NOT_FOUND.
    const std::wstring expected = (c.create ? L"Cannot create file \"" : L"Cannot open file \"") + path + L"\". " +
                                  WideSysErrorMessage(c.code);
    try {
      TWcFileStream s(path, c.mode);
      ADD_FAILURE() << "no error raised";
    } catch (const EWcFCreateError& e) {
      EXPECT_TRUE(c.create);
      EXPECT_STREQ(e.ClassName(), "EFCreateError");
      EXPECT_EQ(e.WideMessage, expected);
      // Message is the 8-bit form of the same text, so it must equal the wide message converted by
      // WideToString.
      EXPECT_EQ(e.Message, WideToString(expected));
    } catch (const EWcFOpenError& e) {
      EXPECT_FALSE(c.create);
      EXPECT_STREQ(e.ClassName(), "EFOpenError");
      EXPECT_EQ(e.WideMessage, expected);
      EXPECT_EQ(e.Message, WideToString(expected));
    }
  }
  // The failed open of the missing file must not have created it, so the name still has no
  // attributes.
  EXPECT_EQ(WideFileAttributes(dir.file(L"\u65E0.m4a")), INVALID_FILE_ATTRIBUTES);  // nothing left behind
}

TEST(WcFileStream, RelativeNamesAreExpandedInTheMessage) {
  const std::wstring name = L"\u043D\u0435\u0442 such file.m4a";
  try {
    // A bare name is resolved against the current directory. The message must show
    // WideExpandFileName's full path, and the ASSERT_NE proves that path differs from the name.
    TWcFileStream s(name, 0x20);
    ADD_FAILURE() << "no error raised";
  } catch (const classlib::EFOpenError& e) {
    const std::wstring full = WideExpandFileName(name);
    ASSERT_NE(full, name);
    // The catch takes the base EFOpenError. The reference dynamic_cast throws std::bad_cast if the
    // object is not an EWcFOpenError, and that fails the test.
    EXPECT_EQ(dynamic_cast<const EWcFOpenError&>(e).WideMessage,
              L"Cannot open file \"" + full + L"\". " + WideSysErrorMessage(ERROR_FILE_NOT_FOUND));
  }
}

TEST(WcFileStream, ErrorTextsGoThroughTheResourceStringHook) {
  // The hook is global for the process and sees every resource string the stream asks for. It
  // returns true only when it supplies the text itself.
  SetWideResStringHook([](const TResStringRec* rec, std::wstring& text) {
    const char* literal = reinterpret_cast<const char*>(static_cast<uintptr_t>(rec->Identifier));
    // Identifier is read as a char pointer only when it exceeds 0xFFFF; smaller values are passed
    // over unchanged. Of the larger ones, only text starting with the 16 characters "Cannot open
    // file" is replaced.
    if (rec->Identifier <= 0xFFFF || std::strncmp(literal, "Cannot open file", 16) != 0) return false;
    // The replacement has two %s slots. The expected message below shows the first filled with the
    // path and the second with the system text.
    text = L"\u041D\u0435 \u0443\u0434\u0430\u043B\u043E\u0441\u044C \u043E\u0442\u043A\u0440\u044B\u0442\u044C \u00AB%s\u00BB: %s";
    return true;
  });
  const std::wstring path = L"C:\\\u043D\u0435\u0442.m4a";
  try {
    TWcFileStream s(path, 0);
    ADD_FAILURE() << "no error raised";
  } catch (const EWcFOpenError& e) {
    EXPECT_EQ(e.WideMessage, L"\u041D\u0435 \u0443\u0434\u0430\u043B\u043E\u0441\u044C \u043E\u0442\u043A\u0440\u044B\u0442\u044C \u00AB" +
                                 path + L"\u00BB: " + WideSysErrorMessage(ERROR_FILE_NOT_FOUND));
  }
  // Clearing the hook lets later tests get the default texts.
  SetWideResStringHook(nullptr);
}

}  // namespace
