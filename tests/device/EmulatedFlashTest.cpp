// The emulated flash chip on its SPI side, held against the instruction set and the datasheet
// figures of a W25Q128-class part.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/EmulatedFlash.h"

namespace {

using TBytes = std::vector<uint8_t>;
constexpr uint64_t kUs = 1'000;
constexpr uint32_t kTop = TSpiNorFlash::Capacity;

// One transaction at time Now: chip select low, the bytes, chip select high; what came back.
TBytes Transact(TSpiNorFlash& Flash, uint64_t Now, const TBytes& Bytes) {
  TBytes reply;
  Flash.Select();
  for (uint8_t b : Bytes)
    reply.push_back(Flash.Transfer(b, Now));
  Flash.Deselect(Now);
  return reply;
}

uint8_t Status(TSpiNorFlash& Flash, uint64_t Now) {
  return Transact(Flash, Now, {0x05, 0})[1];
}

void WriteEnable(TSpiNorFlash& Flash, uint64_t Now) {
  Transact(Flash, Now, {0x06});
}

TEST(EmulatedFlash, ProgramWrapsWithinItsPage) {
  TSpiNorFlash flash;
  WriteEnable(flash, 0);
  TBytes command = {0x02, 0x12, 0x34, 0xF0};
  for (int i = 0; i < 32; ++i)
    command.push_back(static_cast<uint8_t>(i));
  Transact(flash, 0, command);
  const uint8_t* page = flash.Memory() + 0x123400;
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(page[0xF0 + i], i);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(page[i], 16 + i);
  EXPECT_EQ(page[16], 0xFF);
  EXPECT_EQ(flash.Memory()[0x123500], 0xFF);
}

// Each instruction that answers, byte for byte (0xFF where the chip drives nothing).
TEST(EmulatedFlash, AnswersItsReadInstructions) {
  TSpiNorFlash flash;
  uint8_t* memory = flash.Memory();
  memory[0x123456] = 0x11;
  memory[0x123457] = 0x22;
  memory[kTop - 1] = 0x33;
  memory[0] = 0x44;
  flash.SetStatusRegisters(0x00, 0x42);
  struct TCase {
    const char* Name;
    TBytes In, Out;
  };
  const TCase cases[] = {
      {"JEDEC ID", {0x9F, 0, 0, 0, 0}, {0xFF, 0xEF, 0x40, 0x18, 0xFF}},
      {"device ID", {0xAB, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0x17, 0x17}},
      {"manufacturer, device",
       {0x90, 0, 0, 0, 0, 0, 0},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x17, 0xEF}},
      {"device, manufacturer", {0x90, 0, 0, 1, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0x17, 0xEF}},
      {"status 1", {0x05, 0, 0}, {0xFF, 0x00, 0x00}},
      {"status 2", {0x35, 0}, {0xFF, 0x42}},
      {"read", {0x03, 0x12, 0x34, 0x56, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x22}},
      {"fast read", {0x0B, 0x12, 0x34, 0x56, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x22}},
      {"read wraps", {0x03, 0xFF, 0xFF, 0xFF, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0x33, 0x44}},
      {"no instruction", {0x00, 0, 0}, {0xFF, 0xFF, 0xFF}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Transact(flash, 0, c.In), c.Out) << c.Name;
}

// Each operation keeps the chip busy for its datasheet time, with the latch set until it ends;
// meanwhile only status reads are heard. Erases clear exactly their aligned block.
TEST(EmulatedFlash, OperationsTakeTheirDatasheetTime) {
  struct TCase {
    const char* Name;
    TBytes Command;
    uint32_t TFlashTiming::*Time;
    uint32_t ErasedFrom, ErasedSize;
  };
  const TCase cases[] = {
      {"page program", {0x02, 0x12, 0x34, 0x00, 0x00}, &TFlashTiming::PageProgramUs, 0, 0},
      {"4 KiB erase", {0x20, 0x12, 0x3F, 0xFF}, &TFlashTiming::Erase4KUs, 0x123000, 0x1000},
      {"32 KiB erase", {0x52, 0x12, 0x3F, 0xFF}, &TFlashTiming::Erase32KUs, 0x120000, 0x8000},
      {"64 KiB erase", {0xD8, 0x12, 0x3F, 0xFF}, &TFlashTiming::Erase64KUs, 0x120000, 0x10000},
      {"chip erase C7", {0xC7}, &TFlashTiming::ChipEraseUs, 0, kTop},
      {"chip erase 60", {0x60}, &TFlashTiming::ChipEraseUs, 0, kTop},
      {"status write", {0x01, 0x00}, &TFlashTiming::WriteStatusUs, 0, 0},
  };
  for (const TFlashTiming& timing : {TFlashTiming::Typical(), TFlashTiming::WorstCase()}) {
    for (const TCase& c : cases) {
      TSpiNorFlash flash;
      flash.SetTiming(timing);
      std::memset(flash.Memory(), 0, kTop);
      const uint64_t start = 5 * kUs, end = start + (timing.*c.Time) * kUs;
      WriteEnable(flash, start);
      Transact(flash, start, c.Command);
      EXPECT_EQ(Status(flash, start), 0x03) << c.Name;
      EXPECT_EQ(Status(flash, end - 1), 0x03) << c.Name;
      EXPECT_EQ(Transact(flash, end - 1, {0x9F, 0})[1], 0xFF) << c.Name;
      WriteEnable(flash, end - 1);
      EXPECT_EQ(Status(flash, end), 0x00) << c.Name;
      EXPECT_EQ(Transact(flash, end, {0x9F, 0})[1], 0xEF) << c.Name;
      const uint8_t* memory = flash.Memory();
      if (c.ErasedSize > 0) {
        const uint32_t from = c.ErasedFrom, to = c.ErasedFrom + c.ErasedSize;
        EXPECT_EQ(memory[from], 0xFF) << c.Name;
        EXPECT_EQ(memory[to - 1], 0xFF) << c.Name;
        if (from > 0) {
          EXPECT_EQ(memory[from - 1], 0x00) << c.Name;
        }
        if (to < kTop) {
          EXPECT_EQ(memory[to], 0x00) << c.Name;
        }
      }
    }
  }
}

TEST(EmulatedFlash, WritesNeedTheLatchAndWholeBytes) {
  TSpiNorFlash flash;
  flash.SetTiming(TFlashTiming::Instant());
  Transact(flash, 0, {0x02, 0, 0, 0, 0x00});  // no latch
  EXPECT_EQ(flash.Memory()[0], 0xFF);
  WriteEnable(flash, 0);
  Transact(flash, 0, {0xD8, 0, 0, 0, 0});  // a byte too many: not taken, latch kept
  EXPECT_EQ(Status(flash, 0), 0x02);
  // Chip select that rises after half a byte cancels the program.
  flash.Select();
  for (uint8_t b : {0x02, 0x00, 0x00, 0x00})
    flash.Transfer(b, 0);
  for (int bit = 0; bit < 4; ++bit)
    flash.TransferBit(false, 0);
  flash.Deselect(0);
  EXPECT_EQ(flash.Memory()[0], 0xFF);
  EXPECT_EQ(Status(flash, 0), 0x02);
  // The same program shifted in bit by bit is taken.
  flash.Select();
  for (uint8_t b : {0x02, 0x00, 0x00, 0x00, 0x5A})
    for (int bit = 7; bit >= 0; --bit)
      flash.TransferBit((b >> bit) & 1, 0);
  flash.Deselect(0);
  EXPECT_EQ(flash.Memory()[0], 0x5A);
  EXPECT_EQ(Status(flash, 0), 0x00);
}

TEST(EmulatedFlash, BusyReadsComeOnTopOfTheTime) {
  TSpiNorFlash flash;
  flash.SetTiming(TFlashTiming::Instant());
  flash.SetBusyReads(2);
  WriteEnable(flash, 0);
  Transact(flash, 0, {0x02, 0, 0, 0, 0x00});
  EXPECT_EQ(Status(flash, 0), 0x03);
  EXPECT_EQ(Status(flash, 0), 0x03);
  EXPECT_EQ(Status(flash, 0), 0x00);
  // One status read clocking several status bytes counts each of them.
  WriteEnable(flash, 0);
  Transact(flash, 0, {0x20, 0, 0, 0});
  EXPECT_EQ(Transact(flash, 0, {0x05, 0, 0, 0}), (TBytes{0xFF, 0x03, 0x03, 0x00}));
}

// The block-protect bits guard [Low, High): programs and erases there are dropped (the latch is
// spent all the same), the rest of the array takes them.
TEST(EmulatedFlash, BlockProtectGuardsItsArea) {
  struct TCase {
    uint8_t Status1, Status2;
    uint32_t Low, High;
  };
  const TCase cases[] = {
      {0x00, 0x00, 0, 0},            // nothing
      {0x04, 0x00, 0xFC0000, kTop},  // BP0: upper 1/64
      {0x18, 0x00, 0x800000, kTop},  // BP1 BP2: upper half
      {0x1C, 0x00, 0, kTop},         // BP0-2: all
      {0x24, 0x00, 0, 0x40000},      // TB BP0: lower 1/64
      {0x44, 0x00, 0xFFF000, kTop},  // SEC BP0: upper 4 KiB
      {0x54, 0x00, 0xFF8000, kTop},  // SEC BP0 BP2: upper 32 KiB
      {0x6C, 0x00, 0, 0x4000},       // SEC TB BP0 BP1: lower 16 KiB
      {0x04, 0x40, 0, 0xFC0000},     // CMP: all but the upper 1/64
      {0x00, 0x40, 0, kTop},         // CMP, nothing: all
      {0x1C, 0x40, 0, 0},            // CMP, all: nothing
  };
  for (const TCase& c : cases) {
    TSpiNorFlash flash;
    flash.SetTiming(TFlashTiming::Instant());
    flash.SetStatusRegisters(c.Status1, c.Status2);
    EXPECT_EQ(Status(flash, 0), c.Status1);
    EXPECT_EQ(Transact(flash, 0, {0x35, 0})[1], c.Status2);
    for (uint32_t addr : {0u, 0x3F00u, 0x4000u, 0x3FF00u, 0x40000u, 0x7FFF00u, 0x800000u, 0xFBFF00u,
                          0xFC0000u, 0xFF7F00u, 0xFF8000u, 0xFFEF00u, 0xFFF000u, 0xFFFF00u}) {
      WriteEnable(flash, 0);
      Transact(flash, 0, {0x02, uint8_t(addr >> 16), uint8_t(addr >> 8), 0, 0x00});
      const bool guarded = addr >= c.Low && addr < c.High;
      EXPECT_EQ(flash.Memory()[addr], guarded ? 0xFF : 0x00)
          << std::hex << int{c.Status1} << " " << int{c.Status2} << " at " << addr;
      EXPECT_EQ(Status(flash, 0) & 0x03, 0);
    }
    // A chip erase is taken only when nothing is guarded.
    flash.Memory()[0] = flash.Memory()[kTop - 1] = 0x00;
    WriteEnable(flash, 0);
    Transact(flash, 0, {0xC7});
    const uint8_t erased = c.Low == c.High ? 0xFF : 0x00;
    EXPECT_EQ(flash.Memory()[0], erased);
    EXPECT_EQ(flash.Memory()[kTop - 1], erased);
  }
}

TEST(EmulatedFlash, StatusWrites) {
  TSpiNorFlash flash;
  flash.SetTiming(TFlashTiming::Typical());
  const uint64_t written = TFlashTiming::Typical().WriteStatusUs * kUs;
  auto status2 = [&](uint64_t Now) { return Transact(flash, Now, {0x35, 0})[1]; };
  // Without the latch nothing changes.
  Transact(flash, 0, {0x01, 0x1C});
  EXPECT_EQ(Status(flash, 0), 0x00);
  // With it, status 1 (and 2 when sent) after the write time; the busy and latch bits are not
  // written, SUS and the reserved bit neither.
  WriteEnable(flash, 0);
  Transact(flash, 0, {0x01, 0x1F, 0xC4});
  EXPECT_EQ(Status(flash, 0), 0x1F);
  EXPECT_EQ(Status(flash, written), 0x1C);
  EXPECT_EQ(status2(written), 0x40);
  // 0x31 writes status 2 alone; the lock bits, once set, stay.
  WriteEnable(flash, written);
  Transact(flash, written, {0x31, 0x08});
  EXPECT_EQ(status2(2 * written), 0x08);
  WriteEnable(flash, 2 * written);
  Transact(flash, 2 * written, {0x31, 0x00});
  EXPECT_EQ(status2(3 * written), 0x08);
  // The volatile write enable needs no latch and no time.
  Transact(flash, 3 * written, {0x50});
  Transact(flash, 3 * written, {0x01, 0x00});
  EXPECT_EQ(Status(flash, 3 * written), 0x00);
  // SRP1 locks both registers.
  flash.SetStatusRegisters(0x00, 0x01);
  WriteEnable(flash, 3 * written);
  Transact(flash, 3 * written, {0x01, 0x1C});
  EXPECT_EQ(Status(flash, 4 * written), 0x00);
}

TEST(EmulatedFlash, PowerDownHearsOnlyTheRelease) {
  TSpiNorFlash flash;
  Transact(flash, 0, {0xB9});
  EXPECT_EQ(Transact(flash, 0, {0x9F, 0})[1], 0xFF);
  WriteEnable(flash, 0);
  EXPECT_EQ(Transact(flash, 0, {0xAB, 0, 0, 0, 0})[4], 0x17);
  EXPECT_EQ(Status(flash, 0), 0x00);
  EXPECT_EQ(Transact(flash, 0, {0x9F, 0})[1], 0xEF);
}

}  // namespace
