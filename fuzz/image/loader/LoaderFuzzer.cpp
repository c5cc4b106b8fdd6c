// Loads any block through the image loader and asks for its pixels. A loaded picture may be no
// larger than the block could fill at the most pixels a byte of any format may give, and the
// large blocks that the load and the copy into a bitmap take stay within a few copies of it:
// a few header bytes never ask for gigabytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "image/PictureLimits.h"
#include "image/RiloImage.h"
#include "platform/Graphics.h"
#include "platform/LargeBlock.h"

namespace {

// The most pixels that Size bytes of any format may give: a flat 1-bit PNG packs tightest, and
// JPEG's bound (with its allowance for small pictures) is the next.
int64_t MostLoadablePixels(int64_t Size) {
  return std::max(MostFlatPixels(Size, PngPixelsPerByte(1)),
                  MostPixels(Size, MaxJpegPixelsPerByte));
}

// Bytes of large blocks that a load of Size bytes may take at one time: three 32-bit copies of
// the largest picture it may give, and two copies of the block.
int64_t LargeBlockAllowance(int64_t Size) {
  return 3 * 4 * MostLoadablePixels(Size) + 2 * Size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  const auto size = static_cast<int32_t>(Size);
  ResetLargeBlockPeak();
  const size_t before = LargeBlockBytesInUse();
  {
    TRiloImage image(true);
    try {
      if (image.Load(Data, size)) {
        if (!PictureFits(image.Width(), image.Height()) ||
            int64_t{image.Width()} * image.Height() > MostLoadablePixels(size))
          __builtin_trap();
        // Single pixels first: a kept DDS decodes only their blocks.
        image.Pixels(0, 0);
        image.Pixels(image.Width() - 1, image.Height() - 1);
        TBitmap bitmap;
        image.AssignToBitmap(&bitmap, false);
        image.RGBToAlpha();
      }
    } catch (const Exception&) {
      // Data that the PNG, JPEG or GIF decoder cannot decode or refuses.
    }
  }
  if (static_cast<int64_t>(LargeBlockPeakBytes() - before) > LargeBlockAllowance(size))
    __builtin_trap();
  return 0;
}
