// The main window's frame: the two modes, the connection to the device on USB events, closing,
// the single-instance rule and the exception handler's message box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/AlphaHints.h"
#include "app/Fnc.h"
#include "app/QuarnApplication.h"
#include "app/QuarnTool_MainForm.h"
#include "app/QuarnTool_ProgressForm.h"
#include "app/SkinControls.h"
#include "app/TimerEX.h"
#include "device/D2xxBackend.h"
#include "device/QuarnAPI.h"
#include "device/Quarn_EEPROM.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/SysUtils.h"
#include "tests/app/windows/WindowTestSupport.h"

namespace {

using TLines = std::vector<std::string>;

// Counts the recorded sleeps of exactly Ms milliseconds, which separates the 50 ms pauses between
// open attempts from the 25 ms pauses between version reads; for sleeps {50, 25, 50},
// Pauses(clock, 50) gives 2.
size_t Pauses(const TFakeClock& Clock, uint32_t Ms) {
  const std::vector<uint32_t> sleeps = Clock.Sleeps();
  return static_cast<size_t>(std::count(sleeps.begin(), sleeps.end(), Ms));
}

// A clock on which waiting takes no time and the device is plugged in after a number of pauses,
// as a user does while the window retries.
class TPlugInClock : public TClock {
 public:
  TPlugInClock(TEmulatedDevice& Device, int PlugAfterPauses)
      : fDevice(Device), fPlugAfter(PlugAfterPauses) {}
  // Time moves only when Sleep is called, so a wait costs no real time and the reported time is
  // the sum of all pauses so far.
  uint32_t Milliseconds() override { return fNow; }
  void Sleep(uint32_t Ms) override {
    fNow += Ms;
    // Only 50 ms pauses are counted. Each pause comes before an open attempt, so with
    // PlugAfterPauses 3 the fault is cleared before the third attempt, and that attempt finds the
    // device.
    if (Ms == 50 && ++fPauses == fPlugAfter) fDevice.SetFault(TEmulatedFault::Unplugged, false);
  }

 private:
  // Held by reference: the device must outlive the clock.
  TEmulatedDevice& fDevice;
  int fPlugAfter;
  int fPauses = 0;
  uint32_t fNow = 0;
};

class MainForm : public TWindowFixture {
 protected:
  // Expected window title, for example "Quarn Logo Updater v" followed by the executable's file
  // version.
  std::string Caption(const std::string& Mode) { return Mode + " v" + GetFileVersion(); }
};

struct TModeCase {
  // Arguments after the program name. Firmware is the mode the window is expected to choose.
  std::vector<const char*> Args;
  bool Firmware;
};

class MainFormModes : public MainForm, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(MainFormModes, ChoosesTheToolByTheFirstArgument) {
  std::vector<const char*> argv = {"quarntool"};
  argv.insert(argv.end(), GetParam().Args.begin(), GetParam().Args.end());
  // Set before the window exists, so anything the window reads while it is built sees this
  // argument list.
  SetCommandLine(static_cast<int>(argv.size()), argv.data());
  // A fake source: no USB event reaches the window unless the test raises one, and the window
  // takes ownership of it.
  auto usb = std::make_unique<TFakeUSBEventSource>();
  TMain window(std::move(usb), DataDir);
  const bool firmware = GetParam().Firmware;
  const std::string mode = firmware ? "Quarn Firmware Updater" : "Quarn Logo Updater";
  EXPECT_EQ(window.windowTitle().toStdString(), Caption(mode));
  EXPECT_EQ(Application::Title(), mode);
  QTabWidget* pages = window.sPageControl;
  const int logo = pages->indexOf(window.sTabSheet_LogoUpload);
  const int fw = pages->indexOf(window.sTabSheet_FWUpdate);
  // The tab of the mode not chosen is hidden and also disabled, while the log tab shows in both
  // modes.
  EXPECT_EQ(pages->isTabVisible(logo), !firmware);
  EXPECT_EQ(pages->isTabVisible(fw), firmware);
  EXPECT_TRUE(pages->isTabVisible(pages->indexOf(window.sTabSheet_Log)));
  EXPECT_EQ(window.sTabSheet_LogoUpload->isEnabled(), !firmware);
  EXPECT_EQ(window.sTabSheet_FWUpdate->isEnabled(), firmware);
  EXPECT_EQ(pages->currentWidget(),
            firmware ? window.sTabSheet_FWUpdate : window.sTabSheet_LogoUpload);
  EXPECT_EQ(window.size(), QSize(685, 587));
  EXPECT_EQ(window.ConectionLabel->text().toStdString(), "Please connect Quarn to USB.");
  EXPECT_TRUE(window.LogMemo->toPlainText().isEmpty());
}

// Firmware mode is chosen only when the first argument, after trimming and ignoring case, is
// exactly "Firmware Updater". A shorter word, an extra character, the words split over two
// arguments or any other text all give logo mode, as does no argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, MainFormModes,
    ::testing::Values(TModeCase{{}, false}, TModeCase{{"Firmware Updater"}, true},
                      TModeCase{{" firmware updater "}, true}, TModeCase{{"Firmware"}, false},
                      TModeCase{{"Firmware Updater!"}, false},
                      TModeCase{{"Firmware", "Updater"}, false}, TModeCase{{"anything"}, false}));

