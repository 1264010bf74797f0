// sqlParse on statements of each dialect: select entries and flags, aliases, FROM text, clause
// texts, parameter markers and the converted statement; and every failure message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parse_support.h"
#include "platform/platform.h"
#include "util/memory.h"

namespace {

using test_dialects::Kind;
using test_dialects::kindName;
using test_dialects::makeDialect;
using test_dialects::parseAndRender;

// Checks sqlParse against tables of statements, one row per test, for the tree it builds and for
// the message it gives when it fails. A row goes through makeDialect, which sets the identifier
// and alias rules, and then through parseAndRender, whose strings are compared with the row. The
// tests after the tables call sqlParse directly, because they look at things the rendering hides:
// output pointers after a failure, raw parameter records and the effect of failing allocations.
// The last one covers sqlConvertToODBC on its own. A text field left out of a row defaults to an
// empty string and so asserts that the clause is absent.
struct ParseCase {
  // The same text can give different trees. In "SELECT x = a+b FROM t" kUpperNoAlias takes x as an
  // alias and leaves the entry a+b, while kSqlite keeps the whole comparison as one expression.
  Kind kind;
  const char* statement;
  // Entries in select order, each with its flags in brackets. For "emp.name n, salary*12 AS
  // yearly, COUNT(*)" the result is "emp.name[QA] | salary*12 AS[EA] | COUNT(*)[EG]": the alias is
  // left out of the entry's text, but an AS before it stays. A statement that is not read as a
  // plain SELECT has one empty entry, "[S]".
  const char* items;
  // Unquoted table names follow the dialect's case rule: kUpperNoAlias gives T for t, and
  // kPostgres gives sales for Sales. Quoted names, join conditions and the inside of an {oj}
  // escape keep their letters, as in "T1 LEFT OUTER JOIN T2 ON t1.k = t2.k". For a statement that
  // is not a SELECT this holds the whole statement, marker names included.
  const char* from = "";
  // Marker names are removed, so ?cust becomes ?, and [D 1996-01-31] becomes {d '1996-01-31'}.
  // kUpperNoAlias also loses a plain alias: "emp.name n," turns into "emp.name ,". An alias after
  // AS stays in the statement. The case folding of the FROM text does not reach this string.
  const char* converted = nullptr;  // null: the statement unchanged
  // Lists only the entries that have an alias, so a position here is not a select position: "a,
  // COUNT(*) c" gives just c. The names belong, in order, to the entries flagged A. Quotes around
  // an alias are kept.
  const char* aliases = "";
  // Keeps the marker names that the converted statement loses: "c = ?cust" here is "c = ?" there.
  // A second WHERE is joined to the first, so "WHERE a = 1 WHERE b = 2" gives "(a = 1) AND (b =
  // 2)"; without the parentheses an OR in either part would bind wrongly.
  const char* where = "";
  // Where the alias is cut from the statement, a reference to it has to become the entry itself:
  // for "dept dd" with "GROUP BY dd", kUpperNoAlias gives dept and kPostgres keeps dd. A qualified
  // name such as x.dd is not a reference to the alias and stays.
  const char* groupBy = "";
  // Accepted without a GROUP BY before it.
  const char* having = "";
  // Holds what follows the clauses, from its first keyword on: a set operation or a row limit.
  // After UNION an ORDER BY belongs to this text, as in "UNION SELECT b FROM u ORDER BY 1", but
  // "ORDER BY a LIMIT 2 OFFSET 1" is split into the clause a and the tail "LIMIT 2 OFFSET 1".
  const char* tail = "";
  // An alias used here becomes its select position: "SELECT a b FROM t ORDER BY b" gives 1 under
  // kPostgres. Qualified names are left alone, so "t.b, B DESC" gives "t.b, 1 DESC". kPostgres
  // matches B with b; kSqlite compares with case and keeps B as written.
  const char* orderBy = "";
  // The clause is cut from the statement that is sent: "SELECT a FROM t COMPUTE SUM(a)" converts
  // to "SELECT a FROM t " with the space before COMPUTE left over.
  const char* compute = "";
  // Filled when OPTIONS follows a COMPUTE clause. After a WHERE the same word is part of the
  // condition, as in "b = 1 OPTIONS fast".
  const char* options = "";
  // An empty string means no FOR UPDATE at all, and "<no list>" means the clause without columns.
  // The parser keeps the two apart by a null and an empty text.
  const char* forUpdate = "";
  // A question mark inside a string literal is no marker. With list parameters on, "b IN (?, ?)
  // AND c IN ?" gives "?+,?,?+": the first marker after IN takes a list, with or without a
  // parenthesis, and the second one inside the parentheses does not.
  const char* params = "";
  // PARSE_DISTINCT stands for DISTINCT and DISTINCT ON, while ALL sets nothing. PARSE_NOT_SELECT
  // covers UPDATE and DELETE, also behind a WITH, and SELECT with INTO.
  uint16_t parseFlags = 0;
  bool listParameters = false;  // environment flag 0x1000
  // Decides how bytes form characters. 0x60 alone is a backtick, but after 0x83 in the Japanese
  // page it is the second half of a character and must not open a quoted name.
  uint16_t codePage = kCodePageUtf8;
};

// clang-format off
const ParseCase kCases[] = {
    {.kind = Kind::kSqlite, .statement = "SELECT DISTINCT a FROM t", .items = "a[]", .from = "t",
     .parseFlags = PARSE_DISTINCT},
    {.kind = Kind::kSqlite, .statement = "SELECT ALL a, b FROM t", .items = "a[] | b[]", .from = "t"},
    {.kind = Kind::kSqlite, .statement = "SELECT t.* FROM t", .items = "t.*[QS]", .from = "t"},
    {.kind = Kind::kSqlite, .statement = "SELECT * FROM t", .items = "*[S]", .from = "t"},
    {.kind = Kind::kSqlite, .statement = "SELECT a*b FROM t", .items = "a*b[E]", .from = "t"},
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT x = a+b FROM t", .items = "a+b[EA]",
     .from = "T", .converted = "SELECT  a+b FROM t", .aliases = "x"},
    // Where the database reads "x = a+b" as a comparison, the entry stays as written.
    {.kind = Kind::kSqlite, .statement = "SELECT x = a+b FROM t", .items = "x = a+b[E]",
     .from = "t"},
    {.kind = Kind::kSqlite, .statement = "SELECT id, dept = 1 FROM t",
     .items = "id[] | dept = 1[E]", .from = "t"},
    {.kind = Kind::kPostgres, .statement = "SELECT a b FROM t ORDER BY b", .items = "a[A]",
     .from = "t", .converted = "SELECT a b FROM t ORDER BY 1", .aliases = "b", .orderBy = "1"},
    {.kind = Kind::kPostgres, .statement = "SELECT a b FROM t ORDER BY t.b, B DESC", .items = "a[A]",
     .from = "t", .converted = "SELECT a b FROM t ORDER BY t.b, 1 DESC", .aliases = "b",
     .orderBy = "t.b, 1 DESC"},
    {.kind = Kind::kSqlite, .statement = "SELECT a b FROM t ORDER BY B", .items = "a[A]",
     .from = "t", .aliases = "b", .orderBy = "B"},
    {.kind = Kind::kPostgres, .statement = "SELECT a FROM t WHERE d = [D 1996-01-31]",
     .items = "a[]", .from = "t", .converted = "SELECT a FROM t WHERE d = {d '1996-01-31'}",
     .where = "d = {d '1996-01-31'}"},
    {.kind = Kind::kMaria,
     .statement = "SELECT a FROM t WHERE s = [DT 1996-01-31 10:20:30.000000] AND m = [t 1900-01-01 "
                  "10:20:30] AND b = [B 0A0B]",
     .items = "a[]", .from = "t",
     .converted = "SELECT a FROM t WHERE s = {ts '1996-01-31 10:20:30.000000'} AND m = "
                  "{t '10:20:30'} AND b = {b '0A0B'}",
     .where = "s = {ts '1996-01-31 10:20:30.000000'} AND m = {t '10:20:30'} AND b = {b '0A0B'}"},
    {.kind = Kind::kSqlite, .statement = "SELECT [D 1996-01-31] d, [weird name] FROM t",
     .items = "{d '1996-01-31'}[EA] | [weird name][E]", .from = "t",
     .converted = "SELECT {d '1996-01-31'} d, [weird name] FROM t", .aliases = "d"},
    {.kind = Kind::kSqlite, .statement = "SELECT a FROM t WHERE s = '[D 1996-01-31]'",
     .items = "a[]", .from = "t", .where = "s = '[D 1996-01-31]'"},
    {.kind = Kind::kSqlite, .statement = "UPDATE t SET a = ? WHERE b = '?'", .items = "[S]",
     .from = "UPDATE t SET a = ? WHERE b = '?'", .params = "?", .parseFlags = PARSE_NOT_SELECT},
    {.kind = Kind::kPostgres, .statement = "DELETE FROM t WHERE a = ?key", .items = "[S]",
     .from = "DELETE FROM t WHERE a = ?key", .converted = "DELETE FROM t WHERE a = ?",
     .params = "?key", .parseFlags = PARSE_NOT_SELECT},
    {.kind = Kind::kUpperNoAlias,
     .statement = "SELECT a FROM {oj t1 LEFT OUTER JOIN t2 ON t1.k = t2.k} WHERE t1.x = 1",
     .items = "a[]", .from = "{oj t1 LEFT OUTER JOIN t2 ON t1.k = t2.k}", .where = "t1.x = 1"},
    {.kind = Kind::kUpperNoAlias,
     .statement = "SELECT a FROM {oj t1 LEFT OUTER JOIN t2 ON t1.k = t2.k}, t3", .items = "a[]",
     .from = "{oj t1 LEFT OUTER JOIN t2 ON t1.k = t2.k}, T3"},
    {.kind = Kind::kSqlite,
     .statement = "SELECT a FROM t3, {oj t1 x LEFT OUTER JOIN t2 y ON x.k = y.k}, "
                  "{OJ t2 LEFT OUTER JOIN t1 ON t1.k = t2.k}",
     .items = "a[]",
     .from = "t3, {oj t1 x LEFT OUTER JOIN t2 y ON x.k = y.k}, {OJ t2 LEFT OUTER JOIN t1 ON t1.k = "
             "t2.k}"},
    {.kind = Kind::kPostgres, .statement = "SELECT a FROM t WHERE c = ?cust AND d = ?",
     .items = "a[]", .from = "t", .converted = "SELECT a FROM t WHERE c = ? AND d = ?",
     .where = "c = ?cust AND d = ?", .params = "?cust,?"},
    {.kind = Kind::kPostgres, .statement = "SELECT ?n, a FROM t WHERE c = ?cust",
     .items = "?[E] | a[]", .from = "t", .converted = "SELECT ?, a FROM t WHERE c = ?",
     .where = "c = ?cust", .params = "?n,?cust"},
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT a FROM t COMPUTE SUM(a)", .items = "a[]",
     .from = "T", .converted = "SELECT a FROM t ", .compute = "SUM(a)"},
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT a FROM t COMPUTE SUM(a) OPTIONS fast",
     .items = "a[]", .from = "T", .converted = "SELECT a FROM t ", .compute = "SUM(a)",
     .options = "fast"},
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT a FROM t WHERE b = 1 OPTIONS fast",
     .items = "a[]", .from = "T", .where = "b = 1 OPTIONS fast"},
    {.kind = Kind::kSqlite,
     .statement = "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = 1 GROUP BY b) ORDER BY a",
     .items = "a[]", .from = "t", .where = "a IN (SELECT b FROM u WHERE c = 1 GROUP BY b)",
     .orderBy = "a"},
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT a FROM t1 LEFT OUTER JOIN t2 ON t1.k = t2.k",
     .items = "a[]", .from = "T1 LEFT OUTER JOIN T2 ON t1.k = t2.k"},
    {.kind = Kind::kSqlite,
     .statement = "SELECT t1.a FROM t1 LEFT JOIN t2 ON t1.k = t2.k LEFT JOIN t3 on t2.k = t3.k "
                  "WHERE t1.x > 0",
     .items = "t1.a[Q]", .from = "t1 LEFT JOIN t2 ON t1.k = t2.k LEFT JOIN t3 ON t2.k = t3.k",
     .where = "t1.x > 0"},
    {.kind = Kind::kUpperOuter, .statement = "SELECT a FROM t1, OUTER t2 WHERE t1.k = t2.k",
     .items = "a[]", .from = "T1, OUTER T2", .where = "t1.k = t2.k"},
    {.kind = Kind::kUpperPlus, .statement = "SELECT a FROM t1, t2 WHERE t1.k = t2.k(+)",
     .items = "a[]", .from = "T1, T2", .where = "t1.k = t2.k(+)"},
    {.kind = Kind::kUpperNoAlias,
     .statement = "SELECT emp.name n, salary*12 AS yearly, COUNT(*) FROM emp",
     .items = "emp.name[QA] | salary*12 AS[EA] | COUNT(*)[EG]", .from = "EMP",
     .converted = "SELECT emp.name , salary*12 AS yearly, COUNT(*) FROM emp",
     .aliases = "n,yearly"},
    {.kind = Kind::kSqlite,
     .statement = "SELECT a, COUNT(*) c FROM t GROUP BY a HAVING COUNT(*) > 1 ORDER BY c DESC",
     .items = "a[] | COUNT(*)[EAG]", .from = "t",
     .converted = "SELECT a, COUNT(*) c FROM t GROUP BY a HAVING COUNT(*) > 1 ORDER BY 2 DESC",
     .aliases = "c", .groupBy = "a", .having = "COUNT(*) > 1", .orderBy = "2 DESC"},
    {.kind = Kind::kSqlite, .statement = "SELECT a FROM t FOR UPDATE OF a, b", .items = "a[]",
     .from = "t", .forUpdate = "a, b"},
    {.kind = Kind::kSqlite, .statement = "SELECT a FROM t FOR UPDATE", .items = "a[]",
     .from = "t", .forUpdate = "<no list>"},
    {.kind = Kind::kSqlite, .statement = "SELECT a FROM t UNION SELECT b FROM u ORDER BY 1",
     .items = "a[]", .from = "t", .tail = "UNION SELECT b FROM u ORDER BY 1"},
    // Without FROM the set operation still ends the select list: read as part of the entry,
    // the literal after it was taken for an alias and cut from the statement.
    {.kind = Kind::kSqlite, .statement = "SELECT 'a' UNION ALL SELECT 'b'", .items = "'a'[E]",
     .tail = "UNION ALL SELECT 'b'"},
    {.kind = Kind::kSqlite, .statement = "SELECT 1 x EXCEPT SELECT 2 y", .items = "1[A]",
     .aliases = "x", .tail = "EXCEPT SELECT 2 y"},
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT a FROM t MINUS SELECT a FROM u",
     .items = "a[]", .from = "T", .tail = "MINUS SELECT a FROM u"},
    {.kind = Kind::kSqlite, .statement = "SELECT a INTO b FROM t", .items = "[S]",
     .from = "SELECT a INTO b FROM t", .parseFlags = PARSE_NOT_SELECT},
    {.kind = Kind::kSqlite, .statement = "SELECT a FROM t WHERE a = 1 WHERE b = 2", .items = "a[]",
     .from = "t", .where = "(a = 1) AND (b = 2)"},
    {.kind = Kind::kMaria,
     .statement = "SELECT `my col` c, a AS \"x y\" FROM `My Table` WHERE x = 'it''s'",
     .items = "`my col`[A] | a AS[EA]", .from = "`My Table`",
     .aliases = "c,\"x y\"", .where = "x = 'it''s'"},
    {.kind = Kind::kPostgres, .statement = "SELECT a FROM Sales.\"Order Items\" oi, Other",
     .items = "a[]", .from = "sales.\"Order Items\" oi, other"},
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT a FROM \"low\".t, x.\"Mixed\" AS m",
     .items = "a[]", .from = "\"low\".t, X.\"Mixed\" AS m"},
    {.kind = Kind::kSqlite,
     .statement = "SELECT x.a FROM (SELECT a FROM t WHERE b = ?) AS x WHERE x.a > ?",
     .items = "x.a[Q]", .from = "(SELECT a FROM t WHERE b = ?) AS x", .where = "x.a > ?",
     .params = "?,?"},
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT a FROM t HOLDLOCK WHERE a = 1",
     .items = "a[]", .from = "T HOLDLOCK", .where = "a = 1"},
    {.kind = Kind::kFileBased, .statement = "SELECT a FROM t user", .items = "a[]",
     .from = "t user"},
    {.kind = Kind::kFileBased, .statement = "SELECT a FROM c:\\data\\orders.dbf o", .items = "a[]",
     .from = "c:\\data\\orders.dbf o"},
    {.kind = Kind::kFileBased, .statement = "SELECT a FROM \"c:\\my data\\orders.dbf\" o",
     .items = "a[]", .from = "\"c:\\my data\\orders.dbf\" o"},
    {.kind = Kind::kFileBased, .statement = "SELECT a /* note */ FROM t -- end\n",
     .items = "a[]", .from = "t", .converted = "SELECT a  FROM t \n"},
    {.kind = Kind::kSqlite, .statement = "SELECT a /* note */ FROM t -- end\n", .items = "a[]",
     .from = "t"},
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT ROWID, SESSION ID x, SESSION y FROM t",
     .items = "ROWID[] | SESSION ID[A] | SESSION[A]", .from = "T",
     .converted = "SELECT ROWID, SESSION ID , SESSION  FROM t", .aliases = "x,y"},
    {.kind = Kind::kSqlite, .statement = "SELECT 'abc' s, 12 n, NULL z, .5 FROM t",
     .items = "'abc'[EA] | 12[A] | NULL[EA] | .5[]", .from = "t",
     .aliases = "s,n,z"},
    {.kind = Kind::kSqlite, .statement = "SELECT a FROM t WHERE b IN (?, ?) AND c IN ?",
     .items = "a[]", .from = "t", .where = "b IN (?, ?) AND c IN ?", .params = "?+,?,?+",
     .listParameters = true},
    {.kind = Kind::kSqlite, .statement = "SELECT a FROM t WHERE b IN (?, ?)", .items = "a[]",
     .from = "t", .where = "b IN (?, ?)", .params = "?,?"},
    {.kind = Kind::kSqlite, .statement = "SELECT {fn UCASE(a)} FROM t", .items = "{fn UCASE(a)}[E]",
     .from = "t"},
    {.kind = Kind::kPostgres, .statement = "SELECT \xE5\x90\x8D\xE5\x89\x8D n FROM \xE8\xA1\xA8",
     .items = "\xE5\x90\x8D\xE5\x89\x8D[A]", .from = "\xE8\xA1\xA8",
     .aliases = "n"},
    {.kind = Kind::kSqlite, .statement = "SELECT 1", .items = "1[]"},
    // A marker name after a removed alias must be removed at its moved place (found by the
    // fuzz target, in code page 1252 where 0xFF is a letter).
    // The entry after a removed "alias =" ends at its own last token (found by the fuzz target).
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT COMPUTEx = a+t", .items = "a+t[EA]",
     .converted = "SELECT  a+t", .aliases = "COMPUTEx"},
    {.kind = Kind::kPostgres, .statement = "SELECT a b ?x", .items = "a[EA]",
     .converted = "SELECT a b ?", .aliases = "b", .params = "?x"},
    {.kind = Kind::kPostgres,
     .statement = "SELECT x*a FROM\xff\xff\xff\xf1 (SELECT0a FROM t WHERE@ b =  )?AS",
     .items = "x*a[EA]", .converted = "SELECT x*a FROM\xff\xff\xff\xf1 (SELECT0a FROM t WHERE@ b =  )?",
     .aliases = "FROM\xff\xff\xff\xf1", .params = "?AS", .codePage = kCodePageWestern},
    {.kind = Kind::kPostgres, .statement = "SELECT ?x = a FROM t", .items = "? = a[E]",
     .from = "t", .converted = "SELECT ? = a FROM t", .params = "?x"},
    {.kind = Kind::kSqlite, .statement = "SELECT a WHERE a = 1", .items = "a[]", .where = "a = 1"},
    // Where an alias is cut, the statement's GROUP BY references to it become the entry.
    {.kind = Kind::kUpperNoAlias,
     .statement = "SELECT dept dd, COUNT(*) n FROM t GROUP BY dd ORDER BY n",
     .items = "dept[A] | COUNT(*)[EAG]", .from = "T",
     .converted = "SELECT dept , COUNT(*)  FROM t GROUP BY dept ORDER BY 2", .aliases = "dd,n",
     .groupBy = "dept", .orderBy = "2"},
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT dd = dept + 1 FROM t GROUP BY dd, x.dd",
     .items = "dept + 1[EA]", .from = "T", .converted = "SELECT  dept + 1 FROM t GROUP BY dept + 1, x.dd",
     .aliases = "dd", .groupBy = "dept + 1, x.dd"},
    {.kind = Kind::kPostgres, .statement = "SELECT dept dd FROM t GROUP BY dd", .items = "dept[A]",
     .from = "t", .aliases = "dd", .groupBy = "dd"},
    // A final ";" belongs to no clause.
    {.kind = Kind::kPostgres, .statement = "SELECT a FROM t WHERE a = 1 ;\n", .items = "a[]",
     .from = "t", .converted = "SELECT a FROM t WHERE a = 1", .where = "a = 1"},
    // Backslash escapes: a quote after a backslash does not end the literal.
    {.kind = Kind::kMaria, .statement = "SELECT a FROM t WHERE n = 'a\\'b' OR n = '?x'",
     .items = "a[]", .from = "t", .where = "n = 'a\\'b' OR n = '?x'"},
    {.kind = Kind::kMaria, .statement = "SELECT a FROM t WHERE n = 'a\\'b ORDER BY x'",
     .items = "a[]", .from = "t", .where = "n = 'a\\'b ORDER BY x'"},
    {.kind = Kind::kPostgres, .statement = "SELECT a FROM t WHERE n = 'a\\' OR n = ?",
     .items = "a[]", .from = "t", .where = "n = 'a\\' OR n = ?", .params = "?"},
    // A trail byte 0x60 is no backtick.
    {.kind = Kind::kMaria, .statement = "SELECT a FROM \x83\x60" "ab", .items = "a[]",
     .from = "\x83\x60" "ab", .codePage = kCodePageJapanese},
    {.kind = Kind::kUpperNoAlias, .statement = "SELECT a FROM \x83\x60" "ab, x\"q\"y",
     .items = "a[]", .from = "\x83\x60" "AB, X\"q\"Y", .codePage = kCodePageJapanese},
    // Typed literals are never aliases.
    {.kind = Kind::kPostgres,
     .statement = "SELECT DATE '2020-01-01', TIMESTAMP '2020-01-01 10:00:00' ts, INTERVAL '1 "
                  "day', X'41', N'abc' n, B'0101', E'a\\nb' FROM t",
     .items = "DATE '2020-01-01'[E] | TIMESTAMP '2020-01-01 10:00:00'[EA] | INTERVAL '1 day'[E] | "
              "X'41'[E] | N'abc'[EA] | B'0101'[E] | E'a\\nb'[E]",
     .from = "t", .aliases = "ts,n"},
    {.kind = Kind::kSqlite, .statement = "SELECT TIME '10:00:00' AS character FROM t",
     .items = "TIME '10:00:00' AS[EA]", .from = "t", .aliases = "character"},
    {.kind = Kind::kSqlite, .statement = "SELECT {fn UCASE(a)} up, {fn LCASE(b)} AS low FROM t",
     .items = "{fn UCASE(a)}[EA] | {fn LCASE(b)} AS[EA]", .from = "t", .aliases = "up,low"},
    // CASE ... END is one operand; the words inside it are no aliases.
    {.kind = Kind::kSqlite,
     .statement = "SELECT CASE WHEN a = 1 AND b > 0 THEN 'x' ELSE 'y' END c FROM t",
     .items = "CASE WHEN a = 1 AND b > 0 THEN 'x' ELSE 'y' END[EA]", .from = "t",
     .aliases = "c"},
    // Window functions, casts, concatenation.
    {.kind = Kind::kPostgres,
     .statement = "SELECT COUNT(*) OVER (), ROW_NUMBER() OVER (PARTITION BY a ORDER BY b) rn, "
                  "a::text || 'x' s, CAST(b AS VARCHAR(10)) FROM t",
     .items = "COUNT(*) OVER ()[EG] | ROW_NUMBER() OVER (PARTITION BY a ORDER BY b)[EA] | "
              "a::text || 'x'[EA] | CAST(b AS VARCHAR(10))[E]",
     .from = "t", .aliases = "rn,s"},
    // Joins of every kind keep their conditions in the FROM text.
    {.kind = Kind::kPostgres,
     .statement = "SELECT e.a FROM emp e JOIN dept d ON e.d = d.id INNER JOIN loc l ON l.d = d.id "
                  "AND l.x = ?x CROSS JOIN t RIGHT OUTER JOIN u ON u.b = e.a FULL JOIN v USING (k) "
                  "NATURAL JOIN w WHERE e.a > 1",
     .items = "e.a[Q]",
     .from = "emp e JOIN dept d ON e.d = d.id INNER JOIN loc l ON l.d = d.id AND l.x = ?x CROSS "
             "JOIN t RIGHT OUTER JOIN u ON u.b = e.a FULL JOIN v USING (k) NATURAL JOIN w",
     .converted = "SELECT e.a FROM emp e JOIN dept d ON e.d = d.id INNER JOIN loc l ON l.d = d.id "
                  "AND l.x = ? CROSS JOIN t RIGHT OUTER JOIN u ON u.b = e.a FULL JOIN v USING (k) "
                  "NATURAL JOIN w WHERE e.a > 1",
     .where = "e.a > 1", .params = "?x"},
    {.kind = Kind::kSqlite,
     .statement = "SELECT a FROM t1 LEFT JOIN (t2 JOIN t3 ON t2.k = t3.k) ON t1.k = t2.k",
     .items = "a[]", .from = "t1 LEFT JOIN (t2 JOIN t3 ON t2.k = t3.k) ON t1.k = t2.k"},
    {.kind = Kind::kSqlite,
     .statement = "SELECT a FROM t1 JOIN t2 ON LEFT(t1.s, 1) = t2.s", .items = "a[]",
     .from = "t1 JOIN t2 ON LEFT(t1.s, 1) = t2.s"},
    // Row limits and set operations are trailing text; ORDER BY stays a clause.
    {.kind = Kind::kPostgres, .statement = "SELECT a FROM t ORDER BY a LIMIT 2 OFFSET 1",
     .items = "a[]", .from = "t", .tail = "LIMIT 2 OFFSET 1", .orderBy = "a"},
    {.kind = Kind::kPostgres,
     .statement = "SELECT a FROM t WHERE a > 0 OFFSET 1 ROWS FETCH FIRST 2 ROWS ONLY",
     .items = "a[]", .from = "t", .where = "a > 0", .tail = "OFFSET 1 ROWS FETCH FIRST 2 ROWS ONLY"},
    {.kind = Kind::kSqlite, .statement = "SELECT a FROM t INTERSECT SELECT b FROM u",
     .items = "a[]", .from = "t", .tail = "INTERSECT SELECT b FROM u"},
    {.kind = Kind::kPostgres, .statement = "SELECT a FROM t HAVING COUNT(*) > 1", .items = "a[]",
     .from = "t", .having = "COUNT(*) > 1"},
    // WITH and DISTINCT ON stay before the select list.
    {.kind = Kind::kPostgres,
     .statement = "WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < ?m), "
                  "s AS MATERIALIZED (SELECT 2) SELECT DISTINCT ON (n) n, x FROM r, s",
     .items = "n[] | x[]", .from = "r, s",
     .converted = "WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < ?), "
                  "s AS MATERIALIZED (SELECT 2) SELECT DISTINCT ON (n) n, x FROM r, s",
     .params = "?m", .parseFlags = PARSE_DISTINCT},
    {.kind = Kind::kPostgres, .statement = "WITH x AS (SELECT 1) UPDATE t SET a = 1", .items = "[S]",
     .from = "WITH x AS (SELECT 1) UPDATE t SET a = 1", .parseFlags = PARSE_NOT_SELECT},
    // Quoted identifiers of each dialect.
    {.kind = Kind::kPostgres, .statement = "SELECT \"Order\".\"Sum\" \"A b\" FROM \"Order\"",
     .items = "\"Order\".\"Sum\"[QA]", .from = "\"Order\"", .aliases = "\"A b\""},
    {.kind = Kind::kMaria, .statement = "SELECT `o`.`sum` `a b` FROM `order` `o`",
     .items = "`o`.`sum`[QA]", .from = "`order` `o`", .aliases = "`a b`"},
};
// clang-format on

