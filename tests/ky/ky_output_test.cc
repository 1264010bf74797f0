// What `ky query` writes: values whole by default in every form, the forms themselves (CSV,
// JSON lines, markdown, vertical), headers as the driver names them, terminal safety, widths
// of combining and wide characters, batches, SQL from files and standard input, write errors
// and Ctrl-C in the middle of an export.
#include <unistd.h>

#include "ky_runner.h"
#include "odbc_test_env.h"

namespace {

using kytest::Home;
using kytest::Result;
using kytest::RunOptions;

std::string show(const Result& r) {
  return "exit " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

Result query(const Home& home, const std::string& connect, const std::string& sql,
             std::vector<std::string> more = {}, const RunOptions& options = {}) {
  std::vector<std::string> args = {"query", "--connect", connect, sql};
  args.insert(args.end(), more.begin(), more.end());
  return home.run(args, options);
}

// ---- values whole by default -----------------------------------------------------------------

struct ValueCase {
  const char* database;
  std::string (*connect)();
  std::vector<std::string> setup;  // statements run first (a table of this process: @)
  std::string sql;
  std::string csv;   // header and one row
  std::string json;  // one line
};

std::string withTable(std::string text, const std::string& table) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, table);
  }
  return text;
}

// Dates as YYYY-MM-DD, timestamps with their fractions, times whole, doubles with every digit
// that reads back the same (0.1 + 0.2 is not 0.3), decimals with their scale, NULL apart from
// an empty text. The expected texts are the databases' own literals.
TEST(KyValues, WholeByDefaultInEveryForm) {
  const ValueCase cases[] = {
      {"SQLite",
       zttest::sqliteConnectString,
       {"DROP TABLE IF EXISTS @",
        "CREATE TABLE @ (d DATE, ts TIMESTAMP, f DOUBLE, t TIME, i INTEGER, s TEXT, n TEXT)",
        "INSERT INTO @ VALUES ('1999-12-31', '2001-02-03 16:05:06.789', 3.14159265358979, "
        "'23:59:58', -7, 'a\"b\\', NULL)"},
       "SELECT d, ts, f, t, i, s, n FROM @",
       "d,ts,f,t,i,s,n\n1999-12-31,2001-02-03 16:05:06.789,3.14159265358979,23:59:58,-7,"
       "\"a\"\"b\\\",\n",
       "{\"d\":\"1999-12-31\",\"ts\":\"2001-02-03 16:05:06.789\",\"f\":3.14159265358979,"
       "\"t\":\"23:59:58\",\"i\":-7,\"s\":\"a\\\"b\\\\\",\"n\":null}\n"},
      {"PostgreSQL",
       zttest::pgConnectString,
       {},
       "SELECT DATE '1999-12-31' AS d, TIMESTAMP '2001-02-03 16:05:06.789' AS ts, "
       "0.1::float8 + 0.2::float8 AS f, 1e300::float8 AS big, TIME '23:59:58' AS t, "
       "0.1::real AS r, -12345678901.25::numeric(15,2) AS n, ''::text AS e, NULL::text AS z",
       "d,ts,f,big,t,r,n,e,z\n1999-12-31,2001-02-03 16:05:06.789,0.30000000000000004,1e+300,"
       "23:59:58,0.1,-12345678901.25,\"\",\n",
       "{\"d\":\"1999-12-31\",\"ts\":\"2001-02-03 16:05:06.789\",\"f\":0.30000000000000004,"
       "\"big\":1e+300,\"t\":\"23:59:58\",\"r\":0.1,\"n\":-12345678901.25,\"e\":\"\",\"z\":null}"
       "\n"},
      {"MariaDB",
       zttest::mariaConnectString,
       {},
       "SELECT DATE '1999-12-31' AS d, CAST('2001-02-03 16:05:06.789' AS DATETIME(3)) AS ts, "
       "0.1e0 + 0.2e0 AS f, CAST(0.50 AS DECIMAL(5,2)) AS n, x'00ff10' AS b",
       "d,ts,f,n,b\n1999-12-31,2001-02-03 16:05:06.789,0.30000000000000004,0.50,00FF10\n",
       "{\"d\":\"1999-12-31\",\"ts\":\"2001-02-03 16:05:06.789\",\"f\":0.30000000000000004,"
       "\"n\":0.50,\"b\":\"AP8Q\"}\n"},
  };
  Home home;
  for (const ValueCase& c : cases) {
    std::string connect = c.connect();
    std::string table = zttest::uniqueName("ky_values_");
    for (const std::string& statement : c.setup) {
      Result r = query(home, connect, withTable(statement, table));
      ASSERT_EQ(r.status, 0) << c.database << "\n" << show(r);
    }
    std::string sql = withTable(c.sql, table);
    Result csv = query(home, connect, sql, {"--format", "csv"});
    EXPECT_EQ(csv.status, 0) << c.database << "\n" << show(csv);
    EXPECT_EQ(csv.out, c.csv) << c.database;
    Result json = query(home, connect, sql, {"--format", "json"});
    EXPECT_EQ(json.status, 0) << c.database << "\n" << show(json);
    EXPECT_EQ(json.out, c.json) << c.database;
    if (!c.setup.empty()) (void)query(home, connect, "DROP TABLE " + table);
  }
}

