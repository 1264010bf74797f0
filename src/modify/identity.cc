// Row identity: the key columns of a table (marked, or the fallback that marks every column
// that can be compared), the row condition from the values the row has on the database, the
// driver's best row identifier (sqlUniqueColumns) and the condition as text (sqlUniqueWhere).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "modify/modify.h"
#include "util/lock.h"
#include "util/memory.h"
#include "ztsql10/SqlFrom.hpp"
#include "ztsql10/zt_model.h"

namespace {

// The limit is exclusive: a VARCHAR with precision 255 is compared, one with 256 is not.
constexpr uint32_t kShortCharacterLimit = 256;
constexpr size_t kTermRoom = 100;
// Room for 128 bytes of name and the terminating zero that SQLGetData writes.
constexpr size_t kColumnNameRoom = 129;

// SQL types that can always name a row.
constexpr int16_t kComparableTypes[] = {
    SQL_NUMERIC, SQL_DECIMAL,   SQL_INTEGER,   SQL_SMALLINT,      SQL_FLOAT, SQL_REAL,
    SQL_DOUBLE,  SQL_DATE,      SQL_TIME,      SQL_TIMESTAMP,     SQL_BIT,   SQL_TINYINT,
    SQL_BIGINT,  SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP};

bool comparableByType(const sql_qry_fld* f) {
  // Character columns are judged by precision alone. Types outside the list, such as long text and
  // binary, are refused below.
  if (f->sqlType == SQL_CHAR || f->sqlType == SQL_VARCHAR)
    return f->precision < kShortCharacterLimit;
  return std::find(std::begin(kComparableTypes), std::end(kComparableTypes), f->sqlType) !=
         std::end(kComparableTypes);
}

bool inTable(const sql_qry_fld* f, uint16_t table) { return f->tableNum == table; }

// Whether the fallback would mark the column.
bool fallbackKey(const sql_qry_fld* f) {
  // An expression has no column a condition could name. For the rest the key class decides first:
  // a searchable column qualifies whatever its type, an unsearchable one never does, and the type
  // is asked only when the class says neither.
  if ((f->flags & FLD_EXPRESSION) != 0) return false;
  uint32_t keyClass = f->flags & FLD_KEY_SEARCH_MASK;
  if (keyClass == FLD_NOT_KEY_SEARCHABLE) return false;
  return keyClass == FLD_KEY_SEARCHABLE || comparableByType(f);
}

// True when the table's key columns are what the fallback marks (a guess at the row's
// identity, which a write must check), or none are marked.
bool keysAreFallback(const sql_qry* q, uint16_t table) {
  // The first column whose mark differs from the fallback settles the answer. With comparable
  // columns id and name, marking only id differs at name and gives false, marking both gives true,
  // and marking none gives true through the none_of test. Keys marked by hand that equal the
  // fallback set also count as fallback.
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    const sql_qry_fld* f = q->fields[i];
    if (inTable(f, table) && ((f->flags & FLD_KEY) != 0) != fallbackKey(f)) {
      bool none = std::none_of(q->fields, q->fields + q->fieldCount, [&](const sql_qry_fld* g) {
        return inTable(g, table) && (g->flags & FLD_KEY) != 0;
      });
      return none;
    }
  }
  return true;
}

// The column's name without its table: the part of the expression after its last period.
const char* columnExpression(const sql_qry_fld* f) {
  // The result is borrowed from the column and is never null, so it can go straight to
  // lastNamePart.
  if (f->expression != nullptr && f->expression[0] != '\0') return f->expression;
  return f->name != nullptr ? f->name : "";
}

[[nodiscard]] int writeTerm(sql_qry* q, SqlTextBuffer& buffer, sql_qry_fld* f,
                            const std::string& label, bool first, ChangeParameters* params) {
  if (reserve(buffer, kTermRoom) != 0) return 1;
  if (!first && buffer.append(" AND ") != 0) return 1;
  if (!label.empty() && (buffer.append(label) != 0 || buffer.append(".") != 0)) return 1;
  if (lastNamePart(buffer, columnExpression(f), q->conn->quoteChar) != 0) return 1;
  DatabaseValue v = databaseValueOf(f);
  // SQL's "=" is never true for NULL, so NULL needs its own form. It returns before the parameter
  // step, which keeps the number of "?" equal to the number of parameters added.
  if (v.length < 0) return buffer.append(" IS NULL");
  if (buffer.append(" = ") != 0) return 1;
  if (params != nullptr) {
    // The true asks for the value on the database, not the new one: the row must be found by what
    // is stored there now.
    params->add(f, true);
    return buffer.append("?");
  }
  return writeColumnLiteral(buffer, q->conn, f, v.data, v.length, true);
}

