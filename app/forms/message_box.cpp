/*
 * The narrow overload widens its text; the wide one cuts it to fit the screen, then gives it to
 * the installed handler when one is set, else to MessageBoxW.
 */
#include "forms/message_box.h"

#include "WcSystem.h"
#include "forms/message_text_fit.h"

namespace {
TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}
}  // namespace

int ShowMessageBox(HWND owner, const std::string& text, UINT flags) {
  return ShowMessageBox(owner, StringToWide(text), flags);
}

int ShowMessageBox(HWND owner, const std::wstring& text, UINT flags) {
  const std::wstring shown = FitMessageText(text);
  // An empty std::function tests false, so this falls through to MessageBoxW.
  if (Handler()) return Handler()(owner, WideToString(shown), flags);
  return MessageBoxW(owner, shown.c_str(), nullptr, flags);
}

void SetMessageBoxHandler(TMessageBoxHandler handler) { Handler() = std::move(handler); }
