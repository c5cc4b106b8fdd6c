#include "device/EmulatedDevice.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/EmulatedDeviceWatch.h"
#include "device/EmulatedRxQueue.h"
#include "platform/Clock.h"
#include "platform/SysUtils.h"

namespace {
constexpr uint8_t kDataInBit = 0x04;
constexpr uint8_t kChipSelectBit = 0x08;
constexpr uint8_t kFirmwareSelectBit = 0x10;
constexpr uint8_t kRequestBit = 0x10;
constexpr uint8_t kGrantBit = 0x20;
constexpr uint32_t kVersionAddr = 0xB00000;
// A fresh device's version record: device 1, firmware 5v12 and 6v07, and its checksum.
constexpr uint8_t kFreshVersion[8] = {1, 5, 1, 2, 6, 0, 7, 22};
constexpr uint64_t kNsPerMs = 1'000'000;

// A line that is not driven reads high.
bool LineHigh(uint8_t Levels, uint8_t Directions, uint8_t Bit) {
  return !(Directions & Bit) || (Levels & Bit);
}

// The engine's replies on their way to a channel's receive path, cut off once the device's reply
// budget is spent.
class TBudgetedSink : public TMpsseReplySink {
 public:
  TBudgetedSink(TEmulatedRxQueue& Rx, std::optional<uint32_t>& Budget) : fRx(Rx), fBudget(Budget) {}
  void Put(uint8_t Byte, uint64_t At) override {
    if (fBudget) {
      if (*fBudget == 0) return;
      --*fBudget;
    }
    fRx.Put(Byte, At);
  }
  void SendImmediate(uint64_t At) override { fRx.SendImmediate(At); }

 private:
  TEmulatedRxQueue& fRx;
  std::optional<uint32_t>& fBudget;
};
}  // namespace

// Channel B's pins: chip select and firmware select of the two flash chips, the SPI lines, and
// the device side of the request and grant lines.
class TEmulatedDevice::TQuarnBoard : public TMpsseBoard {
 public:
  explicit TQuarnBoard(std::array<std::unique_ptr<TSpiNorFlash>, ChipCount>& Chips)
      : fChips(Chips) {}

  void SetLowByte(uint8_t Levels, uint8_t Directions, uint64_t Now) override {
    fLowLevels = Levels;
    fLowDirections = Directions;
    const bool selectHigh = LineHigh(Levels, Directions, kChipSelectBit);
    if (!selectHigh && fSelected < 0) {
      // The firmware select line routes chip select to the second chip.
      fSelected = (Directions & Levels & kFirmwareSelectBit) ? 1 : 0;
      fChips[fSelected]->Select();
    } else if (selectHigh && fSelected >= 0) {
      fChips[fSelected]->Deselect(Now);
      fSelected = -1;
    }
  }

  void SetHighByte(uint8_t Levels, uint8_t Directions) override {
    fHighLevels = Levels;
    fHighDirections = Directions;
    if (!Requested()) fReadsWhileRequested = 0;
  }

  // Between clocks the chips leave the data-in line to its pull-up.
  uint8_t ReadLowByte() override {
    return static_cast<uint8_t>((fLowLevels & fLowDirections) | (~fLowDirections & kDataInBit));
  }

  uint8_t ReadHighByte() override {
    uint8_t value = fHighLevels & fHighDirections;
    if (Requested()) {
      if (!GrantNever && fReadsWhileRequested >= GrantAfterReads) value |= kGrantBit;
      ++fReadsWhileRequested;
    }
    return value;
  }

  bool ClockBit(bool Out, uint64_t Now) override {
    return fSelected >= 0 ? fChips[fSelected]->TransferBit(Out, Now) : true;
  }

  uint8_t ClockByte(uint8_t Out, uint64_t Now) override {
    return fSelected >= 0 ? fChips[fSelected]->Transfer(Out, Now) : 0xFF;
  }

  bool Requested() const { return !LineHigh(fHighLevels, fHighDirections, kRequestBit); }

  uint32_t GrantAfterReads = 0;
  bool GrantNever = false;

