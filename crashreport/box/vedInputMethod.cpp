#include "vedInputMethod.h"

#include <windows.h>
#include <imm.h>

#include "base/vedBase.h"

namespace crashreport {

void PrepareInputMethod() {
  // A library's entry point: the loader lock is ours, and loading the input
  // method's module from here is what that lock forbids.
  if (LoaderLockIsMine()) return;
  ImmIsIME(GetKeyboardLayout(0));
}

}  // namespace crashreport
