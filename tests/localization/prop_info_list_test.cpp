// The published-property list of an object, filtered by type kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/base/component.h"
#include "classlib/base/exceptions.h"
#include "localization/PropInfoList.h"

using namespace classlib;

namespace {

// Properties of several kinds, an event between them.
class TMixedProps : public TComponent {
  DECLARE_CLASS(TMixedProps, TComponent)
 public:
  explicit TMixedProps(TComponent* owner) : TComponent(owner) {}
  std::string Caption, Hint;
  int Width = 0;
  bool Visible = true;
  TNotifyEvent OnChange;
  static void Publish(TPublisher<TMixedProps>& p) {
    p.Str("Caption", &TMixedProps::Caption);
    p.Event("OnChange", &TMixedProps::OnChange);
    p.Int("Width", &TMixedProps::Width);
    p.Str("Hint", &TMixedProps::Hint);
    p.Bool("Visible", &TMixedProps::Visible);
  }
};

std::vector<std::string> Names(const TtrPropInfoList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Items(i)->Name);
  return names;
}

TEST(PropInfoList, HoldsThePropertiesOfTheKindsInDeclarationOrder) {
  TMixedProps object(nullptr);
  // Every kind but unknown and method, as the engine asks: the event is left
  // out, the base class's properties come first.
  const TtrPropInfoList all(&object, tkProperties);
  EXPECT_EQ(Names(all), (std::vector<std::string>{"Name", "Tag", "Caption", "Width", "Hint", "Visible"}));
  EXPECT_THROW(all.Items(all.Count()), EListError);
  EXPECT_THROW(all.Items(-1), EListError);

  const TtrPropInfoList strings(&object, tkStrings);
  EXPECT_EQ(Names(strings), (std::vector<std::string>{"Name", "Caption", "Hint"}));
  EXPECT_EQ(strings.Find("HINT"), strings.Items(2));  // ignoring case
  EXPECT_EQ(strings.Find("Width"), nullptr);           // not a string kind
  EXPECT_EQ(strings.Find("Missing"), nullptr);

  EXPECT_EQ(Names(TtrPropInfoList(&object, KindBit(tkMethod))), std::vector<std::string>{"OnChange"});
  EXPECT_EQ(TtrPropInfoList(nullptr, tkProperties).Count(), 0);
}

}  // namespace
