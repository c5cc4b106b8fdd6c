// The process-wide clipboard store: one memory block per clipboard format.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/GlobalMemory.h"

// A bitmap; its block holds the picture as a Windows bitmap file.
constexpr uint16_t CF_BITMAP = 2;

class TClipboard {
 public:
  bool HasFormat(uint16_t Format) const;
  // The block stored under Format, 0 when there is none. The block stays the clipboard's.
  HGLOBAL GetAsHandle(uint16_t Format) const;
  // Empties the clipboard and stores Value under Format; the clipboard owns the block from then
  // on and frees it when it is replaced or cleared.
  void SetAsHandle(uint16_t Format, HGLOBAL Value);
  void Clear();

 private:
  void ClearLocked();

  mutable std::mutex fLock;
  std::map<uint16_t, HGLOBAL> fFormats;
};

// The one clipboard of the process.
TClipboard& Clipboard();
