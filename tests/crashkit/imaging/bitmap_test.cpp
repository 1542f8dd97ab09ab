// Bitmap objects, their BMP bytes and their palette PNGs, read back by Python's
// zlib (chunk CRCs, the zlib header and Adler-32 are checked there).
#include "imaging/bitmap.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "test_support.h"

namespace crashkit {
namespace {

using testsupport::RunHost;
using testsupport::TempDir;
using testsupport::Utf8;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

// Rows are given top first, the way one looks at the picture.
NVRef<TINVBitmap> MakeBitmap(const std::vector<std::vector<uint32_t>>& rows) {
  const int height = static_cast<int>(rows.size()), width = static_cast<int>(rows[0].size());
  NVRef<TINVBitmap> bitmap = TINVBitmap::Create(width, height);
  if (!bitmap) return {};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap->Pixels()[(height - 1 - y) * width + x] = rows[y][x];
  return bitmap;
}

struct Png {
  int width = 0, height = 0, depth = 0, colourType = 0;
  std::vector<uint32_t> palette;            // 0xRRGGBB
  std::vector<std::vector<int>> indices;    // rows top first, one index per pixel
  std::vector<size_t> rowBytes;             // data bytes per scanline
  std::string error;
};

// Python checks the signature, every chunk CRC, the 78 01 zlib header, the
// Adler-32 and the filter bytes, and prints the image.
Png ParsePng(const std::string& bytes) {
  const std::string script =
      "import sys,zlib,struct\n"
      "d=sys.stdin.buffer.read()\n"
      "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
      "p=8; ch={}; order=[]\n"
      "while p<len(d):\n"
      "  n,=struct.unpack('>I',d[p:p+4]); t=d[p+4:p+8]; body=d[p+8:p+8+n]\n"
      "  crc,=struct.unpack('>I',d[p+8+n:p+12+n])\n"
      "  assert zlib.crc32(t+body)==crc, t\n"
      "  ch[t]=body; order.append(t.decode()); p+=12+n\n"
      "assert order==['IHDR','PLTE','IDAT','IEND'], order\n"
      "w,h,depth,ct,cm,fm,il=struct.unpack('>IIBBBBB',ch[b'IHDR'])\n"
      "idat=ch[b'IDAT']; assert idat[:2]==b'\\x78\\x01'\n"
      "raw=zlib.decompress(idat)\n"
      "print(w,h,depth,ct,cm,fm,il)\n"
      "print(' '.join('%06x'%int.from_bytes(ch[b'PLTE'][i:i+3],'big') for i in range(0,len(ch[b'PLTE']),3)))\n"
      "stride=len(raw)//h; assert stride*h==len(raw)\n"
      "for y in range(h):\n"
      "  row=raw[y*stride:(y+1)*stride]; assert row[0]==0\n"
      "  ix=[b for b in row[1:]] if depth==8 else [v for b in row[1:] for v in (b>>4,b&15)]\n"
      "  print(len(row)-1,' '.join(map(str,ix[:w])), 'tail', ' '.join(map(str,ix[w:])))\n";
  const auto r = RunHost({"/usr/bin/python3", "-c", script}, bytes, true);
  Png png;
  if (r.exitCode != 0) {
    png.error = r.output;
    return png;
  }
  std::istringstream in(r.output);
  int cm, fm, il;
  in >> png.width >> png.height >> png.depth >> png.colourType >> cm >> fm >> il;
  if (cm || fm || il) png.error = "compression, filter or interlace not 0";
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  std::istringstream pal(line);
  std::string entry;
  while (pal >> entry) png.palette.push_back(std::stoul(entry, nullptr, 16));
  for (int y = 0; y < png.height; ++y) {
    std::getline(in, line);
    std::istringstream row(line);
    size_t bytes;
    row >> bytes;
    png.rowBytes.push_back(bytes);
    std::vector<int> ix;
    std::string v;
    while (row >> v && v != "tail") ix.push_back(std::stoi(v));
    while (row >> v)
      if (v != "0") png.error = "padding nibble not 0";
    png.indices.push_back(ix);
  }
  return png;
}

TEST(Bitmap, SizesThatGiveNoBitmap) {
  const struct {
    int width, height;
  } cases[] = {{0, 5}, {5, 0}, {-3, 5}, {5, -3}, {40000, 40000}, {0x7FFFFFFF, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_FALSE(TINVBitmap::Create(c.width, c.height));
  }
  NVRef<TINVBitmap> ok = TINVBitmap::Create(3, 2);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->PixelWidth(), 3);
  EXPECT_EQ(ok->PixelHeight(), 2);
  void* raw = nullptr;
  ASSERT_EQ(ok->QueryInterface(IID_INVBitmap, &raw), S_OK);
  NVRef<INVBitmap> asInterface = NVRef<INVBitmap>::Adopt(static_cast<INVBitmap*>(raw));
  EXPECT_EQ(asInterface->PixelWidth(), 3);
  const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(ok->QueryInterface(other, &raw), E_NOINTERFACE);
}

TEST(Bitmap, BmpBytesAreHeaderAndPixelsAsInMemory) {
  NVRef<TINVBitmap> bitmap = MakeBitmap({{kRed, kGreen, kBlue}, {kWhite, kBlack, 0x123456}});
  ASSERT_TRUE(bitmap);
  const std::string bmp = bitmap->AsBmpData();
  const uint8_t expectedHeader[54] = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                                      40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0,
                                      0, 0, 0, 0, 24, 0, 0, 0};  // the rest is 0
  ASSERT_EQ(bmp.size(), 78u);
  EXPECT_EQ(std::memcmp(bmp.data(), expectedHeader, 54), 0);
  // Bottom row first: white, black, 0x123456, then red, green, blue.
  const uint32_t expectedPixels[6] = {kWhite, kBlack, 0x123456, kRed, kGreen, kBlue};
  EXPECT_EQ(std::memcmp(bmp.data() + 54, expectedPixels, 24), 0);

