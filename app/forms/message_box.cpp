#include "forms/message_box.h"

#include "WcSystem.h"

namespace {
TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}
}  // namespace

int ShowMessageBox(HWND owner, const std::string& text, UINT flags) {
  if (Handler()) return Handler()(owner, text, flags);
  return MessageBoxW(owner, StringToWide(text).c_str(), nullptr, flags);
}

int ShowMessageBox(HWND owner, const std::wstring& text, UINT flags) {
  if (Handler()) return Handler()(owner, WideToString(text), flags);
  return MessageBoxW(owner, text.c_str(), nullptr, flags);
}

void SetMessageBoxHandler(TMessageBoxHandler handler) { Handler() = std::move(handler); }