TEST_F(MainForm, FirstActivationWithoutDeviceLogsOnlyTheFailure) {
  Device.SetFault(TEmulatedFault::Unplugged, true);
  CreateWindows();
  Show();
  // With no device the log holds just the failure, with no "Device is not found..." line before
  // it, and the same text is the only hint.
  EXPECT_EQ(LogLines(), TLines{"Open Device Failed : Device is not found."});
  EXPECT_EQ(Hints, TLines{"Open Device Failed : Device is not found."});
  EXPECT_EQ(MainWindow->ConectionLabel->text().toStdString(), "Please connect Quarn to USB.");
  EXPECT_FALSE(MainWindow->DeviceConnected());
}

// A bridge that the system does not let this user open.
class TDeniedDevice : public TEmulatedDevice {
 public:
  // Every open fails with the status the window prints as DEVICE_NOT_OPENED, and the backend
  // reports the failure as a denial of access.
  FT_STATUS Open(int32_t, FT_HANDLE&) override { return FT_DEVICE_NOT_OPENED; }
  bool LastOpenDeniedAccess() const override { return true; }
};

TEST_F(MainForm, ABridgeWithoutAccessRightsSaysHowToGetThem) {
  TDeniedDevice denied;
  // Switched before the windows exist, so the first activation opens this backend.
  SetD2xxBackend(&denied);
  CreateWindows();
  Show();
  // The fixture's own device is restored at once, so teardown and later calls no longer use the
  // local backend that dies with this test.
  SetD2xxBackend(&Device);
  const TLines lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Open Device Failed : DEVICE_NOT_OPENED");
  // The access-rights advice appears only in the log: the hints keep the single failure line.
  EXPECT_NE(lines[1].find("udev rule"), std::string::npos) << lines[1];
  EXPECT_EQ(Hints, TLines{"Open Device Failed : DEVICE_NOT_OPENED"});
}

// An emulated device whose folder cannot be used says why on the failure's line.
TEST_F(MainForm, AnEmulatedDeviceWithoutItsFilesSaysWhy) {
  TTempDir dir;
  // "plain" is a regular file, so a folder beneath it cannot exist. The emulated device then
  // reports the operating system's "Not a directory" for its first flash file.
  const std::string folder = dir.WriteFile("plain", "x") + "/device";
  TEmulatedDevice lost(folder);
  SetD2xxBackend(&lost);
  CreateWindows();
  Show();
  SetD2xxBackend(&Device);
  const std::string line = "Open Device Failed : Device is not found. (Emulated device: " + folder +
                           "/flash0.bin: Not a directory)";
  EXPECT_EQ(LogLines(), TLines{line});
  EXPECT_EQ(Hints, TLines{line});
}

