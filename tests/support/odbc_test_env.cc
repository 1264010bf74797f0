/*
 * Builds connection strings for the test data sources from environment variables, reads text back
 * from the fault-injection driver, and wraps one raw ODBC 2 connection. A missing variable is
 * recorded as a test failure, but the caller still gets a string and carries on. RawOdbc allocates
 * its handles on construction, and statements are available only after connect has succeeded. It
 * keeps every statement it hands out so that the destructor can release them before the connection
 * and environment they depend on.
 */
#include "odbc_test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zttest {

std::string requireEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    // ADD_FAILURE does not stop the test, so the caller continues with an empty value in its
    // string.
    ADD_FAILURE() << "environment variable " << name
                  << " is not set: source the env.sh that scripts/dev-env or scripts/test writes";
    return "";
  }
  return value;
}

namespace {

std::string withLogin(const char* dsnVariable) {
  return "DSN=" + requireEnv(dsnVariable) + ";UID=" + requireEnv("ZTSQL_TEST_USER") +
         ";PWD=" + requireEnv("ZTSQL_TEST_PASSWORD");
}

}  // namespace

std::string sqliteConnectString() { return "DSN=" + requireEnv("ZTSQL_TEST_SQLITE_DSN"); }

std::string sqliteStreamConnectString() {
  return "DSN=" + requireEnv("ZTSQL_TEST_SQLITE_STREAM_DSN");
}

std::string pgConnectString() { return withLogin("ZTSQL_TEST_PG_DSN"); }

std::string mariaConnectString() { return withLogin("ZTSQL_TEST_MARIA_DSN"); }

std::string faultConnectString(std::string_view dsn) {
  // Only the check matters here: the value is dropped and the returned string does not depend on
  // it.
  requireEnv("ODBCINI");
  return "DSN=" + std::string(dsn);
}

namespace {

std::string faultInfoText(SQLHDBC hdbc, SQLUSMALLINT type, const char* what) {
  // 32000 stays below 32767, the largest SQLSMALLINT, so the cast of the size keeps its value.
  std::string text(32000, '\0');
  SQLSMALLINT length = 0;
  SQLRETURN rc =
      SQLGetInfo(hdbc, type, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
  // ODBC reports a cut text as SQL_SUCCESS_WITH_INFO, so a truncated answer counts as a failure
  // too.
  if (rc != SQL_SUCCESS) {
    ADD_FAILURE() << "the fault-injection driver did not report its " << what;
    return "";
  }
  // The text ends at its first null byte; the length the driver reported is not used.
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

std::string faultReceivedConnectString(SQLHDBC hdbc) {
  return faultInfoText(hdbc, 1900, "connection string");
}

std::string faultOptionLog(SQLHDBC hdbc) { return faultInfoText(hdbc, 1901, "option log"); }

std::string uniqueName(std::string_view base) {
  // "t" in process 4711 gives "t_4711"; a second call with the same base in that process gives the
  // same name.
  return std::string(base) + "_" + std::to_string(static_cast<long>(getpid()));
}

RawOdbc::RawOdbc() {
  if (!SQL_SUCCEEDED(SQLAllocEnv(&henv_))) {
    // The null handles left here make connect return SQL_ERROR and the destructor skip the free
    // calls.
    henv_ = SQL_NULL_HENV;
    ADD_FAILURE() << "SQLAllocEnv failed";
    return;
  }
  if (!SQL_SUCCEEDED(SQLAllocConnect(henv_, &hdbc_))) {
    hdbc_ = SQL_NULL_HDBC;
    ADD_FAILURE() << "SQLAllocConnect failed";
  }
}

RawOdbc::~RawOdbc() {
  // Children go before parents: ODBC refuses to free a connection that is still connected, or an
  // environment that still has a connection.
  for (SQLHSTMT hstmt : statements_) SQLFreeStmt(hstmt, SQL_DROP);
  if (connected_) SQLDisconnect(hdbc_);
  if (hdbc_ != SQL_NULL_HDBC) SQLFreeConnect(hdbc_);
  if (henv_ != SQL_NULL_HENV) SQLFreeEnv(henv_);
}

SQLRETURN RawOdbc::connect(const std::string& connectString) {
  if (hdbc_ == SQL_NULL_HDBC) return SQL_ERROR;
  // SQLDriverConnect takes a non-const buffer, hence the copy.
  std::string in = connectString;
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  SQLRETURN rc = SQLDriverConnect(hdbc_, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS,
                                  out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
  connected_ = SQL_SUCCEEDED(rc);
  return rc;
}

SQLHSTMT RawOdbc::newStatement() {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  if (!connected_ || !SQL_SUCCEEDED(SQLAllocStmt(hdbc_, &hstmt))) return SQL_NULL_HSTMT;
  // From here the destructor drops the handle, so a caller must not drop it as well.
  statements_.push_back(hstmt);
  return hstmt;
}

SQLRETURN RawOdbc::exec(const std::string& sql, SQLHSTMT* used) {
  SQLHSTMT hstmt = newStatement();
  // Set before the check, so the caller sees a null handle when allocation failed.
  if (used != nullptr) *used = hstmt;
  if (hstmt == SQL_NULL_HSTMT) return SQL_ERROR;
  std::string text = sql;
  return SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
}

std::vector<OdbcRecord> RawOdbc::records(SQLHSTMT hstmt) {
  std::vector<OdbcRecord> result;
  // The limit ends the loop even if a driver never runs out of records.
  for (int guard = 0; guard < 100; ++guard) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[2048] = {};
    SQLSMALLINT length = 0;
    // A null statement selects the connection's records; otherwise the connection is passed as
    // null and the statement's are read.
    SQLRETURN rc = SQLError(henv_, hstmt == SQL_NULL_HSTMT ? hdbc_ : SQL_NULL_HDBC, hstmt, state,
                            &native, text, sizeof text, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    result.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text)});
  }
  return result;
}

std::string RawOdbc::describe(SQLHSTMT hstmt) {
  std::string lines;
  for (const OdbcRecord& record : records(hstmt)) {
    lines += record.state + " " + std::to_string(record.native) + " " + record.text + "\n";
  }
  return lines;
}

}  // namespace zttest
