// The query from open to close on the real drivers: several queries on one connection, running
// again, another text, further result sets, direct statements, truncation and bad input.
#include <unistd.h>

#include <cstring>
#include <memory>

#include "query_fixture.h"

namespace {

using querytest::Connection;
using querytest::errorSummary;
using querytest::hasError;
using querytest::readRows;
using Rows = std::vector<std::vector<std::string>>;

const char* const kRealDrivers[] = {"sqlite", "pg", "maria"};

// A table t(a INTEGER, b VARCHAR(10)) with rows (1,'one') .. (n, ...), dropped at the end.
class TableTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    connection_ = std::make_unique<Connection>(GetParam());
    ASSERT_TRUE(connection_->ok());
    table_ = querytest::tableName(std::string("zq_life_") + GetParam());
    connection_->execQuietly("DROP TABLE " + table_);
    connection_->exec("CREATE TABLE " + table_ + " (a INTEGER, b VARCHAR(10))");
  }
  void TearDown() override {
    if (connection_ && connection_->ok()) connection_->execQuietly("DROP TABLE " + table_);
    connection_.reset();
  }
  void fill(int rows) {
    for (int i = 1; i <= rows; ++i) {
      conn().exec("INSERT INTO " + table_ + " VALUES (" + std::to_string(i) + ", 'r" +
                  std::to_string(i) + "')");
    }
  }
  Connection& conn() { return *connection_; }
  sql_qry* open(const std::string& sql, uint16_t options = 0) {
    return querytest::open(conn(), sql, options);
  }

  std::unique_ptr<Connection> connection_;
  std::string table_;
};

std::string driverName(const testing::TestParamInfo<const char*>& info) { return info.param; }

bool inOpenList(const cmg_capabilities* c, const sql_qry* query) {
  for (const sql_qry* q = c->queries; q != nullptr; q = q->nextOpen) {
    if (q == query) return true;
  }
  return false;
}

// Reads one row of the query's result; empty at the end.
std::vector<std::string> readOne(sql_qry* query) {
  std::vector<std::string> row;
  if (!SQL_SUCCEEDED(SQLFetch(query->hstmt))) return row;
  char buffer[64] = {};
  SQLLEN length = 0;
  SQLGetData(query->hstmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length);
  row.push_back(buffer);
  return row;
}

class SeveralQueries : public TableTest {};

TEST_P(SeveralQueries, OpenExecutedAndReadTogether) {
  fill(3);
  sql_qry* first = open("SELECT a FROM " + table_ + " ORDER BY a");
  sql_qry* second = open("SELECT b FROM " + table_ + " ORDER BY a DESC");
  sql_qry* third = open("SELECT COUNT(*) FROM " + table_);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(conn().get()->queries, third);  // newest first
  for (sql_qry* q : {first, second, third}) {
    EXPECT_TRUE(inOpenList(conn().get(), q));
    ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  }
  EXPECT_NE(first->hstmt, second->hstmt);
  // Interleaved reads: each query's cursor is its own.
  EXPECT_EQ(readOne(first), std::vector<std::string>{"1"});
  EXPECT_EQ(readOne(second), std::vector<std::string>{"r3"});
  EXPECT_EQ(readRows(third), (Rows{{"3"}}));
  EXPECT_EQ(readRows(first), (Rows{{"2"}, {"3"}}));
  EXPECT_EQ(readRows(second), (Rows{{"r2"}, {"r1"}}));
  // Closing the middle one keeps the list whole.
  EXPECT_EQ(sqlClose(second), 0) << errorSummary();
  EXPECT_EQ(conn().get()->queries, third);
  EXPECT_EQ(third->nextOpen, first);
  EXPECT_EQ(sqlClose(third), 0) << errorSummary();
  EXPECT_EQ(sqlClose(first), 0) << errorSummary();
  EXPECT_EQ(conn().get()->queries, nullptr);
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, SeveralQueries, testing::ValuesIn(kRealDrivers), driverName);

class Running : public TableTest {};

