/*
 * Reads and writes TGA pictures for the picture framework. LoadFromStream reads the 18-byte
 * header, the ID text and the colour map, picks a pixel kind with TakeImageKind, and checks with
 * DataBacksPicture that the rest of the stream could hold the pixels, else both bitmaps become 0 x
 * 0. ReadPixelRows then decodes each row, through RLEDecompress when run-length coded, and PutRow
 * spreads it into the 32-bit colour bitmap and, for 32-bit pixels, the alpha bitmap. SaveToStream
 * writes true colour only: 16, 24 or 32 bits raw, or 24 bits run-length coded. The clipboard,
 * resource and stream-data methods wrap these two, except where they hand a bitmap to its own
 * methods.
 */
#include "image/TargaImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/MyProc.h"
#include "image/PictureLimits.h"
#include "platform/Clipbrd.h"
#include "platform/Endian.h"
#include "platform/Filer.h"
#include "platform/Picture.h"

// Widens a 5-bit channel by multiplying by 8, so the brightest value 31 becomes 248 rather than
// 255.
const std::array<uint8_t, 32> Color16to24 = [] {
  std::array<uint8_t, 32> t{};
  for (int i = 0; i < 32; ++i)
    t[i] = static_cast<uint8_t>(i * 8);
  return t;
}();

namespace {

constexpr int kHeaderSize = 18;

constexpr const char* sTargaImageFile = "Targa Image File";

// The class is known to the picture framework while the program runs.
struct TTargaRegistration {
  // Constructing the single static instance registers the "tga" extension and the clipboard
  // format, and its destruction at program end unregisters the class.
  TTargaRegistration() {
    TPicture::RegisterFileFormat("tga", sTargaImageFile, GraphicClassOf<TTarga>());
    TPicture::RegisterClipboardFormat(CF_TARGA, GraphicClassOf<TTarga>());
  }
  ~TTargaRegistration() { TPicture::UnregisterGraphicClass(GraphicClassOf<TTarga>()); }
};
const TTargaRegistration gTargaRegistration;

// Reads Count bytes; what the stream does not supply reads as 0. Returns the bytes read.
int ReadPadded(TStream& Stream, uint8_t* Buffer, int Count) {
  // A negative result from Read counts as nothing read, so then the whole buffer is zero-filled.
  const int got = Count > 0 ? std::max(Stream.Read(Buffer, Count), 0) : 0;
  if (got < Count) std::memset(Buffer + got, 0, static_cast<size_t>(Count - got));
  return got;
}

void SetBGR(uint8_t* Pixel, uint8_t B, uint8_t G, uint8_t R) {
  Pixel[0] = B;
  Pixel[1] = G;
  Pixel[2] = R;
}

void Widen16(uint8_t* Pixel, const uint8_t* Word) {
  const uint16_t w = GetLE16(Word);
  SetBGR(Pixel, Color16to24[w & 31], Color16to24[(w >> 5) & 31], Color16to24[(w >> 10) & 31]);
}

}  // namespace

TTarga::TTarga()
    : FBitmap(std::make_unique<TBitmap>()), FAlphaChannel(std::make_unique<TBitmap>()) {
  FBitmap->SetPixelFormat(pf32bit);
  FAlphaChannel->SetPixelFormat(pf32bit);
  // Whenever either bitmap reports a change, ChangeBitmap puts both back to 32 bits a pixel.
  FBitmap->OnChange = [this](void* Sender) { ChangeBitmap(Sender); };
  FAlphaChannel->OnChange = [this](void* Sender) { ChangeBitmap(Sender); };
}

TTarga::~TTarga() = default;

void TTarga::FireOnChange() {
  if (OnChange) OnChange(this);
}

void TTarga::Changed(void* /*Sender*/) {
  FireOnChange();
  TGraphic::Changed(this);
}

void TTarga::ChangeBitmap(void* /*Sender*/) {
  // A bitmap assigned or loaded in another format goes back to 32 bits.
  FBitmap->SetPixelFormat(pf32bit);
  FAlphaChannel->SetPixelFormat(pf32bit);
}

bool TTarga::Empty() const {
  return FBitmap->Empty();
}

void TTarga::SetBitmap(const TBitmap& Value) {
  if (&Value == FBitmap.get()) return;
  FBitmap->Assign(Value);
  FireOnChange();
}

void TTarga::SetAlphaChannel(const TBitmap& Value) {
  if (&Value == FAlphaChannel.get()) return;
  FAlphaChannel->Assign(Value);
  FireOnChange();
}

