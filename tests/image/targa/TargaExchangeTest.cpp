// The clipboard, form data, the picture registry and resources.
#include <gtest/gtest.h>

#include "platform/Clipbrd.h"
#include "platform/Filer.h"
#include "platform/Picture.h"
#include "tests/image/targa/TargaTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

// A 1 x 1 picture of the pixel 0x030201 at 24 bits.
std::string OnePixel() {
  // The header's 18 bytes and these three pixel bytes, stored blue, green, red, make a 21-byte
  // file, and 1, 2, 3 reads back as 0x030201.
  return Tga(TTgaHeader{}, Bytes({1, 2, 3}));
}

// Clearing the shared clipboard before and after each test keeps formats left by one test out of
// another's HasFormat checks.
class TargaClipboard : public testing::Test {
 protected:
  void SetUp() override { Clipboard().Clear(); }
  void TearDown() override { Clipboard().Clear(); }
};

// The block is a four-byte little-endian size, 0x15 = 21 for the header and three pixel bytes,
// then the file itself, 25 bytes in all; the palette starts at 99 so that reading 0 shows the call
// set it.
TEST_F(TargaClipboard, TheBlockIsTheSizeThenTheTarga) {
  TTarga t;
  LoadBytes(t, OnePixel());
  uint16_t format = 0;
  HGLOBAL data = 0;
  HPALETTE palette = 99;
  t.SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, 20);
  EXPECT_EQ(palette, 0u);
  ASSERT_EQ(GlobalSize(data), 25u);
  const std::string block(reinterpret_cast<const char*>(GlobalLock(data)), 25);
  EXPECT_EQ(block, Bytes({0x15, 0, 0, 0}) + OnePixel());

  TTarga back;
  int changes = 0;
  // Counting OnChange shows that reading the block back fires exactly one change and the ignored
  // calls below fire none.
  back.OnChange = [&](void*) { ++changes; };
  back.LoadFromClipboardFormat(format, data, 0);
  EXPECT_EQ(RGB(*back.Bitmap(), 0, 0), 0x030201u);
  EXPECT_EQ(changes, 1);
  // Other formats and a null block are ignored.
  back.LoadFromClipboardFormat(CF_BITMAP, data, 0);
  back.LoadFromClipboardFormat(CF_TARGA, 0, 0);
  EXPECT_EQ(changes, 1);
  GlobalFree(data);
}

// The size field is not believed past the block: set to 0xFFFFFFFF, the load still decodes the
// pixel from what the block holds, and a two-byte block, too short for the field, leaves the
// picture empty.
TEST_F(TargaClipboard, ASizeFieldBeyondTheBlockReadsOnlyTheBlock) {
  const std::string tga = OnePixel();
  const HGLOBAL data = GlobalAlloc(4 + tga.size());
  uint8_t* p = GlobalLock(data);
  p[0] = p[1] = p[2] = p[3] = 0xFF;
  std::copy(tga.begin(), tga.end(), p + 4);
  TTarga t;
  t.LoadFromClipboardFormat(CF_TARGA, data, 0);
  EXPECT_EQ(RGB(*t.Bitmap(), 0, 0), 0x030201u);
  GlobalFree(data);
  const HGLOBAL tiny = GlobalAlloc(2);
  t.LoadFromClipboardFormat(CF_TARGA, tiny, 0);
  EXPECT_TRUE(t.Empty());
  GlobalFree(tiny);
}

