#include "app/BinaryImageCodec.h"

#include <algorithm>
#include <new>
#include <vector>

#include "app/Rounding.h"
#include "platform/Classes.h"
#include "platform/Endian.h"
#include "platform/SysUtils.h"

namespace {

// The chroma that a pixel without a partner in its row pairs with its own Cb.
constexpr uint8_t NeutralChroma = 128;

uint8_t ToByte(double V, int Lo, int Hi) {
  return static_cast<uint8_t>(RoundHalfEvenClamped(V, Lo, Hi));
}

// P: B, G, R, A. Products and sums in double precision, left to right. Forced inline: as a
// call per pixel it doubled the encoding time.
[[gnu::always_inline]] inline TYCbCr ToYCbCr(const uint8_t* P) {
  const double B = P[0], G = P[1], R = P[2];
  return {ToByte(((0.183 * R + 0.614 * G) + 0.062 * B) + 16.0, 16, 235),
          ToByte(((-0.101 * R - 0.339 * G) + 0.439 * B) + 128.0, 16, 240),
          ToByte(((0.439 * R - 0.399 * G) - 0.040 * B) + 128.0, 16, 240)};
}

TAAYCbCrData Record(uint8_t Alpha, double GlobalAlpha, uint8_t Y, uint8_t CbCr) {
  const uint8_t fg = ToByte(GlobalAlpha * Alpha, 0, 255);
  return {static_cast<uint8_t>(255 - fg), fg, Y, CbCr};
}

// Y, Cb and Cr of one record to B, G, R.
void ToBGR(int Yv, int Cb, int Cr, uint8_t* P) {
  const double y = (Yv - 16) * 1.164;
  P[2] = ToByte(y + (Cr - 128) * 1.793, 0, 255);
  P[1] = ToByte((y - (Cr - 128) * 0.534) - (Cb - 128) * 0.213, 0, 255);
  P[0] = ToByte(y + (Cb - 128) * 2.115, 0, 255);
}

}  // namespace

TBinaryImageData fBinImgData;

int32_t EncodeBinaryImage(const TBitmap& Src, double GlobalAlpha, TBinaryImageData& Dest) {
  const int W = Src.Width(), H = Src.Height();
  // The record holds at most 512 x 512 pixels: anything larger would write past it.
  if (Src.PixelFormat() != pf32bit || W < 1 || W > ImageSizeMaxX || H < 1 || H > ImageSizeMaxY)
    return 0;
  Dest.ImgSize.X = static_cast<int16_t>(W);
  Dest.ImgSize.Y = static_cast<int16_t>(H);
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = Src.ScanLine(y);
    TAAYCbCrData* out = Dest.Pixels + y * W;
    int x = 0;
    for (; x + 1 < W; x += 2) {
      const uint8_t* p0 = row + x * 4;
      const uint8_t* p1 = p0 + 4;
      const TYCbCr Dst1 = ToYCbCr(p0), Dst2 = ToYCbCr(p1);
      out[x] = Record(p0[3], GlobalAlpha, Dst1.Y, ToByte((Dst1.Cb + Dst2.Cb) / 2.0, 0, 255));
      out[x + 1] = Record(p1[3], GlobalAlpha, Dst2.Y, ToByte((Dst1.Cr + Dst2.Cr) / 2.0, 0, 255));
    }
    if (x < W) {
      // The last pixel of a row of odd width: a full record of its own, so that no byte of an
      // earlier logo stays in the buffer.
      const uint8_t* p = row + x * 4;
      const TYCbCr c = ToYCbCr(p);
      out[x] = Record(p[3], GlobalAlpha, c.Y, c.Cb);
    }
  }
  return BinaryImageDataSize(W, H);
}

bool DecodeBinaryImage(const uint8_t* Data, int64_t Size, TBitmap& Dest) {
  if (!Data || Size < 4) return false;
  const TSmallPoint size = GetLESmallPoint(Data);
  const int X = size.X;
  const int Y = size.Y;
  if (X < ImageSizeMinX || X > ImageSizeMaxX || Y < ImageSizeMinY || Y > ImageSizeMaxY)
    return false;
  if (Size < BinaryImageDataSize(X, Y)) return false;
  const auto* records = reinterpret_cast<const TAAYCbCrData*>(Data + 4);
  Dest.SetPixelFormat(pf32bit);
  Dest.SetSize(X, Y);
  for (int y = 0; y < Y; ++y) {
    const TAAYCbCrData* in = records + y * X;
    uint8_t* out = Dest.ScanLine(y);
    for (int x = 0; x < X; ++x, out += 4) {
      const int pair = x & ~1;
      const int Cb = in[pair]._CbCr;
      const int Cr = pair + 1 < X ? in[pair + 1]._CbCr : NeutralChroma;
      ToBGR(in[x]._Y, Cb, Cr, out);
      out[3] = in[x]._A_FG;
    }
  }
  return true;
}

bool LoadBinaryImageFile(const std::string& FileName, TBitmap& Dest) {
  if (!FileExists(FileName)) return false;
  try {
    // Bytes after the largest record are never looked at.
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = std::min<int64_t>(file.Size(), sizeof(TBinaryImageData));
    std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(size, 0)));
    file.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
    return DecodeBinaryImage(data.data(), static_cast<int64_t>(data.size()), Dest);
  } catch (const Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