void TTarga::Assign(const TGraphic& Source) {
  // Only another TTarga can be copied, any other graphic raising EConvertError; just the two
  // bitmaps are copied, not the header fields.
  const auto* src = dynamic_cast<const TTarga*>(&Source);
  if (!src) throw EConvertError("Cannot assign this graphic to a TTarga");
  if (src == this) return;
  FBitmap->Assign(*src->FBitmap);
  FAlphaChannel->Assign(*src->FAlphaChannel);
}

void TTarga::Draw(TCanvas& ACanvas, const TRect& Rect) {
  // Only the colour bitmap is stretched onto the canvas; the alpha bitmap plays no part.
  StretchBlt(ACanvas, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), FBitmap->Canvas(), 0, 0,
             FBitmap->Width(), FBitmap->Height(), ACanvas.CopyMode);
}

int TTarga::RLEDecompress(int DataLength, const uint8_t* RLEBuffer, int RLELength, uint8_t* Buffer,
                          int PixelSize, TRLEState& State) {
  // Returns the input bytes consumed. State keeps an unfinished packet between calls, so a packet
  // that runs past one row continues in the next; a PixelSize outside 1 to 4 consumes and writes
  // nothing.
  if (PixelSize < 1 || PixelSize > 4) return 0;
  int in = 0, out = 0;
  // Writes what is left of the open packet, as far as the row and the packets allow.
  auto drain = [&] {
    // Only whole pixels that fit in the row are written; the rest of the run stays in
    // State.RunLeft for the next call.
    const int run = std::min(State.RunLeft, (DataLength - out) / PixelSize);
    if (run > 0) {
      // One pixel, then the filled part copied onto the rest, doubling each time.
      uint8_t* dst = Buffer + out;
      const int total = run * PixelSize;
      std::memcpy(dst, State.Pixel, static_cast<size_t>(PixelSize));
      // Example: 4 pixels of 3 bytes make 12: copy 3 bytes, then 3 more from the start, then 6,
      // reaching 12 in three copies.
      for (int filled = PixelSize; filled < total;) {
        const int n = std::min(filled, total - filled);
        std::memcpy(dst + filled, dst, static_cast<size_t>(n));
        filled += n;
      }
      out += total;
      State.RunLeft -= run;
    }
    // A raw packet is copied bytewise, limited by the packet, the row and the input, so one cut
    // off by the end of the input resumes on the next call.
    const int n = std::min({State.RawBytesLeft, DataLength - out, RLELength - in});
    if (n > 0) {
      std::memcpy(Buffer + out, RLEBuffer + in, static_cast<size_t>(n));
      in += n;
      out += n;
      State.RawBytesLeft -= n;
    }
  };
  drain();
  while (out < DataLength && in < RLELength) {
    const uint8_t h = RLEBuffer[in++];
    // The header's low seven bits are the pixel count less one: 0x83 is a run of 4 copies of the
    // next pixel, 0x03 is 4 raw pixels following.
    const int count = (h & 127) + 1;
    if (h & 128) {
      const int n = std::min(PixelSize, RLELength - in);
      std::memset(State.Pixel, 0, sizeof State.Pixel);
      std::memcpy(State.Pixel, RLEBuffer + in, static_cast<size_t>(n));
      in += n;
      State.RunLeft = count;
    } else {
      State.RawBytesLeft = count * PixelSize;
    }
    drain();
  }
  return in;
}

void TTarga::ReadColorMap(TStream& Stream) {
  const int entrySize = FColorMapSpec.ColorMapEntrySize;
  // Entries of 15 or 16, 24 and 32 bits are read; for any other entry size no map bytes are read
  // at all.
  const int bytes = entrySize == 15 || entrySize == 16 ? 2
                    : entrySize == 24                  ? 3
                    : entrySize == 32                  ? 4
                                                       : 0;
  if (bytes > 0) {
    // One read of the whole map: entries past the model's 1000 are read over, so the pixel
    // rows are found where they are.
    std::vector<uint8_t> map(static_cast<size_t>(FColorMapSpec.ColorMapLength) * bytes);
    ReadPadded(Stream, map.data(), static_cast<int>(map.size()));
    const int kept = std::min<int>(FColorMapSpec.ColorMapLength, MaxColorMapEntries);
    for (int k = 0; k < kept; ++k) {
      const uint8_t* e = map.data() + static_cast<size_t>(k) * bytes;
      TRGBA& c = FColorMap[k];
      // 16-bit entries are widened through Color16to24 and get alpha 0, as do 24-bit ones; 32-bit
      // entries take their fourth byte as alpha.
      if (bytes == 2) {
        uint8_t bgr[3];
        Widen16(bgr, e);
        c = {bgr[2], bgr[1], bgr[0], 0};
      } else {
        c = {e[2], e[1], e[0], bytes == 4 ? e[3] : uint8_t{0}};
      }
    }
  }
}

