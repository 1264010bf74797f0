// Gathering and reporting of driver diagnostics on answers no installed driver gives, made by
// the fault-injection driver (tests/support/faultdrv, data sources in its dsns.ini).
//
// unixODBC hands out the records of one call in descending SQLSTATE order, whatever order the
// driver gave them in; the expected texts below are in that order.
#include <gtest/gtest.h>

#include <cstring>

#include "frame_test_util.h"

namespace {

using frametest::describeErrors;
using frametest::DriverTest;
using frametest::errorList;

constexpr uint16_t kOtherFlags = CMG_FLAG_READ_ONLY | CMG_FLAG_MULTIPLE_VALUE_PARAMETERS;

class FaultDiagnosticsTest : public DriverTest {
 protected:
  void openFault(const char* dsn) { open(zttest::faultConnectString(dsn)); }

  SQLHSTMT prepare(const char* sql, SQLRETURN* rc) {
    SQLHSTMT hstmt = odbc_.newStatement();
    std::string text = sql;
    *rc = SQLPrepare(hstmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    return hstmt;
  }

  SQLRETURN setDriverOption() {
    static char text[] = "zt option";
    return SQLSetConnectOption(odbc_.hdbc(), 1041, reinterpret_cast<SQLULEN>(text));
  }
};

// The driver manager's order, on which the expectations of this file rest.
TEST_F(FaultDiagnosticsTest, DriverManagerHandsRecordsOutByDescendingState) {
  openFault("zt_fault_diag3");
  SQLRETURN rc = SQL_SUCCESS;
  SQLHSTMT hstmt = run("SELECT 1", &rc);
  ASSERT_EQ(rc, SQL_ERROR);
  std::vector<zttest::OdbcRecord> records = odbc_.records(hstmt);
  ASSERT_EQ(records.size(), 3u);
  const char* states[] = {"S1000", "01004", "01000"};
  const char* texts[] = {"Second.", "First.", "Third."};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].state, states[i]) << "record " << i;
    EXPECT_EQ(records[i].text, texts[i]) << "record " << i;
  }
}

// 01004, S1000 and 01000: one entry, state S1000, the three texts run together; the fetch
// variant leaves the 01004 text out but still weighs its state.
TEST_F(FaultDiagnosticsTest, ThreeRecordsMakeOneRecord) {
  openFault("zt_fault_diag3");
  struct Case {
    const char* name;
    int32_t (*gather)(ZtHenv, ZtHdbc, ZtHstmt, DriverDiagnostics&);
    const char* text;
  };
  const Case cases[] = {{"all", gatherDiagnostics, "Second.First.Third."},
                        {"fetch", gatherFetchDiagnostics, "Second.Third."}};
  for (const Case& c : cases) {
    SQLRETURN rc = SQL_SUCCESS;
    SQLHSTMT hstmt = run("SELECT 1", &rc);
    ASSERT_EQ(rc, SQL_ERROR);
    DriverDiagnostics record;
    EXPECT_EQ(c.gather(odbc_.henv(), odbc_.hdbc(), hstmt, record), sqlStateCode("S1000")) << c.name;
    EXPECT_STREQ(record.sqlState, "S1000") << c.name;
    EXPECT_STREQ(record.text, c.text) << c.name;
    EXPECT_EQ(record.textLength, static_cast<int16_t>(std::strlen(c.text))) << c.name;
    EXPECT_EQ(record.nativeError, 0) << c.name;
  }
  EXPECT_EQ(errorList().count(), 0u) << "gathering must add nothing\n" << describeErrors();
}

