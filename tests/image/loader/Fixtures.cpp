/*
 * Builds picture files in memory for the loader tests and reads loaded pictures back. BuildBmp and
 * BuildDDS assemble headers from little-endian fields, while BuildPng and BuildGif drive libpng
 * and giflib through callbacks that append to a std::string owned by the builder. LoadBytes hands
 * such a string to TRiloImage::Load, and PixelsOf turns the loaded picture back into one colour
 * per pixel through AssignToBitmap, so a test can build, load and compare without files.
 */
#include "tests/image/loader/Fixtures.h"

#include <gif_lib.h>
#include <png.h>

#include <cstdlib>
#include <cstring>

#include "platform/Graphics.h"
#include "tests/image/ImageTestSupport.h"

// Fields are appended in order, so Masks follow the 40 fixed bytes; a larger InfoSize then
// zero-pads the block to that size, which leaves the masks inside the bigger header.
std::string BuildBmp(const TBmpSpec& Spec) {
  std::string info;
  info += LE32(Spec.InfoSize);
  info += LE32(static_cast<uint32_t>(Spec.Width));
  info += LE32(static_cast<uint32_t>(Spec.Height));
  info += LE16(1);
  info += LE16(Spec.Bits);
  info += LE32(Spec.Compression);
  info += LE32(0);
  info += LE32(2835);
  info += LE32(2835);
  info += LE32(Spec.ClrUsed);
  info += LE32(0);
  for (uint32_t m : Spec.Masks)
    info += LE32(m);
  if (Spec.InfoSize > 40) info.resize(Spec.InfoSize, '\0');
  std::string body(Spec.Palette.begin(), Spec.Palette.end());
  for (const auto& row : Spec.Rows) {
    std::string r(row.begin(), row.end());
    // Rows are padded to a multiple of 4 bytes: a 3-byte row becomes 4 bytes, a 5-byte row 8.
    r.resize((r.size() + 3) / 4 * 4, '\0');
    body += r;
  }
  std::string file = "BM";
  file += LE32(static_cast<uint32_t>(14 + info.size() + body.size()));
  file += LE32(0);
  // The pixel offset skips the 14-byte file header, the info header and the palette.
  file += LE32(static_cast<uint32_t>(14 + info.size() + Spec.Palette.size()));
  return file + info + body;
}

std::string BuildDDS(uint32_t Width, uint32_t Height, uint32_t FourCC, const std::string& Blocks,
                     uint32_t HeaderSize) {
  // Only HeaderSize at offset 0, Height at 8, Width at 12, the FourCC at 80 and the constants set
  // between them are filled; every other byte stays zero. HeaderSize is written as given, so a
  // test can declare a size other than the 124 bytes written.
  std::string h(124, '\0');
  auto set = [&](size_t at, uint32_t v) { h.replace(at, 4, LE32(v)); };
  set(0, HeaderSize);
  set(4, 0x1007);
  set(8, Height);
  set(12, Width);
  set(72, 32);
  set(76, 4);
  set(80, FourCC);
  return "DDS " + h + Blocks;
}

