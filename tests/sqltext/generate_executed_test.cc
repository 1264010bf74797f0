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
#include "statement_rows.h"
#include "util/memory.h"

namespace {

using querytest::Connection;
using sqltexttest::Rows;

struct Schema {
  // Has to stay the first member: the initializers of `upper` and the table names run in
  // declaration order and read it. As the destructor drops the tables through this reference,
  // declare a Schema after its Connection.
  Connection& c;
  // The FROM text of a mixed-case database is folded to upper case, which MariaDB on Linux
  // takes literally; upper-case names keep the original and the generated text alike.
  bool upper = c.get()->identifierCase == 4;
  std::string emp = querytest::tableName(upper ? "ZT_G_EMP" : "zt_g_emp");
  std::string dept = querytest::tableName(upper ? "ZT_G_DEPT" : "zt_g_dept");
  std::string loc = querytest::tableName(upper ? "ZT_G_LOC" : "zt_g_loc");

  // Drops leftovers of an earlier run first, then creates and fills the tables. The rows fit the
  // cases: employee cy has dept 9, which no department has, so outer joins produce a row with
  // NULLs and inner joins lose one.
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
    // The constructor calls drop() before the tables exist, so a failing DROP is expected here.
    for (const std::string& t : {emp, dept, loc}) c.execQuietly("DROP TABLE " + t);
  }
  // Replaces the placeholders in braces. ODBC escapes such as {oj ...} and {fn ...} use braces too
  // and pass through, since just the five exact keys are looked up.
  std::string expand(std::string text) const {
    const cmg_capabilities* k = c.get();
    const std::string quote(1, k->quoteChar);
    // Told apart by quote character and identifier case: the backtick means MariaDB, case 3
    // SQLite, the rest PostgreSQL. MariaDB gets an empty name, which would leave a stray dot in
    // "{schema}.{emp}", so the case using it is limited to the other two.
    const std::string schema = k->quoteChar == '`'      ? ""
                               : k->identifierCase == 3 ? "main"
                                                        : "public";
    const std::pair<const char*, std::string> names[] = {
        {"{emp}", emp}, {"{dept}", dept}, {"{loc}", loc}, {"{q}", quote}, {"{schema}", schema}};
    for (const auto& [key, value] : names) {
      // Searches from the start again after each replacement. This ends because no value contains
      // its own key.
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
        text.replace(at, std::strlen(key), value);
      }
    }
    return text;
  }
};

// Entry 0 of the result is not a data row: data starts at entry 1, and for a refused statement
// entry 0 holds the error text at index 1.
Rows run(cmg_capabilities* c, const std::string& sql) { return sqltexttest::runRows(c, sql); }

// One bit per database, so a case can name several, as in kPg | kMaria; kAll is 1 + 2 + 4.
enum : unsigned { kSqlite = 1, kPg = 2, kMaria = 4, kAll = 7 };

// Larger than any column index in the cases. The op, value and filtered text of such a case are
// not used.
constexpr uint16_t kNoCondition = 0xFFFF;

struct GenCase {
  const char* sql;
  unsigned databases;
  // Counts from 0 over the columns the executed query returns, after a star is expanded: in
  // "SELECT e.*, d.name" field 1 is e.name.
  uint16_t field;  // the column that gets the condition; kNoCondition for none
  uint16_t op;
  const char* value;  // character text, or digits for an integer column
  // The same query with the condition put in by hand where it belongs. It is the yardstick for the
  // generated text and must be accepted by each database of the case.
  const char* filtered;
  const char* written = nullptr;  // a text the generated statement must hold
};

