// The query model of executed statements on SQLite: the table list with aliases, the
// select-list fields and the table number of every column.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../query/query_fixture.h"
#include "three_tables.h"
#include "model/model.h"
#include "parser/parser.h"
#include "ztsql10/SqlFrom.hpp"
#include "ztsql10/zt_convert.h"

namespace {

using querytest::Connection;

using Schema = sqltexttest::ThreeTables;

// Executes SELECT statements over three SQLite tables and compares the resulting query model with
// expected text. The real table names come from the schema object; expand puts them into a
// statement, and renderTables and renderFields turn them back into {emp}, {dept} and {loc}, so the
// expected strings do not depend on them. The model tests open a query, execute or describe it,
// inspect it and close it. The SqlFrom tests need no table: they work on a zeroed sql_qry with
// just a connection and a FROM text. Name comparison runs on the pg connection, because it needs a
// default owner.
std::string renderTables(const sql_names* names, const Schema& s) {
  std::string out;
  for (uint16_t i = 0; i < names->count; ++i) {
    std::string name = names->tables[i].name;
    for (const auto& [real, key] :
         {std::pair{s.emp, "{emp}"}, std::pair{s.dept, "{dept}"}, std::pair{s.loc, "{loc}"}}) {
      if (name == real) name = key;
    }
    if (!out.empty()) out += ",";
    out += name;
    if (names->tables[i].alias != nullptr) out += std::string(" ") + names->tables[i].alias;
  }
  return out;
}

// Gives one text per column in select order, such as "salary*12 AS yearly [E] #1", where E marks
// an expression, G an aggregate and the number after # is the table's.
std::string renderFields(const sql_qry* q, const Schema& s) {
  std::string out;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    const sql_qry_fld* f = q->fields[i];
    std::string text = f->expression != nullptr ? f->expression : "";
    for (const auto& [real, key] :
         {std::pair{s.emp, "{emp}"}, std::pair{s.dept, "{dept}"}, std::pair{s.loc, "{loc}"}}) {
      // Each search starts again at the beginning of the text, so the loop ends only because no
      // real table name occurs inside its key. A table called just emp would be found again in
      // {emp} without end.
      for (size_t at = text.find(real); at != std::string::npos; at = text.find(real)) {
        text.replace(at, real.size(), key);
      }
    }
    if (!out.empty()) out += " | ";
    out += text;
    if (f->alias != nullptr) out += std::string(" AS ") + f->alias;
    if ((f->flags & FLD_EXPRESSION) != 0) out += " [E]";
    if ((f->flags & FLD_AGGREGATE) != 0) out += " [G]";
    out += " #" + std::to_string(f->tableNum);
  }
  return out;
}

struct ModelCase {
  const char* sql;
  const char* tables;
  const char* fields;  // expression, alias, flags and table number of each column
};

// Table numbers start at 1 and follow the FROM order, so city from the third table gets #3. When *
// covers several tables, a column name found in more than one is qualified and the others stay
// bare: {emp}.id, but salary. COUNT(*) names no column and still gets table 1.
const ModelCase kModelCases[] = {
    {"SELECT * FROM {emp}", "{emp}", "id #1 | name #1 | dept #1 | salary #1 | hired #1"},
    {"SELECT e.name, d.name FROM {emp} e, {dept} d WHERE e.dept = d.id", "{emp} e,{dept} d",
     "e.name #1 | d.name #2"},
    {"SELECT e.*, d.name FROM {emp} e, {dept} d", "{emp} e,{dept} d",
     "e.id #1 | e.name #1 | e.dept #1 | e.salary #1 | e.hired #1 | d.name #2"},
    {"SELECT * FROM {emp}, {dept}", "{emp},{dept}",
     "{emp}.id #1 | {emp}.name #1 | dept #1 | salary #1 | hired #1 | {dept}.id #2 | "
     "{dept}.name #2 | opened #2 | closed #2"},
    {"SELECT UPPER(name) AS upname, salary*12 yearly FROM {emp}", "{emp}",
     "UPPER(name) AS upname [E] #1 | salary*12 AS yearly [E] #1"},
    {"SELECT COUNT(*), dept FROM {emp} GROUP BY dept", "{emp}", "COUNT(*) [E] [G] #1 | dept #1"},
    {"SELECT city, e.name, salary FROM {emp} e, {dept} d, {loc} l WHERE e.dept = d.id AND "
     "l.dept = d.id",
     "{emp} e,{dept} d,{loc} l", "city #3 | e.name #1 | salary #1"},
    {"SELECT opened, e.name FROM {emp} e LEFT OUTER JOIN {dept} d ON e.dept = d.id",
     "{emp} e,{dept} d", "opened #2 | e.name #1"},
    {"SELECT e.name, d.name FROM {oj {emp} e LEFT OUTER JOIN {dept} d ON e.dept = d.id}",
     "{emp} e,{dept} d", "e.name #1 | d.name #2"},
    {"SELECT x.city FROM {loc} x, {emp} e, {dept} d, {loc} y WHERE x.id = y.id AND e.id = 1 AND "
     "d.id = 1",
     "{loc} x,{emp} e,{dept} d,{loc} y", "x.city #1"},
};

