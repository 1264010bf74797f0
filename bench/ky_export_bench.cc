// ky's export against the databases' own command-line clients, on the same rows in one run:
// 200,000 rows of eleven columns (integers, doubles, decimals, texts, dates, timestamps), in a
// SQLite file read through a streaming data source and in a PostgreSQL table.
//   sqlite3_csv   `sqlite3 -csv FILE "SELECT ..."`   (the baseline of SQLite)
//   ky_sqlite_*   `ky query --connect ... --format csv|json`   (goal: at most 3 x sqlite3)
//   psql_csv      `psql --csv -c "SELECT ..."`       (the baseline of PostgreSQL)
//   isql_pg       unixODBC's `isql` through the same psqlODBC driver (a reference: what the
//                 driver and driver manager alone cost)
//   ky_pg_*       the same through ky                (goal: at most 1.5 x psql)
// Every program writes to /dev/null. Each ky line prints its ratio to the baseline of its
// database (`x_baseline`), on PostgreSQL also to isql (`x_isql`), and the peak resident memory
// of the program in MB (`peak_MB`).
// Run it with the test environment sourced (scripts/dev-env).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRows = 200000;
using Clock = std::chrono::steady_clock;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

struct Outcome {
  double seconds = 0;
  double peakMegabytes = 0;
  int status = -1;
};

// Runs `argv` with standard output (and, unless `showErrors`, standard error) to /dev/null.
Outcome runProgram(const std::vector<std::string>& args, bool showErrors = false,
                   const std::string& input = "/dev/null") {
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (std::string& item : text) argv.push_back(item.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!showErrors) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  Outcome outcome;
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return outcome;
}

const char* const kSelect = "SELECT * FROM ky_export_bench ORDER BY id";

struct Setup {
  std::string sqliteFile;
  std::string sqliteConnect;
  std::string pgConnect;
  std::vector<std::string> psql;  // psql and its connection arguments
  std::string isqlInput;          // the statement for isql
  bool ready = false;
};

// Makes the SQLite file and the PostgreSQL table once per run.
const Setup& setup() {
  static Setup s = [] {
    Setup made;
    std::string dir = env("ZTSQL_TEST_DIR").empty() ? "/tmp" : env("ZTSQL_TEST_DIR");
    made.sqliteFile = dir + "/ky_export_bench.db";
    made.sqliteConnect =
        "DSN=" + env("ZTSQL_TEST_SQLITE_STREAM_DSN") + ";Database=" + made.sqliteFile;
    made.pgConnect = "DSN=" + env("ZTSQL_TEST_PG_DSN") + ";UID=" + env("ZTSQL_TEST_USER") +
                     ";PWD=" + env("ZTSQL_TEST_PASSWORD");
    ::setenv("PGPASSWORD", env("ZTSQL_TEST_PASSWORD").c_str(), 1);
    made.psql = {"psql",
                 "-X",
                 "-q",
                 "-h",
                 "127.0.0.1",
                 "-p",
                 env("ZTSQL_TEST_PG_PORT"),
                 "-U",
                 env("ZTSQL_TEST_USER"),
                 "-d",
                 "ztest"};
    std::string n = std::to_string(kRows);
    std::string columns =
        "(id integer, qty integer, small smallint, price double precision, rate double "
        "precision, total decimal(12,2), name varchar(40), city varchar(30), note varchar(200), "
        "day date, at timestamp)";
    std::string sqlite =
        "DROP TABLE IF EXISTS ky_export_bench; CREATE TABLE ky_export_bench " + columns +
        "; INSERT INTO ky_export_bench WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM k WHERE i < " +
        n +
        ") SELECT i, i % 1000, i % 30000, i * 0.37, 1.0 / i, (i % 100000) / 4.0, 'name ' || i, "
        "'city ' || (i % 500), substr('note ' || i || ' ' || replace(hex(zeroblob(60)), '0', "
        "'abc'), 1, 20 + i % 150), date('2000-01-01', '+' || (i % 9000) || ' days'), "
        "datetime('2000-01-01 00:00:00', '+' || i || ' seconds') FROM k;";
    std::string pg =
        "DROP TABLE IF EXISTS ky_export_bench; CREATE TABLE ky_export_bench " + columns +
        "; INSERT INTO ky_export_bench SELECT i, i % 1000, i % 30000, i * 0.37, 1.0 / i, "
        "(i % 100000) / 4.0, 'name ' || i, 'city ' || (i % 500), substr('note ' || i || ' ' || "
        "repeat('abc', 40), 1, 20 + i % 150), DATE '2000-01-01' + (i % 9000), "
        "TIMESTAMP '2000-01-01' + i * INTERVAL '1 second' FROM generate_series(1, " +
        n + ") i;";
    made.isqlInput = dir + "/ky_export_bench.sql";
    if (FILE* f = std::fopen(made.isqlInput.c_str(), "w"); f != nullptr) {
      std::fprintf(f, "%s\n", kSelect);
      std::fclose(f);
    }
    std::vector<std::string> psql = made.psql;
    psql.insert(psql.end(), {"-c", pg});
    made.ready = runProgram({"sqlite3", made.sqliteFile, sqlite}, true).status == 0 &&
                 runProgram(psql, true).status == 0;
    if (!made.ready) std::fprintf(stderr, "ky_export_bench: the tables could not be made\n");
    return made;
  }();
  return s;
}

