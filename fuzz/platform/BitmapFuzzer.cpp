// Feeds any bytes to TBitmap::LoadFromStream, which the Targa class's form data (a "BM" value)
// and a clipboard bitmap reach. Its rows must be in the data, so a picture never has more pixels
// than the data has bytes; the clipboard's block gives the same picture as the stream; and what
// loads is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzInput.h"
#include "platform/Clipbrd.h"
#include "platform/Graphics.h"

namespace {

bool SamePicture(TBitmap& A, TBitmap& B) {
  if (A.PixelFormat() != B.PixelFormat() || A.Width() != B.Width() || A.Height() != B.Height())
    return false;
  const size_t rowBytes = static_cast<size_t>(A.Width()) * A.BytesPerPixel();
  for (int y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.ScanLine(y), B.ScanLine(y), rowBytes) != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  if (!InputStream(Data, Size, in)) return 0;
  TBitmap bitmap;
  try {
    bitmap.LoadFromStream(in);
  } catch (const Exception&) {
    return 0;
  }
  if (int64_t{bitmap.Width()} * bitmap.Height() > static_cast<int64_t>(Size)) __builtin_trap();

  const HGLOBAL block = GlobalAlloc(Size);
  std::memcpy(GlobalLock(block), Data, Size);
  TBitmap clip;
  clip.LoadFromClipboardFormat(CF_BITMAP, block, 0);
  GlobalFree(block);
  if (!SamePicture(clip, bitmap)) __builtin_trap();

  TMemoryStream out;
  bitmap.SaveToStream(out);
  out.SetPosition(0);
  TBitmap back;
  back.LoadFromStream(out);
  if (!SamePicture(back, bitmap)) __builtin_trap();
  return 0;
}
