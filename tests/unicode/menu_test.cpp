// Wide menu texts in the system menus: captions, shortcut names in the
// keyboard's language, accelerators that follow the class library.
#include <gtest/gtest.h>

#include <functional>

#include "WcErrors.h"
#include "WcMenus.h"
#include "classlib/base/sysutils.h"
#include "WcSystem.h"
#include "gui_fixture.h"
#include "menu_entry_text.h"
#include "wide_controls.h"

using namespace classlib;

namespace {

// A key's name as the keyboard gives it: first letter kept, rest lower case.
std::wstring KeyName(UINT vk, bool extended) {
  wchar_t buffer[64] = {};
  LONG code = static_cast<LONG>(MapVirtualKeyW(vk, 0) << 16) | (extended ? 1 << 24 : 0);
  int n = GetKeyNameTextW(code, buffer, 64);
  std::wstring name(buffer, n);
  if (name.size() > 1) CharLowerBuffW(&name[1], static_cast<DWORD>(name.size() - 1));
  return name;
}

class WcMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widetest::EnsureUnicodeLayer();
    form_ = guitest::MakeShownForm();
    menu_ = new TWcMainMenu(form_);
    file_ = Add(menu_->Items(), "&File", 0);
    open_ = Add(file_, "&Open...", ShortCut('O', ssCtrl));
    Add(file_, "-", 0);
    remove_ = Add(file_, "&Remove", VK_DELETE);
    help_ = Add(menu_->Items(), "&Help", VK_F1);
    Add(help_, "&About", 0);
    form_->SetMenu(menu_);
  }
  void TearDown() override { delete form_; }
  TWcMenuItem* Add(TMenuItem* parent, const std::string& caption, TShortCut shortCut) {
    auto* item = new TWcMenuItem(form_);
    item->SetCaption(caption);
    item->SetShortCut(shortCut);
    parent->Add(item);
    return item;
  }
  HMENU Bar() { return GetMenu(form_->Handle()); }
  HMENU FileMenu() { return GetSubMenu(Bar(), 0); }

  TForm* form_ = nullptr;
  TWcMainMenu* menu_ = nullptr;
  TWcMenuItem *file_ = nullptr, *open_ = nullptr, *remove_ = nullptr, *help_ = nullptr;
};

}  // namespace

