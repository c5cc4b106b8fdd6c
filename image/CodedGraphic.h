// TCodedGraphic: the base of the PNG and JPEG picture classes. A loaded picture keeps its file and
// its size; it is decoded when its pixels are first wanted, into a 24-bit bitmap or straight into
// a caller's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Graphics.h"

class TCodedGraphic : public TGraphic {
 public:
  TCodedGraphic();

  int Width() const override { return fWidth; }
  int Height() const override { return fHeight; }
  // The size comes from the data or from Assign; setting it changes nothing.
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  bool Empty() const override { return fWidth == 0 || fHeight == 0; }

  void Draw(TCanvas& ACanvas, const TRect& Rect) override;
  // Dest becomes a 24-bit copy of the colours.
  void AssignTo(TBitmap& Dest) const override;

  // The colours as a 24-bit bitmap, row 0 the top.
  TBitmap& Bitmap();
  // Decodes the picture straight into the caller's rows: row y at Top + y x Pitch, Width pixels
  // of B, G, R and A (the picture's alpha where the class has one, else 255).
  void DecodeRows(uint8_t* Top, ptrdiff_t Pitch) const;
  // Serialises drawing into the picture's bitmap; taking it decodes nothing.
  TCanvas& Canvas() { return fBitmap.Canvas(); }

 protected:
  // The rest of the stream becomes the picture's file; the picture is empty until SetSize.
  void TakeFile(TStream& Stream);
  void SetSize(int W, int H);
  // Source's colours become the decoded picture, with no file behind them.
  void TakeBitmap(const TBitmap& Source);
  // Decodes the file into rows of 3 (B, G, R) or 4 (B, G, R, A) bytes a pixel, row y at
  // Top + y x Pitch, and, when AlphaRows is given, rows of Width alpha bytes there. Raises
  // EInvalidGraphic for data that cannot be decoded.
  virtual void DecodeFile(uint8_t* Top, ptrdiff_t Pitch, int BytesPerPixel,
                          uint8_t* AlphaRows) const = 0;
  // Before the bitmap is decoded: where the alpha rows go, or null for a class without alpha.
  virtual uint8_t* PrepareAlphaRows() { return nullptr; }
  // Row y of the picture's alpha once decoded; null where the picture has none.
  virtual const uint8_t* AlphaRow(int) const { return nullptr; }

  std::vector<uint8_t> fData;  // the picture's file, until TakeBitmap replaces it

 private:
  int fWidth = 0, fHeight = 0;
  TBitmap fBitmap;  // the decoded colours once they were wanted
  bool fDecoded = false;
};
