// The plain settings that new queries copy, and the literal forms of typed constants.
#include <string>

#include "connect_fixture.h"
#include "names_fixture.h"

namespace {

// Checks the settings kept in a connection record, the calls that read and write them, and the
// lookup of literal prefixes and suffixes by SQL type. The first three tests work on a bare record
// without a logon, while RealSettings logs on to each listed database and reads the starting
// values. The cursor and one-statement options share one 16-bit word, so each setter must leave
// the other's bits alone.
TEST(ConnectionSettings, CursorAndOneStatementHalvesAreKeptApart) {
  RulesRecord rules;
  cmg_capabilities* c = &rules.record;
  // The steps build on each other, because all of them act on the same word. After 0x2D69, setting
  // the cursor half to 0xFFFF takes only the low seven bits and gives 0x2D7F. The masks 0x007F and
  // 0x3F80 do not overlap.
  struct Step {
    bool cursorHalf;  // else the one-statement half
    uint16_t value;
    uint16_t word;  // cursorOptions afterwards
  } steps[] = {
      {true, 0x0069, 0x0069},  {false, 0x2D00, 0x2D69},
      {true, 0xFFFF, 0x2D7F},  // bits outside the half are not taken
      {true, 0x0000, 0x2D00},  {false, 0xFFFF, 0x3F80},
      {false, 0x0000, 0x0000},
  };
  for (const Step& step : steps) {
    if (step.cursorHalf)
      cmgSetCursorOptions(c, step.value);
    else
      cmgSetOneHstmtOptions(c, step.value);
    EXPECT_EQ(c->cursorOptions, step.word) << std::hex << step.value;
    EXPECT_EQ(cmgGetCursorOptions(c), step.word & 0x007F);
    EXPECT_EQ(cmgGetOneHstmtOptions(c), step.word & 0x3F80);
  }
}

TEST(ConnectionSettings, PlainValuesRoundTrip) {
  RulesRecord rules;
  cmg_capabilities* c = &rules.record;
  cmgSetQueryTimeout(c, 30);
  EXPECT_EQ(cmgGetQueryTimeout(c), 30u);
  // The largest 32-bit value has to survive unchanged, as it is also the row limit that
  // DefaultsAfterLogon expects.
  cmgSetMaxRows(c, 0xFFFFFFFFu);
  uint32_t rows = 0;
  cmgGetMaxRows(c, &rows);
  EXPECT_EQ(rows, 0xFFFFFFFFu);
  cmgSetLockOptions(c, 3);
  uint16_t value = 0;
  cmgGetLockOptions(c, &value);
  EXPECT_EQ(value, 3);
  cmgSetAutoUpdate(c, 2);
  cmgGetAutoUpdate(c, &value);
  EXPECT_EQ(value, 2);
  cmgProcessEsc(c, 1);
  EXPECT_EQ(cmgDlgClearOptions(c), 1);
  EXPECT_EQ(cmgDlgSetOptions(c), 1);
  EXPECT_EQ(cmgDlgBox(c), 1);
  // No connection: getters answer 0 and leave outputs alone, setters do nothing.
  cmgSetQueryTimeout(nullptr, 5);
  EXPECT_EQ(cmgGetQueryTimeout(nullptr), 0u);
  // A value other than 0 shows that the getter does not touch the output.
  rows = 7;
  cmgGetMaxRows(nullptr, &rows);
  EXPECT_EQ(rows, 7u);
  char logical[10];
  EXPECT_EQ(cmgGetLogicalVal(nullptr, '1', logical), 0);
  EXPECT_STREQ(logical, "1");
  EXPECT_EQ(cmgGetLogicalVal(nullptr, '0', logical), 0);
  EXPECT_STREQ(logical, "0");
}

TEST(ConnectionSettings, LiteralAffixesByType) {
  RulesRecord rules;
  // The affix table only points at these texts, so they must live as long as the lookups.
  std::string datePrefix = "{d '", dateSuffix = "'}", bitPrefix = "B'";
  cmgLiteralAffix affixes[] = {{SQL_DATE, datePrefix.data(), dateSuffix.data()},
                               {SQL_BIT, bitPrefix.data(), nullptr},
                               {SQL_DATE, bitPrefix.data(), bitPrefix.data()}};
  rules.record.literalAffixes = affixes;
  rules.record.literalAffixCount = 3;
  EXPECT_STREQ(cmgLiteralPrefix(&rules.record, SQL_DATE), "{d '");  // the first entry wins
  EXPECT_STREQ(cmgLiteralSuffix(&rules.record, SQL_DATE), "'}");
  EXPECT_STREQ(cmgLiteralPrefix(&rules.record, SQL_BIT), "B'");
  // An entry without a suffix and a type without an entry both give null. literalPrefix returns an
  // empty text for the missing type instead.
  EXPECT_EQ(cmgLiteralSuffix(&rules.record, SQL_BIT), nullptr);
  EXPECT_EQ(cmgLiteralPrefix(&rules.record, SQL_TIME), nullptr);
  EXPECT_EQ(literalPrefix(&rules.record, SQL_DATE), "{d '");
  EXPECT_EQ(literalPrefix(&rules.record, SQL_TIME), "");
  EXPECT_EQ(cmgLiteralPrefix(nullptr, SQL_DATE), nullptr);
}

class RealSettings : public ConnectTest, public ::testing::WithParamInterface<const char*> {};

// The values a connection starts with, which every new query copies.
TEST_P(RealSettings, DefaultsAfterLogon) {
  const TestSource source = testSource(GetParam());
  cmg_capabilities* c = cmgLogon(environment_, source.dsn.c_str(), source.connectString.c_str(), 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  EXPECT_EQ(cmgGetQueryTimeout(c), 0u);
  uint32_t rows = 0;
  cmgGetMaxRows(c, &rows);
  EXPECT_EQ(rows, 0xFFFFFFFFu);
  uint16_t mode = 0;
  cmgGetTableCaching(c, &mode);
  EXPECT_EQ(mode, 2);
  const uint16_t cursor = cmgGetCursorOptions(c);
  // Both sides come to 105: it is below 128, and 361 is 256 + 105, so the mask removes the 256.
  EXPECT_TRUE(cursor == (105 & 0x7F) || cursor == (361 & 0x7F)) << cursor;
  // Starts as "x" so that an empty result proves the getter wrote to the buffer.
  char name[CMG_PATH_SIZE] = "x";
  cmgGetTableCacheFile(c, name);
  EXPECT_STREQ(name, "");
  // Every driver here gives the date type an apostrophe for prefix and suffix.
  ASSERT_NE(cmgLiteralPrefix(c, SQL_DATE), nullptr);
  EXPECT_STREQ(cmgLiteralPrefix(c, SQL_DATE), "'");
  EXPECT_STREQ(cmgLiteralSuffix(c, SQL_DATE), "'");
}

INSTANTIATE_TEST_SUITE_P(Databases, RealSettings, ::testing::Values("sqlite", "pg", "maria"));

}  // namespace
