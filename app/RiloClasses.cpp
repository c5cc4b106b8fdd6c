/*
 * Pairs a recursive mutex with a count of takings that Locked reads without taking the lock.
 */
#include "app/RiloClasses.h"

void TRiloLockableObject::Lock() {
  fLock.lock();
  fRecursionCount.fetch_add(1, std::memory_order_relaxed);
}

void TRiloLockableObject::UnLock() {
  // Counted down before the release, while still held.
  fRecursionCount.fetch_sub(1, std::memory_order_relaxed);
  fLock.unlock();
}

bool TRiloLockableObject::TryLock() {
  if (!fLock.try_lock()) return false;
  fRecursionCount.fetch_add(1, std::memory_order_relaxed);
  return true;
}
