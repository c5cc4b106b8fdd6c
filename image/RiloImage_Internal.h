// Helpers shared by the files of the image loader.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/Endian.h"
#include "platform/Graphics.h"

// W x H x 4 when the sides are positive and it fits a signed 32-bit size, else -1.
inline int64_t PixelBytes(int64_t W, int64_t H) {
  if (W <= 0 || H <= 0) return -1;
  const int64_t bytes = W * H * 4;
  return bytes > std::numeric_limits<int32_t>::max() ? -1 : bytes;
}
