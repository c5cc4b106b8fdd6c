// The set-up every device test shares: a fake clock and a D2XX back end installed for the test,
// any device closed at its end, and the pin tables and Target as they were before it (they keep
// their run-time changes otherwise); and the open channel's handle, which tests that talk to the
// bridge directly need.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "device/D2xxBackend.h"
#include "device/QuarnAPI.h"
#include "platform/Clock.h"

// The handle of the open channel B, as the device list shows it.
inline FT_HANDLE OpenHandle() {
  uint32_t count = 2;
  FT_DEVICE_LIST_INFO_NODE list[2] = {};
  EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(FT_GetDeviceInfoList(list, &count), FT_OK);
  return list[1].ftHandle;
}

template <class TBackend>
class TDeviceFixture : public ::testing::Test {
 protected:
  TDeviceFixture() {
    fTarget = Target;
    for (size_t i = 0; i < kTables.size(); ++i)
      std::memcpy(fTables[i], kTables[i], TargetCount);
  }
  ~TDeviceFixture() override {
    Quarn_Close();
    Target = fTarget;
    for (size_t i = 0; i < kTables.size(); ++i)
      std::memcpy(kTables[i], fTables[i], TargetCount);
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
  static inline const std::array<uint8_t*, 4> kTables = {gt_DBusData, gt_DBusDir, gt_CBusData,
                                                         gt_CBusDir};
  TTargetData fTarget;
  uint8_t fTables[kTables.size()][TargetCount];
};
