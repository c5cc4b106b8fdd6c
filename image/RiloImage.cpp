// TRiloImage: recognition, the loads, Import, RGBToAlpha, AssignToBitmap and the properties.
#include "image/RiloImage.h"

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "image/RiloImage_Internal.h"
#include "platform/Graphics.h"

namespace {

constexpr uint16_t BMPTypeCode = 0x4D42;
constexpr uint8_t PNGTypeCode[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t JPGTypeCode[3] = {0xFF, 0xD8, 0xFF};
constexpr uint8_t DDSTypeCode[4] = {0x44, 0x44, 0x53, 0x20};
constexpr uint8_t TGA_NO_COLORMAP = 0, TGA_COLORMAP = 1;
constexpr uint8_t TGA_EMPTY_IMAGE = 0, TGA_INDEXED_IMAGE = 1, TGA_TRUECOLOR_IMAGE = 2,
                  TGA_BW_IMAGE = 3, TGA_INDEXED_RLE_IMAGE = 9, TGA_TRUECOLOR_RLE_IMAGE = 10,
                  TGA_BW_RLE_IMAGE = 11;

// Needs 14 bytes, and the first two, read little-endian, must equal BMPTypeCode.
bool IsBMPInMemory(const uint8_t* p, int32_t Size) {
  return Size >= 14 && GetLE16(p) == BMPTypeCode;
}

// TGA has no magic: the test wants 18 header bytes, byte 2 one of the seven image types and byte 1
// a colour-map type of 0 or 1. Any data that passes the BMP test's failure and fits these bytes is
// taken as TGA.
bool IsTGAInMemory(const uint8_t* p, int32_t Size) {
  if (Size < 18) return false;
  switch (p[2]) {
    case TGA_EMPTY_IMAGE:
    case TGA_INDEXED_IMAGE:
    case TGA_TRUECOLOR_IMAGE:
    case TGA_BW_IMAGE:
    case TGA_INDEXED_RLE_IMAGE:
    case TGA_TRUECOLOR_RLE_IMAGE:
    case TGA_BW_RLE_IMAGE:
      return p[1] == TGA_NO_COLORMAP || p[1] == TGA_COLORMAP;
    default:
      return false;
  }
}

bool IsPNGInMemory(const uint8_t* p, int32_t Size) {
  return Size >= 9 && std::memcmp(p, PNGTypeCode, sizeof PNGTypeCode) == 0;
}

bool IsJPGInMemory(const uint8_t* p, int32_t Size) {
  return Size >= 4 && std::memcmp(p, JPGTypeCode, sizeof JPGTypeCode) == 0;
}

// OR-ing 0x20 makes ASCII letters lower case, so both "GIF" and "gif" match.
bool SpellsGIF(const uint8_t* p) {
  return (p[0] | 0x20) == 'g' && (p[1] | 0x20) == 'i' && (p[2] | 0x20) == 'f';
}

// Matches at offset 0 or 4; a Size of at least 7 keeps p + 4 to p + 6 inside the block.
bool IsGIFInMemory(const uint8_t* p, int32_t Size) {
  return Size >= 7 && (SpellsGIF(p) || SpellsGIF(p + 4));
}

bool IsDDSInMemory(const uint8_t* p, int32_t Size) {
  return Size >= 5 && std::memcmp(p, DDSTypeCode, sizeof DDSTypeCode) == 0;
}

// The extension from the last dot, dot included, when the dot follows every separator.
std::string ExtensionOf(const std::string& FileName) {
  // A dot before the last separator gives no extension: "a.b/c" gives an empty string, and
  // "C:\pics\x.PNG" gives ".PNG".
  const size_t dot = FileName.find_last_of('.');
  const size_t sep = FileName.find_last_of("/\\:");
  if (dot == std::string::npos || (sep != std::string::npos && sep > dot)) return {};
  return FileName.substr(dot);
}

}  // namespace

TRiloImage::TRiloImage(bool _UseAlpha) : fUseAlpha(_UseAlpha), fDIB32(new TDIB32) {}

TRiloImage::~TRiloImage() {
  delete fDIB32;
}

// The tests run in this order and the first match wins; each one needs a minimum Size, so a
// negative Size gives ritUnknown.
TRiloImageType TRiloImage::GetImageType(const void* Buffer, int32_t Size) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  if (!p) return ritUnknown;
  if (IsBMPInMemory(p, Size)) return ritBMP;
  if (IsTGAInMemory(p, Size)) return ritTGA;
  if (IsPNGInMemory(p, Size)) return ritPNG;
  if (IsJPGInMemory(p, Size)) return ritJPG;
  if (IsGIFInMemory(p, Size)) return ritGIF;
  if (IsDDSInMemory(p, Size)) return ritDDS;
  return ritUnknown;
}

