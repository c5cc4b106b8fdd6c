// The device operations: finding and opening the Quarn bridge channel, memory mode with the
// flash-access handshake, and the erase, write and read loops with their readiness waits. At most
// one device is open at a time; every operation works on it with the pins of Target.
#pragma once

#include <cstdint>
#include <string>

#include "device/QuarnAPI_DLLHeader.h"
#include "device/Quarn_EEPROM.h"
#include "platform/Types.h"

constexpr int FT_STATUS_COUNT = 20;
extern const char* const FT_STATUS_STR[FT_STATUS_COUNT];
// The status's name from FT_STATUS_STR; a status outside the table gets "UNKNOWN_STATUS_<n>".
std::string FT_StatusText(FT_STATUS Status);

// The channel a Quarn device is reached through.
inline constexpr char DeviceNameHeader[] = "kaQuarn B";
constexpr uint32_t DeviceCounitMin = 2;

constexpr uint32_t USB_request_transfer_sizes_In = 65536;
constexpr uint32_t USB_request_transfer_sizes_Out = 65535;
constexpr uint32_t Read_Timeout = 0;
constexpr uint32_t Write_Timeout = 5000;
constexpr uint8_t Latency_Time = 1;
constexpr uint8_t Enable_Loopback = 0x84;
constexpr uint8_t Disable_Loopback = 0x85;
constexpr uint8_t bogus_opcode = 0xAB;
constexpr uint8_t Bad_Command = 0xFA;
// The pause after a cycle in which the flash was not ready (ms), and the cycles after which a
// loop gives up.
constexpr uint32_t SleepTime = 10;
constexpr int TimeoutLimit = 100;
// A device-level loop also waits at least this long without progress before it gives up: a 64 KB
// sector erase may take up to 2 s at the flash's slowest, and 100 precise 10 ms pauses are less.
constexpr uint32_t ReadyWaitMinMs = 2500;
// How long the synchronisation waits for the engine's echo (ms).
constexpr uint32_t EchoTimeoutMs = 1000;

// Closes any open device, then finds, opens and initialises the first free "kaQuarn B" channel.
// False: no device is open and Err holds the reason ("Device is not found." or a status name;
// empty when no channel matched).
bool Quarn_Open(std::string& Err);
// True when the channel was closed without error or none was open; no device is open afterwards.
bool Quarn_Close();
// The clock set-up and the pin configuration of Target.
FT_STATUS Quarn_MPSSE_Setup();
bool Quarn_SetBitMode(uint8_t ucMask, uint8_t ucEnable);
// Into (True) or out of (False) memory mode; for the logo and user-data areas this acquires or
// releases the flash through the access handshake.
bool Quarn_EnterExitToMemory(bool Value);
// Write enable (True) or write disable (False).
bool Quarn_WriteEnable(bool Value);
// Starts the erase of the 64 KB sector holding SectorAddr.
bool Quarn_EraseSector(uint64_t SectorAddr);
// Programs Size bytes from PBuffer at Addr in 256-byte pieces.
bool Quarn_UploadData(uint64_t Addr, const void* PBuffer, int32_t Size);
// Reads Size bytes from Addr into PBuffer in 32 KB pieces.
bool Quarn_DownloadData(uint64_t Addr, void* PBuffer, int32_t Size);
// Reads the version record; with CheckValid also requires it to be valid.
bool Quarn_GetVersion(TQuarnVersionInfo& Version, bool CheckValid);
// The width and height at the start of a logo area.
bool Quarn_GetLogo1Size(TSmallPoint& Size);
bool Quarn_GetLogo2Size(TSmallPoint& Size);
