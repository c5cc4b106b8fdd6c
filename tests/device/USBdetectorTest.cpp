// The detector is fed through a pipe that the dispatcher watches, as the udev monitor's socket
// is in the program; the test pumps the dispatcher by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "device/USBdetector.h"
#include "platform/Application.h"
#include "platform/Dispatcher.h"
#include "platform/SysUtils.h"

namespace {

// Events put in by the test. Shared with the source so that the test can go on feeding after
// the detector (and with it the source) is gone.
class TFeed {
 public:
  TFeed() { EXPECT_EQ(pipe2(fPipe, O_NONBLOCK | O_CLOEXEC), 0); }
  ~TFeed() {
    close(fPipe[0]);
    close(fPipe[1]);
  }
  int Fd() const { return fPipe[0]; }

  void Push(const std::string& Action, uint16_t VendorID = 0x0403) {
    TUSBDeviceInfo info;
    info.Action = Action;
    info.SysPath = "/sys/devices/pci0000:00/usb1/1-2";
    info.VendorID = VendorID;
    fEvents.push_back(info);
    ASSERT_EQ(write(fPipe[1], "e", 1), 1);
  }

  bool Take(TUSBDeviceInfo& Info) {
    char byte;
    if (read(fPipe[0], &byte, 1) != 1) return false;
    Info = fEvents.front();
    fEvents.pop_front();
    return true;
  }

  size_t Waiting() const { return fEvents.size(); }

 private:
  int fPipe[2] = {-1, -1};
  std::deque<TUSBDeviceInfo> fEvents;
};

class TPipeSource : public TUSBEventSource {
 public:
  explicit TPipeSource(std::shared_ptr<TFeed> Feed) : fFeed(std::move(Feed)) {}
  int Fd() const override { return fFeed->Fd(); }
  bool Receive(TUSBDeviceInfo& Info) override { return fFeed->Take(Info); }

 private:
  std::shared_ptr<TFeed> fFeed;
};

using TLog = std::vector<std::string>;

std::string Hex4(uint16_t Value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", Value);
  return text;
}

// A detector on a feed whose handlers write what fired into Log.
class USBdetectorTest : public ::testing::Test {
 protected:
  USBdetectorTest() {
    TDispatcher::SetMainThread();
    Application::SetReporter([this](const std::string& m) { Reports.push_back(m); });
    Detector = std::make_unique<TUSBdetector>(std::make_unique<TPipeSource>(Feed));
    Detector->OnUSBInfo = [this](void* Sender, const TUSBDeviceInfo& Info) {
      EXPECT_EQ(Sender, Detector.get());
      Log.push_back("info " + Info.Action + " " + Hex4(Info.VendorID));
    };
    Detector->OnUSBArrival = [this](void* Sender) {
      EXPECT_EQ(Sender, Detector.get());
      Log.push_back("arrival");
    };
    Detector->OnUSBRemove = [this](void* Sender) {
      EXPECT_EQ(Sender, Detector.get());
      Log.push_back("remove");
    };
  }
  ~USBdetectorTest() override { Application::SetReporter(nullptr); }

