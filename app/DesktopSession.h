// The program's place in the desktop session: whether there is a display to open windows on, and
// the names and icon by which the desktop ties the running tool to its own desktop entry.
#pragma once

// True when the first command-line argument chooses the firmware updater; otherwise the program
// is the logo updater.
bool FirmwareUpdaterChosen();

// False when no window could be opened: neither an X11 nor a Wayland display is named and no Qt
// platform is chosen. An empty variable counts as unset.
bool GraphicalSessionAvailable();

// Gives the application the package's icon, and names it after the chosen tool's desktop entry
// ("quarntool-logo" or "quarntool-firmware"): as its desktop file name, which Wayland takes as
// the app id, and as its application name, which X11 shows as the class of WM_CLASS and the
// entry names in StartupWMClass. Call after the application object is created and before its
// first window is.
void ApplyDesktopIdentity();