void TTarga::PutRow(TPixelKind Kind, const uint8_t* Src, int Width, int PixelSize, bool RightToLeft,
                    const TColorMap& Map, uint8_t* Colour, uint8_t* Alpha) {
  for (int j = 0; j < Width; ++j) {
    // With RightToLeft the first stored pixel lands in the last column.
    const int x = RightToLeft ? Width - 1 - j : j;
    const uint8_t* s = Src + j * PixelSize;
    uint8_t* d = Colour + x * 4;
    switch (Kind) {
      case TPixelKind::Mapped: {
        const TRGBA& c = Map[s[0]];
        SetBGR(d, c.Blue, c.Green, c.Red);
        break;
      }
      case TPixelKind::True16:
        Widen16(d, s);
        break;
      case TPixelKind::True24:
        SetBGR(d, s[0], s[1], s[2]);
        break;
      case TPixelKind::True32:
        SetBGR(d, s[0], s[1], s[2]);
        // The alpha byte goes into all three colour bytes of the alpha bitmap's pixel, so any of
        // them gives it back; only this kind writes the alpha bitmap.
        SetBGR(Alpha + x * 4, s[3], s[3], s[3]);
        break;
      case TPixelKind::Grey:
        SetBGR(d, s[0], s[0], s[0]);
        break;
      case TPixelKind::None:
        break;
    }
  }
}

TTarga::TPixelKind TTarga::TakeImageKind(bool& RLE) {
  // Besides returning the kind, sets FTargaType, and FColorDepth and FIncludeAlphaChannel where
  // the type and depth are decoded (grey sets them for any depth); a type or depth that is not
  // decoded yields None, and then no pixels are read.
  const int depth = FImageSpec.PixelDepth;
  TPixelKind kind = TPixelKind::None;
  RLE = false;
  switch (FImageType) {
    case NO_IMAGEDATA_INCLUDED:
      FTargaType = ttNoImageData;
      break;
    case COLORMAPPED_IMAGE:
    case RLE_COLORMAPPED_IMAGE:
      RLE = FImageType == RLE_COLORMAPPED_IMAGE;
      FTargaType = RLE ? ttRLEColorMapedImage : ttColorMapedImage;
      if (depth == 8) {
        FColorDepth = cd8bit;
        FIncludeAlphaChannel = false;
        kind = TPixelKind::Mapped;
      }
      break;
    case TRUECOLOR_IMAGE:
    case RLE_TRUECOLOR_IMAGE:
      RLE = FImageType == RLE_TRUECOLOR_IMAGE;
      FTargaType = RLE ? ttRLETrueColorImage : ttTrueColorImage;
      if (depth == 16 || depth == 24 || depth == 32) {
        FColorDepth = depth == 16 ? cd16bit : depth == 24 ? cd24bit : cd32bit;
        FIncludeAlphaChannel = depth == 32;
        kind = depth == 16   ? TPixelKind::True16
               : depth == 24 ? TPixelKind::True24
                             : TPixelKind::True32;
      }
      break;
    case BLACKANDWHITE_IMAGE:
    case RLE_BLACKANDWHITE_IMAGE:
      RLE = FImageType == RLE_BLACKANDWHITE_IMAGE;
      FTargaType = RLE ? ttRLEBlackAndWhiteImage : ttBlackAndWhiteImage;
      FColorDepth = cd8bit;
      FIncludeAlphaChannel = false;
      // Whole bytes a pixel only; the grey value is the first byte of each pixel.
      if (depth == 8 || depth == 16 || depth == 24 || depth == 32) kind = TPixelKind::Grey;
      break;
    default:
      break;
  }

  return kind;
}

