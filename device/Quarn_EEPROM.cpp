#include "device/Quarn_EEPROM.h"

#include <cstdio>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Endian.h"

TTargetData Target = tdLogo1;
const char* const TargetName[TargetCount] = {"Logo1",     "Logo2",    "Firmware1",
                                             "Firmware2", "UserData", "Version"};

const TFlashArea FlashAreas[TargetCount] = {
    {FLASH_LOGO1_ADDR, FLASH_LOGO_RECORD_SIZE_MAX}, {FLASH_LOGO2_ADDR, FLASH_LOGO_RECORD_SIZE_MAX},
    {FLASH_FIRMWARE1_ADDR, FLASH_FIRMWARE1_SIZE},   {FLASH_FIRMWARE2_ADDR, FLASH_FIRMWARE2_SIZE},
    {FLASH_USER_DATA_ADDR, FLASH_USER_DATA_SIZE},   {FLASH_VERSION_ADDR, sizeof(TQuarnVersionInfo)},
};

//                                  Logo1 Logo2 FW1   FW2   User  Version
uint8_t gt_DBusData[TargetCount] = {0x08, 0x08, 0x08, 0x18, 0x08, 0x08};
uint8_t gt_DBusDir[TargetCount] = {0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB};
uint8_t gt_CBusData[TargetCount] = {0x00, 0x00, 0x02, 0x02, 0x00, 0x02};
uint8_t gt_CBusDir[TargetCount] = {0x10, 0x10, 0x46, 0x46, 0x10, 0x46};

