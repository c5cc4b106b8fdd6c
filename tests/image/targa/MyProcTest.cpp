/*
 * Checks that Right returns a text's last Count characters, a UTF-8 sequence counting as one, and
 * the whole text when Count exceeds its length.
 */
#include "image/MyProc.h"

#include <gtest/gtest.h>

namespace {

TEST(MyProc, RightTakesTheLastCharacters) {
  const struct {
    const char* Text;
    uint16_t Count;
    const char* Expected;
  } cases[] = {{"abcdef", 4, "cdef"}, {"abc", 5, "abc"}, {"abc", 0, ""},
               {"", 3, ""},           {"abc", 3, "abc"}, {"x.b\xC3\xA4p", 3, "b\xC3\xA4p"}};
  for (const auto& c : cases)
    EXPECT_EQ(Right(c.Text, c.Count), c.Expected) << c.Text << c.Count;
}

}  // namespace
