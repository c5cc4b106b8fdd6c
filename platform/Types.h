// Small value types of the platform shared by several units.
#pragma once

#include <cstdint>

// A point of two signed 16-bit coordinates, as stored in device records. A plain record, so
// that records holding it can be filled and copied as bytes.
struct TSmallPoint {
  int16_t X;
  int16_t Y;
  bool operator==(const TSmallPoint&) const = default;
};
static_assert(sizeof(TSmallPoint) == 4);

// A 32-bit colour; its bytes, from the lowest, are B, G, R and A for the tool's pixels.
using TColor = uint32_t;
