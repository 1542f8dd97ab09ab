#include "wide_controls.h"

#include "WcForms.h"
#include "gui_fixture.h"

namespace widetest {

void EnsureUnicodeLayer() {
  guitest::EnsureApplication();
  static bool started = false;
  if (started) return;
  started = true;
  StartUnicodeLayer(L"Tests");
  classlib::RegisterClasses({&TWideEdit::ClassInfo(), &TWideButton::ClassInfo(), &TWideHolder::ClassInfo()});
}

}  // namespace widetest
