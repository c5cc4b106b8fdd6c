/*
 * Implements graphics over an in-memory bitmap whose pixels lie bottom-up in rows padded to four
 * bytes, 3 or 4 bytes each, laid out as a Windows bitmap file stores them. StretchBlt is the
 * drawing primitive: canvas copies and TBitmap::Draw reach it, and it scales by nearest pixel and
 * combines bytes through a raster operation. TBitmap converts to and from bitmap-file streams and
 * the clipboard's CF_BITMAP block. Resizing, format changes, assignment and loading end in
 * Changed, which sets the modified flag and fires OnChange.
 */
#include "platform/Graphics.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "platform/Clipbrd.h"
#include "platform/Endian.h"
#include "platform/Filer.h"

namespace {

// The largest picture a bitmap accepts: its bytes must stay addressable by a signed 32-bit offset.
constexpr int64_t kMaxBitmapBytes = std::numeric_limits<int32_t>::max();

// The same span of pixels described from its low end.
void MakeExtentPositive(int& Start, int& Extent) {
  // Start 10 and Extent -4 become Start 6 and Extent 4: the same columns 6 to 9.
  if (Extent < 0) {
    Start += Extent;
    Extent = -Extent;
  }
}

// Works on one byte of a pixel; any Rop not listed copies the source byte.
uint8_t ApplyRop(uint32_t Rop, uint8_t Src, uint8_t Dst) {
  switch (Rop) {
    case cmBlackness:
      return 0;
    case cmWhiteness:
      return 0xFF;
    case cmDstInvert:
      return static_cast<uint8_t>(~Dst);
    case cmNotSrcCopy:
      return static_cast<uint8_t>(~Src);
    case cmSrcAnd:
      return Src & Dst;
    case cmSrcPaint:
      return Src | Dst;
    case cmSrcInvert:
      return Src ^ Dst;
    default:
      return Src;
  }
}

}  // namespace

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TGraphic::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

// Gives Dest this graphic's size, then draws the graphic into it; Draw is not const, hence the
// cast.
void TGraphic::AssignTo(TBitmap& Dest) const {
  Dest.SetSize(Width(), Height());
  if (!Empty()) const_cast<TGraphic*>(this)->Draw(Dest.Canvas(), Rect(0, 0, Width(), Height()));
}

void TGraphic::LoadFromClipboardFormat(uint16_t, HGLOBAL, HPALETTE) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::SaveToClipboardFormat(uint16_t&, HGLOBAL&, HPALETTE&) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

// With an ancestor, Data is written only when it differs from the ancestor, even for an empty
// graphic.
void TGraphic::DefineProperties(TFiler& Filer) {
  bool doWrite = !Empty();
  if (Filer.Ancestor) doWrite = !Equals(*Filer.Ancestor);
  Filer.DefineBinaryProperty(
      "Data", [this](TStream& Stream) { ReadData(Stream); },
      [this](TStream& Stream) { WriteData(Stream); }, doWrite);
}

bool TGraphic::Equals(TGraphic& Graphic) {
  // Two empty graphics are equal, and an empty one never equals a non-empty one. Otherwise both
  // need the same dynamic type and byte-identical WriteData output.
  if (Empty() || Graphic.Empty()) return Empty() && Graphic.Empty();
  if (typeid(*this) != typeid(Graphic)) return false;
  TMemoryStream mine, theirs;
  WriteData(mine);
  Graphic.WriteData(theirs);
  return mine.Size() == theirs.Size() &&
         (mine.Size() == 0 ||
          std::memcmp(mine.Memory(), theirs.Memory(), static_cast<size_t>(mine.Size())) == 0);
}

// Setting true goes through Changed, so OnChange fires; clearing does not notify.
void TGraphic::SetModified(bool Value) {
  if (Value)
    Changed(this);
  else
    fModified = false;
}

void TGraphic::Changed(void* Sender) {
  fModified = true;
  if (OnChange) OnChange(Sender);
}

// The canvas's CopyMode serves as the raster operation.
void TCanvas::CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect) {
  StretchBlt(*this, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), Source, SourceRect.Left,
             SourceRect.Top, SourceRect.Width(), SourceRect.Height(), CopyMode);
}

void TCanvas::Draw(int X, int Y, TGraphic& Graphic) {
  Graphic.Draw(*this, Rect(X, Y, X + Graphic.Width(), Y + Graphic.Height()));
}

