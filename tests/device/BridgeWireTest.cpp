// The bytes that the pin primitives, the handshake and the flash commands put on the wire.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "device/Quarn_EEPROM.h"
#include "platform/Endian.h"
#include "tests/device/DeviceFixture.h"
#include "tests/device/ScriptedD2xx.h"

namespace {

using TBytes = std::vector<uint8_t>;
// Every command in these tests goes to the handle of scripted device 1.
const FT_HANDLE kHandle = TScriptedD2xx::HandleOf(1);

class BridgeWire : public TDeviceFixture<TScriptedD2xx> {};

TEST_F(BridgeWire, ChipSelectBytesPerArea) {
  struct TCase {
    TTargetData Area;
    TBytes Low, High;
  };
  // Only tdFirmware2 selects with 0x10 low and 0x18 high; every other area uses 0x00 and 0x08, so
  // in each row the high byte is the low byte with bit 0x08 set.
  const TCase cases[] = {
      {tdLogo1, {0x80, 0x00, 0xFB}, {0x80, 0x08, 0xFB}},
      {tdLogo2, {0x80, 0x00, 0xFB}, {0x80, 0x08, 0xFB}},
      {tdFirmware1, {0x80, 0x00, 0xFB}, {0x80, 0x08, 0xFB}},
      {tdFirmware2, {0x80, 0x10, 0xFB}, {0x80, 0x18, 0xFB}},
      {tdUserData, {0x80, 0x00, 0xFB}, {0x80, 0x08, 0xFB}},
      {tdVersion, {0x80, 0x00, 0xFB}, {0x80, 0x08, 0xFB}},
  };
  for (const TCase& c : cases) {
    Target = c.Area;
    Device.Calls.clear();
    ASSERT_EQ(EEPROM_SPI_WriteEnable(kHandle), FT_OK);
    // A write enable is three writes: chip select low, the 0x11 command carrying 0x06, and chip
    // select high.
    EXPECT_EQ(Device.Writes(), (std::vector<TBytes>{c.Low, {0x11, 0x00, 0x00, 0x06}, c.High}))
        << TargetName[c.Area];
  }
}

TEST_F(BridgeWire, CommandBytes) {
  uint8_t data[256];
  std::iota(data, data + 256, 0);
  uint8_t status = 0;
  uint8_t sink[8] = {};
  struct TCase {
    const char* Name;
    std::function<FT_STATUS()> Run;
    TBytes Middle;  // the bytes that the middle write begins with
    size_t Size;
  };
  // In every row the 16-bit little-endian field after the first byte equals the bytes that follow
  // it minus one: here 1 + 3 + 256 - 1 = 259, sent as 0x03 0x01.
  TBytes program = {0x11, 0x03, 0x01, 0x02, 0x70, 0x00, 0x00};
  program.insert(program.end(), data, data + 256);
  // The erase row shows that only the low 24 bits of 0x1234567 are sent, as 0x23 0x45 0x67.
  const TCase cases[] = {
      {"write enable", [] { return EEPROM_SPI_WriteEnable(kHandle); }, {0x11, 0x00, 0x00, 0x06}, 4},
      {"write disable",
       [] { return EEPROM_SPI_WriteDisable(kHandle); },
       {0x11, 0x00, 0x00, 0x04},
       4},
      {"erase",
       [] { return EEPROM_SPI_EraseSector(kHandle, 0x1234567ull); },
       {0x11, 0x03, 0x00, 0xD8, 0x23, 0x45, 0x67},
       7},
      {"program 256", [&] { return EEPROM_SPI_Write(kHandle, 0x700000, data, 256); }, program, 263},
      {"program 0",
       [&] { return EEPROM_SPI_Write(kHandle, 0x900100, data, 0); },
       {0x11, 0x03, 0x00, 0x02, 0x90, 0x01, 0x00},
       7},
      {"status",
       [&] { return EEPROM_SPI_ReadStatus(kHandle, status); },
       {0x35, 0x01, 0x00, 0x05, 0x00},
       5},
      // The 8 filler bytes only clock the data out.
      {"read version",
       [&] { return EEPROM_SPI_Read(kHandle, 0xB00000, sink, 8); },
       {0x35, 0x0B, 0x00, 0x03, 0xB0, 0x00, 0x00},
       15},
  };
  // Replies of the right length, whatever the command.
  Device.OnWrite = [&](const TBytes& Bytes) {
    // For a 0x35 command, field + 1 reply bytes are queued: the status command's field 1 gives two
    // bytes, and an 8-byte read's field 11 gives 12.
    if (Bytes.size() > 4 && Bytes[0] == 0x35)
      Device.Rx.resize(Device.Rx.size() + GetLE16(&Bytes[1]) + 1);
  };
  for (const TCase& c : cases) {
    Device.Calls.clear();
    Device.Rx.clear();
    ASSERT_EQ(c.Run(), FT_OK) << c.Name;
    const auto writes = Device.Writes();
    // Every command is exactly three writes, with chip select low before and high after.
    ASSERT_EQ(writes.size(), 3u) << c.Name;
    EXPECT_EQ(writes[0], (TBytes{0x80, 0x00, 0xFB})) << c.Name;
    // Only the leading bytes are compared, so the read's 8 filler bytes are checked by the size
    // alone.
    EXPECT_EQ(
        TBytes(writes[1].begin(), writes[1].begin() + std::min(writes[1].size(), c.Middle.size())),
        c.Middle)
        << c.Name;
    EXPECT_EQ(writes[1].size(), c.Size) << c.Name;
    EXPECT_EQ(writes[2], (TBytes{0x80, 0x08, 0xFB})) << c.Name;
  }
}

TEST_F(BridgeWire, StatusIsTheSecondReplyByteAfterOnePoll) {
  // The first reply byte is skipped; the status is the second.
  Device.Rx = {0xFF, 0x02};
  uint8_t status = 0;
  ASSERT_EQ(EEPROM_SPI_ReadStatus(kHandle, status), FT_OK);
  EXPECT_EQ(status, 0x02);
  EXPECT_EQ(Device.Count("GetQueueStatus"), 1);
  // One queue poll costs one pause of 2 ms.
  EXPECT_EQ(Clock.Sleeps(), std::vector<uint32_t>{2});
}

TEST_F(BridgeWire, ReadOfNothingAndReadOfTheLongestBlock) {
  // The two bounds: 0 bytes, and 32768, whose field 32771 still fits 16 bits.
  for (uint32_t length : {0u, 32768u}) {
    Device.Calls.clear();
    Device.Rx.assign(length + 4, 0);
    for (uint32_t i = 0; i < length; ++i)
      Device.Rx[i + 4] = static_cast<uint8_t>(i * 7);
    // One byte more than is read, filled with 0xEE, shows whether anything was written past the
    // block.
    std::vector<uint8_t> data(length + 1, 0xEE);
    ASSERT_EQ(EEPROM_SPI_Read(kHandle, 0x700000, data.data(), length), FT_OK);
    const auto writes = Device.Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].size(), length + 7);
    EXPECT_EQ(TBytes(writes[1].begin(), writes[1].begin() + 7),
              (TBytes{0x35, static_cast<uint8_t>(length + 3),
                      static_cast<uint8_t>((length + 3) >> 8), 0x03, 0x70, 0x00, 0x00}));
    ASSERT_EQ(Device.Count("Read"), 1);
    // The whole reply, the 4 leading bytes and the data, comes in one Read, and the data is copied
    // from offset 4.
    EXPECT_EQ(Device.Calls.back().Args[0], length + 4);
    for (uint32_t i = 0; i < length; ++i)
      ASSERT_EQ(data[i], static_cast<uint8_t>(i * 7));
    EXPECT_EQ(data[length], 0xEE);  // nothing past the block
  }
}