// First case: field 3 of {emp} is salary, and salary > 1000 keeps ann (2000) and cy (1500). The
// filtered texts show where a condition has to take effect: before GROUP BY and LIMIT, beside an
// OR that is put in parentheses, in the first SELECT of a UNION, and in the WHERE of an outer join
// rather than its ON. ORDER BY may be missing from a filtered text where it does not decide which
// rows come back.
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
     "SELECT UPPER(name) AS up, salary * 2 AS twice FROM {emp} WHERE salary > 100 AND UPPER(name) "
     "= 'BOB'"},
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
    // An outer join keeps its ON apart from the WHERE that filters its rows.
    {"SELECT e.name FROM {emp} e LEFT JOIN {dept} d ON e.dept = d.id WHERE d.name IS NULL", kAll, 0,
     kCondNotEqual, "zz",
     "SELECT e.name FROM {emp} e LEFT JOIN {dept} d ON e.dept = d.id WHERE d.name IS NULL AND "
     "e.name <> 'zz'"},
    {"SELECT e.name, d.name FROM {oj {emp} e LEFT OUTER JOIN {dept} d ON e.dept = d.id}", kAll, 0,
     kCondNotEqual, "ann",
     "SELECT e.name, d.name FROM {emp} e LEFT OUTER JOIN {dept} d ON e.dept = d.id WHERE e.name "
     "<> 'ann'"},
    {"SELECT e.name, l.city FROM {emp} e LEFT JOIN {dept} d ON e.dept = d.id LEFT JOIN {loc} l ON "
     "l.dept = d.id",
     kAll, 0, kCondNotEqual, "bob",
     "SELECT e.name, l.city FROM {emp} e LEFT JOIN {dept} d ON e.dept = d.id LEFT JOIN {loc} l ON "
     "l.dept = d.id WHERE e.name <> 'bob'"},
    // MariaDB reads a backslash in a literal as an escape: the quote after it ends nothing.
    {"SELECT name FROM {emp} WHERE name <> 'a\\'b ORDER BY x' OR name = '?x'", kMaria, 0,
     kCondNotEqual, "ann",
     "SELECT name FROM {emp} WHERE (name <> 'a\\'b ORDER BY x' OR name = '?x') AND name <> 'ann'"},
    {"SELECT id, dept = 1 FROM {emp}", kAll, 0, kCondGreater, "1",
     "SELECT id, dept = 1 FROM {emp} WHERE id > 1"},
    {"SELECT MIN(name), COUNT(*) FROM {emp} HAVING COUNT(*) > 1", kAll, kNoCondition, 0, "", ""},
    {"SELECT dept dd, COUNT(*) FROM {emp} GROUP BY dd", kAll, kNoCondition, 0, "", ""},
    {"SELECT name n FROM {emp} UNION SELECT name FROM {dept} ORDER BY n", kAll, 0, kCondNotEqual,
     "ann",
     "SELECT name n FROM {emp} WHERE name <> 'ann' UNION SELECT name FROM {dept} ORDER BY n"},
    {"SELECT name FROM {emp} WHERE salary > 100;", kAll, 0, kCondNotEqual, "bob",
     "SELECT name FROM {emp} WHERE salary > 100 AND name <> 'bob'"},
    {"SELECT e.name FROM {emp} e, {dept} d WHERE CASE WHEN e.salary > 100 AND d.opened < 5 THEN 1 "
     "ELSE 0 END = 1 AND e.dept = d.id",
     kAll, 0, kCondNotEqual, "ann",
     "SELECT e.name FROM {emp} e, {dept} d WHERE CASE WHEN e.salary > 100 AND d.opened < 5 THEN 1 "
     "ELSE 0 END = 1 AND e.dept = d.id AND e.name <> 'ann'"},
    {"SELECT name n, salary*12 AS yearly FROM {emp}", kAll, 0, kCondNotEqual, "bob",
     "SELECT name n, salary*12 AS yearly FROM {emp} WHERE name <> 'bob'"},
    {"SELECT {fn UCASE(name)} up FROM {emp}", kPg | kMaria, 0, kCondEqual, "BOB",
     "SELECT {fn UCASE(name)} up FROM {emp} WHERE {fn UCASE(name)} = 'BOB'"},
    {"SELECT name AS character FROM {emp}", kPg, 0, kCondEqual, "bob",
     "SELECT name AS character FROM {emp} WHERE name = 'bob'"},
    {"SELECT name FROM {emp} WHERE id = 1 FOR UPDATE", kPg | kMaria, 0, kCondNotEqual, "zz",
     "SELECT name FROM {emp} WHERE id = 1 AND name <> 'zz'", " FOR UPDATE"},
    {"SELECT DATE '2020-01-01' AS d0, name FROM {emp}", kPg | kMaria, 1, kCondEqual, "ann",
     "SELECT DATE '2020-01-01' AS d0, name FROM {emp} WHERE name = 'ann'"},
    {"SELECT X'41' x, name FROM {emp}", kAll, 1, kCondEqual, "ann",
     "SELECT X'41' x, name FROM {emp} WHERE name = 'ann'"},
    // Joins, WITH, DISTINCT ON and row limits of today's SQL.
    {"SELECT e.name, d.name FROM {emp} e INNER JOIN {dept} d ON e.dept = d.id", kAll, 1, kCondEqual,
     "it",
     "SELECT e.name, d.name FROM {emp} e INNER JOIN {dept} d ON e.dept = d.id WHERE d.name = 'it'"},
    {"SELECT e.name, d.name FROM {emp} e RIGHT JOIN {dept} d ON e.dept = d.id", kAll, 1,
     kCondNotEqual, "zz",
     "SELECT e.name, d.name FROM {emp} e RIGHT JOIN {dept} d ON e.dept = d.id WHERE d.name <> "
     "'zz'"},
    {"SELECT e.name, l.city FROM {emp} e JOIN {loc} l USING (dept)", kAll, 1, kCondEqual, "rome",
     "SELECT e.name, l.city FROM {emp} e JOIN {loc} l USING (dept) WHERE l.city = 'rome'"},
    {"SELECT e.name, d.name FROM {emp} e CROSS JOIN {dept} d", kAll, 0, kCondEqual, "ann",
     "SELECT e.name, d.name FROM {emp} e CROSS JOIN {dept} d WHERE e.name = 'ann'"},
    {"WITH r AS (SELECT name, dept FROM {emp} WHERE salary > 100) SELECT name FROM r", kAll, 0,
     kCondNotEqual, "ann",
     "WITH r AS (SELECT name, dept FROM {emp} WHERE salary > 100) SELECT name FROM r WHERE name <> "
     "'ann'"},
    {"SELECT DISTINCT ON (dept) dept, name FROM {emp} ORDER BY dept, name", kPg, 1, kCondNotEqual,
     "ann",
     "SELECT DISTINCT ON (dept) dept, name FROM {emp} WHERE name <> 'ann' ORDER BY dept, name"},
    {"SELECT name FROM {emp} WHERE id < 3 LOCK IN SHARE MODE", kMaria, 0, kCondNotEqual, "ann",
     "SELECT name FROM {emp} WHERE id < 3 AND name <> 'ann'", " LOCK IN SHARE MODE"},
    {"SELECT name FROM {emp} WHERE id < 3 FOR SHARE", kPg, 0, kCondNotEqual, "ann",
     "SELECT name FROM {emp} WHERE id < 3 AND name <> 'ann'", " FOR SHARE"},
    {"SELECT name FROM {emp} ORDER BY name LIMIT 2", kAll, 0, kCondNotEqual, "ann",
     "SELECT name FROM {emp} WHERE name <> 'ann' ORDER BY name LIMIT 2"},
    {"SELECT name FROM {emp} ORDER BY name FETCH FIRST 2 ROWS ONLY", kPg, 0, kCondNotEqual, "ann",
     "SELECT name FROM {emp} WHERE name <> 'ann' ORDER BY name FETCH FIRST 2 ROWS ONLY"},
};

