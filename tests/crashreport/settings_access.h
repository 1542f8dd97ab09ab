// Reading any settings key as text in the crash reporter's tests.
#pragma once
#include <string>

#include "settings/vedSettings.h"

inline std::string TextOf(const crashreport::NVRef<crashreport::IMEModuleSettings>& settings, const char* key) {
  std::string text;
  static_cast<crashreport::TIMESettings*>(settings.get())->FetchTextSetting(key, text);
  return text;
}
