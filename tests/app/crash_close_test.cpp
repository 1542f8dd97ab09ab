// Tonwick closed by its crash reporter while an MP3 or a WAV is being made:
// the crash-injection build of the program beside a stand-in encoder that
// never ends. A failure is injected into the running conversion and the
// exception box answered with "close application"; once the program has
// gone, so have the encoder and every temporary file.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app_fixtures.h"
#include "injection_window.h"
#include "scratch_key.h"
#include "test_support.h"
#include "stand_in_encoder.h"
#include "tonwick_driver.h"

namespace {

using namespace standin;
using namespace tonwickdriver;

constexpr WPARAM kAccessViolation = 2;
constexpr LONG_PTR kCloseButton = 6;  // the box's buttons carry their kind

// The reporter's exception box of the process, waiting up to a minute.
HWND ExceptionBox(DWORD processId) {
  HWND box = nullptr;
  WaitFor([&] { return (box = FindWindowByClass(processId, L"vedUdivezWndClass")) != nullptr; }, 60000);
  return box;
}

HWND BoxButton(HWND box, LONG_PTR kind) {
  for (HWND child : Children(box))
    if (ClassOf(child) == L"Button" && GetWindowLongPtrW(child, GWLP_USERDATA) == kind) return child;
  return nullptr;
}

// MP3: the encoder and its temporary file go; WAV: the output's own part
// file (held open by the program) goes.
TEST(CrashClose, TheReporterClosingTheProgramTakesTheTemporaryFiles) {
  const struct {
    const char* what;
    bool wav;
  } cases[] = {{"MP3 with an encoder that never ends", false}, {"WAV of a long source", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::wstring program = ProgramBesideEncoder(dir, L"TonwickCloseTest.exe", L"endless");
    ASSERT_FALSE(program.empty()) << "no copy of the program beside the encoder";
    const std::wstring source = dir.file(L"song.m4a");
    if (c.wav)  // long enough that the WAV is still being written when the failure comes
      ASSERT_TRUE(apptest::MakeFixture(source, 600.0, {"-c:a", "aac", "-ac", "1", "-ar", "22050", "-b:a", "32k"}));
    else
      ASSERT_TRUE(apptest::MakeFixture(source, 0.5, {"-c:a", "alac", "-ar", "44100"}));
    const std::wstring target = dir.file(c.wav ? L"song.wav" : L"song.mp3");
    ASSERT_TRUE(testsupport::WriteFileBytes(target, "old contents"));
    TraceFile trace(dir.file(L"encoder.txt"));
    testsupport::ScratchKey key(L"Software\\Quarvel\\Tonwick");
    key.WriteDword(L"cbSaS", 1);
    key.WriteDword(L"cmbOutputFormat", c.wav ? 1 : 0);

    Tonwick tonwick(program);
    ASSERT_TRUE(tonwick.list) << "Tonwick's window did not appear";
    HWND injection = InjectionWindow(tonwick.Id());
    ASSERT_NE(injection, nullptr);
    ASSERT_TRUE(tonwick.Drop({source}));
    ASSERT_TRUE(WaitFor([&] { return tonwick.Rows() == 1; }, 20000));
    tonwick.Press(VK_F5);
    EncoderTrace encoder;
    std::wstring temporary = target + L".part";
    if (c.wav) {
      ASSERT_TRUE(WaitFor([&] { return FileBytes(temporary) > 1000000; }, 60000)) << "no WAV under way";
    } else {
      ASSERT_TRUE(WaitFor([&] { return (encoder = ReadTrace(trace.path())).pid != 0; }, 30000)) << "no encoder";
      ASSERT_TRUE(WaitFor([&] { return FileBytes(encoder.output) > 0; }, 30000)) << "the encoder got no end of input";
      temporary = encoder.output;
    }

    PostMessageW(injection, RegisterWindowMessageW(L"TonwickCrashInjection"), kAccessViolation, 0);
    HWND box = ExceptionBox(tonwick.Id());
    ASSERT_NE(box, nullptr) << "no exception box";
    HWND close = BoxButton(box, kCloseButton);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(TextOf(close), L"close application");
    Sleep(500);  // let the box paint itself first
    Screenshot("-crash-box");
    PostMessageW(close, BM_CLICK, 0, 0);
    ASSERT_EQ(WaitForSingleObject(tonwick.Process(), 60000), WAIT_OBJECT_0) << "the reporter did not close the program";
    DWORD exitCode = 0;
    GetExitCodeProcess(tonwick.Process(), &exitCode);
    EXPECT_EQ(exitCode, 1u) << "not the close button";
    if (!c.wav) EXPECT_TRUE(ProcessEnded(encoder.pid));
    EXPECT_EQ(GetFileAttributesW(temporary.c_str()), INVALID_FILE_ATTRIBUTES)
        << "temporary file left: " << testsupport::Utf8(temporary);
    EXPECT_EQ(testsupport::ReadFileBytes(target), "old contents");
  }
}

}  // namespace
