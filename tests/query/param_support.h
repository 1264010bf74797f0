// Helpers of the parameter suites: a table on one of the real databases with the column types
// that database calls each library type, and values read back with plain ODBC calls.
#ifndef ZTSQL_TESTS_QUERY_PARAM_SUPPORT_H
#define ZTSQL_TESTS_QUERY_PARAM_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "query_fixture.h"
#include "ztsql10/ztsql10.h"

namespace paramtest {

using querytest::Connection;
using querytest::errorSummary;

inline const char* const kRealDrivers[] = {"sqlite", "pg", "maria"};

inline std::string driverName(const testing::TestParamInfo<const char*>& info) {
  return info.param;
}

// Column types of each database, by role.
struct ColumnTypes {
  const char* integer;
  const char* smallint;
  const char* real;
  const char* decimal;
  const char* fixedChar;
  const char* varChar;
  const char* longText;
  const char* binary;
  const char* date;
  const char* time;
  const char* timestamp;
};

inline ColumnTypes columnTypes(const std::string& label) {
  if (label == "pg") {
    return {"INTEGER",       "SMALLINT",    "DOUBLE PRECISION",
            "DECIMAL(12,2)", "CHAR(10)",    "VARCHAR(60)",
            "TEXT",          "BYTEA",       "DATE",
            "TIME",          "TIMESTAMP(6)"};
  }
  if (label == "maria") {
    return {"INTEGER",  "SMALLINT",      "DOUBLE", "DECIMAL(12,2)", "CHAR(10)",   "VARCHAR(60)",
            "LONGTEXT", "VARBINARY(64)", "DATE",   "TIME",          "DATETIME(6)"};
  }
  return {"INTEGER", "SMALLINT", "DOUBLE", "DECIMAL(12,2)", "CHAR(10)", "VARCHAR(60)",
          "TEXT",    "BLOB",     "DATE",   "TIME",          "TIMESTAMP"};
}

// A binary literal of `hex` digits in the database's own form.
inline std::string binaryLiteral(const std::string& label, const std::string& hex) {
  return label == "pg" ? "decode('" + hex + "','hex')" : "X'" + hex + "'";
}

// The first column of the first row of `sql`, read whole with SQLGetData as text on a
// statement of the connection's own handle: "<null>", or "<no row>".
inline std::string plainValue(Connection& c, const std::string& sql) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  if (SQLAllocStmt(c.get()->hdbc, &hstmt) != SQL_SUCCESS) return "<no statement>";
  std::string copy = sql;
  std::string result = "<no row>";
  SQLRETURN rc = SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(copy.data()), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    result = "<failed: " + sql + ">";
  } else if (SQL_SUCCEEDED(SQLFetch(hstmt))) {
    result.clear();
    std::vector<char> buffer(65536);
    for (;;) {
      SQLLEN length = 0;
      rc = SQLGetData(hstmt, 1, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()),
                      &length);
      if (rc == SQL_NO_DATA_FOUND) break;
      if (!SQL_SUCCEEDED(rc)) {
        result = "<getdata failed>";
        break;
      }
      if (length == SQL_NULL_DATA) {
        result = "<null>";
        break;
      }
      size_t got = length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(buffer.size())
                       ? buffer.size() - 1
                       : static_cast<size_t>(length);
      result.append(buffer.data(), got);
      if (rc == SQL_SUCCESS) break;
    }
  }
  SQLFreeStmt(hstmt, SQL_DROP);
  return result;
}

// Every value of the first column of `sql`, in order, as text.
inline std::vector<std::string> plainColumn(Connection& c, const std::string& sql) {
  std::vector<std::string> values;
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  if (SQLAllocStmt(c.get()->hdbc, &hstmt) != SQL_SUCCESS) return values;
  std::string copy = sql;
  if (SQL_SUCCEEDED(SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(copy.data()), SQL_NTS))) {
    while (SQL_SUCCEEDED(SQLFetch(hstmt))) {
      char buffer[256] = {};
      SQLLEN length = 0;
      SQLGetData(hstmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length);
      values.push_back(length == SQL_NULL_DATA ? "<null>" : buffer);
    }
  } else {
    values.push_back("<failed: " + sql + ">");
  }
  SQLFreeStmt(hstmt, SQL_DROP);
  return values;
}

// The first column of the rows of an executed query, read straight from its statement.
inline std::vector<std::string> firstColumn(sql_qry* query) {
  std::vector<std::string> values;
  for (const auto& row : querytest::readRows(query)) values.push_back(row.empty() ? "" : row[0]);
  return values;
}

// A table made for one test on one database and dropped at its end.
class ParamTable : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    connection_ = std::make_unique<Connection>(GetParam());
    ASSERT_TRUE(connection_->ok());
    types_ = columnTypes(GetParam());
  }
  void TearDown() override {
    for (const std::string& table : tables_) connection_->execQuietly("DROP TABLE " + table);
    connection_.reset();
  }
  // Creates table `base` (made unique) with the column list; returns its name.
  std::string makeTable(const std::string& base, const std::string& columns) {
    std::string table = querytest::tableName(base + "_" + GetParam());
    connection_->execQuietly("DROP TABLE " + table);
    connection_->exec("CREATE TABLE " + table + " (" + columns + ")");
    tables_.push_back(table);
    return table;
  }
  Connection& conn() { return *connection_; }
  const std::string label() const { return GetParam(); }
  const ColumnTypes& types() const { return types_; }

 private:
  std::unique_ptr<Connection> connection_;
  ColumnTypes types_{};
  std::vector<std::string> tables_;
};

// A query that is closed at the end of the scope.
class Query {
 public:
  Query(Connection& c, const std::string& sql, uint16_t options = 0)
      : query_(querytest::open(c, sql, options)) {}
  ~Query() {
    if (query_ != nullptr) {
      EXPECT_EQ(sqlClose(query_), 0) << errorSummary();
    }
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  sql_qry* get() const { return query_; }
  sql_qry* operator->() const { return query_; }

 private:
  sql_qry* query_;
};

}  // namespace paramtest

#endif
