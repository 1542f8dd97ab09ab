#include "forms/message_text_fit.h"

#include <windows.h>

#include <cwctype>
#include <functional>

namespace {

// No box shows more characters than this: longer texts are cut before they
// are measured, which bounds the measuring work.
constexpr size_t kMostChars = 4096;
constexpr wchar_t kEllipsis[] = L"\u2026";

// Measures text in the font message boxes use.
class TMessageFontMeasure {
 public:
  TMessageFontMeasure() : dc_(CreateCompatibleDC(nullptr)) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
      font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    if (dc_) previous_ = SelectObject(dc_, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
  }
  ~TMessageFontMeasure() {
    if (dc_ && previous_) SelectObject(dc_, previous_);
    if (font_) DeleteObject(font_);
    if (dc_) DeleteDC(dc_);
  }
  TMessageFontMeasure(const TMessageFontMeasure&) = delete;
  TMessageFontMeasure& operator=(const TMessageFontMeasure&) = delete;

  int Width(const std::wstring& text) const {
    SIZE size{};
    GetTextExtentPoint32W(dc_, text.c_str(), int(text.size()), &size);
    return size.cx;
  }
  // The text wrapped at word breaks into lines of `width` pixels: how wide
  // (a word wider than a line widens it) and how tall it is.
  SIZE Wrapped(const std::wstring& text, int width) const {
    RECT r{0, 0, width, 0};
    DrawTextW(dc_, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    return {r.right - r.left, r.bottom - r.top};
  }

 private:
  HDC dc_;
  HFONT font_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// `text` with its middle replaced by an ellipsis, `keep` of its characters
// kept (its start and its end), never half of a surrogate pair.
std::wstring WithoutMiddle(const std::wstring& text, size_t keep) {
  size_t head = (keep + 1) / 2;
  size_t tailStart = text.size() - keep / 2;
  if (head && IS_HIGH_SURROGATE(text[head - 1])) --head;
  if (tailStart < text.size() && IS_LOW_SURROGATE(text[tailStart])) ++tailStart;
  return text.substr(0, head) + kEllipsis + text.substr(tailStart);
}

// `text` whole when it fits, else with as little of its middle cut as lets
// it fit (the ellipsis alone when nothing does).
std::wstring CutToFit(const std::wstring& text, const std::function<bool(const std::wstring&)>& fits) {
  if (fits(text)) return text;
  size_t low = 0, high = text.size() - 1;
  while (low < high) {
    const size_t keep = (low + high + 1) / 2;
    if (fits(WithoutMiddle(text, keep)))
      low = keep;
    else
      high = keep - 1;
  }
  return WithoutMiddle(text, low);
}

}  // namespace

std::wstring FitMessageText(const std::wstring& text) {
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
    work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const int maxWidth = (work.right - work.left) / 2, maxHeight = (work.bottom - work.top) / 2;
  const std::wstring bounded = text.size() > kMostChars ? WithoutMiddle(text, kMostChars) : text;
  const TMessageFontMeasure measure;

  std::wstring runsFitted;
  for (size_t at = 0; at < bounded.size();) {
    size_t end = at;
    while (end < bounded.size() && !std::iswspace(bounded[end])) ++end;
    runsFitted += CutToFit(bounded.substr(at, end - at),
                           [&](const std::wstring& run) { return measure.Width(run) <= maxWidth; });
    at = end;
    while (end < bounded.size() && std::iswspace(bounded[end])) ++end;
    runsFitted += bounded.substr(at, end - at);
    at = end;
  }
  // Boxes wrap their text narrower than the screen allows (Wine's at about
  // a fifth of it): the height is measured for lines narrower still.
  const int narrowLines = (work.right - work.left) / 6;
  return CutToFit(runsFitted, [&](const std::wstring& whole) {
    const SIZE size = measure.Wrapped(whole, narrowLines);
    return size.cx <= maxWidth && size.cy <= maxHeight;
  });
}
