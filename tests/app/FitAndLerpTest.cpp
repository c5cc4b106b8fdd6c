// Rounding, TSingleRect, the fitting of rectangles and the blending of colours.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "app/Fnc.h"
#include "app/Fnc_Init.h"
#include "app/Rounding.h"

// Found by argument-dependent lookup for the failure messages.
static std::ostream& operator<<(std::ostream& os, const TRect& r) {
  return os << '(' << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ')';
}

namespace {

// Each pair is input and expected result. 239.945 and 235.045 are not exact halves as doubles, so
// they go to the nearer integer. 1e9 + 0.5 is exactly representable, so it goes to the even 1e9.
// -0.4 gives a negative zero, which compares equal to 0.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const double cases[][2] = {
      {2.5, 2}, {3.5, 4},  {0.5, 0},         {1.5, 2},     {-2.5, -2},     {-3.5, -4},    {2.4, 2},
      {2.6, 3}, {-0.4, 0}, {1e9 + 0.5, 1e9}, {128.5, 128}, {239.945, 240}, {235.045, 235}};
  for (const auto& c : cases)
    EXPECT_EQ(RoundHalfEven(c[0]), c[1]) << c[0];
  // The clamped form rounds first and then clamps. 300 gives 255. -0.5 rounds to zero. 255.5
  // rounds to the even 256 and is then clamped to 255. NaN is expected to yield the lower bound.
  EXPECT_EQ(RoundHalfEvenClamped(300.0, 0, 255), 255);
  EXPECT_EQ(RoundHalfEvenClamped(-0.5, 0, 255), 0);
  EXPECT_EQ(RoundHalfEvenClamped(255.5, 0, 255), 255);
  EXPECT_EQ(RoundHalfEvenClamped(std::nan(""), 0, 255), 0);
}

TEST(TSingleRect, SizeMoveAndConversion) {
  TSingleRect r{1.5f, 2.0f, 4.0f, 10.0f};
  // Width is Right - Left, here 4 - 1.5 = 2.5; Height is 10 - 2 = 8.
  EXPECT_EQ(r.Width(), 2.5f);
  EXPECT_EQ(r.Height(), 8.0f);
  // SetWidth and SetHeight keep Left and Top and move Right and Bottom. A negative width puts
  // Right left of Left: 1.5 - 3 = -1.5, and 2 + 0.5 = 2.5.
  r.SetWidth(-3.0f);
  r.SetHeight(0.5f);
  EXPECT_EQ(r.Right, -1.5f);
  EXPECT_EQ(r.Bottom, 2.5f);
  // Move shifts both horizontal edges by the first value and both vertical edges by the second:
  // Left 1.5 + 1, Top 2 - 2.
  r.Move(1.0f, -2.0f);
  EXPECT_EQ(r.Left, 2.5f);
  EXPECT_EQ(r.Right, -0.5f);
  EXPECT_EQ(r.Top, 0.0f);
  EXPECT_EQ(r.Bottom, 0.5f);
  // Round rounds each edge half to even: 0.5 to 0, 1.5 to 2, 2.5 to 2, -3.5 to -4.
  EXPECT_EQ((TSingleRect{0.5f, 1.5f, 2.5f, -3.5f}.Round()), Rect(0, 2, 2, -4));
  // Edges beyond the int range saturate to INT_MIN and INT_MAX instead of wrapping.
  EXPECT_EQ((TSingleRect{-1e20f, 3e9f, 0, 0}.Round()), Rect(INT_MIN, INT_MAX, 0, 0));
  TSingleRect s;
  // 16777217 is 2^24 + 1, which a float cannot hold; it lies halfway between 16777216 and 16777218
  // and goes to 16777216.
  s.SetRect(Rect(-7, 3, 16777217, 5));
  EXPECT_EQ(s.Left, -7.0f);
  EXPECT_EQ(s.Right, 16777216.0f) << "an edge becomes the nearest single";
}

