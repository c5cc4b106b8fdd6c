// Loads any block through the image loader and asks for its pixels.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "image/RiloImage.h"
#include "platform/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  TRiloImage image(true);
  try {
    if (!image.Load(Data, static_cast<int32_t>(Size))) return 0;
    // Single pixels first: a kept DDS decodes only their blocks.
    image.Pixels(0, 0);
    image.Pixels(image.Width() - 1, image.Height() - 1);
    TBitmap bitmap;
    image.AssignToBitmap(&bitmap, false);
    image.RGBToAlpha();
  } catch (const Exception&) {
    // Data that the PNG, JPEG or GIF decoder cannot decode.
  }
  return 0;
}