// Attaches one condition (several for an IN list of comma-separated values) to a column.
struct Conditions {
  // `texts` and `numbers` own the values that the condition blocks point at, so the object has to
  // live until the SQL has been generated. Use a new object for each field, because `blocks` keeps
  // what an earlier attach added.
  std::vector<std::string> texts;
  std::vector<int32_t> numbers;
  std::vector<char*> blocks;

  void attach(sql_qry_fld* f, uint16_t op, const std::string& values) {
    size_t start = 0;
    // The blocks keep pointers to elements of these vectors, and growing would move the elements.
    // Reserving first holds them in place for up to eight values; a longer list needs a larger
    // reserve.
    texts.reserve(8);
    numbers.reserve(8);
    // With "1,2" and kCondIn, start 0 gives "1", start 2 gives "2", and start 4 exceeds the length
    // 3 and ends the loop. The <= lets an empty value still produce one condition.
    while (start <= values.size()) {
      // Just an IN list is split; for other operators a comma belongs to the value.
      size_t comma = op == kCondIn ? values.find(',', start) : std::string::npos;
      if (comma == std::string::npos) comma = values.size();
      std::string value = values.substr(start, comma - start);
      auto* cond = static_cast<ColumnCondition*>(ramAllocZ(sizeof(ColumnCondition)));
      cond->op = op;
      cond->caseFlag = 1;
      // An integer column takes a binary 32-bit value of length 4, and std::stoi throws if the
      // text is no number. Other columns take the characters, with a length that leaves out the
      // terminator.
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
    // The field gets an array of pointers, one per block, with the count set to match. The array
    // and the blocks come from ramAllocZ and are not freed by this struct.
    f->conditions = static_cast<char**>(ramAllocZ(blocks.size() * sizeof(char*)));
    std::copy(blocks.begin(), blocks.end(), f->conditions);
    f->conditionCount = static_cast<uint16_t>(blocks.size());
  }
};

// Returns the SQL text generateSql writes for the query; a nonzero `withConditions` asks for the
// attached column conditions as well. A failure comes back as text starting with "<failed>", so
// the comparison in the caller fails and shows the reason.
std::string generated(sql_qry* q, unsigned withConditions) {
  unsigned char* sql = nullptr;
  if (q->generateSql(withConditions, &sql) != 0) return "<failed> " + querytest::errorSummary();
  // Copied before the buffer is released: generateSql allocates it and the caller has to free it
  // with ramFree.
  std::string text = reinterpret_cast<char*>(sql);
  ramFree(sql);
  return text;
}

// Runs each case that fits the database in three rounds: the text generated after execution, the
// text after realJWhere, and the text with a condition attached. Each must return the rows of its
// reference. A failed ASSERT leaves this function, so the remaining cases of that database are not
// run.
void checkDatabase(const char* label, unsigned database) {
  Connection c(label);
  ASSERT_TRUE(c.ok());
  // Declared after the connection so that the tables are dropped while it is still open.
  Schema schema(c);
  for (const GenCase& gc : kCases) {
    if ((gc.databases & database) == 0) continue;
    const std::string sql = schema.expand(gc.sql);
    const Rows original = run(c.get(), sql);
    ASSERT_FALSE(sqltexttest::refused(original)) << label << ": " << sql << ": " << original[0][1];
    // Entry 0 is no data row, so more than one entry means at least one row. Without this, two
    // empty results would pass as equal.
    ASSERT_GT(original.size(), 1u) << label << ": the statement finds no rows: " << sql;
    sql_qry* q = querytest::open(c, sql);
    ASSERT_NE(q, nullptr);
    // The generator works from the model of the executed query here, and `fields` below is read
    // from it too.
    ASSERT_EQ(sqlXExecute(q, nullptr), 0) << sql << "\n" << querytest::errorSummary();
    std::string plain = generated(q, 0);
    EXPECT_EQ(run(c.get(), plain), original) << label << ": " << sql << "\ngenerated: " << plain;
    const unsigned char* joins = nullptr;
    // The returned text is not looked at. What counts is that the statement generated after this
    // call still gives the same rows, though the join conditions have been asked for separately.
    ASSERT_EQ(q->realJWhere(&joins), 0) << querytest::errorSummary();
    std::string split = generated(q, 0);
    EXPECT_EQ(run(c.get(), split), original) << label << ": " << sql << "\nafter split: " << split;
    // A clause such as FOR UPDATE does not change the rows, so its presence can be checked in the
    // text alone.
    if (gc.written != nullptr) {
      EXPECT_NE(split.find(gc.written), std::string::npos) << split;
    }
    if (gc.field == kNoCondition) {
      EXPECT_EQ(sqlClose(q), 0);
      continue;
    }
    // Guards the index into `fields`; a wrong field number in a case stops here instead of reading
    // past the array.
    ASSERT_LT(gc.field, q->fieldCount);
    // Lives to the end of the loop body, so its values outlast both the generated text and
    // sqlClose.
    Conditions conditions;
    conditions.attach(q->fields[gc.field], gc.op, gc.value);
    std::string filtered = generated(q, 1);
    // Checked for refusal first: a mistake in the handwritten text would otherwise look like a
    // fault of the generator.
    const Rows expected = run(c.get(), schema.expand(gc.filtered));
    ASSERT_FALSE(sqltexttest::refused(expected)) << gc.filtered << ": " << expected[0][1];
    EXPECT_EQ(run(c.get(), filtered), expected)
        << label << ": " << sql << "\nwith condition: " << filtered;
    EXPECT_EQ(sqlClose(q), 0);
  }
}

// The label chooses the connection, the bit chooses the cases; the two have to name the same
// database.
TEST(GenerateExecuted, SqliteReturnsTheOriginalRows) { checkDatabase("sqlite", kSqlite); }
TEST(GenerateExecuted, PostgresReturnsTheOriginalRows) { checkDatabase("pg", kPg); }
TEST(GenerateExecuted, MariaReturnsTheOriginalRows) { checkDatabase("maria", kMaria); }

// Before the first execution every clause is written, whichever call parsed the statement.
TEST(GenerateExecuted, BeforeExecutionEveryClauseIsWritten) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  Schema schema(c);
  const std::string sql = schema.expand(
      "SELECT dept, COUNT(*) c FROM {emp} WHERE id > 0 GROUP BY dept HAVING COUNT(*) > 0 UNION "
      "SELECT 0, 0 ORDER BY 1");
  // The generated text is normalized, not copied: the blank after the comma in the first select
  // list goes and AS is put before the alias, while the part after UNION keeps its own spacing.
  const std::string expected = schema.expand(
      "SELECT dept,COUNT(*) AS c FROM {emp} WHERE id > 0 GROUP BY dept HAVING COUNT(*) > 0 UNION "
      "SELECT 0, 0 ORDER BY 1");
  struct Way {
    const char* name;
    KyStatus (*call)(sql_qry*);
  };
  // A null `call` stands for parsing during open with QRY_OPEN_PARSE. The other entries open
  // without it and let the named function do the parsing.
  const Way ways[] = {{"open with the parse option", nullptr},
                      {"sqlOpenParse", sqlOpenParse},
                      {"sqlXPrepare", sqlXPrepare},
                      {"sqlSetupColumnInfo", sqlSetupColumnInfo}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    sql_qry* q = querytest::open(c, sql, way.call == nullptr ? QRY_OPEN_PARSE : 0);
    ASSERT_NE(q, nullptr);
    if (way.call != nullptr) {
      ASSERT_EQ(way.call(q), 0) << querytest::errorSummary();
    }
    EXPECT_EQ(generated(q, 0), expected);
    // Besides the exact text, the database has to accept it and return the same rows as the
    // original.
    EXPECT_EQ(run(c.get(), generated(q, 0)), run(c.get(), sql));
    EXPECT_EQ(sqlClose(q), 0);
  }
}

