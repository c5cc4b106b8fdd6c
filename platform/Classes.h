// Streams in the manner of the desktop class library: Read/Write move what they can and say how
// much; ReadBuffer/WriteBuffer move all or raise EReadError/EWriteError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/LargeBlock.h"
#include "platform/SysUtils.h"

class EStreamError : public Exception {
  using Exception::Exception;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  // Move up to Count bytes; return how many moved (0 at the end, or for Count <= 0).
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual void SetSize(int64_t NewSize) = 0;

  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);
  // Copies Count bytes from Source's position (Count 0: all of Source from its start).
  int64_t CopyFrom(TStream& Source, int64_t Count);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return static_cast<int64_t>(fData.size()); }

  // The bytes; valid until the size changes. Null while empty.
  uint8_t* Memory() { return fData.empty() ? nullptr : fData.data(); }
  const uint8_t* Memory() const { return fData.empty() ? nullptr : fData.data(); }
  void Clear();
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToStream(TStream& Stream);
  // Creates or replaces FileName with the bytes and returns once they are on the disk.
  void SaveToFile(const std::string& FileName);

 private:
  TByteBuffer fData;
  int64_t fPosition = 0;
};

// Open modes; a share mode may be or-ed in and is accepted for compatibility (Linux has no
// mandatory sharing).
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
 public:
  // Raises EFOpenError (EFCreateError for fmCreate) when the file cannot be opened.
  TFileStream(const std::string& FileName, uint16_t Mode);
  // Closes a file that Commit has not closed, unchecked: only Commit tells whether the bytes
  // reached the disk.
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  const std::string& FileName() const { return fFileName; }
  // Writes the file through to the disk and closes it: only then are its bytes safe from a late
  // write error or a power cut. Raises EWriteError with the reason when either fails; the file is
  // closed afterwards in any case.
  void Commit();

 private:
  std::string fFileName;
  int fHandle = -1;
};