TRiloImageType TRiloImage::GetImageTypeByName(const std::string& FileName) {
  const std::string ext = UpperCase(ExtensionOf(FileName));
  if (ext == ".BMP") return ritBMP;
  if (ext == ".TGA") return ritTGA;
  if (ext == ".PNG") return ritPNG;
  if (ext == ".JPG" || ext == ".JPEG") return ritJPG;
  if (ext == ".GIF") return ritGIF;
  if (ext == ".DDS") return ritDDS;
  return ritUnknown;
}

// The lower-cased extension is looked for in the open masks, so TGA, DDS and GIF count. An empty
// extension is refused first, since a search for an empty string succeeds at 0.
bool TRiloImage::IsImageFileName(const std::string& FileName) {
  const std::string ext = LowerCase(ExtensionOf(FileName));
  return !ext.empty() && GetFileExtFilter(false).find(ext) != std::string::npos;
}

std::string TRiloImage::GetFileExtFilter(bool forSave) {
  std::string masks = "*.png;*.jpg;*.jpeg;*.bmp";
  if (!forSave) masks += ";*.tga;*.dds;*.gif";
  return masks;
}

std::string TRiloImage::GetFileExtFilterList(bool forSave) {
  std::string list =
      "PNG files(*.png)|*.png|JPEG files(*.jpg)|*.jpg;*.jpeg|Bitmap files(*.bmp)|*.bmp";
  if (!forSave) list += "|Target files(*.tga)|*.tga|DDS files(*.dds)|*.dds|GIF files(*.gif)|*.gif";
  return list;
}

// A missing file gives false before anything is opened; otherwise the whole file is read into one
// block and handed to the block Load.
bool TRiloImage::Load(const std::string& FileName) {
  if (!FileExists(FileName)) return false;
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  const int64_t size = file.Size();
  // The readers count in 32-bit sizes: a file of 2 GiB or more cannot be loaded.
  if (size <= 0 || size > std::numeric_limits<int32_t>::max()) return false;
  std::vector<uint8_t> block(static_cast<size_t>(size));
  file.ReadBuffer(block.data(), static_cast<int32_t>(size));
  return Load(block.data(), static_cast<int32_t>(size));
}

bool TRiloImage::Load(TStream* Stream, int32_t Size) {
  if (!Stream || Size <= 0) return false;
  // Refused before reading when fewer than Size bytes remain, so the stream's position is then
  // unchanged.
  if (Stream->Position() + Size > Stream->Size()) return false;
  std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(Size)]);
  Stream->ReadBuffer(block.get(), Size);
  return Load(block.get(), Size);
}

bool TRiloImage::Load(const void* Buffer, int32_t Size) {
  if (!Buffer || Size <= 0) return false;
  switch (GetImageType(Buffer, Size)) {
    case ritBMP:
      return ReadDIB32FromBMP(Buffer, Size);
    case ritTGA:
      return ReadDIB32FromTGA(Buffer, Size);
    case ritPNG:
      return ReadDIB32FromPNG(Buffer, Size);
    case ritJPG:
      return ReadDIB32FromJPG(Buffer, Size);
    case ritDDS:
      return ReadDIB32FromDDS(Buffer, Size);
    case ritGIF:
      return ReadDIB32FromGIF(Buffer, Size);
    case ritUnknown:
      break;
  }
  return false;
}

bool TRiloImage::Import(const void* Buffer, int32_t W, int32_t H, int32_t Size, bool MemoryImport,
                        bool _FlipY) {
  if (!Buffer || Size <= 0 || PixelBytes(W, H) < 0) return false;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  // The block starts with the 124-byte DDS header, magic removed, so dwFourCC lies at offset 80
  // and is read only from longer blocks. Raw pixels whose bytes 80 to 83 equal a DXT code are
  // taken as DDS.
  const uint32_t fourCC = Size > 124 ? GetLE32(p + DDSFourCCOffset) : 0;
  if (fourCC == DXTTypeCode1 || fourCC == DXTTypeCode3 || fourCC == DXTTypeCode5) {
    // Completeness is checked before fLoaded is set, so a short DDS block leaves the earlier
    // picture in place.
    if (!TDIB32::DDSDataComplete(Buffer, Size, W, H)) return false;
    fLoaded = true;
    return fDIB32->LoadDDSFromMemory(Buffer, W, H, Size, MemoryImport);
  }
  if (Size < PixelBytes(W, H)) return false;
  fLoaded = true;
  return fDIB32->LoadFromMemory(Buffer, W, H, 32, _FlipY, true, false, nullptr, MemoryImport);
}

