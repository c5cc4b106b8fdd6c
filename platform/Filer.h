// Form data: objects declare binary properties, which a writer stores and a reader hands back,
// each value exchanged as a stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Classes.h"

class TGraphic;

using TStreamProc = std::function<void(TStream& Stream)>;

class TFiler {
 public:
  explicit TFiler(TStream& Stream) : fStream(Stream) {}
  virtual ~TFiler() = default;
  TFiler(const TFiler&) = delete;
  TFiler& operator=(const TFiler&) = delete;

  // A property Name whose value ReadData reads and WriteData writes; HasData says whether the
  // value is to be written.
  virtual void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData,
                                    const TStreamProc& WriteData, bool HasData) = 0;

  // The object that the one being written inherits from, whose values need not be repeated.
  TGraphic* Ancestor = nullptr;

 protected:
  TStream& fStream;
};

// The type byte of a binary value.
constexpr uint8_t vaBinary = 10;

// Writes each property that has data: its name as a short string, vaBinary, the value's size
// (32 bits) and the value, which WriteData writes into a memory stream.
class TWriter : public TFiler {
 public:
  using TFiler::TFiler;
  void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData,
                            const TStreamProc& WriteData, bool HasData) override;
};

// Reads properties in the order in which they were written: when the next property in the
// stream bears Name, ReadData receives its value in a memory stream at position 0; otherwise the
// stream is left as it is. A value that is not binary or runs past the stream raises EReadError.
class TReader : public TFiler {
 public:
  using TFiler::TFiler;
  void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData,
                            const TStreamProc& WriteData, bool HasData) override;
};

// Reads a short string (a length byte, then the characters); EReadError when the stream ends.
std::string ReadShortString(TStream& Stream);
// Writes Value cut to 255 characters as a short string.
void WriteShortString(TStream& Stream, const std::string& Value);

// The class name of a stream object: "TMemoryStream", "TFileStream", "TResourceStream", or
// "TStream" for any other kind.
std::string StreamClassName(const TStream& Stream);