// The emulated device's files taken away while the window is open are its bridge pulled out:
// the window shows it and logs why; put back, they plug it in again.
TEST_F(MainForm, EmulatedDeviceFilesTakenAwayAndPutBack) {
  const std::string folder = Dir.Path() + "device";
  const std::string away = Dir.Path() + "away";
  TEmulatedDevice device(folder);
  SetD2xxBackend(&device);
  TFakeClock clock;
  TScopedClock scope(clock);
  // The emulated device's own event source raises the USB events when its folder comes and goes.
  CreateWindows("Firmware Updater", device.CreateUSBEventSource());
  Show();
  ASSERT_TRUE(MainWindow->DeviceConnected());
  size_t before = LogLines().size();
  Hints.clear();

  std::filesystem::rename(folder, away);
  // Three new lines are expected: the removal, the not-found status and the failure with its
  // reason.
  EXPECT_TRUE(WaitFor([&] { return LogLines().size() >= before + 3; }));
  const std::string failed =
      "Open Device Failed : Device is not found. (Emulated device: " + folder +
      "/flash0.bin: no longer in its folder)";
  TLines lines = LogLines();
  EXPECT_EQ(TLines(lines.begin() + before, lines.end()),
            (TLines{"USB Remove", "Device is not found...", failed}));
  EXPECT_EQ(Hints, TLines{failed});
  EXPECT_FALSE(MainWindow->DeviceConnected());
  EXPECT_EQ(MainWindow->ConectionLabel->text().toStdString(), "Device is not found...");

  before = LogLines().size();
  // Renaming the folder back counts as an arrival: the window reconnects, reads the version again
  // and adds "Device is Connected.".
  std::filesystem::rename(away, folder);
  EXPECT_TRUE(WaitFor([&] { return MainWindow->DeviceConnected(); }));
  // DeviceConnected turns true before the last log line is written, so the test waits briefly for
  // that line.
  Wait(10);
  lines = LogLines();
  EXPECT_EQ(TLines(lines.begin() + before, lines.end()),
            (TLines{"USB Arrival", "Device Connected.", "Open Device Succeeded.", "Device ID : 1",
                    "version : 5v12, 6v07", "Open Device Succeeded", "Device is Connected."}));
  EXPECT_EQ(MainWindow->ConectionLabel->text().toStdString(), "Device Connected.");

  // The window lets go of the device before it goes.
  MainWindow->close();
  // Restored while the local device still exists, so nothing is left pointing at it after this
  // scope ends.
  SetD2xxBackend(&Device);
}

TEST_F(MainForm, FirstActivationConnectsAndReadsTheVersion) {
  CreateWindows("Firmware Updater");
  Show();
  EXPECT_EQ(LogLines(), (TLines{"Device Connected.", "Open Device Succeeded.", "Device ID : 1",
                                "version : 5v12, 6v07", "Open Device Succeeded"}));
  // Only the two "Open Device Succeeded" lines become hints. The connection line, the ID and the
  // version go to the log only.
  EXPECT_EQ(Hints, (TLines{"Open Device Succeeded.", "Open Device Succeeded"}));
  EXPECT_EQ(MainWindow->ConectionLabel->text().toStdString(), "Device Connected.");
  EXPECT_EQ(MainWindow->FWVersionLabel->text().toStdString(), "5v12, 6v07");
  EXPECT_TRUE(MainWindow->FW1DownloadBtn->isEnabled());
  // In firmware mode the logo tab is hidden, which makes isEnabled false whatever the state.
  // isEnabledTo asks only whether the button is enabled within its tab.
  EXPECT_TRUE(MainWindow->Logo1DownloadBtn->isEnabledTo(MainWindow->sTabSheet_LogoUpload));
  // No picture yet: the logo uploads stay off.
  EXPECT_FALSE(MainWindow->UploadToLogo1Btn->isEnabled());
}

