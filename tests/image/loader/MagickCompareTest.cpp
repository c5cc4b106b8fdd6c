// Pictures made by ImageMagick at test time, decoded by the loader and by ImageMagick, compared
// pixel by pixel: equal for the lossless formats; within 1 for 16-bit BMP (ImageMagick widens 5
// and 6-bit channels by repeating their bits, the loader by v x 255 / max) and colour and grey
// JPEG; within 2 for CMYK JPEG (rounding of the colour conversion) and DXT (rounding of the
// interpolated colours and alphas).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/RiloImage.h"
#include "platform/Endian.h"
#include "tests/image/ImageTestSupport.h"
#include "tests/image/loader/Fixtures.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int W = 37, H = 23;

class MagickCompare : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const auto pattern = TestPattern(W, H);
    dir.WriteFile("src.raw", std::string(pattern.begin(), pattern.end()));
  }

  // Runs "convert" on the test pattern with Options ("%s" stands for the output file).
  std::string Make(const std::string& Name, std::string Options) {
    const std::string out = dir.Path() + Name;
    Options.replace(Options.find("%s"), 2, out);
    MagickFromRGBA(dir.Path() + "src.raw", W, H, Options);
    return out;
  }

  // ImageMagick's own decode of File as R, G, B, A bytes (the high byte of 16-bit samples).
  std::vector<uint8_t> Reference(const std::string& File, int Depth = 8) {
    const std::string bytes =
        MagickToRGBA(File + "[0]", "-endian MSB", Depth, dir.Path() + "ref.raw");
    std::vector<uint8_t> out;
    const size_t step = Depth / 8;
    for (size_t i = 0; i < bytes.size(); i += step)
      out.push_back(static_cast<uint8_t>(bytes[i]));
    return out;
  }

  std::vector<TRiloColor32> Ours(const std::string& File, TRiloImage& Image) {
    EXPECT_TRUE(Image.Load(File)) << File;
    return PixelsOf(Image);
  }

  TTempDir dir;
};

// Every pixel within Tolerance; A compared with the reference, or 255 when Opaque.
void ExpectMatch(const std::vector<TRiloColor32>& Ours, const std::vector<uint8_t>& Ref,
                 int Tolerance, bool Opaque, const std::string& Name) {
  ASSERT_EQ(Ours.size() * 4, Ref.size()) << Name;
  int worst = 0, mismatches = 0;
  for (size_t i = 0; i < Ours.size(); ++i) {
    const TRiloColor32& p = Ours[i];
    const uint8_t* r = &Ref[i * 4];
    const int d = std::max({std::abs(p.R - r[0]), std::abs(p.G - r[1]), std::abs(p.B - r[2]),
                            Opaque ? 0 : std::abs(p.A - r[3])});
    worst = std::max(worst, d);
    if (d > Tolerance || (Opaque && p.A != 255)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0) << Name << ": largest difference " << worst;
}

struct TCase {
  const char* Name;
  const char* Options;
  int Tolerance;
  bool Opaque;
  int Depth = 8;
};

}  // namespace

