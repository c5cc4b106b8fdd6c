#include "tests/image/loader/PictureBombs.h"

#include <zlib.h>

#include <cstdint>

#include "image/JpegImage.h"
#include "image/RiloImage.h"
#include "platform/Graphics.h"
#include "tests/image/ImageTestSupport.h"
#include "tests/image/loader/Fixtures.h"

namespace {

std::string BE16(uint16_t V) {
  return {static_cast<char>(V >> 8), static_cast<char>(V & 0xFF)};
}

std::string BE32(uint32_t V) {
  return BE16(static_cast<uint16_t>(V >> 16)) + BE16(static_cast<uint16_t>(V));
}

// A PNG chunk: length, type, data and checksum.
std::string PngChunk(const std::string& Type, const std::string& Data) {
  const std::string body = Type + Data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
  return BE32(static_cast<uint32_t>(Data.size())) + body + BE32(static_cast<uint32_t>(crc));
}

// A PNG of W x H pixels whose rows (each a filter byte and the samples) are Rows, compressed as
// tightly as zlib can.
std::string HandmadePng(uint32_t W, uint32_t H, int BitDepth, int ColorType,
                        const std::string& Rows) {
  const std::string ihdr = BE32(W) + BE32(H) + static_cast<char>(BitDepth) +
                           static_cast<char>(ColorType) + std::string(3, '\0');
  uLongf packedSize = compressBound(Rows.size());
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
            reinterpret_cast<const Bytef*>(Rows.data()), Rows.size(), Z_BEST_COMPRESSION);
  packed.resize(packedSize);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", packed) +
         PngChunk("IEND", "");
}

// W x H black pixels: 1-bit grey (ColorType 0) or 8-bit true colour (ColorType 2).
std::string FlatPng(uint32_t W, uint32_t H, int ColorType) {
  const size_t rowBytes = ColorType == 0 ? (W + 7) / 8 : size_t{W} * 3;
  const std::string row(1 + rowBytes, '\0');
  std::string rows;
  for (uint32_t y = 0; y < H; ++y)
    rows += row;
  return HandmadePng(W, H, ColorType == 0 ? 1 : 8, ColorType, rows);
}

// A baseline JPEG of 8 x 8 pixels whose header is made to declare W x H, cut after the header of
// its scan: the decoder fills every block that the data does not hold.
std::string JpegWithoutData(uint16_t W, uint16_t H) {
  TBitmap picture;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(8, 8);
  TJPEGImage jpeg;
  jpeg.Assign(picture);
  TMemoryStream ms;
  jpeg.SaveToStream(ms);
  std::string f = StreamBytes(ms);
  const size_t sof = f.find("\xFF\xC0");
  f.replace(sof + 5, 4, BE16(H) + BE16(W));
  const size_t sos = f.find("\xFF\xDA");
  const size_t sosLength = static_cast<uint8_t>(f[sos + 2]) << 8 | static_cast<uint8_t>(f[sos + 3]);
  return f.substr(0, sos + 2 + sosLength);
}

std::string JpegSegment(uint8_t Marker, const std::string& Payload) {
  return std::string{'\xFF', static_cast<char>(Marker)} +
         BE16(static_cast<uint16_t>(Payload.size() + 2)) + Payload;
}

// A progressive grey JPEG of W x H pixels without coded data: a scan of the DC coefficients, then
// Scans scans of the others.
std::string EmptyScansJpeg(uint16_t W, uint16_t H, int Scans) {
  // Huffman tables of one 1-bit code: a difference of 0 for DC, the end of the block for AC.
  const std::string table = '\x01' + std::string(15, '\0') + '\0';
  std::string f = "\xFF\xD8";
  f += JpegSegment(0xDB, '\0' + std::string(64, '\x01'));
  f += JpegSegment(0xC2, '\x08' + BE16(H) + BE16(W) + std::string("\x01\x01\x11\x00", 4));
  f += JpegSegment(0xC4, '\0' + table + '\x10' + table);
  f += JpegSegment(0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6));
  for (int i = 0; i < Scans; ++i)
    f += JpegSegment(0xDA, std::string("\x01\x01\x00\x01\x3F\x00", 6));
  return f + "\xFF\xD9";
}

// A GIF whose screen is ScreenW x ScreenH and whose frame of 1 x 1 pixel is made to declare
// FrameW x FrameH.
std::string GifOfSizes(int ScreenW, int ScreenH, uint16_t FrameW, uint16_t FrameH) {
  TGifSpec s;
  s.ScreenWidth = ScreenW;
  s.ScreenHeight = ScreenH;
  s.GlobalColors = {0, 0, 0, 255, 255, 255};
  s.Width = s.Height = 1;
  s.Pixels = {1};
  std::string gif = BuildGif(s);
  const size_t desc = gif.find(',', 13 + 6);  // the image descriptor after the colour table
  gif.replace(desc + 5, 4, LE16(FrameW) + LE16(FrameH));
  return gif;
}

