// The emulated Quarn device behind an emulated FT2232H: the device list "kaQuarn A" and
// "kaQuarn B", channel B's MPSSE engine wired to two 16 MiB SPI NOR chips (the second selected by
// the firmware select line, low byte bit 4) and to the device side of the access request and
// grant lines. A fresh device has its logos and user data erased and a valid version record.
// Faults can be switched on for tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/D2xxBackend.h"
#include "device/EmulatedFlash.h"
#include "device/MpsseEngine.h"

enum class TEmulatedFault {
  NoEcho,       // the engine does not answer an invalid command
  GrantNever,   // the device never grants flash access
  StuckBusy,    // both flash chips report busy for ever
  RepliesStop,  // no reply bytes reach the host any more
  ShortWrite,   // every write takes one byte less than it was given
  FlippedBit,   // the lowest bit of the first byte of every flash read is flipped
  Unplugged,    // the device is gone: an empty list, every call on a handle fails
};

class TEmulatedDevice : public TD2xxBackend {
 public:
  static constexpr int ChipCount = 2;

  // A fresh device held in memory.
  TEmulatedDevice();
  // A device whose flash contents live in files in Folder; a new folder starts as a fresh
  // device. When the files cannot be used the device counts as unplugged and the reason goes to
  // standard error.
  explicit TEmulatedDevice(const std::string& Folder);
  ~TEmulatedDevice() override;

  FT_STATUS CreateDeviceInfoList(uint32_t& NumDevs) override;
  FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* Dest, uint32_t& NumDevs) override;
  FT_STATUS Open(int32_t Index, FT_HANDLE& Handle) override;
  FT_STATUS Close(FT_HANDLE Handle) override;
  FT_STATUS ResetDevice(FT_HANDLE Handle) override;
  FT_STATUS GetQueueStatus(FT_HANDLE Handle, uint32_t& RxBytes) override;
  FT_STATUS Read(FT_HANDLE Handle, void* Buffer, uint32_t ToRead, uint32_t& Returned) override;
  FT_STATUS Write(FT_HANDLE Handle, const void* Buffer, uint32_t ToWrite,
                  uint32_t& Written) override;
  FT_STATUS SetUSBParameters(FT_HANDLE Handle, uint32_t InSize, uint32_t OutSize) override;
  FT_STATUS SetChars(FT_HANDLE Handle, uint8_t EventChar, uint8_t EventEnabled, uint8_t ErrorChar,
                     uint8_t ErrorEnabled) override;
  FT_STATUS SetTimeouts(FT_HANDLE Handle, uint32_t ReadMs, uint32_t WriteMs) override;
  FT_STATUS SetLatencyTimer(FT_HANDLE Handle, uint8_t Ms) override;
  FT_STATUS SetFlowControl(FT_HANDLE Handle, uint16_t Flow, uint8_t Xon, uint8_t Xoff) override;
  FT_STATUS SetBitMode(FT_HANDLE Handle, uint8_t Mask, uint8_t Mode) override;

  // Chip 0 holds the logos, the version record, the user data and firmware 1; chip 1 firmware 2.
  TSpiNorFlash& Flash(int Chip) { return *fChips[Chip]; }
  // Status reads for which a chip stays busy after a program or an erase (0: instant flash).
  void SetBusyReads(uint32_t Reads);
  // Grant reads that find the grant line low before the device grants access.
  void SetGrantAfterReads(uint32_t Reads);
  void SetFault(TEmulatedFault Fault, bool On);
  // Only this many more reply bytes reach the host (the fault RepliesStop is the same with 0).
  void StopRepliesAfter(uint32_t Bytes);
  // Whether the host holds the access request line low.
  bool AccessRequested();

 private:
  class TQuarnBoard;
  class TUnwiredBoard;
  struct TChannel;

  void MakeFresh();
  TChannel* Find(FT_HANDLE Handle);
  // The channel of Handle when the device is present and the channel open; else the status.
  FT_STATUS Check(FT_HANDLE Handle, TChannel*& Channel);
  // A call the emulation has nothing to do for: only the handle and the device are checked.
  FT_STATUS CheckOnly(FT_HANDLE Handle);
  void Queue(TChannel& Channel, const std::vector<uint8_t>& Reply);

  std::mutex fLock;
  std::array<std::unique_ptr<TSpiNorFlash>, ChipCount> fChips;
  std::unique_ptr<TQuarnBoard> fBoard;
  std::unique_ptr<TUnwiredBoard> fUnwired;
  std::array<std::unique_ptr<TChannel>, 2> fChannels;
  uint32_t fListed = 0;
  bool fUnplugged = false;
  // The reply bytes still let through; none: no limit.
  std::optional<uint32_t> fReplyBudget;
  bool fShortWrite = false;
};
