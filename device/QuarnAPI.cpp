#include "device/QuarnAPI.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Endian.h"

const char* const FT_STATUS_STR[FT_STATUS_COUNT] = {
    "OK",
    "INVALID_HANDLE",
    "DEVICE_NOT_FOUND",
    "DEVICE_NOT_OPENED",
    "IO_ERROR",
    "INSUFFICIENT_RESOURCES",
    "INVALID_PARAMETER",
    "INVALID_BAUD_RATE",
    "DEVICE_NOT_OPENED_FOR_ERASE",
    "DEVICE_NOT_OPENED_FOR_WRITE",
    "FAILED_TO_WRITE_DEVICE",
    "EEPROM_READ_FAILED",
    "EEPROM_WRITE_FAILED",
    "EEPROM_ERASE_FAILED",
    "EEPROM_NOT_PRESENT",
    "EEPROM_NOT_PROGRAMMED",
    "INVALID_ARGS",
    "NOT_SUPPORTED",
    "OTHER_ERROR",
    "DEVICE_LIST_NOT_READY",
};

std::string FT_StatusText(FT_STATUS Status) {
  if (Status < FT_STATUS_COUNT) return FT_STATUS_STR[Status];
  return "UNKNOWN_STATUS_" + std::to_string(Status);
}

namespace {

// The device-list entry of the open channel; a nil ftHandle means no device is open.
FT_DEVICE_LIST_INFO_NODE CurrDevInfo{};
// The MPSSE clock divisor: 60 MHz / ((1 + 0) * 2) = 30 MHz.
constexpr uint32_t g_dwClockDivisor = 0;
// The pause between bit mode MPSSE and the synchronisation (ms).
constexpr uint32_t ModeSettleMs = 50;

FT_HANDLE OpenHandle() {
  return CurrDevInfo.ftHandle;
}

// Takes Count waiting bytes in pieces, so that a queue of any length is emptied without
// overrunning a buffer, and tells whether the engine's answer 0xFA 0xAB to the bogus opcode was
// among them.
FT_STATUS TakeWaitingBytes(FT_HANDLE g_ftHandle, uint32_t Count, bool& EchoSeen) {
  uint8_t piece[4096];
  bool afterBadCommand = false;
  EchoSeen = false;
  while (Count > 0) {
    const uint32_t wanted = std::min<uint32_t>(Count, sizeof piece);
    uint32_t read = 0;
    const FT_STATUS status = FT_Read(g_ftHandle, piece, wanted, &read);
    if (status != FT_OK) return status;
    for (uint32_t i = 0; i < read; ++i) {
      if (afterBadCommand && piece[i] == bogus_opcode) EchoSeen = true;
      afterBadCommand = piece[i] == Bad_Command;
    }
    if (read < wanted) break;
    Count -= read;
  }
  return FT_OK;
}

// Nothing may be waiting at this point of the synchronisation; stray bytes reset the bit mode.
FT_STATUS ExpectEmptyQueue(FT_HANDLE g_ftHandle) {
  uint32_t waiting = 0;
  const FT_STATUS status = FT_GetQueueStatus(g_ftHandle, &waiting);
  if (status != FT_OK) return status;
  if (waiting == 0) return FT_OK;
  FT_SetBitMode(g_ftHandle, 0, FT_BITMODE_RESET);
  return FT_OTHER_ERROR;
}

// Loopback on, a bogus opcode that the engine must echo after 0xFA, loopback off. The echo wait
// is bounded, so an engine that never answers fails the open instead of hanging it.
FT_STATUS SynchroniseMpsse(FT_HANDLE g_ftHandle) {
  FT_STATUS status = WriteToBridge(g_ftHandle, &Enable_Loopback, 1);
  if (status != FT_OK) return status;
  status = ExpectEmptyQueue(g_ftHandle);
  if (status != FT_OK) return status;
  status = WriteToBridge(g_ftHandle, &bogus_opcode, 1);
  if (status != FT_OK) return status;
  uint32_t waiting = 0;
  const uint32_t start = timeGetTime();
  for (;;) {
    status = FT_GetQueueStatus(g_ftHandle, &waiting);
    if (status != FT_OK) return status;
    if (waiting > 0) break;
    if (timeGetTime() - start >= EchoTimeoutMs) return FT_OTHER_ERROR;
    Sleep(1);
  }
  bool echoSeen = false;
  status = TakeWaitingBytes(g_ftHandle, waiting, echoSeen);
  if (status != FT_OK) return status;
  if (!echoSeen) return FT_OTHER_ERROR;
  status = WriteToBridge(g_ftHandle, &Disable_Loopback, 1);
  if (status != FT_OK) return status;
  return ExpectEmptyQueue(g_ftHandle);
}

FT_STATUS DevInitialize(FT_HANDLE g_ftHandle) {
  FT_STATUS status = FT_ResetDevice(g_ftHandle);
  if (status != FT_OK) return status;
  // Whatever an earlier session left in the receive queue goes; failures here do not matter.
  uint32_t waiting = 0;
  if (FT_GetQueueStatus(g_ftHandle, &waiting) == FT_OK && waiting > 0) {
    bool echoSeen = false;
    TakeWaitingBytes(g_ftHandle, waiting, echoSeen);
  }
  if ((status = FT_SetUSBParameters(g_ftHandle, USB_request_transfer_sizes_In,
                                    USB_request_transfer_sizes_Out)) != FT_OK)
    return status;
  if ((status = FT_SetChars(g_ftHandle, 0, 0, 0, 0)) != FT_OK) return status;
  if ((status = FT_SetTimeouts(g_ftHandle, Read_Timeout, Write_Timeout)) != FT_OK) return status;
  if ((status = FT_SetLatencyTimer(g_ftHandle, Latency_Time)) != FT_OK) return status;
  if ((status = FT_SetFlowControl(g_ftHandle, FT_FLOW_RTS_CTS, 0, 0)) != FT_OK) return status;
  if ((status = FT_SetBitMode(g_ftHandle, 0, FT_BITMODE_RESET)) != FT_OK) return status;
  if ((status = FT_SetBitMode(g_ftHandle, 0, FT_BITMODE_MPSSE)) != FT_OK) return status;
  Sleep(ModeSettleMs);
  status = SynchroniseMpsse(g_ftHandle);
  if (status != FT_OK) return status;
  return Quarn_MPSSE_Setup();
}

bool DescriptionMatches(const FT_DEVICE_LIST_INFO_NODE& Entry) {
  const std::string_view description(Entry.Description,
                                     strnlen(Entry.Description, sizeof Entry.Description));
  return description.starts_with(DeviceNameHeader);
}

bool IsAccessHandshakeArea(TTargetData Area) {
  return IsLogo(Area) || Area == tdUserData;
}

// What a cycle of a device-level loop did.
enum class TCycle { Failed, Finished, Continue };

// The frame of the erase, write and read loops: each cycle sends a write enable or disable,
// reads the status, and then works when IsReady says the flash allows it, else pauses. Work
// resets the give-up counter by returning Continue; the loop gives up after TimeoutLimit cycles
// in a row without work that together took at least ReadyWaitMinMs.
template <class TReady, class TWork>
bool RunDeviceLoop(bool WriteEnable, TReady IsReady, TWork Work) {
  uint32_t idleSince = timeGetTime();
  for (int counter = 0;;) {
    if (!Quarn_WriteEnable(WriteEnable)) return false;
    uint8_t status = 0;
    if (EEPROM_SPI_ReadStatus(OpenHandle(), status) != FT_OK) return false;
    if (IsReady(status)) {
      const TCycle cycle = Work();
      if (cycle != TCycle::Continue) return cycle == TCycle::Finished;
      counter = 0;
      idleSince = timeGetTime();
    } else {
      Sleep(SleepTime);
    }
    if (++counter >= TimeoutLimit && timeGetTime() - idleSince >= ReadyWaitMinMs) return false;
  }
}

// Moves Size bytes from Addr on in consecutive pieces of at most PieceSize, one piece in each
// cycle in which the flash is ready; a Size of 0 still moves one empty piece.
template <class TReady, class TMove>
bool MoveInPieces(bool WriteEnable, TReady IsReady, uint32_t PieceSize, uint64_t Addr, int32_t Size,
                  TMove Move) {
  int32_t done = 0;
  return RunDeviceLoop(WriteEnable, IsReady, [&] {
    const uint32_t piece = std::min<uint32_t>(Size - done, PieceSize);
    if (Move(Addr + done, done, piece) != FT_OK) return TCycle::Failed;
    done += piece;
    return done >= Size ? TCycle::Finished : TCycle::Continue;
  });
}

bool ReadyToProgram(uint8_t Status) {
  return (Status & (EEPROM_SPI_Status_FLAG_nRDY | EEPROM_SPI_Status_FLAG_WEN)) ==
         EEPROM_SPI_Status_FLAG_WEN;
}

bool ReadyToRead(uint8_t Status) {
  return Status == 0;
}

bool ReadLogoSize(uint32_t Addr, TSmallPoint& Size) {
  uint8_t bytes[4];
  if (!Quarn_DownloadData(Addr, bytes, sizeof bytes)) return false;
  Size = GetLESmallPoint(bytes);
  return true;
}

}  // namespace

