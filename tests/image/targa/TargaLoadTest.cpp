// Loading TGA data: header, ID, colour maps, row orders, depths, run-length packets and short
// streams.
#include <gtest/gtest.h>

#include <vector>

#include "tests/image/targa/TargaTestUtil.h"

namespace {

// IDLength 5 puts five ID bytes after the 18-byte header; Descriptor 0x28 holds 8 alpha bits in
// its low nibble and 0x20, the top-first bit, with 0x10, the right-to-left bit, clear.
TEST(TargaLoad, HeaderFieldsAndImageID) {
  TTgaHeader h;
  h.IDLength = 5;
  h.Descriptor = 0x28;
  auto ms = StreamOf(Tga(h, "hello" + Bytes({1, 2, 3}) + "tail"));
  TTarga t;
  t.LoadFromStream(*ms);
  EXPECT_EQ(t.ID().Length, 5);
  EXPECT_EQ(t.ID().Text, "hello");
  EXPECT_EQ(t.ImageSpec().ImageDescriptor.AlphaChannelBits, 8);
  EXPECT_TRUE(t.ImageSpec().ImageDescriptor.Top);
  EXPECT_FALSE(t.ImageSpec().ImageDescriptor.Left);
  // The pixel rows begin at offset 23.
  EXPECT_EQ(RGB(*t.Bitmap(), 0, 0), 0x030201u);
  // 18 + 5 + 3 = 26: the load stops after the last pixel and leaves tail unread.
  EXPECT_EQ(ms->Position(), 26);
  EXPECT_EQ(t.Width(), 1);
  EXPECT_EQ(t.Height(), 1);
  EXPECT_FALSE(t.Empty());
}

struct TRowOrderCase {
  uint8_t Descriptor;
  bool RLE;
  // Bitmap rows top first, as indices into the file's pixels a0 a1 (first row) b0 b1.
  int Expected[2][2];
};

class TargaRowOrder : public testing::TestWithParam<TRowOrderCase> {};

// Bit 0x20 puts the file's first row at the top and bit 0x10 reverses each row, so 0x00 reads
// bottom-up and 0x30 reverses both; in the run-length cases each row is one raw packet, header 1
// meaning 1 + 1 = 2 pixels.
TEST_P(TargaRowOrder, FileRowsAndPixelsLandWhereTheDescriptorSays) {
  const TRowOrderCase& c = GetParam();
  const uint32_t px[4] = {0x0A0B0C, 0x1A1B1C, 0x2A2B2C, 0x3A3B3C};
  auto bgr = [&](int i) {
    return Bytes({int(px[i] & 0xFF), int((px[i] >> 8) & 0xFF), int(px[i] >> 16)});
  };
  TTgaHeader h;
  h.Width = h.Height = 2;
  h.Descriptor = c.Descriptor;
  h.ImageType = c.RLE ? 10 : 2;
  std::string body;
  for (int row = 0; row < 2; ++row)
    body += (c.RLE ? Bytes({1}) : "") + bgr(row * 2) + bgr(row * 2 + 1);
  TTarga t;
  LoadBytes(t, Tga(h, body));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(RGB(*t.Bitmap(), x, y), px[c.Expected[y][x]]) << "x " << x << " y " << y;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, TargaRowOrder,
                         testing::Values(TRowOrderCase{0x00, false, {{2, 3}, {0, 1}}},
                                         TRowOrderCase{0x20, false, {{0, 1}, {2, 3}}},
                                         TRowOrderCase{0x10, false, {{3, 2}, {1, 0}}},
                                         TRowOrderCase{0x30, false, {{1, 0}, {3, 2}}},
                                         TRowOrderCase{0x00, true, {{2, 3}, {0, 1}}},
                                         TRowOrderCase{0x30, true, {{1, 0}, {3, 2}}}));

// Each little-endian word holds red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4, and its
// top bit is dropped, so 0x8000 is black; Color16to24 widens 31 to 248, so 0x7C00 gives 0xF80000.
TEST(TargaLoad, SixteenBitWordsWidenThroughTheTable) {
  const uint16_t words[] = {0x7FFF, 0x8000, 0x001F, 0x7C00, 0x03E0, 0xFFFF};
  const uint32_t expected[] = {0xF8F8F8, 0x000000, 0x0000F8, 0xF80000, 0x00F800, 0xF8F8F8};
  TTgaHeader h;
  h.Width = 6;
  h.PixelDepth = 16;
  std::string body;
  for (uint16_t w : words)
    body += LE16(w);
  TTarga t;
  LoadBytes(t, Tga(h, body));
  for (int x = 0; x < 6; ++x)
    EXPECT_EQ(RGB(*t.Bitmap(), x, 0), expected[x]) << x;
  EXPECT_EQ(t.ColorDepth(), cd16bit);
  EXPECT_FALSE(t.IncludeAlphaChannel());
  EXPECT_EQ(Color16to24[31], 248);
}

// The fourth byte is the alpha, copied into all three channels of the alpha bitmap, so 0x40 reads
// 0x404040.
TEST(TargaLoad, ThirtyTwoBitsGiveAlphaAsGrey) {
  TTgaHeader h;
  h.PixelDepth = 32;
  TTarga t;
  LoadBytes(t, Tga(h, Bytes({0x10, 0x20, 0x30, 0x40})));
  EXPECT_EQ(RGB(*t.Bitmap(), 0, 0), 0x302010u);
  EXPECT_EQ(RGB(*t.AlphaChannel(), 0, 0), 0x404040u);
  EXPECT_TRUE(t.IncludeAlphaChannel());
  EXPECT_EQ(t.ColorDepth(), cd32bit);
  EXPECT_EQ(t.TargaType(), ttTrueColorImage);
}

// At 24 bits the alpha bitmap is still made 32-bit at the picture's size and filled white.
TEST(TargaLoad, OtherDepthsLeaveTheAlphaBitmapWhite) {
  TTgaHeader h;
  h.Width = 2;
  TTarga t;
  LoadBytes(t, Tga(h, Bytes({1, 2, 3, 4, 5, 6})));
  EXPECT_EQ(t.ColorDepth(), cd24bit);
  EXPECT_EQ(t.AlphaChannel()->PixelFormat(), pf32bit);
  EXPECT_EQ(t.AlphaChannel()->Width(), 2);
  for (int x = 0; x < 2; ++x)
    EXPECT_EQ(RGB(*t.AlphaChannel(), x, 0), 0xFFFFFFu);
}

// Entry 0 is the file's first entry whatever FirstEntryIndex says, and pixel index 0 takes it:
// 24-bit entries read blue, green, red with alpha 0, 32-bit ones add alpha, and 16- and 15-bit
// words widen like 16-bit pixels.
TEST(TargaColorMap, EntriesOfEverySizeAndTheFirstIndexIgnored) {
  struct TCase {
    uint8_t EntrySize;
    std::string Entries;
    TRGBA Entry0;
    uint32_t Pixel0;
  };
  const TCase cases[] = {
      {24, Bytes({1, 2, 3, 4, 5, 6}), {3, 2, 1, 0}, 0x030201},
      {32, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), {3, 2, 1, 4}, 0x030201},
      {16, Bytes({0xE0, 0x03, 0x1F, 0x00}), {0, 248, 0, 0}, 0x00F800},
      {15, Bytes({0x00, 0x7C, 0x1F, 0x00}), {248, 0, 0, 0}, 0xF80000},
  };
  for (const TCase& c : cases) {
    TTgaHeader h = MappedHeader(2, c.EntrySize, 2);
    h.FirstEntryIndex = 10;
    TTarga t;
    auto ms = StreamOf(Tga(h, c.Entries + Bytes({0, 1})));
    t.LoadFromStream(*ms);
    const TRGBA& e = t.ColorMap()[0];
    EXPECT_EQ(e.Red, c.Entry0.Red) << int(c.EntrySize);
    EXPECT_EQ(e.Green, c.Entry0.Green) << int(c.EntrySize);
    EXPECT_EQ(e.Blue, c.Entry0.Blue) << int(c.EntrySize);
    EXPECT_EQ(e.Alpha, c.Entry0.Alpha) << int(c.EntrySize);
    EXPECT_EQ(RGB(*t.Bitmap(), 0, 0), c.Pixel0) << int(c.EntrySize);
    EXPECT_EQ(ms->Position(), ms->Size()) << int(c.EntrySize);
    EXPECT_EQ(t.TargaType(), ttColorMapedImage);
    EXPECT_EQ(t.ColorDepth(), cd8bit);
  }
}