// Executing an executed query closes the old cursor instead of dropping the handle, keeps the
// column descriptions and resets the row position.
TEST_P(Running, ExecuteAgainKeepsHandleAndColumns) {
  fill(3);
  sql_qry* q = open("SELECT a, b FROM " + table_ + " ORDER BY a");
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  ZtHstmt handle = q->hstmt;
  sql_qry_fld** fields = q->fields;
  sql_qry_fld* firstField = q->fields[0];
  EXPECT_EQ(readOne(q), std::vector<std::string>{"1"});
  q->curRow = 2;
  q->rowLimit = 3;
  q->flags |= qfEndSeen;
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  EXPECT_EQ(q->hstmt, handle);
  EXPECT_EQ(q->fields, fields);
  EXPECT_EQ(q->fields[0], firstField);
  EXPECT_EQ(q->curRow, 0u);
  EXPECT_EQ(q->rowLimit, 0xFFFFFFFFu);
  EXPECT_EQ(q->aggRow, 0xFFFFFFFFu);
  EXPECT_EQ(q->flags & qfEndSeen, 0u);
  EXPECT_EQ(readRows(q).size(), 3u);
  EXPECT_EQ(q->parse, nullptr);  // freed at the first execution
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

// sqlReExecute runs the same text on a fresh handle and leaves the descriptions alone.
TEST_P(Running, ReExecuteUsesAFreshHandle) {
  fill(2);
  sql_qry* q = open("SELECT a FROM " + table_ + " ORDER BY a");
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  sql_qry_fld* field = q->fields[0];
  int64_t live = liveQueryStatements();
  ASSERT_EQ(sqlReExecute(q), 0) << errorSummary();
  EXPECT_EQ(liveQueryStatements(), live);  // the old handle was dropped
  EXPECT_EQ(q->fields[0], field);
  EXPECT_NE(q->flags & qfPrepared, 0u);
  EXPECT_EQ(readRows(q), (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

// sqlQueryNow with a text runs it on a new handle in place of the query's own; a failing text
// gives the old handle back. With null it executes the prepared statement again.
TEST_P(Running, QueryNowRunsAnotherText) {
  fill(4);
  sql_qry* q = open("SELECT a FROM " + table_ + " ORDER BY a");
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  ZtHstmt before = q->hstmt;
  int64_t live = liveQueryStatements();
  ASSERT_EQ(sqlQueryNow(q, ("SELECT a FROM " + table_ + " WHERE a > 2 ORDER BY a").c_str()), 0)
      << errorSummary();
  EXPECT_EQ(liveQueryStatements(), live);
  EXPECT_EQ(q->boundCols, 0xFFFF);
  EXPECT_EQ(q->fieldCount, 1);  // the descriptions stay
  EXPECT_EQ(readRows(q), (Rows{{"3"}, {"4"}}));

  ZtHstmt current = q->hstmt;
  kyErrorClearAll();
  EXPECT_EQ(sqlQueryNow(q, "SELECT nosuch FROM nowhere_at_all"), 1);
  EXPECT_TRUE(hasError(ZT_MSG_DRIVER_ERROR)) << errorSummary();
  EXPECT_EQ(q->hstmt, current);
  EXPECT_EQ(liveQueryStatements(), live);
  kyErrorClearAll();
  (void)before;
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();

  sql_qry* insert = open("INSERT INTO " + table_ + " VALUES (9, 'nine')");
  ASSERT_NE(insert, nullptr);
  ASSERT_EQ(sqlXPrepare(insert), 0) << errorSummary();
  EXPECT_NE(insert->flags & qfPrepared, 0u);
  EXPECT_EQ(sqlQueryNow(insert, nullptr), 0) << errorSummary();
  EXPECT_EQ(sqlQueryNow(insert, nullptr), 0) << errorSummary();
  EXPECT_EQ(sqlClose(insert), 0) << errorSummary();
  sql_qry* count = open("SELECT COUNT(*) FROM " + table_ + " WHERE a = 9");
  ASSERT_EQ(sqlXExecute(count, nullptr), 0) << errorSummary();
  EXPECT_EQ(readRows(count), (Rows{{"2"}}));
  EXPECT_EQ(sqlClose(count), 0) << errorSummary();
}

// Direct statements for DDL and DML, and the rows affected of executed DML.
TEST_P(Running, DirectStatementsAndRowCounts) {
  std::string other = querytest::tableName(std::string("zq_direct_") + GetParam());
  conn().execQuietly("DROP TABLE " + other);
  ASSERT_EQ(sqlXExecDirect(conn().get(), ("CREATE TABLE " + other + " (x INTEGER)").c_str()), 0)
      << errorSummary();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(
        sqlXExecDirect(conn().get(),
                       ("INSERT INTO " + other + " VALUES (" + std::to_string(i) + ")").c_str()),
        0)
        << errorSummary();
  }
  struct Case {
    std::string sql;
    int32_t affected;
  } cases[] = {
      {"UPDATE " + other + " SET x = x + 10 WHERE x >= 1", 2},
      {"UPDATE " + other + " SET x = 0 WHERE x > 100", 0},
      {"DELETE FROM " + other, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    sql_qry* q = open(k.sql);
    ASSERT_NE(q, nullptr);
    int32_t affected = -7;
    ASSERT_EQ(sqlXExecute(q, &affected), 0) << errorSummary();
    EXPECT_EQ(affected, k.affected);
    EXPECT_EQ(q->fieldCount, 0);
    EXPECT_NE(q->flags & qfNotSelect, 0u);
    EXPECT_EQ(sqlClose(q), 0) << errorSummary();
  }
  EXPECT_EQ(sqlXExecDirect(conn().get(), ("DROP TABLE " + other).c_str()), 0) << errorSummary();
  kyErrorClearAll();
  EXPECT_EQ(sqlXExecDirect(conn().get(), ("DROP TABLE " + other).c_str()), 1);
  EXPECT_TRUE(hasError(ZT_MSG_DRIVER_ERROR)) << errorSummary();
  kyErrorClearAll();
  for (const char* blank : {"", "   ", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(sqlXExecDirect(conn().get(), blank), 1);
    EXPECT_TRUE(hasError(ZT_MSG_NO_STATEMENT)) << errorSummary();
    kyErrorClearAll();
  }
}

// Truncating a result ends it at the given row; the handle goes unless it scrolls or the
// driver has extensions.
TEST_P(Running, CloseTruncateEndsTheResult) {
  fill(8);
  sql_qry* q = open("SELECT a FROM " + table_ + " ORDER BY a");
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(readOne(q).size(), 1u);
  int64_t live = liveQueryStatements();
  ASSERT_EQ(sqlCloseTruncate(q, 5), 0) << errorSummary();
  EXPECT_EQ(q->rowLimit, 5u);
  bool kept = (q->flags & qfScrollable) != 0 ||
              (conn().get()->capabilityFlags & CMG_CAP_DRIVER_EXTENSIONS) != 0;
  EXPECT_EQ(q->hstmt != nullptr, kept);
  EXPECT_EQ(liveQueryStatements(), kept ? live : live - 1);
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

// A statement the database rejects: the driver's message and SQLSTATE in the list, the query
// open but not executed, and usable for a new attempt.
TEST_P(Running, RejectedStatementLeavesTheQueryUsable) {
  sql_qry* q = open("SELECT nosuch FROM " + table_);
  ASSERT_NE(q, nullptr);
  kyErrorClearAll();
  EXPECT_EQ(sqlXExecute(q, nullptr), 1);
  KyErrorInfo info{};
  ASSERT_EQ(kyErrorGet(0, &info), 0) << "no message";
  EXPECT_EQ(info.number, 4535) << errorSummary();
  EXPECT_EQ(info.severity, 0);
  EXPECT_EQ(std::strlen(info.sqlState), 5u) << errorSummary();
  EXPECT_STRNE(info.sqlState, "00000");
  EXPECT_NE(std::string(info.text).find("nosuch"), std::string::npos) << info.text;
  EXPECT_EQ(q->flags & qfExecuted, 0u);
  EXPECT_EQ(q->fieldCount, 0);
  EXPECT_TRUE(inOpenList(conn().get(), q));
  kyErrorClearAll();
  ASSERT_EQ(sqlQueryNow(q, ("SELECT a FROM " + table_).c_str()), 0) << errorSummary();
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, Running, testing::ValuesIn(kRealDrivers), driverName);

// PostgreSQL returns two result sets for two statements; the second replaces the columns.
TEST(MoreResults, SecondResultReplacesTheColumns) {
  Connection c("pg");
  ASSERT_TRUE(c.ok());
  sql_qry* q = querytest::open(c, "SELECT 1 AS a; SELECT 'x' AS b, 2 AS c");
  ASSERT_NE(q, nullptr);
  kyErrorClearAll();
  EXPECT_EQ(sqlXMoreResults(q), 1);  // not executed yet
  EXPECT_TRUE(hasError(ZT_MSG_NOT_EXECUTED)) << errorSummary();
  kyErrorClearAll();
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  ASSERT_EQ(q->fieldCount, 1);
  EXPECT_STREQ(q->fields[0]->name, "a");
  EXPECT_EQ(readRows(q), (Rows{{"1"}}));
  ASSERT_EQ(sqlXMoreResults(q), 0) << errorSummary();
  ASSERT_EQ(q->fieldCount, 2);
  EXPECT_STREQ(q->fields[0]->name, "b");
  EXPECT_STREQ(q->fields[1]->name, "c");
  EXPECT_EQ(q->fields[1]->libType, ZT_TYPE_LONG);
  EXPECT_NE(q->flags & qfDescribed, 0u);
  EXPECT_EQ(q->curRow, 0u);
  EXPECT_EQ(readRows(q), (Rows{{"x", "2"}}));
  kyErrorClearAll();
  EXPECT_EQ(sqlXMoreResults(q), 1);  // no third result
  EXPECT_TRUE(hasError(ZT_MSG_END_OF_ROWS)) << errorSummary();
  kyErrorClearAll();
  ASSERT_EQ(sqlCloseQuery(q), 0) << errorSummary();
  EXPECT_EQ(q->hstmt, nullptr);
  EXPECT_NE(q->flags & qfResultClosed, 0u);
  EXPECT_EQ(sqlXMoreResults(q), 1);  // the cursor was given up
  EXPECT_TRUE(hasError(ZT_MSG_END_OF_ROWS)) << errorSummary();
  kyErrorClearAll();
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

// Bad input gets a message and leaves nothing behind.
TEST(BadInput, EmptyTextAndUnparseableText) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  struct Case {
    const char* text;
    int32_t message;
  } cases[] = {
      {"", 4505},
      {"   ", 4505},
      {"SELECT a /* never closed", 4503},
  };
  int64_t live = liveQueryStatements();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    kyErrorClearAll();
    sql_qry* q = reinterpret_cast<sql_qry*>(0x1);
    EXPECT_EQ(sqlOpen(c.get(), nullptr, k.text, QRY_OPEN_PARSE, 0, 0, &q), 1);
    EXPECT_EQ(q, nullptr);
    EXPECT_TRUE(hasError(k.message)) << errorSummary();
    EXPECT_EQ(c.get()->queries, nullptr);
    EXPECT_EQ(liveQueryStatements(), live);
    // Without the option the text opens and fails when it is executed.
    kyErrorClearAll();
    q = querytest::open(c, k.text);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(sqlXExecute(q, nullptr), 1);
    EXPECT_TRUE(hasError(k.message)) << errorSummary();
    EXPECT_EQ(sqlClose(q), 0);
    kyErrorClearAll();
  }
  sql_qry* nullText = querytest::open(c, std::string());
  EXPECT_EQ(sqlClose(nullText), 0);
  kyErrorClearAll();
}

TEST(BadInput, ParameterWithoutValue) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  struct Case {
    uint16_t options;
    int32_t message;
  } cases[] = {{0, 4528}, {QRY_OPEN_PROMPT, 4542}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.options);
    sql_qry* q = querytest::open(c, "SELECT 1 WHERE 1 = ?", k.options);
    ASSERT_NE(q, nullptr);
    kyErrorClearAll();
    EXPECT_EQ(sqlXExecute(q, nullptr), 1);
    EXPECT_TRUE(hasError(k.message)) << errorSummary();
    EXPECT_EQ(q->paramCount, 1);
    EXPECT_EQ(q->unsetParams, 1);
    kyErrorClearAll();
    EXPECT_EQ(sqlReExecute(q), 1);
    EXPECT_TRUE(hasError(ZT_MSG_PARAMETER_WITHOUT_VALUE)) << errorSummary();
    kyErrorClearAll();
    EXPECT_EQ(sqlClose(q), 0);
  }
}

TEST(BadInput, NullQueryIsRefused) {
  kyErrorClearAll();
  struct Case {
    const char* call;
    KyStatus status;
  } cases[] = {
      {"sqlOpenParse", sqlOpenParse(nullptr)},
      {"sqlXPrepare", sqlXPrepare(nullptr)},
      {"sqlXExecute", sqlXExecute(nullptr, nullptr)},
      {"sqlReExecute", sqlReExecute(nullptr)},
      {"sqlQueryNow", sqlQueryNow(nullptr, "SELECT 1")},
      {"sqlXMoreResults", sqlXMoreResults(nullptr)},
      {"sqlClose", sqlClose(nullptr)},
      {"sqlCloseQuery", sqlCloseQuery(nullptr)},
      {"sqlCloseForReExecute", sqlCloseForReExecute(nullptr)},
      {"sqlCloseTruncate", sqlCloseTruncate(nullptr, 1)},
      {"sqlLogOptions", sqlLogOptions(nullptr, 3)},
      {"sqlSetMaxRows", sqlSetMaxRows(nullptr, 5)},
      {"sqlXExecDirect", sqlXExecDirect(nullptr, "SELECT 1")},
  };
  for (const Case& k : cases) EXPECT_EQ(k.status, 1) << k.call;
  EXPECT_EQ(querytest::errorNumbers(), std::vector<int32_t>(std::size(cases), 4525));
  kyErrorClearAll();
  EXPECT_EQ(sqlSubstitute(nullptr, "x"), nullptr);
  char* text = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(sqlXNativeSQL(nullptr, &text), 1);
  EXPECT_EQ(text, nullptr);
  sqlSetAutoUpdate(nullptr, 1);
  sqlFreeParams(nullptr);
  sqlFreeSqlfld(nullptr, 0);
  kyErrorClearAll();
}

// A query left open when its connection logs off loses its connection: later calls fail with a
// message, and the query can still be closed. The stale connection is refused by sqlOpen.
TEST(BadInput, ConnectionLoggedOff) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  sql_qry* q = querytest::open(c, "SELECT 1");
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  int64_t live = liveQueryStatements();
  cmg_capabilities* stale = c.get();
  c.logoff();
  EXPECT_EQ(liveQueryStatements(), live - 1);
  kyErrorClearAll();
  EXPECT_EQ(q->conn, nullptr);
  EXPECT_EQ(sqlXExecute(q, nullptr), 1);
  EXPECT_EQ(sqlQueryNow(q, "SELECT 2"), 1);
  sql_qry* other = nullptr;
  EXPECT_EQ(sqlOpen(stale, nullptr, "SELECT 1", 0, 0, 0, &other), 1);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(sqlXExecDirect(stale, "SELECT 1"), 1);
  EXPECT_EQ(querytest::errorNumbers(), (std::vector<int32_t>{4525, 4525, 4525, 4525}));
  kyErrorClearAll();
  EXPECT_EQ(sqlClose(q), 0);
}

// The connection's defaults reach a new query.
TEST(Open, TakesTheConnectionDefaults) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  struct Case {
    uint16_t autoUpdate;
    uint16_t lockOptions;
    uint32_t expected;
  } cases[] = {
      {0, 0, 0},
      {1, 1, qfLockOpt0},
      {2, 2, qfDeferChanges | qfLockOpt1},
      {3, 3, qfAutoUpdate | qfLockOpt0 | qfLockOpt1},
      {7, 0, 0},
  };
  cmg_capabilities* conn = c.get();
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "autoUpdate " << k.autoUpdate);
    conn->autoUpdate = k.autoUpdate;
    conn->lockOptions = k.lockOptions;
    conn->maxRows = 40;
    conn->queryTimeout = 7;
    sql_qry* q = nullptr;
    ASSERT_EQ(sqlOpen(conn, nullptr, "SELECT 1", 0, 24, 8, &q), 0) << errorSummary();
    const uint32_t mask = qfAutoUpdate | qfDeferChanges | qfLockOpt0 | qfLockOpt1;
    EXPECT_EQ(q->flags & mask, k.expected);
    EXPECT_EQ(q->maxRows, 40u);
    EXPECT_EQ(q->queryTimeout, 7u);
    EXPECT_EQ(q->stmtOptions, conn->cursorOptions);
    EXPECT_EQ(q->openStmtOptions, conn->cursorOptions);
    EXPECT_EQ(q->prefixSize, 24);
    EXPECT_EQ(q->fieldPrefix, 8);
    EXPECT_EQ(q->openMark, 0xFFFFFFFFu);
    EXPECT_EQ(q->rowidCol, 0xFFFF);
    EXPECT_NE(q->hstmt, nullptr);
    // The caller's prefix in front of the record and of each column is theirs to use.
    std::memset(reinterpret_cast<unsigned char*>(q) - 24, 0xAB, 24);
    ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
    std::memset(reinterpret_cast<unsigned char*>(q->fields[0]) - 8, 0xCD, 8);
    EXPECT_EQ(sqlClose(q), 0) << errorSummary();
  }
  conn->autoUpdate = 0;
  conn->lockOptions = 0;
  conn->maxRows = 0xFFFFFFFF;
  conn->queryTimeout = 0;
}