bool Quarn_Open(std::string& Err) {
  bool result = false;
  Err.clear();
  Quarn_Close();
  uint32_t count = 0;
  std::vector<FT_DEVICE_LIST_INFO_NODE> list;
  FT_STATUS status = FT_CreateDeviceInfoList(&count);
  if (status == FT_OK) {
    list.resize(std::max<uint32_t>(count, 1));
    status = FT_GetDeviceInfoList(list.data(), &count);
  }
  if (status == FT_OK && count < DeviceCounitMin) {
    Err = "Device is not found.";
  } else if (status == FT_OK) {
    count = std::min<uint32_t>(count, list.size());
    for (uint32_t i = 0; i < count; ++i) {
      if (!DescriptionMatches(list[i]) || (list[i].Flags & FT_FLAGS_OPENED)) continue;
      FT_HANDLE handle = nullptr;
      status = FT_Open(static_cast<int32_t>(i), &handle);
      if (status != FT_OK || !handle) continue;
      CurrDevInfo = list[i];
      CurrDevInfo.ftHandle = handle;
      status = DevInitialize(handle);
      if (status != FT_OK)
        Quarn_Close();
      else
        result = true;
      break;
    }
  }
  if (status != FT_OK) Err = FT_StatusText(status);
  return result;
}

bool Quarn_Close() {
  bool result = true;
  if (OpenHandle()) {
    Quarn_SetBitMode(0, FT_BITMODE_RESET);
    result = FT_Close(OpenHandle()) == FT_OK;
  }
  CurrDevInfo = {};
  return result;
}

