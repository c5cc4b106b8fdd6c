// Tells its owner when a USB device arrives or is removed. It does not ask which device it is:
// any USB device fires the events. The events come from an event source (the system's udev
// monitor, the emulated device's folder watch, or a source of the tests) whose descriptor the
// main thread's dispatcher watches, so every event fires on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What is known of the device of one event.
struct TUSBDeviceInfo {
  std::string Action;   // "add", "remove", "bind", ...
  std::string SysPath;  // the device's place in the system's device tree
  std::string DevNode;  // its device file, when it has one
  uint16_t VendorID = 0;
  uint16_t ProductID = 0;
  std::string Product;
  std::string Serial;
};

// Where the events come from.
class TUSBEventSource {
 public:
  virtual ~TUSBEventSource() = default;
  // A descriptor that becomes readable when an event waits; -1 when there is none.
  virtual int Fd() const = 0;
  // Takes the next waiting event; false when none waits.
  virtual bool Receive(TUSBDeviceInfo& Info) = 0;
};

// The system's USB devices through a udev monitor; nullptr where no monitor can be had.
std::unique_ptr<TUSBEventSource> CreateUdevEventSource();

class TUSBdetector {
 public:
  using TNotifyEvent = std::function<void(void* Sender)>;
  using TUSBNotifyEvent = std::function<void(void* Sender, const TUSBDeviceInfo& deviceInfo)>;

  // Source nullptr: silent, as when the system refuses to report USB events.
  explicit TUSBdetector(std::unique_ptr<TUSBEventSource> Source);
  ~TUSBdetector();
  TUSBdetector(const TUSBdetector&) = delete;
  TUSBdetector& operator=(const TUSBdetector&) = delete;

  TNotifyEvent OnUSBArrival;
  TNotifyEvent OnUSBRemove;
  TUSBNotifyEvent OnUSBInfo;

 private:
  void ReceiveAll();
  void Notify(const TUSBDeviceInfo& Info);

  std::unique_ptr<TUSBEventSource> fSource;
  int fWatchId = 0;
  // Cleared by the destructor, so that a handler may free the detector while it runs.
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};
