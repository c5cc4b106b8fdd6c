// The logo record's encoder and decoder.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "app/BinaryImageCodec.h"
#include "tests/support/TestSupport.h"

namespace {

using TPixel = std::array<uint8_t, 4>;  // B, G, R, A

// Builds a 32-bit bitmap from Pixels in row order, so Pixels must hold at least W*H entries; each
// entry is copied as the four bytes B, G, R, A of its place in the scan line.
std::unique_ptr<TBitmap> MakeBitmap(int W, int H, const std::vector<TPixel>& Pixels) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf32bit);
  bmp->SetSize(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      std::memcpy(bmp->ScanLine(y) + x * 4, Pixels[y * W + x].data(), 4);
  return bmp;
}

// Reads back every pixel in row order, four bytes each, which matches the bitmap's layout only
// while it is 32-bit.
std::vector<TPixel> PixelsOf(const TBitmap& Bmp) {
  std::vector<TPixel> out;
  for (int y = 0; y < Bmp.Height(); ++y)
    for (int x = 0; x < Bmp.Width(); ++x) {
      TPixel p;
      std::memcpy(p.data(), Bmp.ScanLine(y) + x * 4, 4);
      out.push_back(p);
    }
  return out;
}

class BinaryImageCodecTest : public ::testing::Test {
 protected:
  // The record is 1 MB: kept off the stack, and filled with a pattern that must not survive.
  std::unique_ptr<TBinaryImageData> buffer = std::make_unique<TBinaryImageData>();
  void SetUp() override { std::memset(buffer.get(), 0xA5, sizeof(TBinaryImageData)); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(buffer.get()); }
  // Encodes into the shared buffer and returns just the count of bytes the encoder reports, so
  // nothing past that count is ever compared.
  std::vector<uint8_t> Encoded(const TBitmap& Src, double GlobalAlpha) {
    const int32_t size = EncodeBinaryImage(Src, GlobalAlpha, *buffer);
    return std::vector<uint8_t>(Bytes(), Bytes() + size);
  }
};

// One row of red, half-transparent blue, black, and a near-black with blue 2 that decodes as plain
// black.
const std::vector<TPixel> FourByOne = {
    {0, 0, 255, 255}, {255, 0, 0, 128}, {0, 0, 0, 255}, {2, 0, 0, 255}};
const std::vector<uint8_t> FourByOneRecord = {0x04, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x3F,
                                              0xAB, 0x7F, 0x80, 0x20, 0xB3, 0x00, 0xFF,
                                              0x10, 0x80, 0x00, 0xFF, 0x10, 0x80};

// The record is a four-byte header plus four bytes per pixel, 20 in all, so byte 20 is the first
// the encoder must not touch.
TEST_F(BinaryImageCodecTest, EncodesTheFourByOneExampleByteForByte) {
  const auto bmp = MakeBitmap(4, 1, FourByOne);
  EXPECT_EQ(Encoded(*bmp, 1.0), FourByOneRecord);
  // The rest of the buffer is left as it was.
  EXPECT_EQ(Bytes()[20], 0xA5);
}

// Global alpha 128/255 turns alpha 255 into 128 and alpha 128 into 64; the first two bytes of each
// pixel record hold 255 minus that alpha and then the alpha, hence 127, 128 and 191, 64.
TEST_F(BinaryImageCodecTest, GlobalAlphaScalesEachPixelsAlpha) {
  const auto bmp = MakeBitmap(4, 1, FourByOne);
  const std::vector<uint8_t> rec = Encoded(*bmp, 128 / 255.0);
  const uint8_t expected[4][2] = {{127, 128}, {191, 64}, {127, 128}, {127, 128}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rec[4 + i * 4], expected[i][0]) << i;
    EXPECT_EQ(rec[5 + i * 4], expected[i][1]) << i;
  }
}

