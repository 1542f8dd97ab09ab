// The wide common-dialog base: a dialog run modally through it, its window
// subclassed by the hook, the help request, and the unit's start-up.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "WcCommonDialog.h"
#include "classlib/base/sysutils.h"
#include "classlib/gui/forms.h"
#include "classlib/gui/stdctrls.h"
#include "gui_fixture.h"
#include "wide_controls.h"

using namespace classlib;

namespace {

constexpr UINT kProbe = WM_APP + 17;

// What the dialog saw while it was open.
struct Seen {
  int probes = 0;           // the unknown message reached the dialog's own procedure
  bool formEnabled = true;  // the form, while the dialog ran
  int helpContext = 0;
} seen;
HWND formWindow = nullptr;

INT_PTR CALLBACK ProbeDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      WcDialogHook(window, msg, wParam, lParam);
      PostMessageW(window, kProbe, 0, 0);
      return TRUE;
    case kProbe:
      ++seen.probes;
      seen.formEnabled = IsWindowEnabled(formWindow) != FALSE;
      SendMessageW(Application->Handle(), CommonDialogHelpMessage(), 0, 0);
      EndDialog(window, IDOK);
      return TRUE;
  }
  return FALSE;
}

// A dialog made from an in-memory template: a caption bar and nothing else.
class TProbeDialog : public TWcCommonDialog {
 public:
  using TWcCommonDialog::TWcCommonDialog;
  bool Execute() {
    return TaskModalDialog([] {
      alignas(4) WORD buffer[32] = {};
      auto* dialog = reinterpret_cast<DLGTEMPLATE*>(buffer);
      dialog->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
      dialog->cx = 120;
      dialog->cy = 60;
      return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog, Application->Handle(), ProbeDialogProc, 0) ==
                     IDOK
                 ? TRUE
                 : FALSE;
    });
  }
};

class CommonDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widetest::EnsureUnicodeLayer();
    form_ = guitest::MakeShownForm();
    formWindow = form_->Handle();
    seen = {};
    Application->OnHelp = [](WORD command, int data, bool&) {
      if (command == HELP_CONTEXT) seen.helpContext = data;
      return true;
    };
  }
  void TearDown() override {
    Application->OnHelp = nullptr;
    Application->OnException = nullptr;
    delete form_;
  }
  TForm* form_ = nullptr;
};

}  // namespace

TEST_F(CommonDialogTest, RunsModallyWithItsOwnWindowProcedure) {
  auto* edit = new TEdit(form_);
  edit->SetParent(form_);
  SetFocus(edit->Handle());
  TProbeDialog dialog(nullptr);
  EXPECT_TRUE(dialog.Ctl3D());
  dialog.SetHelpContext(42);
  std::vector<std::string> events;
  HWND shownWindow = nullptr;
  dialog.OnShow = [&](TObject*) {
    events.push_back("show");
    shownWindow = dialog.Handle();
  };
  dialog.OnClose = [&](TObject*) { events.push_back(dialog.Handle() ? "close with window" : "close"); };

  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(events, (std::vector<std::string>{"show", "close"}));
  EXPECT_NE(shownWindow, nullptr);
  EXPECT_EQ(dialog.Handle(), nullptr);
  EXPECT_EQ(seen.probes, 1);           // passed on to the dialog's previous procedure
  EXPECT_FALSE(seen.formEnabled);      // the task's other windows were disabled
  EXPECT_EQ(seen.helpContext, 42);     // the help request reached the application
  EXPECT_TRUE(IsWindowEnabled(form_->Handle()));
  EXPECT_EQ(GetFocus(), edit->Handle());  // the focus came back
}

TEST_F(CommonDialogTest, ItsWindowsExceptionsGoToTheApplication) {
  TProbeDialog dialog(nullptr);
  dialog.OnShow = [](TObject*) { throw std::runtime_error("show failed"); };
  std::vector<std::string> reported;
  Application->OnException = [&](TObject*, const std::exception& e) { reported.push_back(e.what()); };
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(reported, std::vector<std::string>{"show failed"});
  EXPECT_EQ(seen.helpContext, 0);  // no help context: the request is not taken
}

TEST(CommonDialogUnit, StartUpRegistersItsMessagesAtomAndClass) {
  widetest::EnsureUnicodeLayer();
  EXPECT_EQ(CommonDialogHelpMessage(), RegisterWindowMessageA("commdlg_help"));
  EXPECT_EQ(CommonDialogFindMessage(), RegisterWindowMessageA("commdlg_FindReplace"));
  EXPECT_NE(CommonDialogHelpMessage(), 0u);
  const std::string atom =
      Format("WndProcPtr%.8X%.8X", {static_cast<unsigned>(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))),
                                    static_cast<unsigned>(GetCurrentThreadId())});
  EXPECT_NE(GlobalFindAtomA(atom.c_str()), 0);
  EXPECT_EQ(GetClass("TWcCommonDialog"), &TWcCommonDialog::ClassInfo());
}
