// The D2XX interface of the FTDI bridge: result codes, the device-list entry and the 14
// operations the device code calls. The operations run over the back end chosen at start
// (D2xxBackend.h): real chips through libftdi1, or the emulated device.
#pragma once

#include <cstdint>

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;

enum : FT_STATUS {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
  FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
  FT_FAILED_TO_WRITE_DEVICE = 10,
  FT_EEPROM_READ_FAILED = 11,
  FT_EEPROM_WRITE_FAILED = 12,
  FT_EEPROM_ERASE_FAILED = 13,
  FT_EEPROM_NOT_PRESENT = 14,
  FT_EEPROM_NOT_PROGRAMMED = 15,
  FT_INVALID_ARGS = 16,
  FT_NOT_SUPPORTED = 17,
  FT_OTHER_ERROR = 18,
  FT_DEVICE_LIST_NOT_READY = 19,
};

// Polls of a reply wait.
constexpr uint32_t TIME_OUT_COUNT = 1000;
// Flags of a device-list entry: the channel is open already.
constexpr uint32_t FT_FLAGS_OPENED = 1;
// Flow control values.
constexpr uint16_t FT_FLOW_NONE = 0x0000;
constexpr uint16_t FT_FLOW_RTS_CTS = 0x0100;
constexpr uint16_t FT_FLOW_DTR_DSR = 0x0200;
constexpr uint16_t FT_FLOW_XON_XOFF = 0x0400;
// Chip types of a device-list entry.
constexpr uint32_t FT_DEVICE_2232H = 6;
constexpr uint32_t FT_DEVICE_4232H = 7;
constexpr uint32_t FT_DEVICE_232H = 8;
// Bit modes.
constexpr uint8_t FT_BITMODE_RESET = 0x00;
constexpr uint8_t FT_BITMODE_MPSSE = 0x02;

// One channel of the device list, in the driver's published layout.
struct FT_DEVICE_LIST_INFO_NODE {
  uint32_t Flags;
  uint32_t _Type;
  uint32_t ID;
  uint32_t LocId;
  char SerialNumber[16];
  char Description[64];
  FT_HANDLE ftHandle;
};
using PFT_DEVICE_LIST_INFO_NODE = FT_DEVICE_LIST_INFO_NODE*;

FT_STATUS FT_CreateDeviceInfoList(uint32_t* lpdwNumDevs);
FT_STATUS FT_GetDeviceInfoList(PFT_DEVICE_LIST_INFO_NODE pDest, uint32_t* lpdwNumDevs);
FT_STATUS FT_Open(int32_t deviceNumber, FT_HANDLE* pHandle);
FT_STATUS FT_Close(FT_HANDLE ftHandle);
FT_STATUS FT_ResetDevice(FT_HANDLE ftHandle);
FT_STATUS FT_GetQueueStatus(FT_HANDLE ftHandle, uint32_t* dwRxBytes);
FT_STATUS FT_Read(FT_HANDLE ftHandle, void* lpBuffer, uint32_t dwBytesToRead,
                  uint32_t* lpBytesReturned);
FT_STATUS FT_Write(FT_HANDLE ftHandle, const void* lpBuffer, uint32_t dwBytesToWrite,
                   uint32_t* lpBytesWritten);
FT_STATUS FT_SetUSBParameters(FT_HANDLE ftHandle, uint32_t ulInTransferSize,
                              uint32_t ulOutTransferSize);
FT_STATUS FT_SetChars(FT_HANDLE ftHandle, uint8_t EventChar, uint8_t EventCharEnabled,
                      uint8_t ErrorChar, uint8_t ErrorCharEnabled);
FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, uint32_t ReadTimeout, uint32_t WriteTimeout);
FT_STATUS FT_SetLatencyTimer(FT_HANDLE ftHandle, uint8_t ucLatency);
FT_STATUS FT_SetFlowControl(FT_HANDLE ftHandle, uint16_t usFlowControl, uint8_t uXon,
                            uint8_t uXoff);
FT_STATUS FT_SetBitMode(FT_HANDLE ftHandle, uint8_t ucMask, uint8_t ucEnable);