// With 8-bit entries the map is not skipped: position 19 is the header plus one pixel index, read
// from the first byte where the entries would be, and entry 0 of a fresh map gives black.
TEST(TargaColorMap, AnUnknownEntrySizeIsNeitherReadNorSkipped) {
  const TTgaHeader h = MappedHeader(2, 8);
  auto ms = StreamOf(Tga(h, Bytes({0, 9, 9})));
  TTarga t;
  t.LoadFromStream(*ms);
  EXPECT_EQ(ms->Position(), 19);
  EXPECT_EQ(RGB(*t.Bitmap(), 0, 0), 0u);
}

// With map type 0 the length and entry size are ignored and the pixel is read right after the
// header.
TEST(TargaColorMap, WithoutTheMapTypeTheLengthFieldsAreNotRead) {
  TTgaHeader h;
  h.ColorMapLength = 300;
  h.ColorMapEntrySize = 24;
  TTarga t;
  LoadBytes(t, Tga(h, Bytes({1, 2, 3})));
  EXPECT_EQ(RGB(*t.Bitmap(), 0, 0), 0x030201u);
}

// Each entry is LE16(k) then 7, so blue is k's low byte, green its high byte and red 7; all 1002 ×
// 3 bytes are passed over, so indices 255 and 5 give 0x0700FF and 0x070005.
TEST(TargaColorMap, MoreThanAThousandEntriesKeepTheFirstThousandAndFindTheRows) {
  const TTgaHeader h = MappedHeader(1002, 24, 2);
  std::string map;
  for (int k = 0; k < 1002; ++k)
    map += LE16(static_cast<uint16_t>(k)) + Bytes({7});
  auto ms = StreamOf(Tga(h, map + Bytes({255, 5})));
  TTarga t;
  t.LoadFromStream(*ms);
  EXPECT_EQ(t.ColorMap()[999].Blue, 999 & 0xFF);
  EXPECT_EQ(t.ColorMap()[999].Green, 999 >> 8);
  EXPECT_EQ(RGB(*t.Bitmap(), 0, 0), 0x0700FFu);
  EXPECT_EQ(RGB(*t.Bitmap(), 1, 0), 0x070005u);
  EXPECT_EQ(ms->Position(), ms->Size());
}

