// Assistant items without a window: properties, sizes, gaps, edit texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "assistant/assistant.h"

namespace crashkit {
namespace {

using Props = std::vector<std::pair<std::string, std::string>>;

// Builds a page from empty resource data, so it starts with only its three buttons at indexes 0 to
// 2 and every item a test adds comes after them.
NVRef<TNVForm> EmptyPage() { return TNVForm::Create(nullptr, 1, 1, {}, "", "Title"); }

// Properties are applied in the order given, so a later key can overwrite an earlier one. The
// returned pointer belongs to the page and is valid only while the page lives.
TNVItem* Add(TNVForm* page, const std::string& className, const std::string& name, const Props& props = {}) {
  TNVItem* item = page->AddItem(className, name);
  for (const auto& [key, value] : props) item->ApplyProperty(key, value);
  return item;
}

// A measuring context with the page's font.
class Measuring {
 public:
  // The negative height asks GDI for a font whose character height, not cell height, is 11 logical
  // units. The font is selected into a memory DC so that extents match what the items measure
  // with.
  Measuring()
      : dc_(CreateCompatibleDC(nullptr)),
        font_(CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma")) {
    old_ = SelectObject(dc_, font_);
  }
  // The original object is selected back before the font is deleted, because GDI must not delete a
  // font while it is still selected into a DC.
  ~Measuring() {
    SelectObject(dc_, old_);
    DeleteObject(font_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // Returns the extent of a single line in the selected font, with no wrapping. On failure it
  // returns an all-zero size.
  SIZE Text(const std::string& text) const {
    SIZE s{};
    GetTextExtentPoint32A(dc_, text.c_str(), static_cast<int>(text.size()), &s);
    return s;
  }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};

// Each case is a run of items on one page. The gap after the last item is always 0, and the gap
// after every other item depends on its kind and on the item that follows it.
TEST(AssistantItems, GapAfterEachItem) {
  struct Entry {
    std::string className, caption;
    int gap;
  };
  const std::vector<std::vector<Entry>> cases = {
      {{"TNVButton", "a", 4}, {"TNVButton", "b", 0}},
      {{"TNVEdit", "", 6}, {"TNVEdit", "", 0}},
      {{"TNVCheckBox", "x", 8}, {"TNVCheckBox", "y", 0}},
      {{"TNVLabel", "First.", 8}, {"TNVLabel", "Second.", 0}},
      {{"TNVImage", "", 8}, {"TNVImage", "", 0}},
      {{"TNVEdit", "", 12}, {"TNVCheckBox", "c", 0}},
      // Head labels: 4 after them; 8 between two of them around an item
      // whose kind comes again.
      {{"TNVLabel", "Name:", 4}, {"TNVEdit", "", 8}, {"TNVLabel", "Why?", 4}, {"TNVEdit", "", 0}},
      {{"TNVLabel", "Name:", 4}, {"TNVEdit", "", 12}, {"TNVLabel", "Why?", 4}, {"TNVCheckBox", "c", 0}},
      // A caption that wraps makes no head label.
      {{"TNVLabel", "A caption long enough to need a second line when wrapped:", 12}, {"TNVEdit", "", 0}},
  };
  Measuring m;
  for (const auto& entries : cases) {
    // Only the first two kinds go into the trace. The streamed index on each failing check tells
    // which item in the run failed.
    SCOPED_TRACE(entries[0].className + " then " + entries[1].className);
    NVRef<TNVForm> page = EmptyPage();
    std::vector<TNVItem*> items;
    for (const Entry& e : entries) items.push_back(Add(page.get(), e.className, "i", {{"Caption", e.caption}}));
    // Measuring comes before asking for gaps because the label's wrapped height at width 200
    // decides whether it counts as a head label. The long caption in the last case wraps at that
    // width.
    for (TNVItem* item : items) item->Measure(m.dc(), 200);
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(TNVItem::GapAfter(items[i]), entries[i].gap) << i;
  }
  // A Spacing property replaces the computed gap: 20 here, where two plain edits would give 6.
  NVRef<TNVForm> page = EmptyPage();
  TNVItem* spaced = Add(page.get(), "TNVEdit", "e", {{"Spacing", "20"}});
  Add(page.get(), "TNVEdit", "f");
  EXPECT_EQ(TNVItem::GapAfter(spaced), 20);
}

TEST(AssistantItems, PropertiesAsText) {
  NVRef<TNVForm> page = EmptyPage();
  // A label with no Caption property falls back to its name for its caption.
  Add(page.get(), "TNVLabel", "NoCaption");
  Add(page.get(), "TNVButton", "Plain");
  Add(page.get(), "TNVCheckBox", "Check", {{"Text", "via Text"}, {"Checked", "yes"}});
  // Both %lf% and %LF% become CRLF. A negative Lines count reads back as 0, and Valid "0" marks
  // the input invalid.
  Add(page.get(), "TNVEdit", "Notes", {{"Text", "a%lf%b%LF%c"}, {"Lines", "-3"}, {"Colored", "TRUE"}, {"Valid", "0"}});
  // Set through the property, the own-section kind reads back as 1 even though no Lines value is
  // given. ChangeOutputKind, by contrast, needs at least two lines.
  Add(page.get(), "TNVEdit", "Section", {{"OutputType", "nvoOwnSection"}, {"OutputName", "Notes"}});
  Add(page.get(), "TNVEdit", "Header", {{"OutputType", "nvoHeader"}, {"Enabled", "false"}});
  // An unknown class name yields no item.
  EXPECT_FALSE(TNVItem::Create("TNVSlider", page.get(), "x"));

  EXPECT_EQ(page->LabelByName("NoCaption")->LabelCaption(), "NoCaption");
  EXPECT_EQ(page->ButtonByName("Plain")->ButtonCaption(), "Plain");
  EXPECT_FALSE(page->ButtonByName("plain"));     // names compare exactly
  EXPECT_FALSE(page->EditByName("NoCaption"));   // a label is no edit
  EXPECT_EQ(page->CheckBoxByName("Check")->CheckCaption(), "via Text");
  EXPECT_TRUE(page->CheckBoxByName("Check")->IsChecked());
  NVRef<INVEdit> notes = page->EditByName("Notes");
  EXPECT_EQ(notes->EditText(), "a\r\nb\r\nc");
  EXPECT_EQ(notes->EditLineCount(), 0);
  EXPECT_TRUE(notes->IsColored());
  EXPECT_FALSE(notes->IsInputValid());
  EXPECT_EQ(page->EditByName("Section")->OutputKind(), 1);
  EXPECT_EQ(page->EditByName("Section")->OutputLabel(), "Notes");
  EXPECT_EQ(page->EditByName("Header")->OutputKind(), 0);
  // The three buttons plus six added items give indexes 0 to 8. Index 8 is Header, and 9 and -1
  // both fall outside the list.
  EXPECT_FALSE(page->ItemAt(8)->IsEnabled());
  EXPECT_FALSE(page->ItemAt(9));
  EXPECT_FALSE(page->ItemAt(-1));
  EXPECT_EQ(page->ContinueButton()->ButtonCaption(), "Next >");
  EXPECT_EQ(page->CancelButton()->ButtonCaption(), "Cancel");
}

TEST(AssistantItems, EachKindsInterfaceIsAnItem) {
  NVRef<TNVForm> page = EmptyPage();
  Add(page.get(), "TNVButton", "b", {{"Spacing", "4"}});
  Add(page.get(), "TNVLabel", "l", {{"Enabled", "false"}});
  Add(page.get(), "TNVEdit", "e", {{"Spacing", "6"}});
  Add(page.get(), "TNVCheckBox", "c");
  Add(page.get(), "TNVImage", "i");
  struct Case {
    INVItem* item;  // through the kind's own interface
    const char* name;
    bool tabStop, enabled;
    int spacing;
  } cases[] = {
      {page->ButtonByName("b").get(), "b", true, true, 4},   {page->LabelByName("l").get(), "l", false, false, 0},
      {page->EditByName("e").get(), "e", true, true, 6},     {page->CheckBoxByName("c").get(), "c", true, true, 0},
      {page->ImageByName("i").get(), "i", false, true, 0},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.item, nullptr) << c.name;
    EXPECT_EQ(c.item->ItemName(), c.name);
    EXPECT_EQ(c.item->IsTabStop(), c.tabStop) << c.name;
    EXPECT_EQ(c.item->IsEnabled(), c.enabled) << c.name;
    EXPECT_EQ(c.item->SpacingValue(), c.spacing) << c.name;
    EXPECT_EQ(c.item->WindowHandle(), nullptr) << c.name;  // the page is not shown
    // Toggling through the interface must be read back at once, with no window to hold the state.
    c.item->ChangeEnabled(!c.enabled);
    EXPECT_EQ(c.item->IsEnabled(), !c.enabled) << c.name;
  }
}

TEST(AssistantItems, Sizes) {
  Measuring m;
  const int pageWidth = 400;
  NVRef<TNVForm> page = EmptyPage();
  TNVItem* edit9 = Add(page.get(), "TNVEdit", "e", {{"Lines", "9"}});
  TNVItem* edit1 = Add(page.get(), "TNVEdit", "f");
  TNVItem* button = Add(page.get(), "TNVButton", "b", {{"Caption", "Go"}});
  TNVItem* wide = Add(page.get(), "TNVButton", "w", {{"Caption", "Go"}, {"MinWidth", "150"}});
  TNVItem* check = Add(page.get(), "TNVCheckBox", "c", {{"Caption", "Send me a copy"}});
  TNVItem* image = Add(page.get(), "TNVImage", "i", {{"Width", "0"}});
  TNVItem* clickable = Add(page.get(), "TNVImage", "j", {{"Width", "-5"}, {"Clickable", "1"}, {"Border", "1"}});
  TNVItem* sized = Add(page.get(), "TNVImage", "k", {{"Width", "2000"}, {"Height", "40"}});
  // Starts at 3 so the three page buttons are not measured, only the items added here.
  for (int i = 3; i < page->ItemCount(); ++i) page->Item(i)->Measure(m.dc(), pageWidth);

  const int gg = m.Text("Gg").cy;
  EXPECT_EQ(edit9->Height(), 9 * gg + 2 + 4);
  EXPECT_EQ(edit1->Height(), gg + 2 + 4);
  // For a 400-wide page this is 400 - 46 + 4 = 358.
  EXPECT_EQ(edit9->Width(), pageWidth - 46 + 4);
  // A button's width is at least 70. MinWidth raises that floor, as the 150 on the next button
  // shows.
  EXPECT_EQ(button->Width(), 70);  // "Go" + 32 is less
  EXPECT_EQ(button->Height(), m.Text("Go").cy + 10);
  EXPECT_EQ(wide->Width(), 150);
  EXPECT_EQ(check->Width(), m.Text("Send me a copy").cx + GetSystemMetrics(SM_CXMENUCHECK) + 8);
  // A width of 0 falls back to 32, and so does a negative width such as the -5 below.
  EXPECT_EQ(image->Width(), 32);
  EXPECT_EQ(image->Height(), 32);
  EXPECT_EQ(clickable->Width(), 32 + 8);  // 6 for clicking, 2 for the border
  EXPECT_EQ(clickable->Height(), 32 + 8);
  // A width of 2000 is capped at the page width less 42, which is 358 here.
  EXPECT_EQ(sized->Width(), pageWidth - 42);
  EXPECT_EQ(sized->Height(), 40);
}

// Asking for kind 1 sticks only when the edit has two or more lines. Kinds 0 and 5 both read back
// as 0.
TEST(AssistantItems, OutputKindOwnSectionNeedsSeveralLines) {
  const struct {
    const char* lines;
    int kind, expected;
  } cases[] = {{"1", 1, 0}, {"0", 1, 0}, {"2", 1, 1}, {"9", 1, 1}, {"9", 0, 0}, {"9", 5, 0}};
  for (const auto& c : cases) {
    NVRef<TNVForm> page = EmptyPage();
    Add(page.get(), "TNVEdit", "e", {{"Lines", c.lines}});
    NVRef<INVEdit> edit = page->EditByName("e");
    edit->ChangeOutputKind(c.kind);
    EXPECT_EQ(edit->OutputKind(), c.expected) << c.lines << " lines, kind " << c.kind;
  }
}

TEST(AssistantItems, EditsThatBlockContinue) {
  const struct {
    Props props;
    bool allows;
  } cases[] = {
      {{}, false},                                        // required and empty
      {{{"Text", "x"}}, true},
      {{{"Text", "x"}, {"Valid", "false"}}, false},
      {{{"Optional", "yes"}}, true},
      {{{"Optional", "yes"}, {"Valid", "false"}}, true},
  };
  for (const auto& c : cases) {
    NVRef<TNVForm> page = EmptyPage();
    Add(page.get(), "TNVLabel", "l");
    TNVItem* edit = Add(page.get(), "TNVEdit", "e", c.props);
    EXPECT_EQ(edit->AllowsContinue(), c.allows);
    // Item 0 is the continue button. CheckContinue force-disables it exactly when the edit refuses
    // to let the user continue.
    page->CheckContinue();
    EXPECT_EQ(page->Item(0)->IsForceDisabled(), !c.allows);
  }
}

// Records item events; upper-cases the edit's text like a normalising
// handler would.
int itemEvents = 0;
// Calls ChangeEditText from inside its own item event. The test then counts how many events this
// nested change raises.
void NV_ACTION_CALL Normalise(INVForm* form, uint8_t action, INVItem* item, IUnknown*) {
  if (action != nvaItemEvent || !item) return;
  ++itemEvents;
  NVRef<INVEdit> edit = form->EditByName("e");
  std::string text = edit->EditText();
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  for (char& ch : text) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  edit->ChangeEditText(text);
}

TEST(AssistantItems, ChangeEditTextReportsOnce) {
  NVRef<TNVForm> page = EmptyPage();
  Add(page.get(), "TNVEdit", "e");
  page->ChangeOnActionHandler(Normalise);
  NVRef<INVEdit> edit = page->EditByName("e");
  itemEvents = 0;
  // The handler turns "abc" into "ABC" during the single event it receives. Its own nested change
  // adds no second count.
  edit->ChangeEditText("abc");
  EXPECT_EQ(edit->EditText(), "ABC");
  EXPECT_EQ(itemEvents, 1);
  // Setting the text it already holds raises no event.
  edit->ChangeEditText("ABC");  // unchanged
  EXPECT_EQ(itemEvents, 1);
  edit->ChangeEditText("x");
  EXPECT_EQ(itemEvents, 2);
  EXPECT_EQ(edit->EditText(), "X");
}

// COLORREF is 0x00BBGGRR. In the third case only blue clips: 0xFF stays and 0x80 becomes 0x90. In
// the last case darkening would take blue and green below 0, so the colour is lightened to
// 0x101018 instead.
TEST(AssistantItems, ShadeColour) {
  const struct {
    COLORREF colour, difference;
    bool lighten;
    COLORREF expected;
  } cases[] = {
      {0x808080, 0x080808, true, 0x888888},
      {0x808080, 0x101010, false, 0x707070},
      {0xFF8080, 0x101010, true, 0xFF9090},  // one channel clips at 255
      {0xFFFFF0, 0x101010, true, 0xEFEFE0},  // two clip: darkened instead
      {0x000008, 0x101010, false, 0x101018},
  };
  for (const auto& c : cases) EXPECT_EQ(ShadeColour(c.colour, c.difference, c.lighten), c.expected) << std::hex << c.colour;
}

TEST(AssistantItems, PropertyFlags) {
  // Matching ignores case, and any other text, "2" included, reads as false.
  for (const char* yes : {"1", "yes", "YES", "true", "True"}) EXPECT_TRUE(PropertyFlag(yes)) << yes;
  for (const char* no : {"0", "no", "", "false", "2"}) EXPECT_FALSE(PropertyFlag(no)) << no;
}

}  // namespace
}  // namespace crashkit
