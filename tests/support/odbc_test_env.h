// The test databases as the tests see them: the ZTSQL_TEST_* variables that scripts/testenv.sh
// writes, connection strings made from them, and a raw ODBC 2 connection that frees itself.
// A test that needs a variable that is missing fails (it never skips).
#ifndef ZTSQL_TESTS_SUPPORT_ODBC_TEST_ENV_H
#define ZTSQL_TESTS_SUPPORT_ODBC_TEST_ENV_H

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>
#include <vector>

namespace zttest {

// The value of environment variable `name`; when it is missing or empty, records a test
// failure naming it and returns "".
std::string requireEnv(const char* name);

// Connection strings for the test databases. The PostgreSQL and MariaDB ones carry the test
// user and password: keep them in memory, never print them.
std::string sqliteConnectString();        // DSN=$ZTSQL_TEST_SQLITE_DSN
std::string sqliteStreamConnectString();  // DSN=$ZTSQL_TEST_SQLITE_STREAM_DSN
std::string pgConnectString();            // DSN=$ZTSQL_TEST_PG_DSN;UID=...;PWD=...
std::string mariaConnectString();         // DSN=$ZTSQL_TEST_MARIA_DSN;UID=...;PWD=...
// A data source of the fault-injection driver (tests/support/faultdrv/dsns.ini); fails the
// test when the test ODBC configuration is not set up.
std::string faultConnectString(std::string_view dsn);

// What the fault-injection driver's connection `hdbc` received from SQLDriverConnect (its
// information type 1900); "" with a test failure when the driver does not answer.
std::string faultReceivedConnectString(SQLHDBC hdbc);

// The fault-injection driver's log of driver-specific options 1040 to 1050 set on `hdbc` and
// its statements (its information type 1901): one line each, oldest first.
std::string faultOptionLog(SQLHDBC hdbc);

// `base` with the process id appended, for table names that parallel test runs cannot share.
std::string uniqueName(std::string_view base);

// One diagnostic record as SQLError hands it out.
struct OdbcRecord {
  std::string state;
  SQLINTEGER native = 0;
  std::string text;
};

// An ODBC 2 environment (SQLAllocEnv) with one connection handle, and the statements made on
// it; the destructor drops the statements, disconnects and frees everything.
class RawOdbc {
 public:
  RawOdbc();
  ~RawOdbc();
  RawOdbc(const RawOdbc&) = delete;
  RawOdbc& operator=(const RawOdbc&) = delete;

  // SQLDriverConnect without prompting; returns its code (the records stay readable).
  SQLRETURN connect(const std::string& connectString);
  bool connected() const { return connected_; }
  SQLHENV henv() const { return henv_; }
  SQLHDBC hdbc() const { return hdbc_; }

  // A new statement handle, freed with this object; null when allocation fails.
  SQLHSTMT newStatement();
  // SQLExecDirect on a new statement; `used` receives the statement.
  SQLRETURN exec(const std::string& sql, SQLHSTMT* used = nullptr);

  // Reads (and so consumes) the records of the given handles with SQLError.
  std::vector<OdbcRecord> records(SQLHSTMT hstmt = SQL_NULL_HSTMT);
  // The records as one line each ("STATE native text"), for assertion messages.
  std::string describe(SQLHSTMT hstmt = SQL_NULL_HSTMT);

 private:
  SQLHENV henv_ = SQL_NULL_HENV;
  SQLHDBC hdbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  std::vector<SQLHSTMT> statements_;
};

}  // namespace zttest

#endif