TEST(QueryModel, TablesAliasesFieldsAndTableNumbersOnSqlite) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  Schema schema(c, "zt_m", true);
  for (const ModelCase& mc : kModelCases) {
    std::string sql = schema.expand(mc.sql);
    sql_qry* q = querytest::open(c, sql);
    ASSERT_NE(q, nullptr) << sql;
    // The statement runs before its tables are numbered and its names read, so the database has
    // already accepted it.
    ASSERT_EQ(sqlXExecute(q, nullptr), 0) << sql << "\n" << querytest::errorSummary();
    ASSERT_EQ(sqlTableNums(q), 0) << sql << "\n" << querytest::errorSummary();
    sql_names* names = nullptr;
    ASSERT_EQ(sqlNames(q, &names), 0) << sql << "\n" << querytest::errorSummary();
    EXPECT_EQ(renderTables(names, schema), mc.tables) << sql;
    EXPECT_EQ(q->tableCount, names->count) << sql;
    EXPECT_EQ(renderFields(q, schema), mc.fields) << sql;
    EXPECT_EQ(sqlClose(q), 0);
  }
}

TEST(QueryModel, DuplicateTableLabelsAreRefused) {
  // The databases refuse such statements themselves, so the FROM text of an executed query is
  // changed under the model of a described query before its select list is mapped again.
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  Schema schema(c, "zt_m", true);
  // A table's label is its alias, or its name when it has none. The first two texts repeat a
  // label; the third has A and a, which count as different.
  const char* froms[] = {"{emp} x, {dept} x", "{emp}, {emp}", "{emp} A, {dept} a"};
  // The label the message must name; null marks the FROM text that has to be accepted.
  const char* labels[] = {"x", "{emp}", nullptr};
  for (size_t i = 0; i < 3; ++i) {
    sql_qry* q =
        querytest::open(c, schema.expand("SELECT * FROM {emp} x, {dept} y"), QRY_OPEN_PARSE);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(sqlSetupColumnInfo(q), 0) << querytest::errorSummary();
    ASSERT_NE(q->parse, nullptr);
    // Freed and set to null together, so that neither the mapping below nor sqlClose meets a
    // dangling pointer.
    ramFree(q->tableColumns);
    q->tableColumns = nullptr;
    // The query and its parse tree hold separate copies of the FROM text, and both have to change
    // or the model would contradict itself.
    ASSERT_EQ(replaceText(q->fromText, schema.expand(froms[i])), 0);
    ASSERT_EQ(replaceText(q->parse->fromText, schema.expand(froms[i])), 0);
    // With these flags still set, the list and the table numbers would count as done.
    q->flags &= ~(SELECT_LIST_BUILT | TABLES_NUMBERED);
    kyErrorClearAll();
    KyStatus status = sqlSelectList(q, nullptr, 1);
    if (labels[i] == nullptr) {
      EXPECT_EQ(status, 0) << froms[i] << "\n" << querytest::errorSummary();  // case-sensitive
    } else {
      EXPECT_EQ(status, 1) << froms[i];
      EXPECT_TRUE(querytest::hasError(ZT_MSG_DUPLICATE_TABLE)) << querytest::errorSummary();
      KyErrorInfo info;
      ASSERT_EQ(kyErrorGet(0, &info), 0);
      // The label is expanded first, because the message holds the real table name and not {emp}.
      EXPECT_NE(std::string(info.text).find(schema.expand(labels[i])), std::string::npos)
          << info.text;
    }
    kyErrorClearAll();
    EXPECT_EQ(sqlClose(q), 0);
  }
}