class ParseTable : public ::testing::TestWithParam<ParseCase> {
 protected:
  // A page that cannot be set fails the test here; otherwise the statement would be parsed under
  // the wrong page and give misleading differences.
  void SetUp() override { ASSERT_TRUE(setCodePage(GetParam().codePage)); }
  // Runs after a failed ASSERT in the test body as well, so the next test starts in UTF-8 again.
  void TearDown() override { setCodePage(kCodePageUtf8); }
};

TEST_P(ParseTable, GivesTheExpectedTree) {
  const ParseCase& c = GetParam();
  auto dialect = makeDialect(c.kind);
  // Has to be set before the parse, as the parser decides about list markers while it reads them.
  if (c.listParameters) dialect->environment.flags |= CMG_FLAG_MULTIPLE_VALUE_PARAMETERS;
  // Adds the dialect and the statement to each failure below, which otherwise would show just two
  // differing strings.
  SCOPED_TRACE(std::string(kindName(c.kind)) + ": " + c.statement);
  const auto got = parseAndRender(dialect->connection, c.statement);
  // Stops at a failed parse, because the strings are empty then and each comparison below would
  // fail for the same reason.
  ASSERT_EQ(got.status, 0) << "message " << got.error << ": " << got.errorText;
  EXPECT_EQ(got.items, c.items);
  EXPECT_EQ(got.aliases, c.aliases);
  EXPECT_EQ(got.from, c.from);
  // A row without a converted text demands that the statement come back byte for byte, comments
  // and spacing included.
  EXPECT_EQ(got.converted, c.converted != nullptr ? c.converted : c.statement);
  EXPECT_EQ(got.where, c.where);
  EXPECT_EQ(got.groupBy, c.groupBy);
  EXPECT_EQ(got.having, c.having);
  EXPECT_EQ(got.tail, c.tail);
  EXPECT_EQ(got.orderBy, c.orderBy);
  EXPECT_EQ(got.compute, c.compute);
  EXPECT_EQ(got.options, c.options);
  EXPECT_EQ(got.forUpdate, c.forUpdate);
  EXPECT_EQ(got.params, c.params);
  EXPECT_EQ(got.parseFlags, c.parseFlags);
}

