// The pixel buffer: sizes and ownership, source-row conversion, and the DXT decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/RiloImage.h"
#include "tests/image/ImageTestSupport.h"
#include "tests/image/loader/Fixtures.h"

namespace {

// One 8-byte DXT colour cell: two 5-6-5 colours, each low byte first, then one byte of 2-bit
// indices per row with the leftmost pixel in the low bits, so 0xE4 gives 0, 1, 2, 3.
std::string ColorCell(uint16_t c0, uint16_t c1, uint8_t r0, uint8_t r1 = 0, uint8_t r2 = 0,
                      uint8_t r3 = 0) {
  return LE16(c0) + LE16(c1) + std::string{char(r0), char(r1), char(r2), char(r3)};
}

// The held data of a DDS file (less its magic) loaded as a copy.
void LoadDDS(TDIB32& dib, const std::string& file, int32_t w, int32_t h) {
  // Drops the 4-byte magic that sits in front of the header.
  const std::string held = file.substr(4);
  ASSERT_TRUE(dib.LoadDDSFromMemory(held.data(), w, h, static_cast<int32_t>(held.size()), false));
}

TRiloColor32 Px(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return {b, g, r, a};
}

}  // namespace

TEST(DIB32, NewObjectIsEmpty) {
  TDIB32 dib;
  EXPECT_FALSE(dib.IsDDS());
  EXPECT_EQ(dib.GetPixel(0, 0), TRiloColor32{});
  EXPECT_FALSE(dib.DDSDecompress());
  EXPECT_EQ(dib.Buffer(), nullptr);
}

// Zero or negative sides are refused. So is 65536 x 8192, whose 2^29 pixels take 2^31 bytes, one
// past the largest int32. A refusal leaves no buffer.
TEST(DIB32, SetSizeRefusesWhatCannotBeHeld) {
  struct {
    int32_t w, h;
  } cases[] = {{0, 5}, {5, -1}, {65536, 8192}, {-3, -3}};
  for (const auto& c : cases) {
    TDIB32 dib;
    EXPECT_FALSE(dib.SetSize(c.w, c.h, 0)) << c.w << "x" << c.h;
    EXPECT_EQ(dib.Width(), 0);
    EXPECT_EQ(dib.Buffer(), nullptr);
  }
}

// Growing allocates a zeroed block. Shrinking reuses that block untouched, so DataSize drops to 4
// while BufferSize stays 16.
TEST(DIB32, SetSizeReusesAndNeverShrinks) {
  TDIB32 dib;
  ASSERT_TRUE(dib.SetSize(2, 2, 0));
  uint8_t* first = dib.Buffer();
  EXPECT_TRUE(dib.BufferIsMine());
  EXPECT_EQ(dib.DataSize(), 16);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(first[i], 0);
  first[5] = 77;
  ASSERT_TRUE(dib.SetSize(1, 1, 0));
  EXPECT_EQ(dib.Buffer(), first);
  EXPECT_EQ(first[5], 77);
  EXPECT_EQ(dib.DataSize(), 4);
  EXPECT_EQ(dib.BufferSize(), 16);
}