TEST_F(FaultDiagnosticsTest, ThreeRecordsReportAsOneError) {
  openFault("zt_fault_diag3");
  SQLRETURN rc = SQL_SUCCESS;
  SQLHSTMT hstmt = run("SELECT 1", &rc);
  environment_.flags = kOtherFlags | CMG_FLAG_WARNING_POSTED;
  EXPECT_EQ(cmgSetDriverError(&environment_, odbc_.hdbc(), hstmt, rc), 1);
  EXPECT_EQ(environment_.flags, kOtherFlags);
  ASSERT_EQ(errorList().count(), 1u) << describeErrors();
  EXPECT_EQ(errorList().last()->number(), 4535);
  EXPECT_EQ(errorList().last()->severity(), kError);
  EXPECT_EQ(errorList().last()->text(), "Second.First.Third.");
  EXPECT_STREQ(errorList().last()->sqlState(), "S1000");
}

// Only warnings: the state is the last one read, the call still succeeds.
TEST_F(FaultDiagnosticsTest, WarningsOnlyKeepTheLastState) {
  openFault("zt_fault_diag3");
  SQLRETURN rc = SQL_SUCCESS;
  SQLHSTMT hstmt = prepare("SELECT 1", &rc);
  ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  DriverDiagnostics record;
  EXPECT_EQ(gatherFetchDiagnostics(odbc_.henv(), odbc_.hdbc(), hstmt, record),
            sqlStateCode("01000"));
  EXPECT_STREQ(record.text, "Noted.");
  hstmt = prepare("SELECT 1", &rc);
  EXPECT_EQ(cmgSetDriverError(&environment_, odbc_.hdbc(), hstmt, rc), 0);
  EXPECT_EQ(environment_.flags, CMG_FLAG_WARNING_POSTED);
  ASSERT_EQ(errorList().count(), 1u) << describeErrors();
  EXPECT_EQ(errorList().last()->number(), 4536);
  EXPECT_EQ(errorList().last()->severity(), kWarning);
  EXPECT_EQ(errorList().last()->text(), "Cut.Noted.");
  EXPECT_STREQ(errorList().last()->sqlState(), "01000");
}

// One record per call of zt_fault_native, in order: what each becomes.
TEST_F(FaultDiagnosticsTest, NativeCodeDecidesTheEntry) {
  struct Case {
    SQLRETURN rc;
    uint16_t status;
    int32_t number;
    uint16_t severity;
    int32_t native;
    const char* state;
    const char* text;
  };
  const Case cases[] = {
      {SQL_ERROR, 1, 4507, kError, 0, "", "Operation aborted!"},
      {SQL_ERROR, 1, 4535, kError, 19, "S1000", "UNIQUE constraint failed: t.id"},
      {SQL_SUCCESS_WITH_INFO, 0, 4536, kWarning, 0, "01000", "A plain notice."},
      {SQL_SUCCESS_WITH_INFO, 0, 4536, kWarning, 12, "01000", "A notice with a code."},
      {SQL_ERROR, 1, 4535, kError, 0, "37000", "Syntax error near FROM."},
      // The driver manager reads no records after SQL_STILL_EXECUTING: an empty error.
      {SQL_STILL_EXECUTING, 1, 4535, kError, 0, "00000", ""},
      {SQL_SUCCESS_WITH_INFO, 0, 4507, kError, 0, "", "Operation aborted!"},
  };
  openFault("zt_fault_native");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SQLRETURN rc = SQL_SUCCESS;
    SQLHSTMT hstmt = run("SELECT 1", &rc);
    ASSERT_EQ(rc, c.rc) << "call " << i + 1;
    errorList().clearAll();
    EXPECT_EQ(cmgSetDriverError(&environment_, odbc_.hdbc(), hstmt, rc), c.status)
        << "call " << i + 1;
    ASSERT_EQ(errorList().count(), 1u) << "call " << i + 1 << "\n" << describeErrors();
    const KyError* entry = errorList().last();
    EXPECT_EQ(entry->number(), c.number) << "call " << i + 1;
    EXPECT_EQ(entry->severity(), c.severity) << "call " << i + 1;
    EXPECT_EQ(entry->nativeError(), c.native) << "call " << i + 1;
    EXPECT_STREQ(entry->sqlState(), c.state) << "call " << i + 1;
    EXPECT_EQ(entry->text(), c.text) << "call " << i + 1;
    EXPECT_EQ(environment_.flags, rc == SQL_SUCCESS_WITH_INFO ? CMG_FLAG_WARNING_POSTED : 0)
        << "call " << i + 1;
  }
}

