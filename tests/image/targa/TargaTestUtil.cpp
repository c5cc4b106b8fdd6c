/*
 * Builds TGA input by hand: a colour-mapped header, a byte string from a list of values, and a
 * loader that reads such bytes into a TTarga.
 */
#include "tests/image/targa/TargaTestUtil.h"

TTgaHeader MappedHeader(uint16_t Length, uint8_t EntrySize, uint16_t Width) {
  TTgaHeader h;
  h.ImageType = 1;
  h.ColorMapType = 1;
  h.ColorMapLength = Length;
  h.ColorMapEntrySize = EntrySize;
  h.PixelDepth = 8;
  h.Width = Width;
  return h;
}

std::string Bytes(std::initializer_list<int> Values) {
  // Only the low eight bits of each value survive the cast.
  std::string s;
  for (int v : Values)
    s += static_cast<char>(v);
  return s;
}

void LoadBytes(TTarga& Targa, const std::string& Data) {
  Targa.LoadFromStream(*StreamOf(Data));
}
