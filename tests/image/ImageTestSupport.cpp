/*
 * Builds the byte strings and streams that the image tests feed to the readers, and reads pixels
 * back out of bitmaps. Multi-byte fields are written low byte first, as TGA headers need. The
 * ImageMagick helpers run "convert" through RunCommand, and a non-zero exit turns into a test
 * failure that shows the command.
 */
#include "tests/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

// Low byte, then high: 0x1234 gives 0x34, 0x12.
std::string LE16(uint16_t V) {
  return {static_cast<char>(V & 0xFF), static_cast<char>(V >> 8)};
}

std::string LE32(uint32_t V) {
  return LE16(static_cast<uint16_t>(V)) + LE16(static_cast<uint16_t>(V >> 16));
}

// Eighteen bytes in TGA order: three single bytes, the colour map's first index and length as
// words, its entry size, two zero origin words, then width, height, depth and descriptor.
std::string HeaderBytes(const TTgaHeader& H) {
  std::string s;
  s += char(H.IDLength);
  s += char(H.ColorMapType);
  s += char(H.ImageType);
  s += LE16(H.FirstEntryIndex) + LE16(H.ColorMapLength);
  s += char(H.ColorMapEntrySize);
  s += LE16(0) + LE16(0) + LE16(H.Width) + LE16(H.Height);
  s += char(H.PixelDepth);
  s += char(H.Descriptor);
  return s;
}

std::unique_ptr<TMemoryStream> StreamOf(const std::string& Data) {
  auto ms = std::make_unique<TMemoryStream>();
  ms->WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
  // Rewound, so that a reader starts at the first byte rather than at the end the write left.
  ms->SetPosition(0);
  return ms;
}

std::string StreamBytes(TMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.Memory()),
                     static_cast<size_t>(Stream.Size()));
}

uint32_t RGB(const TBitmap& Bitmap, int X, int Y) {
  // Pixels are stored blue, green, red, so byte 2 is red. X is scaled by the bitmap's own pixel
  // size, which lets 24- and 32-bit bitmaps share these helpers.
  const uint8_t* p = Bitmap.ScanLine(Y) + X * Bitmap.BytesPerPixel();
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

void SetRGB(TBitmap& Bitmap, int X, int Y, uint32_t Value) {
  uint8_t* p = Bitmap.ScanLine(Y) + X * Bitmap.BytesPerPixel();
  p[0] = static_cast<uint8_t>(Value);
  p[1] = static_cast<uint8_t>(Value >> 8);
  p[2] = static_cast<uint8_t>(Value >> 16);
}

void MagickFromRGBA(const std::string& RawFile, int W, int H, const std::string& Output) {
  // Output is left unquoted, so it may carry options in front of the file name.
  const std::string cmd = "convert -size " + std::to_string(W) + "x" + std::to_string(H) +
                          " -depth 8 'rgba:" + RawFile + "' " + Output;
  EXPECT_EQ(RunCommand(cmd), 0) << cmd;
}

std::string MagickToRGBA(const std::string& Input, const std::string& Options, int Depth,
                         const std::string& Scratch) {
  // The decoded samples pass through the scratch file, which is then read back whole.
  const std::string cmd = "convert '" + Input + "' " + Options + " -depth " +
                          std::to_string(Depth) + " 'rgba:" + Scratch + "'";
  EXPECT_EQ(RunCommand(cmd), 0) << cmd;
  return ReadWholeFile(Scratch);
}
