// The emulated device's flash files: their room taken at once, the device unplugged, never
// crashed and never lying, when its files fail it or leave, and plugged in again when they come
// back; the folder's watch reports both as the detector's removal and arrival.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/EmulatedDevice.h"
#include "device/QuarnAPI.h"
#include "device/Quarn_EEPROM.h"
#include "device/USBdetector.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "tests/device/DeviceFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using TBytes = std::vector<uint8_t>;
constexpr off_t kChipSize = TSpiNorFlash::Capacity;

// Files may not grow beyond Limit bytes for the life of a scope: a write past it fails with
// "File too large" instead of raising SIGXFSZ.
class TScopedFileSizeLimit {
 public:
  explicit TScopedFileSizeLimit(rlim_t Limit) {
    fOldSignal = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &fOld);
    rlimit limit = fOld;
    limit.rlim_cur = Limit;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &fOld);
    signal(SIGXFSZ, fOldSignal);
  }

 private:
  rlimit fOld{};
  sighandler_t fOldSignal;
};

// The immutable flag on a file for the life of a scope, where the file system and this user's
// rights allow it.
class TScopedImmutable {
 public:
  explicit TScopedImmutable(const std::string& File) : fFile(File), fSet(SetFlag(true)) {}
  ~TScopedImmutable() {
    if (fSet) SetFlag(false);
  }
  bool Set() const { return fSet; }

 private:
  bool SetFlag(bool On) {
    const int fd = open(fFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = On ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
  }

  std::string fFile;
  bool fSet;
};

// What Body returns, run in a child process without root's rights (as the user nobody when this
// process is root); nothing when they cannot be given up.
std::optional<std::string> WithoutRootRights(const std::function<std::string()>& Body) {
  return RunInChild([&] {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(1);
    return Body();
  });
}

off_t Allocated(const std::string& File) {
  struct stat info {};
  return stat(File.c_str(), &info) == 0 ? info.st_blocks * off_t{512} : -1;
}

class EmulatedFiles : public ::testing::Test {
 protected:
  // The device list's length, as a new look at the bus finds it.
  uint32_t Listed() {
    uint32_t count = 99;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    return count;
  }

  TFakeClock Clock;
  TScopedClock ClockScope{Clock};
  TTempDir Dir;
  const std::string Folder = Dir.Path() + "device";
  const std::string File0 = Folder + "/flash0.bin";
};

// Files that were there already keep their contents, and get all their room on disk: a sparse
// file, and a short one whose missing part is erased.
TEST_F(EmulatedFiles, ExistingFilesGetAllTheirRoomAndKeepTheirContents) {
  const TBytes head = {0x12, 0x34, 0x56, 0x78};
  struct TCase {
    const char* Name;
    off_t Size;  // made sparse, with head at its start
  };
  for (const TCase& c : {TCase{"sparse", kChipSize}, TCase{"short", 1000}}) {
    std::filesystem::remove_all(Folder);
    ASSERT_TRUE(std::filesystem::create_directory(Folder));
    const int fd = open(File0.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.Size), 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), 4);
    close(fd);
    ASSERT_LT(Allocated(File0), kChipSize) << c.Name;

    TEmulatedDevice device(Folder);
    EXPECT_EQ(device.LastErrorText(), "") << c.Name;
    EXPECT_EQ(std::filesystem::file_size(File0), static_cast<uintmax_t>(kChipSize)) << c.Name;
    EXPECT_GE(Allocated(File0), kChipSize) << c.Name;
    const uint8_t* memory = device.Flash(0).Memory();
    EXPECT_TRUE(std::equal(head.begin(), head.end(), memory)) << c.Name;
    // What the short file lacks is erased.
    EXPECT_EQ(memory[1000], c.Size > 1000 ? 0x00 : 0xFF) << c.Name;
    EXPECT_EQ(memory[kChipSize - 1], c.Size > 1000 ? 0x00 : 0xFF) << c.Name;
    const std::string onDisk = ReadWholeFile(File0);
    EXPECT_TRUE(std::equal(memory, memory + kChipSize, onDisk.begin(), onDisk.end(),
                           [](uint8_t m, char f) { return m == static_cast<uint8_t>(f); }))
        << c.Name;
  }
}

