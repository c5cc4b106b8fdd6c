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
  // A device whose flash contents live in the files FileName(0) and FileName(1) in Folder; a new
  // folder starts as a fresh device. Timing and replies as with the other constructor. The
  // device is unplugged when its files cannot be used, when a program or erase cannot reach them
  // (the write to the bridge that carried it fails with FT_IO_ERROR) or when one of them has left
  // its place in the folder; LastErrorText then says why, as does a line on standard error. An
  // unplugged device lets go of its files. It is plugged in again, with what its files then
  // hold, when it finds both in their place after having found them away; handles opened
  // before stay dead. It looks for that at every look-up (CreateDeviceInfoList, Open) and in
  // LookAtFiles; a file that left is also looked for before every command reaches the flash.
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
  // A watch on the device's folder that reports it plugged in and unplugged as USB arrivals and
  // removals; nullptr for a device held in memory. The device outlives the watch.
  std::unique_ptr<TUSBEventSource> CreateUSBEventSource() override;

  // The bridge's USB identity; the device list names each channel by the product and serial
  // number followed by the channel's letter.
  static constexpr uint16_t VendorID = 0x0403;
  static constexpr uint16_t ProductID = 0x6010;
  static constexpr char Product[] = "kaQuarn";
  static constexpr char Serial[] = "QRN00001";
  // The name of chip Chip's file in the folder.
  static std::string FileName(int Chip);
  // Looks at the files as a look-up does; FilesLeft: the caller saw a file of the device leave
  // its place meanwhile (it may be back already). Returns a number that changes each time the
  // device is plugged in again, 0 while it is unplugged.
  uint32_t LookAtFiles(bool FilesLeft);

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
  // Takes up the files in the folder (Create: making those that are missing); on failure the
  // device is unplugged and waits for its files to be put in place anew.
  void Attach(bool Create);
  std::string FilePath(int Chip) const;
  // Whether both files are in the folder as regular files.
  bool FilesInPlace() const;
  // Brings the device's presence up to date and returns it: a file that failed a program or an
  // erase unplugs the device; with LookAtFiles, so does a file that left its place, and an
  // unplugged device whose files have been away and are back is plugged in again. Where the
  // files are is looked at only with LookAtFiles: where a command reaches the flash and where
  // the device is looked for, not at every poll for replies.
  bool UpdatePresence(bool LookAtFiles);
  // Unplugs the device for Reason. FilesAway: its files are not in their place; else they must
  // leave it and come back before the device is plugged in again.
  void Lose(const std::string& Reason, bool FilesAway);
  // The device's clock in nanoseconds: the platform clock, held from going back.
  uint64_t Now();
  TChannel* Find(FT_HANDLE Handle);
  // The channel of Handle when the device is present and the channel open since it was last
  // plugged in; else the status. LookAtFiles as with UpdatePresence.
  FT_STATUS Check(FT_HANDLE Handle, TChannel*& Channel, bool LookAtFiles = false);
  // A call the emulation has nothing to do for: only the handle and the device are checked.
  FT_STATUS CheckOnly(FT_HANDLE Handle);

  mutable std::mutex fLock;
  std::array<std::unique_ptr<TSpiNorFlash>, ChipCount> fChips;
  std::unique_ptr<TQuarnBoard> fBoard;
  std::unique_ptr<TUnwiredBoard> fUnwired;
  std::array<std::unique_ptr<TChannel>, 2> fChannels;
  uint32_t fListed = 0;
  bool fUnplugged = false;
  // The folder of the files (empty: the device is held in memory).
  std::string fFolder;
  // Why the device is unplugged (empty: it is not), and whether its files have been away since.
  std::string fLostReason;
  bool fFilesAway = false;
  // Counts the times the device was plugged in.
  uint32_t fPlugs = 1;
  bool fClockStarted = false;
  uint32_t fClockMs = 0;
  uint64_t fNowNs = 0;
  // The reply bytes still let through; none: no limit.
  std::optional<uint32_t> fReplyBudget;
  bool fShortWrite = false;
  uint32_t fShortWritesLeft = 0;
};
