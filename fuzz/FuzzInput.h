// The fuzzers' input as the stream that the code under test reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/Classes.h"

// Fills Stream with the input and puts it at position 0; false for an input larger than the
// streams' 32-bit counts.
inline bool InputStream(const uint8_t* Data, size_t Size, TMemoryStream& Stream) {
  if (Size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  Stream.WriteBuffer(Data, static_cast<int32_t>(Size));
  Stream.SetPosition(0);
  return true;
}
