// TTarga: the Targa (TGA) picture class. Reads colour-mapped, true-colour and grey images, raw
// and run-length encoded; writes uncompressed 16-, 24- or 32-bit or run-length encoded 24-bit
// images; exchanges a TGA block under clipboard format 20 and streams itself as the form
// property "Data". A picture is held as two 32-bit bitmaps: the colour and the alpha (as grey).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Graphics.h"
#include "platform/Resources.h"

constexpr int NO_COLORMAP_INCLUDED = 0;
constexpr int COLORMAP_IS_INCLUDED = 1;
constexpr int NO_IMAGEDATA_INCLUDED = 0;
constexpr int COLORMAPPED_IMAGE = 1;
constexpr int TRUECOLOR_IMAGE = 2;
constexpr int BLACKANDWHITE_IMAGE = 3;
constexpr int RLE_COLORMAPPED_IMAGE = 9;
constexpr int RLE_TRUECOLOR_IMAGE = 10;
constexpr int RLE_BLACKANDWHITE_IMAGE = 11;
constexpr uint16_t CF_TARGA = 20;

// A 5-bit channel widened to 8 bits (31 gives 248, as the stored files expect).
extern const std::array<uint8_t, 32> Color16to24;

enum TTargaType : uint8_t {
  ttNoImageData,
  ttColorMapedImage,
  ttTrueColorImage,
  ttBlackAndWhiteImage,
  ttRLEColorMapedImage,
  ttRLETrueColorImage,
  ttRLEBlackAndWhiteImage
};
enum TTargaColorDepthType : uint8_t { cd8bit, cd16bit, cd24bit, cd32bit };
enum TTargaClipboardType : uint8_t { ctTarga, ctBitmap, ctAlphaChannel };

// One colour-map entry.
struct TRGBA {
  uint8_t Red = 0, Green = 0, Blue = 0, Alpha = 0;
};
constexpr int MaxColorMapEntries = 1000;
using TColorMap = std::array<TRGBA, MaxColorMapEntries>;

// Header bytes 3 to 7.
struct TTargaColorMapSpec {
  uint16_t FirstEntryIndex = 0;
  uint16_t ColorMapLength = 0;
  uint8_t ColorMapEntrySize = 0;
};
// Header byte 0 and the ID that follows the header.
struct TTargaID {
  uint8_t Length = 0;
  std::string Text;
};
// Header byte 17.
struct TTargaImageDescriptor {
  uint8_t AlphaChannelBits = 0;  // bits 0 to 3
  bool Top = false;              // bit 5: rows run top to bottom
  bool Left = false;             // bit 4: pixels of a row run right to left
};
// Header bytes 8 to 17.
struct TTargaImageSpec {
  uint16_t X = 0, Y = 0, Width = 0, Height = 0;
  uint8_t PixelDepth = 0;
  TTargaImageDescriptor ImageDescriptor;
};

class TTarga : public TGraphic {
 public:
  TTarga();
  ~TTarga() override;
  TTarga(const TTarga&) = delete;
  TTarga& operator=(const TTarga&) = delete;
  static const char* ClassName() { return "TTarga"; }

  // Reads one TGA from the stream's position. Raises nothing of its own: what the class does not
  // decode leaves white bitmaps of the header's size; bytes a short stream lacks read as 0. A
  // header whose size the data after it could not fill (DataCanFill, image/PictureLimits.h)
  // leaves both bitmaps empty and reads no pixels; Width and Height still give the header's size.
  // (LoadFromFile, the base class's, opens the file for reading, others may read it too.)
  void LoadFromStream(TStream& Stream) override;
  // The raw-data resource of that name or number (EResNotFound when there is none).
  void LoadFromResourceName(HINSTANCE Instance, const std::string& ResName);
  void LoadFromResourceID(HINSTANCE Instance, int32_t ResID);
  // Writes one TGA at the stream's position: run-length encoded 24 bits after a run-length
  // encoded true-colour load, otherwise uncompressed at the depth class of the last load. Raises
  // EInvalidGraphic, writing nothing, for a colour bitmap wider or higher than 65535 pixels,
  // which a TGA header cannot hold.
  void SaveToStream(TStream& Stream) override;
  // A Windows bitmap of the colour picture when the name ends in ".bmp" (any case), else a TGA.
  void SaveToFile(const std::string& FileName) override;