 private:
  std::array<std::unique_ptr<TSpiNorFlash>, ChipCount>& fChips;
  int fSelected = -1;
  uint8_t fLowLevels = 0;
  uint8_t fLowDirections = 0;
  uint8_t fHighLevels = 0;
  uint8_t fHighDirections = 0;
  uint32_t fReadsWhileRequested = 0;
};

// Channel A's pins lead nowhere: the data-in line floats high.
class TEmulatedDevice::TUnwiredBoard : public TMpsseBoard {
 public:
  void SetLowByte(uint8_t Levels, uint8_t Directions, uint64_t) override {
    fLow = Levels & Directions;
  }
  void SetHighByte(uint8_t Levels, uint8_t Directions) override { fHigh = Levels & Directions; }
  uint8_t ReadLowByte() override { return fLow; }
  uint8_t ReadHighByte() override { return fHigh; }
  bool ClockBit(bool, uint64_t) override { return true; }
  uint8_t ClockByte(uint8_t, uint64_t) override { return 0xFF; }

 private:
  uint8_t fLow = 0;
  uint8_t fHigh = 0;
};

struct TEmulatedDevice::TChannel {
  explicit TChannel(TMpsseBoard& Board) : Engine(Board) {}
  TMpsseEngine Engine;
  TEmulatedRxQueue Rx;
  bool Open = false;
  uint8_t BitMode = FT_BITMODE_RESET;
  uint32_t ReadTimeoutMs = 0;
  // The device's plugging-in during which the channel was opened.
  uint32_t Plug = 0;
};

TEmulatedDevice::TEmulatedDevice() {
  for (auto& chip : fChips) {
    chip = std::make_unique<TSpiNorFlash>();
    chip->SetTiming(TFlashTiming::Instant());
  }
  MakeFresh();
  fBoard = std::make_unique<TQuarnBoard>(fChips);
  fUnwired = std::make_unique<TUnwiredBoard>();
  fChannels[0] = std::make_unique<TChannel>(*fUnwired);
  fChannels[1] = std::make_unique<TChannel>(*fBoard);
}

TEmulatedDevice::TEmulatedDevice(const std::string& Folder) : TEmulatedDevice() {
  fFolder = Folder;
  // A folder that cannot be made shows in the reason its first file cannot be opened.
  ForceDirectories(Folder);
  Attach(true);
}

TEmulatedDevice::~TEmulatedDevice() = default;

std::string TEmulatedDevice::FileName(int Chip) {
  return "flash" + std::to_string(Chip) + ".bin";
}

std::string TEmulatedDevice::FilePath(int Chip) const {
  return fFolder + "/" + FileName(Chip);
}

void TEmulatedDevice::MakeFresh() {
  fChips[0]->Preload(kVersionAddr, kFreshVersion, sizeof kFreshVersion);
}

void TEmulatedDevice::Attach(bool Create) {
  std::string error;
  bool created[ChipCount] = {};
  bool ok = true;
  for (int chip = 0; ok && chip < ChipCount; ++chip)
    ok = fChips[chip]->UseFile(FilePath(chip), Create, created[chip], error);
  if (!ok) {
    Lose(error, false);
    return;
  }
  fLostReason.clear();
  ++fPlugs;
  if (created[0]) MakeFresh();
}

