// A scripted double of the D2XX back end for wire tests: it records every call with its bytes
// and arguments, and plays back the device list, replies and failures that a test sets up.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/D2xxBackend.h"

struct TD2xxCall {
  std::string Op;  // the operation's name without "FT_", e.g. "Write"
  FT_HANDLE Handle = nullptr;
  std::vector<uint8_t> Bytes;  // Write: the bytes handed over
  std::vector<uint32_t> Args;  // the numeric arguments in order
};

class TScriptedD2xx : public TD2xxBackend {
 public:
  struct TEntry {
    std::string Description;
    uint32_t Flags = 0;
    FT_STATUS OpenStatus = FT_OK;
    bool NilHandle = false;  // Open succeeds but gives no handle
  };

  // The device list.
  std::vector<TEntry> Devices;
  // Received bytes waiting to be read.
  std::deque<uint8_t> Rx;
  // Called with the bytes of each write that goes through; may queue replies in Rx.
  std::function<void(const std::vector<uint8_t>&)> OnWrite;
  // When set, the queue status reports this instead of the bytes in Rx.
  std::optional<uint32_t> QueueReport;
  // When set, a read delivers at most this many bytes.
  std::optional<uint32_t> ReadLimit;
  std::vector<TD2xxCall> Calls;

  // Call N (counted from 0) of Op fails with Status.
  void FailCall(const std::string& Op, int N, FT_STATUS Status) { fFailures[Op][N] = Status; }
  // Write N (counted from 0) takes only Accepted bytes.
  void ShortWrite(int N, uint32_t Accepted) { fShortWrites[N] = Accepted; }
  // Answers the bogus opcode of the synchronisation as the MPSSE engine does.
  void AnswerSynchronisation();

  // The bytes of every write, in order.
  std::vector<std::vector<uint8_t>> Writes() const;
  int Count(const std::string& Op) const;
  // The handle Open gives for list index Index.
  static FT_HANDLE HandleOf(int Index);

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

 private:
  // Records the call and gives the status scripted for it (FT_OK by default).
  FT_STATUS Record(const std::string& Op, FT_HANDLE Handle, std::vector<uint32_t> Args,
                   std::vector<uint8_t> Bytes = {});

  std::map<std::string, std::map<int, FT_STATUS>> fFailures;
  std::map<int, uint32_t> fShortWrites;
};
