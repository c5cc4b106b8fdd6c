// TDIB32: the pixel buffer, its source-row conversion and the DXT1, DXT3 and DXT5 decoder.
#include <algorithm>
#include <cstring>

#include "image/RiloImage.h"

#include "image/RiloImage_Internal.h"
#include "platform/LargeBlock.h"

namespace {

// Bytes of the held DDS data that must be there to read dwFourCC.
constexpr int64_t kDDSHeaderThroughFourCC = DDSFourCCOffset + 4;
constexpr int32_t IncVal[4] = {0, 3, 2, 1};

// The next multiple of 4 at or above Value (Value positive).
void Align4(int64_t& Value) {
  // IncVal holds what to add for each remainder of 4: 15 (five 3-byte pixels) has remainder 3 and
  // gains 1 to make 16, while 8 gains 0 and stays 8.
  Value += IncVal[Value % 4];
}

// Bytes a block of the DXT kind, 0 for any other kind.
int64_t DXTBlockBytes(uint32_t FourCC) {
  // DXT1 packs 16 pixels into 8 bytes of colour; DXT3 and DXT5 put an 8-byte alpha cell in front,
  // so a result of 0 marks a kind that nothing here decodes.
  if (FourCC == DXTTypeCode1) return 8;
  if (FourCC == DXTTypeCode3 || FourCC == DXTTypeCode5) return 16;
  return 0;
}

void PutPixel(uint8_t* p, const TRiloColor32& c) {
  p[0] = c.B;
  p[1] = c.G;
  p[2] = c.R;
  p[3] = c.A;
}

// Decodes the 16 pixels of one block (Block: alpha cell first for DXT3 and DXT5), row by row.
void DecodeDXTBlock(const uint8_t* Block, uint32_t FourCC, TRiloColor32 (&Out)[16]) {
  TDXTCell_A alpha{};
  TDXTCell_RGB rgb;
  if (FourCC != DXTTypeCode1) {
    std::memcpy(&alpha, Block, sizeof alpha);
    Block += sizeof alpha;
  }
  std::memcpy(&rgb, Block, sizeof rgb);

  TRiloColor32 ColorValue[4];
  ColorValue[0] = DXT_Color16To32(&rgb.RGB1, 255);
  ColorValue[1] = DXT_Color16To32(&rgb.RGB2, 255);
  // Four-colour mode adds the two colours between at thirds; DXT1 with RGB1 not above RGB2 has
  // three colours, the midpoint and an index-3 entry of TRiloColor32{}. Example: red 255 and 0
  // give 170 and 85, or 127 in three-colour mode.
  if (FourCC != DXTTypeCode1 || rgb.RGB1 > rgb.RGB2) {
    ColorValue[2] = DXT_ColorBogan(&ColorValue[0], &ColorValue[1], 1, 3);
    ColorValue[3] = DXT_ColorBogan(&ColorValue[0], &ColorValue[1], 2, 3);
  } else {
    ColorValue[2] = DXT_ColorBogan(&ColorValue[0], &ColorValue[1], 1, 2);
    ColorValue[3] = TRiloColor32{};
  }
  // Each byte of Rate is one row, two bits a pixel with the leftmost pixel in the low bits: Rate
  // 0xE4 gives indices 0, 1, 2, 3 from left to right.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      Out[y * 4 + x] = ColorValue[(rgb.Rate[y] >> (2 * x)) & 3];

  // DXT3 keeps four bits of alpha a pixel, the even pixel in the low nibble; scaling by 255/15
  // maps 15 to 255 and 8 to 136.
  if (FourCC == DXTTypeCode3) {
    for (int n = 0; n < 16; ++n) {
      const uint8_t b = alpha.Cell_A[n / 2];
      const int v = (n % 2 == 0) ? (b & 0x0F) : (b >> 4);
      Out[n].A = static_cast<uint8_t>(v * 255 / 15);
    }
  } else if (FourCC == DXTTypeCode5) {
    const int a0 = alpha.Cell_A[0], a1 = alpha.Cell_A[1];
    uint8_t AlphaValue[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
    // With a0 above a1, six values lie between them in sevenths (a0 255, a1 0 gives 218, 182,
    // ...); otherwise four lie between in fifths and indices 6 and 7 are fixed at 0 and 255.
    if (a0 > a1) {
      for (int i = 1; i <= 6; ++i)
        AlphaValue[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1) / 7);
    } else {
      for (int i = 1; i <= 4; ++i)
        AlphaValue[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1) / 5);
      AlphaValue[6] = 0;
      AlphaValue[7] = 255;
    }
    // Two 24-bit groups of eight 3-bit indices: rows 0-1, then rows 2-3.
    for (int half = 0; half < 2; ++half) {
      const uint8_t* b = &alpha.Cell_A[2 + 3 * half];
      const uint32_t bits = b[0] | (b[1] << 8) | (b[2] << 16);
      for (int i = 0; i < 8; ++i)
        Out[half * 8 + i].A = AlphaValue[(bits >> (3 * i)) & 7];
    }
  }
}

}  // namespace

