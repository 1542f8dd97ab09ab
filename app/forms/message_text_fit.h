// A message box grows with its text. A text too wide or too tall for the
// screen (a corrupt setting holding a folder of 100,000 characters) would
// push the text and the buttons out of sight: such a text is cut, with an
// ellipsis, to what a box can show on the screen.
#pragma once
#include <string>

// `text` as a message box can show it whole on the screen's work area: each
// run of characters without a break wider than half the work area, then the
// whole text where its lines, wrapped at a sixth of the work area's width,
// would be taller than half its height, loses its middle to an ellipsis
// ("…"). A text that fits comes back unchanged.
std::wstring FitMessageText(const std::wstring& text);
