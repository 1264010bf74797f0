// The 113 statements of the shared real-world corpus on SQLite, PostgreSQL and MariaDB: the
// converted text and every generated text return the rows of the statement itself, over the
// corpus's schema filled with a few rows built from the values the statements look for.
//
// The corpus lives outside the repository: ZTSQL_CORPUS_DIR names it (the test command sets
// it), else shared/corpus beside the clone. A missing corpus is a failure, never a skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "statement_rows.h"

namespace {

namespace fs = std::filesystem;
using sqltexttest::Rows;

fs::path corpusDirectory() {
  if (const char* dir = std::getenv("ZTSQL_CORPUS_DIR"); dir != nullptr && dir[0] != '\0')
    return dir;
  return fs::path(ZTSQL_TEST_DATA_DIR) / ".." / ".." / ".." / "shared" / "corpus";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Column {
  std::string name;
  bool text;
  size_t width;  // longest text the column takes
};
struct Table {
  std::string name;
  std::vector<Column> columns;
};

// The tables of the corpus schema: "CREATE TABLE name (" and one column per line after it.
std::vector<Table> schemaTables(const std::string& schema) {
  std::vector<Table> tables;
  std::istringstream in(schema);
  std::string line;
  static const std::regex create(R"(^\s*CREATE TABLE (\w+)\s*\()", std::regex::icase);
  static const std::regex column(R"(^\s*(\w+)\s+(\w+)(?:\s+varying\((\d+)\))?)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, create)) {
      tables.push_back({m[1], {}});
    } else if (!tables.empty() && std::regex_search(line, m, column)) {
      const bool text = m[2] != "integer";
      const size_t width = m[3].matched ? std::stoul(m[3]) : 200;
      tables.back().columns.push_back({m[1], text, width});
    }
  }
  return tables;
}

using Sought = std::map<std::string, std::vector<std::string>>;  // "table.column" -> values

// The values one statement looks for in each column: text for "= 'x'", "LIKE 'x'" (without
// the pattern's wildcards) and IN lists, numbers that pass the comparison with digits. Aliases
// are mapped to their tables through "table AS alias".
Sought soughtValues(const std::string& statement, const std::vector<Table>& tables) {
  std::map<std::string, std::string> tableOf;
  static const std::regex alias(R"((\w+)\s+AS\s+(\w+))", std::regex::icase);
  for (auto it = std::sregex_iterator(statement.begin(), statement.end(), alias);
       it != std::sregex_iterator(); ++it) {
    for (const Table& t : tables) {
      if (t.name == (*it)[1]) tableOf[(*it)[2]] = t.name;
    }
  }
  Sought sought;
  static const std::regex compare(
      R"((\w+)\.(\w+)\s*(=|>=|<=|>|<|LIKE|IN\s*\(|BETWEEN)\s*((?:'[^']*'\s*,?\s*)+|\d+))",
      std::regex::icase);
  static const std::regex literal(R"('([^']*)'|(\d+))");
  for (auto it = std::sregex_iterator(statement.begin(), statement.end(), compare);
       it != std::sregex_iterator(); ++it) {
    auto table = tableOf.find((*it)[1]);
    if (table == tableOf.end()) continue;
    const std::string op = (*it)[3];
    const std::string values = (*it)[4];
    std::vector<std::string>& into = sought[table->second + "." + (*it)[2].str()];
    for (auto v = std::sregex_iterator(values.begin(), values.end(), literal);
         v != std::sregex_iterator(); ++v) {
      if ((*v)[2].matched) {
        const int n = std::stoi((*v)[2]);
        into.push_back(std::to_string(op == ">" ? n + 1 : op == "<" ? n - 1 : n));
        continue;
      }
      std::string value = (*v)[1];
      value.erase(std::remove(value.begin(), value.end(), '%'), value.end());
      into.push_back(value);
    }
  }
  return sought;
}

constexpr int kRows = 3;

std::string rowValues(const Table& table, int row, const Sought& sought) {
  std::string values;
  for (const Column& column : table.columns) {
    if (!values.empty()) values += ", ";
    auto it = sought.find(table.name + "." + column.name);
    std::string value = std::to_string(row);
    if (column.name != "id" && it != sought.end() && !it->second.empty()) {
      value = it->second[static_cast<size_t>(row - 1) % it->second.size()];
    } else if (column.text) {
      value = "v" + value;
    }
    if (!column.text) {
      values += value.find_first_not_of("-0123456789") == std::string::npos ? value : "0";
      continue;
    }
    value.resize(std::min(value.size(), column.width));
    std::string quoted = "'";
    for (char ch : value) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    values += quoted + "'";
  }
  return values;
}

// Fills every table with rows that hold what `statement` looks for: the rows of all tables
// share their numbers, so that the joins find each other.
void fillFor(querytest::Connection& c, const std::vector<Table>& tables,
             const std::string& statement) {
  const Sought sought = soughtValues(statement, tables);
  for (const Table& table : tables) {
    c.exec("DELETE FROM " + table.name);
    for (int row = 1; row <= kRows; ++row) {
      c.exec("INSERT INTO " + table.name + " VALUES (" + rowValues(table, row, sought) + ")");
    }
  }
}

void checkCorpus(const char* label) {
  const fs::path dir = corpusDirectory() / "job";
  ASSERT_TRUE(fs::is_directory(dir))
      << "the shared corpus is missing at " << dir
      << ": set ZTSQL_CORPUS_DIR to the corpus folder (shared/corpus beside the clone)";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".sql" && entry.path().filename() != "schema.sql")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 113u) << dir;
  std::vector<std::string> statements;
  for (const fs::path& file : files) statements.push_back(readFile(file));

  // SQLite locks its whole file while it writes: the thousands of rows written here go to a file
  // of their own, so that the suites running beside this one are not held up. The label of a
  // data source the fixture does not know is taken as the data source's connection text.
  const char* dsn = std::getenv("ZTSQL_TEST_SQLITE_DSN");
  const std::string file = (fs::temp_directory_path() / querytest::tableName("zt_corpus")).string();
  const bool sqlite = std::string(label) == "sqlite";
  ASSERT_TRUE(!sqlite || dsn != nullptr) << "ZTSQL_TEST_SQLITE_DSN is not set";
  querytest::Connection c(sqlite ? std::string(dsn) + ";Database=" + file : std::string(label));
  ASSERT_TRUE(c.ok());
  const std::vector<Table> tables = schemaTables(readFile(dir / "schema.sql"));
  ASSERT_GE(tables.size(), 20u);
  for (const Table& table : tables) c.execQuietly("DROP TABLE " + table.name);
  std::istringstream schema(readFile(dir / "schema.sql"));
  std::string part;
  while (std::getline(schema, part, ';')) {
    if (part.find("CREATE") != std::string::npos) c.exec(part);
  }
  int withRows = 0, refusedByDatabase = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string where = std::string(label) + " " + files[i].filename().string();
    fillFor(c, tables, statements[i]);
    const Rows original = sqltexttest::runRows(c.get(), statements[i]);
    // MariaDB refuses a few statements itself (CHARACTER is reserved there); the others run.
    if (std::string(label) == "maria" && sqltexttest::refused(original)) {
      ++refusedByDatabase;
      continue;
    }
    ASSERT_FALSE(sqltexttest::refused(original)) << where << ": " << original[0][1];
    const bool allNull = std::all_of(original.begin() + 1, original.end(), [](const auto& row) {
      return std::all_of(row.begin(), row.end(), [](const auto& v) { return v == "<null>"; });
    });
    withRows += allNull ? 0 : 1;
    sqltexttest::expectSameRows(c, statements[i], original, where);
  }
  for (const Table& table : tables) c.execQuietly("DROP TABLE " + table.name);
  c.logoff();
  if (sqlite) fs::remove(file);
  // The rows are there to make the comparison mean something: a good part of the statements
  // must find some.
  EXPECT_LE(refusedByDatabase, 5);
  EXPECT_GE(withRows, 40) << label << ": statements with rows other than NULL: " << withRows;
  std::printf("%s: %d of %zu statements return rows other than NULL\n", label, withRows,
              files.size());
}

TEST(SharedCorpus, SqliteTextsReturnTheStatementsRows) { checkCorpus("sqlite"); }
TEST(SharedCorpus, PostgresTextsReturnTheStatementsRows) { checkCorpus("pg"); }
TEST(SharedCorpus, MariaTextsReturnTheStatementsRows) { checkCorpus("maria"); }

}  // namespace