// Files that cannot get their room, or cannot be made, leave the device unplugged and say why.
TEST_F(EmulatedFiles, FilesWithoutRoomSayWhy) {
  {
    TScopedFileSizeLimit noRoom(1 << 20);
    TEmulatedDevice device(Folder);
    TScopedD2xxBackend scope(device);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(device.LastErrorText(), "Emulated device: " + File0 + ": File too large");
  }
  EXPECT_EQ(std::filesystem::file_size(File0), 0u) << "no room is left taken";
}

TEST_F(EmulatedFiles, AFolderThisUserMayNotWriteSaysWhy) {
  const std::string locked = Dir.Path() + "locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
  const std::optional<std::string> reason =
      WithoutRootRights([&] { return TEmulatedDevice(locked).LastErrorText(); });
  if (!reason) GTEST_SKIP() << "root's rights cannot be given up here";
  if (reason->empty() && std::filesystem::exists(locked + "/flash0.bin"))
    GTEST_SKIP() << "the folder's permissions do not bind this process";
  EXPECT_EQ(*reason, "Emulated device: " + locked + "/flash0.bin: Permission denied");
}

// A program or an erase that cannot reach its file, and a file taken out of the file system,
// take the device away as if it were pulled out: the command fails, no later call succeeds, and
// the device list is empty, also once the fault is gone: the files have not been away and back.
struct TBreakCase {
  const char* Name;
  // Breaks the files; an empty text, or why this cannot be done here. Guard undoes it when it
  // goes.
  std::function<std::string(const std::string& Folder, std::shared_ptr<void>& Guard)> Break;
  FT_STATUS Erase;  // what the erase command that meets the fault gives
  const char* Reason;
};

class EmulatedFileBroken : public EmulatedFiles,
                           public ::testing::WithParamInterface<TBreakCase> {};

