// How large a picture the decoders and the loader's readers take. A size read from a file is
// believed only as far as the file's data could fill the picture, so that a few header bytes
// cannot make a load take gigabytes of memory or seconds of time.
#pragma once

#include <cstdint>

// A picture's 32-bit pixels must be addressable by a signed 32-bit offset; nothing smaller is
// imposed on pictures that their data backs, since a user may pick any photo and the main window
// fits it afterwards.
constexpr int64_t MaxPictureBytes = INT32_MAX;

// Pictures of up to this many pixels (256 x 256, 256 KiB of 32-bit pixels) are taken whatever
// data backs them: a file that ends a little early keeps its zero-filled tail.
constexpr int64_t SmallPicturePixels = int64_t{1} << 16;

// The most pixels that one byte of a JPEG file may stand for: its Huffman codes take at least 2
// bits for a block of 8 x 8 pixels (of one colour), so that no more than 256 pixels come from a
// byte; only arithmetic coding, run-length end-of-block codes and data that ends early (which
// the decoder fills) give more. Photos need under 10 pixels a byte.
constexpr int64_t MaxJpegPixelsPerByte = 256;

// A JPEG file is decoded in scans, each a pass over the picture (or one colour of it): a file
// may take this many passes over the largest picture that its size allows. Progressive files
// have about 10 scans; a small file of hundreds of empty scans is refused.
constexpr int64_t MaxJpegScanPasses = 16;

// True when a picture of W x H pixels of 4 bytes has positive sides and fits MaxPictureBytes.
constexpr bool PictureFits(int64_t W, int64_t H) {
  constexpr int64_t maxPixels = MaxPictureBytes / 4;
  return W > 0 && H > 0 && W <= maxPixels && H <= maxPixels && W * H <= maxPixels;
}

// The most pixels that DataBytes bytes of a picture's data could fill, each UnitBytes of them
// (the last unit may be cut short) giving at most PixelsPerUnit pixels, and SmallPicturePixels
// more whatever the data.
constexpr int64_t MostPixels(int64_t DataBytes, int64_t PixelsPerUnit, int64_t UnitBytes = 1) {
  const int64_t units = DataBytes > 0 ? (DataBytes + UnitBytes - 1) / UnitBytes : 0;
  return units * PixelsPerUnit + SmallPicturePixels;
}

// Flat pictures (a plain background, a drawing of few colours) pack far tighter than photos,
// and tools store them at the fewest bits a pixel: deflate packs up to 1032 bytes of PNG rows
// into one, and a row byte holds 8 pixels at 1 bit; a 12-bit LZW code of a GIF stands for up to
// 4096 pixels. So a PNG or GIF may give any picture of up to FlatPicturePixels (2048 x 2048, 16
// MiB of 32-bit pixels: within the memory and time that a load of a tiny file may take) whatever
// its size, and beyond that as many pixels as the bytes after its first FlatOverheadBytes
// (headers, palettes, tables) could give at PixelsPerByte.
constexpr int64_t FlatPicturePixels = int64_t{1} << 22;
constexpr int64_t FlatOverheadBytes = 4096;
constexpr int64_t DeflateMostBytesPerByte = 1032;
constexpr int64_t MaxGifPixelsPerByte = 4096 * 8 / 12;

// The most pixels a PNG whose rows take BitsPerPixel bits a pixel can give a byte.
constexpr int64_t PngPixelsPerByte(int BitsPerPixel) {
  return BitsPerPixel > 0 ? DeflateMostBytesPerByte * 8 / BitsPerPixel
                          : DeflateMostBytesPerByte * 8;
}

// The most pixels that a PNG or GIF of FileBytes bytes may give (see FlatPicturePixels).
constexpr int64_t MostFlatPixels(int64_t FileBytes, int64_t PixelsPerByte) {
  const int64_t coded = FileBytes > FlatOverheadBytes ? FileBytes - FlatOverheadBytes : 0;
  return coded * PixelsPerByte > FlatPicturePixels ? coded * PixelsPerByte : FlatPicturePixels;
}

// True when a PNG or GIF of FileBytes bytes may give a picture of W x H pixels.
constexpr bool FlatDataCanFill(int64_t W, int64_t H, int64_t FileBytes, int64_t PixelsPerByte) {
  return PictureFits(W, H) && W * H <= MostFlatPixels(FileBytes, PixelsPerByte);
}

// True when a picture of W x H pixels fits and DataBytes bytes could fill it (MostPixels).
constexpr bool DataCanFill(int64_t W, int64_t H, int64_t DataBytes, int64_t PixelsPerUnit,
                           int64_t UnitBytes = 1) {
  return PictureFits(W, H) && W * H <= MostPixels(DataBytes, PixelsPerUnit, UnitBytes);
}
