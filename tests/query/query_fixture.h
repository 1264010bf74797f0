// Helpers of the query suites: a logged-on connection to one of the test databases that is
// always ended, the error list as numbers, and rows read straight from a query's statement.
#ifndef ZTSQL_TESTS_QUERY_FIXTURE_H
#define ZTSQL_TESTS_QUERY_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odbc_test_env.h"
#include "query/query.h"
#include "ztsql10/zt_query.h"

namespace querytest {

inline std::string connectStringFor(const std::string& label) {
  if (label == "sqlite") return zttest::sqliteConnectString();
  if (label == "pg") return zttest::pgConnectString();
  if (label == "maria") return zttest::mariaConnectString();
  return zttest::faultConnectString(label);
}

// The numbers of the calling thread's error list, oldest first, and one line per entry.
inline std::vector<int32_t> errorNumbers() {
  std::vector<int32_t> numbers;
  KyErrorInfo info;
  for (uint32_t i = 0; kyErrorGet(i, &info) == 0; ++i) numbers.push_back(info.number);
  return numbers;
}

inline std::string errorSummary() {
  std::string text;
  KyErrorInfo info;
  for (uint32_t i = 0; kyErrorGet(i, &info) == 0; ++i) {
    text += std::to_string(info.number) + " [" + info.sqlState + "] " + info.text + "\n";
  }
  return text;
}

inline bool hasError(int32_t number) {
  for (int32_t n : errorNumbers()) {
    if (n == number) return true;
  }
  return false;
}

// A connection to one test database for one test; logged off with its environment at the end.
class Connection {
 public:
  explicit Connection(const std::string& label) : label_(label) {
    kyErrorClearAll();
    environment_ = cmgInit(0);
    if (environment_ == nullptr) {
      ADD_FAILURE() << "cmgInit failed";
      return;
    }
    std::string text = connectStringFor(label);
    connection_ = cmgLogon(environment_, nullptr, text.c_str(), 0);
    if (connection_ == nullptr) ADD_FAILURE() << label << ": logon failed\n" << errorSummary();
  }
  ~Connection() {
    if (environment_ != nullptr) {
      EXPECT_EQ(cmgTerm(environment_), 0) << errorSummary();
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  cmg_capabilities* get() const { return connection_; }
  cmgInfo* environment() const { return environment_; }
  const std::string& label() const { return label_; }
  bool ok() const { return connection_ != nullptr; }

  // Runs a statement without a query; failures are test failures.
  void exec(const std::string& sql) {
    EXPECT_EQ(sqlXExecDirect(connection_, sql.c_str()), 0) << label_ << ": " << sql << "\n"
                                                           << errorSummary();
  }
  // Runs a statement whose failure does not matter (dropping what may not exist).
  void execQuietly(const std::string& sql) {
    (void)sqlXExecDirect(connection_, sql.c_str());
    kyErrorClearAll();
  }
  // Logs off early (the destructor then only ends the environment).
  void logoff() {
    EXPECT_EQ(cmgLogoff(connection_), 0) << errorSummary();
    connection_ = nullptr;
  }

 private:
  std::string label_;
  cmgInfo* environment_ = nullptr;
  cmg_capabilities* connection_ = nullptr;
};

// Opens a query; null (with a test failure) when sqlOpen fails.
inline sql_qry* open(Connection& c, const std::string& sql, uint16_t options = 0) {
  sql_qry* query = nullptr;
  EXPECT_EQ(sqlOpen(c.get(), nullptr, sql.c_str(), options, 0, 0, &query), 0)
      << c.label() << ": " << sql << "\n"
      << errorSummary();
  return query;
}

// The three reading modes of a query: the row log, a scrollable cursor, forward only.
enum class ReadMode { kLog, kScroll, kForward };
inline const char* readModeName(ReadMode m) {
  return m == ReadMode::kLog ? "logged" : m == ReadMode::kScroll ? "scrollable" : "forward only";
}

// Opens and executes `sql` in `mode` (the driver's own cursor where the library would log
// instead); null (with a test failure) when the open fails.
inline sql_qry* openInMode(Connection& c, const std::string& sql, ReadMode mode,
                           uint16_t options = 0) {
  cmg_capabilities* connection = c.get();
  uint16_t saved = connection->cursorOptions;
  connection->cursorOptions = static_cast<uint16_t>(saved & ~0x0072);
  if (mode == ReadMode::kLog) connection->cursorOptions |= 0x0010;
  if (mode == ReadMode::kScroll) connection->cursorOptions |= 0x0002;
  sql_qry* q = open(c, sql, options);
  connection->cursorOptions = saved;
  if (q == nullptr) return nullptr;
  if (mode == ReadMode::kScroll && (q->flags & qfScrollable) == 0)
    q->flags = (q->flags & ~qfLogging) | qfScrollable;
  if (mode == ReadMode::kForward) q->flags &= ~(qfLogging | qfScrollable);
  EXPECT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  return q;
}

// Reads the remaining rows of the query's result as text, one vector per row (null as
// "<null>"), straight from the driver on the query's statement.
inline std::vector<std::vector<std::string>> readRows(sql_qry* query) {
  std::vector<std::vector<std::string>> rows;
  SQLHSTMT hstmt = query->hstmt;
  SQLSMALLINT columns = 0;
  SQLNumResultCols(hstmt, &columns);
  while (SQL_SUCCEEDED(SQLFetch(hstmt))) {
    std::vector<std::string> row;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
      char buffer[512] = {};
      SQLLEN length = 0;
      SQLGetData(hstmt, i, SQL_C_CHAR, buffer, sizeof buffer, &length);
      row.push_back(length == SQL_NULL_DATA ? "<null>" : buffer);
    }
    rows.push_back(row);
  }
  return rows;
}

// A table name unique to this test process.
inline std::string tableName(const std::string& base) { return zttest::uniqueName(base); }

}  // namespace querytest

#endif
