// Profiles through the fault-injection driver: the driver-specific information types and the
// profile keys that stand in for them, the outer-join codes, file usage, kinds, and failures.
#include <cstring>
#include <filesystem>

#include "connect/profile.h"
#include "connect_fixture.h"
#include "util/memory.h"

namespace {

// Reads a list of zero-terminated words that ends with an empty word, and joins them with "|":
// ROWID, oid and the empty word give "ROWID|oid". A null list gives an empty string.
std::string joined(const char* list) {
  std::string text;
  for (const char* w = list; w != nullptr && *w != '\0'; w += std::strlen(w) + 1) {
    if (!text.empty()) text += '|';
    text += w;
  }
  return text;
}

// Searches with case-sensitive comparison and is bounded by the count, so it needs no end marker
// in the array.
bool reserved(const cmg_capabilities* c, const char* word) {
  for (uint16_t i = 0; i < c->reservedWordCount; ++i) {
    if (std::strcmp(c->reservedWords[i], word) == 0) return true;
  }
  return false;
}

// A std::string must not be built from a null pointer; the substitute also keeps a missing value
// apart from an empty one.
std::string text(const char* value) { return value != nullptr ? value : "<null>"; }

class FaultProfile : public ConnectTest, public ::testing::WithParamInterface<const char*> {};

// Both sections describe the same database, one through the driver and one through its keys.
TEST_P(FaultProfile, DriverAnswersAndProfileKeysGiveTheSameProfile) {
  cmg_capabilities* c = cmgLogon(environment_, GetParam(), nullptr, 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  // Two words come in and two go out, so the total is again the 223 of a section without keys. As
  // the count alone would not show the change, the words are checked by name below.
  EXPECT_EQ(c->reservedWordCount, 223 + 2 - 2);
  for (const char* word : {"PIVOT", "UNPIVOT", "SELECT", "ABSOLUTE", "YEAR"}) {
    EXPECT_TRUE(reserved(c, word)) << word;
  }
  for (const char* word : {"USER", "DATE", "NOTBUILTIN", "WRONG"}) {
    EXPECT_FALSE(reserved(c, word)) << word;
  }
  // Strictly ascending order proves both that the words are sorted and that none occurs twice.
  // Starting at 1 keeps the index i - 1 valid.
  for (uint16_t i = 1; i < c->reservedWordCount; ++i) {
    EXPECT_LT(std::strcmp(c->reservedWords[i - 1], c->reservedWords[i]), 0) << i;
  }
  EXPECT_EQ(joined(c->pseudoColumns), "ROWID|oid");
  EXPECT_EQ(joined(c->fromReservedWords), "LIMIT|OFFSET");
  EXPECT_EQ(joined(c->whereTerminators), "LIMIT|COMPUTE|FOR|GROUP|HAVING|OPTIONS|ORDER|UNION");
  EXPECT_EQ(text(c->columnFirstChars), "_#");
  EXPECT_EQ(text(c->columnMiddleChars), "_$");
  EXPECT_EQ(text(c->tableFirstChars), "@");
  EXPECT_EQ(text(c->tableMiddleChars), "-");
  EXPECT_EQ(c->qualifierSyntax, 3);
  struct Bit {
    const char* name;
    uint32_t flags;
    uint32_t bit;
    bool set;
  };
  // The last row expects a clear bit: a section without keys has lockUntilCommit set, so here the
  // driver or the key must have switched it off.
  const Bit bits[] = {
      {"dataDictExtensions", c->capabilityFlags2, CMG_CAP2_DATA_DICT_EXTENSIONS, true},
      {"fastSpecialColumns", c->capabilityFlags, CMG_CAP_FAST_SPECIAL_COLUMNS, true},
      {"accessConflicts", c->capabilityFlags, CMG_CAP_ACCESS_CONFLICTS, true},
      {"holdLockSyntax", c->capabilityFlags2, CMG_CAP2_HOLD_LOCK_SYNTAX, true},
      {"lockForStatement", c->capabilityFlags2, CMG_CAP2_LOCK_FOR_STATEMENT, true},
      {"lockUntilCommit", c->capabilityFlags2, CMG_CAP2_LOCK_UNTIL_COMMIT, false},
  };
  for (const Bit& b : bits) EXPECT_EQ((b.flags & b.bit) != 0, b.set) << b.name;
  // 361 is 256 more than the 105 of a section without keys.
  EXPECT_EQ(c->cursorOptions, 361);
}

// Runs the parameterized test once per section against the same expected values, so the two ways
// of describing the database cannot drift apart.
INSTANTIATE_TEST_SUITE_P(Sections, FaultProfile,
                         ::testing::Values("zt_fault_connect_info", "zt_fault_connect_keys"));

class Profile : public ConnectTest {};

TEST_F(Profile, DriverBitsComeOnlyFromTheDriver) {
  cmg_capabilities* info = cmgLogon(environment_, "zt_fault_connect_info", nullptr, 0);
  cmg_capabilities* keys = cmgLogon(environment_, "zt_fault_connect_keys", nullptr, 0);
  ASSERT_TRUE(info != nullptr && keys != nullptr) << errorSummary();
  const uint32_t driverBits2 = CMG_CAP2_DRIVER_BIT27 | CMG_CAP2_DRIVER_BIT28 |
                               CMG_CAP2_DRIVER_BIT29 | CMG_CAP2_DRIVER_BIT30 |
                               CMG_CAP2_DRIVER_BIT31;
  EXPECT_NE(info->capabilityFlags & CMG_CAP_DRIVER_EXTENSIONS, 0u);
  // Comparing with the whole mask demands all five bits; a test for nonzero would pass with a
  // single one.
  EXPECT_EQ(info->capabilityFlags2 & driverBits2, driverBits2);
  EXPECT_EQ(keys->capabilityFlags & CMG_CAP_DRIVER_EXTENSIONS, 0u);
  EXPECT_EQ(keys->capabilityFlags2 & driverBits2, 0u);
}

TEST_F(Profile, KeysThatOnlyTheProfileGives) {
  cmg_capabilities* c = cmgLogon(environment_, "zt_fault_connect_keys", nullptr, 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  struct Bit {
    const char* name;
    uint32_t flags;
    uint32_t bit;
  };
  const Bit bits[] = {
      {"noSqlColumns", c->capabilityFlags2, CMG_CAP2_NO_SQL_COLUMNS},
      {"endStmtClosesCursor", c->capabilityFlags, CMG_CAP_END_STMT_CLOSES_CURSOR},
      {"useExecDirect", c->capabilityFlags, CMG_CAP_USE_EXEC_DIRECT},
      {"lockByUpdate", c->capabilityFlags2, CMG_CAP2_LOCK_BY_UPDATE},
      {"removeComments", c->capabilityFlags2, CMG_CAP2_REMOVE_COMMENTS},
      {"readMemoChar", c->capabilityFlags2, CMG_CAP2_READ_MEMO_CHAR},
      {"dontUseCOC", c->capabilityFlags2, CMG_CAP2_DONT_USE_COC},
      {"nullAsParameter", c->capabilityFlags2, CMG_CAP2_NULL_AS_PARAMETER},
      {"dataLocationGiven", c->capabilityFlags2, CMG_CAP2_DATA_LOCATION_GIVEN},
  };
  for (const Bit& b : bits) EXPECT_NE(b.flags & b.bit, 0u) << b.name;
  // This is one string with a blank between the names, unlike the word lists that joined() reads.
  EXPECT_EQ(text(c->extraFunctions), "NVL DECODE");
  EXPECT_EQ(c->identifierCase, 1);
  EXPECT_EQ(c->compareNames, cmgCompareCi);
  EXPECT_EQ(c->databaseKind, 8);
  EXPECT_EQ(c->maxRowSize, 4000);
}

TEST_F(Profile, ASectionWithoutKeysGivesTheDefaults) {
  cmg_capabilities* c = cmgLogon(environment_, "zt_fault_connect_plain", nullptr, 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  EXPECT_EQ(c->capabilityFlags & CMG_CAP_DRIVER_EXTENSIONS, 0u);
  // The mask covers bits 3 to 7, and none of them may be set without a driver or key that asks for
  // it.
  EXPECT_EQ(c->capabilityFlags2 & 0xF8u, 0u);
  EXPECT_EQ(c->reservedWordCount, 223);
  EXPECT_TRUE(reserved(c, "USER"));
  EXPECT_EQ(joined(c->pseudoColumns), "");
  EXPECT_EQ(joined(c->fromReservedWords), "");
  EXPECT_EQ(joined(c->whereTerminators), "COMPUTE|FOR|GROUP|HAVING|OPTIONS|ORDER|UNION");
  // A character set that was not given is a null pointer, whereas extraFunctions below is an empty
  // string: text() would show "<null>" for a null one.
  EXPECT_EQ(c->columnFirstChars, nullptr);
  EXPECT_EQ(c->tableMiddleChars, nullptr);
  EXPECT_EQ(c->qualifierSyntax, 0);
  EXPECT_NE(c->capabilityFlags2 & CMG_CAP2_LOCK_UNTIL_COMMIT, 0u);
  EXPECT_EQ(c->capabilityFlags2 & CMG_CAP2_NO_SQL_COLUMNS, 0u);
  EXPECT_EQ(c->databaseKind, 19);
  EXPECT_EQ(c->cursorOptions, 105);
  EXPECT_EQ(text(c->extraFunctions), "");
}

TEST_F(Profile, OuterJoinCodesFollowTheEscapeTranslation) {
  // The last two sections expect 0, and their logon must still succeed: a missing outer-join
  // syntax is a property of the profile, not an error.
  const std::pair<const char*, uint16_t> cases[] = {
      {"zt_fault_connect_oj_left", 8},  {"zt_fault_connect_oj_left_ext", 10},
      {"zt_fault_connect_oj_star", 2},  {"zt_fault_connect_oj_plus", 4},
      {"zt_fault_connect_oj_outer", 1}, {"zt_fault_connect_oj_error", 0},
      {"zt_fault_connect_oj_none", 0},
  };
  for (const auto& [dsn, code] : cases) {
    cmg_capabilities* c = cmgLogon(environment_, dsn, nullptr, 0);
    ASSERT_NE(c, nullptr) << dsn << "\n" << errorSummary();
    EXPECT_EQ(c->outerJoinSyntax, code) << dsn;
    EXPECT_EQ(cmgLogoff(c), 0);
  }
}

TEST_F(Profile, FileUsageMakesAFileDatabase) {
  std::string database = testVariable("ZTSQL_TEST_DIR") + "/fault_connect.db";
  struct Case {
    const char* dsn;
    bool fileIsQualifier;
  };
  // The type is spelled out in both elements because a range-based for cannot deduce it from
  // nested braces alone.
  for (const Case& t :
       {Case{"zt_fault_connect_files", false}, Case{"zt_fault_connect_filequal", true}}) {
    cmg_capabilities* c = cmgLogon(environment_, t.dsn, nullptr, 0);
    ASSERT_NE(c, nullptr) << t.dsn << "\n" << errorSummary();
    EXPECT_NE(c->capabilityFlags2 & CMG_CAP2_FILE_BASED, 0u) << t.dsn;
    EXPECT_EQ((c->capabilityFlags2 & CMG_CAP2_FILE_IS_QUALIFIER) != 0, t.fileIsQualifier) << t.dsn;
    // A file database does not count as a server database: it has no current qualifier, and its
    // location is in databasePath instead.
    EXPECT_EQ(c->capabilityFlags & CMG_CAP_SERVER_DATABASE, 0u) << t.dsn;
    EXPECT_EQ(text(c->filePattern), "*.*") << t.dsn;
    EXPECT_EQ(c->currentQualifier, nullptr) << t.dsn;
    EXPECT_EQ(text(c->databasePath), database) << t.dsn;
    EXPECT_EQ(cmgLogoff(c), 0);
  }
}

// The kind comes from the data source name; a profile is loaded on a real SQLite handle.
TEST_F(Profile, KindsFromTheDataSourceName) {
  // Full names match in any case. Otherwise a name needs K, one character of any kind and then a
  // known ending: KXDBF leaves DBF and gives 4, kxora leaves ora and gives 8. KDBF leaves just BF,
  // K_DBFX leaves DBFX and XDBF does not start with K, so these fall back to 19.
  const std::pair<const char*, uint16_t> cases[] = {
      {"dBaseFile", 4}, {"DBASEFILE", 4}, {"dbasefile", 4}, {"TextFile", 3}, {"ExcelFile", 7},
      {"Btrieve", 12},  {"KXDBF", 4},     {"kxora", 8},     {"K_SS", 5},     {"K_EE", 6},
      {"K_TDM", 18},    {"K_DBFX", 19},   {"K", 19},        {"KX", 19},      {"XDBF", 19},
      {"other", 19},    {"KDBF", 19},
  };
  std::string dsn = testVariable("ZTSQL_TEST_SQLITE_DSN");
  cmg_capabilities* c = cmgLogon(environment_, dsn.c_str(), nullptr, 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  for (const auto& [name, kind] : cases) {
    // The profile from the logon or the previous name is released before a new one is loaded over
    // it, and both flag words are cleared so that no bit carries over.
    freeProfile(c);
    c->capabilityFlags = c->capabilityFlags2 = 0;
    ASSERT_EQ(loadDriverProfile(c, c->hdbc, name, "", ""), 0) << name << errorSummary();
    EXPECT_EQ(c->databaseKind, kind) << name;
  }
}

// Every allocation of a logon may fail: the logon then fails cleanly and leaves nothing.
TEST_F(Profile, EveryFailedAllocationLeavesNoConnection) {
  std::string dsn = testVariable("ZTSQL_TEST_SQLITE_DSN");
  cmg_capabilities* c = nullptr;
  // Each round moves the failure one allocation further on. The loop ends when the logon gets
  // through before the failure is due; 2000 is a bound against running on forever.
  uint32_t countdown = 1;
  for (; countdown < 2000 && c == nullptr; ++countdown) {
    kyErrorClearAll();
    ramFailAfter(countdown);
    c = cmgLogon(environment_, dsn.c_str(), nullptr, 0);
    // Zero switches the failure off before the checks, which allocate memory themselves, for
    // example in errorSummary().
    ramFailAfter(0);
    if (c == nullptr) {
      EXPECT_EQ(environment_->connections, nullptr) << countdown;
      EXPECT_EQ(kyErrorLastNumber(), kOutOfMemoryNumber) << countdown << "\n" << errorSummary();
    }
  }
  ASSERT_NE(c, nullptr);
  // The increment still runs after the successful round, so a logon that succeeds in round 20
  // leaves 21. At least 19 rounds must therefore have failed; if the injected failure had no
  // effect, the count would be 2.
  EXPECT_GT(countdown, 20u);
}

}  // namespace

namespace {

// Making a file database current follows the driver's qualifier with the current directory.
TEST(FileCurrent, SettingAFileDatabaseCurrentKeepsADirectoryThatExists) {
  // This test does not use the fixture, so it makes and ends its environment itself.
  cmgInfo* environment = cmgInit(0);
  ASSERT_NE(environment, nullptr);
  std::error_code error;
  // The current directory belongs to the whole process, so it is remembered here and put back at
  // the end for the tests that follow. The error_code overloads report failure without throwing.
  std::filesystem::path before = std::filesystem::current_path(error);
  for (const char* dsn : {"zt_fault_connect_files", "zt_fault_connect_filequal"}) {
    cmg_capabilities* c = cmgLogon(environment, dsn, nullptr, 0);
    ASSERT_NE(c, nullptr) << errorSummary();
    EXPECT_EQ(cmgSetCurrent(environment, c), 0) << dsn << "\n" << errorSummary();
    EXPECT_EQ(cmgGetCurrent(environment), c);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::current_path(error))) << dsn;
  }
  std::filesystem::current_path(before, error);
  // Neither connection was logged off, so ending the environment must cope with both still open
  // and return 0.
  EXPECT_EQ(cmgTerm(environment), 0);
}

}  // namespace
