// The device operations end to end against the emulated device.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "device/EmulatedDevice.h"
#include "device/QuarnAPI.h"
#include "device/Quarn_EEPROM.h"
#include "tests/device/DeviceFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using TBytes = std::vector<uint8_t>;

TBytes Pattern(size_t Size, uint32_t Seed) {
  TBytes data(Size);
  for (size_t i = 0; i < Size; ++i)
    data[i] = static_cast<uint8_t>((i * 31 + Seed) ^ (i >> 7));
  return data;
}

class Emulated : public TDeviceFixture<TEmulatedDevice> {
 protected:
  bool Open() {
    std::string err;
    const bool opened = Quarn_Open(err);
    if (opened) {
      EXPECT_EQ(err, "");
    }
    return opened;
  }
  // What the transfer engine does for an upload: pins, memory mode, erase, write, leave.
  bool Upload(TTargetData Area, uint32_t Addr, const TBytes& Data) {
    Target = Area;
    if (Quarn_MPSSE_Setup() != FT_OK || !Quarn_EnterExitToMemory(true)) return false;
    const uint32_t sectors = std::max<uint32_t>(1, (Data.size() + 65535) / 65536);
    for (uint32_t s = 0; s < sectors; ++s)
      if (!Quarn_EraseSector(Addr + s * 65536ull)) return false;
    const bool written = Quarn_UploadData(Addr, Data.data(), static_cast<int32_t>(Data.size()));
    return Quarn_EnterExitToMemory(false) && written;
  }
  bool Download(TTargetData Area, uint32_t Addr, TBytes& Data) {
    Target = Area;
    if (Quarn_MPSSE_Setup() != FT_OK || !Quarn_EnterExitToMemory(true)) return false;
    const bool read = Quarn_DownloadData(Addr, Data.data(), static_cast<int32_t>(Data.size()));
    return Quarn_EnterExitToMemory(false) && read;
  }
  struct TArea {
    TTargetData Area;
    uint32_t Addr;
    size_t Size;
  };
  // Uploads a pattern to each area and reads it back.
  void RoundTrip(const std::vector<TArea>& Areas) {
    for (const TArea& a : Areas) {
      const TBytes data = Pattern(a.Size, a.Area);
      ASSERT_TRUE(Upload(a.Area, a.Addr, data)) << TargetName[a.Area];
      TBytes back(a.Size);
      ASSERT_TRUE(Download(a.Area, a.Addr, back)) << TargetName[a.Area];
      EXPECT_EQ(back, data) << TargetName[a.Area];
    }
  }
  // Bytes written straight to the bridge, as a client other than the tool's own units would.
  void Send(const TBytes& Bytes) {
    ASSERT_EQ(WriteToBridge(OpenHandle(), Bytes.data(), static_cast<uint32_t>(Bytes.size())),
              FT_OK);
  }
};

TEST_F(Emulated, ListsTwoChannelsAndOpensB) {
  uint32_t count = 0;
  ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
  ASSERT_EQ(count, 2u);
  FT_DEVICE_LIST_INFO_NODE list[2];
  ASSERT_EQ(FT_GetDeviceInfoList(list, &count), FT_OK);
  EXPECT_STREQ(list[0].Description, "kaQuarn A");
  EXPECT_STREQ(list[1].Description, "kaQuarn B");
  EXPECT_EQ(list[1].Flags, 0u);
  ASSERT_TRUE(Open());
  ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
  ASSERT_EQ(FT_GetDeviceInfoList(list, &count), FT_OK);
  EXPECT_EQ(list[0].Flags, 0u);
  EXPECT_EQ(list[1].Flags, FT_FLAGS_OPENED);
  // A second open of the same device closes and opens it again.
  EXPECT_TRUE(Open());
}

TEST_F(Emulated, AFreshDeviceHasItsVersionAndErasedLogos) {
  ASSERT_TRUE(Open());
  TQuarnVersionInfo version{};
  Target = tdVersion;
  ASSERT_TRUE(Quarn_GetVersion(version, true));
  EXPECT_EQ(version.DeviceID, 1);
  EXPECT_EQ(version.VerToStr(), "5v12, 6v07");
  TSmallPoint size{};
  ASSERT_TRUE(Quarn_GetLogo1Size(size));
  EXPECT_EQ(size.X, -1);
  EXPECT_EQ(size.Y, -1);
  TBytes user(FLASH_USER_DATA_SIZE);
  ASSERT_TRUE(Download(tdUserData, FLASH_USER_DATA_ADDR, user));
  EXPECT_EQ(std::count(user.begin(), user.end(), 0xFF), 1024);
}