bool StretchBlt(TCanvas& Dest, int X, int Y, int W, int H, TCanvas& Src, int XSrc, int YSrc,
                int WSrc, int HSrc, uint32_t Rop) {
  // A zero extent on either side draws nothing and returns false.
  if (W == 0 || H == 0 || WSrc == 0 || HSrc == 0) return false;
  TBitmap& d = Dest.Bitmap();
  TBitmap& s = Src.Bitmap();
  // A negative extent on one side only mirrors the picture along that axis.
  const bool mirrorX = (W < 0) != (WSrc < 0);
  const bool mirrorY = (H < 0) != (HSrc < 0);
  // The mirror flags are already taken, so every extent can now be made positive.
  MakeExtentPositive(X, W);
  MakeExtentPositive(Y, H);
  MakeExtentPositive(XSrc, WSrc);
  MakeExtentPositive(YSrc, HSrc);
  const int dbpp = d.BytesPerPixel(), sbpp = s.BytesPerPixel();
  const bool allFour = dbpp == 4 && sbpp == 4;
  // The clip is computed in 64 bits so that X + W cannot overflow int.
  const int x0 = std::max(X, 0), x1 = std::min<int64_t>(int64_t{X} + W, d.Width());
  const int y0 = std::max(Y, 0), y1 = std::min<int64_t>(int64_t{Y} + H, d.Height());
  for (int dy = y0; dy < y1; ++dy) {
    // Each destination row reads source row (dy - Y) * HSrc / H. E.g. with H 4 and HSrc 2, rows 0
    // to 3 read 0, 0, 1, 1; mirrored they read 1, 1, 0, 0.
    int64_t ry = (int64_t{dy - Y} * HSrc) / H;
    if (mirrorY) ry = HSrc - 1 - ry;
    const int64_t sy = YSrc + ry;
    // A source row or column outside the source bitmap leaves the destination pixel unchanged.
    if (sy < 0 || sy >= s.Height()) continue;
    uint8_t* drow = d.ScanLine(dy);
    const uint8_t* srow = s.ScanLine(static_cast<int>(sy));
    for (int dx = x0; dx < x1; ++dx) {
      int64_t rx = (int64_t{dx - X} * WSrc) / W;
      if (mirrorX) rx = WSrc - 1 - rx;
      const int64_t sx = XSrc + rx;
      if (sx < 0 || sx >= s.Width()) continue;
      const uint8_t* sp = srow + sx * sbpp;
      uint8_t* dp = drow + int64_t{dx} * dbpp;
      // The fourth byte goes through Rop only when both sides have one; it is zeroed when only the
      // destination has it.
      for (int c = 0; c < 3; ++c)
        dp[c] = ApplyRop(Rop, sp[c], dp[c]);
      if (allFour)
        dp[3] = ApplyRop(Rop, sp[3], dp[3]);
      else if (dbpp == 4)
        dp[3] = 0;
    }
  }
  return true;
}

TBitmap::TBitmap() : fCanvas(*this) {}

namespace {
// Bytes of one stored row, padded to a multiple of 4; 64 bits wide for the size check.
int64_t PaddedRowBytes(int Width, TPixelFormat Format) {
  // A width of 5 at 24 bits gives 15 bytes, rounded up to 16.
  return ((int64_t{Width} * (Format == pf32bit ? 4 : 3)) + 3) & ~int64_t{3};
}
}  // namespace

int TBitmap::RowStrideFor(int Width, TPixelFormat Format) {
  return static_cast<int>(PaddedRowBytes(Width, Format));
}

// Negative sizes count as 0. New pixels start white (0xFF), with the fourth byte 0 in 32-bit rows.
void TBitmap::Reallocate(int NewWidth, int NewHeight, TPixelFormat NewFormat) {
  if (NewWidth < 0) NewWidth = 0;
  if (NewHeight < 0) NewHeight = 0;
  const int64_t stride64 = PaddedRowBytes(NewWidth, NewFormat);
  // This check runs before the allocation, so an oversized request raises EOutOfResources.
  if (stride64 * NewHeight > kMaxBitmapBytes) throw EOutOfResources("Out of system resources");
  const int newStride = static_cast<int>(stride64);
  TByteBuffer bits(static_cast<size_t>(stride64 * NewHeight), 0xFF);
  const int newBpp = NewFormat == pf32bit ? 4 : 3;
  if (newBpp == 4) {
    for (size_t i = 3; i < bits.size(); i += 4)
      bits[i] = 0;
  }
  const int oldBpp = BytesPerPixel(), oldStride = RowStride();
  // The pixels that both sizes share; none when either size has no column.
  const int w = std::min(fWidth, NewWidth), h = w > 0 ? std::min(fHeight, NewHeight) : 0;
  // Row y lies at memory row height - 1 - y, so the kept pixels stay at the top left when the
  // height changes.
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = fBits.data() + static_cast<size_t>(fHeight - 1 - y) * oldStride;
    uint8_t* dst = bits.data() + static_cast<size_t>(NewHeight - 1 - y) * newStride;
    if (oldBpp == newBpp) {
      std::memcpy(dst, src, static_cast<size_t>(w) * newBpp);
      continue;
    }
    // Between 24 and 32 bits only the three colour bytes are copied; a new fourth byte is 0.
    for (int x = 0; x < w; ++x) {
      std::memcpy(dst + x * newBpp, src + x * oldBpp, 3);
      if (newBpp == 4) dst[x * 4 + 3] = 0;
    }
  }
  // The bitmap's state changes only once the new buffer is complete, so a throw above leaves it as
  // it was.
  fBits.swap(bits);
  fWidth = NewWidth;
  fHeight = NewHeight;
  fPixelFormat = NewFormat;
}