// Row 1 of the source begins Pitch bytes after row 0.
TEST(DIB32, SourceRowPitchOfEachDepth) {
  // 24-bit rows are always padded to 4 bytes (width 1 goes from 3 to 4, width 5 from 15 to 16). 8-
  // and 16-bit rows are padded only when the align argument is set (3 to 4, 6 to 8).
  struct {
    int bits, width;
    bool align;
    int pitch;
  } cases[] = {{24, 1, false, 4},  {24, 2, false, 8}, {24, 3, false, 12},
               {24, 5, false, 16}, {24, 3, true, 12}, {8, 3, false, 3},
               {8, 3, true, 4},    {16, 3, false, 6}, {16, 3, true, 8}};
  for (const auto& c : cases) {
    std::vector<uint8_t> src(64, 0);
    src[c.pitch] = 0x1F;  // the first byte of row 1: palette index, word low byte or blue
    std::vector<uint8_t> palette(32 * 4, 0);
    palette[0x1F * 4] = 200;
    TPalInfo info{4, 32, palette.data()};
    TDIB32 dib;
    ASSERT_TRUE(dib.LoadFromMemory(src.data(), c.width, 2, c.bits, false, true, c.align,
                                   c.bits == 8 ? &info : nullptr, false));
    // The marked byte 0x1F reads differently at each depth: at 8 bits it is palette entry 31,
    // whose blue is 200; at 16 bits it is a full 5-bit blue field (255); at 24 bits it is blue
    // itself.
    const uint8_t expected = c.bits == 8 ? 200 : c.bits == 16 ? 255 : 0x1F;
    EXPECT_EQ(dib.GetPixel(0, 1).B, expected) << c.bits << " bits, width " << c.width;
    EXPECT_EQ(dib.GetPixel(0, 0).B, 0);
  }
}

// Words are 5-5-5 with the top bit ignored. Each field f becomes f * 255 / 31 rounded down, so 16
// gives 131 and 1 gives 8.
TEST(DIB32, SixteenBitWords) {
  struct {
    uint16_t word;
    TRiloColor32 px;
  } cases[] = {{0x7C00, Px(0, 0, 255, 255)},     {0x03E0, Px(0, 255, 0, 255)},
               {0x001F, Px(255, 0, 0, 255)},     {0x8000, Px(0, 0, 0, 255)},
               {0x4210, Px(131, 131, 131, 255)}, {0x0421, Px(8, 8, 8, 255)}};
  for (const auto& c : cases) {
    const uint8_t src[4] = {static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8)};
    TDIB32 dib;
    ASSERT_TRUE(dib.LoadFromMemory(src, 1, 1, 16, false, true, false, nullptr, false));
    EXPECT_EQ(dib.GetPixel(0, 0), c.px) << std::hex << c.word;
  }
}

TEST(DIB32, PaletteIndicesPastTheCountKeepTheBuffer) {
  const uint8_t pal[] = {10, 20, 30, 99, 40, 50, 60, 99};
  // Index 5 is beyond the two entries, so pixel 2 is left as the buffer held it.
  const uint8_t src[4] = {0, 1, 5, 0};
  TPalInfo info{4, 2, pal};
  TDIB32 dib;
  ASSERT_TRUE(dib.LoadFromMemory(src, 3, 1, 8, false, true, false, &info, false));
  EXPECT_EQ(dib.GetPixel(0, 0), Px(10, 20, 30, 255));  // the fourth byte never reaches A
  EXPECT_EQ(dib.GetPixel(1, 0), Px(40, 50, 60, 255));
  EXPECT_EQ(dib.GetPixel(2, 0), TRiloColor32{});

  // Reused buffer: the unwritten pixel keeps what the last load left.
  const uint8_t src2[4] = {1, 1, 1, 0};
  ASSERT_TRUE(dib.LoadFromMemory(src2, 3, 1, 8, false, true, false, &info, false));
  ASSERT_TRUE(dib.LoadFromMemory(src, 3, 1, 8, false, true, false, &info, false));
  EXPECT_EQ(dib.GetPixel(2, 0), Px(40, 50, 60, 255));
}

// Entries of 3 bytes and a count above 256: index 255 must still reach entry 255. With UseAlpha
// off, alpha is 0.
TEST(DIB32, PalettesOfThreeBytesAndOfMoreThan256Entries) {
  std::vector<uint8_t> pal(300 * 3);
  for (int i = 0; i < 300; ++i)
    pal[i * 3] = static_cast<uint8_t>(i);
  const uint8_t src[4] = {255, 7, 0, 0};
  TPalInfo info{3, 300, pal.data()};
  TDIB32 dib;
  ASSERT_TRUE(dib.LoadFromMemory(src, 2, 1, 8, false, false, false, &info, false));
  EXPECT_EQ(dib.GetPixel(0, 0), Px(255, 0, 0, 0));
  EXPECT_EQ(dib.GetPixel(1, 0), Px(7, 0, 0, 0));
}

