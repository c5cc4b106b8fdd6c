#include "device/EmulatedDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/SysUtils.h"

namespace {
constexpr uint8_t kChipSelectBit = 0x08;
constexpr uint8_t kFirmwareSelectBit = 0x10;
constexpr uint8_t kRequestBit = 0x10;
constexpr uint8_t kGrantBit = 0x20;
constexpr uint32_t kVersionAddr = 0xB00000;
// A fresh device's version record: device 1, firmware 5v12 and 6v07, and its checksum.
constexpr uint8_t kFreshVersion[8] = {1, 5, 1, 2, 6, 0, 7, 22};

const char* const kDescriptions[2] = {"kaQuarn A", "kaQuarn B"};
const char* const kSerials[2] = {"QRN00001A", "QRN00001B"};

// A line that is not driven reads high.
bool LineHigh(uint8_t Levels, uint8_t Directions, uint8_t Bit) {
  return !(Directions & Bit) || (Levels & Bit);
}
}  // namespace

// Channel B's pins: chip select and firmware select of the two flash chips, the SPI lines, and
// the device side of the request and grant lines.
class TEmulatedDevice::TQuarnBoard : public TMpsseBoard {
 public:
  explicit TQuarnBoard(std::array<std::unique_ptr<TSpiNorFlash>, ChipCount>& Chips)
      : fChips(Chips) {}

  void SetLowByte(uint8_t Levels, uint8_t Directions) override {
    const bool selectHigh = LineHigh(Levels, Directions, kChipSelectBit);
    if (!selectHigh && fSelected < 0) {
      // The firmware select line routes chip select to the second chip.
      fSelected = (Directions & Levels & kFirmwareSelectBit) ? 1 : 0;
      fChips[fSelected]->Select();
    } else if (selectHigh && fSelected >= 0) {
      fChips[fSelected]->Deselect();
      fSelected = -1;
    }
  }

  void SetHighByte(uint8_t Levels, uint8_t Directions) override {
    fHighLevels = Levels;
    fHighDirections = Directions;
    if (!Requested()) fReadsWhileRequested = 0;
  }

  uint8_t ReadHighByte() override {
    uint8_t value = fHighLevels & fHighDirections;
    if (Requested()) {
      if (!GrantNever && fReadsWhileRequested >= GrantAfterReads) value |= kGrantBit;
      ++fReadsWhileRequested;
    }
    return value;
  }

  uint8_t ClockByte(uint8_t Out) override {
    return fSelected >= 0 ? fChips[fSelected]->Transfer(Out) : 0xFF;
  }

  bool Requested() const { return !LineHigh(fHighLevels, fHighDirections, kRequestBit); }

  uint32_t GrantAfterReads = 0;
  bool GrantNever = false;

 private:
  std::array<std::unique_ptr<TSpiNorFlash>, ChipCount>& fChips;
  int fSelected = -1;
  uint8_t fHighLevels = 0;
  uint8_t fHighDirections = 0;
  uint32_t fReadsWhileRequested = 0;
};

// Channel A's pins lead nowhere: the data-in line floats high.
class TEmulatedDevice::TUnwiredBoard : public TMpsseBoard {
 public:
  void SetLowByte(uint8_t, uint8_t) override {}
  void SetHighByte(uint8_t Levels, uint8_t Directions) override { fHigh = Levels & Directions; }
  uint8_t ReadHighByte() override { return fHigh; }
  uint8_t ClockByte(uint8_t) override { return 0xFF; }

 private:
  uint8_t fHigh = 0;
};

struct TEmulatedDevice::TChannel {
  explicit TChannel(TMpsseBoard& Board) : Engine(Board) {}
  TMpsseEngine Engine;
  bool Open = false;
  uint8_t BitMode = FT_BITMODE_RESET;
  std::vector<uint8_t> Rx;
};

TEmulatedDevice::TEmulatedDevice() {
  for (auto& chip : fChips)
    chip = std::make_unique<TSpiNorFlash>();
  MakeFresh();
  fBoard = std::make_unique<TQuarnBoard>(fChips);
  fUnwired = std::make_unique<TUnwiredBoard>();
  fChannels[0] = std::make_unique<TChannel>(*fUnwired);
  fChannels[1] = std::make_unique<TChannel>(*fBoard);
}

TEmulatedDevice::TEmulatedDevice(const std::string& Folder) : TEmulatedDevice() {
  std::string error;
  bool created[ChipCount] = {};
  bool ok = ForceDirectories(Folder);
  if (!ok) error = Folder + ": the folder cannot be made";
  for (int chip = 0; ok && chip < ChipCount; ++chip) {
    const std::string name = Folder + "/flash" + std::to_string(chip) + ".bin";
    ok = fChips[chip]->UseFile(name, created[chip], error);
  }
  if (!ok) {
    std::fprintf(stderr, "Emulated device: %s\n", error.c_str());
    fUnplugged = true;
  } else if (created[0]) {
    MakeFresh();
  }
}

TEmulatedDevice::~TEmulatedDevice() = default;

void TEmulatedDevice::MakeFresh() {
  std::memcpy(fChips[0]->Memory() + kVersionAddr, kFreshVersion, sizeof kFreshVersion);
}

TEmulatedDevice::TChannel* TEmulatedDevice::Find(FT_HANDLE Handle) {
  for (auto& channel : fChannels)
    if (Handle == channel.get()) return channel.get();
  return nullptr;
}

FT_STATUS TEmulatedDevice::Check(FT_HANDLE Handle, TChannel*& Channel) {
  Channel = Find(Handle);
  if (!Channel || !Channel->Open) return FT_INVALID_HANDLE;
  if (fUnplugged) return FT_DEVICE_NOT_FOUND;
  return FT_OK;
}