// An unchanged size neither reallocates nor fires Changed.
void TBitmap::SetSize(int NewWidth, int NewHeight) {
  if (NewWidth == fWidth && NewHeight == fHeight) return;
  Reallocate(NewWidth, NewHeight, fPixelFormat);
  Changed(this);
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == fPixelFormat) return;
  Reallocate(fWidth, fHeight, Value);
  Changed(this);
}

// Row 0 is the top row, which is the last row in memory.
uint8_t* TBitmap::ScanLine(int Row) {
  if (Row < 0 || Row >= fHeight) throw EInvalidGraphic("Scan line index out of range");
  return fBits.data() + static_cast<size_t>(fHeight - 1 - Row) * RowStride();
}

const uint8_t* TBitmap::ScanLine(int Row) const {
  return const_cast<TBitmap*>(this)->ScanLine(Row);
}

// Assigning a bitmap to itself does nothing.
void TBitmap::Assign(const TGraphic& Source) {
  if (&Source == this) return;
  Source.AssignTo(*this);
  Changed(this);
}

// Copies the size, format and bytes directly, without Changed; Assign fires it for Dest.
void TBitmap::AssignTo(TBitmap& Dest) const {
  Dest.fWidth = fWidth;
  Dest.fHeight = fHeight;
  Dest.fPixelFormat = fPixelFormat;
  Dest.fBits = fBits;
}

// Draws the whole bitmap scaled to R, using the target canvas's CopyMode.
void TBitmap::Draw(TCanvas& ACanvas, const TRect& R) {
  StretchBlt(ACanvas, R.Left, R.Top, R.Width(), R.Height(), fCanvas, 0, 0, fWidth, fHeight,
             ACanvas.CopyMode);
}

void TBitmap::SaveToStream(TStream& Stream) {
  const int stride = RowStride();
  // Reallocate keeps stride times height within the int32 maximum, so this product fits in 32
  // bits.
  const uint32_t imageSize = static_cast<uint32_t>(stride) * static_cast<uint32_t>(fHeight);
  // A 14-byte file header and a 40-byte info header. The fields left zero include compression,
  // which is none, and the colour counts.
  uint8_t hdr[54] = {};
  hdr[0] = 'B';
  hdr[1] = 'M';
  PutLE32(hdr + 2, 54 + imageSize);
  PutLE32(hdr + 10, 54);
  PutLE32(hdr + 14, 40);
  PutLE32(hdr + 18, static_cast<uint32_t>(fWidth));
  // A positive height marks the rows as bottom-up, matching the memory.
  PutLE32(hdr + 22, static_cast<uint32_t>(fHeight));
  PutLE16(hdr + 26, 1);
  PutLE16(hdr + 28, static_cast<uint16_t>(BytesPerPixel() * 8));
  PutLE32(hdr + 34, imageSize);
  Stream.WriteBuffer(hdr, sizeof hdr);
  // Memory is already bottom-up with padded rows: the pixel array is written as it lies.
  if (imageSize) Stream.WriteBuffer(fBits.data(), static_cast<int32_t>(imageSize));
}

