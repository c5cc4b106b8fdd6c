// Memory for large pixel and file buffers. Blocks of 2 MiB and more are aligned to 2 MiB and
// offered to the kernel for transparent huge pages, so that the first touch of a picture of many
// megabytes costs one page fault per 2 MiB instead of one per 4 KiB. The allocator counts what it
// hands out, so that a test can tell how much memory a load took.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

constexpr size_t kLargeBlockPage = size_t{2} << 20;

// A block of Bytes bytes, zeroed when asked, that LargeBlockFree releases; null when there is no
// memory.
void* LargeBlockAlloc(size_t Bytes, bool Zeroed);
// Releases a block of LargeBlockAlloc (null is ignored).
void LargeBlockFree(void* P);

// Bytes of the blocks handed out and not yet released.
size_t LargeBlockBytesInUse();
// The most bytes in use at one time since the last ResetLargeBlockPeak (or the program's start).
size_t LargeBlockPeakBytes();
// Starts a new peak from the bytes in use now.
void ResetLargeBlockPeak();

template <class T>
struct TLargeBlockAllocator {
  using value_type = T;

  TLargeBlockAllocator() = default;
  template <class U>
  TLargeBlockAllocator(const TLargeBlockAllocator<U>&) {}

  T* allocate(size_t N) {
    void* p = LargeBlockAlloc(N * sizeof(T), false);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* P, size_t) { LargeBlockFree(P); }
  template <class U>
  bool operator==(const TLargeBlockAllocator<U>&) const {
    return true;
  }
};

// A byte buffer of any size.
using TByteBuffer = std::vector<uint8_t, TLargeBlockAllocator<uint8_t>>;