// Unpacks 5-6-5 with red in the top bits, stretching each field to 0..255: 0xF800 gives red 255,
// and a green of 32 out of 63 gives 129.
TRiloColor32 DXT_Color16To32(const uint16_t* PSrcCol, uint8_t Alpha) {
  const uint32_t c = *PSrcCol;
  TRiloColor32 r;
  r.R = static_cast<uint8_t>(((c >> 11) & 31) * 255 / 31);
  r.G = static_cast<uint8_t>(((c >> 5) & 63) * 255 / 63);
  r.B = static_cast<uint8_t>((c & 31) * 255 / 31);
  r.A = Alpha;
  return r;
}

// Blends channel by channel with weight Rate/RateBase toward PCol2, truncating: Rate 1 of 3 on 255
// and 0 gives (2 x 255 + 0) / 3 = 170. RateBase must not be 0.
TRiloColor32 DXT_ColorBogan(const TRiloColor32* PCol1, const TRiloColor32* PCol2, int32_t Rate,
                            int32_t RateBase) {
  auto mix = [&](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(((RateBase - Rate) * a + Rate * b) / RateBase);
  };
  return {mix(PCol1->B, PCol2->B), mix(PCol1->G, PCol2->G), mix(PCol1->R, PCol2->R),
          mix(PCol1->A, PCol2->A)};
}

TDIB32::~TDIB32() {
  ReleaseBuffer();
}

// Frees the block only when this object allocated it; an adopted block stays with whoever handed
// it over, and the object forgets it either way.
void TDIB32::ReleaseBuffer() {
  if (fBufferIsMine) LargeBlockFree(fBuffer);
  fBuffer = nullptr;
  fBufferSize = 0;
  fBufferIsMine = false;
}

// Points at the caller's memory without copying or owning it, so that memory must outlive this
// object's use of it; Size counts as both the capacity and the data size.
void TDIB32::Adopt(void* SrcP, int32_t W, int32_t H, int32_t Size) {
  ReleaseBuffer();
  fWidth = W;
  fHeight = H;
  fBuffer = static_cast<uint8_t*>(SrcP);
  fDataSize = fBufferSize = Size;
}

// Grows only: a buffer already large enough, owned or adopted, is kept. The new block is allocated
// before the old one is released, so a failed allocation leaves the old buffer and sizes as they
// were.
bool TDIB32::SetSize(int32_t W, int32_t H, int32_t NewSize) {
  const int64_t pixelBytes = PixelBytes(W, H);
  if (pixelBytes < 0) return false;
  if (NewSize <= 0) NewSize = static_cast<int32_t>(pixelBytes);
  if (fBufferSize < NewSize) {
    auto* block = static_cast<uint8_t*>(LargeBlockAlloc(static_cast<size_t>(NewSize), true));
    if (!block) return false;
    ReleaseBuffer();
    fBuffer = block;
    fBufferSize = NewSize;
    fBufferIsMine = true;
  }
  fWidth = W;
  fHeight = H;
  fDataSize = NewSize;
  return true;
}

bool TDIB32::SetPlainSize(int32_t W, int32_t H) {
  if (!SetSize(W, H, 0)) return false;
  fIsDDS = false;
  return true;
}

