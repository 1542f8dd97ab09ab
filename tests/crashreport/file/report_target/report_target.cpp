// A program that only waits, with the reporter's handler thread and forty
// idle threads of its own (a report longer than a memory page), so that
// another process can ask it for its report through the export. It tells
// its handler thread's id and ends when the event
// "report_target_quit_<process id>" is set.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "report/vedException.h"

int main() {
  // As the reporter's start-up does: the thread names, then the handler.
  if (!crashreport::OpenThreadNameBuffer()) return 5;
  if (!crashreport::StartHandlerThread()) return 3;
  std::printf("handler thread %lu\n", static_cast<unsigned long>(crashreport::HandlerThreadId.load()));
  std::fflush(stdout);
  HANDLE idle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 40; ++i) threads.emplace_back([idle] { WaitForSingleObject(idle, INFINITE); });
  const std::string name = "report_target_quit_" + std::to_string(GetCurrentProcessId());
  HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  if (!quit) return 4;
  WaitForSingleObject(quit, 300000);
  SetEvent(idle);
  for (std::thread& t : threads) t.join();
  crashreport::StopHandlerThread();
  crashreport::CloseThreadNameBuffer();
  return 0;
}
