// The logo record, byte for byte the same in a logo area of the device's flash, in a ".bin"
// logo file and in the upload buffer: the size (width, then height, signed 16-bit
// little-endian), then four bytes a pixel, rows from the top, each row from the left.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/Types.h"

static_assert(std::endian::native == std::endian::little,
              "the logo record is stored in the machine's own byte order");

constexpr int ImageSizeMinX = 2;
constexpr int ImageSizeMinY = 2;
constexpr int ImageSizeMaxX = 512;
constexpr int ImageSizeMaxY = 512;

#pragma pack(push, 1)

// One pixel of a logo: its alpha twice (background and foreground share 255), its own luma,
// and the chroma of its pair of columns: Cb in the even column, Cr in the odd one.
struct TAAYCbCrData {
  uint8_t _A_BG;  // 255 - _A_FG
  uint8_t _A_FG;  // 0 transparent .. 255 opaque
  uint8_t _Y;     // 16..235
  uint8_t _CbCr;  // 16..240
};

// The whole record at its largest size; a logo of W x H pixels uses its first 4 + 4 * W * H
// bytes.
struct TBinaryImageData {
  TSmallPoint ImgSize;
  TAAYCbCrData Pixels[ImageSizeMaxX * ImageSizeMaxY];
};

#pragma pack(pop)

static_assert(sizeof(TAAYCbCrData) == 4);
static_assert(sizeof(TBinaryImageData) == 1048580);

// The encoder's intermediate for one pixel.
struct TYCbCr {
  uint8_t Y, Cb, Cr;
};

// Bytes of the record of a W x H logo.
constexpr int32_t BinaryImageDataSize(int32_t W, int32_t H) {
  return W * 4 * H + 4;
}
