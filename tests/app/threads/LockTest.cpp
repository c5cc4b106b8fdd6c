// The recursive lock across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/RiloClasses.h"

namespace {

using namespace std::chrono_literals;

// Tries the lock from a new thread and joins it, so the result tells whether a thread other than
// the holder could take it. A successful try is undone at once, leaving the count as it was.
bool TryLockElsewhere(TRiloLockableObject& Lock) {
  bool got = false;
  std::thread([&] {
    got = Lock.TryLock();
    if (got) Lock.UnLock();
  }).join();
  return got;
}

TEST(TRiloLockableObject, IsRecursiveAndFreeOnlyAfterTheLastUnLock) {
  TRiloLockableObject lock;
  EXPECT_FALSE(lock.Locked());
  lock.Lock();
  lock.Lock();
  // Lock, Lock and a successful TryLock make three holds, so two UnLocks still leave the lock held
  // and only the third frees it.
  EXPECT_TRUE(lock.TryLock()) << "the holder takes it again without waiting";
  EXPECT_TRUE(lock.Locked());
  EXPECT_FALSE(TryLockElsewhere(lock));
  lock.UnLock();
  lock.UnLock();
  EXPECT_FALSE(TryLockElsewhere(lock));
  EXPECT_TRUE(lock.Locked());
  lock.UnLock();
  EXPECT_FALSE(lock.Locked());
  // After the last UnLock another thread can take it, and its own UnLock frees it again.
  EXPECT_TRUE(TryLockElsewhere(lock));
  EXPECT_FALSE(lock.Locked());
}

TEST(TRiloLockableObject, LockedReadsTrueWhileAnotherThreadHoldsIt) {
  TRiloLockableObject lock;
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    lock.Lock();
    held = true;
    while (!release)
      std::this_thread::sleep_for(1ms);
    lock.UnLock();
  });
  while (!held)
    std::this_thread::sleep_for(1ms);
  // Locked reports a hold by any thread, not only by the caller.
  EXPECT_TRUE(lock.Locked());
  EXPECT_FALSE(lock.TryLock());
  // Release is set before Lock, so the holder ends its loop and unlocks, and Lock then succeeds.
  release = true;
  lock.Lock();  // waits for the holder
  EXPECT_TRUE(lock.Locked());
  lock.UnLock();
  holder.join();
  EXPECT_FALSE(lock.Locked());
}

TEST(TRiloLockableObject, KeepsThreadsOutOfEachOther) {
  TRiloLockableObject lock;
  int counter = 0;  // guarded by the lock alone
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        lock.Lock();
        lock.Lock();
        ++counter;
        lock.UnLock();
        lock.UnLock();
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(counter, 8000);
}

}  // namespace
