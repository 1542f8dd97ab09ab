// The action-handler registration the reporter offers the program it
// guards, as an export of the program: the program's own code finds it by
// name and never links against the reporter. A handler registered here is
// told of every action (10 close and 9 restart before the process ends)
// like any other of the action list.
#include <windows.h>

#include "catching/vedCatch.h"

using TExportedActionProc = void(WINAPI*)(DWORD action, void* exception, BOOL* handled);

namespace crashreport {
namespace {

void CallExportedHandler(void* proc, uint8_t action, IMEException* exception, bool& handled) {
  BOOL answer = handled;
  reinterpret_cast<TExportedActionProc>(proc)(action, exception, &answer);
  handled = answer != FALSE;
}

}  // namespace
}  // namespace crashreport

// The linker would export the stdcall name with its "@8"; the program's
// export carries the plain name.
__asm__(".section .drectve\n\t.ascii \" -export:vedUdivezRegisterActionHandler=vedUdivezRegisterActionHandler@8\"\n\t.text");

// mode: 0 the handler thread, 1 the main thread only, 2 the main thread or,
// when it cannot be reached, the handler thread.
extern "C" BOOL WINAPI vedUdivezRegisterActionHandler(DWORD mode, TExportedActionProc proc) {
  using namespace crashreport;
  if (!proc || mode > hmMainThreadOrHandler) return FALSE;
  try {
    RegisterActionMethod(uint8_t(mode), CallExportedHandler, reinterpret_cast<void*>(proc));
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}