bool TTarga::DataBacksPicture(TStream& Stream, TPixelKind Kind, bool RLE) const {
  // Raw rows give a pixel for each pixel's bytes, run-length packets up to 128 pixels for a header
  // byte and one pixel's bytes; a kind that is not decoded reads nothing.
  const int pixelSize = FImageSpec.PixelDepth / 8;
  // The bytes from the stream's position to its end count, 0 for a None kind. For 24 bits: raw, 3
  // bytes a pixel; run-length, 4 bytes for up to 128 pixels.
  const int64_t dataBytes =
      Kind == TPixelKind::None ? 0 : std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
  return RLE ? DataCanFill(FImageSpec.Width, FImageSpec.Height, dataBytes, 128, 1 + pixelSize)
             : DataCanFill(FImageSpec.Width, FImageSpec.Height, dataBytes, 1, pixelSize);
}

void TTarga::ReadPixelRows(TStream& Stream, TPixelKind Kind, bool RLE) {
  const int width = FImageSpec.Width, height = FImageSpec.Height;
  const int pixelSize = FImageSpec.PixelDepth / 8;
  const int lineSize = width * pixelSize;
  std::vector<uint8_t> row(static_cast<size_t>(lineSize));
  // Each run-length row reads up to twice its raw size ahead, and state carries a packet left open
  // at the end of one row into the next.
  std::vector<uint8_t> rleBuffer(RLE ? static_cast<size_t>(lineSize) * 2 : 0);
  TRLEState state;
  const TTargaImageDescriptor& desc = FImageSpec.ImageDescriptor;
  for (int i = 0; i < height; ++i) {
    if (RLE) {
      const int readLength = std::max(Stream.Read(rleBuffer.data(), lineSize * 2), 0);
      const int64_t position = Stream.Position();
      std::fill(row.begin(), row.end(), 0);
      const int used =
          RLEDecompress(lineSize, rleBuffer.data(), readLength, row.data(), pixelSize, state);
      // Moves back to just after the bytes the row used: reading 600 and using 250, the position
      // goes back 350.
      Stream.SetPosition(position - readLength + used);
    } else {
      ReadPadded(Stream, row.data(), lineSize);
    }
    const int y = desc.Top ? i : height - 1 - i;
    PutRow(Kind, row.data(), width, pixelSize, desc.Left, FColorMap, FBitmap->ScanLine(y),
           FAlphaChannel->ScanLine(y));
  }
}

void TTarga::LoadFromStream(TStream& Stream) {
  uint8_t h[kHeaderSize];
  ReadPadded(Stream, h, kHeaderSize);
  FID.Length = h[0];
  FColorMapType = h[1];
  FImageType = h[2];
  FColorMapSpec = {GetLE16(h + 3), GetLE16(h + 5), h[7]};
  FImageSpec.X = GetLE16(h + 8);
  FImageSpec.Y = GetLE16(h + 10);
  FImageSpec.Width = GetLE16(h + 12);
  FImageSpec.Height = GetLE16(h + 14);
  FImageSpec.PixelDepth = h[16];
  // Descriptor bits: the low four count the attribute bits, 0x20 marks the top row stored first,
  // 0x10 marks pixels stored right to left.
  FImageSpec.ImageDescriptor = {static_cast<uint8_t>(h[17] & 15), (h[17] & 0x20) != 0,
                                (h[17] & 0x10) != 0};

  FID.Text.assign(FID.Length, '\0');
  if (FID.Length > 0) ReadPadded(Stream, reinterpret_cast<uint8_t*>(FID.Text.data()), FID.Length);

  // The ID and the colour map are read in order before the pixels, since the stream is read
  // straight through.
  if (FColorMapType == COLORMAP_IS_INCLUDED) ReadColorMap(Stream);

  bool rle = false;
  const TPixelKind kind = TakeImageKind(rle);
  const bool backed = DataBacksPicture(Stream, kind, rle);
  // When the data could not hold the picture both bitmaps become 0 x 0, so Empty reports true; a
  // None kind reads no pixels.
  const int width = backed ? FImageSpec.Width : 0, height = backed ? FImageSpec.Height : 0;
  FBitmap->SetPixelFormat(pf32bit);
  FAlphaChannel->SetPixelFormat(pf32bit);
  FBitmap->SetSize(width, height);
  FAlphaChannel->SetSize(width, height);
  if (kind != TPixelKind::None && width > 0 && height > 0) ReadPixelRows(Stream, kind, rle);
  FireOnChange();
}

