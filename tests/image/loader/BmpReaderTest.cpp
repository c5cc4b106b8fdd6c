// The BMP reader: row order and padding, palettes, depths and compressions, the bit fields, the
// JPEG body, and data whose sizes do not add up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "image/JpegImage.h"
#include "image/RiloImage.h"
#include "platform/Graphics.h"
#include "tests/image/ImageTestSupport.h"
#include "tests/image/loader/Fixtures.h"

namespace {

// The arguments follow the field order of TRiloColor32: blue, green, red, alpha.
TRiloColor32 Px(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return {b, g, r, a};
}

// Two rows of two 3-byte pixels, in file order; with a positive height, the first stored row is
// the bottom one.
TBmpSpec TwoByTwo24(int32_t height) {
  TBmpSpec s;
  s.Width = 2;
  s.Height = height;
  s.Rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  return s;
}

// Packs 16-bit pixels low byte first, as they sit in a BMP row.
std::vector<uint8_t> Le16Row(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> r;
  for (uint16_t w : words) {
    r.push_back(static_cast<uint8_t>(w));
    r.push_back(static_cast<uint8_t>(w >> 8));
  }
  return r;
}

}  // namespace

// A positive height stores rows bottom-up, so the first row (1, 2, 3) lands at y 1. A negative
// height keeps file order.
TEST(BmpReader, RowOrderAndPadding) {
  for (int32_t height : {2, -2}) {
    const std::string file = BuildBmp(TwoByTwo24(height));
    ASSERT_EQ(file.size(), 54u + 16u);  // two rows of 6 pixel bytes and 2 of padding
    TRiloImage img(true);
    ASSERT_TRUE(LoadBytes(img, file));
    const TRiloColor32 first = Px(1, 2, 3, 255), last = Px(7, 8, 9, 255);
    EXPECT_EQ(img.Pixels(0, 0), height > 0 ? last : first);
    EXPECT_EQ(img.Pixels(0, 1), height > 0 ? first : last);
    EXPECT_EQ(img.Pixels(1, 1), height > 0 ? Px(4, 5, 6, 255) : Px(10, 11, 12, 255));
  }
}

// At 24 bits the reader supplies alpha itself: 255 when UseAlpha is set, 0 otherwise, and it
// reports no alpha. At 32 bits the fourth byte becomes alpha either way. The same image is
// reloaded between depths.
TEST(BmpReader, AlphaOfEachDepth) {
  TBmpSpec s32;
  s32.Width = 1;
  s32.Height = 1;
  s32.Bits = 32;
  s32.Rows = {{1, 2, 3, 4}};
  for (bool useAlpha : {true, false}) {
    TRiloImage img(useAlpha);
    ASSERT_TRUE(LoadBytes(img, BuildBmp(TwoByTwo24(2))));
    EXPECT_EQ(img.Pixels(1, 0).A, useAlpha ? 255 : 0);
    EXPECT_FALSE(img.AhphaExists());
    ASSERT_TRUE(LoadBytes(img, BuildBmp(s32)));
    EXPECT_EQ(img.Pixels(0, 0), Px(1, 2, 3, 4));
    EXPECT_TRUE(img.AhphaExists());
  }
}

TEST(BmpReader, EightBitPalettes) {
  TBmpSpec s;
  s.Width = 3;
  s.Height = -1;
  s.Bits = 8;
  // Entries are four bytes each, blue, green, red and a fourth byte, so offset 255 * 4 + 2 is
  // entry 255's red.
  s.Palette.assign(256 * 4, 0);
  s.Palette[255 * 4 + 2] = 200;  // entry 255 is red 200
  s.Palette[1 * 4 + 1] = 100;
  s.Rows = {{255, 1, 0}};
  TRiloImage img(true);
  ASSERT_TRUE(LoadBytes(img, BuildBmp(s)));  // bihClrUsed 0: 1,024 bytes of palette
  EXPECT_EQ(img.Pixels(0, 0), Px(0, 0, 200, 255));
  EXPECT_EQ(img.Pixels(1, 0), Px(0, 100, 0, 255));

  // More than 256 entries: the first 256 are used and the pixels follow the whole palette.
  s.ClrUsed = 300;
  // Entries 256 to 299 are filled with 0x77. Pixel 2 (index 0) still reads black, so those entries
  // go unused, yet the rows are still found after them.
  s.Palette.resize(300 * 4, 0x77);
  ASSERT_TRUE(LoadBytes(img, BuildBmp(s)));
  EXPECT_EQ(img.Pixels(0, 0), Px(0, 0, 200, 255));
  EXPECT_EQ(img.Pixels(2, 0), Px(0, 0, 0, 255));

  // Two entries: index 255 is past the palette and keeps what the buffer held (0 when new).
  s.ClrUsed = 2;
  s.Palette.resize(2 * 4);
  // A new image shows index 255 as all zero. The reused img below keeps the red 200 from the load
  // before.
  TRiloImage fresh(true);
  ASSERT_TRUE(LoadBytes(fresh, BuildBmp(s)));
  EXPECT_EQ(fresh.Pixels(0, 0), TRiloColor32{});
  EXPECT_EQ(fresh.Pixels(1, 0), Px(0, 100, 0, 255));
  ASSERT_TRUE(LoadBytes(img, BuildBmp(s)));
  EXPECT_EQ(img.Pixels(0, 0), Px(0, 0, 200, 255));
}