TEST(Open, LoggingModesAndRowLimit) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  sql_qry* q = querytest::open(c, "SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3");
  ASSERT_NE(q, nullptr);
  struct Case {
    bool scrollable;
    uint16_t mode;
    bool before;
    bool after;
  } cases[] = {
      {false, 1, true, false}, {false, 3, false, true}, {false, 2, false, true},
      {true, 2, true, false},  {true, 0, true, true},   {true, 9, false, false},
  };
  uint32_t savedCaps = c.get()->capabilityFlags;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " scrollable " << k.scrollable);
    c.get()->capabilityFlags =
        k.scrollable ? savedCaps | CMG_CAP_SCROLLABLE : savedCaps & ~CMG_CAP_SCROLLABLE;
    q->flags = k.before ? q->flags | qfLogging : q->flags & ~qfLogging;
    q->loggedRows = 5;
    EXPECT_EQ(sqlLogOptions(q, k.mode), 0);
    EXPECT_EQ((q->flags & qfLogging) != 0, k.after);
    // The log keeps the rows it holds: switching never forgets them.
    EXPECT_EQ(q->loggedRows, 5u);
  }
  c.get()->capabilityFlags = savedCaps;
  sqlSetAutoUpdate(q, 1);
  EXPECT_NE(q->flags & qfAutoUpdate, 0u);
  sqlSetAutoUpdate(q, 0);
  EXPECT_EQ(q->flags & qfAutoUpdate, 0u);
  ASSERT_EQ(q->setMaxRows(2), 0) << errorSummary();
  EXPECT_EQ(q->maxRows, 2u);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  EXPECT_EQ(readRows(q).size(), 2u);
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

