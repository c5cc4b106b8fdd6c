// Writes then reads through the device loops on the emulated device with the real clock, in two
// settings:
// - instant: 256 KiB, an instant flash and instant replies. The floor is the sleep time the
//   loops ask for: every reply wait sleeps 2 ms at least once, so one status read a page. Once
//   more with the flash kept in files, as the program keeps it, where each program and erase
//   also writes its bytes to the file.
// - typical: 64 KiB with the flash's typical datasheet timing and replies after the 1 ms latency
//   timer, as the program's emulated device runs. Every page program (0.7 ms) is still running
//   at the status read that follows it, so a page costs a busy cycle (reply wait 2 + 2 ms, pause
//   10 ms) and a ready cycle (2 + 2 ms): 18 ms, some 4.6 s for 64 KiB.
// flash_ms is the time the flash itself is busy. The wall time should stay within 1.10 x the
// floor and the CPU time within 10 % of the wall time, which rules out busy waiting.
#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "device/D2xxBackend.h"
#include "device/EmulatedDevice.h"
#include "device/QuarnAPI.h"
#include "platform/Clock.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint32_t kAddr = FLASH_LOGO1_ADDR;

void BM_UploadThenDownload(benchmark::State& State, TFlashTiming Timing, bool Latency, int32_t Size,
                           bool InFiles) {
  TTempDir folder;
  const auto made = InFiles ? std::make_unique<TEmulatedDevice>(folder.Path())
                            : std::make_unique<TEmulatedDevice>();
  TEmulatedDevice& device = *made;
  device.SetFlashTiming(Timing);
  device.SetReplyLatency(Latency);
  TScopedD2xxBackend backendScope(device);
  TCountingClock clock;
  TScopedClock clockScope(clock);
  std::string err;
  if (!Quarn_Open(err)) {
    State.SkipWithError(("open failed: " + err).c_str());
    return;
  }
  Target = tdVersion;  // an area without the access handshake
  std::vector<uint8_t> data(Size), back(Size);
  for (int32_t i = 0; i < Size; ++i)
    data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));

  double wall = 0, cpu = 0, floor = 0;
  for (auto _ : State) {
    State.PauseTiming();
    for (uint32_t at = 0; at < static_cast<uint32_t>(Size); at += EEPROM_EraseSectorSize)
      Quarn_EraseSector(kAddr + at);
    // The last erase is waited out before the clock starts.
    uint8_t first = 0;
    Quarn_DownloadData(kAddr, &first, 1);
    clock.TakeAsked();
    State.ResumeTiming();
    const double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const bool ok =
        Quarn_UploadData(kAddr, data.data(), Size) && Quarn_DownloadData(kAddr, back.data(), Size);
    wall += Seconds(CLOCK_MONOTONIC) - wall0;
    cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    floor += clock.TakeAsked() / 1000.0;
    if (!ok || back != data) {
      State.SkipWithError("transfer failed");
      break;
    }
  }
  Quarn_Close();
  const double n = static_cast<double>(State.iterations());
  const double pages = static_cast<double>(Size) / EEPROM_WritePageSize;
  State.counters["floor_ms"] = floor / n * 1000;
  State.counters["flash_ms"] = pages * Timing.PageProgramUs / 1000.0;
  State.counters["wall_ms"] = wall / n * 1000;
  State.counters["cpu_ms"] = cpu / n * 1000;
  State.counters["wall_per_floor"] = wall / floor;
  State.counters["cpu_per_wall"] = cpu / wall;
}

BENCHMARK_CAPTURE(BM_UploadThenDownload, instant_256KiB, TFlashTiming::Instant(), false, 256 * 1024,
                  false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_UploadThenDownload, instant_256KiB_files, TFlashTiming::Instant(), false,
                  256 * 1024, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_UploadThenDownload, typical_64KiB, TFlashTiming::Typical(), true, 64 * 1024,
                  false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
