// The DDS, PNG, JPEG, GIF and TGA readers on handmade files, and the PNG and JPEG exporters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "image/GifImage.h"
#include "image/JpegImage.h"
#include "image/PngImage.h"
#include "image/RiloImage.h"
#include "platform/Graphics.h"
#include "tests/image/ImageTestSupport.h"
#include "tests/image/loader/Fixtures.h"

namespace {

// Arguments come in the field order of TRiloColor32 and PixelsOf: blue, green, red, alpha.
TRiloColor32 Px(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return {b, g, r, a};
}

// A 3 x 1 palette picture whose pixels use entries 0, 1, 2, red, green and blue; trans gives the
// alpha of the first entries, and entries it does not reach are opaque.
TPngSpec Palette3(std::vector<uint8_t> trans) {
  TPngSpec s;
  s.Width = 3;
  s.Height = 1;
  s.ColorType = 3;
  s.Palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  s.TransAlpha = std::move(trans);
  s.Samples = {0, 1, 2};
  return s;
}

// Width is the sample count, halved for colour type 4 whose samples come in grey, alpha pairs: {9,
// 128, 200, 0} gives 2 pixels.
TPngSpec Grey(std::vector<uint8_t> samples, int colorType = 0, int depth = 8) {
  TPngSpec s;
  s.Width = static_cast<uint32_t>(samples.size() / (colorType == 4 ? 2 : 1));
  s.Height = 1;
  s.ColorType = colorType;
  s.BitDepth = depth;
  s.Samples = std::move(samples);
  return s;
}

// Reads through TPngImage directly, not TRiloImage, to see the mode it reports.
TPNGTransparencyMode ModeOf(const std::string& png) {
  TPngImage image;
  image.LoadFromStream(*StreamOf(png));
  return image.TransparencyMode();
}

// The colours of a 4 x 2 GIF: 0 blue (background), 1 red, 2 green.
TGifSpec SmallGif() {
  TGifSpec s;
  s.ScreenWidth = 4;
  s.ScreenHeight = 2;
  s.GlobalColors = {0, 0, 255, 255, 0, 0, 0, 255, 0};
  s.Background = 0;
  s.Width = 4;
  s.Height = 2;
  s.Pixels = {1, 2, 1, 2, 2, 1, 2, 1};
  return s;
}

}  // namespace

TEST(DdsReader, HeaderAndDataChecks) {
  TRiloImage img(true);
  EXPECT_FALSE(LoadBytes(img, "DDS 123"));
  EXPECT_FALSE(LoadBytes(img, std::string("DDS \0\0\0\0\x46\x16", 10)));  // dwSize 0, no header
  // dwSize is 16 here, yet the cut file is still refused.
  EXPECT_FALSE(LoadBytes(img, BuildDDS(4, 4, 0, "", 16).substr(0, 87)));  // ends inside dwFourCC
  const std::string other = BuildDDS(4, 4, 0, "");  // 124 bytes after the magic, any other kind
  EXPECT_TRUE(LoadBytes(img, other));
  EXPECT_TRUE(img.AhphaExists());
  // With no blocks, DataSize counts just the 124 header bytes.
  EXPECT_EQ(img.DataSize(), 124);
  // One byte short of the full header fails and leaves the picture empty, as Width 0 shows.
  EXPECT_FALSE(LoadBytes(img, other.substr(0, other.size() - 1)));
  EXPECT_EQ(img.Width(), 0);
  // Past 256 x 256 pixels, the data must stand for the pixels beyond, 16 for each 8 bytes, as
  // DXT1 blocks would: 257 x 256 is 256 pixels more, 16 blocks.
  EXPECT_FALSE(LoadBytes(img, BuildDDS(257, 256, 0, std::string(120, '\0'))));
  EXPECT_TRUE(LoadBytes(img, BuildDDS(257, 256, 0, std::string(128, '\0'))));
  // A width of 0, a height with the top bit set and 65536 x 8192 pixels are each refused.
  EXPECT_FALSE(LoadBytes(img, BuildDDS(0, 4, 0, "")));
  EXPECT_FALSE(LoadBytes(img, BuildDDS(4, 0x80000000u, 0, "")));
  EXPECT_FALSE(LoadBytes(img, BuildDDS(65536, 8192, 0, "")));
  // The blocks that the size calls for must all be there.
  EXPECT_FALSE(LoadBytes(img, BuildDDS(8, 8, DXTTypeCode1, std::string(31, '\0'))));
  // 8 x 8 pixels make four 4 x 4 DXT1 blocks of 8 bytes each, 32 bytes, so 31 bytes fail and 32
  // load; DataSize adds them to the 124 header bytes.
  EXPECT_TRUE(LoadBytes(img, BuildDDS(8, 8, DXTTypeCode1, std::string(32, '\0'))));
  EXPECT_TRUE(img.IsDDS());
  EXPECT_EQ(img.DataSize(), 124 + 32);
}

