// Break levels and aggregates against plain reading of the same rows: 1,000,000 rows (region,
// customer, amount, quantity, date) from a SQLite file through the streaming data source,
// read forward with sqlXFetch 1..n. In one run:
//   plain    no levels, no aggregates (the baseline);
//   report   two break levels (region, customer) and five aggregates of the amount on the
//            customer level (goal: at most 1.3 x plain);
//   rollup   PostgreSQL's own GROUP BY ROLLUP of the same rows, read to the end (no goal).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ztsql10/zt_query.h"
#include "ztsql10/zt_report.h"

namespace {

// Times a forward read of one SQLite table twice, bare and with break levels and aggregates, and
// then a grouped query on a PostgreSQL copy of the same formulas. The two SQLite runs share
// readAll, which makes sure of the table, logs on, opens the query and walks the rows. The bare
// run leaves its time in gPlainSeconds for the other to divide by, so it has to run first. Raw
// does the table building and the PostgreSQL reading through ODBC directly.
constexpr uint32_t kRows = 1000000;
using Clock = std::chrono::steady_clock;
// Stays 0 until plain has finished; withReport then leaves out its ratio, for instance when a
// filter skips plain.
double gPlainSeconds = 0;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  // A std::string must not be built from a null pointer, so an unset variable becomes an empty
  // string.
  return value == nullptr ? std::string() : value;
}

std::string sqliteConnect() {
  std::string dir = env("ZTSQL_TEST_DIR");
  if (dir.empty()) dir = "/tmp";
  return "DSN=" + env("ZTSQL_TEST_SQLITE_STREAM_DSN") + ";Database=" + dir + "/report_bench.db";
}

std::string pgConnect() {
  return "DSN=" + env("ZTSQL_TEST_PG_DSN") + ";UID=" + env("ZTSQL_TEST_USER") +
         ";PWD=" + env("ZTSQL_TEST_PASSWORD");
}

const std::string& pgTable() {
  // The process id keeps runs that share a server apart; the static keeps one name for create,
  // query and drop.
  static const std::string name = "rp_bench_" + std::to_string(getpid());
  return name;
}