// ctTarga puts the whole file on the clipboard as the TGA block, ctAlphaChannel the alpha bitmap
// and ctBitmap the colour bitmap; a bitmap loaded as ctAlphaChannel fills only the alpha bitmap.
TEST_F(TargaClipboard, TargaAndBothBitmapsGoThroughTheClipboard) {
  TTgaHeader h;
  h.PixelDepth = 32;
  TTarga source;
  LoadBytes(source, Tga(h, Bytes({1, 2, 3, 0x44})));

  source.SaveToClipboard(ctTarga);
  EXPECT_TRUE(Clipboard().HasFormat(CF_TARGA));
  EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
  TTarga a;
  int changes = 0;
  a.OnChange = [&](void*) { ++changes; };
  a.LoadFromClipboard(ctTarga);
  // Loading the TGA block from the clipboard fires OnChange twice, where LoadFromClipboardFormat
  // fired it once.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(RGB(*a.Bitmap(), 0, 0), 0x030201u);
  EXPECT_EQ(RGB(*a.AlphaChannel(), 0, 0), 0x444444u);

  // A bitmap on the clipboard replaces the TGA block.
  source.SaveToClipboard(ctAlphaChannel);
  EXPECT_FALSE(Clipboard().HasFormat(CF_TARGA));
  TTarga b;
  b.LoadFromClipboard(ctBitmap);
  EXPECT_EQ(RGB(*b.Bitmap(), 0, 0), 0x444444u);
  EXPECT_EQ(b.Bitmap()->PixelFormat(), pf32bit);
  b.LoadFromClipboard(ctTarga);  // no format 20: nothing happens

  source.SaveToClipboard(ctBitmap);
  TTarga c;
  c.LoadFromClipboard(ctAlphaChannel);
  EXPECT_EQ(RGB(*c.AlphaChannel(), 0, 0), 0x030201u);
  EXPECT_EQ(c.Bitmap()->Width(), 0);
}

// With nothing on the clipboard ctTarga and ctBitmap fire no change; type 7, outside the named
// types, fires one change on load and puts no TGA block on save.
TEST_F(TargaClipboard, LoadingAMissingFormatFiresNothingAndAnUnknownTypeOnlyFires) {
  TTarga t;
  int changes = 0;
  t.OnChange = [&](void*) { ++changes; };
  t.LoadFromClipboard(ctTarga);
  t.LoadFromClipboard(ctBitmap);
  EXPECT_EQ(changes, 0);
  t.LoadFromClipboard(static_cast<TTargaClipboardType>(7));
  EXPECT_EQ(changes, 1);
  t.SaveToClipboard(static_cast<TTargaClipboardType>(7));
  EXPECT_FALSE(Clipboard().HasFormat(CF_TARGA));
}

// Type 10 is run-length true colour and 0x80 a run of one pixel; WriteData writes the class name,
// then the picture as an uncompressed 32-bit TGA with alpha 0xFF, and the object takes that type
// and depth.
TEST(TargaFormData, WriteDataNamesTheStreamClassThenAThirtyTwoBitTarga) {
  TTgaHeader h;
  h.ImageType = 10;
  TTarga t;
  LoadBytes(t, Tga(h, Bytes({0x80, 1, 2, 3})));
  TMemoryStream value;
  t.WriteData(value);
  const std::string bytes = StreamBytes(value);
  // 0x0D is the length byte of the 13-letter name, so the TGA starts at byte 14.
  EXPECT_EQ(bytes.substr(0, 14), "\x0DTMemoryStream");
  TTgaHeader h32;
  h32.PixelDepth = 32;
  EXPECT_EQ(bytes.substr(14), Tga(h32, Bytes({1, 2, 3, 0xFF})));
  EXPECT_EQ(t.TargaType(), ttTrueColorImage);
  EXPECT_EQ(t.ColorDepth(), cd32bit);

  TTarga back;
  value.SetPosition(0);
  back.ReadData(value);
  EXPECT_EQ(RGB(*back.Bitmap(), 0, 0), 0x030201u);
  EXPECT_TRUE(back.IncludeAlphaChannel());
}

