// Draws the sample logos of the data folder and writes them as ".bin" logo files through the
// tool's own encoder, so that they load exactly like a logo the tool made itself.
// Usage: quarn_make_sample_logos <output folder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "app/BinaryImageCodec.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace {

// Straight (not premultiplied) colour, every channel 0..1.
struct TRGBA {
  double R, G, B, A;
};

// The colour at the pixel centre (X, Y) of a W x H picture.
using TPainter = TRGBA (*)(double X, double Y, int W, int H);

double Clamp01(double V) {
  return std::clamp(V, 0.0, 1.0);
}

double Mix(double A, double B, double T) {
  return A + (B - A) * T;
}

// A diagonal gradient from deep blue through teal to orange. A clear margin and a soft fade
// make the edges transparent, which shows the logo's per-pixel alpha on the device.
TRGBA Gradient(double X, double Y, int W, int H) {
  constexpr double Margin = 6, Fade = 18;
  const double t = (X / W + Y / H) / 2;
  const double u = Clamp01(t * 2), v = Clamp01(t * 2 - 1);
  const double edge = std::min({X, Y, W - X, H - Y});
  return {Mix(Mix(0.05, 0.0, u), 1.0, v), Mix(Mix(0.15, 0.6, u), 0.55, v),
          Mix(Mix(0.45, 0.6, u), 0.1, v), Clamp01((edge - Margin) / Fade)};
}

// Coverage of a stroke HalfWidth wide at Distance from its middle line, with a one-pixel
// anti-aliased edge.
double Stroke(double Distance, double HalfWidth) {
  return Clamp01(HalfWidth + 0.5 - Distance);
}

// An emblem: an orange ring with a tail (a "Q") over a half-transparent dark disc; clear
// outside.
TRGBA Emblem(double X, double Y, int W, int H) {
  const double cx = W / 2.0, cy = H / 2.0, size = std::min(W, H) / 2.0;
  const double ringMid = size * 0.72, ringHalf = size * 0.1;
  const double r = std::hypot(X - cx, Y - cy);
  // The tail runs along the diagonal from inside the ring to the lower right.
  const double along = std::clamp(((X - cx) + (Y - cy)) / 2, size * 0.3, size * 0.68);
  const double tail = std::hypot(X - cx - along, Y - cy - along);
  const double fg = std::max(Stroke(std::abs(r - ringMid), ringHalf), Stroke(tail, size * 0.09));
  const double disc = 0.5 * Clamp01(ringMid + 0.5 - r);
  const double a = fg + disc * (1 - fg);
  if (a <= 0) return {0, 0, 0, 0};
  const auto over = [&](double Fg, double Bg) { return (Fg * fg + Bg * disc * (1 - fg)) / a; };
  return {over(1.0, 0.05), over(0.55, 0.1), over(0.1, 0.3), a};
}

uint8_t ToByte(double V) {
  return static_cast<uint8_t>(std::lround(Clamp01(V) * 255));
}

void Paint(TBitmap& Bitmap, int W, int H, TPainter Painter) {
  Bitmap.SetPixelFormat(pf32bit);
  Bitmap.SetSize(W, H);
  for (int y = 0; y < H; ++y) {
    uint8_t* p = Bitmap.ScanLine(y);
    for (int x = 0; x < W; ++x, p += 4) {
      const TRGBA c = Painter(x + 0.5, y + 0.5, W, H);
      p[0] = ToByte(c.B);
      p[1] = ToByte(c.G);
      p[2] = ToByte(c.R);
      p[3] = ToByte(c.A);
    }
  }
}

struct TSample {
  const char* FileName;
  int Width, Height;
  TPainter Painter;
};

constexpr TSample Samples[] = {
    {"SampleLogo1.bin", 320, 160, Gradient},
    {"SampleLogo2.bin", 192, 192, Emblem},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + '/';
  auto record = std::make_unique<TBinaryImageData>();
  for (const TSample& sample : Samples) {
    TBitmap bitmap;
    Paint(bitmap, sample.Width, sample.Height, sample.Painter);
    const int32_t size = EncodeBinaryImage(bitmap, 1.0, *record);
    if (size != BinaryImageDataSize(sample.Width, sample.Height)) {
      std::fprintf(stderr, "%s: the encoder refused the picture\n", sample.FileName);
      return 1;
    }
    try {
      TFileStream file(folder + sample.FileName, fmCreate);
      file.WriteBuffer(record.get(), size);
    } catch (const Exception& e) {
      std::fprintf(stderr, "%s\n", e.Message().c_str());
      return 1;
    }
  }
  return 0;
}
