// Helpers shared by the loader and Targa tests: little-endian fields, TGA headers built by hand,
// memory streams, bitmap pixels and ImageMagick's "convert" on raw R, G, B, A pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Classes.h"
#include "platform/Graphics.h"

// The bytes of V, low byte first.
std::string LE16(uint16_t V);
std::string LE32(uint32_t V);

// The fields of an 18-byte TGA header (the origin fields are written as 0).
struct TTgaHeader {
  uint8_t IDLength = 0;
  uint8_t ColorMapType = 0;
  uint8_t ImageType = 2;
  uint16_t FirstEntryIndex = 0;
  uint16_t ColorMapLength = 0;
  uint8_t ColorMapEntrySize = 0;
  uint16_t Width = 1, Height = 1;
  uint8_t PixelDepth = 24;
  uint8_t Descriptor = 0;
};

// The 18 header bytes.
std::string HeaderBytes(const TTgaHeader& H);
// H followed by Body.
inline std::string Tga(const TTgaHeader& H, const std::string& Body) {
  return HeaderBytes(H) + Body;
}

// A memory stream holding Data, at position 0.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& Data);
// The bytes of a memory stream.
std::string StreamBytes(TMemoryStream& Stream);

// The first three bytes of a 24- or 32-bit bitmap's pixel as 0xRRGGBB.
uint32_t RGB(const TBitmap& Bitmap, int X, int Y);
// Sets bytes 0 to 2 of the pixel from 0xRRGGBB.
void SetRGB(TBitmap& Bitmap, int X, int Y, uint32_t Value);

// Has ImageMagick turn RawFile, W x H pixels of R, G, B, A bytes, into what Output says (options
// and the output file); a failing command fails the test.
void MagickFromRGBA(const std::string& RawFile, int W, int H, const std::string& Output);
// ImageMagick's decoding of Input (with Options applied) as R, G, B, A samples of Depth bits,
// written through the file Scratch; a failing command fails the test.
std::string MagickToRGBA(const std::string& Input, const std::string& Options, int Depth,
                         const std::string& Scratch);