// After a class name other than the one WriteData writes, here 200 letters N, ReadData reads a
// Windows bitmap into the colour bitmap at 32 bits, while Width and Height keep the earlier 1 x 1
// header.
TEST(TargaFormData, ReadDataTakesAWindowsBitmapIntoTheColourBitmap) {
  TTarga t;
  LoadBytes(t, Tga(TTgaHeader{}, Bytes({1, 2, 3})));
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  SetRGB(b, 2, 1, 0x0A0B0C);
  TMemoryStream value;
  WriteShortString(value, std::string(200, 'N'));
  b.SaveToStream(value);
  value.SetPosition(0);
  t.ReadData(value);
  EXPECT_EQ(t.Bitmap()->Width(), 3);
  EXPECT_EQ(t.Bitmap()->PixelFormat(), pf32bit);
  EXPECT_EQ(RGB(*t.Bitmap(), 2, 1), 0x0A0B0Cu);
  EXPECT_EQ(t.Width(), 1);
  EXPECT_EQ(t.Height(), 1);
}

// Nothing is written for an empty picture, nor when the writer's ancestor was loaded from the same
// bytes; a different or empty ancestor gets the data written.
TEST(TargaFormData, DataIsWrittenWhenNotEmptyOrUnlikeTheAncestor) {
  TTarga empty, picture, same, other;
  LoadBytes(picture, OnePixel());
  LoadBytes(same, OnePixel());
  LoadBytes(other, Tga(TTgaHeader{}, Bytes({9, 9, 9})));
  const struct {
    TTarga* Object;
    TGraphic* Ancestor;
    bool Written;
  } cases[] = {{&empty, nullptr, false},
               {&picture, nullptr, true},
               {&picture, &same, false},
               {&picture, &other, true},
               {&picture, &empty, true}};
  for (const auto& c : cases) {
    TMemoryStream form;
    TWriter writer(form);
    writer.Ancestor = c.Ancestor;
    c.Object->DefineProperties(writer);
    EXPECT_EQ(form.Size() > 0, c.Written);
    if (!c.Written) continue;
    form.SetPosition(0);
    TTarga back;
    TReader reader(form);
    back.DefineProperties(reader);
    EXPECT_EQ(RGB(*back.Bitmap(), 0, 0), RGB(*c.Object->Bitmap(), 0, 0));
  }
}

// TTarga is found by the extension tga in either case, its description, the clipboard format
// CF_TARGA and its class name.
TEST(TargaRegistry, TheClassIsKnownByExtensionFormatAndName) {
  const TGraphicClass cls = GraphicClassOf<TTarga>();
  EXPECT_EQ(TPicture::FileFormat("tga"), cls);
  EXPECT_EQ(TPicture::FileFormat("TGA"), cls);
  EXPECT_EQ(TPicture::FileFormatDescription("tga"), "Targa Image File");
  EXPECT_EQ(TPicture::ClipboardFormat(CF_TARGA), cls);
  EXPECT_EQ(TPicture::FindGraphicClass("TTarga"), cls);
  TTarga t;
  EXPECT_EQ(TPicture::ClassOf(t), cls);
}

// A graphic class of its own, registered and removed again by the test.
class TOtherGraphic : public TBitmap {
 public:
  static const char* ClassName() { return "TOtherGraphic"; }
};

// One class under two extensions and a clipboard format: UnregisterGraphicClass removes all three
// entries and its name, and leaves the TTarga entries in place.
TEST(TargaRegistry, UnregisteringAClassRemovesEveryEntryOfItAlone) {
  const TGraphicClass other = GraphicClassOf<TOtherGraphic>();
  TPicture::RegisterFileFormat("oth", "Other", other);
  TPicture::RegisterFileFormat("oth2", "Other", other);
  TPicture::RegisterClipboardFormat(99, other);
  EXPECT_EQ(TPicture::FindGraphicClass("TOtherGraphic"), other);
  TPicture::UnregisterGraphicClass(other);
  EXPECT_EQ(TPicture::FileFormat("oth"), nullptr);
  EXPECT_EQ(TPicture::FileFormat("oth2"), nullptr);
  EXPECT_EQ(TPicture::ClipboardFormat(99), nullptr);
  EXPECT_EQ(TPicture::FindGraphicClass("TOtherGraphic"), nullptr);
  EXPECT_EQ(TPicture::FileFormat("tga"), GraphicClassOf<TTarga>());
}