TEST_F(MagickCompare, LosslessAndLossyFormats) {
  const TCase cases[] = {
      {"bmp24.bmp", "-alpha off -type TrueColor BMP3:%s", 0, true},
      {"bmp32.bmp", "-type TrueColorAlpha BMP:%s", 0, false},
      {"bmp8.bmp", "-alpha off -colors 60 -type Palette -compress None BMP3:%s", 0, true},
      {"bmp555.bmp", "-alpha off -define bmp:subtype=RGB555 BMP:%s", 1, true},
      {"bmp565.bmp", "-alpha off -define bmp:subtype=RGB565 BMP:%s", 1, true},
      {"rgb.png", "-alpha off PNG24:%s", 0, true},
      {"rgba.png", "PNG32:%s", 0, false},
      {"rgb16.png", "-alpha off PNG48:%s", 0, true, 16},
      {"rgba16.png", "PNG64:%s", 0, false, 16},
      {"palette.png", "-alpha off -colors 60 PNG8:%s", 0, true},
      {"palette4.png",
       "-alpha off -colors 12 -define png:bit-depth=4 -define png:color-type=3 PNG:%s", 0, true},
      // One transparent colour or palette entry is not carried over: the colours, every A 255.
      {"palettekey.png", "-channel A -threshold 50% +channel PNG8:%s", 0, true},
      {"rgbkey.png", "-channel A -threshold 50% +channel -define png:color-type=2 PNG:%s", 0, true},
      {"greykey.png",
       "-alpha off -colorspace Gray -fill black -draw 'point 1,1' -transparent black "
       "-define png:color-type=0 PNG:%s",
       0, true},
      {"grey.png", "-alpha off -colorspace Gray -define png:color-type=0 PNG:%s", 0, true},
      {"grey16.png", "-alpha off -colorspace Gray -depth 16 -define png:color-type=0 PNG:%s", 0,
       true, 16},
      {"grey4.png",
       "-alpha off -colorspace Gray -depth 4 -define png:color-type=0 -define png:bit-depth=4 "
       "PNG:%s",
       0, true},
      {"greyalpha.png", "-colorspace Gray -define png:color-type=4 PNG:%s", 0, false},
      {"greyalpha16.png", "-colorspace Gray -depth 16 -define png:color-type=4 PNG:%s", 0, false,
       16},
      {"interlaced.png", "-interlace PNG PNG32:%s", 0, false},
      {"colour.jpg", "-alpha off -quality 90 JPEG:%s", 1, true},
      {"grey.jpg", "-alpha off -colorspace Gray -quality 90 JPEG:%s", 1, true},
      {"cmyk.jpg", "-alpha off -colorspace CMYK -quality 90 JPEG:%s", 2, true},
      {"rgb.tga", "-alpha off TGA:%s", 0, true},
      {"rgba.tga", "TGA:%s", 0, false},
      {"rle.tga", "-alpha off -compress RLE TGA:%s", 0, true},
      {"rlea.tga", "-compress RLE TGA:%s", 0, false},
      {"colourmap.tga", "-alpha off -colors 60 -type Palette TGA:%s", 0, true},
      {"grey.tga", "-alpha off -colorspace Gray -type Grayscale TGA:%s", 0, true},
      {"dxt1.dds", "-alpha off -define dds:compression=dxt1 -define dds:mipmaps=0 DDS:%s", 2,
       false},
      {"dxt3.dds", "-define dds:compression=dxt3 -define dds:mipmaps=0 DDS:%s", 2, false},
      {"dxt5.dds", "-define dds:compression=dxt5 -define dds:mipmaps=0 DDS:%s", 2, false},
  };
  for (const TCase& c : cases) {
    const std::string file = Make(c.Name, c.Options);
    std::string ours = file;
    if (ours.ends_with(".tga")) {
      // ImageMagick 6 stores TGA rows top row first whatever the descriptor's top bit says, and
      // reads them so; the copy that the loader reads has the bit set to say how they lie.
      std::string bytes = ReadWholeFile(file);
      bytes[17] = static_cast<char>(bytes[17] | 0x20);
      ours = dir.WriteFile(std::string("marked-") + c.Name, bytes);
    }
    TRiloImage image(true);
    ExpectMatch(Ours(ours, image), Reference(file, c.Depth), c.Tolerance, c.Opaque, c.Name);
  }
}

TEST_F(MagickCompare, TopDownBmpMatchesBottomUp) {
  for (const char* options : {"-alpha off -type TrueColor BMP3:%s",
                              "-alpha off -colors 60 -type Palette -compress None BMP3:%s"}) {
    const std::string file = Make("bottomup.bmp", options);
    const std::string bytes = ReadWholeFile(file);
    const uint32_t offBits = GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 10);
    const size_t stride = (bytes.size() - offBits) / H;
    std::string topDown = bytes.substr(0, offBits);
    for (int r = H - 1; r >= 0; --r)
      topDown += bytes.substr(offBits + r * stride, stride);
    topDown.replace(22, 4, LE32(static_cast<uint32_t>(-H)));

    TRiloImage image(true);
    ASSERT_TRUE(image.Load(topDown.data(), static_cast<int32_t>(topDown.size())));
    ExpectMatch(PixelsOf(image), Reference(file), 0, true, options);
  }
}

// GIF: the colours are ImageMagick's; A is 0 exactly for the background colour (the frame's
// transparent pixels show it).
TEST_F(MagickCompare, GifKeysTheBackgroundColour) {
  for (const char* options :
       {"-alpha off -colors 50 GIF:%s", "-channel A -threshold 50% +channel -colors 50 GIF:%s"}) {
    const std::string file = Make("picture.gif", options);
    const std::string bytes = ReadWholeFile(file);
    ASSERT_TRUE(static_cast<uint8_t>(bytes[10]) & 0x80) << "global colour table";
    const size_t bgAt = 13 + 3 * static_cast<uint8_t>(bytes[11]);
    const uint8_t bg[3] = {static_cast<uint8_t>(bytes[bgAt]), static_cast<uint8_t>(bytes[bgAt + 1]),
                           static_cast<uint8_t>(bytes[bgAt + 2])};
    TRiloImage image(true);
    const auto ours = Ours(file, image);
    const auto ref = Reference(file);
    ASSERT_EQ(ours.size() * 4, ref.size());
    int wrong = 0, keyed = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      const TRiloColor32& p = ours[i];
      const uint8_t* r = &ref[i * 4];
      const bool isBg = p.R == bg[0] && p.G == bg[1] && p.B == bg[2];
      if (r[3] == 0) {
        wrong += !(isBg && p.A == 0);  // transparent: the background colour, keyed out
      } else {
        wrong += p.R != r[0] || p.G != r[1] || p.B != r[2] || p.A != (isBg ? 0 : 255);
      }
      keyed += p.A == 0;
    }
    EXPECT_EQ(wrong, 0) << options;
    EXPECT_TRUE(image.AhphaExists());
    if (std::string(options).find("threshold") != std::string::npos) {
      EXPECT_GT(keyed, 0);
    }
  }
}
