// A recursive lock: a thread that holds it may take it again, and must give it back as often
// as it took it before another thread gets it.
#pragma once

#include <atomic>
#include <mutex>

class TRiloLockableObject {
 public:
  TRiloLockableObject() = default;
  TRiloLockableObject(const TRiloLockableObject&) = delete;
  TRiloLockableObject& operator=(const TRiloLockableObject&) = delete;

  // Waits until the calling thread holds the lock (at once when it holds it already).
  void Lock();
  // Gives back one Lock, or one TryLock that returned true, of the calling thread.
  void UnLock();
  // Takes the lock without waiting: true when the calling thread now holds it.
  bool TryLock();
  // True while some thread (not necessarily the caller) holds the lock. A momentary reading
  // for information only.
  bool Locked() const { return fRecursionCount.load(std::memory_order_relaxed) > 0; }

 private:
  std::recursive_mutex fLock;
  // How often the holder has taken the lock; changed only by the holder.
  std::atomic<int> fRecursionCount{0};
};

// Holds a TRiloLockableObject for the length of a scope.
class TRiloLockScope {
 public:
  explicit TRiloLockScope(TRiloLockableObject& Lock) : fLock(Lock) { fLock.Lock(); }
  ~TRiloLockScope() { fLock.UnLock(); }
  TRiloLockScope(const TRiloLockScope&) = delete;
  TRiloLockScope& operator=(const TRiloLockScope&) = delete;

 private:
  TRiloLockableObject& fLock;
};
