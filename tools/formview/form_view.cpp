// Shows the class library's test form on screen until it is closed or the
// given number of milliseconds has passed, to look at it (a screenshot):
//   form_view.exe [milliseconds]
#include <windows.h>

#include <cstdlib>

#include "gui_fixture.h"
#include "test_form.h"

using namespace classlib;

int main(int argc, char** argv) {
  guitest::EnsureApplication();
  auto* form = MakeForm<TTestForm>(Application);
  form->PageControl1->SetActivePage(form->PageControl1->Pages(0));
  form->Show();
  const DWORD hold = argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) : 60000;
  const DWORD until = GetTickCount() + hold;
  guitest::PumpUntil([&] { return GetTickCount() >= until || !IsWindowVisible(form->Handle()); }, 0x7fffffff);
  delete form;
  return 0;
}
