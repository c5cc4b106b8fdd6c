/*
 * Decodes only the first image frame of a GIF held in memory, through giflib, onto a 24-bit bitmap
 * of the logical screen's size. LoadFromStream keeps the file in fData and reads it through a
 * callback. It checks each declared size with FlatDataCanFill and walks the records: a graphics
 * control extension sets the transparent index, and the first image descriptor is drawn by
 * DrawFrame, which also clears the flags in fShowsBackground for the pixels it paints.
 */
#include "image/GifImage.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "image/PictureLimits.h"
#include "image/StreamBytes.h"

namespace {

struct TGifInput {
  const uint8_t* Data;
  size_t Size, Pos;
};

int ReadGifBytes(GifFileType* Gif, GifByteType* Out, int Count) {
  auto* in = static_cast<TGifInput*>(Gif->UserData);
  // A non-positive Count reads nothing, and near the end only the bytes left are copied, so a
  // short file gives a short read rather than a read past Data.
  const size_t n = std::min<size_t>(Count > 0 ? size_t(Count) : 0, in->Size - in->Pos);
  if (n) std::memcpy(Out, in->Data + in->Pos, n);
  in->Pos += n;
  return static_cast<int>(n);
}

struct TGifCloser {
  void operator()(GifFileType* Gif) const {
    int error;
    DGifCloseFile(Gif, &error);
  }
};
using TGifFile = std::unique_ptr<GifFileType, TGifCloser>;

[[noreturn]] void RaiseGifError(int Code) {
  const char* text = GifErrorString(Code);
  throw EInvalidGraphic(std::string("GIF image is not valid: ") + (text ? text : "unknown error"));
}

// B, G, R of a colour table entry, black when the index is past the table.
void EntryBGR(const ColorMapObject* Map, int Index, uint8_t* Out) {
  if (Map && Index >= 0 && Index < Map->ColorCount) {
    const GifColorType& c = Map->Colors[Index];
    Out[0] = c.Blue;
    Out[1] = c.Green;
    Out[2] = c.Red;
  } else {
    Out[0] = Out[1] = Out[2] = 0;
  }
}

// Draws the frame just described by Gif->Image into Bitmap; the pixels that it draws are cleared
// in Background (Width x Height flags, row by row) when that is not empty.
void DrawFrame(GifFileType* Gif, int Transparent, TBitmap& Bitmap, std::vector<bool>& Background) {
  const GifImageDesc& desc = Gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0) return;
  // A frame without its own colour table uses the screen's; with neither, EntryBGR draws black.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : Gif->SColorMap;
  std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
  // Interlaced frames store rows 0, 8, 16...; then 4, 12...; then 2, 6...; then 1, 3...
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
    for (int row = start; row < desc.Height; row += step) {
      // Each row is taken from giflib before the clipping test, so rows above or below the screen
      // are still consumed and the next row comes out in order.
      if (DGifGetLine(Gif, line.data(), desc.Width) == GIF_ERROR) RaiseGifError(Gif->Error);
      const int y = desc.Top + row;
      if (y < 0 || y >= Bitmap.Height()) continue;
      uint8_t* d = Bitmap.ScanLine(y);
      const int x0 = std::max(0, -desc.Left);
      // Clipping happens in frame columns: for Left -3 and Width 10 on a screen 5 wide, x0 is 3
      // and x1 is 8, so frame columns 3 to 7 land on screen columns 0 to 4.
      const int x1 = std::min(desc.Width, Bitmap.Width() - desc.Left);
      const size_t rowStart = size_t(y) * Bitmap.Width() + desc.Left;
      for (int x = x0; x < x1; ++x) {
        // Without a transparent colour, Transparent is NO_TRANSPARENT_COLOR, which no index
        // matches, so every pixel is drawn.
        if (line[x] == Transparent) continue;
        EntryBGR(map, line[x], d + (desc.Left + x) * 3);
        if (!Background.empty()) Background[rowStart + x] = false;
      }
    }
  }
}

}  // namespace

