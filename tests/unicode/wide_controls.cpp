/*
 * Support for the wide control tests: the layer is started and the test classes are registered
 * once per process, and components are read from and written as form text by passing through a
 * binary stream.
 */
#include "wide_controls.h"

#include "WcForms.h"
#include "classlib/base/filer.h"
#include "classlib/base/formtext.h"
#include "classlib/base/streams.h"
#include "gui_fixture.h"

namespace widetest {

void EnsureUnicodeLayer() {
  guitest::EnsureApplication();
  // The application is ensured on every call, but the layer starts only on the first call.
  static bool started = false;
  if (started) return;
  started = true;
  StartUnicodeLayer(L"Tests");
  // Registration lets a stream being read make these classes from their names.
  classlib::RegisterClasses({&TWideEdit::ClassInfo(), &TWideButton::ClassInfo(), &TWideHolder::ClassInfo()});
}

classlib::TForm* MakeShownTestForm() { return guitest::MakeShownForm(); }

// Form text is first turned into binary form, which is then read into root from its start.
void ReadFormText(const std::string& text, classlib::TComponent* root) {
  classlib::TStringStream in(text);
  classlib::TMemoryStream binary;
  classlib::ObjectTextToBinary(&in, &binary);
  binary.SetPosition(0);
  classlib::ReadComponentFromStream(&binary, root);
}

std::string WriteFormText(classlib::TComponent* root) {
  classlib::TMemoryStream binary, text;
  classlib::WriteComponentToStream(&binary, root);
  binary.SetPosition(0);
  classlib::ObjectBinaryToText(&binary, &text);
  // The text stream's whole content becomes the string.
  return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

}  // namespace widetest
