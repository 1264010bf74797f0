// Statements written back from the model of executed queries run on each real database and
// return the rows of the original; with a column condition they return the rows of the
// original filtered by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../query/query_fixture.h"
#include "model/model.h"
#include "parser/parser.h"
#include "util/memory.h"

namespace {

using querytest::Connection;
using Rows = std::vector<std::vector<std::string>>;

struct Schema {
  Connection& c;
  // The FROM text of a mixed-case database is folded to upper case, which MariaDB on Linux
  // takes literally; upper-case names keep the original and the generated text alike.
  bool upper = c.get()->identifierCase == 4;
  std::string emp = querytest::tableName(upper ? "ZT_G_EMP" : "zt_g_emp");
  std::string dept = querytest::tableName(upper ? "ZT_G_DEPT" : "zt_g_dept");
  std::string loc = querytest::tableName(upper ? "ZT_G_LOC" : "zt_g_loc");

  explicit Schema(Connection& connection) : c(connection) {
    drop();
    c.exec("CREATE TABLE " + emp +
           " (id INTEGER, name VARCHAR(20), dept INTEGER, salary INTEGER, hired INTEGER)");
    c.exec("CREATE TABLE " + dept +
           " (id INTEGER, name VARCHAR(20), opened INTEGER, closed INTEGER)");
    c.exec("CREATE TABLE " + loc + " (id INTEGER, dept INTEGER, city VARCHAR(20))");
    const char* rows[] = {"INSERT INTO {emp} VALUES (1, 'ann', 1, 2000, 5)",
                          "INSERT INTO {emp} VALUES (2, 'bob', 2, 500, 15)",
                          "INSERT INTO {emp} VALUES (3, 'cy', 9, 1500, 7)",
                          "INSERT INTO {emp} VALUES (4, 'dee', 1, 900, 12)",
                          "INSERT INTO {dept} VALUES (1, 'sales', 1, 10)",
                          "INSERT INTO {dept} VALUES (2, 'it', 10, 20)",
                          "INSERT INTO {loc} VALUES (1, 1, 'oslo')",
                          "INSERT INTO {loc} VALUES (2, 2, 'rome')"};
    for (const char* row : rows) c.exec(expand(row));
  }
  ~Schema() { drop(); }
  void drop() {
    for (const std::string& t : {emp, dept, loc}) c.execQuietly("DROP TABLE " + t);
  }
  std::string expand(std::string text) const {
    const cmg_capabilities* k = c.get();
    const std::string quote(1, k->quoteChar);
    const std::string schema = k->quoteChar == '`'      ? ""
                               : k->identifierCase == 3 ? "main"
                                                        : "public";
    const std::pair<const char*, std::string> names[] = {
        {"{emp}", emp}, {"{dept}", dept}, {"{loc}", loc}, {"{q}", quote}, {"{schema}", schema}};
    for (const auto& [key, value] : names) {
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
        text.replace(at, std::strlen(key), value);
      }
    }
    return text;
  }
};

Rows run(cmg_capabilities* c, const std::string& sql) {
  Rows rows;
  SQLHSTMT h = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocStmt(c->hdbc, &h))) return {{"<no statement>"}};
  std::string text = sql;
  if (!SQL_SUCCEEDED(SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS))) {
    SQLFreeStmt(h, SQL_DROP);
    return {{"<failed>"}};
  }
  SQLSMALLINT columns = 0;
  SQLNumResultCols(h, &columns);
  while (SQL_SUCCEEDED(SQLFetch(h))) {
    std::vector<std::string> row;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
      char buffer[128] = {};
      SQLLEN length = 0;
      SQLGetData(h, i, SQL_C_CHAR, buffer, sizeof buffer, &length);
      row.push_back(length == SQL_NULL_DATA ? "<null>" : buffer);
    }
    rows.push_back(row);
  }
  SQLFreeStmt(h, SQL_DROP);
  std::sort(rows.begin(), rows.end());
  return rows;
}

enum : unsigned { kSqlite = 1, kPg = 2, kMaria = 4, kAll = 7 };

struct GenCase {
  const char* sql;
  unsigned databases;
  uint16_t field;  // the column that gets the condition
  uint16_t op;
  const char* value;  // character text, or digits for an integer column
  const char* filtered;
};

