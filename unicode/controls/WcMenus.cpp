/*
 * Gives the class library's menus wide captions, hints and shortcut names, both in the system
 * menus it builds with 8-bit texts and in owner-drawn entries. The hot-key helpers strip, compare
 * and line up "&" accelerators, so a wide caption follows wherever the class library has put the
 * accelerator of the 8-bit caption. After a change or rebuild of a main or pop-up menu,
 * UpdateMenuTree visits the items last to first, and UpdateMenuItemText finds each item's entry by
 * its item data and writes the wide caption, then a TAB and the shortcut name. During Popup the
 * global PopupList points to the wide list, whose WM_MENUSELECT handling sets the wide application
 * hint. That list is made on first use and freed by DoneWcPopupList.
 */
#include "WcMenus.h"

#include <algorithm>

#include "WcFilers.h"
#include "WcForms.h"
#include "WcErrors.h"
#include "WcWideStrings.h"
#include "WcSystem.h"
#include "WcWindows.h"
#include "classlib/base/sysutils.h"
#include "classlib/gui/menu_layout.h"

using namespace classlib;

namespace {

// The class library's locale flags (taken from the system at start-up).
bool FarEastLocale() { return SysLocale.FarEast; }
bool MiddleEastLocale() { return SysLocale.MiddleEast; }

// A hot-key group of the Far-East style, "(&X)", starting at `i` (never the
// text's first character).
bool FarEastHotKeyGroupAt(const std::wstring& text, size_t i) {
  // The four characters "(&X)" must fit: i + 3 is the index of ")". For "File(&F)", i = 4 and 7 <
  // 8 holds.
  return FarEastLocale() && i > 0 && i + 3 < text.size() && text[i] == L'(' && text[i + 1] == L'&' &&
         text[i + 3] == L')';
}

// GetKeyNameTextW of a scan code (with the extended bit), first letter kept,
// the rest lower case, the letter after a "(" upper case.
std::wstring CapitalisedKeyName(UINT scanCode) {
  wchar_t buffer[32] = {};
  // GetKeyNameTextW takes the scan code in bits 16 to 23 and the extended-key flag in bit 24.
  // Masking with 0x1FF keeps the scan code and bit 8, which the shift moves onto bit 24, so
  // callers add 256 to ask for the extended key's name.
  int n = GetKeyNameTextW(static_cast<LONG>((scanCode & 0x1FF) << 16), buffer, 32);
  // A failed call returns 0, which gives an empty name; std::max keeps a negative count from
  // reaching the constructor.
  std::wstring name(buffer, std::max(n, 0));
  if (name.size() > 1) {
    std::wstring rest = name.substr(1);
    CharLowerBuffW(rest.data(), static_cast<DWORD>(rest.size()));
    name = name.substr(0, 1) + rest;
  }
  // A name such as "Abc (def)" becomes "Abc (Def)". The bound check skips a "(" at the very end.
  if (size_t open = name.find(L'('); open != std::wstring::npos && open + 1 < name.size())
    CharUpperBuffW(&name[open + 1], 1);
  return name;
}

std::wstring KeyPartName(UINT key) {
  UINT scan = MapVirtualKeyW(key, 0);
  // Editing keys and function keys are named from the plain scan code. The navigation block,
  // Insert and Delete get scan + 256, so the extended name is used.
  if (key == VK_BACK || key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE || (key >= VK_F1 && key <= VK_F24))
    return CapitalisedKeyName(scan);
  if ((key >= VK_SPACE && key <= VK_DOWN) || key == VK_INSERT || key == VK_DELETE) return CapitalisedKeyName(scan + 256);
  WcAssert(UnicodePlatform(), "WcMenus", 209);
  // Any other key gets the system's name as it is, with no capitalising and no extended bit.
  wchar_t buffer[256] = {};
  int n = GetKeyNameTextW(static_cast<LONG>(scan << 16), buffer, 256);
  return std::wstring(buffer, std::max(n, 0));
}

// Index of the system menu entry that shows `item`, or -1.
int EntryIndex(HMENU menu, const TMenuItem* item) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    // Entries are matched on item data equal to the item's address. The first match wins, and an
    // entry whose info cannot be read is passed over.
    if (GetMenuItemInfoW(menu, i, TRUE, &info) && info.dwItemData == reinterpret_cast<ULONG_PTR>(item)) return i;
  }
  return -1;
}

