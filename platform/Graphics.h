// Pictures and drawing in the manner of the desktop class library: TGraphic is the base of every
// picture class, TBitmap a device-independent bitmap with a canvas.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/GlobalMemory.h"
#include "platform/LargeBlock.h"

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int Left, int Top, int Right, int Bottom) {
  return {Left, Top, Right, Bottom};
}

class TBitmap;
class TCanvas;
class TFiler;

using TNotifyEvent = std::function<void(void* Sender)>;

// The base of every picture class.
class TGraphic {
 public:
  virtual ~TGraphic() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetWidth(int Value) = 0;
  virtual void SetHeight(int Value) = 0;
  virtual bool Empty() const = 0;
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  virtual void LoadFromFile(const std::string& FileName);
  virtual void SaveToFile(const std::string& FileName);
  // Draws the picture stretched into Rect of ACanvas.
  virtual void Draw(TCanvas& ACanvas, const TRect& Rect) = 0;
  // Draws the picture into Dest at its own size; the default draws through Draw.
  virtual void AssignTo(TBitmap& Dest) const;

  // Clipboard exchange in the formats a class knows; the base knows none and raises
  // EInvalidGraphic. A block that SaveToClipboardFormat gives belongs to the caller.
  virtual void LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE APalette);
  virtual void SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette);

  // Form data: the binary property "Data", written when it differs from the filer's ancestor
  // or, without one, when the picture is not empty.
  virtual void DefineProperties(TFiler& Filer);
  // The value of "Data"; by default the picture as SaveToStream writes it.
  virtual void ReadData(TStream& Stream) { LoadFromStream(Stream); }
  virtual void WriteData(TStream& Stream) { SaveToStream(Stream); }
  // True when Graphic is of the same class and writes the same data, or both are empty.
  virtual bool Equals(TGraphic& Graphic);

  bool Modified() const { return fModified; }
  void SetModified(bool Value);

  TNotifyEvent OnChange;

 protected:
  // Marks the picture modified and fires OnChange.
  virtual void Changed(void* Sender);

 private:
  bool fModified = false;
};

// Raster operations understood by the stretch copy.
constexpr uint32_t cmBlackness = 0x00000042;
constexpr uint32_t cmDstInvert = 0x00550009;
constexpr uint32_t cmNotSrcCopy = 0x00330008;
constexpr uint32_t cmSrcAnd = 0x008800C6;
constexpr uint32_t cmSrcCopy = 0x00CC0020;
constexpr uint32_t cmSrcInvert = 0x00660046;
constexpr uint32_t cmSrcPaint = 0x00EE0086;
constexpr uint32_t cmWhiteness = 0x00FF0062;

// The drawing surface of one bitmap. Lock/Unlock serialise drawing between threads.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& Owner) : fOwner(Owner) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  void Lock() { fLock.lock(); }
  void Unlock() { fLock.unlock(); }
  bool TryLock() { return fLock.try_lock(); }

  TBitmap& Bitmap() { return fOwner; }
  uint32_t CopyMode = cmSrcCopy;

  // Copies Source's rectangle into Dest's rectangle of this canvas with CopyMode, stretching
  // without smoothing; negative extents mirror. 32-bit to 32-bit carries all four bytes.
  void CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect);
  void StretchDraw(const TRect& Dest, TGraphic& Graphic) { Graphic.Draw(*this, Dest); }
  void Draw(int X, int Y, TGraphic& Graphic);

 private:
  TBitmap& fOwner;
  std::recursive_mutex fLock;
};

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

// The stretch copy between two canvases (the window system's StretchBlt). Returns false when
// nothing could be drawn (an empty extent).
bool StretchBlt(TCanvas& Dest, int X, int Y, int W, int H, TCanvas& Src, int XSrc, int YSrc,
                int WSrc, int HSrc, uint32_t Rop);

enum TPixelFormat { pf24bit, pf32bit };

// Rows are addressed top row first through ScanLine but stored bottom-up, each row padded to a
// multiple of 4 bytes: ScanLine(Height-1) is the lowest address and the rows are contiguous
// upwards from it. A bitmap that receives a size for the first time is white.
class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const override { return fWidth; }
  int Height() const override { return fHeight; }
  void SetWidth(int Value) override { SetSize(Value, fHeight); }
  void SetHeight(int Value) override { SetSize(fWidth, Value); }
  // Keeps the pixels that the old and new sizes share (top-left); new pixels are white.
  // Setting the size it has changes nothing. Raises EOutOfResources for an impossible size.
  void SetSize(int NewWidth, int NewHeight);
  bool Empty() const override { return fWidth == 0 || fHeight == 0; }

  TPixelFormat PixelFormat() const { return fPixelFormat; }
  // Converts the pixels: 32 to 24 drops the fourth byte, 24 to 32 gives it 0.
  void SetPixelFormat(TPixelFormat Value);
  int BytesPerPixel() const { return fPixelFormat == pf32bit ? 4 : 3; }
  // Bytes of one stored row, padded to a multiple of 4.
  int RowStride() const { return RowStrideFor(fWidth, fPixelFormat); }
  static int RowStrideFor(int Width, TPixelFormat Format);

  // Row Row, 0 the top row. Raises EInvalidGraphic for a row outside the picture.
  uint8_t* ScanLine(int Row);
  const uint8_t* ScanLine(int Row) const;

  // A copy of Source in Source's pixel format; any other graphic draws itself into this bitmap.
  void Assign(const TGraphic& Source);
  void Dormant() {}
  void FreeImage() {}

  // A Windows bitmap of 8 (palette), 24 or 32 bits from the stream's position. Raises
  // EInvalidGraphic for any other, and for rows that the stream does not hold (nothing of their
  // size is allocated then); EReadError when the headers are cut short.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void Draw(TCanvas& ACanvas, const TRect& Rect) override;
  void AssignTo(TBitmap& Dest) const override;
  // CF_BITMAP: a block holding the picture as a Windows bitmap file.
  void LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) override;

  TCanvas& Canvas() { return fCanvas; }

 private:
  void Reallocate(int NewWidth, int NewHeight, TPixelFormat NewFormat);

  int fWidth = 0, fHeight = 0;
  TPixelFormat fPixelFormat = pf32bit;
  TByteBuffer fBits;
  TCanvas fCanvas;
};
