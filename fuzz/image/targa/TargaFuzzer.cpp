// Feeds any bytes to TTarga::LoadFromStream, writes what was read and reads that back; and
// bytes that the image loader takes for a TGA to the image loader. A picture is never larger than
// the bytes could fill with run-length packets of 128 pixels of one byte.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "image/PictureLimits.h"
#include "image/RiloImage.h"
#include "image/TargaImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  if (!InputStream(Data, Size, in)) return 0;
  TTarga targa;
  targa.LoadFromStream(in);
  if (!targa.Empty() && !DataCanFill(targa.Bitmap()->Width(), targa.Bitmap()->Height(),
                                     static_cast<int64_t>(Size), 128, 2))
    __builtin_trap();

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
