// The progress window behind IProgressAlert.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "progress_alert.h"

namespace crashkit {

namespace {

// Build registers this class on every build; only the first registration in the process succeeds.
const char kClassName[] = "prgrAlertWndClass";
const char kDefaultCaption[] = "Please wait...";
// Captions wrap at this width in pixels. The label is never narrower than kMinBoxWidth.
constexpr int kTextWidth = 420;
constexpr int kMinBoxWidth = 220;
constexpr int kBitmapSide = 32;
// The exact size DrawBitmap accepts: a header followed by 32 x 32 four-byte pixels, with no colour
// table.
constexpr DWORD kBitmapResourceSize = sizeof(BITMAPINFOHEADER) + 4 * kBitmapSide * kBitmapSide;

// Start is the total weight of all earlier areas. Weight is this area's share of the whole bar.
struct Area {
  int64_t Start = 0;
  int64_t Weight = 0;
  std::string Caption;
};

// The module holding this code, found from this function's address, so the class and windows
// belong to it even inside a DLL. The reference count is left unchanged, so nothing needs to be
// freed.
HINSTANCE OwnInstance() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&OwnInstance), &module);
  return module;
}

LRESULT CALLBACK AlertWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One progress window and its state. The title, areas and position can be set before Open, which
// builds the window from them. After that, MoveTo and SelectArea drive the bar, and Dismiss or the
// destructor closes it. The label, bar and button handles are set only while window_ is.
class TIProgressAlert final : public IProgressAlert, public NVRefCounted {
 public:
  TIProgressAlert(const std::string& title, HMODULE bitmapModule, const std::string& bitmapName)
      : title_(title), bitmapModule_(bitmapModule), bitmapName_(bitmapName) {}

  // The original font is put back into the measuring DC before the DC and then the font are
  // deleted, so the font is never deleted while it is still selected.
  ~TIProgressAlert() override {
    Dismiss();
    if (measureDc_) {
      if (oldFont_) SelectObject(measureDc_, oldFont_);
      DeleteDC(measureDc_);
    }
    if (font_) DeleteObject(font_);
  }

  NV_IUNKNOWN_METHODS
  void* FindInterface(REFIID iid) {
    // Both interface IDs return the same pointer.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IProgressAlert)) return static_cast<IProgressAlert*>(this);
    return nullptr;
  }

  // --- IProgressAlert ---
  std::string STDMETHODCALLTYPE TitleText() override { return title_; }

  void STDMETHODCALLTYPE ChangeTitle(const std::string& text) override {
    // An unchanged title does nothing. A new one is stored for Build and shown at once if the
    // window is open.
    if (text == title_) return;
    title_ = text;
    if (window_) SetWindowTextA(window_, title_.c_str());
  }

  int32_t STDMETHODCALLTYPE CurrentPosition() override { return position_; }

  void STDMETHODCALLTYPE MoveTo(int32_t position) override {
    // The position is stored even when it cannot be shown, so Open can apply it later.
    position_ = position;
    // Without areas or weight there is nothing to map the position onto.
    if (areas_.empty() || totalWeight_ == 0 || current_ < 0 || current_ >= static_cast<int32_t>(areas_.size()))
      return;
    if (!bar_) return;
    const Area& area = areas_[current_];
    // Example: with areas of weight 300 and 700, the second current and position 500, the bar gets
    // (700 * 500 / 1000 + 300) * 1000 / 1000 = 650.
    const WPARAM value = ProgressBarValue(area.Start, area.Weight, totalWeight_, position);
    // The window's own thread sets the bar and repaints at once by pumping. Another thread posts
    // the value instead, because a cross-thread send would wait on the owning thread.
    if (OwnsWindow(bar_)) {
      SendMessageA(bar_, PBM_SETPOS, value, 0);
      PumpMessages();
    } else {
      PostMessageA(bar_, PBM_SETPOS, value, 0);
    }
  }

  void STDMETHODCALLTYPE AppendArea(const std::string& caption, int64_t weight) override {
    // The new area starts where the existing weights end: after areas of 300 and 700, the next
    // starts at 1000.
    Area area{totalWeight_, weight, caption};
    if (area.Caption.empty() && !areas_.empty()) area.Caption = areas_.back().Caption;
    areas_.push_back(area);
    totalWeight_ += weight;
  }

  // The bar and position_ are not touched here.
  void STDMETHODCALLTYPE ResetAreas() override {
    areas_.clear();
    current_ = 0;
    totalWeight_ = 0;
  }