// Depths 1 and 4, compression codes 1 and 2 on 8 and 4 bits, code 4 on 24 bits, and depth 0 are
// all refused. A refused load leaves width 0.
TEST(BmpReader, UnsupportedDepthsAndCompressions) {
  struct {
    uint16_t bits;
    uint32_t compression;
  } cases[] = {{1, 0}, {4, 0}, {8, 1}, {4, 2}, {24, 4}, {0, 0}};
  for (const auto& c : cases) {
    TBmpSpec s = TwoByTwo24(2);
    s.Bits = c.bits;
    s.Compression = c.compression;
    s.Palette.assign(1024, 0);
    TRiloImage img(true);
    EXPECT_FALSE(LoadBytes(img, BuildBmp(s))) << c.bits << " bits, compression " << c.compression;
    EXPECT_EQ(img.Width(), 0);
  }
}

// Headers whose sizes do not add up are refused and leave nothing loaded.
TEST(BmpReader, SizesThatDoNotAddUp) {
  std::vector<std::string> files;
  {
    TBmpSpec s;  // 3 x 2 at 24 bits: rows of 9 bytes padded to 12; the last row's padding missing
    s.Width = 3;
    s.Height = 2;
    s.Rows = {std::vector<uint8_t>(9, 1), std::vector<uint8_t>(9, 2)};
    std::string f = BuildBmp(s);
    // Cutting three bytes drops only the last row's padding. The reader still refuses the file, so
    // it wants every row padded in full.
    f.resize(f.size() - 3);
    files.push_back(f);
  }
  {
    TBmpSpec s = TwoByTwo24(2);  // the info header claims more than there is
    s.InfoSize = 200;
    // The info header claims 200 bytes, but the file ends at byte 120.
    files.push_back(BuildBmp(s).substr(0, 120));
  }
  {
    TBmpSpec s;  // the palette runs past the data
    s.Width = 1;
    s.Height = 1;
    s.Bits = 8;
    s.Palette.assign(100, 0);
    s.Rows = {{0}};
    files.push_back(BuildBmp(s));
  }
  // Each case has only 64 bytes of rows. The pictures are far larger or have no size: 65536
  // squared at 3 bytes is 12 GiB, 0x7FFFFFFF pixels of 4 bytes do not fit 32 bits, and width -4 or
  // height 0 hold nothing.
  for (auto [w, h, bits] : {std::tuple{0x10000, 0x10000, 24},
                            {50000, 50000, 8},
                            {-4, 1, 24},
                            {1, 0, 24},
                            {0x7FFFFFFF, 1, 32}}) {
    TBmpSpec s;
    s.Width = w;
    s.Height = h;
    s.Bits = static_cast<uint16_t>(bits);
    s.Palette.assign(bits == 8 ? 1024 : 0, 0);
    s.Rows = {std::vector<uint8_t>(64, 0)};
    files.push_back(BuildBmp(s));
  }
  {
    std::string f = BuildBmp(TwoByTwo24(2));  // height -2^31
    // Bytes 22 to 25 are the height field, little-endian, after the 14-byte file header and the
    // info header's size and width. The bytes 00 00 00 80 read as -2^31, whose magnitude has no
    // positive int32.
    f[22] = f[23] = f[24] = 0;
    f[25] = '\x80';
    files.push_back(f);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    TRiloImage img(true);
    EXPECT_FALSE(LoadBytes(img, files[i])) << "case " << i;
    EXPECT_EQ(img.Width(), 0);
  }
}

