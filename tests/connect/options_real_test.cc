// Connection options on the real drivers: isolation levels that change what a connection sees
// of another's commits, the table cache file, the function list, the information codes and
// the option pass-throughs.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "connect_fixture.h"
#include "odbc_test_env.h"

namespace {

bool fileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Runs a statement on the connection's main handle; "" on success, else the SQLSTATE and text.
std::string run(cmg_capabilities* c, const std::string& sql, SQLINTEGER* firstValue = nullptr) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  if (SQLAllocStmt(static_cast<SQLHDBC>(c->hdbc), &hstmt) != SQL_SUCCESS) return "no statement";
  std::string copy = sql;
  SQLRETURN rc = SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(copy.data()), SQL_NTS);
  if (SQL_SUCCEEDED(rc) && firstValue != nullptr) {
    rc = SQLFetch(hstmt);
    SQLLEN length = 0;
    if (SQL_SUCCEEDED(rc)) rc = SQLGetData(hstmt, 1, SQL_C_SLONG, firstValue, 0, &length);
  }
  std::string result;
  if (!SQL_SUCCEEDED(rc)) {
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLError(nullptr, nullptr, hstmt, state, &native, text, sizeof text, &length);
    result = std::string("failed ") + reinterpret_cast<char*>(state) + " " +
             reinterpret_cast<char*>(text);
  }
  SQLFreeStmt(hstmt, SQL_DROP);
  return result;
}

class RealOptions : public ConnectTest {
 protected:
  cmg_capabilities* logOn(const std::string& label) {
    const TestSource source = testSource(label);
    cmg_capabilities* c =
        cmgLogon(environment_, source.dsn.c_str(), source.connectString.c_str(), 0);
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
};

struct IsolationCase {
  const char* label;
  uint16_t level;
  bool seesNewRow;
};

class RealIsolation : public RealOptions, public ::testing::WithParamInterface<IsolationCase> {};

// A transaction sees a row another connection commits in the middle of it only under READ
// COMMITTED; REPEATABLE READ and SERIALIZABLE keep the first snapshot.
TEST_P(RealIsolation, LevelDecidesWhatATransactionSees) {
  const IsolationCase& test = GetParam();
  cmg_capabilities* c = logOn(test.label);
  ASSERT_NE(c, nullptr);
  const TestSource source = testSource(test.label);
  zttest::RawOdbc other;
  ASSERT_TRUE(SQL_SUCCEEDED(other.connect("DSN=" + source.dsn + ";" + source.connectString)))
      << other.describe();
  const std::string table = zttest::uniqueName("zt_opt_iso_");
  (void)other.exec("DROP TABLE " + table);
  ASSERT_TRUE(SQL_SUCCEEDED(other.exec("CREATE TABLE " + table + " (id INTEGER)")));
  ASSERT_TRUE(SQL_SUCCEEDED(other.exec("INSERT INTO " + table + " VALUES (1)")));

  uint16_t supported = 0;
  ASSERT_EQ(cmgGetSupportedIsolationLevels(c, &supported), 0) << errorSummary();
  ASSERT_NE(supported & test.level, 0) << supported;
  ASSERT_EQ(cmgSetIsolationLevel(c, test.level), 0) << errorSummary();
  uint16_t level = 0;
  ASSERT_EQ(cmgGetIsolationLevel(c, &level), 0) << errorSummary();
  EXPECT_EQ(level, test.level);

  ASSERT_EQ(cmgSetConnectOption(c, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), 0) << errorSummary();
  SQLINTEGER before = -1, after = -1;
  ASSERT_EQ(run(c, "SELECT COUNT(*) FROM " + table, &before), "");
  ASSERT_TRUE(SQL_SUCCEEDED(other.exec("INSERT INTO " + table + " VALUES (2)")))
      << other.describe();
  ASSERT_EQ(run(c, "SELECT COUNT(*) FROM " + table, &after), "");
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, test.seesNewRow ? 2 : 1);
  EXPECT_EQ(SQLTransact(nullptr, static_cast<SQLHDBC>(c->hdbc), SQL_COMMIT), SQL_SUCCESS);
  ASSERT_EQ(cmgSetConnectOption(c, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), 0) << errorSummary();
  EXPECT_TRUE(SQL_SUCCEEDED(other.exec("DROP TABLE " + table)));
}

constexpr IsolationCase kIsolationCases[] = {
    {"pg", SQL_TXN_READ_COMMITTED, true},      {"pg", SQL_TXN_REPEATABLE_READ, false},
    {"pg", SQL_TXN_SERIALIZABLE, false},       {"maria", SQL_TXN_READ_COMMITTED, true},
    {"maria", SQL_TXN_REPEATABLE_READ, false},
};

