// A plug-in that carries crash-reporter settings of its own, to be loaded
// into a running Tonwick.exe from outside. A failure in its code is reported
// with its settings, so the report is sent where they say: to the mail
// exchangers of a test domain, or through an SMTP server with an account.
#include <windows.h>

extern "C" __declspec(dllexport) DWORD WINAPI PluginWriteBadAddress(void*) {
  *static_cast<volatile int*>(reinterpret_cast<void*>(0x10)) = 1;
  return 0;
}
