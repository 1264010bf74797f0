// The keys of the fault-injection driver's data sources: which values it reads, and that each
// one it cannot read fails the connect with a record naming the key and the fault. The data
// sources are written for this test into a copy of the test odbc.ini.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "odbc_test_env.h"

namespace {

// One row is one data source with a single key under test.
struct KeyCase {
  const char* key;
  const char* value;
  const char* problem;  // null: the connect succeeds
};

// A row's index names its data source, and both loops run to std::size, so a row can be added
// without touching anything else. Several rows sit at the edge of a range: 4294967295 is the
// largest 32-bit value and is accepted, 70000 does not fit the 16 bits of SQL_ACTIVE_STATEMENTS,
// and option 1039 is one below the first allowed number.
const KeyCase kKeyCases[] = {
    {"FaultInfo.sql_active_statements", "0x1", nullptr},
    {"FaultInfo.1017", "\"  text with blanks  \"", nullptr},
    {"FaultInfo.SQL_TXN_CAPABLE", "error", nullptr},
    {"FaultDiag.sqlsetconnectattr@1041.2", "100", nullptr},
    {"FaultDiag.SQLExecDirect", "SQL_ERROR | S1000,-7,text, with commas | 01000,0,repeat:9:ab",
     nullptr},
    {"FaultNativeSql.x", "\"{L 0}\" => \" 0 \"", nullptr},
    {"FaultOption.1050", "4294967295", nullptr},
    {"FaultInfo.SQL_NO_SUCH_TYPE", "1", "unknown information type 'SQL_NO_SUCH_TYPE'"},
    {"FaultInfo.1010", "1", "unknown information type '1010'"},
    {"FaultInfo.SQL_ACTIVE_STATEMENTS", "70000", "expected a number, or error, not '70000'"},
    {"FaultInfo.1025", "-1", "expected a number, or error, not '-1'"},
    {"FaultFunctions.SQLNoSuch", "1", "unknown function 'SQLNoSuch'"},
    {"FaultFunctions.SQLNativeSql", "2", "expected 0 or 1, not '2'"},
    {"FaultNativeSql.x", "{oj", "expected 'input prefix => translation'"},
    {"FaultNativeSql.x", "\"\" => y", "the input prefix is empty"},
    {"FaultNativeSql.x", "SELECT => repeat:10", "expected 'repeat:N:piece'"},
    {"FaultDiag.SQLNoSuch", "SQL_ERROR", "unknown function 'SQLNoSuch'"},
    {"FaultDiag.SQLExecDirect", "SQL_BROKEN", "unknown return code 'SQL_BROKEN'"},
    {"FaultDiag.SQLExecDirect", "SQL_ERROR | S100,0,x", "SQLSTATE 'S100' is not 5 characters"},
    {"FaultDiag.SQLExecDirect", "SQL_ERROR | S1000,abc,x", "bad native code"},
    {"FaultDiag.SQLExecDirect", "SQL_ERROR | S1000", "a record needs 'STATE,native,text'"},
    {"FaultDiag.SQLExecDirect", "SQL_ERROR | S1000,0,repeat:x:ab", "expected 'repeat:N:piece'"},
    {"FaultDiag.SQLExecDirect.0", "SQL_ERROR", "the call number must be 1 or more"},
    {"FaultDiag.SQLExecDirect@5", "SQL_ERROR", "only option functions take '@option'"},
    {"FaultDiag.SQLSetStmtOption@x", "SQL_ERROR", "the option after '@' must be a number"},
    {"FaultOption.1039", "1", "options are 1040 to 1050"},
    {"FaultOption.1041", "text", "expected a number, not 'text'"},
    {"FaultConnectOption.SQL_NO_SUCH", "1", "unknown connection option 'SQL_NO_SUCH'"},
    {"FaultConnectOption.SQL_AUTOCOMMIT", "on", "expected a number, or error, not 'on'"},
    {"FaultRowCount", "-3", "expected a number, not '-3'"},
    {"FaultMaxConnections", "many", "expected a number, not 'many'"},
    {"FaultBogus", "1", "unknown key"},
};

// Used both when writing the file and when connecting, so the two cannot drift apart: index 7
// gives zt_fault_key7.
std::string sectionName(size_t index) { return "zt_fault_key" + std::to_string(index); }

// Points ODBCINI at a copy of the test odbc.ini with one data source per case, for the life
// of the test.
class FaultDriverKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be read before ODBCINI is changed below, since TearDown restores this value.
    original_ = zttest::requireEnv("ODBCINI");
    const std::string dir = zttest::requireEnv("ZTSQL_TEST_DIR");
    // A failure here skips the test body, but TearDown still runs. Its checks for empty strings
    // cover that case.
    ASSERT_FALSE(original_.empty() || dir.empty());
    std::ifstream in(original_);
    std::stringstream text;
    // The extra newline keeps the first added section header on a line of its own even if the
    // original file does not end with one.
    text << in.rdbuf() << "\n";
    for (size_t i = 0; i < std::size(kKeyCases); ++i) {
      // Besides the driver and the database, a section holds just the key under test, so a refused
      // connect can be put down to that key.
      text << "[" << sectionName(i) << "]\nDriver = ZtFault\nDatabase = " << dir << "/fault.db\n"
           << kKeyCases[i].key << " = " << kKeyCases[i].value << "\n\n";
    }
    copy_ = dir + "/" + zttest::uniqueName("fault_keys") + ".ini";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before ODBCINI points to it.
    std::ofstream(copy_) << text.str();
    // This changes the environment of the whole process, so it has to happen before the first
    // connect of the test and be undone afterwards.
    setenv("ODBCINI", copy_.c_str(), 1);
  }
  void TearDown() override {
    // The variable is restored before the copy is deleted, so it does not name a missing file in
    // between.
    if (!original_.empty()) setenv("ODBCINI", original_.c_str(), 1);
    if (!copy_.empty()) std::remove(copy_.c_str());
  }

  std::string original_;
  // Stays empty until SetUp has chosen a name, which tells TearDown whether there is a file to
  // remove.
  std::string copy_;
};

TEST_F(FaultDriverKeysTest, EachKeyIsReadOrNamedInTheFailure) {
  for (size_t i = 0; i < std::size(kKeyCases); ++i) {
    const KeyCase& c = kKeyCases[i];
    const std::string dsn = sectionName(i);
    // A new connection object for each row, so that the records read below come from this row's
    // connect.
    zttest::RawOdbc odbc;
    SQLRETURN rc = odbc.connect("DSN=" + dsn);
    std::vector<zttest::OdbcRecord> records = odbc.records();
    // For accepted rows success is all that is checked. The first record's text is added to the
    // message if there is one, and the empty() test guards the access.
    if (c.problem == nullptr) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc))
          << c.key << " = " << c.value << ": " << (records.empty() ? "" : records[0].text);
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR) << c.key << " = " << c.value;
    // Fatal, unlike the check before it, because records[0] is read next. It ends the loop, so
    // later rows are not tried after such a failure.
    ASSERT_EQ(records.size(), 1u) << c.key << " = " << c.value;
    EXPECT_EQ(records[0].state, "08001") << c.key;
    // The whole text is compared, including the key as it is spelled in the table. Row 7 must give
    // "[ZtFault] key FaultInfo.SQL_NO_SUCH_TYPE of [zt_fault_key7]: unknown information type
    // 'SQL_NO_SUCH_TYPE'".
    const std::string expected =
        std::string("[ZtFault] key ") + c.key + " of [" + dsn + "]: " + c.problem;
    EXPECT_EQ(records[0].text, expected) << c.key << " = " << c.value;
  }
}

}  // namespace