TGIFImage::TGIFImage() {
  fBitmap.SetPixelFormat(pf24bit);
}

void TGIFImage::LoadFromStream(TStream& Stream) {
  ReadStreamRest(Stream, fData);
  // Everything from a previous load is cleared before decoding, so a load that raises leaves an
  // empty picture.
  fBitmap.SetSize(0, 0);
  fHasFrame = fHasGlobalColorTable = false;
  fBackgroundColor = 0;
  fShowsBackground.clear();

  TGifInput input{fData.data(), fData.size(), 0};
  int error = 0;
  TGifFile gif(DGifOpen(&input, ReadGifBytes, &error));
  if (!gif) RaiseGifError(error);
  // Neither the screen nor the frame may be larger than the file's bytes could fill.
  auto checkSize = [this](int W, int H) {
    if (W > 0 && H > 0 && !FlatDataCanFill(W, H, int64_t(fData.size()), MaxGifPixelsPerByte))
      throw EInvalidGraphic("GIF image is too large");
  };
  // Example: a 10000-byte file leaves 5904 bytes past the overhead, and at 2730 pixels a byte that
  // allows 16,117,920 pixels; a tiny file still allows 4,194,304.
  checkSize(gif->SWidth, gif->SHeight);
  const ColorMapObject* global = gif->SColorMap;
  fHasGlobalColorTable = global != nullptr;
  uint8_t bg[3];
  EntryBGR(global, gif->SBackGroundColor, bg);
  // Red goes in the low byte: an entry of red 0x12, green 0x34 and blue 0x56 gives 0x563412.
  fBackgroundColor = bg[2] | (bg[1] << 8) | (bg[0] << 16);

  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) RaiseGifError(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) RaiseGifError(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] == 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The extension's remaining sub-blocks are drained so that the next record type is read from
      // the right place.
      while (ext)
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) RaiseGifError(gif->Error);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) RaiseGifError(gif->Error);
    checkSize(gif->Image.Width, gif->Image.Height);
    try {
      fBitmap.SetSize(gif->SWidth, gif->SHeight);
      // With transparency, the screen is first painted the background colour and every pixel is
      // flagged as showing it; DrawFrame then clears the flag of each pixel it paints.
      if (transparent != NO_TRANSPARENT_COLOR) {
        for (int y = 0; y < fBitmap.Height(); ++y) {
          uint8_t* d = fBitmap.ScanLine(y);
          for (int x = 0; x < fBitmap.Width(); ++x)
            std::memcpy(d + x * 3, bg, 3);
        }
        fShowsBackground.assign(size_t(fBitmap.Width()) * fBitmap.Height(), true);
      }
      DrawFrame(gif.get(), transparent, fBitmap, fShowsBackground);
    } catch (...) {
      fBitmap.SetSize(0, 0);
      fShowsBackground.clear();
      throw;
    }
    fHasFrame = true;
    break;
  }
  Changed(this);
}

void TGIFImage::SaveToStream(TStream& Stream) {
  WriteStreamBytes(Stream, fData.data(), fData.size());
}

void TGIFImage::Draw(TCanvas& ACanvas, const TRect& Rect) {
  fBitmap.Draw(ACanvas, Rect);
}

void TGIFImage::AssignTo(TBitmap& Dest) const {
  fBitmap.AssignTo(Dest);
}

uint32_t TGIFImage::BackgroundColor() const {
  if (!fHasGlobalColorTable) throw EInvalidGraphic("GIF image has no global colour table");
  return fBackgroundColor;
}

bool TGIFImage::ShowsBackground(int X, int Y) const {
  // Coordinates off the screen, and a picture loaded without a transparent colour, answer false.
  if (fShowsBackground.empty() || X < 0 || Y < 0 || X >= Width() || Y >= Height()) return false;
  return fShowsBackground[size_t(Y) * Width() + X];
}