TEST(Open, NativeTextAndSubstitution) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  sql_qry* q = querytest::open(c, "SELECT {fn UCASE('a')}");
  ASSERT_NE(q, nullptr);
  char* native = nullptr;
  ASSERT_EQ(sqlXNativeSQL(q, &native), 0) << errorSummary();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(std::string(native), std::string(q->execText));
  sqlFreeText(native);
  char* copy = sqlSubstitute(q, "SELECT 2");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "SELECT 2");
  sqlFreeText(copy);
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

// Close for re-execution keeps the text and parameters, frees the columns and lets the query
// run again.
TEST(Open, CloseForReExecuteThenRunAgain) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  sql_qry* q = querytest::open(c, "SELECT 1 AS one, 2 AS two");
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  ASSERT_EQ(sqlCloseForReExecute(q), 0) << errorSummary();
  EXPECT_EQ(q->fields, nullptr);
  EXPECT_EQ(q->fieldCount, 0);
  EXPECT_EQ(q->hstmt, nullptr);
  EXPECT_NE(q->flags & qfResultClosed, 0u);
  EXPECT_EQ(q->flags & (qfDescribed | qfPrepared), 0u);
  ASSERT_NE(q->execText, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  EXPECT_EQ(q->fieldCount, 2);
  EXPECT_EQ(q->flags & qfResultClosed, 0u);
  EXPECT_EQ(readRows(q), (Rows{{"1", "2"}}));
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

// Opening, executing and closing many times leaves no statement handle behind.
TEST(Open, ManyOpenExecuteCloseCycles) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  int64_t live = liveQueryStatements();
  ZtHdbc main = c.get()->hdbc;
  for (int i = 0; i < 100000; ++i) {
    sql_qry* q = nullptr;
    ASSERT_EQ(sqlOpen(c.get(), nullptr, "SELECT 1", 0, 0, 0, &q), 0) << errorSummary();
    ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
    ASSERT_EQ(sqlClose(q), 0) << errorSummary();
    if (i % 10000 == 0) {
      ASSERT_EQ(liveQueryStatements(), live) << "cycle " << i;
    }
  }
  EXPECT_EQ(liveQueryStatements(), live);
  EXPECT_EQ(c.get()->queries, nullptr);
  EXPECT_EQ(c.get()->hdbc, main);
}

}  // namespace