TEST_F(Emulated, EveryAreaWritesAndReadsBack) {
  ASSERT_TRUE(Open());
  Device.SetBusyReads(3);
  Device.SetGrantAfterReads(1);
  ASSERT_NO_FATAL_FAILURE(RoundTrip({
      {tdLogo1, FLASH_LOGO1_ADDR, 4 + 30 * 20 * 4},
      {tdLogo2, FLASH_LOGO2_ADDR, 70000},
      {tdFirmware1, FLASH_FIRMWARE1_ADDR, 100000},
      {tdFirmware2, FLASH_FIRMWARE2_ADDR, 66000},
      {tdUserData, FLASH_USER_DATA_ADDR, 1024},
      {tdVersion, FLASH_VERSION_ADDR, 8},
  }));
  // The flash was busy after each program and erase, so the loops waited.
  EXPECT_GT(Pauses(SleepTime), 0u);
  EXPECT_FALSE(Device.AccessRequested());
}

TEST_F(Emulated, TheSelectLineTellsTheFirmwareChipsApart) {
  ASSERT_TRUE(Open());
  const TBytes one = Pattern(5000, 1), two = Pattern(5000, 2);
  ASSERT_TRUE(Upload(tdFirmware1, 0, one));
  ASSERT_TRUE(Upload(tdFirmware2, 0, two));
  TBytes back(5000);
  ASSERT_TRUE(Download(tdFirmware1, 0, back));
  EXPECT_EQ(back, one);
  ASSERT_TRUE(Download(tdFirmware2, 0, back));
  EXPECT_EQ(back, two);
  EXPECT_TRUE(std::equal(one.begin(), one.end(), Device.Flash(0).Memory()));
  EXPECT_TRUE(std::equal(two.begin(), two.end(), Device.Flash(1).Memory()));
}

TEST_F(Emulated, ProgramWithoutEraseOnlyClearsBits) {
  ASSERT_TRUE(Open());
  Target = tdVersion;
  const TBytes first = {0xF0, 0x3C}, second = {0x0F, 0xFF};
  ASSERT_TRUE(Quarn_UploadData(0xC00000, first.data(), 2));
  ASSERT_TRUE(Quarn_UploadData(0xC00000, second.data(), 2));
  TBytes back(2);
  ASSERT_TRUE(Quarn_DownloadData(0xC00000, back.data(), 2));
  EXPECT_EQ(back, (TBytes{0x00, 0x3C}));
}

TEST_F(Emulated, HandshakeWaitsForTheGrant) {
  ASSERT_TRUE(Open());
  Device.SetGrantAfterReads(2);
  Target = tdLogo1;
  ASSERT_TRUE(Quarn_EnterExitToMemory(true));
  EXPECT_EQ(Pauses(500), 2u);
  EXPECT_TRUE(Device.AccessRequested());
  ASSERT_TRUE(Quarn_EnterExitToMemory(false));
  EXPECT_FALSE(Device.AccessRequested());
}

// A write enable cut short leaves the engine waiting for the rest of a command; whatever the
// handshake sent after it would be taken as that rest, and a reply byte of the garbled stream
// read as the grant. The device here never grants, so only such a stray byte could give True.
TEST_F(Emulated, AHandshakeOnACutCommandStreamIsNotGranted) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"the write enable's first write", [&] { Device.ShortenWrites(1); }},
      {"every write", [&] { Device.SetFault(TEmulatedFault::ShortWrite, true); }},
  };
  Device.SetFault(TEmulatedFault::GrantNever, true);
  for (const auto& [name, cut] : cases) {
    ASSERT_TRUE(Open()) << name;
    Target = tdLogo1;
    ASSERT_EQ(Quarn_MPSSE_Setup(), FT_OK) << name;
    cut();
    EXPECT_FALSE(Quarn_EnterExitToMemory(true)) << name;
    Device.SetFault(TEmulatedFault::ShortWrite, false);
  }
}

