// The largest picture that the decoders and the loader's readers take.
#pragma once

#include <cstdint>

// A picture's 32-bit pixels must be addressable by a signed 32-bit offset; nothing smaller is
// imposed, since a user may pick any photo and the main window fits it afterwards. Fuzzing builds
// take at most 4 MiB, so that the fuzzer spends its time in the parsers, not in filling memory
// that a few header bytes can declare.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int64_t MaxPictureBytes = int64_t{1} << 22;
#else
constexpr int64_t MaxPictureBytes = INT32_MAX;
#endif

// True when a picture of W x H pixels of 4 bytes has positive sides and fits MaxPictureBytes.
constexpr bool PictureFits(int64_t W, int64_t H) {
  constexpr int64_t maxPixels = MaxPictureBytes / 4;
  return W > 0 && H > 0 && W <= maxPixels && H <= maxPixels && W * H <= maxPixels;
}
