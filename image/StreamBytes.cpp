/*
 * Copies the rest of a stream into a vector and writes a byte block to a stream, in pieces that
 * fit the stream's 32-bit counts; a read returning nothing ends the copy early, and Out keeps only
 * the bytes that arrived.
 */
#include "image/StreamBytes.h"

#include <algorithm>
#include <limits>

void ReadStreamRest(TStream& Stream, std::vector<uint8_t>& Out) {
  const int64_t left = std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
  Out.resize(static_cast<size_t>(left));
  size_t done = 0;
  while (done < Out.size()) {
    const auto chunk = static_cast<int32_t>(
        std::min<size_t>(Out.size() - done, std::numeric_limits<int32_t>::max()));
    const int32_t got = Stream.Read(Out.data() + done, chunk);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  Out.resize(done);
}

void WriteStreamBytes(TStream& Stream, const uint8_t* Data, size_t Size) {
  for (size_t done = 0; done < Size;) {
    const auto n = static_cast<int32_t>(std::min<size_t>(Size - done, 1 << 30));
    Stream.WriteBuffer(Data + done, n);
    done += static_cast<size_t>(n);
  }
}
