// Where an owner-drawn menu item's texts go: after a glyph column (the
// images' width, or 16; a checked item's one pixel wider) and the room
// around it, the caption centred vertically, the shortcut name 10 pixels
// inside the far end. Right-to-left menus mirror the layout.
#pragma once
#include <windows.h>

namespace classlib {

class TMenu;

// The glyph column's width for items of `menu`.
int MenuItemGlyphWidth(TMenu* menu, bool topLevel);
// The room of the texts inside the item's rectangle.
RECT MenuItemTextRoom(const RECT& item, int glyphWidth, bool checked, bool rightToLeft);
// The caption, `size` as measured, at the start of the room.
RECT MenuItemCaptionRect(const RECT& room, SIZE size, bool rightToLeft);
// The shortcut name (drawn right-aligned in it), `width` as measured.
RECT MenuItemShortCutRect(const RECT& room, const RECT& caption, int width, bool rightToLeft);

}  // namespace classlib
