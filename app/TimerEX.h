// A timer whose ticks run on a thread of its own at a fixed rhythm. TTimer2 is the working
// timer; TTimerBase holds its properties and switching; TTimerThread runs the tick loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// Thread priorities, mapped onto nice values relative to the creating thread. Raising the
// priority needs the right to do so; without it the thread keeps the normal priority.
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TTimerBase;

// The tick event: Sender is the timer, LagCount the milliseconds from the scheduled start of
// the previous tick to its end (0 for the first tick after the loop starts).
using TTimerEvent = std::function<void(void* Sender, int LagCount)>;

class TTimerThread {
 public:
  // Starts the thread at once with Priority; it runs Owner's tick loop until told to end.
  TTimerThread(TTimerBase& Owner, TThreadPriority Priority);
  ~TTimerThread();
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  void Terminate() { fTerminated.store(true, std::memory_order_release); }
  bool Terminated() const { return fTerminated.load(std::memory_order_acquire); }
  // Waits until the thread has ended. On the main thread it serves the main-thread calls that
  // the thread waits on meanwhile, so a synchronised tick cannot lock it up.
  void WaitFor();
  // Runs Method on the main thread and returns when it has run.
  void Synchronize(const std::function<void()>& Method);

 private:
  void Execute();

  TTimerBase& FOwner;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
  std::thread fThread;
};

class TTimerBase {
 public:
  virtual ~TTimerBase();
  TTimerBase(const TTimerBase&) = delete;
  TTimerBase& operator=(const TTimerBase&) = delete;

  bool Enabled() const { return FEnabled; }
  // Switching on creates and starts a thread (its first tick comes at once); switching off
  // tells it to end and waits for it, so a handler call under way finishes first. Main
  // thread only, and never from a handler that runs on the timer thread.
  virtual void SetEnabled(bool Value);
  // Reaches the next thread created, not a running one.
  TThreadPriority Priority() const { return FPriority; }
  void SetPriority(TThreadPriority Value) { FPriority = Value; }
  // True: the handler runs on the main thread while the timer thread waits. Read at each tick.
  bool UseSynchronize() const { return FUseSynchronize.load(); }
  void SetUseSynchronize(bool Value) { FUseSynchronize.store(Value); }
  int FrameRate() const { return GetFrameRate(); }
  int Interval() const { return FInterval.load(); }
  // Milliseconds; 0 is stored as 1, a negative value gives back-to-back ticks.
  virtual void SetInterval(int Value);
  TTimerThread* Thread() const { return FThread.get(); }
  // Assign while the timer is off.
  const TTimerEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TTimerEvent Value) { FOnTimer = std::move(Value); }

  // Calls the handler with the last lap time, unless the timer is off.
  virtual void DoTimer();
  // The tick loop, run by the timer thread until it is told to end; nothing here.
  virtual void TimerProc(TTimerThread& Thread);
  virtual int GetFrameRate() const { return 0; }

 protected:
  // Only descendants with a tick loop are made: the base's loop does nothing.
  TTimerBase() = default;

  std::atomic<bool> FSuspended{false};
  std::unique_ptr<TTimerThread> FThread;
  TThreadPriority FPriority = tpNormal;
  bool FEnabled = false;
  std::atomic<int32_t> FInterval{1000};
  TTimerEvent FOnTimer;
  std::atomic<bool> FUseSynchronize{true};
  std::atomic<int32_t> FLapTime{0};
};

class TTimer2 : public TTimerBase {
 public:
  TTimer2() = default;
  // Ends the thread while the loop below still exists.
  ~TTimer2() override;
  // Ticks at a fixed rhythm: each scheduled start is the previous one plus Interval; a tick
  // that overruns is followed at once by the next, and the rhythm starts afresh from there.
  void TimerProc(TTimerThread& Thread) override;
};
