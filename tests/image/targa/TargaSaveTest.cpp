// Writing TGA data: the header, the depth classes, the run-length packets and SaveToFile's choice.
#include <gtest/gtest.h>

#include <vector>

#include "tests/image/targa/TargaTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

// Saves T into a fresh memory stream and returns every byte written, so a test can compare a whole
// file as one string.
std::string Saved(TTarga& T) {
  TMemoryStream ms;
  T.SaveToStream(ms);
  return StreamBytes(ms);
}

// The format is set before the size, and the bitmap is returned so the call can be passed straight
// to SetBitmap.
TBitmap& SizedBitmap(TBitmap& B, int W, int H) {
  B.SetPixelFormat(pf32bit);
  B.SetSize(W, H);
  return B;
}

TEST(TargaSave, ANewObjectWritesTwentyFourBitTrueColourBottomRowFirst) {
  TBitmap b;
  SizedBitmap(b, 2, 2);
  SetRGB(b, 0, 0, 0x030201);
  SetRGB(b, 1, 0, 0x060504);
  SetRGB(b, 0, 1, 0x090807);
  SetRGB(b, 1, 1, 0x0C0B0A);
  TTarga t;
  t.SetBitmap(b);
  // The 18-byte header has type 2 at offset 2, width and height 2 as little-endian words at 12 and
  // 14, depth 24 at 16 and descriptor 0 at 17. The body begins with row 1, and 0x090807 comes out
  // as 7, 8, 9, low byte first.
  EXPECT_EQ(Saved(t), Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0}) +
                          Bytes({7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

// A TGA header holds 16-bit sizes: a wider picture is refused before anything is written, rather
// than written as a picture of another size.
TEST(TargaSave, APictureWiderThanAHeaderCanSayIsRefused) {
  TBitmap b;
  TTarga t;
  // 0x10000 is one past the largest 16-bit value, while 0xFFFF still fits and gives 18 + 65535 * 3
  // bytes.
  t.SetBitmap(SizedBitmap(b, 0x10000, 1));
  TMemoryStream ms;
  EXPECT_THROW(t.SaveToStream(ms), EInvalidGraphic);
  EXPECT_EQ(ms.Size(), 0);
  t.SetBitmap(SizedBitmap(b, 0xFFFF, 1));
  EXPECT_EQ(Saved(t).size(), 18u + 0xFFFF * 3);
}

TEST(TargaSave, SixteenBitsKeepTheTopFiveBitsOfEachChannel) {
  TTgaHeader h;
  h.PixelDepth = 16;
  h.Width = 3;
  TTarga t;
  LoadBytes(t, Tga(h, std::string(6, '\0')));
  SetRGB(*t.Bitmap(), 0, 0, 0x0000FF);
  SetRGB(*t.Bitmap(), 1, 0, 0x070707);
  SetRGB(*t.Bitmap(), 2, 0, 0xFF0800);
  const std::string out = Saved(t);
  EXPECT_EQ(out.substr(0, 18), HeaderBytes(h));
  // Each 5-bit field keeps the top bits of its channel, with the value's low byte as blue. So
  // 0x0000FF gives the word 0x001F, 0x070707 loses all three sevens to 0, and 0xFF0800 gives red
  // 31 << 10 plus green 1 << 5, which is 0x7C20, written as 0x20, 0x7C.
  EXPECT_EQ(out.substr(18), Bytes({0x1F, 0x00, 0x00, 0x00, 0x20, 0x7C}));
}

TEST(TargaSave, ThirtyTwoBitsTakeAlphaFromTheAlphaBitmapGrownToTheColourSize) {
  TTgaHeader h;
  h.PixelDepth = 32;
  h.Descriptor = 0x20;
  TTarga t;
  LoadBytes(t, Tga(h, Bytes({1, 2, 3, 0x40})));
  TBitmap b;
  SizedBitmap(b, 2, 1);
  SetRGB(b, 0, 0, 0x030201);
  SetRGB(b, 1, 0, 0x060504);
  t.SetBitmap(b);
  const std::string out = Saved(t);
  EXPECT_EQ(t.AlphaChannel()->Width(), 2);
  EXPECT_EQ(out[16], 32);
  // The loaded alpha of 0x40 stays on pixel 0, and the pixel the widening adds is written as 0xFF.
  EXPECT_EQ(out.substr(18), Bytes({1, 2, 3, 0x40, 4, 5, 6, 0xFF}));
}

TEST(TargaSave, KindAndDepthOfTheLastLoadChooseTheFormat) {
  struct TCase {
    TTgaHeader Header;
    std::string Body;
    uint8_t ImageType, PixelDepth;
    std::string Pixels;
  };
  const TTgaHeader mapped = MappedHeader(1, 24);
  TTgaHeader grey;
  grey.ImageType = 11;
  grey.PixelDepth = 8;
  TTgaHeader rle32;
  rle32.ImageType = 10;
  rle32.PixelDepth = 32;
  // Mapped: one 24-bit map entry 1, 2, 3 and then index 0, saved as plain true colour. Grey:
  // packet 0x80 is a run of one pixel of 9, saved as three 9s. Run-length 32-bit: one pixel 1, 2,
  // 3, 4 is saved as raw packet 0x00 and three bytes.
  const TCase cases[] = {
      {mapped, Bytes({1, 2, 3, 0}), 2, 24, Bytes({1, 2, 3})},
      {grey, Bytes({0x80, 9}), 2, 24, Bytes({9, 9, 9})},
      // The alpha of a run-length encoded 32-bit picture is dropped.
      {rle32, Bytes({0x80, 1, 2, 3, 4}), 10, 24, Bytes({0x00, 1, 2, 3})},
  };
  for (const TCase& c : cases) {
    TTarga t;
    LoadBytes(t, Tga(c.Header, c.Body));
    const std::string out = Saved(t);
    EXPECT_EQ(out[2], c.ImageType);
    EXPECT_EQ(out[16], c.PixelDepth);
    EXPECT_EQ(out.substr(18), c.Pixels);
  }
}

// A pixel of the packet examples, told apart by its number.
std::string Pix(int Id) {
  return LE16(static_cast<uint16_t>(Id)) + Bytes({0x5A});
}

struct TPacketCase {
  const char* Name;
  std::vector<int> Row;
  std::string Packets;
};

std::vector<TPacketCase> PacketCases() {
  const int A = 1, B = 2, C = 3, D = 4;
  auto runOf = [](int n, int id) { return std::vector<int>(size_t(n), id); };
  std::vector<int> distinct;
  std::string distinctPackets = Bytes({0x7F});
  for (int i = 0; i < 200; ++i) {
    distinct.push_back(100 + i);
    // The first raw packet is full at 128 pixels, so pixel 128 opens a second packet with 0x47,
    // which holds 72 pixels, making 200.
    if (i == 128) distinctPackets += Bytes({0x47});
    distinctPackets += Pix(100 + i);
  }
  // One full run is followed by a lone pixel, which has to become a raw packet of one.
  std::vector<int> run128AndB = runOf(128, A);
  run128AndB.push_back(B);
  // A packet header's top bit marks a run, and its low seven bits hold the count minus one. For
  // example, 0x82 is a run of 3, 0x02 is three raw pixels, 0xFF is a run of 128, and 0xAB is a run
  // of 44 (128 + 128 + 44 = 300).
  return {
      {"AAA", {A, A, A}, Bytes({0x82}) + Pix(A)},
      {"ABC", {A, B, C}, Bytes({0x02}) + Pix(A) + Pix(B) + Pix(C)},
      {"AAB", {A, A, B}, Bytes({0x81}) + Pix(A) + Bytes({0x00}) + Pix(B)},
      {"ABB", {A, B, B}, Bytes({0x00}) + Pix(A) + Bytes({0x81}) + Pix(B)},
      {"AB CCCCC D",
       {A, B, C, C, C, C, C, D},
       Bytes({0x01}) + Pix(A) + Pix(B) + Bytes({0x84}) + Pix(C) + Bytes({0x00}) + Pix(D)},
      {"130 A", runOf(130, A), Bytes({0xFF}) + Pix(A) + Bytes({0x81}) + Pix(A)},
      {"128 A, B", run128AndB, Bytes({0xFF}) + Pix(A) + Bytes({0x00}) + Pix(B)},
      {"300 A", runOf(300, A),
       Bytes({0xFF}) + Pix(A) + Bytes({0xFF}) + Pix(A) + Bytes({0xAB}) + Pix(A)},
      {"200 distinct", distinct, distinctPackets},
      {"A", {A}, Bytes({0x00}) + Pix(A)},
  };
}

TEST(TargaRLECompress, PacketExamplesBothWays) {
  for (const TPacketCase& c : PacketCases()) {
    // A run-length encoded row of single-pixel raw packets makes the object write packets.
    TTgaHeader h;
    h.ImageType = 10;
    h.Width = static_cast<uint16_t>(c.Row.size());
    // Each pixel gets its own raw header 0, so the input carries no runs of its own.
    std::string body;
    for (int id : c.Row)
      body += Bytes({0}) + Pix(id);
    TTarga t;
    LoadBytes(t, Tga(h, body));
    const std::string out = Saved(t);
    EXPECT_EQ(out.substr(0, 18), HeaderBytes(h)) << c.Name;
    EXPECT_EQ(out.substr(18), c.Packets) << c.Name;

    TTarga back;
    // Reading the output back must give the same colours, so each packet layout decodes to its
    // row.
    LoadBytes(back, out);
    for (size_t x = 0; x < c.Row.size(); ++x)
      ASSERT_EQ(RGB(*back.Bitmap(), int(x), 0), RGB(*t.Bitmap(), int(x), 0)) << c.Name << x;
  }
  // Case 8 is the 200 distinct pixels: two headers plus 200 * 3 pixel bytes.
  EXPECT_EQ(PacketCases()[8].Packets.size(), 602u);
}

TEST(TargaSaveToFile, TheNameChoosesBitmapOrTarga) {
  const struct {
    const char* Name;
    bool Bitmap;
  } cases[] = {{"a.bmp", true},   {"b.Bmp", true}, {"c.BMP", true},     {"d.tga", false},
               {"e.bmpx", false}, {"bmp", false},  {"f.bmp.tga", false}};
  TTgaHeader h;
  h.Width = 2;
  TTarga t;
  LoadBytes(t, Tga(h, Bytes({1, 2, 3, 4, 5, 6})));
  TTempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.Path() + c.Name;
    // Only an extension of .bmp, in any case, gives a bitmap. A bare bmp, .bmpx, or .bmp followed
    // by .tga writes the TGA unchanged from the load.
    t.SaveToFile(path);
    const std::string bytes = ReadWholeFile(path);
    ASSERT_GE(bytes.size(), 18u) << c.Name;
    if (c.Bitmap) {
      EXPECT_EQ(bytes.substr(0, 2), "BM") << c.Name;
    } else {
      EXPECT_EQ(bytes, Tga(h, Bytes({1, 2, 3, 4, 5, 6}))) << c.Name;
    }
  }
  // A TGA replaces a longer file of the same name.
  dir.WriteFile("g.tga", std::string(100, 'x'));
  t.SaveToFile(dir.Path() + "g.tga");
  // 24 bytes is the 18-byte header plus 6 pixel bytes, so none of the old 100 remain.
  EXPECT_EQ(ReadWholeFile(dir.Path() + "g.tga").size(), 24u);
}

}  // namespace