// Generating before the first execution leaves the parse as it was: the model that execution
// builds afterwards is the statement's.
TEST(GenerateExecuted, GeneratingLeavesTheQueryAsItWas) {
  Connection c("pg");
  ASSERT_TRUE(c.ok());
  Schema schema(c);
  const std::string sql = schema.expand("SELECT name n, salary*12 AS yearly FROM {emp} FOR UPDATE");
  sql_qry* q = querytest::open(c, sql, QRY_OPEN_PARSE);
  ASSERT_NE(q, nullptr);
  // Remembers where each select item starts, to show below that generating did not shift the
  // parse.
  std::vector<uint16_t> offsets;
  for (uint16_t i = 0; i < q->parse->selectCount; ++i) offsets.push_back(q->parse->items[i].offset);
  const std::string before = generated(q, 0);
  EXPECT_EQ(before, schema.expand("SELECT name AS n,salary*12 AS yearly FROM {emp} FOR UPDATE"));
  for (uint16_t i = 0; i < q->parse->selectCount; ++i)
    EXPECT_EQ(q->parse->items[i].offset, offsets[i]);
  // A second call has to give the same text; a first call that altered the parse would show up
  // here.
  EXPECT_EQ(generated(q, 0), before);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << querytest::errorSummary();
  ASSERT_EQ(q->fieldCount, 2);
  // The model is built by the execution above from the same parse. Expression and alias come out
  // apart, so "name n" gives "name" and "n", without the AS that the generator writes.
  EXPECT_STREQ(q->fields[0]->expression, "name");
  EXPECT_STREQ(q->fields[0]->alias, "n");
  EXPECT_STREQ(q->fields[1]->expression, "salary*12");
  EXPECT_STREQ(q->fields[1]->alias, "yearly");
  // The text written from the executed model equals the one written before execution.
  EXPECT_EQ(generated(q, 0), before);
  EXPECT_EQ(sqlClose(q), 0);
}