TEST(DIB32, PaletteThatCannotBeReadIsRefused) {
  const uint8_t src[4] = {};
  const uint8_t pal[4] = {};
  // A missing palette, zero entries, a null pointer and 2-byte entries are each refused.
  const TPalInfo none{4, 0, pal}, noPointer{4, 1, nullptr}, badEntry{2, 1, pal};
  for (const TPalInfo* info :
       {static_cast<const TPalInfo*>(nullptr), &none, &noPointer, &badEntry}) {
    TDIB32 dib;
    EXPECT_FALSE(dib.LoadFromMemory(src, 1, 1, 8, false, true, false, info, false));
  }
}

// The fifth argument flips rows, so the second source row lands at y 0. The 24-bit source rows are
// padded to 4 bytes, hence 8 bytes for two rows. With UseAlpha off, 24-bit alpha is 0, yet 32-bit
// pixels keep their fourth byte.
TEST(DIB32, UseAlphaAndFlipY) {
  const uint8_t rgb[8] = {1, 2, 3, 0, 4, 5, 6, 0};  // two 24-bit rows of one pixel
  TDIB32 dib;
  ASSERT_TRUE(dib.LoadFromMemory(rgb, 1, 2, 24, true, false, false, nullptr, false));
  EXPECT_EQ(dib.GetPixel(0, 0), Px(4, 5, 6, 0));
  EXPECT_EQ(dib.GetPixel(0, 1), Px(1, 2, 3, 0));
  const uint8_t bgra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(dib.LoadFromMemory(bgra, 1, 2, 32, true, false, false, nullptr, false));
  EXPECT_EQ(dib.GetPixel(0, 0), Px(5, 6, 7, 8));
  ASSERT_TRUE(dib.LoadFromMemory(bgra, 2, 1, 32, false, true, false, nullptr, false));
  EXPECT_EQ(dib.GetPixel(1, 0), Px(5, 6, 7, 8));
}

