/*
 * Returns the wide copy, rebuilt from the ANSI value first when it no longer narrows to that
 * value.
 */
#include "WcMirrored.h"

std::wstring FetchMirroredWide(std::wstring& wideCopy, const std::string& ansiValue) {
  if (WideToString(wideCopy) != ansiValue) wideCopy = StringToWide(ansiValue);
  return wideCopy;
}