TEST_F(MainForm, DevicePluggedInLaterAfterFailedAttempts) {
  Device.SetFault(TEmulatedFault::Unplugged, true);
  CreateWindows();
  Show();
  // The initial failure's hint is dropped, so the check below sees only hints raised by the
  // arrival.
  Hints.clear();
  // The device appears during the third of the six attempts.
  TPlugInClock clock(Device, 3);
  TScopedClock scope(clock);
  UsbEvent("add");
  const std::string failed = "Open Device Failed : Device is not found.";
  // Trace: the initial failure, the arrival, failures after pauses one and two, then the third
  // pause plugs the device in and the third attempt connects. Retry failures are logged but not
  // hinted.
  EXPECT_EQ(LogLines(), (TLines{failed, "USB Arrival", failed, failed, "Device Connected.",
                                "Open Device Succeeded.", "Device ID : 1", "version : 5v12, 6v07",
                                "Open Device Succeeded", "Device is Connected."}));
  EXPECT_EQ(Hints, TLines{"Device is Connected."});
}

TEST_F(MainForm, ArrivalThatNeverConnectsMakesSixAttempts) {
  Device.SetFault(TEmulatedFault::Unplugged, true);
  CreateWindows();
  Show();
  TFakeClock clock;
  TScopedClock scope(clock);
  UsbEvent("add");
  const TLines lines = LogLines();
  // Seven failures: one on the first activation and six after the arrival, each attempt preceded
  // by a 50 ms pause.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Open Device Failed : Device is not found."), 7);
  EXPECT_EQ(Pauses(clock, 50), 6u);
  EXPECT_FALSE(MainWindow->DeviceConnected());
}

TEST_F(MainForm, OtherDevicesComingAndGoingWhileConnected) {
  CreateWindows();
  Show();
  const size_t before = LogLines().size();
  Hints.clear();
  UsbEvent("add");
  UsbEvent("remove");
  const TLines lines = LogLines();
  // While connected, an arrival only logs. A removal makes the window reopen the device and read
  // the version again, without the "Device Connected." or "Device is Connected." lines of a new
  // connection.
  EXPECT_EQ(TLines(lines.begin() + before, lines.end()),
            (TLines{"USB Arrival", "USB Remove", "Open Device Succeeded.", "Device ID : 1",
                    "version : 5v12, 6v07", "Open Device Succeeded"}));
  EXPECT_EQ(Hints, (TLines{"Open Device Succeeded.", "Open Device Succeeded"}));
  EXPECT_TRUE(MainWindow->DeviceConnected());
  EXPECT_EQ(MainWindow->ConectionLabel->text().toStdString(), "Device Connected.");
}

TEST_F(MainForm, DeviceRemovedKeepsTheLastVersionShown) {
  CreateWindows("Firmware Updater");
  Show();
  const size_t before = LogLines().size();
  Device.SetFault(TEmulatedFault::Unplugged, true);
  UsbEvent("remove");
  const TLines lines = LogLines();
  EXPECT_EQ(TLines(lines.begin() + before, lines.end()),
            (TLines{"USB Remove", "Device is not found...",
                    "Open Device Failed : Device is not found."}));
  EXPECT_EQ(MainWindow->ConectionLabel->text().toStdString(), "Device is not found...");
  // The version label keeps the last value read, while the transfer buttons are disabled.
  EXPECT_EQ(MainWindow->FWVersionLabel->text().toStdString(), "5v12, 6v07");
  EXPECT_FALSE(MainWindow->FW1DownloadBtn->isEnabled());
  EXPECT_FALSE(MainWindow->Logo2DownloadBtn->isEnabledTo(MainWindow->sTabSheet_LogoUpload));
}

