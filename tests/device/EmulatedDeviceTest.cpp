// The device operations end to end against the emulated device.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "device/EmulatedDevice.h"
#include "device/QuarnAPI.h"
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
  struct TCase {
    TTargetData Area;
    uint32_t Addr;
    size_t Size;
  };
  const TCase cases[] = {
      {tdLogo1, FLASH_LOGO1_ADDR, 4 + 30 * 20 * 4}, {tdLogo2, FLASH_LOGO2_ADDR, 70000},
      {tdFirmware1, FLASH_FIRMWARE1_ADDR, 100000},  {tdFirmware2, FLASH_FIRMWARE2_ADDR, 66000},
      {tdUserData, FLASH_USER_DATA_ADDR, 1024},     {tdVersion, FLASH_VERSION_ADDR, 8},
  };
  for (const TCase& c : cases) {
    const TBytes data = Pattern(c.Size, c.Area);
    ASSERT_TRUE(Upload(c.Area, c.Addr, data)) << TargetName[c.Area];
    TBytes back(c.Size);
    ASSERT_TRUE(Download(c.Area, c.Addr, back)) << TargetName[c.Area];
    EXPECT_EQ(back, data) << TargetName[c.Area];
  }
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
}

}  // namespace
