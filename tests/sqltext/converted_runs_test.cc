// The converted statement of sqlParse runs on each real database and returns the rows the
// original statement (or, for the library's bracketed literals, its plain SQL form) returns.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "parse_support.h"
#include "platform/platform.h"

namespace {

using test_dialects::Kind;

// The test parameter. `kind` picks both the dialect record the parser works with and the name of
// the test instance; `dsnVariable` is the name of an environment variable, whose value is the data
// source name.
struct Database {
  Kind kind;
  const char* dsnVariable;
  bool server;  // needs UID and PWD
};

const Database kDatabases[] = {{Kind::kSqlite, "ZTSQL_TEST_SQLITE_DSN", false},
                               {Kind::kPostgres, "ZTSQL_TEST_PG_DSN", true},
                               {Kind::kMaria, "ZTSQL_TEST_MARIA_DSN", true}};

struct RunCase {
  // Written with the bare table names of kTables; uniqueTables puts the process prefix on them
  // before the text reaches the parser or the database.
  const char* statement;
  const char* reference = nullptr;  // null: the statement itself
  bool removeComments = false;
  // Names as kindName gives them, separated by blanks, such as "postgres maria".
  const char* only = nullptr;  // the databases that take the statement; null: all
};

// Each statement has to find at least one row in the kSetup data, since the test rejects an empty
// result. Connection::run sorts the rows, so an ORDER BY is checked for being accepted, not for
// the order it gives. The LIMIT case sorts by a and b because the pairs (1,2), (2,2) and (2,5) are
// distinct: the two rows it keeps are the same on each run.
const RunCase kRuns[] = {
    {"SELECT DISTINCT a FROM t"},
    {"SELECT ALL a, b FROM t"},
    {"SELECT t.* FROM t"},
    {"SELECT a*b FROM t"},
    {"SELECT a b FROM t ORDER BY b"},
    {"SELECT a b FROM t ORDER BY t.b, B DESC"},
    {"SELECT t.a n, a*2 AS yearly, COUNT(*) FROM t GROUP BY t.a"},
    {"SELECT a, COUNT(*) c FROM t GROUP BY a HAVING COUNT(*) > 1 ORDER BY c DESC"},
    {"SELECT 'abc' s, 12 n, NULL z, .5 FROM t"},
    {"SELECT a FROM t WHERE d = [D 1996-01-31]", "SELECT a FROM t WHERE d = {d '1996-01-31'}"},
    {"SELECT a FROM t WHERE s = [DT 1996-01-31 10:20:30.000000] OR a = 2",
     "SELECT a FROM t WHERE s = {ts '1996-01-31 10:20:30.000000'} OR a = 2"},
    {"SELECT t1.a FROM t1 LEFT OUTER JOIN t2 ON t1.k = t2.k"},
    {"SELECT t1.a, t2.y FROM {oj t1 LEFT OUTER JOIN t2 ON t1.k = t2.k} WHERE t1.x = 1"},
    {"SELECT t1.a FROM t1 LEFT JOIN t2 ON t1.k = t2.k LEFT JOIN t3 on t2.k = t3.k WHERE t1.x > 0"},
    {"SELECT x.a FROM (SELECT a FROM t WHERE b > 0) AS x WHERE x.a > 0"},
    {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = 1 GROUP BY b) ORDER BY a"},
    {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1"},
    {"SELECT a /* note */ FROM t -- end\n", nullptr, true},
    {"SELECT a /* note */, b FROM t -- end\n"},
    {"SELECT a FROM t1, t2 WHERE t1.k = t2.k AND t2.y LIKE '%[D 1]%'"},
    // A quote after a backslash stays inside the literal where backslashes escape.
    {"SELECT k FROM t2 WHERE y = 'a\\'b' OR y = '?x'", nullptr, false, "maria"},
    {"SELECT k FROM t2 WHERE y <> 'a\\'b ORDER BY x'", nullptr, false, "maria"},
    // "b = 2" in a select list is a comparison.
    {"SELECT a, b = 2 FROM t"},
    // Aliases stay, so that the statement's own references to them hold.
    {"SELECT a dd, COUNT(*) FROM t GROUP BY dd"},
    {"SELECT a n FROM t UNION SELECT b FROM u ORDER BY n"},
    {"SELECT a FROM t WHERE a > 1;"},
    {"SELECT COUNT(*) FROM t HAVING COUNT(*) > 1"},
    {"SELECT a, CASE WHEN a = 1 AND b = 2 THEN 'x' ELSE 'y' END c FROM t"},
    {"SELECT X'41' x, a FROM t"},
    {"SELECT DATE '2020-01-01' d, a FROM t", nullptr, false, "postgres maria"},
    {"SELECT {fn UCASE(y)} u FROM t2", nullptr, false, "postgres maria"},
    // Joins of today's SQL, window functions, WITH and row limits.
    {"SELECT t1.a, t2.y FROM t1 JOIN t2 ON t1.k = t2.k"},
    {"SELECT t1.a, t2.y FROM t1 INNER JOIN t2 ON t1.k = t2.k WHERE t1.x = 1"},
    {"SELECT t1.a FROM t1 LEFT JOIN t2 ON t1.k = t2.k WHERE t2.y IS NULL"},
    {"SELECT t1.a, t3.k FROM t1 CROSS JOIN t3"},
    {"SELECT t1.a, t2.y FROM t1 JOIN t2 USING (k)"},
    {"SELECT a, ROW_NUMBER() OVER (ORDER BY a, b) rn, COUNT(*) OVER () FROM t"},
    {"WITH w AS (SELECT a FROM t) SELECT a FROM w"},
    {"SELECT a FROM t ORDER BY a, b LIMIT 2"},
};

// Dates are written as ODBC escapes, so one text serves all three drivers. The rows are chosen for
// the cases: a = 2 occurs twice in t for HAVING COUNT(*) > 1, t2 has no k = 2 so that a left join
// from t1 yields a NULL y, and the bracketed text at k = 3 and the '?x' at k = 4 are what the
// literal cases look for.
const char* const kSetup[] = {
    "CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER, d DATE, s TIMESTAMP, k INTEGER, x INTEGER)",
    "INSERT INTO t VALUES (1, 2, 3, {d '1996-01-31'}, {ts '1996-01-31 10:20:30'}, 1, 1)",
    "INSERT INTO t VALUES (2, 2, 1, {d '1997-02-01'}, {ts '1997-02-01 00:00:00'}, 2, 0)",
    "INSERT INTO t VALUES (2, 5, 1, {d '1996-01-31'}, {ts '1998-03-01 12:00:00'}, 3, 1)",
    "CREATE TABLE t1 (k INTEGER, x INTEGER, a INTEGER)",
    "INSERT INTO t1 VALUES (1, 1, 10)",
    "INSERT INTO t1 VALUES (2, 1, 20)",
    "INSERT INTO t1 VALUES (3, 0, 30)",
    "CREATE TABLE t2 (k INTEGER, y VARCHAR(20))",
    "INSERT INTO t2 VALUES (1, 'test')",
    "INSERT INTO t2 VALUES (3, 'a [D 1] b')",
    "INSERT INTO t2 VALUES (4, '?x')",
    "CREATE TABLE t3 (k INTEGER)",
    "INSERT INTO t3 VALUES (3)",
    "CREATE TABLE u (b INTEGER, c INTEGER)",
    "INSERT INTO u VALUES (2, 1)",
    "INSERT INTO u VALUES (7, 0)",
};
// Drives both the renaming and the dropping. A table created in kSetup but left out here would
// keep its bare name, collide between parallel runs and stay behind afterwards.
const char* const kTables[] = {"t", "t1", "t2", "t3", "u"};

// Table names unique to this process, so that parallel runs share the servers.
std::string uniqueTables(const std::string& statement) {
  // With process id 4711, "SELECT t1.a FROM t1" becomes "SELECT zt4711_t1.a FROM zt4711_t1".
  const std::string prefix = "zt" + std::to_string(getpid()) + "_";
  // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
  auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string out;
  // The loop head does not advance i; both branches do, by one character or by a whole word.
  for (size_t i = 0; i < statement.size();) {
    if (!isNameChar(statement[i])) {
      out += statement[i++];
      continue;
    }
    size_t end = i;
    while (end < statement.size() && isNameChar(statement[end])) ++end;
    const std::string word = statement.substr(i, end - i);
    // Whole words are compared, case included, so the t in "test" or "t1" is not taken for table
    // t. An alias spelled like a table, such as u in the UCASE case, gets the prefix too; that is
    // harmless because column names are not compared.
    const bool table = std::find(std::begin(kTables), std::end(kTables), word) != std::end(kTables);
    // Looks just at the character before the word, so a literal that starts with a table name is
    // kept. A table name further inside a literal would be renamed; keep such literals out of the
    // cases.
    const bool quoted = i > 0 && statement[i - 1] == '\'';
    out += (table && !quoted ? prefix : "") + word;
    i = end;
  }
  return out;
}

class Connection {
 public:
  // ODBC wants this order: disconnect, free the connection, then free the environment it was
  // allocated from. The null checks cover an object whose open() was not called.
  ~Connection() {
    if (hdbc_ != SQL_NULL_HDBC) {
      SQLDisconnect(hdbc_);
      SQLFreeConnect(hdbc_);
    }
    if (henv_ != SQL_NULL_HENV) SQLFreeEnv(henv_);
  }
  // Call it once per object, as a second call would overwrite the handles that the destructor
  // frees.
  bool open(const std::string& connectString) {
    SQLAllocEnv(&henv_);
    SQLAllocConnect(henv_, &hdbc_);
    SQLCHAR out[1024];
    SQLSMALLINT length = 0;
    // SQLDriverConnect takes a pointer to non-const characters, hence the writable copy with its
    // own terminator.
    std::vector<SQLCHAR> in(connectString.begin(), connectString.end());
    in.push_back(0);
    // NOPROMPT makes an incomplete connect string fail instead of opening a dialog, which would
    // hang an unattended run.
    SQLRETURN rc = SQLDriverConnect(hdbc_, nullptr, in.data(), SQL_NTS, out, sizeof out, &length,
                                    SQL_DRIVER_NOPROMPT);
    return SQL_SUCCEEDED(rc);
  }
  // Runs `sql`; the rows as sorted texts, or an empty optional-like flag on failure.
  bool run(const std::string& sql, std::vector<std::string>& rows, std::string& error) {
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLAllocStmt(hdbc_, &hstmt);
    std::vector<SQLCHAR> text(sql.begin(), sql.end());  // drivers may write into it
    text.push_back(0);
    SQLRETURN rc = SQLExecDirect(hstmt, text.data(), SQL_NTS);
    // SQL_NO_DATA is how ODBC reports a statement that ran but touched no rows, so it is no
    // failure.
    bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    // The message hangs on the statement handle and has to be read before SQLFreeStmt drops it.
    if (!ok) error = diagnostics(hstmt);
    SQLSMALLINT columns = 0;
    if (ok) SQLNumResultCols(hstmt, &columns);
    // CREATE, INSERT and DROP have no result columns, so the fetch is skipped for them.
    while (ok && columns > 0 && SQL_SUCCEEDED(SQLFetch(hstmt))) {
      std::string row;
      for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
        // Cleared for each column, so no text of the column before can show through. Longer values
        // are cut to 255 characters, in the expected and the converted rows alike.
        char value[256] = {};
        SQLLEN indicator = 0;
        SQLGetData(hstmt, i, SQL_C_CHAR, value, sizeof value, &indicator);
        row += indicator == SQL_NULL_DATA ? std::string("NULL") : std::string(value);
        // The separator keeps column borders visible: 1 and 23 give "1|23|", 12 and 3 give
        // "12|3|".
        row += '|';
      }
      rows.push_back(row);
    }
    SQLFreeStmt(hstmt, SQL_DROP);
    // Databases may return rows in any order without ORDER BY. Sorting makes the comparison
    // independent of it while duplicates still count.
    std::sort(rows.begin(), rows.end());
    return ok;
  }

 private:
  std::string diagnostics(SQLHSTMT hstmt) {
    // An SQLSTATE has five characters; the sixth byte is the terminator.
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLError(henv_, hdbc_, hstmt, state, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
  }
  SQLHENV henv_ = SQL_NULL_HENV;
  SQLHDBC hdbc_ = SQL_NULL_HDBC;
};

class ConvertedRuns : public ::testing::TestWithParam<Database> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(setCodePage(kCodePageUtf8));
    const Database& db = GetParam();
    const char* dsn = std::getenv(db.dsnVariable);
    // A missing variable fails the test rather than skipping it, so a database cannot drop out of
    // the run unnoticed.
    ASSERT_NE(dsn, nullptr) << db.dsnVariable << " is not set (source the test environment)";
    std::string connect = std::string("DSN=") + dsn;
    if (db.server) {
      const char* user = std::getenv("ZTSQL_TEST_USER");
      const char* password = std::getenv("ZTSQL_TEST_PASSWORD");
      ASSERT_TRUE(user != nullptr && password != nullptr) << "ZTSQL_TEST_USER/PASSWORD not set";
      connect += std::string(";UID=") + user + ";PWD=" + password;
    }
    // Prints the data source name and not the connect string, which may hold the password.
    ASSERT_TRUE(connection_.open(connect)) << "cannot connect to " << dsn;
    // A run that was killed may have left tables under the same process id, and CREATE TABLE would
    // then fail.
    dropTables();
    for (const char* sql : kSetup) {
      std::vector<std::string> rows;
      std::string error;
      ASSERT_TRUE(connection_.run(uniqueTables(sql), rows, error)) << sql << ": " << error;
    }
  }
  void TearDown() override { dropTables(); }
  // Results are ignored on purpose: before the first setup the tables normally do not exist and
  // each DROP fails.
  void dropTables() {
    for (const char* table : kTables) {
      std::vector<std::string> rows;
      std::string error;
      static_cast<void>(
          connection_.run(uniqueTables(std::string("DROP TABLE ") + table), rows, error));
    }
  }
  Connection connection_;
};