// Column numbers start at 1 here, and 0 comes back when nothing matches. The whole expression or
// the alias must match with the same case: salary*2 and twice both find column 2, while NAME and
// the bare salary find nothing.
TEST(QueryModel, ColumnLookupByExpressionOrAlias) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  Schema schema(c, "zt_m", true);
  sql_qry* q = querytest::open(c, schema.expand("SELECT name, salary*2 AS twice FROM {emp}"));
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << querytest::errorSummary();
  const struct {
    const char* name;
    KyStatus status;
    unsigned short column;
  } cases[] = {
      {"name", 0, 1}, {"twice", 0, 2}, {"salary*2", 0, 2}, {"NAME", 1, 0}, {"salary", 1, 0}};
  for (const auto& lc : cases) {
    // Set to a value no case expects, so a lookup that leaves the output untouched fails the
    // comparison.
    unsigned short column = 99;
    kyErrorClearAll();
    EXPECT_EQ(sqlColumnNumber(q, reinterpret_cast<const unsigned char*>(lc.name), &column),
              lc.status)
        << lc.name;
    EXPECT_EQ(column, lc.column) << lc.name;
    if (lc.status != 0) {
      EXPECT_TRUE(querytest::hasError(ZT_MSG_NO_SELECT_LIST)) << lc.name;
    }
  }
  kyErrorClearAll();
  EXPECT_EQ(sqlClose(q), 0);
}

TEST(SqlFrom, WalksAndEditsTheFromText) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  sql_qry q{};
  q.conn = c.get();
  // The index starts at 0, unlike the table numbers of the model. An alias already there is
  // replaced, and a missing one goes right after the table name: "emp LEFT JOIN dept" with index 0
  // and alias a becomes "emp a LEFT JOIN dept". A subselect in parentheses counts as one table.
  const struct {
    const char* from;
    const char* walked;  // name/alias pairs
    unsigned short index;
    const char* alias;
    const char* edited;
  } cases[] = {
      {"emp e, dept", "emp/e,dept/", 1, "d", "emp e, dept d"},
      {"emp e, dept", "emp/e,dept/", 0, "x", "emp x, dept"},
      {"main.emp AS e LEFT OUTER JOIN dept d", "main.emp/e,dept/d", 1, "z",
       "main.emp AS e LEFT OUTER JOIN dept z"},
      {"emp LEFT JOIN dept", "emp/,dept/", 0, "a", "emp a LEFT JOIN dept"},
      {"(SELECT id FROM emp) AS s, dept", "(SELECT id FROM emp)/s,dept/", 1, "d",
       "(SELECT id FROM emp) AS s, dept d"},
      {"\"odd name\" o", "\"odd name\"/o", 0, "p", "\"odd name\" p"},
  };
  for (const auto& fc : cases) {
    std::string text = fc.from;
    // A heap copy, since the edit changes the text; it is freed below through q.fromText, which
    // may point to another block by then.
    q.fromText = ramAllocStr(text.c_str());
    SqlFrom from;
    ASSERT_EQ(from.initialize(&q, SqlFromReadOnly), 0);
    std::string walked;
    for (;;) {
      unsigned char name[1024], alias[1024];
      ASSERT_EQ(from.nextTable(name, alias), 0);
      // The end of the list is an empty name with status 0, not an error.
      if (name[0] == '\0') break;
      if (!walked.empty()) walked += ",";
      walked += std::string(reinterpret_cast<char*>(name)) + "/" + reinterpret_cast<char*>(alias);
    }
    EXPECT_EQ(walked, fc.walked) << fc.from;
    EXPECT_EQ(from.addTableAlias(fc.index, reinterpret_cast<const unsigned char*>(fc.alias)), 0);
    // An alias edit shows in the query before close, unlike the name change in the next test.
    EXPECT_STREQ(q.fromText, fc.edited) << fc.from;
    EXPECT_EQ(from.close(), 0);
    ramFree(q.fromText);
    q.fromText = nullptr;
  }
}

