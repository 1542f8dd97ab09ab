// The exception box of a test program, found and driven from outside as a
// user would: by its window class, its buttons by their index.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct BoxChild {
  HWND window;
  std::string className, text;
  LONG_PTR data;
};

// The buttons' indices (their user data).
enum { kSend, kSave, kPrint, kShow, kContinue, kRestart, kClose };

inline BOOL CALLBACK MatchBoxWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<std::pair<DWORD, std::pair<HWND, HWND>>*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (owner != search->first || std::string(name) != "vedUdivezWndClass" || !IsWindowVisible(window) ||
      window == search->second.first)
    return TRUE;
  search->second.second = window;
  return FALSE;
}

// The program's visible exception box (other than skip), waiting up to a minute.
inline HWND WaitForBox(DWORD processId, HWND skip = nullptr) {
  std::pair<DWORD, std::pair<HWND, HWND>> search{processId, {skip, nullptr}};
  for (int i = 0; i < 600 && !search.second.second; ++i) {
    EnumWindows(MatchBoxWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.second.second) Sleep(100);
  }
  return search.second.second;
}

// The program's top-level windows, one line each (class, title, whether
// visible): what a failure message shows when an expected window is missing.
inline BOOL CALLBACK DescribeWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<std::pair<DWORD, std::string>*>(data);
  DWORD owner = 0;
  const DWORD thread = GetWindowThreadProcessId(window, &owner);
  if (owner != search->first) return TRUE;
  char name[64] = {}, title[128] = {};
  GetClassNameA(window, name, sizeof name);
  GetWindowTextA(window, title, sizeof title);
  search->second += std::string(name) + " \"" + title + "\" thread " + std::to_string(thread) +
                    (IsWindowVisible(window) ? " visible" : " hidden") + "\n";
  return TRUE;
}

inline std::string ProcessWindowsText(DWORD processId) {
  std::pair<DWORD, std::string> search{processId, "the program's windows:\n"};
  EnumWindows(DescribeWindow, reinterpret_cast<LPARAM>(&search));
  return search.second;
}

inline BOOL CALLBACK CollectBoxChild(HWND window, LPARAM data) {
  char name[64] = {}, text[512] = {};
  GetClassNameA(window, name, sizeof name);
  GetWindowTextA(window, text, sizeof text);
  reinterpret_cast<std::vector<BoxChild>*>(data)->push_back(
      {window, name, text, GetWindowLongPtrA(window, GWLP_USERDATA)});
  return TRUE;
}

inline std::vector<BoxChild> Children(HWND box) {
  std::vector<BoxChild> children;
  EnumChildWindows(box, CollectBoxChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

// A button by its index (its user data).
inline HWND BoxButton(HWND box, int index) {
  for (const BoxChild& child : Children(box))
    if (child.className == "Button" && child.data == index) return child.window;
  return nullptr;
}

inline HWND ChildOfClass(HWND box, const char* className) {
  for (const BoxChild& child : Children(box))
    if (child.className == className) return child.window;
  return nullptr;
}

inline void Press(HWND button) {
  ASSERT_NE(button, nullptr);
  PostMessageA(button, BM_CLICK, 0, 0);
}

// Keys go to the foreground window: the box must be it first.
inline bool MakeForeground(HWND box) {
  for (int i = 0; i < 200 && GetForegroundWindow() != box; ++i) {
    SetForegroundWindow(box);
    Sleep(50);
  }
  return GetForegroundWindow() == box;
}
