/*
 * Streams built on three virtual calls, Read, Write and Seek: TStream adds checked whole-buffer
 * transfers, size and copying on top of them. TMemoryStream keeps its bytes in a growable buffer
 * with its own position. TFileStream wraps a POSIX descriptor, and Commit must come after the last
 * write to push the bytes to disk before closing.
 */
#include "platform/Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/FileIo.h"

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  // A zero count never calls Read; a short read raises EReadError.
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

// Size finds the end by seeking there, then restores the position it found.
int64_t TStream::Size() {
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // A zero count copies the whole source from its start, whatever its position was.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  // Copies in chunks of at most 0xF000 (61440) bytes: 100000 bytes go as 61440, then 38560.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(Count, 0xF000)));
  int64_t left = Count;
  while (left > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, buf.size()));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return Count;
}

int32_t TMemoryStream::Read(void* Buffer, int32_t Count) {
  // A short read returns what is left: at position 8 of 10 bytes, a request for 5 gives 2.
  if (Count <= 0 || fPosition >= Size()) return 0;
  const int64_t n = std::min<int64_t>(Count, Size() - fPosition);
  std::memcpy(Buffer, fData.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  const int64_t end = fPosition + Count;
  // Writing at or past the end grows the buffer to cover the new bytes.
  if (end > Size()) fData.resize(static_cast<size_t>(end));
  std::memcpy(fData.data() + fPosition, Buffer, static_cast<size_t>(Count));
  fPosition = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case TSeekOrigin::soBeginning:
      fPosition = Offset;
      break;
    case TSeekOrigin::soCurrent:
      fPosition += Offset;
      break;
    case TSeekOrigin::soEnd:
      fPosition = Size() + Offset;
      break;
  }
  // The position is clamped at 0 but may lie past the end, where Read returns 0.
  if (fPosition < 0) fPosition = 0;
  return fPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  fData.resize(static_cast<size_t>(NewSize));
  if (fPosition > NewSize) fPosition = NewSize;
}

void TMemoryStream::Clear() {
  fData.clear();
  // Also gives the memory back, not only the contents.
  fData.shrink_to_fit();
  fPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  // Copies the whole source from its start and leaves the position at 0; a source over INT32_MAX
  // bytes raises, as ReadBuffer takes a 32-bit count.
  Stream.SetPosition(0);
  const int64_t n = Stream.Size();
  if (n > INT32_MAX) throw EReadError("Stream too large");
  SetSize(n);
  if (n > 0) Stream.ReadBuffer(fData.data(), static_cast<int32_t>(n));
  fPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& Stream) {
  // Writes every byte, whatever the current position.
  if (!fData.empty()) Stream.WriteBuffer(fData.data(), static_cast<int32_t>(fData.size()));
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
  // Commit closes the descriptor, so the destructor has nothing left to close.
  f.Commit();
}

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : fFileName(FileName) {
  // fmCreate is tested as all of its bits; the file is created or truncated and opened for reading
  // and writing.
  if ((Mode & fmCreate) == fmCreate) {
    fHandle = open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fHandle < 0)
      throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
    return;
  }
  // Only the low two bits choose the access; share bits such as fmShareDenyWrite have no effect
  // here.
  int flags = O_RDONLY;
  if ((Mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((Mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  fHandle = open(FileName.c_str(), flags | O_CLOEXEC);
  struct stat st {};
  // A directory can be opened read-only under POSIX, so it is refused here with EISDIR.
  if (fHandle >= 0 && (fstat(fHandle, &st) != 0 || S_ISDIR(st.st_mode))) {
    close(fHandle);
    fHandle = -1;
    errno = EISDIR;
  }
  if (fHandle < 0)
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
}

TFileStream::~TFileStream() {
  if (fHandle >= 0) close(fHandle);
}

void TFileStream::Commit() {
  // Taking the descriptor first means the destructor never closes it again, even when Commit
  // throws.
  const int handle = std::exchange(fHandle, -1);
  int synced;
  do {
    synced = fsync(handle);
  } while (synced != 0 && errno == EINTR);
  // A pipe or a device cannot be synchronised and keeps nothing to lose.
  if (synced != 0 && errno != EINVAL && errno != EROFS) {
    const int error = errno;
    close(handle);
    throw EWriteError("Cannot write file \"" + fFileName + "\" to the disk. " +
                      std::strerror(error));
  }
  // The descriptor is gone even when close fails; an interrupted close has lost nothing, as the
  // bytes were synchronised before.
  if (close(handle) != 0 && errno != EINTR)
    throw EWriteError("Cannot close file \"" + fFileName + "\". " + std::strerror(errno));
}

int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  // The lambda is given the bytes done so far and asks for the rest from that offset.
  return static_cast<int32_t>(TransferAll(Count, [&](int64_t Done) {
    return ::read(fHandle, static_cast<uint8_t*>(Buffer) + Done, static_cast<size_t>(Count - Done));
  }));
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  return static_cast<int32_t>(TransferAll(Count, [&](int64_t Done) {
    return ::write(fHandle, static_cast<const uint8_t*>(Buffer) + Done,
                   static_cast<size_t>(Count - Done));
  }));
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  const off_t r = lseek(fHandle, static_cast<off_t>(Offset), whence);
  // A failed seek reports the unchanged current position instead of an error.
  return r < 0 ? lseek(fHandle, 0, SEEK_CUR) : static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t NewSize) {
  if (ftruncate(fHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError("Cannot set the size of \"" + fFileName + "\". " + std::strerror(errno));
  // Shrinking the file pulls a position past the new end back to it.
  if (Position() > NewSize) SetPosition(NewSize);
}
