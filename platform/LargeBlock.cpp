/*
 * Hands out heap blocks, aligned to kLargeBlockPage and advised for huge pages when at least that
 * large, and keeps atomic totals of their usable sizes for the in-use and peak queries.
 */
#include "platform/LargeBlock.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<size_t> gBytesInUse{0};
std::atomic<size_t> gPeakBytes{0};

void Count(void* P) {
  const size_t inUse = gBytesInUse += malloc_usable_size(P);
  size_t peak = gPeakBytes.load(std::memory_order_relaxed);
  // Raises the peak to inUse unless another thread already stored a larger one; each failed
  // exchange reloads peak.
  while (inUse > peak && !gPeakBytes.compare_exchange_weak(peak, inUse)) {
  }
}

}  // namespace

void* LargeBlockAlloc(size_t Bytes, bool Zeroed) {
  void* p;
  if (Bytes < kLargeBlockPage) {
    p = Zeroed ? std::calloc(Bytes ? Bytes : 1, 1) : std::malloc(Bytes ? Bytes : 1);
  } else {
    // Rounds up to whole pages, e.g. 3 MiB becomes 4 MiB, since aligned_alloc wants a multiple of
    // the alignment.
    const size_t rounded = (Bytes + kLargeBlockPage - 1) & ~(kLargeBlockPage - 1);
    p = std::aligned_alloc(kLargeBlockPage, rounded);
    if (p) {
      madvise(p, rounded, MADV_HUGEPAGE);
      if (Zeroed) std::memset(p, 0, Bytes);
    }
  }
  if (p) Count(p);
  return p;
}

void LargeBlockFree(void* P) {
  if (!P) return;
  gBytesInUse -= malloc_usable_size(P);
  std::free(P);
}

size_t LargeBlockBytesInUse() {
  return gBytesInUse;
}

size_t LargeBlockPeakBytes() {
  return gPeakBytes;
}

void ResetLargeBlockPeak() {
  gPeakBytes = gBytesInUse.load();
}