FT_STATUS TEmulatedDevice::CheckOnly(FT_HANDLE Handle) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  return Check(Handle, channel);
}

void TEmulatedDevice::Queue(TChannel& Channel, const std::vector<uint8_t>& Reply) {
  uint32_t count = static_cast<uint32_t>(Reply.size());
  if (fReplyBudget) {
    count = std::min(count, *fReplyBudget);
    *fReplyBudget -= count;
  }
  Channel.Rx.insert(Channel.Rx.end(), Reply.begin(), Reply.begin() + count);
}

FT_STATUS TEmulatedDevice::CreateDeviceInfoList(uint32_t& NumDevs) {
  std::lock_guard<std::mutex> lock(fLock);
  fListed = fUnplugged ? 0 : static_cast<uint32_t>(fChannels.size());
  NumDevs = fListed;
  return FT_OK;
}

FT_STATUS TEmulatedDevice::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* Dest, uint32_t& NumDevs) {
  std::lock_guard<std::mutex> lock(fLock);
  NumDevs = std::min(NumDevs, fListed);
  for (uint32_t i = 0; i < NumDevs; ++i) {
    FT_DEVICE_LIST_INFO_NODE& entry = Dest[i];
    entry = {};
    entry.Flags = fChannels[i]->Open ? FT_FLAGS_OPENED : 0;
    entry._Type = FT_DEVICE_2232H;
    entry.ID = 0x04036010;
    entry.LocId = 0x11 + i;
    std::snprintf(entry.SerialNumber, sizeof entry.SerialNumber, "%s", kSerials[i]);
    std::snprintf(entry.Description, sizeof entry.Description, "%s", kDescriptions[i]);
    entry.ftHandle = fChannels[i]->Open ? fChannels[i].get() : nullptr;
  }
  return FT_OK;
}

FT_STATUS TEmulatedDevice::Open(int32_t Index, FT_HANDLE& Handle) {
  std::lock_guard<std::mutex> lock(fLock);
  if (fUnplugged || Index < 0 || static_cast<uint32_t>(Index) >= fChannels.size())
    return FT_DEVICE_NOT_FOUND;
  TChannel& channel = *fChannels[Index];
  if (channel.Open) return FT_DEVICE_NOT_OPENED;
  channel.Open = true;
  channel.BitMode = FT_BITMODE_RESET;
  channel.Rx.clear();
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
  channel->Rx.clear();
  return status;
}

FT_STATUS TEmulatedDevice::ResetDevice(FT_HANDLE Handle) {
  return CheckOnly(Handle);
}

FT_STATUS TEmulatedDevice::GetQueueStatus(FT_HANDLE Handle, uint32_t& RxBytes) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  const FT_STATUS status = Check(Handle, channel);
  if (status == FT_OK) RxBytes = static_cast<uint32_t>(channel->Rx.size());
  return status;
}

FT_STATUS TEmulatedDevice::Read(FT_HANDLE Handle, void* Buffer, uint32_t ToRead,
                                uint32_t& Returned) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  const FT_STATUS status = Check(Handle, channel);
  if (status != FT_OK) return status;
  // Every reply is queued when its command is written, so waiting would bring no more bytes.
  Returned = std::min<uint32_t>(ToRead, static_cast<uint32_t>(channel->Rx.size()));
  if (Returned > 0) {
    std::memcpy(Buffer, channel->Rx.data(), Returned);
    channel->Rx.erase(channel->Rx.begin(), channel->Rx.begin() + Returned);
  }
  return FT_OK;
}

FT_STATUS TEmulatedDevice::Write(FT_HANDLE Handle, const void* Buffer, uint32_t ToWrite,
                                 uint32_t& Written) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  const FT_STATUS status = Check(Handle, channel);
  if (status != FT_OK) return status;
  Written = fShortWrite && ToWrite > 0 ? ToWrite - 1 : ToWrite;
  // Outside MPSSE mode the bytes leave on the serial line, where nothing listens.
  if (channel->BitMode == FT_BITMODE_MPSSE) {
    std::vector<uint8_t> reply;
    channel->Engine.Feed(static_cast<const uint8_t*>(Buffer), Written, reply);
    Queue(*channel, reply);
  }
  return FT_OK;
}

FT_STATUS TEmulatedDevice::SetUSBParameters(FT_HANDLE Handle, uint32_t, uint32_t) {
  return CheckOnly(Handle);
}

FT_STATUS TEmulatedDevice::SetChars(FT_HANDLE Handle, uint8_t, uint8_t, uint8_t, uint8_t) {
  return CheckOnly(Handle);
}

FT_STATUS TEmulatedDevice::SetTimeouts(FT_HANDLE Handle, uint32_t, uint32_t) {
  return CheckOnly(Handle);
}

FT_STATUS TEmulatedDevice::SetLatencyTimer(FT_HANDLE Handle, uint8_t) {
  return CheckOnly(Handle);
}

FT_STATUS TEmulatedDevice::SetFlowControl(FT_HANDLE Handle, uint16_t, uint8_t, uint8_t) {
  return CheckOnly(Handle);
}

FT_STATUS TEmulatedDevice::SetBitMode(FT_HANDLE Handle, uint8_t, uint8_t Mode) {
  std::lock_guard<std::mutex> lock(fLock);
  TChannel* channel = nullptr;
  const FT_STATUS status = Check(Handle, channel);
  if (status == FT_OK) channel->BitMode = Mode;
  return status;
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

bool TEmulatedDevice::AccessRequested() {
  std::lock_guard<std::mutex> lock(fLock);
  return fBoard->Requested();
}
