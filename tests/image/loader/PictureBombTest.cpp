// Small files that ask for huge pictures: each is refused before anything of the size that its
// header declares is allocated, or loads within a bound, as the large-block allocator counts.
// And the rule by which a size is believed.
#include <gtest/gtest.h>

#include <cstddef>

#include "image/PictureLimits.h"
#include "image/RiloImage.h"
#include "platform/Graphics.h"
#include "platform/LargeBlock.h"
#include "tests/image/loader/PictureBombs.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr size_t MiB = size_t{1} << 20;

struct TLoadCost {
  bool Loaded = false;
  size_t PeakBytes = 0;  // of large blocks, beyond those in use before
};

// Loads Bytes and, when that succeeds, hands the picture to a bitmap, as the logo page does.
TLoadCost LoadAndAssign(const std::string& Bytes) {
  ResetLargeBlockPeak();
  const size_t before = LargeBlockBytesInUse();
  TLoadCost cost;
  {
    TRiloImage image(true);
    TBitmap bitmap;
    try {
      cost.Loaded = image.Load(Bytes.data(), static_cast<int32_t>(Bytes.size())) &&
                    image.AssignToBitmap(&bitmap, false);
    } catch (const Exception&) {
      // A decoder's refusal.
    }
  }
  cost.PeakBytes = LargeBlockPeakBytes() - before;
  return cost;
}

}  // namespace

TEST(PictureBombs, SmallFilesGetNoHugePictures) {
  for (const TPictureBomb& bomb : PictureBombs()) {
    ASSERT_LT(bomb.Bytes.size(), 4096u) << bomb.Name;
    const TLoadCost cost = LoadAndAssign(bomb.Bytes);
    EXPECT_EQ(cost.Loaded, bomb.Outcome == TBombOutcome::Loads) << bomb.Name;
    // A refusal from the header comes before anything of the declared size is allocated; what is
    // decoded stays below 64 MiB.
    EXPECT_LE(cost.PeakBytes, bomb.Outcome == TBombOutcome::Refused ? MiB : 64 * MiB) << bomb.Name;
  }
}

TEST(PictureLimits, ASizeIsBelievedAsFarAsItsDataCouldFillIt) {
  struct {
    const char* Name;
    int64_t W, H, DataBytes, PixelsPerUnit, UnitBytes;
    bool Fits;
  } cases[] = {
      {"largest square of 32-bit pixels", 23170, 23170, int64_t{1} << 31, 1, 1, true},
      {"one column more", 23171, 23170, int64_t{1} << 31, 1, 1, false},
      {"no width", 0, 5, 100, 1, 1, false},
      {"a small picture without data", 256, 256, 0, 1, 1, true},
      {"one row more without data", 256, 257, 0, 1, 1, false},
      {"24-bit raw pixels, all there", 100, 1000, 300000 - 3 * 65536, 1, 3, true},
      {"24-bit raw pixels, the last cut short", 100, 1000, 300000 - 3 * 65536 - 2, 1, 3, true},
      {"24-bit raw pixels, one missing", 100, 1000, 300000 - 3 * 65536 - 3, 1, 3, false},
      {"full runs of 128 grey pixels", 1000, 1000, 2 * ((1000000 - 65536) / 128 + 1), 128, 2, true},
      {"one run too few", 1000, 1000, 2 * ((1000000 - 65536) / 128 - 1), 128, 2, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DataCanFill(c.W, c.H, c.DataBytes, c.PixelsPerUnit, c.UnitBytes), c.Fits) << c.Name;
}

// Plain backgrounds as a drawing program writes them: ImageMagick stores a white picture at one
// bit a pixel, far tighter than any photo.
TEST(PictureLimits, FlatPicturesOfOtherToolsLoad) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TTempDir dir;
  for (const char* name : {"white.png", "white.gif"}) {
    const std::string size = std::string(name) == "white.png" ? "1920x1080" : "4000x3000";
    ASSERT_EQ(RunCommand("convert -size " + size + " xc:white " + dir.Path() + name), 0);
    TRiloImage image(true);
    EXPECT_TRUE(image.Load(dir.Path() + name)) << name;
  }
}

// PNG and GIF: flat pictures up to 2048 x 2048 whatever the file's size; beyond, what the bytes
// after the first 4 KiB could give at the format's tightest packing.
TEST(PictureLimits, FlatPicturesAreBelievedAsFarAsTheirCodingCouldPackThem) {
  const int64_t onebit = PngPixelsPerByte(1), rgba = PngPixelsPerByte(32);
  struct {
    const char* Name;
    int64_t W, H, FileBytes, PixelsPerByte;
    bool Fits;
  } cases[] = {
      {"2048 x 2048 from a tiny file", 2048, 2048, 100, onebit, true},
      {"one row more from 4 KiB", 2048, 2049, 4096, onebit, false},
      {"1-bit 4000 x 3000, packed as tight as deflate can", 4000, 3000, 4096 + 1454, onebit, true},
      {"one byte less", 4000, 3000, 4096 + 1453, onebit, false},
      {"32-bit 4000 x 3000 at the same size", 4000, 3000, 4096 + 1454, rgba, false},
      {"32-bit 4000 x 3000, packed as tight as deflate can", 4000, 3000, 4096 + 46512, rgba, true},
      {"GIF 4000 x 3000 at 12-bit codes", 4000, 3000, 4096 + 4396, MaxGifPixelsPerByte, true},
      {"larger than 2 GiB of pixels", 30000, 30000, int64_t{1} << 30, onebit, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FlatDataCanFill(c.W, c.H, c.FileBytes, c.PixelsPerByte), c.Fits) << c.Name;
}
