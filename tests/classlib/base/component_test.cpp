#include "classlib/base/classes.h"

#include <gtest/gtest.h>

using namespace classlib;

TEST(Component, Smoke) {
  auto* owner = new TComponent(nullptr);
  auto* child = new TComponent(owner);
  child->SetName("Child");
  EXPECT_EQ(owner->FindComponent("child"), child);
  delete owner;
}