// reportDiagnostics on records made by hand: the same rules without a driver.
TEST_F(FaultDiagnosticsTest, ReportingAGatheredRecord) {
  struct Case {
    int16_t rc;
    int32_t native;
    const char* state;
    const char* text;
    int32_t number;
    uint16_t severity;
    const char* entryState;
  };
  const Case cases[] = {
      {SQL_ERROR, 4018, "S1000", "stopped", 4507, kError, ""},
      {SQL_SUCCESS_WITH_INFO, 4018, "01000", "stopped", 4507, kError, ""},
      {SQL_ERROR, 0, "S1T00", "Timeout expired", 4535, kError, "S1T00"},
      {SQL_SUCCESS_WITH_INFO, 0, "01004", "Data truncated", 4536, kWarning, "01004"},
      {SQL_ERROR, -1, "08S01", "Link failure %s1", 4535, kError, "08S01"},
      {SQL_SUCCESS_WITH_INFO, 5701, "01000", "Changed database", 4536, kWarning, "01000"},
      {SQL_NEED_DATA, 0, "00000", "", 4535, kError, "00000"},
  };
  for (const Case& c : cases) {
    errorList().clearAll();
    DriverDiagnostics record{};
    std::strcpy(record.text, c.text);
    record.textLength = static_cast<int16_t>(std::strlen(c.text));
    record.nativeError = c.native;
    std::strcpy(record.sqlState, c.state);
    reportDiagnostics(c.rc, record);
    ASSERT_EQ(errorList().count(), 1u) << c.state << " " << c.native << "\n" << describeErrors();
    const KyError* entry = errorList().last();
    EXPECT_EQ(entry->number(), c.number) << c.state << " " << c.native;
    EXPECT_EQ(entry->severity(), c.severity) << c.state << " " << c.native;
    EXPECT_STREQ(entry->sqlState(), c.entryState) << c.state << " " << c.native;
    EXPECT_EQ(entry->text(), c.number == 4507 ? catalogText(4507) : c.text)
        << c.state << " " << c.native;
    EXPECT_EQ(entry->nativeError(), c.number == 4507 ? 0 : c.native) << c.state << " " << c.native;
  }
}

// setOptionError: records saying "not supported" (IM006, S1C00) drop themselves and their
// follower; what is left, if anything, is reported.
TEST_F(FaultDiagnosticsTest, OptionErrorsDropUnsupportedRecords) {
  constexpr uint16_t kPosted = kOtherFlags | CMG_FLAG_WARNING_POSTED;
  struct Case {
    SQLRETURN rc;
    uint16_t flagsBefore;
    uint16_t status;
    int32_t number;  // 0: nothing added and the flags untouched
    const char* state;
    const char* text;
  };
  const Case cases[] = {
      // S1C00, IM006: S1C00 goes, and IM006 with it as its follower.
      {SQL_ERROR, kPosted, 0, 0, "", ""},
      // S1C00, 01000: both go, although the call succeeded with information.
      {SQL_SUCCESS_WITH_INFO, kOtherFlags, 0, 0, "", ""},
      // S1000, IM006: the driver's own error stays.
      {SQL_ERROR, kPosted, 1, 4535, "S1000", "Option value is out of range"},
      // S1C00, S1000, IM006: the follower goes even though it is an error; IM006 goes too.
      {SQL_ERROR, kPosted, 0, 0, "", ""},
      // 01S02 alone is a warning to report.
      {SQL_SUCCESS_WITH_INFO, kOtherFlags, 0, 4536, "01S02", "Option value changed"},
      // A failure with no records at all is still a failure, with an empty text.
      {SQL_ERROR, kPosted, 1, 4535, "00000", ""},
  };
  openFault("zt_fault_option");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SQLRETURN rc = setDriverOption();
    ASSERT_EQ(rc, c.rc) << "call " << i + 1;
    errorList().clearAll();
    environment_.flags = c.flagsBefore;
    EXPECT_EQ(setOptionError(&environment_, odbc_.hdbc(), nullptr, rc), c.status)
        << "call " << i + 1;
    if (c.number == 0) {
      EXPECT_EQ(errorList().count(), 0u) << "call " << i + 1 << "\n" << describeErrors();
      EXPECT_EQ(environment_.flags, c.flagsBefore) << "call " << i + 1;
      continue;
    }
    ASSERT_EQ(errorList().count(), 1u) << "call " << i + 1 << "\n" << describeErrors();
    EXPECT_EQ(errorList().last()->number(), c.number) << "call " << i + 1;
    EXPECT_STREQ(errorList().last()->sqlState(), c.state) << "call " << i + 1;
    EXPECT_EQ(errorList().last()->text(), c.text) << "call " << i + 1;
    EXPECT_EQ(environment_.flags,
              kOtherFlags | (c.rc == SQL_SUCCESS_WITH_INFO ? CMG_FLAG_WARNING_POSTED : 0))
        << "call " << i + 1;
  }
}

