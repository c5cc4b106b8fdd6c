// Memory for large pixel and file buffers. Blocks of 2 MiB and more are aligned to 2 MiB and
// offered to the kernel for transparent huge pages, so that the first touch of a picture of many
// megabytes costs one page fault per 2 MiB instead of one per 4 KiB.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

constexpr size_t kLargeBlockPage = size_t{2} << 20;

// A block of Bytes bytes, zeroed when asked, that std::free releases; null when there is no
// memory.
inline void* LargeBlockAlloc(size_t Bytes, bool Zeroed) {
  if (Bytes < kLargeBlockPage)
    return Zeroed ? std::calloc(Bytes ? Bytes : 1, 1) : std::malloc(Bytes ? Bytes : 1);
  const size_t rounded = (Bytes + kLargeBlockPage - 1) & ~(kLargeBlockPage - 1);
  void* p = std::aligned_alloc(kLargeBlockPage, rounded);
  if (!p) return nullptr;
  madvise(p, rounded, MADV_HUGEPAGE);
  if (Zeroed) std::memset(p, 0, Bytes);
  return p;
}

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
  void deallocate(T* P, size_t) { std::free(P); }
  template <class U>
  bool operator==(const TLargeBlockAllocator<U>&) const {
    return true;
  }
};

// A byte buffer of any size.
using TByteBuffer = std::vector<uint8_t, TLargeBlockAllocator<uint8_t>>;
