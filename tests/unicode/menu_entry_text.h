// The text of a system menu entry, read back with GetMenuItemInfoW.
#pragma once
#include <windows.h>

#include <string>

inline std::wstring MenuEntryText(HMENU menu, int index) {
  wchar_t buffer[128] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = buffer;
  info.cch = 128;
  if (!GetMenuItemInfoW(menu, index, TRUE, &info)) return L"<none>";
  return buffer;
}