bool TEmulatedDevice::FilesInPlace() const {
  for (int chip = 0; chip < ChipCount; ++chip) {
    struct stat info {};
    if (stat(FilePath(chip).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  }
  return true;
}

bool TEmulatedDevice::UpdatePresence(bool LookAtFiles) {
  for (auto& chip : fChips) {
    if (!fLostReason.empty()) break;
    if (!chip->FileIntact()) {
      Lose(chip->FileError(), false);
    } else if (LookAtFiles) {
      const std::string gone = chip->WhyFileGone();
      if (!gone.empty()) Lose(gone, true);
    }
  }
  if (LookAtFiles && !fLostReason.empty() && !fFolder.empty()) {
    if (!FilesInPlace())
      fFilesAway = true;
    else if (fFilesAway)
      Attach(false);
  }
  return fLostReason.empty() && !fUnplugged;
}

void TEmulatedDevice::Lose(const std::string& Reason, bool FilesAway) {
  fLostReason = "Emulated device: " + Reason;
  fFilesAway = FilesAway;
  std::fprintf(stderr, "%s\n", fLostReason.c_str());
  // The files are let go of, so that they can be replaced and a deleted one frees its room.
  // Closing them also wakes a watch on the folder, which then finds the device gone.
  for (auto& chip : fChips)
    chip->CloseFile();
}

uint32_t TEmulatedDevice::LookAtFiles(bool FilesLeft) {
  std::lock_guard<std::mutex> lock(fLock);
  if (FilesLeft && !fLostReason.empty()) fFilesAway = true;
  return UpdatePresence(true) ? fPlugs : 0;
}

std::unique_ptr<TUSBEventSource> TEmulatedDevice::CreateUSBEventSource() {
  if (fFolder.empty()) return nullptr;
  return CreateEmulatedDeviceWatch(*this, fFolder);
}

uint64_t TEmulatedDevice::Now() {
  const uint32_t ms = Clock().Milliseconds();
  if (!fClockStarted) {
    fClockStarted = true;
    fClockMs = ms;
  }
  // The counter wraps; a step of more than half its range is a clock that went back (another
  // one installed), which leaves the device's time where it was.
  const uint32_t step = ms - fClockMs;
  if (step < 0x80000000u) fNowNs += step * kNsPerMs;
  fClockMs = ms;
  return fNowNs;
}

TEmulatedDevice::TChannel* TEmulatedDevice::Find(FT_HANDLE Handle) {
  for (auto& channel : fChannels)
    if (Handle == channel.get()) return channel.get();
  return nullptr;
}

FT_STATUS TEmulatedDevice::Check(FT_HANDLE Handle, TChannel*& Channel, bool LookAtFiles) {
  Channel = Find(Handle);
  if (!Channel || !Channel->Open) return FT_INVALID_HANDLE;
  if (!UpdatePresence(LookAtFiles) || Channel->Plug != fPlugs) return FT_DEVICE_NOT_FOUND;
  return FT_OK;
}

FT_STATUS TEmulatedDevice::CheckOnly(FT_HANDLE Handle) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  return Check(Handle, channel);
}

FT_STATUS TEmulatedDevice::CreateDeviceInfoList(uint32_t& NumDevs) {
  std::lock_guard<std::mutex> lock(fLock);
  fListed = UpdatePresence(true) ? static_cast<uint32_t>(fChannels.size()) : 0;
  NumDevs = fListed;
  return FT_OK;
}

FT_STATUS TEmulatedDevice::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* Dest, uint32_t& NumDevs) {
  std::lock_guard<std::mutex> lock(fLock);
  NumDevs = std::min(NumDevs, fListed);
  for (uint32_t i = 0; i < NumDevs; ++i) {
    FT_DEVICE_LIST_INFO_NODE& entry = Dest[i];
    const TChannel& channel = *fChannels[i];
    const bool open = channel.Open && channel.Plug == fPlugs;
    const char letter = static_cast<char>('A' + i);
    entry = {};
    entry.Flags = open ? FT_FLAGS_OPENED : 0;
    entry._Type = FT_DEVICE_2232H;
    entry.ID = uint32_t{VendorID} << 16 | ProductID;
    entry.LocId = 0x11 + i;
    std::snprintf(entry.SerialNumber, sizeof entry.SerialNumber, "%s%c", Serial, letter);
    std::snprintf(entry.Description, sizeof entry.Description, "%s %c", Product, letter);
    entry.ftHandle = open ? fChannels[i].get() : nullptr;
  }
  return FT_OK;
}

