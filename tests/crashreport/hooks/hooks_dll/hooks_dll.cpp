// A second module for the hook tests: it retrieves messages through its own
// import of GetMessageA.
#include <windows.h>

extern "C" __declspec(dllexport) BOOL WINAPI DllGetMessage(MSG* msg) { return GetMessageA(msg, nullptr, 0, 0); }
