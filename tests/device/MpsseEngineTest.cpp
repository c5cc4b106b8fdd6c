// The emulated MPSSE command processor on its own, held against the command set: a board that
// records what it is told and answers a fixed bit pattern on the data-in line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/MpsseEngine.h"

namespace {

using TBytes = std::vector<uint8_t>;

class TRecordingBoard : public TMpsseBoard {
 public:
  void SetLowByte(uint8_t Levels, uint8_t Directions, uint64_t) override {
    Low.push_back({Levels, Directions});
  }
  void SetHighByte(uint8_t Levels, uint8_t) override { High = Levels; }
  uint8_t ReadLowByte() override { return Low.empty() ? 0 : Low.back().first | 0x04; }
  uint8_t ReadHighByte() override { return High | 0x20; }
  // Records the data-out level as '0' or '1'; answers the bits of B1 6E B1 6E ... in turn.
  bool ClockBit(bool Out, uint64_t) override {
    Clocked += Out ? '1' : '0';
    const uint8_t pattern = (In / 8) % 2 ? 0x6E : 0xB1;
    return (pattern >> (7 - In++ % 8)) & 1;
  }
  std::vector<std::pair<uint8_t, uint8_t>> Low;
  uint8_t High = 0;
  std::string Clocked;
  uint32_t In = 0;
};

class TRecordingSink : public TMpsseReplySink {
 public:
  void Put(uint8_t Byte, uint64_t) override { Reply.push_back(Byte); }
  void SendImmediate(uint64_t) override { ++Flushes; }
  TBytes Reply;
  int Flushes = 0;
};

struct TRig {
  TRecordingBoard Board;
  TMpsseEngine Engine{Board};
  TRecordingSink Sink;
  void Feed(const TBytes& Bytes, uint64_t Now = 0) {
    Engine.Feed(Bytes.data(), static_cast<uint32_t>(Bytes.size()), Now, Sink);
  }
};

std::string Bits(const TBytes& Bytes) {
  std::string bits;
  for (uint8_t b : Bytes)
    for (int i = 7; i >= 0; --i)
      bits += ((b >> i) & 1) ? '1' : '0';
  return bits;
}

// Each command's bytes in, its reply, and the data-out line's level at each clock.
TEST(MpsseEngine, CommandSet) {
  struct TCase {
    const char* Name;
    TBytes In, Reply;
    std::string Clocked;
  };
  const TCase cases[] = {
      {"0x10 bytes out", {0x10, 0x01, 0x00, 0xA5, 0x0F}, {}, Bits({0xA5, 0x0F})},
      {"0x11 bytes out", {0x11, 0x00, 0x00, 0xA5}, {}, Bits({0xA5})},
      {"0x19 bytes out lsb first", {0x19, 0x00, 0x00, 0x01}, {}, "10000000"},
      {"0x20 bytes in", {0x20, 0x01, 0x00}, {0xB1, 0x6E}, Bits({0, 0})},
      {"0x24 bytes in", {0x24, 0x00, 0x00}, {0xB1}, Bits({0})},
      {"0x28 bytes in lsb first", {0x28, 0x01, 0x00}, {0x8D, 0x76}, Bits({0, 0})},
      {"0x31 bytes in and out", {0x31, 0x01, 0x00, 0xA5, 0x0F}, {0xB1, 0x6E}, Bits({0xA5, 0x0F})},
      {"0x35 bytes in and out", {0x35, 0x00, 0x00, 0x06}, {0xB1}, Bits({0x06})},
      {"0x3D bytes lsb first", {0x3D, 0x00, 0x00, 0x01}, {0x8D}, "10000000"},
      {"0x12 bits out", {0x12, 0x02, 0xA0}, {}, "101"},
      {"0x1B bits out lsb first", {0x1B, 0x02, 0x05}, {}, "101"},
      {"0x22 bits in", {0x22, 0x02}, {0x05}, "000"},
      {"0x2A bits in lsb first", {0x2A, 0x02}, {0xA0}, "000"},
      {"0x33 bits in and out", {0x33, 0x07, 0x0F}, {0xB1}, Bits({0x0F})},
      {"0x8E clocks without data", {0x8E, 0x02}, {}, "000"},
      {"0x8F clocks bytes without data", {0x8F, 0x01, 0x00}, {}, Bits({0, 0})},
      {"data out held high", {0x80, 0x02, 0x0B, 0x20, 0x00, 0x00}, {0xB1}, Bits({0xFF})},
      {"data out holds the last bit", {0x11, 0x00, 0x00, 0x01, 0x8E, 0x01}, {}, "0000000111"},
      {"0x81 low byte", {0x80, 0x08, 0x0B, 0x81}, {0x0C}, ""},
      {"0x83 high byte", {0x82, 0x10, 0x10, 0x83}, {0x30}, ""},
      {"loopback",
       {0x84, 0x31, 0x00, 0x00, 0x5A, 0x85, 0x31, 0x00, 0x00, 0x5A},
       {0x5A, 0x6E},
       Bits({0x5A, 0x5A})},
      {"settings and waits answer nothing",
       {0x86, 0x05, 0x00, 0x8A, 0x8B, 0x8C, 0x8D, 0x97, 0x88, 0x89, 0x94, 0x95, 0x9C, 0x00, 0x00,
        0x9D, 0x00, 0x00},
       {},
       ""},
      {"invalid commands", {0xAB, 0x9E, 0xFF}, {0xFA, 0xAB, 0xFA, 0x9E, 0xFA, 0xFF}, ""},
  };
  for (const TCase& c : cases) {
    TRig rig;
    rig.Feed(c.In);
    EXPECT_EQ(rig.Sink.Reply, c.Reply) << c.Name;
    EXPECT_EQ(rig.Board.Clocked, c.Clocked) << c.Name;
  }
}

TEST(MpsseEngine, CommandsMaySpanWrites) {
  TRig rig;
  rig.Feed({0x80, 0x08, 0xFB, 0x35, 0x01});
  EXPECT_TRUE(rig.Sink.Reply.empty());
  rig.Feed({0x00, 0x05, 0x00, 0x82, 0x10, 0x10, 0x83, 0x87, 0x86, 0x00});
  rig.Feed({0x00});
  EXPECT_EQ(rig.Board.Low, (std::vector<std::pair<uint8_t, uint8_t>>{{0x08, 0xFB}}));
  EXPECT_EQ(rig.Board.Clocked, Bits({0x05, 0x00}));
  EXPECT_EQ(rig.Sink.Reply, (TBytes{0xB1, 0x6E, 0x30}));
  EXPECT_EQ(rig.Sink.Flushes, 1);
}

// With timing on, shifting takes (1 + divisor) * 2 cycles of the base clock per bit, 1.5 times
// that with three-phase clocking.
TEST(MpsseEngine, ShiftingTakesTheTimeOfTheSetClock) {
  struct TCase {
    const char* Name;
    TBytes Setup;
    uint64_t NsFor1000Bytes;
  };
  const TCase cases[] = {
      {"power-up: 12 MHz base, divisor 0: 6 MHz", {}, 1'333'333},
      {"60 MHz base, divisor 0: 30 MHz", {0x8A, 0x86, 0x00, 0x00}, 266'666},
      {"60 MHz base, divisor 2: 10 MHz", {0x8A, 0x86, 0x02, 0x00}, 800'000},
      {"12 MHz base, divisor 1: 3 MHz", {0x8A, 0x8B, 0x86, 0x01, 0x00}, 2'666'666},
      {"30 MHz three-phase", {0x8A, 0x8C, 0x86, 0x00, 0x00}, 400'000},
  };
  for (const TCase& c : cases) {
    TRig rig;
    rig.Engine.SetTimed(true);
    rig.Feed(c.Setup, 1000);
    TBytes shift = {0x11, 0xE7, 0x03};
    shift.resize(3 + 1000, 0x55);
    rig.Feed(shift, 1000);
    EXPECT_EQ(rig.Engine.Time(), 1000 + c.NsFor1000Bytes) << c.Name;
  }
  // A write that arrives while the engine is still shifting waits for it; one that arrives
  // later starts when it arrives.
  TRig rig;
  rig.Engine.SetTimed(true);
  rig.Feed({0x8A, 0x11, 0x02, 0x00, 1, 2, 3}, 0);
  rig.Feed({0x11, 0x02, 0x00, 1, 2, 3}, 0);
  EXPECT_EQ(rig.Engine.Time(), 1600u);
  rig.Feed({0x11, 0x02, 0x00, 1, 2, 3}, 5000);
  EXPECT_EQ(rig.Engine.Time(), 5800u);
  // Without timing every command is done when it arrives.
  TRig instant;
  instant.Feed({0x11, 0xFF, 0xFF}, 7);
  instant.Feed(TBytes(65536, 0), 9);
  EXPECT_EQ(instant.Engine.Time(), 9u);
}

TEST(MpsseEngine, ResetStartsAfresh) {
  TRig rig;
  rig.Engine.SetTimed(true);
  // Loopback on, a fast clock, pins set, then a data shift cut off after its first byte.
  rig.Feed({0x84, 0x8A, 0x86, 0x00, 0x00, 0x80, 0x08, 0x0B, 0x11, 0xFF, 0xFF, 0x01});
  rig.Engine.Reset(0);
  EXPECT_EQ(rig.Board.Low.back(), (std::pair<uint8_t, uint8_t>{0, 0}));
  const uint64_t before = rig.Engine.Time();
  rig.Feed({0xAB, 0x31, 0x00, 0x00, 0xFF});
  EXPECT_EQ(rig.Sink.Reply, (TBytes{0xFA, 0xAB, 0x6E}));  // loopback off again
  EXPECT_EQ(rig.Engine.Time() - before, 1333u);           // 6 MHz again
}

TEST(MpsseEngine, AdaptiveClockingWithoutAReturnClockStalls) {
  TRig rig;
  rig.Feed({0x96, 0x31, 0x00, 0x00, 0xFF, 0xAB, 0x83});
  EXPECT_TRUE(rig.Sink.Reply.empty());
  EXPECT_EQ(rig.Board.Clocked, "");
  rig.Engine.Reset(0);
  rig.Feed({0xAB});
  EXPECT_EQ(rig.Sink.Reply, (TBytes{0xFA, 0xAB}));
}

TEST(MpsseEngine, TheNoEchoFaultLeavesOutTheAnswer) {
  TRig rig;
  rig.Engine.SetAnswerBadCommands(false);
  rig.Feed({0xAB, 0x84, 0x31, 0x00, 0x00, 0x5A});
  EXPECT_EQ(rig.Sink.Reply, (TBytes{0x5A}));
}

}  // namespace
