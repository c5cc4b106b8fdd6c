// Decodes any block as a ".bin" logo; what decodes is encoded again, which must give a record
// of the decoded size.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/BinaryImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const auto buffer = std::make_unique<TBinaryImageData>();
  TBitmap bmp;
  if (!DecodeBinaryImage(Data, static_cast<int64_t>(Size), bmp)) return 0;
  const int32_t size = EncodeBinaryImage(bmp, 1.0, *buffer);
  if (size != BinaryImageDataSize(bmp.Width(), bmp.Height()) || buffer->ImgSize.X != bmp.Width() ||
      buffer->ImgSize.Y != bmp.Height())
    std::abort();
  return 0;
}