std::wstring EntryText(HMENU menu, int index) {
  // The first call, with no buffer, returns the length. The buffer gets one more character for the
  // terminator. The clamp trims the text to what the second call actually copied, and a failure
  // gives an empty text.
  int length = GetMenuStringW(menu, index, nullptr, 0, MF_BYPOSITION);
  if (length <= 0) return {};
  std::wstring text(length + 1, L'\0');
  int copied = GetMenuStringW(menu, index, text.data(), length + 1, MF_BYPOSITION);
  text.resize(std::clamp(copied, 0, length));
  return text;
}

// Characters the 8-bit code page cannot hold come back as the system's substitutes, so comparing
// round-tripped texts matches what an 8-bit caption can show.
std::wstring RoundTrip(const std::wstring& text) { return StringToWide(WideToString(text)); }

// Code points of a text: a surrogate pair counts as one.
std::vector<std::wstring> CodePoints(const std::wstring& text) {
  std::vector<std::wstring> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1])) {
      out.push_back(text.substr(i, 2));
      ++i;
    } else {
      out.push_back(text.substr(i, 1));
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- names and hot keys

std::wstring WideShortCutText(TShortCut shortCut) {
  // The low byte is the virtual key. Modifiers are prefixed Shift, then Alt, then Ctrl, so the
  // name reads Ctrl+Alt+Shift+key. For 0x4000 | 0x2000 | 'S' it is the Ctrl name, "+", the Shift
  // name, "+", then the name of S.
  std::wstring name = KeyPartName(shortCut & 0xFF);
  if (shortCut & 0x2000) name = CapitalisedKeyName(MapVirtualKeyW(VK_SHIFT, 0)) + L"+" + name;
  if (shortCut & 0x8000) name = CapitalisedKeyName(MapVirtualKeyW(VK_MENU, 0)) + L"+" + name;
  if (shortCut & 0x4000) name = CapitalisedKeyName(MapVirtualKeyW(VK_CONTROL, 0)) + L"+" + name;
  return name;
}

// The last single "&" that has a character after it wins; "&&" is skipped as a pair. For "&File
// &Open", the "&" at index 6 gives pos 8, the 1-based place of "O". A trailing "&" gives nothing.
int AccelCharPos(const std::wstring& text) {
  int pos = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (i + 1 < text.size() && text[i + 1] == L'&') {
      ++i;
      continue;
    }
    if (i + 1 < text.size()) pos = static_cast<int>(i) + 2;
  }
  return pos;
}

std::wstring AccelChar(const std::wstring& text) {
  int pos = AccelCharPos(text);
  // The character just after the accelerator "&", at 0-based index pos - 1.
  return pos ? text.substr(pos - 1, 1) : std::wstring();
}

std::wstring StripHotKeys(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A Far-East group is dropped whole, so "File(&F)" becomes "File". The i += 3 and the loop's
    // ++i together pass its four characters.
    if (FarEastHotKeyGroupAt(text, i)) {
      i += 3;
      continue;
    }
    if (text[i] == L'&') {
      // "&&" gives "&", "&x" gives "x", a trailing "&" goes.
      if (i + 1 < text.size()) out += text[++i];
      continue;
    }
    out += text[i];
  }
  return out;
}

bool SameIgnoringHotKeys(const std::wstring& a, const std::wstring& b) {
  std::wstring x = StripHotKeys(a), y = StripHotKeys(b);
  // Compared without case under the user's default locale, after both hot-key forms are stripped.
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, x.c_str(), static_cast<int>(x.size()), y.c_str(),
                        static_cast<int>(y.size())) == CSTR_EQUAL;
}

