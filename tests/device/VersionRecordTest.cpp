/*
 * Checks the flash target table and the byte layout of the version record, then drives records
 * built from raw bytes through Clear, ChecksumUpdate, IsValid and VerToStr. Each case lists the
 * record's bytes in memory order, so byte 7 is the checksum and the text is built from bytes 1 to
 * 3 and 4 to 6.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "device/Quarn_EEPROM.h"

namespace {

// Zero-fills the record before copying, so a shorter list leaves the rest 0 (a 7-byte list gives
// checksum 0), and a longer list is cut at sizeof.
TQuarnVersionInfo Record(std::initializer_list<uint8_t> Bytes) {
  TQuarnVersionInfo info;
  std::memset(&info, 0, sizeof info);
  std::memcpy(&info, Bytes.begin(), std::min(Bytes.size(), sizeof info));
  return info;
}

TEST(FlashMap, AreasInButtonOrderWithLogo1First) {
  EXPECT_EQ(Target, tdLogo1);
  const char* names[] = {"Logo1", "Logo2", "Firmware1", "Firmware2", "UserData", "Version"};
  for (int i = 0; i < TargetCount; ++i)
    EXPECT_STREQ(TargetName[i], names[i]);
  // The record is filled straight from bytes, so these sizes and offsets pin its packing: the
  // second firmware version starts at byte 4 and the checksum is the last byte.
  EXPECT_EQ(sizeof(TTargetData), 4u);
  EXPECT_EQ(offsetof(TQuarnVersionInfo, FW2Ver), 4u);
  EXPECT_EQ(offsetof(TQuarnVersionInfo, Checksum), 7u);
}

TEST(VersionRecord, ClearGivesAnInvalidRecord) {
  TQuarnVersionInfo info = Record({1, 5, 1, 4, 6, 0, 7, 24});
  info.Clear();
  EXPECT_EQ(info.DeviceID, 0);
  EXPECT_EQ(info.Checksum, 0);
  EXPECT_FALSE(info.IsValid());
  EXPECT_EQ(info.VerToStr(), "Unknown");
}

TEST(VersionRecord, ChecksumUpdateStoresTheSumModulo256AndTouchesNothingElse) {
  struct TCase {
    std::initializer_list<uint8_t> Bytes;
    uint8_t Checksum;
    bool Valid;
  };
  // The sum covers bytes 0 to 6: 1+5+1+4+6+0+7 is 24, and 250+1+2+3+4 is 260, stored as 4. In
  // these cases only true sums from 1 to 255 come out valid.
  const TCase cases[] = {
      {{1, 5, 1, 4, 6, 0, 7}, 24, true},
      {{250, 1, 2, 3, 4, 0, 0}, 4, false},  // 260: never valid although just updated
      {{0, 0, 0, 0, 0, 0, 0}, 0, false},    // a zero sum is not valid
      {{255, 0, 0, 0, 0, 0, 0}, 255, true},
      {{255, 1, 0, 0, 0, 0, 0}, 0, false},
  };
  for (const TCase& c : cases) {
    TQuarnVersionInfo info = Record(c.Bytes);
    const TQuarnVersionInfo before = info;
    info.ChecksumUpdate();
    EXPECT_EQ(info.Checksum, c.Checksum);
    // Only the checksum byte may change: the first seven bytes must match the copy taken before
    // the update.
    EXPECT_EQ(std::memcmp(&info, &before, 7), 0);
    EXPECT_EQ(info.IsValid(), c.Valid) << int(c.Checksum);
  }
}

TEST(VersionRecord, ValidityAndText) {
  struct TCase {
    std::initializer_list<uint8_t> Bytes;
    const char* Text;
  };
  // Each version prints as its first byte, a 'v', then the other two bytes in decimal back to
  // back, so 1, 0, 12 gives "1v012". The checksums follow: 0+1+0+5+2+1+3 is 12 and 0+1+0+12+2+1+3
  // is 19.
  const TCase cases[] = {
      {{1, 5, 1, 4, 6, 0, 7, 24}, "5v14, 6v07"},
      {{0, 1, 0, 5, 2, 1, 3, 12}, "1v05, 2v13"},
      {{0, 1, 0, 12, 2, 1, 3, 19}, "1v012, 2v13"},
      {{1, 5, 1, 4, 6, 0, 7, 25}, "Unknown"},                         // checksum off by one
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "Unknown"},  // erased
      {{0, 0, 0, 0, 0, 0, 0, 0}, "Unknown"},
  };
  for (const TCase& c : cases) {
    const TQuarnVersionInfo info = Record(c.Bytes);
    EXPECT_EQ(info.VerToStr(), c.Text);
    EXPECT_EQ(info.IsValid(), std::string(c.Text) != "Unknown");
  }
}

}  // namespace
