// The sample logos of the data folder load through the logo page's ".bin" reader with the size
// and transparency they were drawn with.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/BinaryImageCodec.h"
#include "platform/Graphics.h"

namespace {

struct TAlphaAt {
  int X, Y;
  int Alpha;
};

struct TSampleCase {
  const char* FileName;
  int Width, Height;
  TAlphaAt Points[3];
};

// Corners clear; the gradient opaque inside its border; the emblem's ring opaque around a
// half-transparent middle.
const TSampleCase Cases[] = {
    {"SampleLogo1.bin", 320, 160, {{0, 0, 0}, {319, 159, 0}, {160, 80, 255}}},
    {"SampleLogo2.bin", 192, 192, {{0, 0, 0}, {96, 96, 128}, {96, 27, 255}}},
};

void PrintTo(const TSampleCase& Case, std::ostream* Os) {
  *Os << Case.FileName;
}

class SampleLogos : public testing::TestWithParam<TSampleCase> {};

TEST_P(SampleLogos, LoadWithTheirSizeAndAlpha) {
  const TSampleCase& c = GetParam();
  TBitmap logo;
  ASSERT_TRUE(LoadBinaryImageFile(std::string(QUARN_SAMPLE_LOGO_DIR "/") + c.FileName, logo));
  EXPECT_EQ(logo.Width(), c.Width);
  EXPECT_EQ(logo.Height(), c.Height);
  for (const TAlphaAt& p : c.Points)
    EXPECT_NEAR(logo.ScanLine(p.Y)[p.X * 4 + 3], p.Alpha, 1) << p.X << ", " << p.Y;
}

INSTANTIATE_TEST_SUITE_P(DataFolder, SampleLogos, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TSampleCase>& Info) {
                           return std::string(Info.param.FileName).substr(0, 11);
                         });

}  // namespace
