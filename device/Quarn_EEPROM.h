// The device's flash map and version record, the bridge's pin configuration per area, the access
// handshake and the SPI flash commands, each framed as MPSSE bytes.
#pragma once

#include <cstdint>
#include <string>

#include "device/QuarnAPI_DLLHeader.h"

// The flash areas. The ordinals are the tags of the upload and backup buttons and index the pin
// tables.
enum TTargetData : int32_t {
  tdLogo1 = 0,
  tdLogo2 = 1,
  tdFirmware1 = 2,
  tdFirmware2 = 3,
  tdUserData = 4,
  tdVersion = 5,
};
constexpr int TargetCount = 6;

// Which areas hold a logo, and which a firmware image.
constexpr bool IsLogo(TTargetData Area) {
  return Area == tdLogo1 || Area == tdLogo2;
}
constexpr bool IsFirmware(TTargetData Area) {
  return Area == tdFirmware1 || Area == tdFirmware2;
}

// The area of every device operation; set by the tool before each transfer.
extern TTargetData Target;
extern const char* const TargetName[TargetCount];

// The flash map (24-bit addresses). Both firmware images start at 0; the firmware select line
// tells them apart.
constexpr uint32_t FLASH_FIRMWARE1_ADDR = 0;
constexpr uint32_t FLASH_FIRMWARE2_ADDR = 0;
constexpr uint32_t FLASH_LOGO1_ADDR = 0x700000;
constexpr uint32_t FLASH_LOGO2_ADDR = 0x900000;
constexpr uint32_t FLASH_VERSION_ADDR = 0xB00000;
constexpr uint32_t FLASH_USER_DATA_ADDR = 0xF00000;
constexpr uint32_t FLASH_FIRMWARE1_SIZE = 0x160000;
constexpr uint32_t FLASH_FIRMWARE2_SIZE = 0x100000;
constexpr uint32_t FLASH_USER_DATA_SIZE = 1024;
constexpr uint32_t FLASH_LOGO_PIXEL_SIZE = 4;
// The largest logo record: its 4-byte size, then 512 x 512 pixels.
constexpr uint32_t FLASH_LOGO_RECORD_SIZE_MAX = 4 + 512 * 512 * FLASH_LOGO_PIXEL_SIZE;

// Where each area starts and how many bytes it has room for: what a backup of the firmware and
// user-data areas reads, and the most that an upload may write before it runs into what follows.
struct TFlashArea {
  uint32_t Start;
  uint32_t Room;
};
// By area, in the order of TTargetData.
extern const TFlashArea FlashAreas[TargetCount];

// The flash geometry.
constexpr uint32_t EEPROM_ReadPageSize = 32768;
constexpr uint32_t EEPROM_WritePageSize = 256;
constexpr uint32_t EEPROM_EraseSectorSize = 65536;

constexpr int QuarnVersionDataSize = 3;
using TQuarnVersionData = uint8_t[QuarnVersionDataSize];

// The 8-byte version record at FLASH_VERSION_ADDR, byte for byte.
struct TQuarnVersionInfo {
  uint8_t DeviceID;
  TQuarnVersionData FW1Ver;
  TQuarnVersionData FW2Ver;
  uint8_t Checksum;

  void Clear();
  // Checksum := the sum of bytes 0 to 6 modulo 256.
  void ChecksumUpdate();
  // Bytes 0 to 6 add up, unreduced, to more than 0 and to Checksum. The device relies on this
  // rule, which only records whose bytes add up to at most 255 pass.
  bool IsValid() const;
  // "5v14, 6v07" for a valid record, else "Unknown".
  std::string VerToStr() const;
};
static_assert(sizeof(TQuarnVersionInfo) == 8);

// The pin configuration per area: levels and directions of the MPSSE low byte (D bus) and high
// byte (C bus). They change at run time: chip select and the request line are kept here.
extern uint8_t gt_DBusData[TargetCount];
extern uint8_t gt_DBusDir[TargetCount];
extern uint8_t gt_CBusData[TargetCount];
extern uint8_t gt_CBusDir[TargetCount];

// Short command and reply buffers.
constexpr int QuarnInOutBufferSize = 8;
using TInOutBuffer8 = uint8_t[QuarnInOutBufferSize];

constexpr uint32_t ReadBufferHeaderSize = 4;
constexpr uint32_t ReadBufferAddrSize = 3;
constexpr uint32_t ReadBufferDataSizeMax = 32768;
constexpr uint32_t WriteBufferHeaderSize = 4;
constexpr uint32_t WriteBufferAddrSize = 3;

// Flash instructions.
constexpr uint8_t EEPROM_SPI_INST_WREN = 0x06;
constexpr uint8_t EEPROM_SPI_INST_WRDI = 0x04;
constexpr uint8_t EEPROM_SPI_INST_RDSR = 0x05;
constexpr uint8_t EEPROM_SPI_INST_READ = 0x03;
constexpr uint8_t EEPROM_SPI_INST_WRITE = 0x02;
constexpr uint8_t EEPROM_SPI_INST_ERASE_SECTOR = 0xD8;
constexpr uint8_t EEPROM_SPI_INST_RD_SILICON_ID = 0xAB;
constexpr uint8_t EEPROM_SPI_INST_RD_DEVICE_ID = 0x9F;
constexpr uint8_t EEPROM_SPI_INST_WRSR = 0x01;
constexpr uint8_t EEPROM_SPI_INST_ERASE_ALL = 0xC7;

// Bits of the flash's status register.
constexpr uint8_t EEPROM_SPI_Status_FLAG_nRDY = 0x01;
constexpr uint8_t EEPROM_SPI_Status_FLAG_WEN = 0x02;
constexpr uint8_t EEPROM_SPI_Status_FLAG_BP = 0x1C;
constexpr uint8_t EEPROM_SPI_Status_FLAG_reserved = 0x60;
constexpr uint8_t EEPROM_SPI_Status_FLAG_SRWD = 0x80;

// Grant reads of the access handshake before it gives up.
constexpr int TimeCountLimit = 100;

// One FT_Write of Count bytes; a write that takes fewer bytes fails with FT_IO_ERROR.
FT_STATUS WriteToBridge(FT_HANDLE g_ftHandle, const void* Bytes, uint32_t Count);

// Value True acquires the flash from the device (request line low, then up to 100 grant reads
// 500 ms apart), False releases it. Both begin with a write enable; acquiring stops with False
// when that fails, before the request line is touched.
bool SetExclusiveAccessToFlashMemory(FT_HANDLE g_ftHandle, bool Value);

FT_STATUS EEPROM_SPI_ReadStatus(FT_HANDLE g_ftHandle, uint8_t& Value);
FT_STATUS EEPROM_SPI_WriteEnable(FT_HANDLE g_ftHandle);
FT_STATUS EEPROM_SPI_WriteDisable(FT_HANDLE g_ftHandle);
// Reads u4_Length (0 to 32,768) bytes from Addr into pData; a longer read is refused.
FT_STATUS EEPROM_SPI_Read(FT_HANDLE g_ftHandle, uint64_t Addr, void* pData, uint32_t u4_Length);
// Programs u4_Length (0 to 256) bytes from pData at Addr; a longer write is refused.
FT_STATUS EEPROM_SPI_Write(FT_HANDLE g_ftHandle, uint64_t Addr, const void* pData,
                           uint32_t u4_Length);
// Erases the 64 KB sector that holds SectorAddr.
FT_STATUS EEPROM_SPI_EraseSector(FT_HANDLE g_ftHandle, uint64_t SectorAddr);
