// Branches of the function list and the information codes that no installed driver takes:
// escapes translated into native names, escapes the driver cannot translate, terms it cannot
// give. The fault-injection driver forwards everything else to SQLite.
#include <algorithm>
#include <string>
#include <vector>

#include "connect_fixture.h"
#include "odbc_test_env.h"

namespace {

class FaultOptions : public ConnectTest {
 protected:
  cmg_capabilities* logOn(const char* dsn) {
    (void)zttest::faultConnectString(dsn);  // fails the test when the fault setup is missing
    cmg_capabilities* c = cmgLogon(environment_, dsn, nullptr, 0);
    EXPECT_NE(c, nullptr) << errorSummary();
    return c;
  }
  std::vector<std::string> functions(cmg_capabilities* c) {
    std::vector<std::string> names;
    const char* name = nullptr;
    for (cmgGetFunctions(c, &name); name != nullptr; cmgGetFunctions(c, &name))
      names.push_back(name);
    return names;
  }
  std::string run(cmg_capabilities* c, const std::string& sql) {
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLAllocStmt(static_cast<SQLHDBC>(c->hdbc), &hstmt);
    std::string copy = sql;
    const SQLRETURN rc = SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(copy.data()), SQL_NTS);
    SQLFreeStmt(hstmt, SQL_DROP);
    return SQL_SUCCEEDED(rc) ? "" : "failed";
  }
};

TEST_F(FaultOptions, TranslatedNamesOnceEachThenAggregatesAndExtras) {
  cmg_capabilities* c = logOn("zt_fault_options_native");
  ASSERT_NE(c, nullptr);
  const std::vector<std::string> expected = {"LENGTH()", "UPPER()", "ABS()",  "COALESCE()",
                                             "AVG()",    "COUNT()", "MAX()",  "MIN()",
                                             "SUM()",    "FOO()",   "@BAR()", "ZAP()"};
  EXPECT_EQ(functions(c), expected);
  // The native names are what the database runs (SQLite behind the driver).
  EXPECT_EQ(run(c, "SELECT LENGTH('ab'), UPPER('a'), ABS(-1), COALESCE(NULL, 1)"), "");
}

TEST_F(FaultOptions, UntranslatedEscapesAreListedInEscapeForm) {
  cmg_capabilities* c = logOn("zt_fault_options_plain");
  ASSERT_NE(c, nullptr);
  const std::vector<std::string> expected = {"{fn ASCII()}", "{fn CHAR()}", "{fn NOW()}", "AVG()",
                                             "COUNT()",      "MAX()",       "MIN()",      "SUM()"};
  EXPECT_EQ(functions(c), expected);
}

// Another enumeration of the environment ends a function list left unfinished, and the next
// function list starts from its beginning.
TEST_F(FaultOptions, EnumerationsShareOneCursor) {
  cmg_capabilities* c = logOn("zt_fault_options_native");
  ASSERT_NE(c, nullptr);
  const char* name = nullptr;
  cmgGetFunctions(c, &name);
  ASSERT_NE(name, nullptr);
  cmgGetFunctions(c, &name);
  EXPECT_EQ(cmgConnections(environment_, 2), c);
  EXPECT_EQ(cmgConnections(environment_, 2), nullptr);
  cmgGetFunctions(c, &name);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "LENGTH()");
  (void)functions(c);  // runs the list to its end
  EXPECT_EQ(environment_->iterationCursor, nullptr);
}