  std::shared_ptr<TFeed> Feed = std::make_shared<TFeed>();
  std::unique_ptr<TUSBdetector> Detector;
  TLog Log;
  TLog Reports;
};

TEST_F(USBdetectorTest, OneWakeUpDeliversEveryWaitingAddAndRemoveWithTheInfoFirst) {
  for (const char* action : {"add", "bind", "change", "remove", "unbind", "", "move", "offline"})
    Feed->Push(action);
  Feed->Push("add", 0x1D6B);
  EXPECT_TRUE(TDispatcher::ProcessPending(0));
  EXPECT_EQ(Log, (TLog{"info add 0403", "arrival", "info remove 0403", "remove", "info add 1D6B",
                       "arrival"}));
  EXPECT_EQ(Feed->Waiting(), 0u);
  EXPECT_TRUE(Reports.empty());
}

TEST_F(USBdetectorTest, UnassignedHandlersAreSkipped) {
  Detector->OnUSBInfo = nullptr;
  Detector->OnUSBArrival = nullptr;
  Feed->Push("add");
  Feed->Push("remove");
  TDispatcher::ProcessPending(0);
  EXPECT_EQ(Log, TLog{"remove"});
  Detector->OnUSBRemove = nullptr;
  Feed->Push("remove");
  TDispatcher::ProcessPending(0);
  EXPECT_EQ(Log, TLog{"remove"});
  EXPECT_TRUE(Reports.empty());
}

TEST_F(USBdetectorTest, AnExceptionInAHandlerIsReportedAndTheNextEventStillFires) {
  Detector->OnUSBRemove = [](void*) { throw Exception("device went away"); };
  Feed->Push("remove");
  Feed->Push("add");
  TDispatcher::ProcessPending(0);
  EXPECT_EQ(Reports, TLog{"device went away"});
  EXPECT_EQ(Log, (TLog{"info remove 0403", "info add 0403", "arrival"}));

  // A throwing OnUSBInfo ends its own event, not the next one.
  Detector->OnUSBInfo = [](void*, const TUSBDeviceInfo&) { throw Exception("no info"); };
  Log.clear();
  Feed->Push("add");
  Feed->Push("add");
  TDispatcher::ProcessPending(0);
  EXPECT_EQ(Reports, (TLog{"device went away", "no info", "no info"}));
  EXPECT_TRUE(Log.empty());
}

TEST_F(USBdetectorTest, DestroyedDetectorFiresNothingMore) {
  Feed->Push("add");
  Detector.reset();
  EXPECT_FALSE(TDispatcher::ProcessPending(0));
  Feed->Push("remove");
  EXPECT_FALSE(TDispatcher::ProcessPending(0));
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Feed->Waiting(), 2u);
}

TEST_F(USBdetectorTest, AHandlerMayFreeTheDetector) {
  const auto freeIt = [this](void*) {
    Log.push_back("freeing");
    Detector.reset();
    Log.push_back("freed");
  };
  for (const char* action : {"add", "remove"}) {
    SCOPED_TRACE(action);
    Log.clear();
    if (!Detector) Detector = std::make_unique<TUSBdetector>(std::make_unique<TPipeSource>(Feed));
    Detector->OnUSBInfo = nullptr;
    Detector->OnUSBArrival = Detector->OnUSBRemove = freeIt;
    Feed->Push(action);
    Feed->Push("add");
    TDispatcher::ProcessPending(0);
    EXPECT_EQ(Log, (TLog{"freeing", "freed"}));
    EXPECT_EQ(Detector, nullptr);
    EXPECT_FALSE(TDispatcher::ProcessPending(0));
    // The next event stays with the feed: nobody reads it any more.
    TUSBDeviceInfo rest;
    EXPECT_EQ(Feed->Waiting(), 1u);
    ASSERT_TRUE(Feed->Take(rest));
  }

  // Freed by OnUSBInfo: the arrival of the same event does not fire either.
  Log.clear();
  Detector = std::make_unique<TUSBdetector>(std::make_unique<TPipeSource>(Feed));
  Detector->OnUSBInfo = [this](void*, const TUSBDeviceInfo&) { Detector.reset(); };
  Detector->OnUSBArrival = [this](void*) { Log.push_back("arrival"); };
  Feed->Push("add");
  TDispatcher::ProcessPending(0);
  EXPECT_TRUE(Log.empty());
  EXPECT_TRUE(Reports.empty());
}

TEST(USBdetector, WithoutASourceItStaysSilent) {
  TDispatcher::SetMainThread();
  TUSBdetector detector(nullptr);
  int fired = 0;
  detector.OnUSBArrival = [&](void*) { ++fired; };
  detector.OnUSBRemove = [&](void*) { ++fired; };
  EXPECT_FALSE(TDispatcher::ProcessPending(0));
  EXPECT_EQ(fired, 0);
}

// No USB devices come and go here: the system's monitor, when there is one, has nothing to tell.
TEST(UdevEventSource, IsAbsentOrAReadyNonBlockingMonitor) {
  const std::unique_ptr<TUSBEventSource> source = CreateUdevEventSource();
  if (!source) return;  // no udev here (a container): the detector stays silent
  ASSERT_GE(source->Fd(), 0);
  EXPECT_NE(fcntl(source->Fd(), F_GETFL) & O_NONBLOCK, 0);
  TUSBDeviceInfo info;
  EXPECT_FALSE(source->Receive(info));
}

}  // namespace