// Each fault gives the failure result, never a success.
TEST_F(Emulated, FaultsGiveFailures) {
  TBytes buffer(1000);
  TQuarnVersionInfo version{};
  struct TCase {
    TEmulatedFault Fault;
    std::function<bool()> Fails;
  };
  const TCase cases[] = {
      {TEmulatedFault::NoEcho,
       [&] {
         std::string err;
         return !Quarn_Open(err) && err == "OTHER_ERROR";
       }},
      {TEmulatedFault::ShortWrite,
       [&] {
         std::string err;
         return !Quarn_Open(err) && err == "IO_ERROR";
       }},
      {TEmulatedFault::GrantNever,
       [&] {
         Target = tdUserData;
         return !Quarn_EnterExitToMemory(true) && Pauses(500) == 99;
       }},
      {TEmulatedFault::StuckBusy,
       [&] {
         return !Quarn_EraseSector(FLASH_LOGO1_ADDR) &&
                !Quarn_UploadData(FLASH_LOGO1_ADDR, buffer.data(), 1000) &&
                !Quarn_DownloadData(FLASH_LOGO1_ADDR, buffer.data(), 1000);
       }},
      {TEmulatedFault::RepliesStop,
       [&] {
         return !Quarn_GetVersion(version, false) &&
                !Quarn_DownloadData(FLASH_LOGO1_ADDR, buffer.data(), 1000);
       }},
      {TEmulatedFault::FlippedBit, [&] { return !Quarn_GetVersion(version, true); }},
      {TEmulatedFault::Unplugged,
       [&] {
         std::string err;
         const bool failed = !Quarn_WriteEnable(true) &&
                             !Quarn_DownloadData(0, buffer.data(), 10) && !Quarn_Close();
         return failed && !Quarn_Open(err) && err == "Device is not found.";
       }},
  };
  for (const TCase& c : cases) {
    Quarn_Close();
    const bool atOpen = c.Fault == TEmulatedFault::NoEcho || c.Fault == TEmulatedFault::ShortWrite;
    if (!atOpen) {
      ASSERT_TRUE(Open());
    }
    Clock.ClearSleeps();
    Device.SetFault(c.Fault, true);
    EXPECT_TRUE(c.Fails()) << static_cast<int>(c.Fault);
    Device.SetFault(c.Fault, false);
  }
  // The device works again once the faults are off.
  ASSERT_TRUE(Open());
  Target = tdVersion;
  EXPECT_TRUE(Quarn_GetVersion(version, true));
}

TEST_F(Emulated, RepliesThatStopHalfWayNeverCompleteARead) {
  ASSERT_TRUE(Open());
  Device.StopRepliesAfter(2 + 100);  // the status, then part of the block
  TBytes buffer(1000, 0xEE);
  EXPECT_FALSE(Quarn_DownloadData(FLASH_LOGO1_ADDR, buffer.data(), 1000));
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), 1000);
}

TEST_F(Emulated, AFlippedBitReachesTheCaller) {
  ASSERT_TRUE(Open());
  Target = tdVersion;
  const TBytes data = Pattern(300, 7);
  ASSERT_TRUE(Quarn_UploadData(0xD00000, data.data(), 300));
  Device.SetFault(TEmulatedFault::FlippedBit, true);
  TBytes back(300);
  ASSERT_TRUE(Quarn_DownloadData(0xD00000, back.data(), 300));
  EXPECT_EQ(back[0], data[0] ^ 0x01);
  EXPECT_TRUE(std::equal(back.begin() + 1, back.end(), data.begin() + 1));
}

struct TTiming {
  const char* Name;
  TFlashTiming Flash;
  bool Latency;
};

void PrintTo(const TTiming& Timing, std::ostream* Out) {
  *Out << Timing.Name;
}

class EmulatedTiming : public Emulated, public ::testing::WithParamInterface<TTiming> {};

