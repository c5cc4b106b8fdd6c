// Feeds any bytes to TTarga::LoadFromStream, writes what was read and reads that back; and
// bytes that the image loader takes for a TGA to the image loader.
#include <cstddef>
#include <cstdint>

#include "image/RiloImage.h"
#include "image/TargaImage.h"

namespace {

// Pictures above this many pixels only cost memory here; the decoding is the same.
constexpr int64_t kMaxPixels = int64_t{1} << 12;

// Byte I of the header; a header cut short reads as 0 there, as the loader reads it.
int64_t HeaderByte(const uint8_t* Data, size_t Size, size_t I) {
  return I < Size ? Data[I] : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const int64_t width = HeaderByte(Data, Size, 12) | (HeaderByte(Data, Size, 13) << 8);
  const int64_t height = HeaderByte(Data, Size, 14) | (HeaderByte(Data, Size, 15) << 8);
  if (width * height > kMaxPixels) return 0;
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<int32_t>(Size));
  in.SetPosition(0);
  TTarga targa;
  targa.LoadFromStream(in);

  TMemoryStream out;
  targa.SaveToStream(out);
  out.SetPosition(0);
  TTarga back;
  back.LoadFromStream(out);
  if (back.Bitmap()->Width() != targa.Bitmap()->Width() ||
      back.Bitmap()->Height() != targa.Bitmap()->Height())
    __builtin_trap();

  if (TRiloImage::GetImageType(Data, static_cast<int32_t>(Size)) == ritTGA) {
    TRiloImage image(true);
    const bool loaded = image.Load(Data, static_cast<int32_t>(Size));
    if (loaded != !targa.Empty() || (loaded && image.Width() != targa.Bitmap()->Width()))
      __builtin_trap();
  }
  return 0;
}