TEST_P(EmulatedFileBroken, UnplugsTheDevice) {
  const TBreakCase& c = GetParam();
  const TBytes logo(600, 0x5A);
  TEmulatedDevice device(Folder);
  TScopedD2xxBackend scope(device);
  std::string err;
  ASSERT_TRUE(Quarn_Open(err));
  ASSERT_TRUE(Quarn_WriteEnable(true));
  const FT_HANDLE handle = OpenHandle();
  std::shared_ptr<void> guard;
  if (const std::string why = c.Break(Folder, guard); !why.empty()) {
    Quarn_Close();
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(EEPROM_SPI_EraseSector(handle, FLASH_LOGO1_ADDR), c.Erase);
  EXPECT_FALSE(Quarn_UploadData(FLASH_LOGO1_ADDR, logo.data(), 600));
  guard.reset();
  EXPECT_FALSE(Quarn_WriteEnable(true));
  EXPECT_EQ(Listed(), 0u);
  EXPECT_FALSE(Quarn_Open(err));
  EXPECT_EQ(err, "Device is not found.");
  EXPECT_EQ(device.LastErrorText(), "Emulated device: " + File0 + ": " + c.Reason);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EmulatedFileBroken,
    ::testing::Values(TBreakCase{"ImmutableFile",
                                 [](const std::string& Folder, std::shared_ptr<void>& Guard) {
                                   auto flag =
                                       std::make_shared<TScopedImmutable>(Folder + "/flash0.bin");
                                   Guard = flag;
                                   return std::string(
                                       flag->Set() ? "" : "the immutable flag cannot be set here");
                                 },
                                 FT_IO_ERROR, "Operation not permitted"},
                      TBreakCase{"NoRoomOnTheDisk",
                                 [](const std::string&, std::shared_ptr<void>& Guard) {
                                   Guard = std::make_shared<TScopedFileSizeLimit>(1 << 20);
                                   return std::string();
                                 },
                                 FT_IO_ERROR, "File too large"},
                      TBreakCase{"FolderDeleted",
                                 [](const std::string& Folder, std::shared_ptr<void>&) {
                                   std::filesystem::remove_all(Folder);
                                   return std::string();
                                 },
                                 FT_DEVICE_NOT_FOUND, "no longer in the file system"}),
    [](const ::testing::TestParamInfo<TBreakCase>& Info) { return Info.param.Name; });

// A program and an erase reach the files: a device made again from them finds what the last one
// left.
TEST_F(EmulatedFiles, ProgramsAndErasesReachTheFiles) {
  const TBytes logo(600, 0x5A);
  // Each session opens a device made anew from the files, reads the logo area, then changes it.
  const auto session = [&](const std::function<void()>& Change) {
    TEmulatedDevice device(Folder);
    TScopedD2xxBackend scope(device);
    std::string err;
    TBytes read(logo.size());
    EXPECT_TRUE(Quarn_Open(err)) << err;
    EXPECT_TRUE(Quarn_DownloadData(FLASH_LOGO1_ADDR, read.data(), 600));
    Change();
    Quarn_Close();
    return read;
  };
  session([&] { EXPECT_TRUE(Quarn_UploadData(FLASH_LOGO1_ADDR, logo.data(), 600)); });
  EXPECT_EQ(session([] { EXPECT_TRUE(Quarn_EraseSector(FLASH_LOGO1_ADDR)); }), logo);
  EXPECT_EQ(session([] {}), TBytes(600, 0xFF));
}

// Files taken away unplug the device; put back, they plug it in again at the next look-up, with
// what they hold then, and a handle from before stays dead.
TEST_F(EmulatedFiles, FilesPutBackPlugTheDeviceInAgain) {
  const std::string away = Dir.Path() + "away";
  TEmulatedDevice device(Folder);
  TScopedD2xxBackend scope(device);
  std::string err;
  ASSERT_TRUE(Quarn_Open(err)) << err;
  const FT_HANDLE old = OpenHandle();
  std::filesystem::rename(Folder, away);
  EXPECT_EQ(Listed(), 0u);
  EXPECT_EQ(device.LastErrorText(), "Emulated device: " + File0 + ": no longer in its folder");

  const int fd = open((away + "/flash0.bin").c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, "\x42", 1, FLASH_LOGO1_ADDR), 1);
  close(fd);
  ASSERT_TRUE(std::filesystem::create_directory(Folder));
  std::filesystem::rename(away + "/flash0.bin", File0);
  EXPECT_EQ(Listed(), 0u) << "one file is not the device";
  std::filesystem::rename(away + "/flash1.bin", Folder + "/flash1.bin");
  EXPECT_EQ(Listed(), 2u);
  EXPECT_EQ(device.LastErrorText(), "");

  uint32_t written = 0;
  EXPECT_EQ(FT_Write(old, "\x80", 1, &written), FT_DEVICE_NOT_FOUND);
  ASSERT_TRUE(Quarn_Open(err)) << err;
  uint8_t first = 0;
  EXPECT_TRUE(Quarn_DownloadData(FLASH_LOGO1_ADDR, &first, 1));
  EXPECT_EQ(first, 0x42);
  Quarn_Close();
}

using TLog = std::vector<std::string>;

// The emulated device's folder watched for the detector, as the window watches it; the test
// pumps the dispatcher. The device is the back end in use.
class EmulatedFolderWatch : public EmulatedFiles {
 protected:
  EmulatedFolderWatch() {
    TDispatcher::SetMainThread();
    Detector = std::make_unique<TUSBdetector>(Device.CreateUSBEventSource());
    Detector->OnUSBInfo = [this](void*, const TUSBDeviceInfo& Info) { Infos.push_back(Info); };
    Detector->OnUSBArrival = [this](void*) { Events.push_back("arrival"); };
    Detector->OnUSBRemove = [this](void*) { Events.push_back("remove"); };
  }
  ~EmulatedFolderWatch() override { Quarn_Close(); }

  // What fired for what the watch has seen since the last call.
  TLog Fired() {
    Events.clear();
    while (TDispatcher::ProcessPending(0)) {
    }
    return Events;
  }
  void Move(const std::string& From, const std::string& To) {
    std::error_code error;
    std::filesystem::rename(From, To, error);
    ASSERT_FALSE(error) << From << " -> " << To << ": " << error.message();
  }

  const std::string Away = Dir.Path() + "away/";
  const std::string File1 = Folder + "/flash1.bin";
  TEmulatedDevice Device{Folder};
  TScopedD2xxBackend Scope{Device};
  std::unique_ptr<TUSBdetector> Detector;
  TLog Events;
  std::vector<TUSBDeviceInfo> Infos;
};

