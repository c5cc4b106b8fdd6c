/*
 * Checks the bitmap's row layout, sizing, format conversion and BMP reading and writing, plus the
 * large-block allocator's counters and the canvas stretch copy. Rows lie bottom-up with a stride
 * padded to four bytes, and the BMP file's first row is the bottom row. Loading has to refuse
 * short, odd or oversized data. The large-block peak counter is used to check that rows the stream
 * lacks get no memory of their size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Graphics.h"
#include "platform/LargeBlock.h"

namespace {

// Puts Bytes into Stream at position 0.
void Fill(TMemoryStream& Stream, const std::string& Bytes) {
  // Rewinding after the write lets LoadFromStream start at the first byte.
  Stream.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  Stream.SetPosition(0);
}

TEST(Bitmap, RowsAreStoredBottomUpAndPaddedToFourBytes) {
  struct Case {
    TPixelFormat Format;
    int Width, Stride;
  };
  // Rows are padded to a multiple of four. For example, a 24-bit row of width 5 is 15 bytes with
  // stride 16, and width 1 is 3 bytes with stride 4.
  for (const Case& c : {Case{pf24bit, 1, 4}, Case{pf24bit, 3, 12}, Case{pf24bit, 5, 16},
                        Case{pf32bit, 1, 4}, Case{pf32bit, 3, 12}}) {
    TBitmap b;
    b.SetPixelFormat(c.Format);
    b.SetSize(c.Width, 3);
    EXPECT_EQ(b.RowStride(), c.Stride) << c.Width;
    // The lowest address is the bottom row; each row above is one stride higher.
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(2), c.Stride);
    EXPECT_EQ(b.ScanLine(0) - b.ScanLine(1), c.Stride);
  }
}

TEST(Bitmap, FirstSizeIsWhiteAndTheSameSizeChangesNothing) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  EXPECT_TRUE(b.Empty());
  // Only the three colour bytes of each new pixel are checked to be 255.
  b.SetSize(2, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(b.ScanLine(y)[x * 4 + c], 255);
  b.ScanLine(1)[0] = 7;
  int changes = 0;
  b.OnChange = [&](void*) { ++changes; };
  b.SetSize(2, 2);
  EXPECT_EQ(b.ScanLine(1)[0], 7);
  // Resizing to the current size keeps the pixel data and fires no OnChange.
  EXPECT_EQ(changes, 0);
  // Growing keeps the shared top-left pixels; the new ones are white.
  b.SetSize(3, 3);
  EXPECT_EQ(b.ScanLine(1)[0], 7);
  // Row 2, byte 8 is the first colour byte of pixel 2, which the growth added.
  EXPECT_EQ(b.ScanLine(2)[8], 255);
  EXPECT_EQ(changes, 1);
}

TEST(Bitmap, PixelFormatChangeConvertsAndAssignCopiesTheFormat) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(2, 1);
  uint8_t* p = b.ScanLine(0);
  const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::copy(px, px + 8, p);
  TBitmap copy;
  copy.Assign(b);
  EXPECT_EQ(copy.PixelFormat(), pf32bit);
  EXPECT_EQ(0, std::memcmp(copy.ScanLine(0), px, 8));
  b.SetPixelFormat(pf24bit);
  const uint8_t want24[6] = {1, 2, 3, 5, 6, 7};
  EXPECT_EQ(0, std::memcmp(b.ScanLine(0), want24, 6));
  b.SetPixelFormat(pf32bit);
  // Dropping to 24 bits removes every fourth byte. Returning to 32 bits sets that byte to 0 rather
  // than restoring 4 and 8.
  const uint8_t want32[8] = {1, 2, 3, 0, 5, 6, 7, 0};
  EXPECT_EQ(0, std::memcmp(b.ScanLine(0), want32, 8));
}

TEST(Bitmap, ScanLineOutsideThePictureRaises) {
  TBitmap b;
  b.SetSize(2, 2);
  EXPECT_THROW(b.ScanLine(2), EInvalidGraphic);
  EXPECT_THROW(b.ScanLine(-1), EInvalidGraphic);
  // A 100000 by 100000 request raises EOutOfResources, a different class from the row-range errors
  // above.
  EXPECT_THROW(b.SetSize(100000, 100000), EOutOfResources);
}

TEST(Bitmap, BmpRoundTripKeepsPixelsAndWritesTheClassicHeader) {
  for (TPixelFormat f : {pf24bit, pf32bit}) {
    TBitmap b;
    b.SetPixelFormat(f);
    b.SetSize(3, 2);
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < 3 * b.BytesPerPixel(); ++i)
        b.ScanLine(y)[i] = static_cast<uint8_t>(y * 50 + i);
    TMemoryStream s;
    b.SaveToStream(s);
    const uint8_t* m = s.Memory();
    // 54 is the 14-byte file header plus the 40-byte info header.
    ASSERT_GE(s.Size(), 54);
    EXPECT_EQ(m[0], 'B');
    EXPECT_EQ(m[14], 40);                     // info header size
    EXPECT_EQ(m[28], b.BytesPerPixel() * 8);  // bits a pixel
    EXPECT_EQ(m[30], 0);                      // no compression
    // For 24 bits and width 3 the stride is 12, so the file is 54 + 24 = 78 bytes.
    EXPECT_EQ(s.Size(), 54 + 2 * b.RowStride());
    // The file's first row is the picture's bottom row.
    EXPECT_EQ(0, std::memcmp(m + 54, b.ScanLine(1), 3));
    s.SetPosition(0);
    TBitmap back;
    back.LoadFromStream(s);
    ASSERT_EQ(back.PixelFormat(), f);
    ASSERT_EQ(back.Width(), 3);
    ASSERT_EQ(back.Height(), 2);
    for (int y = 0; y < 2; ++y)
      EXPECT_EQ(0, std::memcmp(back.ScanLine(y), b.ScanLine(y), 3 * b.BytesPerPixel()));
  }
}

TEST(Bitmap, LoadRefusesTruncatedOrStrangeData) {
  TBitmap good;
  good.SetSize(4, 4);
  TMemoryStream s;
  good.SaveToStream(s);
  const std::string bytes(reinterpret_cast<const char*>(s.Memory()), s.Size());
  // The cuts fall at an empty stream, just after BM, inside the info header, one byte short of the
  // headers, and one byte short of the pixels.
  for (size_t cut : {size_t{0}, size_t{2}, size_t{20}, size_t{53}, bytes.size() - 1}) {
    TMemoryStream t;
    Fill(t, bytes.substr(0, cut));
    TBitmap b;
    EXPECT_ANY_THROW(b.LoadFromStream(t)) << cut;
  }
  std::string odd = bytes;
  odd[28] = 4;  // 4 bits a pixel is not read
  TMemoryStream t;
  Fill(t, odd);
  TBitmap b;
  EXPECT_THROW(b.LoadFromStream(t), EInvalidGraphic);
}

TEST(Bitmap, SizesWithoutColumnsOrRowsKeepNothingAndGrowWhite) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    TBitmap b;
    b.SetPixelFormat(format);
    b.SetSize(0, 3);
    b.SetSize(2, 3);
    b.SetSize(2, 0);
    b.SetSize(0, 0);
    b.SetSize(1, 2);
    EXPECT_EQ(b.ScanLine(1)[0], 255) << format;
    b.SetSize(0, 2);
    b.SetPixelFormat(format == pf24bit ? pf32bit : pf24bit);
    b.SetSize(1, 2);
    EXPECT_EQ(b.ScanLine(0)[2], 255) << format;
  }
}

TEST(Bitmap, RowsTheStreamDoesNotHoldAllocateNothingOfTheirSize) {
  TBitmap good;
  good.SetSize(2, 2);
  TMemoryStream s;
  good.SaveToStream(s);
  const std::string bytes(reinterpret_cast<const char*>(s.Memory()), s.Size());
  // 16000 x 16000; and sides whose rows' size overflows 64 bits (top row first).
  for (uint32_t side : {16000u, 0x7E000002u}) {
    std::string header = bytes;
    for (int at : {18, 22})
      for (int i = 0; i < 4; ++i)
        header[at + i] = static_cast<char>(side >> (8 * i));
    // Bytes 22 to 25 hold the height. Setting its top byte to 0x80 makes it negative, so the rows
    // read top row first.
    if (side > 16000) header[25] = '\x80';
    TMemoryStream t;
    Fill(t, header);
    ResetLargeBlockPeak();
    const size_t before = LargeBlockBytesInUse();
    TBitmap b;
    EXPECT_THROW(b.LoadFromStream(t), EInvalidGraphic) << side;
    // A 16000 by 16000 picture would need hundreds of megabytes of rows, yet the peak may rise by
    // less than 1 MiB.
    EXPECT_LT(LargeBlockPeakBytes() - before, size_t{1} << 20) << side;
    EXPECT_TRUE(b.Empty());
  }
}

TEST(LargeBlock, CountsWhatItHandsOutUntilItIsFreed) {
  ResetLargeBlockPeak();
  const size_t before = LargeBlockBytesInUse();
  void* big = LargeBlockAlloc(3 * kLargeBlockPage, true);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(big)[3 * kLargeBlockPage - 1], 0);
  {
    TByteBuffer buffer(1000);
    // While the buffer lives, its 1000 bytes count on top of the three pages.
    EXPECT_GE(LargeBlockBytesInUse() - before, 3 * kLargeBlockPage + 1000);
  }
  LargeBlockFree(big);
  EXPECT_EQ(LargeBlockBytesInUse(), before);
  EXPECT_GE(LargeBlockPeakBytes() - before, 3 * kLargeBlockPage + 1000);
  ResetLargeBlockPeak();
  // The peak keeps the highest use until it is reset, and the reset lowers it to what is in use
  // now.
  EXPECT_EQ(LargeBlockPeakBytes(), before);
}

TEST(Canvas, StretchCopyCarriesAllFourBytesWithoutSmoothing) {
  TBitmap src, dst;
  src.SetPixelFormat(pf32bit);
  dst.SetPixelFormat(pf32bit);
  src.SetSize(2, 1);
  const uint8_t px[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  std::copy(px, px + 8, src.ScanLine(0));
  dst.SetSize(4, 2);
  dst.Canvas().CopyRect(Rect(0, 0, 4, 2), src.Canvas(), Rect(0, 0, 2, 1));
  // Each destination pixel x takes source pixel x / 2 with all four bytes, alpha included,
  // unblended. For example, x = 3 gets 50, 60, 70, 80.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(0, std::memcmp(dst.ScanLine(y) + x * 4, px + (x / 2) * 4, 4)) << x << "," << y;
  // A negative destination width mirrors.
  TBitmap m;
  m.SetPixelFormat(pf32bit);
  m.SetSize(2, 1);
  // Starting at x = 2 with width -2 draws right to left, so the first pixel of m is the source's
  // second.
  StretchBlt(m.Canvas(), 2, 0, -2, 1, src.Canvas(), 0, 0, 2, 1, cmSrcCopy);
  EXPECT_EQ(0, std::memcmp(m.ScanLine(0), px + 4, 4));
  EXPECT_EQ(0, std::memcmp(m.ScanLine(0) + 4, px, 4));
}

}  // namespace