// Makes one test per row, so a failing statement does not hide the ones after it.
INSTANTIATE_TEST_SUITE_P(Statements, ParseTable, ::testing::ValuesIn(kCases));

// A statement that must be refused, with the dialect it is refused in; some of these texts are
// accepted in another dialect.
struct FailureCase {
  Kind kind;
  const char* statement;
  // Compared with the newest error, so a later message recorded on top of the right one would fail
  // the test.
  uint16_t message;
  const char* inText;  // a value the message text must hold
};

// A word right after a table is first read as its alias, so "FROM t garbage more" stops at 'more'
// and not at 'garbage'. In the same way MINUS, which kPostgres does not know as a set operation,
// makes the following SELECT the unexpected word. kPostgres refuses user as an alias, but
// kFileBased takes it. A missing select entry (4504) quotes the whole statement, and a statement
// with nothing but a comment counts as not given (4505).
const FailureCase kFailures[] = {
    {Kind::kSqlite, "", 4505, "did not give"},
    {Kind::kSqlite, "  -- nothing but a comment\n", 4505, "did not give"},
    {Kind::kSqlite, "SELECT , a FROM t", 4504, "'SELECT , a FROM t'"},
    {Kind::kSqlite, "SELECT a, FROM t", 4504, "'SELECT a, FROM t'"},
    {Kind::kSqlite, "SELECT", 4504, "'SELECT'"},
    {Kind::kUpperNoAlias, "SELECT a FROM t1 LEFT OUTER t2 ON t1.k = t2.k", 4500, "'JOIN'"},
    {Kind::kSqlite, "SELECT a FROM t GROUP a", 4500, "'BY'"},
    {Kind::kSqlite, "SELECT a FROM t ORDER a", 4500, "'BY'"},
    {Kind::kSqlite, "SELECT a FROM t WHERE", 4502, "Empty SQL clause"},
    {Kind::kSqlite, "SELECT a FROM t WHERE a = 1 ORDER BY", 4502, "Empty SQL clause"},
    {Kind::kSqlite, "SELECT a FROM t HAVING GROUP BY a", 4502, "Empty SQL clause"},
    {Kind::kSqlite, "SELECT a FROM t garbage more", 4501, "'more'"},
    {Kind::kSqlite, "SELECT a FROM t1 JOIN t2 ON", 4502, "Empty SQL clause"},
    {Kind::kSqlite, "SELECT a FROM t1 CROSS t2", 4500, "'JOIN'"},
    {Kind::kSqlite, "SELECT a FROM t1 LEFT JOIN", 4500, "'JOIN'"},
    {Kind::kPostgres, "SELECT a FROM t1 JOIN t2 USING a", 4500, "'('"},
    {Kind::kPostgres, "SELECT a FROM t MINUS SELECT a FROM u", 4501, "'SELECT'"},
    {Kind::kPostgres, "SELECT a FROM t user", 4501, "'user'"},
    {Kind::kUpperNoAlias, "SELECT a FROM t NOLOCK", 4501, "'NOLOCK'"},
    {Kind::kSqlite, "SELECT a FROM t WHERE a = 1 /* open", 4503, "*/"},
    {Kind::kSqlite, "SELECT a /* open", 4503, "*/"},
    {Kind::kSqlite, "/* open", 4503, "*/"},
};

