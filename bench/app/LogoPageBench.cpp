// The logo page: the preview's redraw of a full 512 x 512 source bitmap (target: at most 5 ms
// median, so that dragging the alpha slider follows the hand), and a 4000 x 3000 JPEG loaded,
// fitted under each fit type and encoded into the logo record, against the bare libjpeg decode
// of the same file (target: at most 1.5 x).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/BinaryImageCodec.h"
#include "app/QuarnTool_MainForm.h"
#include "app/SkinControls.h"
#include "bench/support/BenchSupport.h"
#include "device/USBdetector.h"
#include "image/JpegImage.h"
#include "platform/Graphics.h"
#include "platform/qt/QtEventLoop.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int W = 4000, H = 3000;

// No USB events: the window is measured alone.
class TSilentUSB : public TUSBEventSource {
 public:
  int Fd() const override { return -1; }
  bool Receive(TUSBDeviceInfo&) override { return false; }
};

std::string gFolder;
std::string gJpeg;
TMain* gMain = nullptr;

// A photo-like picture saved as a JPEG.
void MakeJpeg(const std::string& FileName) {
  TBitmap bmp;
  MakePhotoLikePicture(bmp, W, H);
  TJPEGImage jpeg;
  jpeg.Assign(bmp);
  jpeg.SaveToFile(FileName);
}

void BM_PreviewRedraw512(benchmark::State& State) {
  TBitmap& src = gMain->SrcBitmap();
  src.SetPixelFormat(pf32bit);
  src.SetSize(512, 512);
  for (int y = 0; y < 512; ++y) {
    uint8_t* row = src.ScanLine(y);
    for (int x = 0; x < 512; ++x) {
      row[x * 4 + 0] = static_cast<uint8_t>(x);
      row[x * 4 + 1] = static_cast<uint8_t>(y);
      row[x * 4 + 2] = static_cast<uint8_t>(x ^ y);
      row[x * 4 + 3] = static_cast<uint8_t>(x + y);
    }
  }
  gMain->GlobalAlphaEditBox->SetValue(200);
  for (auto _ : State) {
    gMain->ScreenImageUpdate();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PreviewRedraw512)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// Arg: the fit type (0 the top-left part, 1 keeping the ratio, 2 stretched to 512 x 512).
void BM_LoadFitEncodeJpeg(benchmark::State& State) {
  gMain->LoadImage(gJpeg);
  gMain->FitTypeGroupBox->SetItemIndex(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    gMain->LoadImage(gJpeg);
    benchmark::DoNotOptimize(EncodeBinaryImage(gMain->SrcBitmap(), 1.0, fBinImgData));
    benchmark::ClobberMemory();
  }
  if (gMain->SrcBitmap().Empty()) State.SkipWithError("the picture did not load");
}
BENCHMARK(BM_LoadFitEncodeJpeg)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Bare libjpeg: the file read and decoded into one RGB buffer.
void BM_BareJpegDecode(benchmark::State& State) {
  std::vector<uint8_t> file, pixels;
  for (auto _ : State) {
    if (!ReadFileBytes(gJpeg, file)) {
      State.SkipWithError("cannot read the picture");
      return;
    }
    BareJpeg(file, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_BareJpegDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TQtEventLoopBridge bridge;
  const TTempDir folder;
  gFolder = folder.Path();
  gJpeg = gFolder + "picture.jpg";
  MakeJpeg(gJpeg);
  gMain = new TMain(std::make_unique<TSilentUSB>(), gFolder);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  delete gMain;
  return 0;
}
