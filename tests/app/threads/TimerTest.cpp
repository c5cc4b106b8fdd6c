// The thread timer: its rhythm and lag with the fake clock, and switching, synchronised ticks
// and exceptions with real threads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/TimerEX.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/SysUtils.h"

namespace {

using namespace std::chrono_literals;

// Records every tick. Tick number i (from 0) spends Work[i] milliseconds of fake time (the
// last entry for later ones), or throws when Throw[i] says so. After Ticks ticks the handler
// parks until released, so that the test can stop the timer without the loop running on.
class TTickLog {
 public:
  struct TTick {
    // timeGetTime() at the start of the tick, which reads the fake clock while one is installed.
    uint32_t Start;
    int LagCount;
    bool OnMainThread;
  };

  TTickLog(TFakeClock* Clock, size_t Ticks, std::vector<uint32_t> Work)
      : fClock(Clock), fTicks(Ticks), fWork(std::move(Work)) {}

  std::function<void(size_t)> BeforeWork;

  // Each call logs a tick under fLock and then drops the lock before BeforeWork and the clock's
  // Advance. This lets Log() be read during the work, and a BeforeWork that throws leaves the
  // mutex free. The call after the last logged tick logs nothing and waits for Release.
  // Work[min(i, size - 1)] means Work {30, 250, 30} gives 30 to every tick from index 2 on; an
  // empty Work spends no time.
  TTimerEvent Handler() {
    return [this](void*, int LagCount) {
      std::unique_lock<std::mutex> lock(fLock);
      if (fLog.size() == fTicks) {
        fParked = true;
        fChanged.notify_all();
        fChanged.wait(lock, [this] { return fReleased; });
        return;
      }
      const size_t index = fLog.size();
      fLog.push_back({timeGetTime(), LagCount, TDispatcher::IsMainThread()});
      fChanged.notify_all();
      lock.unlock();
      if (BeforeWork) BeforeWork(index);
      if (fClock) fClock->Advance(fWork.empty() ? 0 : fWork[std::min(index, fWork.size() - 1)]);
    };
  }

  // Waits (pumping the main thread's calls) until the handler has parked.
  void WaitParked() {
    // Pumping the main thread's pending calls lets synchronised ticks run while it waits.
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(fLock);
        if (fParked) return;
      }
      TDispatcher::ProcessPending(1);
    }
  }
  // Lets a parked handler return; the timer must be told to end first.
  void Release() {
    std::lock_guard<std::mutex> lock(fLock);
    fReleased = true;
    fChanged.notify_all();
  }
  // Runs Timer with Interval, its ticks on the timer thread, until the handler parks; then
  // stops it. Returns the fake clock's pauses up to the parked tick (the loop pauses once more
  // after it).
  std::vector<uint32_t> Run(TTimerBase& Timer, int Interval) {
    // With synchronisation off the ticks run on the timer thread, so the wait needs no pumping to
    // progress.
    Timer.SetInterval(Interval);
    Timer.SetUseSynchronize(false);
    Timer.SetOnTimer(Handler());
    Timer.SetEnabled(true);
    WaitParked();
    // Read while the handler is parked, so the pause the loop takes after the parked tick is not
    // included.
    const std::vector<uint32_t> sleeps = fClock->Sleeps();
    // Terminate comes before Release, so the handler returning sees a thread that is ending and
    // does not start another round.
    Timer.Thread()->Terminate();
    Release();
    Timer.SetEnabled(false);
    return sleeps;
  }

  std::vector<TTick> Log() {
    std::lock_guard<std::mutex> lock(fLock);
    return fLog;
  }

 private:
  TFakeClock* fClock;
  size_t fTicks;
  std::vector<uint32_t> fWork;
  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<TTick> fLog;
  bool fParked = false, fReleased = false;
};

class TimerTest : public ::testing::Test {
 protected:
  // Marks the test thread as the main thread for IsMainThread and ProcessPending. Reports are
  // collected under a lock because they can come from the timer thread.
  void SetUp() override {
    TDispatcher::SetMainThread();
    Application::SetReporter([this](const std::string& Message) {
      std::lock_guard<std::mutex> lock(fReportsLock);
      fReports.push_back(Message);
    });
  }
  // Clears the reporter so the lambda holding this does not outlive the fixture.
  void TearDown() override { Application::SetReporter(nullptr); }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> lock(fReportsLock);
    return fReports;
  }

 private:
  std::mutex fReportsLock;
  std::vector<std::string> fReports;
};

// With the fake clock: the start of each tick relative to the first, and its LagCount.
struct TRhythmCase {
  const char* Name;
  int Interval;
  std::vector<uint32_t> Work;
  // Start times relative to the first tick, the LagCount of each tick, and the pauses the fake
  // clock saw before the handler parked.
  std::vector<uint32_t> Starts;
  std::vector<int> Lags;
  std::vector<uint32_t> Sleeps;
};

void PrintTo(const TRhythmCase& Case, std::ostream* Os) {
  *Os << Case.Name;
}