namespace {

ZtHdbc handleOf(sql_qry* query) {
  ZtHdbc hdbc = nullptr;
  EXPECT_EQ(sqlLookupHdbc(query->conn, &hdbc, query->hstmt), 0);
  return hdbc;
}

// With a driver that allows one active statement per connection handle, every query gets a
// handle of its own; handles come back when queries close, and at most one idle one is kept.
TEST(MultipleHandles, EachQueryGetsItsOwnConnectionHandle) {
  Connection c("zt_fault_query_one_stmt");
  ASSERT_TRUE(c.ok());
  cmg_capabilities* conn = c.get();
  ASSERT_TRUE(multipleHandleMode(conn)) << std::hex << conn->capabilityFlags;
  std::string table = querytest::tableName("zq_multi");
  c.execQuietly("DROP TABLE " + table);
  c.exec("CREATE TABLE " + table + " (a INTEGER)");
  c.exec("INSERT INTO " + table + " VALUES (1)");
  c.exec("INSERT INTO " + table + " VALUES (2)");
  ZtHdbc main = conn->hdbc;

  sql_qry* first = querytest::open(c, "SELECT a FROM " + table + " ORDER BY a");
  sql_qry* second = querytest::open(c, "SELECT a FROM " + table + " ORDER BY a DESC");
  ASSERT_TRUE(first && second);
  ZtHdbc firstHandle = handleOf(first);
  ZtHdbc secondHandle = handleOf(second);
  EXPECT_NE(firstHandle, nullptr);
  EXPECT_NE(secondHandle, nullptr);
  EXPECT_NE(firstHandle, secondHandle);
  EXPECT_EQ(conn->spareHdbc, nullptr);  // both idle handles are in use
  // Both results are open at once, which one handle would refuse.
  ASSERT_EQ(sqlXExecute(first, nullptr), 0) << errorSummary();
  ASSERT_EQ(sqlXExecute(second, nullptr), 0) << errorSummary();
  EXPECT_EQ(readOne(first), std::vector<std::string>{"1"});
  EXPECT_EQ(readOne(second), std::vector<std::string>{"2"});
  EXPECT_EQ(readOne(first), std::vector<std::string>{"2"});

  // A closed query's handle becomes the spare and the next query takes it.
  ZtHdbc given = handleOf(second);
  ASSERT_EQ(sqlClose(second), 0) << errorSummary();
  EXPECT_EQ(conn->spareHdbc, given);
  sql_qry* third = querytest::open(c, "SELECT COUNT(*) FROM " + table);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(handleOf(third), given);
  EXPECT_EQ(conn->spareHdbc, nullptr);
  ASSERT_EQ(sqlXExecute(third, nullptr), 0) << errorSummary();
  EXPECT_EQ(readRows(third), (Rows{{"2"}}));

  ASSERT_EQ(sqlClose(third), 0) << errorSummary();
  ASSERT_EQ(sqlClose(first), 0) << errorSummary();
  // One idle handle is left, and the main handle is still the connection's.
  EXPECT_NE(conn->spareHdbc, nullptr);
  EXPECT_EQ(conn->hdbc, main);

  // Many cycles neither grow the handles nor leave statements behind.
  int64_t live = liveQueryStatements();
  for (int i = 0; i < 300; ++i) {
    sql_qry* q = querytest::open(c, "SELECT a FROM " + table);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
    ASSERT_EQ(sqlClose(q), 0) << errorSummary();
  }
  EXPECT_EQ(liveQueryStatements(), live);
  EXPECT_NE(conn->spareHdbc, nullptr);
  // A statement the map does not know has no connection handle here.
  ZtHdbc unknown = reinterpret_cast<ZtHdbc>(0x1);
  EXPECT_EQ(sqlLookupHdbc(conn, &unknown, reinterpret_cast<ZtHstmt>(0x10)), 0);
  EXPECT_EQ(unknown, nullptr);
  c.exec("DROP TABLE " + table);
}

// Outside that mode every statement is on the main handle, known or not.
TEST(MultipleHandles, SingleHandleModeUsesTheMainHandle) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  ASSERT_FALSE(multipleHandleMode(c.get()));
  sql_qry* first = querytest::open(c, "SELECT 1");
  sql_qry* second = querytest::open(c, "SELECT 2");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(handleOf(first), c.get()->hdbc);
  EXPECT_EQ(handleOf(second), c.get()->hdbc);
  ZtHdbc hdbc = nullptr;
  EXPECT_EQ(sqlLookupHdbc(c.get(), &hdbc, reinterpret_cast<ZtHstmt>(0x10)), 0);
  EXPECT_EQ(hdbc, c.get()->hdbc);
  EXPECT_EQ(c.get()->spareHdbc, c.get()->hdbc);
  EXPECT_EQ(sqlClose(first), 0) << errorSummary();
  EXPECT_EQ(sqlClose(second), 0) << errorSummary();
}

}  // namespace

