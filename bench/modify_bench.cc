// Single-row updates through a query against a plain ODBC loop on the same SQLite file: 10,000
// rows (id integer, v integer, name varchar(20)). In one run:
//   baseline  a prepared UPDATE ... SET v = ? WHERE id = ? executed once per row;
//   library   sqlXFetch, sqlUpdateColumn and sqlUpdateRecord per row of a logged query whose
//             id column is marked as its key (goal: at most 1.5 x baseline).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ztsql10/ztsql10.h"

namespace {

// Compares updating rows through an open library query with executing one prepared UPDATE per row
// over plain ODBC. Each benchmark first rebuilds the table over a short-lived connection, then
// opens its own connection with the same connect string and times itself by hand. The plain loop
// leaves its elapsed time in a shared variable, and the query benchmark divides by it, so the
// plain loop has to run first.
constexpr int32_t kRows = 10000;
using Clock = std::chrono::steady_clock;
// Stays 0 until the plain loop has run, and the query benchmark then prints no ratio.
double baselineSeconds = 0;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

std::string connectString() {
  std::string dir = env("ZTSQL_TEST_DIR");
  if (dir.empty()) dir = "/tmp";
  return "DSN=" + env("ZTSQL_TEST_SQLITE_DSN") + ";Database=" + dir +
         "/modify_bench.db;SyncPragma=OFF";
}

// Owns one ODBC connection. The destructor releases in the order ODBC requires: disconnect, then
// the connection handle, then the environment. It disconnects only if the connect succeeded.
struct Raw {
  SQLHENV henv = SQL_NULL_HENV;
  SQLHDBC hdbc = SQL_NULL_HDBC;
  bool ok = false;
  Raw() {
    SQLAllocEnv(&henv);
    SQLAllocConnect(henv, &hdbc);
    std::string text = connectString();
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    ok = SQL_SUCCEEDED(SQLDriverConnect(hdbc, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, out,
                                        sizeof out, &outLength, SQL_DRIVER_NOPROMPT));
  }
  ~Raw() {
    if (ok) SQLDisconnect(hdbc);
    SQLFreeConnect(hdbc);
    SQLFreeEnv(henv);
  }
  // Uses a statement handle of its own and drops it at once. The result is not checked, so a
  // failing statement shows up only in the later steps that depend on it.
  void exec(const char* sql) {
    SQLHSTMT hstmt;
    SQLAllocStmt(hdbc, &hstmt);
    SQLExecDirect(hstmt, (SQLCHAR*)sql, SQL_NTS);
    SQLFreeStmt(hstmt, SQL_DROP);
  }
};

void createTable() {
  Raw raw;
  raw.exec("DROP TABLE IF EXISTS mod_bench");
  raw.exec("CREATE TABLE mod_bench (id integer, v integer, name varchar(20))");
  // The limit 10000 is written out in the SQL and must equal kRows, because both benchmarks
  // address the ids 1 to kRows. Every v starts at 0.
  raw.exec(
      "INSERT INTO mod_bench WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 10000) SELECT i, 0, 'row ' || i FROM n");
}

void BM_PlainPreparedUpdate(benchmark::State& state) {
  createTable();
  Raw raw;
  if (!raw.ok) {
    state.SkipWithError("no SQLite connection");
    return;
  }
  for (auto _ : state) {
    // The clock starts before the statement is allocated and prepared, so the baseline includes
    // that one-time cost.
    auto start = Clock::now();
    SQLHSTMT hstmt;
    SQLAllocStmt(raw.hdbc, &hstmt);
    SQLPrepare(hstmt, (SQLCHAR*)"UPDATE mod_bench SET v = ? WHERE id = ?", SQL_NTS);
    SQLINTEGER v = 0;
    SQLINTEGER id = 0;
    SQLLEN vLength = sizeof v;
    SQLLEN idLength = sizeof id;
    SQLSetParam(hstmt, 1, SQL_C_SLONG, SQL_INTEGER, 10, 0, &v, &vLength);
    SQLSetParam(hstmt, 2, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, &idLength);
    // The loop counter is itself the bound second parameter. SQLExecute reads v and id through the
    // bound addresses, so assigning them is all a new row needs; row 1 sends v = 2, id = 1.
    for (id = 1; id <= kRows; ++id) {
      v = id + 1;
      if (!SQL_SUCCEEDED(SQLExecute(hstmt))) state.SkipWithError("update failed");
    }
    SQLFreeStmt(hstmt, SQL_DROP);
    baselineSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(baselineSeconds);
  }
}

void BM_QueryUpdates(benchmark::State& state) {
  createTable();
  cmgInfo* environment = cmgInit(0);
  std::string text = connectString();
  cmg_capabilities* connection = cmgLogon(environment, nullptr, text.c_str(), 0);
  sql_qry* query = nullptr;
  if (connection == nullptr) {
    state.SkipWithError("no SQLite connection");
    cmgTerm(environment);
    return;
  }
  // Clears the bits 0x02, 0x10, 0x20 and 0x40, then sets 0x10 and keeps the others: 0x0103 becomes
  // 0x0111. It is done before sqlOpen creates the query on this connection.
  connection->cursorOptions = static_cast<uint16_t>((connection->cursorOptions & ~0x0072) | 0x10);
  if (sqlOpen(connection, nullptr, "SELECT id, v FROM mod_bench ORDER BY id", 0, 0, 0, &query) !=
          0 ||
      sqlXExecute(query, nullptr) != 0) {
    state.SkipWithError("query failed");
    cmgTerm(environment);
    return;
  }
  // Marks id, the first selected column, as the key before any row is updated.
  query->fields[0]->flags |= FLD_KEY;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int32_t row = 1; row <= kRows; ++row) {
      // Differs from the 0 that the table was filled with, so every update really changes its row.
      int32_t v = row + 2;
      int32_t changed = 0;
      // The chain stops at the first failing step, and a row passes only if exactly one database
      // row changed. Otherwise the library's error, if there is one, is printed and the loop ends.
      if (sqlXFetch(query, static_cast<uint32_t>(row)) != 0 ||
          sqlUpdateColumn(query, 1, &v, sizeof v) != 0 || sqlUpdateRecord(query, &changed) != 0 ||
          changed != 1) {
        KyErrorInfo info;
        if (kyErrorGet(0, &info) == 0) std::printf("row %d: %d %s\n", row, info.number, info.text);
        state.SkipWithError("update through the query failed");
        break;
      }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (baselineSeconds > 0) {
      state.counters["ratio"] = seconds / baselineSeconds;
      std::printf(
          "sqlite: 10,000 updates through the query %.3f s, plain loop %.3f s, ratio %.2f "
          "(goal 1.5)\n",
          seconds, baselineSeconds, seconds / baselineSeconds);
    }
  }
  sqlClose(query);
  cmgTerm(environment);
}

// Registration order is run order, which puts the baseline first. One iteration each means that
// the freshly built table is updated only once.
BENCHMARK(BM_PlainPreparedUpdate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryUpdates)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
