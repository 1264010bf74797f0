// Statements written back from a hand-built query model, without a database.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "dialects.h"
#include "model/model.h"
#include "parser/parser.h"
#include "util/errors.h"
#include "util/memory.h"
#include "ztsql10/zt_query.h"

namespace {

// Builds query records by hand, has them written back as SQL text, and compares that text with an
// exact expected string. A Model describes one query in plain values, Built turns it into the
// linked record the generator reads, and generate runs the generator once and hands back the text.
// The first test walks a table of models and expected statements; the second checks two models
// that must fail with a given message number. Built points into the Model it was made from, so the
// Model has to outlive it.
struct Cond {
  uint16_t field;
  uint16_t op;
  std::string value;  // "<null>" for NULL
  uint16_t caseFlag = 1;
};

struct Model {
  // Runs parallel to sqlTypes: Built reads sqlTypes at each column's index, so a model that adds a
  // column must add a type too. Cond::field is an index into the same list.
  std::vector<std::string> columns{"a", "name", "hired"};
  std::vector<int16_t> sqlTypes{SQL_INTEGER, SQL_VARCHAR, SQL_DATE};
  std::string from = "emp", join, where, groupBy, having, tail, orderBy;
  // A pointer rather than a string, because null and "" mean different things here: null writes no
  // lock clause, while "" writes a bare FOR UPDATE.
  const char* forUpdate = nullptr;
  std::vector<Cond> conditions;
  bool upper = true;
};

// Owns the record and everything it points at for one generation.
struct Built {
  test_dialects::Dialect dialect;
  // Holds raw pointers into the members below and into the Model, so a copied Built would still
  // point at the one it was copied from.
  sql_qry query{};
  std::vector<sql_qry_fld> fields;
  std::vector<sql_qry_fld*> pointers;
  std::vector<std::vector<ColumnCondition>> conditions;
  std::vector<std::vector<char*>> conditionPointers;
  std::vector<std::string> texts;
  std::vector<int32_t> numbers;

