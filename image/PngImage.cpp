/*
 * Keeps a PNG file's bytes and decodes them through the C codec in two passes. Loading reads only
 * the header, for the size and transparency mode, and DecodeFile later converts every row into the
 * caller's buffer. TPngSink takes the codec's callbacks: it builds the gamma table and a B, G, R,
 * A palette from the header, then writes B, G, R pixels and optional alpha rows. Exceptions raised
 * inside callbacks are kept and rethrown after the codec returns. Saving hands the encoder the
 * bitmap's rows, with alpha interleaved when alpha rows exist.
 */
#include "image/PngImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "image/PictureLimits.h"
#include "image/PngCodec.h"
#include "image/StreamBytes.h"

namespace {

// Palette tRNS entries below 255 are counted. {255, 0, 255} has one and gives ptmBit, {0, 128}
// gives ptmPartial, and {255, 255} has none and also gives ptmPartial. Grey or RGB with any tRNS
// entry has one transparent colour.
TPNGTransparencyMode ModeOf(const QuarnPngHeader& h) {
  if (h.color_type == 4 || h.color_type == 6) return ptmPartial;
  if (h.num_trans == 0) return ptmNone;
  if (h.color_type != 3) return ptmBit;
  int notOpaque = 0;
  for (int i = 0; i < h.num_trans; ++i)
    if (h.trans_alpha[i] != 255) ++notOpaque;
  return notOpaque == 1 ? ptmBit : ptmPartial;
}

// Where decoded rows go: colours at Top + y x Pitch, 3 or 4 bytes a pixel, and, when Alpha is
// set, alpha rows of Width bytes there.
struct TPngTarget {
  uint8_t* Top;
  ptrdiff_t Pitch;
  int BytesPerPixel;
  uint8_t* Alpha;
};

// Receives the decoder's header and rows. Called from C code: nothing here may throw, so a
// failure is kept and raised once the decoder has returned.
struct TPngSink {
  std::exception_ptr Failure;
  QuarnPngHeader Header{};
  uint8_t Gamma[256] = {};
  uint8_t PaletteBGRA[256][4] = {};
  const TPngTarget* Target = nullptr;
  int64_t FileBytes = 0;
  bool Partial = false;

  // An exception from Prepare is kept, and the nonzero result stops the codec; RaiseDecodeError
  // later rethrows it in place of the codec's message.
  static int Begin(void* Ctx, const QuarnPngHeader* H) noexcept {
    auto* self = static_cast<TPngSink*>(Ctx);
    try {
      self->Prepare(*H);
      return 0;
    } catch (...) {
      self->Failure = std::current_exception();
      return 1;
    }
  }

  void Prepare(const QuarnPngHeader& H) {
    // Channels follow the stored colour type, so 8-bit RGBA gives 32 bits a pixel. That figure
    // feeds the check that a file of this many bytes could fill the picture, which runs before
    // anything is kept.
    const int channels = H.color_type == 2 ? 3 : H.color_type == 4 ? 2 : H.color_type == 6 ? 4 : 1;
    if (!FlatDataCanFill(H.width, H.height, FileBytes, PngPixelsPerByte(H.bit_depth * channels)))
      throw EInvalidGraphic("PNG image is too large");
    Header = H;
    Partial = ModeOf(H) == ptmPartial;
    // A gamma chunk maps each colour sample for a display of gamma 2.2.
    const double exponent = H.gamma ? 1.0 / (H.gamma / 100000.0 * 2.2) : 1.0;
    // With gAMA 100000 the exponent is 1 / 2.2, so sample 128 maps to about 186; without the chunk
    // the exponent is 1 and the table is the identity.
    for (int i = 0; i < 256; ++i)
      Gamma[i] = static_cast<uint8_t>(std::lround(std::pow(i / 255.0, exponent) * 255.0));
    // Entries past the palette are black; past the transparency chunk opaque.
    for (int i = 0; i < 256; ++i)
      PaletteBGRA[i][3] = i < H.num_trans ? H.trans_alpha[i] : 255;
    // Palette bytes are R, G, B, so index 2 - c puts blue in byte 0 and red in byte 2. Alpha gets
    // no gamma.
    for (int i = 0; i < H.num_palette; ++i)
      for (int c = 0; c < 3; ++c)
        PaletteBGRA[i][c] = Gamma[H.palette[i * 3 + 2 - c]];
  }

  // Only DecodeFile passes this callback, and it sets Target first; the header-only pass passes
  // none, so Target is never read while null.
  static void Row(void* Ctx, uint32_t Y, const uint8_t* Src) noexcept {
    static_cast<TPngSink*>(Ctx)->Convert(Y, Src);
  }

