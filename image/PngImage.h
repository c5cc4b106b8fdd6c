// TPngImage: a PNG picture on libpng, decoded when its pixels are first wanted: 8-bit B, G, R rows
// (16-bit samples give their high byte; the gamma chunk, when there is one, is applied to the
// colours) and, for partially transparent images, an 8-bit alpha row for each row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/CodedGraphic.h"

enum TPNGTransparencyMode { ptmNone, ptmBit, ptmPartial };

class TPngImage : public TCodedGraphic {
 public:
  // Reads one PNG from the stream's position to its end. Raises EInvalidGraphic for data whose
  // header cannot be read or whose picture is larger than the file could fill (DataCanFill,
  // image/PictureLimits.h); the picture is then empty. Data that fails later raises when the
  // pixels are decoded.
  void LoadFromStream(TStream& Stream) override;
  // Writes a true-colour PNG of 8 bits a sample, with alpha when the picture has alpha rows.
  void SaveToStream(TStream& Stream) override;
  // A true-colour picture of the bitmap's size and colours, without alpha or a transparent colour.
  void Assign(const TBitmap& Source);

  // ptmPartial: an alpha channel (grey or true colour with alpha, or a palette whose transparency
  // chunk does not have exactly one entry other than 255); ptmBit: one transparent colour or
  // palette entry; ptmNone: no transparency at all.
  TPNGTransparencyMode TransparencyMode() const { return fTransparencyMode; }
  // Gives a picture without alpha rows an alpha of 255 everywhere; one with alpha keeps its own.
  void CreateAlpha();
  // Row Row (0 the top) as B, G, R; raises EInvalidGraphic outside the picture.
  uint8_t* Scanline(int Row) { return Bitmap().ScanLine(Row); }
  // Row Row of alpha, one byte a pixel; null without alpha rows.
  uint8_t* AlphaScanline(int Row);

 protected:
  // Rows of 4 bytes get the alpha for partial transparency, 255 otherwise.
  void DecodeFile(uint8_t* Top, ptrdiff_t Pitch, int BytesPerPixel,
                  uint8_t* AlphaRows) const override;
  uint8_t* PrepareAlphaRows() override;
  const uint8_t* AlphaRow(int Row) const override;

 private:
  TPNGTransparencyMode fTransparencyMode = ptmNone;
  std::vector<uint8_t> fAlpha;  // Width x Height bytes, empty without alpha rows
};