  TempDir dir;
  const std::string path = Utf8(dir.file(L"a.bmp"));
  ASSERT_TRUE(bitmap->SaveAsBmp(path));
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file(L"a.bmp")), bmp);
  // Loading it back gives the same pixels.
  NVRef<INVBitmap> loaded = BitmapFromFile(path);
  ASSERT_TRUE(loaded);
  TINVBitmap* back = TINVBitmap::Of(loaded.get());
  ASSERT_EQ(back->PixelWidth(), 3);
  ASSERT_EQ(back->PixelHeight(), 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back->Pixels()[i] & 0xFFFFFF, expectedPixels[i]) << i;
}

TEST(Bitmap, FailedSavesLeaveNoFile) {
  NVRef<TINVBitmap> bitmap = MakeBitmap({{kRed}});
  TempDir dir;
  const std::string missingFolder = Utf8(dir.file(L"none\\a.png"));
  EXPECT_FALSE(bitmap->SaveAsPng(missingFolder, pngColour));
  EXPECT_FALSE(bitmap->SaveAsBmp(Utf8(dir.file(L"none\\a.bmp"))));
  // An open file that allows no sharing cannot be replaced; the old one stays.
  const std::wstring busy = dir.file(L"busy.png");
  HANDLE h = CreateFileW(busy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(bitmap->SaveAsPng(Utf8(busy), pngColour));
  CloseHandle(h);
  EXPECT_TRUE(BitmapFromFile(Utf8(busy)) == NVRef<INVBitmap>());  // an empty file is no bitmap
}

TEST(Png, GreyClassGivesFourBitGreyAndLeavesTheBitmapGrey) {
  // Odd width: two pixels per byte, the last low half 0.
  const std::vector<std::vector<uint32_t>> rows = {{kBlack, kWhite, 0x808080}, {kRed, kGreen, kBlue}};
  NVRef<TINVBitmap> bitmap = MakeBitmap(rows);
  const Png png = ParsePng(bitmap->AsPngData(pngGrey));
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.depth, 4);
  EXPECT_EQ(png.colourType, 3);
  ASSERT_EQ(png.palette.size(), 16u);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(png.palette[k], kGreyLevels[k] * 0x010101u);
  EXPECT_EQ(png.rowBytes, (std::vector<size_t>{2, 2}));
  // Grey values: 0, 255, 128 (level 125 is nearest: index 6); red 76 -> 73
  // (3), green 150 -> 155 (8), blue 27 -> 28 (1).
  EXPECT_EQ(png.indices, (std::vector<std::vector<int>>{{0, 15, 6}, {3, 8, 1}}));
  // The bitmap itself is grey now.
  const std::vector<std::vector<uint32_t>> grey = {{0, 0xFFFFFF, 0x808080}, {0x4C4C4C, 0x969696, 0x1B1B1B}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bitmap->Pixels()[(1 - y) * 3 + x], grey[y][x]) << x << "," << y;
}

TEST(Png, ColourClassMapsEveryPixelToItsOwnColour) {
  const std::vector<std::vector<uint32_t>> rows = {{kRed, kGreen, kBlue, kWhite}, {kBlack, 0x804020, kRed, kRed}};
  NVRef<TINVBitmap> bitmap = MakeBitmap(rows);
  const Png png = ParsePng(bitmap->AsPngData(pngColour));
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.depth, 8);
  ASSERT_EQ(png.palette.size(), 256u);
  EXPECT_EQ(png.rowBytes, (std::vector<size_t>{4, 4}));
  ASSERT_EQ(png.indices.size(), 2u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(png.palette[png.indices[y][x]], rows[y][x]) << x << "," << y;
  // An unknown class is the colour class.
  EXPECT_EQ(bitmap->AsPngData(17), bitmap->AsPngData(pngColour));
}

