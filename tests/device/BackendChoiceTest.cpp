// The back end is chosen from the environment at the first device call of the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "device/QuarnAPI.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(BackendChoice, QuarnEmulatedDeviceNamesTheEmulatedDevicesFolder) {
  TTempDir dir;
  const std::string folder = dir.Path() + "quarn";
  ASSERT_EQ(setenv("QUARN_EMULATED_DEVICE", folder.c_str(), 1), 0);
  std::string err;
  ASSERT_TRUE(Quarn_Open(err)) << err;
  TQuarnVersionInfo version{};
  EXPECT_TRUE(Quarn_GetVersion(version, true));
  EXPECT_EQ(version.VerToStr(), "5v12, 6v07");
  EXPECT_TRUE(Quarn_Close());
  EXPECT_TRUE(FileExists(folder + "/flash0.bin"));
}

}  // namespace