namespace {

// Queries still open when the environment ends are closed with their connection.
TEST(Open, EndingTheEnvironmentClosesOpenQueries) {
  int64_t live = liveQueryStatements();
  {
    Connection c("sqlite");
    ASSERT_TRUE(c.ok());
    sql_qry* executed = querytest::open(c, "SELECT 1");
    ASSERT_NE(querytest::open(c, "SELECT 2"), nullptr);
    ASSERT_NE(executed, nullptr);
    ASSERT_EQ(sqlXExecute(executed, nullptr), 0) << errorSummary();
    EXPECT_EQ(liveQueryStatements(), live + 2);
  }  // cmgTerm
  EXPECT_EQ(liveQueryStatements(), live);
}

}  // namespace

namespace {

// Asking for a scrollable cursor: a driver that takes it gives a scrollable query, one that
// is not capable (S1C00) or lacks the function (IM001) falls back to logging, and any other
// refusal fails the open.
TEST(Cursor, ScrollableOrLoggingOrRefused) {
  struct Case {
    const char* dsn;
    KyStatus status;
    uint32_t flags;  // of qfScrollable and qfLogging
  } cases[] = {
      {"pg", 0, qfScrollable},
      {"sqlite", 0, qfLogging},
      {"zt_fault_query_noscroll", 0, qfLogging},
      {"zt_fault_query_scrollfail", 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dsn);
    Connection c(k.dsn);
    ASSERT_TRUE(c.ok());
    ASSERT_NE(c.get()->capabilityFlags & CMG_CAP_SCROLLABLE, 0u);
    c.get()->cursorOptions = static_cast<uint16_t>((c.get()->cursorOptions & ~0x0070) | 0x0002);
    kyErrorClearAll();
    int64_t live = liveQueryStatements();
    sql_qry* q = nullptr;
    EXPECT_EQ(sqlOpen(c.get(), nullptr, "SELECT 1", 0, 0, 0, &q), k.status) << errorSummary();
    if (k.status != 0) {
      EXPECT_EQ(q, nullptr);
      EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_DRIVER_ERROR) << errorSummary();
      EXPECT_EQ(liveQueryStatements(), live);
      EXPECT_EQ(c.get()->queries, nullptr);
      kyErrorClearAll();
      continue;
    }
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->flags & (qfScrollable | qfLogging), k.flags);
    EXPECT_EQ(sqlClose(q), 0) << errorSummary();
  }
}

