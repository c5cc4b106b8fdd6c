// Little-endian fields of file formats and device records.
#pragma once

#include <cstdint>

#include "platform/Types.h"

inline uint16_t GetLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetLE32(const uint8_t* p) {
  return GetLE16(p) | (static_cast<uint32_t>(GetLE16(p + 2)) << 16);
}
// Two signed 16-bit coordinates, X first: the size at the start of a logo record.
inline TSmallPoint GetLESmallPoint(const uint8_t* p) {
  return {static_cast<int16_t>(GetLE16(p)), static_cast<int16_t>(GetLE16(p + 2))};
}
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  PutLE16(p, static_cast<uint16_t>(v));
  PutLE16(p + 2, static_cast<uint16_t>(v >> 16));
}
