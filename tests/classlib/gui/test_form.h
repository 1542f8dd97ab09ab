// The test form: its layout is read from the TTESTFORM resource made from
// test_form.txt at build time; its handlers are published by name.
#pragma once
#include "classlib/gui/actions.h"
#include "classlib/gui/comctrls.h"
#include "classlib/gui/extctrls.h"
#include "classlib/gui/forms.h"
#include "classlib/gui/menus.h"
#include "classlib/gui/stdctrls.h"

// The test form. Its fields start null and are set by Loaded from components of the same name; its
// counters start at zero and each handler raises its own.
class TTestForm : public classlib::TForm {
  DECLARE_CLASS(TTestForm, classlib::TForm)
 public:
  explicit TTestForm(classlib::TComponent* owner) : TForm(owner) {}

  classlib::TToolBar* ToolBar1 = nullptr;
  classlib::TListView* lvFiles = nullptr;
  classlib::TPageControl* PageControl1 = nullptr;
  classlib::TComboBox* cmbOutputFormat = nullptr;
  classlib::TEdit* edOutputFolder = nullptr;
  classlib::TCheckBox* cbSaS = nullptr;
  classlib::TTrackBar* tbPlayer = nullptr;
  classlib::TMemo* mLog = nullptr;
  classlib::TStatusBar* StatusBar1 = nullptr;
  classlib::TAction* Add_files = nullptr;
  classlib::TAction* Convert = nullptr;
  classlib::TMainMenu* MainMenu1 = nullptr;
  classlib::TPopupMenu* lvPopupMenu = nullptr;
  classlib::TTimer* tmProgress = nullptr;

  // One counter per handler; created reaches 1 when the form is made.
  int created = 0, addFilesRuns = 0, convertRuns = 0, ticks = 0, panelDraws = 0, saSClicks = 0, playerChanges = 0,
      doubleClicks = 0;

  void FormCreate(classlib::TObject* sender);
  // None of the counting handlers use the sender.
  void Add_filesExecute(classlib::TObject* sender) { ++addFilesRuns; }
  void ConvertExecute(classlib::TObject* sender) { ++convertRuns; }
  void tmProgressTimer(classlib::TObject* sender) { ++ticks; }
  void cbSaSClick(classlib::TObject* sender) { ++saSClicks; }
  void tbPlayerChange(classlib::TObject* sender) { ++playerChanges; }
  void lvFilesDblClick(classlib::TObject* sender) { ++doubleClicks; }
  // Owner-draw handler for status panels, bound by name through Publish.
  void StatusBar1DrawPanel(classlib::TCustomStatusBar* bar, classlib::TStatusPanel* panel, const RECT& rect);

  // Records each handler under its name so the stream's event references can be bound.
  static void Publish(classlib::TPublisher<TTestForm>& p);

 protected:
  // Overridden so the fields are set once the streamed components exist.
  void Loaded() override;
};
