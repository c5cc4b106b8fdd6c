// The receive path of an emulated channel: bytes reach the host as USB packets bring them.
#include <gtest/gtest.h>

#include "device/EmulatedRxQueue.h"

namespace {

constexpr uint64_t kMs = 1'000'000;

TEST(EmulatedRxQueue, WithoutPacketsAByteIsReadableWhenMade) {
  TEmulatedRxQueue rx;
  rx.Put(1, 100);
  rx.Put(2, 200);
  EXPECT_EQ(rx.Readable(150), 1u);
  EXPECT_EQ(rx.NextArrival(150), 200u);
  uint8_t bytes[4] = {};
  EXPECT_EQ(rx.Take(bytes, 4, 200), 2u);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_FALSE(rx.NextArrival(200));
}

TEST(EmulatedRxQueue, PacketsLeaveWhenFullAfterTheLatencyOrAtASendImmediate) {
  TEmulatedRxQueue rx;
  rx.SetPacketised(true);
  rx.SetLatency(1);
  // 1,200 bytes, one every 267 ns: two full packets and a partial one.
  auto made = [](uint64_t Index) { return 1000 + Index * 267; };
  for (uint32_t i = 0; i < 1200; ++i)
    rx.Put(static_cast<uint8_t>(i), made(i));
  EXPECT_EQ(rx.Readable(made(509) - 1), 0u);
  EXPECT_EQ(rx.Readable(made(509)), 510u);
  EXPECT_EQ(rx.Readable(made(1019)), 1020u);
  // The partial packet waits for the latency timer that its first byte started.
  const uint64_t due = made(1020) + kMs;
  EXPECT_EQ(rx.NextArrival(made(1199)), due);
  EXPECT_EQ(rx.Readable(due - 1), 1020u);
  EXPECT_EQ(rx.Readable(due), 1200u);
  uint8_t bytes[100] = {};
  EXPECT_EQ(rx.Take(bytes, 100, due), 100u);
  EXPECT_EQ(bytes[99], 99);
  EXPECT_EQ(rx.Readable(due), 1100u);
  // A send-immediate takes the partial packet along at once.
  rx.Put(7, due + 10);
  rx.Put(8, due + 20);
  EXPECT_EQ(rx.Readable(due + 20), 1100u);
  rx.SendImmediate(due + 30);
  EXPECT_EQ(rx.Readable(due + 30), 1102u);
  rx.Clear();
  EXPECT_EQ(rx.Readable(due + 30), 0u);
  EXPECT_FALSE(rx.NextArrival(due + 30));
}

TEST(EmulatedRxQueue, TheLatencyTimerStartsAt16Ms) {
  TEmulatedRxQueue rx;
  rx.SetPacketised(true);
  rx.Put(1, 0);
  EXPECT_EQ(rx.NextArrival(0), 16 * kMs);
}

}  // namespace
