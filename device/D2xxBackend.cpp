#include "device/D2xxBackend.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "device/EmulatedDevice.h"
#include "device/FtdiBackend.h"

namespace {
std::atomic<TD2xxBackend*> g_Installed{nullptr};

std::unique_ptr<TD2xxBackend> ChooseBackend() {
  const char* folder = std::getenv("QUARN_EMULATED_DEVICE");
  if (folder && *folder) {
    // The user meets the emulated device as the real one behaves: a flash with its typical
    // datasheet timing, replies arriving as USB delivers them.
    auto device = std::make_unique<TEmulatedDevice>(std::string(folder));
    device->SetFlashTiming(TFlashTiming::Typical());
    device->SetReplyLatency(true);
    return device;
  }
  return std::make_unique<TFtdiBackend>();
}
}  // namespace

std::unique_ptr<TUSBEventSource> TD2xxBackend::CreateUSBEventSource() {
  return CreateUdevEventSource();
}

TD2xxBackend& D2xxBackend() {
  if (TD2xxBackend* installed = g_Installed.load(std::memory_order_acquire)) return *installed;
  static const std::unique_ptr<TD2xxBackend> chosen = ChooseBackend();
  return *chosen;
}

void SetD2xxBackend(TD2xxBackend* Replacement) {
  g_Installed.store(Replacement, std::memory_order_release);
}