  // Clipboard format 20 (CF_TARGA): a block of the TGA's size n (32 bits) and the n bytes of the
  // TGA as SaveToStream writes it. Loading ignores other formats and a null block.
  void LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) override;
  // ctTarga exchanges the TGA block, ctBitmap and ctAlphaChannel that bitmap under CF_BITMAP.
  // Loading does nothing when the clipboard lacks the format; otherwise it fires OnChange
  // afterwards (for ctTarga once more after the load's own).
  void LoadFromClipboard(TTargaClipboardType LoadType);
  void SaveToClipboard(TTargaClipboardType SaveType);

  // The value of the form property "Data" (declared by the base class): the short string of the
  // receiving stream's class name, then the picture as an uncompressed 32-bit TGA, which the
  // object keeps as its kind and depth from then on. Reading also takes a Windows bitmap ("BM")
  // into the colour bitmap.
  void ReadData(TStream& Stream) override;
  void WriteData(TStream& Stream) override;

  // From another TTarga: copies of both bitmaps, nothing else. Any other source raises
  // EConvertError.
  void Assign(const TGraphic& Source);
  // Stretches the colour bitmap into Rect with the canvas's CopyMode.
  void Draw(TCanvas& ACanvas, const TRect& Rect) override;

  bool Empty() const override;
  // The size in the last loaded header (not the bitmaps').
  int Width() const override { return FImageSpec.Width; }
  int Height() const override { return FImageSpec.Height; }
  void SetWidth(int) override {}
  void SetHeight(int) override {}

  // The colour picture: pf32bit, B, G, R in the first three bytes, row 0 the top row.
  TBitmap* Bitmap() const { return FBitmap.get(); }
  // The alpha picture, pf32bit: a 32-bit TGA's alpha as grey in the first three bytes; white
  // after any other TGA on a new object.
  TBitmap* AlphaChannel() const { return FAlphaChannel.get(); }
  // Copy Value into the held bitmap and fire OnChange (nothing when Value is the held one).
  void SetBitmap(const TBitmap& Value);
  void SetAlphaChannel(const TBitmap& Value);

  // What the last load left.
  TTargaType TargaType() const { return FTargaType; }
  TTargaColorDepthType ColorDepth() const { return FColorDepth; }
  bool IncludeAlphaChannel() const { return FIncludeAlphaChannel; }
  uint8_t ColorMapType() const { return FColorMapType; }
  uint8_t ImageType() const { return FImageType; }
  const TColorMap& ColorMap() const { return FColorMap; }
  const TTargaColorMapSpec& ColorMapSpec() const { return FColorMapSpec; }
  const TTargaID& ID() const { return FID; }
  const TTargaImageSpec& ImageSpec() const { return FImageSpec; }

  // The class's own change event, apart from the base class's change notification.
  TNotifyEvent OnChange;

 protected:
  // Fires OnChange, then the base class's change notification.
  void Changed(void* Sender) override;

 private:
  // How the pixels of one file row become bitmap pixels.
  enum class TPixelKind { None, Mapped, True16, True24, True32, Grey };

  // The rest of a run-length packet that ran past the end of its row, for the next row.
  struct TRLEState {
    int RunLeft = 0;       // pixels of a run still to write
    int RawBytesLeft = 0;  // bytes of a raw packet still to copy
    uint8_t Pixel[4] = {};
  };
  // Decodes packets of PixelSize-byte pixels from RLEBuffer (RLELength bytes) until DataLength
  // bytes of Buffer are written or the packets run out; returns the packet bytes used.
  static int RLEDecompress(int DataLength, const uint8_t* RLEBuffer, int RLELength, uint8_t* Buffer,
                           int PixelSize, TRLEState& State);
  // Encodes a row of DataLength / 3 three-byte pixels; returns the packet bytes written.
  // RLEBuffer needs room for twice DataLength bytes.
  static int RLECompress(int DataLength, uint8_t* RLEBuffer, const uint8_t* Buffer);

  // The colour map after the ID: entries past the 1000th are read over.
  void ReadColorMap(TStream& Stream);
  // Sets the kind, depth class and alpha flag that the header's image type and depth give;
  // returns how the rows are decoded (None: not at all) and whether they are run-length encoded.
  TPixelKind TakeImageKind(bool& RLE);
  // True when the stream's bytes from its position could fill the header's picture.
  bool DataBacksPicture(TStream& Stream, TPixelKind Kind, bool RLE) const;
  // The rows after the colour map into both bitmaps; bytes the stream lacks read as 0.
  void ReadPixelRows(TStream& Stream, TPixelKind Kind, bool RLE);
  // One decoded file row of Width pixels into a row of each bitmap: pixel j goes to column j,
  // or to column Width - 1 - j when the rows run right to left.
  static void PutRow(TPixelKind Kind, const uint8_t* Src, int Width, int PixelSize,
                     bool RightToLeft, const TColorMap& Map, uint8_t* Colour, uint8_t* Alpha);
  void ChangeBitmap(void* Sender);
  void FireOnChange();

  TTargaColorDepthType FColorDepth = cd8bit;
  uint8_t FColorMapType = 0;
  TColorMap FColorMap{};
  TTargaColorMapSpec FColorMapSpec;
  TTargaID FID;
  uint8_t FImageType = 0;
  TTargaImageSpec FImageSpec;
  bool FIncludeAlphaChannel = false;
  TTargaType FTargaType = ttNoImageData;
  std::unique_ptr<TBitmap> FBitmap;
  std::unique_ptr<TBitmap> FAlphaChannel;
};