// A one-entry map rewrites only entry 0, so index 1 still gives 4, 5, 6 as 0x060504; a true-colour
// load then leaves the map alone but resets type and depth.
TEST(TargaColorMap, ALaterLoadKeepsTheEntriesItDoesNotRewrite) {
  TTarga t;
  LoadBytes(t, Tga(MappedHeader(2, 24), Bytes({1, 2, 3, 4, 5, 6, 1})));
  LoadBytes(t, Tga(MappedHeader(1, 24), Bytes({9, 9, 9, 1})));
  EXPECT_EQ(RGB(*t.Bitmap(), 0, 0), 0x060504u);
  LoadBytes(t, Tga(TTgaHeader{}, Bytes({1, 2, 3})));
  EXPECT_EQ(t.ColorMap()[1].Blue, 4);
  EXPECT_EQ(t.TargaType(), ttTrueColorImage);
  EXPECT_EQ(t.ColorDepth(), cd24bit);
}

struct TUndecodedCase {
  uint8_t ImageType;
  uint8_t PixelDepth;
  TTargaType TypeAfter16BitLoad;
};

class TargaUndecoded : public testing::TestWithParam<TUndecodedCase> {};

// Type 0, colour-mapped data at 16 or 24 bits, true colour at 8 bits, run-length true colour at 15
// and the unknown type 32 each give white 4 x 3 colour and alpha bitmaps and one OnChange with the
// object as sender; after a 16-bit load the depth stays cd16bit.
TEST_P(TargaUndecoded, GivesWhiteBitmapsOfTheHeaderSizeAndKeepsTheDepthClass) {
  const TUndecodedCase& c = GetParam();
  TTgaHeader h;
  h.ImageType = c.ImageType;
  h.PixelDepth = c.PixelDepth;
  h.Width = 4;
  h.Height = 3;
  const std::string data = Tga(h, std::string(64, '\x11'));

  TTarga fresh;
  int changes = 0;
  fresh.OnChange = [&](void* Sender) {
    EXPECT_EQ(Sender, &fresh);
    ++changes;
  };
  LoadBytes(fresh, data);
  EXPECT_EQ(changes, 1);
  for (TBitmap* b : {fresh.Bitmap(), fresh.AlphaChannel()}) {
    ASSERT_EQ(b->Width(), 4);
    ASSERT_EQ(b->Height(), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(RGB(*b, x, y), 0xFFFFFFu);
  }

  TTgaHeader sixteen;
  sixteen.PixelDepth = 16;
  TTarga used;
  LoadBytes(used, Tga(sixteen, Bytes({0, 0})));
  LoadBytes(used, data);
  EXPECT_EQ(used.TargaType(), c.TypeAfter16BitLoad);
  EXPECT_EQ(used.ColorDepth(), cd16bit);
  EXPECT_EQ(used.Width(), 4);
}

INSTANTIATE_TEST_SUITE_P(Types, TargaUndecoded,
                         testing::Values(TUndecodedCase{0, 24, ttNoImageData},
                                         TUndecodedCase{1, 16, ttColorMapedImage},
                                         TUndecodedCase{9, 24, ttRLEColorMapedImage},
                                         TUndecodedCase{2, 8, ttTrueColorImage},
                                         TUndecodedCase{10, 15, ttRLETrueColorImage},
                                         TUndecodedCase{32, 24, ttTrueColorImage}));

// 0x83 has the top bit set, a run of 3 + 1 = 4 copies of the next pixel, filling the one row; the
// load stops at 18 + 4 and leaves the 40 bytes after it.
TEST(TargaRLE, ARunRowStopsWhereItsPacketsEnd) {
  TTgaHeader h;
  h.ImageType = 10;
  h.Width = 4;
  auto ms = StreamOf(Tga(h, Bytes({0x83, 1, 2, 3}) + std::string(40, '\x55')));
  TTarga t;
  t.LoadFromStream(*ms);
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(RGB(*t.Bitmap(), x, 0), 0x030201u);
  EXPECT_EQ(ms->Position(), 18 + 4);
}

// 0x01 is a raw packet of two grey bytes, 0x0A and 0x0B, and 0x80 a run of one, 0x0C; each grey
// byte fills all three channels and the two 0x77 bytes stay unread at 18 + 5.
TEST(TargaRLE, RawAndRunPacketsOfOneRow) {
  TTgaHeader h;
  h.ImageType = 11;
  h.PixelDepth = 8;
  h.Width = 3;
  auto ms = StreamOf(Tga(h, Bytes({0x01, 0x0A, 0x0B, 0x80, 0x0C, 0x77, 0x77})));
  TTarga t;
  t.LoadFromStream(*ms);
  EXPECT_EQ(RGB(*t.Bitmap(), 0, 0), 0x0A0A0Au);
  EXPECT_EQ(RGB(*t.Bitmap(), 1, 0), 0x0B0B0Bu);
  EXPECT_EQ(RGB(*t.Bitmap(), 2, 0), 0x0C0C0Cu);
  EXPECT_EQ(ms->Position(), 18 + 5);
  EXPECT_EQ(t.TargaType(), ttRLEBlackAndWhiteImage);
}

// Descriptor 0x20 keeps file rows in bitmap order; a run of 0x84, five pixels, fills the first row
// and two of the second, while 0xFF and 0x7F announce 128 pixels of which only six are written.
TEST(TargaRLE, PacketsThatRunPastTheirRowCarryOnIntoTheNext) {
  struct TCase {
    std::string Packets;
    int Grey[2][3];  // file rows
  };
  const TCase cases[] = {
      {Bytes({0x84, 7, 0x00, 9}), {{7, 7, 7}, {7, 7, 9}}},
      {Bytes({0x04, 1, 2, 3, 4, 5, 0x00, 6}), {{1, 2, 3}, {4, 5, 6}}},
      {Bytes({0x01, 1, 2, 0x82, 3, 0x80, 4}), {{1, 2, 3}, {3, 3, 4}}},
      // Runs past the last row: nothing beyond the picture is written.
      {Bytes({0xFF, 8}), {{8, 8, 8}, {8, 8, 8}}},
      {Bytes({0x7F, 1, 2, 3, 4, 5, 6}), {{1, 2, 3}, {4, 5, 6}}},
  };
  for (const TCase& c : cases) {
    TTgaHeader h;
    h.ImageType = 11;
    h.PixelDepth = 8;
    h.Width = 3;
    h.Height = 2;
    h.Descriptor = 0x20;
    TTarga t;
    LoadBytes(t, Tga(h, c.Packets));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(RGB(*t.Bitmap(), x, y), uint32_t(c.Grey[y][x]) * 0x010101u)
            << testing::PrintToString(c.Packets) << " x " << x << " y " << y;
  }
}

// Missing bytes read as zero: the second raw pixel has only its blue byte 4, giving 0x000004, a
// raw packet of two carries only one pixel, and the run 0x80 only its blue byte 1.
TEST(TargaShortStream, BytesTheStreamDoesNotSupplyAreZero) {
  struct TCase {
    uint8_t ImageType;
    std::string Body;
    uint32_t Pixels[2];  // of the file's first row
  };
  const TCase cases[] = {
      {2, Bytes({1, 2, 3, 4}), {0x030201, 0x000004}},
      {10, Bytes({0x01, 1, 2, 3}), {0x030201, 0}},
      {10, Bytes({0x80, 1}), {0x000001, 0}},
  };
  for (const TCase& c : cases) {
    TTgaHeader h;
    h.ImageType = c.ImageType;
    h.Width = 2;
    h.Height = 2;
    TTarga t;
    LoadBytes(t, Tga(h, c.Body));
    // The file's first row is the bitmap's last; the second row is missing altogether.
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(RGB(*t.Bitmap(), x, 1), c.Pixels[x]) << int(c.ImageType) << " x " << x;
      EXPECT_EQ(RGB(*t.Bitmap(), x, 0), 0u) << int(c.ImageType) << " x " << x;
    }
  }
}