// On a SQL Server connection (client level 1, or environment flag 0x8 clear) results without
// columns before a select are skipped and their row counts summed; elsewhere the first result
// decides.
TEST(MoreResults, LeadingRowCountsSkippedOnSqlServer) {
  Connection c("pg");
  ASSERT_TRUE(c.ok());
  std::string table = querytest::tableName("zq_batch");
  c.execQuietly("DROP TABLE " + table);
  c.exec("CREATE TABLE " + table + " (a INTEGER)");
  c.exec("INSERT INTO " + table + " VALUES (1), (2), (3)");
  std::string batch = "UPDATE " + table + " SET a = a + 1 WHERE a > 1; UPDATE " + table +
                      " SET a = a WHERE a = 1; SELECT a FROM " + table + " ORDER BY a";
  char* savedName = c.get()->dbmsName;
  struct Case {
    const char* dbms;
    uint16_t envFlags;
    int16_t clientLevel;
    uint16_t fields;
    int32_t affected;
  } cases[] = {
      {"PostgreSQL", 0, 0, 0, 2},
      {"SQL Server", 0, 0, 1, 3},
      {"sql server", 0x8, 1, 1, 3},
      {"SQL Server", 0x8, 2, 0, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << k.dbms << " flags " << k.envFlags << " level " << k.clientLevel);
    c.get()->dbmsName = const_cast<char*>(k.dbms);
    c.environment()->flags = k.envFlags;
    c.environment()->clientLevel = k.clientLevel;
    sql_qry* q = querytest::open(c, batch);
    ASSERT_NE(q, nullptr);
    int32_t affected = 0;
    ASSERT_EQ(sqlXExecute(q, &affected), 0) << errorSummary();
    EXPECT_EQ(q->fieldCount, k.fields);
    EXPECT_EQ(affected, k.affected);
    if (k.fields == 1) {
      EXPECT_EQ(readRows(q), (Rows{{"1"}, {"3"}, {"4"}}));
    }
    EXPECT_EQ(sqlClose(q), 0) << errorSummary();
    c.exec("UPDATE " + table + " SET a = a - 1 WHERE a > 2");
  }
  c.get()->dbmsName = savedName;
  c.environment()->flags = 0;
  c.environment()->clientLevel = 0;
  c.exec("DROP TABLE " + table);
}

}  // namespace
