// A Unicode control whose caption or hint comes from its action leaves them
// out of the form stream: the action stores them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "WcComCtrls.h"
#include "WcComboBox.h"
#include "WcStdCtrls.h"
#include "wide_controls.h"

using namespace classlib;

namespace {

struct StoredCase {
  const char* name;
  const char* textProperty;  // nullptr: the control publishes only its wide hint
  std::function<TControl*(TComponent* owner, TWinControl* parent)> make;
};

template <class C>
std::function<TControl*(TComponent*, TWinControl*)> Maker() {
  return [](TComponent* owner, TWinControl* parent) {
    auto* control = new C(owner);
    control->SetParent(parent);
    return control;
  };
}

// A control that lives on a container of another kind (named, so that the
// form can refer to it): a tool button on a tool bar, a sheet on pages.
template <class Container, class C>
std::function<TControl*(TComponent*, TWinControl*)> MakerOn() {
  return [](TComponent* owner, TWinControl* parent) {
    auto* container = new Container(owner);
    container->SetName("Container1");
    container->SetParent(parent);
    auto* control = new C(owner);
    if constexpr (std::is_base_of_v<TTabSheet, C>) control->SetPageControl(container);
    else control->SetParent(container);
    return control;
  };
}

// The lines of the control's own object in a form text.
std::string ObjectBlock(const std::string& text, const std::string& name) {
  const size_t start = text.find("object " + name + ":");
  if (start == std::string::npos) return {};
  const size_t end = text.find("\n  end", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Whether the block has a line for the property (at any depth).
bool Writes(const std::string& block, const std::string& property) {
  for (size_t at = block.find(" " + property + " = "); at != std::string::npos;
       at = block.find(" " + property + " = ", at + 1)) {
    const size_t lineStart = block.rfind('\n', at);
    if (lineStart != std::string::npos && block.find_first_not_of(' ', lineStart + 1) == at + 1) return true;
  }
  return false;
}

class StoredTextsTest : public widetest::ShownFormTest<::testing::TestWithParam<StoredCase>> {};

}  // namespace

TEST_P(StoredTextsTest, TextsFromTheActionAreNotWritten) {
  const StoredCase& c = GetParam();
  widetest::TWideHolder holder(nullptr);
  auto* action = new TWcAction(&holder);
  action->SetName("Action1");
  action->SetWideCaption(L"\u0416\u0443\u043A");
  action->SetWideHint(L"\u65E5\u672C|long");
  TControl* control = c.make(&holder, form_);
  control->SetName("Control1");
  control->SetAction(action);
  ASSERT_EQ(FetchControlWideHint(control), L"\u65E5\u672C|long");

  std::string block = ObjectBlock(widetest::WriteFormText(&holder), "Control1");
  ASSERT_FALSE(block.empty());
  EXPECT_TRUE(Writes(block, "Action")) << block;
  if (c.textProperty) {
    EXPECT_FALSE(Writes(block, c.textProperty)) << block;
  }
  EXPECT_FALSE(Writes(block, "Hint")) << block;

  // A text of its own is the control's to store.
  if (c.textProperty) PutControlWideText(control, L"\u0410");
  PutControlWideHint(control, L"\u0411");
  block = ObjectBlock(widetest::WriteFormText(&holder), "Control1");
  if (c.textProperty) {
    EXPECT_TRUE(Writes(block, c.textProperty)) << block;
  }
  EXPECT_TRUE(Writes(block, "Hint")) << block;
}

INSTANTIATE_TEST_SUITE_P(
    UnicodeControls, StoredTextsTest,
    ::testing::Values(StoredCase{"Edit", "Text", Maker<TWcEdit>()}, StoredCase{"Memo", nullptr, Maker<TWcMemo>()},
                      StoredCase{"Label", "Caption", Maker<TWcLabel>()},
                      StoredCase{"Button", "Caption", Maker<TWcButton>()},
                      StoredCase{"CheckBox", "Caption", Maker<TWcCheckBox>()},
                      StoredCase{"ComboBox", "Text", Maker<TWcComboBox>()},
                      StoredCase{"ToolButton", "Caption", MakerOn<TWcToolBar, TWcToolButton>()},
                      StoredCase{"ToolBar", "Caption", Maker<TWcToolBar>()},
                      StoredCase{"TabSheet", "Caption", MakerOn<TWcPageControl, TWcTabSheet>()},
                      StoredCase{"PageControl", nullptr, Maker<TWcPageControl>()},
                      StoredCase{"ProgressBar", nullptr, Maker<TWcProgressBar>()},
                      StoredCase{"StatusBar", nullptr, Maker<TWcStatusBar>()}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });
