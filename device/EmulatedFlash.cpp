#include "device/EmulatedFlash.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kReadStatus = 0x05;
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kPageProgram = 0x02;
constexpr uint8_t kSectorErase = 0xD8;
constexpr uint8_t kBusyBit = 0x01;
constexpr uint8_t kWriteEnableBit = 0x02;
// What the data-out line carries when the chip drives nothing.
constexpr uint8_t kFloating = 0xFF;
}  // namespace

TSpiNorFlash::TSpiNorFlash() : fOwned(Capacity, 0xFF) {
  fMemory = fOwned.data();
}

TSpiNorFlash::~TSpiNorFlash() {
  if (fMapped) {
    msync(fMapped, Capacity, MS_SYNC);
    munmap(fMapped, Capacity);
  }
}

bool TSpiNorFlash::UseFile(const std::string& FileName, bool& Created, std::string& Error) {
  Created = false;
  const int fd = open(FileName.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0) {
    Error = FileName + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool ok = fstat(fd, &info) == 0;
  const off_t oldSize = ok ? info.st_size : 0;
  // A file of another size is cut or grown to the chip's size; new bytes are erased.
  if (ok && oldSize != static_cast<off_t>(Capacity)) ok = ftruncate(fd, Capacity) == 0;
  void* mapped = ok ? mmap(nullptr, Capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : nullptr;
  if (mapped == MAP_FAILED) mapped = nullptr;
  if (!mapped) Error = FileName + ": " + std::strerror(errno);
  close(fd);
  if (!mapped) return false;
  auto* bytes = static_cast<uint8_t*>(mapped);
  if (oldSize < static_cast<off_t>(Capacity))
    std::memset(bytes + oldSize, 0xFF, Capacity - static_cast<uint32_t>(oldSize));
  // What the chip held in memory until now is dropped: the file is the chip from here on.
  fMapped = mapped;
  fMemory = bytes;
  std::vector<uint8_t>().swap(fOwned);
  Created = oldSize == 0;
  return true;
}

uint8_t TSpiNorFlash::Status() const {
  uint8_t status = fWriteEnabled ? kWriteEnableBit : 0;
  if (Busy()) status |= kBusyBit;
  return status;
}

uint32_t TSpiNorFlash::Address() const {
  return (uint32_t{fAddr[0]} << 16 | uint32_t{fAddr[1]} << 8 | fAddr[2]) % Capacity;
}

void TSpiNorFlash::Select() {
  fSelected = true;
  fBytesIn = 0;
  fInstruction = 0;
  std::memset(fPage, 0xFF, sizeof fPage);
}

uint8_t TSpiNorFlash::Transfer(uint8_t In) {
  if (!fSelected) return kFloating;
  const uint32_t index = fBytesIn++;
  if (index == 0) {
    fInstruction = In;
    return kFloating;
  }
  if (fInstruction == kReadStatus) {
    const uint8_t status = Status();
    if (fBusyLeft > 0) --fBusyLeft;
    return status;
  }
  // A busy chip listens to nothing but status reads.
  if (Busy()) return kFloating;
  if (index <= 3) {
    fAddr[index - 1] = In;
    return kFloating;
  }
  const uint32_t offset = index - 4;
  if (fInstruction == kRead) {
    uint8_t value = fMemory[(Address() + offset) % Capacity];
    if (fFlipReadBit && offset == 0) value ^= 0x01;
    return value;
  }
  if (fInstruction == kPageProgram) {
    // The data wrap within the page; bytes past a page's worth overwrite the earlier ones.
    fPage[(Address() + offset) % PageSize] = In;
  }
  return kFloating;
}

void TSpiNorFlash::Deselect() {
  if (!fSelected) return;
  fSelected = false;
  if (!Busy()) Execute();
}

void TSpiNorFlash::Execute() {
  const bool addressed = fBytesIn >= 4;
  switch (fInstruction) {
    case kWriteEnable:
      if (fBytesIn == 1) fWriteEnabled = true;
      break;
    case kWriteDisable:
      if (fBytesIn == 1) fWriteEnabled = false;
      break;
    case kPageProgram:
      if (!fWriteEnabled || !addressed) break;
      {
        // The latch holds 0xFF where nothing was sent; a program only clears bits.
        uint8_t* page = fMemory + (Address() - Address() % PageSize);
        for (uint32_t i = 0; i < PageSize; ++i)
          page[i] &= fPage[i];
      }
      fWriteEnabled = false;
      fBusyLeft = fBusyReads;
      break;
    case kSectorErase:
      if (!fWriteEnabled || fBytesIn != 4) break;
      std::memset(fMemory + (Address() - Address() % SectorSize), 0xFF, SectorSize);
      fWriteEnabled = false;
      fBusyLeft = fBusyReads;
      break;
    default:
      break;
  }
}