namespace {

// The command and reply of a read. The reply lands from the first byte on, so the data follow
// the 4 bytes that answered the header.
struct TReadBuffer {
  uint8_t Header[ReadBufferHeaderSize];
  uint8_t Addr[ReadBufferAddrSize];
  uint8_t Filler[ReadBufferDataSizeMax];
};
static_assert(sizeof(TReadBuffer) == 7 + ReadBufferDataSizeMax);

// The command of a page program or a sector erase.
struct TWriteBuffer {
  uint8_t Header[WriteBufferHeaderSize];
  uint8_t Addr[WriteBufferAddrSize];
  uint8_t Data[EEPROM_WritePageSize];
};

TReadBuffer ReadBuffer;
TWriteBuffer WriteBuffer;

constexpr uint8_t MPSSE_SET_LOW = 0x80;
constexpr uint8_t MPSSE_SET_HIGH = 0x82;
constexpr uint8_t MPSSE_GET_HIGH = 0x83;
constexpr uint8_t MPSSE_SEND_IMMEDIATE = 0x87;
constexpr uint8_t MPSSE_CLOCK_OUT = 0x11;
constexpr uint8_t MPSSE_CLOCK_INOUT = 0x35;

constexpr uint8_t CS_BIT = 0x08;
constexpr uint8_t REQUEST_BIT = 0x10;
constexpr uint8_t GRANT_BIT = 0x20;

constexpr uint32_t ReplyPollMs = 2;
constexpr uint32_t GrantPauseMs = 500;

void PutAddr(uint8_t* Dest, uint64_t Addr) {
  Dest[0] = static_cast<uint8_t>(Addr >> 16);
  Dest[1] = static_cast<uint8_t>(Addr >> 8);
  Dest[2] = static_cast<uint8_t>(Addr);
}

// Sets or clears one line in Target's entry of a level table, then sends the byte's levels and
// directions with Command.
FT_STATUS DriveLine(FT_HANDLE g_ftHandle, uint8_t Command, uint8_t* Levels,
                    const uint8_t* Directions, uint8_t Bit, bool High) {
  if (High)
    Levels[Target] |= Bit;
  else
    Levels[Target] &= static_cast<uint8_t>(~Bit);
  const uint8_t bytes[3] = {Command, Levels[Target], Directions[Target]};
  return WriteToBridge(g_ftHandle, bytes, sizeof bytes);
}

FT_STATUS CS_Setup(FT_HANDLE g_ftHandle, bool b_LH) {
  return DriveLine(g_ftHandle, MPSSE_SET_LOW, gt_DBusData, gt_DBusDir, CS_BIT, b_LH);
}

FT_STATUS Set_Usb_Gpio_6(FT_HANDLE g_ftHandle, bool b_LH) {
  return DriveLine(g_ftHandle, MPSSE_SET_HIGH, gt_CBusData, gt_CBusDir, REQUEST_BIT, b_LH);
}

FT_STATUS Get_Usb_Gpio_7(FT_HANDLE g_ftHandle, int32_t& s4p_Data) {
  s4p_Data = 0;
  TInOutBuffer8 buffer = {MPSSE_GET_HIGH, MPSSE_SEND_IMMEDIATE};
  FT_STATUS status = WriteToBridge(g_ftHandle, buffer, 2);
  if (status != FT_OK) return status;
  // A read that delivers nothing leaves 0x83 in place, which reads as not granted.
  uint32_t read = 0;
  status = FT_Read(g_ftHandle, buffer, 1, &read);
  if (status != FT_OK) return status;
  s4p_Data = (buffer[0] & GRANT_BIT) ? 1 : 0;
  return FT_OK;
}

// Chip select low, the command bytes, chip select high: three writes; the first that fails ends
// the command.
FT_STATUS SendFlashCommand(FT_HANDLE g_ftHandle, const void* Bytes, uint32_t Count) {
  FT_STATUS status = CS_Setup(g_ftHandle, false);
  if (status != FT_OK) return status;
  status = WriteToBridge(g_ftHandle, Bytes, Count);
  if (status != FT_OK) return status;
  return CS_Setup(g_ftHandle, true);
}

// Polls the receive queue every 2 ms until it holds exactly Expected bytes, then takes them
// with one read. A reply that falls short of Expected copies nothing.
FT_STATUS ReceiveReply(FT_HANDLE g_ftHandle, uint8_t* Reply, uint32_t Expected) {
  uint32_t waiting = 0;
  uint32_t polls = 0;
  FT_STATUS status = FT_OK;
  while (waiting != Expected) {
    status = FT_GetQueueStatus(g_ftHandle, &waiting);
    ++polls;
    Sleep(ReplyPollMs);
    if (status != FT_OK || polls >= TIME_OUT_COUNT) break;
  }
  if (polls >= TIME_OUT_COUNT) return FT_IO_ERROR;
  if (status != FT_OK) return status;
  uint32_t read = 0;
  status = FT_Read(g_ftHandle, Reply, Expected, &read);
  if (status != FT_OK) return status;
  return read == Expected ? FT_OK : FT_IO_ERROR;
}

FT_STATUS SendShortCommand(FT_HANDLE g_ftHandle, uint8_t Instruction) {
  const TInOutBuffer8 bytes = {MPSSE_CLOCK_OUT, 0x00, 0x00, Instruction};
  return SendFlashCommand(g_ftHandle, bytes, 4);
}

// The clock command with its count, least significant byte first (the engine clocks one byte
// more than the count: the instruction, the address and the data), then the flash instruction
// and its 24-bit address.
template <class TBuffer>
void BuildCommand(TBuffer& Buffer, uint8_t ClockCommand, uint8_t Instruction, uint64_t Addr,
                  uint32_t DataLength) {
  const uint32_t count = DataLength + 3;
  Buffer.Header[0] = ClockCommand;
  PutLE16(Buffer.Header + 1, static_cast<uint16_t>(count));
  Buffer.Header[3] = Instruction;
  PutAddr(Buffer.Addr, Addr);
}

// Bytes 0 to 6 of a version record added up, unreduced.
int32_t SumBeforeChecksum(const TQuarnVersionInfo& Info) {
  int32_t sum = Info.DeviceID;
  for (uint8_t b : Info.FW1Ver)
    sum += b;
  for (uint8_t b : Info.FW2Ver)
    sum += b;
  return sum;
}

}  // namespace

void TQuarnVersionInfo::Clear() {
  std::memset(this, 0, sizeof *this);
}

void TQuarnVersionInfo::ChecksumUpdate() {
  Checksum = static_cast<uint8_t>(SumBeforeChecksum(*this));
}

bool TQuarnVersionInfo::IsValid() const {
  const int32_t sum = SumBeforeChecksum(*this);
  return sum > 0 && sum == Checksum;
}

std::string TQuarnVersionInfo::VerToStr() const {
  if (!IsValid()) return "Unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%uv%u%u, %uv%u%u", unsigned{FW1Ver[0]}, unsigned{FW1Ver[1]},
                unsigned{FW1Ver[2]}, unsigned{FW2Ver[0]}, unsigned{FW2Ver[1]}, unsigned{FW2Ver[2]});
  return text;
}

