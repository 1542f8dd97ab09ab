// What the Unicode windows rest on, shown under Wine: a wide character posted
// to a Unicode window survives only when a WH_GETMESSAGE hook dispatches it
// with DispatchMessageW; the layer's windows stay Unicode through
// recreation and subclassing; and a window procedure read from a window of
// the other kind works only through CallWindowProcW/A.
#include <gtest/gtest.h>
#include <windows.h>

#include "gui_fixture.h"
#include "wide_controls.h"

namespace {

wchar_t lastChar = 0;

LRESULT CALLBACK RecordingProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CHAR) lastChar = static_cast<wchar_t>(wParam);
  return DefWindowProcW(window, msg, wParam, lParam);
}

LRESULT CALLBACK DispatchWideHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code >= 0 && wParam == PM_REMOVE && msg->message == WM_CHAR && msg->wParam >= 256 && IsWindowUnicode(msg->hwnd)) {
    DispatchMessageW(msg);
    msg->message = 0;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

HWND MakeRecordingWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"GroundRecorder";
  RegisterClassW(&wc);
  return CreateWindowExW(0, L"GroundRecorder", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
}

// Posts U+0416 and runs an 8-bit message loop until the queue is empty.
wchar_t PostAndPumpAnsi(HWND window) {
  lastChar = 0;
  PostMessageW(window, WM_CHAR, 0x0416, 1);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == 0) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return lastChar;
}

struct GroundResult {
  bool unicode = false;
  wchar_t withoutHook = 0, withHook = 0;
};

DWORD WINAPI GroundThread(void* p) {
  auto* r = static_cast<GroundResult*>(p);
  HWND window = MakeRecordingWindow();
  r->unicode = window && IsWindowUnicode(window);
  r->withoutHook = PostAndPumpAnsi(window);
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, DispatchWideHook, nullptr, GetCurrentThreadId());
  r->withHook = PostAndPumpAnsi(window);
  UnhookWindowsHookEx(hook);
  DestroyWindow(window);
  return 0;
}

}  // namespace

TEST(WineGround, AnsiCodePageIsPinnedTo1252) { EXPECT_EQ(GetACP(), 1252u); }

TEST(WineGround, WideCharReachesUnicodeWindowOnlyThroughTheHook) {
  // A thread of its own: message hooks belong to a thread, and the test
  // process's main thread may carry the layer's hook already.
  GroundResult result;
  HANDLE thread = CreateThread(nullptr, 0, GroundThread, &result, 0, nullptr);
  ASSERT_TRUE(thread);
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  ASSERT_TRUE(result.unicode);
  // The 8-bit loop alone turns the character into a question mark.
  EXPECT_EQ(result.withoutHook, L'?');
  EXPECT_EQ(result.withHook, L'\u0416');
}

TEST(WineGround, LayerWindowsStayUnicodeThroughRecreationAndSubclassing) {
  widetest::EnsureUnicodeLayer();
  classlib::TForm* form = guitest::MakeShownForm();
  auto* edit = new widetest::TWideEdit(form);
  edit->SetParent(form);
  EXPECT_TRUE(IsWindowUnicode(edit->Handle()));
  edit->RecreateWnd();
  EXPECT_TRUE(IsWindowUnicode(edit->Handle()));
  {
    guitest::MessageRecorder recorder(edit);
    edit->SetWideText(L"\u0416");
    EXPECT_TRUE(IsWindowUnicode(edit->Handle()));
    edit->RecreateWnd();
    EXPECT_TRUE(IsWindowUnicode(edit->Handle()));
  }
  EXPECT_EQ(edit->WideText(), L"\u0416");
  delete form;
}

TEST(WineGround, ProcedureOfTheOtherKindWorksThroughCallWindowProc) {
  HWND ansi = CreateWindowExA(0, "EDIT", "Caf\xE9", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
  HWND wide = CreateWindowExW(0, L"EDIT", L"\u0416uk", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(ansi && wide);
  ASSERT_FALSE(IsWindowUnicode(ansi));
  auto fromAnsi = reinterpret_cast<WNDPROC>(GetWindowLongW(ansi, GWL_WNDPROC));
  wchar_t wbuf[16] = {};
  CallWindowProcW(fromAnsi, ansi, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(wbuf));
  EXPECT_STREQ(wbuf, L"Caf\u00E9");
  auto fromWide = reinterpret_cast<WNDPROC>(GetWindowLongA(wide, GWL_WNDPROC));
  char abuf[16] = {};
  CallWindowProcA(fromWide, wide, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(abuf));
  EXPECT_STREQ(abuf, "?uk");
  DestroyWindow(ansi);
  DestroyWindow(wide);
}
