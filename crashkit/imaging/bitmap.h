// The toolkit's bitmap object: a 32-bit top-down-in-file, bottom-up-in-memory
// device-independent bitmap behind the reference-counted interface INVBitmap,
// with BMP and palette PNG output, screenshots, .bmp loading and Mitchell
// resampling.
//
// Failures come back as empty references, empty byte strings or false.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace crashkit {

// A counted reference to a COM-style interface (AddRef on copy, Release on
// drop). Adopt takes over a reference the caller already holds.
template <class I>
class NVRef {
 public:
  NVRef() = default;
  NVRef(I* p) : p_(p) {  // NOLINT: implicit like an interface variable
    if (p_) p_->AddRef();
  }
  NVRef(const NVRef& o) : NVRef(o.p_) {}
  NVRef(NVRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class J>
  NVRef(const NVRef<J>& o) : NVRef(static_cast<I*>(o.get())) {}
  ~NVRef() { Reset(); }
  NVRef& operator=(NVRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  static NVRef Adopt(I* p) {
    NVRef r;
    r.p_ = p;
    return r;
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const NVRef& o) const { return p_ == o.p_; }

 private:
  I* p_ = nullptr;
};

// The reference count of IUnknown for the toolkit's objects; QueryInterface
// answers IUnknown and the interfaces the object lists in Supports.
class NVRefCounted {
 public:
  virtual ~NVRefCounted() = default;
  ULONG AddRefImpl() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG ReleaseImpl() {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  LONG refs_ = 0;
};

#define NV_IUNKNOWN_METHODS                                                            \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {          \
    if (!out) return E_POINTER;                                                        \
    *out = FindInterface(iid);                                                         \
    if (!*out) return E_NOINTERFACE;                                                   \
    AddRefImpl();                                                                      \
    return S_OK;                                                                       \
  }                                                                                    \
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }                   \
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

// {3EE757B5-CC56-4610-A917-E8731737D5BE}
constexpr GUID IID_INVBitmap = {0x3EE757B5, 0xCC56, 0x4610, {0xA9, 0x17, 0xE8, 0x73, 0x17, 0x37, 0xD5, 0xBE}};

// PNG size classes: 0 colour only, 1 grey only, 2..5 colour unless it is
// larger than 50, 100, 200 or 300 KiB and the grey file is smaller.
enum : int { pngColour = 0, pngGrey = 1, png50K = 2, png100K = 3, png200K = 4, png300K = 5 };

class INVBitmap : public IUnknown {
 public:
  virtual int PixelWidth() = 0;
  virtual int PixelHeight() = 0;
  // Plain source copy of the whole bitmap to (x, y).
  virtual bool DrawTo(HDC dc, int x, int y) = 0;
  virtual std::string AsBmpData() = 0;
  // Empty when no PNG could be made. Never changes the bitmap.
  virtual std::string AsPngData(int sizeClass) = 0;
  // Both create the file anew and leave no file behind on failure.
  virtual bool SaveAsBmp(const std::string& path) = 0;
  virtual bool SaveAsPng(const std::string& path, int sizeClass) = 0;
  // A copy resampled to fit the box, keeping the proportions.
  virtual NVRef<INVBitmap> ResampledCopy(int maxWidth, int maxHeight) = 0;
};

class TINVBitmap : public INVBitmap, public NVRefCounted {
 public:
  // Width and height must be positive and width * 4 * height must fit in 31
  // bits; otherwise, or when the DIB section cannot be made, nothing results.
  static NVRef<TINVBitmap> Create(int width, int height);
  // The implementing object of a reference made by this toolkit, else null.
  static TINVBitmap* Of(INVBitmap* bitmap);
  ~TINVBitmap() override;

  NV_IUNKNOWN_METHODS
  int PixelWidth() override { return header_.biWidth; }
  int PixelHeight() override { return header_.biHeight; }
  bool DrawTo(HDC dc, int x, int y) override;
  std::string AsBmpData() override;
  std::string AsPngData(int sizeClass) override;
  bool SaveAsBmp(const std::string& path) override;
  bool SaveAsPng(const std::string& path, int sizeClass) override;
  NVRef<INVBitmap> ResampledCopy(int maxWidth, int maxHeight) override;

  // Blue, green, red, unused per pixel; the bottom row first.
  uint32_t* Pixels() const { return pixels_; }
  size_t PixelCount() const { return static_cast<size_t>(header_.biWidth) * header_.biHeight; }
  // The memory context the bitmap is selected into.
  HDC Context() const { return dc_; }
  const BITMAPINFOHEADER& Header() const { return header_; }

 private:
  TINVBitmap() = default;
  void* FindInterface(REFIID iid);

  BITMAPINFOHEADER header_{};
  uint32_t* pixels_ = nullptr;
  HBITMAP section_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
};

// --- encoders (the bitmap's methods use these) -----------------------------

// The PNG of pixels laid out like TINVBitmap's, or empty. When the grey
// version is made, the pixels themselves are turned grey first and stay so.
std::string EncodePng(uint32_t* pixels, int width, int height, int sizeClass);
// Adler-32 (RFC 1950) of a buffer.
uint32_t Adler32(const void* data, size_t length);
// Wu's variance-minimising quantiser: up to 256 palette entries (0x00RRGGBB)
// from the pixels; entries no box filled repeat entry 0. count gives the
// number of boxes found.
std::vector<uint32_t> QuantizeWu(const uint32_t* pixels, size_t pixelCount, int* count = nullptr);
// The grey levels of the 16-grey PNG.
extern const uint8_t kGreyLevels[16];
// Writes bytes to a new file in one write; on any failure no file remains.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

// --- screenshots, loading, resampling --------------------------------------

// The virtual screen, or only what the process's own visible windows show
// (everything else white), with the mouse cursor drawn in.
NVRef<INVBitmap> CaptureScreen(bool ownWindowsOnly);
// Copies (x0, y0, width, height) of a device context into a new bitmap.
NVRef<INVBitmap> CopyFromDC(HDC source, int x0, int y0, int width, int height, bool ownWindowsOnly,
                            bool drawCursor);
// A .bmp file as a 32-bit bitmap, or nothing.
NVRef<INVBitmap> BitmapFromFile(const std::string& path);
// The size ResampledCopy gives a width x height source in a maxWidth x
// maxHeight box; false for empty sizes.
bool FitInBox(int width, int height, int& maxWidth, int& maxHeight);
// Mitchell-Netravali resampling (B = C = 1/3) of pixel rows laid out like
// TINVBitmap's; every size must be positive. Reads only inside source.
void ResamplePixels(const uint32_t* source, int width, int height, uint32_t* dest, int destWidth,
                    int destHeight);

}  // namespace crashkit
