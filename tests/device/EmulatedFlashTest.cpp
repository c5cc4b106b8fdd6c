// The emulated flash chip on its SPI side.
#include <gtest/gtest.h>

#include <initializer_list>

#include "device/EmulatedFlash.h"

namespace {

// One transaction: chip select low, the bytes, chip select high; returns what came back.
std::vector<uint8_t> Transact(TSpiNorFlash& Flash, std::initializer_list<uint8_t> Head,
                              const std::vector<uint8_t>& Tail = {}) {
  std::vector<uint8_t> reply;
  Flash.Select();
  for (uint8_t b : Head)
    reply.push_back(Flash.Transfer(b));
  for (uint8_t b : Tail)
    reply.push_back(Flash.Transfer(b));
  Flash.Deselect();
  return reply;
}

TEST(EmulatedFlash, ProgramWrapsWithinItsPage) {
  TSpiNorFlash flash;
  Transact(flash, {0x06});
  std::vector<uint8_t> data(32);
  for (int i = 0; i < 32; ++i)
    data[i] = static_cast<uint8_t>(i);
  Transact(flash, {0x02, 0x12, 0x34, 0xF0}, data);
  const uint8_t* page = flash.Memory() + 0x123400;
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(page[0xF0 + i], i);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(page[i], 16 + i);
  EXPECT_EQ(page[16], 0xFF);
  EXPECT_EQ(flash.Memory()[0x123500], 0xFF);
}

TEST(EmulatedFlash, CommandsNeedTheLatchAndWaitOutTheBusyTime) {
  TSpiNorFlash flash;
  flash.SetBusyReads(2);
  Transact(flash, {0x02, 0, 0, 0, 0x00});  // no latch: ignored
  EXPECT_EQ(flash.Memory()[0], 0xFF);
  EXPECT_EQ(Transact(flash, {0x06})[0], 0xFF);
  EXPECT_EQ(Transact(flash, {0x05, 0})[1], 0x02);
  Transact(flash, {0x02, 0, 0, 0, 0x00});
  EXPECT_EQ(flash.Memory()[0], 0x00);
  // Busy for two status reads; the latch is spent and a write enable meanwhile is ignored.
  Transact(flash, {0x06});
  EXPECT_EQ(Transact(flash, {0x05, 0})[1], 0x01);
  EXPECT_EQ(Transact(flash, {0x03, 0, 0, 0, 0})[4], 0xFF);  // a read while busy sees nothing
  EXPECT_EQ(Transact(flash, {0x05, 0})[1], 0x01);
  EXPECT_EQ(Transact(flash, {0x05, 0})[1], 0x00);
  EXPECT_EQ(Transact(flash, {0x03, 0, 0, 0, 0})[4], 0x00);
  // A sector erase clears exactly its 64 KB.
  flash.Memory()[0x10000] = 0;
  flash.SetBusyReads(0);
  Transact(flash, {0x06});
  Transact(flash, {0xD8, 0x00, 0x80, 0x00});
  EXPECT_EQ(flash.Memory()[0], 0xFF);
  EXPECT_EQ(flash.Memory()[0xFFFF], 0xFF);
  EXPECT_EQ(flash.Memory()[0x10000], 0);
}

}  // namespace