TEST_F(BridgeWire, ReadLongerThanABlockIsRefusedBeforeAnythingIsSent) {
  std::vector<uint8_t> data(32769);
  // Over the limits (32769 bytes read, 257 written), or with a null buffer, nothing reaches the
  // device, and each case returns its own status.
  EXPECT_EQ(EEPROM_SPI_Read(kHandle, 0, data.data(), 32769), FT_INVALID_PARAMETER);
  EXPECT_EQ(EEPROM_SPI_Write(kHandle, 0, data.data(), 257), FT_INVALID_PARAMETER);
  EXPECT_EQ(EEPROM_SPI_Read(kHandle, 0, nullptr, 8), FT_OTHER_ERROR);
  EXPECT_EQ(EEPROM_SPI_Write(kHandle, 0, nullptr, 8), FT_OTHER_ERROR);
  EXPECT_TRUE(Device.Calls.empty());
}

// Replies that are never right: the wait gives FT_IO_ERROR and nothing reaches the caller.
TEST_F(BridgeWire, BadRepliesCopyNothing) {
  struct TCase {
    const char* Name;
    // QueueReport, when set, replaces the byte count that a poll reports; ReadLimit caps what a
    // read delivers.
    std::optional<uint32_t> QueueReport;
    size_t Waiting;
    std::optional<uint32_t> ReadLimit;
    int Polls;
    int Reads;
  };
  // An 8-byte read expects 12 bytes: 11 reported forever costs 1000 polls, 13 waiting is refused
  // as well, and 12 waiting that read as 5 ends after one read.
  const TCase cases[] = {
      {"never complete", 11, 0, {}, 1000, 0},
      {"a byte too many", {}, 13, {}, 1000, 0},
      {"read falls short", {}, 12, 5, 1, 1},
  };
  for (const TCase& c : cases) {
    Device.Calls.clear();
    Clock.ClearSleeps();
    Device.QueueReport = c.QueueReport;
    Device.ReadLimit = c.ReadLimit;
    Device.Rx.assign(c.Waiting, 0x5A);
    uint8_t data[8] = {};
    EXPECT_EQ(EEPROM_SPI_Read(kHandle, 0xB00000, data, 8), FT_IO_ERROR) << c.Name;
    EXPECT_EQ(Device.Count("GetQueueStatus"), c.Polls) << c.Name;
    EXPECT_EQ(Device.Count("Read"), c.Reads) << c.Name;
    // Each poll pays one pause of 2 ms, so the pause count equals the poll count.
    EXPECT_EQ(Pauses(2), static_cast<size_t>(c.Polls)) << c.Name;
    // The buffer starts as zeros and stays so: nothing is copied on failure.
    EXPECT_EQ(std::count(data, data + 8, 0), 8) << c.Name;
  }
  // A status reply that falls short leaves the value alone.
  Device.ReadLimit = 1;
  Device.Rx = {0xFF, 0x02};
  uint8_t status = 0x77;
  EXPECT_EQ(EEPROM_SPI_ReadStatus(kHandle, status), FT_IO_ERROR);
  EXPECT_EQ(status, 0x77);
}