TEST(WideShortCutText, NamesKeysInTheKeyboardsLanguage) {
  const std::wstring ctrl = KeyName(VK_CONTROL, false), shift = KeyName(VK_SHIFT, false), alt = KeyName(VK_MENU, false);
  struct Case {
    TShortCut shortCut;
    std::wstring name;
  } cases[] = {
      {ShortCut('O', ssCtrl), ctrl + L"+" + KeyName('O', false)},
      {VK_DELETE, KeyName(VK_DELETE, true)},
      {VK_F5, KeyName(VK_F5, false)},
      {ShortCut(VK_HOME, ssShift), shift + L"+" + KeyName(VK_HOME, true)},
      {ShortCut('A', ssCtrl | ssAlt | ssShift), ctrl + L"+" + alt + L"+" + shift + L"+" + KeyName('A', false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortCut);
    EXPECT_FALSE(c.name.empty());
    EXPECT_EQ(WideShortCutText(c.shortCut), c.name);
  }
  // A plain key's wide name is the Unicode platform's only.
  OverrideUnicodePlatform(false);
  EXPECT_THROW(WideShortCutText(ShortCut('O', ssCtrl)), EAssertionFailed);
  RestoreUnicodePlatform();
}

TEST(HotKeys, AcceleratorsAreFoundAndStripped) {
  struct Case {
    const wchar_t* text;
    int pos;
    const wchar_t* stripped;
  } cases[] = {
      {L"&File", 2, L"File"},
      {L"E&xit", 3, L"Exit"},
      {L"Save && Exit", 0, L"Save & Exit"},
      {L"&&&Both", 4, L"&Both"},
      {L"None", 0, L"None"},
      {L"Trailing&", 0, L"Trailing"},
      {L"\u0416&\u0443\u043A", 3, L"\u0416\u0443\u043A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToString(c.text));
    EXPECT_EQ(AccelCharPos(c.text), c.pos);
    EXPECT_EQ(StripHotKeys(c.text), c.stripped);
  }
  // The class library's Far-East flag strips "(&X)" groups whole and lines
  // them up whole.
  const bool farEast = SysLocale.FarEast;
  for (bool on : {false, true}) {
    SysLocale.FarEast = on;
    EXPECT_EQ(StripHotKeys(L"\u6587\u4EF6(&F)"), on ? L"\u6587\u4EF6" : L"\u6587\u4EF6(F)") << on;
  }
  // The class library's caption is the 8-bit form with a group added.
  std::wstring wide = L"\u6587\u4EF6";
  SyncHotKeyPosition(StringToWide(WideToString(wide) + "(&F)"), wide);
  EXPECT_EQ(wide, L"\u6587\u4EF6(&F)");
  SysLocale.FarEast = farEast;
  EXPECT_TRUE(SameIgnoringHotKeys(L"&File", L"fi&le"));
  EXPECT_FALSE(SameIgnoringHotKeysExact(L"&File", L"fi&le"));
}

TEST_F(WcMenuTest, EntriesShowShortcutNamesAfterATabButTopLevelItemsNone) {
  EXPECT_EQ(MenuEntryText(FileMenu(), 0), L"&Open...\t" + WideShortCutText(ShortCut('O', ssCtrl)));
  EXPECT_EQ(MenuEntryText(FileMenu(), 2), L"&Remove\t" + WideShortCutText(VK_DELETE));
  EXPECT_EQ(MenuEntryText(Bar(), 0), L"&File");
  EXPECT_EQ(MenuEntryText(Bar(), 1), L"&Help");
  // The separator keeps its system entry.
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE;
  ASSERT_TRUE(GetMenuItemInfoW(FileMenu(), 1, TRUE, &info));
  EXPECT_TRUE(info.fType & MFT_SEPARATOR);
}

TEST_F(WcMenuTest, WideCaptionsSetAtRunTimeShowInBarAndPopup) {
  const std::wstring caption = L"\u0416\u0443\u043A \u65E5\u672C \U0001F600";
  file_->SetWideCaption(L"&" + caption);
  open_->SetWideCaption(caption);
  EXPECT_EQ(MenuEntryText(Bar(), 0), L"&" + caption);
  EXPECT_EQ(MenuEntryText(FileMenu(), 0), caption + L"\t" + WideShortCutText(ShortCut('O', ssCtrl)));
  auto* added = new TWcMenuItem(form_);
  added->SetWideCaption(L"\u65E5\u672C\u8A9E");
  file_->Add(added);
  EXPECT_EQ(MenuEntryText(FileMenu(), GetMenuItemCount(FileMenu()) - 1), L"\u65E5\u672C\u8A9E");

  auto* popup = new TWcPopupMenu(form_);
  auto* entry = new TWcMenuItem(form_);
  entry->SetShortCut(VK_F5);
  popup->Items()->Add(entry);
  entry->SetWideCaption(caption);
  EXPECT_EQ(MenuEntryText(popup->Handle(), 0), caption + L"\t" + WideShortCutText(VK_F5));
}

TEST_F(WcMenuTest, AcceleratorMovedByTheClassLibraryIsFollowed) {
  remove_->SetWideCaption(L"&\u0416\u0443\u043A");
  remove_->SetCaption(WideToString(L"\u0416&\u0443\u043A"));
  EXPECT_EQ(remove_->WideCaption(), L"\u0416&\u0443\u043A");
  EXPECT_EQ(MenuEntryText(FileMenu(), 2), L"\u0416&\u0443\u043A\t" + WideShortCutText(VK_DELETE));
  // A caption changed to another text replaces the wide one.
  remove_->SetCaption("X&yz");
  EXPECT_EQ(remove_->WideCaption(), L"X&yz");
}

// A keyboard layout other than the one the entry was written with (as after
// a switch) makes the next action update write the entry again, so the
// shortcut names follow the keyboard's language.
TEST_F(WcMenuTest, AnotherKeyboardLayoutRewritesTheEntryAtTheNextActionUpdate) {
  struct TLayoutItem : TWcMenuItem {
    using TWcMenuItem::TWcMenuItem;
    void RecordLayout(HKL layout) { keyboardLayout_ = layout; }
  };
  auto* item = new TLayoutItem(form_);
  item->SetCaption("&Save");
  item->SetShortCut(ShortCut('S', ssCtrl));
  file_->Add(item);
  const int index = GetMenuItemCount(FileMenu()) - 1;
  const std::wstring written = L"&Save\t" + WideShortCutText(ShortCut('S', ssCtrl));
  ASSERT_EQ(MenuEntryText(FileMenu(), index), written);
  auto spoil = [&] {
    wchar_t stale[] = L"stale";
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = stale;
    ASSERT_TRUE(SetMenuItemInfoW(FileMenu(), index, TRUE, &info));
  };
  spoil();
  item->InitiateAction();  // the same layout: nothing to write
  EXPECT_EQ(MenuEntryText(FileMenu(), index), L"stale");
  item->RecordLayout(reinterpret_cast<HKL>(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)) ^ 1));  // any other
  item->InitiateAction();
  EXPECT_EQ(MenuEntryText(FileMenu(), index), written);
}