INSTANTIATE_TEST_SUITE_P(Servers, RealIsolation, ::testing::ValuesIn(kIsolationCases),
                         [](const auto& info) {
                           return std::string(info.param.label) + "_" +
                                  std::to_string(info.param.level);
                         });

TEST_F(RealOptions, TableCacheFileIsCreatedReplacedAndDeleted) {
  cmg_capabilities* c = logOn("sqlite");
  ASSERT_NE(c, nullptr);
  const std::string base =
      testVariable("ZTSQL_TEST_DIR") + "/" + zttest::uniqueName("zt_opt_cache_");
  const std::string first = base + "_1", second = base + "_2";
  uint16_t mode = 0;
  cmgGetTableCaching(c, &mode);
  EXPECT_EQ(mode, 2);

  ASSERT_EQ(cmgSetTableCacheFile(c, first.c_str()), 0) << errorSummary();
  EXPECT_TRUE(fileExists(first));  // created
  char name[CMG_PATH_SIZE];
  cmgGetTableCacheFile(c, name);
  EXPECT_EQ(name, first);
  ASSERT_EQ(cmgSetTableCacheFile(c, first.c_str()), 0);  // the same name keeps its file
  EXPECT_TRUE(fileExists(first));

  ASSERT_EQ(cmgSetTableCacheFile(c, second.c_str()), 0) << errorSummary();
  EXPECT_FALSE(fileExists(first));  // the old one is deleted in mode 2
  EXPECT_TRUE(fileExists(second));

  // A file that can be neither opened nor created leaves everything as it was.
  EXPECT_EQ(cmgSetTableCacheFile(c, (base + "_missing/dir/x").c_str()), 1);
  EXPECT_NE(kyErrorLastNumber(), 0);
  kyErrorClearAll();
  cmgGetTableCacheFile(c, name);
  EXPECT_EQ(name, second);
  EXPECT_TRUE(fileExists(second));

  char small[8];
  EXPECT_EQ(cmgGetTableCacheFileSized(c, small, sizeof small), 1);
  EXPECT_STREQ(small, "");
  kyErrorClearAll();

  ASSERT_EQ(cmgSetTableCaching(c, 3), 0) << errorSummary();
  EXPECT_FALSE(fileExists(second));  // mode 3 after mode 2 deletes the file
  cmgGetTableCacheFile(c, name);
  EXPECT_STREQ(name, "");

  // Out of mode 2 a replaced file stays, and leaving mode 3 deletes nothing.
  ASSERT_EQ(cmgSetTableCacheFile(c, first.c_str()), 0);
  ASSERT_EQ(cmgSetTableCacheFile(c, second.c_str()), 0);
  EXPECT_TRUE(fileExists(first));
  ASSERT_EQ(cmgSetTableCaching(c, 3), 0);
  EXPECT_TRUE(fileExists(second));
  ASSERT_EQ(cmgSetTableCaching(c, 2), 0);
  ASSERT_EQ(cmgSetTableCacheFile(c, nullptr), 0);  // no name: the old file goes in mode 2
  EXPECT_FALSE(fileExists(second));
  std::remove(first.c_str());

  const std::string tooLong(CMG_PATH_SIZE, 'x');
  EXPECT_EQ(cmgSetTableCacheFile(c, tooLong.c_str()), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_BAD_ARGUMENT);
  kyErrorClearAll();
}

class RealFunctions : public RealOptions, public ::testing::WithParamInterface<const char*> {};

// Every listed function runs on the database.
TEST_P(RealFunctions, ListedFunctionsRun) {
  cmg_capabilities* c = logOn(GetParam());
  ASSERT_NE(c, nullptr);
  const std::vector<std::string> names = functions(c);
  for (const char* aggregate : {"AVG()", "COUNT()", "MAX()", "MIN()", "SUM()"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), aggregate), names.end()) << aggregate;
  }
  const std::string table = zttest::uniqueName("zt_opt_fn_");
  run(c, "DROP TABLE " + table);
  ASSERT_EQ(run(c, "CREATE TABLE " + table + " (n INTEGER)"), "");
  ASSERT_EQ(run(c, "INSERT INTO " + table + " VALUES (3)"), "");
  for (const std::string& name : names) {
    ASSERT_GE(name.size(), 3u);
    const std::string call = name.substr(0, name.size() - 2) + "(n)";
    SQLINTEGER value = 0;
    EXPECT_EQ(run(c, "SELECT " + call + " FROM " + table, &value), "") << call;
  }
  EXPECT_EQ(run(c, "DROP TABLE " + table), "");
  // A second enumeration starts again from the beginning.
  EXPECT_EQ(functions(c), names);
}

