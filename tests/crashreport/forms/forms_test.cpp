// The contact and screenshot pages of the reporter's assistants, run under
// Xvfb: remembered contact data, the sender's address, the outputs copied
// into the report, the screenshot preview and its attach check box.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "assistant/assistant.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"

namespace crashreport {
namespace {

using crashkit::INVForm;
using crashkit::INVItem;

// The contact page remembers name and email under this key. SetUp and TearDown delete it so each
// test starts with nothing remembered.
const char kKey[] = "Software\\Belvoy\\ContactForm";

// An exception object that can continue. It serves as the settings every assistant here is built
// with.
NVRef<IMEException> NewException() {
  TExceptionParams params;
  params.canContinue = true;
  return CreateExceptionObject(params);
}

// Builds an assistant holding only the named form from this module's resources. The exception is
// passed as an IUnknown reached through its IMESettings base. If the build fails, the returned
// reference is empty, which the tests assert against.
NVRef<INVWizard> Build(const std::string& form, IMEException* exception) {
  NVRef<INVWizard> wizard;
  crashkit::AssistantFromResources(GetModuleHandleA(nullptr), "Tonwick", {form}, wizard,
                                   NVRef<IUnknown>(static_cast<IUnknown*>(static_cast<IMESettings*>(exception))));
  return wizard;
}

// What the test does once the page is shown, and at each tick of its timer
// (after the page's own handler has seen the tick).
std::function<void(INVForm*)> whenShown, onTick;
// Both hooks may be empty, in which case the handler does nothing. An item event with no item is
// the page's timer tick.
void NV_ACTION_CALL WizardHandler(INVForm* form, uint8_t action, INVItem* item, IUnknown*) {
  if (action == crashkit::nvaShowing && whenShown) whenShown(form);
  if (action == crashkit::nvaItemEvent && !item && onTick) onTick(form);
}

// Finds the continue button's position among the form's items by comparing names, then posts
// BN_CLICKED for control id 100 + position; for example, position 3 gives id 103. Posting instead
// of sending lets the current hook return before the click is handled.
void ClickContinue(INVForm* form) {
  NVRef<INVItem> next = QueryInterfaceRef<INVItem>(form->ContinueButton().get(), crashkit::IID_INVItem);
  for (int i = 0; i < form->ItemCount(); ++i)
    if (form->ItemAt(i)->ItemName() == next->ItemName())
      PostMessageA(form->FormWindowHandle(), WM_COMMAND, MAKEWPARAM(100 + i, BN_CLICKED),
                   reinterpret_cast<LPARAM>(next->WindowHandle()));
}

// "(none)" is the starting value handed to ContentOf, so a failed check shows what was left there.
std::string HeaderValue(IMEException* exception, const std::string& name) {
  std::string value = "(none)";
  exception->ReportHeader()->ContentOf(name, value);
  return value;
}

class Forms : public ::testing::Test {
 protected:
  // Called once for the whole suite: the thread-name buffer is opened before the handler thread
  // starts, matching the reporter's start-up order.
  static void SetUpTestSuite() {
    OpenThreadNameBuffer();
    StartHandlerThread();  // installs the form handlers
  }
  static void TearDownTestSuite() { StopHandlerThread(); }
  void SetUp() override { RegDeleteKeyA(HKEY_CURRENT_USER, kKey); }
  void TearDown() override {
    // The hooks capture locals of the finished test, so they are cleared before another test can
    // call them.
    whenShown = onTick = nullptr;
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
  }
  // Installs the hook handler, then runs the assistant until it closes; the tests expect
  // nvrContinued.
  static uint8_t Run(const NVRef<INVWizard>& wizard) {
    wizard->ChangeOnActionHandler(WizardHandler);
    return wizard->RunWizard(nullptr);
  }
};

TEST_F(Forms, ContactPageRemembersAndForgets) {
  NVRef<IMEException> exception = NewException();
  NVRef<INVWizard> wizard = Build("ContactForm", exception.get());
  ASSERT_TRUE(wizard);
  bool emailValidBad = true, emailValidGood = false;
  whenShown = [&](INVForm* form) {
    // A double "@" must make the field invalid, and the single-"@" address after it valid.
    form->EditByName("EmailEdit")->ChangeEditText("ann@@example.org");
    emailValidBad = form->EditByName("EmailEdit")->IsInputValid();
    form->EditByName("EmailEdit")->ChangeEditText("ann@example.org");
    emailValidGood = form->EditByName("EmailEdit")->IsInputValid();
    // The name contains quotes and a line break, to test how it is stored and how it is quoted in
    // the sender's address.
    form->EditByName("NameEdit")->ChangeEditText("Ann \"A\"\r\nBcc: x@y.z");
    form->EditByName("DetailsEdit")->ChangeEditText("clicked Convert\r\nthen it failed");
    form->CheckBoxByName("MemCheck")->ChangeChecked(true);
    ClickContinue(form);
  };
  ASSERT_EQ(Run(wizard), crashkit::nvrContinued);
  EXPECT_FALSE(emailValidBad);
  EXPECT_TRUE(emailValidGood);
  // The registry keeps the name exactly as typed, line break included.
  EXPECT_EQ(ReadRegText(HKEY_CURRENT_USER, kKey, "RememberName"), "Ann \"A\"\r\nBcc: x@y.z");
  EXPECT_EQ(ReadRegText(HKEY_CURRENT_USER, kKey, "RememberEmail"), "ann@example.org");
  // The free-text name cannot add header lines to the mail.
  EXPECT_EQ(exception->MailFrom(), "\"Ann \\\"A\\\"Bcc: x@y.z\" <ann@example.org>");

  // Copies the page's inputs into the exception's header and sections, where the next checks read
  // them.
  CopyAssistantOutputs(wizard.get(), exception.get());
  EXPECT_EQ(HeaderValue(exception.get(), "contact email"), "ann@example.org");
  EXPECT_EQ(HeaderValue(exception.get(), "contact name"), "Ann \"A\"\r\nBcc: x@y.z");
  std::string details;
  exception->ReportSections()->ContentOf("error details", details);
  EXPECT_EQ(details, "clicked Convert\r\nthen it failed");

  // Shown again: filled in from the registry; unchecked, both values go.
  NVRef<INVWizard> again = Build("ContactForm", exception.get());
  std::string shownName, shownEmail;
  bool remembered = false;
  whenShown = [&](INVForm* form) {
    shownName = form->EditByName("NameEdit")->EditText();
    shownEmail = form->EditByName("EmailEdit")->EditText();
    remembered = form->CheckBoxByName("MemCheck")->IsChecked();
    // Unchecking "remember" before continuing must remove both stored values. The key itself
    // stays, so opening it is asserted to succeed.
    form->CheckBoxByName("MemCheck")->ChangeChecked(false);
    ClickContinue(form);
  };
  ASSERT_EQ(Run(again), crashkit::nvrContinued);
  EXPECT_EQ(shownEmail, "ann@example.org");
  EXPECT_NE(shownName.find("Bcc: x@y.z"), std::string::npos);
  EXPECT_TRUE(remembered);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_NE(RegQueryValueExA(key, "RememberName", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_NE(RegQueryValueExA(key, "RememberEmail", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
}

// The inputs of a finished assistant fill the next one: edits and check
// boxes by name, and a page found whole starts on its continue button.
TEST_F(Forms, AFinishedAssistantsInputsFillTheNextOne) {
  NVRef<IMEException> exception = NewException();
  NVRef<INVWizard> wizard = Build("ContactForm", exception.get());
  ASSERT_TRUE(wizard);
  whenShown = [](INVForm* form) {
    form->EditByName("NameEdit")->ChangeEditText("Ann");
    form->EditByName("EmailEdit")->ChangeEditText("ann@example.org");
    form->EditByName("DetailsEdit")->ChangeEditText("it failed");
    form->CheckBoxByName("MemCheck")->ChangeChecked(false);
    ClickContinue(form);
  };
  ASSERT_EQ(Run(wizard), crashkit::nvrContinued);
  NVRef<IMESettingsPropAccess> access =
      QueryInterfaceRef<IMESettingsPropAccess>(exception.get(), IID_IMESettingsPropAccess);
  ASSERT_TRUE(access);
  NVRef<INVWizard> next = Build("ContactForm", exception.get());
  // Nothing has been stored yet, so restoring leaves the fields empty.
  access->RestoreAssistantInputs(next.get());  // nothing stored yet
  EXPECT_EQ(next->FormAt(0)->EditByName("NameEdit")->EditText(), "");
  // Recorded before any inputs are restored, to show afterwards that restoring moved the active
  // control.
  const std::string firstActive = next->FormAt(0)->ActiveControlName();
  access->StoreAssistantInputs(wizard.get());
  // Checked here so that restoring must set it back to the stored unchecked state.
  next->FormAt(0)->CheckBoxByName("MemCheck")->ChangeChecked(true);
  access->RestoreAssistantInputs(next.get());
  NVRef<INVForm> form = next->FormAt(0);
  EXPECT_EQ(form->EditByName("NameEdit")->EditText(), "Ann");
  EXPECT_EQ(form->EditByName("EmailEdit")->EditText(), "ann@example.org");
  EXPECT_EQ(form->EditByName("DetailsEdit")->EditText(), "it failed");
  EXPECT_FALSE(form->CheckBoxByName("MemCheck")->IsChecked());
  NVRef<INVItem> continueItem = QueryInterfaceRef<INVItem>(form->ContinueButton().get(), crashkit::IID_INVItem);
  // The active control moved onto the continue button only because the whole page was filled.
  EXPECT_NE(firstActive, continueItem->ItemName());
  EXPECT_EQ(form->ActiveControlName(), continueItem->ItemName());
}

TEST_F(Forms, ScreenshotPageShowsTheShotAndSetsTheAttachFlag) {
  NVRef<IMEException> exception = NewException();
  // A 64 by 48 bitmap. Its size is what the page's preview must show.
  NVRef<crashkit::TINVBitmap> shot = crashkit::TINVBitmap::Create(64, 48);
  ASSERT_TRUE(shot);
  exception->ChangeScreenshot(NVRef<INVBitmap>(shot.get()));
  exception->ChangeAppendScreenshot(true);
  NVRef<INVWizard> wizard = Build("ScreenshotForm", exception.get());
  ASSERT_TRUE(wizard);
  bool shown = false, checked = false;
  whenShown = [&](INVForm* form) {
    NVRef<INVBitmap> image = form->ImageByName("ScrShotImg")->ImageBitmap();
    shown = image && image->PixelWidth() == 64 && image->PixelHeight() == 48;
    checked = form->CheckBoxByName("AttachCheck")->IsChecked();
    form->CheckBoxByName("AttachCheck")->ChangeChecked(false);
    ClickContinue(form);
  };
  ASSERT_EQ(Run(wizard), crashkit::nvrContinued);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(checked);
  // Unchecking the box on the page cleared the exception's attach flag.
  EXPECT_FALSE(exception->AppendScreenshot());
}

// Clicking the preview writes the screenshot to a file for an editor; each
// change of that file shows up in the page, even two within a second.
TEST_F(Forms, ScreenshotPageTakesEveryEditOfTheFile) {
  NVRef<IMEException> exception = NewException();
  NVRef<crashkit::TINVBitmap> shot = crashkit::TINVBitmap::Create(64, 48);
  ASSERT_TRUE(shot);
  exception->ChangeScreenshot(NVRef<INVBitmap>(shot.get()));
  NVRef<INVWizard> wizard = Build("ScreenshotForm", exception.get());
  ASSERT_TRUE(wizard);
  const std::string file = TempFolder() + "screenShot.bmp";
  // The exception's current screenshot size as "widthxheight", for example "80x60".
  auto currentSize = [&] {
    NVRef<INVBitmap> current = exception->CurrentScreenshot();
    return std::to_string(current->PixelWidth()) + "x" + std::to_string(current->PixelHeight());
  };
  // Overwrites the screenshot file with a blank bitmap of the given size, as an editor would.
  auto edit = [&](int width, int height) {
    NVRef<crashkit::TINVBitmap> edited = crashkit::TINVBitmap::Create(width, height);
    return edited && edited->SaveAsBmp(file);
  };
  bool written = false;
  std::vector<std::string> seen;
  NVRef<INVBitmap> lastShown;
  whenShown = [&](INVForm* form) {
    NVRef<INVItem> image = QueryInterfaceRef<INVItem>(form->ImageByName("ScrShotImg").get(), crashkit::IID_INVItem);
    // Calls the page's handler directly with the preview item, as a click on the preview would,
    // which writes the file.
    HandleScreenshotForm(form, crashkit::nvaItemEvent, image.get(), static_cast<IMESettings*>(exception.get()));
    written = GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  int ticks = 0;
  onTick = [&](INVForm* form) {
    ++ticks;
    // Records a size only when it differs from the last one recorded, so seen lists each change
    // once.
    if (seen.empty() || seen.back() != currentSize()) seen.push_back(currentSize());
    lastShown = form->ImageByName("ScrShotImg")->ImageBitmap();
    // The file is written on tick 1 and again on tick 3, and the page is closed on tick 5.
    if (ticks == 1) EXPECT_TRUE(edit(80, 60));
    if (ticks == 3) EXPECT_TRUE(edit(90, 70));
    if (ticks == 5) ClickContinue(form);
  };
  ASSERT_EQ(Run(wizard), crashkit::nvrContinued);
  EXPECT_TRUE(written);
  // Both edits were taken, half a second apart, and the page shows the last.
  EXPECT_EQ(seen, (std::vector<std::string>{"64x48", "80x60", "90x70"}));
  ASSERT_TRUE(lastShown);
  EXPECT_NE(lastShown->PixelWidth(), 64);
  EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);  // removed when the page closed
}

// A request whose assistant cannot be built (its name is not among the
// assistants, or no name) still goes on to the action itself.
std::vector<uint8_t> g_actions;
// Records each action it is told of, in order.
void NoteAction(uint8_t action, IMEException*, bool&) { g_actions.push_back(action); }

TEST_F(Forms, ARequestWithoutItsAssistantGoesOnToTheAction) {
  HWND parent = CreateWindowA("STATIC", "parent", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr) << GetLastError();
  // Registered so that it sees both the request and the action that follows it.
  RegisterActionHandler(hmHandlerThread, NoteAction);
  const struct {
    uint8_t request;
    const char* assistant;
    uint8_t action;
  } cases[] = {{acSendRequest, "NoSuchAssistant", acSend},
               {acSaveRequest, "NoSuchAssistant", acSave},
               {acPrintRequest, "", acPrint}};
  for (const auto& c : cases) {
    NVRef<IMEException> exception = NewException();
    exception->SetSendAssis(c.assistant);
    exception->SetSaveAssis(c.assistant);
    exception->SetPrintAssis(c.assistant);
    g_actions.clear();
    bool handled = false;
    // Each request must reach the handler first, then its action, and leave handled false.
    NotifyHandlers(parent, hkAction, c.request, handled, exception.get());
    EXPECT_EQ(g_actions, (std::vector<uint8_t>{c.request, c.action})) << int(c.request);
    EXPECT_FALSE(handled);
  }
  // Removed so that later tests do not record into g_actions.
  UnregisterActionHandler(NoteAction);
  DestroyWindow(parent);
}

}  // namespace
}  // namespace crashreport
