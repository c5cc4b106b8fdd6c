// The image loader: TDIB32, the pixel buffer of one picture (top-down B, G, R, A pixels, or a DDS
// file kept compressed until its pixels are needed), and TRiloImage, which recognises BMP, TGA,
// PNG, JPEG, GIF and DDS data by its content and reads it into its TDIB32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TStream;
class TBitmap;
class TCodedGraphic;
class TPngImage;
class TJPEGImage;

// One pixel: blue first, straight alpha (255 opaque, 0 transparent).
struct TRiloColor32 {
  uint8_t B = 0, G = 0, R = 0, A = 0;
  bool operator==(const TRiloColor32&) const = default;
};
using PRiloColor32 = TRiloColor32*;
using TRiloColor32Array = TRiloColor32[256];
static_assert(sizeof(TRiloColor32) == 4);

struct TColor24 {
  uint8_t B, G, R;
};
static_assert(sizeof(TColor24) == 3);

// The palette of an 8-bit source.
struct TPalInfo {
  int32_t piBPP = 0;             // bytes an entry: 3 (B, G, R) or 4 (B, G, R, unused)
  int32_t piCount = 0;           // entries; only the first 256 can be reached by an index
  const void* piPPal = nullptr;  // the first entry
};
using PPalInfo = TPalInfo*;

// The DDS header that follows the 4-byte magic "DDS " (little-endian).
struct TDDColorKey {
  uint32_t dwColorSpaceLowValue, dwColorSpaceHighValue;
};
struct TDDPixelFormat {
  uint32_t dwSize, dwFlags, dwFourCC, dwRGBBitCount, dwRBitMask, dwGBitMask, dwBBitMask,
      dwRGBAlphaBitMask;
};
struct TDDSCaps2 {
  uint32_t dwCaps, dwCaps2, dwCaps3, dwCaps4;
};
struct TDDSHeader {
  uint32_t dwSize;  // where the first DXT block begins, from the start of this header
  uint32_t dwFlags;
  uint32_t dwHeight;
  uint32_t dwWidth;
  union {
    uint32_t lPitch;
    uint32_t dwLinearSize;
  };
  uint32_t dwBackBufferCount;
  union {
    uint32_t dwMipMapCount;
    uint32_t dwRefreshRate;
  };
  uint32_t dwAlphaBitDepth;
  uint32_t dwReserved;
  uint32_t lpSurface;
  TDDColorKey ddckCKDestOverlay, ddckCKDestBlt, ddckCKSrcOverlay, ddckCKSrcBlt;
  TDDPixelFormat ddpfPixelFormat;
  TDDSCaps2 ddsCaps;
  uint32_t dwTextureStage;
};
static_assert(sizeof(TDDSHeader) == 124);
// Where dwFourCC of the pixel format lies in the header.
constexpr size_t DDSFourCCOffset =
    offsetof(TDDSHeader, ddpfPixelFormat) + offsetof(TDDPixelFormat, dwFourCC);
static_assert(DDSFourCCOffset == 80);

// The colour half of a DXT block: two 5-6-5 colours and a 2-bit index a pixel, a byte a row.
struct TDXTCell_RGB {
  uint16_t RGB1, RGB2;
  uint8_t Rate[4];
};
// The alpha half of a DXT3 or DXT5 block.
struct TDXTCell_A {
  uint8_t Cell_A[8];
};
static_assert(sizeof(TDXTCell_RGB) == 8 && sizeof(TDXTCell_A) == 8);

constexpr uint32_t DXTTypeCode1 = 0x31545844;  // "DXT1"
constexpr uint32_t DXTTypeCode3 = 0x33545844;  // "DXT3"
constexpr uint32_t DXTTypeCode5 = 0x35545844;  // "DXT5"

// A 5-6-5 colour widened to 8 bits a channel, with the given alpha.
TRiloColor32 DXT_Color16To32(const uint16_t* PSrcCol, uint8_t Alpha);
// The colour Rate parts of RateBase from PCol1 toward PCol2, in each of the four channels.
TRiloColor32 DXT_ColorBogan(const TRiloColor32* PCol1, const TRiloColor32* PCol2, int32_t Rate,
                            int32_t RateBase);

