// A plug-in loaded into a running Tonwick.exe from outside that sets a
// last-chance filter of its own and is unloaded again without putting back
// the filter it replaced: the filter's address then lies in no module.
#include <windows.h>

namespace {

LONG WINAPI FilterPluginFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

}  // namespace

extern "C" {

// Thread entry (started from outside): sets the plug-in's filter. 0 when
// done.
__declspec(dllexport) DWORD WINAPI FilterPluginSetFilter(void*) {
  SetUnhandledExceptionFilter(FilterPluginFilter);
  return 0;
}

}  // extern "C"