// Needs no code page switch of its own, since ParseTable puts UTF-8 back after each of its tests.
class ParseFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParseFailure, ReportsTheMessage) {
  const FailureCase& c = GetParam();
  auto dialect = makeDialect(c.kind);
  SCOPED_TRACE(std::string(kindName(c.kind)) + ": " + c.statement);
  const auto got = parseAndRender(dialect->connection, c.statement);
  // EXPECT is enough here: the rendered result can be read whatever the status is, and the message
  // number helps to explain a wrong one.
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.error, c.message);
  // Searches for a part of the message, so its other wording may change without breaking the test.
  EXPECT_NE(got.errorText.find(c.inText), std::string::npos) << got.errorText;
}

INSTANTIATE_TEST_SUITE_P(Statements, ParseFailure, ::testing::ValuesIn(kFailures));

TEST(ParseResult, FailureLeavesNullPointers) {
  auto dialect = makeDialect(Kind::kSqlite);
  // The pointers start as 1 and not as null, to prove that a failing sqlParse writes null into
  // both. They must not be read or freed before the call.
  parsed_sql* parse = reinterpret_cast<parsed_sql*>(0x1);
  unsigned char* converted = reinterpret_cast<unsigned char*>(0x1);
  // The empty WHERE comes last, so the parse fails after the select list and the FROM text have
  // been read and there is a partial tree to drop.
  const auto* text = reinterpret_cast<const unsigned char*>("SELECT a FROM t WHERE");
  EXPECT_EQ(sqlParse(&dialect->connection, &parse, text, &converted, 0), 1);
  EXPECT_EQ(parse, nullptr);
  EXPECT_EQ(converted, nullptr);
  mdsGetPerThreadData(0)->clearAll();
  sqlParseFree(nullptr);  // allowed
}

