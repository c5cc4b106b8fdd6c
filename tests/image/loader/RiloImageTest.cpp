// The image loader: recognition, names and masks, the three loads, Import, RGBToAlpha,
// AssignToBitmap and the properties while nothing is loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/RiloImage.h"
#include "platform/Graphics.h"
#include "tests/image/loader/Fixtures.h"
#include "tests/support/TestSupport.h"

namespace {

// Asks the loader for the type of a byte string by content alone, passing its length as the 32-bit
// count the loader takes.
TRiloImageType TypeOf(const std::string& bytes) {
  return TRiloImage::GetImageType(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A 2 x 1 24-bit BMP: blue then red.
std::string TinyBmp() {
  // BMP rows hold blue, green, red per pixel, so the bytes 255,0,0 make the first pixel blue and
  // 0,0,255 the second red.
  TBmpSpec s;
  s.Width = 2;
  s.Height = 1;
  s.Rows = {{255, 0, 0, 0, 0, 255}};
  return BuildBmp(s);
}

}  // namespace

// The cases sit on the edges of recognition: the PNG signature alone, three JPEG bytes, "DDS " or
// 13 bytes after "BM" are too short, and one byte more is enough. A TGA needs its 18-byte header,
// a colour-map byte of 0 or 1 and an image type the loader knows. GIF is found at the start in any
// case, or four bytes in.
TEST(RiloImage, RecognitionByContent) {
  const std::string png8("\x89PNG\r\n\x1a\n", 8);
  const std::string z4(4, '\0');
  struct {
    std::string bytes;
    TRiloImageType type;
  } cases[] = {
      {png8, ritUnknown},
      {png8 + "x", ritPNG},
      {"\xFF\xD8\xFF", ritUnknown},
      {"\xFF\xD8\xFFx", ritJPG},
      {"DDS ", ritUnknown},
      {"DDS x", ritDDS},
      {"BM" + std::string(11, '\0'), ritUnknown},
      {"BM" + std::string(12, '\0'), ritBMP},
      {std::string("\0\0\x02", 3) + std::string(15, '\xEE'), ritTGA},
      {std::string("\0\0\x02", 3) + std::string(14, '\xEE'), ritUnknown},
      {std::string("\0\x02\x02", 3) + std::string(15, '\0'), ritUnknown},
      {std::string("\0\x01\x0B", 3) + std::string(15, '\0'), ritTGA},
      {std::string("\0\0\x04", 3) + std::string(15, '\0'), ritUnknown},
      {"gif89", ritUnknown},
      {"gIf89ax", ritGIF},
      {"abcdGIF", ritGIF},
      {"abcGIFx", ritUnknown},
      {"GIF89a" + std::string(20, '\0'), ritGIF},
      {"DDS " + std::string(20, '\0'), ritDDS},
      {"", ritUnknown},
  };
  // The byte count is printed instead of the bytes, since most cases hold unprintable bytes.
  for (const auto& c : cases)
    EXPECT_EQ(TypeOf(c.bytes), c.type) << c.bytes.size() << " bytes";
}

// Only the last extension counts: "dir.png/file" has none after its last separator, while
// "c:name.png" is read as PNG.
TEST(RiloImage, RecognitionByName) {
  struct {
    const char* name;
    TRiloImageType type;
  } cases[] = {{"a.bmp", ritBMP},      {"x/y.TgA", ritTGA},   {"p.png", ritPNG},
               {"p.JpEg", ritJPG},     {"p.jpg", ritJPG},     {"a.gif", ritGIF},
               {"a.dds", ritDDS},      {"noext", ritUnknown}, {"dir.png/file", ritUnknown},
               {"c:name.png", ritPNG}, {"a.tif", ritUnknown}, {"", ritUnknown}};
  for (const auto& c : cases)
    EXPECT_EQ(TRiloImage::GetImageTypeByName(c.name), c.type) << c.name;

  // These cases show that IsImageFileName answers differently from GetImageTypeByName: "d.jp" and
  // "e." pass it though neither names a known format.
  for (const char* yes : {"a.PNG", "b.jpeg", "c.Gif", "d.jp", "e.", "f.dds"})
    EXPECT_TRUE(TRiloImage::IsImageFileName(yes)) << yes;
  for (const char* no : {"noext", "a.tif", "dir.png/x"})
    EXPECT_FALSE(TRiloImage::IsImageFileName(no)) << no;
}

// The saving masks are the first three formats; the opening masks add TGA, DDS and GIF in that
// order.
TEST(RiloImage, FileMasks) {
  EXPECT_EQ(TRiloImage::GetFileExtFilter(true), "*.png;*.jpg;*.jpeg;*.bmp");
  EXPECT_EQ(TRiloImage::GetFileExtFilter(false), "*.png;*.jpg;*.jpeg;*.bmp;*.tga;*.dds;*.gif");
  EXPECT_EQ(TRiloImage::GetFileExtFilterList(true),
            "PNG files(*.png)|*.png|JPEG files(*.jpg)|*.jpg;*.jpeg|Bitmap files(*.bmp)|*.bmp");
  EXPECT_EQ(TRiloImage::GetFileExtFilterList(false),
            "PNG files(*.png)|*.png|JPEG files(*.jpg)|*.jpg;*.jpeg|Bitmap files(*.bmp)|*.bmp"
            "|Target files(*.tga)|*.tga|DDS files(*.dds)|*.dds|GIF files(*.gif)|*.gif");
}

// The masks for opening name exactly the formats that recognition by name knows, those for
// saving the first of them, and the dialog's filter offers the same masks.
TEST(RiloImage, FileMasksNameTheFormatsRecognised) {
  // Splits at each separator and keeps empty pieces, because the loop runs until from passes the
  // end: "a;b" gives "a" and "b", and "" gives one empty piece.
  auto masksOf = [](const std::string& list, char separator) {
    std::vector<std::string> out;
    for (size_t from = 0; from <= list.size();) {
      const size_t to = std::min(list.find(separator, from), list.size());
      out.push_back(list.substr(from, to - from));
      from = to + 1;
    }
    return out;
  };
  // Runs once for the saving masks and once for the opening masks.
  for (bool forSave : {true, false}) {
    const std::string filter = TRiloImage::GetFileExtFilter(forSave);
    const std::vector<std::string> masks = masksOf(filter, ';');
    std::vector<TRiloImageType> types;
    for (const std::string& mask : masks) {
      ASSERT_EQ(mask.substr(0, 2), "*.") << mask;
      // "*.jpeg" becomes "a.jpeg", so each mask is checked as a real file name.
      types.push_back(TRiloImage::GetImageTypeByName("a" + mask.substr(1)));
      EXPECT_NE(types.back(), ritUnknown) << mask;
      EXPECT_TRUE(TRiloImage::IsImageFileName("a" + mask.substr(1))) << mask;
    }
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    // The seven opening masks give six types because "*.jpg" and "*.jpeg" both give JPEG, and
    // likewise four saving masks give three.
    EXPECT_EQ(types.size(), forSave ? 3u : 6u) << filter;  // PNG, JPEG, BMP; then TGA, DDS, GIF

    // Descriptions and masks alternate; the masks, taken together, are those of the list.
    const std::vector<std::string> parts = masksOf(TRiloImage::GetFileExtFilterList(forSave), '|');
    // An odd count would leave a description without its masks.
    ASSERT_EQ(parts.size() % 2, 0u);
    std::string joined;
    // Each description must name its first mask in brackets; for example "JPEG files(*.jpg)" holds
    // "(*.jpg)" for the masks "*.jpg;*.jpeg".
    for (size_t i = 1; i < parts.size(); i += 2) {
      EXPECT_NE(parts[i - 1].find("(" + masksOf(parts[i], ';')[0] + ")"), std::string::npos)
          << parts[i - 1];
      joined += (joined.empty() ? "" : ";") + parts[i];
    }
    EXPECT_EQ(joined, filter);
  }
  // png, jpg, jpeg, bmp, tga, dds and gif.
  EXPECT_EQ(masksOf(TRiloImage::GetFileExtFilter(false), ';').size(), 7u);
}

// An empty loader has no pixels, pitch or size, yet RGBToAlpha and AssignToBitmap still succeed.
TEST(RiloImage, NothingLoaded) {
  TRiloImage img(true);
  EXPECT_TRUE(img.UseAlpha());
  EXPECT_FALSE(img.AhphaExists());
  EXPECT_EQ(img.Width(), 0);
  EXPECT_EQ(img.PDIB32(), nullptr);
  EXPECT_EQ(img.ScanLine(0), nullptr);
  EXPECT_EQ(img.LinePitch(), 0);
  EXPECT_EQ(img.DataSize(), 0);
  EXPECT_FALSE(img.IsDDS());
  // Reading a pixel with nothing loaded gives the all-zero colour.
  EXPECT_EQ(img.Pixels(0, 0), TRiloColor32{});
  EXPECT_TRUE(img.RGBToAlpha());
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(3, 3);
  // The 3 x 3 24-bit bitmap is emptied and becomes 32-bit; only a null bitmap makes this fail.
  EXPECT_TRUE(img.AssignToBitmap(&bmp, false));
  EXPECT_EQ(bmp.PixelFormat(), pf32bit);
  EXPECT_TRUE(bmp.Empty());
  EXPECT_FALSE(img.AssignToBitmap(nullptr, false));
}

// Data that is not recognised leaves the last picture in place; data that is recognised and then
// refused clears it.
TEST(RiloImage, RefusedDataLeavesNothingUnrecognisedDataChangesNothing) {
  TRiloImage img(true);
  ASSERT_TRUE(LoadBytes(img, TinyBmp()));
  EXPECT_FALSE(LoadBytes(img, "not a picture at all"));
  EXPECT_FALSE(img.Load(static_cast<const void*>(nullptr), 10));
  EXPECT_EQ(img.Width(), 2);
  EXPECT_EQ(img.Pixels(1, 0), (TRiloColor32{0, 0, 255, 255}));

  // Sixty-two bytes that start with "BM" pass recognition, which needs 14, but hold no valid
  // header.
  EXPECT_FALSE(LoadBytes(img, "BM" + std::string(60, '\0')));  // recognised, then refused
  EXPECT_EQ(img.Width(), 0);
  EXPECT_EQ(img.PDIB32(), nullptr);
}

TEST(RiloImage, LoadFromFile) {
  TTempDir dir;
  TRiloImage img(true);
  // A missing file, a directory and an empty file all fail without throwing.
  EXPECT_FALSE(img.Load(dir.Path() + "missing.bmp"));
  EXPECT_FALSE(img.Load(dir.Path()));
  EXPECT_FALSE(img.Load(dir.WriteFile("empty.png", "")));
  // The name says GIF but the bytes are a BMP, and content decides.
  ASSERT_TRUE(img.Load(dir.WriteFile("named.gif", TinyBmp())));  // told by content
  EXPECT_EQ(img.Width(), 2);
}

TEST(RiloImage, LoadFromStream) {
  const std::string bmp = TinyBmp();
  TMemoryStream ms;
  ms.WriteBuffer("xx", 2);
  ms.WriteBuffer(bmp.data(), static_cast<int32_t>(bmp.size()));
  ms.WriteBuffer("junk", 4);
  TRiloImage img(true);
  ms.SetPosition(2);
  // Asking for five bytes more than the stream holds after position 2 fails before reading, so the
  // position stays at 2.
  EXPECT_FALSE(img.Load(&ms, static_cast<int32_t>(bmp.size()) + 5));
  EXPECT_EQ(ms.Position(), 2);
  EXPECT_FALSE(img.Load(static_cast<TStream*>(nullptr), 4));
  EXPECT_FALSE(img.Load(&ms, 0));
  ASSERT_TRUE(img.Load(&ms, static_cast<int32_t>(bmp.size())));
  EXPECT_EQ(ms.Position(), 2 + static_cast<int64_t>(bmp.size()));
  // Four bytes are consumed even though they make no picture; the last picture stays.
  EXPECT_FALSE(img.Load(&ms, 4));  // "junk" is not recognised, the position moves all the same
  EXPECT_EQ(ms.Position(), ms.Size());
  EXPECT_EQ(img.Width(), 2);
}

TEST(RiloImage, ImportRawPixels) {
  const std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  TRiloImage img(false);
  // Fifteen bytes cannot hold 2 x 2 pixels of 4 bytes each.
  EXPECT_FALSE(img.Import(px.data(), 2, 2, 15, false, false));
  EXPECT_EQ(img.Width(), 0);
  // 65536 x 8192 x 4 bytes is 2^31, one more than a 32-bit signed size holds.
  EXPECT_FALSE(img.Import(px.data(), 65536, 8192, 16, false, false));  // 2^31 bytes
  EXPECT_FALSE(img.Import(nullptr, 2, 2, 16, false, false));
  // The last flag turns the rows over, so pixel (0,0) comes from the second row: bytes 9 to 12.
  ASSERT_TRUE(img.Import(px.data(), 2, 2, 16, false, true));
  EXPECT_EQ(img.Pixels(0, 0), (TRiloColor32{9, 10, 11, 12}));
  EXPECT_FALSE(img.AhphaExists());

  std::vector<uint8_t> adopted = px;
  // With the adopt flag set, the loader keeps the caller's buffer rather than copying it, so
  // RGBToAlpha writes into adopted.
  ASSERT_TRUE(img.Import(adopted.data(), 2, 2, 16, true, false));
  EXPECT_EQ(img.PDIB32(), adopted.data());
  img.RGBToAlpha();
  // The first pixel's A becomes the mean of 1, 2 and 3, which is 2.
  EXPECT_EQ(adopted[3], (1 + 2 + 3) / 3);
}

TEST(RiloImage, ImportDDS) {
  // Dropping the 4-byte "DDS " leaves the 124-byte header and one 8-byte DXT1 block, 132 bytes.
  const std::string held = BuildDDS(4, 4, DXTTypeCode1, std::string(8, '\0')).substr(4);
  ASSERT_EQ(held.size(), 132u);
  TRiloImage img(true);
  // W and H are the caller's, not the header's; blocks they call for must be there.
  EXPECT_FALSE(img.Import(held.data(), 8, 8, static_cast<int32_t>(held.size()), false, false));
  ASSERT_TRUE(img.Import(held.data(), 3, 2, static_cast<int32_t>(held.size()), false, false));
  EXPECT_TRUE(img.IsDDS());
  EXPECT_EQ(img.Width(), 3);
  EXPECT_EQ(img.DataSize(), 132);
  // The expected pitch is the data size over the rows, 132 / 2; once not DDS, it is 3 pixels x 4
  // bytes = 12.
  EXPECT_EQ(img.LinePitch(), 66);
  EXPECT_EQ(img.ScanLine(0), nullptr);
  img.SetIsDDS(false);
  EXPECT_FALSE(img.IsDDS());
  EXPECT_EQ(img.LinePitch(), 12);
}

// Each pixel becomes white with A the mean of its colour bytes: 0, 0 and 255 give 85, and 128 x 3
// gives 128.
TEST(RiloImage, RGBToAlpha) {
  const std::vector<uint8_t> px = {255, 255, 255, 9, 0, 0, 0, 9, 128, 128, 128, 9, 0, 0, 255, 9};
  TRiloImage img(true);
  ASSERT_TRUE(img.Import(px.data(), 4, 1, 16, false, false));
  EXPECT_TRUE(img.RGBToAlpha());
  const uint8_t alphas[] = {255, 0, 128, 85};
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(img.Pixels(x, 0), (TRiloColor32{255, 255, 255, alphas[x]})) << x;
}

// OnChange counts notifications, so the test sees that the bitmap was told of its new contents.
TEST(RiloImage, AssignToBitmapRowsAndFlip) {
  const std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8};
  TRiloImage img(true);
  ASSERT_TRUE(img.Import(px.data(), 1, 2, 8, false, false));
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  int changes = 0;
  bmp.OnChange = [&](void*) { ++changes; };
  ASSERT_TRUE(img.AssignToBitmap(&bmp, false));
  EXPECT_GT(changes, 0);
  EXPECT_EQ(bmp.PixelFormat(), pf32bit);
  // Unflipped, row 0 is the first pixel, whose fourth byte is 4, and row 1 starts with 5.
  EXPECT_EQ(bmp.ScanLine(0)[3], 4);
  EXPECT_EQ(bmp.ScanLine(1)[0], 5);
  // Flipped, the rows swap places.
  ASSERT_TRUE(img.AssignToBitmap(&bmp, true));
  EXPECT_EQ(bmp.ScanLine(0)[0], 5);
  EXPECT_EQ(bmp.ScanLine(1)[3], 4);
}