// Setting IsDDS false decompresses a held DDS. The result says whether plain pixels are now there,
// and is false for a DDS kind DDSDecompress cannot decode.
bool TRiloImage::DecodeKeptDDS() {
  if (IsDDS()) SetIsDDS(false);
  return !fDIB32->IsDDS();
}

bool TRiloImage::RGBToAlpha() {
  // With nothing loaded, or an undecodable DDS, the data is left alone and the result is still
  // true.
  if (!fLoaded || !DecodeKeptDDS()) return true;
  uint8_t* p = fDIB32->Buffer();
  const int64_t count = int64_t{Width()} * Height();
  for (int64_t i = 0; i < count; ++i, p += 4) {
    // B 30, G 60, R 90 gives alpha 60 and a white pixel; the sum is at most 765, so the quotient
    // fits a byte.
    p[3] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
    p[0] = p[1] = p[2] = 255;
  }
  return true;
}

bool TRiloImage::AssignToBitmap(TBitmap* BMP, bool Flip) {
  if (!BMP) return false;
  TCanvasLock lock(BMP->Canvas());
  BMP->SetPixelFormat(pf32bit);
  BMP->SetSize(Width(), Height());
  const bool havePixels = DecodeKeptDDS();
  // For plain pixels LinePitch is Width x 4, exactly one 32-bit bitmap row; Flip sends source row
  // r to bitmap row h - 1 - r.
  const int32_t h = Height(), pitch = LinePitch();
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* dst = BMP->ScanLine(Flip ? h - 1 - r : r);
    // A kept DDS of a kind that cannot be decoded gives a picture whose every pixel is 0.
    if (havePixels)
      std::memcpy(dst, ScanLine(r), static_cast<size_t>(pitch));
    else
      std::memset(dst, 0, static_cast<size_t>(Width()) * 4);
  }
  BMP->SetModified(true);
  return true;
}

void* TRiloImage::PDIB32() const {
  return fLoaded ? fDIB32->Buffer() : nullptr;
}
int32_t TRiloImage::Width() const {
  return fLoaded ? fDIB32->Width() : 0;
}
int32_t TRiloImage::Height() const {
  return fLoaded ? fDIB32->Height() : 0;
}
bool TRiloImage::IsDDS() const {
  return fLoaded && fDIB32->IsDDS();
}
int32_t TRiloImage::DataSize() const {
  return fLoaded ? fDIB32->DataSize() : 0;
}

void TRiloImage::SetIsDDS(bool Value) {
  // Only a change calls DDSDecompress. Asking for true on a plain picture calls it as well, and it
  // then returns false with nothing changed.
  if (Value != IsDDS()) fDIB32->DDSDecompress();
}

TRiloColor32 TRiloImage::Pixels(int32_t X, int32_t Y) const {
  return fLoaded ? fDIB32->GetPixel(X, Y) : TRiloColor32{};
}

void* TRiloImage::ScanLine(int32_t Y) const {
  if (!fLoaded || fDIB32->IsDDS()) return nullptr;
  return fDIB32->Buffer() + int64_t{Y} * fDIB32->Width() * 4;
}

int32_t TRiloImage::LinePitch() const {
  if (!fLoaded) return 0;
  // A held DDS gives its byte count spread over its rows: 4096 bytes at height 64 give 64.
  if (fDIB32->IsDDS()) return fDIB32->Height() > 0 ? fDIB32->DataSize() / fDIB32->Height() : 0;
  return fDIB32->Width() * 4;
}

bool TRiloImage::BeginRead(const void* Buffer, int32_t Size) {
  // The loaded and alpha flags are cleared before the arguments are checked, so a refused read
  // leaves nothing loaded.
  fLoaded = false;
  fAhphaExists = false;
  return Buffer && Size > 0 && fDIB32;
}