TEST(DIB32, AdoptedMemory) {
  std::vector<uint8_t> mine = {9, 9, 9, 9, 8, 8, 8, 8};
  {
    TDIB32 dib;
    const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(dib.LoadFromMemory(px, 2, 1, 32, false, true, false, nullptr, false));
    // Adopting needs 32-bit data of a size that can be held. A refused adoption keeps the earlier
    // pixels.
    EXPECT_FALSE(dib.LoadFromMemory(mine.data(), 2, 1, 24, false, true, false, nullptr, true));
    EXPECT_EQ(dib.GetPixel(0, 0), Px(1, 2, 3, 4));
    EXPECT_FALSE(dib.LoadFromMemory(nullptr, 2, 1, 32, false, true, false, nullptr, true));
    EXPECT_FALSE(
        dib.LoadFromMemory(mine.data(), 65536, 8192, 32, false, true, false, nullptr, true));

    // Once adopted, the buffer is the caller's vector and the object does not own it.
    ASSERT_TRUE(dib.LoadFromMemory(mine.data(), 2, 1, 32, true, false, true, nullptr, true));
    EXPECT_EQ(dib.Buffer(), mine.data());
    EXPECT_FALSE(dib.BufferIsMine());
    // A converting load of the same size writes into the adopted block.
    ASSERT_TRUE(dib.LoadFromMemory(px, 2, 1, 32, false, true, false, nullptr, false));
    EXPECT_EQ(dib.Buffer(), mine.data());
  }
  // The adopted block outlives the object and holds what the converting load wrote into it.
  EXPECT_EQ(mine, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(DIB32, ColourRoutines) {
  // Green has six bits: 1, 21 and 63 scale to 4, 85 and 255 (g * 255 / 63, rounded down). The
  // second argument becomes alpha.
  const uint16_t greens[] = {1 << 5, 21 << 5, 63 << 5};
  const uint8_t expected[] = {4, 85, 255};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(DXT_Color16To32(&greens[i], 7).G, expected[i]);
  EXPECT_EQ(DXT_Color16To32(&greens[0], 7).A, 7);
  const TRiloColor32 a = Px(0, 30, 255, 255), b = Px(255, 0, 0, 0);
  // With weights 1 and 3, each channel is (2a + b) / 3: blue (0 + 255) / 3 is 85, green 60 / 3 is
  // 20, and red and alpha 510 / 3 is 170.
  EXPECT_EQ(DXT_ColorBogan(&a, &b, 1, 3), Px(85, 20, 170, 170));
}

TEST(DIB32, DXT1FourAndThreeColourBlocks) {
  TDIB32 dib;
  // Rows use indices 0, 1, 2, 3 from the left.
  LoadDDS(dib, BuildDDS(4, 1, DXTTypeCode1, ColorCell(0xF800, 0x001F, 0xE4)), 4, 1);
  // The first colour word (red) is above the second (blue), which gives four colours. Index 2 is
  // (2·c0 + c1) / 3, red 170 and blue 85; index 3 is the reverse.
  EXPECT_EQ(dib.GetPixel(0, 0), Px(0, 0, 255, 255));
  EXPECT_EQ(dib.GetPixel(1, 0), Px(255, 0, 0, 255));
  EXPECT_EQ(dib.GetPixel(2, 0), Px(85, 0, 170, 255));
  EXPECT_EQ(dib.GetPixel(3, 0), Px(170, 0, 85, 255));

  // Equal colours select the three-colour mode: index 2 is their midpoint, here the same green,
  // and index 3 is transparent black.
  LoadDDS(dib, BuildDDS(4, 1, DXTTypeCode1, ColorCell(0x07E0, 0x07E0, 0xE4)), 4, 1);
  EXPECT_EQ(dib.GetPixel(2, 0), Px(0, 255, 0, 255));
  EXPECT_EQ(dib.GetPixel(3, 0), TRiloColor32{});
}

TEST(DIB32, DXT3AndDXT5Alpha) {
  TDIB32 dib;
  // DXT3 with RGB1 below RGB2 still has four colours; its alpha comes from the alpha cell.
  std::string alpha3 = std::string("\xF0", 1) + std::string(7, '\0');
  // Four bits of alpha per pixel, low nibble first: 0xF0 gives pixel 0 alpha 0 and pixel 1 alpha
  // 255. The colours stay four even with the first word below the second: index 2 is (2·blue +
  // red) / 3.
  LoadDDS(dib, BuildDDS(4, 1, DXTTypeCode3, alpha3 + ColorCell(0x001F, 0xF800, 0xE4)), 4, 1);
  EXPECT_EQ(dib.GetPixel(0, 0), Px(255, 0, 0, 0));
  EXPECT_EQ(dib.GetPixel(1, 0), Px(0, 0, 255, 255));
  EXPECT_EQ(dib.GetPixel(2, 0), Px(170, 0, 85, 0));

  // DXT5: index i for pixel i of the first row; a second block for the other alpha order.
  struct {
    // When a0 is above a1, six alphas are interpolated in sevenths, so index 2 is 6·255 / 7 = 218.
    // Otherwise four are interpolated in fifths (index 2 is 255 / 5 = 51), and indices 6 and 7 are
    // fixed at 0 and 255.
    uint8_t a0, a1;
    uint8_t alphas[8];
  } cases[] = {{255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
               {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}}};
  for (const auto& c : cases) {
    // Pixels 0..7 (rows 0 and 1) take the indices 0..7: 0o76543210 in 24 bits.
    const uint32_t bits = 0 | 1 << 3 | 2 << 6 | 3 << 9 | 4 << 12 | 5 << 15 | 6 << 18 | 7 << 21;
    // Two reference alphas, then six bytes of 3-bit indices; the first three bytes hold pixels 0
    // to 7.
    std::string cell{
        char(c.a0), char(c.a1), char(bits & 0xFF), char((bits >> 8) & 0xFF), char(bits >> 16), 0,
        0,          0};
    LoadDDS(dib, BuildDDS(4, 2, DXTTypeCode5, cell + ColorCell(0, 0, 0, 0)), 4, 2);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(dib.GetPixel(i % 4, i / 4).A, c.alphas[i]) << i;
  }
}

TEST(DIB32, DecompressMatchesGetPixel) {
  // 6 x 6 pictures of each kind: 2 x 2 blocks with different colours, indices and alphas (for
  // DXT5 both orders of the two reference alphas).
  for (uint32_t fourCC : {DXTTypeCode1, DXTTypeCode3, DXTTypeCode5}) {
    std::string blocks;
    for (int i = 0; i < 4; ++i) {
      // Blocks are 4 x 4, so 6 x 6 needs 2 x 2 blocks. Except in DXT1, each block has an 8-byte
      // alpha cell before its colour cell, and odd blocks swap the two reference alphas.
      const uint8_t low = static_cast<uint8_t>(0x10 + i), high = static_cast<uint8_t>(0xF0 - i);
      if (fourCC != DXTTypeCode1)
        blocks += std::string{char(i % 2 ? high : low),
                              char(i % 2 ? low : high),
                              char(0x88 + 0x11 * i),
                              '\xE4',
                              '\x4E',
                              '\x39',
                              '\x93',
                              char(i * 37)};
      blocks +=
          ColorCell(static_cast<uint16_t>(0xF800 - i * 0x1000), static_cast<uint16_t>(0x001F + i),
                    static_cast<uint8_t>(0x1B * (i + 1)), 0xE4, 0x4E, static_cast<uint8_t>(i));
    }
    TDIB32 dib;
    LoadDDS(dib, BuildDDS(6, 6, fourCC, blocks), 6, 6);
    std::vector<TRiloColor32> single;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        single.push_back(dib.GetPixel(x, y));
    // Decompressing must reproduce the per-pixel decode exactly and leave 6 · 6 · 4 = 144 bytes of
    // plain pixels. A point outside the picture reads as zero.
    ASSERT_TRUE(dib.DDSDecompress());
    EXPECT_FALSE(dib.IsDDS());
    EXPECT_EQ(dib.DataSize(), 6 * 6 * 4);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(dib.GetPixel(x, y), single[y * 6 + x]) << fourCC << " " << x << "," << y;
    EXPECT_EQ(dib.GetPixel(6, 0), TRiloColor32{});
    // The alpha cells are read: the alphas vary within a block.
    if (fourCC != DXTTypeCode1) {
      EXPECT_NE(single[0].A, single[1].A) << fourCC;
    }
  }

  // A 2 x 2 picture is the top-left quarter of its one block.
  TDIB32 small;
  // The index byte 0x1B gives row 1 the indices 3, 2, 1, 0 from the left, so pixel (1, 1) takes
  // index 2.
  LoadDDS(small, BuildDDS(2, 2, DXTTypeCode1, ColorCell(0xF800, 0x001F, 0xE4, 0x1B)), 2, 2);
  ASSERT_TRUE(small.DDSDecompress());
  EXPECT_EQ(small.GetPixel(1, 0), Px(255, 0, 0, 255));   // index 1
  EXPECT_EQ(small.GetPixel(1, 1), Px(85, 0, 170, 255));  // index 2
}

TEST(DIB32, OtherKindsAndShortDataDecodeNothing) {
  // Kinds other than the three DXT codes stay compressed, and their pixels read as zero.
  for (uint32_t fourCC : {0x32545844u /* DXT2 */, 0x30315844u /* DX10 */}) {
    TDIB32 dib;
    LoadDDS(dib, BuildDDS(4, 4, fourCC, std::string(16, '\x55')), 4, 4);
    EXPECT_FALSE(dib.DDSDecompress());
    EXPECT_TRUE(dib.IsDDS());
    EXPECT_EQ(dib.GetPixel(1, 1), TRiloColor32{});
  }
  // Blocks missing after the header: the decoder reads nothing past the held bytes.
  TDIB32 dib;
  // An 8 x 8 DXT5 picture needs four 16-byte blocks, 64 bytes, but gets 40. The first block still
  // decodes, the last reads as zero, and decompressing fails.
  LoadDDS(dib, BuildDDS(8, 8, DXTTypeCode5, std::string(40, '\x55')), 8, 8);
  EXPECT_FALSE(dib.DDSDecompress());
  EXPECT_NE(dib.GetPixel(0, 0), TRiloColor32{});
  EXPECT_EQ(dib.GetPixel(7, 7), TRiloColor32{});
}

TEST(DIB32, DDSDataCompleteCountsHeaderAndBlocks) {
  struct {
    uint32_t fourCC;
    int w, h;
    size_t blocks;
    bool complete;
  } cases[] = {{DXTTypeCode1, 4, 4, 8, true},      {DXTTypeCode1, 4, 4, 7, false},
               {DXTTypeCode1, 5, 4, 16, true},     {DXTTypeCode1, 5, 5, 24, false},
               {DXTTypeCode5, 8, 4, 32, true},     {DXTTypeCode3, 8, 4, 31, false},
               {0x30315844u, 4096, 4096, 0, true}, {DXTTypeCode1, 0, 4, 100, false}};
  // The held bytes must cover the header plus ceil(w/4) · ceil(h/4) blocks, of 8 bytes for DXT1
  // and 16 for DXT3 and DXT5. So 5 x 4 needs 2 · 8 = 16, 5 x 5 needs 32 but has 24, and 8 x 4 in
  // DXT5 needs 32. The other kind counts as complete with no blocks, and a zero width never does.
  for (const auto& c : cases) {
    const std::string held = BuildDDS(c.w, c.h, c.fourCC, std::string(c.blocks, '\0')).substr(4);
    EXPECT_EQ(TDIB32::DDSDataComplete(held.data(), held.size(), c.w, c.h), c.complete)
        << c.w << "x" << c.h << " with " << c.blocks;
  }
  // A truncated header alone is refused.
  const std::string header = BuildDDS(4, 4, 0, "").substr(4, 83);
  EXPECT_FALSE(TDIB32::DDSDataComplete(header.data(), header.size(), 4, 4));
}

TEST(DIB32, DecompressFreesOwnAndLeavesAdoptedData) {
  std::string held = BuildDDS(4, 4, DXTTypeCode1, ColorCell(0xF800, 0, 0)).substr(4);
  const std::string copy = held;
  TDIB32 dib;
  // The last argument true makes the object adopt the caller's string instead of copying it.
  ASSERT_TRUE(dib.LoadDDSFromMemory(held.data(), 4, 4, static_cast<int32_t>(held.size()), true));
  EXPECT_EQ(dib.Buffer(), reinterpret_cast<uint8_t*>(held.data()));
  // Decompressing puts the pixels in a block the object owns and leaves the adopted bytes
  // unchanged. Row 3's index byte is 0, so pixel (3, 3) takes colour 0, red.
  ASSERT_TRUE(dib.DDSDecompress());
  EXPECT_TRUE(dib.BufferIsMine());
  EXPECT_NE(dib.Buffer(), reinterpret_cast<uint8_t*>(held.data()));
  EXPECT_EQ(held, copy);
  EXPECT_EQ(dib.GetPixel(3, 3), Px(0, 0, 255, 255));
}
