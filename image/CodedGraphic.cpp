/*
 * Holds a compressed picture file and decodes it only when pixels are asked for, caching the
 * result as a 24-bit bitmap. TakeFile stores the file's bytes and resets the size to 0, so SetSize
 * has to follow it before any decode. TakeBitmap replaces the file with finished pixels.
 * DecodeRows gives 4-byte pixels, either straight from the file or from the cache together with
 * its alpha rows.
 */
#include "image/CodedGraphic.h"

#include <cstring>

#include "image/StreamBytes.h"

TCodedGraphic::TCodedGraphic() {
  fBitmap.SetPixelFormat(pf24bit);
}

void TCodedGraphic::TakeFile(TStream& Stream) {
  ReadStreamRest(Stream, fData);
  fWidth = fHeight = 0;
  fBitmap.SetSize(0, 0);
  fDecoded = false;
}

void TCodedGraphic::SetSize(int W, int H) {
  fWidth = W;
  fHeight = H;
}

void TCodedGraphic::TakeBitmap(const TBitmap& Source) {
  fBitmap.Assign(Source);
  fBitmap.SetPixelFormat(pf24bit);
  fData.clear();
  fWidth = fBitmap.Width();
  fHeight = fBitmap.Height();
  fDecoded = true;
}

TBitmap& TCodedGraphic::Bitmap() {
  if (!fDecoded && !Empty()) {
    fBitmap.SetSize(fWidth, fHeight);
    // The bitmap's rows lie bottom-up: from row 0 each next row is one stride lower.
    DecodeFile(fBitmap.ScanLine(0), -static_cast<ptrdiff_t>(fBitmap.RowStride()), 3,
               PrepareAlphaRows());
  }
  // Set even for an empty graphic, so a later call does not try to decode it again.
  fDecoded = true;
  return fBitmap;
}

void TCodedGraphic::DecodeRows(uint8_t* Top, ptrdiff_t Pitch) const {
  if (Empty()) return;
  // With nothing decoded yet, it decodes straight into the caller's rows and leaves the cache
  // unfilled.
  if (!fDecoded) return DecodeFile(Top, Pitch, 4, nullptr);
  for (int y = 0; y < fHeight; ++y) {
    const uint8_t* s = fBitmap.ScanLine(y);
    const uint8_t* a = AlphaRow(y);
    uint8_t* d = Top + y * Pitch;
    for (int x = 0; x < fWidth; ++x, s += 3, d += 4) {
      std::memcpy(d, s, 3);
      // A row with no alpha data comes out fully opaque.
      d[3] = a ? a[x] : 255;
    }
  }
}

void TCodedGraphic::Draw(TCanvas& ACanvas, const TRect& Rect) {
  Bitmap().Draw(ACanvas, Rect);
}

void TCodedGraphic::AssignTo(TBitmap& Dest) const {
  // Decoding on demand fills the cache behind a const picture.
  const_cast<TCodedGraphic*>(this)->Bitmap().AssignTo(Dest);
}