// A plain ODBC connection for building the tables and for the ROLLUP.
struct Raw {
  SQLHENV henv = SQL_NULL_HENV;
  SQLHDBC hdbc = SQL_NULL_HDBC;
  explicit Raw(const std::string& connect) {
    SQLAllocEnv(&henv);
    SQLAllocConnect(henv, &hdbc);
    SQLCHAR out[1024];
    SQLSMALLINT length = 0;
    SQLDriverConnect(hdbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, out, sizeof out, &length,
                     SQL_DRIVER_NOPROMPT);
  }
  ~Raw() {
    // ODBC wants this order: disconnect, then free the connection, then its environment.
    SQLDisconnect(hdbc);
    SQLFreeConnect(hdbc);
    SQLFreeEnv(henv);
  }
  // With `kept` the caller receives the statement handle even when execution failed, and has to
  // drop it; without it the handle is dropped here.
  SQLRETURN exec(const std::string& sql, SQLHSTMT* kept = nullptr) {
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLAllocStmt(hdbc, &hstmt);
    SQLRETURN rc = SQLExecDirect(hstmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (kept != nullptr) {
      *kept = hstmt;
    } else {
      SQLFreeStmt(hstmt, SQL_DROP);
    }
    return rc;
  }
};

const char* kColumns =
    " (id integer, region varchar(10), customer varchar(10), amount numeric(12,2), "
    "quantity integer, sold date)";

void ensureSqlite() {
  Raw raw(sqliteConnect());
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  if (SQL_SUCCEEDED(raw.exec("SELECT count(*) FROM rp_bench", &hstmt)) &&
      SQL_SUCCEEDED(SQLFetch(hstmt))) {
    SQLINTEGER count = 0;
    SQLLEN length = 0;
    SQLGetData(hstmt, 1, SQL_C_SLONG, &count, 0, &length);
    SQLFreeStmt(hstmt, SQL_DROP);
    // Only a table with exactly kRows rows is reused; one left partly filled is built again.
    if (count == static_cast<SQLINTEGER>(kRows)) return;
  } else if (hstmt != SQL_NULL_HSTMT) {
    SQLFreeStmt(hstmt, SQL_DROP);
  }
  // Fails when there is no table yet, which does no harm, so the result is not looked at.
  raw.exec("DROP TABLE rp_bench");
  raw.exec(std::string("CREATE TABLE rp_bench") + kColumns);
  // Integer division forms the groups: i / 200000 gives regions R0 to R5 and i / 500 gives
  // customers C0 to C2000, the last of each holding only row 1,000,000. As 200000 is a multiple of
  // 500, a region changes only where a customer does. Every 17th amount is NULL; row 1 has 7919 /
  // 100.0 = 79.19.
  std::string fill =
      "INSERT INTO rp_bench WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < " +
      std::to_string(kRows) +
      ") SELECT i, 'R' || (i / 200000), 'C' || (i / 500), CASE WHEN i % 17 = 0 THEN NULL ELSE "
      "((i * 7919) % 1000000) / 100.0 END, i % 101, date('2024-01-01', '+' || (i % 730) || ' "
      "days') FROM n";
  if (!SQL_SUCCEEDED(raw.exec(fill))) std::fprintf(stderr, "sqlite: fill failed\n");
}

void readAll(benchmark::State& state, bool withReport) {
  ensureSqlite();
  for (auto _ : state) {
    cmgInfo* environment = cmgInit(0);
    std::string connect = sqliteConnect();
    cmg_capabilities* connection = cmgLogon(environment, nullptr, connect.c_str(), 0);
    sql_qry* q = nullptr;
    // The order of the tests matters: nothing is opened without a connection, and nothing executed
    // without an open query.
    if (connection == nullptr ||
        sqlOpen(connection, nullptr,
                "SELECT region, customer, amount, quantity, sold FROM rp_bench ORDER BY id", 0, 0,
                0, &q) != 0 ||
        sqlXExecute(q, nullptr) != 0) {
      state.SkipWithError("logon, open or execute failed");
      return;
    }
    // Logon, open and execute are already done, so "seconds" covers the setup of levels and
    // aggregates plus the row moves.
    auto start = Clock::now();
    if (withReport) {
      // Each sqlBreak is followed by the field for its level: 0 is region and 1 is customer,
      // counted from 0 in the select list.
      if (sqlBreak(q) != 0 || sqlBreakField(q, 0) != 0 || sqlBreak(q) != 0 ||
          sqlBreakField(q, 1) != 0) {
        state.SkipWithError("breaks failed");
        return;
      }
      for (uint16_t type :
           {ZT_AGG_TOTAL, ZT_AGG_MINIMUM, ZT_AGG_MAXIMUM, ZT_AGG_COUNT, ZT_AGG_AVERAGE}) {
        // Field 2 is amount.
        if (sqlAggCreate(q, q->breakNext, 2, type, 0) != 0) state.SkipWithError("aggregate");
      }
    }
    for (uint32_t row = 1; row <= kRows; ++row) {
      if (sqlXFetch(q, row) != 0 || q->curRow != row) {
        state.SkipWithError("a forward move failed");
        return;
      }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["seconds"] = seconds;
    if (withReport && gPlainSeconds > 0) state.counters["ratio"] = seconds / gPlainSeconds;
    if (!withReport) gPlainSeconds = seconds;
    // Read before sqlClose, while the query is still open.
    if (withReport) state.counters["groups"] = q->breakNext->rowLimit;
    sqlClose(q);
    cmgTerm(environment);
  }
}

void plain(benchmark::State& state) { readAll(state, false); }
void withReport(benchmark::State& state) { readAll(state, true); }

void pgRollup(benchmark::State& state) {
  Raw raw(pgConnect());
  raw.exec("DROP TABLE IF EXISTS " + pgTable());
  raw.exec("CREATE TABLE " + pgTable() + kColumns);
  // The cast to bigint is needed: i * 7919 passes the 32-bit limit of 2,147,483,647 from i =
  // 271,182 on.
  raw.exec(
      "INSERT INTO " + pgTable() +
      " SELECT i, 'R' || (i / 200000), 'C' || (i / 500), CASE WHEN i % 17 = 0 THEN NULL "
      "ELSE ((i::bigint * 7919) % 1000000) / 100.0 END, i % 101, DATE '2024-01-01' + (i % 730) "
      "FROM generate_series(1, " +
      std::to_string(kRows) + ") i");
  // Gives the planner statistics on the freshly filled table before anything is timed.
  raw.exec("ANALYZE " + pgTable());
  for (auto _ : state) {
    // Started before execution, so the server's grouping is part of the time.
    auto start = Clock::now();
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    raw.exec(
        "SELECT region, customer, SUM(amount), MIN(amount), MAX(amount), COUNT(amount), "
        "AVG(amount) FROM " +
            pgTable() + " GROUP BY ROLLUP(region, customer)",
        &hstmt);
    // The rollup should give 2,001 customer rows, 6 region subtotals and 1 grand total, 2,008 in
    // all.
    uint32_t rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(hstmt))) ++rows;
    SQLFreeStmt(hstmt, SQL_DROP);
    state.counters["seconds"] = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["rows"] = rows;
  }
  raw.exec("DROP TABLE " + pgTable());
}

}  // namespace

// Registered before withReport because benchmarks run in this order and the ratio needs the time
// of this one. Real time is used since waiting for a database server costs this process no CPU
// time.
BENCHMARK(plain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(withReport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pgRollup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
