// Join conditions split off the WHERE text of executed queries (realJWhere) and of given
// texts (sqlJoinExpressions).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../query/query_fixture.h"
#include "three_tables.h"
#include "model/model.h"
#include "parser/parser.h"

namespace {

using querytest::Connection;

using Schema = sqltexttest::ThreeTables;

// Checks which parts of a WHERE text are recognised as join conditions and what remains
// afterwards. Each table entry is expanded to real table names, executed on a live connection, and
// split by realJWhere; the returned join text and the query's remaining whereText are then
// compared with the entry. The same list runs on three databases. A last test hands a separate
// text to sqlJoinExpressions, which rewrites the caller's buffers instead.
struct JoinCase {
  const char* sql;
  const char* joins;  // null: no join text
  const char* where;  // null: no WHERE text left
};

// A condition counts as a join when it uses columns of two tables, even unqualified ones: city =
// UPPER(e.name) moves because city belongs to another table. Only top-level ANDs separate
// conditions, so those inside BETWEEN, CASE or a quoted string do not. A top-level OR, or a
// parenthesised group mixing a join with a filter, leaves the entire WHERE text untouched. Several
// joins are connected by " AND\n", and the remaining filters by " AND ". Names in braces are
// placeholders that expand() replaces, in the expected texts as well.
const JoinCase kJoinCases[] = {
    {"SELECT e.name FROM {emp} e, {dept} d WHERE e.dept = d.id AND e.salary > 1000",
     "e.dept = d.id", "e.salary > 1000"},
    {"SELECT e.name FROM {emp} e, {dept} d WHERE e.salary > 1000 AND e.dept = d.id",
     "e.dept = d.id", "e.salary > 1000"},
    {"SELECT e.name FROM {emp} e, {dept} d WHERE e.dept = d.id OR e.salary > 1000", nullptr,
     "e.dept = d.id OR e.salary > 1000"},
    {"SELECT e.name FROM {emp} e, {dept} d WHERE e.hired BETWEEN d.opened AND d.closed AND "
     "e.salary > 10",
     "e.hired BETWEEN d.opened AND d.closed", "e.salary > 10"},
    {"SELECT e.name FROM {emp} e, {dept} d, {loc} l WHERE e.dept = d.id AND l.dept = d.id",
     "e.dept = d.id AND\nl.dept = d.id", nullptr},
    {"SELECT e.name FROM {emp} e, {dept} d WHERE e.dept = d.id AND CURRENT_DATE IS NOT NULL",
     "e.dept = d.id", "CURRENT_DATE IS NOT NULL"},
    {"SELECT e.name FROM {emp} e, {dept} d WHERE (e.dept = d.id AND e.salary > 1) AND e.id = 2",
     nullptr, "(e.dept = d.id AND e.salary > 1) AND e.id = 2"},
    {"SELECT name FROM {emp}, {loc} WHERE salary = 1 AND city = 'x AND y'", nullptr,
     "salary = 1 AND city = 'x AND y'"},
    {"SELECT e.name FROM {emp} e, {loc} l WHERE salary = 1 AND city = UPPER(e.name) AND l.id = 2",
     "city = UPPER(e.name)", "salary = 1 AND l.id = 2"},
    {"SELECT {emp}.name FROM {emp}, {dept} WHERE {emp}.dept = {dept}.id", "{emp}.dept = {dept}.id",
     nullptr},
    {"SELECT e.name FROM {emp} e, {dept} d WHERE ((e.dept = d.id)) AND e.id = 2",
     "((e.dept = d.id))", "e.id = 2"},
    {"SELECT e.name FROM {emp} e, {dept} d WHERE (e.id = 1 OR e.dept = d.id) AND d.id = 1", nullptr,
     "(e.id = 1 OR e.dept = d.id) AND d.id = 1"},
    // A join's ON condition stays with its join in the FROM text; only WHERE is split.
    {"SELECT e.name FROM {emp} e LEFT OUTER JOIN {dept} d ON e.dept = d.id WHERE d.name IS NULL",
     nullptr, "d.name IS NULL"},
    {"SELECT e.name FROM {emp} e JOIN {dept} d ON e.dept = d.id WHERE e.hired > d.opened",
     "e.hired > d.opened", nullptr},
    // The AND inside a CASE is no connector.
    {"SELECT e.name FROM {emp} e, {dept} d WHERE CASE WHEN e.id > 1 AND e.salary > 0 THEN 1 ELSE "
     "0 END = 1 AND e.dept = d.id",
     "e.dept = d.id", "CASE WHEN e.id > 1 AND e.salary > 0 THEN 1 ELSE 0 END = 1"},
    {"SELECT e.name FROM {emp} e WHERE e.dept = 1", nullptr, "e.dept = 1"},
};

void checkSplit(const char* label) {
  Connection c(label);
  ASSERT_TRUE(c.ok());
  Schema schema(c, "zt_j", false);
  for (const JoinCase& jc : kJoinCases) {
    std::string sql = schema.expand(jc.sql);
    sql_qry* q = querytest::open(c, sql);
    ASSERT_NE(q, nullptr) << sql;
    ASSERT_EQ(sqlXExecute(q, nullptr), 0) << sql << "\n" << querytest::errorSummary();
    // A non-null start value shows that the call itself sets null when there is no join; an
    // untouched pointer would compare as "unset".
    const unsigned char* joins = reinterpret_cast<const unsigned char*>("unset");
    ASSERT_EQ(q->realJWhere(&joins), 0) << sql << "\n" << querytest::errorSummary();
    EXPECT_NE(q->flags & JOIN_SPLIT, 0u);
    std::string expectedJoins = jc.joins != nullptr ? schema.expand(jc.joins) : "<none>";
    std::string expectedWhere = jc.where != nullptr ? schema.expand(jc.where) : "<none>";
    EXPECT_EQ(joins != nullptr ? reinterpret_cast<const char*>(joins) : "<none>", expectedJoins)
        << label << ": " << sql;
    // The split changes the query itself: whereText no longer contains the conditions that were
    // moved out.
    EXPECT_EQ(q->whereText != nullptr ? q->whereText : "<none>", expectedWhere)
        << label << ": " << sql;
    // A second call returns the stored split.
    const unsigned char* again = nullptr;
    ASSERT_EQ(q->realJWhere(&again), 0);
    // Compares addresses, not characters, so a second split producing equal text elsewhere would
    // fail.
    EXPECT_EQ(again, joins);
    EXPECT_EQ(sqlClose(q), 0);
  }
}

TEST(JoinSplit, ExecutedQueriesOnSqlite) { checkSplit("sqlite"); }
TEST(JoinSplit, ExecutedQueriesOnPostgres) { checkSplit("pg"); }
TEST(JoinSplit, ExecutedQueriesOnMaria) { checkSplit("maria"); }

TEST(JoinSplit, JoinExpressionsRewriteTheGivenText) {
  Connection c("sqlite");
  ASSERT_TRUE(c.ok());
  Schema schema(c, "zt_j", false);
  // The statement has no WHERE of its own; it supplies the tables against which e and d in the
  // separate text are resolved.
  sql_qry* q = querytest::open(c, schema.expand("SELECT e.name FROM {emp} e, {dept} d"));
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(sqlXExecute(q, nullptr), 0) << querytest::errorSummary();
  std::string where = "d.name = 'x' AND e.dept = d.id AND e.id > 3";
  std::vector<unsigned char> text(where.begin(), where.end());
  text.push_back('\0');
  // As large as the input with its terminator, which is ample for the join expected here. The 'z'
  // filling makes a missing terminator show up in the string comparison.
  std::vector<unsigned char> joins(text.size(), 'z');
  // Any non-null address will do; the check for null below then proves that the call wrote to it.
  unsigned char* detail = reinterpret_cast<unsigned char*>(&where);
  ASSERT_EQ(sqlJoinExpressions(q, c.get(), text.data(), joins.data(), &detail, nullptr), 0);
  EXPECT_EQ(detail, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(joins.data()), "e.dept = d.id");
  // Taking out the middle condition also removes one AND, leaving the two outer ones joined by a
  // single connector.
  EXPECT_STREQ(reinterpret_cast<char*>(text.data()), "d.name = 'x' AND e.id > 3");
  EXPECT_EQ(sqlClose(q), 0);
}

}  // namespace