bool SameIgnoringHotKeysExact(const std::wstring& a, const std::wstring& b) { return StripHotKeys(a) == StripHotKeys(b); }

namespace {

// The stripped wide text with an "&" wherever `reference` has one; empty when
// the two do not walk in step. Each code point of the wide text stands for as
// many characters of the reference as its 8-bit form gives back: one for most,
// two for a character outside the basic plane where the system writes each
// half as a "?". An "&" never goes inside such a character.
std::wstring LinedUpCaption(const std::wstring& reference, const std::wstring& wide) {
  const std::vector<std::wstring> plain = CodePoints(StripHotKeys(wide));
  std::wstring result;
  size_t j = 0;     // the code point being walked
  size_t used = 0;  // reference characters of it passed so far
  // One character of the reference; false when the wide text has run out.
  auto step = [&]() {
    if (used == 0) {
      if (j >= plain.size()) return false;
      result += plain[j] == L"&" ? L"&&" : plain[j];
    }
    // std::max keeps j moving for a code point whose 8-bit form is empty. For "S", the round trip
    // has size 1, so one reference character finishes it. For a surrogate pair that comes back as
    // two "?", two reference characters are needed.
    if (++used >= std::max<size_t>(RoundTrip(plain[j]).size(), 1)) {
      used = 0;
      ++j;
    }
    return true;
  };
  // Example: reference "&Save" with wide "Sav&e". The "&" at index 0 is copied, then S, a, v and e
  // each take one step. The result is "&Save", with j == 4 and used == 0.
  for (size_t i = 0; i < reference.size();) {
    const bool group = FarEastHotKeyGroupAt(reference, i);
    // A reference "&&" stands for the one "&" of the stripped wide text, so it takes a single
    // step.
    const bool literal = !group && reference[i] == L'&' && i + 1 < reference.size() && reference[i + 1] == L'&';
    // A marker between the two halves of a character cannot be placed, so the whole line-up fails.
    if ((group || reference[i] == L'&') && used != 0) return {};
    if (group) {
      result += reference.substr(i, 4);  // stripped from the wide text whole
      i += 4;
    } else if (literal) {
      if (!step()) return {};
      i += 2;
    } else if (reference[i] == L'&') {
      result += L'&';
      ++i;
    } else {
      if (!step()) return {};
      ++i;
    }
  }
  // Both texts must be used up completely; an extra code point or a half-walked one gives an empty
  // result.
  return j == plain.size() && used == 0 ? result : std::wstring();
}

}  // namespace

void SyncHotKeyPosition(const std::wstring& reference, std::wstring& wide) {
  const std::string ansiReference = WideToString(reference);
  // Texts whose 8-bit forms already match need no change.
  if (ansiReference == WideToString(wide)) return;
  std::wstring result;
  // A line-up is tried only when the texts agree apart from hot keys and case, as the 8-bit code
  // page sees them. Otherwise result stays empty.
  if (SameIgnoringHotKeys(RoundTrip(reference), RoundTrip(wide))) result = LinedUpCaption(reference, wide);
  const std::string ansiResult = WideToString(result);
  // The result must give back exactly the reference's 8-bit form. An empty result from a failed
  // line-up ends here with the error, and `wide` is assigned only after this check.
  if (ansiResult != ansiReference) {
    throw EWcInternalError("Internal Error: SyncHotKeyPosition Failed (\"" + ansiReference + "\" <> \"" +
                           WideToString(wide) + "\").");
  }
  wide = result;
}

// ---------------------------------------------------------------- TWcMenuItem

std::wstring TWcMenuItem::WideCaption() const {
  std::wstring reference = StringToWide(Caption());
  // wideCaption_ is mutable, so this const read may rewrite it.
  if (WideToString(wideCaption_) != Caption() && SameIgnoringHotKeys(RoundTrip(wideCaption_), reference)) {
    // An accelerator the class library moved: follow it (an error when the
    // two cannot be lined up).
    SyncHotKeyPosition(reference, wideCaption_);
  }
  return FetchMirroredWide(wideCaption_, Caption());
}

