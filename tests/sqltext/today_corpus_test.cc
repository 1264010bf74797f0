// The statements of tests/sqltext/data/today.sql (joins of every kind, WITH, window functions,
// casts, row limits, set operations, typed literals, quoted names) through the library on each
// database that takes them: the converted text and every generated text return the rows of
// the statement itself.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "statement_rows.h"

namespace {

using sqltexttest::Rows;

// Checks a corpus of SQL statements against one database at a time. readStatements cuts the data
// file into Statement blocks, Tables creates and fills three tables under names of its own, and
// its expand turns the placeholders of a statement into those names. checkDatabase joins the two:
// it runs each block meant for its label, keeps those rows as the reference, and passes text and
// rows to expectSameRows. The three tests differ only in the label.
struct Statement {
  int line = 0;
  std::string text;
  // A block with no "-- on:" line keeps this default and runs everywhere. Names are separated by
  // single spaces, which the lookup in checkDatabase relies on.
  std::string databases = "sqlite pg maria";
};

// Blocks separated by blank lines; "-- on: ..." names the databases, other comment lines are
// skipped.
std::vector<Statement> readStatements() {
  const std::string path = std::string(ZTSQL_TEST_DATA_DIR) + "/../sqltext/data/today.sql";
  std::ifstream in(path);
  // An unreadable file gives an empty list, which the size check in checkDatabase then turns into
  // a fatal failure.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::vector<Statement> statements;
  Statement current;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Only a line with no characters at all ends a block; one holding just spaces would be joined
    // to the statement.
    if (line.empty()) {
      if (!current.text.empty()) statements.push_back(current);
      // Starting afresh also restores the default databases, so an "-- on:" line reaches no
      // further than its own block.
      current = Statement();
      continue;
    }
    if (line.rfind("-- on:", 0) == 0) {
      current.databases = line.substr(6);
    } else if (line.rfind("--", 0) != 0) {
      if (current.text.empty()) current.line = number;
      current.text += (current.text.empty() ? "" : "\n") + line;
    }
  }
  // The last block has no blank line after it when the file ends right there.
  if (!current.text.empty()) statements.push_back(current);
  return statements;
}

struct Tables {
  querytest::Connection& c;
  std::string emp = querytest::tableName("zc_emp");
  std::string dept = querytest::tableName("zc_dept");
  std::string loc = querytest::tableName("zc_loc");

  explicit Tables(querytest::Connection& connection) : c(connection) {
    drop();
    // MariaDB's test database defaults to latin1; the rows hold multi-byte text.
    const std::string charset = c.get()->quoteChar == '`' ? " DEFAULT CHARSET=utf8mb4" : "";
    c.exec("CREATE TABLE " + emp +
           " (id INTEGER, name VARCHAR(40), dept INTEGER, salary INTEGER, hired DATE, boss "
           "INTEGER, note VARCHAR(40))" +
           charset);
    c.exec("CREATE TABLE " + dept +
           " (id INTEGER, name VARCHAR(40), opened INTEGER, closed INTEGER)" + charset);
    c.exec("CREATE TABLE " + loc + " (id INTEGER, dept INTEGER, city VARCHAR(40))" + charset);
    // The data leaves rows unmatched on both sides of a join: employee 3 names department 9, which
    // does not exist, employee 5 has none, and department 4 has no employees.
    const char* rows[][2] = {
        {"emp", "(1, 'ann', 1, 2000, {d '2019-03-01'}, NULL, 'a')"},
        {"emp", "(2, 'bob', 2, 500, {d '2020-06-15'}, 1, NULL)"},
        {"emp", "(3, 'cy', 9, 1500, {d '2021-01-10'}, 1, 'c')"},
        {"emp", "(4, 'dee', 1, 900, {d '2018-11-30'}, 2, 'd')"},
        {"emp", "(5, 'J\xC3\xBCrgen', NULL, 1200, {d '2022-02-02'}, 3, '\xC3\xBC')"},
        {"emp", "(6, '\xE5\x90\x8D\xE5\x89\x8D', 2, NULL, NULL, 4, '\xE5\x90\x8D')"},
        {"emp", "(7, 'eve', 3, 700, {d '2020-01-01'}, 2, 'e')"},
        {"dept", "(1, 'sales', 1, 10)"},
        {"dept", "(2, 'it', 10, 20)"},
        {"dept", "(3, 'ops', 4, 4)"},
        {"dept", "(4, 'hr', 7, NULL)"},
        {"loc", "(1, 1, 'oslo')"},
        {"loc", "(2, 2, 'rome')"},
        {"loc", "(3, NULL, 'lima')"},
        {"loc", "(4, 1, 'oulu')"}};
    for (const auto& [table, values] : rows) {
      c.exec("INSERT INTO " + expand(std::string("{") + table + "}") + " VALUES " + values);
    }
  }
  ~Tables() { drop(); }
  void drop() {
    for (const std::string& t : {emp, dept, loc}) c.execQuietly("DROP TABLE " + t);
  }
  std::string expand(std::string text) const {
    const std::string quote(1, c.get()->quoteChar);
    const std::pair<std::string, std::string> names[] = {
        {"{emp}", emp}, {"{dept}", dept}, {"{loc}", loc}, {"{q}", quote}};
    for (const auto& [key, value] : names) {
      // The search goes on behind the inserted value, so a replacement is not scanned again and
      // the loop ends.
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        at += value.size();
      }
    }
    return text;
  }
};

void checkDatabase(const char* label) {
  const std::vector<Statement> statements = readStatements();
  ASSERT_GE(statements.size(), 80u);
  querytest::Connection c(label);
  ASSERT_TRUE(c.ok());
  // Declared after the connection and so destroyed before it: the DROP statements still have a
  // connection to run on.
  Tables tables(c);
  int checked = 0;
  for (const Statement& s : statements) {
    // Padding both sides with spaces matches whole names only: " sqlite pg " contains " pg ".
    if ((" " + s.databases + " ").find(std::string(" ") + label + " ") == std::string::npos)
      continue;
    const std::string sql = tables.expand(s.text);
    const std::string where = std::string(label) + " today.sql:" + std::to_string(s.line);
    const Rows original = sqltexttest::runRows(c.get(), sql);
    if (sqltexttest::refused(original)) {
      ADD_FAILURE() << where << ": the database refuses the statement itself: " << original[0][1]
                    << "\n"
                    << sql;
      continue;
    }
    sqltexttest::expectSameRows(c, sql, original, where + "\n" + sql);
    ++checked;
  }
  std::printf("%s: %d statements checked\n", label, checked);
}

TEST(TodayCorpus, SqliteTextsReturnTheStatementsRows) { checkDatabase("sqlite"); }
TEST(TodayCorpus, PostgresTextsReturnTheStatementsRows) { checkDatabase("pg"); }
TEST(TodayCorpus, MariaTextsReturnTheStatementsRows) { checkDatabase("maria"); }

}  // namespace
