// Presses OK on every "vedUdivez" message box (the toolkit's and the
// reporter's internal errors) and keeps the texts that begin with
// "Internal error".
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class MessageBoxWatcher {
 public:
  MessageBoxWatcher()
      : thread_([this] {
          while (!stop_) {
            if (HWND box = FindWindowA(nullptr, "vedUdivez")) {
              text.clear();
              EnumChildWindows(box, Collect, reinterpret_cast<LPARAM>(this));
              if (!text.empty()) texts.push_back(text);
              SendMessageA(box, WM_COMMAND, IDOK, 0);
            }
            Sleep(20);
          }
        }) {}
  // Waits until n boxes were answered (or a few seconds passed).
  std::vector<std::string> Stop(size_t n) {
    for (int i = 0; i < 250 && texts.size() < n; ++i) Sleep(20);
    stop_ = true;
    thread_.join();
    return texts;
  }
  ~MessageBoxWatcher() {
    if (thread_.joinable()) Stop(0);
  }

 private:
  static BOOL CALLBACK Collect(HWND child, LPARAM data) {
    char buffer[512] = {};
    GetWindowTextA(child, buffer, sizeof buffer);
    auto* self = reinterpret_cast<MessageBoxWatcher*>(data);
    if (std::string(buffer).rfind("Internal error", 0) == 0) self->text = buffer;
    return TRUE;
  }
  std::string text;
  std::vector<std::string> texts;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