// Luma is each pixel record's third byte; chroma is shared by a pair, Cb in the first pixel's
// fourth byte and Cr in the second's, so two equal pixels show the colour's own Cb and Cr.
TEST_F(BinaryImageCodecTest, WhiteBlackAndRed) {
  struct Case {
    TPixel Colour;
    uint8_t Y, Cb, Cr;
  };
  const Case cases[] = {
      {{255, 255, 255, 255}, 235, 128, 128},
      {{0, 0, 0, 255}, 16, 128, 128},
      {{0, 0, 255, 255}, 63, 102, 240},
  };
  for (const Case& c : cases) {
    const auto bmp = MakeBitmap(2, 1, {c.Colour, c.Colour});
    const std::vector<uint8_t> rec = Encoded(*bmp, 1.0);
    EXPECT_EQ(rec[6], c.Y);
    EXPECT_EQ(rec[10], c.Y);
    EXPECT_EQ(rec[7], c.Cb);
    EXPECT_EQ(rec[11], c.Cr);
  }
}

TEST_F(BinaryImageCodecTest, DecodesTheFourByOneExample) {
  // Decoding wants a height of at least 2: the example row twice.
  std::vector<uint8_t> file = FourByOneRecord;
  // Byte 2 is the low byte of the height, so the header now reads 4 by 2, and the appended pixel
  // records form the second row.
  file[2] = 2;
  file.insert(file.end(), FourByOneRecord.begin() + 4, FourByOneRecord.end());
  TBitmap bmp;
  ASSERT_TRUE(DecodeBinaryImage(file.data(), static_cast<int64_t>(file.size()), bmp));
  EXPECT_EQ(bmp.PixelFormat(), pf32bit);
  ASSERT_EQ(bmp.Width(), 4);
  ASSERT_EQ(bmp.Height(), 2);
  // Red and blue share one Cb and Cr per pair, so neither comes back as its pure colour, while
  // black and the near-black both come back black.
  const std::vector<TPixel> row = {
      {146, 18, 146, 255}, {110, 0, 110, 128}, {0, 0, 0, 255}, {0, 0, 0, 255}};
  std::vector<TPixel> expected = row;
  expected.insert(expected.end(), row.begin(), row.end());
  EXPECT_EQ(PixelsOf(bmp), expected);
}

TEST_F(BinaryImageCodecTest, DecodingClampsEachChannel) {
  // Y 0 with neutral chroma gives -18.624 everywhere; Y 255 with Cr 255 gives red above 255.
  const std::vector<uint8_t> file = {2, 0,   2,   0,                      //
                                     0, 255, 0,   128, 0, 255, 0,   128,  //
                                     0, 255, 255, 128, 0, 255, 255, 255};
  TBitmap bmp;
  ASSERT_TRUE(DecodeBinaryImage(file.data(), static_cast<int64_t>(file.size()), bmp));
  const std::vector<TPixel> pixels = PixelsOf(bmp);
  // Alpha comes from each record's second byte, 255 here, and the negative channels of Y 0 are
  // clamped to 0.
  EXPECT_EQ(pixels[0], (TPixel{0, 0, 0, 255}));
  EXPECT_EQ(pixels[1], (TPixel{0, 0, 0, 255}));
  EXPECT_EQ(pixels[3][2], 255);
}

