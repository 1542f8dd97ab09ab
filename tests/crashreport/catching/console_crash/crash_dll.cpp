// A library that has the console crash program raise an exception while the
// library is being loaded, so the loader lock is held.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    using Crash = void (*)();
    if (auto crash = reinterpret_cast<Crash>(GetProcAddress(GetModuleHandleA(nullptr), "CrashInLoaderLock"))) crash();
  }
  return TRUE;
}
