#include "app/TimerEX.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/SysUtils.h"

namespace {

// Gives the calling thread the nice value that Priority stands for; a refusal (raising needs
// the right to) leaves it as it is.
void ApplyPriority(TThreadPriority Priority) {
  static constexpr int NiceOffset[] = {19, 10, 5, 0, -5, -10, -20};
  const int offset = NiceOffset[Priority];
  if (offset == 0) return;
  const id_t self = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, self);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, self, std::clamp(current + offset, -20, 19));
}

}  // namespace

TTimerThread::TTimerThread(TTimerBase& Owner, TThreadPriority Priority) : FOwner(Owner) {
  fThread = std::thread([this, Priority] {
    ApplyPriority(Priority);
    Execute();
  });
}

TTimerThread::~TTimerThread() {
  Terminate();
  WaitFor();
}

void TTimerThread::Execute() {
  while (!Terminated()) {
    try {
      FOwner.TimerProc(*this);
    } catch (const Exception&) {
      // The tick loop starts again: the next tick comes at once.
      Application::HandleException(&FOwner);
    } catch (...) {
      Application::HandleException(&FOwner);
      break;  // anything else ends the thread
    }
  }
  fFinished.store(true, std::memory_order_release);
}

void TTimerThread::WaitFor() {
  if (TDispatcher::IsMainThread())
    while (!fFinished.load(std::memory_order_acquire))
      TDispatcher::ProcessPending(1);
  if (fThread.joinable()) fThread.join();
}

void TTimerThread::Synchronize(const std::function<void()>& Method) {
  TDispatcher::Synchronize(Method);
}

TTimerBase::~TTimerBase() {
  SetEnabled(false);
}

void TTimerBase::SetEnabled(bool Value) {
  FEnabled = Value;
  // From here a tick that begins calls no handler while the timer is off.
  FSuspended.store(!Value);
  if (Value) {
    if (!FThread) FThread = std::make_unique<TTimerThread>(*this, FPriority);
  } else if (FThread) {
    FThread->Terminate();
    FThread->WaitFor();
    FThread.reset();
  }
}

void TTimerBase::SetInterval(int Value) {
  FInterval.store(Value == 0 ? 1 : Value);
}

void TTimerBase::DoTimer() {
  if (!FSuspended.load() && FOnTimer) FOnTimer(this, FLapTime.load());
}

void TTimerBase::TimerProc(TTimerThread& /*Thread*/) {}

TTimer2::~TTimer2() {
  SetEnabled(false);
}

void TTimer2::TimerProc(TTimerThread& Thread) {
  // Differences of the wrapping 32-bit counter are taken in 32-bit signed arithmetic.
  uint32_t scheduledStart = timeGetTime();
  FLapTime.store(0);
  while (!Thread.Terminated()) {
    if (FUseSynchronize.load())
      Thread.Synchronize([this] { DoTimer(); });
    else
      DoTimer();
    const uint32_t end = timeGetTime();
    const int32_t lap = static_cast<int32_t>(end - scheduledStart);
    FLapTime.store(lap);
    const int32_t pause =
        static_cast<int32_t>(static_cast<uint32_t>(FInterval.load()) - static_cast<uint32_t>(lap));
    if (pause >= 1) {
      Sleep(static_cast<uint32_t>(pause));
      scheduledStart = end + static_cast<uint32_t>(pause);
    } else {
      scheduledStart = end;
    }
  }
}