TEST(ParseResult, ParameterRecordsStartZeroedAsInput) {
  auto dialect = makeDialect(Kind::kSqlite);
  std::string statement = "SELECT a FROM t WHERE a IN (";
  // The first marker has no comma before it; the rest give ", ?p1" up to ", ?p22", 23 in all.
  for (int i = 0; i < 23; ++i) statement += i == 0 ? "?p0" : ", ?p" + std::to_string(i);
  statement += ")";
  parsed_sql* parse = nullptr;
  unsigned char* converted = nullptr;
  ASSERT_EQ(sqlParse(&dialect->connection, &parse,
                     reinterpret_cast<const unsigned char*>(statement.c_str()), &converted, 0),
            0);
  ASSERT_EQ(parse->paramCount, 23);
  // 23 records do not fit in two steps of ten, so the block has room for 30. The unused seven lie
  // beyond paramCount.
  EXPECT_EQ(ramSize(parse->params), 30 * sizeof(sql_param));  // grown in steps of ten
  for (uint16_t i = 0; i < parse->paramCount; ++i) {
    const sql_param& p = parse->params[i];
    EXPECT_EQ(std::string(p.name), "p" + std::to_string(i));
    // These flags and the ioType of 1 are the two values set for a new record besides its name;
    // the other fields checked here are still zero or null.
    EXPECT_EQ(p.flags, PF_SENT);
    EXPECT_EQ(p.ioType, 1);
    EXPECT_EQ(p.values, nullptr);
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.precision, 0u);
    EXPECT_EQ(p.prompt, nullptr);
    EXPECT_EQ(p.kind, 0);
  }
  // Proves that the names were removed from all 23 markers, also after the first removals had
  // shifted the text.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(converted)).find("?p"), std::string::npos);
  sqlParseFree(parse);
  ramFree(converted);
}

