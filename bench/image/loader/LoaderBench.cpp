// Loads a 4000 x 3000 JPEG and PNG through TRiloImage::Load and AssignToBitmap and decodes the same
// files with the bare libraries into a buffer; reports the time ratio (target: at most 1.3) and
// the peak memory of a load against the picture's 32-bit size (target: at most 4 x).
// Two cases: a first load (a new loader, bitmap and buffer each time, so every page of them is
// touched for the first time) and a repeated load (the program keeps one loader, whose pixel
// buffer is reused, and the bitmap and the bare decode's buffer are reused too).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "image/JpegImage.h"
#include "image/PngImage.h"
#include "image/RiloImage.h"
#include "platform/Graphics.h"

#include <png.h>

namespace {

constexpr int W = 4000, H = 3000;

std::vector<uint8_t> Encode(TGraphic& Graphic) {
  TMemoryStream ms;
  Graphic.SaveToStream(ms);
  return {ms.Memory(), ms.Memory() + ms.Size()};
}

// Bare libpng: the whole picture into one buffer of the file's rows.
void BarePng(const std::vector<uint8_t>& File, std::vector<uint8_t>& pixels) {
  struct TReader {
    const std::vector<uint8_t>& Data;
    size_t Pos;
  } reader{File, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, size_t n) {
    auto* r = static_cast<TReader*>(png_get_io_ptr(p));
    std::memcpy(out, r->Data.data() + r->Pos, n);
    r->Pos += n;
  });
  png_read_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  const uint32_t h = png_get_image_height(png, info);
  pixels.resize(stride * h);
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y)
    rows[y] = pixels.data() + stride * y;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
}

void Loader(const std::vector<uint8_t>& File, TRiloImage& Image, TBitmap& Bitmap) {
  if (!Image.Load(File.data(), static_cast<int32_t>(File.size()))) std::abort();
  Image.AssignToBitmap(&Bitmap, false);
}

void FreshLoader(const std::vector<uint8_t>& File) {
  TRiloImage image(true);
  TBitmap bitmap;
  Loader(File, image, bitmap);
}

// The fastest of a few runs, in milliseconds.
double TimeOf(const std::function<void()>& Run) {
  double best = 1e30;
  for (int i = 0; i < 7; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    Run();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

long HighWaterKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// How much the peak resident memory of a fresh child process grows while Run runs, in bytes.
long PeakGrowth(const std::function<void()>& Run) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const long before = HighWaterKiB();
    Run();
    const long growth = (HighWaterKiB() - before) * 1024;
    if (write(fds[1], &growth, sizeof growth) != sizeof growth) _exit(1);
    _exit(0);
  }
  long growth = -1;
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  return growth;
}

using TBare = void (*)(const std::vector<uint8_t>&, std::vector<uint8_t>&);

bool Line(const char* Name, const char* Case, double Bare, double Ours) {
  const double ratio = Ours / Bare;
  std::printf("%-4s %-8s bare %7.1f ms  Load+AssignToBitmap %7.1f ms  ratio %.2f  %s\n", Name, Case,
              Bare, Ours, ratio, ratio <= 1.3 ? "within target" : "over target");
  return ratio <= 1.3;
}

bool Report(const char* Name, const std::vector<uint8_t>& File, TBare Bare) {
  std::printf("%s file of %.1f KB\n", Name, File.size() / 1024.0);
  const double bareFirst = TimeOf([&] {
    std::vector<uint8_t> pixels;
    Bare(File, pixels);
  });
  const double oursFirst = TimeOf([&] { FreshLoader(File); });
  std::vector<uint8_t> pixels;
  TRiloImage image(true);
  TBitmap bitmap;
  const double bareAgain = TimeOf([&] { Bare(File, pixels); });
  const double oursAgain = TimeOf([&] { Loader(File, image, bitmap); });
  bool ok = Line(Name, "first", bareFirst, oursFirst);
  ok = Line(Name, "repeated", bareAgain, oursAgain) && ok;

  const long peak = PeakGrowth([&] { FreshLoader(File); });
  const double memory = peak / (4.0 * W * H);
  std::printf("%-4s peak memory of a first load %.1f MB = %.2f x the picture  %s\n", Name,
              peak / 1048576.0, memory, memory <= 4.0 ? "within target" : "over target");
  return ok && memory <= 4.0;
}

}  // namespace

int main() {
  std::vector<uint8_t> jpeg, png;
  {
    TBitmap picture;
    MakePhotoLikePicture(picture, W, H);
    TJPEGImage j;
    j.Assign(picture);
    jpeg = Encode(j);
    TPngImage p;
    p.Assign(picture);
    png = Encode(p);
  }
  std::printf("%d x %d pictures (32-bit size %.1f MB), fastest of 7 runs\n", W, H,
              4.0 * W * H / 1048576.0);
  const bool jpegOk = Report("JPEG", jpeg, BareJpeg);
  const bool pngOk = Report("PNG", png, BarePng);
  return jpegOk && pngOk ? 0 : 1;
}
