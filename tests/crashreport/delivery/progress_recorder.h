// A progress window stand-in that records the areas a sender appends and how
// it moves through them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "progress/progress_alert.h"

namespace nettest {

// Calls that steer the window or its title are ignored; only appended areas and finished steps are
// kept, for a test to compare after the sender runs.
class ProgressRecorder : public crashkit::IProgressAlert {
 public:
  // Caption and weight of each AppendArea call, in call order; ResetAreas empties it, while
  // FinishArea leaves it unchanged.
  std::vector<std::pair<std::string, int64_t>> areas;
  int finished = 0;

  // Refuses every interface, nulling the out pointer first.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }   // lives on the test's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  std::string STDMETHODCALLTYPE TitleText() override { return {}; }
  void STDMETHODCALLTYPE ChangeTitle(const std::string&) override {}
  int32_t STDMETHODCALLTYPE CurrentPosition() override { return 0; }
  void STDMETHODCALLTYPE MoveTo(int32_t) override {}
  void STDMETHODCALLTYPE AppendArea(const std::string& caption, int64_t weight) override {
    areas.emplace_back(caption, weight);
  }
  void STDMETHODCALLTYPE ResetAreas() override { areas.clear(); }
  void STDMETHODCALLTYPE FinishArea() override { ++finished; }
  // Reports the count of FinishArea calls, so after two finished areas it returns 2 whatever the
  // list holds.
  int32_t STDMETHODCALLTYPE CurrentAreaIndex() override { return finished; }
  void STDMETHODCALLTYPE SelectArea(int32_t) override {}
  void STDMETHODCALLTYPE PumpMessages() override {}
  bool STDMETHODCALLTYPE Open(HWND, bool) override { return true; }
  void STDMETHODCALLTYPE Dismiss() override {}
};

}  // namespace nettest
