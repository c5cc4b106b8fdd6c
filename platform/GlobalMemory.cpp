/*
 * Keeps every block in one mutex-guarded map from handle to bytes. Handles come from a counter
 * that starts at 1 and only grows, so 0 never names a block and a freed handle is never handed out
 * again.
 */
#include "platform/GlobalMemory.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

struct TBlocks {
  std::mutex Lock;
  std::map<HGLOBAL, std::vector<uint8_t>> Blocks;
  HGLOBAL Next = 1;
};

TBlocks& Blocks() {
  static TBlocks blocks;
  return blocks;
}

}  // namespace

HGLOBAL GlobalAlloc(size_t Size) {
  TBlocks& b = Blocks();
  std::lock_guard<std::mutex> guard(b.Lock);
  const HGLOBAL handle = b.Next++;
  b.Blocks.emplace(handle, std::vector<uint8_t>(Size));
  return handle;
}

void GlobalFree(HGLOBAL Handle) {
  TBlocks& b = Blocks();
  std::lock_guard<std::mutex> guard(b.Lock);
  b.Blocks.erase(Handle);
}

size_t GlobalSize(HGLOBAL Handle) {
  TBlocks& b = Blocks();
  std::lock_guard<std::mutex> guard(b.Lock);
  const auto it = b.Blocks.find(Handle);
  return it == b.Blocks.end() ? 0 : it->second.size();
}

uint8_t* GlobalLock(HGLOBAL Handle) {
  TBlocks& b = Blocks();
  std::lock_guard<std::mutex> guard(b.Lock);
  const auto it = b.Blocks.find(Handle);
  // A zero-size block locks to null, just as an unknown handle does.
  return it == b.Blocks.end() || it->second.empty() ? nullptr : it->second.data();
}
