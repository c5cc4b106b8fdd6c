// TGAs that ImageMagick writes, read here and compared pixel for pixel with ImageMagick's own
// decoding; and TGAs written here, read back by ImageMagick.
#include <gtest/gtest.h>

#include <cmath>

#include "image/RiloImage.h"
#include "tests/image/targa/TargaTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kWidth = 13, kHeight = 7;

// A picture with runs, single pixels and varied alpha, from a palette of 24 colours so that it
// can also be written colour-mapped.
std::string SourceRGBA() {
  std::string s;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int k = (x < 5 && y % 2 == 0) ? y : (x * 7 + y * 5) % 24;
      s += Bytes({(k * 37) & 0xFF, (k * 91 + 40) & 0xFF, (k * 53 + 7) & 0xFF, (k * 29 + 3) & 0xFF});
    }
  return s;
}

// The 8-bit value that a 5-bit channel c has here (c x 8), from ImageMagick's widening of it.
uint8_t FiveBitHere(uint8_t ImageMagick) {
  return static_cast<uint8_t>(std::lround(ImageMagick * 31.0 / 255.0) * 8);
}

struct TMagickCase {
  const char* Name;
  const char* Options;
  uint8_t ImageType, PixelDepth, Descriptor;
};

class TargaImageMagick : public testing::TestWithParam<TMagickCase> {
 protected:
  void SetUp() override {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  }
  // ImageMagick's decoding of File as R, G, B, A bytes, top row first. ImageMagick keeps the
  // rows in file order and records the origin of the descriptor as the orientation, which
  // -auto-orient applies.
  std::string Decode(const std::string& File) {
    return MagickToRGBA(File, "-auto-orient", 8, fDir.Path() + "decoded.rgba");
  }
  // Has ImageMagick write the case's TGA of the source picture; returns its file.
  std::string MakeTga(const TMagickCase& c) {
    const std::string src = fDir.WriteFile("src.rgba", SourceRGBA());
    const std::string tga = fDir.Path() + "in.tga";
    MagickFromRGBA(src, kWidth, kHeight, std::string(c.Options) + " '" + tga + "'");
    const std::string file = ReadWholeFile(tga);
    EXPECT_GE(file.size(), 18u);
    if (file.size() >= 18) {
      EXPECT_EQ(uint8_t(file[2]), c.ImageType) << "ImageMagick wrote another kind";
      EXPECT_EQ(uint8_t(file[16]), c.PixelDepth);
      EXPECT_EQ(uint8_t(file[17]) & 0x30, c.Descriptor);
    }
    return tga;
  }
  TTempDir fDir;
};

// Pixel (X, Y) of a decoded R, G, B, A picture.
const uint8_t* RGBAAt(const std::string& Rgba, int X, int Y) {
  return reinterpret_cast<const uint8_t*>(Rgba.data()) + (Y * kWidth + X) * 4;
}

// 5-bit channels widen by 8 here; ImageMagick scales them to 255.
bool FiveBit(const TMagickCase& c) {
  return c.PixelDepth == 16 && (c.ImageType == 2 || c.ImageType == 10);
}

TEST_P(TargaImageMagick, ReadsAsImageMagickDecodesAndWritesWhatItReadsBack) {
  const TMagickCase& c = GetParam();
  const std::string tga = MakeTga(c);
  ASSERT_FALSE(HasFailure());
  const std::string ref = Decode(tga);
  ASSERT_EQ(ref.size(), size_t(kWidth * kHeight * 4));
  TTarga t;
  t.LoadFromFile(tga);
  ASSERT_EQ(t.Bitmap()->Width(), kWidth);
  ASSERT_EQ(t.Bitmap()->Height(), kHeight);
  const bool fiveBit = FiveBit(c);
  const bool alpha = c.PixelDepth == 32;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* r = RGBAAt(ref, x, y);
      const uint8_t* p = t.Bitmap()->ScanLine(y) + x * 4;
      const uint8_t* a = t.AlphaChannel()->ScanLine(y) + x * 4;
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(p[2 - ch], fiveBit ? FiveBitHere(r[ch]) : r[ch])
            << c.Name << " x " << x << " y " << y << " channel " << ch;
      }
      EXPECT_EQ(a[0], alpha ? r[3] : 255) << c.Name << " x " << x << " y " << y;
    }

  // What this class writes, ImageMagick reads as the same pixels.
  const std::string saved = fDir.Path() + "saved.tga";
  t.SaveToFile(saved);
  const std::string back = Decode(saved);
  ASSERT_EQ(back.size(), ref.size());
  // A run-length encoded load is saved as run-length encoded 24 bits.
  const bool savedAlpha = alpha && c.ImageType == 2;
  const bool savedFiveBit = fiveBit && c.ImageType == 2;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* r = RGBAAt(back, x, y);
      const uint8_t* p = t.Bitmap()->ScanLine(y) + x * 4;
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(savedFiveBit ? FiveBitHere(r[ch]) : r[ch], p[2 - ch])
            << c.Name << " saved, x " << x << " y " << y;
      if (savedAlpha) {
        EXPECT_EQ(r[3], t.AlphaChannel()->ScanLine(y)[x * 4]) << c.Name;
      }
    }
}

