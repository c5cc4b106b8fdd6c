// Reading a 4000 x 3000 run-length encoded 32-bit TGA: through the image loader, through TTarga
// alone, and through stb_image's TGA reader, on the same bytes in one run.
#include <benchmark/benchmark.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/RiloImage.h"
#include "image/TargaImage.h"
#include "platform/Endian.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Flat areas, smooth gradients and noise, as in a logo over a photograph.
uint32_t PixelAt(int X, int Y) {
  // Tiles of 400 x 300 cycle through three kinds by (X / 400 + Y / 300) % 3: a flat colour, a
  // gradient, and hashed noise whose top bit is forced on. For example, tile (0, 0) is flat and
  // tile (1, 0) is a gradient.
  if ((X / 400 + Y / 300) % 3 == 0) return 0xFF204080u;
  if ((X / 400 + Y / 300) % 3 == 1)
    return 0xFF000000u | ((X * 255 / kWidth) << 16) | ((Y * 255 / kHeight) << 8) | (X / 50 % 256);
  const uint32_t h = static_cast<uint32_t>(X) * 73856093u ^ static_cast<uint32_t>(Y) * 19349663u;
  return (h * 2654435761u) | 0x80000000u;
}

void AppendPixel(std::vector<uint8_t>& Out, uint32_t P) {
  Out.resize(Out.size() + 4);
  PutLE32(Out.data() + Out.size() - 4, P);
}

// The TGA: image type 10, 32 bits, rows bottom-up, runs where neighbours are equal.
std::vector<uint8_t> MakeTga() {
  // The 18-byte header: type 10 is run-length true colour, width and height go little-endian at 12
  // and 14, and descriptor 8 gives 8 alpha bits with the top-down bit clear, so the rows are
  // written from kHeight - 1 down.
  std::vector<uint8_t> out(18, 0);
  out[2] = 10;
  PutLE16(&out[12], kWidth);
  PutLE16(&out[14], kHeight);
  out[16] = 32;
  out[17] = 8;
  for (int y = kHeight - 1; y >= 0; --y) {
    int x = 0;
    while (x < kWidth) {
      int n = 1;
      const uint32_t p = PixelAt(x, y);
      // A run packet covers at most 128 equal pixels: five equal ones give the header 0x84
      // followed by the pixel once.
      while (x + n < kWidth && n < 128 && PixelAt(x + n, y) == p)
        ++n;
      if (n > 1) {
        out.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
        AppendPixel(out, p);
      } else {
        // A raw packet grows while each pixel differs from the one before it, and stops ahead of
        // an equal pair so that the pair can start a run.
        while (x + n < kWidth && n < 128 && PixelAt(x + n, y) != PixelAt(x + n - 1, y))
          ++n;
        out.push_back(static_cast<uint8_t>(n - 1));
        for (int i = 0; i < n; ++i)
          AppendPixel(out, PixelAt(x + i, y));
      }
      x += n;
    }
  }
  return out;
}

const std::vector<uint8_t>& Tga() {
  // Built once on first use, before any timed loop, and shared by all three readers.
  static const std::vector<uint8_t> tga = MakeTga();
  return tga;
}

void ImageLoader(benchmark::State& State) {
  const std::vector<uint8_t>& tga = Tga();
  TRiloImage image(true);
  for (auto _ : State) {
    if (!image.Load(tga.data(), static_cast<int32_t>(tga.size()))) State.SkipWithError("no load");
    benchmark::DoNotOptimize(image.PDIB32());
  }
  // Throughput counts the decoded 32-bit pixels, 48,000,000 bytes an iteration, not the file's
  // size.
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 4);
}

void TargaClass(benchmark::State& State) {
  const std::vector<uint8_t>& tga = Tga();
  TMemoryStream ms;
  ms.WriteBuffer(tga.data(), static_cast<int32_t>(tga.size()));
  for (auto _ : State) {
    // Rewound so that each new TTarga reads from the header.
    ms.SetPosition(0);
    TTarga targa;
    targa.LoadFromStream(ms);
    benchmark::DoNotOptimize(targa.Bitmap()->ScanLine(0));
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 4);
}

void StbImage(benchmark::State& State) {
  const std::vector<uint8_t>& tga = Tga();
  for (auto _ : State) {
    int w = 0, h = 0, comp = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(tga.data(), static_cast<int>(tga.size()), &w, &h, &comp, 4);
    if (!pixels) State.SkipWithError("stb_image did not load");
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 4);
}

BENCHMARK(ImageLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(TargaClass)->Unit(benchmark::kMillisecond);
BENCHMARK(StbImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
