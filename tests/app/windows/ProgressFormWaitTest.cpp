// The access handshake before an upload: the windows stay painted while the device makes the
// tool wait, nothing else runs meanwhile, and USB events that come during a transfer are acted on
// once it has ended.
#include <unistd.h>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/QuarnTool_MainForm.h"
#include "app/QuarnTool_ProgressForm.h"
#include "device/QuarnAPI.h"
#include "platform/Clock.h"
#include "tests/app/windows/WindowTestSupport.h"

namespace {

using TBytes = std::vector<uint8_t>;

const char* const WaitLine = "Waiting for the device to grant access to its flash memory...";

// A window that asks to be painted again each time it has been painted, as an animated window
// does, and counts its paintings.
class TPaintProbe : public QWidget {
 public:
  std::atomic<int> Paints{0};
  std::atomic<bool> Animate{true};

 protected:
  void paintEvent(QPaintEvent*) override {
    ++Paints;
    if (Animate) update();
  }
};

// What else wants the main thread: a timer, a readable descriptor and a click on a button.
struct TOtherHandlers {
  TOtherHandlers() {
    if (pipe(Pipe) != 0) Pipe[0] = Pipe[1] = -1;
    Notifier = std::make_unique<QSocketNotifier>(Pipe[0], QSocketNotifier::Read);
    QObject::connect(Notifier.get(), &QSocketNotifier::activated, [this] {
      char byte;
      [[maybe_unused]] const ssize_t n = read(Pipe[0], &byte, 1);
      ++NotifierRan;
    });
    Timer.setInterval(1);
    QObject::connect(&Timer, &QTimer::timeout, [this] { ++TimerRan; });
    QObject::connect(&Button, &QPushButton::clicked, [this] { ++ClickRan; });
  }
  ~TOtherHandlers() {
    Notifier.reset();
    for (int fd : Pipe)
      if (fd >= 0) close(fd);
  }
  // Every one of them has something to do.
  void Arm() {
    Timer.start();
    [[maybe_unused]] const ssize_t n = write(Pipe[1], "x", 1);
    const QPointF centre = QRectF(Button.rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(&Button, new QMouseEvent(type, centre, centre, Qt::LeftButton,
                                                           Qt::LeftButton, Qt::NoModifier));
  }

  int Pipe[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> Notifier;
  QTimer Timer;
  QPushButton Button{"Other"};
  int Ran() const { return TimerRan + NotifierRan + ClickRan; }

  std::atomic<int> TimerRan{0};
  std::atomic<int> NotifierRan{0};
  std::atomic<int> ClickRan{0};
};

// Fake time on which the device's waits cost nothing, except that each of the first grant pauses
// lasts, for real, until the probe has been painted twice more: so the wait is long enough to
// be seen from the main thread, and each pause proves that it kept painting.
class TPaintPacedClock : public TClock {
 public:
  TPaintPacedClock(TPaintProbe& Probe, TOtherHandlers& Others, int PacedPauses)
      : fProbe(Probe), fOthers(Others), fPacedLeft(PacedPauses) {}
  uint32_t Milliseconds() override { return fFake.Milliseconds(); }
  void Sleep(uint32_t Ms) override {
    fFake.Sleep(Ms);
    if (Ms != 500 || fPacedLeft == 0) return;
    --fPacedLeft;
    const int target = fProbe.Paints + 2;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (fProbe.Paints < target && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (fProbe.Paints >= target) ++PaintedPauses;
    if (fOthers.Ran() > 0) ++OthersRanDuringWait;
  }
  std::vector<uint32_t> Sleeps() const { return fFake.Sleeps(); }

  std::atomic<int> PaintedPauses{0};
  std::atomic<int> OthersRanDuringWait{0};

 private:
  TFakeClock fFake;
  TPaintProbe& fProbe;
  TOtherHandlers& fOthers;
  int fPacedLeft;
};

class ProgressFormWait : public TWindowFixture {
 protected:
  bool Logged(const std::string& Line) {
    const std::vector<std::string> lines = LogLines();
    return std::find(lines.begin(), lines.end(), Line) != lines.end();
  }
};

TEST_F(ProgressFormWait, GrantThatNeverComesKeepsPaintingAndGivesUpAfterTheBound) {
  CreateWindows();
  std::string err;
  ASSERT_TRUE(Quarn_Open(err)) << err;
  const TBytes logo = {2, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::memset(Device.Flash(0).Memory() + FLASH_LOGO1_ADDR, 0x00, 65536);
  Device.SetFault(TEmulatedFault::GrantNever, true);

  TPaintProbe probe;
  probe.resize(100, 100);
  probe.show();
  TOtherHandlers others;
  others.Button.show();
  Wait(50);
  others.Arm();
  TPaintPacedClock clock(probe, others, 5);
  bool uploaded;
  {
    TScopedClock clockScope(clock);
    Target = tdLogo1;
    uploaded = Progress->Upload(logo.data(), static_cast<int32_t>(logo.size()));
  }
  probe.Animate = false;
  EXPECT_FALSE(uploaded);
  // 100 grant reads with a pause of 500 ms between each two: about 50 s of the device's time.
  const std::vector<uint32_t> sleeps = clock.Sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 500u), 99);
  EXPECT_EQ(Progress->ProcessStatus(), psReady);
  EXPECT_FALSE(Progress->isVisible());
  EXPECT_EQ(Flash(0, FLASH_LOGO1_ADDR, 65536), TBytes(65536, 0x00));
  // Painted all along; the timer, the descriptor and the click waited.
  EXPECT_EQ(clock.PaintedPauses, 5);
  EXPECT_EQ(clock.OthersRanDuringWait, 0);
  EXPECT_TRUE(Logged(WaitLine));
  // The timer and the descriptor were held back, not lost; the click was not taken.
  EXPECT_TRUE(WaitFor([&] { return others.TimerRan > 0 && others.NotifierRan > 0; }));
  EXPECT_EQ(others.ClickRan, 0);
}

TEST_F(ProgressFormWait, UsbRemovalDuringTransferIsActedOnAfterItThenReconnects) {
  CreateWindows();
  Show();
  ASSERT_TRUE(MainWindow->DeviceConnected());
  // The grant comes at the fourth read: one and a half seconds of waiting.
  Device.SetGrantAfterReads(3);
  const TBytes logo = {2, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const size_t before = LogLines().size();
  // It arrives during the handshake and waits; then the job runs with it pending.
  Usb->Push("remove");
  Target = tdLogo1;
  ASSERT_TRUE(Progress->Upload(logo.data(), static_cast<int32_t>(logo.size())));
  EXPECT_EQ(Flash(0, FLASH_LOGO1_ADDR, logo.size()), logo);
  std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()),
            std::vector<std::string>{WaitLine});
  EXPECT_TRUE(MainWindow->DeviceConnected());
  ASSERT_TRUE(WaitFor([&] { return Logged("USB Remove"); }));
  Wait(50);
  lines = LogLines();
  const auto removal = std::find(lines.begin(), lines.end(), "USB Remove");
  EXPECT_EQ(std::count(removal, lines.end(), "USB Remove"), 1);
  EXPECT_NE(std::find(removal, lines.end(), "Open Device Succeeded."), lines.end());
  EXPECT_TRUE(MainWindow->DeviceConnected());
}

}  // namespace
