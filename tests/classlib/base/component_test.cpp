/*
 * Exercises component ownership, free notices, naming and state bits, then collections of items.
 * TWatched writes to gLog, which the ComponentTest fixture points at its own log in SetUp and
 * clears in TearDown, so TWatched objects must be created and freed inside those fixture tests.
 * Each test checks the log or the owner's list after a create, insert, rename or delete.
 */
#include <gtest/gtest.h>

#include "sample_classes.h"

using namespace classlib;

namespace {

// Global because TWatched destructors and notifications cannot reach the fixture; it is null
// outside a ComponentTest test.
std::vector<std::string>* gLog = nullptr;

// Records its destruction and the notifications it receives.
class TWatched : public TComponent {
  DECLARE_CLASS(TWatched, TComponent)
 public:
  explicit TWatched(TComponent* owner, const char* name) : TComponent(owner) { SetName(name); }
  ~TWatched() override { gLog->push_back("free " + Name()); }
  TComponent* Watching = nullptr;

 protected:
  // Clearing Watching on removal lets the tests check that a freed target was reported. Every
  // insert and remove notice is logged.
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == opRemove && c == Watching) Watching = nullptr;
    gLog->push_back(Name() + (op == opInsert ? " sees insert of " : " sees remove of ") + c->Name());
  }
};

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override { gLog = &log; }
  void TearDown() override { gLog = nullptr; }
  std::vector<std::string> log;
};

// Construction logs insert notices, so the log is cleared first. Once Owner's TWatched destructor
// body has run, virtual calls reach only TComponent::Notification, so the expected log holds free
// lines and no notice lines. A1 is freed after A's body, as A's own component.
TEST_F(ComponentTest, OwnerFreesEachComponentOnceNewestFirst) {
  auto* owner = new TWatched(nullptr, "Owner");
  auto* a = new TWatched(owner, "A");
  new TWatched(owner, "B");
  new TWatched(a, "A1");
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(1)->Name(), "B");
  EXPECT_EQ(a->ComponentIndex(), 0);
  log.clear();
  delete owner;
  // Each destructor body runs before its own components are freed.
  EXPECT_EQ(log, (std::vector<std::string>{"free Owner", "free B", "free A", "free A1"}));
}

// A parentless component inserted later is owned just like one constructed with an owner. After it
// is deleted the list is empty, so index 0 throws EListError.
TEST_F(ComponentTest, DeletingAComponentLeavesItsOwnerAndNotifiesIt) {
  TWatched owner(nullptr, "Owner");
  auto* a = new TWatched(nullptr, "A");
  owner.InsertComponent(a);
  EXPECT_EQ(log.back(), "Owner sees insert of A");
  EXPECT_EQ(a->Owner(), &owner);
  delete a;
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_EQ(owner.FindComponent("A"), nullptr);
  EXPECT_NE(std::find(log.begin(), log.end(), "Owner sees remove of A"), log.end());
  EXPECT_THROW(owner.Components(0), EListError);
}

// The watchers differ in ownership: W1 is owned by OwnerB and W2 has no owner. Both must still
// hear of Target's removal.
TEST_F(ComponentTest, FreedComponentIsRemovedFromEveryoneWhoAskedForNotice) {
  TWatched ownerA(nullptr, "OwnerA");
  TWatched ownerB(nullptr, "OwnerB");
  auto* target = new TWatched(&ownerA, "Target");
  auto* w1 = new TWatched(&ownerB, "W1");
  auto* w2 = new TWatched(nullptr, "W2");
  w1->Watching = target;
  w2->Watching = target;
  target->FreeNotification(w1);
  target->FreeNotification(w2);
  target->FreeNotification(w2);  // asking twice is one request
  delete target;
  EXPECT_EQ(w1->Watching, nullptr);
  EXPECT_EQ(w2->Watching, nullptr);
  EXPECT_EQ(std::count(log.begin(), log.end(), "W2 sees remove of Target"), 1);
  // The watchers' own lists no longer hold the freed component: freeing them is safe.
  delete w2;
  log.clear();
  delete w1;
  EXPECT_EQ(log.front(), "free W1");
}

