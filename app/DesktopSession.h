// The program's place in the desktop session: whether there is a display to open windows on, and
// the names and icon by which the desktop ties the running tool to its own desktop entry.
#pragma once

// True when the first command-line argument chooses the firmware updater; otherwise the program
// is the logo updater.
bool FirmwareUpdaterChosen();

// False when no window could be opened: neither an X11 nor a Wayland display is named and no Qt
// platform is chosen. An empty variable counts as unset.
bool GraphicalSessionAvailable();

// Says on standard error that the tool needs a graphical session, and ends the process with
// status 1.
[[noreturn]] void ExitWithoutGraphicalSession();

// Where a display is named but cannot be opened (an ssh session without forwarding, a server
// that has gone), Qt aborts while it creates the application object. While one of these lives,
// such an abort becomes ExitWithoutGraphicalSession; Qt's other messages are held back and passed
// on by Release. Create one just before the application object, release it just after.
class TDisplayOpenGuard {
 public:
  TDisplayOpenGuard();
  ~TDisplayOpenGuard() { Release(); }
  void Release();
  TDisplayOpenGuard(const TDisplayOpenGuard&) = delete;
  TDisplayOpenGuard& operator=(const TDisplayOpenGuard&) = delete;

 private:
  bool fReleased = false;
};

// Gives the application the package's icon, and names it after the chosen tool's desktop entry
// ("quarntool-logo" or "quarntool-firmware"): as its desktop file name, which Wayland takes as
// the app id, and as its application name, which X11 shows as the class of WM_CLASS and the
// entry names in StartupWMClass. Call after the application object is created and before its
// first window is.
void ApplyDesktopIdentity();
