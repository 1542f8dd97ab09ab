/*
 * Holds the test-mode settings and the transforms they select. TTestModeInfo is a persistent
 * settings object: Assign copies it, and Publish declares defaults equal to the member
 * initializers. TestModeText dispatches on Kind to SwapCase, StretchText or ExpandTextWidth. The
 * last of these measures with TestFontTextWidth, which wraps the GDI calls and turns each failure
 * into an EOSError carrying the system error code.
 */
#include "localization/TestMode.h"

#include <windows.h>

#include "classlib/base/sysutils.h"
#include "localization/TextRoutines.h"

using namespace classlib;

namespace {

// This reads GetLastError itself, so callers that release resources first must restore the error
// code with SetLastError before calling it.
[[noreturn]] void RaiseCallFailed(const char* call) {
  const DWORD code = GetLastError();
  throw EOSError(std::string(call) + " failed: " + SysErrorMessage(code) + " (error " + std::to_string(code) + ")",
                 code);
}

}  // namespace

// Only another TTestModeInfo is copied field by field; any other source goes to the base class's
// Assign.
void TTestModeInfo::Assign(TPersistent* source) {
  if (auto* src = As<TTestModeInfo>(source)) {
    Active = src->Active;
    Kind = src->Kind;
    ExpandWidthPercent = src->ExpandWidthPercent;
    ExpandCharsPercent = src->ExpandCharsPercent;
    PaddingChar = src->PaddingChar;
    return;
  }
  TPersistent::Assign(source);
}

// Each default here equals the member initializer in the class.
void TTestModeInfo::Publish(TPublisher<TTestModeInfo>& p) {
  p.Bool("Active", &TTestModeInfo::Active).Default(0);
  p.Enum("Kind", &TTestModeInfo::Kind).Default(tmkExpandWidth);
  p.Int("ExpandWidthPercent", &TTestModeInfo::ExpandWidthPercent).Default(100);
  p.Int("ExpandCharsPercent", &TTestModeInfo::ExpandCharsPercent).Default(100);
  p.Char("PaddingChar", &TTestModeInfo::PaddingChar).Default('*');
}

int TestFontTextWidth(const std::string& text) {
  HDC dc = GetDC(nullptr);
  if (!dc) RaiseCallFailed("GetDC");
  // A negative height asks GDI for the character height, not the cell height. At 96 dots per inch,
  // 8 points gives -MulDiv(8, 96, 72) = -11.
  const int height = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
  HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
  if (!font) {
    // ReleaseDC may overwrite the thread's last error, so the CreateFontA error is saved before it
    // and put back after it.
    const DWORD code = GetLastError();
    ReleaseDC(nullptr, dc);
    SetLastError(code);
    RaiseCallFailed("CreateFontA");
  }
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  const BOOL ok = GetTextExtentPoint32A(dc, text.data(), int(text.size()), &size);
  // The error is taken before SelectObject, DeleteObject and ReleaseDC can change it. The font and
  // the device context are released whether or not the measurement worked.
  const DWORD code = GetLastError();
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  if (!ok) {
    SetLastError(code);
    RaiseCallFailed("GetTextExtentPoint32A");
  }
  return size.cx;
}

std::string ExpandTextWidth(const std::string& text, char padding, int percent, const TTextWidthFn& width) {
  // The target is computed in 64 bits. A text 200 pixels wide at 100 percent gives 200 x 200 / 100
  // = 400.
  const int64_t target = int64_t(width(text)) * (100 + percent) / 100;
  // The upper-cased text is what gets measured and padded, so the upper-casing alone can already
  // meet the target.
  std::string out = AnsiUpperCase(text);
  int current = width(out);
  int64_t pos = int64_t(out.size());
  while (current < target) {
    // For "AB", the first padding goes before the B ("A*B"). pos then drops to 0, is reset to 2,
    // and the next padding again goes in at index 1 ("A**B").
    const size_t at = pos >= 1 ? size_t(pos - 1) : 0;
    out.insert(at, 1, padding);
    const int grown = width(out);
    if (grown <= current) {  // the padding adds no width: it never reaches the target
      out.erase(at, 1);
      break;
    }
    current = grown;
    pos -= 2;
    if (pos <= 1) pos = int64_t(out.size()) - 1;
  }
  return out;
}

// A Kind outside the three handled cases returns the text unchanged.
std::string TestModeText(const TTestModeInfo& info, const std::string& text) {
  switch (info.Kind) {
    case tmkFlipCase: return SwapCase(text);
    case tmkExpandChars: return StretchText(text, info.PaddingChar, info.ExpandCharsPercent);
    case tmkExpandWidth: return ExpandTextWidth(text, info.PaddingChar, info.ExpandWidthPercent, TestFontTextWidth);
  }
  return text;
}