  // A 4-byte target gets the source alpha only for ptmPartial pictures and 255 otherwise; an alpha
  // row, when given, always gets the source alpha.
  void Convert(uint32_t Y, const uint8_t* s) const {
    const TPngTarget& t = *Target;
    const uint32_t w = Header.width;
    const int n = Header.row_channels, bpp = t.BytesPerPixel;
    uint8_t* d = t.Top + static_cast<ptrdiff_t>(Y) * t.Pitch;
    uint8_t* a = t.Alpha ? t.Alpha + size_t{Y} * w : nullptr;
    const bool withAlpha = n == 2 || n == 4;  // grey or true colour with alpha
    switch (Header.row_color_type) {
      case 3:
        for (uint32_t x = 0; x < w; ++x, d += bpp) {
          const uint8_t* e = PaletteBGRA[s[x]];
          std::memcpy(d, e, 3);
          if (bpp == 4) d[3] = Partial ? e[3] : 255;
          if (a) a[x] = e[3];
        }
        break;
      case 0:
      case 4:
        for (uint32_t x = 0; x < w; ++x, d += bpp, s += n) {
          d[0] = d[1] = d[2] = Gamma[s[0]];
          const uint8_t alpha = withAlpha ? s[1] : 255;
          if (bpp == 4) d[3] = Partial ? alpha : 255;
          if (a) a[x] = alpha;
        }
        break;
      default:
        // R, G, B in becomes B, G, R out: source 10, 20, 30 gives Gamma[30], Gamma[20], Gamma[10].
        for (uint32_t x = 0; x < w; ++x, d += bpp, s += n) {
          d[0] = Gamma[s[2]];
          d[1] = Gamma[s[1]];
          d[2] = Gamma[s[0]];
          const uint8_t alpha = withAlpha ? s[3] : 255;
          if (bpp == 4) d[3] = Partial ? alpha : 255;
          if (a) a[x] = alpha;
        }
        break;
    }
  }
};

[[noreturn]] void RaiseDecodeError(TPngSink& Sink, const char* Message) {
  if (Sink.Failure) std::rethrow_exception(Sink.Failure);
  throw EInvalidGraphic(std::string("PNG image is not valid: ") + Message);
}

}  // namespace

// Transparency and alpha are reset first, so a failed load keeps none from an earlier picture, and
// the kept bytes are cleared on failure, leaving the picture empty. With no row callback, only the
// header is read.
void TPngImage::LoadFromStream(TStream& Stream) {
  TakeFile(Stream);
  fTransparencyMode = ptmNone;
  fAlpha.clear();
  TPngSink sink;
  sink.FileBytes = static_cast<int64_t>(fData.size());
  char message[200];
  if (QuarnPngDecode(fData.data(), fData.size(), &sink, &TPngSink::Begin, nullptr, message,
                     sizeof message) != 0) {
    fData.clear();
    RaiseDecodeError(sink, message);
  }
  SetSize(static_cast<int>(sink.Header.width), static_cast<int>(sink.Header.height));
  fTransparencyMode = ModeOf(sink.Header);
  Changed(this);
}

void TPngImage::DecodeFile(uint8_t* Top, ptrdiff_t Pitch, int BytesPerPixel,
                           uint8_t* AlphaRows) const {
  const TPngTarget target{Top, Pitch, BytesPerPixel, AlphaRows};
  TPngSink sink;
  sink.Target = &target;
  sink.FileBytes = static_cast<int64_t>(fData.size());
  char message[200];
  if (QuarnPngDecode(fData.data(), fData.size(), &sink, &TPngSink::Begin, &TPngSink::Row, message,
                     sizeof message) != 0)
    RaiseDecodeError(sink, message);
}

// Alpha rows exist only for ptmPartial and start at 255 everywhere.
uint8_t* TPngImage::PrepareAlphaRows() {
  if (fTransparencyMode != ptmPartial) return nullptr;
  fAlpha.assign(size_t(Width()) * Height(), 255);
  return fAlpha.data();
}

const uint8_t* TPngImage::AlphaRow(int Row) const {
  return fAlpha.empty() ? nullptr : &fAlpha[size_t(Row) * Width()];
}

void TPngImage::SaveToStream(TStream& Stream) {
  if (Empty()) throw EInvalidGraphic("PNG image is empty");
  // Without alpha, the bitmap's 3-byte scanline goes to the encoder as it is. With alpha, each row
  // is built in Row, which is reused on every call; pixel 2, for example, takes bitmap bytes 6 to
  // 8 into Row 8 to 10 and its alpha into Row 11.
  struct TSource {
    TBitmap& Bitmap;
    const std::vector<uint8_t>& Alpha;
    std::vector<uint8_t> Row;
    static const uint8_t* Get(void* Ctx, uint32_t Y) noexcept {
      auto* self = static_cast<TSource*>(Ctx);
      const uint8_t* bgr = self->Bitmap.ScanLine(static_cast<int>(Y));
      if (self->Alpha.empty()) return bgr;
      const int w = self->Bitmap.Width();
      const uint8_t* a = &self->Alpha[size_t{Y} * w];
      for (int x = 0; x < w; ++x) {
        std::memcpy(&self->Row[x * 4], bgr + x * 3, 3);
        self->Row[x * 4 + 3] = a[x];
      }
      return self->Row.data();
    }
  } source{Bitmap(), fAlpha, std::vector<uint8_t>(fAlpha.empty() ? 0 : size_t(Width()) * 4)};
  uint8_t* out = nullptr;
  size_t outSize = 0;
  char message[200];
  if (QuarnPngEncode(Width(), Height(), !fAlpha.empty(), &source, &TSource::Get, &out, &outSize,
                     message, sizeof message) != 0)
    throw EInvalidGraphic(std::string("PNG image cannot be written: ") + message);
  // The encoder's block is freed with free even when writing to the stream throws.
  std::unique_ptr<uint8_t, decltype(&std::free)> block(out, &std::free);
  WriteStreamBytes(Stream, out, outSize);
}

void TPngImage::Assign(const TBitmap& Source) {
  TakeBitmap(Source);
  fAlpha.clear();
  fTransparencyMode = ptmNone;
  Changed(this);
}

// Bitmap() runs before fAlpha is tested, so alpha rows set up while the pixels are decoded are
// kept rather than replaced.
void TPngImage::CreateAlpha() {
  Bitmap();
  if (!fAlpha.empty() || Empty()) return;
  fAlpha.assign(size_t(Width()) * Height(), 255);
  fTransparencyMode = ptmPartial;
}

uint8_t* TPngImage::AlphaScanline(int Row) {
  Bitmap();
  if (fAlpha.empty()) return nullptr;
  if (Row < 0 || Row >= Height()) throw EInvalidGraphic("Scan line index out of range");
  return &fAlpha[size_t(Row) * Width()];
}