INSTANTIATE_TEST_SUITE_P(Databases, RealFunctions, ::testing::Values("sqlite", "pg", "maria"));

class RealInfo : public RealOptions, public ::testing::WithParamInterface<const char*> {};

TEST_P(RealInfo, AnswersComeFromTheDriverAndTheRecord) {
  cmg_capabilities* c = logOn(GetParam());
  ASSERT_NE(c, nullptr);
  char buffer[CMG_PATH_SIZE];
  ASSERT_EQ(cmgGetInfo(c, 1, buffer), 0);
  EXPECT_EQ(std::string(buffer), c->connectedDsn);

  char term[80] = {};
  int16_t length = 0;
  ASSERT_EQ(cmgODBCGetInfo(c, SQL_TABLE_TERM, term, sizeof term, &length), 0);
  EXPECT_EQ(length, static_cast<int16_t>(std::strlen(term)));
  ASSERT_EQ(cmgGetInfo(c, 2, buffer), 0);
  EXPECT_STREQ(buffer, term);
  ASSERT_EQ(cmgGetInfo(c, 3, buffer), 0);
  EXPECT_EQ(std::string(buffer), std::string(term) + " List");
  ASSERT_EQ(cmgGetInfo(c, 4, buffer), 0);
  const std::string ownerTerm = buffer;
  EXPECT_FALSE(ownerTerm.empty());
  ASSERT_EQ(cmgGetInfo(c, 5, buffer), 0);
  EXPECT_EQ(std::string(buffer), ownerTerm + " List");

  ASSERT_EQ(cmgGetInfo(c, 7, buffer), 0);
  EXPECT_EQ(std::string(buffer), c->defaultOwner != nullptr ? c->defaultOwner : "");
  ASSERT_EQ(cmgGetInfo(c, 6, buffer), 0);
  EXPECT_EQ(std::string(buffer), c->currentQualifier != nullptr ? c->currentQualifier : "");
  const std::string qualifier = c->currentQualifier != nullptr ? c->currentQualifier : "";
  const std::string owner = c->defaultOwner != nullptr ? c->defaultOwner : "";
  ASSERT_EQ(cmgGetInfo(c, 8, buffer), 0);
  EXPECT_EQ(std::string(buffer), qualifier.empty() ? owner : qualifier + "." + owner);
  std::strcpy(buffer, "unchanged");
  EXPECT_EQ(cmgGetInfo(c, 99, buffer), 0);
  EXPECT_STREQ(buffer, "unchanged");

  // The drivers hand escapes back untranslated: no native literal, no upper function name.
  char logical[10];
  EXPECT_EQ(cmgGetLogicalVal(c, '1', logical), 0);
  EXPECT_STREQ(logical, "1");
  EXPECT_EQ(cmgGetLogicalVal(c, 'x', logical), 0);
  EXPECT_STREQ(logical, "x");
}

// An owner prefix comes from the catalog; a name that matches other tables through the
// pattern characters of the catalog call must not borrow their owner.
TEST_P(RealInfo, OwnerPrefixOfATable) {
  cmg_capabilities* c = logOn(GetParam());
  ASSERT_NE(c, nullptr);
  const std::string table = zttest::uniqueName("zt_opt_own_");
  run(c, "DROP TABLE " + table);
  ASSERT_EQ(run(c, "CREATE TABLE " + table + " (n INTEGER)"), "");
  char buffer[CMG_PATH_SIZE];
  std::strcpy(buffer, table.c_str());
  ASSERT_EQ(cmgGetInfo(c, 10, buffer), 0) << errorSummary();
  const bool owners = (c->capabilityFlags & CMG_CAP_NO_OWNERS) == 0;
  if (std::string(GetParam()) == "pg") {
    // PUBLIC is a reserved word, so the owner is quoted.
    EXPECT_EQ(std::string(buffer), "\"public\"." + table);
  } else if (!owners) {
    EXPECT_EQ(std::string(buffer), table);
  }
  EXPECT_EQ(run(c, std::string("SELECT n FROM ") + buffer), "") << buffer;
  std::string pattern = table;
  pattern.replace(pattern.find("opt"), 3, "o_t");  // matches the table only as a pattern
  std::strcpy(buffer, pattern.c_str());
  ASSERT_EQ(cmgGetInfo(c, 10, buffer), 0);
  EXPECT_EQ(std::string(buffer), pattern);
  EXPECT_EQ(run(c, "DROP TABLE " + table), "");
}

