// Rows of a statement read with plain ODBC calls, and the check that every text the library
// sends or writes for a statement returns the rows of the statement itself: the converted
// text, the text generated before execution, from the executed model and after the join split.
#ifndef ZTSQL_TESTS_SQLTEXT_STATEMENT_ROWS_H
#define ZTSQL_TESTS_SQLTEXT_STATEMENT_ROWS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../query/query_fixture.h"
#include "util/memory.h"

namespace sqltexttest {

using Rows = std::vector<std::vector<std::string>>;

// The column labels of `sql`, then its rows sorted, each value as text ("<null>" for NULL); one
// row {"<failed>", message} when the database refuses the statement.
inline Rows runRows(cmg_capabilities* c, const std::string& sql) {
  Rows rows;
  SQLHSTMT h = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocStmt(c->hdbc, &h))) return {{"<no statement>"}};
  std::string text = sql;  // drivers may write into it
  if (!SQL_SUCCEEDED(SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS))) {
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, h, state, &native, message, sizeof message, &length);
    SQLFreeStmt(h, SQL_DROP);
    return {{"<failed>", reinterpret_cast<char*>(message)}};
  }
  SQLSMALLINT columns = 0;
  SQLNumResultCols(h, &columns);
  std::vector<std::string> labels;  // the result's column labels come first
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(h, i, name, sizeof name, &length, &type, &size, &scale, &nullable);
    labels.push_back(reinterpret_cast<char*>(name));
  }
  while (SQL_SUCCEEDED(SQLFetch(h))) {
    std::vector<std::string> row;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
      char buffer[512] = {};
      SQLLEN length = 0;
      SQLGetData(h, i, SQL_C_CHAR, buffer, sizeof buffer, &length);
      row.push_back(length == SQL_NULL_DATA ? "<null>" : buffer);
    }
    rows.push_back(row);
  }
  SQLFreeStmt(h, SQL_DROP);
  std::sort(rows.begin(), rows.end());
  rows.insert(rows.begin(), labels);
  return rows;
}

inline bool refused(const Rows& rows) { return rows.size() == 1 && rows[0][0] == "<failed>"; }

inline std::string generatedText(const sql_qry* q, unsigned withConditions = 0) {
  unsigned char* sql = nullptr;
  if (q->generateSql(withConditions, &sql) != 0) return "<failed> " + querytest::errorSummary();
  std::string text = reinterpret_cast<char*>(sql);
  ramFree(sql);
  return text;
}

// Every text of the library for `sql` returns `original`; `where` names the statement in the
// failure messages. Returns the number of texts checked (0 when the query could not be run).
inline int expectSameRows(querytest::Connection& c, const std::string& sql, const Rows& original,
                          const std::string& where) {
  cmg_capabilities* k = c.get();
  sql_qry* q = nullptr;
  if (sqlOpen(k, nullptr, sql.c_str(), QRY_OPEN_PARSE, 0, 0, &q) != 0) {
    ADD_FAILURE() << where << ": sqlOpen refuses\n" << querytest::errorSummary();
    kyErrorClearAll();
    return 0;
  }
  const std::string converted(q->execText);
  EXPECT_EQ(runRows(k, converted), original) << where << "\nconverted: " << converted;
  const std::string before = generatedText(q);
  EXPECT_EQ(runRows(k, before), original) << where << "\nbefore execution: " << before;
  if (sqlXExecute(q, nullptr) != 0) {
    ADD_FAILURE() << where << ": execution fails\n" << querytest::errorSummary();
    kyErrorClearAll();
    EXPECT_EQ(sqlClose(q), 0);
    return 2;
  }
  const std::string after = generatedText(q);
  EXPECT_EQ(runRows(k, after), original) << where << "\nfrom the model: " << after;
  const unsigned char* joins = nullptr;
  EXPECT_EQ(q->realJWhere(&joins), 0) << where << "\n" << querytest::errorSummary();
  const std::string split = generatedText(q);
  EXPECT_EQ(runRows(k, split), original) << where << "\nafter the join split: " << split;
  EXPECT_EQ(sqlClose(q), 0) << querytest::errorSummary();
  kyErrorClearAll();
  return 4;
}

}  // namespace sqltexttest

#endif
