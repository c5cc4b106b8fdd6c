// The transfer engine with its real timers and thread: a 1,441,792-byte firmware uploaded to the
// emulated device and read back as a backup, once with an instant flash and instant replies and
// once with the datasheet's typical flash timing and the bridge's USB reply latency.
//
// The floor of a job is what its waits allow: the first monitoring tick (250 ms) starts the job,
// the device steps then take at least the sleeps they ask for (the readiness and reply waits of
// the device operations, and the 2 ms tick where a step is shorter), and the window closes at the
// next monitoring tick. Target: wall time at most 1.10 x the floor, and the main thread never
// held up by the device while the job runs (max_stall_ms, the longest delay of a 5 ms timer on
// the main thread, stays a few milliseconds).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/QuarnTool_ProgressForm.h"
#include "bench/support/BenchSupport.h"
#include "device/D2xxBackend.h"
#include "device/EmulatedDevice.h"
#include "device/QuarnAPI.h"
#include "platform/Clock.h"
#include "platform/qt/QtEventLoop.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int32_t kFirmwareSize = FLASH_FIRMWARE1_SIZE;
constexpr double kTickMs = 250;

// While the job's device steps run: only then does the counting clock add up the sleeps asked for.
bool JobStepsRun() {
  const TProcessStatus status = ProgressForm->ProcessStatus();
  return status == psEraseSector || status == psTransfering || status == psVerifing;
}

// One job's figures, in milliseconds.
struct TJobFigures {
  double Wall = 0, Floor = 0, MainCpu = 0, MaxStall = 0;
};

// Runs Job on the main thread while a 5 ms timer there measures how late it gets.
template <class F>
TJobFigures Measure(TCountingClock& Clock, F Job, bool& Ok) {
  constexpr int ProbeMs = 5;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(ProbeMs);
  QElapsedTimer sinceLast;
  double maxGap = 0;
  // Only while the window is shown: the job's preparation and ending are not the device's.
  bool shown = false;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const bool nowShown = ProgressForm->isVisible();
    if (shown && nowShown) maxGap = std::max(maxGap, sinceLast.nsecsElapsed() / 1e6);
    shown = nowShown;
    sinceLast.restart();
  });
  Clock.TakeAsked();
  const double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
  sinceLast.start();
  probe.start();
  Ok = Job();
  probe.stop();
  TJobFigures f;
  f.Wall = (Seconds(CLOCK_MONOTONIC) - wall0) * 1000;
  f.MainCpu = (Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) * 1000;
  // The steps begin at the first tick; the window closes at the first tick after the last one.
  f.Floor = std::ceil((kTickMs + Clock.TakeAsked()) / kTickMs) * kTickMs;
  f.MaxStall = maxGap - ProbeMs;
  return f;
}

void Report(benchmark::State& State, const char* Name, const TJobFigures& F) {
  const std::string n(Name);
  State.counters[n + "_wall_ms"] = F.Wall;
  State.counters[n + "_floor_ms"] = F.Floor;
  State.counters[n + "_wall_per_floor"] = F.Wall / F.Floor;
  State.counters[n + "_main_cpu_ms"] = F.MainCpu;
  State.counters[n + "_max_stall_ms"] = F.MaxStall;
}

void BM_FirmwareUploadAndBackup(benchmark::State& State, bool Timed) {
  TEmulatedDevice device;
  if (Timed) {
    device.SetFlashTiming(TFlashTiming::Typical());
    device.SetReplyLatency(true);
  }
  TScopedD2xxBackend backendScope(device);
  TCountingClock clock(JobStepsRun);
  TScopedClock clockScope(clock);
  std::string err;
  if (!Quarn_Open(err)) {
    State.SkipWithError(("open failed: " + err).c_str());
    return;
  }
  std::vector<uint8_t> firmware(kFirmwareSize);
  for (int32_t i = 0; i < kFirmwareSize; ++i)
    firmware[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  const TTempDir folder;
  const std::string backup = folder.Path() + "5v14.bin";

  TJobFigures upload, download;
  for (auto _ : State) {
    Target = tdFirmware1;
    bool uploaded = false, saved = false;
    upload = Measure(
        clock, [&] { return ProgressForm->Upload(firmware.data(), kFirmwareSize); }, uploaded);
    download = Measure(
        clock, [&] { return ProgressForm->Download(backup); }, saved);
    std::error_code ignored;
    if (!uploaded || !saved ||
        std::filesystem::file_size(backup, ignored) != static_cast<uintmax_t>(kFirmwareSize)) {
      State.SkipWithError("transfer failed");
      break;
    }
  }
  Quarn_Close();
  Report(State, "upload", upload);
  Report(State, "backup", download);
}

BENCHMARK_CAPTURE(BM_FirmwareUploadAndBackup, InstantFlash, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_FirmwareUploadAndBackup, TypicalTiming, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TQtEventLoopBridge bridge;
  ProgressForm = new TProgressForm;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete ProgressForm;
  ProgressForm = nullptr;
  return 0;
}
