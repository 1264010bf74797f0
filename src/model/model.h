// The query model (tables, select list, table numbers), join splitting and SQL generation. It
// sits above the query engine, which reaches it only through the model builder it registers;
// the SQL text buffer and literal writers it builds with are in literal/literal.h.
#ifndef ZTSQL_MODEL_MODEL_H
#define ZTSQL_MODEL_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "literal/literal.h"
#include "util/scanner.h"
#include "ztsql10/zt_model.h"
#include "ztsql10/zt_query.h"

// ---- Conditions of result columns ----------------------------------------------------------

// Operators of a column condition.
enum ConditionOperator : uint16_t {
  kCondLess = 0,
  kCondLessEqual = 1,
  kCondGreater = 2,
  kCondGreaterEqual = 3,
  kCondEqual = 4,
  kCondNotEqual = 5,
  kCondLike = 6,
  kCondNotLike = 7,
  kCondIn = 8
};

// One search condition of a result column (sql_qry_fld.conditions holds conditionCount
// pointers to these, in the order they were set). `value` is in the column's value form.
struct ColumnCondition {
  uint16_t op;
  const void* value;
  int32_t valueLength;  // negative: NULL
  uint16_t searchWord;
  uint16_t caseFlag;  // 0: compare ignoring case
};

// ---- Query model (model*.cc) ----------------------------------------------------------------

// Compares two names under the connection's identifier rules (ignoring case for upper- and
// lower-case databases). True when equal.
bool sameIdentifier(const cmg_capabilities* connection, std::string_view a, std::string_view b);

// Sets a scanner up for the connection's names: its quote character and extra name characters.
void setupScanner(KyScanner& scanner, const cmg_capabilities* connection);
// The name without the connection's identifier quotes around it.
std::string stripQuotes(const cmg_capabilities* connection, std::string_view text);

// One table of a query in C++ form, for the model's own walks.
struct ModelTable {
  std::string name;
  std::string alias;
  std::vector<std::string> columns;
  // The alias, or the name when there is none.
  const std::string& label() const { return alias.empty() ? name : alias; }
};

// The tables of the query's FROM text (names and aliases only). 0 or 1.
[[nodiscard]] KyStatus readFromTables(const sql_qry* query, std::vector<ModelTable>& tables);
// The query's full table list with column names (built and cached on first use).
[[nodiscard]] KyStatus queryTables(sql_qry* query, const sql_names** tables);
// Frees a list of sqlNames; null is allowed.
void freeSqlNames(sql_names* names);

// The column setup hook execution calls after describing a new result: maps the select list
// and numbers the tables. 0 or 1.
[[nodiscard]] KyStatus buildQueryModel(sql_qry* query);

// ---- Statement head and unread statements (statement_head.cc) -----------------------------

// The text of `statement` up to the end of its SELECT [DISTINCT [ON (keys)]] and a blank, when
// it has a WITH prefix or DISTINCT ON; empty otherwise (generation then writes its own head).
std::string selectHead(const cmg_capabilities* connection, std::string_view statement);
// The names a WITH prefix of `statement` defines, and in `prefix` the text before its main
// SELECT; both empty without such a prefix.
std::vector<std::string> commonTableNames(const cmg_capabilities* connection,
                                          std::string_view statement, std::string& prefix);
// True for a query whose statement the parser could not read: it runs as written and has no
// query model.
bool unparsedQuery(const sql_qry* query);
// Adds the reason the query has no model (the parser's message and 4535); returns 1.
[[nodiscard]] KyStatus explainUnparsed(const sql_qry* query);

// ---- Joins (joins.cc) -----------------------------------------------------------------------

// Splits `where` (rewritten in place) into the conditions that stay and the join conditions
// (written into `joins`, which has room for as many bytes as `where`).
[[nodiscard]] KyStatus splitJoinConditions(sql_qry* query, const sql_names* tables,
                                           std::string& where, std::string& joins);

#endif
