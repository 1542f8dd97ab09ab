// Tonwick.exe driven from outside, as a user drives it: files dropped on its
// window (the drop block is written into Tonwick's own memory, as the shell
// does), WAV beside the sources chosen, F5, Del and Ctrl+L pressed, the
// confirmation answered; what it shows is read through its windows.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixtures.h"
#include "scratch_key.h"
#include "test_support.h"
#include "tonwick_driver.h"

namespace {

using namespace tonwickdriver;

TEST(EndToEnd, DroppedFilesAreListedConvertedAndRemoved) {
  testsupport::TempDir dir;
  const std::wstring a = dir.file(L"a.M4a");
  const std::wstring mp3 = dir.file(L"b.mp3");
  const std::wstring album = dir.file(L"Album.m4b");
  const std::wstring song = dir.file(L"\u65E5\u672C\u8A9E\u306E\u6B4C.m4b");
  const std::wstring longName = std::wstring(258 - dir.path().size() - 1 - 4, L'n') + L".m4a";
  const std::wstring longPath = dir.file(longName);
  ASSERT_EQ(longPath.size(), 258u);
  ASSERT_TRUE(apptest::MakeFixture(a, 1.0, {"-c:a", "aac", "-f", "mp4"}));
  ASSERT_TRUE(apptest::MakeFixture(song, 2.5, {"-c:a", "alac", "-ar", "44100", "-f", "mp4"}));
  ASSERT_TRUE(CopyFileW(a.c_str(), longPath.c_str(), FALSE));
  ASSERT_TRUE(testsupport::WriteFileBytes(mp3, std::string(2048, 'x')));
  ASSERT_TRUE(CreateDirectoryW(album.c_str(), nullptr));

  Tonwick tonwick;
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  EXPECT_EQ(tonwick.Rows(), 0);

  ASSERT_TRUE(tonwick.Drop({a, mp3, album, song, longPath}));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() >= 3; }, 20000));
  Sleep(500);
  ASSERT_EQ(tonwick.Rows(), 3);
  const std::wstring names[] = {L"a.M4a", L"\u65E5\u672C\u8A9E\u306E\u6B4C.m4b", longName};
  const std::wstring paths[] = {a, song, longPath};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(tonwick.Cell(row, 0), names[row]) << row;
    EXPECT_EQ(tonwick.Cell(row, 1), L"Not Processed") << row;
    EXPECT_EQ(tonwick.Cell(row, 3), paths[row]) << row;
  }
  Screenshot("-dropped");

  // WAV beside the sources.
  HWND format = nullptr;
  for (HWND child : Children(tonwick.main))
    if (ClassOf(child) == L"TWcComboBox.UnicodeClass" && SendMessageW(child, CB_GETCOUNT, 0, 0) == 2) {
      wchar_t item[16] = {};
      SendMessageW(child, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item));
      if (std::wstring(item) == L"WAV") format = child;
    }
  ASSERT_NE(format, nullptr);
  SendMessageW(format, CB_SETCURSEL, 1, 0);
  SendMessageW(GetParent(format), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(format), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(format));
  HWND sameAsSource = ChildOf(tonwick.main, L"TWcCheckBox.UnicodeClass", L"Same as source");
  ASSERT_NE(sameAsSource, nullptr);
  // The setting is kept from the last run of the program: tick it if needed.
  if (SendMessageW(sameAsSource, BM_GETCHECK, 0, 0) != BST_CHECKED) SendMessageW(sameAsSource, BM_CLICK, 0, 0);
  ASSERT_EQ(SendMessageW(sameAsSource, BM_GETCHECK, 0, 0), BST_CHECKED);

  tonwick.Press(VK_F5);
  ASSERT_TRUE(WaitFor([&] { return tonwick.StatusText() == L"Converted!"; }, 180000)) << "status: "
                                                                                         << testing::PrintToString(tonwick.StatusText());
  for (int row = 0; row < 3; ++row) EXPECT_EQ(tonwick.Cell(row, 1), L"Converted") << row;
  const std::wstring wav = dir.file(L"\u65E5\u672C\u8A9E\u306E\u6B4C.wav");
  auto probe = apptest::Probe(wav);
  ASSERT_FALSE(probe["duration"].empty()) << "no WAV beside its source";
  EXPECT_NEAR(std::stod(probe["duration"]), 2.5, 0.03);
  EXPECT_EQ(probe["codec_name"], "pcm_s16le");
  EXPECT_NE(GetFileAttributesW(dir.file(L"a.wav").c_str()), INVALID_FILE_ATTRIBUTES);
  Screenshot("-converted");

  // Del removes the selected row.
  tonwick.Select(0);
  tonwick.Press(VK_DELETE);
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 2; }, 10000));
  EXPECT_EQ(tonwick.Cell(0, 0), names[1]);

  // Ctrl+L asks first: Cancel keeps the rows, OK empties the list.
  for (int answer : {IDCANCEL, IDOK}) {
    tonwick.Press('L', true);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = tonwick.MessageBoxWindow()) != nullptr; }, 10000)) << answer;
    bool asked = false;
    for (HWND child : Children(box))
      asked |= TextOf(child) == L"Are you sure to remove all items from the list?";
    EXPECT_TRUE(asked);
    EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
    EXPECT_NE(GetDlgItem(box, IDCANCEL), nullptr);
    if (answer == IDCANCEL) {
      Sleep(1000);  // let the box paint itself first
      Screenshot("-remove-all");
    }
    PostMessageW(box, WM_COMMAND, answer, 0);
    ASSERT_TRUE(WaitFor([&] { return tonwick.MessageBoxWindow() == nullptr; }, 10000));
    Sleep(300);
    EXPECT_EQ(tonwick.Rows(), answer == IDOK ? 0 : 2) << answer;
  }

  // The emptied list takes new rows, and the program ends cleanly.
  ASSERT_TRUE(tonwick.Drop({song}));
  ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 10000));
  PostMessageW(tonwick.main, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(tonwick.Process(), 20000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  GetExitCodeProcess(tonwick.Process(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
}

TEST(EndToEnd, AWideOutputFolderIsShownTakesTheConversionAndComesBack) {
  testsupport::TempDir dir;
  std::wstring folder = dir.file(L"\u97F3\u697D");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  folder += L"\\\u0412\u044B\u0445\u043E\u0434";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring source = dir.file(L"song.m4a");
  ASSERT_TRUE(apptest::MakeFixture(source, 1.0, {"-c:a", "aac", "-f", "mp4"}));
  testsupport::ScratchKey key(L"Software\\Quarvel\\Tonwick");
  key.WriteText(L"setOutputFolder", folder);
  key.WriteDword(L"cbSaS", 0);
  key.WriteDword(L"cmbOutputFormat", 1);  // WAV
  {
    Tonwick tonwick;
    ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
    HWND edit = ChildOf(tonwick.main, L"TWcEdit.UnicodeClass");
    ASSERT_NE(edit, nullptr);
    // The window may be on screen a moment before its settings are shown.
    EXPECT_TRUE(WaitFor([&] { return TextOf(edit) == folder; }, 5000)) << testing::PrintToString(TextOf(edit));
    ASSERT_TRUE(tonwick.Drop({source}));
    ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 20000));
    tonwick.Press(VK_F5);
    ASSERT_TRUE(WaitFor([&] { return tonwick.StatusText() == L"Converted!"; }, 120000))
        << "status: " << testing::PrintToString(tonwick.StatusText());
    auto probe = apptest::Probe(folder + L"\\song.wav");
    ASSERT_FALSE(probe["duration"].empty()) << "no WAV in the wide folder";
    EXPECT_NEAR(std::stod(probe["duration"]), 1.0, 0.03);
    Screenshot("-wide-folder");
    PostMessageW(tonwick.main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(tonwick.Process(), 20000), WAIT_OBJECT_0);
  }
  Tonwick again;
  ASSERT_TRUE(again.list);
  HWND edit = ChildOf(again.main, L"TWcEdit.UnicodeClass");
  EXPECT_TRUE(WaitFor([&] { return TextOf(edit) == folder; }, 5000)) << testing::PrintToString(TextOf(edit));
  PostMessageW(again.main, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(again.Process(), 20000), WAIT_OBJECT_0);
}

// No sound device (Wine told to load no audio driver): the start-up says
// so in a box with the library's error code, and the window still opens.
TEST(EndToEnd, NoSoundDeviceIsReportedAtStartAndTheWindowStillOpens) {
  // The value only, so that the drivers' own keys stay as they are.
  struct NoAudioDriver {
    HKEY key = nullptr;
    NoAudioDriver() {
      if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) == ERROR_SUCCESS)
        RegSetValueExW(key, L"Audio", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
    }
    ~NoAudioDriver() {
      if (!key) return;
      RegDeleteValueW(key, L"Audio");
      RegCloseKey(key);
    }
  } noAudio;
  ASSERT_NE(noAudio.key, nullptr);
  // The box comes up while the window is being made: it is answered from here.
  std::wstring boxText;
  std::atomic<bool> started{false};
  std::thread answer([&] {
    for (int waited = 0; waited < 60000; waited += 50) {
      HWND box = FindWindowW(L"#32770", nullptr);
      if (box && IsWindowVisible(box)) {
        Sleep(300);
        for (HWND child : Children(box)) boxText += TextOf(child) + L"|";
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return;
      }
      if (started && waited > 30000) return;
      Sleep(50);
    }
  });
  Tonwick tonwick;
  started = true;
  answer.join();
  EXPECT_NE(boxText.find(L"Error initializing audio!"), std::wstring::npos) << testsupport::Utf8(boxText);
  EXPECT_NE(boxText.find(L"(Error code: 3)"), std::wstring::npos) << testsupport::Utf8(boxText);
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear after the box";
  PostMessageW(tonwick.main, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(tonwick.Process(), 20000), WAIT_OBJECT_0);
}

// Help (F1) opens "help.chm" in the current folder; where there is none,
// the status bar says so instead of nothing happening.
TEST(EndToEnd, HelpWithoutItsFileSaysSo) {
  testsupport::TempDir dir;
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
  Tonwick tonwick;  // started in the folder without help.chm
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
  tonwick.Press(VK_F1);
  const std::wstring expected = L"Cannot open help.chm (Error code: 2, the file was not found)";
  EXPECT_TRUE(WaitFor([&] { return tonwick.StatusText() == expected; }, 10000)) << testsupport::Utf8(tonwick.StatusText());
  EXPECT_NE(tonwick.LogText().find(expected), std::wstring::npos);
}

}  // namespace
