/*
 * Hands a help context to OnHelp as a HELP_CONTEXT request; false when there is no handler.
 */
#include "forms.h"

namespace classlib {

bool TApplication::HelpContext(int context) {
  bool callHelp = true;
  return OnHelp && OnHelp(HELP_CONTEXT, context, callHelp);
}

}  // namespace classlib
