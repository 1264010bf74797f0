// The row cache against a plain ODBC loop over the same result: 1,000,000 rows of six columns
// (integer, double, decimal(12,2), varchar(20), date, varchar(200)) from a SQLite file read
// through a streaming data source, then the same on PostgreSQL. In one run:
//   baseline  SQLFetch with bound columns over the whole result;
//   forward   sqlXFetch 1..n with logging (goal: at most 1.15 x baseline);
//   backward  sqlXFetch n..1 from the log (goal: at most 0.3 x baseline);
//   random    1,000,000 random row numbers from the log (goal: at most 0.5 x baseline).
// Each prints its ratio to the baseline of its database and the peak resident memory.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ztsql10/zt_query.h"

namespace {

// Measures moves through a cached query result against a bound-column ODBC loop, on two databases
// in turn. The four benchmarks of a database form a chain over one shared Target: the baseline
// builds the table and stores its time, the forward run logs on and leaves its query open, the
// backward run reads from that query, and the random run reads from it and then closes it. They
// therefore depend on the order in which registerAll lists them and on a single iteration each.
// Every run goes through report, which sets the counters.
constexpr uint32_t kRows = 1000000;
using Clock = std::chrono::steady_clock;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes. It is a peak for the whole process and never falls, so a
  // later benchmark's figure includes what earlier ones reached.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// State handed from one benchmark to the next: plainLoop sets baselineSeconds, loggedForward sets
// the environment, connection and query, and loggedRandom releases them and resets environment and
// query to null.
struct Target {
  const char* label;
  std::string connect;
  std::string table;
  double baselineSeconds = 0;
  cmgInfo* environment = nullptr;
  cmg_capabilities* connection = nullptr;
  sql_qry* query = nullptr;
};

std::vector<Target>& targets() {
  // The position in this list is the benchmark argument: 0 is sqlite, 1 is pg. The list is built
  // once and returned by reference, so changes to a Target last from one benchmark to the next.
  static std::vector<Target> all = [] {
    std::vector<Target> list;
    std::string dir = env("ZTSQL_TEST_DIR");
    if (dir.empty()) dir = "/tmp";
    list.push_back(
        {"sqlite",
         "DSN=" + env("ZTSQL_TEST_SQLITE_STREAM_DSN") + ";Database=" + dir + "/rowcache_bench.db",
         "rc_bench"});
    list.push_back({"pg",
                    "DSN=" + env("ZTSQL_TEST_PG_DSN") + ";UID=" + env("ZTSQL_TEST_USER") +
                        ";PWD=" + env("ZTSQL_TEST_PASSWORD"),
                    "rc_bench_" + std::to_string(getpid())});
    return list;
  }();
  return all;
}

// A plain ODBC connection for building tables and for the baseline.
struct Raw {
  SQLHENV henv = SQL_NULL_HENV;
  SQLHDBC hdbc = SQL_NULL_HDBC;
  explicit Raw(const std::string& connect) {
    SQLAllocEnv(&henv);
    SQLAllocConnect(henv, &hdbc);
    SQLCHAR out[1024];
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLDriverConnect(hdbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, out,
                                    sizeof out, &length, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) std::fprintf(stderr, "connect failed: %s\n", connect.c_str());
  }
  ~Raw() {
    SQLDisconnect(hdbc);
    SQLFreeConnect(hdbc);
    SQLFreeEnv(henv);
  }
  // A handle passed out through `kept` belongs to the caller, also after a failed execution.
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
    "(id integer, d double precision, m decimal(12,2), vc varchar(20), "
    "dt date, note varchar(200))";

// Both variants compute the same values from i and differ only in dialect: SQLite adds days
// through date() and gets its long text from hex(zeroblob()), where PostgreSQL has date arithmetic
// and repeat(). The note is 20 + i % 180 characters long, so 20 to 199, within varchar(200); row 1
// gets 21. The amount (i % 100000) / 4.0 has at most two decimals, the largest being 24999.75.
std::string fill(const Target& t) {
  std::string n = std::to_string(kRows);
  // Wrapped in a std::string to compare the characters, not the pointers.
  if (std::string(t.label) == "sqlite") {
    return "INSERT INTO " + t.table +
           " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
           "FROM n WHERE i < " +
           n +
           ") SELECT i, i * 0.5, (i % 100000) / 4.0, 'name ' || i, "
           "date('2000-01-01', '+' || (i % 9000) || ' days'), substr('note ' || i || ' ' || "
           "replace(hex(zeroblob(100)), '0', 'abcdef'), 1, 20 + i % 180) FROM n";
  }
  return "INSERT INTO " + t.table +
         " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
         "FROM n WHERE i < " +
         n +
         ") SELECT i, i * 0.5, (i % 100000) / 4.0, 'name ' || i, "
         "DATE '2000-01-01' + (i % 9000), substr('note ' || i || ' ' || repeat('abcdef', 40), 1, "
         "20 + i % 180) FROM n";
}

// Builds the table once (the SQLite file is kept between runs).
void ensureTable(const Target& t) {
  Raw raw(t.connect);
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  if (SQL_SUCCEEDED(raw.exec("SELECT count(*) FROM " + t.table, &hstmt)) &&
      SQL_SUCCEEDED(SQLFetch(hstmt))) {
    SQLINTEGER count = 0;
    SQLLEN length = 0;
    SQLGetData(hstmt, 1, SQL_C_SLONG, &count, 0, &length);
    SQLFreeStmt(hstmt, SQL_DROP);
    // A table with any other count is dropped and filled again. The PostgreSQL name carries the
    // process id, so there the count query normally fails and the table is built.
    if (count == static_cast<SQLINTEGER>(kRows)) return;
  } else if (hstmt != SQL_NULL_HSTMT) {
    // The count query failed or gave no row, but its handle still has to be dropped.
    SQLFreeStmt(hstmt, SQL_DROP);
  }
  raw.exec("DROP TABLE " + t.table);
  raw.exec("CREATE TABLE " + t.table + " " + kColumns);
  if (!SQL_SUCCEEDED(raw.exec(fill(t)))) std::fprintf(stderr, "%s: fill failed\n", t.label);
}

std::string selectOf(const Target& t) {
  // Baseline and logged query use this same text. As the ids run from 1 to kRows, the order makes
  // row number n the row with id n.
  return "SELECT id, d, m, vc, dt, note FROM " + t.table + " ORDER BY id";
}

void report(benchmark::State& state, const Target& t, double seconds, bool baseline) {
  state.counters["seconds"] = seconds;
  // No ratio without a baseline time. A run of 2.2 s after a baseline of 2.0 s gives 1.1.
  if (!baseline && t.baselineSeconds > 0) state.counters["ratio"] = seconds / t.baselineSeconds;
  state.counters["peak_rss_MB"] = peakMegabytes();
  state.SetLabel(t.label);
}

void plainLoop(benchmark::State& state) {
  Target& t = targets()[state.range(0)];
  ensureTable(t);
  for (auto _ : state) {
    Raw raw(t.connect);
    // Connecting is left out of the time, while execution, binding, fetching and dropping the
    // statement are in it.
    auto start = Clock::now();
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    raw.exec(selectOf(t), &hstmt);
    SQLINTEGER id = 0;
    double d = 0;
    // Each buffer has room for its widest value and the closing NUL: 200 characters of note need
    // 201 of the 204 bytes.
    char m[24], vc[24], note[204];
    SQL_DATE_STRUCT dt{};
    SQLLEN lengths[6];
    // Bound once before the loop; each SQLFetch then writes into these same variables, so they
    // must live until the statement is dropped.
    SQLBindCol(hstmt, 1, SQL_C_SLONG, &id, 0, &lengths[0]);
    SQLBindCol(hstmt, 2, SQL_C_DOUBLE, &d, 0, &lengths[1]);
    SQLBindCol(hstmt, 3, SQL_C_CHAR, m, sizeof m, &lengths[2]);
    SQLBindCol(hstmt, 4, SQL_C_CHAR, vc, sizeof vc, &lengths[3]);
    SQLBindCol(hstmt, 5, SQL_C_DATE, &dt, 0, &lengths[4]);
    SQLBindCol(hstmt, 6, SQL_C_CHAR, note, sizeof note, &lengths[5]);
    uint32_t rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(hstmt))) ++rows;
    SQLFreeStmt(hstmt, SQL_DROP);
    t.baselineSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rows != kRows) state.SkipWithError("the plain loop did not read every row");
    report(state, t, t.baselineSeconds, true);
  }
}

