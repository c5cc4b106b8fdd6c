// The logo codec and the preview's blending at the largest logo size, 512 x 512.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/BinaryImageCodec.h"
#include "app/Fnc.h"

namespace {

constexpr int Side = 512;

// Fills every pixel with bytes derived from x and y and truncated to 8 bits, so the fourth byte (x
// + y) takes every value from 0 to 255; for example, pixel (300, 10) gets 44, 10, 38 and 54.
std::unique_ptr<TBitmap> Picture() {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf32bit);
  bmp->SetSize(Side, Side);
  for (int y = 0; y < Side; ++y) {
    uint8_t* row = bmp->ScanLine(y);
    for (int x = 0; x < Side; ++x) {
      row[x * 4 + 0] = static_cast<uint8_t>(x);
      row[x * 4 + 1] = static_cast<uint8_t>(y);
      row[x * 4 + 2] = static_cast<uint8_t>(x ^ y);
      row[x * 4 + 3] = static_cast<uint8_t>(x + y);
    }
  }
  return bmp;
}

void BM_EncodeLogo512(benchmark::State& State) {
  const auto src = Picture();
  // One record is allocated up front and reused by each iteration, so only encoding is timed.
  const auto record = std::make_unique<TBinaryImageData>();
  for (auto _ : State) {
    benchmark::DoNotOptimize(EncodeBinaryImage(*src, 0.75, *record));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EncodeLogo512)->Unit(benchmark::kMillisecond);

void BM_DecodeLogo512(benchmark::State& State) {
  const auto record = std::make_unique<TBinaryImageData>();
  const int32_t size = EncodeBinaryImage(*Picture(), 0.75, *record);
  // The encoded size is the byte count that decoding reads from the start of the record.
  const auto* bytes = reinterpret_cast<const uint8_t*>(record.get());
  TBitmap out;
  for (auto _ : State) {
    benchmark::DoNotOptimize(DecodeBinaryImage(bytes, size, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DecodeLogo512)->Unit(benchmark::kMillisecond);

void BM_ColorLerp512(benchmark::State& State) {
  const auto src = Picture();
  std::vector<TColor> preview(Side * Side);
  for (auto _ : State) {
    for (int y = 0; y < Side; ++y) {
      const auto* row = reinterpret_cast<const TColor*>(src->ScanLine(y));
      // Rows alternate in bands of eight: rows 0–7 are white and rows 8–15 are grey.
      const TColor background = ((y / 8) & 1) ? 0xFFCCCCCC : 0xFFFFFFFF;
      for (int x = 0; x < Side; ++x) {
        // The top byte scales to 0..1, so 255 gives 1.0 and 0 gives 0. The colour itself is made
        // opaque before blending.
        const float alpha = static_cast<float>((row[x] >> 24) * (1.0 / 255));
        preview[y * Side + x] = ColorLerp(background, row[x] | 0xFF000000, alpha);
      }
    }
    benchmark::DoNotOptimize(preview.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ColorLerp512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
