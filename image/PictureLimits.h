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

// The most pixels that one byte of a file may stand for, in any format: PNG and GIF files may
// come this close to the greatest expansion of their coding of a flat picture (deflate packs up
// to 1032 bytes of rows into one; LZW gives up to a few thousand pixels for a code of 12 bits).
// Photos need under 10 pixels a byte and flat drawings a few hundred; a file of 4 KiB so never
// asks for more than about 4 million pixels.
constexpr int64_t MaxPixelsPerFileByte = 1024;

// The same for JPEG, whose Huffman codes take at least 2 bits for a block of 8 x 8 pixels (of
// one colour), so that no more than 256 pixels come from a byte; only arithmetic coding,
// run-length end-of-block codes and data that ends early (which the decoder fills) give more.
// Its decoder also needs more memory a pixel than the others.
constexpr int64_t MaxJpegPixelsPerByte = MaxPixelsPerFileByte / 4;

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

// True when a picture of W x H pixels fits and DataBytes bytes could fill it (MostPixels).
constexpr bool DataCanFill(int64_t W, int64_t H, int64_t DataBytes, int64_t PixelsPerUnit,
                           int64_t UnitBytes = 1) {
  return PictureFits(W, H) && W * H <= MostPixels(DataBytes, PixelsPerUnit, UnitBytes);
}