void loggedForward(benchmark::State& state) {
  Target& t = targets()[state.range(0)];
  for (auto _ : state) {
    t.environment = cmgInit(0);
    t.connection = cmgLogon(t.environment, nullptr, t.connect.c_str(), 0);
    if (t.connection == nullptr) {
      state.SkipWithError("logon failed");
      return;
    }
    // Clears the bits of 0x72 and sets 0x10, leaving the other options alone: 0x0125 becomes
    // 0x0105 and then 0x0115. Done before sqlOpen, so the query is opened with these options in
    // place.
    t.connection->cursorOptions =
        static_cast<uint16_t>((t.connection->cursorOptions & ~0x72) | 0x10);
    // Logon is left out and open and execute are counted, to match the span timed in plainLoop.
    auto start = Clock::now();
    if (sqlOpen(t.connection, nullptr, selectOf(t).c_str(), 0, 0, 0, &t.query) != 0 ||
        sqlXExecute(t.query, nullptr) != 0) {
      state.SkipWithError("open or execute failed");
      return;
    }
    // Visits every row, so the backward and random runs start from a result that has been read to
    // its end. The query is deliberately left open for them.
    for (uint32_t row = 1; row <= kRows; ++row) {
      if (sqlXFetch(t.query, row) != 0 || t.query->curRow != row) {
        state.SkipWithError("a forward move failed");
        return;
      }
    }
    report(state, t, std::chrono::duration<double>(Clock::now() - start).count(), false);
  }
}