TEST(TSingleRect, IsEmptyWithAndWithoutMinusValues) {
  struct Case {
    TSingleRect R;
    bool EmptyAllowingMinus, EmptyOtherwise;
  };
  // With minus values allowed, a negative size is not empty, and a size of 0.00005 or 1e-4f counts
  // as empty while 2e-4f does not. Otherwise a size of zero or less is empty and any positive
  // size, however small, is not.
  const Case cases[] = {
      {{0, 0, -3, 5}, false, true},       {{0, 0, 0.00005f, 1}, true, false},
      {{0, 0, 0, 5}, true, true},         {{0, 0, 5, 0}, true, true},
      {{0, 0, 1e-4f, 1}, true, false},    {{0, 0, 2e-4f, 1}, false, false},
      {{0, 0, 5, -0.00005f}, true, true}, {{0, 0, 5, 5}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.R.IsEmpty(true), c.EmptyAllowingMinus) << c.R.Right << ' ' << c.R.Bottom;
    EXPECT_EQ(c.R.IsEmpty(false), c.EmptyOtherwise) << c.R.Right << ' ' << c.R.Bottom;
  }
}

TEST(GetFitRectWithFixedRatio, IntegerFitsIntoTheLogoFrame) {
  struct Case {
    TRect Frame, Dst, Expected;
  };
  const TRect logo = Rect(0, 0, 512, 512);
  // The destination keeps its own ratio, is scaled to fit the frame and is centred on the short
  // side. 1000x700 scales by 0.512 to 512x358.4, offset (512 - 358.4) / 2 = 76.8, giving Top 77
  // and Bottom 435.2 rounded to 435. The destination's own offset is ignored, small sources are
  // scaled up, and a 700x1 strip shrinks to zero height at 256. The last case adds the frame's
  // origin: 20 + 77 = 97.
  const Case cases[] = {
      {logo, Rect(0, 0, 1000, 700), Rect(0, 77, 512, 435)},
      {logo, Rect(0, 0, 700, 1000), Rect(77, 0, 435, 512)},
      {logo, Rect(0, 0, 520, 300), Rect(0, 108, 512, 404)},
      {logo, Rect(0, 0, 1920, 1080), Rect(0, 112, 512, 400)},
      {logo, Rect(0, 0, 1024, 1024), Rect(0, 0, 512, 512)},
      {logo, Rect(100, 100, 1100, 800), Rect(0, 77, 512, 435)},
      {logo, Rect(0, 0, 700, 1), Rect(0, 256, 512, 256)},
      {logo, Rect(0, 0, 100, 50), Rect(0, 128, 512, 384)},
      {Rect(10, 20, 522, 532), Rect(0, 0, 1000, 700), Rect(10, 97, 522, 455)},
  };
  for (const Case& c : cases) {
    TRect r = c.Dst;
    EXPECT_TRUE(GetFitRectWithFixedRatio(r, c.Frame, false, false)) << c.Dst;
    EXPECT_EQ(r, c.Expected) << c.Dst;
  }
}

TEST(GetFitRectWithFixedRatio, SinglePrecisionKeepsTheFraction) {
  // The float overload keeps the unrounded 76.8 and 435.2 of the integer case above.
  TSingleRect r{0, 0, 1000, 700}, frame{0, 0, 512, 512};
  ASSERT_TRUE(GetFitRectWithFixedRatio(r, frame, false, false));
  EXPECT_FLOAT_EQ(r.Top, 76.8f);
  EXPECT_FLOAT_EQ(r.Bottom, 435.2f);
  EXPECT_EQ(r.Left, 0.0f);
  EXPECT_EQ(r.Right, 512.0f);
}

TEST(GetFitRectWithFixedRatio, FillInsideAndCenter) {
  const TRect logo = Rect(0, 0, 512, 512);
  TRect wide = Rect(0, 0, 1000, 500), tall = Rect(0, 0, 500, 1000);
  // With the fourth argument set, the result takes the frame's square ratio at the size of the
  // destination's longer side and is centred on the destination. 1000x500 becomes 1000x1000
  // reaching 250 beyond each horizontal edge.
  EXPECT_TRUE(GetFitRectWithFixedRatio(wide, logo, false, true));
  EXPECT_EQ(wide, Rect(0, -250, 1000, 750));
  EXPECT_TRUE(GetFitRectWithFixedRatio(tall, logo, false, true));
  EXPECT_EQ(tall, Rect(-250, 0, 750, 1000));
  // Center adds half the difference once more: after a fit the short side ends flush with the
  // frame's far edge.
  TRect centred = Rect(0, 0, 1000, 700);
  EXPECT_TRUE(GetFitRectWithFixedRatio(centred, logo, true, false));
  // 76.8 doubled is 153.6, which rounds to 154; 153.6 + 358.4 = 512.
  EXPECT_EQ(centred, Rect(0, 154, 512, 512));
}

