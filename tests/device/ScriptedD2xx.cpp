/*
 * Records D2XX calls for tests and answers each one from a script. Every call goes through Record,
 * which appends the operation name, handle, arguments and any bytes to Calls in order. Record
 * returns the status stored in fFailures for that operation at that call's ordinal, or FT_OK.
 * Devices drives enumeration and Open, and Rx is a byte queue that Read drains. Tests or OnWrite
 * fill Rx. Writes and Count let a test inspect the record afterwards.
 */
#include "tests/device/ScriptedD2xx.h"

#include <algorithm>
#include <cstdio>

void TScriptedD2xx::AnswerSynchronisation() {
  OnWrite = [this](const std::vector<uint8_t>& Bytes) {
    // Only a write of exactly the single byte 0xAB queues the pair 0xFA 0xAB; any other write
    // leaves Rx alone. Installing this replaces any earlier OnWrite.
    if (Bytes == std::vector<uint8_t>{0xAB}) Rx.insert(Rx.end(), {0xFA, 0xAB});
  };
}

std::vector<std::vector<uint8_t>> TScriptedD2xx::Writes() const {
  std::vector<std::vector<uint8_t>> writes;
  for (const auto& call : Calls)
    if (call.Op == "Write") writes.push_back(call.Bytes);
  return writes;
}

int TScriptedD2xx::Count(const std::string& Op) const {
  return static_cast<int>(
      std::count_if(Calls.begin(), Calls.end(), [&](const auto& c) { return c.Op == Op; }));
}

FT_HANDLE TScriptedD2xx::HandleOf(int Index) {
  // Handles are 0x1000 plus the device index, so index 2 gives 0x1002.
  return reinterpret_cast<FT_HANDLE>(static_cast<uintptr_t>(0x1000 + Index));
}

FT_STATUS TScriptedD2xx::Record(const std::string& Op, FT_HANDLE Handle, std::vector<uint32_t> Args,
                                std::vector<uint8_t> Bytes) {
  // n counts the earlier calls of Op before this one is pushed, so the first call is ordinal 0; a
  // failure keyed 1 under "Write" hits the second write. A call is recorded even when it fails.
  const int n = Count(Op);
  Calls.push_back({Op, Handle, std::move(Bytes), std::move(Args)});
  const auto op = fFailures.find(Op);
  if (op == fFailures.end()) return FT_OK;
  const auto failure = op->second.find(n);
  return failure == op->second.end() ? FT_OK : failure->second;
}

FT_STATUS TScriptedD2xx::CreateDeviceInfoList(uint32_t& NumDevs) {
  const FT_STATUS status = Record("CreateDeviceInfoList", nullptr, {});
  if (status == FT_OK) NumDevs = static_cast<uint32_t>(Devices.size());
  return status;
}

FT_STATUS TScriptedD2xx::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* Dest, uint32_t& NumDevs) {
  const FT_STATUS status = Record("GetDeviceInfoList", nullptr, {NumDevs});
  if (status != FT_OK) return status;
  // On entry NumDevs is the caller's capacity, and it is recorded as the argument. It is then
  // clamped to the number of scripted devices.
  NumDevs = std::min<uint32_t>(NumDevs, static_cast<uint32_t>(Devices.size()));
  for (uint32_t i = 0; i < NumDevs; ++i) {
    // Each node is zeroed, so only Flags and the snprintf-truncated Description are filled in.
    Dest[i] = {};
    Dest[i].Flags = Devices[i].Flags;
    std::snprintf(Dest[i].Description, sizeof Dest[i].Description, "%s",
                  Devices[i].Description.c_str());
  }
  return FT_OK;
}

FT_STATUS TScriptedD2xx::Open(int32_t Index, FT_HANDLE& Handle) {
  FT_STATUS status = Record("Open", nullptr, {static_cast<uint32_t>(Index)});
  if (status != FT_OK) return status;
  // A scripted failure wins over this range check and over OpenStatus, and an out-of-range index
  // is still recorded.
  if (Index < 0 || static_cast<size_t>(Index) >= Devices.size()) return FT_DEVICE_NOT_FOUND;
  status = Devices[Index].OpenStatus;
  // With NilHandle set, Open can report success without writing Handle, so the caller's value
  // stays.
  if (status == FT_OK && !Devices[Index].NilHandle) Handle = HandleOf(Index);
  return status;
}