void loggedBackward(benchmark::State& state) {
  Target& t = targets()[state.range(0)];
  for (auto _ : state) {
    // Null when the forward run was filtered out or never got a query open.
    if (t.query == nullptr) {
      state.SkipWithError("no logged query");
      return;
    }
    auto start = Clock::now();
    // The unsigned counter ends the loop at 0, before it could wrap around.
    for (uint32_t row = kRows; row >= 1; --row) {
      if (sqlXFetch(t.query, row) != 0) {
        state.SkipWithError("a backward move failed");
        return;
      }
    }
    report(state, t, std::chrono::duration<double>(Clock::now() - start).count(), false);
  }
}

void loggedRandom(benchmark::State& state) {
  Target& t = targets()[state.range(0)];
  std::mt19937 random(2026);
  std::vector<uint32_t> order(kRows);
  // The fixed seed gives the same order each run, drawn before the clock starts. The remainder 0
  // to 999,999 plus 1 gives rows 1 to 1,000,000; numbers can repeat, so some rows are read more
  // than once and others not at all.
  for (uint32_t& row : order) row = random() % kRows + 1;
  for (auto _ : state) {
    if (t.query == nullptr) {
      state.SkipWithError("no logged query");
      return;
    }
    auto start = Clock::now();
    for (uint32_t row : order) {
      if (sqlXFetch(t.query, row) != 0) {
        state.SkipWithError("a random move failed");
        return;
      }
    }
    report(state, t, std::chrono::duration<double>(Clock::now() - start).count(), false);
    (void)sqlClose(t.query);
    // A later benchmark on this target then reports that there is no logged query instead of using
    // a closed one.
    t.query = nullptr;
    (void)cmgTerm(t.environment);
    t.environment = nullptr;
    // Only the PostgreSQL table is removed, and only after the query on it is closed; the SQLite
    // file stays for the next run.
    if (std::string(t.label) == "pg") {
      Raw raw(t.connect);
      raw.exec("DROP TABLE " + t.table);
    }
  }
}

}  // namespace

// Registered per database in order: baseline, forward, backward, random.
static void registerAll() {
  // The bound equals the number of entries in targets(), which the argument indexes.
  for (int64_t target = 0; target < 2; ++target) {
    benchmark::RegisterBenchmark(("baseline/" + std::to_string(target)).c_str(), plainLoop)
        ->Arg(target)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("forward_logged/" + std::to_string(target)).c_str(),
                                 loggedForward)
        ->Arg(target)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("backward_from_log/" + std::to_string(target)).c_str(),
                                 loggedBackward)
        ->Arg(target)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Has to stay last and at one iteration, because it closes the query at the end of its first
    // pass.
    benchmark::RegisterBenchmark(("random_from_log/" + std::to_string(target)).c_str(),
                                 loggedRandom)
        ->Arg(target)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

int main(int argc, char** argv) {
  // Must come before RunSpecifiedBenchmarks, which runs only what has been registered by then.
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