TEST_P(TargaImageMagick, TheImageLoaderGivesTheSamePixelsWithAlpha) {
  const TMagickCase& c = GetParam();
  const std::string tga = MakeTga(c);
  ASSERT_FALSE(HasFailure());
  const std::string ref = Decode(tga);
  ASSERT_EQ(ref.size(), size_t(kWidth * kHeight * 4));
  TRiloImage image(true);
  ASSERT_TRUE(image.Load(tga));
  ASSERT_EQ(image.Width(), kWidth);
  ASSERT_EQ(image.Height(), kHeight);
  EXPECT_TRUE(image.AhphaExists());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* r = RGBAAt(ref, x, y);
      const TRiloColor32 p = image.Pixels(x, y);
      const uint8_t rgb[3] = {p.R, p.G, p.B};
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(rgb[ch], FiveBit(c) ? FiveBitHere(r[ch]) : r[ch])
            << c.Name << " x " << x << " y " << y << " channel " << ch;
      EXPECT_EQ(p.A, c.PixelDepth == 32 ? r[3] : 255) << c.Name << " x " << x << " y " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TargaImageMagick,
    testing::Values(
        TMagickCase{"type1", "-alpha off -type Palette -compress None", 1, 8, 0x00},
        TMagickCase{"type1_top",
                    "-alpha off -type Palette -compress None "
                    "-define tga:image-origin=TopLeft",
                    1, 8, 0x20},
        TMagickCase{"type2_16", "-alpha off -type TrueColor -depth 5 -compress None", 2, 16, 0},
        TMagickCase{"type2_24", "-alpha off -type TrueColor -compress None", 2, 24, 0x00},
        TMagickCase{"type2_24_top",
                    "-alpha off -type TrueColor -compress None "
                    "-define tga:image-origin=TopLeft",
                    2, 24, 0x20},
        TMagickCase{"type2_24_right",
                    "-alpha off -type TrueColor -compress None "
                    "-define tga:image-origin=BottomRight",
                    2, 24, 0x10},
        TMagickCase{"type2_32", "-type TrueColorAlpha -compress None", 2, 32, 0x00},
        TMagickCase{"type2_32_top",
                    "-type TrueColorAlpha -compress None "
                    "-define tga:image-origin=TopLeft",
                    2, 32, 0x20},
        TMagickCase{"type3", "-type Grayscale -compress None", 3, 8, 0x00},
        TMagickCase{"type9", "-alpha off -type Palette -compress RLE", 9, 8, 0x00},
        TMagickCase{"type10_16", "-alpha off -type TrueColor -depth 5 -compress RLE", 10, 16, 0},
        TMagickCase{"type10_24", "-alpha off -type TrueColor -compress RLE", 10, 24, 0x00},
        TMagickCase{"type10_24_top",
                    "-alpha off -type TrueColor -compress RLE "
                    "-define tga:image-origin=TopLeft",
                    10, 24, 0x20},
        TMagickCase{"type10_32", "-type TrueColorAlpha -compress RLE", 10, 32, 0x00},
        TMagickCase{"type10_32_topright",
                    "-type TrueColorAlpha -compress RLE "
                    "-define tga:image-origin=TopRight",
                    10, 32, 0x30},
        TMagickCase{"type11", "-type Grayscale -compress RLE", 11, 8, 0x00},
        TMagickCase{"type11_top",
                    "-type Grayscale -compress RLE "
                    "-define tga:image-origin=TopLeft",
                    11, 8, 0x20}),
    [](const testing::TestParamInfo<TMagickCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