// The header's size is believed as far as the data could fill it (a raw pixel for each pixel's
// bytes, 128 pixels for each run-length packet, 256 x 256 pixels more whatever the data); beyond
// that the bitmaps stay empty and the header's size is still reported.
TEST(TargaShortStream, DataThatCannotFillThePictureLeavesEmptyBitmaps) {
  struct TCase {
    const char* Name;
    TTgaHeader Header;
    std::string Body;
    bool Filled;
  };
  // Raw 4 x 16385 is 65536 + 4 pixels: 12 bytes are 4 pixels, 10 bytes 3 and one more, 9 bytes
  // only 3; run-length 256 x 257 is 65536 + 2 × 128, which two packets cover, and 257 x 257 is
  // 65536 + 513, which they do not.
  const TCase cases[] = {
      {"raw 16384 x 16384 without data", {.Width = 16384, .Height = 16384}, "", false},
      {"raw 2 ^ 16 + 4 pixels with 4 pixels' bytes",
       {.Width = 4, .Height = 16385},
       std::string(12, 1),
       true},
      {"raw 2 ^ 16 + 4 pixels with 3 pixels' bytes and one more",
       {.Width = 4, .Height = 16385},
       std::string(10, 1),
       true},
      {"raw 2 ^ 16 + 4 pixels with 3 pixels' bytes",
       {.Width = 4, .Height = 16385},
       std::string(9, 1),
       false},
      {"run-length 8-bit 2 ^ 16 + 256 pixels from two packets",
       {.ImageType = 11, .Width = 256, .Height = 257, .PixelDepth = 8},
       Bytes({0xFF, 9, 0xFF}),
       true},
      {"run-length 8-bit 2 ^ 16 + 257 pixels from two packets",
       {.ImageType = 11, .Width = 257, .Height = 257, .PixelDepth = 8},
       Bytes({0xFF, 9, 0xFF}),
       false},
      {"no image data", {.ImageType = 0, .Width = 256, .Height = 257}, "", false},
  };
  for (const TCase& c : cases) {
    TTarga t;
    LoadBytes(t, Tga(c.Header, c.Body));
    EXPECT_EQ(t.Empty(), !c.Filled) << c.Name;
    EXPECT_EQ(t.Bitmap()->Width(), c.Filled ? c.Header.Width : 0) << c.Name;
    EXPECT_EQ(t.AlphaChannel()->Height(), c.Filled ? c.Header.Height : 0) << c.Name;
    EXPECT_EQ(t.Width(), c.Header.Width) << c.Name;
    EXPECT_EQ(t.Height(), c.Header.Height) << c.Name;
  }
}