class TimerRhythmTest : public TimerTest, public ::testing::WithParamInterface<TRhythmCase> {};

TEST_P(TimerRhythmTest, TicksKeepTheirRhythmAndReportTheirLag) {
  const TRhythmCase& c = GetParam();
  // Starts just before the counter wraps: differences must not mind.
  TFakeClock clock(0xFFFFFFC0u);
  TScopedClock scoped(clock);
  TTickLog log(&clock, c.Starts.size(), c.Work);
  TTimer2 timer;
  const std::vector<uint32_t> sleeps = log.Run(timer, c.Interval);

  const auto ticks = log.Log();
  ASSERT_EQ(ticks.size(), c.Starts.size());
  for (size_t i = 0; i < ticks.size(); ++i) {
    // The subtraction is unsigned, so it survives the wrap: 0xFFFFFFC0 + 100 is 0x24, and 0x24 -
    // 0xFFFFFFC0 is 100 modulo 2^32.
    EXPECT_EQ(ticks[i].Start - ticks[0].Start, c.Starts[i]) << "tick " << i;
    EXPECT_EQ(ticks[i].LagCount, c.Lags[i]) << "tick " << i;
    EXPECT_FALSE(ticks[i].OnMainThread);
  }
  EXPECT_EQ(sleeps, c.Sleeps);
}

// The lag of each tick equals the previous tick's work. With 100 ms and 30 ms of work the loop
// pauses 70 so starts stay 100 apart. 250 ms of work exceeds the interval, so the next tick
// follows without a pause. In OverrunThenShort the starts are 0, 30 + 70 = 100, 100 + 250 = 350
// and 350 + 30 + 70 = 450. A negative interval runs ticks back to back; zero is treated as 1, with
// pauses of 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimerRhythmTest,
    ::testing::Values(
        TRhythmCase{
            "ShortHandler", 100, {30}, {0, 100, 200, 300}, {0, 30, 30, 30}, {70, 70, 70, 70}},
        TRhythmCase{"Overrun", 100, {250}, {0, 250, 500}, {0, 250, 250}, {}},
        TRhythmCase{"OverrunThenShort",
                    100,
                    {30, 250, 30},
                    {0, 100, 350, 450},
                    {0, 30, 250, 30},
                    {70, 70, 70}},
        TRhythmCase{"NegativeIntervalBackToBack", -5, {10}, {0, 10, 20}, {0, 10, 10}, {}},
        TRhythmCase{"ZeroIntervalIsOne", 0, {0}, {0, 1, 2}, {0, 0, 0}, {1, 1, 1}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TimerTest, AnIntervalChangeTakesEffectWithTheNextPause) {
  TFakeClock clock;
  TScopedClock scoped(clock);
  TTimer2 timer;
  TTickLog log(&clock, 4, {10});
  // The interval changes during tick 1, and the pause after that same tick already uses 50.
  log.BeforeWork = [&](size_t Index) {
    if (Index == 1) timer.SetInterval(50);
  };
  log.Run(timer, 100);
  const auto ticks = log.Log();
  ASSERT_EQ(ticks.size(), 4u);
  EXPECT_EQ(ticks[1].Start - ticks[0].Start, 100u);
  EXPECT_EQ(ticks[2].Start - ticks[1].Start, 50u);
  EXPECT_EQ(ticks[3].Start - ticks[2].Start, 50u);
}

TEST_F(TimerTest, AnExceptionIsReportedAndTheLoopStartsAgain) {
  TFakeClock clock;
  TScopedClock scoped(clock);
  TTickLog log(&clock, 4, {30});
  // Tick 1 spends 30 in BeforeWork and throws before the handler's own Advance. The next tick
  // follows without a pause and with LagCount 0. Tick 2 works 30 and pauses 70, so tick 3 comes
  // 100 later with lag 30.
  log.BeforeWork = [&](size_t Index) {
    if (Index == 1) {
      clock.Advance(30);
      throw EConvertError("tick failed");
    }
  };
  TTimer2 timer;
  log.Run(timer, 100);
  const auto ticks = log.Log();
  ASSERT_EQ(ticks.size(), 4u);
  EXPECT_EQ(ticks[2].Start - ticks[1].Start, 30u) << "the next tick comes at once";
  EXPECT_EQ(ticks[2].LagCount, 0);
  EXPECT_EQ(ticks[3].Start - ticks[2].Start, 100u);
  EXPECT_EQ(ticks[3].LagCount, 30);
  EXPECT_EQ(Reports(), std::vector<std::string>{"tick failed"});
}

TEST_F(TimerTest, AnExceptionOfAnotherKindEndsTheThread) {
  TTimer2 timer;
  std::atomic<int> calls{0};
  timer.SetInterval(1);
  timer.SetUseSynchronize(false);
  timer.SetOnTimer([&](void*, int) {
    ++calls;
    // Unlike the EConvertError above, this exception stops the ticking: with a 1 ms interval, 20
    // ms after the report bring no second call.
    throw std::logic_error("not an Exception");
  });
  timer.SetEnabled(true);
  while (Reports().empty())
    std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  timer.SetEnabled(false);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(Reports(), std::vector<std::string>{"not an Exception"});
}

TEST_F(TimerTest, PropertiesAndATimerNeverSwitchedOn) {
  TTimer2 timer;
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Thread(), nullptr);
  // A new timer is off, has no thread, ticks every 1000 ms on the main thread at normal priority
  // and reports a frame rate of 0.
  EXPECT_EQ(timer.Interval(), 1000);
  EXPECT_TRUE(timer.UseSynchronize());
  EXPECT_EQ(timer.Priority(), tpNormal);
  EXPECT_EQ(timer.FrameRate(), 0);
  // Zero is stored as 1 while a negative interval is kept as given.
  timer.SetInterval(0);
  EXPECT_EQ(timer.Interval(), 1);
  timer.SetInterval(5);
  EXPECT_EQ(timer.Interval(), 5);
  timer.SetInterval(-7);
  EXPECT_EQ(timer.Interval(), -7);
  timer.SetEnabled(false);
  EXPECT_EQ(timer.Thread(), nullptr);
}

