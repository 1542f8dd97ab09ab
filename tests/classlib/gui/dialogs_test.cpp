// The open dialog's record and its reading of the chosen files, with a
// dialog function that stands in for the platform's.
#include <gtest/gtest.h>

#include <cstring>

#include "classlib/gui/dialogs.h"
#include "gui_fixture.h"

using namespace classlib;

namespace {

// What the stand-in saw, and what it answers.
struct Capture {
  // A copy of the record as the dialog function received it.
  OPENFILENAMEA record{};
  std::string filter;
  std::string file;
  std::string answer;  // written into the file buffer (NULs allowed)
  // FALSE acts as a cancel: the file buffer, flags and filter index are left untouched.
  BOOL result = TRUE;
  // ORed into the record's Flags after a success, as a dialog reports choices back.
  DWORD flagsBack = 0;
  int calls = 0;
};
// Set in SetUp and cleared in TearDown, because StandIn is a plain function and can reach the
// fixture only through this pointer.
Capture* capture = nullptr;

// Reads the filter as NUL-ended strings up to an empty one and joins them with '|' for comparison.
// On success it clears the whole nMaxFile buffer before copying the answer, so a double-NUL ending
// survives, and it answers filter index 2.
BOOL WINAPI StandIn(OPENFILENAMEA* record) {
  ++capture->calls;
  capture->record = *record;
  const char* f = record->lpstrFilter;
  while (f && *f) {
    capture->filter.append(f).push_back('|');
    f += std::strlen(f) + 1;
  }
  capture->file = record->lpstrFile;
  if (capture->result) {
    std::memset(record->lpstrFile, 0, record->nMaxFile);
    std::memcpy(record->lpstrFile, capture->answer.data(), capture->answer.size());
    record->Flags |= capture->flagsBack;
    record->nFilterIndex = 2;
  }
  return capture->result;
}

class OpenDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::EnsureApplication();
    capture = &capture_;
    dialog_ = new TOpenDialog(nullptr);
    dialog_->SetFilter("Audio files|*.m4a; *.m4b|All|*.*");
    dialog_->SetInitialDir("C:\\Music");
    dialog_->SetFileName("start.m4a");
    dialog_->SetTitle("Add files");
  }
  void TearDown() override {
    delete dialog_;
    capture = nullptr;
  }
  Capture capture_;
  TOpenDialog* dialog_ = nullptr;
};

TEST_F(OpenDialogTest, BuildsThePlatformRecord) {
  // The explicit length 15 keeps the trailing NUL inside the string.
  capture_.answer = std::string("C:\\Music\\a.m4a\0", 15);
  ASSERT_TRUE(dialog_->DoExecute(&StandIn));
  const OPENFILENAMEA& r = capture_.record;
  EXPECT_EQ(r.lStructSize, 88u);
  EXPECT_EQ(capture_.filter, "Audio files|*.m4a; *.m4b|All|*.*|");
  EXPECT_EQ(capture_.file, "start.m4a");
  EXPECT_STREQ(r.lpstrInitialDir, "C:\\Music");
  EXPECT_STREQ(r.lpstrTitle, "Add files");
  // The record carries index 1, and StandIn's answer of 2 comes back through FilterIndex().
  EXPECT_EQ(r.nFilterIndex, 1u);
  EXPECT_TRUE(r.Flags & OFN_EXPLORER);
  EXPECT_TRUE(r.Flags & OFN_ENABLEHOOK);
  EXPECT_TRUE(r.Flags & OFN_HIDEREADONLY);
  // lCustData points back at the dialog, seen as a TCommonDialog.
  EXPECT_EQ(r.lCustData, reinterpret_cast<LPARAM>(static_cast<TCommonDialog*>(dialog_)));
  EXPECT_EQ(dialog_->FilterIndex(), 2);
}

TEST_F(OpenDialogTest, ReadsTheChosenFiles) {
  // A multi-select answer is a folder and then names, each NUL-ended, closed by a double NUL. A
  // lone full path means one file, and a name that already has a drive is not joined to the
  // folder.
  struct Case {
    bool multi;
    std::string answer;
    std::vector<std::string> files;
  } cases[] = {
      {false, std::string("C:\\Music\\a.m4a\0", 15), {"C:\\Music\\a.m4a"}},
      {true, std::string("C:\\Music\0a.m4a\0b.m4a\0\0", 22), {"C:\\Music\\a.m4a", "C:\\Music\\b.m4a"}},
      {true, std::string("C:\\Music\\a.m4a\0\0", 16), {"C:\\Music\\a.m4a"}},
      {true, std::string("C:\\\0a.m4a\0D:\\x\\b.m4a\0\0", 22), {"C:\\a.m4a", "D:\\x\\b.m4a"}},
  };
  for (const Case& c : cases) {
    // Multi-select is first cleared and then set only when wanted, so each case starts from the
    // same options.
    TOpenOptions options = dialog_->Options() & ~OpenOption(ofAllowMultiSelect);
    if (c.multi) options |= OpenOption(ofAllowMultiSelect);
    dialog_->SetOptions(options);
    capture_.answer = c.answer;
    ASSERT_TRUE(dialog_->DoExecute(&StandIn));
    ASSERT_EQ(dialog_->Files()->Count(), static_cast<int>(c.files.size()));
    for (size_t i = 0; i < c.files.size(); ++i) EXPECT_EQ(dialog_->Files()->Strings(i), c.files[i]);
    // FileName takes the first chosen file.
    EXPECT_EQ(dialog_->FileName(), c.files.front());
  }
}

TEST_F(OpenDialogTest, ACancelledDialogChangesNothing) {
  capture_.result = FALSE;
  EXPECT_FALSE(dialog_->DoExecute(&StandIn));
  EXPECT_EQ(capture_.calls, 1);
  // After a cancel the earlier FileName stays, and Files stays empty.
  EXPECT_EQ(dialog_->FileName(), "start.m4a");
  EXPECT_EQ(dialog_->Files()->Count(), 0);
}

TEST_F(OpenDialogTest, ResultFlagsSetOptions) {
  capture_.answer = std::string("C:\\x.mp4\0", 9);
  capture_.flagsBack = OFN_EXTENSIONDIFFERENT | OFN_READONLY;
  ASSERT_TRUE(dialog_->DoExecute(&StandIn));
  // The flags StandIn returned are read back into the matching options.
  EXPECT_TRUE(dialog_->Options() & OpenOption(ofExtensionDifferent));
  EXPECT_TRUE(dialog_->Options() & OpenOption(ofReadOnly));
}

}  // namespace
