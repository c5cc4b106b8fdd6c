#include "device/EmulatedDeviceWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <deque>

#include "device/EmulatedDevice.h"

namespace {

// In the folder: files written and closed or moved in (a file still being copied is not looked
// at), files leaving, and the folder itself going. Beside it: the folder coming and going.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;
constexpr uint32_t kLeaving = IN_MOVED_FROM | IN_DELETE;

bool IsDeviceFile(const std::string& Name) {
  for (int chip = 0; chip < TEmulatedDevice::ChipCount; ++chip)
    if (Name == TEmulatedDevice::FileName(chip)) return true;
  return false;
}

class TEmulatedDeviceWatch : public TUSBEventSource {
 public:
  TEmulatedDeviceWatch(TEmulatedDevice& Device, const std::string& Folder, int Fd)
      : fDevice(Device), fFd(Fd) {
    fFolder = Folder;
    while (fFolder.size() > 1 && fFolder.back() == '/')
      fFolder.pop_back();
    const size_t slash = fFolder.rfind('/');
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : fFolder.substr(0, slash);
    fName = fFolder.substr(slash + 1);
    fParentWd = inotify_add_watch(fFd, parent.c_str(), kParentEvents);
    WatchFolder();
    fPlug = fDevice.LookAtFiles(false);
  }
  ~TEmulatedDeviceWatch() override { close(fFd); }

  int Fd() const override { return fFd; }

  bool Receive(TUSBDeviceInfo& Info) override {
    while (fPending.empty() && TakeEvents()) {
    }
    if (fPending.empty()) return false;
    Info = TUSBDeviceInfo{};
    Info.Action = fPending.front();
    Info.SysPath = fFolder;
    Info.VendorID = TEmulatedDevice::VendorID;
    Info.ProductID = TEmulatedDevice::ProductID;
    Info.Product = TEmulatedDevice::Product;
    Info.Serial = TEmulatedDevice::Serial;
    fPending.pop_front();
    return true;
  }

 private:
  // The folder's watch follows the folder at its path: a folder moved away is no longer
  // watched, one made anew is.
  void WatchFolder() {
    const int wd = inotify_add_watch(fFd, fFolder.c_str(), kFolderEvents);
    if (fFolderWd >= 0 && wd != fFolderWd) inotify_rm_watch(fFd, fFolderWd);
    fFolderWd = wd;
  }

  // Reads the events that wait, and has the device look at its files once for all of them;
  // false when none waited.
  bool TakeEvents() {
    alignas(inotify_event) char buffer[4096];
    const ssize_t size = read(fFd, buffer, sizeof buffer);
    if (size <= 0) return false;
    bool look = false;
    bool left = false;
    for (ssize_t at = 0; at < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::string name = event->len ? event->name : "";
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: any of them may have been a file leaving.
        look = left = true;
      } else if (event->wd == fParentWd) {
        if (name != fName) continue;
        look = true;
        if (event->mask & kLeaving) left = true;
      } else {
        look = true;
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) ||
            ((event->mask & kLeaving) && IsDeviceFile(name)))
          left = true;
      }
    }
    if (!look) return true;
    WatchFolder();
    const uint32_t plug = fDevice.LookAtFiles(left);
    if (plug != fPlug) {
      if (fPlug) fPending.push_back("remove");
      if (plug) fPending.push_back("add");
      fPlug = plug;
    }
    return true;
  }

  TEmulatedDevice& fDevice;
  int fFd;
  std::string fFolder;
  std::string fName;
  int fParentWd = -1;
  int fFolderWd = -1;
  // What the device's look last gave (0: unplugged), and the actions not yet taken.
  uint32_t fPlug = 0;
  std::deque<std::string> fPending;
};

}  // namespace

std::unique_ptr<TUSBEventSource> CreateEmulatedDeviceWatch(TEmulatedDevice& Device,
                                                           const std::string& Folder) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<TEmulatedDeviceWatch>(Device, Folder, fd);
}
