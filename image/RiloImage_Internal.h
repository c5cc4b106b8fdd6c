// Helpers shared by the files of the image loader.
#pragma once

#include <cstdint>

#include "platform/Endian.h"
#include "platform/Graphics.h"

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