TEST_F(BridgeWire, AFailingQueuePollEndsTheWaitWithItsStatus) {
  // The index counts from 0, so the third poll fails, and its status becomes the result.
  Device.FailCall("GetQueueStatus", 2, FT_DEVICE_NOT_FOUND);
  uint8_t status = 0;
  EXPECT_EQ(EEPROM_SPI_ReadStatus(kHandle, status), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(Device.Count("GetQueueStatus"), 3);
  EXPECT_EQ(Device.Count("Read"), 0);
}

// A failing or short middle write ends the command: no chip-select-high write follows and chip
// select stays low in the table until the next command completes.
TEST_F(BridgeWire, FailingMiddleWriteEndsTheCommand) {
  Device.FailCall("Write", 1, FT_IO_ERROR);
  // Write 1 is the first erase's command; write 3 is the second erase's command, after that
  // erase's chip select low.
  Device.ShortWrite(3, 6);  // the second erase's command takes 6 of its 7 bytes
  for (int command = 0; command < 2; ++command) {
    const size_t before = Device.Writes().size();
    EXPECT_EQ(EEPROM_SPI_EraseSector(kHandle, 0x700000), FT_IO_ERROR);
    EXPECT_EQ(Device.Writes().size() - before, 2u);
    // With no chip-select-high write, the table keeps the low value 0x00.
    EXPECT_EQ(gt_DBusData[tdLogo1], 0x00);
  }
  ASSERT_EQ(EEPROM_SPI_WriteEnable(kHandle), FT_OK);
  // The next completed command leaves the high value 0x08 in the table.
  EXPECT_EQ(gt_DBusData[tdLogo1], 0x08);
}

TEST_F(BridgeWire, AFailingFirstWriteSendsNothingMore) {
  Device.FailCall("Write", 0, FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(EEPROM_SPI_WriteEnable(kHandle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(Device.Writes().size(), 1u);
}

class Handshake : public BridgeWire {
 protected:
  // The grant line reads high from the read numbered GrantAt on (counted from 1; 0: never).
  void GrantAtRead(int GrantAt) {
    // Each grant poll, the write 0x83 0x87, queues one reply byte, 0x20 once the grant has come.
    Device.OnWrite = [this, GrantAt](const TBytes& Bytes) {
      if (Bytes != TBytes{0x83, 0x87}) return;
      ++fReads;
      Device.Rx.push_back(GrantAt > 0 && fReads >= GrantAt ? 0x20 : 0x00);
    };
  }
  int fReads = 0;
};

TEST_F(Handshake, GrantAtTheThirdReadAfterTwoPauses) {
  GrantAtRead(3);
  EXPECT_TRUE(SetExclusiveAccessToFlashMemory(kHandle, true));
  const TBytes poll = {0x83, 0x87};
  // After the write enable, 0x82 0x00 0x10 lowers the request line, then one poll per read.
  EXPECT_EQ(Device.Writes(), (std::vector<TBytes>{{0x80, 0x00, 0xFB},
                                                  {0x11, 0x00, 0x00, 0x06},
                                                  {0x80, 0x08, 0xFB},
                                                  {0x82, 0x00, 0x10},
                                                  poll,
                                                  poll,
                                                  poll}));
  // A pause comes between reads, none after the read that grants: three reads, two pauses.
  EXPECT_EQ(Clock.Sleeps(), (std::vector<uint32_t>{500, 500}));
}

TEST_F(Handshake, GrantThatNeverComesGivesUpAfter100Reads) {
  GrantAtRead(0);
  EXPECT_FALSE(SetExclusiveAccessToFlashMemory(kHandle, true));
  // 100 reads with a pause between each two, none after the last.
  EXPECT_EQ(fReads, 100);
  EXPECT_EQ(Pauses(500), 99u);
  // Bit 0x10 stays clear in the table: the request is not withdrawn on giving up.
  EXPECT_EQ(gt_CBusData[tdLogo1] & 0x10, 0);  // still requested
}

TEST_F(Handshake, AGrantReadThatDeliversNothingCountsAsNotGranted) {
  Device.OnWrite = nullptr;
  // With no byte queued, the first read delivers nothing and is tried again after a pause; the
  // failing second read ends the handshake.
  Device.FailCall("Read", 1, FT_IO_ERROR);
  EXPECT_FALSE(SetExclusiveAccessToFlashMemory(kHandle, true));
  EXPECT_EQ(Device.Count("Read"), 2);
  EXPECT_EQ(Pauses(500), 1u);
}

TEST_F(Handshake, FailingRequestWriteReadsNoGrant) {
  // Index 3 is the fourth write, the request line after the write enable's three.
  Device.FailCall("Write", 3, FT_IO_ERROR);  // after the write enable's three writes
  EXPECT_FALSE(SetExclusiveAccessToFlashMemory(kHandle, true));
  EXPECT_EQ(Device.Count("Read"), 0);
}

// A write enable cut short leaves the stream out of step: the request line is not touched and
// no grant is read, although a grant byte would be waiting.
TEST_F(Handshake, ACutWriteEnableEndsTheRequestBeforeTheRequestLine) {
  GrantAtRead(1);
  // A grant byte waits before any poll is sent.
  Device.Rx.push_back(0x20);
  // The scripted cuts add up, so the rows go from the write enable's last write to its first.
  for (int cut = 2; cut >= 0; --cut) {
    Device.Calls.clear();
    // The write at index cut is the last one sent, so cut + 1 writes appear.
    Device.ShortWrite(cut, 1);
    EXPECT_FALSE(SetExclusiveAccessToFlashMemory(kHandle, true)) << cut;
    EXPECT_EQ(Device.Writes().size(), static_cast<size_t>(cut + 1)) << cut;
    EXPECT_EQ(Device.Count("Read"), 0) << cut;
    // The request line's table entry keeps 0x00 in every row.
    EXPECT_EQ(gt_CBusData[tdLogo1], 0x00) << cut;
  }
}

TEST_F(Handshake, ReleaseRaisesTheRequestLineAndTheTableKeepsIt) {
  // Index 1 is the write enable's command; the release still lowers nothing and returns true.
  Device.FailCall("Write", 1, FT_IO_ERROR);  // the write enable fails; the release goes on
  EXPECT_TRUE(SetExclusiveAccessToFlashMemory(kHandle, false));
  // The release ends by raising the request line, 0x82 0x10 0x10, with no pause after it.
  EXPECT_EQ(Device.Writes().back(), (TBytes{0x82, 0x10, 0x10}));
  EXPECT_EQ(gt_CBusData[tdLogo1], 0x10);
  EXPECT_TRUE(Clock.Sleeps().empty());
}

}  // namespace