// Every allocation of a parse may fail; the parse then fails with nothing left allocated (the
// sanitizer build checks the leaks) and null results.
TEST(ParseResult, AllocationFailuresFreeThePartialTree) {
  auto dialect = makeDialect(Kind::kSqlite);
  // Chosen to use several kinds of allocation: an alias, a WHERE text, two marker names and an
  // ORDER BY that is rewritten to a position.
  const auto* text = reinterpret_cast<const unsigned char*>(
      "SELECT a x, b FROM t WHERE c = ?one AND d = ?two ORDER BY x");
  int failures = 0;
  // Moves the failing allocation one further in each round. Once the countdown is larger than the
  // number of allocations a parse makes, the parse succeeds and the remaining rounds only free
  // their results.
  for (uint32_t countdown = 1; countdown < 40; ++countdown) {
    parsed_sql* parse = nullptr;
    unsigned char* converted = nullptr;
    ramFailAfter(countdown);
    KyStatus status = sqlParse(&dialect->connection, &parse, text, &converted, 0);
    // Switched off straight after the call, so that the injected failure cannot hit the clean-up
    // or a later round.
    ramFailAfter(0);
    // A success is no error here, but the tree and the statement have to be freed, or the leak
    // check would report them.
    if (status == 0) {
      sqlParseFree(parse);
      ramFree(converted);
      continue;
    }
    ++failures;
    EXPECT_EQ(parse, nullptr) << "allocation " << countdown;
    EXPECT_EQ(converted, nullptr) << "allocation " << countdown;
    EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), ZT_MSG_OUT_OF_MEMORY)
        << "allocation " << countdown;
    // Drops the out of memory error of this round, so the next check of the number cannot pass on
    // an old message.
    mdsGetPerThreadData(0)->clearAll();
  }
  EXPECT_GT(failures, 10);  // the parse makes at least the record, ten texts and two names
}

}  // namespace