TEST_F(MainForm, ReconnectReadsTheVersionAfterAFirmware2Transfer) {
  CreateWindows("Firmware Updater");
  Show();
  // The last transfer addressed the second chip, which holds no version record.
  Target = tdFirmware2;
  UsbEvent("remove");
  // Target names the chip of the last transfer. Even so, the reconnect reads and logs the version
  // from the first chip.
  EXPECT_EQ(LogLines().back(), "Open Device Succeeded");
  EXPECT_EQ(MainWindow->VerInfo().VerToStr(), "5v12, 6v07");
}

TEST_F(MainForm, UsbEventsDuringATransferAreActedOnOnceEachAfterItEnds) {
  CreateWindows();
  Show();
  const size_t before = LogLines().size();
  // Queued while the upload below holds the device, so the window can act on them only after it
  // ends.
  Usb->Push("add");
  Usb->Push("remove");
  Usb->Push("add");
  Target = tdUserData;
  const std::vector<uint8_t> data(16, 0x5A);
  ASSERT_TRUE(Progress->Upload(data.data(), static_cast<int32_t>(data.size())));
  // Nothing was done while the transfer had the device.
  EXPECT_EQ(LogLines().size(), before);
  WaitFor([&] { return LogLines().size() >= before + 6; });
  Wait(50);
  const TLines lines = LogLines();
  // Three queued events give one arrival line and one removal line: the repeated arrival is
  // handled once, followed by a single reopen.
  EXPECT_EQ(TLines(lines.begin() + before, lines.end()),
            (TLines{"USB Arrival", "USB Remove", "Open Device Succeeded.", "Device ID : 1",
                    "version : 5v12, 6v07", "Open Device Succeeded"}));
}

TEST_F(MainForm, ErasedVersionAreaIsReadTwentyTimesAndStaysConnected) {
  // Erased flash reads as 0xFF, so the 8-byte version record reads as unusable.
  std::memset(Device.Flash(0).Memory() + FLASH_VERSION_ADDR, 0xFF, 8);
  TFakeClock clock;
  TScopedClock scope(clock);
  CreateWindows("Firmware Updater");
  Show();
  EXPECT_EQ(LogLines(),
            (TLines{"Device Connected.", "Open Device Succeeded.", "GetVersion failed."}));
  // Twenty reads have 19 pauses of 25 ms between them. The window still counts the device as
  // connected and shows the version as "Unknown".
  EXPECT_EQ(Pauses(clock, 25), 19u);
  EXPECT_TRUE(MainWindow->DeviceConnected());
  EXPECT_TRUE(MainWindow->FW1DownloadBtn->isEnabled());
  EXPECT_EQ(MainWindow->FWVersionLabel->text().toStdString(), "Unknown");
}

TEST_F(MainForm, ClosingWhileConnectedClosesTheDevice) {
  CreateWindows();
  Show();
  MainWindow->close();
  EXPECT_EQ(LogLines().back(), "Device is not found...");
  EXPECT_FALSE(MainWindow->DeviceConnected());
  // Closing also lets go of the USB event detector.
  EXPECT_EQ(MainWindow->USBdetector(), nullptr);
  // The device was closed: it can be opened again at once.
  std::string err;
  EXPECT_TRUE(Quarn_Open(err)) << err;
}

TEST_F(MainForm, ClosingWhileDisconnectedLeavesTheLogAsItWas) {
  Device.SetFault(TEmulatedFault::Unplugged, true);
  CreateWindows();
  Show();
  const TLines before = LogLines();
  MainWindow->close();
  // When nothing was open, closing adds no "Device is not found..." line.
  EXPECT_EQ(LogLines(), before);
}

