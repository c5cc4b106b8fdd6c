// The libftdi1 back end's mapping, and what it does without a chip.
#include <gtest/gtest.h>

#include <libusb.h>

#include "device/FtdiBackend.h"
#include "device/FtdiMapping.h"
#include "device/QuarnAPI.h"

namespace {

// A product id that has no channels gets only its count checked; the loop continues before the
// type and the descriptions are looked at.
TEST(FtdiMapping, ChannelsAreNamedAsTheVendorsDriverNamesThem) {
  struct TCase {
    uint16_t ProductId;
    int Channels;
    uint32_t Type;
    std::vector<std::string> Descriptions;
  };
  const TCase cases[] = {
      {0x6010, 2, FT_DEVICE_2232H, {"kaQuarn A", "kaQuarn B"}},
      {0x6011, 4, FT_DEVICE_4232H, {"kaQuarn A", "kaQuarn B", "kaQuarn C", "kaQuarn D"}},
      {0x6014, 1, FT_DEVICE_232H, {"kaQuarn"}},
      {0x6001, 0, FT_DEVICE_2232H, {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FtdiChannelCount(c.ProductId), c.Channels);
    if (c.Channels == 0) continue;
    EXPECT_EQ(FtdiDeviceType(c.ProductId), c.Type);
    for (int i = 0; i < c.Channels; ++i)
      EXPECT_EQ(FtdiChannelDescription("kaQuarn", i, c.Channels), c.Descriptions[i]);
  }
  // Channel 1 of 2 appends the letter B to the serial, while a lone channel keeps the serial as it
  // is.
  EXPECT_EQ(FtdiChannelSerial("FT5X7ZQ", 1, 2), "FT5X7ZQB");
  EXPECT_EQ(FtdiChannelSerial("FT5X7ZQ", 0, 1), "FT5X7ZQ");
  // Long strings are cut so that the letter survives and the entry keeps its terminator.
  const std::string description = FtdiChannelDescription(std::string(80, 'x'), 1, 2);
  // An 80-character base for channel 1 of 2 comes back as 63 characters ending in " B", so the cut
  // falls on the base and not on the suffix.
  EXPECT_EQ(description.size(), 63u);
  EXPECT_EQ(description.substr(61), " B");
  // A 20-digit serial for channel 0 of 2 is cut to 15 characters.
  EXPECT_EQ(FtdiChannelSerial(std::string(20, '9'), 0, 2).size(), 15u);
}

// Missing devices map to not found, access and busy errors map to not opened, and transfer faults
// map to an I/O error.
TEST(FtdiMapping, UsbResultsAsStatuses) {
  EXPECT_EQ(FtStatusFromLibusb(LIBUSB_SUCCESS), FT_OK);
  EXPECT_EQ(FtStatusFromLibusb(LIBUSB_ERROR_NO_DEVICE), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(FtStatusFromLibusb(LIBUSB_ERROR_NOT_FOUND), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(FtStatusFromLibusb(LIBUSB_ERROR_ACCESS), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(FtStatusFromLibusb(LIBUSB_ERROR_BUSY), FT_DEVICE_NOT_OPENED);
  for (int error : {LIBUSB_ERROR_IO, LIBUSB_ERROR_PIPE, LIBUSB_ERROR_OVERFLOW, LIBUSB_ERROR_OTHER})
    EXPECT_EQ(FtStatusFromLibusb(error), FT_IO_ERROR);
  // FtStatusFromFtdiOpen maps libftdi's integer open result: 0 is OK, -5 and -8 mean not opened,
  // and -6 is an I/O error.
  EXPECT_EQ(FtStatusFromFtdiOpen(0), FT_OK);
  EXPECT_EQ(FtStatusFromFtdiOpen(-5), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(FtStatusFromFtdiOpen(-8), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(FtStatusFromFtdiOpen(-6), FT_IO_ERROR);
}

TEST(FtdiMapping, FlowControl) {
  // The outputs start at -1 and true, so a value the call fails to write shows up in the
  // expectations.
  int handshake = -1;
  bool xonXoff = true;
  ASSERT_TRUE(FtdiFlowControl(FT_FLOW_RTS_CTS, handshake, xonXoff));
  EXPECT_EQ(handshake, 0x0100);
  EXPECT_FALSE(xonXoff);
  ASSERT_TRUE(FtdiFlowControl(FT_FLOW_NONE, handshake, xonXoff));
  EXPECT_EQ(handshake, 0);
  ASSERT_TRUE(FtdiFlowControl(FT_FLOW_XON_XOFF, handshake, xonXoff));
  EXPECT_TRUE(xonXoff);
  // An unknown flow value makes the call return false.
  EXPECT_FALSE(FtdiFlowControl(0x0300, handshake, xonXoff));
}

TEST(FtdiMapping, ModemStatusBytesAreDroppedFromEveryPacket) {
  // Two full packets of 8 and a short one; each starts with two status bytes.
  const uint8_t raw[] = {0x32, 0x60, 1, 2,  3,  4,  5,    6,    0x32, 0x60,
                         7,    8,    9, 10, 11, 12, 0x32, 0x60, 13,   0x32};
  std::deque<uint8_t> fifo = {0};
  // With 19 bytes and packets of 8, the packets are [0,8), [8,16) and [16,19), and each loses its
  // first two bytes. The twentieth raw byte is not passed in. The fifo starts with 0 to show that
  // payload is appended.
  FtdiAppendPayload(raw, 19, 8, fifo);
  EXPECT_EQ(fifo, (std::deque<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  fifo.clear();
  FtdiAppendPayload(raw, 2, 8, fifo);   // status only: no data
  // A packet size of 2 leaves every packet as nothing but status.
  FtdiAppendPayload(raw, 20, 2, fifo);  // no room for data in a packet
  EXPECT_TRUE(fifo.empty());
}

TEST(FtdiMapping, SysfsNamesAndClaimedInterfaces) {
  const uint8_t ports[] = {4, 2};
  const std::string device = UsbDeviceSysfsName(1, ports, 2);
  // Bus 1 with ports 4 then 2 gives "1-4.2", and the interface name appends ":1.1".
  EXPECT_EQ(device, "1-4.2");
  EXPECT_EQ(UsbInterfaceSysfsName(device, 1, 1), "1-4.2:1.1");
  EXPECT_TRUE(HeldByProgram("usbfs"));
  EXPECT_FALSE(HeldByProgram("ftdi_sio"));
  EXPECT_FALSE(HeldByProgram(""));
}

// No chip is attached here: the list is empty and the open says so.
TEST(FtdiBackend, WithoutAChipTheDeviceIsNotFound) {
  TFtdiBackend backend;
  TScopedD2xxBackend scope(backend);
  uint32_t count = 0;
  ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
  // The expectations below hold only with an empty list, so the test skips when a chip is found.
  if (count > 0) GTEST_SKIP() << "an FTDI chip is attached";
  FT_HANDLE handle = nullptr;
  EXPECT_EQ(FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(handle, nullptr);
  // A handle that was never opened is rejected.
  EXPECT_EQ(FT_Close(reinterpret_cast<FT_HANDLE>(0x1)), FT_INVALID_HANDLE);
  std::string err;
  EXPECT_FALSE(Quarn_Open(err));
  EXPECT_EQ(err, "Device is not found.");
}

}  // namespace
