// The emulated MPSSE command processor on its own, with a board that records what it is told.
#include <gtest/gtest.h>

#include "device/MpsseEngine.h"

namespace {

class TRecordingBoard : public TMpsseBoard {
 public:
  void SetLowByte(uint8_t Levels, uint8_t Directions) override {
    Low.push_back({Levels, Directions});
  }
  void SetHighByte(uint8_t Levels, uint8_t) override { High = Levels; }
  uint8_t ReadHighByte() override { return High | 0x20; }
  uint8_t ClockByte(uint8_t Out) override {
    Clocked.push_back(Out);
    return static_cast<uint8_t>(~Out);
  }
  std::vector<std::pair<uint8_t, uint8_t>> Low;
  uint8_t High = 0;
  std::vector<uint8_t> Clocked;
};

TEST(MpsseEngine, CommandsMaySpanWrites) {
  TRecordingBoard board;
  TMpsseEngine engine(board);
  std::vector<uint8_t> reply;
  const uint8_t first[] = {0x80, 0x08, 0xFB, 0x35, 0x01};
  const uint8_t second[] = {0x00, 0x05, 0x00, 0x82, 0x10, 0x10, 0x83, 0x87, 0x86, 0x00, 0x00};
  engine.Feed(first, sizeof first, reply);
  EXPECT_TRUE(reply.empty());
  engine.Feed(second, sizeof second, reply);
  EXPECT_EQ(board.Low, (std::vector<std::pair<uint8_t, uint8_t>>{{0x08, 0xFB}}));
  EXPECT_EQ(board.Clocked, (std::vector<uint8_t>{0x05, 0x00}));
  EXPECT_EQ(reply, (std::vector<uint8_t>{0xFA, 0xFF, 0x30}));
}

TEST(MpsseEngine, LoopbackAndInvalidCommands) {
  TRecordingBoard board;
  TMpsseEngine engine(board);
  std::vector<uint8_t> reply;
  const uint8_t bytes[] = {0x84, 0x35, 0x00, 0x00, 0x5A, 0x85, 0xAB,
                           0x8A, 0x97, 0x8D, 0x11, 0x00, 0x00, 0x06};
  engine.Feed(bytes, sizeof bytes, reply);
  EXPECT_EQ(reply, (std::vector<uint8_t>{0x5A, 0xFA, 0xAB}));
  EXPECT_EQ(board.Clocked, (std::vector<uint8_t>{0x5A, 0x06}));
  engine.SetAnswerBadCommands(false);
  reply.clear();
  const uint8_t bogus = 0xAB;
  engine.Feed(&bogus, 1, reply);
  EXPECT_TRUE(reply.empty());
}

}  // namespace
