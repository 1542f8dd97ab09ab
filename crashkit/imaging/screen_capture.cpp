// Screenshots of the desktop or of the process's own windows, and .bmp files
// loaded into bitmap objects.
#include <algorithm>
#include <vector>

#include "bitmap.h"

namespace crashkit {
namespace {

// A window counts when it is visible, not minimised and its screen rectangle can be read; the
// rectangle comes back through rect.
bool Counts(HWND window, RECT& rect) {
  if (!IsWindowVisible(window) || IsIconic(window) || !GetWindowRect(window, &rect)) return false;
  return !(rect.left >= rect.right && rect.top >= rect.bottom);
}

// Compares the process that owns the window's thread with this process.
bool IsOwn(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId();
}

struct TopWindow {
  RECT rect;
  bool own;
};

// The EnumWindows callback. data carries the vector from TopWindows, and returning TRUE keeps the
// enumeration going.
BOOL CALLBACK CollectWindow(HWND window, LPARAM data) {
  RECT rect;
  if (Counts(window, rect)) reinterpret_cast<std::vector<TopWindow>*>(data)->push_back({rect, IsOwn(window)});
  return TRUE;
}

// Visible, not minimised, not empty top-level windows, topmost first.
std::vector<TopWindow> TopWindows() {
  std::vector<TopWindow> windows;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// What the own windows show, relative to (x0, y0); null when nothing.
HRGN OwnWindowsRegion(const std::vector<TopWindow>& windows, int x0, int y0) {
  // Starts empty. Each own window adds whatever part of its rectangle is not covered by any window
  // listed before it, own or foreign; those earlier windows lie above it.
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  for (size_t i = 0; i < windows.size(); ++i) {
    if (!windows[i].own) continue;
    const RECT& r = windows[i].rect;
    HRGN part = CreateRectRgn(r.left - x0, r.top - y0, r.right - x0, r.bottom - y0);
    for (size_t above = 0; above < i; ++above) {
      const RECT& a = windows[above].rect;
      HRGN cover = CreateRectRgn(a.left - x0, a.top - y0, a.right - x0, a.bottom - y0);
      CombineRgn(part, part, cover, RGN_DIFF);
      DeleteObject(cover);
    }
    CombineRgn(clip, clip, part, RGN_OR);
    DeleteObject(part);
  }
  RECT box;
  // NULLREGION means nothing is left, for example when every own window is covered. The region is
  // deleted then; otherwise the caller owns it and must delete it.
  if (GetRgnBox(clip, &box) == NULLREGION) {
    DeleteObject(clip);
    return nullptr;
  }
  return clip;
}

// Draws the current cursor into dc at its screen position shifted by (x0, y0). GetCursorInfo is
// looked up in user32 at run time. Nothing is drawn when it is missing or fails, or when the
// cursor is hidden.
void DrawCursor(HDC dc, int x0, int y0) {
  using GetCursorInfoProc = BOOL(WINAPI*)(PCURSORINFO);
  HMODULE user32 = GetModuleHandleA("user32.dll");
  auto getCursorInfo =
      user32 ? reinterpret_cast<GetCursorInfoProc>(GetProcAddress(user32, "GetCursorInfo")) : nullptr;
  if (!getCursorInfo) return;
  CURSORINFO info{};
  info.cbSize = sizeof(info);
  if (!getCursorInfo(&info) || !info.hCursor || !(info.flags & CURSOR_SHOWING)) return;
  ICONINFO icon{};
  // GetIconInfo gives the hotspot and two bitmaps that the caller must delete. The icon's top-left
  // corner is the cursor position less the hotspot.
  if (GetIconInfo(info.hCursor, &icon)) {
    info.ptScreenPos.x -= static_cast<LONG>(icon.xHotspot);
    info.ptScreenPos.y -= static_cast<LONG>(icon.yHotspot);
    if (icon.hbmMask) DeleteObject(icon.hbmMask);
    if (icon.hbmColor) DeleteObject(icon.hbmColor);
  }
  DrawIconEx(dc, info.ptScreenPos.x - x0, info.ptScreenPos.y - y0, info.hCursor, 0, 0, 0, nullptr,
             DI_NORMAL | DI_DEFAULTSIZE);
}

}  // namespace

// Copies the width by height area at (x0, y0) of source into a new bitmap. With ownWindowsOnly the
// area shrinks to the bounding box of this process's windows inside it, and only their visible
// parts are copied, with the rest left white. The result is empty when none of them shows. The
// cursor, when asked for, is drawn last.
NVRef<INVBitmap> CopyFromDC(HDC source, int x0, int y0, int width, int height, bool ownWindowsOnly,
                            bool drawCursor) {
  HRGN clip = nullptr;
  if (ownWindowsOnly) {
    const std::vector<TopWindow> windows = TopWindows();
    RECT box{0, 0, 0, 0};
    bool any = false;
    for (const TopWindow& w : windows) {
      if (!w.own) continue;
      // Converts the window into area coordinates: with the area at (100, 50), a window at (150,
      // 60, 400, 300) becomes (50, 10, 300, 250).
      const RECT r{w.rect.left - x0, w.rect.top - y0, w.rect.right - x0, w.rect.bottom - y0};
      // The first own window starts the box, so the zero rectangle the box was declared with is
      // never merged in.
      if (!any) box = r;
      box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
             std::max(box.bottom, r.bottom)};
      any = true;
    }
    if (!any) return {};
    box = {std::max<LONG>(box.left, 0), std::max<LONG>(box.top, 0), std::min<LONG>(box.right, width),
           std::min<LONG>(box.bottom, height)};
    if (box.left >= box.right || box.top >= box.bottom) return {};  // wholly outside the area
    // The origin moves to the box's corner. The region is built against that new origin so it
    // lines up with the bitmap.
    x0 += box.left;
    y0 += box.top;
    width = box.right - box.left;
    height = box.bottom - box.top;
    clip = OwnWindowsRegion(windows, x0, y0);
    if (!clip) return {};
  }
  NVRef<TINVBitmap> bitmap = TINVBitmap::Create(width, height);
  if (!bitmap) {
    if (clip) DeleteObject(clip);
    return {};
  }
  HDC dc = bitmap->Context();
  if (clip) {
    // White fills whatever the clip keeps out of the copy.
    PatBlt(dc, 0, 0, width, height, WHITENESS);
    SelectClipRgn(dc, clip);
  }
  const bool copied = BitBlt(dc, 0, 0, width, height, source, x0, y0, SRCCOPY) != FALSE;
  if (clip) {
    // The clip is taken off before the region is deleted and before the cursor is drawn, so the
    // cursor is not cut to the windows.
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
  }
  if (!copied) return {};
  if (drawCursor) DrawCursor(dc, x0, y0);
  // Completes GDI drawing into the bitmap before callers read its pixels.
  GdiFlush();
  return bitmap;
}

// Covers all monitors. The virtual screen's origin can be negative when a monitor lies left of or
// above the primary one. The fallback takes the display DC's size from the origin. The display DC
// is deleted once the copy has been made.
NVRef<INVBitmap> CaptureScreen(bool ownWindowsOnly) {
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (!display) return {};
  int x0 = 0, y0 = 0, width, height;
  if (GetSystemMetrics(SM_CMONITORS) > 0) {
    x0 = GetSystemMetrics(SM_XVIRTUALSCREEN);
    y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
    width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  } else {
    width = GetDeviceCaps(display, HORZRES);
    height = GetDeviceCaps(display, VERTRES);
  }
  NVRef<INVBitmap> shot = CopyFromDC(display, x0, y0, width, height, ownWindowsOnly, true);
  DeleteDC(display);
  return shot;
}

// Loads a .bmp as a DIB section, selects it into a memory DC and copies it through CopyFromDC with
// no clip and no cursor. A negative bmHeight marks a top-down bitmap, so its magnitude is the
// height. The old object is put back before the bitmap is deleted, because a bitmap still selected
// into a DC must not be deleted.
NVRef<INVBitmap> BitmapFromFile(const std::string& path) {
  auto loaded = static_cast<HBITMAP>(
      LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!loaded) return {};
  NVRef<INVBitmap> result;
  BITMAP info{};
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc && GetObjectA(loaded, sizeof(info), &info)) {
    HGDIOBJ old = SelectObject(dc, loaded);
    result = CopyFromDC(dc, 0, 0, info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight, false, false);
    SelectObject(dc, old);
  }
  if (dc) DeleteDC(dc);
  DeleteObject(loaded);
  return result;
}

}  // namespace crashkit