const GenCase kCases[] = {
    {"SELECT * FROM {emp}", kAll, 3, kCondGreater, "1000",
     "SELECT * FROM {emp} WHERE salary > 1000"},
    {"SELECT e.name, d.name FROM {emp} e, {dept} d WHERE e.dept = d.id AND e.salary > 100", kAll, 0,
     kCondLike, "a%",
     "SELECT e.name, d.name FROM {emp} e, {dept} d WHERE e.dept = d.id AND e.salary > 100 AND "
     "e.name LIKE 'a%'"},
    {"SELECT e.*, d.name FROM {emp} e, {dept} d WHERE e.dept = d.id", kAll, 1, kCondEqual, "bob",
     "SELECT e.*, d.name FROM {emp} e, {dept} d WHERE e.dept = d.id AND e.name = 'bob'"},
    {"SELECT * FROM {emp}, {dept} WHERE {emp}.dept = {dept}.id", kAll, 2, kCondEqual, "1",
     "SELECT * FROM {emp}, {dept} WHERE {emp}.dept = {dept}.id AND {emp}.dept = 1"},
    {"SELECT DISTINCT dept FROM {emp}", kAll, 0, kCondIn, "1,2",
     "SELECT DISTINCT dept FROM {emp} WHERE dept IN (1,2)"},
    {"SELECT dept, COUNT(*) FROM {emp} GROUP BY dept HAVING COUNT(*) > 0 ORDER BY dept", kAll, 0,
     kCondNotEqual, "9",
     "SELECT dept, COUNT(*) FROM {emp} WHERE dept <> 9 GROUP BY dept HAVING COUNT(*) > 0"},
    {"SELECT e.name, d.name, l.city FROM {emp} e, {dept} d, {loc} l WHERE e.dept = d.id AND "
     "l.dept = d.id ORDER BY e.name",
     kAll, 2, kCondEqual, "oslo",
     "SELECT e.name, d.name, l.city FROM {emp} e, {dept} d, {loc} l WHERE e.dept = d.id AND "
     "l.dept = d.id AND l.city = 'oslo'"},
    {"SELECT e.name, d.name FROM {emp} e LEFT OUTER JOIN {dept} d ON e.dept = d.id", kAll, 0,
     kCondNotEqual, "ann",
     "SELECT e.name, d.name FROM {emp} e LEFT OUTER JOIN {dept} d ON e.dept = d.id WHERE e.name "
     "<> 'ann'"},
    {"SELECT UPPER(name) AS up, salary * 2 AS twice FROM {emp} WHERE salary > 100", kAll, 0,
     kCondEqual, "BOB",
     "SELECT UPPER(name), salary * 2 FROM {emp} WHERE salary > 100 AND UPPER(name) = 'BOB'"},
    {"SELECT a.name, f.city FROM {emp} a, {dept} b, {loc} c, {emp} d2, {dept} e2, {loc} f WHERE "
     "a.dept = b.id AND c.dept = b.id AND d2.id = a.id AND e2.id = b.id AND f.id = c.id",
     kAll, 0, kCondEqual, "ann",
     "SELECT a.name, f.city FROM {emp} a, {dept} b, {loc} c, {emp} d2, {dept} e2, {loc} f WHERE "
     "a.dept = b.id AND c.dept = b.id AND d2.id = a.id AND e2.id = b.id AND f.id = c.id AND "
     "a.name = 'ann'"},
    {"SELECT {q}e{q}.{q}name{q}, salary FROM {emp} {q}e{q} WHERE salary < 1000", kAll, 0,
     kCondEqual, "bob", "SELECT name, salary FROM {emp} WHERE salary < 1000 AND name = 'bob'"},
    {"SELECT t.name FROM {schema}.{emp} t WHERE t.id > 1", kSqlite | kPg, 0, kCondNotEqual, "cy",
     "SELECT name FROM {emp} WHERE id > 1 AND name <> 'cy'"},
};

// Attaches one condition (several for an IN list of comma-separated values) to a column.
struct Conditions {
  std::vector<std::string> texts;
  std::vector<int32_t> numbers;
  std::vector<char*> blocks;

