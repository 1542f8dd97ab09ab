#include <gtest/gtest.h>

#include "sample_classes.h"

using namespace classlib;
using namespace sample;

namespace {

// forms/TestPanel.txt, converted by the build and embedded as RCDATA TPANELROOT.
TEST(FormResource, BuiltFormLoadsIntoItsClass) {
  RegisterSampleClasses();
  TPanelRoot root(nullptr);
  ASSERT_TRUE(InitInheritedComponent(&root, &TComponent::ClassInfo()));
  EXPECT_EQ(root.Name(), "Panel");
  auto* g1 = As<TGadget>(root.FindComponent("G1"));
  auto* g2 = As<TGadget>(root.FindComponent("G2"));
  ASSERT_TRUE(g1 && g2);
  EXPECT_EQ(g1->Count(), 12);
  EXPECT_EQ(g1->Caption, "From the resource");
  EXPECT_EQ(g1->Title, L"\x041F\x0440\x0438\x0432\x0435\x0442");
  EXPECT_EQ(g1->Shade, shLight);
  EXPECT_EQ(g1->Edges, 1u << edTop);
  EXPECT_EQ(g1->Lines->CommaText(), "first,second");
  EXPECT_EQ(g1->Marks.Count(), 1);
  EXPECT_EQ(g1->Buddy, g2);
  g1->SetCount(1);
  EXPECT_EQ(root.Log.back(), "change G1");
  // A class without a form resource finds nothing to load.
  TGadget lone(nullptr);
  EXPECT_FALSE(InitInheritedComponent(&lone, &TComponent::ClassInfo()));
}

}  // namespace
