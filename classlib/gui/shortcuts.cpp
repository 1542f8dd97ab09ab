/*
 * Converts between a virtual key with modifier flags, a packed 16-bit shortcut value and readable
 * text such as "Ctrl+O". ShortCut packs the key into the low byte and ORs in the modifier bits,
 * and ShortCutToKey unpacks them again. ShortCutToText and TextToShortCut both go through KeyText,
 * so parsing accepts exactly the key names that printing produces. ShortCutFromMessage builds a
 * shortcut from a key message and the keyboard's modifier state.
 */
#include "shortcuts.h"

#include <cstdio>

namespace classlib {

namespace {
struct KeyName {
  WORD Key;
  const char* Name;
};

// Names of the keys that have no character of their own.
constexpr KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"},   {VK_TAB, "Tab"},     {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"},  {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"},  {VK_NEXT, "PgDn"},   {VK_END, "End"},      {VK_HOME, "Home"},   {VK_LEFT, "Left"},
    {VK_UP, "Up"},       {VK_RIGHT, "Right"}, {VK_DOWN, "Down"},    {VK_INSERT, "Ins"},  {VK_DELETE, "Del"},
};

constexpr const char* kShiftName = "Shift+";
constexpr const char* kCtrlName = "Ctrl+";
constexpr const char* kAltName = "Alt+";

// Tries the named-key table first, then digits and letters (whose virtual key equals their
// character code), then function and numpad keys by offset, and last the layout's character for
// the key. An empty result means the key has no name. Example: VK_F1 + 4 gives "F5".
std::string KeyText(WORD key) {
  for (const KeyName& k : kKeyNames)
    if (k.Key == key) return k.Name;
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
  if (key >= VK_F1 && key <= VK_F24) return "F" + std::to_string(key - VK_F1 + 1);
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) return "Num " + std::to_string(key - VK_NUMPAD0);
  UINT ch = MapVirtualKeyA(key, MAPVK_VK_TO_CHAR) & 0xFFFF;
  if (ch >= 32 && ch < 256) return std::string(1, static_cast<char>(ch));
  return {};
}
}  // namespace

TShortCut ShortCut(WORD key, TShiftState shift) {
  // A key above 255 cannot fit the low byte, so it yields no shortcut.
  if (key & 0xFF00) return scNone;
  TShortCut result = key;
  if (shift & ssShift) result |= scShift;
  if (shift & ssCtrl) result |= scCtrl;
  if (shift & ssAlt) result |= scAlt;
  return result;
}

void ShortCutToKey(TShortCut shortCut, WORD& key, TShiftState& shift) {
  key = shortCut & 0xFF;
  shift = 0;
  if (shortCut & scShift) shift |= ssShift;
  if (shortCut & scCtrl) shift |= ssCtrl;
  if (shortCut & scAlt) shift |= ssAlt;
}

std::string ShortCutToText(TShortCut shortCut) {
  std::string name = KeyText(shortCut & 0xFF);
  if (name.empty()) return {};
  std::string text;
  if (shortCut & scShift) text += kShiftName;
  if (shortCut & scCtrl) text += kCtrlName;
  if (shortCut & scAlt) text += kAltName;
  return text + name;
}

TShortCut TextToShortCut(const std::string& text) {
  std::string rest = text;
  TShortCut mods = 0;
  auto take = [&](const char* prefix, TShortCut bit) {
    size_t n = std::char_traits<char>::length(prefix);
    // Something must follow the prefix, so "Ctrl+" alone stays as it is and then matches no key
    // name.
    if (rest.size() > n && _strnicmp(rest.c_str(), prefix, n) == 0) {
      rest = rest.substr(n);
      mods |= bit;
      return true;
    }
    return false;
  };
  // Modifiers may come in any order, may repeat, and match without regard to case.
  while (take(kShiftName, scShift) || take(kCtrlName, scCtrl) || take(kAltName, scAlt)) {
  }
  if (rest.empty()) return scNone;
  // Reverse lookup: prints each key from 8 to 255 and compares without case, and the first match
  // wins. Example: "shift+del" gives VK_DELETE | scShift.
  for (WORD key = 8; key <= 255; ++key) {
    if (_stricmp(KeyText(key).c_str(), rest.c_str()) == 0) return static_cast<TShortCut>(key | mods);
  }
  return scNone;
}

TShortCut ShortCutFromMessage(const MSG& msg) {
  TShiftState shift = KeyDataToShiftState(msg.lParam);
  return ShortCut(static_cast<WORD>(msg.wParam), shift);
}

}  // namespace classlib
