// TGIFImage: a GIF picture on giflib. A loaded picture is its first frame drawn at the logical
// screen's size as a 24-bit bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Graphics.h"

class TGIFImage : public TGraphic {
 public:
  TGIFImage();

  // The logical screen's size.
  int Width() const override { return fBitmap.Width(); }
  int Height() const override { return fBitmap.Height(); }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  // No frame in the data.
  bool Empty() const override { return !fHasFrame; }

  // Reads one GIF from the stream's position to its end and draws its first frame: the screen
  // is filled with the background colour first when the frame has a transparent colour (black
  // without a global colour table), the frame's transparent pixels are left, the parts of the
  // frame past the screen are clipped and an index past the colour table draws black. Raises
  // EInvalidGraphic for data that cannot be decoded and for a screen or frame larger than the
  // data could fill (DataCanFill, image/PictureLimits.h); the picture is then empty.
  void LoadFromStream(TStream& Stream) override;
  // Writes the GIF data that the picture was loaded from.
  void SaveToStream(TStream& Stream) override;
  void Draw(TCanvas& ACanvas, const TRect& Rect) override;
  void AssignTo(TBitmap& Dest) const override;

  // The first frame at the logical screen's size, 24 bits a pixel; null when empty.
  TBitmap* Bitmap() { return fHasFrame ? &fBitmap : nullptr; }
  bool HasGlobalColorTable() const { return fHasGlobalColorTable; }
  // The global colour table's entry at the screen's background index, red in the low byte, then
  // green and blue (black for an index past the table). Raises EInvalidGraphic without a global
  // colour table.
  uint32_t BackgroundColor() const;
  // True for a pixel that the first frame left showing the background fill: one of its
  // transparent index, or outside the frame, when the frame has a transparent colour.
  bool ShowsBackground(int X, int Y) const;

 private:
  TBitmap fBitmap;
  std::vector<uint8_t> fData;
  bool fHasFrame = false;
  bool fHasGlobalColorTable = false;
  uint32_t fBackgroundColor = 0;
  std::vector<bool> fShowsBackground;  // screen pixels row by row; empty without transparency
};