TEST_F(FaultOptions, TranslatedLiteralsAndUpperFunction) {
  cmg_capabilities* c = logOn("zt_fault_options_native");
  ASSERT_NE(c, nullptr);
  char text[10];
  EXPECT_EQ(cmgGetLogicalVal(c, '1', text), 0);
  EXPECT_STREQ(text, "1");  // translated by the driver
  EXPECT_EQ(cmgGetLogicalVal(c, '0', text), 0);
  EXPECT_STREQ(text, "0");  // handed back unchanged: the character itself
  char small[1];
  EXPECT_EQ(cmgGetLogicalValSized(c, '1', small, sizeof small), 1);
  EXPECT_STREQ(small, "");
  kyErrorClearAll();

  char buffer[CMG_PATH_SIZE];
  c->capabilityFlags |= CMG_CAP_HAS_UPPER_FUNCTION;
  ASSERT_EQ(cmgGetInfo(c, 15, buffer), 0);
  EXPECT_STREQ(buffer, "UPPER(");
  c->capabilityFlags &= ~static_cast<uint32_t>(CMG_CAP_HAS_UPPER_FUNCTION);
  ASSERT_EQ(cmgGetInfo(c, 15, buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(FaultOptions, TermsTheDriverCannotGive) {
  cmg_capabilities* c = logOn("zt_fault_options_plain");
  ASSERT_NE(c, nullptr);
  struct Case {
    uint16_t code;
    KyStatus status;
    const char* answer;  // null: the buffer stays as it was
  } cases[] = {
      {2, 1, nullptr},
      {3, 1, nullptr},
      {4, 0, "Owner"},  // an empty owner term
      {5, 0, "Owner List"},
  };
  for (const Case& test : cases) {
    kyErrorClearAll();
    char buffer[CMG_PATH_SIZE] = "before";
    EXPECT_EQ(cmgGetInfo(c, test.code, buffer), test.status) << test.code;
    EXPECT_STREQ(buffer, test.answer != nullptr ? test.answer : "before") << test.code;
    EXPECT_EQ(kyErrorCount() > 0, test.status != 0) << test.code << errorSummary();
  }
  kyErrorClearAll();
}

TEST_F(FaultOptions, SetupDialogOptionOfTheDriver) {
  cmg_capabilities* c = logOn("zt_fault_options_plain");
  ASSERT_NE(c, nullptr);
  int32_t value = 0;
  EXPECT_EQ(cmgGetSetupDialogOptions(c, &value), 0);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(cmgSetSetupDialogOptions(c, "setup"), 0);
  EXPECT_EQ(kyErrorCount(), 0u) << errorSummary();
  // The driver stored the address of the pair the library passed.
  EXPECT_EQ(cmgGetSetupDialogOptions(c, &value), 0);
  EXPECT_NE(value, 77);
}

// After the isolation changes, the locking duration is read again: 2 locks for the statement;
// a driver that cannot say locks until commit.
TEST_F(FaultOptions, IsolationRereadsTheLockingDuration) {
  const uint32_t both = CMG_CAP2_LOCK_UNTIL_COMMIT | CMG_CAP2_LOCK_FOR_STATEMENT;
  struct Case {
    const char* dsn;
    uint32_t flags;
  } cases[] = {{"zt_fault_options_native", CMG_CAP2_LOCK_FOR_STATEMENT},
               {"zt_fault_options_plain", CMG_CAP2_LOCK_UNTIL_COMMIT}};
  for (const Case& test : cases) {
    cmg_capabilities* c = logOn(test.dsn);
    ASSERT_NE(c, nullptr);
    c->capabilityFlags2 |= both;
    ASSERT_EQ(cmgSetIsolationLevel(c, SQL_TXN_SERIALIZABLE), 0) << errorSummary();
    EXPECT_EQ(c->capabilityFlags2 & both, test.flags) << test.dsn;
    // A level the driver refuses is reported and leaves the flags alone.
    c->capabilityFlags2 |= both;
    kyErrorClearAll();
    EXPECT_EQ(cmgSetIsolationLevel(c, 0x0800), 1) << test.dsn;
    EXPECT_GT(kyErrorCount(), 0u);
    EXPECT_EQ(c->capabilityFlags2 & both, both);
    kyErrorClearAll();
    EXPECT_EQ(cmgLogoff(c), 0);
  }
}

TEST_F(FaultOptions, FailingInformationCallsAreReported) {
  cmg_capabilities* c = logOn("zt_fault_options_plain");
  ASSERT_NE(c, nullptr);
  uint16_t levels = 0xABCD;
  EXPECT_EQ(cmgGetSupportedIsolationLevels(c, &levels), 1);
  EXPECT_EQ(levels, 0xABCD);  // written only on success
  EXPECT_GT(kyErrorCount(), 0u);
  kyErrorClearAll();
  char term[32] = "before";
  int16_t length = -1;
  EXPECT_EQ(cmgODBCGetInfo(c, SQL_TABLE_TERM, term, sizeof term, &length), 1);
  EXPECT_GT(kyErrorCount(), 0u);
  kyErrorClearAll();
}

}  // namespace