// Only with the class library's Middle-East flag is the first top-level
// entry written again after a menu change.
TEST_F(WcMenuTest, TheFirstTopLevelEntryIsRewrittenOnlyInTheMiddleEastMode) {
  file_->SetWideCaption(L"&\u0424\u0430\u0439\u043B");
  const bool middleEast = SysLocale.MiddleEast;
  for (bool on : {false, true}) {
    SysLocale.MiddleEast = on;
    wchar_t stale[] = L"stale";
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = stale;
    ASSERT_TRUE(SetMenuItemInfoW(Bar(), 0, TRUE, &info));
    FixFirstMenuItem(menu_);
    EXPECT_EQ(MenuEntryText(Bar(), 0), on ? L"&\u0424\u0430\u0439\u043B" : L"stale") << on;
  }

  // A pop-up menu's loop starts the same way, with the class library's
  // pop-up list back in place.
  auto* popup = new TWcPopupMenu(form_);
  auto* entry = new TWcMenuItem(form_);
  popup->Items()->Add(entry);
  entry->SetWideCaption(L"\u65E5\u672C");
  wchar_t stale[] = L"stale";
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = stale;
  ASSERT_TRUE(SetMenuItemInfoW(popup->Handle(), 0, TRUE, &info));
  TPopupList* saved = PopupList;
  PopupList = WcPopupList();
  SendMessageW(WcPopupList()->Window(), WM_ENTERMENULOOP, 0, 0);
  EXPECT_EQ(MenuEntryText(popup->Handle(), 0), L"\u65E5\u672C");
  EXPECT_EQ(PopupList, WcPopupList()->Saved());
  PopupList = saved;
  SysLocale.MiddleEast = middleEast;
}

TEST(SyncHotKeyPosition, CaptionsThatCannotBeLinedUpRaise) {
  std::wstring wide = L"&\u0416ile";
  // Same letters ignoring hot keys and case, but the case cannot follow.
  try {
    SyncHotKeyPosition(L"\u0416i&LE", wide);
    ADD_FAILURE() << "no error";
  } catch (const EWcInternalError& e) {
    EXPECT_EQ(e.Message, "Internal Error: SyncHotKeyPosition Failed (\"?i&LE\" <> \"&?ile\").");
  }
  EXPECT_EQ(wide, L"&\u0416ile");
  // A menu item reading its wide caption meets the same error.
  TWcMenuItem item(nullptr);
  item.SetWideCaption(L"&\u0416ile");
  item.SetCaption(WideToString(L"\u0416i&LE"));
  EXPECT_THROW(item.WideCaption(), EWcInternalError);
  // A new wide caption still replaces it.
  item.SetWideCaption(L"\u0416&ile");
  EXPECT_EQ(item.WideCaption(), L"\u0416&ile");
}