int TTarga::RLECompress(int DataLength, uint8_t* RLEBuffer, const uint8_t* Buffer) {
  // Encodes 3-byte pixels only, DataLength / 3 of them, into packets of at most 128 pixels, and
  // returns the bytes written. Pixels A A B give 0x81 A (a run of 2) then 0x00 B (one raw pixel):
  // 8 bytes.
  const int count = DataLength / 3;
  if (count <= 0) return 0;
  int out = 0;
  // pending is the pixel last taken, next the one compared with it, c the open packet's count less
  // one (127 means the full 128), rawHeader where the open raw packet's header byte sits.
  int pending = 0, next = 1, c = 0, rawHeader = 0;
  bool isRLEPacket = false;
  auto put = [&](int Pixel) {
    std::memcpy(RLEBuffer + out, Buffer + Pixel * 3, 3);
    out += 3;
  };
  auto addRaw = [&] {
    if (c == 0) rawHeader = out++;
    put(pending);
    RLEBuffer[rawHeader] = static_cast<uint8_t>(c);
  };
  auto closeRun = [&] {
    RLEBuffer[out++] = static_cast<uint8_t>(128 + c);
    put(pending);
  };
  for (;;) {
    if (next >= count || c == 127) {
      // The open packet is full, or the row ends: close it.
      if (isRLEPacket)
        closeRun();
      else
        addRaw();
      if (next >= count) break;
      pending = next++;
      c = 0;
      isRLEPacket = false;
      continue;
    }
    if (std::memcmp(Buffer + pending * 3, Buffer + next * 3, 3) == 0) {
      if (!isRLEPacket) c = 0;
      ++c;
      ++next;
      isRLEPacket = true;
    } else if (isRLEPacket) {
      closeRun();
      pending = next++;
      c = 0;
      isRLEPacket = false;
    } else {
      addRaw();
      ++c;
      pending = next++;
    }
  }
  return out;
}

void TTarga::SaveToStream(TStream& Stream) {
  const int width = FBitmap->Width(), height = FBitmap->Height();
  // The header holds 16-bit sizes: a larger picture would be written as another one.
  if (width > 0xFFFF || height > 0xFFFF) throw EInvalidGraphic("Picture too large for a TGA file");
  // Run-length output is always 24 bits; raw output takes 16, 24 or 32 bits from FColorDepth,
  // anything else falling back to 24.
  const bool rle = FTargaType == ttRLETrueColorImage;
  const int bytesPerPixel = rle ? 3 : FColorDepth == cd16bit ? 2 : FColorDepth == cd32bit ? 4 : 3;
  // The alpha bitmap is resized to match so that its rows can be read beside the colour rows.
  if (!rle && (FAlphaChannel->Width() != width || FAlphaChannel->Height() != height)) {
    FAlphaChannel->SetWidth(width);
    FAlphaChannel->SetHeight(height);
  }
  uint8_t h[kHeaderSize] = {};
  // No ID, no colour map and descriptor 0: rows go out bottom row first, hence the loop from
  // height - 1.
  h[2] = rle ? RLE_TRUECOLOR_IMAGE : TRUECOLOR_IMAGE;
  PutLE16(h + 12, static_cast<uint16_t>(width));
  PutLE16(h + 14, static_cast<uint16_t>(height));
  h[16] = static_cast<uint8_t>(bytesPerPixel * 8);
  Stream.WriteBuffer(h, kHeaderSize);

  std::vector<uint8_t> row(static_cast<size_t>(width) * bytesPerPixel);
  std::vector<uint8_t> packets(rle ? static_cast<size_t>(width) * 6 : 0);
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* s = FBitmap->ScanLine(y);
    const uint8_t* a = bytesPerPixel == 4 ? FAlphaChannel->ScanLine(y) : nullptr;
    uint8_t* d = row.data();
    for (int x = 0; x < width; ++x, s += 4) {
      if (bytesPerPixel == 2) {
        // 16 bits keeps the top five bits of each channel, blue lowest: 255 becomes 31.
        PutLE16(d, static_cast<uint16_t>((s[0] / 8) | ((s[1] / 8) << 5) | ((s[2] / 8) << 10)));
        d += 2;
        continue;
      }
      SetBGR(d, s[0], s[1], s[2]);
      d += 3;
      if (a) *d++ = a[x * 4];
    }
    if (rle) {
      const int n = RLECompress(width * 3, packets.data(), row.data());
      Stream.WriteBuffer(packets.data(), n);
    } else {
      Stream.WriteBuffer(row.data(), static_cast<int32_t>(row.size()));
    }
  }
}