// The tool's flows, as the transfer engine runs them, with the flash's datasheet timing and with
// replies that arrive as USB brings them.
TEST_P(EmulatedTiming, ToolFlowsPass) {
  Device.SetFlashTiming(GetParam().Flash);
  Device.SetReplyLatency(GetParam().Latency);
  Device.SetGrantAfterReads(1);
  ASSERT_TRUE(Open());
  TQuarnVersionInfo version{};
  Target = tdVersion;
  ASSERT_TRUE(Quarn_GetVersion(version, true));
  EXPECT_EQ(version.VerToStr(), "5v12, 6v07");
  ASSERT_NO_FATAL_FAILURE(RoundTrip({
      {tdLogo2, FLASH_LOGO2_ADDR, 70000},
      {tdFirmware2, FLASH_FIRMWARE2_ADDR, 40000},
      {tdVersion, FLASH_VERSION_ADDR, 8},
  }));
  // A flash that takes time makes the loops wait; an instant one never does.
  if (GetParam().Flash.PageProgramUs > 0)
    EXPECT_GT(Pauses(SleepTime), 0u);
  else
    EXPECT_EQ(Pauses(SleepTime), 0u);
  ASSERT_TRUE(Quarn_Close());
}

INSTANTIATE_TEST_SUITE_P(
    , EmulatedTiming,
    ::testing::Values(TTiming{"Instant", TFlashTiming::Instant(), false},
                      TTiming{"InstantWithLatency", TFlashTiming::Instant(), true},
                      TTiming{"Typical", TFlashTiming::Typical(), false},
                      TTiming{"TypicalWithLatency", TFlashTiming::Typical(), true}),
    [](const ::testing::TestParamInfo<TTiming>& Info) { return std::string(Info.param.Name); });

// With the datasheet's maximum figures every operation passes: a 64 KiB erase may take 2 s, more
// than 100 cycles of the readiness wait after it, which waits at least ReadyWaitMinMs.
TEST_F(Emulated, AWorstCaseEraseIsWaitedOut) {
  Device.SetFlashTiming(TFlashTiming::WorstCase());
  Device.SetReplyLatency(true);
  ASSERT_TRUE(Open());
  Target = tdVersion;
  TQuarnVersionInfo version{};
  ASSERT_TRUE(Quarn_GetVersion(version, true));
  const TBytes data = Pattern(1000, 9);
  TBytes back(1000);
  ASSERT_TRUE(Quarn_UploadData(0xC00000, data.data(), 1000));
  ASSERT_TRUE(Quarn_DownloadData(0xC00000, back.data(), 1000));
  EXPECT_EQ(back, data);
  ASSERT_TRUE(Quarn_EraseSector(0xC00000));
  Clock.ClearSleeps();
  // The 2 s erase takes more than 100 pauses; the first page write waits it out.
  ASSERT_TRUE(Quarn_UploadData(0xC00000, data.data(), 1000));
  EXPECT_GT(Pauses(SleepTime), 100u);
  ASSERT_TRUE(Quarn_DownloadData(0xC00000, back.data(), 1000));
  EXPECT_EQ(back, data);
}

// A command cut off mid-way no longer swallows the next open: opening resets the engine.
TEST_F(Emulated, AnOpenAfterACutOffCommandSucceeds) {
  ASSERT_TRUE(Open());
  Send({0x11, 0xFF, 0xFF, 0x00});
  ASSERT_TRUE(Open());
  Send({0x35, 0xFF});
  ASSERT_TRUE(Quarn_Close());
  ASSERT_TRUE(Open());
  Target = tdVersion;
  TQuarnVersionInfo version{};
  EXPECT_TRUE(Quarn_GetVersion(version, true));
}