FT_STATUS Quarn_MPSSE_Setup() {
  const uint8_t commands[4][3] = {
      {0x8A, 0x97, 0x8D},
      {0x86, static_cast<uint8_t>(g_dwClockDivisor), static_cast<uint8_t>(g_dwClockDivisor >> 8)},
      {0x80, gt_DBusData[Target], gt_DBusDir[Target]},
      {0x82, gt_CBusData[Target], gt_CBusDir[Target]},
  };
  for (const auto& command : commands) {
    const FT_STATUS status = WriteToBridge(OpenHandle(), command, sizeof command);
    if (status != FT_OK) return status;
  }
  return FT_OK;
}

bool Quarn_SetBitMode(uint8_t ucMask, uint8_t ucEnable) {
  return FT_SetBitMode(OpenHandle(), ucMask, ucEnable) == FT_OK;
}

bool Quarn_EnterExitToMemory(bool Value) {
  if (!OpenHandle()) return false;
  if (Value && !Quarn_SetBitMode(0, FT_BITMODE_MPSSE)) return false;
  if (IsAccessHandshakeArea(Target) && !SetExclusiveAccessToFlashMemory(OpenHandle(), Value))
    return false;
  if (!Value && !Quarn_SetBitMode(0, FT_BITMODE_RESET)) return false;
  return true;
}

bool Quarn_WriteEnable(bool Value) {
  if (!OpenHandle()) return false;
  const FT_STATUS status =
      Value ? EEPROM_SPI_WriteEnable(OpenHandle()) : EEPROM_SPI_WriteDisable(OpenHandle());
  return status == FT_OK;
}

bool Quarn_EraseSector(uint64_t SectorAddr) {
  return RunDeviceLoop(true, ReadyToProgram, [&] {
    return EEPROM_SPI_EraseSector(OpenHandle(), SectorAddr) == FT_OK ? TCycle::Finished
                                                                     : TCycle::Failed;
  });
}

bool Quarn_UploadData(uint64_t Addr, const void* PBuffer, int32_t Size) {
  if (!PBuffer || Size < 0) return false;
  const uint8_t* source = static_cast<const uint8_t*>(PBuffer);
  return MoveInPieces(true, ReadyToProgram, EEPROM_WritePageSize, Addr, Size,
                      [&](uint64_t At, int32_t Offset, uint32_t Piece) {
                        return EEPROM_SPI_Write(OpenHandle(), At, source + Offset, Piece);
                      });
}

bool Quarn_DownloadData(uint64_t Addr, void* PBuffer, int32_t Size) {
  if (!PBuffer || Size < 0) return false;
  uint8_t* dest = static_cast<uint8_t*>(PBuffer);
  return MoveInPieces(false, ReadyToRead, EEPROM_ReadPageSize, Addr, Size,
                      [&](uint64_t At, int32_t Offset, uint32_t Piece) {
                        return EEPROM_SPI_Read(OpenHandle(), At, dest + Offset, Piece);
                      });
}

bool Quarn_GetVersion(TQuarnVersionInfo& Version, bool CheckValid) {
  const bool read = Quarn_DownloadData(FLASH_VERSION_ADDR, &Version, sizeof Version);
  if (!CheckValid) return read;
  return read && Version.IsValid();
}

bool Quarn_GetLogo1Size(TSmallPoint& Size) {
  return ReadLogoSize(FLASH_LOGO1_ADDR, Size);
}

bool Quarn_GetLogo2Size(TSmallPoint& Size) {
  return ReadLogoSize(FLASH_LOGO2_ADDR, Size);
}