bool TDIB32::LoadFromMemory(const void* SrcP, int32_t W, int32_t H, int32_t BitPerPixel, bool FlipY,
                            bool UseAlpha, bool PitchAlign, const TPalInfo* PPalInfo,
                            bool MemoryImported) {
  // Imported memory must already be 32-bit pixels, top row first: it is adopted without
  // conversion, and FlipY and UseAlpha play no part.
  if (MemoryImported) {
    const int64_t bytes = PixelBytes(W, H);
    if (BitPerPixel != 32 || !SrcP || bytes < 0) return false;
    Adopt(const_cast<void*>(SrcP), W, H, static_cast<int32_t>(bytes));
    fIsDDS = false;
    return true;
  }
  if (!SetSize(W, H, 0)) return false;

  const auto* src = static_cast<const uint8_t*>(SrcP);
  const uint8_t alpha = UseAlpha ? 255 : 0;
  const int64_t dstPitch = int64_t{W} * 4;
  auto srcRow = [&](int32_t y, int64_t pitch) { return src + (FlipY ? H - 1 - y : y) * pitch; };
  auto dstRow = [&](int32_t y) { return fBuffer + y * dstPitch; };

  switch (BitPerPixel) {
    case 8: {
      // Entries are 3 or 4 bytes, their first three bytes taken in order with alpha from UseAlpha;
      // at most 256 are used, and a pixel whose index lies past them leaves its destination bytes
      // unwritten.
      if (!PPalInfo || PPalInfo->piCount < 1 || !PPalInfo->piPPal) return false;
      if (PPalInfo->piBPP != 3 && PPalInfo->piBPP != 4) return false;
      TRiloColor32Array PalTable;
      const int count = std::min(PPalInfo->piCount, 256);
      const auto* pal = static_cast<const uint8_t*>(PPalInfo->piPPal);
      for (int i = 0; i < count; ++i) {
        const uint8_t* e = pal + i * PPalInfo->piBPP;
        PalTable[i] = {e[0], e[1], e[2], alpha};
      }
      // 8-bit rows are padded to 4 bytes only when PitchAlign asks; 24-bit rows always are, and
      // 32-bit rows need no padding.
      int64_t pitch = W;
      if (PitchAlign) Align4(pitch);
      for (int32_t y = 0; y < H; ++y) {
        const uint8_t* s = srcRow(y, pitch);
        uint8_t* d = dstRow(y);
        for (int32_t x = 0; x < W; ++x)
          if (s[x] < count) PutPixel(d + x * 4, PalTable[s[x]]);
      }
      break;
    }
    case 15:
    case 16: {
      int64_t pitch = int64_t{W} * 2;
      if (PitchAlign) Align4(pitch);
      for (int32_t y = 0; y < H; ++y) {
        const uint8_t* s = srcRow(y, pitch);
        uint8_t* d = dstRow(y);
        for (int32_t x = 0; x < W; ++x) {
          // Both 15 and 16 bits read as 5-5-5 with blue lowest and the top bit ignored; 31 becomes
          // 255 and 16 becomes 131.
          const uint32_t w = GetLE16(s + 2 * x);
          d[x * 4 + 0] = static_cast<uint8_t>((w & 31) * 255 / 31);
          d[x * 4 + 1] = static_cast<uint8_t>(((w >> 5) & 31) * 255 / 31);
          d[x * 4 + 2] = static_cast<uint8_t>(((w >> 10) & 31) * 255 / 31);
          d[x * 4 + 3] = alpha;
        }
      }
      break;
    }
    case 24: {
      int64_t pitch = int64_t{W} * 3;
      Align4(pitch);
      for (int32_t y = 0; y < H; ++y) {
        const uint8_t* s = srcRow(y, pitch);
        uint8_t* d = dstRow(y);
        for (int32_t x = 0; x < W; ++x, s += 3, d += 4) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = alpha;
        }
      }
      break;
    }
    case 32:
      if (!FlipY) {
        std::memcpy(fBuffer, src, static_cast<size_t>(dstPitch * H));
      } else {
        for (int32_t y = 0; y < H; ++y)
          std::memcpy(dstRow(y), srcRow(y, dstPitch), static_cast<size_t>(dstPitch));
      }
      break;
    default:
      break;
  }
  fIsDDS = false;
  return true;
}

bool TDIB32::LoadDDSFromMemory(const void* SrcP, int32_t W, int32_t H, int32_t Size,
                               bool MemoryImported) {
  // The DDS data is kept undecoded; GetPixel decodes single blocks from it and DDSDecompress turns
  // it into plain pixels.
  if (MemoryImported) {
    if (!SrcP || Size <= 0 || PixelBytes(W, H) < 0) return false;
    Adopt(const_cast<void*>(SrcP), W, H, Size);
  } else {
    // Here Size sets the buffer length, so a Size of 0 or less gives a W x H x 4 buffer with
    // nothing copied into it.
    if (!SetSize(W, H, Size)) return false;
    if (Size > 0) std::memcpy(fBuffer, SrcP, static_cast<size_t>(Size));
  }
  fIsDDS = true;
  return true;
}

