// The process's one clock: a 32-bit millisecond counter and Sleep. Tests replace it with
// TFakeClock, on which sleeping advances time at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class TClock {
 public:
  virtual ~TClock() = default;
  // Milliseconds since some start, wrapping at 2^32.
  virtual uint32_t Milliseconds() = 0;
  virtual void Sleep(uint32_t Ms) = 0;
};

// The monotonic system clock.
class TSystemClock : public TClock {
 public:
  uint32_t Milliseconds() override;
  void Sleep(uint32_t Ms) override;
};

// Time that only moves when told to or when somebody sleeps; every sleep is recorded.
class TFakeClock : public TClock {
 public:
  explicit TFakeClock(uint32_t Start = 0) : fNow(Start) {}
  uint32_t Milliseconds() override { return fNow.load(); }
  void Sleep(uint32_t Ms) override;
  void Advance(uint32_t Ms) { fNow.fetch_add(Ms); }
  std::vector<uint32_t> Sleeps() const;
  uint64_t TotalSlept() const;
  void ClearSleeps();

 private:
  std::atomic<uint32_t> fNow;
  mutable std::mutex fLock;
  std::vector<uint32_t> fSleeps;
};

// The clock in use; the system clock unless a test installed another.
TClock& Clock();
// Installs Replacement (nullptr: the system clock again). The caller keeps it alive while it is
// installed.
void SetClock(TClock* Replacement);

// Installs a clock for the life of a scope.
class TScopedClock {
 public:
  explicit TScopedClock(TClock& C) { SetClock(&C); }
  ~TScopedClock() { SetClock(nullptr); }
  TScopedClock(const TScopedClock&) = delete;
  TScopedClock& operator=(const TScopedClock&) = delete;
};

// The platform's names for the clock.
inline uint32_t timeGetTime() {
  return Clock().Milliseconds();
}
inline uint32_t GetTickCount() {
  return Clock().Milliseconds();
}
inline void Sleep(uint32_t Ms) {
  Clock().Sleep(Ms);
}
