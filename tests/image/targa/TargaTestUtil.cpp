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

std::string HeaderBytes(const TTgaHeader& H) {
  auto le = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  std::string s;
  s += char(H.IDLength);
  s += char(H.ColorMapType);
  s += char(H.ImageType);
  s += le(H.FirstEntryIndex) + le(H.ColorMapLength);
  s += char(H.ColorMapEntrySize);
  s += le(0) + le(0) + le(H.Width) + le(H.Height);
  s += char(H.PixelDepth);
  s += char(H.Descriptor);
  return s;
}

std::string Bytes(std::initializer_list<int> Values) {
  std::string s;
  for (int v : Values)
    s += static_cast<char>(v);
  return s;
}

std::unique_ptr<TMemoryStream> StreamOf(const std::string& Data) {
  auto ms = std::make_unique<TMemoryStream>();
  ms->WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
  ms->SetPosition(0);
  return ms;
}

std::string StreamBytes(TMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.Memory()),
                     static_cast<size_t>(Stream.Size()));
}

void LoadBytes(TTarga& Targa, const std::string& Data) {
  Targa.LoadFromStream(*StreamOf(Data));
}

uint32_t RGB(const TBitmap& Bitmap, int X, int Y) {
  const uint8_t* p = Bitmap.ScanLine(Y) + X * 4;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

void SetRGB(TBitmap& Bitmap, int X, int Y, uint32_t Value) {
  uint8_t* p = Bitmap.ScanLine(Y) + X * 4;
  p[0] = static_cast<uint8_t>(Value);
  p[1] = static_cast<uint8_t>(Value >> 8);
  p[2] = static_cast<uint8_t>(Value >> 16);
}
