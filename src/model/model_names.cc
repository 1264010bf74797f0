// The table list of a query (sql_names), name comparison under the identifier rules, and
// column lookup by name.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "connect/connect.h"
#include "platform/platform.h"
#include "query/query.h"
#include "model/model.h"
#include "util/lock.h"
#include "util/memory.h"
#include "ztsql10/SqlFrom.hpp"

namespace {

// The size includes the terminating zero, so both column readers below keep at most 80 bytes of a
// name and the driver cuts a longer one to fit.
constexpr size_t kColumnNameRoom = 81;

bool fileBased(const cmg_capabilities* c) {
  return (c->capabilityFlags2 & CMG_CAP2_FILE_BASED) != 0;
}

// For file databases the bare file name: after the last separator, backslash or drive colon,
// cut at its first period, quoted when it is not a valid name.
std::string bareFileName(const cmg_capabilities* c, std::string_view name) {
  // Traced for C:\data\emp.dbf: start moves to 2 after the colon, to 3 after the first backslash
  // and to 8 after the second, which leaves emp.dbf and, after the cut at the period, emp.
  size_t start = 0;
  const char* sep = c->qualifierSeparator;
  // Stepping by whole characters keeps the second byte of a multibyte character, which can have
  // the value of a backslash, from being taken for a separator.
  for (size_t i = 0; i < name.size(); i += charLength(&name[i], name.size() - i)) {
    if (name[i] == '\\' || name[i] == ':' || (sep != nullptr && sep[0] != 0 && name[i] == sep[0])) {
      start = i + 1;
    }
  }
  std::string bare(name.substr(start));
  if (c->quoteChar != 0 && bare.size() >= 2 && bare.front() == c->quoteChar) {
    bare = bare.substr(1, bare.size() - 2);
  }
  size_t dot = bare.find('.');
  if (dot != std::string::npos) bare.resize(dot);
  // The validity check needs the name without quotes and extension, so it comes last. A name that
  // fails it, for instance because of a blank, gets quotes back so that it can be written into SQL
  // text.
  if (c->quoteChar != 0 && isValidName(c, bare, 0) == 0) {
    bare = std::string(1, c->quoteChar) + bare + c->quoteChar;
  }
  return bare;
}

// Removes the quotes only when they stand at both ends, while stripQuotes looks at the first
// character alone. A part with a single stray quote is returned unchanged.
std::string unquote(const cmg_capabilities* c, std::string_view part) {
  if (c->quoteChar != 0 && part.size() >= 2 && part.front() == c->quoteChar &&
      part.back() == c->quoteChar) {
    return std::string(part.substr(1, part.size() - 2));
  }
  return std::string(part);
}

// Appends the names in the order the driver returns them. Finding no rows is no failure: columns
// stays empty and tableColumns then tries describedColumns.
[[nodiscard]] KyStatus catalogColumns(cmg_capabilities* c, const std::string& name,
                                      std::vector<std::string>& columns) {
  TableNameParts parts;
  (void)splitTableName(c, name, parts, false);
  SQLHSTMT hstmt = allocateConnectionStatement(c, false);
  if (hstmt == SQL_NULL_HSTMT) return 1;
  KyStatus status = 0;
  {
    KyLockGuard guard(c->lock);
    // An empty part goes to the driver as a null pointer, which leaves that part unrestricted. An
    // empty string would instead ask for objects that have no qualifier or owner.
    auto arg = [](std::string& s) {
      return s.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(s.data());
    };
    SQLRETURN rc = SQLColumns(hstmt, arg(parts.qualifier), SQL_NTS, arg(parts.owner), SQL_NTS,
                              arg(parts.table), SQL_NTS, nullptr, 0);
    status = cmgSetDriverError(c->environment, nullptr, hstmt, rc) != 0 ? 1 : 0;
    while (status == 0 && SQL_SUCCEEDED(rc = SQLFetch(hstmt))) {
      char buffer[kColumnNameRoom] = {};
      SQLLEN length = 0;
      // Result column 4 of SQLColumns is the column name; the other result columns are not read.
      rc = SQLGetData(hstmt, 4, SQL_C_CHAR, buffer, sizeof buffer, &length);
      if (!SQL_SUCCEEDED(rc)) {
        status = cmgSetDriverError(c->environment, nullptr, hstmt, rc) != 0 ? 1 : 0;
        break;
      }
      if (length != SQL_NULL_DATA) columns.emplace_back(buffer);
    }
  }
  // The handle is dropped on success and failure alike, after the lock guard's block has ended. A
  // failed drop turns an otherwise good result into a failure.
  if (sqlDropHstmt(c, hstmt, SQL_DROP) != 0) status = 1;
  return status;
}

// The column names of a table described through a SELECT * that returns no rows.
[[nodiscard]] KyStatus describedColumns(cmg_capabilities* c, const std::string& prefix,
                                        const std::string& name,
                                        std::vector<std::string>& columns) {
  SQLHSTMT hstmt = allocateConnectionStatement(c, false);
  if (hstmt == SQL_NULL_HSTMT) return 1;
  std::string text = prefix + "SELECT * FROM " + name + " WHERE 1=0";
  KyStatus status = 0;
  {
    KyLockGuard guard(c->lock);
    SQLRETURN rc = SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    SQLSMALLINT count = 0;
    // Either call's return code reaches the single check below. If execution fails, count stays 0
    // and no column is described.
    if (SQL_SUCCEEDED(rc)) rc = SQLNumResultCols(hstmt, &count);
    status = cmgSetDriverError(c->environment, nullptr, hstmt, rc) != 0 ? 1 : 0;
    for (SQLSMALLINT i = 1; status == 0 && i <= count; ++i) {
      SQLCHAR buffer[kColumnNameRoom] = {};
      SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
      SQLULEN size = 0;
      rc = SQLDescribeCol(hstmt, static_cast<SQLUSMALLINT>(i), buffer, sizeof buffer, &length,
                          &type, &size, &scale, &nullable);
      status = cmgSetDriverError(c->environment, nullptr, hstmt, rc) != 0 ? 1 : 0;
      if (status == 0) columns.emplace_back(reinterpret_cast<char*>(buffer));
    }
  }
  if (sqlDropHstmt(c, hstmt, SQL_DROP) != 0) status = 1;
  return status;
}

// Fills table.columns by trying the sources in order: nothing for a derived table, the WITH prefix
// for a common table name, then the catalog, and last an empty SELECT on the table.
[[nodiscard]] KyStatus tableColumns(sql_qry* q, ModelTable& table) {
  cmg_capabilities* c = q->conn;
  // Such a connection has no room for a second statement beside the query's own, so the query's
  // handle must be released before a statement for the column lookup is allocated. The query has
  // no open handle afterwards.
  if ((c->capabilityFlags & CMG_CAP_ONE_CONNECTION_ONLY) != 0 &&
      (c->capabilityFlags & CMG_CAP_ONE_ACTIVE_STATEMENT) != 0 && q->hstmt != nullptr) {
    if (dropQueryHandle(q, &q->hstmt) != 0) return 1;
  }
  // A name that starts with a parenthesis is a subquery in the FROM list. It succeeds with an
  // empty column list, so its columns cannot be matched by name later.
  bool derived = !table.name.empty() && table.name[0] == '(';
  if (derived) return 0;
  // A name the statement's WITH prefix defines is described through that prefix.
  std::string prefix;
  // This check precedes the catalog lookup because a common table name hides a real table of the
  // same name, whose columns would be the wrong ones.
  for (const std::string& name :
       commonTableNames(c, q->execText != nullptr ? q->execText : "", prefix)) {
    if (sameIdentifier(c, name, stripQuotes(c, table.name)))
      return describedColumns(c, prefix, table.name, table.columns);
  }
  if ((c->capabilityFlags2 & CMG_CAP2_NO_SQL_COLUMNS) == 0 &&
      catalogColumns(c, table.name, table.columns) != 0) {
    return 1;
  }
  // Reached with an empty list both when the connection has no usable SQLColumns and when the
  // catalog returned no rows for the name.
  if (table.columns.empty()) return describedColumns(c, "", table.name, table.columns);
  return 0;
}

// One block: the header, the entries and every text behind them.
sql_names* packNames(const std::vector<ModelTable>& tables) {
  size_t count = tables.size();
  // sql_names already contains one entry, so only count - 1 more are added; the test for 0 keeps
  // the subtraction from wrapping around.
  size_t head = sizeof(sql_names) + (count > 0 ? count - 1 : 0) * sizeof(sql_names_entry);
  size_t size = head;
  for (const ModelTable& t : tables) {
    // Counts name, alias and the empty string that ends the column list. EMP with alias E and
    // columns ID and NAME takes 4 + 2 + 3 + 5 + 1 = 15 bytes. Without an alias one byte stays
    // spare, because nothing is written for it. This sum must cover all that the loop below puts.
    size += t.name.size() + 1 + t.alias.size() + 1 + 1;
    for (const std::string& col : t.columns) size += col.size() + 1;
  }
  auto* names = static_cast<sql_names*>(ramAllocZ(size));
  if (names == nullptr) return nullptr;
  names->count = static_cast<uint16_t>(count);
  char* at = reinterpret_cast<char*>(names) + head;
  auto put = [&at](std::string_view text) {
    char* start = at;
    std::memcpy(at, text.data(), text.size());
    at += text.size();
    *at++ = '\0';
    return start;
  };
  for (size_t i = 0; i < count; ++i) {
    const ModelTable& t = tables[i];
    names->tables[i].name = put(t.name);
    names->tables[i].alias = t.alias.empty() ? nullptr : put(t.alias);
    // Points at the first column name; the names follow one another, each with its own zero, and
    // an extra zero ends the list. A table without columns therefore points at an empty string,
    // not at null.
    names->tables[i].columns = at;
    for (const std::string& col : t.columns) put(col);
    *at++ = '\0';
  }
  return names;
}

}  // namespace