  void attach(sql_qry_fld* f, uint16_t op, const std::string& values) {
    size_t start = 0;
    texts.reserve(8);
    numbers.reserve(8);
    while (start <= values.size()) {
      size_t comma = op == kCondIn ? values.find(',', start) : std::string::npos;
      if (comma == std::string::npos) comma = values.size();
      std::string value = values.substr(start, comma - start);
      auto* cond = static_cast<ColumnCondition*>(ramAllocZ(sizeof(ColumnCondition)));
      cond->op = op;
      cond->caseFlag = 1;
      if (f->libType == ZT_TYPE_LONG) {
        numbers.push_back(std::stoi(value));
        cond->value = &numbers.back();
        cond->valueLength = 4;
      } else {
        texts.push_back(value);
        cond->value = texts.back().data();
        cond->valueLength = static_cast<int32_t>(value.size());
      }
      blocks.push_back(reinterpret_cast<char*>(cond));
      start = comma + 1;
    }
    f->conditions = static_cast<char**>(ramAllocZ(blocks.size() * sizeof(char*)));
    std::copy(blocks.begin(), blocks.end(), f->conditions);
    f->conditionCount = static_cast<uint16_t>(blocks.size());
  }
};

std::string generated(sql_qry* q, unsigned withConditions) {
  unsigned char* sql = nullptr;
  if (q->generateSql(withConditions, &sql) != 0) return "<failed> " + querytest::errorSummary();
  std::string text = reinterpret_cast<char*>(sql);
  ramFree(sql);
  return text;
}

void checkDatabase(const char* label, unsigned database) {
  Connection c(label);
  ASSERT_TRUE(c.ok());
  Schema schema(c);
  for (const GenCase& gc : kCases) {
    if ((gc.databases & database) == 0) continue;
    const std::string sql = schema.expand(gc.sql);
    const Rows original = run(c.get(), sql);
    ASSERT_FALSE(original.empty()) << label << ": " << sql;
    ASSERT_NE(original[0][0], "<failed>") << label << ": " << sql;
    sql_qry* q = querytest::open(c, sql);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(sqlXExecute(q, nullptr), 0) << sql << "\n" << querytest::errorSummary();
    std::string plain = generated(q, 0);
    EXPECT_EQ(run(c.get(), plain), original) << label << ": " << sql << "\ngenerated: " << plain;
    const unsigned char* joins = nullptr;
    ASSERT_EQ(q->realJWhere(&joins), 0) << querytest::errorSummary();
    std::string split = generated(q, 0);
    EXPECT_EQ(run(c.get(), split), original) << label << ": " << sql << "\nafter split: " << split;
    ASSERT_LT(gc.field, q->fieldCount);
    Conditions conditions;
    conditions.attach(q->fields[gc.field], gc.op, gc.value);
    std::string filtered = generated(q, 1);
    const Rows expected = run(c.get(), schema.expand(gc.filtered));
    ASSERT_NE(expected.empty() ? "" : expected[0][0], "<failed>") << gc.filtered;
    EXPECT_EQ(run(c.get(), filtered), expected)
        << label << ": " << sql << "\nwith condition: " << filtered;
    EXPECT_EQ(sqlClose(q), 0);
  }
}

TEST(GenerateExecuted, SqliteReturnsTheOriginalRows) { checkDatabase("sqlite", kSqlite); }
TEST(GenerateExecuted, PostgresReturnsTheOriginalRows) { checkDatabase("pg", kPg); }
TEST(GenerateExecuted, MariaReturnsTheOriginalRows) { checkDatabase("maria", kMaria); }

TEST(GenerateExecuted, NotASelectComesBackByteForByte) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  const std::string sql = "UPDATE   nowhere SET a = 'x''y' -- note";
  sql_qry* q = nullptr;
  ASSERT_EQ(sqlOpen(c.get(), nullptr, sql.c_str(), QRY_OPEN_PARSE, 0, 0, &q), 0)
      << querytest::errorSummary();
  EXPECT_EQ(generated(q, 1), sql);
  EXPECT_EQ(sqlClose(q), 0);
}

}  // namespace