// The pixel buffer. Plain: Width x Height pixels, top row first, rows Width x 4 bytes apart.
// DDS: a DDS file less its magic. The memory is its own (freed when replaced and at destruction)
// or a caller's block that it adopted (never freed; the caller keeps it alive meanwhile). Loads
// reuse the buffer whenever it is large enough and never shrink it.
class TDIB32 {
 public:
  TDIB32() = default;
  virtual ~TDIB32();
  TDIB32(const TDIB32&) = delete;
  TDIB32& operator=(const TDIB32&) = delete;

  // Takes the size and makes room for NewSize bytes (W x H x 4 when NewSize <= 0). False, with
  // nothing changed, for a size that is not positive, whose W x H x 4 exceeds 32 bits, or whose
  // memory cannot be had.
  bool SetSize(int32_t W, int32_t H, int32_t NewSize);
  // A plain picture from H source rows of W pixels of 8 (through the palette), 15/16 (5-5-5),
  // 24 or 32 bits. FlipY: the source rows run bottom-up. UseAlpha: A 255 (else 0) for depths
  // without alpha. PitchAlign: 8- and 16-bit rows start on 4-byte boundaries (24-bit rows always
  // do). MemoryImported: adopt SrcP as the buffer (32 bits only, taken as it is; a null block or
  // a size that cannot be held is refused).
  bool LoadFromMemory(const void* SrcP, int32_t W, int32_t H, int32_t BitPerPixel, bool FlipY,
                      bool UseAlpha, bool PitchAlign, const TPalInfo* PPalInfo,
                      bool MemoryImported);
  // Holds Size bytes of a DDS file less its magic, copied or adopted; W and H are the picture's.
  bool LoadDDSFromMemory(const void* SrcP, int32_t W, int32_t H, int32_t Size, bool MemoryImported);
  // Takes the size of a plain picture whose pixels the caller writes next into Buffer (top row
  // first, W x 4 bytes a row). False, with nothing changed, as SetSize.
  bool SetPlainSize(int32_t W, int32_t H);
  // Replaces held DXT1, DXT3 or DXT5 data by its decoded picture. False, with nothing changed,
  // for anything else.
  bool DDSDecompress();
  // One pixel; all 0 outside the picture or where there is nothing to decode. Decodes only the
  // pixel's block of a held DDS.
  TRiloColor32 GetPixel(int32_t X, int32_t Y) const;

  // True when Data (Size bytes of a DDS file less its magic, W x H pixels) holds what decoding
  // reads: the header through dwFourCC and, for DXT1, DXT3 and DXT5, every block from dwSize on.
  static bool DDSDataComplete(const void* Data, int64_t Size, int32_t W, int32_t H);

  bool IsDDS() const { return fIsDDS; }
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  uint8_t* Buffer() const { return fBuffer; }
  int32_t DataSize() const { return fDataSize; }
  int32_t BufferSize() const { return fBufferSize; }
  bool BufferIsMine() const { return fBufferIsMine; }

 private:
  void ReleaseBuffer();
  void Adopt(void* SrcP, int32_t W, int32_t H, int32_t Size);

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  uint8_t* fBuffer = nullptr;
  int32_t fDataSize = 0;
  int32_t fBufferSize = 0;
  bool fIsDDS = false;
  bool fBufferIsMine = false;
};

enum TRiloImageType : uint8_t { ritUnknown, ritBMP, ritTGA, ritPNG, ritJPG, ritDDS, ritGIF };

// One picture loaded from a file, a stream or memory. Every operation reports failure by its
// result; errors of the streams and of the PNG, JPEG and GIF decoders pass through to the caller.
// The readers take pictures up to MaxPictureBytes, and only as large as the data could fill
// (image/PictureLimits.h): a bigger size refuses the data (False, or the decoder's error).
class TRiloImage {
 public:
  // _UseAlpha: the alpha that BMP pixels without alpha get, 255 when true, else 0.
  explicit TRiloImage(bool _UseAlpha);
  virtual ~TRiloImage();
  TRiloImage(const TRiloImage&) = delete;
  TRiloImage& operator=(const TRiloImage&) = delete;

