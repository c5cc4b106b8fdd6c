// The emulated device's folder watched as a USB port: its flash files coming and going arrive
// as the device's USB arrival and removal.
#pragma once

#include <memory>
#include <string>

#include "device/USBdetector.h"

class TEmulatedDevice;

// Watches Folder, the folder of Device's files, through inotify; nullptr where inotify cannot be
// had. Whenever something happens to the files or to the folder, Device looks at its files, and
// a change of its presence is reported: "remove" when it went, "add" when it came, both when it
// went and came back meanwhile. A bridge that Device unplugged itself (a file that failed a
// write) is reported too, as it lets go of its files. Device outlives the watch.
std::unique_ptr<TUSBEventSource> CreateEmulatedDeviceWatch(TEmulatedDevice& Device,
                                                           const std::string& Folder);
