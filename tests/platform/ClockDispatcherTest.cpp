/*
 * Checks the fake clock, the main-thread dispatcher and the application's exception reporter. A
 * TScopedClock makes timeGetTime and Sleep use the fake for its lifetime, so sleeping costs no
 * real time. Dispatcher tests first mark the calling thread as main, and that thread then runs
 * queued calls and watched descriptors from ProcessPending.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/SysUtils.h"

namespace {

TEST(FakeClock, SleepAdvancesAtOnceAndIsRecorded) {
  // Starting 16 below the 32-bit limit makes the 50000 ms of sleeps wrap past zero.
  TFakeClock fake(0xFFFFFFF0u);
  TScopedClock use(fake);
  const uint32_t t0 = timeGetTime();
  for (int i = 0; i < 100; ++i)
    Sleep(500);
  EXPECT_EQ(static_cast<uint32_t>(timeGetTime() - t0), 50000u);  // wraps as a 32-bit counter
  EXPECT_EQ(fake.Sleeps().size(), 100u);
  EXPECT_EQ(fake.TotalSlept(), 50000u);
  fake.Advance(5);
  EXPECT_EQ(static_cast<uint32_t>(timeGetTime() - t0), 50005u);
}

TEST(Dispatcher, SynchronizeRunsOnTheMainThreadAndPassesExceptionsBack) {
  TDispatcher::SetMainThread();
  const auto main = std::this_thread::get_id();
  std::atomic<bool> ranOnMain{false}, caught{false};
  std::thread worker([&] {
    TDispatcher::Synchronize([&] { ranOnMain = std::this_thread::get_id() == main; });
    try {
      TDispatcher::Synchronize([] { throw Exception("boom"); });
    } catch (const Exception& e) {
      caught = e.Message() == "boom";
    }
  });
  // The worker waits inside each Synchronize, so the main thread must keep pumping until the
  // second call's exception has come back.
  while (!caught)
    TDispatcher::ProcessPending(10);
  worker.join();
  EXPECT_TRUE(ranOnMain);
  // On the main thread Synchronize runs at once.
  int n = 0;
  TDispatcher::Synchronize([&] { ++n; });
  EXPECT_EQ(n, 1);
}

TEST(Dispatcher, WatchCallsTheHandlerWhenTheDescriptorIsReadable) {
  TDispatcher::SetMainThread();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int calls = 0;
  const int id = TDispatcher::Watch(fds[0], [&] {
    char c;
    if (read(fds[0], &c, 1) == 1) ++calls;
  });
  // With nothing written to the pipe, ProcessPending reports no work after its zero wait.
  EXPECT_FALSE(TDispatcher::ProcessPending(0));
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(TDispatcher::ProcessPending(100));
  EXPECT_EQ(calls, 1);
  TDispatcher::Unwatch(id);
  close(fds[0]);
  close(fds[1]);
}

TEST(Application, HandleExceptionReportsAndGoesOn) {
  std::string seen;
  Application::SetReporter([&](const std::string& m) { seen = m; });
  try {
    throw EConvertError("bad value");
  } catch (...) {
    // Called inside the catch, it reports the exception in flight and returns.
    Application::HandleException(nullptr);
  }
  EXPECT_EQ(seen, "bad value");
  Application::SetReporter(nullptr);
}

}  // namespace
