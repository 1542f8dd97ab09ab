// The published-property list of an object, filtered by type kind.
#include <gtest/gtest.h>

#include "classlib/base/exceptions.h"
#include "localization/ExtendedItems.h"
#include "localization/PropInfoList.h"

using namespace classlib;

namespace {

TEST(PropInfoList, HoldsThePropertiesOfTheKindsInDeclarationOrder) {
  TtrExtendedItems items(nullptr);
  TtrExtendedItem* item = items.Add();

  TtrPropInfoList all(item, tkProperties);
  ASSERT_EQ(all.Count(), 4);
  EXPECT_EQ(all.Items(0)->Name, "IsRoot");
  EXPECT_EQ(all.Items(3)->Name, "Values");
  EXPECT_THROW(all.Items(4), EListError);

  TtrPropInfoList strings(item, tkStrings);
  ASSERT_EQ(strings.Count(), 2);
  EXPECT_EQ(strings.Items(0)->Name, "Identifier");
  EXPECT_EQ(strings.Find("VALUES"), strings.Items(1));
  EXPECT_EQ(strings.Find("PropertyType"), nullptr);  // not a string kind
  EXPECT_EQ(strings.Find("Missing"), nullptr);

  EXPECT_EQ(TtrPropInfoList(nullptr, tkProperties).Count(), 0);
}

}  // namespace