// Mask fields scale to 0 to 255: a field of 1 gives 8 from five bits and 4 from six bits, and
// 0x80F0 has green 15 (255) and alpha 8 (136). Without an alpha mask, 32-bit pixels come out
// opaque, yet 16-bit 5-5-5 pixels take alpha 0 when UseAlpha is off.
TEST(BmpReader, BitFields) {
  struct {
    const char* name;
    TBmpSpec spec;
    std::vector<TRiloColor32> expected;
    bool alpha;
    bool useAlpha = true;
  } cases[] = {
      {"5-6-5 masks after a 40-byte header",
       {2, -1, 16, 3, 40, 0, {}, {0xF800, 0x07E0, 0x001F}, {Le16Row({0xF800, 0x0821})}},
       {Px(0, 0, 255, 255), Px(8, 4, 8, 255)},
       false},
      {"5-6-5 masks inside a 56-byte header",
       {1, 1, 16, 3, 56, 0, {}, {0xF800, 0x07E0, 0x001F, 0}, {Le16Row({0x07E0})}},
       {Px(0, 255, 0, 255)},
       false},
      {"5-5-5 masks after a 40-byte header",
       {1, 1, 16, 3, 40, 0, {}, {0x7C00, 0x03E0, 0x001F}, {Le16Row({0x7C00})}},
       {Px(0, 0, 255, 255)},
       false},
      // Colour masks without an alpha mask: opaque, whatever UseAlpha and the fourth bytes say.
      {"default 32-bit masks after a 40-byte header",
       {1, 1, 32, 3, 40, 0, {}, {0xFF0000, 0xFF00, 0xFF}, {{1, 2, 3, 0}}},
       {Px(1, 2, 3, 255)},
       false,
       false},
      {"swapped 32-bit masks and no alpha mask in a 56-byte header",
       {2, 1, 32, 3, 56, 0, {}, {0xFF, 0xFF00, 0xFF0000, 0}, {{1, 2, 3, 0, 5, 6, 7, 8}}},
       {Px(3, 2, 1, 255), Px(7, 6, 5, 255)},
       false,
       false},
      {"default 32-bit masks with an alpha mask in a 56-byte header",
       {1, 1, 32, 3, 56, 0, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {{1, 2, 3, 4}}},
       {Px(1, 2, 3, 4)},
       true,
       false},
      {"5-5-5 masks with UseAlpha false",
       {1, 1, 16, 3, 40, 0, {}, {0x7C00, 0x03E0, 0x001F}, {Le16Row({0x7C00})}},
       {Px(0, 0, 255, 0)},
       false,
       false},
      {"swapped 32-bit masks with an alpha mask in a 108-byte header",
       {1, 1, 32, 3, 108, 0, {}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {{1, 2, 3, 4}}},
       {Px(3, 2, 1, 4)},
       true},
      {"4-4-4-4 with an alpha mask",
       {1, 1, 16, 3, 56, 0, {}, {0x0F00, 0x00F0, 0x000F, 0xF000}, {Le16Row({0x80F0})}},
       {Px(0, 255, 0, 136)},
       true},
  };
  for (auto& c : cases) {
    TRiloImage img(c.useAlpha);
    ASSERT_TRUE(LoadBytes(img, BuildBmp(c.spec))) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(img.Pixels(static_cast<int32_t>(i), 0), c.expected[i]) << c.name << " pixel " << i;
    EXPECT_EQ(img.AhphaExists(), c.alpha) << c.name;
  }
}

TEST(BmpReader, JpegBody) {
  TBitmap picture;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      SetRGB(picture, x, y, 0xDCA028);  // B 40, G 160, R 220
  // A solid 16 x 8 picture, compressed by the JPEG class, supplies the body. The BMP header's own
  // 2 x 2 size does not decide the result.
  TJPEGImage jpeg;
  jpeg.Assign(picture);
  TMemoryStream ms;
  jpeg.SaveToStream(ms);
  const std::string body = StreamBytes(ms);

  TBmpSpec s = TwoByTwo24(-2);
  s.Compression = 0x47504A4D;  // "MJPG"
  s.Rows.clear();
  // The header with no rows, followed directly by the JPEG stream.
  const std::string file = BuildBmp(s) + body;
  TRiloImage img(false);
  ASSERT_TRUE(LoadBytes(img, file));
  EXPECT_EQ(img.Width(), 16);
  EXPECT_EQ(img.Height(), 8);
  EXPECT_FALSE(img.AhphaExists());
  const TRiloColor32 p = img.Pixels(5, 5);
  // JPEG is lossy, so each channel may be off by up to 3.
  EXPECT_NEAR(p.B, 40, 3);
  EXPECT_NEAR(p.G, 160, 3);
  EXPECT_NEAR(p.R, 220, 3);
  EXPECT_EQ(p.A, 255);

  // The image had just loaded 16 x 8, and a failed load clears it back to width 0.
  EXPECT_FALSE(LoadBytes(img, BuildBmp(s)));  // no body at all
  EXPECT_EQ(img.Width(), 0);
}

TEST(BmpReader, ReadsWhatTheBitmapClassWrites) {
  TBitmap bmp;
  bmp.SetSize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // The test writes 4 bytes per pixel, so it relies on the new bitmap's default format having
      // that size. All four bytes, alpha included, must survive saving, loading and assigning
      // back.
      uint8_t* p = bmp.ScanLine(y) + x * 4;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
      p[3] = static_cast<uint8_t>(10 * x + y);
    }
  TMemoryStream ms;
  bmp.SaveToStream(ms);
  ms.SetPosition(0);
  TRiloImage img(true);
  ASSERT_TRUE(img.Load(&ms, static_cast<int32_t>(ms.Size())));
  TBitmap back;
  ASSERT_TRUE(img.AssignToBitmap(&back, false));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(std::memcmp(back.ScanLine(y) + x * 4, bmp.ScanLine(y) + x * 4, 4), 0);
}