TEST(Png, OneColourIsOneIndex) {
  std::vector<std::vector<uint32_t>> rows(5, std::vector<uint32_t>(7, 0x3366CC));
  NVRef<TINVBitmap> bitmap = MakeBitmap(rows);
  int boxes = 0;
  QuantizeWu(bitmap->Pixels(), bitmap->PixelCount(), &boxes);
  EXPECT_EQ(boxes, 1);
  const Png png = ParsePng(bitmap->AsPngData(pngColour));
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(png.indices.size(), 5u);
  for (const auto& row : png.indices)
    for (int index : row) EXPECT_EQ(index, png.indices[0][0]);
  EXPECT_EQ(png.palette[png.indices[0][0]], 0x3366CCu);
}

TEST(Png, QuantiserCutsAndTies) {
  // Each box's mean colour is its entry, in the order the boxes were made:
  // the order tells which axis, position and box each cut took.
  const struct {
    const char* what;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> palette;  // the boxes found
  } cases[] = {
      // A red cut and a green cut score the same: red is cut first.
      {"red before green", {0x000000, 0x400000, 0x004000}, {0x000000, 0x400000, 0x004000}},
      // Green and blue score the same (red cannot cut): green first.
      {"green before blue", {0x000000, 0x004000, 0x000040}, {0x000000, 0x004000, 0x000040}},
      // The best position, not the first: 0 and 16 stay together against 200.
      {"best position", {0x000000, 0x100000, 0xC80000}, {0x000000, 0xC80000, 0x100000}},
      // Two boxes of equal variance: the first is cut first.
      {"first of equal variances", {0x000000, 0x100000, 0xC00000, 0xD00000},
       {0x000000, 0xC00000, 0x100000, 0xD00000}},
      // Two colours in one cell cannot be cut apart: quantising stops, and
      // the box's mean is truncated.
      {"uncuttable box", {0x000000, 0x070000, 0xC80000}, {0x030000, 0xC80000}},
  };
  for (const auto& c : cases) {
    int boxes = 0;
    const std::vector<uint32_t> palette = QuantizeWu(c.pixels.data(), c.pixels.size(), &boxes);
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(boxes, static_cast<int>(c.palette.size())) << c.what;
    EXPECT_EQ(std::vector<uint32_t>(palette.begin(), palette.begin() + c.palette.size()), c.palette) << c.what;
    // Entries no box filled repeat the first one.
    EXPECT_EQ(std::vector<uint32_t>(palette.begin() + c.palette.size(), palette.end()),
              std::vector<uint32_t>(palette.size() - c.palette.size(), palette[0]))
        << c.what;
  }
}

TEST(Png, SizeClassesChooseTheSmallerFileAboveTheirLimit) {
  // Noise does not compress: its colour PNG is about 64 KiB, its grey one half.
  NVRef<TINVBitmap> bitmap = TINVBitmap::Create(256, 256);
  std::mt19937 gen(5);
  for (size_t i = 0; i < bitmap->PixelCount(); ++i) bitmap->Pixels()[i] = gen() & 0xFFFFFF;
  const std::vector<uint32_t> before(bitmap->Pixels(), bitmap->Pixels() + bitmap->PixelCount());
  const std::string colour = bitmap->AsPngData(pngColour);
  ASSERT_GT(colour.size(), 51200u);
  ASSERT_LT(colour.size(), 102400u);
  // Below its limit a class keeps the colour file and the colours.
  EXPECT_EQ(bitmap->AsPngData(png100K), colour);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), bitmap->Pixels()));
  // Above it the grey file is smaller, and the bitmap turns grey.
  const std::string at50K = bitmap->AsPngData(png50K);
  EXPECT_LT(at50K.size(), colour.size());
  EXPECT_EQ(ParsePng(at50K).depth, 4);
  EXPECT_FALSE(std::equal(before.begin(), before.end(), bitmap->Pixels()));
  for (size_t i = 0; i < bitmap->PixelCount(); ++i) ASSERT_EQ(bitmap->Pixels()[i] % 0x010101u, 0u) << i;
  EXPECT_EQ(at50K, bitmap->AsPngData(pngGrey));
}

TEST(Png, Adler32KnownValues) {
  EXPECT_EQ(Adler32("", 0), 1u);
  EXPECT_EQ(Adler32("Wikipedia", 9), 0x11E60398u);
  // Long runs of 0xFF reach the reduction limit.
  const std::string ones(100000, '\xFF');
  uint32_t a = 1, b = 0;
  for (unsigned char c : ones) a = (a + c) % 65521, b = (b + a) % 65521;
  EXPECT_EQ(Adler32(ones.data(), ones.size()), b * 65536 + a);
}

}  // namespace
}  // namespace crashkit
