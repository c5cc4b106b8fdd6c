/*
 * Pure helpers for the libftdi1 back end. They map product ids to channel counts and chip types,
 * and build channel descriptions and serials cut to the D2XX field sizes. They also translate
 * libusb and libftdi1 results into D2XX statuses, strip modem-status bytes from bulk-in data, and
 * build sysfs names for devices and interfaces.
 */
#include "device/FtdiMapping.h"

#include <libusb.h>

#include <algorithm>

namespace {
constexpr uint16_t kFt2232h = 0x6010;
constexpr uint16_t kFt4232h = 0x6011;
constexpr uint16_t kFt232h = 0x6014;
// Bytes that open every bulk-in packet before its data.
constexpr size_t kModemStatusBytes = 2;
// Room for text in Description and SerialNumber, with the terminating zero.
constexpr size_t kDescriptionRoom = 63;
constexpr size_t kSerialRoom = 15;

// Text cut to leave Room for the channel's letter after Separator; single-channel chips get none.
std::string WithChannel(const std::string& Text, int Channel, int Channels, const char* Separator,
                        size_t Room) {
  const std::string suffix =
      Channels > 1 ? Separator + std::string(1, static_cast<char>('A' + Channel)) : "";
  // The text is cut so that it and the suffix together fit Room. Example: a 15-character serial on
  // channel 1 of 2 keeps 14 characters and gains "B". The min keeps the cut from wrapping when the
  // suffix is longer than Room.
  return Text.substr(0, Room - std::min(Room, suffix.size())) + suffix;
}
}  // namespace

int FtdiChannelCount(uint16_t ProductId) {
  switch (ProductId) {
    case kFt2232h:
      return 2;
    case kFt4232h:
      return 4;
    case kFt232h:
      return 1;
    default:
      return 0;
  }
}

uint32_t FtdiDeviceType(uint16_t ProductId) {
  if (ProductId == kFt4232h) return FT_DEVICE_4232H;
  if (ProductId == kFt232h) return FT_DEVICE_232H;
  // Any other product id counts as a 2232H; callers first filter ids through FtdiChannelCount.
  return FT_DEVICE_2232H;
}

std::string FtdiChannelDescription(const std::string& Product, int Channel, int Channels) {
  return WithChannel(Product, Channel, Channels, " ", kDescriptionRoom);
}

std::string FtdiChannelSerial(const std::string& Serial, int Channel, int Channels) {
  return WithChannel(Serial, Channel, Channels, "", kSerialRoom);
}

FT_STATUS FtStatusFromLibusb(int Error) {
  switch (Error) {
    case LIBUSB_SUCCESS:
      return FT_OK;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return FT_DEVICE_NOT_FOUND;
    case LIBUSB_ERROR_ACCESS:
    case LIBUSB_ERROR_BUSY:
      return FT_DEVICE_NOT_OPENED;
    case LIBUSB_ERROR_NO_MEM:
      return FT_INSUFFICIENT_RESOURCES;
    default:
      return FT_IO_ERROR;
  }
}

FT_STATUS FtStatusFromFtdiOpen(int Result) {
  constexpr int kClaimFailed = -5;
  constexpr int kNoPermission = -8;
  // Any non-negative result is success.
  if (Result >= 0) return FT_OK;
  if (Result == kClaimFailed || Result == kNoPermission) return FT_DEVICE_NOT_OPENED;
  return FT_IO_ERROR;
}

bool FtdiFlowControl(uint16_t Flow, int& Handshake, bool& XonXoff) {
  XonXoff = Flow == FT_FLOW_XON_XOFF;
  // libftdi1's handshake values are the driver's flow-control values.
  Handshake = Flow;
  return Flow == FT_FLOW_NONE || Flow == FT_FLOW_RTS_CTS || Flow == FT_FLOW_DTR_DSR || XonXoff;
}

void FtdiAppendPayload(const uint8_t* Raw, size_t Length, size_t MaxPacket,
                       std::deque<uint8_t>& Fifo) {
  // Guards against packets with no room for data, including a MaxPacket of 0, which would never
  // advance the loop.
  if (MaxPacket <= kModemStatusBytes) return;
  for (size_t start = 0; start < Length; start += MaxPacket) {
    const size_t end = std::min(Length, start + MaxPacket);
    // Example: MaxPacket 512 and Length 1100 give slices of 512, 512 and 76 bytes, which add 510,
    // 510 and 74 data bytes. A slice holding only the status bytes adds nothing.
    if (end - start > kModemStatusBytes)
      Fifo.insert(Fifo.end(), Raw + start + kModemStatusBytes, Raw + end);
  }
}

std::string UsbDeviceSysfsName(uint8_t Bus, const uint8_t* Ports, int PortCount) {
  std::string name = std::to_string(Bus) + "-";
  // Example: bus 1 and ports {4, 2} give "1-4.2"; no ports gives "1-".
  for (int i = 0; i < PortCount; ++i) {
    if (i > 0) name += '.';
    name += std::to_string(Ports[i]);
  }
  return name;
}

std::string UsbInterfaceSysfsName(const std::string& Device, int Configuration, int Interface) {
  // Example: "1-4.2", configuration 1 and interface 0 give "1-4.2:1.0".
  return Device + ":" + std::to_string(Configuration) + "." + std::to_string(Interface);
}

bool HeldByProgram(const std::string& DriverName) {
  // usbfs is the driver name the kernel shows while a user-space program has claimed the
  // interface.
  return DriverName == "usbfs";
}