// The other forms, and --null.
TEST(KyValues, MarkdownVerticalAndTheNullText) {
  Home home;
  std::string sql = "SELECT 1 AS n, 'a|b' AS s, NULL AS z, '' AS e";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--format", "markdown"},
       "| n | s | z | e |\n| ---: | --- | --- | --- |\n| 1 | a\\|b |  |  |\n"},
      {{"--format", "vertical"}, "-[ RECORD 1 ]-\nn | 1\ns | a|b\nz | (null)\ne |\n(1 row)\n"},
      {{"--format", "csv", "--null", "NULL"}, "n,s,z,e\n1,a|b,NULL,\"\"\n"},
      {{"--null", "-"}, "n | s   | z | e\n--+-----+---+--\n1 | a|b | - |\n(1 row)\n"},
  };
  for (const Case& c : cases) {
    Result r = query(home, zttest::sqliteConnectString(), sql, c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 0) << label << "\n" << show(r);
    EXPECT_EQ(r.out, c.out) << label;
  }
}

// A mask that cannot format a column's values is an error, not a cell text with exit 0.
TEST(KyValues, AMaskThatCannotFormatFails) {
  Home home;
  Result r = query(home, zttest::sqliteConnectString(), "SELECT 'text' AS t", {"--mask", "t=0.00"});
  EXPECT_EQ(r.status, 1) << show(r);
  EXPECT_NE(r.err.find("column t"), std::string::npos) << show(r);
  EXPECT_NE(r.err.find("error 3"), std::string::npos) << show(r);
  EXPECT_EQ(r.out.find("(error"), std::string::npos) << show(r);
}

// ---- headers, widths, terminal safety ------------------------------------------------------

// The names the database gives: no quotes added or kept, no case changed.
TEST(KyHeaders, AreTheNamesTheDriverGives) {
  struct Case {
    const char* database;
    std::string (*connect)();
    const char* sql;
    const char* header;
  } cases[] = {
      {"SQLite", zttest::sqliteConnectString, "SELECT 1 AS \"Quoted\", 2 AS b", "Quoted,b\n"},
      {"PostgreSQL", zttest::pgConnectString, "SELECT 1 AS \"Quoted\", 2 AS b", "Quoted,b\n"},
      {"MariaDB", zttest::mariaConnectString, "SELECT 1 AS b, 2 AS `Mixed`", "b,Mixed\n"},
  };
  Home home;
  for (const Case& c : cases) {
    Result r = query(home, c.connect(), c.sql, {"--format", "csv"});
    ASSERT_EQ(r.status, 0) << c.database << "\n" << show(r);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.header) << c.database;
  }
}

// A combining mark takes no cell and an emoji two, so the columns stay aligned.
TEST(KyTable, CombiningMarksAndEmojiKeepColumnsAligned) {
  Home home;
  std::string sql =
      "SELECT 'e' || char(769) || 'cole' AS a, 'x' AS b UNION ALL "
      "SELECT char(128512) || 'ab', 'y' UNION ALL SELECT '\xE6\x97\xA5\xE6\x9C\xAC', 'z'";
  Result r = query(home, zttest::sqliteConnectString(), sql);
  ASSERT_EQ(r.status, 0) << show(r);
  EXPECT_EQ(r.out,
            "a     | b\n"
            "------+--\n"
            "e\xCC\x81"
            "cole | x\n"
            "\xF0\x9F\x98\x80"
            "ab  | y\n"
            "\xE6\x97\xA5\xE6\x9C\xAC  | z\n"
            "(3 rows)\n");
}