std::map<std::string, double>& baselines() {
  static std::map<std::string, double> seconds;
  return seconds;
}

void measure(benchmark::State& state, const std::vector<std::string>& args,
             const std::string& database, bool baseline, const std::string& input = "/dev/null") {
  if (!setup().ready) {
    state.SkipWithError("no tables (is the test environment sourced?)");
    return;
  }
  double total = 0;
  double peak = 0;
  for (auto _ : state) {
    Outcome outcome = runProgram(args, false, input);
    if (outcome.status != 0) {
      state.SkipWithError(("exit status " + std::to_string(outcome.status)).c_str());
      return;
    }
    state.SetIterationTime(outcome.seconds);
    total += outcome.seconds;
    peak = std::max(peak, outcome.peakMegabytes);
  }
  double mean = total / static_cast<double>(state.iterations());
  if (baseline) baselines()[database] = mean;
  if (!baseline && baselines().count(database) != 0) {
    state.counters["x_baseline"] = mean / baselines()[database];
  }
  if (!baseline && database == "pg" && baselines().count("isql") != 0) {
    state.counters["x_isql"] = mean / baselines()["isql"];
  }
  state.counters["peak_MB"] = peak;
  state.counters["rows_per_s"] = static_cast<double>(kRows) / mean;
}

std::vector<std::string> ky(const std::string& connect, const char* format) {
  return {KY_BINARY, "query", "--connect", connect, kSelect, "--format", format};
}

void sqlite3Csv(benchmark::State& state) {
  measure(state, {"sqlite3", "-csv", "-header", setup().sqliteFile, kSelect}, "sqlite", true);
}
void kySqliteCsv(benchmark::State& state) {
  measure(state, ky(setup().sqliteConnect, "csv"), "sqlite", false);
}
void kySqliteJson(benchmark::State& state) {
  measure(state, ky(setup().sqliteConnect, "json"), "sqlite", false);
}
void psqlCsv(benchmark::State& state) {
  std::vector<std::string> args = setup().psql;
  args.insert(args.end(), {"--csv", "-c", kSelect});
  measure(state, args, "pg", true);
}
void isqlPg(benchmark::State& state) {
  measure(state,
          {"isql", "-b", "-d,", "-q", env("ZTSQL_TEST_PG_DSN"), env("ZTSQL_TEST_USER"),
           env("ZTSQL_TEST_PASSWORD")},
          "isql", true, setup().isqlInput);
}
void kyPgCsv(benchmark::State& state) { measure(state, ky(setup().pgConnect, "csv"), "pg", false); }
void kyPgJson(benchmark::State& state) {
  measure(state, ky(setup().pgConnect, "json"), "pg", false);
}

// Baselines first: the ky lines divide by them.
BENCHMARK(sqlite3Csv)
    ->Name("sqlite3_csv")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(kySqliteCsv)
    ->Name("ky_sqlite_csv")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(kySqliteJson)
    ->Name("ky_sqlite_json")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(psqlCsv)->Name("psql_csv")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(isqlPg)->Name("isql_pg")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(kyPgCsv)
    ->Name("ky_pg_csv")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(kyPgJson)
    ->Name("ky_pg_json")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
