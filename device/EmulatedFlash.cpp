#include "device/EmulatedFlash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/FileIo.h"

namespace {
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kVolatileStatusWriteEnable = 0x50;
constexpr uint8_t kReadStatus1 = 0x05;
constexpr uint8_t kReadStatus2 = 0x35;
constexpr uint8_t kWriteStatus1 = 0x01;
constexpr uint8_t kWriteStatus2 = 0x31;
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kFastRead = 0x0B;
constexpr uint8_t kPageProgram = 0x02;
constexpr uint8_t kErase4K = 0x20;
constexpr uint8_t kErase32K = 0x52;
constexpr uint8_t kErase64K = 0xD8;
constexpr uint8_t kChipErase = 0xC7;
constexpr uint8_t kChipEraseAlt = 0x60;
constexpr uint8_t kJedecId = 0x9F;
constexpr uint8_t kManufacturerDeviceId = 0x90;
constexpr uint8_t kPowerDown = 0xB9;
constexpr uint8_t kReleasePowerDown = 0xAB;

constexpr uint8_t kJedecIdBytes[3] = {0xEF, 0x40, 0x18};
constexpr uint8_t kManufacturer = 0xEF;
constexpr uint8_t kDeviceId = 0x17;

// Status register 1: busy, write-enable latch, then the stored bits.
constexpr uint8_t kBusyBit = 0x01;
constexpr uint8_t kWriteEnableBit = 0x02;
constexpr uint8_t kStatus1Stored = 0xFC;
constexpr uint8_t kTopBottomBit = 0x20;
constexpr uint8_t kSectorBit = 0x40;
// Status register 2: SRP1, QE, the one-time lock bits LB1-3, CMP.
constexpr uint8_t kStatus2Writable = 0x7B;
constexpr uint8_t kSrp1Bit = 0x01;
constexpr uint8_t kLockBits = 0x38;
constexpr uint8_t kCmpBit = 0x40;

// What the data-out line carries when the chip drives nothing.
constexpr uint8_t kFloating = 0xFF;

// Moves Size bytes between Bytes and the file at Offset with Transfer (pread or pwrite); 0, or
// the error number of the call that failed.
template <class TByte, class TTransfer>
int TransferAt(TTransfer Transfer, int Fd, TByte* Bytes, uint32_t Size, uint32_t Offset) {
  int error = 0;
  TransferAll(
      Size, [&](int64_t Done) { return Transfer(Fd, Bytes + Done, Size - Done, Offset + Done); },
      &error);
  return error;
}
}  // namespace

TSpiNorFlash::TSpiNorFlash() : fMemory(Capacity, 0xFF) {}

TSpiNorFlash::~TSpiNorFlash() {
  CloseFile();
}

