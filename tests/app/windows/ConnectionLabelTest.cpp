// The connection state at the right of the tab bar: a warning colour while no device is
// connected, green while one is.
#include <gtest/gtest.h>

#include <QColor>
#include <QLabel>

#include "app/QuarnTool_MainForm.h"
#include "platform/Clock.h"
#include "tests/app/windows/WindowTestSupport.h"

namespace {

class ConnectionLabel : public TWindowFixture {
 protected:
  QColor TextColor() const {
    const QLabel* label = MainWindow->ConectionLabel;
    return label->palette().color(label->foregroundRole());
  }
};

TEST_F(ConnectionLabel, WarnsWhileNoDeviceIsConnected) {
  Device.SetFault(TEmulatedFault::Unplugged, true);
  CreateWindows();
  Show();
  const QColor waiting = TextColor();
  ASSERT_EQ(MainWindow->ConectionLabel->text().toStdString(), "Please connect Quarn to USB.");
  // Amber: more red than green, more green than blue.
  EXPECT_GT(waiting.red(), waiting.green());
  EXPECT_GT(waiting.green(), waiting.blue());

  Device.SetFault(TEmulatedFault::Unplugged, false);
  TFakeClock clock;
  TScopedClock scope(clock);
  UsbEvent("add");
  ASSERT_EQ(MainWindow->ConectionLabel->text().toStdString(), "Device Connected.");
  const QColor connected = TextColor();
  EXPECT_GT(connected.green(), connected.red());
  EXPECT_GT(connected.green(), connected.blue());

  Device.SetFault(TEmulatedFault::Unplugged, true);
  UsbEvent("remove");
  ASSERT_EQ(MainWindow->ConectionLabel->text().toStdString(), "Device is not found...");
  EXPECT_EQ(TextColor(), waiting);
}

}  // namespace