// TPicture picks TTarga from the extension, in upper case too, and throws EInvalidGraphic for an
// unregistered one.
TEST(TargaRegistry, APictureLoadsStreamsAndExchangesATarga) {
  TTempDir dir;
  TPicture picture;
  picture.LoadFromFile(dir.WriteFile("p.TGA", OnePixel()));
  auto* targa = dynamic_cast<TTarga*>(picture.Graphic());
  ASSERT_NE(targa, nullptr);
  EXPECT_EQ(RGB(*targa->Bitmap(), 0, 0), 0x030201u);
  EXPECT_THROW(picture.LoadFromFile(dir.WriteFile("p.xyz", OnePixel())), EInvalidGraphic);

  // Form data: the picture writes "TTarga" and the graphic's own value.
  TMemoryStream form;
  TWriter writer(form);
  picture.DefineProperties(writer);
  // Each name is a short string: length 6 before TTarga, then length 13 before TMemoryStream,
  // which starts the graphic's own value.
  EXPECT_NE(StreamBytes(form).find("\x06TTarga\x0DTMemoryStream"), std::string::npos);
  form.SetPosition(0);
  TPicture restored;
  TReader reader(form);
  restored.DefineProperties(reader);
  auto* restoredTarga = dynamic_cast<TTarga*>(restored.Graphic());
  ASSERT_NE(restoredTarga, nullptr);
  EXPECT_EQ(RGB(*restoredTarga->Bitmap(), 0, 0), 0x030201u);

  uint16_t format = 0;
  HGLOBAL data = 0;
  HPALETTE palette = 0;
  picture.SaveToClipboardFormat(format, data, palette);
  TPicture pasted;
  pasted.LoadFromClipboardFormat(format, data, palette);
  EXPECT_NE(dynamic_cast<TTarga*>(pasted.Graphic()), nullptr);
  GlobalFree(data);
}

// An unregistered class name leaves the picture with no graphic, even one set beforehand; a value
// cut one byte short throws EReadError; a property of another name is not consumed at all.
TEST(TargaRegistry, FormDataOfAnUnknownClassOrCutShort) {
  TMemoryStream form;
  TWriter writer(form);
  TPicture picture;
  picture.SetGraphic(std::make_unique<TTarga>());
  picture.DefineProperties(writer);
  std::string bytes = StreamBytes(form);
  const size_t name = bytes.find("TTarga");
  ASSERT_NE(name, std::string::npos);
  bytes[name + 1] = 'X';  // "TXarga" is not registered
  TPicture unknown;
  unknown.SetGraphic(std::make_unique<TTarga>());
  auto renamed = StreamOf(bytes);
  TReader reader(*renamed);
  unknown.DefineProperties(reader);
  EXPECT_EQ(unknown.Graphic(), nullptr);

  // A value whose size runs past the form is refused before anything is read.
  TPicture cut;
  auto cutShort = StreamOf(bytes.substr(0, bytes.size() - 1));
  TReader shortReader(*cutShort);
  EXPECT_THROW(cut.DefineProperties(shortReader), EReadError);
  // A property of another name is left for the next reader.
  auto other = StreamOf(Bytes({5}) + "Other" + Bytes({10, 0, 0, 0, 0}));
  TReader otherReader(*other);
  cut.DefineProperties(otherReader);
  EXPECT_EQ(other->Position(), 0);
}

