// Reads the version note from any block taken as an executable file.
#include <cstdint>

#include "app/FileVersionNote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream stream;
  stream.WriteBuffer(Data, static_cast<int32_t>(Size));
  ReadFileVersionNote(stream);
  return 0;
}