void TTarga::SaveToFile(const std::string& FileName) {
  // A name ending in .BMP, in any case, saves the colour bitmap alone as a bitmap file.
  if (UpperCase(Right(FileName, 4)) == ".BMP") {
    FBitmap->SaveToFile(FileName);
    return;
  }
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

void TTarga::LoadFromResourceName(HINSTANCE Instance, const std::string& ResName) {
  TResourceStream rs(Instance, ResName, RT_RCDATA);
  LoadFromStream(rs);
}

void TTarga::LoadFromResourceID(HINSTANCE Instance, int32_t ResID) {
  TResourceStream rs(Instance, ResID, RT_RCDATA);
  LoadFromStream(rs);
}

void TTarga::SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) {
  AFormat = CF_TARGA;
  TMemoryStream ms;
  SaveToStream(ms);
  // The clipboard block is a 4-byte little-endian length followed by the TGA stream.
  const uint32_t n = static_cast<uint32_t>(ms.Size());
  AData = GlobalAlloc(size_t{n} + 4);
  uint8_t* block = GlobalLock(AData);
  PutLE32(block, n);
  if (n) std::memcpy(block + 4, ms.Memory(), n);
  APalette = 0;
}

void TTarga::LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE /*APalette*/) {
  if (AFormat != CF_TARGA || AData == 0) return;
  const uint8_t* block = GlobalLock(AData);
  const size_t blockSize = block ? GlobalSize(AData) : 0;
  // The size field is believed only as far as the block reaches.
  const size_t n = blockSize < 4 ? 0 : std::min<size_t>(GetLE32(block), blockSize - 4);
  TMemoryStream ms;
  if (n) ms.WriteBuffer(block + 4, static_cast<int32_t>(n));
  ms.SetPosition(0);
  LoadFromStream(ms);
}

void TTarga::SaveToClipboard(TTargaClipboardType SaveType) {
  uint16_t format = 0;
  HGLOBAL data = 0;
  HPALETTE palette = 0;
  switch (SaveType) {
    case ctTarga:
      SaveToClipboardFormat(format, data, palette);
      break;
    case ctBitmap:
      FBitmap->SaveToClipboardFormat(format, data, palette);
      break;
    case ctAlphaChannel:
      FAlphaChannel->SaveToClipboardFormat(format, data, palette);
      break;
    default:
      return;
  }
  Clipboard().SetAsHandle(format, data);
}

void TTarga::LoadFromClipboard(TTargaClipboardType LoadType) {
  // ctTarga, ctBitmap and ctAlphaChannel are handled here, the two bitmap types both reading
  // CF_BITMAP; a missing format returns without firing OnChange.
  if (LoadType <= ctAlphaChannel) {
    const uint16_t format = LoadType == ctTarga ? CF_TARGA : CF_BITMAP;
    if (!Clipboard().HasFormat(format)) return;
    const HGLOBAL data = Clipboard().GetAsHandle(format);
    switch (LoadType) {
      case ctTarga:
        LoadFromClipboardFormat(format, data, 0);
        break;
      case ctBitmap:
        FBitmap->LoadFromClipboardFormat(format, data, 0);
        break;
      default:
        FAlphaChannel->LoadFromClipboardFormat(format, data, 0);
        break;
    }
  }
  FireOnChange();
}

void TTarga::WriteData(TStream& Stream) {
  // The stream's class name goes first, at most 63 characters, then the picture as raw 32-bit true
  // colour so the alpha goes with it; FTargaType and FColorDepth stay changed afterwards.
  WriteShortString(Stream, StreamClassName(Stream).substr(0, 63));
  FTargaType = ttTrueColorImage;
  FColorDepth = cd32bit;
  SaveToStream(Stream);
}

void TTarga::ReadData(TStream& Stream) {
  // The receiving stream's class name is passed over, whatever its length.
  uint8_t nameLength = 0;
  Stream.Read(&nameLength, 1);
  Stream.Seek(nameLength, TSeekOrigin::soCurrent);
  uint8_t version[2] = {};
  // Two bytes are peeked and the position put back, so a bitmap stream starting with BM goes whole
  // to the colour bitmap and anything else is read as TGA.
  const int got = std::max(Stream.Read(version, 2), 0);
  Stream.Seek(-got, TSeekOrigin::soCurrent);
  if (version[0] == 'B' && version[1] == 'M')
    FBitmap->LoadFromStream(Stream);
  else
    LoadFromStream(Stream);
}
