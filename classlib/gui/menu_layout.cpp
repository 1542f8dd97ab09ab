/*
 * Computes the rectangles where an owner-drawn menu item's caption and shortcut name are drawn,
 * starting from the item's rectangle and the glyph column's width. MenuItemTextRoom yields the
 * text room. MenuItemCaptionRect places the caption inside that room, and MenuItemShortCutRect
 * places the shortcut after the caption, so they are called in that order.
 */
#include "menu_layout.h"

#include <algorithm>

#include "comctrls.h"
#include "menus.h"

namespace classlib {

namespace {
constexpr int kGlyphMargin = 1;   // before the glyph
constexpr int kGlyphFrame = 2;    // its frame beyond it
constexpr int kTextGap = 1 + 2;   // between the frame and the text
constexpr int kEndGap = 1;        // after the text
constexpr int kShortCutGap = 10;  // between the shortcut name and the far end
}  // namespace

int MenuItemGlyphWidth(TMenu* menu, bool topLevel) {
  return menu && menu->Images() && !topLevel ? menu->Images()->Width() : 16;
}

RECT MenuItemTextRoom(const RECT& item, int glyphWidth, bool checked, bool rightToLeft) {
  // With a 16-pixel glyph column the text starts 1 + 16 + 2 + 3 = 22 pixels in, or 23 when the
  // item is checked.
  const int glyphEnd = kGlyphMargin + glyphWidth + (checked ? 1 : 0) + kGlyphFrame + kTextGap;
  RECT room = item;
  if (rightToLeft) {
    room.right = item.right - glyphEnd;
    room.left = item.left + kEndGap;
  } else {
    room.left = item.left + glyphEnd;
    room.right = item.right - kEndGap;
  }
  return room;
}

RECT MenuItemCaptionRect(const RECT& room, SIZE size, bool rightToLeft) {
  RECT caption = room;
  // For a 20-pixel room and 14-pixel text the caption starts 3 pixels down; an odd remainder goes
  // below.
  caption.top = room.top + ((room.bottom - room.top) - size.cy) / 2;
  caption.bottom = caption.top + size.cy;
  // The caption is clipped to the room, so a caption that is too wide never crosses the glyph
  // column.
  if (rightToLeft) caption.left = std::max<LONG>(room.left, room.right - size.cx);
  else caption.right = std::min<LONG>(room.right, room.left + size.cx);
  return caption;
}

RECT MenuItemShortCutRect(const RECT& room, const RECT& caption, int width, bool rightToLeft) {
  RECT shortCut = caption;
  if (rightToLeft) {
    shortCut.left = room.left + kShortCutGap;
    shortCut.right = std::min<LONG>(caption.left, shortCut.left + width);
  } else {
    shortCut.left = caption.right;
    shortCut.right = room.right - kShortCutGap;
  }
  return shortCut;
}

}  // namespace classlib