std::string FlatGif(int W, int H) {
  TGifSpec s;
  s.ScreenWidth = s.Width = W;
  s.ScreenHeight = s.Height = H;
  s.GlobalColors = {0, 0, 0, 255, 255, 255};
  s.Pixels.assign(size_t(W) * H, 1);
  return BuildGif(s);
}

// Run-length packets of 128 grey pixels each.
std::string FullRuns(int Count) {
  std::string runs;
  for (int i = 0; i < Count; ++i)
    runs += "\xFF\x80";
  return runs;
}

std::string Dds(uint32_t W, uint32_t H, uint32_t FourCC, size_t BlockBytes) {
  return BuildDDS(W, H, FourCC, std::string(BlockBytes, '\x55'));
}

}  // namespace

std::vector<TPictureBomb> PictureBombs() {
  TBmpSpec bmp;
  bmp.Width = 16000;
  bmp.Height = 16000;
  TBmpSpec mjpg = bmp;
  mjpg.Compression = 0x47504A4D;  // "MJPG": a JPEG file follows the info header
  using enum TBombOutcome;
  return {
      {"TGA: 24-bit 16384 x 16384, no pixel data",
       Tga({.ImageType = 2, .Width = 16384, .Height = 16384, .PixelDepth = 24}, ""), Refused},
      {"TGA: run-length grey 65535 x 65535 from 2000 full runs",
       Tga({.ImageType = 11, .Width = 65535, .Height = 65535, .PixelDepth = 8}, FullRuns(2000)),
       Refused},
      {"TGA: no image data (type 0), 65535 x 65535",
       Tga({.ImageType = 0, .Width = 65535, .Height = 65535}, ""), Refused},
      {"TGA: a depth that is not decoded, 20000 x 20000",
       Tga({.ImageType = 2, .Width = 20000, .Height = 20000, .PixelDepth = 8},
           std::string(1000, '\0')),
       Refused},
      {"TGA: colour map and raw indices, 4000 x 4000",
       Tga({.ColorMapType = 1,
            .ImageType = 1,
            .ColorMapLength = 256,
            .ColorMapEntrySize = 24,
            .Width = 4000,
            .Height = 4000,
            .PixelDepth = 8},
           std::string(768 + 2000, '\x10')),
       Refused},
      {"TGA: run-length grey 1024 x 256 from 2000 full runs",
       Tga({.ImageType = 11, .Width = 1024, .Height = 256, .PixelDepth = 8, .Descriptor = 0x20},
           FullRuns(2000)),
       Loads},
      {"BMP: 24-bit 16000 x 16000, header only", BuildBmp(bmp), Refused},
      {"BMP: JPEG body declaring 16000 x 16000", BuildBmp(mjpg) + JpegWithoutData(16000, 16000),
       Refused},
      {"PNG: 16000 x 16000 of R, G, B, A and one row",
       HandmadePng(16000, 16000, 8, 6, std::string(1 + 16000 * 4, '\0')), Refused},
      {"PNG: 1-bit grey 4096 x 4096 of one value", FlatPng(4096, 4096, 0), Refused},
      {"PNG: 1-bit grey 2048 x 2048 of one value", FlatPng(2048, 2048, 0), Loads},
      {"PNG: true colour 1024 x 1024 of one colour", FlatPng(1024, 1024, 2), Loads},
      {"JPEG: 16000 x 16000, no scan data", JpegWithoutData(16000, 16000), Refused},
      {"JPEG: 448 x 448, no scan data", JpegWithoutData(448, 448), Loads},
      {"JPEG: progressive 1024 x 1024, 390 empty scans", EmptyScansJpeg(1024, 1024, 390),
       RefusedWhenDecoded},
      {"JPEG: progressive 352 x 352, 10 empty scans", EmptyScansJpeg(352, 352, 10), Loads},
      {"GIF: screen 16000 x 16000, frame 1 x 1", GifOfSizes(16000, 16000, 1, 1), Refused},
      {"GIF: screen 4 x 4, frame 60000 x 60000", GifOfSizes(4, 4, 60000, 60000), Refused},
      {"GIF: 1024 x 1024 of one colour", FlatGif(1024, 1024), Loads},
      {"DDS: a kind that is not decoded, 16384 x 16384", Dds(16384, 16384, 0x30315844u, 0),
       Refused},
      {"DDS: DXT1 16384 x 16384 with one block", Dds(16384, 16384, DXTTypeCode1, 8), Refused},
      {"DDS: a kind that is not decoded, 64 x 64 with its blocks' worth of data",
       Dds(64, 64, 0x30315844u, 16 * 16 * 8), Loads},
      {"DDS: DXT1 64 x 64", Dds(64, 64, DXTTypeCode1, 16 * 16 * 8), Loads},
  };
}