  // A picture file, told by its content. False with nothing changed when there is no such file
  // or its content is not recognised; false with nothing loaded when its reader refuses it.
  bool Load(const std::string& FileName);
  // Size bytes from the stream's position; the position moves on by Size once they are there.
  bool Load(TStream* Stream, int32_t Size);
  // A block of Size bytes; only read, never kept.
  bool Load(const void* Buffer, int32_t Size);
  // W x H raw pixels of 4 bytes (B, G, R, A), or a DDS file less its magic (DXT1, DXT3, DXT5).
  // MemoryImport: adopt the block instead of copying it; later loads and RGBToAlpha may then
  // write into it, so it must be writable and stay alive until the next load or destruction.
  // False with nothing changed for a block too short for W x H pixels or for the DDS blocks that
  // W and H call for, and for a W x H x 4 beyond 32 bits.
  bool Import(const void* Buffer, int32_t W, int32_t H, int32_t Size, bool MemoryImport,
              bool _FlipY);
  // Each pixel's brightness (R + G + B) / 3 becomes its alpha and the pixel white.
  bool RGBToAlpha();
  // Makes BMP a 32-bit bitmap of the picture (0 x 0 when nothing is loaded), B, G, R and the
  // straight alpha in each pixel, top row first (bottom row first when Flip).
  bool AssignToBitmap(TBitmap* BMP, bool Flip);
  // The picture into a true-colour PNG, with an alpha channel when the picture has alpha.
  bool AssignToPNG(TPngImage* PNG);
  // The picture's colours into a JPEG.
  bool AssignToJPG(TJPEGImage* JPG);

  static TRiloImageType GetImageType(const void* Buffer, int32_t Size);
  static TRiloImageType GetImageTypeByName(const std::string& FileName);
  static bool IsImageFileName(const std::string& FileName);
  // The file masks, for saving or (with TGA, DDS and GIF) for opening.
  static std::string GetFileExtFilter(bool forSave);
  // The filter text of a file dialog: descriptions and masks alternating, separated by "|".
  static std::string GetFileExtFilterList(bool forSave);

  // The pixels or the kept DDS data; null while nothing is loaded.
  void* PDIB32() const;
  int32_t Width() const;
  int32_t Height() const;
  bool UseAlpha() const { return fUseAlpha; }
  bool AhphaExists() const { return fAhphaExists; }
  // A DDS file is held undecoded. Writing a different value decodes it (DXT1, DXT3, DXT5).
  bool IsDDS() const;
  void SetIsDDS(bool Value);
  int32_t DataSize() const;
  TRiloColor32 Pixels(int32_t X, int32_t Y) const;
  // Row Y (0 <= Y < Height); null while a DDS file is held or nothing is loaded.
  void* ScanLine(int32_t Y) const;
  int32_t LinePitch() const;

 private:
  bool ReadDIB32FromBMP(const void* Buffer, int32_t Size);
  bool ReadDIB32FromTGA(const void* Buffer, int32_t Size);
  bool ReadDIB32FromPNG(const void* Buffer, int32_t Size);
  bool ReadDIB32FromJPG(const void* Buffer, int32_t Size);
  bool ReadDIB32FromDDS(const void* Buffer, int32_t Size);
  bool ReadDIB32FromGIF(const void* Buffer, int32_t Size);
  // The reader contract's first steps: nothing loaded, and False for arguments it cannot read.
  bool BeginRead(const void* Buffer, int32_t Size);
  // Hands a 24- or 32-bit bitmap over to the pixel buffer, top row first.
  bool TakeBitmap(const TBitmap& BMP);
  // Loads a PNG or JPEG picture from the block and decodes it into the pixel buffer; false when
  // the picture is empty or cannot be held.
  bool TakeDecoded(TCodedGraphic& Picture, const void* Buffer, int32_t Size);
  // Decodes a kept DDS; true when the buffer then holds plain pixels.
  bool DecodeKeptDDS();

  bool fLoaded = false;
  const bool fUseAlpha;
  bool fAhphaExists = false;
  TDIB32* fDIB32;
};