FT_STATUS TEmulatedDevice::Open(int32_t Index, FT_HANDLE& Handle) {
  std::lock_guard<std::mutex> lock(fLock);
  if (!UpdatePresence(true) || Index < 0 || static_cast<uint32_t>(Index) >= fChannels.size())
    return FT_DEVICE_NOT_FOUND;
  TChannel& channel = *fChannels[Index];
  // A handle from before the device was last plugged in holds the channel no more.
  if (channel.Open && channel.Plug == fPlugs) return FT_DEVICE_NOT_OPENED;
  // A channel opens in reset mode, which starts its engine afresh.
  channel.Open = true;
  channel.Plug = fPlugs;
  channel.BitMode = FT_BITMODE_RESET;
  channel.Engine.Reset(Now());
  channel.Rx.Clear();
  Handle = &channel;
  return FT_OK;
}

FT_STATUS TEmulatedDevice::Close(FT_HANDLE Handle) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  const FT_STATUS status = Check(Handle, channel);
  if (status == FT_INVALID_HANDLE) return status;
  // The handle is given up even when the device has gone.
  channel->Open = false;
  channel->Rx.Clear();
  return status;
}

FT_STATUS TEmulatedDevice::ResetDevice(FT_HANDLE Handle) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  const FT_STATUS status = Check(Handle, channel);
  if (status != FT_OK) return status;
  // The chip's buffers are purged and its engine starts afresh; the bit mode stays.
  channel->Engine.Reset(Now());
  channel->Rx.Clear();
  return FT_OK;
}

FT_STATUS TEmulatedDevice::GetQueueStatus(FT_HANDLE Handle, uint32_t& RxBytes) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  const FT_STATUS status = Check(Handle, channel);
  if (status == FT_OK) RxBytes = channel->Rx.Readable(Now());
  return status;
}

FT_STATUS TEmulatedDevice::Read(FT_HANDLE Handle, void* Buffer, uint32_t ToRead,
                                uint32_t& Returned) {
  uint8_t* dest = static_cast<uint8_t*>(Buffer);
  const uint32_t start = timeGetTime();
  Returned = 0;
  for (;;) {
    uint32_t waitMs = 0;
    {
      std::lock_guard<std::mutex> lock(fLock);
      TChannel* channel = nullptr;
      const FT_STATUS status = Check(Handle, channel);
      if (status != FT_OK) return status;
      const uint64_t now = Now();
      Returned += channel->Rx.Take(dest + Returned, ToRead - Returned, now);
      if (Returned == ToRead) return FT_OK;
      // Bytes on their way are waited for, up to the read time-out (none: until they are
      // there). Bytes that no command will bring are not: the emulation knows none are coming.
      const std::optional<uint64_t> next = channel->Rx.NextArrival(now);
      if (!next) return FT_OK;
      const uint32_t waited = timeGetTime() - start;
      if (channel->ReadTimeoutMs > 0 && waited >= channel->ReadTimeoutMs) return FT_OK;
      waitMs =
          static_cast<uint32_t>(std::max<uint64_t>(1, (*next - now + kNsPerMs - 1) / kNsPerMs));
      if (channel->ReadTimeoutMs > 0) waitMs = std::min(waitMs, channel->ReadTimeoutMs - waited);
    }
    Sleep(waitMs);
  }
}

FT_STATUS TEmulatedDevice::Write(FT_HANDLE Handle, const void* Buffer, uint32_t ToWrite,
                                 uint32_t& Written) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  // Commands reach the flash only here: files that left meanwhile are looked for first.
  const FT_STATUS status = Check(Handle, channel, true);
  if (status != FT_OK) return status;
  const bool shorten = fShortWrite || fShortWritesLeft > 0;
  if (fShortWritesLeft > 0) --fShortWritesLeft;
  Written = shorten && ToWrite > 0 ? ToWrite - 1 : ToWrite;
  // Outside MPSSE mode the bytes leave on the serial line, where nothing listens.
  if (channel->BitMode == FT_BITMODE_MPSSE) {
    TBudgetedSink sink(channel->Rx, fReplyBudget);
    channel->Engine.Feed(static_cast<const uint8_t*>(Buffer), Written, Now(), sink);
  }
  // A program or an erase that could not reach the files took the device away with these bytes.
  return UpdatePresence(false) ? FT_OK : FT_IO_ERROR;
}

FT_STATUS TEmulatedDevice::SetUSBParameters(FT_HANDLE Handle, uint32_t, uint32_t) {
  return CheckOnly(Handle);
}

