#include "platform/Clock.h"

#include <sys/prctl.h>

#include <chrono>
#include <numeric>
#include <thread>

namespace {
TSystemClock g_SystemClock;
std::atomic<TClock*> g_Clock{&g_SystemClock};
}  // namespace

uint32_t TSystemClock::Milliseconds() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TSystemClock::Sleep(uint32_t Ms) {
  // The device waits are many short sleeps; the kernel's default 50 us slack on each would add up.
  thread_local const bool tightSlack = prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
  (void)tightSlack;
  if (Ms == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

void TFakeClock::Sleep(uint32_t Ms) {
  {
    std::lock_guard<std::mutex> lock(fLock);
    fSleeps.push_back(Ms);
  }
  fNow.fetch_add(Ms);
  // Let other threads run, as a real sleep would, without spending real time.
  std::this_thread::yield();
}

std::vector<uint32_t> TFakeClock::Sleeps() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fSleeps;
}

uint64_t TFakeClock::TotalSlept() const {
  std::lock_guard<std::mutex> lock(fLock);
  return std::accumulate(fSleeps.begin(), fSleeps.end(), uint64_t{0});
}

void TFakeClock::ClearSleeps() {
  std::lock_guard<std::mutex> lock(fLock);
  fSleeps.clear();
}

TClock& Clock() {
  return *g_Clock.load(std::memory_order_acquire);
}

void SetClock(TClock* Replacement) {
  g_Clock.store(Replacement ? Replacement : &g_SystemClock, std::memory_order_release);
}