namespace {

struct ConvertCase {
  const char* literal;
  const char* escape;
};

// D gives {d}, DT gives {ts} and T gives {t}, in either case of the letters. For T the date in
// front is skipped, so "[T 1900-01-01 10:20:30]" leaves 10:20:30, and "[T 1900" ends before any
// time and leaves an empty one. An empty literal takes the {t} form.
const ConvertCase kConversions[] = {
    {"[D 1996-01-31]", "{d '1996-01-31'}"},
    {"[d 1996-01-31]", "{d '1996-01-31'}"},
    {"[DT 1996-01-31 10:20:30.000000]", "{ts '1996-01-31 10:20:30.000000'}"},
    {"[dt 1996-01-31 10:20:30.123456]", "{ts '1996-01-31 10:20:30.123456'}"},
    {"[T 1900-01-01 10:20:30]", "{t '10:20:30'}"},
    // short literals never take bytes past their end
    {"[D 96", "{d '96'}"},
    {"[T 1900", "{t ''}"},
    {"[DT", "{ts ''}"},
    {"", "{t ''}"},
};

TEST(ConvertToODBC, WritesTheEscapeOfEachLiteral) {
  for (const ConvertCase& c : kConversions) {
    // The longest result, {ts '1996-01-31 10:20:30.000000'}, has 5 + 26 + 2 = 33 characters, and
    // the terminating zero makes 34.
    unsigned char out[34];
    // Filled with x so that the comparison relies on the zero the conversion writes and not on one
    // that happened to be in the array.
    std::memset(out, 'x', sizeof out);
    sqlConvertToODBC(reinterpret_cast<const unsigned char*>(c.literal), out);
    EXPECT_STREQ(reinterpret_cast<char*>(out), c.escape) << c.literal;
  }
}

}  // namespace