// The FourCC names no kind this reader decodes: the 3 x 2 bitmap comes out with every byte 0, 12
// bytes a row at 4 bytes a pixel, though each data byte is 0x7F.
TEST(DdsReader, KeptDataOfAnotherKindGivesZeroPixels) {
  TRiloImage img(true);
  ASSERT_TRUE(LoadBytes(img, BuildDDS(3, 2, 0x30315844u, std::string(8, '\x7F'))));
  TBitmap bmp;
  ASSERT_TRUE(img.AssignToBitmap(&bmp, false));
  ASSERT_EQ(bmp.Width(), 3);
  ASSERT_EQ(bmp.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(bmp.ScanLine(y)[x], 0);
  EXPECT_TRUE(img.RGBToAlpha());
  EXPECT_TRUE(img.IsDDS());
}

TEST(DdsReader, DecodedOnFirstUseOfThePixels) {
  const std::string block = std::string("\x00\xF8\x1F\x00", 4) + std::string(4, '\0');
  TRiloImage img(true);
  ASSERT_TRUE(LoadBytes(img, BuildDDS(2, 2, DXTTypeCode1, block)));
  // Reading one pixel decodes the block yet leaves the picture marked DDS; only AssignToBitmap
  // through PixelsOf clears the mark, and DataSize then is 2 x 2 x 4 = 16 bytes.
  EXPECT_EQ(img.Pixels(1, 1), Px(0, 0, 255, 255));
  EXPECT_TRUE(img.IsDDS());
  const auto px = PixelsOf(img);
  EXPECT_FALSE(img.IsDDS());
  EXPECT_EQ(px.size(), 4u);
  EXPECT_EQ(img.DataSize(), 16);
}

// Palettes with two entries below 255 or with all at 255 give Partial, while exactly one entry
// below 255 gives Bit, as a grey key does.
TEST(PngReader, TransparencyModes) {
  TPngSpec rgba;
  rgba.Width = 1;
  rgba.Height = 1;
  rgba.ColorType = 6;
  rgba.Samples = {1, 2, 3, 4};
  TPngSpec rgb = rgba;
  rgb.ColorType = 2;
  rgb.Samples = {1, 2, 3};
  TPngSpec greyKey = Grey({5, 6});
  greyKey.TransGray = 6;
  struct {
    const char* name;
    std::string png;
    TPNGTransparencyMode mode;
  } cases[] = {
      {"true colour with alpha", BuildPng(rgba), ptmPartial},
      {"grey with alpha", BuildPng(Grey({9, 128}, 4)), ptmPartial},
      {"palette, two entries below 255", BuildPng(Palette3({0, 128})), ptmPartial},
      {"palette, all entries 255", BuildPng(Palette3({255, 255})), ptmPartial},
      {"palette, one entry below 255", BuildPng(Palette3({255, 0, 255})), ptmBit},
      {"grey with a transparent colour", BuildPng(greyKey), ptmBit},
      {"true colour", BuildPng(rgb), ptmNone},
      {"palette", BuildPng(Palette3({})), ptmNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ModeOf(c.png), c.mode) << c.name;
}

TEST(PngReader, PartialTransparencyOfGreyAndPaletteImages) {
  TRiloImage img(true);
  ASSERT_TRUE(LoadBytes(img, BuildPng(Grey({9, 128, 200, 0}, 4))));
  EXPECT_TRUE(img.AhphaExists());
  // Grey with alpha copies grey into B, G and R and keeps alpha; below, the palette's third entry,
  // past the two tRNS values, is opaque.
  EXPECT_EQ(img.Pixels(0, 0), Px(9, 9, 9, 128));
  EXPECT_EQ(img.Pixels(1, 0), Px(200, 200, 200, 0));

  ASSERT_TRUE(LoadBytes(img, BuildPng(Palette3({0, 128}))));
  EXPECT_TRUE(img.AhphaExists());
  EXPECT_EQ(img.Pixels(0, 0), Px(0, 0, 255, 0));
  EXPECT_EQ(img.Pixels(1, 0), Px(0, 255, 0, 128));
  EXPECT_EQ(img.Pixels(2, 0), Px(255, 0, 0, 255));
}

TEST(PngReader, OneTransparentColourIsNotCarriedOver) {
  TPngSpec greyKey = Grey({5, 6});
  greyKey.TransGray = 6;
  // Bit and None modes carry no alpha channel, so every pixel loads opaque.
  for (const std::string& png :
       {BuildPng(Palette3({255, 0, 255})), BuildPng(greyKey), BuildPng(Palette3({}))}) {
    TRiloImage img(true);
    ASSERT_TRUE(LoadBytes(img, png));
    EXPECT_FALSE(img.AhphaExists());
    for (const auto& p : PixelsOf(img))
      EXPECT_EQ(p.A, 255);
  }
  TRiloImage img(true);
  ASSERT_TRUE(LoadBytes(img, BuildPng(Palette3({255, 0, 255}))));
  // Green keeps its colour but loses its tRNS alpha of 0.
  EXPECT_EQ(img.Pixels(1, 0), Px(0, 255, 0, 255));
}

TEST(PngReader, SampleDepthsAndGamma) {
  TRiloImage img(true);
  TPngSpec rgb16;
  rgb16.Width = 1;
  rgb16.Height = 1;
  rgb16.BitDepth = 16;
  rgb16.Samples = {0x12, 0xFF, 0x34, 0x01, 0xAB, 0x80};
  ASSERT_TRUE(LoadBytes(img, BuildPng(rgb16)));
  // 16-bit samples keep their high byte: 0x12FF, 0x3401, 0xAB80 give red 0x12, green 0x34, blue
  // 0xAB.
  EXPECT_EQ(img.Pixels(0, 0), Px(0xAB, 0x34, 0x12, 255));

  TPngSpec bits = Grey({0x40}, 0, 1);  // 1-bit grey 0 1 0 0 0 0 0 0
  // Width 8 reads all eight bits of the single sample byte.
  bits.Width = 8;
  ASSERT_TRUE(LoadBytes(img, BuildPng(bits)));
  EXPECT_EQ(img.Pixels(1, 0), Px(255, 255, 255, 255));

  TPngSpec linear = Grey({64, 255});
  linear.Gamma = 1.0;
  ASSERT_TRUE(LoadBytes(img, BuildPng(linear)));
  // With a file gamma of 1.0 the expected value raises 64 / 255 to 1 / 2.2, about 136, while 255
  // stays 255; a file gamma of 1 / 2.2 leaves 64 unchanged.
  const auto expected = static_cast<uint8_t>(std::lround(std::pow(64 / 255.0, 1 / 2.2) * 255));
  EXPECT_EQ(img.Pixels(0, 0).R, expected);
  EXPECT_EQ(img.Pixels(1, 0).R, 255);
  linear.Gamma = 1 / 2.2;
  ASSERT_TRUE(LoadBytes(img, BuildPng(linear)));
  EXPECT_EQ(img.Pixels(0, 0).R, 64);
}

TEST(PngReader, UndecodableDataRaises) {
  std::string png = BuildPng(Grey({1, 2, 3}));
  TRiloImage img(true);
  // A cut file throws rather than returning false, and leaves the picture empty.
  EXPECT_THROW(LoadBytes(img, png.substr(0, png.size() - 20)), Exception);
  EXPECT_EQ(img.Width(), 0);
  png[30] ^= 0x40;  // inside the header chunk: its checksum fails
  EXPECT_THROW(LoadBytes(img, png), Exception);
}

TEST(JpegReader, UndecodableDataRaises) {
  TRiloImage img(true);
  // A JFIF header followed by junk bytes throws too.
  EXPECT_THROW(LoadBytes(img, std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + "junk"), Exception);
  EXPECT_EQ(img.Width(), 0);
}

TEST(GifReader, TransparentColourShowsTheBackgroundAndIsKeyedOut) {
  TGifSpec s = SmallGif();
  // Entry 3, grey, is added and made transparent: its pixels show the background entry 0, blue,
  // with alpha 0, as at (1, 0) and (2, 1).
  s.Pixels = {1, 3, 3, 1, 1, 1, 3, 1};
  s.GlobalColors.insert(s.GlobalColors.end(), {9, 9, 9});
  s.Transparent = 3;
  TRiloImage img(true);
  ASSERT_TRUE(LoadBytes(img, BuildGif(s)));
  EXPECT_TRUE(img.AhphaExists());
  EXPECT_EQ(img.Pixels(1, 0), Px(255, 0, 0, 0));  // blue, transparent
  EXPECT_EQ(img.Pixels(0, 0), Px(0, 0, 255, 255));
  EXPECT_EQ(img.Pixels(2, 1), Px(255, 0, 0, 0));
}

TEST(GifReader, DrawnPixelsOfTheBackgroundColourAreKeyedToo) {
  TGifSpec s = SmallGif();
  // Index 0 is the background, so the drawn pixel at (0, 0) is keyed out too; the two extra frames
  // of index 0 leave green at (1, 0).
  s.Pixels[0] = 0;
  s.ExtraFrames = 2;
  TRiloImage img(true);
  ASSERT_TRUE(LoadBytes(img, BuildGif(s)));
  EXPECT_EQ(img.Pixels(0, 0), Px(255, 0, 0, 0));
  EXPECT_EQ(img.Pixels(1, 0), Px(0, 255, 0, 255));

  s = SmallGif();
  // MakeMap pads the table to 4 entries, so index 3 exists; with no pixel matching it every pixel
  // stays opaque, though AhphaExists is true.
  s.Background = 3;  // black, which no pixel has
  ASSERT_TRUE(LoadBytes(img, BuildGif(s)));
  EXPECT_TRUE(img.AhphaExists());
  for (const auto& p : PixelsOf(img))
    EXPECT_EQ(p.A, 255);
}

// Without a global colour table there is no background colour to key on: the pixels of the
// frame's transparent index and, as the background they stand for, the screen outside the frame
// become transparent; every other pixel is opaque in the local table's colour, black included.
TEST(GifReader, WithoutGlobalColourTableTheTransparentIndexIsKeyed) {
  TGifSpec s;
  s.ScreenWidth = 4;
  s.ScreenHeight = 3;
  s.LocalColors = {0, 0, 255, 255, 0, 0, 0, 0, 0, 9, 9, 9};  // blue, red, black, grey
  s.Top = 1;
  s.Width = 4;
  s.Height = 2;
  // The frame covers screen rows 1 and 2; its first row 0, 3, 2, 1 reads blue, clear, black, red.
  s.Pixels = {0, 3, 2, 1, 3, 3, 0, 2};
  s.Transparent = 3;
  TRiloImage img(true);
  ASSERT_TRUE(LoadBytes(img, BuildGif(s)));
  EXPECT_TRUE(img.AhphaExists());
  const TRiloColor32 clear = Px(0, 0, 0, 0), blue = Px(255, 0, 0, 255), red = Px(0, 0, 255, 255),
                     black = Px(0, 0, 0, 255);
  const std::vector<TRiloColor32> expected = {clear, clear, clear, clear,  // outside the frame
                                              blue,  clear, black, red,
                                              clear, clear, blue,  black};
  EXPECT_EQ(PixelsOf(img), expected);

  // Without a transparent colour every pixel is opaque; the screen outside the frame is white.
  s.Transparent = -1;
  ASSERT_TRUE(LoadBytes(img, BuildGif(s)));
  EXPECT_TRUE(img.AhphaExists());
  EXPECT_EQ(img.Pixels(1, 0), Px(255, 255, 255, 255));
  EXPECT_EQ(img.Pixels(1, 1), Px(9, 9, 9, 255));
  EXPECT_EQ(img.Pixels(2, 1), black);
}

TEST(GifReader, FramePastTheScreenAndIndicesPastTheTable) {
  TGifSpec s = SmallGif();
  // The 4 x 2 frame at (2, 1) overhangs the 4 x 2 screen; only its first two pixels land, red and
  // green at (2, 1) and (3, 1), and the size stays the screen's.
  s.Left = 2;
  s.Top = 1;
  TRiloImage img(true);
  ASSERT_TRUE(LoadBytes(img, BuildGif(s)));
  EXPECT_EQ(img.Width(), 4);
  EXPECT_EQ(img.Height(), 2);
  EXPECT_EQ(img.Pixels(2, 1), Px(0, 0, 255, 255));
  EXPECT_EQ(img.Pixels(3, 1), Px(0, 255, 0, 255));
  EXPECT_EQ(img.Pixels(0, 0), Px(255, 255, 255, 255));  // not covered by the frame

  // Written with a table of 256 entries, then cut to 4: the pixels keep their 8-bit indices.
  s = SmallGif();
  s.GlobalColors.resize(256 * 3, 0);
  s.Pixels = {1, 2, 200, 7, 2, 1, 1, 1};
  std::string gif = BuildGif(s);
  // The low three bits of byte 10 give the global table 2^(n+1) entries, so 1 declares 4; the
  // erase removes the other 252 entries after the 13-byte header. Indices 200 and 7 then fall past
  // the table and load opaque black.
  gif[10] = static_cast<char>((gif[10] & ~7) | 1);
  gif.erase(13 + 4 * 3, 252 * 3);
  ASSERT_TRUE(LoadBytes(img, gif));
  EXPECT_EQ(img.Pixels(1, 0), Px(0, 255, 0, 255));
  EXPECT_EQ(img.Pixels(2, 0), Px(0, 0, 0, 255));
  EXPECT_EQ(img.Pixels(3, 0), Px(0, 0, 0, 255));
}

TEST(GifReader, InterlacedFrameRows) {
  TGifSpec s;
  s.ScreenWidth = 1;
  s.ScreenHeight = 10;
  s.GlobalColors.resize(16 * 3);
  for (int i = 0; i < 16; ++i)
    s.GlobalColors[i * 3] = static_cast<uint8_t>(i * 10);
  s.Background = 15;
  s.Width = 1;
  s.Height = 10;
  s.Interlace = true;
  for (int r = 0; r < 10; ++r)
    s.Pixels.push_back(static_cast<uint8_t>(r));
  TRiloImage img(true);
  ASSERT_TRUE(LoadBytes(img, BuildGif(s)));
  for (int r = 0; r < 10; ++r)
    EXPECT_EQ(img.Pixels(0, r).R, r * 10) << r;
}

TEST(GifReader, EmptyAndBrokenData) {
  TGifSpec s = SmallGif();
  const std::string gif = BuildGif(s);
  TRiloImage img(true);
  // Cutting the last 6 bytes throws, while a screen and table with only a trailer, or a screen
  // width of 0, return false.
  EXPECT_THROW(LoadBytes(img, gif.substr(0, gif.size() - 6)), Exception);
  EXPECT_EQ(img.Width(), 0);
  const std::string headerOnly = gif.substr(0, 13 + 12) + ";";  // screen, table, trailer
  EXPECT_FALSE(LoadBytes(img, headerOnly));
  s.ScreenWidth = 0;
  EXPECT_FALSE(LoadBytes(img, BuildGif(s)));
}

// An 18-byte TGA header, rows stored top row first, then the pixel bytes.
std::string Tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, const std::string& pixels) {
  return Tga({.ImageType = type, .Width = w, .Height = h, .PixelDepth = depth, .Descriptor = 0x20},
             pixels);
}

TEST(TgaReader, AlphaOfEachKind) {
  TRiloImage img(false);
  // 32-bit TGA keeps its alpha byte; 24-bit still reports AhphaExists with alpha 255; type 3 grey
  // copies its byte into B, G and R.
  ASSERT_TRUE(LoadBytes(img, Tga(2, 2, 1, 32, "\x10\x20\x30\x40\x01\x02\x03\xFF")));
  EXPECT_TRUE(img.AhphaExists());
  EXPECT_EQ(img.Pixels(0, 0), Px(0x10, 0x20, 0x30, 0x40));
  EXPECT_EQ(img.Pixels(1, 0), Px(1, 2, 3, 255));

  ASSERT_TRUE(LoadBytes(img, Tga(2, 1, 2, 24, "\x10\x20\x30\x01\x02\x03")));
  EXPECT_TRUE(img.AhphaExists());
  EXPECT_EQ(img.Pixels(0, 1), Px(1, 2, 3, 255));

  ASSERT_TRUE(LoadBytes(img, Tga(3, 2, 1, 8, "\x40\x80")));
  EXPECT_EQ(img.Pixels(1, 0), Px(0x80, 0x80, 0x80, 255));
}

TEST(TgaReader, EmptyAndUndecodedImages) {
  TRiloImage img(true);
  // A width of 0 is refused and leaves the picture empty.
  EXPECT_FALSE(LoadBytes(img, Tga(2, 0, 4, 24, std::string(12, '\0'))));
  EXPECT_EQ(img.Width(), 0);
  // Type 1 at 16 bits is not decoded: a white picture of the header's size.
  ASSERT_TRUE(LoadBytes(img, Tga(1, 2, 2, 16, std::string(8, '\0'))));
  EXPECT_EQ(img.Width(), 2);
  for (const auto& p : PixelsOf(img))
    EXPECT_EQ(p, Px(255, 255, 255, 255));
}

TEST(Exporters, PngWithAndWithoutAlpha) {
  const std::vector<uint8_t> px = {10, 20, 30, 40, 50, 60, 70, 80};
  TRiloImage img(true);
  // Imports 2 x 1 pixels from 8 bytes; assigning to null fails, and the exported PNG has no
  // transparency and is marked modified.
  ASSERT_TRUE(img.Import(px.data(), 2, 1, 8, false, false));
  TPngImage png;
  EXPECT_FALSE(img.AssignToPNG(nullptr));
  ASSERT_TRUE(img.AssignToPNG(&png));
  EXPECT_EQ(png.TransparencyMode(), ptmNone);  // Import leaves AhphaExists false
  EXPECT_TRUE(png.Modified());

  ASSERT_TRUE(LoadBytes(img, BuildPng(Grey({9, 128, 200, 0}, 4))));
  // The grey-alpha picture exports its alpha into AlphaScanline, 128 and 0, and survives a save
  // and reload unchanged.
  ASSERT_TRUE(img.AssignToPNG(&png));
  ASSERT_NE(png.AlphaScanline(0), nullptr);
  EXPECT_EQ(png.AlphaScanline(0)[0], 128);
  EXPECT_EQ(png.AlphaScanline(0)[1], 0);
  TMemoryStream ms;
  png.SaveToStream(ms);
  TRiloImage back(true);
  ASSERT_TRUE(back.Load(ms.Memory(), static_cast<int32_t>(ms.Size())));
  EXPECT_EQ(back.Pixels(0, 0), Px(9, 9, 9, 128));
  EXPECT_EQ(back.Pixels(1, 0), Px(200, 200, 200, 0));
}

TEST(Exporters, JpegKeepsTheColours) {
  std::vector<uint8_t> px(16 * 16 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = 200;
    px[i + 1] = 100;
    px[i + 2] = 50;
    px[i + 3] = 0;
  }
  TRiloImage img(true);
  // A 16 x 16 fill with alpha 0 goes through JPEG, which has no alpha: the reloaded centre pixel
  // is opaque, its channels within 3 of the source after lossy coding.
  ASSERT_TRUE(img.Import(px.data(), 16, 16, static_cast<int32_t>(px.size()), false, false));
  TJPEGImage jpg;
  EXPECT_FALSE(img.AssignToJPG(nullptr));
  ASSERT_TRUE(img.AssignToJPG(&jpg));
  TMemoryStream ms;
  jpg.SaveToStream(ms);
  TRiloImage back(true);
  ASSERT_TRUE(back.Load(ms.Memory(), static_cast<int32_t>(ms.Size())));
  const TRiloColor32 p = back.Pixels(7, 7);
  EXPECT_NEAR(p.B, 200, 3);
  EXPECT_NEAR(p.G, 100, 3);
  EXPECT_NEAR(p.R, 50, 3);
  EXPECT_EQ(p.A, 255);
}
