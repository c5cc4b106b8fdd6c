// The pieces of the libftdi1 back end that need no chip: how FTDI chips become device-list
// entries, how USB results become D2XX statuses, and how bulk-in packets become data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "device/QuarnAPI_DLLHeader.h"

constexpr uint16_t FTDI_VENDOR_ID = 0x0403;

// Channels of the chip with this USB product id (FT2232H 2, FT4232H 4, FT232H 1); 0 for chips
// this layer does not serve.
int FtdiChannelCount(uint16_t ProductId);
// The device-list chip type of the product id.
uint32_t FtdiDeviceType(uint16_t ProductId);

// The description of one channel as the vendor's driver gives it: the product string, followed
// by " A", " B", ... on multi-channel chips; cut to fit the entry. Serial numbers get the
// channel letter without a blank.
std::string FtdiChannelDescription(const std::string& Product, int Channel, int Channels);
std::string FtdiChannelSerial(const std::string& Serial, int Channel, int Channels);

// A libusb error code as a D2XX status: the device gone gives FT_DEVICE_NOT_FOUND, no
// permission or an interface held elsewhere FT_DEVICE_NOT_OPENED, any other error FT_IO_ERROR.
FT_STATUS FtStatusFromLibusb(int Error);

// A failed ftdi_usb_open_dev result as a D2XX status: the interface claimed elsewhere or no
// permission gives FT_DEVICE_NOT_OPENED, anything else FT_IO_ERROR.
FT_STATUS FtStatusFromFtdiOpen(int Result);

// The D2XX flow control as libftdi1's handshake value; XonXoff says that the XON/XOFF call is
// needed instead. False for a value the chip does not know.
bool FtdiFlowControl(uint16_t Flow, int& Handshake, bool& XonXoff);

// A bulk-in transfer carries packets of MaxPacket bytes, each starting with two modem-status
// bytes; the rest of each packet is data, appended to Fifo.
void FtdiAppendPayload(const uint8_t* Raw, size_t Length, size_t MaxPacket,
                       std::deque<uint8_t>& Fifo);

// The sysfs names of a USB device ("1-4.2") and of one of its interfaces ("1-4.2:1.0").
std::string UsbDeviceSysfsName(uint8_t Bus, const uint8_t* Ports, int PortCount);
std::string UsbInterfaceSysfsName(const std::string& Device, int Configuration, int Interface);
// Whether an interface's kernel driver, by name, means that a program has claimed it.
bool HeldByProgram(const std::string& DriverName);