// Control characters in values and messages never reach a terminal raw; CSV and JSON carry
// the bytes as data.
TEST(KyTable, ControlCharactersAreShownNotSent) {
  Home home;
  std::string value = "char(27) || ']0;PWNED' || char(7) || char(27) || '[2J'";
  Result table = query(home, zttest::sqliteConnectString(), "SELECT " + value + " AS v");
  ASSERT_EQ(table.status, 0) << show(table);
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("\\x1b]0;PWNED\\x07\\x1b[2J"), std::string::npos) << table.out;
  Result csv =
      query(home, zttest::sqliteConnectString(), "SELECT " + value + " AS v", {"--format", "csv"});
  EXPECT_EQ(csv.out, "v\n\x1b]0;PWNED\x07\x1b[2J\n");
  Result json =
      query(home, zttest::sqliteConnectString(), "SELECT " + value + " AS v", {"--format", "json"});
  EXPECT_EQ(json.out, "{\"v\":\"\\u001b]0;PWNED\\u0007\\u001b[2J\"}\n");
  Result message =
      query(home, zttest::sqliteConnectString(), "SELECT [a\x1b[2Jb\x07] FROM sqlite_master");
  EXPECT_EQ(message.status, 1) << show(message);
  EXPECT_EQ(message.err.find('\x1b'), std::string::npos) << message.err;
  EXPECT_EQ(message.err.find('\x07'), std::string::npos) << message.err;
  EXPECT_NE(message.err.find("a\\x1b[2Jb\\x07"), std::string::npos) << message.err;
}

// ---- where the SQL comes from, batches, timing -------------------------------------------

TEST(KyBatch, EveryResultInTurnOnEveryDatabase) {
  struct Case {
    const char* database;
    std::string (*connect)();
  } cases[] = {{"SQLite", zttest::sqliteConnectString},
               {"PostgreSQL", zttest::pgConnectString},
               {"MariaDB", zttest::mariaConnectString}};
  Home home;
  for (const Case& c : cases) {
    Result r = query(home, c.connect(),
                     "SELECT 1 AS a; SELECT 'x;y' AS b, 2 AS c; -- a comment; not a statement\n",
                     {"--format", "csv"});
    EXPECT_EQ(r.status, 0) << c.database << "\n" << show(r);
    EXPECT_EQ(r.out, "a\n1\n\nb,c\nx;y,2\n") << c.database;
  }
  // Beside CSV the counts of statements without a result go to standard error.
  Result counted = query(home, zttest::sqliteConnectString(),
                         "CREATE TEMP TABLE ky_batch_t (a INTEGER); INSERT INTO ky_batch_t VALUES "
                         "(1), (2); SELECT a FROM ky_batch_t; SELECT 3 AS b",
                         {"--format", "csv"});
  EXPECT_EQ(counted.status, 0) << show(counted);
  EXPECT_EQ(counted.out, "a\n1\n2\n\nb\n3\n") << show(counted);
  EXPECT_NE(counted.err.find("2 rows affected."), std::string::npos) << show(counted);
  // A failing statement stops the batch with status 1 after the results before it.
  Result failing =
      query(home, zttest::sqliteConnectString(),
            "SELECT 1 AS a; SELECT nope FROM ky_no_such_table; SELECT 3 AS c", {"--format", "csv"});
  EXPECT_EQ(failing.status, 1) << show(failing);
  EXPECT_EQ(failing.out, "a\n1\n") << show(failing);
}