// A character outside the basic plane may become two 8-bit characters ("?"
// for each half): the accelerators still follow the class library's caption.
TEST(SyncHotKeyPosition, LinesUpAroundCharactersOutsideTheBasicPlane) {
  struct Case {
    const wchar_t* wide;
    const wchar_t* moved;  // the same text with the class library's accelerator
  } cases[] = {
      {L"A\U0001F600B&c", L"&A\U0001F600Bc"},
      {L"&x\U0001F600y", L"x\U0001F600&y"},
      {L"\U0001F600&a && b", L"&\U0001F600a && b"},
  };
  for (const Case& c : cases) {
    const std::string ansi = WideToString(c.moved);
    SCOPED_TRACE(ansi);
    std::wstring wide = c.wide;
    SyncHotKeyPosition(StringToWide(ansi), wide);
    EXPECT_EQ(wide, c.moved);
    TWcMenuItem item(nullptr);
    item.SetWideCaption(c.wide);
    item.SetCaption(ansi);
    EXPECT_EQ(item.WideCaption(), c.moved);
  }
  // An accelerator between the two halves cannot be followed.
  std::wstring wide = L"x\U0001F600";
  EXPECT_THROW(SyncHotKeyPosition(L"x?&?", wide), EWcInternalError);
}

namespace {

// The pixels (top-down, 32 bits each) of a bitmap `draw` paints into.
std::vector<uint32_t> PaintedPixels(int width, int height, const std::function<void(HDC)>& draw) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  draw(dc);
  GdiFlush();
  std::vector<uint32_t> pixels(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + width * height);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

// The pixels of one owner-drawn entry of `item`.
std::vector<uint32_t> DrawnEntry(TMenuItem* item) {
  return PaintedPixels(220, 20, [&](HDC dc) {
    TCanvas canvas;
    canvas.SetHandle(dc);
    item->AdvancedDrawItem(&canvas, RECT{0, 0, 220, 20}, 0, false);
    canvas.SetHandle(nullptr);
  });
}

int MeasuredWidth(TMenuItem* item) {
  HDC dc = CreateCompatibleDC(nullptr);
  TCanvas canvas;
  canvas.SetHandle(dc);
  int width = 0, height = 0;
  item->MeasureItem(&canvas, width, height);
  canvas.SetHandle(nullptr);
  DeleteDC(dc);
  return width;
}

}  // namespace

TEST(OwnerDrawnMenuItem, DrawsAndMeasuresTheWideTextWhereTheClassLibraryWouldDrawItsOwn) {
  widetest::EnsureUnicodeLayer();
  TMenuItem plain(nullptr);
  TWcMenuItem wide(nullptr);
  for (TMenuItem* item : {&plain, static_cast<TMenuItem*>(&wide)}) {
    item->SetCaption("Open");
    item->SetShortCut(VK_F5);
  }
  // 8-bit text where both hold the same: the same picture.
  wide.SetWideCaption(L"Open");
  EXPECT_EQ(DrawnEntry(&wide), DrawnEntry(&plain));

  // A caption with no 8-bit form: drawn and measured wide, not as "????".
  wide.SetWideCaption(L"\u0416\u0416\u0416\u0416");
  plain.SetCaption(wide.Caption());
  EXPECT_NE(DrawnEntry(&wide), DrawnEntry(&plain));
  HDC dc = CreateCompatibleDC(nullptr);
  SIZE wideSize{}, ansiSize{};
  GetTextExtentPoint32W(dc, L"\u0416\u0416\u0416\u0416", 4, &wideSize);
  GetTextExtentPoint32W(dc, L"????", 4, &ansiSize);
  DeleteDC(dc);
  int shortCutCorrection = 0;
  {
    HDC measure = CreateCompatibleDC(nullptr);
    SIZE a{}, b{};
    std::wstring wideName = WideShortCutText(VK_F5), ansiName = StringToWide(ShortCutToText(VK_F5));
    GetTextExtentPoint32W(measure, wideName.c_str(), static_cast<int>(wideName.size()), &a);
    GetTextExtentPoint32W(measure, ansiName.c_str(), static_cast<int>(ansiName.size()), &b);
    shortCutCorrection = a.cx - b.cx;
    DeleteDC(measure);
  }
  EXPECT_EQ(MeasuredWidth(&wide) - MeasuredWidth(&plain), wideSize.cx - ansiSize.cx + shortCutCorrection);
}