TEST_F(FaultDiagnosticsTest, OptionSuccessReadsNothing) {
  openFault("zt_fault_diag3");
  SQLRETURN rc = SQL_SUCCESS;
  SQLHSTMT hstmt = run("SELECT 1", &rc);
  ASSERT_EQ(rc, SQL_ERROR);
  environment_.flags = CMG_FLAG_WARNING_POSTED;
  EXPECT_EQ(setOptionError(&environment_, odbc_.hdbc(), hstmt, SQL_SUCCESS), 0);
  EXPECT_EQ(errorList().count(), 0u);
  EXPECT_EQ(environment_.flags, CMG_FLAG_WARNING_POSTED);
  EXPECT_EQ(odbc_.records(hstmt).size(), 3u) << "the records must still be unread";
}

// Three texts of 500 bytes: the record holds the first 1,023 bytes and its NUL, and nothing
// next to it is touched.
TEST_F(FaultDiagnosticsTest, LongTextsAreCutAtTheRecordSize) {
  openFault("zt_fault_long");
  struct Guarded {
    char before[64];
    DriverDiagnostics record;
    char after[64];
  };
  const std::string expected = std::string(500, 'a') + std::string(500, 'b') + std::string(23, 'c');
  SQLRETURN rc = SQL_SUCCESS;
  for (auto gather : {gatherDiagnostics, gatherFetchDiagnostics, gatherOptionDiagnostics}) {
    SQLHSTMT hstmt = run("SELECT 1", &rc);
    ASSERT_EQ(rc, SQL_ERROR);
    Guarded guarded;
    std::memset(&guarded, 0x5A, sizeof guarded);
    EXPECT_EQ(gather(odbc_.henv(), odbc_.hdbc(), hstmt, guarded.record), sqlStateCode("S1000"));
    EXPECT_EQ(guarded.record.textLength, 1023);
    EXPECT_EQ(std::string(guarded.record.text), expected);
    EXPECT_EQ(guarded.record.nativeError, 0);
    EXPECT_STREQ(guarded.record.sqlState, "S1000");
    for (size_t i = 0; i < sizeof guarded.before; ++i) {
      ASSERT_EQ(guarded.before[i], 0x5A) << "byte " << i << " before the record";
      ASSERT_EQ(guarded.after[i], 0x5A) << "byte " << i << " after the record";
    }
  }
  SQLHSTMT hstmt = run("SELECT 1", &rc);
  EXPECT_EQ(cmgSetDriverError(&environment_, odbc_.hdbc(), hstmt, rc), 1);
  ASSERT_EQ(errorList().count(), 1u);
  EXPECT_EQ(errorList().last()->text(), expected);
}

}  // namespace
