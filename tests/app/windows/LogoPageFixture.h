// What the logo page tests share: pictures written at test time whose pixels tell where they came
// from, and reading the source bitmap and the preview.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/QuarnTool_MainForm.h"
#include "image/RiloImage.h"
#include "platform/Graphics.h"
#include "tests/app/windows/WindowTestSupport.h"

// A pixel that tells its position: B and G the low bytes of X and Y, R their high bits, and an
// alpha made of both, so that a stretched copy shows which picture pixel each pixel took.
TRiloColor32 Tell(int X, int Y);
// The position that a pixel made by Tell tells.
void Told(const TRiloColor32& Pixel, int& X, int& Y);

// Pixel (X, Y) of a 24- or 32-bit bitmap (A 255 for 24 bits).
TRiloColor32 PixelOf(const TBitmap& Bitmap, int X, int Y);
// The checkerboard colour at (X, Y) of the preview.
TRiloColor32 Checker(int X, int Y);
// Pixel laid over Background by its alpha times GlobalAlpha, as the preview shows it.
TRiloColor32 ColorOver(const TRiloColor32& Background, const TRiloColor32& Pixel,
                       double GlobalAlpha = 1.0);

class TLogoPageFixture : public TWindowFixture {
 protected:
  using TPixelFn = std::function<TRiloColor32(int X, int Y)>;

  void SetUp() override { CreateWindows(); }

  // Writes a 32-bit BMP of W x H pixels (Tell by default) into the test folder.
  std::string Bmp(const std::string& Name, int W, int H, const TPixelFn& Pixel = Tell);
  // Writes a W x H PNG with alpha through ImageMagick.
  std::string Png(const std::string& Name, int W, int H, const TPixelFn& Pixel);

  TBitmap& Src() { return MainWindow->SrcBitmap(); }
  TRiloColor32 Preview(int X, int Y) { return PixelOf(MainWindow->ScreenBitmap(), X, Y); }
  // True when the whole preview is the bare checkerboard.
  bool PreviewIsBare();
  // The calls of Kind ("message", "question", ...) made to the dialogs so far.
  int DialogCalls(const std::string& Kind) const;
};
