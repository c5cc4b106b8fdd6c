// Handmade pictures for the loader tests, byte for byte, and the ImageMagick round trips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/RiloImage.h"

// Loads the bytes as a picture file.
bool LoadBytes(TRiloImage& Image, const std::string& Bytes);

// A BMP file: rows are given in file order without padding; the builder pads them.
struct TBmpSpec {
  int32_t Width = 0;
  int32_t Height = 0;  // negative: rows stored top row first
  uint16_t Bits = 24;
  uint32_t Compression = 0;
  uint32_t InfoSize = 40;
  uint32_t ClrUsed = 0;
  std::vector<uint8_t> Palette;  // 4 bytes an entry
  std::vector<uint32_t> Masks;   // after a 40-byte info header, else inside it from byte 40
  std::vector<std::vector<uint8_t>> Rows;
};
std::string BuildBmp(const TBmpSpec& Spec);

// A DDS file: "DDS ", a 124-byte header and the blocks.
std::string BuildDDS(uint32_t Width, uint32_t Height, uint32_t FourCC, const std::string& Blocks,
                     uint32_t HeaderSize = 124);

// A PNG file written by libpng. Samples holds the rows as stored (bit depth and colour type).
struct TPngSpec {
  uint32_t Width = 0, Height = 0;
  int ColorType = 2;
  int BitDepth = 8;
  std::vector<uint8_t> Samples;  // Height rows of packed samples
  std::vector<uint8_t> Palette;  // R, G, B
  std::vector<uint8_t> TransAlpha;
  int TransGray = -1;  // a grey transparent colour
  double Gamma = 0;    // written as a gamma chunk when not 0
};
std::string BuildPng(const TPngSpec& Spec);

// A GIF file written by giflib, with one frame.
struct TGifSpec {
  int ScreenWidth = 0, ScreenHeight = 0;
  std::vector<uint8_t> GlobalColors;  // R, G, B; empty: no global colour table
  int Background = 0;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::vector<uint8_t> LocalColors;
  std::vector<uint8_t> Pixels;  // Width x Height indices
  int Transparent = -1;
  bool Interlace = false;
  int ExtraFrames = 0;  // frames after the first, each of index 0
};
std::string BuildGif(const TGifSpec& Spec);

// The bytes of a loaded picture, top row first, B, G, R, A (through AssignToBitmap).
std::vector<TRiloColor32> PixelsOf(TRiloImage& Image);

// A deterministic test picture as R, G, B, A bytes, with every channel varied.
std::vector<uint8_t> TestPattern(int W, int H);
