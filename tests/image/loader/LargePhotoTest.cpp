// A 48-megapixel photo, made by ImageMagick as a JPEG and as a PNG, still loads: the bounds that
// refuse small files declaring huge pictures leave real photos alone. Skipped in sanitizer builds,
// where the 200 MB pictures would only cost time and memory, and without ImageMagick.
#include <gtest/gtest.h>

#include <string>

#include "image/RiloImage.h"
#include "platform/Graphics.h"
#include "tests/support/TestSupport.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

TEST(LargePhoto, FortyEightMegapixelsLoadAsJpegAndPng) {
  if (kSanitized) GTEST_SKIP() << "not in sanitizer builds";
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TTempDir dir;
  const std::string jpeg = dir.Path() + "photo.jpg", png = dir.Path() + "photo.png";
  // Smooth colours with noise, as a camera gives; the PNG quickly compressed.
  ASSERT_EQ(RunCommand("convert -size 8000x6000 gradient:navy-orange -attenuate 0.3 "
                       "+noise Gaussian -quality 90 " +
                       jpeg),
            0);
  ASSERT_EQ(RunCommand("convert " + jpeg + " -define png:compression-level=1 " + png), 0);
  for (const std::string& file : {jpeg, png}) {
    TRiloImage image(true);
    ASSERT_TRUE(image.Load(file)) << file;
    EXPECT_EQ(image.Width(), 8000);
    EXPECT_EQ(image.Height(), 6000);
    TBitmap bitmap;
    ASSERT_TRUE(image.AssignToBitmap(&bitmap, false));
    EXPECT_EQ(bitmap.Width(), 8000);
    EXPECT_EQ(bitmap.Height(), 6000);
    EXPECT_EQ(image.Pixels(7999, 5999).A, 255);
  }
}

}  // namespace
