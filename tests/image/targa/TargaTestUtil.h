// Helpers for the Targa tests: TGA bytes built by hand and pixel access.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "image/TargaImage.h"
#include "platform/Classes.h"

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

// A colour-mapped header (image type 1, 8 bits a pixel) with a map of Length entries.
TTgaHeader MappedHeader(uint16_t Length, uint8_t EntrySize, uint16_t Width = 1);

// The 18 header bytes.
std::string HeaderBytes(const TTgaHeader& H);
// Bytes from a list of byte values.
std::string Bytes(std::initializer_list<int> Values);
// H followed by Body.
inline std::string Tga(const TTgaHeader& H, const std::string& Body) {
  return HeaderBytes(H) + Body;
}

// A memory stream holding Data, at position 0.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& Data);
// The bytes of a memory stream.
std::string StreamBytes(TMemoryStream& Stream);
// Loads Data into Targa from position 0.
void LoadBytes(TTarga& Targa, const std::string& Data);

// The first three bytes of the pixel as 0xRRGGBB.
uint32_t RGB(const TBitmap& Bitmap, int X, int Y);
// Sets bytes 0 to 2 of the pixel from 0xRRGGBB.
void SetRGB(TBitmap& Bitmap, int X, int Y, uint32_t Value);