// The table name as the driver is asked for it (extension cut, case folded).
std::string catalogTableName(const cmg_capabilities* c, const char* table, uint16_t flags) {
  std::string name = table != nullptr ? table : "";
  bool fileBased = (c->capabilityFlags2 & CMG_CAP2_FILE_BASED) != 0;
  // For a file-based source "orders.dbf" becomes "orders"; only the part after the last period
  // goes.
  if (fileBased && (c->capabilityFlags2 & CMG_CAP2_DATA_DICT_EXTENSIONS) == 0) {
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
  }
  if ((flags & SQL_UNIQUE_KEEP_CASE) != 0 || c->identifierCase == SQL_IC_SENSITIVE) return name;
  // Identifier cases other than lower and sensitive fold to upper case.
  bool lower = c->identifierCase == SQL_IC_LOWER;
  for (char& ch : name) {
    auto u = static_cast<unsigned char>(ch);
    // Only ASCII letters are folded, so the bytes of a multibyte character stay whole. The
    // unsigned copy matters because toupper and tolower are undefined for negative values.
    if (u < 0x80) ch = static_cast<char>(lower ? std::tolower(u) : std::toupper(u));
  }
  return name;
}

// An empty part goes to the driver as a null pointer with length 0, which means not given, rather
// than as an empty name.
const SQLCHAR* optionalName(const char* text, SQLSMALLINT* length) {
  bool empty = text == nullptr || text[0] == '\0';
  *length = empty ? 0 : SQL_NTS;
  return empty ? nullptr : reinterpret_cast<const SQLCHAR*>(text);
}

// Reads every COLUMN_NAME of the special-columns result into `list` (names, an empty name
// after the last). 0 or 1.
[[nodiscard]] int readUniqueNames(cmg_capabilities* c, SQLHSTMT hstmt, std::string& list) {
  // The statement lock is held over the whole fetch loop, and the guard releases it on the error
  // returns too.
  KyLockGuard guard(c->statementLock);
  for (;;) {
    SQLRETURN rc = SQLFetch(hstmt);
    if (rc == SQL_NO_DATA_FOUND) break;
    if (cmgSetDriverError(c->environment, nullptr, hstmt, rc) != 0) return 1;
    char name[kColumnNameRoom] = {};
    SQLLEN length = 0;
    // Column 2 of an SQLSpecialColumns result is COLUMN_NAME.
    rc = SQLGetData(hstmt, 2, SQL_C_CHAR, name, sizeof name, &length);
    if (cmgSetDriverError(c->environment, nullptr, hstmt, rc) != 0) return 1;
    list.append(name);
    list.push_back('\0');
  }
  return 0;
}

// Asks the driver for its best row identifier and returns the names in one block from ramAlloc,
// which passes to the caller. Success with *columns still null means that the driver refused the
// call or named no column.
[[nodiscard]] int uniqueColumns(cmg_capabilities* c, const char* qualifier, const char* owner,
                                const char* table, uint16_t flags, char** columns) {
  *columns = nullptr;
  SQLHSTMT hstmt = allocateConnectionStatement(c, false);
  if (hstmt == SQL_NULL_HSTMT) return 1;
  std::string name = catalogTableName(c, table, flags);
  SQLSMALLINT qualifierLength = 0;
  SQLSMALLINT ownerLength = 0;
  const SQLCHAR* q = optionalName(qualifier, &qualifierLength);
  const SQLCHAR* o = optionalName(owner, &ownerLength);
  SQLRETURN rc = SQLSpecialColumns(hstmt, SQL_BEST_ROWID, const_cast<SQLCHAR*>(q), qualifierLength,
                                   const_cast<SQLCHAR*>(o), ownerLength,
                                   reinterpret_cast<SQLCHAR*>(name.data()), SQL_NTS,
                                   SQL_SCOPE_CURROW, SQL_NULLABLE);
  std::string list;
  // A refused call leaves its diagnostics and no list, but is not a failure.
  int status = 0;
  if (cmgSetDriverError(c->environment, nullptr, hstmt, rc) == 0)
    status = readUniqueNames(c, hstmt, list);
  (void)sqlDropHstmt(c, hstmt, SQL_DROP);
  if (status != 0 || list.empty()) return status;
  // Each name already ends in a zero; this one adds the empty name that closes the list. ID and NO
  // become "ID", zero, "NO", zero, zero: 7 bytes.
  list.push_back('\0');
  *columns = static_cast<char*>(ramAlloc(list.size()));
  if (*columns == nullptr) {
    addCatalogError(ZT_MSG_OUT_OF_MEMORY);
    return 1;
  }
  std::memcpy(*columns, list.data(), list.size());
  return 0;
}

