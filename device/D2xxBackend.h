// The back end under the FT_* functions. One is chosen at the first device call: the emulated
// device when the environment variable QUARN_EMULATED_DEVICE names a folder, else libftdi1.
// Tests install one of their own.
#pragma once

#include <memory>
#include <string>

#include "device/QuarnAPI_DLLHeader.h"
#include "device/USBdetector.h"

// The 14 operations with checked arguments: the FT_* layer rejects nil pointers and a nil handle
// before a back end sees the call.
class TD2xxBackend {
 public:
  virtual ~TD2xxBackend() = default;
  // Takes a snapshot of the channels present; GetDeviceInfoList and Open work on it.
  virtual FT_STATUS CreateDeviceInfoList(uint32_t& NumDevs) = 0;
  // Fills at most NumDevs entries of the snapshot and sets NumDevs to the number filled.
  virtual FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* Dest, uint32_t& NumDevs) = 0;
  virtual FT_STATUS Open(int32_t Index, FT_HANDLE& Handle) = 0;
  virtual FT_STATUS Close(FT_HANDLE Handle) = 0;
  virtual FT_STATUS ResetDevice(FT_HANDLE Handle) = 0;
  virtual FT_STATUS GetQueueStatus(FT_HANDLE Handle, uint32_t& RxBytes) = 0;
  virtual FT_STATUS Read(FT_HANDLE Handle, void* Buffer, uint32_t ToRead, uint32_t& Returned) = 0;
  virtual FT_STATUS Write(FT_HANDLE Handle, const void* Buffer, uint32_t ToWrite,
                          uint32_t& Written) = 0;
  virtual FT_STATUS SetUSBParameters(FT_HANDLE Handle, uint32_t InSize, uint32_t OutSize) = 0;
  virtual FT_STATUS SetChars(FT_HANDLE Handle, uint8_t EventChar, uint8_t EventEnabled,
                             uint8_t ErrorChar, uint8_t ErrorEnabled) = 0;
  virtual FT_STATUS SetTimeouts(FT_HANDLE Handle, uint32_t ReadMs, uint32_t WriteMs) = 0;
  virtual FT_STATUS SetLatencyTimer(FT_HANDLE Handle, uint8_t Ms) = 0;
  virtual FT_STATUS SetFlowControl(FT_HANDLE Handle, uint16_t Flow, uint8_t Xon, uint8_t Xoff) = 0;
  virtual FT_STATUS SetBitMode(FT_HANDLE Handle, uint8_t Mask, uint8_t Mode) = 0;
  // True when the last Open failed because the system denied this user the USB device.
  virtual bool LastOpenDeniedAccess() const { return false; }
  // Why the device cannot be used, where the back end knows more than a status can say; empty
  // when it has nothing to add.
  virtual std::string LastErrorText() const { return {}; }
  // Where the arrival and removal of the back end's devices are learnt: the system's USB
  // devices through udev, unless the back end knows better (nullptr: nowhere).
  virtual std::unique_ptr<TUSBEventSource> CreateUSBEventSource();
};

// The back end in use: the installed one, else the one chosen from the environment.
TD2xxBackend& D2xxBackend();
// Installs Replacement (nullptr: the chosen back end again). The caller keeps it alive while it
// is installed.
void SetD2xxBackend(TD2xxBackend* Replacement);

// Installs a back end for the life of a scope.
class TScopedD2xxBackend {
 public:
  explicit TScopedD2xxBackend(TD2xxBackend& B) { SetD2xxBackend(&B); }
  ~TScopedD2xxBackend() { SetD2xxBackend(nullptr); }
  TScopedD2xxBackend(const TScopedD2xxBackend&) = delete;
  TScopedD2xxBackend& operator=(const TScopedD2xxBackend&) = delete;
};