void TBitmap::LoadFromStream(TStream& Stream) {
  // Offsets are taken from where the bitmap starts in Stream, so a bitmap inside a larger stream
  // loads too.
  const int64_t start = Stream.Position();
  uint8_t fh[14];
  Stream.ReadBuffer(fh, sizeof fh);
  if (fh[0] != 'B' || fh[1] != 'M') throw EInvalidGraphic("Bitmap image is not valid");
  const uint32_t offBits = GetLE32(fh + 10);
  uint8_t ih[40];
  Stream.ReadBuffer(ih, 4);
  const uint32_t infoSize = GetLE32(ih);
  // The info header's size is bounded to 40 to 1024 bytes, because the palette follows the header.
  if (infoSize < 40 || infoSize > 1024) throw EInvalidGraphic("Bitmap image is not valid");
  Stream.ReadBuffer(ih + 4, 36);
  const int32_t w = static_cast<int32_t>(GetLE32(ih + 4));
  const int32_t hRaw = static_cast<int32_t>(GetLE32(ih + 8));
  const uint16_t bpp = GetLE16(ih + 14);
  const uint32_t compression = GetLE32(ih + 16);
  uint32_t colorsUsed = GetLE32(ih + 32);
  // INT32_MIN is refused because negating it overflows.
  if (w <= 0 || hRaw == 0 || hRaw == std::numeric_limits<int32_t>::min())
    throw EInvalidGraphic("Bitmap image is not valid");
  const bool topDown = hRaw < 0;
  const int32_t h = topDown ? -hRaw : hRaw;
  // Compression 3 is accepted only at 32 bits; its masks are not read, and the pixel bytes are
  // copied as they lie.
  const bool standard32Masks = bpp == 32 && compression == 3;
  if (!((bpp == 8 || bpp == 24 || bpp == 32) && (compression == 0 || standard32Masks)))
    throw EInvalidGraphic("Bitmap image is not valid");

  // Palette of an 8-bit picture: B, G, R, reserved per entry, right after the info header.
  std::vector<uint8_t> palette;
  if (bpp == 8) {
    // A colour count of 0, or one above 256, means a full 256-entry palette.
    if (colorsUsed == 0 || colorsUsed > 256) colorsUsed = 256;
    palette.assign(size_t{colorsUsed} * 4, 0);
    Stream.SetPosition(start + 14 + infoSize);
    Stream.ReadBuffer(palette.data(), static_cast<int32_t>(palette.size()));
  }
  // File rows are padded to 4 bytes: a width of 5 gives 8 bytes at 8 bits and 16 at 24 bits.
  const int64_t srcStride = ((int64_t{w} * bpp + 31) / 32) * 4;
  // The rows must all be in the stream before anything of their size is allocated.
  if (srcStride > kMaxBitmapBytes / h || start + offBits + srcStride * h > Stream.Size())
    throw EInvalidGraphic("Bitmap image is not valid");
  TByteBuffer src(static_cast<size_t>(srcStride * h));
  Stream.SetPosition(start + offBits);
  Stream.ReadBuffer(src.data(), static_cast<int32_t>(src.size()));

  TPixelFormat fmt = bpp == 32 ? pf32bit : pf24bit;
  // Clearing the size first makes Reallocate copy no old pixels.
  fWidth = fHeight = 0;
  fBits.clear();
  Reallocate(w, h, fmt);
  // Bottom-up files store row 0 last; top-down files store it first.
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* s = src.data() + static_cast<size_t>(topDown ? r : h - 1 - r) * srcStride;
    uint8_t* d = ScanLine(r);
    if (bpp != 8) {
      std::memcpy(d, s, static_cast<size_t>(w) * (bpp / 8));
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = s[x];
      // An index past the palette's entries gives black.
      if (i < colorsUsed)
        std::memcpy(d + x * 3, &palette[i * 4], 3);
      else
        std::memset(d + x * 3, 0, 3);
    }
  }
  Changed(this);
}

void TBitmap::LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE) {
  const uint8_t* block = GlobalLock(AData);
  // Only an existing, non-empty CF_BITMAP block is accepted; it is copied into a memory stream and
  // read as a bitmap file.
  if (AFormat != CF_BITMAP || !block) throw EInvalidGraphic("Unsupported clipboard format");
  TMemoryStream ms;
  ms.WriteBuffer(block, static_cast<int32_t>(GlobalSize(AData)));
  ms.SetPosition(0);
  LoadFromStream(ms);
}

void TBitmap::SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) {
  TMemoryStream ms;
  SaveToStream(ms);
  // The new block belongs to the caller, for example to hand to the clipboard's SetAsHandle; no
  // palette is given.
  AData = GlobalAlloc(static_cast<size_t>(ms.Size()));
  std::memcpy(GlobalLock(AData), ms.Memory(), static_cast<size_t>(ms.Size()));
  AFormat = CF_BITMAP;
  APalette = 0;
}
