// Helpers shared by the files of the image loader.
#pragma once

#include <cstdint>

#include "platform/Graphics.h"

inline uint16_t RiloLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t RiloLE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Holds a canvas locked for the length of a scope.
class TCanvasLock {
 public:
  explicit TCanvasLock(TCanvas& Canvas) : fCanvas(Canvas) { fCanvas.Lock(); }
  ~TCanvasLock() { fCanvas.Unlock(); }
  TCanvasLock(const TCanvasLock&) = delete;
  TCanvasLock& operator=(const TCanvasLock&) = delete;

 private:
  TCanvas& fCanvas;
};
