// The TGA, PNG, JPEG, GIF and DDS readers, and the PNG and JPEG exporters.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "image/GifImage.h"
#include "image/JpegImage.h"
#include "image/PictureLimits.h"
#include "image/PngImage.h"
#include "image/RiloImage.h"
#include "image/RiloImage_Internal.h"
#include "image/TargaImage.h"

namespace {

// A memory stream holding a copy of the block, positioned at its start.
void CopyToStream(const void* Buffer, int32_t Size, TMemoryStream& MS) {
  MS.WriteBuffer(Buffer, Size);
  MS.SetPosition(0);
}

}  // namespace

bool TRiloImage::TakeBitmap(const TBitmap& BMP) {
  // The bitmap's lowest row in memory is its bottom row: hand the rows over flipped.
  return fDIB32->LoadFromMemory(BMP.ScanLine(BMP.Height() - 1), BMP.Width(), BMP.Height(),
                                BMP.PixelFormat() == pf32bit ? 32 : 24, true, true, false, nullptr,
                                false);
}

bool TRiloImage::ReadDIB32FromTGA(const void* Buffer, int32_t Size) {
  if (!BeginRead(Buffer, Size)) return false;
  TMemoryStream MS;
  CopyToStream(Buffer, Size, MS);
  TTarga TGA;
  TGA.LoadFromStream(MS);
  if (TGA.Empty() || !TGA.Bitmap() || TGA.Bitmap()->Empty()) return false;

  TCanvasLock lockTGA(TGA.Bitmap()->Canvas());
  const TBitmap& colour = *TGA.Bitmap();
  const TBitmap& alpha = *TGA.AlphaChannel();
  if (!fDIB32->SetPlainSize(colour.Width(), colour.Height())) return false;
  fAhphaExists = true;
  // The colour bitmap's rows, top row first, straight into the pixel buffer; A is the first byte
  // of the alpha bitmap's pixel: the file's alpha, or white (255).
  const int w = colour.Width(), h = colour.Height();
  const int alphaW = std::min(w, alpha.Width()), step = alpha.BytesPerPixel();
  for (int y = 0; y < h; ++y) {
    uint8_t* PDstPixels = fDIB32->Buffer() + ptrdiff_t{y} * w * 4;
    std::memcpy(PDstPixels, colour.ScanLine(y), static_cast<size_t>(w) * 4);
    if (y >= alpha.Height()) continue;
    const uint8_t* PSrcPixels = alpha.ScanLine(y);
    for (int x = 0; x < alphaW; ++x)
      PDstPixels[x * 4 + 3] = PSrcPixels[x * step];
  }
  fLoaded = true;
  return true;
}

bool TRiloImage::TakeDecoded(TCodedGraphic& Picture, const void* Buffer, int32_t Size) {
  TMemoryStream MS;
  CopyToStream(Buffer, Size, MS);
  Picture.LoadFromStream(MS);
  if (Picture.Empty()) return false;
  TCanvasLock lock(Picture.Canvas());
  if (!fDIB32->SetPlainSize(Picture.Width(), Picture.Height())) return false;
  // The decoder writes its rows straight into the pixel buffer.
  Picture.DecodeRows(fDIB32->Buffer(), ptrdiff_t{Picture.Width()} * 4);
  return true;
}

bool TRiloImage::ReadDIB32FromPNG(const void* Buffer, int32_t Size) {
  if (!BeginRead(Buffer, Size)) return false;
  // B, G, R and, for partial transparency, the PNG's alpha; every other A is 255.
  TPngImage PNG;
  if (!TakeDecoded(PNG, Buffer, Size)) return false;
  fAhphaExists = PNG.TransparencyMode() == ptmPartial;
  fLoaded = true;
  return true;
}

bool TRiloImage::ReadDIB32FromJPG(const void* Buffer, int32_t Size) {
  if (!BeginRead(Buffer, Size)) return false;
  TJPEGImage JPG;
  if (!TakeDecoded(JPG, Buffer, Size)) return false;
  fLoaded = true;
  return true;
}

