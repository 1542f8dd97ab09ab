/*
 * Gives the test form its behaviour once its components have been read from the stream. Loaded
 * binds each public field to the component of the same name, and FormCreate fills the file list
 * and the first status panel. Each handler counts its calls so tests can check them, and Publish
 * lists the handlers under the names the form's stream uses to bind events.
 */
#include "test_form.h"

using namespace classlib;

void TTestForm::Loaded() {
  // The base Loaded runs first, then the fields are looked up.
  TForm::Loaded();
  auto find = [this](auto*& field, const char* name) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(field)>>;
    // T is the field's pointee type, deduced from the reference, so one lambda serves every field
    // type.
    field = As<T>(FindComponent(name));
  };
  find(ToolBar1, "ToolBar1");
  find(lvFiles, "lvFiles");
  find(PageControl1, "PageControl1");
  find(cmbOutputFormat, "cmbOutputFormat");
  find(edOutputFolder, "edOutputFolder");
  find(cbSaS, "cbSaS");
  find(tbPlayer, "tbPlayer");
  find(mLog, "mLog");
  find(StatusBar1, "StatusBar1");
  find(Add_files, "Add_files");
  find(Convert, "Convert");
  find(MainMenu1, "MainMenu1");
  find(lvPopupMenu, "lvPopupMenu");
  find(tmProgress, "tmProgress");
}

void TTestForm::FormCreate(TObject*) {
  ++created;
  static const char* const kRows[][3] = {
      {"first.m4a", "Not Processed", "M4A"}, {"second.m4b", "Not Processed", "M4B"}, {"third.aac", "Done", "AAC"}};
  for (auto& row : kRows) {
    TListItem* item = lvFiles->Items()->Add();
    item->SetCaption(row[0]);
    item->SubItems()->Add(row[1]);
    item->SubItems()->Add(row[2]);
    // Data points at the caption string in static storage, which outlives every item; the
    // const_cast only fits SetData's parameter type.
    item->SetData(const_cast<char*>(row[0]));
  }
  // This relies on the stream having given the bar at least one panel before OnCreate runs.
  StatusBar1->Panels()->Items(0)->SetText("Ready");
}

void TTestForm::StatusBar1DrawPanel(TCustomStatusBar* bar, TStatusPanel* panel, const RECT& rect) {
  ++panelDraws;
  // Fills the whole panel rectangle; the count lets a test see that owner drawing happened.
  bar->Canvas()->Brush()->SetColor(clHighlight);
  bar->Canvas()->FillRect(rect);
}

void TTestForm::Publish(TPublisher<TTestForm>& p) {
  // Each handler is bound only if this name matches the handler name written in the form's stream.
  p.Method<&TTestForm::FormCreate>("FormCreate");
  p.Method<&TTestForm::Add_filesExecute>("Add_filesExecute");
  p.Method<&TTestForm::ConvertExecute>("ConvertExecute");
  p.Method<&TTestForm::tmProgressTimer>("tmProgressTimer");
  p.Method<&TTestForm::cbSaSClick>("cbSaSClick");
  p.Method<&TTestForm::tbPlayerChange>("tbPlayerChange");
  p.Method<&TTestForm::lvFilesDblClick>("lvFilesDblClick");
  p.Method<&TTestForm::StatusBar1DrawPanel>("StatusBar1DrawPanel");
}
