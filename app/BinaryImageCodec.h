// Conversion between 32-bit pictures (B, G, R, A bytes a pixel) and the logo record: full-range
// RGB against 8-bit studio-range YCbCr of BT.709, chroma shared by each pair of columns, alpha
// per pixel.
#pragma once

#include <cstdint>
#include <string>

#include "app/BinaryImageData.h"
#include "platform/Graphics.h"

// The program's one logo record: the logo page encodes into it and uploads from it. Zero at
// start; afterwards it holds the last encoded logo.
extern TBinaryImageData fBinImgData;

// Encodes Src (32 bits a pixel, 1..512 x 1..512) with GlobalAlpha (0..1) into the first
// 4 + 4 * W * H bytes of Dest and returns that byte count; the rest of Dest is left as it was.
// A row of odd width ends with a record of its own: the last pixel's alpha, luma and own Cb.
// A picture outside those limits or of another pixel format writes nothing and gives 0.
int32_t EncodeBinaryImage(const TBitmap& Src, double GlobalAlpha, TBinaryImageData& Dest);

// Decodes a logo record of Size bytes at Data into Dest, which becomes a 32-bit bitmap of the
// record's size. False, with Dest unchanged, when the record is shorter than 4 bytes, declares
// a width or height outside 2..512, or is shorter than its pixels; bytes after the record are
// ignored. The last pixel of a row of odd width takes its Cb from its own record and a neutral
// Cr.
bool DecodeBinaryImage(const uint8_t* Data, int64_t Size, TBitmap& Dest);

// Reads the ".bin" logo file FileName whole and decodes it into Dest as above. False, with Dest
// unchanged, also when the file does not exist or cannot be read.
bool LoadBinaryImageFile(const std::string& FileName, TBitmap& Dest);
