// The emulated device as a generic SPI programmer sees it: straight D2XX calls and MPSSE bytes
// of its own (read-only shifts, short status polls), none of the tool's device units, typical
// flash timing and replies that arrive as USB brings them.
#include <gtest/gtest.h>

#include <vector>

#include "device/EmulatedDevice.h"
#include "platform/Clock.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Chip select on low byte bit 3; clock, data out and chip select are outputs. The firmware
// select line is left as an input, which selects the first chip.
const TBytes kSelect = {0x80, 0x00, 0x0B};
const TBytes kDeselect = {0x80, 0x08, 0x0B};

class GenericProgrammer : public ::testing::Test {
 protected:
  GenericProgrammer() {
    Device.SetFlashTiming(TFlashTiming::Typical());
    Device.SetReplyLatency(true);
  }

  void Open() {
    ASSERT_EQ(Device.Open(1, Handle), FT_OK);
    ASSERT_EQ(Device.ResetDevice(Handle), FT_OK);
    ASSERT_EQ(Device.SetLatencyTimer(Handle, 2), FT_OK);
    ASSERT_EQ(Device.SetBitMode(Handle, 0, FT_BITMODE_RESET), FT_OK);
    ASSERT_EQ(Device.SetBitMode(Handle, 0, FT_BITMODE_MPSSE), FT_OK);
    // 60 MHz base, no adaptive or three-phase clocking, divisor 1: a 15 MHz SPI clock.
    Write({0x8A, 0x97, 0x8D, 0x86, 0x01, 0x00, 0x80, 0x08, 0x0B});
  }

  void Write(const TBytes& Bytes) {
    uint32_t written = 0;
    ASSERT_EQ(Device.Write(Handle, Bytes.data(), static_cast<uint32_t>(Bytes.size()), written),
              FT_OK);
    ASSERT_EQ(written, Bytes.size());
  }

  TBytes Read(uint32_t Count) {
    TBytes bytes(Count);
    uint32_t read = 0;
    EXPECT_EQ(Device.Read(Handle, bytes.data(), Count, read), FT_OK);
    bytes.resize(read);
    return bytes;
  }

  // One flash transaction in one write: the instruction and its bytes shifted out with 0x11,
  // then Replies bytes shifted in with 0x20, and a send-immediate when something comes back.
  TBytes Transaction(const TBytes& Out, uint16_t Replies = 0) {
    TBytes bytes = kSelect;
    const uint16_t count = static_cast<uint16_t>(Out.size() - 1);
    bytes.insert(bytes.end(), {0x11, uint8_t(count), uint8_t(count >> 8)});
    bytes.insert(bytes.end(), Out.begin(), Out.end());
    if (Replies > 0) {
      const uint16_t inCount = Replies - 1;
      bytes.insert(bytes.end(), {0x20, uint8_t(inCount), uint8_t(inCount >> 8)});
    }
    bytes.insert(bytes.end(), kDeselect.begin(), kDeselect.end());
    if (Replies > 0) bytes.push_back(0x87);
    Write(bytes);
    return Read(Replies);
  }

  // Polls status register 1 every millisecond until the busy bit drops; the number of polls.
  int WaitWhileBusy() {
    for (int polls = 1; polls < 10'000; ++polls) {
      if (!(Transaction({0x05}, 1).at(0) & 0x01)) return polls;
      Sleep(1);
    }
    return -1;
  }

  TFakeClock Clock;
  TScopedClock ClockScope{Clock};
  TEmulatedDevice Device;
  FT_HANDLE Handle = nullptr;
};

TEST_F(GenericProgrammer, IdentifiesErasesProgramsAndReadsBack) {
  Open();
  EXPECT_EQ(Transaction({0x9F}, 3), (TBytes{0xEF, 0x40, 0x18}));
  EXPECT_EQ(Transaction({0x90, 0x00, 0x00, 0x00}, 2), (TBytes{0xEF, 0x17}));

  uint8_t* memory = Device.Flash(0).Memory();
  std::fill(memory + 0x122000, memory + 0x125000, 0x00);
  const uint32_t start = Clock.Milliseconds();
  Transaction({0x06});
  Transaction({0x20, 0x12, 0x34, 0x56});  // the 4 KiB sector at 0x123000
  EXPECT_GT(WaitWhileBusy(), 1);
  EXPECT_GE(Clock.Milliseconds() - start, TFlashTiming::Typical().Erase4KUs / 1000);
  EXPECT_EQ(memory[0x122FFF], 0x00);
  EXPECT_EQ(memory[0x123000], 0xFF);
  EXPECT_EQ(memory[0x123FFF], 0xFF);
  EXPECT_EQ(memory[0x124000], 0x00);

  TBytes program = {0x02, 0x12, 0x30, 0x00};
  for (int i = 0; i < 256; ++i)
    program.push_back(static_cast<uint8_t>(i * 3 + 1));
  Transaction({0x06});
  Transaction(program);
  EXPECT_EQ(Transaction({0x05}, 1), (TBytes{0x03}));  // busy, latch still set
  WaitWhileBusy();
  EXPECT_EQ(Transaction({0x05}, 1), (TBytes{0x00}));
  EXPECT_EQ(Transaction({0x03, 0x12, 0x30, 0x00}, 256), TBytes(program.begin() + 4, program.end()));
}

// A read of more than has arrived waits for the bytes on their way: here for the latency timer,
// as the reply is not sent at once.
TEST_F(GenericProgrammer, AReadWaitsForBytesOnTheirWay) {
  Open();
  const uint32_t start = Clock.Milliseconds();
  Write({0x80, 0x00, 0x0B, 0x11, 0x00, 0x00, 0x9F, 0x20, 0x02, 0x00, 0x80, 0x08, 0x0B});
  EXPECT_EQ(Read(3), (TBytes{0xEF, 0x40, 0x18}));
  const uint32_t waited = Clock.Milliseconds() - start;
  EXPECT_GE(waited, 2u);
  EXPECT_LE(waited, 3u);
  // Nothing on the way: the read returns what there is at once.
  EXPECT_TRUE(Read(1).empty());
  EXPECT_EQ(Clock.Milliseconds() - start, waited);
}

}  // namespace