// A statement the parser cannot read but the database takes runs as written; what needs the
// query model then says why it is not there.
TEST(GenerateExecuted, UnreadStatementRunsAsWritten) {
  // A named window and an empty index hint: each database accepts its statement, but the parser
  // stops at the text it cannot read.
  const std::pair<const char*, const char*> cases[] = {
      {"sqlite", "SELECT name, ROW_NUMBER() OVER w AS rn FROM {emp} WINDOW w AS (ORDER BY id)"},
      {"pg", "SELECT name, ROW_NUMBER() OVER w AS rn FROM {emp} WINDOW w AS (ORDER BY id)"},
      {"maria", "SELECT name FROM {emp} USE INDEX () WHERE id < 3"}};
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    Connection c(label);
    ASSERT_TRUE(c.ok());
    Schema schema(c);
    const std::string sql = schema.expand(text);
    const Rows original = run(c.get(), sql);
    ASSERT_FALSE(sqltexttest::refused(original)) << sql << ": " << original[0][1];
    sql_qry* refused = nullptr;
    // With the parse option the open itself fails, because the caller asked for the parse.
    EXPECT_EQ(sqlOpen(c.get(), nullptr, sql.c_str(), QRY_OPEN_PARSE, 0, 0, &refused), 1);
    EXPECT_TRUE(querytest::hasError(ZT_MSG_TEXT_AFTER_QUERY)) << querytest::errorSummary();
    // Cleared so that the check for an empty error list after execution sees just what the second
    // open and the execution raise.
    kyErrorClearAll();
    // Opened without the parse option, the same statement is accepted and the unread text is no
    // error.
    sql_qry* q = querytest::open(c, sql);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(sqlXExecute(q, nullptr), 0) << querytest::errorSummary();
    EXPECT_TRUE(querytest::errorNumbers().empty()) << querytest::errorSummary();
    // The database gets the statement unchanged, not a converted form.
    EXPECT_STREQ(q->execText, sql.c_str());
    Rows rows = querytest::readRows(q);
    std::sort(rows.begin(), rows.end());
    // readRows gives just data rows in the order they arrive, so they are sorted and compared with
    // the original from entry 1 on.
    EXPECT_EQ(rows, Rows(original.begin() + 1, original.end()));
    unsigned char* text = nullptr;
    // Generating needs the model and so reports failure, leaving the output pointer null. Two
    // messages are expected: the parser's reason and the general one.
    EXPECT_EQ(q->generateSql(0, &text), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(querytest::hasError(ZT_MSG_TEXT_AFTER_QUERY) &&
                querytest::hasError(ZT_MSG_DRIVER_ERROR))
        << querytest::errorSummary();
    kyErrorClearAll();
    // realJWhere and sqlNames depend on the model as well and have to fail in the same way,
    // sqlNames without handing out a result.
    const unsigned char* joins = nullptr;
    EXPECT_EQ(q->realJWhere(&joins), 1);
    sql_names* names = nullptr;
    EXPECT_EQ(sqlNames(q, &names), 1);
    EXPECT_EQ(names, nullptr);
    EXPECT_TRUE(querytest::hasError(ZT_MSG_DRIVER_ERROR)) << querytest::errorSummary();
    // Leaves no messages behind for the next database in the loop.
    kyErrorClearAll();
    EXPECT_EQ(sqlClose(q), 0);
  }
}

TEST(GenerateExecuted, NotASelectComesBackByteForByte) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  // The run of blanks, the doubled quote and the trailing comment would each show a rewrite. The
  // table need not exist, as the statement is opened and parsed but not executed.
  const std::string sql = "UPDATE   nowhere SET a = 'x''y' -- note";
  sql_qry* q = nullptr;
  ASSERT_EQ(sqlOpen(c.get(), nullptr, sql.c_str(), QRY_OPEN_PARSE, 0, 0, &q), 0)
      << querytest::errorSummary();
  // Asks for conditions on purpose: even then a statement that is no SELECT has to come back
  // unchanged.
  EXPECT_EQ(generated(q, 1), sql);
  EXPECT_EQ(sqlClose(q), 0);
}

}  // namespace
