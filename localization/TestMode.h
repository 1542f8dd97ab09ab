// Test mode: transforms that make untranslated or overflowing texts visible.
// A dispatcher in test mode shows, in place of an empty translation, the
// first language's text flipped in case, stretched with padding characters,
// or upper-cased and padded to a wider pixel width.
#pragma once
#include <functional>
#include <string>

#include "classlib/base/component.h"

PUBLISHED_ENUM(TTestModeKind, tmkExpandWidth, tmkFlipCase, tmkExpandChars)

class TTestModeInfo : public classlib::TPersistent {
  DECLARE_CLASS(TTestModeInfo, classlib::TPersistent)
 public:
  bool Active = false;
  TTestModeKind Kind = tmkExpandWidth;
  int ExpandWidthPercent = 100;
  int ExpandCharsPercent = 100;
  char PaddingChar = '*';

  void Assign(classlib::TPersistent* source) override;

  static void Publish(classlib::TPublisher<TTestModeInfo>& p);
};

// Width in pixels of a text.
using TTextWidthFn = std::function<int(const std::string& text)>;

// Width of a text in "Tahoma" at 8 points on the screen device. Raises
// EOSError naming the call that failed.
int TestFontTextWidth(const std::string& text);

// Upper-cases text, then inserts padding until width(result) is at least
// width(text) x (100 + percent) / 100. Each padding character goes in front
// of the character at a position that starts at the text's length and moves
// two places left after each insertion; at 1 or less it starts again at the
// current length minus one. Stops early when a padding character adds no
// width, so a padding character of zero width cannot loop forever.
std::string ExpandTextWidth(const std::string& text, char padding, int percent, const TTextWidthFn& width);

// The transform of info.Kind applied to text (widths measured with
// TestFontTextWidth). Callers apply it only while test mode is on.
std::string TestModeText(const TTestModeInfo& info, const std::string& text);