// Joins the row conditions of all tables into one text with literal values, such as "a.id = 1 AND
// b.no = 2". Tables without marked keys get the fallback marks on the way, and these stay on the
// query's columns.
[[nodiscard]] int uniqueWhere(sql_qry* q, char** condition) {
  *condition = nullptr;
  // Without a change log the columns hold every saved value themselves.
  if (ensureTableNumbers(q) != 0) return 1;
  std::vector<ChangeTable> tables;
  if (changeTables(q, tables) != 0) return 1;
  SqlTextBuffer buffer;
  if (reserve(buffer, kTermRoom) != 0) return 1;
  bool first = true;
  for (uint16_t t = 1; t <= q->tableCount; ++t) {
    // Table numbers start at 1 and the vector at 0. A query on a single table needs no qualifier.
    std::string label = q->tableCount > 1 && t <= tables.size() ? tables[t - 1].label : "";
    bool fallback = false;
    size_t before = buffer.used();
    if (writeRowCondition(q, buffer, t, label, first, nullptr, &fallback) != 0) return 1;
    // The AND is due only once something has been written, so growth of the buffer decides, not
    // the table number.
    if (buffer.used() != before) first = false;
  }
  // From here the block belongs to this function, and through *condition to the caller.
  char* text = buffer.release();
  void* block = text;
  // A failed shrink leaves the longer block, which is as good.
  if (ramResize(&block, std::strlen(text) + 1) == 0) text = static_cast<char*>(block);
  *condition = text;
  return 0;
}

}  // namespace

// The result points into the column's own memory. It goes stale once saveDatabaseValue or
// clearColumnChanges frees the record.
DatabaseValue databaseValueOf(const sql_qry_fld* f) {
  if (f->databaseValue != nullptr) {
    int32_t length = 0;
    std::memcpy(&length, f->databaseValue, sizeof length);
    return {static_cast<const char*>(f->databaseValue) + sizeof length, length, true};
  }
  // Without a record the current value counts as the one on the database, and a long value goes
  // before the column's buffer.
  const void* data = f->longValue != nullptr ? f->longValue : f->value;
  return {data, f->valueLen, false};
}

int saveDatabaseValue(sql_qry_fld* f, const void* data, int32_t length) {
  // NULL stores only its length: -1 takes 4 bytes, "Ann" takes 7. An empty string also takes 4
  // bytes, but with length 0, so the two stay distinct.
  size_t bytes = length > 0 ? static_cast<size_t>(length) : 0;
  void* record = ramAlloc(sizeof length + bytes);
  if (record == nullptr) {
    addCatalogError(ZT_MSG_OUT_OF_MEMORY);
    return 1;
  }
  std::memcpy(record, &length, sizeof length);
  if (bytes > 0) std::memcpy(static_cast<char*>(record) + sizeof length, data, bytes);
  // The old record goes only after the new one is complete. A failed allocation therefore leaves
  // the column as it was, and data may even point into the old record.
  ramFree(f->databaseValue);
  f->databaseValue = record;
  f->flags |= FLD_CHANGED;
  return 0;
}

void clearColumnChanges(sql_qry* q) {
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    sql_qry_fld* f = q->fields[i];
    f->flags &= ~FLD_CHANGED;
    ramFree(f->databaseValue);
    f->databaseValue = nullptr;
    // A long value is dropped only when the column's buffer has room for its length. With a
    // valueSize of 100, a length of 80 frees it and 5000 keeps it.
    if (f->longValue != nullptr && f->valueLen >= 0 && f->valueLen <= f->valueSize) {
      ramFree(f->longValue);
      f->longValue = nullptr;
    }
  }
}

