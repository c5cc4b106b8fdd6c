// The set-up every device test shares: a fake clock and a D2XX back end installed for the test,
// any device closed at its end, and the pin tables and Target as they were before it (they keep
// their run-time changes otherwise).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "device/D2xxBackend.h"
#include "device/QuarnAPI.h"
#include "platform/Clock.h"

template <class TBackend>
class TDeviceFixture : public ::testing::Test {
 protected:
  TDeviceFixture() {
    fTarget = Target;
    std::memcpy(fTables[0], gt_DBusData, TargetCount);
    std::memcpy(fTables[1], gt_DBusDir, TargetCount);
    std::memcpy(fTables[2], gt_CBusData, TargetCount);
    std::memcpy(fTables[3], gt_CBusDir, TargetCount);
  }
  ~TDeviceFixture() override {
    Quarn_Close();
    Target = fTarget;
    std::memcpy(gt_DBusData, fTables[0], TargetCount);
    std::memcpy(gt_DBusDir, fTables[1], TargetCount);
    std::memcpy(gt_CBusData, fTables[2], TargetCount);
    std::memcpy(gt_CBusDir, fTables[3], TargetCount);
  }

  // The number of pauses of Ms milliseconds taken so far.
  size_t Pauses(uint32_t Ms) const {
    const auto sleeps = Clock.Sleeps();
    return static_cast<size_t>(std::count(sleeps.begin(), sleeps.end(), Ms));
  }

  TFakeClock Clock;
  TBackend Device;

 private:
  TScopedClock fClockScope{Clock};
  TScopedD2xxBackend fBackendScope{Device};
  TTargetData fTarget;
  uint8_t fTables[4][TargetCount];
};