// Gives a scanner the connection's quoting and name characters. It has to run before the text is
// scanned, or names with database-specific characters would be split into several tokens.
void setupScanner(KyScanner& s, const cmg_capabilities* c) {
  s.setQuoteCharacters("'\"", c->quoteChar);
  s.setBackslashEscapes(c->backslashEscapes != 0);
  for (const char* set : {c->columnFirstChars, c->tableFirstChars}) {
    if (set != nullptr) s.addNameFirstChars(set);
  }
  for (const char* set : {c->columnMiddleChars, c->tableMiddleChars}) {
    if (set != nullptr) s.addNameMiddleChars(set);
  }
}

std::string stripQuotes(const cmg_capabilities* c, std::string_view text) {
  if (c->quoteChar != 0 && text.size() >= 2 && text.front() == c->quoteChar) {
    return std::string(text.substr(1, text.size() - 2));
  }
  return std::string(text);
}

bool sameIdentifier(const cmg_capabilities* c, std::string_view a, std::string_view b) {
  // Mixed-case databases store names as given but match them ignoring case, and the parser
  // folds their table names: only a case-sensitive database compares bytes.
  if (c->identifierCase != 3) {
    return names_detail::equalIgnoringCase(a, b);
  }
  return a == b;
}

// Walks the FROM clause and stores names and aliases only; columns stay empty until tableColumns
// fills them. After a failure the vector may hold the tables read so far, so use it only when 0 is
// returned.
KyStatus readFromTables(const sql_qry* query, std::vector<ModelTable>& tables) {
  tables.clear();
  SqlFrom from;
  if (from.initialize(query, SqlFromReadOnly) != 0) return 1;
  for (;;) {
    unsigned char name[1024], alias[1024];
    if (from.nextTable(name, alias) != 0) return 1;
    // An empty name marks the end of the FROM list, not a table.
    if (name[0] == '\0') break;
    ModelTable table;
    table.name = reinterpret_cast<char*>(name);
    if (fileBased(query->conn)) table.name = bareFileName(query->conn, table.name);
    table.alias = reinterpret_cast<char*>(alias);
    tables.push_back(std::move(table));
  }
  return from.close();
}

