// Writes then reads 256 KiB through the device loops on the emulated device with an instant
// flash and the real clock. The floor is the sleep time the loops ask for (every reply wait
// sleeps 2 ms at least once); the wall time should stay within 1.10 x the floor and the CPU time
// within 10 % of the wall time, which rules out busy waiting.
#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <vector>

#include "device/D2xxBackend.h"
#include "device/EmulatedDevice.h"
#include "device/QuarnAPI.h"
#include "platform/Clock.h"

namespace {

constexpr int32_t kSize = 256 * 1024;
constexpr uint32_t kAddr = FLASH_LOGO1_ADDR;

// Sleeps for real and adds up the time asked for.
class TCountingClock : public TClock {
 public:
  uint32_t Milliseconds() override { return fReal.Milliseconds(); }
  void Sleep(uint32_t Ms) override {
    fAsked += Ms;
    fReal.Sleep(Ms);
  }
  uint64_t Asked() const { return fAsked; }
  void Reset() { fAsked = 0; }

 private:
  TSystemClock fReal;
  std::atomic<uint64_t> fAsked{0};
};

double Seconds(clockid_t Clock) {
  timespec now{};
  clock_gettime(Clock, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

void BM_UploadThenDownload256KiB(benchmark::State& State) {
  TEmulatedDevice device;
  device.SetBusyReads(0);
  TScopedD2xxBackend backendScope(device);
  TCountingClock clock;
  TScopedClock clockScope(clock);
  std::string err;
  if (!Quarn_Open(err)) {
    State.SkipWithError(("open failed: " + err).c_str());
    return;
  }
  Target = tdVersion;  // an area without the access handshake
  std::vector<uint8_t> data(kSize), back(kSize);
  for (int32_t i = 0; i < kSize; ++i)
    data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));

  double wall = 0, cpu = 0, floor = 0;
  for (auto _ : State) {
    State.PauseTiming();
    for (uint32_t sector = 0; sector < kSize / EEPROM_EraseSectorSize; ++sector)
      Quarn_EraseSector(kAddr + sector * EEPROM_EraseSectorSize);
    clock.Reset();
    State.ResumeTiming();
    const double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const bool ok = Quarn_UploadData(kAddr, data.data(), kSize) &&
                    Quarn_DownloadData(kAddr, back.data(), kSize);
    wall += Seconds(CLOCK_MONOTONIC) - wall0;
    cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    floor += clock.Asked() / 1000.0;
    if (!ok || back != data) {
      State.SkipWithError("transfer failed");
      break;
    }
  }
  Quarn_Close();
  const double n = static_cast<double>(State.iterations());
  State.counters["floor_ms"] = floor / n * 1000;
  State.counters["wall_ms"] = wall / n * 1000;
  State.counters["cpu_ms"] = cpu / n * 1000;
  State.counters["wall_per_floor"] = wall / floor;
  State.counters["cpu_per_wall"] = cpu / wall;
}

BENCHMARK(BM_UploadThenDownload256KiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
