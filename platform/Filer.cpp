/*
 * Stores binary properties of form data. Each property name is framed as a short string. TWriter
 * renders the value into a memory stream first to learn its size, and TReader checks the name,
 * type and size before handing the value back in a memory stream. StreamClassName tells stream
 * kinds apart by their dynamic type.
 */
#include "platform/Filer.h"

#include <algorithm>

#include "platform/Endian.h"
#include "platform/Resources.h"

std::string ReadShortString(TStream& Stream) {
  uint8_t length = 0;
  Stream.ReadBuffer(&length, 1);
  std::string s(length, '\0');
  Stream.ReadBuffer(s.data(), length);
  return s;
}

void WriteShortString(TStream& Stream, const std::string& Value) {
  // A 300-character value writes length 255 and only its first 255 characters.
  const uint8_t length = static_cast<uint8_t>(std::min<size_t>(Value.size(), 255));
  Stream.WriteBuffer(&length, 1);
  Stream.WriteBuffer(Value.data(), length);
}

void TWriter::DefineBinaryProperty(const std::string& Name, const TStreamProc& /*ReadData*/,
                                   const TStreamProc& WriteData, bool HasData) {
  if (!HasData || !WriteData) return;
  TMemoryStream value;
  WriteData(value);
  WriteShortString(fStream, Name);
  const uint8_t type = vaBinary;
  fStream.WriteBuffer(&type, 1);
  const uint32_t size = static_cast<uint32_t>(value.Size());
  uint8_t sizeBytes[4];
  PutLE32(sizeBytes, size);
  fStream.WriteBuffer(sizeBytes, 4);
  fStream.WriteBuffer(value.Memory(), static_cast<int32_t>(size));
}

void TReader::DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData,
                                   const TStreamProc& /*WriteData*/, bool /*HasData*/) {
  // At the end of the stream, or when the next name differs, the position is restored so that
  // another property can be tried at the same place.
  const int64_t start = fStream.Position();
  if (start >= fStream.Size()) return;
  if (ReadShortString(fStream) != Name || !ReadData) {
    fStream.SetPosition(start);
    return;
  }
  uint8_t head[5];
  fStream.ReadBuffer(head, 5);
  const uint32_t size = GetLE32(head + 1);
  // The size is checked against the bytes left before the buffer is sized, so a corrupt size
  // raises instead of allocating.
  if (head[0] != vaBinary || size > fStream.Size() - fStream.Position())
    throw EReadError("Invalid property value");
  TMemoryStream value;
  value.SetSize(size);
  fStream.ReadBuffer(value.Memory(), static_cast<int32_t>(size));
  ReadData(value);
}

std::string StreamClassName(const TStream& Stream) {
  // The first match wins, so the order decides the name when one stream class derives from
  // another.
  if (dynamic_cast<const TResourceStream*>(&Stream)) return "TResourceStream";
  if (dynamic_cast<const TMemoryStream*>(&Stream)) return "TMemoryStream";
  if (dynamic_cast<const TFileStream*>(&Stream)) return "TFileStream";
  return "TStream";
}