TEST(GetFitRectWithFixedRatio, EmptyRectanglesAreLeftAsTheyWere) {
  struct Case {
    TRect Frame, Dst;
  };
  // A zero width or height in either the destination or the frame makes the call return false and
  // leave the destination untouched.
  const Case cases[] = {
      {Rect(0, 0, 512, 512), Rect(3, 4, 3, 9)},
      {Rect(0, 0, 512, 512), Rect(3, 4, 9, 4)},
      {Rect(0, 0, 0, 512), Rect(0, 0, 100, 100)},
      {Rect(0, 0, 512, 0), Rect(0, 0, 100, 100)},
  };
  for (const Case& c : cases) {
    TRect r = c.Dst;
    EXPECT_FALSE(GetFitRectWithFixedRatio(r, c.Frame, true, true)) << c.Dst;
    EXPECT_EQ(r, c.Dst);
  }
  // A width of 0.00005 is refused as either argument, although IsEmpty(false) counts it as not
  // empty; the unchanged Right shows the destination was not written.
  TSingleRect tiny{0, 0, 0.00005f, 1}, frame{0, 0, 512, 512};
  EXPECT_FALSE(GetFitRectWithFixedRatio(tiny, frame, false, false));
  EXPECT_FALSE(GetFitRectWithFixedRatio(frame, tiny, false, false));
  EXPECT_EQ(frame.Right, 512.0f);
}

// Packs the channels with B in the lowest byte, then G, R and A in the highest.
TColor Bytes(uint8_t B, uint8_t G, uint8_t R, uint8_t A) {
  return TColor(B) | TColor(G) << 8 | TColor(R) << 16 | TColor(A) << 24;
}

TEST(ColorLerp, BlendsEachByteRoundingHalvesToEven) {
  struct Case {
    TColor A, B;
    float LerpVal;
    TColor Expected;
  };
  const TColor grey = Bytes(128, 128, 128, 255);
  // Each byte is A + (B - A) * LerpVal, rounded half to even and clamped to 0..255. For example,
  // 128 to 255 at 0.5 is 191.5, giving 192; at 0.25 it is 159.75, giving 160. In the fourth case
  // 2.5 goes to 2 and 1.5 goes to 2. At 2.0, 100 gives 300 clamped to 255 and 255 gives -255
  // clamped to 0; at -1.0, 200 gives 300 clamped to 255.
  const Case cases[] = {
      {grey, Bytes(255, 255, 255, 255), 0.5f, Bytes(192, 192, 192, 255)},
      {grey, Bytes(255, 255, 255, 255), 0.25f, Bytes(160, 160, 160, 255)},
      {grey, Bytes(0, 0, 0, 255), 0.5f, Bytes(64, 64, 64, 255)},
      {Bytes(3, 1, 0, 0), Bytes(2, 2, 0, 0), 0.5f, Bytes(2, 2, 0, 0)},
      {0x12345678, 0x9ABCDEF0, 0.0f, 0x12345678},
      {0x12345678, 0x9ABCDEF0, 1.0f, 0x9ABCDEF0},
      {Bytes(100, 200, 0, 255), Bytes(200, 100, 255, 0), 2.0f, Bytes(255, 0, 255, 0)},
      {Bytes(100, 200, 0, 255), Bytes(200, 100, 255, 0), -1.0f, Bytes(0, 255, 0, 255)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorLerp(c.A, c.B, c.LerpVal), c.Expected) << std::hex << c.A << ' ' << c.B;
}

}  // namespace