// Status 0x1C: every block protected. Erases and programs are dropped by the flash while the
// tool counts them as done, and reads never find the flash ready.
TEST_F(Emulated, BlockProtectEndToEnd) {
  ASSERT_TRUE(Open());
  Target = tdVersion;
  uint8_t* memory = Device.Flash(0).Memory();
  memory[FLASH_LOGO1_ADDR + 70000] = 0x00;
  Device.Flash(0).SetStatusRegisters(0x1C, 0x00);
  const TBytes data = Pattern(600, 5);
  EXPECT_TRUE(Quarn_EraseSector(FLASH_LOGO1_ADDR + 65536));
  EXPECT_EQ(memory[FLASH_LOGO1_ADDR + 70000], 0x00);
  EXPECT_TRUE(Quarn_UploadData(FLASH_LOGO1_ADDR, data.data(), 600));
  EXPECT_EQ(memory[FLASH_LOGO1_ADDR], 0xFF);
  Clock.ClearSleeps();
  TBytes back(600, 0xEE);
  EXPECT_FALSE(Quarn_DownloadData(FLASH_LOGO1_ADDR, back.data(), 600));
  EXPECT_GE(Pauses(SleepTime), 100u);
  EXPECT_GE(Clock.TotalSlept(), ReadyWaitMinMs);
  EXPECT_EQ(back, TBytes(600, 0xEE));
  // A status write over the bridge lifts the protection.
  ASSERT_EQ(EEPROM_SPI_WriteEnable(OpenHandle()), FT_OK);
  Send({0x80, 0x00, 0xFB, 0x11, 0x01, 0x00, 0x01, 0x00, 0x80, 0x08, 0xFB});
  ASSERT_TRUE(Quarn_UploadData(FLASH_LOGO1_ADDR, data.data(), 600));
  ASSERT_TRUE(Quarn_DownloadData(FLASH_LOGO1_ADDR, back.data(), 600));
  EXPECT_EQ(back, data);
}

// With reply latency on, a long reply reaches the host in packets, so the queue shows part of it
// before the whole.
TEST_F(Emulated, LongRepliesArriveInPackets) {
  Device.SetReplyLatency(true);
  ASSERT_TRUE(Open());
  // 4,000 bytes clocked at 30 MHz (267 ns each): seven packets of 510 within the first
  // millisecond, the last 430 bytes when the 1 ms latency timer runs out after their first.
  TBytes command = {0x80, 0x00, 0xFB, 0x35, 0x9F, 0x0F, 0x03, 0x70, 0x00, 0x00};
  command.resize(command.size() + 3996, 0x00);
  command.insert(command.end(), {0x80, 0x08, 0xFB});
  Send(command);
  FT_HANDLE handle = OpenHandle();
  uint32_t waiting = 0;
  ASSERT_EQ(FT_GetQueueStatus(handle, &waiting), FT_OK);
  EXPECT_EQ(waiting, 0u);
  Clock.Advance(1);
  ASSERT_EQ(FT_GetQueueStatus(handle, &waiting), FT_OK);
  EXPECT_EQ(waiting, 7 * 510u);
  Clock.Advance(1);
  ASSERT_EQ(FT_GetQueueStatus(handle, &waiting), FT_OK);
  EXPECT_EQ(waiting, 4000u);
}

TEST(EmulatedFolder, ContentsLiveInTheFolder) {
  TFakeClock clock;
  TScopedClock clockScope(clock);
  TTempDir dir;
  const std::string folder = dir.Path() + "device";
  const TBytes logo = Pattern(804, 3);
  {
    TEmulatedDevice device(folder);
    TScopedD2xxBackend scope(device);
    std::string err;
    ASSERT_TRUE(Quarn_Open(err)) << err;
    TQuarnVersionInfo version{};
    ASSERT_TRUE(Quarn_GetVersion(version, true));
    EXPECT_EQ(version.VerToStr(), "5v12, 6v07");
    ASSERT_TRUE(Quarn_EraseSector(FLASH_LOGO1_ADDR));
    ASSERT_TRUE(Quarn_UploadData(FLASH_LOGO1_ADDR, logo.data(), 804));
    Quarn_Close();
  }
  for (const char* name : {"/flash0.bin", "/flash1.bin"}) {
    struct stat info {};
    ASSERT_EQ(stat((folder + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 16 << 20);
    EXPECT_GE(info.st_blocks * 512, 16 << 20) << "all its room taken at once";
  }
  TEmulatedDevice again(folder);
  EXPECT_TRUE(std::equal(logo.begin(), logo.end(), again.Flash(0).Memory() + FLASH_LOGO1_ADDR));
}

TEST(EmulatedFolder, AFolderThatCannotBeUsedLeavesTheDeviceUnplugged) {
  TTempDir dir;
  const std::string file = dir.WriteFile("plain", "x");
  TEmulatedDevice device(file + "/device");
  TScopedD2xxBackend scope(device);
  std::string err;
  EXPECT_FALSE(Quarn_Open(err));
  EXPECT_EQ(err, "Device is not found.");
  EXPECT_EQ(device.LastErrorText(),
            "Emulated device: " + file + "/device/flash0.bin: Not a directory");
}

}  // namespace
