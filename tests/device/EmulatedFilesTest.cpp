// The emulated device's flash files: their room taken at once, and the device gone, never
// crashed and never lying, when its files fail it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "device/EmulatedDevice.h"
#include "device/QuarnAPI.h"
#include "device/Quarn_EEPROM.h"
#include "platform/Clock.h"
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
// process is root).
std::string WithoutRootRights(const std::function<std::string()>& Body) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(1);
    const std::string text = Body();
    (void)!write(out[1], text.data(), text.size());
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char piece[256];
  for (ssize_t n; (n = read(out[0], piece, sizeof piece)) > 0;)
    text.append(piece, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text;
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
  // The handle of the open channel B.
  FT_HANDLE OpenHandle() {
    uint32_t count = 2;
    FT_DEVICE_LIST_INFO_NODE list[2] = {};
    FT_CreateDeviceInfoList(&count);
    FT_GetDeviceInfoList(list, &count);
    return list[1].ftHandle;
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
TEST_F(EmulatedFiles, FilesThatCannotBeMadeSayWhy) {
  {
    TScopedFileSizeLimit noRoom(1 << 20);
    TEmulatedDevice device(Folder);
    TScopedD2xxBackend scope(device);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(device.LastErrorText(), "Emulated device: " + File0 + ": File too large");
  }
  EXPECT_EQ(std::filesystem::file_size(File0), 0u) << "no room is left taken";

  const std::string locked = Dir.Path() + "locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
  const std::string reason =
      WithoutRootRights([&] { return TEmulatedDevice(locked).LastErrorText(); });
  EXPECT_EQ(reason, "Emulated device: " + locked + "/flash0.bin: Permission denied");
}

// A program or an erase that cannot reach its file, and a file taken out of the file system,
// take the device away as if it were pulled out: the command fails, no later call succeeds, and
// the device list is empty.
TEST_F(EmulatedFiles, AFileThatFailsWhileInUseUnplugsTheDevice) {
  struct TCase {
    const char* Name;
    // Breaks the files; false where this cannot be done here. Guard undoes it when it goes.
    std::function<bool(std::shared_ptr<void>& Guard)> Break;
    FT_STATUS Erase;  // what the erase command that meets the fault gives
    const char* Reason;
  };
  const TCase cases[] = {
      {"immutable file",
       [&](std::shared_ptr<void>& Guard) {
         auto flag = std::make_shared<TScopedImmutable>(File0);
         Guard = flag;
         return flag->Set();
       },
       FT_IO_ERROR, "Operation not permitted"},
      {"no room on the disk",
       [](std::shared_ptr<void>& Guard) {
         Guard = std::make_shared<TScopedFileSizeLimit>(1 << 20);
         return true;
       },
       FT_IO_ERROR, "File too large"},
      {"folder deleted",
       [&](std::shared_ptr<void>&) { return std::filesystem::remove_all(Folder) > 0; },
       FT_DEVICE_NOT_FOUND, "no longer in the file system"},
  };
  const TBytes logo(600, 0x5A);
  for (const TCase& c : cases) {
    std::filesystem::remove_all(Folder);
    TEmulatedDevice device(Folder);
    TScopedD2xxBackend scope(device);
    std::string err;
    ASSERT_TRUE(Quarn_Open(err)) << c.Name;
    ASSERT_TRUE(Quarn_WriteEnable(true)) << c.Name;
    const FT_HANDLE handle = OpenHandle();
    std::shared_ptr<void> guard;
    if (!c.Break(guard)) {
      Quarn_Close();
      continue;
    }
    EXPECT_EQ(EEPROM_SPI_EraseSector(handle, FLASH_LOGO1_ADDR), c.Erase) << c.Name;
    EXPECT_FALSE(Quarn_UploadData(FLASH_LOGO1_ADDR, logo.data(), 600)) << c.Name;
    guard.reset();
    EXPECT_FALSE(Quarn_WriteEnable(true)) << c.Name;
    EXPECT_EQ(Listed(), 0u) << c.Name;
    EXPECT_FALSE(Quarn_Open(err)) << c.Name;
    EXPECT_EQ(err, "Device is not found.") << c.Name;
    EXPECT_EQ(device.LastErrorText(), "Emulated device: " + File0 + ": " + c.Reason) << c.Name;
  }
}

}  // namespace