// The stream stops after byte 12: the width's low byte 5 is read, its high byte and the whole
// height read as zero, and the picture stays empty.
TEST(TargaShortStream, AHeaderCutShortGivesAnEmptyPicture) {
  TTarga t;
  LoadBytes(t, Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}));
  EXPECT_TRUE(t.Empty());
  EXPECT_EQ(t.Width(), 5);
  EXPECT_EQ(t.Height(), 0);
}

// Grey pixels wider than one byte use only their first byte, 16 bits stepping two bytes and 32
// bits four, and the run 0x81 repeats a two-byte pixel whose first byte 0x30 is used; every case
// reports cd8bit.
TEST(TargaGrey, DepthsAboveEightTakeTheFirstByteOfEachPixel) {
  struct TCase {
    uint8_t ImageType, PixelDepth;
    std::string Body;
    uint32_t Pixels[2];
  };
  const TCase cases[] = {
      {3, 8, Bytes({0x10, 0x20}), {0x101010, 0x202020}},
      {3, 16, Bytes({0x10, 0x99, 0x20, 0x99}), {0x101010, 0x202020}},
      {3, 32, Bytes({0x10, 1, 1, 1, 0x20, 1, 1, 1}), {0x101010, 0x202020}},
      {11, 16, Bytes({0x81, 0x30, 0x99}), {0x303030, 0x303030}},
      // No whole byte a pixel: nothing is read.
      {3, 4, Bytes({0x10, 0x20}), {0xFFFFFF, 0xFFFFFF}},
      {11, 12, Bytes({0x81, 0x30, 0x99}), {0xFFFFFF, 0xFFFFFF}},
  };
  for (const TCase& c : cases) {
    TTgaHeader h;
    h.ImageType = c.ImageType;
    h.PixelDepth = c.PixelDepth;
    h.Width = 2;
    TTarga t;
    LoadBytes(t, Tga(h, c.Body));
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(RGB(*t.Bitmap(), x, 0), c.Pixels[x])
          << int(c.ImageType) << "/" << int(c.PixelDepth);
    EXPECT_EQ(t.ColorDepth(), cd8bit);
    EXPECT_FALSE(t.IncludeAlphaChannel());
  }
}

}  // namespace