void TWcMenuItem::SetWideCaption(const std::wstring& caption) {
  // Read first so the accelerators are in step; a caption that can no longer
  // be lined up is the one being replaced, so it does not stop the new one.
  try {
    WideCaption();
  } catch (const EWcInternalError&) {
    wideCaption_ = StringToWide(Caption());
  }
  // The new wide caption reaches the 8-bit side through SetCaption.
  PutMirroredWide(caption, wideCaption_, Caption(), [this](const std::string& a) { SetCaption(a); });
}

std::wstring TWcMenuItem::WideHint() const { return FetchMirroredWide(wideHint_, Hint()); }

void TWcMenuItem::SetWideHint(const std::wstring& hint) {
  // The 8-bit hint is written to the field directly rather than through a setter.
  PutMirroredWide(hint, wideHint_, Hint(), [this](const std::string& a) { HintField() = a; });
}

// A caption or hint that follows a linked action is not written to the form stream.
bool TWcMenuItem::IsCaptionStored() const { return !(actionLink_ && actionLink_->IsCaptionLinked()); }
bool TWcMenuItem::IsHintStored() const { return !(actionLink_ && actionLink_->IsHintLinked()); }

const TActionLinkClass& TWcMenuItem::GetActionLinkClass() const { return TWcMenuActionLink::LinkClass(); }

void TWcMenuItem::ActionChange(TObject* sender, bool checkDefaults) {
  auto* action = dynamic_cast<TCustomAction*>(sender);
  if (action && SupportsWideAction(action)) {
    // With checkDefaults, the action's wide text is taken only where the 8-bit caption or hint is
    // still empty. The wide values are set before the base class handles the change.
    if (!checkDefaults || Caption().empty()) SetWideCaption(FetchActionWideCaption(action));
    if (!checkDefaults || Hint().empty()) SetWideHint(FetchActionWideHint(action));
  }
  TMenuItem::ActionChange(sender, checkDefaults);
}

void TWcMenuItem::MenuChanged(bool rebuild) {
  // Set while AdvancedDrawItem has the 8-bit caption and shortcut emptied, so those moments are
  // not passed on as menu changes.
  if (ignoreMenuChanges_) return;
  TMenuItem::MenuChanged(rebuild);
  TMenu* menu = GetParentMenu();
  UpdateMenuTree(this, menu);
  FixFirstMenuItem(menu);
}

void TWcMenuItem::InitiateAction() {
  // Key names from GetKeyNameTextW depend on the keyboard layout, so a layout switch since the
  // last write rewrites the entries.
  if (keyboardLayout_ != GetKeyboardLayout(0)) MenuChanged(false);
  TMenuItem::InitiateAction();
}

void TWcMenuItem::Loaded() {
  TMenuItem::Loaded();
  // UpdateMenuItemText skips items that are still loading, so the text is written once loading
  // ends.
  UpdateMenuItemText(this, GetParentMenu());
}

void TWcMenuItem::DefineProperties(TFiler* filer) {
  TMenuItem::DefineProperties(filer);
  DeclareWideProps(filer, this);
}

void TWcMenuItem::AdvancedDrawItem(TCanvas* canvas, RECT rect, TOwnerDrawState state, bool topLevel) {
  TMenu* menu = GetParentMenu();
  // Items whose menu draws them itself, with its own draw handlers plus owner drawing or images,
  // keep the class library's painting.
  bool ownHandlers = menu && (menu->OwnerDraw() || menu->Images()) && (OnDrawItem || OnAdvancedDrawItem);
  if (!UnicodePlatform() || IsLine() || ownHandlers) {
    TMenuItem::AdvancedDrawItem(canvas, rect, state, topLevel);
    return;
  }
  // The class library paints everything but the texts.
  ignoreMenuChanges_ = true;
  // The caption and shortcut are emptied so the base paints no 8-bit text. They are restored on
  // both paths, the exception path included.
  std::string caption = caption_;
  TShortCut shortCut = shortCut_;
  caption_.clear();
  shortCut_ = 0;
  try {
    TMenuItem::AdvancedDrawItem(canvas, rect, state, topLevel);
  } catch (...) {
    caption_ = caption;
    shortCut_ = shortCut;
    ignoreMenuChanges_ = false;
    throw;
  }
  caption_ = caption;
  shortCut_ = shortCut;
  ignoreMenuChanges_ = false;
  DrawMenuItemText(canvas, rect, state, topLevel);
}

