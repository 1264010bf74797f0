// Profiles loaded from the real drivers agree with what the drivers answer themselves.
#include <cstring>

#include "connect_fixture.h"

namespace {

// The label picks the data source and also names the test instance. The other fields are fixed
// expectations, so a profile is held against them as well as against the driver's live answers.
struct DriverCase {
  const char* label;
  char quoteChar;
  uint16_t identifierCase;
  bool scrollable;
  bool hasQualifiers;
};

// What each driver says of itself on these machines.
constexpr DriverCase kDrivers[] = {
    {"sqlite", '"', SQL_IC_SENSITIVE, true, true},
    {"pg", '"', SQL_IC_LOWER, true, false},
    {"maria", '`', SQL_IC_MIXED, false, true},
};

uint32_t askNumber(SQLHDBC hdbc, SQLUSMALLINT type) {
  // Some information types are 16 bits wide and fill just part of this variable. Starting from
  // zero keeps the rest defined, and callers asking for such a type mask the answer with 0xFFFF.
  SQLUINTEGER value = 0;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfo(hdbc, type, &value, sizeof value, nullptr))) << type;
  return value;
}

std::string askText(SQLHDBC hdbc, SQLUSMALLINT type) {
  char text[256] = {};
  SQLSMALLINT length = 0;
  // EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed
  // call the zeroed buffer gives "".
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfo(hdbc, type, text, sizeof text, &length))) << type;
  return text;
}

// Rows of SQLGetTypeInfo read straight from the driver: type and literal prefix.
std::vector<std::pair<int16_t, std::string>> askTypes(SQLHDBC hdbc) {
  std::vector<std::pair<int16_t, std::string>> rows;
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  EXPECT_EQ(SQLAllocStmt(hdbc, &hstmt), SQL_SUCCESS);
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetTypeInfo(hstmt, SQL_ALL_TYPES)));
  while (SQL_SUCCEEDED(SQLFetch(hstmt))) {
    SQLSMALLINT type = 0;
    char prefix[130] = {};
    SQLLEN length = 0;
    // Column 2 of the result is the data type and column 4 the literal prefix. They are read in
    // rising order, which ODBC drivers may insist on.
    SQLGetData(hstmt, 2, SQL_C_SSHORT, &type, 0, &length);
    SQLGetData(hstmt, 4, SQL_C_CHAR, prefix, sizeof prefix, &length);
    // For a NULL prefix the driver reports SQL_NULL_DATA in the length instead of delivering text,
    // so that case becomes an empty string.
    rows.emplace_back(type, length == SQL_NULL_DATA ? std::string() : std::string(prefix));
  }
  SQLFreeStmt(hstmt, SQL_DROP);
  return rows;
}

class RealProfile : public ConnectTest, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(RealProfile, AgreesWithTheDriver) {
  const DriverCase& expected = GetParam();
  TestSource source = testSource(expected.label);
  cmg_capabilities* c = cmgLogon(environment_, source.dsn.c_str(), source.connectString.c_str(), 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  // The driver is asked over the profile's own connection, so both answers come from the same
  // session.
  SQLHDBC hdbc = c->hdbc;

  EXPECT_EQ(c->quoteChar, expected.quoteChar);
  EXPECT_EQ(c->quoteChar, askText(hdbc, SQL_IDENTIFIER_QUOTE_CHAR)[0]);
  EXPECT_EQ(c->identifierCase, expected.identifierCase);
  EXPECT_EQ(c->identifierCase, askNumber(hdbc, SQL_IDENTIFIER_CASE) & 0xFFFF);
  // Only a case-sensitive driver gets the exact comparison. Lower-casing and mixed-case drivers
  // both compare names without regard to case.
  EXPECT_EQ(c->compareNames,
            expected.identifierCase == SQL_IC_SENSITIVE ? cmgCompare : cmgCompareCi);
  bool transactions = (askNumber(hdbc, SQL_TXN_CAPABLE) & 0xFFFF) != 0;
  EXPECT_EQ((c->capabilityFlags2 & CMG_CAP2_TRANSACTIONS) != 0, transactions);
  EXPECT_EQ((c->capabilityFlags & CMG_CAP_SCROLLABLE) != 0, expected.scrollable);
  EXPECT_EQ((c->capabilityFlags2 & CMG_CAP2_HAS_QUALIFIERS) != 0, expected.hasQualifiers);
  if (expected.hasQualifiers) {
    ASSERT_NE(c->qualifierSeparator, nullptr);
    EXPECT_STREQ(c->qualifierSeparator, askText(hdbc, SQL_QUALIFIER_NAME_SEPARATOR).c_str());
  } else {
    // A driver without qualifiers leaves a null pointer here, not an empty string.
    EXPECT_EQ(c->qualifierSeparator, nullptr);
  }
  // All three are server-style databases (no file usage) with a current database.
  EXPECT_NE(c->capabilityFlags & CMG_CAP_SERVER_DATABASE, 0u);
  EXPECT_EQ(c->capabilityFlags2 & CMG_CAP2_FILE_BASED, 0u);
  EXPECT_EQ(c->filePattern, nullptr);
  ASSERT_NE(c->currentQualifier, nullptr);
  EXPECT_STREQ(c->currentQualifier, askText(hdbc, SQL_DATABASE_NAME).c_str());
  // The escape comes back unchanged, so it keeps LEFT OUTER JOIN.
  EXPECT_EQ(c->outerJoins, 1);
  EXPECT_EQ(c->outerJoinSyntax, 8);
  EXPECT_STREQ(c->dbmsName, askText(hdbc, SQL_DBMS_NAME).c_str());

  auto types = askTypes(hdbc);
  // Equal counts must be certain before the loop below uses one index for both lists.
  ASSERT_EQ(c->typeInfoCount, types.size());
  size_t affixes = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(c->typeInfo[i].dataType, types[i].first) << i;
    // Affixes are expected for date and bit types alone, and just where the driver reports a
    // prefix. Other types with a prefix do not count.
    bool affixType = types[i].first == SQL_DATE || types[i].first == SQL_BIT;
    if (affixType && !types[i].second.empty()) ++affixes;
  }
  EXPECT_EQ(c->literalAffixCount, affixes);
  // The flag is needed because the loop skips other types: with no date entry at all it would
  // otherwise pass without checking anything.
  bool dateAffix = false;
  for (uint16_t i = 0; i < c->literalAffixCount; ++i) {
    if (c->literalAffixes[i].sqlType != SQL_DATE) continue;
    dateAffix = true;
    ASSERT_NE(c->literalAffixes[i].prefix, nullptr);
    EXPECT_STREQ(c->literalAffixes[i].prefix, "'");
  }
  EXPECT_TRUE(dateAffix);
  // The same number as the built-in word list holds, so these drivers add nothing to it.
  EXPECT_EQ(c->reservedWordCount, 223);
  EXPECT_NE(c->capabilityFlags & (CMG_CAP_ALWAYS_SET | CMG_CAP_LOADED_1 | CMG_CAP_LOADED_2), 0u);
  EXPECT_EQ(c->capabilityFlags & CMG_CAP_SKIPPED_BY_ENUMERATION, 0u);
  EXPECT_EQ(c->maxRows, 0xFFFFFFFFu);
  EXPECT_EQ(c->tableCaching, 2);
  EXPECT_STREQ(c->versionText, "01");
  EXPECT_EQ(cmgGetCurrent(environment_), c);
}

// Instances are named by label, as in Drivers/RealProfile.AgreesWithTheDriver/pg. gtest accepts
// letters, digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(Drivers, RealProfile, ::testing::ValuesIn(kDrivers),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
