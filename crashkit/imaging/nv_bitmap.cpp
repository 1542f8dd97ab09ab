// The bitmap object: its DIB section, BMP bytes and file output.
#include <climits>
#include <cstring>

#include "bitmap.h"

namespace crashkit {

// Wraps a 32-bit DIB section selected into its own memory context, so GDI can draw into the bitmap
// while Pixels reaches the same memory. The destructor restores the context's previous bitmap
// before deleting both. Create fills the header once: biSizeImage sizes the BMP bytes, and width
// and height bound DrawTo and PNG encoding. On failure the partly built object is released and its
// destructor frees whatever was made. GdiFlush runs before pixel memory is read, so pending GDI
// drawing is finished first.
NVRef<TINVBitmap> TINVBitmap::Create(int width, int height) {
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * 4 * height > INT_MAX) return {};
  NVRef<TINVBitmap> bitmap(new TINVBitmap);
  BITMAPINFOHEADER& h = bitmap->header_;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(width) * 4 * height;
  bitmap->dc_ = CreateCompatibleDC(nullptr);
  if (!bitmap->dc_) return {};
  BITMAPINFO info{};
  info.bmiHeader = h;
  void* bits = nullptr;
  bitmap->section_ = CreateDIBSection(bitmap->dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap->section_ || !bits) return {};
  bitmap->pixels_ = static_cast<uint32_t*>(bits);
  bitmap->oldBitmap_ = SelectObject(bitmap->dc_, bitmap->section_);
  return bitmap;
}

TINVBitmap* TINVBitmap::Of(INVBitmap* bitmap) { return dynamic_cast<TINVBitmap*>(bitmap); }

TINVBitmap::~TINVBitmap() {
  // The section is deselected first, because GDI cannot delete a bitmap still selected into a
  // context.
  if (dc_ && oldBitmap_) SelectObject(dc_, oldBitmap_);
  if (dc_) DeleteDC(dc_);
  if (section_) DeleteObject(section_);
}

void* TINVBitmap::FindInterface(REFIID iid) {
  if (iid == IID_IUnknown || iid == IID_INVBitmap) return static_cast<INVBitmap*>(this);
  return nullptr;
}

bool TINVBitmap::DrawTo(HDC dc, int x, int y) {
  return BitBlt(dc, x, y, header_.biWidth, header_.biHeight, dc_, 0, 0, SRCCOPY) != FALSE;
}

std::string TINVBitmap::AsBmpData() {
  const uint32_t imageSize = header_.biSizeImage;
  // The 14-byte file header and the 40-byte BITMAPINFOHEADER come before the pixels, so they start
  // at offset 54.
  std::string bytes(54 + static_cast<size_t>(imageSize), '\0');
  char* p = bytes.data();
  const uint32_t fileSize = imageSize + 54, offset = 54;
  p[0] = 'B';
  p[1] = 'M';
  std::memcpy(p + 2, &fileSize, 4);  // two reserved words stay 0
  std::memcpy(p + 10, &offset, 4);
  std::memcpy(p + 14, &header_, 40);
  GdiFlush();
  std::memcpy(p + 54, pixels_, imageSize);
  return bytes;
}

std::string TINVBitmap::AsPngData(int sizeClass) {
  GdiFlush();
  return EncodePng(pixels_, header_.biWidth, header_.biHeight, sizeClass);
}

bool TINVBitmap::SaveAsBmp(const std::string& path) { return WriteWholeFile(path, AsBmpData()); }

bool TINVBitmap::SaveAsPng(const std::string& path, int sizeClass) {
  const std::string png = AsPngData(sizeClass);
  return !png.empty() && WriteWholeFile(path, png);
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  // CREATE_ALWAYS truncates an existing file, so after a failed write the file at path is deleted
  // rather than left partial.
  if (!ok) DeleteFileA(path.c_str());
  return ok;
}

}  // namespace crashkit
