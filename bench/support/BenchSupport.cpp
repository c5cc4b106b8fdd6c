#include "bench/support/BenchSupport.h"

void MakePhotoLikePicture(TBitmap& Bmp, int W, int H) {
  Bmp.SetPixelFormat(pf24bit);
  Bmp.SetSize(W, H);
  uint32_t seed = 12345;
  for (int y = 0; y < H; ++y) {
    uint8_t* row = Bmp.ScanLine(y);
    for (int x = 0; x < W; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 29);
      row[x * 3 + 0] = static_cast<uint8_t>((x * 255 / W + noise) & 0xFF);
      row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / H + noise) & 0xFF);
      row[x * 3 + 2] = static_cast<uint8_t>(((x + y) / 30 * 7 + noise) & 0xFF);
    }
  }
}

double Seconds(clockid_t Clock) {
  timespec now{};
  clock_gettime(Clock, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

void TCountingClock::Sleep(uint32_t Ms) {
  if (!fCounts || fCounts()) fAsked += Ms;
  fReal.Sleep(Ms);
}
