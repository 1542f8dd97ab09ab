// Keyboard shortcuts: the low byte is the virtual key, the high bits the
// modifiers (0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "controls.h"

namespace classlib {

using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;

TShortCut ShortCut(WORD key, TShiftState shift);
void ShortCutToKey(TShortCut shortCut, WORD& key, TShiftState& shift);
// "Ctrl+O", "Del", "F5", "Shift+Alt+Home".
std::string ShortCutToText(TShortCut shortCut);
TShortCut TextToShortCut(const std::string& text);
// The shortcut a key-down message stands for (modifier state from the keyboard).
TShortCut ShortCutFromMessage(const MSG& msg);

}  // namespace classlib