  explicit Built(const Model& m) : texts(m.columns) {
    dialect.connection.capabilityFlags = m.upper ? CMG_CAP_HAS_UPPER_FUNCTION : 0;
    query.conn = &dialect.connection;
    fields.resize(m.columns.size());
    conditions.resize(m.columns.size());
    conditionPointers.resize(m.columns.size());
    // Conditions keep the address of their number, so the vector must not reallocate while it
    // grows. One slot per condition is the upper limit; without it, the second number pushed could
    // leave the first condition's pointer dangling.
    numbers.reserve(m.conditions.size());
    for (size_t i = 0; i < m.columns.size(); ++i) {
      fields[i].expression = texts[i].data();
      fields[i].sqlType = m.sqlTypes[i];
      fields[i].libType = m.sqlTypes[i] == SQL_INTEGER ? ZT_TYPE_LONG
                          : m.sqlTypes[i] == SQL_DATE  ? ZT_TYPE_DATETIME
                                                       : ZT_TYPE_VARCHAR;
    }
    for (const Cond& c : m.conditions) {
      ColumnCondition cc{c.op, nullptr, 0, 0, c.caseFlag};
      // NULL is passed as a null value pointer with length -1; the operator then decides between
      // IS NULL and IS NOT NULL.
      if (c.value == "<null>") {
        cc.valueLength = -1;
      } else if (fields[c.field].libType == ZT_TYPE_LONG) {
        // Integer columns take their value as a 4-byte binary number, so the text has to parse:
        // std::stoi throws on anything else.
        numbers.push_back(std::stoi(c.value));
        cc.value = &numbers.back();
        cc.valueLength = 4;
      } else {
        // Character and date values are not copied; the pointer goes straight into the Model's
        // string.
        cc.value = c.value.data();
        cc.valueLength = static_cast<int32_t>(c.value.size());
      }
      // Grouping by column drops the order in which the model lists its conditions across columns;
      // only the order within one column is kept.
      conditions[c.field].push_back(cc);
    }
    // A second pass, because addresses of conditions are stable only once every push_back above is
    // done.
    for (size_t i = 0; i < fields.size(); ++i) {
      for (ColumnCondition& cc : conditions[i]) {
        conditionPointers[i].push_back(reinterpret_cast<char*>(&cc));
      }
      fields[i].conditions = conditionPointers[i].empty() ? nullptr : conditionPointers[i].data();
      fields[i].conditionCount = static_cast<uint16_t>(conditionPointers[i].size());
      pointers.push_back(&fields[i]);
    }
    query.fields = pointers.data();
    query.fieldCount = static_cast<uint16_t>(fields.size());
    // Turns an empty text into null, the form in which the record holds an absent clause.
    auto text = [](const std::string& s) {
      return s.empty() ? nullptr : const_cast<char*>(s.c_str());
    };
    query.fromText = text(m.from);
    query.joinText = text(m.join);
    query.whereText = text(m.where);
    query.groupByText = text(m.groupBy);
    query.havingText = text(m.having);
    query.tailText = text(m.tail);
    query.orderByText = text(m.orderBy);
    // Does not go through the helper above, which would turn "" into null and lose the bare FOR
    // UPDATE.
    query.forUpdateText = const_cast<char*>(m.forUpdate);
  }
};

std::string generate(const Model& m, unsigned withConditions, KyStatus* status = nullptr) {
  Built b(m);
  unsigned char* sql = nullptr;
  KyStatus rc = b.query.generateSql(withConditions, &sql);
  if (status != nullptr) *status = rc;
  // Copied before the buffer is released. A null result becomes "", which is what the failure test
  // compares with.
  std::string out = sql != nullptr ? reinterpret_cast<char*>(sql) : "";
  ramFree(sql);
  return out;
}

struct Case {
  const char* name;
  Model model;
  const char* expected;
};

TEST(GenerateSql, ClausesAndConditionsInTheirOrder) {
  auto model = [](auto edit) {
    Model m;
    edit(m);
    return m;
  };
  const Case cases[] = {
      {"no where, no conditions", Model{}, "SELECT a,name,hired FROM emp"},
      {"where and a LIKE condition", model([](Model& m) {
         // With a condition to add, the WHERE text is put in parentheses, so an OR inside it could
         // not bind more loosely than the appended AND.
         m.where = "a = 1";
         m.conditions = {{1, kCondLike, "S%"}};
       }),
       "SELECT a,name,hired FROM emp WHERE (a = 1)AND name LIKE 'S%'"},
      {"IN conditions after the others", model([](Model& m) {
         // Both IN entries collapse into one list, written after the equality although they come
         // first here.
         m.conditions = {{0, kCondIn, "1"}, {0, kCondIn, "2"}, {0, kCondEqual, "5"}};
       }),
       "SELECT a,name,hired FROM emp WHERE a = 5 AND a IN (1,2)"},
      {"case-insensitive", model([](Model& m) {
         m.conditions = {{1, kCondEqual, "ABC", 0}};
       }),
       "SELECT a,name,hired FROM emp WHERE {fn UCASE(name)} = 'ABC'"},
      {"NULL with <> and =", model([](Model& m) {
         // Listed as name then a, but written as a then name, since the text follows column order.
         m.conditions = {{1, kCondNotEqual, "<null>"}, {0, kCondEqual, "<null>"}};
       }),
       "SELECT a,name,hired FROM emp WHERE a IS NULL AND name IS NOT NULL"},
      {"join and where texts", model([](Model& m) {
         // Both texts are present, so they nest: the join comes first, the WHERE text gets its own
         // parentheses, and the pair is wrapped again before the condition.
         m.from = "emp e, dept d";
         m.join = "e.dept = d.id";
         m.where = "e.a > 1";
         m.conditions = {{0, kCondLess, "9"}};
       }),
       "SELECT a,name,hired FROM emp e, dept d WHERE (e.dept = d.id AND(e.a > 1))AND a < 9"},
      {"a join keeps its condition in the FROM text", model([](Model& m) {
         m.from = "emp e LEFT OUTER JOIN dept d ON e.dept = d.id";
         m.where = "d.name IS NULL";
       }),
       "SELECT a,name,hired FROM emp e LEFT OUTER JOIN dept d ON e.dept = d.id WHERE d.name IS "
       "NULL"},
      {"conditions on a left join filter in WHERE", model([](Model& m) {
         m.from = "emp e LEFT OUTER JOIN dept d ON e.dept = d.id";
         m.conditions = {{0, kCondLess, "9"}};
       }),
       "SELECT a,name,hired FROM emp e LEFT OUTER JOIN dept d ON e.dept = d.id WHERE a < 9"},
      {"an empty FOR UPDATE text is a lock without a column list",
       model([](Model& m) { m.forUpdate = ""; }), "SELECT a,name,hired FROM emp FOR UPDATE"},
      {"row limits follow ORDER BY", model([](Model& m) {
         m.orderBy = "a";
         // The same tail field holds a LIMIT here and a UNION in the next case; its content
         // decides whether it lands after or before ORDER BY.
         m.tail = "LIMIT 2 OFFSET 1";
       }),
       "SELECT a,name,hired FROM emp ORDER BY a LIMIT 2 OFFSET 1"},
      {"a set operation comes before ORDER BY", model([](Model& m) {
         m.orderBy = "1";
         m.tail = "UNION SELECT 1,'x',NULL";
       }),
       "SELECT a,name,hired FROM emp UNION SELECT 1,'x',NULL ORDER BY 1"},
      {"FOR UPDATE OF", model([](Model& m) { m.forUpdate = "name"; }),
       "SELECT a,name,hired FROM emp FOR UPDATE OF name"},
      {"HAVING without GROUP BY is written", model([](Model& m) { m.having = "COUNT(*) > 1"; }),
       "SELECT a,name,hired FROM emp HAVING COUNT(*) > 1"},
      {"group, having, tail, order", model([](Model& m) {
         m.groupBy = "a";
         m.having = "COUNT(*) > 1";
         m.tail = "UNION SELECT 1,2,3";
         m.orderBy = "1";
       }),
       "SELECT a,name,hired FROM emp GROUP BY a HAVING COUNT(*) > 1 UNION SELECT 1,2,3 ORDER BY 1"},
      {"date moved to the next day (leap year)", model([](Model& m) {
         // A time after midnight moves the date on by one day: 1996-02-28 10:00 becomes
         // 1996-02-29, and the same day in 1997 becomes 03-01.
         m.conditions = {{2, kCondGreaterEqual, "1996-02-28 10:00:00.000000"}};
       }),
       "SELECT a,name,hired FROM emp WHERE hired >= {d '1996-02-29'}"},
      {"date moved to the next day", model([](Model& m) {
         m.conditions = {{2, kCondEqual, "1997-02-28 10:00:00.000000"}};
       }),
       "SELECT a,name,hired FROM emp WHERE hired = {d '1997-03-01'}"},
      {"midnight stays", model([](Model& m) {
         m.conditions = {{2, kCondLessEqual, "1999-12-31 00:00:00.000000"}};
       }),
       "SELECT a,name,hired FROM emp WHERE hired <= {d '1999-12-31'}"},
      {"year end", model([](Model& m) {
         // One second past midnight is enough to move the date, here across month and year.
         m.conditions = {{2, kCondLessEqual, "1999-12-31 00:00:01.000000"}};
       }),
       "SELECT a,name,hired FROM emp WHERE hired <= {d '2000-01-01'}"},
      {"a quote in a condition value", model([](Model& m) {
         m.conditions = {{1, kCondEqual, "x' OR '1'='1"}};
       }),
       "SELECT a,name,hired FROM emp WHERE name = 'x'' OR ''1''=''1'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generate(c.model, 1), c.expected) << c.name;
  }
  // Without conditions only the texts are written.
  EXPECT_EQ(generate(cases[1].model, 0), "SELECT a,name,hired FROM emp WHERE a = 1");
}

TEST(GenerateSql, Failures) {
  struct Failure {
    const char* name;
    Model model;
    uint16_t message;
  };
  Model noUpper;
  noUpper.upper = false;
  noUpper.conditions = {{1, kCondEqual, "ABC", 0}};
  Model huge;
  // 70000 bytes in the WHERE text alone exceed the 65000-byte limit, whatever the other clauses
  // add.
  huge.where = std::string(70000, 'x');
  const Failure cases[] = {
      {"case-insensitive without an upper-case function", noUpper, 4540},
      {"statement above 65000 bytes", huge, 4531},
  };
  for (const Failure& f : cases) {
    // Cleared first, so the number read below comes from this case and not from the one before.
    KyErrorKeeper::clearLastError();
    KyStatus status = 0;
    EXPECT_EQ(generate(f.model, 1, &status), "") << f.name;
    EXPECT_EQ(status, 1) << f.name;
    EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), f.message) << f.name;
    mdsGetPerThreadData(0)->clearAll();
  }
}

}  // namespace
