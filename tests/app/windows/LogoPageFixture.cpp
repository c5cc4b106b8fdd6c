/*
 * Builds the pictures and reads back the pixels that the logo page tests compare. Tell and Told
 * turn a position into a pixel and back again. Bmp writes 32-bit pixels through TBitmap, and Png
 * writes raw RGBA bytes that MagickFromRGBA turns into a PNG; both write into the fixture's Dir
 * folder. PixelOf, Checker and ColorOver give the values a test expects from the source bitmap and
 * the preview. PreviewIsBare and DialogCalls check the 512 x 512 preview and the recorded dialog
 * calls.
 */
#include "tests/app/windows/LogoPageFixture.h"

#include <algorithm>

#include "app/Fnc.h"
#include "tests/image/ImageTestSupport.h"

namespace {
// B goes into the low byte, then G, R and A, so {B 1, G 2, R 3, A 4} becomes 0x04030201. ColorOver
// unpacks its result in the same order.
TColor AsColor(const TRiloColor32& C) {
  return TColor{C.B} | (TColor{C.G} << 8) | (TColor{C.R} << 16) | (TColor{C.A} << 24);
}
}  // namespace

// Round trip for X = 300, Y = 5: B = 44 (300 cut to a byte), G = 5, R = (1 << 4) | 0 = 16 and A =
// 2115 cut to 67. Told gives back 44 | 256 = 300 and 5. The high bits only fit for X and Y below
// 4096.
TRiloColor32 Tell(int X, int Y) {
  return {static_cast<uint8_t>(X), static_cast<uint8_t>(Y),
          static_cast<uint8_t>(((X >> 8) << 4) | (Y >> 8)), static_cast<uint8_t>(X * 7 + Y * 3)};
}

void Told(const TRiloColor32& Pixel, int& X, int& Y) {
  X = Pixel.B | ((Pixel.R >> 4) << 8);
  Y = Pixel.G | ((Pixel.R & 15) << 8);
}

// Bytes are read in memory order B, G, R and then A. BytesPerPixel must be 3 or 4.
TRiloColor32 PixelOf(const TBitmap& Bitmap, int X, int Y) {
  const uint8_t* p = Bitmap.ScanLine(Y) + X * Bitmap.BytesPerPixel();
  return {p[0], p[1], p[2], Bitmap.BytesPerPixel() == 4 ? p[3] : uint8_t{255}};
}

// Cells are 8 pixels wide, and their parity chooses the shade. (8, 0) gives 1 ^ 0, so 160; (8, 8)
// gives 1 ^ 1, so back to 128.
TRiloColor32 Checker(int X, int Y) {
  const uint8_t v = (((X / 8) & 1) ^ ((Y / 8) & 1)) ? 160 : 128;
  return {v, v, v, 255};
}

// The weight is Pixel.A scaled by GlobalAlpha / 255, with GlobalAlpha a fraction from 0 to 1. So A
// = 128 at 1.0 weighs 0.50196. Pixel's alpha only sets the weight; the colour it is blended toward
// is opaque.
TRiloColor32 ColorOver(const TRiloColor32& Background, const TRiloColor32& Pixel,
                       double GlobalAlpha) {
  TRiloColor32 opaque = Pixel;
  opaque.A = 255;
  const TColor c = ColorLerp(AsColor(Background), AsColor(opaque),
                             static_cast<float>(Pixel.A * (GlobalAlpha / 255.0)));
  return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
          static_cast<uint8_t>(c >> 24)};
}

std::string TLogoPageFixture::Bmp(const std::string& Name, int W, int H, const TPixelFn& Pixel) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(W, H);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < W; ++x) {
      const TRiloColor32 c = Pixel(x, y);
      const uint8_t bytes[4] = {c.B, c.G, c.R, c.A};
      // Writing 4 bytes per pixel at x * 4 relies on the pf32bit format set above.
      std::copy(bytes, bytes + 4, row + x * 4);
    }
  }
  const std::string path = Dir.Path() + Name;
  bmp.SaveToFile(path);
  return path;
}

std::string TLogoPageFixture::Png(const std::string& Name, int W, int H, const TPixelFn& Pixel) {
  std::string raw;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const TRiloColor32 c = Pixel(x, y);
      // The raw file holds R, G, B, A per pixel, row after row. This is the reverse of the B, G, R
      // order that Bmp stores.
      raw += {static_cast<char>(c.R), static_cast<char>(c.G), static_cast<char>(c.B),
              static_cast<char>(c.A)};
    }
  const std::string rawFile = Dir.WriteFile(Name + ".rgba", raw);
  const std::string path = Dir.Path() + Name;
  // The "png32:" prefix makes ImageMagick write an RGBA PNG. The quotes keep the path as one
  // argument.
  MagickFromRGBA(rawFile, W, H, "'png32:" + path + "'");
  return path;
}

bool TLogoPageFixture::PreviewIsBare() {
  // Returns false at the first point that differs from the checkerboard.
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      if (!(Preview(x, y) == Checker(x, y))) return false;
  return true;
}

int TLogoPageFixture::DialogCalls(const std::string& Kind) const {
  return static_cast<int>(std::count_if(Dialogs.Calls.begin(), Dialogs.Calls.end(),
                                        [&](const auto& Call) { return Call.Kind == Kind; }));
}