TEST_F(BinaryImageCodecTest, DecoderSizeChecksLeaveTheBitmapAlone) {
  auto header = [](int X, int Y, size_t PixelBytes) {
    std::vector<uint8_t> f = {uint8_t(X), uint8_t(X >> 8), uint8_t(Y), uint8_t(Y >> 8)};
    f.resize(4 + PixelBytes, 0x80);
    return f;
  };
  struct Case {
    std::vector<uint8_t> File;
    bool Accepted;
  };
  // The header is width then height, 16-bit little-endian; each must be 2 to 512, and at least
  // 4*W*H pixel bytes must follow, more being allowed. 512*512*4 is exactly 1<<20, so one byte
  // less fails; an odd width of 3 passes.
  const Case cases[] = {
      {header(2, 2, 16), true},
      {header(2, 2, 15), false},
      {header(2, 2, 400), true},
      {header(512, 512, 1 << 20), true},
      {header(512, 512, (1 << 20) - 1), false},
      {header(1, 2, 8), false},
      {header(2, 1, 8), false},
      {header(513, 2, 513 * 8), false},
      {header(2, 513, 513 * 8), false},
      {header(0x8002, 2, 1024), false},
      {header(2, 0xFFFE, 1024), false},
      {header(3, 2, 24), true},
      {{}, false},
      {{2}, false},
      {{2, 0, 2}, false},
  };
  for (const Case& c : cases) {
    const auto bmp = MakeBitmap(1, 1, {{1, 2, 3, 4}});
    const bool ok = DecodeBinaryImage(c.File.data(), static_cast<int64_t>(c.File.size()), *bmp);
    EXPECT_EQ(ok, c.Accepted) << c.File.size();
    if (!ok) {
      EXPECT_EQ(PixelsOf(*bmp), (std::vector<TPixel>{{1, 2, 3, 4}}));
    }
  }
  TBitmap untouched;
  // A null pointer is refused even with a non-zero size, and an empty bitmap stays empty.
  EXPECT_FALSE(DecodeBinaryImage(nullptr, 20, untouched));
  EXPECT_TRUE(untouched.Empty());
}

TEST_F(BinaryImageCodecTest, EncoderRefusesWhatTheRecordCannotHold) {
  TBitmap empty;
  EXPECT_EQ(EncodeBinaryImage(empty, 1.0, *buffer), 0);
  const auto wide = MakeBitmap(513, 1, std::vector<TPixel>(513));
  EXPECT_EQ(EncodeBinaryImage(*wide, 1.0, *buffer), 0);
  auto rgb = MakeBitmap(2, 2, std::vector<TPixel>(4));
  rgb->SetPixelFormat(pf24bit);
  EXPECT_EQ(EncodeBinaryImage(*rgb, 1.0, *buffer), 0);
  // Each refusal returned 0 and wrote nothing: the first byte still holds the SetUp pattern.
  EXPECT_EQ(Bytes()[0], 0xA5);
  // A logo one pixel high can be encoded, but its record is refused by the decoder.
  const auto flat = MakeBitmap(2, 1, std::vector<TPixel>(2));
  const std::vector<uint8_t> rec = Encoded(*flat, 1.0);
  EXPECT_EQ(rec.size(), 12u);
  TBitmap bmp;
  EXPECT_FALSE(DecodeBinaryImage(rec.data(), static_cast<int64_t>(rec.size()), bmp));
}

TEST_F(BinaryImageCodecTest, OddWidthsWriteEveryRecordAndReadNothingOutside) {
  const std::vector<TPixel> row = {{0, 0, 255, 255}, {255, 0, 0, 128}, {255, 0, 0, 200}};
  std::vector<TPixel> pixels = row;
  pixels.insert(pixels.end(), row.begin(), row.end());
  const auto bmp = MakeBitmap(3, 2, pixels);
  const std::vector<uint8_t> rec = Encoded(*bmp, 1.0);
  // A width of 3 leaves the third pixel of each row unpaired, yet all six pixel records are
  // written: 4 + 24 = 28 bytes.
  ASSERT_EQ(rec.size(), 4u + 3 * 2 * 4);
  // The last pixel of a row: its own alpha and luma, and its own Cb (pure blue: 240).
  const uint8_t last[4] = {55, 200, 32, 240};
  // Offsets 4 + 2*4 and 4 + 5*4 are the unpaired last pixels of rows 0 and 1.
  EXPECT_EQ(0, std::memcmp(rec.data() + 4 + 2 * 4, last, 4));
  EXPECT_EQ(0, std::memcmp(rec.data() + 4 + 5 * 4, last, 4));
  // Decoded from its own record alone: Cb 240, Cr neutral, so blue stays blue.
  TBitmap out;
  ASSERT_TRUE(DecodeBinaryImage(rec.data(), static_cast<int64_t>(rec.size()), out));
  const std::vector<TPixel> decoded = PixelsOf(out);
  EXPECT_EQ(decoded[2], (TPixel{255, 0, 19, 200}));
  EXPECT_EQ(decoded[5], decoded[2]);
}