TEST(SqlFrom, ChangeTableNameReplacesTheNameReadLast) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  sql_qry q{};
  q.conn = c.get();
  q.fromText = ramAllocStr("emp e, dept d");
  SqlFrom from;
  ASSERT_EQ(from.initialize(&q, SqlFromEditable), 0);
  unsigned char name[1024], alias[1024];
  ASSERT_EQ(from.nextTable(name, alias), 0);
  // The second call moves on to dept, which makes it the name that changeTableName replaces.
  ASSERT_EQ(from.nextTable(name, alias), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "dept");
  ASSERT_EQ(from.changeTableName(reinterpret_cast<const unsigned char*>("main.division")), 0);
  EXPECT_STREQ(q.fromText, "emp e, dept d");  // written back by close only
  ASSERT_EQ(from.close(), 0);
  EXPECT_STREQ(q.fromText, "emp e, main.division d");
  ramFree(q.fromText);
}

TEST(CompareQualified, NamesUnderTheIdentifierRules) {
  Connection c("pg");
  ASSERT_TRUE(c.ok());
  std::string owner = c.get()->defaultOwner != nullptr ? c.get()->defaultOwner : "";
  ASSERT_FALSE(owner.empty());
  // The result is 0 for the same name and 1 for different ones. A missing owner means the default
  // owner, so owner.emp equals emp and other.emp does not. With withColumn set, the last part is a
  // column: emp.id against emp.name gives 1. A trailing space makes a name different.
  const struct {
    std::string a, b;
    unsigned withColumn;
    int expected;
  } cases[] = {
      {owner + ".emp", "emp", 0, 0},
      {"EMP", "emp", 0, 0},
      {"other.emp", "emp", 0, 1},
      {"emp", "dept", 0, 1},
      {"emp.id", "emp.id", 1, 0},
      {owner + ".emp.id", "emp.id", 1, 0},
      {"emp.id", "emp.name", 1, 1},
      {"emp", "emp ", 0, 1},
      {"", "", 0, 0},
  };
  for (const auto& cc : cases) {
    EXPECT_EQ(
        sqlCompareQualified(c.get(), reinterpret_cast<const unsigned char*>(cc.a.c_str()),
                            reinterpret_cast<const unsigned char*>(cc.b.c_str()), cc.withColumn),
        cc.expected)
        << cc.a << " vs " << cc.b;
  }
  // A null name counts as an empty one.
  EXPECT_EQ(sqlCompareQualified(c.get(), nullptr, reinterpret_cast<const unsigned char*>(""), 0),
            0);
  EXPECT_EQ(sqlCompareQualified(c.get(), nullptr, reinterpret_cast<const unsigned char*>("x"), 0),
            1);
}

}  // namespace

namespace {

TEST(QueryModel, MaskSetReplacesTheMaskOnlyWhenItCompiles) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  Schema schema(c, "zt_m", true);
  sql_qry* q = querytest::open(c, schema.expand("SELECT salary, name FROM {emp}"));
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << querytest::errorSummary();
  // sqlMaskSet takes a non-const pointer, so the mask is copied into a local string. That string
  // is gone when the lambda returns, so the source checked afterwards has to be a copy the field
  // owns.
  auto set = [q](unsigned short column, const char* mask) {
    std::string text = mask;
    return sqlMaskSet(q, column, reinterpret_cast<unsigned char*>(text.data()));
  };
  ASSERT_EQ(set(0, "#,##0.00"), 0) << querytest::errorSummary();
  void* first = q->fields[0]->mask;
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(static_cast<mask_info*>(first)->source, "#,##0.00");
  kyErrorClearAll();
  // Columns count from 0 here, so 5 lies outside the two selected columns.
  EXPECT_EQ(set(5, "#"), 1);
  EXPECT_TRUE(querytest::hasError(ZT_MSG_FIELD_NUMBER)) << querytest::errorSummary();
  kyErrorClearAll();
  ASSERT_EQ(set(0, "0.0"), 0) << querytest::errorSummary();
  // Read again from the field, because the second call may have freed the mask that first points
  // to.
  EXPECT_STREQ(static_cast<mask_info*>(q->fields[0]->mask)->source, "0.0");
  kyErrorClearAll();
  EXPECT_EQ(sqlClose(q), 0);
}

}  // namespace
