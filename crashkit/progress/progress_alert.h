// The toolkit's progress window: a small always-on-top window with a caption
// and one bar that runs across weighted areas of work. It is built directly on
// the windowing system, so it works on any thread and while the program's own
// windows are disabled. Positions run from 0 (start) to 1000 (done) inside
// the current area.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <string>

#include "imaging/bitmap.h"

namespace crashkit {

// {45B8448C-47B8-4F1C-886E-95ED5FD41E5F}
constexpr GUID IID_IProgressAlert = {0x45B8448C, 0x47B8, 0x4F1C, {0x88, 0x6E, 0x95, 0xED, 0x5F, 0xD4, 0x1E, 0x5F}};

// The window belongs to the thread that opened it. Any thread may call any
// method: the owner updates the bar and pumps at once, another thread posts
// the bar position and asks the owner to close the window.
struct IProgressAlert : public IUnknown {
  virtual std::string STDMETHODCALLTYPE TitleText() = 0;
  virtual void STDMETHODCALLTYPE ChangeTitle(const std::string& text) = 0;
  virtual int32_t STDMETHODCALLTYPE CurrentPosition() = 0;
  virtual void STDMETHODCALLTYPE MoveTo(int32_t position) = 0;
  // An empty caption repeats the last area's caption.
  virtual void STDMETHODCALLTYPE AppendArea(const std::string& caption, int64_t weight) = 0;
  virtual void STDMETHODCALLTYPE ResetAreas() = 0;
  virtual void STDMETHODCALLTYPE FinishArea() = 0;
  virtual int32_t STDMETHODCALLTYPE CurrentAreaIndex() = 0;
  // index == number of areas: the last area is done (position 1000).
  virtual void STDMETHODCALLTYPE SelectArea(int32_t index) = 0;
  virtual void STDMETHODCALLTYPE PumpMessages() = 0;
  // False when the window is open already or could not be made.
  virtual bool STDMETHODCALLTYPE Open(HWND parent, bool activate) = 0;
  virtual void STDMETHODCALLTYPE Dismiss() = 0;
};

using ProgressAlertRef = NVRef<IProgressAlert>;

// A new progress window, not shown until Open. bitmapName names an optional
// 32 by 32 bitmap resource (32 bits with alpha) of bitmapModule.
ProgressAlertRef NewProgressWindow(const std::string& title, HMODULE bitmapModule, const std::string& bitmapName);

// The bar value for a position inside an area: 0..1000; 0 with no weight.
int32_t ProgressBarValue(int64_t areaStart, int64_t areaWeight, int64_t totalWeight, int32_t position);

}  // namespace crashkit