void TWcMenuItem::DrawMenuItemText(TCanvas* canvas, RECT rect, TOwnerDrawState state, bool topLevel) {
  // The class library's item layout (menu_layout.h), with the wide texts.
  TMenu* menu = GetParentMenu();
  const bool rightToLeft = menu && menu->IsRightToLeft();
  const bool selected = state & odSelected;
  const RECT room = MenuItemTextRoom(rect, MenuItemGlyphWidth(menu, topLevel), checked_, rightToLeft);
  UINT alignment = DT_LEFT;
  if (auto* popup = dynamic_cast<TPopupMenu*>(menu))
    alignment = popup->Alignment() == paRight ? DT_RIGHT : popup->Alignment() == paCenter ? DT_CENTER : DT_LEFT;
  UINT flags = alignment | DT_EXPANDTABS | DT_SINGLELINE;
  // DT_HIDEPREFIX hides the underline while the menu is in the state where accelerators are not
  // shown (odNoAccel).
  if (Win32Platform == VER_PLATFORM_WIN32_NT && Win32MajorVersion > 4 && (state & odNoAccel)) flags |= DT_HIDEPREFIX;
  const std::wstring caption = WideCaption();
  RECT measured = room;
  // Measured with DT_CALCRECT first; the size then places the caption inside the room beside the
  // glyph and check mark.
  DrawMenuText(canvas, caption, flags | DT_CALCRECT | DT_NOCLIP, selected, measured);
  RECT captionRect =
      MenuItemCaptionRect(room, SIZE{measured.right - measured.left, measured.bottom - measured.top}, rightToLeft);
  DrawMenuText(canvas, caption, flags, selected, captionRect);
  // Top-level entries show no shortcut.
  if (!shortCut_ || topLevel) return;
  const std::wstring name = WideShortCutText(shortCut_);
  RECT size{0, 0, 0, 0};
  DrawMenuText(canvas, name, DT_SINGLELINE | DT_CALCRECT | DT_NOCLIP, selected, size);
  RECT shortCutRect = MenuItemShortCutRect(room, captionRect, size.right - size.left, rightToLeft);
  DrawMenuText(canvas, name, DT_RIGHT | DT_SINGLELINE, selected, shortCutRect);
}

void TWcMenuItem::DrawMenuText(TCanvas* canvas, const std::wstring& text, UINT flags, bool selected, RECT& rect) {
  if (!UnicodePlatform() || IsLine()) {
    canvas->DrawText(WideToString(text), rect, flags);
    return;
  }
  TMenu* menu = GetParentMenu();
  if (menu && menu->IsRightToLeft()) flags |= DT_RIGHT | DT_RTLREADING;
  // An empty or lone-"&" text is measured as one space, so the measured rectangle still has a
  // line's height.
  std::wstring shown = (flags & DT_CALCRECT) && (text.empty() || text == L"&") ? L" " : text;
  TFont* font = canvas->Font();
  // The default item is drawn bold.
  if (default_) font->SetStyle(font->Style() | FontStyleBit(fsBold));
  canvas->RequiredState();
  HDC dc = canvas->Handle();
  SetBkMode(dc, TRANSPARENT);
  auto draw = [&](COLORREF color, int offset) {
    RECT r = rect;
    OffsetRect(&r, offset, offset);
    SetTextColor(dc, color);
    WinDrawText(dc, shown.c_str(), static_cast<int>(shown.size()), &r, flags);
    // Only a measuring call writes its rectangle back to the caller.
    if (flags & DT_CALCRECT) rect = r;
  };
  // Disabled text is drawn embossed: the highlight offset by one pixel, then the shadow on top.
  // When selected it is drawn once, in the highlight colour if the shadow would match the
  // selection colour.
  if (!enabled_ && !(flags & DT_CALCRECT)) {
    COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    if (!selected) {
      draw(highlight, 1);
      draw(shadow, 0);
    } else {
      draw(GetSysColor(COLOR_HIGHLIGHT) == shadow ? highlight : shadow, 0);
    }
    return;
  }
  draw(ColorToRGB(font->Color()), 0);
}