TEST_F(TimerTest, SwitchingOnTicksAtOnceAndOffWaitsForTheRunningHandler) {
  TTimer2 timer;
  std::atomic<int> calls{0}, firstLag{-1};
  std::atomic<bool> inHandler{false}, handlerDone{false};
  timer.SetInterval(5);
  timer.SetUseSynchronize(false);
  timer.SetOnTimer([&](void*, int LagCount) {
    // The first tick comes as soon as the timer is switched on, with LagCount 0. calls is
    // incremented before the check, so the third call is the one that sleeps.
    if (calls++ == 0) firstLag = LagCount;
    if (calls == 3) {
      inHandler = true;
      std::this_thread::sleep_for(30ms);
      handlerDone = true;
    }
  });
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  ASSERT_NE(timer.Thread(), nullptr);
  TTimerThread* first = timer.Thread();
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Thread(), first) << "switching on a running timer changes nothing";
  while (!inHandler)
    std::this_thread::sleep_for(1ms);
  // Called while the third handler sleeps; it must block until that call returns and leave no
  // thread behind.
  timer.SetEnabled(false);
  EXPECT_TRUE(handlerDone) << "switching off returned before the handler had finished";
  EXPECT_EQ(timer.Thread(), nullptr);
  EXPECT_EQ(firstLag.load(), 0);
  const int after = calls;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(calls.load(), after);
  EXPECT_EQ(after, 3);
}

TEST_F(TimerTest, SynchronisedTicksRunOnTheMainThreadAndStopWithoutLockingUp) {
  // The tick count is far beyond what the test reaches, so the handler never parks.
  TTickLog log(nullptr, 1000000, {});
  TTimer2 timer;
  timer.SetInterval(1);
  timer.SetOnTimer(log.Handler());
  timer.SetEnabled(true);
  // With synchronisation on, each tick waits for the main thread to run it, so the loop pumps
  // pending calls.
  while (log.Log().size() < 3)
    TDispatcher::ProcessPending(5);
  // The timer thread is now waiting for the main thread, or soon will be: switching off serves
  // that tick without calling the handler.
  const size_t before = log.Log().size();
  timer.SetEnabled(false);
  const auto ticks = log.Log();
  EXPECT_EQ(ticks.size(), before);
  for (const auto& t : ticks)
    EXPECT_TRUE(t.OnMainThread);
  EXPECT_EQ(ticks[0].LagCount, 0);
}

TEST_F(TimerTest, DestroyingARunningTimerEndsItsThreadFirst) {
  // Shared so the count outlives the timer and its thread.
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto timer = std::make_unique<TTimer2>();
  timer->SetInterval(1);
  timer->SetUseSynchronize(false);
  timer->SetOnTimer([calls](void*, int) { ++*calls; });
  timer->SetEnabled(true);
  while (*calls < 2)
    std::this_thread::sleep_for(1ms);
  // Destroying the timer must end its thread, so no call follows.
  timer.reset();
  const int after = *calls;
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(calls->load(), after);
}

TEST_F(TimerTest, EveryNewThreadTakesThePriorityOfTheMoment) {
  // getpriority may legitimately return -1, so errno tells success from failure.
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  TTimer2 timer;
  std::atomic<int> nice{100};
  timer.SetUseSynchronize(false);
  timer.SetOnTimer(
      [&](void*, int) { nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); });
  timer.SetPriority(tpLowest);
  timer.SetEnabled(true);
  while (nice == 100)
    std::this_thread::sleep_for(1ms);
  timer.SetPriority(tpNormal);  // reaches only the next thread
  timer.SetEnabled(false);
  // tpLowest is expected to raise nice by 10, capped at 19.
  EXPECT_EQ(nice.load(), std::min(base + 10, 19));
  nice = 100;
  timer.SetEnabled(true);
  while (nice == 100)
    std::this_thread::sleep_for(1ms);
  timer.SetEnabled(false);
  EXPECT_EQ(nice.load(), base);
}

}  // namespace
