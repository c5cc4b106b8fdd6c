/*
 * Binds TJPEGImage to the C codec. Loading reads only the header and checks the size against the
 * file's length, decoding runs when TCodedGraphic wants the pixels, and saving compresses the
 * decoded bitmap.
 */
#include "image/JpegImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "image/JpegCodec.h"
#include "image/PictureLimits.h"
#include "image/StreamBytes.h"

void TJPEGImage::LoadFromStream(TStream& Stream) {
  TakeFile(Stream);
  uint32_t w = 0, h = 0;
  char message[200];
  if (QuarnJpegReadSize(fData.data(), fData.size(), &w, &h, message, sizeof message) != 0) {
    // Clearing the data before raising leaves the picture without a file and, since SetSize is
    // never reached, empty.
    fData.clear();
    throw EInvalidGraphic(std::string("JPEG image is not valid: ") + message);
  }
  // Example: a 1000-byte file may give 256,000 + 65,536 = 321,536 pixels, so 600 x 600 (360,000)
  // is refused.
  if (!DataCanFill(w, h, static_cast<int64_t>(fData.size()), MaxJpegPixelsPerByte)) {
    fData.clear();
    throw EInvalidGraphic("JPEG image is too large");
  }
  SetSize(static_cast<int>(w), static_cast<int>(h));
  Changed(this);
}

void TJPEGImage::DecodeFile(uint8_t* Top, ptrdiff_t Pitch, int BytesPerPixel, uint8_t*) const {
  // Each scan is a pass over the picture: the file pays for a few passes over the largest picture
  // that its size allows.
  const int64_t passes =
      MaxJpegScanPasses * MostPixels(static_cast<int64_t>(fData.size()), MaxJpegPixelsPerByte);
  const int64_t pixels = int64_t{Width()} * Height();
  // Example: a 10,000-byte file allows 2,625,536 pixels, so 42,008,576 pixel passes in all; over a
  // 1000 x 1000 picture that is 42 scans.
  const int maxScans = static_cast<int>(std::clamp<int64_t>(passes / pixels, 1, INT32_MAX));
  const QuarnJpegTarget target{Top, Pitch, BytesPerPixel, maxScans};
  char message[200];
  if (QuarnJpegDecode(fData.data(), fData.size(), &target, message, sizeof message) != 0)
    throw EInvalidGraphic(std::string("JPEG image is not valid: ") + message);
}

void TJPEGImage::SaveToStream(TStream& Stream) {
  if (Empty()) throw EInvalidGraphic("JPEG image is empty");
  TBitmap& bmp = Bitmap();
  // A lambda without captures converts to the C row function; the bitmap travels as the context.
  auto row = [](void* Ctx, uint32_t Y) noexcept -> const uint8_t* {
    return static_cast<TBitmap*>(Ctx)->ScanLine(static_cast<int>(Y));
  };
  uint8_t* out = nullptr;
  size_t outSize = 0;
  char message[200];
  if (QuarnJpegEncode(Width(), Height(), std::clamp(CompressionQuality, 1, 100), &bmp, row, &out,
                      &outSize, message, sizeof message) != 0)
    throw EInvalidGraphic(std::string("JPEG image cannot be written: ") + message);
  // Owns the malloc block from here, so it is freed even if writing to the stream raises.
  std::unique_ptr<uint8_t, decltype(&std::free)> block(out, &std::free);
  WriteStreamBytes(Stream, out, outSize);
}

void TJPEGImage::Assign(const TBitmap& Source) {
  TakeBitmap(Source);
  Changed(this);
}