bool TRiloImage::ReadDIB32FromGIF(const void* Buffer, int32_t Size) {
  if (!BeginRead(Buffer, Size)) return false;
  TMemoryStream MS;
  CopyToStream(Buffer, Size, MS);
  TGIFImage GIF;
  GIF.LoadFromStream(MS);
  if (GIF.Empty() || !GIF.Bitmap() || GIF.Bitmap()->Empty()) return false;
  {
    TCanvasLock lockBMP(GIF.Bitmap()->Canvas());
    if (!TakeBitmap(*GIF.Bitmap())) return false;
  }
  uint8_t* PPixels = fDIB32->Buffer();
  if (GIF.HasGlobalColorTable()) {
    // Every pixel of exactly the background colour becomes transparent.
    const uint32_t c = GIF.BackgroundColor();
    const TRiloColor32 SrcKeyColor{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                   static_cast<uint8_t>(c), 255};
    const int64_t count = fDIB32->DataSize() / 4;
    for (int64_t iPixel = 0; iPixel < count; ++iPixel, PPixels += 4)
      if (PPixels[0] == SrcKeyColor.B && PPixels[1] == SrcKeyColor.G &&
          PPixels[2] == SrcKeyColor.R && PPixels[3] == SrcKeyColor.A)
        PPixels[3] = 0;
  } else {
    // No background colour to key on: the pixels that the frame left to the background become
    // transparent, and every pixel that it drew stays opaque.
    for (int y = 0; y < fDIB32->Height(); ++y)
      for (int x = 0; x < fDIB32->Width(); ++x, PPixels += 4)
        if (GIF.ShowsBackground(x, y)) PPixels[3] = 0;
  }
  fAhphaExists = true;
  fLoaded = true;
  return true;
}

bool TRiloImage::ReadDIB32FromDDS(const void* Buffer, int32_t Size) {
  if (!BeginRead(Buffer, Size)) return false;
  if (Size < 8) return false;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  const int64_t dwSize = GetLE32(p + 4);
  // The header through dwFourCC must be there before its width and height are read.
  if (Size - 4 < dwSize || Size - 4 < int64_t{DDSFourCCOffset} + 4) return false;
  const auto W = static_cast<int32_t>(GetLE32(p + 4 + offsetof(TDDSHeader, dwWidth)));
  const auto H = static_cast<int32_t>(GetLE32(p + 4 + offsetof(TDDSHeader, dwHeight)));
  // Refused now: what decoding would read past the data, and, for every kind, a size that the
  // data after the header could not fill at the densest kind, DXT1's 16 pixels for 8 bytes (a
  // kind that is not decoded loads all the same, but only as large as that).
  if (!DataCanFill(W, H, Size - 4 - dwSize, 16, 8) ||
      !TDIB32::DDSDataComplete(p + 4, Size - 4, W, H))
    return false;
  if (!fDIB32->LoadDDSFromMemory(p + 4, W, H, Size - 4, false)) return false;
  fAhphaExists = true;
  fLoaded = true;
  return true;
}

bool TRiloImage::AssignToPNG(TPngImage* PNG) {
  if (!PNG) return false;
  TBitmap bmp;
  AssignToBitmap(&bmp, false);
  TCanvasLock lock(PNG->Canvas());
  PNG->Assign(bmp);
  if (fAhphaExists) {
    PNG->CreateAlpha();
    for (int y = 0; y < bmp.Height(); ++y) {
      const uint8_t* src = bmp.ScanLine(y);
      uint8_t* alpha = PNG->AlphaScanline(y);
      for (int x = 0; x < bmp.Width(); ++x)
        alpha[x] = src[x * 4 + 3];
    }
  }
  PNG->SetModified(true);
  return true;
}

bool TRiloImage::AssignToJPG(TJPEGImage* JPG) {
  if (!JPG) return false;
  TBitmap bmp;
  AssignToBitmap(&bmp, false);
  JPG->Assign(bmp);
  return true;
}
