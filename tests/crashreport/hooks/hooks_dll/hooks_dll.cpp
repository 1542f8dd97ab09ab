// A second module for the hook tests: it retrieves messages through its own
// import of GetMessageA and starts threads of its own.
#include <windows.h>

extern "C" __declspec(dllexport) BOOL WINAPI DllGetMessage(MSG* msg) { return GetMessageA(msg, nullptr, 0, 0); }

// Starts a thread from this module's code.
extern "C" __declspec(dllexport) HANDLE WINAPI DllStartThread(LPTHREAD_START_ROUTINE function, void* parameter) {
  return CreateThread(nullptr, 0, function, parameter, 0, nullptr);
}