namespace {

// The columns with ink (anything but the background) of an owner-drawn
// entry drawn through the pop-up list's window.
std::vector<bool> InkColumns(TWcMenuItem* item, int width, int height) {
  const std::vector<uint32_t> pixels = PaintedPixels(width, height, [&](HDC dc) {
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_MENU;
    draw.itemID = item->Command();
    draw.itemAction = ODA_DRAWENTIRE;
    draw.hDC = dc;
    draw.rcItem = RECT{0, 0, width, height};
    draw.itemData = reinterpret_cast<ULONG_PTR>(static_cast<TMenuItem*>(item));
    SendMessageW(WcPopupList()->Window(), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
  });
  const uint32_t background = pixels[0];
  std::vector<bool> ink(width, false);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ink[x] = ink[x] || pixels[y * width + x] != background;
  return ink;
}

int FirstInk(const std::vector<bool>& ink, int from, int to) {
  for (int x = from; x < to; ++x)
    if (ink[x]) return x;
  return -1;
}

int LastInk(const std::vector<bool>& ink, int from, int to) {
  for (int x = to - 1; x >= from; --x)
    if (ink[x]) return x;
  return -1;
}

}  // namespace

TEST(OwnerDrawnMenuItem, LaysOutCaptionAndShortcutBothWays) {
  // The caption starts after the 16-pixel glyph column and its 6 pixels of
  // room; the shortcut name ends 10 pixels inside the text room's far end
  // (1 pixel from the edge). A right-to-left menu mirrors both.
  widetest::EnsureUnicodeLayer();
  constexpr int kWidth = 300, kHeight = 20;
  auto* popup = new TWcPopupMenu(nullptr);
  popup->SetOwnerDraw(true);
  auto* item = new TWcMenuItem(popup);
  item->SetWideCaption(L"\u0416\u0416\u0416");
  item->SetShortCut(VK_F5);
  popup->Items()->Add(item);
  const bool middleEast = SysLocale.MiddleEast;
  SysLocale.MiddleEast = true;

  std::vector<bool> ink = InkColumns(item, kWidth, kHeight);
  int captionStart = FirstInk(ink, 0, kWidth / 2), shortCutEnd = LastInk(ink, kWidth / 2, kWidth);
  EXPECT_GE(captionStart, 22);
  EXPECT_LE(captionStart, 24);
  EXPECT_LE(shortCutEnd, kWidth - 1 - 10 - 1);
  EXPECT_GE(shortCutEnd, kWidth - 1 - 10 - 3);

  popup->SetBiDiMode(bdRightToLeft);
  ink = InkColumns(item, kWidth, kHeight);
  const int captionEnd = LastInk(ink, kWidth / 2, kWidth), shortCutStart = FirstInk(ink, 0, kWidth / 2);
  EXPECT_LE(captionEnd, kWidth - 22 - 1);
  EXPECT_GE(captionEnd, kWidth - 22 - 3);
  EXPECT_GE(shortCutStart, 1 + 10);
  EXPECT_LE(shortCutStart, 1 + 10 + 2);
  SysLocale.MiddleEast = middleEast;
  delete popup;
}
