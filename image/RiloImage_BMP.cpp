// The BMP reader: 8-bit palette, 16, 24 and 32 bits, uncompressed, with bit fields or with a JPEG
// body.
#include <algorithm>
#include <bit>
#include <limits>

#include "image/PictureLimits.h"
#include "image/RiloImage.h"
#include "image/RiloImage_Internal.h"

namespace {

constexpr uint32_t FOURCC_MJPG = 0x47504A4D;
constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3;
constexpr int64_t kFileHeaderSize = 14;
constexpr int64_t kInfoHeaderSize = 40;
// Offset in the info header of the red, green and blue masks of bit-field pixels (after a
// 40-byte info header, or inside a larger one), and of the alpha mask of a header that has one.
constexpr int64_t kMasksAt = 40, kMasksEnd = 52, kAlphaMaskEnd = 56;

// One channel of a bit-field pixel, widened to 8 bits.
struct TBitField {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;

  explicit TBitField(uint32_t M) : Mask(M) {
    if (M) {
      Shift = std::countr_zero(M);
      Max = M >> Shift;
    }
  }
  uint8_t Of(uint32_t Pixel) const {
    return Max ? static_cast<uint8_t>(uint64_t{(Pixel & Mask) >> Shift} * 255 / Max) : 0;
  }
};

// Bit-field rows into top-down B, G, R, A pixels at Out.
void ExpandBitFields(const uint8_t* P, int32_t W, int32_t H, int Bits, int64_t Stride, bool FlipY,
                     const uint32_t (&Masks)[4], uint8_t NoAlpha, uint8_t* Out) {
  const TBitField r(Masks[0]), g(Masks[1]), b(Masks[2]), a(Masks[3]);
  uint8_t* d = Out;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* s = P + (FlipY ? H - 1 - y : y) * Stride;
    for (int32_t x = 0; x < W; ++x, d += 4) {
      const uint32_t px = Bits == 16 ? GetLE16(s + x * 2) : GetLE32(s + x * 4);
      d[0] = b.Of(px);
      d[1] = g.Of(px);
      d[2] = r.Of(px);
      d[3] = Masks[3] ? a.Of(px) : NoAlpha;
    }
  }
}

// The masks that compression 0 implies for the depth (for 32 bits with the alpha in the fourth
// byte): such bit fields read as plain pixels.
bool AreDefaultMasks(int Bits, const uint32_t (&Masks)[4]) {
  if (Bits == 16)
    return Masks[0] == 0x7C00 && Masks[1] == 0x03E0 && Masks[2] == 0x001F && !Masks[3];
  return Masks[0] == 0xFF0000 && Masks[1] == 0xFF00 && Masks[2] == 0xFF && Masks[3] == 0xFF000000u;
}

}  // namespace

bool TRiloImage::ReadDIB32FromBMP(const void* Buffer, int32_t Size) {
  if (!BeginRead(Buffer, Size)) return false;
  const auto* file = static_cast<const uint8_t*>(Buffer);
  int64_t RemainedSize = Size - kFileHeaderSize;
  if (RemainedSize < kInfoHeaderSize) return false;
  const uint8_t* info = file + kFileHeaderSize;
  const int64_t bihSize = GetLE32(info);
  // The info header must lie within the data.
  if (bihSize < kInfoHeaderSize || bihSize > RemainedSize) return false;
  const int64_t W = static_cast<int32_t>(GetLE32(info + 4));
  const int32_t bihHeight = static_cast<int32_t>(GetLE32(info + 8));
  const int Bits = GetLE16(info + 14);
  const uint32_t bihCompression = GetLE32(info + 16);
  const uint32_t bihClrUsed = GetLE32(info + 32);
  const bool FlipY = bihHeight >= 0;  // rows stored bottom row first
  const int64_t H = bihHeight < 0 ? -int64_t{bihHeight} : bihHeight;

  int64_t PalCount = 0;
  switch (Bits) {
    case 8:
      PalCount = bihClrUsed ? bihClrUsed : 256;
      break;
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  if (bihCompression == FOURCC_MJPG)
    return ReadDIB32FromJPG(info + bihSize, static_cast<int32_t>(RemainedSize - bihSize));
  if (bihCompression != BI_RGB && bihCompression != BI_BITFIELDS) return false;

  // Bit fields of 16 and 32-bit pixels: three masks at the end of a 40-byte info header's place
  // (after it when it is 40 bytes long), then an alpha mask in headers large enough to hold one.
  const bool bitFields = bihCompression == BI_BITFIELDS && (Bits == 16 || Bits == 32);
  int64_t pixelsAt = bihSize;
  uint32_t Masks[4] = {};
  if (bitFields) {
    if (RemainedSize < kMasksEnd) return false;
    pixelsAt = std::max(bihSize, kMasksEnd);
    for (int i = 0; i < 3; ++i)
      Masks[i] = GetLE32(info + kMasksAt + 4 * i);
    if (bihSize >= kAlphaMaskEnd) Masks[3] = GetLE32(info + kMasksEnd);
  }
  // Bit fields carry alpha only with an alpha mask: without one even a 32-bit picture is opaque.
  fAhphaExists = bitFields ? Masks[3] != 0 : Bits >= 32;

  if (!PictureFits(W, H)) return false;
  const int64_t Stride = (W * Bits + 31) / 32 * 4;  // each row fills whole 4-byte words
  const int64_t PalSize = PalCount * 4;
  const int64_t ImageBuffSize = Stride * H + PalSize;
  RemainedSize -= pixelsAt;
  if (ImageBuffSize > std::numeric_limits<int32_t>::max() || RemainedSize < ImageBuffSize)
    return false;

  const uint8_t* P = info + pixelsAt;
  const int32_t w = static_cast<int32_t>(W), h = static_cast<int32_t>(H);
  bool ok;
  if (bitFields && !AreDefaultMasks(Bits, Masks)) {
    // 16-bit pixels without an alpha mask take the alpha of the depth, 32-bit ones are opaque.
    const uint8_t noAlpha = Bits == 32 || fUseAlpha ? 255 : 0;
    ok = fDIB32->SetPlainSize(w, h);
    if (ok) ExpandBitFields(P, w, h, Bits, Stride, FlipY, Masks, noAlpha, fDIB32->Buffer());
  } else {
    TPalInfo PalInfo{4, static_cast<int32_t>(PalCount), P};
    if (Bits == 8) P += PalSize;
    ok = fDIB32->LoadFromMemory(P, w, h, Bits, FlipY, fUseAlpha, true,
                                Bits == 8 ? &PalInfo : nullptr, false);
  }
  if (ok) fLoaded = true;
  return ok;
}
