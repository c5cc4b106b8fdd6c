// The emulated Quarn device behind an emulated FT2232H: the device list "kaQuarn A" and
// "kaQuarn B", channel B's MPSSE engine wired to two 16 MiB SPI NOR chips (the second selected by
// the firmware select line, low byte bit 4) and to the device side of the access request and
// grant lines. A fresh device has its logos and user data erased and a valid version record.
// A bit-mode reset, a device reset and an open start a channel's engine afresh; the flash keeps
// its contents and its status registers. Time is the platform clock (platform/Clock.h), so tests
// on the fake clock run at once. Faults can be switched on for tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

  // A fresh device held in memory, with instant flash timing and instant replies.
  TEmulatedDevice();
  // A device whose flash contents live in files in Folder; a new folder starts as a fresh
  // device. Timing and replies as with the other constructor. The device is gone for good, as if
  // pulled out, when its files cannot be used, when a program or erase cannot reach them (the
  // write to the bridge that carried it fails with FT_IO_ERROR) or when one of them is no longer
  // in the file system; LastErrorText then says why, as does a line on standard error.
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
  std::string LastErrorText() const override;

  // Chip 0 holds the logos, the version record, the user data and firmware 1; chip 1 firmware 2.
  TSpiNorFlash& Flash(int Chip) { return *fChips[Chip]; }
  // How long the flash chips are busy with their operations (both chips): Instant (the
  // default), or the datasheet's Typical or WorstCase figures.
  void SetFlashTiming(const TFlashTiming& Timing);
  // On: the engines shift at their set clock and replies reach the host as USB brings them, in
  // packets of 510 bytes, or after the latency timer the host set (16 ms until it sets one), or
  // at a send-immediate; a read waits for bytes on their way. Off (the default): a reply is
  // readable the moment its command is written.
  void SetReplyLatency(bool On);
  // Status reads for which a chip stays busy after a program, an erase or a status write, on
  // top of its flash timing (0: none).
  void SetBusyReads(uint32_t Reads);
  // Grant reads that find the grant line low before the device grants access.
  void SetGrantAfterReads(uint32_t Reads);
  void SetFault(TEmulatedFault Fault, bool On);
  // Only this many more reply bytes reach the host (the fault RepliesStop is the same with 0).
  void StopRepliesAfter(uint32_t Bytes);
  // The next Count writes take one byte less than they are given (the fault ShortWrite does so
  // with every write).
  void ShortenWrites(uint32_t Count);
  // Whether the host holds the access request line low.
  bool AccessRequested();

 private:
  class TQuarnBoard;
  class TUnwiredBoard;
  struct TChannel;

  void MakeFresh();
  // Whether the device is there: not unplugged, and its files still keep its flash; the first
  // file that fails takes the device away for good. Whether a file was removed is looked at only
  // with LookForRemoval: where a command reaches the flash and where the device is looked for,
  // not at every poll for replies.
  bool Present(bool LookForRemoval);
  void Lose(const std::string& Reason);
  // The device's clock in nanoseconds: the platform clock, held from going back.
  uint64_t Now();
  TChannel* Find(FT_HANDLE Handle);
  // The channel of Handle when the device is present and the channel open; else the status.
  FT_STATUS Check(FT_HANDLE Handle, TChannel*& Channel);
  // A call the emulation has nothing to do for: only the handle and the device are checked.
  FT_STATUS CheckOnly(FT_HANDLE Handle);

  mutable std::mutex fLock;
  std::array<std::unique_ptr<TSpiNorFlash>, ChipCount> fChips;
  std::unique_ptr<TQuarnBoard> fBoard;
  std::unique_ptr<TUnwiredBoard> fUnwired;
  std::array<std::unique_ptr<TChannel>, 2> fChannels;
  uint32_t fListed = 0;
  bool fUnplugged = false;
  // Why the device is gone for good (empty: it is not).
  std::string fLostReason;
  bool fClockStarted = false;
  uint32_t fClockMs = 0;
  uint64_t fNowNs = 0;
  // The reply bytes still let through; none: no limit.
  std::optional<uint32_t> fReplyBudget;
  bool fShortWrite = false;
  uint32_t fShortWritesLeft = 0;
};
