// TJPEGImage: a JPEG picture on libjpeg, decoded at full size when its pixels are first wanted:
// grey, colour and CMYK pictures all become B, G, R.
#pragma once

#include "image/CodedGraphic.h"

class TJPEGImage : public TCodedGraphic {
 public:
  // Reads one JPEG from the stream's position to its end. Raises EInvalidGraphic for data whose
  // header cannot be read or whose picture is larger than the file could fill (DataCanFill,
  // image/PictureLimits.h); the picture is then empty. Data that fails later, and a file of
  // more scans than its size allows (MaxJpegScanPasses), raises when the pixels are
  // decoded.
  void LoadFromStream(TStream& Stream) override;
  // Compresses the picture's colours with CompressionQuality.
  void SaveToStream(TStream& Stream) override;
  // Takes the bitmap's colours; they are compressed when the picture is saved.
  void Assign(const TBitmap& Source);

  int CompressionQuality = 90;

 protected:
  void DecodeFile(uint8_t* Top, ptrdiff_t Pitch, int BytesPerPixel, uint8_t*) const override;
};