FT_STATUS TEmulatedDevice::SetChars(FT_HANDLE Handle, uint8_t, uint8_t, uint8_t, uint8_t) {
  return CheckOnly(Handle);
}

FT_STATUS TEmulatedDevice::SetTimeouts(FT_HANDLE Handle, uint32_t ReadMs, uint32_t) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  const FT_STATUS status = Check(Handle, channel);
  if (status == FT_OK) channel->ReadTimeoutMs = ReadMs;
  return status;
}

FT_STATUS TEmulatedDevice::SetLatencyTimer(FT_HANDLE Handle, uint8_t Ms) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  const FT_STATUS status = Check(Handle, channel);
  if (status != FT_OK) return status;
  if (Ms == 0) return FT_INVALID_PARAMETER;
  channel->Rx.SetLatency(Ms);
  return FT_OK;
}

FT_STATUS TEmulatedDevice::SetFlowControl(FT_HANDLE Handle, uint16_t, uint8_t, uint8_t) {
  return CheckOnly(Handle);
}

FT_STATUS TEmulatedDevice::SetBitMode(FT_HANDLE Handle, uint8_t, uint8_t Mode) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  const FT_STATUS status = Check(Handle, channel);
  if (status != FT_OK) return status;
  // Leaving MPSSE mode resets the engine, so it starts afresh when the mode is set again.
  if (Mode != FT_BITMODE_MPSSE) channel->Engine.Reset(Now());
  channel->BitMode = Mode;
  return FT_OK;
}

std::string TEmulatedDevice::LastErrorText() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fLostReason;
}

void TEmulatedDevice::SetFlashTiming(const TFlashTiming& Timing) {
  std::lock_guard<std::mutex> lock(fLock);
  for (auto& chip : fChips)
    chip->SetTiming(Timing);
}

void TEmulatedDevice::SetReplyLatency(bool On) {
  std::lock_guard<std::mutex> lock(fLock);
  for (auto& channel : fChannels) {
    channel->Engine.SetTimed(On);
    channel->Rx.SetPacketised(On);
  }
}

void TEmulatedDevice::SetBusyReads(uint32_t Reads) {
  std::lock_guard<std::mutex> lock(fLock);
  for (auto& chip : fChips)
    chip->SetBusyReads(Reads);
}

void TEmulatedDevice::SetGrantAfterReads(uint32_t Reads) {
  std::lock_guard<std::mutex> lock(fLock);
  fBoard->GrantAfterReads = Reads;
}

void TEmulatedDevice::SetFault(TEmulatedFault Fault, bool On) {
  std::lock_guard<std::mutex> lock(fLock);
  switch (Fault) {
    case TEmulatedFault::NoEcho:
      for (auto& channel : fChannels)
        channel->Engine.SetAnswerBadCommands(!On);
      break;
    case TEmulatedFault::GrantNever:
      fBoard->GrantNever = On;
      break;
    case TEmulatedFault::StuckBusy:
      for (auto& chip : fChips)
        chip->SetStuckBusy(On);
      break;
    case TEmulatedFault::RepliesStop:
      fReplyBudget = On ? std::optional<uint32_t>(0) : std::nullopt;
      break;
    case TEmulatedFault::ShortWrite:
      fShortWrite = On;
      break;
    case TEmulatedFault::FlippedBit:
      for (auto& chip : fChips)
        chip->SetFlipReadBit(On);
      break;
    case TEmulatedFault::Unplugged:
      fUnplugged = On;
      break;
  }
}

void TEmulatedDevice::StopRepliesAfter(uint32_t Bytes) {
  std::lock_guard<std::mutex> lock(fLock);
  fReplyBudget = Bytes;
}

void TEmulatedDevice::ShortenWrites(uint32_t Count) {
  std::lock_guard<std::mutex> lock(fLock);
  fShortWritesLeft = Count;
}

bool TEmulatedDevice::AccessRequested() {
  std::lock_guard<std::mutex> lock(fLock);
  return fBoard->Requested();
}
