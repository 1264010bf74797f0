// cmgSetDriverError on the real drivers: what each one's errors and notices become in the
// calling thread's error list, and the warningPosted bit.
#include <gtest/gtest.h>

#include <cstring>

#include "frame_test_util.h"

namespace {

using frametest::describeErrors;
using frametest::DriverTest;
using frametest::errorList;

// These bits have nothing to do with warnings. They are set beforehand so that a call which
// overwrites the whole flags word, instead of changing its one bit, fails the comparisons.
constexpr uint16_t kOtherFlags = CMG_FLAG_READ_ONLY | CMG_FLAG_EMULATED_TRANSACTIONS;

// Return codes that never read diagnostics.
TEST_F(DriverTest, ReturnCodesWithoutDiagnostics) {
  struct Case {
    SQLRETURN rc;
    uint16_t flagsBefore;
    uint16_t status;
    int32_t number;  // 0: nothing added
    uint16_t flagsAfter;
  };
  // SQL_SUCCESS must leave the bit as it finds it, so it is tried with the bit set and with it
  // clear. The other two codes clear it and add one entry. The last row starts from 0: clearing a
  // clear bit must still give 0, which a toggle would get wrong.
  const Case cases[] = {
      {SQL_SUCCESS, kOtherFlags | CMG_FLAG_WARNING_POSTED, 0, 0,
       kOtherFlags | CMG_FLAG_WARNING_POSTED},
      {SQL_SUCCESS, kOtherFlags, 0, 0, kOtherFlags},
      {SQL_INVALID_HANDLE, kOtherFlags | CMG_FLAG_WARNING_POSTED, 1, 4525, kOtherFlags},
      {SQL_NO_DATA_FOUND, kOtherFlags | CMG_FLAG_WARNING_POSTED, 1, 4530, kOtherFlags},
      {SQL_NO_DATA_FOUND, 0, 1, 4530, 0},
  };
  for (const Case& c : cases) {
    // The list outlives an iteration. Without this, the SQL_NO_DATA_FOUND row would still find the
    // 4525 entry of the row before it and count 2 instead of 1.
    errorList().clearAll();
    cmgInfo environment{};
    environment.flags = c.flagsBefore;
    // Null handles are enough here because these return codes are answered without asking the
    // driver for anything.
    EXPECT_EQ(cmgSetDriverError(&environment, nullptr, nullptr, c.rc), c.status) << "rc " << c.rc;
    EXPECT_EQ(environment.flags, c.flagsAfter) << "rc " << c.rc;
    if (c.number == 0) {
      EXPECT_EQ(errorList().count(), 0u) << "rc " << c.rc << "\n" << describeErrors();
      continue;
    }
    // An ASSERT, because last() is dereferenced right below and needs an entry to exist.
    ASSERT_EQ(errorList().count(), 1u) << "rc " << c.rc << "\n" << describeErrors();
    EXPECT_EQ(errorList().last()->number(), c.number) << "rc " << c.rc;
    EXPECT_EQ(errorList().last()->severity(), kError) << "rc " << c.rc;
    EXPECT_EQ(errorList().last()->text(), catalogText(c.number)) << "rc " << c.rc;
  }
}

// What one failing or informing statement on a real driver leaves in the list.
struct RealCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  // A function, not a string: it is called in the test body, so building the table needs no
  // connect string.
  std::string (*connectString)();
  const char* sql;
  SQLRETURN rc;
  uint16_t status;
  uint16_t severity;
  int32_t native;
  const char* state;
  // Compared as a substring, since drivers put their own wording around the server's message.
  const char* textPart;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// RealCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

// DriverTest supplies the connection and the googletest base class; WithParamInterface adds just
// GetParam, so there is no second Test base.
class RealDriverErrorTest : public DriverTest, public ::testing::WithParamInterface<RealCase> {};

TEST_P(RealDriverErrorTest, BecomesOneEntry) {
  const RealCase& c = GetParam();
  open(c.connectString());
  SQLRETURN rc = SQL_SUCCESS;
  SQLHSTMT hstmt = run(c.sql, &rc);
  // Stops here if the driver answered differently, because the expectations below are derived from
  // the return code in the table.
  ASSERT_EQ(rc, c.rc) << c.sql;
  // The bit starts opposite to what the call must leave.
  environment_.flags = kOtherFlags | (c.status == 0 ? 0 : CMG_FLAG_WARNING_POSTED);
  EXPECT_EQ(cmgSetDriverError(&environment_, odbc_.hdbc(), hstmt, rc), c.status);
  // For the notice the status is 0, so the bit starts clear and must end set. For the errors the
  // status is 1, so it starts set and must end clear. The bits of kOtherFlags must survive both
  // ways.
  EXPECT_EQ(environment_.flags,
            kOtherFlags | (c.rc == SQL_SUCCESS_WITH_INFO ? CMG_FLAG_WARNING_POSTED : 0));
  ASSERT_EQ(errorList().count(), 1u) << describeErrors();
  const KyError* entry = errorList().last();
  // The entry's number tells just warning from error. The driver's own code travels separately:
  // the MariaDB case has number 4535 and native error 1146.
  EXPECT_EQ(entry->number(), c.severity == kWarning ? 4536 : 4535);
  EXPECT_EQ(entry->severity(), c.severity);
  EXPECT_EQ(entry->nativeError(), c.native);
  EXPECT_STREQ(entry->sqlState(), c.state);
  EXPECT_NE(entry->text().find(c.textPart), std::string::npos) << entry->text();
  // Strictly less, which leaves room for a terminator within kDiagnosticsTextSize.
  EXPECT_LT(entry->text().size(), kDiagnosticsTextSize);
  // Everything was read: nothing is left for the next caller.
  EXPECT_EQ(odbc_.records(hstmt).size(), 0u);
}

// S1000 and S0002 are the ODBC 2 spellings of the states that ODBC 3 calls HY000 and 42S02, so
// these rows depend on the application's declared ODBC version.
INSTANTIATE_TEST_SUITE_P(
    Drivers, RealDriverErrorTest,
    ::testing::Values(
        RealCase{"SqliteError", zttest::sqliteConnectString, "SELECT * FROM zt_no_such_table",
                 SQL_ERROR, 1, kError, 1, "S1000", "no such table: zt_no_such_table"},
        RealCase{"PostgresError", zttest::pgConnectString, "SELEC 1", SQL_ERROR, 1, kError, 1,
                 "42601", "syntax error at or near \"SELEC\""},
        RealCase{"PostgresNotice", zttest::pgConnectString,
                 "DO $$ BEGIN RAISE NOTICE 'zt notice'; END $$", SQL_SUCCESS_WITH_INFO, 0, kWarning,
                 -1, "00000", "NOTICE: zt notice"},
        RealCase{"MariadbError", zttest::mariaConnectString, "SELECT * FROM zt_no_such_table",
                 SQL_ERROR, 1, kError, 1146, "S0002", "zt_no_such_table' doesn't exist"}),
    [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });

// A warning sets the bit; the next failing call clears it; a plain success leaves it.
TEST_F(DriverTest, WarningPostedFollowsTheLastReportedCall) {
  open(zttest::pgConnectString());
  SQLRETURN rc = SQL_SUCCESS;
  SQLHSTMT notice = run("DO $$ BEGIN RAISE NOTICE 'first'; END $$", &rc);
  ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(cmgSetDriverError(&environment_, odbc_.hdbc(), notice, rc), 0);
  EXPECT_EQ(environment_.flags, CMG_FLAG_WARNING_POSTED);
  // The same statement handle with a different return code: SQL_SUCCESS must leave the bit set and
  // add nothing, although the handle has just produced a warning.
  EXPECT_EQ(cmgSetDriverError(&environment_, odbc_.hdbc(), notice, SQL_SUCCESS), 0);
  EXPECT_EQ(environment_.flags, CMG_FLAG_WARNING_POSTED);
  SQLHSTMT failing = run("SELECT * FROM zt_no_such_table", &rc);
  ASSERT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(cmgSetDriverError(&environment_, odbc_.hdbc(), failing, rc), 1);
  EXPECT_EQ(environment_.flags, 0);
  // Three calls but two entries, oldest first: the success in between added none.
  ASSERT_EQ(errorList().count(), 2u) << describeErrors();
  EXPECT_EQ(errorList().at(0)->severity(), kWarning);
  EXPECT_EQ(errorList().at(1)->severity(), kError);
}

// Nothing to read: the gathered record keeps its starting values.
TEST_F(DriverTest, GatheringWithoutRecordsKeepsTheStartingValues) {
  open(zttest::sqliteConnectString());
  SQLRETURN rc = SQL_SUCCESS;
  SQLHSTMT hstmt = run("SELECT 1", &rc);
  ASSERT_EQ(rc, SQL_SUCCESS);
  DriverDiagnostics record;
  // Fills the record with non-zero bytes, so the values checked below must have been written by
  // gatherDiagnostics and cannot be left over from a zeroed record.
  std::memset(&record, 'x', sizeof record);
  EXPECT_EQ(gatherDiagnostics(odbc_.henv(), odbc_.hdbc(), hstmt, record), 0);
  EXPECT_STREQ(record.sqlState, "00000");
  EXPECT_EQ(record.textLength, 0);
  EXPECT_EQ(record.nativeError, 0);
  EXPECT_STREQ(record.text, "");
}

}  // namespace