// The 512 by 4 noise fills far more of the buffer than the 5 by 3 grey needs; re-encoding the grey
// must still give the 64 bytes it gave on a zeroed buffer, so no slot, the unpaired ones included,
// may keep an earlier byte.
TEST_F(BinaryImageCodecTest, AnEncodingCarriesNoByteOfAnEarlierOne) {
  std::vector<TPixel> noise(512 * 4);
  for (size_t i = 0; i < noise.size(); ++i)
    noise[i] = {uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29), uint8_t(i * 3)};
  std::vector<TPixel> grey(5 * 3, TPixel{90, 90, 90, 90});
  const auto big = MakeBitmap(512, 4, noise);
  const auto odd = MakeBitmap(5, 3, grey);
  // The odd picture encoded over the large one equals it encoded over a blank buffer.
  std::memset(buffer.get(), 0, sizeof(TBinaryImageData));
  const std::vector<uint8_t> fresh = Encoded(*odd, 0.5);
  Encoded(*big, 1.0);
  EXPECT_EQ(Encoded(*odd, 0.5), fresh);
  EXPECT_EQ(fresh.size(), 4u + 5 * 3 * 4);
}

// Alpha must come back exactly; each colour channel may drift by up to 8.
TEST_F(BinaryImageCodecTest, RoundTripKeepsSizeAlphaAndNearColours) {
  std::vector<TPixel> pixels;
  for (int i = 0; i < 6 * 4; ++i)
    pixels.push_back(
        {uint8_t(40 + i * 5), uint8_t(60 + i * 3), uint8_t(80 + i * 2), uint8_t(i * 10)});
  const auto bmp = MakeBitmap(6, 4, pixels);
  const std::vector<uint8_t> rec = Encoded(*bmp, 1.0);
  TBitmap out;
  ASSERT_TRUE(DecodeBinaryImage(rec.data(), static_cast<int64_t>(rec.size()), out));
  ASSERT_EQ(out.Width(), 6);
  ASSERT_EQ(out.Height(), 4);
  const std::vector<TPixel> back = PixelsOf(out);
  for (size_t i = 0; i < pixels.size(); ++i) {
    EXPECT_EQ(back[i][3], pixels[i][3]) << i;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(back[i][c], pixels[i][c], 8) << i << ' ' << c;
  }
}

// The file may be longer than the record, here by 2 MB; 19 bytes, one short of the 20-byte record,
// a missing name and a folder all fail and leave the bitmap as it was.
TEST_F(BinaryImageCodecTest, LoadsAFileWhateverFollowsTheRecord) {
  TTempDir dir;
  const auto bmp = MakeBitmap(2, 2, std::vector<TPixel>(4, TPixel{0, 0, 0, 255}));
  const std::vector<uint8_t> rec = Encoded(*bmp, 1.0);
  const std::string bytes(rec.begin(), rec.end());
  TBitmap out;
  EXPECT_TRUE(LoadBinaryImageFile(dir.WriteFile("exact.bin", bytes), out));
  EXPECT_EQ(out.Width(), 2);
  EXPECT_TRUE(
      LoadBinaryImageFile(dir.WriteFile("long.bin", bytes + std::string(2 << 20, 'x')), out));
  const auto before = MakeBitmap(1, 1, {{1, 2, 3, 4}});
  EXPECT_FALSE(LoadBinaryImageFile(dir.WriteFile("short.bin", bytes.substr(0, 19)), *before));
  EXPECT_FALSE(LoadBinaryImageFile(dir.Path() + "missing.bin", *before));
  EXPECT_FALSE(LoadBinaryImageFile(dir.Path(), *before));
  EXPECT_EQ(PixelsOf(*before), (std::vector<TPixel>{{1, 2, 3, 4}}));
}

}  // namespace