void TWcMenuItem::MeasureItem(TCanvas* canvas, int& width, int& height) {
  if (!UnicodePlatform() || IsLine()) {
    TMenuItem::MeasureItem(canvas, width, height);
    return;
  }
  // The item's own measure event comes last, after the wide correction.
  TMenuMeasureItemEvent own = OnMeasureItem;
  OnMeasureItem = nullptr;
  try {
    TMenuItem::MeasureItem(canvas, width, height);
  } catch (...) {
    OnMeasureItem = own;
    throw;
  }
  OnMeasureItem = own;
  auto measured = [&](const std::wstring& text) {
    RECT r{0, 0, 0, 0};
    DrawMenuText(canvas, text, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS, false, r);
    return static_cast<int>(r.right - r.left);
  };
  // The width is corrected by the difference between the wide and 8-bit texts. A 60-pixel wide
  // caption against a 48-pixel 8-bit one adds 12.
  width += measured(WideCaption()) - measured(StringToWide(caption_));
  if (shortCut_) width += measured(WideShortCutText(shortCut_)) - measured(StringToWide(ShortCutToText(shortCut_)));
  if (OnMeasureItem) OnMeasureItem(this, canvas, width, height);
}

void TWcMenuItem::Publish(TPublisher<TWcMenuItem>& p) {
  p.WStr("Caption", &TWcMenuItem::WideCaption, &TWcMenuItem::SetWideCaption).Stored(&TWcMenuItem::IsCaptionStored);
  p.WStr("Hint", &TWcMenuItem::WideHint, &TWcMenuItem::SetWideHint).Stored(&TWcMenuItem::IsHintStored);
}

std::wstring MenuItemWideHint(TMenuItem* item) {
  if (auto* wide = dynamic_cast<TWcMenuItem*>(item)) return wide->WideHint();
  return StringToWide(item->Hint());
}

void UpdateMenuItemText(TWcMenuItem* item, TMenu* menu) {
  // The layout is recorded on every call, even when the entry is not written, so InitiateAction
  // compares against the latest attempt.
  item->keyboardLayout_ = GetKeyboardLayout(0);
  TMenuItem* parent = item->Parent();
  if (!UnicodePlatform() || !parent || !menu || !item->Visible()) return;
  if (item->ComponentState() & (csLoading | csReading | csDestroying)) return;
  // The entry lives in the system menu of the item the parent is merged with, when there is one.
  TMenuItem* owner = parent->MergedWith() ? parent->MergedWith() : parent;
  if (!owner->HandleAllocated()) return;
  HMENU system = owner->Handle();
  int index = EntryIndex(system, item);
  if (index < 0) return;
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE;
  if (!GetMenuItemInfoW(system, index, TRUE, &info)) return;
  // Bitmap, owner-drawn and separator entries keep their form; owner-drawn ones get their text
  // from AdvancedDrawItem.
  if (info.fType & (MFT_BITMAP | MFT_OWNERDRAW | MFT_SEPARATOR)) return;
  // Entries on the menu bar show no shortcut.
  bool topOfMain = menu->IsMainMenu() && (parent == menu->Items() || parent->MergedWith() != nullptr);
  std::wstring text = item->WideCaption();
  if (item->Count() == 0 && item->ShortCut() != 0 && !topOfMain) text += L"\t" + WideShortCutText(item->ShortCut());
  // An unchanged text is not written again, which also spares a menu bar redraw.
  if (text == EntryText(system, index)) return;
  info.fMask = MIIM_TYPE;
  info.dwTypeData = text.data();
  info.cch = static_cast<UINT>(text.size());
  if (!SetMenuItemInfoW(system, index, TRUE, &info)) RaiseLastOSError();
  // The bar is redrawn so the changed top-level text shows.
  if (topOfMain && menu->WindowHandle()) DrawMenuBar(menu->WindowHandle());
}

