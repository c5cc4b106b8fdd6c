/*
 * Supplies the helpers the benchmarks share: a generated 24-bit test picture, a bare libjpeg
 * decode, whole-file reads, clock readings in seconds, and the counting clock's sleep.
 */
#include "bench/support/BenchSupport.h"

#include <cstdio>
#include <fstream>
#include <iterator>

// libjpeg's header needs the declarations of <cstdio> before it.
#include <jpeglib.h>

void MakePhotoLikePicture(TBitmap& Bmp, int W, int H) {
  Bmp.SetPixelFormat(pf24bit);
  Bmp.SetSize(W, H);
  uint32_t seed = 12345;
  for (int y = 0; y < H; ++y) {
    uint8_t* row = Bmp.ScanLine(y);
    for (int x = 0; x < W; ++x) {
      // A linear congruential step; its top three bits give noise from 0 to 7, which is added to
      // each channel and wrapped by & 0xFF.
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 29);
      row[x * 3 + 0] = static_cast<uint8_t>((x * 255 / W + noise) & 0xFF);
      row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / H + noise) & 0xFF);
      row[x * 3 + 2] = static_cast<uint8_t>(((x + y) / 30 * 7 + noise) & 0xFF);
    }
  }
}

void BareJpeg(const std::vector<uint8_t>& File, std::vector<uint8_t>& Pixels) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, File.data(), File.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  const size_t stride = size_t{d.output_width} * d.output_components;
  Pixels.resize(stride * d.output_height);
  // jpeg_read_scanlines advances output_scanline, which also serves as the index of the
  // destination row.
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = Pixels.data() + stride * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

bool ReadFileBytes(const std::string& FileName, std::vector<uint8_t>& Bytes) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return false;
  Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

double Seconds(clockid_t Clock) {
  timespec now{};
  clock_gettime(Clock, &now);
  // Whole seconds plus scaled nanoseconds: 2 s and 500,000,000 ns give 2.5.
  return now.tv_sec + now.tv_nsec * 1e-9;
}

void TCountingClock::Sleep(uint32_t Ms) {
  // A requested sleep is counted when no predicate was given or when the predicate holds; the real
  // sleep happens either way.
  if (!fCounts || fCounts()) fAsked += Ms;
  fReal.Sleep(Ms);
}