FT_STATUS TScriptedD2xx::Close(FT_HANDLE Handle) {
  return Record("Close", Handle, {});
}

FT_STATUS TScriptedD2xx::ResetDevice(FT_HANDLE Handle) {
  return Record("ResetDevice", Handle, {});
}

FT_STATUS TScriptedD2xx::GetQueueStatus(FT_HANDLE Handle, uint32_t& RxBytes) {
  const FT_STATUS status = Record("GetQueueStatus", Handle, {});
  // When QueueReport is set it replaces the real queue size, so the reported count can differ from
  // what Read delivers.
  if (status == FT_OK) RxBytes = QueueReport ? *QueueReport : static_cast<uint32_t>(Rx.size());
  return status;
}

FT_STATUS TScriptedD2xx::Read(FT_HANDLE Handle, void* Buffer, uint32_t ToRead, uint32_t& Returned) {
  const FT_STATUS status = Record("Read", Handle, {ToRead});
  if (status != FT_OK) return status;
  // Returned is the least of the request, the queued bytes and ReadLimit, with an unset ReadLimit
  // standing for the request. For example, 10 wanted, 4 queued and a limit of 2 give 2.
  Returned =
      std::min<uint32_t>({ToRead, static_cast<uint32_t>(Rx.size()), ReadLimit.value_or(ToRead)});
  std::copy_n(Rx.begin(), Returned, static_cast<uint8_t*>(Buffer));
  Rx.erase(Rx.begin(), Rx.begin() + Returned);
  return FT_OK;
}

FT_STATUS TScriptedD2xx::Write(FT_HANDLE Handle, const void* Buffer, uint32_t ToWrite,
                               uint32_t& Written) {
  // The ordinal is taken before Record pushes this call, matching the numbering Record uses for
  // failures.
  const int n = Count("Write");
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  std::vector<uint8_t> data(bytes, bytes + ToWrite);
  const FT_STATUS status = Record("Write", Handle, {ToWrite}, data);
  if (status != FT_OK) return status;
  const auto shortWrite = fShortWrites.find(n);
  // A short write only changes the reported count; the full data is still recorded and passed to
  // OnWrite.
  Written = shortWrite == fShortWrites.end() ? ToWrite : shortWrite->second;
  if (OnWrite) OnWrite(data);
  return FT_OK;
}

// These setters only record their arguments and return whatever failure is scripted for them.
FT_STATUS TScriptedD2xx::SetUSBParameters(FT_HANDLE Handle, uint32_t InSize, uint32_t OutSize) {
  return Record("SetUSBParameters", Handle, {InSize, OutSize});
}

FT_STATUS TScriptedD2xx::SetChars(FT_HANDLE Handle, uint8_t EventChar, uint8_t EventEnabled,
                                  uint8_t ErrorChar, uint8_t ErrorEnabled) {
  return Record("SetChars", Handle, {EventChar, EventEnabled, ErrorChar, ErrorEnabled});
}

FT_STATUS TScriptedD2xx::SetTimeouts(FT_HANDLE Handle, uint32_t ReadMs, uint32_t WriteMs) {
  return Record("SetTimeouts", Handle, {ReadMs, WriteMs});
}

FT_STATUS TScriptedD2xx::SetLatencyTimer(FT_HANDLE Handle, uint8_t Ms) {
  return Record("SetLatencyTimer", Handle, {Ms});
}

FT_STATUS TScriptedD2xx::SetFlowControl(FT_HANDLE Handle, uint16_t Flow, uint8_t Xon,
                                        uint8_t Xoff) {
  return Record("SetFlowControl", Handle, {Flow, Xon, Xoff});
}

FT_STATUS TScriptedD2xx::SetBitMode(FT_HANDLE Handle, uint8_t Mask, uint8_t Mode) {
  return Record("SetBitMode", Handle, {Mask, Mode});
}