void UpdateMenuTree(TMenuItem* item, TMenu* menu) {
  if (!item || (item->ComponentState() & (csLoading | csReading | csDestroying))) return;
  // Children are visited last to first before the item itself; loading or dying subtrees are
  // skipped whole.
  for (int i = item->Count() - 1; i >= 0; --i) UpdateMenuTree(item->Items(i), menu);
  if (auto* wide = dynamic_cast<TWcMenuItem*>(item)) UpdateMenuItemText(wide, menu);
}

void FixFirstMenuItem(TMenu* menu) {
  // Only in Middle-East locales, and only the first visible top-level item is rewritten. A first
  // visible item that is not wide ends the search without a write.
  if (!menu || !MiddleEastLocale()) return;
  TMenuItem* root = menu->Items();
  for (int i = 0; i < root->Count(); ++i) {
    if (!root->Items(i)->Visible()) continue;
    if (auto* wide = dynamic_cast<TWcMenuItem*>(root->Items(i))) UpdateMenuItemText(wide, menu);
    return;
  }
}

// ---------------------------------------------------------------- menus

namespace {
// The entries of `item`'s system menu were made anew: give them wide texts.
void UpdateRebuiltEntries(TMenuItem* item, TMenu* menu) {
  for (int i = item->Count() - 1; i >= 0; --i)
    if (auto* wide = dynamic_cast<TWcMenuItem*>(item->Items(i))) UpdateMenuItemText(wide, menu);
  // The items merged into this one have their entries rebuilt too, recursively.
  if (TMenuItem* merged = item->Merged()) UpdateRebuiltEntries(merged, menu);
}
}  // namespace

void TWcMainMenu::MenuChanged(TObject* sender, TMenuItem* source, bool rebuild) {
  TMainMenu::MenuChanged(sender, source, rebuild);
  UpdateMenuTree(Items(), this);
  if (TMenuItem* merged = Items()->Merged()) UpdateMenuTree(merged, this);
}

void TWcMainMenu::ItemHandleRebuilt(TMenuItem* item) { UpdateRebuiltEntries(item, this); }

TWcPopupMenu::TWcPopupMenu(TComponent* owner) : TPopupMenu(owner) {
  // The menu leaves the class library's pop-up list for the wide one.
  if (PopupList) PopupList->Remove(this);
  WcPopupList()->Add(this);
}

TWcPopupMenu::~TWcPopupMenu() {
  if (TWcPopupList* list = ExistingWcPopupList()) list->Remove(this);
  // The class library's destructor takes the menu out of its own list.
}

void TWcPopupMenu::Popup(int x, int y) {
  // The wide list stands in for the global PopupList while the base shows the menu, and the old
  // one is put back on both paths.
  TPopupList* saved = PopupList;
  PopupList = WcPopupList();
  try {
    TPopupMenu::Popup(x, y);
  } catch (...) {
    PopupList = saved;
    throw;
  }
  PopupList = saved;
}

void TWcPopupMenu::MenuChanged(TObject* sender, TMenuItem* source, bool rebuild) {
  TPopupMenu::MenuChanged(sender, source, rebuild);
  UpdateMenuTree(Items(), this);
}

void TWcPopupMenu::ItemHandleRebuilt(TMenuItem* item) { UpdateRebuiltEntries(item, this); }

// ---------------------------------------------------------------- the pop-up list