// Changing the current database of a server connection: the name is kept in the database's
// case and the owner is read again from the driver.
TEST_P(RealInfo, SetQualifierOfAServer) {
  cmg_capabilities* c = logOn(GetParam());
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->capabilityFlags & CMG_CAP_SERVER_DATABASE, 0u);
  char text[] = "ztest";
  ASSERT_EQ(cmgSetInfo(c, 6, text), 0) << errorSummary();
  char buffer[CMG_PATH_SIZE];
  ASSERT_EQ(cmgGetInfo(c, 6, buffer), 0);
  EXPECT_STREQ(buffer, "ztest");
  char user[257] = {};
  SQLSMALLINT length = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLGetInfo(static_cast<SQLHDBC>(c->hdbc), SQL_USER_NAME, user, sizeof user, &length)));
  ASSERT_NE(c->defaultOwner, nullptr);
  EXPECT_STREQ(c->defaultOwner, user);
  ASSERT_NE(c->catalogOwner, nullptr);
  EXPECT_STREQ(c->catalogOwner, user);
  EXPECT_EQ(run(c, "SELECT 1"), "");
  EXPECT_EQ(cmgGetInfo(c, 7, buffer), 0);
  EXPECT_STREQ(buffer, user);
}

INSTANTIATE_TEST_SUITE_P(Databases, RealInfo, ::testing::Values("sqlite", "pg", "maria"));

TEST_F(RealOptions, ConnectOptionsPassThrough) {
  cmg_capabilities* c = logOn("sqlite");
  ASSERT_NE(c, nullptr);
  int32_t value = -1;
  ASSERT_EQ(cmgGetConnectOption(c, SQL_AUTOCOMMIT, &value), 0) << errorSummary();
  EXPECT_EQ(value, SQL_AUTOCOMMIT_ON);
  ASSERT_EQ(cmgSetConnectOption(c, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), 0) << errorSummary();
  ASSERT_EQ(cmgGetConnectOption(c, SQL_AUTOCOMMIT, &value), 0);
  EXPECT_EQ(value, SQL_AUTOCOMMIT_OFF);
  ASSERT_EQ(cmgSetConnectOption(c, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), 0);

  // A text option is answered with 0 and never written past the 32-bit value.
  const std::string trace =
      testVariable("ZTSQL_TEST_DIR") + "/" + zttest::uniqueName("zt_opt_trace_");
  ASSERT_EQ(cmgSetDriverTracefile(c, trace.c_str()), 0) << errorSummary();
  struct {
    int32_t value = -1;
    char guard[8] = "guard!!";
  } read;
  ASSERT_EQ(cmgGetConnectOption(c, SQL_OPT_TRACEFILE, &read.value), 0) << errorSummary();
  EXPECT_EQ(read.value, 0);
  EXPECT_STREQ(read.guard, "guard!!");
  std::remove(trace.c_str());

  char name[64] = {};
  int16_t length = 0;
  ASSERT_EQ(cmgODBCGetInfo(c, SQL_DBMS_NAME, name, sizeof name, &length), 0);
  EXPECT_STREQ(name, "SQLite");
}

// psqlODBC rejects every driver-specific option: 1040 to 1045 stay silent, others are reported.
TEST_F(RealOptions, RejectedOptions) {
  cmg_capabilities* c = logOn("pg");
  ASSERT_NE(c, nullptr);
  struct Case {
    uint16_t option;
    KyStatus status;
  } cases[] = {{1040, 0}, {1042, 0}, {1045, 0}, {1039, 1}, {1046, 1}, {1050, 1}};
  for (const Case& test : cases) {
    kyErrorClearAll();
    EXPECT_EQ(cmgSetConnectOption(c, test.option, 1), test.status) << test.option;
    EXPECT_EQ(kyErrorCount() > 0, test.status != 0) << test.option << errorSummary();
    int32_t value = 9;
    EXPECT_EQ(cmgGetConnectOption(c, test.option, &value), test.status) << test.option;
    EXPECT_EQ(value, 9) << test.option;  // written only on success
  }
  kyErrorClearAll();
  // The 1040 step of the isolation level is ignored; the level itself is set.
  EXPECT_EQ(cmgSetIsolationLevel(c, 0x1000 | SQL_TXN_READ_COMMITTED), 0) << errorSummary();
  EXPECT_EQ(kyErrorCount(), 0u) << errorSummary();
  int32_t dialog = 5;
  EXPECT_EQ(cmgGetSetupDialogOptions(c, &dialog), 0);
  EXPECT_EQ(dialog, 0);
  EXPECT_EQ(kyErrorCount(), 0u);
  EXPECT_EQ(cmgSetSetupDialogOptions(c, "text"), 0);  // the failure is entered, status 0
  EXPECT_GT(kyErrorCount(), 0u);
  kyErrorClearAll();
}

}  // namespace