// The embedded 2 x 2 TGA is found by the name targalogo or the number 101; an unknown name or
// number, or another module handle, throws EResNotFound, and a resource stream refuses writes.
TEST(TargaResources, LoadsAnEmbeddedFileByNameOrNumber) {
  TTarga byName, byID;
  byName.LoadFromResourceName(HInstance, "targalogo");
  byID.LoadFromResourceID(HInstance, 101);
  for (TTarga* t : {&byName, &byID}) {
    ASSERT_EQ(t->Width(), 2);
    ASSERT_EQ(t->Height(), 2);
    EXPECT_EQ(RGB(*t->Bitmap(), 0, 0), 0x0000FFu);
    EXPECT_EQ(RGB(*t->Bitmap(), 1, 1), 0xFF0000u);
  }
  EXPECT_THROW(byName.LoadFromResourceName(HInstance, "missing"), EResNotFound);
  EXPECT_THROW(byName.LoadFromResourceID(HInstance, 102), EResNotFound);
  EXPECT_THROW(byName.LoadFromResourceName(HInstance + 1, "targalogo"), EResNotFound);
  // Opening TargaLogo after loads by targalogo shows both spellings find the resource.
  TResourceStream rs(HInstance, "TargaLogo", RT_RCDATA);
  EXPECT_THROW(rs.Write("x", 1), EStreamError);
  EXPECT_EQ(StreamClassName(rs), "TResourceStream");
}

// t.OnChange and TGraphic's OnChange are separate handlers; SetBitmap converts the copy to 32 bits
// and fires only the own one, leaving the header's Width and Height at 0.
TEST(TargaObject, SizeAssignDrawAndEvents) {
  TTarga t;
  std::string events;
  t.OnChange = [&](void*) { events += "own "; };
  static_cast<TGraphic&>(t).OnChange = [&](void*) { events += "base "; };
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(10, 10);
  t.SetBitmap(b);
  EXPECT_EQ(events, "own ");
  EXPECT_EQ(t.Bitmap()->PixelFormat(), pf32bit);
  EXPECT_EQ(t.Width(), 0);
  EXPECT_EQ(t.Height(), 0);
  t.SetBitmap(*t.Bitmap());
  t.SetWidth(5);
  EXPECT_EQ(events, "own ");
  t.SetModified(true);  // the base class's change notification
  EXPECT_EQ(events, "own own base ");

  TTarga source;
  TTgaHeader h;
  h.Width = 2;
  h.PixelDepth = 32;
  LoadBytes(source, Tga(h, Bytes({1, 2, 3, 4, 5, 6, 7, 8})));
  TTarga copy;
  // Assign copies both bitmaps, so the second pixel's alpha 8 reads 0x080808, but not the header:
  // Width stays 0 and the type ttNoImageData; a plain TBitmap throws EConvertError.
  copy.Assign(source);
  EXPECT_EQ(RGB(*copy.AlphaChannel(), 1, 0), 0x080808u);
  EXPECT_EQ(copy.Width(), 0);
  EXPECT_EQ(copy.TargaType(), ttNoImageData);
  EXPECT_THROW(copy.Assign(b), EConvertError);

  TBitmap canvas;
  canvas.SetPixelFormat(pf32bit);
  canvas.SetSize(4, 2);
  // The 2 x 1 picture is stretched over a 4 x 1 rectangle: columns 0 and 1 take the first pixel,
  // column 3 the second, and row 1 keeps the canvas's white.
  source.Draw(canvas.Canvas(), Rect(0, 0, 4, 1));
  EXPECT_EQ(RGB(canvas, 0, 0), 0x030201u);
  EXPECT_EQ(RGB(canvas, 1, 0), 0x030201u);
  EXPECT_EQ(RGB(canvas, 3, 0), 0x070605u);
  EXPECT_EQ(RGB(canvas, 3, 1), 0xFFFFFFu);
}

TEST(TargaObject, LoadFromFileAndItsErrors) {
  TTempDir dir;
  TTarga t;
  t.LoadFromFile(dir.WriteFile("a.tga", OnePixel()));
  EXPECT_EQ(RGB(*t.Bitmap(), 0, 0), 0x030201u);
  EXPECT_THROW(t.LoadFromFile(dir.Path() + "none.tga"), EFOpenError);
}

}  // namespace