TEST_F(ComponentTest, WatcherFreedFirstIsForgottenByTheWatched) {
  // Target is on the stack, so its destructor runs at test end, long after W is freed; W's
  // deletion must have taken it off Target's notice list.
  TWatched target(nullptr, "Target");
  auto* w = new TWatched(nullptr, "W");
  target.FreeNotification(w);
  delete w;
  log.clear();
  // Target's destructor must not call the freed watcher (a crash under the leak check otherwise).
  target.SetName("T2");
  EXPECT_TRUE(log.empty());
}

// Names compare case-insensitively, both for clashes and in FindComponent. They must start with a
// letter or underscore and hold no spaces. Renaming a component to its own name in another case is
// allowed.
TEST_F(ComponentTest, NamesAreIdentifiersUniqueInTheOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Button1");
  EXPECT_THROW(b->SetName("button1"), EComponentError);
  EXPECT_THROW(b->SetName("1abc"), EComponentError);
  EXPECT_THROW(b->SetName("a b"), EComponentError);
  a->SetName("BUTTON1");  // same name, other case
  b->SetName("_b2");
  EXPECT_EQ(owner.FindComponent("_B2"), b);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  // Moving a component to another owner.
  TComponent other(nullptr);
  other.InsertComponent(b);
  EXPECT_EQ(b->Owner(), &other);
  EXPECT_EQ(owner.ComponentCount(), 1);
}

// Its destructor records whether csDestroying was already set when the owner freed it.
struct TProbe : TComponent {
  explicit TProbe(TComponent* o) : TComponent(o) {}
  ~TProbe() override { seenDestroying = (ComponentState() & csDestroying) != 0; }
  static inline bool seenDestroying = false;
};

// SetDesigning reaches components already owned and those created under the owner later.
TEST_F(ComponentTest, StateBitsForDestroyingAndDesigning) {
  auto* owner = new TComponent(nullptr);
  auto* p = new TProbe(owner);
  owner->SetDesigning(true);
  EXPECT_TRUE(p->ComponentState() & csDesigning);
  auto* late = new TComponent(owner);
  EXPECT_TRUE(late->ComponentState() & csDesigning);
  delete owner;
  EXPECT_TRUE(TProbe::seenDestroying);
}

// SetIndex moves an item and shifts the others up. Delete and a direct delete both shrink the
// list. Assign replaces the target's existing item with copies of the source's items.
TEST(Collection, ItemsAddMoveDeleteAndAssign) {
  TCollection marks(sample::TMark::ClassInfo());
  int updates = 0;
  auto* a = static_cast<sample::TMark*>(marks.Add());
  auto* b = static_cast<sample::TMark*>(marks.Add());
  auto* c = static_cast<sample::TMark*>(marks.Add());
  a->Label = "a", b->Label = "b", c->Label = "c";
  EXPECT_EQ(marks.Count(), 3);
  EXPECT_EQ(c->Index(), 2);
  c->SetIndex(0);
  EXPECT_EQ(marks.Items(0), c);
  EXPECT_EQ(marks.Items(1), a);
  EXPECT_EQ(c->DisplayName(), "c");
  EXPECT_EQ(marks.FindItemID(b->ID()), b);
  marks.Delete(1);
  EXPECT_EQ(marks.Count(), 2);
  EXPECT_THROW(marks.Items(2), EListError);
  delete b;  // an item freed directly leaves its collection
  EXPECT_EQ(marks.Count(), 1);
  TCollection copy(sample::TMark::ClassInfo());
  copy.Add();
  copy.Assign(&marks);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(static_cast<sample::TMark*>(copy.Items(0))->Label, "c");
  // A collection takes only another collection.
  EXPECT_THROW(copy.Assign(copy.Items(0)), EConvertError);
  (void)updates;
}

}  // namespace