// The data's first 32-bit value is the offset from its start to the first block. Kinds other than
// DXT1, 3 and 5 pass. Example: 10 x 6 DXT1 needs 3 x 2 blocks of 8 bytes, so offset plus 48 must
// not exceed Size.
bool TDIB32::DDSDataComplete(const void* Data, int64_t Size, int32_t W, int32_t H) {
  if (!Data || Size < kDDSHeaderThroughFourCC) return false;
  const auto* p = static_cast<const uint8_t*>(Data);
  const int64_t blockBytes = DXTBlockBytes(GetLE32(p + DDSFourCCOffset));
  if (blockBytes == 0) return true;
  if (W <= 0 || H <= 0) return false;
  const int64_t blocks = int64_t{(W + 3) / 4} * ((H + 3) / 4);
  return int64_t{GetLE32(p)} + blocks * blockBytes <= Size;
}

// Every check comes before the allocation, so a false result leaves the held DDS data in place; on
// success the decoded pixels replace it and the object holds plain pixels.
bool TDIB32::DDSDecompress() {
  if (!fBuffer || !fIsDDS || fDataSize < kDDSHeaderThroughFourCC) return false;
  const uint32_t fourCC = GetLE32(fBuffer + DDSFourCCOffset);
  const int64_t blockBytes = DXTBlockBytes(fourCC);
  const int64_t pixelBytes = PixelBytes(fWidth, fHeight);
  if (blockBytes == 0 || pixelBytes < 0) return false;
  if (!DDSDataComplete(fBuffer, fDataSize, fWidth, fHeight)) return false;
  auto* pixels = static_cast<uint8_t*>(LargeBlockAlloc(static_cast<size_t>(pixelBytes), true));
  if (!pixels) return false;

  const uint8_t* block = fBuffer + GetLE32(fBuffer);
  const int32_t blocksX = (fWidth + 3) / 4, blocksY = (fHeight + 3) / 4;
  TRiloColor32 cell[16];
  for (int32_t by = 0; by < blocksY; ++by) {
    for (int32_t bx = 0; bx < blocksX; ++bx, block += blockBytes) {
      DecodeDXTBlock(block, fourCC, cell);
      // Edge blocks are clipped: with width 10 the third block column writes only min(4, 10 - 8) =
      // 2 pixels a row.
      const int32_t w = std::min(4, fWidth - bx * 4), h = std::min(4, fHeight - by * 4);
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = pixels + ((int64_t{by} * 4 + y) * fWidth + bx * 4) * 4;
        for (int32_t x = 0; x < w; ++x)
          PutPixel(d + x * 4, cell[y * 4 + x]);
      }
    }
  }
  ReleaseBuffer();
  fBuffer = pixels;
  fBufferIsMine = true;
  fDataSize = fBufferSize = static_cast<int32_t>(pixelBytes);
  fIsDDS = false;
  return true;
}

TRiloColor32 TDIB32::GetPixel(int32_t X, int32_t Y) const {
  TRiloColor32 result;
  if (!fBuffer || X < 0 || X >= fWidth || Y < 0 || Y >= fHeight) return result;
  if (!fIsDDS) {
    const int64_t at = (int64_t{Y} * fWidth + X) * 4;
    if (at + 4 <= fDataSize) std::memcpy(&result, fBuffer + at, 4);
    return result;
  }
  if (fDataSize < kDDSHeaderThroughFourCC) return result;
  const uint32_t fourCC = GetLE32(fBuffer + DDSFourCCOffset);
  const int64_t blockBytes = DXTBlockBytes(fourCC);
  if (blockBytes == 0) return result;
  // Only the block holding the pixel is decoded: with width 10, pixel (5, 6) lies in block 1 x 3 +
  // 1 = 4 and is entry 2 x 4 + 1 = 9 of it.
  const int64_t index = int64_t{Y / 4} * ((fWidth + 3) / 4) + X / 4;
  const int64_t at = int64_t{GetLE32(fBuffer)} + index * blockBytes;
  if (at + blockBytes > fDataSize) return result;
  TRiloColor32 cell[16];
  DecodeDXTBlock(fBuffer + at, fourCC, cell);
  return cell[(Y % 4) * 4 + X % 4];
}
