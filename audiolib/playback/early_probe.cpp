/*
 * Runs one wave-out device check on a background thread and hands its answer to a later caller.
 * The start and take calls share one global slot under a mutex. Take waits for the thread, closes
 * its handle and empties the slot, so another check can be started afterwards.
 */
#include "early_probe.h"

#include <windows.h>

#include <mutex>

#include "wave_out_player.h"

namespace audiolib {
namespace {

// One pending check at a time; the thread writes its answer before it ends.
struct TEarlyProbe {
  HANDLE thread = nullptr;
  int rate = 0;
  bool answer = false;
};

std::mutex g_mutex;
TEarlyProbe g_probe;

DWORD WINAPI ProbeThread(void* probe) {
  auto* p = static_cast<TEarlyProbe*>(probe);
  p->answer = ProbeWaveOut(p->rate);
  return 0;
}

}  // namespace

bool StartEarlyWaveOutProbe(int rate) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_probe.thread) return true;  // one is pending already
  g_probe.rate = rate;
  g_probe.answer = false;
  g_probe.thread = CreateThread(nullptr, 0, ProbeThread, &g_probe, 0, nullptr);
  return g_probe.thread != nullptr;
}

std::optional<bool> TakeEarlyWaveOutProbe(int rate) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_probe.thread) return std::nullopt;
  const bool ended = WaitForSingleObject(g_probe.thread, INFINITE) == WAIT_OBJECT_0;
  CloseHandle(g_probe.thread);
  g_probe.thread = nullptr;
  // A failed wait, or a check made for another rate, discards the answer; the slot is emptied
  // either way.
  if (!ended || g_probe.rate != rate) return std::nullopt;
  return g_probe.answer;
}

}  // namespace audiolib
