// What the benchmarks share: a photo-like test picture, process clocks, and a clock that sleeps
// for real while adding up the sleeps asked for (the floor that a device flow's waits set).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Graphics.h"

// Smooth gradients with a little noise, 24 bits a pixel.
void MakePhotoLikePicture(TBitmap& Bmp, int W, int H);

// Bare libjpeg: the whole picture in File into one buffer of RGB rows.
void BareJpeg(const std::vector<uint8_t>& File, std::vector<uint8_t>& Pixels);
// The whole file FileName; false when it cannot be read.
bool ReadFileBytes(const std::string& FileName, std::vector<uint8_t>& Bytes);

// The reading of Clock (CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID, ...) in seconds.
double Seconds(clockid_t Clock);

// The system clock; Sleep sleeps for real and adds Ms to the sleeps asked for while Counts()
// holds (always when it is not set).
class TCountingClock : public TClock {
 public:
  explicit TCountingClock(std::function<bool()> Counts = nullptr) : fCounts(std::move(Counts)) {}
  uint32_t Milliseconds() override { return fReal.Milliseconds(); }
  void Sleep(uint32_t Ms) override;
  // The milliseconds asked for since the last call, and starts counting afresh.
  uint64_t TakeAsked() { return fAsked.exchange(0); }

 private:
  TSystemClock fReal;
  std::function<bool()> fCounts;
  std::atomic<uint64_t> fAsked{0};
};