TEST_F(MainForm, ExceptionOnTheTimerThreadIsShownOnTheMainThread) {
  CreateWindows();
  InstallExceptionMessageBox();
  TTimer2 timer;
  // Without synchronising, the handler runs on the timer's own thread, so the thrown exception
  // starts there.
  timer.SetUseSynchronize(false);
  timer.SetInterval(5);
  std::atomic<int> ticks{0};
  timer.SetOnTimer([&](void*, int) {
    // Only the first tick throws. Later ticks return normally until the timer is stopped.
    if (ticks++ == 0) throw Exception("Tick failed.");
  });
  timer.SetEnabled(true);
  // Waits up to 5000 ms for the message box to be recorded.
  const bool shown = WaitFor([&] { return !Dialogs.Calls.empty(); }, 5000);
  timer.SetEnabled(false);
  // The timer and the reporter are reset before any ASSERT, because a failing ASSERT returns from
  // the test and would leave them running or installed.
  Application::SetReporter(nullptr);
  ASSERT_TRUE(shown);
  EXPECT_EQ(Dialogs.Calls[0].Kind, "message");
  EXPECT_EQ(Dialogs.Calls[0].Text, "Tick failed.");
  EXPECT_TRUE(Dialogs.Calls[0].OnMainThread);
}

// True when process Pid holds an flock: the kernel lists every lock in /proc/locks.
bool HoldsFlock(qint64 Pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid;
    // A line reads like "1: FLOCK ADVISORY WRITE 4321 ...": its fields are the index, the lock
    // kind, the mode, the access and the holder's process id.
    fields >> number >> kind >> mode >> access >> pid;
    if (kind == "FLOCK" && pid == std::to_string(Pid)) return true;
  }
  return false;
}

TEST(SingleInstance, SecondProgramOnlySaysThatOneRuns) {
  TTempDir runtime, device;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A runtime folder that is missing when the first starts and that Qt may make: the second then
  // finds it, and must still find the first one's lock.
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path() + "missing"));
  // The programs use an emulated device in an empty temporary folder, and the offscreen platform
  // needs no display.
  env.insert("QUARN_EMULATED_DEVICE", QString::fromStdString(device.Path()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess first, second;
  for (QProcess* p : {&first, &second})
    p->setProcessEnvironment(env);
  first.start(QUARNTOOL_PATH, {});
  ASSERT_TRUE(first.waitForStarted());
  // The lock lies where every instance of this user finds it, so a tool already running keeps
  // the first one out too.
  QByteArray firstSaid;
  // Polls for up to about 5 s (500 rounds of 10 ms) until the first process holds its lock,
  // collecting its standard error as it goes.
  for (int i = 0; i < 500 && !HoldsFlock(first.processId()); ++i) {
    first.waitForReadyRead(10);
    firstSaid += first.readAllStandardError();
    // The first process found another running instance of this user, so the check cannot be made
    // here and the test is skipped.
    if (firstSaid.contains("already running")) {
      first.kill();
      first.waitForFinished();
      GTEST_SKIP() << "a QuarnTool of this user runs on this machine";
    }
  }
  ASSERT_TRUE(HoldsFlock(first.processId())) << firstSaid.toStdString();

  second.start(QUARNTOOL_PATH, {"Firmware Updater"});
  ASSERT_TRUE(second.waitForStarted());
  // The second one shows its message box and waits for OK; it says the same on standard error.
  QByteArray said;
  // Reads the second process's standard error for up to about 5 s, until the message appears.
  for (int i = 0; i < 500 && !said.contains("already running"); ++i) {
    second.waitForReadyRead(10);
    said += second.readAllStandardError();
  }
  EXPECT_TRUE(said.contains("Quarn application is already running..."));
  // Killed, because its message box would wait for OK and never close by itself.
  second.kill();
  second.waitForFinished();
  // The first one goes on untouched.
  EXPECT_EQ(first.state(), QProcess::Running);
  // Asked to end first; killed if it has not ended within 5000 ms.
  first.terminate();
  if (!first.waitForFinished(5000)) first.kill();
}

}  // namespace