int selectFallbackKeys(sql_qry* q, uint16_t table) {
  bool marked = false;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    sql_qry_fld* f = q->fields[i];
    if (!inTable(f, table)) continue;
    // Earlier marks on this table are wiped, so a caller that wants to respect chosen keys must
    // check for them first, as writeRowCondition does. Other tables keep theirs.
    f->flags &= ~FLD_KEY;
    if (fallbackKey(f)) {
      f->flags |= FLD_KEY;
      marked = true;
    }
  }
  if (marked) return 0;
  addCatalogError(ZT_MSG_NO_PRIMARY_KEY);
  return 1;
}

int writeRowCondition(sql_qry* q, SqlTextBuffer& buffer, uint16_t table, const std::string& label,
                      bool first, ChangeParameters* params, bool* fallback) {
  // Reads the flags afresh at each call, so the loop below sees the marks selectFallbackKeys has
  // just set.
  auto keyed = [&](const sql_qry_fld* f) { return inTable(f, table) && (f->flags & FLD_KEY); };
  *fallback = keysAreFallback(q, table);
  if (std::none_of(q->fields, q->fields + q->fieldCount, keyed) &&
      selectFallbackKeys(q, table) != 0)
    return 1;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    sql_qry_fld* f = q->fields[i];
    if (!keyed(f)) continue;
    // A failure may leave part of the condition in the buffer.
    if (writeTerm(q, buffer, f, label, first, params) != 0) return 1;
    first = false;
  }
  return 0;
}

int ensureTableNumbers(sql_qry* q) {
  bool known = q->tableCount > 0;
  for (uint16_t i = 0; known && i < q->fieldCount; ++i) {
    // Table number 0 means not yet known, except on an expression, which may belong to no table.
    if (q->fields[i]->tableNum == 0 && (q->fields[i]->flags & FLD_EXPRESSION) == 0) known = false;
  }
  if (known) return 0;
  // The select list is read before the tables are numbered; without an executed text only the
  // numbering is done.
  if (q->execText != nullptr &&
      sqlSelectList(q, reinterpret_cast<const unsigned char*>(q->execText), 1) != 0)
    return 1;
  return sqlTableNums(q);
}

// Appends in FROM order until an empty name comes back. The vector is not cleared, so callers pass
// an empty one to keep index and table number in step.
int changeTables(sql_qry* q, std::vector<ChangeTable>& tables) {
  SqlFrom from;
  if (from.initialize(q, SqlFromReadOnly) != 0) return 1;
  for (;;) {
    // Both buffers start zeroed each round, so a table cannot inherit the alias of the one before
    // it.
    unsigned char name[1024] = {};
    unsigned char alias[1024] = {};
    if (from.nextTable(name, alias) != 0) return 1;
    if (name[0] == 0) break;
    ChangeTable t{reinterpret_cast<char*>(name), reinterpret_cast<char*>(alias)};
    if (t.label.empty()) t.label = t.name;
    tables.push_back(std::move(t));
  }
  return 0;
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlUniqueColumns(cmg_capabilities* connection, const char* qualifier,
                                                const char* owner, const char* table,
                                                uint16_t flags, char** columns) {
  // Set before the checks, so a caller that ignores the status finds null rather than an old
  // pointer.
  if (columns != nullptr) *columns = nullptr;
  if (connection == nullptr || columns == nullptr || !isLiveConnection(connection)) {
    addCatalogError(ZT_MSG_INVALID_HANDLE);
    return 1;
  }
  return exportedCall(connection->environment, KyStatus{1}, [&]() -> KyStatus {
    return uniqueColumns(connection, qualifier, owner, table, flags, columns) != 0 ? 1 : 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlUniqueWhere(sql_qry* query, char** condition) {
  // Cleared ahead of the gate, so the output is null even if the gate turns the query away.
  if (condition != nullptr) *condition = nullptr;
  return guardedQueryCall(query, [&] {
    if (condition == nullptr) {
      addCatalogError(ZT_MSG_INVALID_HANDLE);
      return 1;
    }
    return uniqueWhere(query, condition);
  });
}