// Builds the list once and keeps it in query->tableColumns, so later calls return the same block
// without asking the database. The result belongs to the query. If any step fails nothing is
// stored, and the next call starts again.
KyStatus queryTables(sql_qry* query, const sql_names** result) {
  *result = nullptr;
  if (query->tableColumns != nullptr) {
    *result = static_cast<const sql_names*>(query->tableColumns);
    return 0;
  }
  std::vector<ModelTable> tables;
  if (readFromTables(query, tables) != 0) return 1;
  for (ModelTable& table : tables) {
    if (tableColumns(query, table) != 0) return 1;
  }
  sql_names* names = packNames(tables);
  if (names == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  query->tableColumns = names;
  *result = names;
  return 0;
}

// The entries' texts lie inside the same block, so this one call releases them too; pointers taken
// from the list are invalid afterwards.
void freeSqlNames(sql_names* names) { ramFree(names); }

// Hands out the query's own cached list, not a copy, so the caller must not free it while the
// query still refers to it. *tables is null after every failure.
ZT_EXTERN_C ZT_EXPORT KyStatus sqlNames(sql_qry* query, sql_names** tables) {
  if (tables != nullptr) *tables = nullptr;
  if (checkQuery(query) != 0 || tables == nullptr) return 1;
  EnvironmentGate gate(query->conn->environment);
  if (gate.refused()) return 1;
  if (unparsedQuery(query)) return explainUnparsed(query);
  try {
    const sql_names* list = nullptr;
    if (queryTables(query, &list) != 0) return 1;
    *tables = const_cast<sql_names*>(list);
    return 0;
  } catch (const std::bad_alloc&) {
    addOutOfMemoryError();
    return 1;
  }
}

// Compares bytes exactly, without case folding or quote removal, against expression and alias. The
// number is one-based and the first match wins: with E.ID and then E.NAME aliased N, the name N
// gives 2. On failure *column is 0 if the pointer was given.
ZT_EXTERN_C ZT_EXPORT KyStatus sqlColumnNumber(const sql_qry* query, const unsigned char* name,
                                               unsigned short* column) {
  if (column != nullptr) *column = 0;
  if (checkQuery(query) != 0 || name == nullptr || column == nullptr) return 1;
  const char* text = reinterpret_cast<const char*>(name);
  for (uint16_t i = 0; i < query->fieldCount; ++i) {
    const sql_qry_fld* f = query->fields != nullptr ? query->fields[i] : nullptr;
    if (f == nullptr) continue;
    if ((f->expression != nullptr && std::strcmp(f->expression, text) == 0) ||
        (f->alias != nullptr && std::strcmp(f->alias, text) == 0)) {
      *column = static_cast<unsigned short>(i + 1);
      return 0;
    }
  }
  addCatalogError(ZT_MSG_NO_SELECT_LIST);
  return 1;
}

namespace {

// The parts of a name split at periods outside identifier quotes.
std::vector<std::string> dottedParts(const cmg_capabilities* c, std::string_view name) {
  std::vector<std::string> parts;
  std::string part;
  bool quoted = false;
  for (size_t i = 0; i < name.size();) {
    size_t n = charLength(&name[i], name.size() - i);
    // The quote characters stay in the part while it is collected and only switch the meaning of
    // periods; unquote removes them at the end. With double quotes as the quote character, "A.B".C
    // gives the parts A.B and C.
    if (c->quoteChar != 0 && name[i] == c->quoteChar) quoted = !quoted;
    if (name[i] == '.' && !quoted) {
      parts.push_back(unquote(c, part));
      part.clear();
    } else {
      part.append(name.substr(i, n));
    }
    i += n;
  }
  // The last part has no period behind it to trigger the push, so even an empty name yields one
  // empty part.
  parts.push_back(unquote(c, part));
  return parts;
}

// Splits the qualifier off `name` when the connection has qualifiers with a separator other
// than "." (that one is handled with the other parts).
std::string splitQualifier(const cmg_capabilities* c, std::string& name) {
  const char* sep = c->qualifierSeparator;
  if (sep == nullptr || sep[0] == '\0' || c->maxQualifierNameLen == 0 ||
      std::strcmp(sep, ".") == 0) {
    return "";
  }
  bool last = (c->qualifierSyntax & 1) != 0;
  size_t at = last ? name.rfind(sep) : name.find(sep);
  if (at == std::string::npos) return "";
  std::string qualifier;
  // With the separator @, the trailing form splits EMP@HR into qualifier HR and name EMP, and the
  // leading form splits HR@EMP the same way. name is shortened in place, so the caller goes on
  // with the rest.
  if (last) {
    qualifier = name.substr(at + std::strlen(sep));
    name.resize(at);
  } else {
    qualifier = name.substr(0, at);
    name.erase(0, at + std::strlen(sep));
  }
  return qualifier;
}

bool samePart(const cmg_capabilities* c, const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  return c->identifierCase == 3 ? a == b : names_detail::equalIgnoringCase(a, b);
}

}  // namespace

// Returns 0 when the names agree and 1 when they differ, as a comparison function does, not as a
// truth value. Running out of memory also gives 1. A null name agrees with another null or an
// empty one.
ZT_EXTERN_C ZT_EXPORT int sqlCompareQualified(const cmg_capabilities* c, const unsigned char* name1,
                                              const unsigned char* name2, unsigned int withColumn) {
  if (name1 == nullptr || name2 == nullptr) {
    const unsigned char* other = name1 == nullptr ? name2 : name1;
    return other == nullptr || other[0] == '\0' ? 0 : 1;
  }
  if (c == nullptr)
    return std::strcmp(reinterpret_cast<const char*>(name1),
                       reinterpret_cast<const char*>(name2)) == 0
               ? 0
               : 1;
  try {
    std::string a(reinterpret_cast<const char*>(name1)), b(reinterpret_cast<const char*>(name2));
    std::string qa = splitQualifier(c, a), qb = splitQualifier(c, b);
    const char* current = c->currentQualifier != nullptr ? c->currentQualifier : "";
    // Only when exactly one name has a qualifier does the other take the connection's current one.
    // If both lack it they are equal here already.
    if (qa.empty() != qb.empty()) (qa.empty() ? qa : qb) = current;
    if (!samePart(c, qa, qb)) return 1;
    std::vector<std::string> pa = dottedParts(c, a), pb = dottedParts(c, b);
    size_t wanted = withColumn != 0 ? 3 : 2;
    std::string owner = c->defaultOwner != nullptr ? unquote(c, c->defaultOwner) : "";
    // Parts are compared from the right, so k = 0 is the column or table and the last k is the
    // owner. With a column wanted and default owner SCOTT, SCOTT.EMP.ID and EMP.ID agree: ID, EMP,
    // then SCOTT against the default.
    for (size_t k = 0; k < wanted; ++k) {
      bool hasA = pa.size() > k, hasB = pb.size() > k;
      if (!hasA && !hasB) continue;  // both lack the part: they agree
      std::string x = hasA ? pa[pa.size() - 1 - k] : "";
      std::string y = hasB ? pb[pb.size() - 1 - k] : "";
      bool ownerPart = k == wanted - 1;
      if (!hasA || !hasB) {
        // Only a missing owner can be filled in, and only if a default is known. EMP.ID against ID
        // with a column wanted thus differs at k = 1, where the table is missing.
        if (!ownerPart || owner.empty()) return 1;
        (hasA ? y : x) = owner;
      }
      if (!samePart(c, x, y)) return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}
