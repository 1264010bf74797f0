// A prepared one-row SELECT by an integer key, executed 100,000 times with a new key each
// time, against a plain ODBC loop over the same statement (SQLBindParameter once, then
// SQLExecute, SQLFetch, SQLFreeStmt(SQL_CLOSE) per key), on a SQLite file and on PostgreSQL.
// In one run, per database:
//   baseline  the plain loop;
//   copied    sqlBindSetParam copying the key, sqlXExecute, sqlXFetch of row 1 (goal on the
//             SQLite file: at most 1.2 x baseline);
//   bound     the key bound once to the caller's variable, then sqlXExecute, sqlXFetch.
// Each prints its ratio to the baseline of its database, in elapsed time (`ratio`) and in this
// process's processor time (`cpu_ratio`, steadier on a busy machine; the server's own time is
// not in it).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ztsql10/ztsql10.h"

namespace {

// Measures what the library adds to repeated execution of a prepared one-row SELECT. For each
// database the plain ODBC loop creates the table and records its times in the shared target entry;
// the copied and bound runs then use that table and divide by those times, and the bound run drops
// the table at the end. The runs therefore depend on the order in which registerAll lists them.
// Every loop checks each row it reads, so a run that returned wrong data is reported as an error.
constexpr int32_t kExecutions = 100000;
// 7919 shares no factor with 1000, so keyOf visits all keys before repeating one: executions 0, 1
// and 2 use keys 1, 920 and 839. Over 100,000 executions each key is read 100 times. The product i
// * 7919 stays below 792 million, within int32_t.
constexpr int32_t kKeys = 1000;
using Clock = std::chrono::steady_clock;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

struct Target {
  const char* label;
  std::string connect;
  std::string table;
  // Written by the plain loop and read by report in the library runs. While they are 0, no ratio
  // is shown.
  double baselineSeconds = 0;
  double baselineCpu = 0;
};

// Counts the processor time of all threads of this process, so work that a driver does on its own
// threads is included.
double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Elapsed and processor seconds since it was made.
struct Stopwatch {
  Clock::time_point start = Clock::now();
  double cpuStart = cpuSeconds();
  double seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
  double cpu() const { return cpuSeconds() - cpuStart; }
};

// Returns the one shared list by reference, since the plain loop has to leave its times where the
// later runs find them.
std::vector<Target>& targets() {
  static std::vector<Target> all = [] {
    std::vector<Target> list;
    std::string dir = env("ZTSQL_TEST_DIR");
    if (dir.empty()) dir = "/tmp";
    // The process id in the table name keeps runs going on at the same time from using each
    // other's table.
    std::string suffix = std::to_string(getpid());
    list.push_back({"sqlite",
                    "DSN=" + env("ZTSQL_TEST_SQLITE_DSN") + ";Database=" + dir + "/param_bench.db",
                    "pb_" + suffix});
    list.push_back({"pg",
                    "DSN=" + env("ZTSQL_TEST_PG_DSN") + ";UID=" + env("ZTSQL_TEST_USER") +
                        ";PWD=" + env("ZTSQL_TEST_PASSWORD"),
                    "pb_" + suffix});
    return list;
  }();
  return all;
}

struct Raw {
  SQLHENV henv = SQL_NULL_HENV;
  SQLHDBC hdbc = SQL_NULL_HDBC;
  bool ok = false;
  explicit Raw(const std::string& connect) {
    SQLAllocEnv(&henv);
    SQLAllocConnect(henv, &hdbc);
    SQLCHAR out[1024];
    SQLSMALLINT length = 0;
    std::string text = connect;
    ok = SQL_SUCCEEDED(SQLDriverConnect(hdbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                        SQL_NTS, out, sizeof out, &length, SQL_DRIVER_NOPROMPT));
  }
  ~Raw() {
    SQLDisconnect(hdbc);
    SQLFreeConnect(hdbc);
    SQLFreeEnv(henv);
  }
  // The result is ignored, which lets makeTable drop a table that does not exist yet.
  void exec(const std::string& sql) {
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLAllocStmt(hdbc, &hstmt);
    std::string text = sql;
    SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    SQLFreeStmt(hstmt, SQL_DROP);
  }
};

std::string selectOf(const Target& t) { return "SELECT name FROM " + t.table + " WHERE id = ?"; }

// The key of execution i, and the name its row holds.
int32_t keyOf(int32_t i) { return (i * 7919) % kKeys + 1; }
// Both the inserted rows and the checks use this function, so expected and stored names agree by
// construction.
std::string nameOf(int32_t key) { return "name " + std::to_string(key); }

void makeTable(const Target& t) {
  Raw raw(t.connect);
  raw.exec("DROP TABLE " + t.table);
  raw.exec("CREATE TABLE " + t.table + " (id INTEGER PRIMARY KEY, name VARCHAR(20))");
  raw.exec("BEGIN");
  std::string values;
  for (int32_t key = 1; key <= kKeys; ++key) {
    values += (values.empty() ? "" : ", ") + std::string("(") + std::to_string(key) + ", '" +
              nameOf(key) + "')";
    // Sends the rows in groups of 100 inside one transaction. Nothing is sent after the loop, so
    // kKeys must stay a multiple of 100 or the last rows would be missing.
    if (key % 100 == 0) {
      raw.exec("INSERT INTO " + t.table + " (id, name) VALUES " + values);
      values.clear();
    }
  }
  raw.exec("COMMIT");
}

void dropTable(const Target& t) {
  Raw raw(t.connect);
  raw.exec("DROP TABLE " + t.table);
}

void report(benchmark::State& state, const Target& t, double seconds, double cpu, bool baseline) {
  state.counters["seconds"] = seconds;
  state.counters["cpu_seconds"] = cpu;
  if (!baseline && t.baselineSeconds > 0) state.counters["ratio"] = seconds / t.baselineSeconds;
  if (!baseline && t.baselineCpu > 0) state.counters["cpu_ratio"] = cpu / t.baselineCpu;
  state.SetLabel(t.label);
}

void plainLoop(benchmark::State& state) {
  // A reference, not a copy, so that the baseline times stored below reach the library runs.
  Target& t = targets()[state.range(0)];
  makeTable(t);
  for (auto _ : state) {
    Raw raw(t.connect);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLAllocStmt(raw.hdbc, &hstmt);
    std::string sql = selectOf(t);
    SQLPrepare(hstmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    SQLINTEGER key = 0;
    SQLLEN keyLength = sizeof key;
    SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0,
                     &keyLength);
    // Holds the 20 characters of the column and the terminating zero that SQL_C_CHAR adds.
    char name[24];
    SQLLEN nameLength = 0;
    SQLBindCol(hstmt, 1, SQL_C_CHAR, name, sizeof name, &nameLength);
    int32_t wrong = 0;
    // Started only after connecting, preparing and binding, so the counters cover just the
    // executions. The framework's own time column also includes that setup.
    Stopwatch watch;
    for (int32_t i = 0; i < kExecutions; ++i) {
      key = keyOf(i);
      SQLExecute(hstmt);
      // The comparison builds the expected name in each round. The library loop does the same
      // through rowMatches, so this cost falls on both sides.
      if (!SQL_SUCCEEDED(SQLFetch(hstmt)) || nameOf(key) != name) ++wrong;
      // Closes the cursor but keeps the prepared statement and its bindings. Without it the next
      // SQLExecute would fail because a cursor is still open.
      SQLFreeStmt(hstmt, SQL_CLOSE);
    }
    t.baselineSeconds = watch.seconds();
    t.baselineCpu = watch.cpu();
    SQLFreeStmt(hstmt, SQL_DROP);
    if (wrong != 0) state.SkipWithError("the plain loop read wrong rows");
    report(state, t, t.baselineSeconds, t.baselineCpu, true);
  }
}

// One execution's row as the library delivers it.
bool rowMatches(sql_qry* query, int32_t key) {
  // Asks for row 1 after every execution and also checks the query's current row, so that a fetch
  // which did not land on that row counts as wrong.
  if (sqlXFetch(query, 1) != 0 || query->curRow != 1) return false;
  const sql_qry_fld* f = query->fields[0];
  std::string expected = nameOf(key);
  // The lengths are compared first, so memcmp runs only when the value is exactly as long as the
  // expected name.
  return f->valueLen == static_cast<int32_t>(expected.size()) &&
         std::memcmp(f->value, expected.data(), expected.size()) == 0;
}

void libraryLoop(benchmark::State& state, bool bound) {
  Target& t = targets()[state.range(0)];
  for (auto _ : state) {
    cmgInfo* environment = cmgInit(0);
    cmg_capabilities* connection = cmgLogon(environment, nullptr, t.connect.c_str(), 0);
    sql_qry* query = nullptr;
    if (connection == nullptr ||
        sqlOpen(connection, nullptr, selectOf(t).c_str(), 0, 0, 0, &query) != 0) {
      state.SkipWithError("logon or open failed");
      return;
    }
    int32_t key = 0;
    int32_t length = sizeof key;
    // The bound variant passes 1 as the third argument and binds once. After that, assigning key
    // in the loop is enough, so key and length must outlive the executions.
    if (bound) (void)sqlBindSetParam(query, 0, 1, &key, ZT_TYPE_LONG, &length, 0);
    int32_t wrong = 0;
    Stopwatch watch;
    for (int32_t i = 0; i < kExecutions; ++i) {
      key = keyOf(i);
      // The copying variant hands over the key again before each execution, after it has been
      // assigned, because a later change to the variable would not reach the copy.
      if (!bound) (void)sqlBindSetParam(query, 0, 0, &key, ZT_TYPE_LONG, &length, 0);
      if (sqlXExecute(query, nullptr) != 0 || !rowMatches(query, key)) ++wrong;
    }
    // Both times are taken before the query is closed and the environment ended, so the teardown
    // is not measured.
    double seconds = watch.seconds(), cpu = watch.cpu();
    (void)sqlClose(query);
    (void)cmgTerm(environment);
    if (wrong != 0) state.SkipWithError("the library read wrong rows");
    report(state, t, seconds, cpu, false);
    // The bound run is the last one for its database; dropping the table any earlier would leave
    // the copied run without rows.
    if (bound) dropTable(t);
  }
}

void copiedLoop(benchmark::State& state) { libraryLoop(state, false); }
void boundLoop(benchmark::State& state) { libraryLoop(state, true); }

}  // namespace

static void registerAll() {
  struct {
    const char* name;
    void (*run)(benchmark::State&);
  } const kinds[] = {{"baseline", plainLoop}, {"copied", copiedLoop}, {"bound", boundLoop}};
  // Goes through all three kinds for one database before the next, with the baseline first. The
  // target index travels as the benchmark's argument, and each loop reads it back with
  // state.range(0).
  for (int64_t target = 0; target < 2; ++target) {
    for (const auto& kind : kinds) {
      benchmark::RegisterBenchmark((std::string(kind.name) + "/" + targets()[target].label).c_str(),
                                   kind.run)
          ->Arg(target)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
