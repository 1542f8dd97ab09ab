// Finds the crash-injection window of a running Tonwick test build: the
// hidden window that answers the registered message "TonwickCrashInjection".
#pragma once
#include <windows.h>

// Waits up to a minute for the window of that process; nullptr if none.
inline HWND InjectionWindow(DWORD processId) {
  for (int i = 0; i < 600; ++i) {
    for (HWND window = FindWindowExW(nullptr, nullptr, L"TonwickCrashInjection", nullptr); window;
         window = FindWindowExW(nullptr, window, L"TonwickCrashInjection", nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == processId) return window;
    }
    Sleep(100);
  }
  return nullptr;
}