TEST_F(EmulatedFolderWatch, TheDeviceGoesWithAFileAndComesWithBoth) {
  ASSERT_TRUE(std::filesystem::create_directory(Away));
  EXPECT_EQ(Fired(), TLog{});
  Move(File1, Away + "flash1.bin");
  EXPECT_EQ(Fired(), TLog{"remove"});
  EXPECT_EQ(Device.LastErrorText(), "Emulated device: " + File1 + ": no longer in its folder");
  Move(File0, Away + "flash0.bin");
  Move(Away + "flash0.bin", File0);
  EXPECT_EQ(Fired(), TLog{});
  std::filesystem::copy_file(Away + "flash1.bin", File1);
  EXPECT_EQ(Fired(), TLog{"arrival"});
  // Other files of the folder are not the device.
  Dir.WriteFile("device/notes.txt", "x");
  std::filesystem::remove(Folder + "/notes.txt");
  EXPECT_EQ(Fired(), TLog{});

  ASSERT_EQ(Infos.size(), 2u);
  EXPECT_EQ(Infos[0].Action, "remove");
  EXPECT_EQ(Infos[1].Action, "add");
  EXPECT_EQ(Infos[1].VendorID, 0x0403);
  EXPECT_EQ(Infos[1].ProductID, 0x6010);
  EXPECT_EQ(Infos[1].Product, "kaQuarn");
  EXPECT_EQ(Infos[1].SysPath, Folder);
}

// A folder removed goes once, however many events its files raise; made anew with both files,
// it comes back.
TEST_F(EmulatedFolderWatch, TheFolderRemovedAndMadeAnew) {
  Move(Folder, Dir.Path() + "away");
  EXPECT_EQ(Fired(), TLog{"remove"});
  ASSERT_TRUE(std::filesystem::create_directory(Folder));
  for (const std::string& file : {File0, File1})
    std::filesystem::copy_file(Away + std::filesystem::path(file).filename().string(), file);
  EXPECT_EQ(Fired(), TLog{"arrival"});
  std::filesystem::remove_all(Folder);
  EXPECT_EQ(Fired(), TLog{"remove"});
  EXPECT_EQ(Device.LastErrorText(), "Emulated device: " + File0 + ": no longer in the file system");
}

// Another file put in a file's place between two looks is the device pulled out and plugged in
// again: both are reported, the device holds the new file, and its old handles are dead.
TEST_F(EmulatedFolderWatch, AFileReplacedInOneGo) {
  std::string err;
  ASSERT_TRUE(Quarn_Open(err)) << err;
  const FT_HANDLE old = OpenHandle();
  const std::string other = Dir.WriteFile("other.bin", "\x42");
  Move(other, File0);
  EXPECT_EQ(Fired(), (TLog{"remove", "arrival"}));
  EXPECT_EQ(Device.Flash(0).Memory()[0], 0x42);
  uint32_t written = 0;
  EXPECT_EQ(FT_Write(old, "\x80", 1, &written), FT_DEVICE_NOT_FOUND);
  EXPECT_TRUE(Quarn_Open(err)) << err;
}

// A file that fails a write unplugs the device, and that is reported too; the files in their
// place do not bring it back until they have been away, however briefly.
TEST_F(EmulatedFolderWatch, AFailedWriteIsARemoval) {
  std::string err;
  ASSERT_TRUE(Quarn_Open(err)) << err;
  const TBytes logo(600, 0x5A);
  {
    TScopedFileSizeLimit noRoom(1 << 20);
    EXPECT_FALSE(Quarn_UploadData(FLASH_LOGO1_ADDR, logo.data(), 600));
  }
  EXPECT_EQ(Fired(), TLog{"remove"});
  EXPECT_EQ(Listed(), 0u);
  EXPECT_EQ(Fired(), TLog{});
  EXPECT_EQ(Device.LastErrorText(), "Emulated device: " + File0 + ": File too large");
  Move(File0, Dir.Path() + "flash0.bin");
  Move(Dir.Path() + "flash0.bin", File0);
  EXPECT_EQ(Fired(), TLog{"arrival"});
  EXPECT_EQ(Listed(), 2u);
}

}  // namespace
