/*
 * Turns udev's USB device events into calls of the detector's handlers. CreateUdevEventSource
 * opens a monitor for whole USB devices and makes its descriptor non-blocking, then wraps it in a
 * TUdevEventSource. TUSBdetector has TDispatcher watch that descriptor, and each wake-up drains
 * every waiting event through ReceiveAll into Notify, which passes on only "add" and "remove". A
 * shared flag that the destructor clears lets a handler free the detector while the loop is still
 * running.
 */
#include "device/USBdetector.h"

#include <fcntl.h>
#include <libudev.h>

#include <charconv>

#include "platform/Application.h"
#include "platform/Dispatcher.h"

namespace {

// One deleter type releases each of the three udev objects with its own unref call.
struct TUdevUnref {
  void operator()(udev* U) const { udev_unref(U); }
  void operator()(udev_monitor* M) const { udev_monitor_unref(M); }
  void operator()(udev_device* D) const { udev_device_unref(D); }
};
using TUdev = std::unique_ptr<udev, TUdevUnref>;
using TUdevMonitor = std::unique_ptr<udev_monitor, TUdevUnref>;
using TUdevDevice = std::unique_ptr<udev_device, TUdevUnref>;

std::string Text(const char* Value) {
  return Value ? Value : "";
}

// The attribute from the device's sysfs folder; once the device is gone (a removal) only the
// properties that udev kept for it are left.
std::string Attribute(udev_device* Device, const char* SysAttr, const char* Property) {
  const char* value = udev_device_get_sysattr_value(Device, SysAttr);
  return Text(value ? value : udev_device_get_property_value(Device, Property));
}

// "0403" -> 0x0403; 0 for anything that is not a whole 16-bit hex number.
uint16_t HexId(const std::string& Value) {
  uint16_t id = 0;
  const char* end = Value.data() + Value.size();
  // Trailing text such as "04g3" stops early, so last != end; "10000" overflows 16 bits and gives
  // an error; both yield 0.
  const auto [last, error] = std::from_chars(Value.data(), end, id, 16);
  return error == std::errc() && last == end ? id : 0;
}

class TUdevEventSource : public TUSBEventSource {
 public:
  TUdevEventSource(TUdev Udev, TUdevMonitor Monitor)
      : fUdev(std::move(Udev)), fMonitor(std::move(Monitor)) {}
  int Fd() const override { return udev_monitor_get_fd(fMonitor.get()); }

  bool Receive(TUSBDeviceInfo& Info) override {
    // The device is unref'd when this pointer leaves scope, so every string is copied out through
    // Text before that.
    const TUdevDevice device(udev_monitor_receive_device(fMonitor.get()));
    if (!device) return false;
    udev_device* d = device.get();
    // Reset so that no field of the previous event carries over when this one lacks it.
    Info = TUSBDeviceInfo{};
    Info.Action = Text(udev_device_get_action(d));
    Info.SysPath = Text(udev_device_get_syspath(d));
    Info.DevNode = Text(udev_device_get_devnode(d));
    Info.VendorID = HexId(Attribute(d, "idVendor", "ID_VENDOR_ID"));
    Info.ProductID = HexId(Attribute(d, "idProduct", "ID_MODEL_ID"));
    Info.Product = Attribute(d, "product", "ID_MODEL");
    Info.Serial = Attribute(d, "serial", "ID_SERIAL_SHORT");
    return true;
  }

 private:
  // Declared before fMonitor, so it is destroyed after the monitor that was made from it.
  TUdev fUdev;
  TUdevMonitor fMonitor;
};

}  // namespace

std::unique_ptr<TUSBEventSource> CreateUdevEventSource() {
  TUdev u(udev_new());
  if (!u) return nullptr;
  TUdevMonitor monitor(udev_monitor_new_from_netlink(u.get(), "udev"));
  // The devtype keeps out the interface devices that also sit under the "usb" subsystem.
  if (!monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0)
    return nullptr;
  const int fd = udev_monitor_get_fd(monitor.get());
  // Non-blocking, so receiving on an empty queue returns no device and ReceiveAll's loop ends
  // instead of waiting.
  const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return nullptr;
  return std::make_unique<TUdevEventSource>(std::move(u), std::move(monitor));
}

TUSBdetector::TUSBdetector(std::unique_ptr<TUSBEventSource> Source) : fSource(std::move(Source)) {
  // A null source or a negative descriptor leaves fWatchId at 0, which the destructor reads as
  // nothing to unwatch.
  if (fSource && fSource->Fd() >= 0)
    fWatchId = TDispatcher::Watch(fSource->Fd(), [this] { ReceiveAll(); });
}

TUSBdetector::~TUSBdetector() {
  *fAlive = false;
  if (fWatchId) TDispatcher::Unwatch(fWatchId);
}

void TUSBdetector::ReceiveAll() {
  // The copy keeps the flag alive after the detector is freed, and the loop checks it before it
  // touches fSource again.
  const std::shared_ptr<bool> alive = fAlive;
  TUSBDeviceInfo info;
  while (*alive && fSource->Receive(info)) {
    try {
      Notify(info);
    } catch (...) {
      // One handler's exception is reported, and the loop goes on to the next waiting event.
      Application::HandleException(this);
    }
  }
}

void TUSBdetector::Notify(const TUSBDeviceInfo& Info) {
  const bool arrival = Info.Action == "add";
  if (!arrival && Info.Action != "remove") return;
  // Handlers are called through copies: one may reassign itself or free the detector.
  const std::shared_ptr<bool> alive = fAlive;
  if (const TUSBNotifyEvent onInfo = OnUSBInfo) onInfo(this, Info);
  // OnUSBInfo may have freed the detector; then the arrival or removal handler is skipped.
  if (!*alive) return;
  if (const TNotifyEvent onEvent = arrival ? OnUSBArrival : OnUSBRemove) onEvent(this);
}