FT_STATUS WriteToBridge(FT_HANDLE g_ftHandle, const void* Bytes, uint32_t Count) {
  uint32_t written = 0;
  const FT_STATUS status = FT_Write(g_ftHandle, Bytes, Count, &written);
  if (status != FT_OK) return status;
  return written == Count ? FT_OK : FT_IO_ERROR;
}

bool SetExclusiveAccessToFlashMemory(FT_HANDLE g_ftHandle, bool Value) {
  const FT_STATUS enabled = EEPROM_SPI_WriteEnable(g_ftHandle);
  // A release raises the line whatever became of the write enable: the device gets its flash back
  // if the line can reach it at all.
  if (!Value) return Set_Usb_Gpio_6(g_ftHandle, true) == FT_OK;
  // A write enable that did not go out whole leaves the engine inside an unfinished command: the
  // request would be taken as its data, and a byte of the garbled replies as the grant.
  if (enabled != FT_OK) return false;
  if (Set_Usb_Gpio_6(g_ftHandle, false) != FT_OK) return false;
  for (int count = 0;;) {
    int32_t granted = 0;
    if (Get_Usb_Gpio_7(g_ftHandle, granted) != FT_OK) return false;
    if (granted == 1) return true;
    if (++count >= TimeCountLimit) return false;
    Sleep(GrantPauseMs);
  }
}

FT_STATUS EEPROM_SPI_ReadStatus(FT_HANDLE g_ftHandle, uint8_t& Value) {
  const TInOutBuffer8 command = {MPSSE_CLOCK_INOUT, 0x01, 0x00, EEPROM_SPI_INST_RDSR, 0x00};
  FT_STATUS status = SendFlashCommand(g_ftHandle, command, 5);
  if (status != FT_OK) return status;
  TInOutBuffer8 reply = {};
  status = ReceiveReply(g_ftHandle, reply, 2);
  if (status != FT_OK) return status;
  Value = reply[1];
  return FT_OK;
}

FT_STATUS EEPROM_SPI_WriteEnable(FT_HANDLE g_ftHandle) {
  return SendShortCommand(g_ftHandle, EEPROM_SPI_INST_WREN);
}

FT_STATUS EEPROM_SPI_WriteDisable(FT_HANDLE g_ftHandle) {
  return SendShortCommand(g_ftHandle, EEPROM_SPI_INST_WRDI);
}

FT_STATUS EEPROM_SPI_Read(FT_HANDLE g_ftHandle, uint64_t Addr, void* pData, uint32_t u4_Length) {
  if (!pData) return FT_OTHER_ERROR;
  if (u4_Length > ReadBufferDataSizeMax) return FT_INVALID_PARAMETER;
  BuildCommand(ReadBuffer, MPSSE_CLOCK_INOUT, EEPROM_SPI_INST_READ, Addr, u4_Length);
  // The filler bytes only clock the data out; the flash ignores what they hold.
  FT_STATUS status = SendFlashCommand(g_ftHandle, &ReadBuffer, u4_Length + 7);
  if (status != FT_OK) return status;
  uint8_t* reply = reinterpret_cast<uint8_t*>(&ReadBuffer);
  status = ReceiveReply(g_ftHandle, reply, u4_Length + 4);
  if (status != FT_OK) return status;
  if (u4_Length > 0) std::memcpy(pData, reply + 4, u4_Length);
  return FT_OK;
}

FT_STATUS EEPROM_SPI_Write(FT_HANDLE g_ftHandle, uint64_t Addr, const void* pData,
                           uint32_t u4_Length) {
  if (!pData) return FT_OTHER_ERROR;
  if (u4_Length > EEPROM_WritePageSize) return FT_INVALID_PARAMETER;
  BuildCommand(WriteBuffer, MPSSE_CLOCK_OUT, EEPROM_SPI_INST_WRITE, Addr, u4_Length);
  if (u4_Length > 0) std::memcpy(WriteBuffer.Data, pData, u4_Length);
  return SendFlashCommand(g_ftHandle, &WriteBuffer, u4_Length + 7);
}

FT_STATUS EEPROM_SPI_EraseSector(FT_HANDLE g_ftHandle, uint64_t SectorAddr) {
  BuildCommand(WriteBuffer, MPSSE_CLOCK_OUT, EEPROM_SPI_INST_ERASE_SECTOR, SectorAddr, 0);
  return SendFlashCommand(g_ftHandle, &WriteBuffer, 7);
}
