// Form placement kept in the registry of the test prefix by a storage
// component read from the form's stream.
#include <gtest/gtest.h>

#include <functional>

#include "localization/FormStorage.h"
#include "classlib/base/exceptions.h"
#include "classlib/gui/forms.h"
#include "scratch_key.h"

using namespace classlib;

// Going by the tests below, this form comes with an active storage that both reads and writes the
// scratch key.
class TStorageForm : public TForm {
  DECLARE_CLASS(TStorageForm, TForm)
 public:
  explicit TStorageForm(TComponent* owner) : TForm(owner) {}
};

// Going by the test below, this form's storage neither applies stored values nor saves over them.
class TInactiveStorageForm : public TForm {
  DECLARE_CLASS(TInactiveStorageForm, TForm)
 public:
  explicit TInactiveStorageForm(TComponent* owner) : TForm(owner) {}
};

namespace {

const std::wstring kKey = L"Software\\TonwickTests\\FormStorage";

// Runs 20 rounds, each dispatching all pending messages and then sleeping 5 ms, so a Show or a
// window-state change is processed before anything is checked.
void Pump() {
  MSG msg;
  for (int i = 0; i < 20; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(5);
  }
}

RECT NormalPlacement(TCustomForm* form) {
  // GetWindowPlacement needs length set to the structure's size before the call.
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  GetWindowPlacement(form->Handle(), &p);
  // The restored rectangle, which is still available while the form is maximized.
  return p.rcNormalPosition;
}

class FormStorageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each global is made only if it does not exist yet, so several suites can share them.
    if (!Application) new TApplication(nullptr);
    if (!Screen) new TScreen(nullptr);
  }
  template <class F>
  F* Open() {
    F* form = MakeForm<F>(Application);
    form->Show();
    Pump();
    return form;
  }
  testsupport::ScratchKey scratch_{kKey};
};

TEST_F(FormStorageTest, MaximizedComesBackMaximizedWithItsNormalPlacement) {
  auto* form = Open<TStorageForm>();
  // 120 is the streamed Left.
  EXPECT_EQ(form->Left(), 120);  // nothing stored yet: as streamed
  form->SetBounds(150, 110, 420, 330);
  // Deleting the form is what saves its placement.
  delete form;
  EXPECT_EQ(scratch_.Dword(L"Left"), 150u);
  EXPECT_EQ(scratch_.Dword(L"Width"), 420u);

  form = Open<TStorageForm>();
  EXPECT_EQ(form->WindowState(), wsNormal);
  EXPECT_EQ(form->Top(), 110);
  EXPECT_EQ(form->Height(), 330);
  form->SetWindowState(wsMaximized);
  Pump();
  delete form;
  testsupport::ScratchKey::Value state = scratch_.Read(L"State");
  EXPECT_EQ(state.type, DWORD(REG_SZ));
  // 20 bytes is "Maximized" as 9 wide characters (18 bytes) plus the 2-byte terminator, so the
  // stored value includes its terminating null.
  EXPECT_EQ(state.bytes, std::string(reinterpret_cast<const char*>(L"Maximized"), 20));
  EXPECT_EQ(scratch_.Dword(L"Left"), 150u);  // the normal placement stays

  form = Open<TStorageForm>();
  EXPECT_EQ(form->WindowState(), wsMaximized);
  // The form opens maximized, but its restored rectangle is the one saved earlier.
  const RECT normal = NormalPlacement(form);
  EXPECT_EQ(normal.left, 150);
  EXPECT_EQ(normal.top, 110);
  EXPECT_EQ(normal.right - normal.left, 420);
  EXPECT_EQ(normal.bottom - normal.top, 330);
  form->SetWindowState(wsNormal);
  Pump();
  EXPECT_EQ(form->Left(), 150);
  EXPECT_EQ(form->Width(), 420);
  delete form;
}

// A missing Top, or a Top stored as text, makes the whole stored placement unusable: the form
// keeps the streamed 120/90 and the normal state, even when the stored State is Maximized.
TEST_F(FormStorageTest, UnreadableValuesPutTheStreamedPlacementBack) {
  const struct {
    const char* what;
    std::function<void()> store;
  } cases[] = {
      {"Normal without Top", [&] {
         scratch_.WriteText(L"State", L"Normal");
         scratch_.WriteDword(L"Left", 5);
       }},
      {"Top as text", [&] {
         scratch_.WriteText(L"State", L"Maximized");
         scratch_.WriteText(L"Top", L"7");
         scratch_.WriteDword(L"Left", 5);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the key before each case, so values from one case cannot leak into the next.
    scratch_.Delete();
    c.store();
    auto* form = MakeForm<TStorageForm>(Application);
    EXPECT_EQ(form->Left(), 120);
    EXPECT_EQ(form->Top(), 90);
    EXPECT_EQ(form->WindowState(), wsNormal);
    delete form;
  }
}

TEST_F(FormStorageTest, InactiveStorageTouchesNothing) {
  scratch_.WriteText(L"State", L"Maximized");
  for (const wchar_t* name : {L"Top", L"Left", L"Height", L"Width"}) scratch_.WriteDword(name, 10);
  auto* form = Open<TInactiveStorageForm>();
  EXPECT_EQ(form->WindowState(), wsNormal);
  EXPECT_EQ(form->Left(), 120);
  form->SetBounds(200, 200, 500, 400);
  delete form;
  // The stored 10s survive the close, so nothing was written.
  EXPECT_EQ(scratch_.Dword(L"Left"), 10u);
  EXPECT_EQ(scratch_.Dword(L"Width"), 10u);
}

TEST_F(FormStorageTest, EmptySubKeyWritesNothingAndTheOwnerMustBeAForm) {
  auto* form = new TForm(Application);
  auto* storage = new TtrFormStorage(form);
  storage->Save();
  // Nothing in the root key itself.
  EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, L"State", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  delete form;

  // A registry that refuses the save does not reach the form's destructor.
  form = new TForm(Application);
  storage = new TtrFormStorage(form);
  storage->SetRegRootKey(trHKEY_LOCAL_MACHINE);
  EXPECT_EQ(storage->RootHandle(), HKEY_LOCAL_MACHINE);
  // 300 characters is more than the 255 allowed in a registry key name, so the save must fail.
  storage->SetSubKey("Software\\TonwickTests\\" + std::string(300, 'x'));  // longer than a key name may be
  EXPECT_THROW(storage->Save(), ERegistryException);
  // The exception stays with the explicit Save call; deleting the form afterwards does not throw.
  EXPECT_NO_THROW(delete form);

  TComponent plain(nullptr);
  // The check runs in the constructor: an owner that is not a form throws EInvalidCast.
  EXPECT_THROW(TtrFormStorage{&plain}, EInvalidCast);
}

}  // namespace