bool TSpiNorFlash::UseFile(const std::string& FileName, bool Create, bool& Created,
                           std::string& Error) {
  Created = false;
  const int fd = open(FileName.c_str(), O_RDWR | O_CLOEXEC | (Create ? O_CREAT : 0), 0644);
  if (fd < 0) {
    Error = FileName + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // The size to give the file back when it fails after growing, so that no room taken here is
  // left unerased (-1: it has not grown).
  off_t restoreSize = -1;
  auto fail = [&](const char* Reason) {
    Error = FileName + ": " + Reason;
    if (restoreSize >= 0) (void)!ftruncate(fd, restoreSize);
    close(fd);
    return false;
  };
  if (fstat(fd, &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  const off_t oldSize = info.st_size;
  // A longer file is cut to the chip's size.
  if (oldSize > static_cast<off_t>(Capacity) && ftruncate(fd, Capacity) != 0)
    return fail(std::strerror(errno));
  if (oldSize < static_cast<off_t>(Capacity)) restoreSize = oldSize;
  if (const int error = posix_fallocate(fd, 0, Capacity)) return fail(std::strerror(error));
  std::vector<uint8_t> contents(Capacity, 0xFF);
  const uint32_t kept = static_cast<uint32_t>(std::min<off_t>(oldSize, Capacity));
  if (const int error = TransferAt(pread, fd, contents.data(), kept, 0))
    return fail(std::strerror(error));
  if (const int error = TransferAt(pwrite, fd, contents.data() + kept, Capacity - kept, kept))
    return fail(std::strerror(error));
  // What the chip held in memory until now is dropped: the file is the chip from here on.
  fMemory.swap(contents);
  CloseFile();
  fFile = fd;
  fFileName = FileName;
  fFileDev = info.st_dev;
  fFileIno = info.st_ino;
  fFileError.clear();
  Created = oldSize == 0;
  return true;
}

void TSpiNorFlash::CloseFile() {
  if (fFile >= 0) close(fFile);
  fFile = -1;
}

std::string TSpiNorFlash::WhyFileGone() const {
  if (fFile < 0) return {};
  // Asked before every command: the one look at the name answers while the file is in place.
  struct stat named {};
  if (stat(fFileName.c_str(), &named) == 0 && named.st_dev == fFileDev && named.st_ino == fFileIno)
    return {};
  struct stat opened {};
  if (fstat(fFile, &opened) != 0) return fFileName + ": " + std::strerror(errno);
  if (opened.st_nlink == 0) return fFileName + ": no longer in the file system";
  return fFileName + ": no longer in its folder";
}

void TSpiNorFlash::Store(uint32_t Addr, uint32_t Size) {
  if (fFile < 0 || !fFileError.empty()) return;
  if (const int error = TransferAt(pwrite, fFile, fMemory.data() + Addr, Size, Addr))
    fFileError = fFileName + ": " + std::strerror(error);
}

void TSpiNorFlash::Preload(uint32_t Addr, const uint8_t* Bytes, uint32_t Size) {
  std::memcpy(fMemory.data() + Addr, Bytes, Size);
  Store(Addr, Size);
}

void TSpiNorFlash::SetStatusRegisters(uint8_t Status1, uint8_t Status2) {
  fStatus1 = Status1 & kStatus1Stored;
  fStatus2 = Status2 & kStatus2Writable;
}

void TSpiNorFlash::Settle(uint64_t Now) {
  if (fRunning && Now >= fBusyUntil && fBusyReadsLeft == 0) {
    fRunning = false;
    fWriteEnabled = false;
  }
}

bool TSpiNorFlash::Busy(uint64_t Now) const {
  return fStuckBusy || (fRunning && (Now < fBusyUntil || fBusyReadsLeft > 0));
}

uint8_t TSpiNorFlash::ReadStatus1(uint64_t Now) {
  Settle(Now);
  const bool busy = Busy(Now);
  if (fRunning && fBusyReadsLeft > 0) --fBusyReadsLeft;
  return static_cast<uint8_t>(fStatus1 | (fWriteEnabled ? kWriteEnableBit : 0) |
                              (busy ? kBusyBit : 0));
}

uint32_t TSpiNorFlash::Address() const {
  return (uint32_t{fHead[0]} << 16 | uint32_t{fHead[1]} << 8 | fHead[2]) % Capacity;
}

void TSpiNorFlash::Select() {
  fSelected = true;
  fIgnored = false;
  fBytesIn = 0;
  fBitsIn = 0;
  fInstruction = 0;
  std::memset(fPage, 0xFF, sizeof fPage);
}

bool TSpiNorFlash::TransferBit(bool In, uint64_t Now) {
  if (!fSelected) return true;
  if (fBitsIn == 0) fOut = Output(fBytesIn, Now);
  const bool out = fOut & (0x80 >> fBitsIn);
  fShiftIn = static_cast<uint8_t>(fShiftIn << 1 | (In ? 1 : 0));
  if (++fBitsIn == 8) {
    fBitsIn = 0;
    Take(fShiftIn, Now);
  }
  return out;
}

uint8_t TSpiNorFlash::Transfer(uint8_t In, uint64_t Now) {
  if (!fSelected) return kFloating;
  if (fBitsIn != 0) {
    uint8_t out = 0;
    for (int bit = 7; bit >= 0; --bit)
      out = static_cast<uint8_t>(out << 1 | (TransferBit((In >> bit) & 1, Now) ? 1 : 0));
    return out;
  }
  const uint8_t out = Output(fBytesIn, Now);
  Take(In, Now);
  return out;
}

void TSpiNorFlash::Deselect(uint64_t Now) {
  if (!fSelected) return;
  fSelected = false;
  // Chip select that rises within a byte cancels the instruction.
  if (!fIgnored && fBitsIn == 0) Execute(Now);
}

uint8_t TSpiNorFlash::Output(uint32_t Index, uint64_t Now) {
  if (fIgnored || Index == 0) return kFloating;
  uint32_t dataStart = 0;
  switch (fInstruction) {
    case kReadStatus1:
      return ReadStatus1(Now);
    case kReadStatus2:
      return fStatus2;
    case kJedecId:
      return Index <= sizeof kJedecIdBytes ? kJedecIdBytes[Index - 1] : kFloating;
    case kReleasePowerDown:
      return Index >= 4 ? kDeviceId : kFloating;
    case kManufacturerDeviceId:
      // Address 0 gives the manufacturer first, address 1 the device; the two alternate.
      if (Index < 4) return kFloating;
      return ((Index - 4 + (fHead[2] & 1)) % 2) ? kDeviceId : kManufacturer;
    case kRead:
      dataStart = 4;
      break;
    case kFastRead:
      dataStart = 5;  // one dummy byte after the address
      break;
    default:
      return kFloating;
  }
  if (Index < dataStart) return kFloating;
  const uint32_t offset = Index - dataStart;
  uint8_t value = fMemory[(Address() + offset) % Capacity];
  if (fFlipReadBit && offset == 0) value ^= 0x01;
  return value;
}

void TSpiNorFlash::Take(uint8_t In, uint64_t Now) {
  const uint32_t index = fBytesIn++;
  if (index == 0) {
    fInstruction = In;
    Settle(Now);
    // A powered-down chip hears only the release; a busy one only the status reads.
    if (fPoweredDown)
      fIgnored = In != kReleasePowerDown;
    else
      fIgnored = Busy(Now) && In != kReadStatus1 && In != kReadStatus2;
    return;
  }
  if (fIgnored) return;
  if (index <= sizeof fHead) fHead[index - 1] = In;
  // The data wrap within the page; bytes past a page's worth overwrite the earlier ones.
  if (fInstruction == kPageProgram && index >= 4) fPage[(Address() + index - 4) % PageSize] = In;
}

void TSpiNorFlash::Execute(uint64_t Now) {
  Settle(Now);
  const bool alone = fBytesIn == 1;
  switch (fInstruction) {
    case kWriteEnable:
      if (alone) fWriteEnabled = true;
      break;
    case kWriteDisable:
      if (alone) fWriteEnabled = false;
      break;
    case kVolatileStatusWriteEnable:
      if (alone) fVolatileStatusWrite = true;
      break;
    case kWriteStatus1:
      if (fBytesIn == 2 || fBytesIn == 3)
        WriteStatus(fHead[0], fBytesIn == 3 ? fHead[1] : fStatus2, Now);
      break;
    case kWriteStatus2:
      if (fBytesIn == 2) WriteStatus(fStatus1, fHead[0], Now);
      break;
    case kPageProgram:
      if (fWriteEnabled && fBytesIn >= 4) Program(Now);
      break;
    case kErase4K:
      if (fWriteEnabled && fBytesIn == 4) Erase(4096, fTiming.Erase4KUs, Now);
      break;
    case kErase32K:
      if (fWriteEnabled && fBytesIn == 4) Erase(32768, fTiming.Erase32KUs, Now);
      break;
    case kErase64K:
      if (fWriteEnabled && fBytesIn == 4) Erase(SectorSize, fTiming.Erase64KUs, Now);
      break;
    case kChipErase:
    case kChipEraseAlt:
      if (fWriteEnabled && alone) Erase(Capacity, fTiming.ChipEraseUs, Now);
      break;
    case kPowerDown:
      if (alone) fPoweredDown = true;
      break;
    case kReleasePowerDown:
      fPoweredDown = false;
      break;
    default:
      break;
  }
}

void TSpiNorFlash::StartOperation(uint32_t DurationUs, uint64_t Now) {
  fRunning = true;
  fBusyUntil = Now + uint64_t{DurationUs} * 1000;
  fBusyReadsLeft = fBusyReads;
}

void TSpiNorFlash::WriteStatus(uint8_t Status1, uint8_t Status2, uint64_t Now) {
  // The volatile write enable holds for the next status write only; it needs no latch and no
  // time.
  const bool toVolatile = fVolatileStatusWrite;
  fVolatileStatusWrite = false;
  if (!toVolatile && !fWriteEnabled) return;
  if (fStatus2 & kSrp1Bit) {
    // Locked until power is cycled: nothing changes, and a latched write spends its latch.
    if (!toVolatile) fWriteEnabled = false;
    return;
  }
  fStatus1 = Status1 & kStatus1Stored;
  // The lock bits are one-time programmable: once set they stay.
  fStatus2 = static_cast<uint8_t>((Status2 & kStatus2Writable & ~kLockBits) |
                                  ((fStatus2 | Status2) & kLockBits));
  if (!toVolatile) StartOperation(fTiming.WriteStatusUs, Now);
}

bool TSpiNorFlash::Protected(uint32_t Addr, uint32_t Size) const {
  const uint32_t bp = (fStatus1 >> 2) & 7;
  uint32_t size = 0;
  if (bp == 7)
    size = Capacity;
  else if (bp > 0 && (fStatus1 & kSectorBit))
    size = std::min<uint32_t>(4096u << (bp - 1), 32768u);
  else if (bp > 0)
    size = Capacity >> (7 - bp);
  // The guarded area lies at the top of the array, or at the bottom with TB; CMP guards the
  // rest instead.
  const bool top = !(fStatus1 & kTopBottomBit);
  uint32_t low = top ? Capacity - size : 0;
  uint32_t high = low + size;
  if (fStatus2 & kCmpBit) {
    if (top) {
      high = low;
      low = 0;
    } else {
      low = high;
      high = Capacity;
    }
  }
  return Addr < high && low < Addr + Size;
}

void TSpiNorFlash::Program(uint64_t Now) {
  const uint32_t base = Address() - Address() % PageSize;
  // A protected page is left alone; the instruction still spends the latch.
  if (Protected(base, PageSize)) {
    fWriteEnabled = false;
    return;
  }
  // The latch holds 0xFF where nothing was sent; a program only clears bits.
  for (uint32_t i = 0; i < PageSize; ++i)
    fMemory[base + i] &= fPage[i];
  Store(base, PageSize);
  StartOperation(fTiming.PageProgramUs, Now);
}

void TSpiNorFlash::Erase(uint32_t Size, uint32_t DurationUs, uint64_t Now) {
  const uint32_t base = Address() - Address() % Size;
  if (Protected(base, Size)) {
    fWriteEnabled = false;
    return;
  }
  std::memset(fMemory.data() + base, 0xFF, Size);
  Store(base, Size);
  StartOperation(DurationUs, Now);
}
