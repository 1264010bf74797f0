// SQLSTATEs compared as base-36 numbers, and the host check of a process that is not the
// query tool.
#include <gtest/gtest.h>

#include "frame/frame.h"
#include "ztsql10/zt_base.h"

namespace {

TEST(SqlStateCodeTest, FiveCharactersReadInBase36) {
  struct Case {
    const char* state;
    int32_t code;
  };
  // 36^4 = 1,679,616; 36^3 = 46,656; 36^2 = 1,296.
  const Case cases[] = {
      {"00000", 0},
      {"00001", 1},
      {"0000Z", 35},
      {"00010", 36},
      {"01004", 46656 + 4},
      {"01000", 46656},
      {"S1000", 28 * 1679616 + 46656},
      {"S1T00", 28 * 1679616 + 46656 + 29 * 1296},
      {"S1C00", 28 * 1679616 + 46656 + 12 * 1296},
      {"IM006", 18 * 1679616 + 22 * 46656 + 6},
      {"42P01", 4 * 1679616 + 2 * 46656 + 25 * 1296 + 1},
      {"ZZZZZ", 60466175},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sqlStateCode(c.state), c.code) << c.state;
  }
}

TEST(HostCheckTest, ATestProgramIsNotTheQueryTool) { EXPECT_EQ(xlmchkky(), 0); }

}  // namespace