namespace {
// Made on first use by WcPopupList and freed by DoneWcPopupList.
TWcPopupList* wcPopupList = nullptr;
}

TWcPopupList* WcPopupList() {
  if (!wcPopupList) wcPopupList = new TWcPopupList;
  return wcPopupList;
}

TWcPopupList* ExistingWcPopupList() { return wcPopupList; }

void DoneWcPopupList() {
  delete wcPopupList;
  wcPopupList = nullptr;
}

void TWcPopupList::WndProc(TMessage& m) {
  try {
    if (m.Msg == WM_MENUSELECT) {
      UINT flags = HIWORD(m.WParam);
      TMenuItem* found = nullptr;
      // A flags word of 0xFFFF with no menu handle means the menu closed; found stays null, so the
      // hint is cleared.
      if (!(flags == 0xFFFF && m.LParam == 0)) {
        for (int i = 0; i < Count() && !found; ++i) {
          // A pop-up entry is found through its submenu's handle, and a command entry through its
          // command id. The first menu in the list that holds it wins.
          if (flags & MF_POPUP) {
            HMENU sub = GetSubMenu(reinterpret_cast<HMENU>(m.LParam), LOWORD(m.WParam));
            if (sub) found = Items(i)->FindItem(reinterpret_cast<UINT_PTR>(sub), fkHandle);
          } else {
            found = Items(i)->FindItem(LOWORD(m.WParam), fkCommand);
          }
        }
      }
      PutAppWideHint(found ? LongHintPart(MenuItemWideHint(found)) : std::wstring());
    } else if (m.Msg == WM_ENTERMENULOOP) {
      // The global list is reset to the one that was current when this list was made.
      PopupList = saved_;
      for (int i = 0; i < Count(); ++i) FixFirstMenuItem(Items(i));
    }
  } catch (...) {
    // An exception is reported through the application, and the message still reaches the base
    // window procedure.
    if (Application) Application->HandleException(nullptr);
  }
  TPopupList::WndProc(m);
}

// ---------------------------------------------------------------- TWcMenuActionLink

TWcMenuItem* TWcMenuActionLink::WideClient() const { return dynamic_cast<TWcMenuItem*>(client_); }

bool TWcMenuActionLink::IsCaptionLinked() {
  if (!TMenuActionLink::IsCaptionLinked()) return false;
  TWcMenuItem* item = WideClient();
  // When the client is a wide item, the caption counts as linked only if the action's wide caption
  // matches the item's apart from hot keys and case. For other clients the base class decides
  // alone.
  return !item || SameIgnoringHotKeys(FetchActionWideCaption(action_), item->WideCaption());
}

bool TWcMenuActionLink::IsHintLinked() {
  if (!TMenuActionLink::IsHintLinked()) return false;
  TWcMenuItem* item = WideClient();
  return !item || FetchActionWideHint(action_) == item->WideHint();
}

void TWcMenuActionLink::SetCaption(const std::string& value) {
  if (!IsCaptionLinked()) return;
  // A wide client takes the action's wide caption, derived from the 8-bit value; any other client
  // gets the 8-bit value.
  if (TWcMenuItem* item = WideClient()) item->SetWideCaption(PropagatedWideCaption(action_, value));
  else client_->SetCaption(value);
}

void TWcMenuActionLink::SetHint(const std::string& value) {
  if (!IsHintLinked()) return;
  // A wide client takes the action's wide hint, derived from the 8-bit value; any other client
  // gets the 8-bit value.
  if (TWcMenuItem* item = WideClient()) item->SetWideHint(PropagatedWideHint(action_, value));
  else client_->SetHint(value);
}

void RegisterWcClasses() {
  // Registration lets form streams create these classes by name.
  RegisterClasses({&TWcMenuItem::ClassInfo(), &TWcMainMenu::ClassInfo(), &TWcPopupMenu::ClassInfo(),
                   &TWcAction::ClassInfo(), &TWcHintAction::ClassInfo()});
}