TEST_P(ConvertedRuns, ConvertedStatementReturnsTheOriginalRows) {
  const Database& db = GetParam();
  for (const RunCase& run : kRuns) {
    // Blanks around both the list and the name make the search match whole names.
    const std::string only = run.only != nullptr ? std::string(" ") + run.only + " " : "";
    if (!only.empty() &&
        only.find(std::string(" ") + test_dialects::kindName(db.kind) + " ") == std::string::npos)
      continue;
    // A new dialect for each case, so the comment flag set below does not carry over to the next
    // one.
    auto dialect = test_dialects::makeDialect(db.kind);
    dialect->setFlags2(CMG_CAP2_REMOVE_COMMENTS, run.removeComments);
    const std::string statement = uniqueTables(run.statement);
    SCOPED_TRACE(statement);
    // The parser gets the names with their prefix, the same text the reference runs with, so both
    // statements read the same tables.
    const auto parsed = test_dialects::parseAndRender(dialect->connection, statement);
    ASSERT_EQ(parsed.status, 0) << parsed.errorText;
    std::vector<std::string> expected, got;
    std::string error;
    const std::string reference =
        uniqueTables(run.reference != nullptr ? run.reference : run.statement);
    ASSERT_TRUE(connection_.run(reference, expected, error)) << reference << ": " << error;
    ASSERT_TRUE(connection_.run(parsed.converted, got, error)) << parsed.converted << ": " << error;
    EXPECT_EQ(got, expected) << parsed.converted;
    EXPECT_FALSE(expected.empty()) << "the reference returns no rows: a weak check";
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, ConvertedRuns, ::testing::ValuesIn(kDatabases),
                         [](const auto& info) {
                           // GoogleTest allows just letters, digits and underscores in these
                           // names. The three kinds used here comply; "upper-outer" and its like
                           // would not.
                           return std::string(test_dialects::kindName(info.param.kind));
                         });

}  // namespace