  // After the last area this selects index == number of areas, which fills the bar and keeps the
  // last area current.
  void STDMETHODCALLTYPE FinishArea() override { SelectArea(current_ + 1); }

  int32_t STDMETHODCALLTYPE CurrentAreaIndex() override { return current_; }

  void STDMETHODCALLTYPE SelectArea(int32_t index) override {
    const auto count = static_cast<int32_t>(areas_.size());
    // Selecting the current area again is ignored, so it does not reset the position to 0.
    if (index == current_ || index < 0 || index > count) return;
    if (index == count) {
      // Without areas the current area is 0 and this index was ignored
      // above already; the guard keeps the last area's index valid.
      if (count == 0) return;
      current_ = count - 1;
      // current_ stays at the last index, so another FinishArea comes back here and sets 1000
      // again.
      MoveTo(1000);
    } else {
      current_ = index;
      MoveTo(0);
    }
    // The label is not resized here; Build sized it for the captions of the areas present at that
    // time.
    if (label_) SetWindowTextA(label_, areas_[current_].Caption.c_str());
  }

  // PeekMessage only sees the calling thread's queue, so pumping only happens on the window's own
  // thread. It drains every message for that thread, not just this window's.
  void STDMETHODCALLTYPE PumpMessages() override {
    if (!window_ || !OwnsWindow(window_)) return;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  // The parent is disabled before building, so it takes no input while the window is up. With no
  // areas, a default area of weight 1000 gives positions something to map onto. If the build
  // fails, every handle is cleared and the parent is enabled again.
  bool STDMETHODCALLTYPE Open(HWND parent, bool activate) override {
    if (window_) return false;
    parent_ = parent;
    if (parent_) EnableWindow(parent_, FALSE);
    if (areas_.empty()) AppendArea(kDefaultCaption, 1000);
    if (!Build(activate)) {
      if (window_) DestroyWindow(window_);
      window_ = label_ = bar_ = button_ = nullptr;
      if (parent_) EnableWindow(parent_, TRUE);
      return false;
    }
    // Applies a position given before Open.
    MoveTo(position_);
    return true;
  }

  void STDMETHODCALLTYPE Dismiss() override {
    if (!window_) return;
    // Clearing the button's user data stops AlertWindowProc from drawing through this object once
    // it is dismissed.
    if (button_) SetWindowLongPtrA(button_, GWLP_USERDATA, 0);
    // On another thread, the window is marked with user data 1, which AlertWindowProc's WM_CLOSE
    // requires, and the close is posted.
    if (OwnsWindow(window_)) {
      DestroyWindow(window_);
      if (parent_) {
        EnableWindow(parent_, TRUE);
        SetActiveWindow(parent_);
      }
    } else {
      // The window's thread may be blocked waiting for this very thread, and
      // enabling its parent from here would send to it as well: post the
      // close; the window's thread enables the parent as it closes.
      SetWindowLongPtrA(window_, GWLP_USERDATA, 1);
      PostMessageA(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    // The handles are cleared at once in both cases, so later calls do nothing until the next
    // Open.
    window_ = label_ = bar_ = button_ = nullptr;
  }

  // Draws the bitmap resource blended over the button face; nothing unless
  // the resource is exactly a 32 by 32 bitmap of 32 bits.
  void DrawBitmap(HDC dc) const {
    HRSRC info = FindResourceA(bitmapModule_, bitmapName_.c_str(), MAKEINTRESOURCEA(2));  // RT_BITMAP
    if (!info || SizeofResource(bitmapModule_, info) != kBitmapResourceSize) return;
    HGLOBAL loaded = LoadResource(bitmapModule_, info);
    const auto* data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (!data) return;
    BITMAPINFO header{};
    std::memcpy(&header.bmiHeader, data, sizeof(BITMAPINFOHEADER));
    std::vector<uint32_t> pixels(kBitmapSide * kBitmapSide);
    std::memcpy(pixels.data(), data + sizeof(BITMAPINFOHEADER), pixels.size() * 4);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The face as blue, green, red: the pixel's byte order.
    const uint32_t back[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
    for (uint32_t& pixel : pixels) {
      // alpha + 1, from 1 to 256, weights the pixel against the face. Alpha 255 keeps the pixel
      // exactly; alpha 0 over a face of 192 with channel 0 gives 192 * 255 >> 8 = 191.
      const uint32_t f = (pixel >> 24) + 1;
      uint32_t blended = 0;
      for (int c = 0; c < 3; ++c) {
        const uint32_t channel = (pixel >> (8 * c)) & 0xFF;
        blended |= (((back[c] * (256 - f) + channel * f) >> 8) & 0xFF) << (8 * c);
      }
      pixel = blended;
    }
    // The header copied from the resource sets the format and row order. The blend has already
    // cleared each alpha byte. The bitmap is drawn at the top-left of the button's DC.
    SetDIBitsToDevice(dc, 0, 0, kBitmapSide, kBitmapSide, 0, 0, 0, kBitmapSide, pixels.data(), &header,
                      DIB_RGB_COLORS);
  }

 private:
  // True when the calling thread created the window.
  static bool OwnsWindow(HWND window) { return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId(); }

  // Makes the caption font once, trying a second face if the first fails, plus a memory DC with
  // that font selected for measuring. The font the DC had before is kept so the destructor can put
  // it back.
  bool MakeFont() {
    if (font_) return true;
    font_ = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    if (!font_) font_ = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    if (!font_) return false;
    measureDc_ = CreateCompatibleDC(nullptr);
    if (!measureDc_) return false;
    oldFont_ = static_cast<HFONT>(SelectObject(measureDc_, font_));
    return true;
  }

  // DT_CALCRECT measures without drawing. The text wraps at kTextWidth, the rectangle grows to the
  // height it needs, and its width can come out narrower.
  SIZE MeasureCaption(const std::string& caption) const {
    RECT r{0, 0, kTextWidth, 0};
    DrawTextA(measureDc_, caption.c_str(), static_cast<int>(caption.size()), &r, DT_CALCRECT | DT_WORDBREAK);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }

  // Only checks that the resource exists; DrawBitmap checks its size.
  bool HasBitmap() const {
    return !bitmapName_.empty() && FindResourceA(bitmapModule_, bitmapName_.c_str(), MAKEINTRESOURCEA(2));
  }

  bool Build(bool activate) {
    // Runs once per process, however many windows are built.
    static const bool commonControls = [] {
      INITCOMMONCONTROLSEX init{sizeof init, ICC_PROGRESS_CLASS};
      return InitCommonControlsEx(&init) != FALSE;
    }();
    (void)commonControls;
    const HINSTANCE instance = OwnInstance();
    WNDCLASSA cls{};
    cls.style = CS_PARENTDC;
    cls.lpfnWndProc = AlertWindowProc;
    cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
    cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    cls.hInstance = instance;
    cls.lpszClassName = kClassName;
    RegisterClassA(&cls);  // fails harmlessly once registered

    // Created hidden at a placeholder size. parent_ becomes the owner, which AlertWindowProc looks
    // up again with GW_OWNER when closing.
    window_ = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, title_.c_str(),
                              WS_CAPTION, 0, 0, 100, 100, parent_, nullptr, instance, nullptr);
    if (!window_) return false;
    if (HMENU menu = GetSystemMenu(window_, FALSE)) {
      // Removes the system-menu commands for minimising, maximising, restoring and sizing.
      for (UINT command : {SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE, SC_SIZE}) DeleteMenu(menu, command, MF_BYCOMMAND);
    }
    if (!MakeFont()) return false;

    // Sized for the current caption and every later one, so later areas fit without resizing;
    // captions of earlier areas are not measured.
    SIZE box = MeasureCaption(areas_[current_].Caption);
    for (size_t i = current_ + 1; i < areas_.size(); ++i) {
      const SIZE s = MeasureCaption(areas_[i].Caption);
      box.cx = std::max(box.cx, s.cx);
      box.cy = std::max(box.cy, s.cy);
    }
    POINT labelAt{11, 12};
    if (HasBitmap()) {
      // Makes room for the 32-pixel button at x 9 plus a gap; the label then starts at x 51.
      box.cx += 40;
      button_ = CreateWindowExA(0, "Button", "", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW, 9, 9,
                                kBitmapSide, kBitmapSide, window_, nullptr, instance, nullptr);
      if (!button_) return false;
      SetWindowLongPtrA(button_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      labelAt.x = 51;
      // A short caption is centred against the button: a caption 14 high starts at y 12 + 6 = 18
      // in a box 26 high.
      if (box.cy < 26) {
        labelAt.y = 12 + (26 - box.cy) / 2;
        box.cy = 26;
      }
    }
    box.cx = std::max<LONG>(box.cx, kMinBoxWidth);
    label_ = CreateWindowExA(0, "Static", areas_[current_].Caption.c_str(), WS_CHILD | WS_VISIBLE, labelAt.x,
                             labelAt.y, box.cx, box.cy, window_, nullptr, instance, nullptr);
    if (!label_) return false;
    SendMessageA(label_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
    const int scrollHeight = GetSystemMetrics(SM_CYVSCROLL);
    bar_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 11, box.cy + 24, box.cx, scrollHeight,
                           window_, nullptr, instance, nullptr);
    if (!bar_) return false;
    // The bar's range matches ProgressBarValue's 0..1000.
    SendMessageA(bar_, PBM_SETRANGE32, 0, 1000);

    // An 11-pixel margin on each side of the label, plus the dialog frame on both sides.
    const int width = box.cx + 22 + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const int height = box.cy + 24 + scrollHeight + GetSystemMetrics(SM_CYSMCAPTION) + 12 +
                       2 * GetSystemMetrics(SM_CYDLGFRAME);
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    if (activate) {
      // Centres the window on the primary screen and brings it to the front.
      const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
      const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
      SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
      ShowWindow(window_, SW_SHOWNORMAL);
      BringWindowToTop(window_);
      SetForegroundWindow(window_);
    } else {
      RECT work;
      // Without activation, the window goes to the bottom-right corner of the work area with a
      // 2-pixel margin. If the work area cannot be read, the full-screen size plus one caption
      // height is used instead.
      if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        work.right = GetSystemMetrics(SM_CXFULLSCREEN);
        work.bottom = GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION);
      }
      SetWindowPos(window_, nullptr, work.right - 2 - width, work.bottom - 2 - height, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      ShowWindow(window_, SW_SHOWNOACTIVATE);
    }
    return true;
  }

  std::string title_;
  HMODULE bitmapModule_ = nullptr;
  std::string bitmapName_;
  std::vector<Area> areas_;
  int64_t totalWeight_ = 0;
  // current_ indexes areas_, and position_ is the last value passed to MoveTo.
  int32_t current_ = 0;
  int32_t position_ = 0;
  HWND parent_ = nullptr;
  HWND window_ = nullptr, label_ = nullptr, bar_ = nullptr, button_ = nullptr;
  HFONT font_ = nullptr, oldFont_ = nullptr;
  HDC measureDc_ = nullptr;
};

// Every progress window uses this procedure. It handles closing and drawing the bitmap button, and
// passes everything else to the default procedure.
LRESULT CALLBACK AlertWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    // Only a dismissal closes the window, never its caption or keyboard.
    if (GetWindowLongPtrA(window, GWLP_USERDATA) == 0) return 0;
    HWND parent = GetWindow(window, GW_OWNER);
    // The owner is enabled before the window is destroyed, so it can take activation back as the
    // window goes away.
    if (parent) EnableWindow(parent, TRUE);
    DestroyWindow(window);
    if (parent) SetActiveWindow(parent);
    return 0;
  }
  if (message == WM_DRAWITEM) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // The button's user data holds the alert object from Build until Dismiss clears it; zero means
    // nothing is drawn here.
    if (auto* alert = reinterpret_cast<TIProgressAlert*>(GetWindowLongPtrA(item->hwndItem, GWLP_USERDATA))) {
      // Keeps exceptions, such as those from DrawBitmap's allocations, from leaving the window
      // procedure.
      try {
        alert->DrawBitmap(item->hDC);
        return 1;
      } catch (...) {
        // Falls through to the default handling.
      }
    }
  }
  // Passes the message to the default procedure for the window's character set.
  return IsWindowUnicode(window) ? DefWindowProcW(window, message, wParam, lParam)
                                 : DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// Maps a position inside an area onto the whole bar: the done share of the area's weight plus its
// start, as a share of the total. The clamp applies after mapping, so 1500 in the example areas
// gives 1350 and is shown as 1000. A total of 0 returns 0 and avoids a division by zero.
int32_t ProgressBarValue(int64_t areaStart, int64_t areaWeight, int64_t totalWeight, int32_t position) {
  if (totalWeight == 0) return 0;
  const int64_t bar = ((areaWeight * position) / 1000 + areaStart) * 1000 / totalWeight;
  return static_cast<int32_t>(std::clamp<int64_t>(bar, 0, 1000));
}

// Nothing appears on screen until Open is called.
ProgressAlertRef NewProgressWindow(const std::string& title, HMODULE bitmapModule, const std::string& bitmapName) {
  return ProgressAlertRef(new TIProgressAlert(title, bitmapModule, bitmapName));
}

}  // namespace crashkit