TEST(KyBatch, SqlFromAFileAndFromStandardInput) {
  Home home;
  std::filesystem::path file = home.dir() / "batch.sql";
  kytest::writeText(file, "-- two statements\nSELECT 5 AS five;\nSELECT 'six' AS six;\n");
  std::string connect = zttest::sqliteConnectString();
  const std::string expected = "five\n5\n\nsix\nsix\n";
  Result fromFile =
      home.run({"query", "--connect", connect, "-f", file.string(), "--format", "csv"});
  EXPECT_EQ(fromFile.status, 0) << show(fromFile);
  EXPECT_EQ(fromFile.out, expected);
  RunOptions options;
  options.stdinPath = file.string();
  Result fromStdin = home.run({"query", "--connect", connect, "-", "--format", "csv"}, options);
  EXPECT_EQ(fromStdin.status, 0) << show(fromStdin);
  EXPECT_EQ(fromStdin.out, expected);
  Result missing =
      home.run({"query", "--connect", connect, "-f", (home.dir() / "none.sql").string()});
  EXPECT_EQ(missing.status, 1) << show(missing);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << show(missing);
  Result timed = home.run({"query", "--connect", connect, "SELECT 1 AS one", "--timing"});
  EXPECT_EQ(timed.status, 0) << show(timed);
  EXPECT_NE(timed.err.find("Time: "), std::string::npos) << show(timed);
  EXPECT_NE(timed.err.find(" ms"), std::string::npos) << show(timed);
}

// ---- failures of the output and Ctrl-C in an export -----------------------------------------

TEST(KyExport, AWriteErrorIsReportedWithStatusOne) {
  Home home;
  RunOptions options;
  options.stdoutPath = "/dev/full";
  for (const char* format : {"table", "csv", "json"}) {
    Result r = query(home, zttest::sqliteConnectString(), "SELECT 1 AS one", {"--format", format},
                     options);
    EXPECT_EQ(r.status, 1) << format << "\n" << show(r);
    EXPECT_NE(r.err.find("cannot write the output"), std::string::npos) << format << "\n"
                                                                        << show(r);
  }
}

// Rows are written as they are read: a Ctrl-C stops the export with every row written up to
// then in the file, each one whole.
TEST(KyExport, CtrlCLeavesTheRowsWrittenSoFar) {
  Home home;
  std::filesystem::path file = home.dir() / "export.csv";
  RunOptions options;
  options.stdoutPath = file.string();
  options.interruptAfterMs = 1500;
  Result r = home.run({"query", "--dsn", zttest::requireEnv("ZTSQL_TEST_SQLITE_STREAM_DSN"),
                       "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k) "
                       "SELECT i FROM k",
                       "--format", "csv"},
                      options);
  EXPECT_EQ(r.status, 1) << show(r);
  EXPECT_NE(r.err.find("error 4507"), std::string::npos) << show(r);
  std::vector<std::string> lines = kytest::lines(kytest::readText(file));
  ASSERT_GT(lines.size(), 1000u) << "the rows read before Ctrl-C were not written";
  EXPECT_EQ(lines[0], "i");
  for (size_t n = 1; n < lines.size(); ++n) {
    ASSERT_EQ(lines[n], std::to_string(n)) << "line " << n;
  }
}

// A million rows go out in CSV and JSON with memory that does not grow with the rows.
TEST(KyExport, AMillionRowsInBoundedMemory) {
  Home home;
  std::string sql =
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000000) "
      "SELECT i, 'name ' || i AS name, i * 0.25 AS amount, date('2000-01-01', '+' || (i % 9000) "
      "|| ' days') AS day FROM k";
  std::string dsn = zttest::requireEnv("ZTSQL_TEST_SQLITE_STREAM_DSN");
  for (const char* format : {"csv", "json"}) {
    std::filesystem::path file = home.dir() / (std::string("million.") + format);
    RunOptions options;
    options.stdoutPath = file.string();
    options.measurePeak = true;
    // Under the address sanitizer freed memory waits in its quarantine (256 MB by default),
    // which would grow with the rows; a small quarantine leaves the program's own memory.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] = std::string(sanitizer != nullptr ? sanitizer : "") +
                                  ":quarantine_size_mb=1:thread_local_quarantine_size_kb=64";
    Result r = home.run({"query", "--dsn", dsn, sql, "--format", format}, options);
    ASSERT_EQ(r.status, 0) << format << "\n" << show(r);
    std::ifstream in(file);
    std::string line;
    std::string last;
    size_t lines = 0;
    while (std::getline(in, line)) ++lines, last.swap(line);
    EXPECT_EQ(lines, std::string(format) == "csv" ? 1000001u : 1000000u) << format;
    EXPECT_NE(last.find("1000000"), std::string::npos) << format << ": " << last;
    EXPECT_GT(r.peakKb, 0) << format << ": no peak measured";
    EXPECT_LT(r.peakKb, 64 * 1024) << format << ": peak resident memory in KB";
  }
}

}  // namespace