namespace {

void PngWrite(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
void PngFlush(png_structp) {}
// libpng requires an error handler not to return, so any write error ends the test process, and
// BuildPng needs no setjmp.
void PngFail(png_structp, png_const_charp msg) {
  std::fprintf(stderr, "test PNG writer: %s\n", msg);
  std::abort();
}

int GifWrite(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
  return n;
}

// giflib colour maps take a power-of-two size, so count is the smallest power of two, at least 2,
// that holds every colour: 9 bytes (3 colours) give 4 entries, the fourth left black. Empty input
// gives null, meaning no table.
ColorMapObject* MakeMap(const std::vector<uint8_t>& rgb) {
  if (rgb.empty()) return nullptr;
  int count = 2;
  while (count * 3 < static_cast<int>(rgb.size()))
    count *= 2;
  std::vector<GifColorType> colors(count);
  for (size_t i = 0; i * 3 < rgb.size(); ++i)
    colors[i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
  return GifMakeMapObject(count, colors.data());
}

}  // namespace

std::string BuildPng(const TPngSpec& Spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, Spec.Width, Spec.Height, Spec.BitDepth, Spec.ColorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  for (size_t i = 0; i + 2 < Spec.Palette.size(); i += 3)
    pal.push_back({Spec.Palette[i], Spec.Palette[i + 1], Spec.Palette[i + 2]});
  if (!pal.empty()) png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
  png_color_16 trans{};
  // A grey key takes precedence over TransAlpha; with neither, no tRNS chunk is written.
  if (Spec.TransGray >= 0) {
    trans.gray = static_cast<png_uint_16>(Spec.TransGray);
    png_set_tRNS(png, info, nullptr, 1, &trans);
  } else if (!Spec.TransAlpha.empty()) {
    png_set_tRNS(png, info, Spec.TransAlpha.data(), static_cast<int>(Spec.TransAlpha.size()),
                 nullptr);
  }
  if (Spec.Gamma > 0) png_set_gAMA(png, info, Spec.Gamma);
  png_write_info(png, info);
  // Samples split evenly into Height rows: a 1 x 1 RGB image at 16 bits has 6 bytes, so rowBytes
  // is 6.
  const size_t rowBytes = Spec.Samples.size() / Spec.Height;
  for (uint32_t y = 0; y < Spec.Height; ++y)
    png_write_row(png, const_cast<png_bytep>(Spec.Samples.data() + y * rowBytes));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string BuildGif(const TGifSpec& Spec) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GifWrite, &error);
  // Marks the stream as GIF89, which the graphics control extension written below needs.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = MakeMap(Spec.GlobalColors);
  EGifPutScreenDesc(gif, Spec.ScreenWidth, Spec.ScreenHeight, 8, Spec.Background, global);
  // Only frame 0 gets the transparency, local table, interlacing and the spec's pixels; each extra
  // frame has no local table and is filled with index 0.
  for (int frame = 0; frame <= Spec.ExtraFrames; ++frame) {
    if (frame == 0 && Spec.Transparent >= 0) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
      gcb.TransparentColor = Spec.Transparent;
      GifByteType ext[4];
      const size_t n = EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    }
    ColorMapObject* local = frame == 0 ? MakeMap(Spec.LocalColors) : nullptr;
    EGifPutImageDesc(gif, Spec.Left, Spec.Top, Spec.Width, Spec.Height,
                     frame == 0 && Spec.Interlace, local);
    std::vector<GifPixelType> line(Spec.Width);
    // giflib writes the lines in the order given: interlaced frames take the pass order.
    std::vector<int> order;
    if (frame == 0 && Spec.Interlace) {
      // For 10 rows the passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int r = start[p]; r < Spec.Height; r += step[p])
          order.push_back(r);
    } else {
      for (int r = 0; r < Spec.Height; ++r)
        order.push_back(r);
    }
    for (int r : order) {
      for (int x = 0; x < Spec.Width; ++x)
        line[x] = frame == 0 ? Spec.Pixels[r * Spec.Width + x] : 0;
      EGifPutLine(gif, line.data(), Spec.Width);
    }
    GifFreeMapObject(local);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(global);
  return out;
}

bool LoadBytes(TRiloImage& Image, const std::string& Bytes) {
  return Image.Load(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

std::vector<TRiloColor32> PixelsOf(TRiloImage& Image) {
  TBitmap bmp;
  Image.AssignToBitmap(&bmp, false);
  std::vector<TRiloColor32> out;
  for (int y = 0; y < bmp.Height(); ++y) {
    const uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x)
      out.push_back({row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]});
  }
  return out;
}

std::vector<uint8_t> TestPattern(int W, int H) {
  // Red ramps with x and green with y from 0 to 255, so W = 3 gives red 0, 127, 255; a size of 1
  // uses divisor 1.
  std::vector<uint8_t> p(static_cast<size_t>(W) * H * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* d = &p[(static_cast<size_t>(y) * W + x) * 4];
      d[0] = static_cast<uint8_t>(x * 255 / (W > 1 ? W - 1 : 1));
      d[1] = static_cast<uint8_t>(y * 255 / (H > 1 ? H - 1 : 1));
      d[2] = static_cast<uint8_t>((x * 37 + y * 91) & 0xFF);
      d[3] = static_cast<uint8_t>((x * 13 + y * 7) * 5 & 0xFF);
    }
  return p;
}
