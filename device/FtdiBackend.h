// The D2XX operations over libftdi1 and libusb for real FT2232H, FT4232H and FT232H chips: one
// device-list entry per channel, opened by list index with the kernel's serial driver detached.
// Received bytes are drained into a FIFO by a bulk-in transfer that is always pending, so the
// queue status never blocks.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "device/D2xxBackend.h"

struct libusb_context;
struct libusb_device;
// One open channel; FtdiBackend.cpp holds its make-up.
struct TFtdiChannel;

class TFtdiBackend : public TD2xxBackend {
 public:
  TFtdiBackend();
  ~TFtdiBackend() override;
  TFtdiBackend(const TFtdiBackend&) = delete;
  TFtdiBackend& operator=(const TFtdiBackend&) = delete;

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
  bool LastOpenDeniedAccess() const override { return fAccessDenied; }

 private:
  struct TListed;

  void ClearList();
  TFtdiChannel* Find(FT_HANDLE Handle);
  // Runs libusb's events for at most WaitMs, so that finished bulk-in transfers feed the FIFOs.
  void Pump(uint32_t WaitMs);
  // The status after a failed libftdi1 call on Channel.
  FT_STATUS FailureStatus(TFtdiChannel& Channel);
  void CloseChannel(TFtdiChannel& Channel);

  std::mutex fLock;
  libusb_context* fUsb = nullptr;
  std::vector<std::unique_ptr<TListed>> fList;
  std::vector<std::unique_ptr<TFtdiChannel>> fOpen;
  bool fAccessDenied = false;
};
