// Setting column values in the current row and writing them back with a searched UPDATE that
// names the row by its key columns; the row cache then holds what the database holds.
#include <algorithm>
#include <cstring>
#include <string>

#include "modify/modify.h"
#include "util/memory.h"

namespace {

// Length assumed for a value whose driver reported SQL_NO_TOTAL instead of a byte count.
constexpr int32_t kUnknownLongLength = 65435;
// A value of 256 bytes or more is held whole in longValue, and the inline buffer then has at most
// its first 255 bytes.
constexpr int32_t kInlineLimit = 256;

bool closing(const sql_qry* q) { return q->conn->transactionState == kClosingQueries; }
// While the slot is open the edits belong to a row not yet on the database, so no old value is
// saved and updateRecord inserts instead of updating.
bool slotOpen(const sql_qry* q) { return (q->flags & qfInsertSlot) != 0; }
bool has(const cmg_capabilities* c, uint32_t flag) { return (c->capabilityFlags & flag) != 0; }
bool has2(const cmg_capabilities* c, uint32_t flag) { return (c->capabilityFlags2 & flag) != 0; }

// Saves the column's current value as its value on the database (first change only).
[[nodiscard]] int saveCurrentValue(sql_qry* q, uint16_t column, sql_qry_fld* f) {
  // SQL_NO_TOTAL is itself negative, so it is tested before the clamp that turns the other
  // negative lengths into -1.
  int32_t length = f->valueLen == SQL_NO_TOTAL ? kUnknownLongLength : std::max(f->valueLen, -1);
  if (f->valueLen < 0 && f->valueLen != SQL_NO_TOTAL) return saveDatabaseValue(f, nullptr, -1);
  // A short value is complete in the inline buffer, and a longValue is complete at any length, so
  // neither needs the row log.
  if (length < kInlineLimit || f->longValue != nullptr)
    return saveDatabaseValue(f, f->longValue != nullptr ? f->longValue : f->value, length);
  // Only the inline part is in the buffers: the rest comes from the row log.
  std::string whole(static_cast<size_t>(length), '\0');
  uint32_t got = 0;
  // For a value of 300 bytes the buffer has only the beginning, so all 300 are asked for from
  // offset 0. The count really read becomes the saved length, and reading nothing is an error.
  if (readLongPart(q, column, q->curRow, 0, whole.data(), static_cast<uint32_t>(length), &got) !=
          0 ||
      got == 0) {
    addCatalogError(ZT_MSG_INTERNAL_ERROR_01);
    return 1;
  }
  return saveDatabaseValue(f, whole.data(), static_cast<int32_t>(got));
}

// Replaces the column's value in its buffers. The old longValue is freed first, a negative length
// becomes NULL (-1), and a zero length is an empty value that leaves the inline bytes untouched.
[[nodiscard]] int storeValue(sql_qry* q, sql_qry_fld* f, uint16_t column, const void* data,
                             int32_t length) {
  ramFree(f->longValue);
  f->longValue = nullptr;
  f->longPos = 0;
  f->valueLen = length < 0 ? -1 : length;
  if (length <= 0) return 0;
  // 300 bytes get a longValue of 301, with a closing zero, and 255 bytes inline; 20 bytes for a
  // valueSize of 10 also get a longValue, so that nothing is cut off.
  if (length > f->valueSize || length >= kInlineLimit) {
    f->longValue = ramAlloc(static_cast<size_t>(length) + 1);
    if (f->longValue == nullptr) {
      addCatalogError(ZT_MSG_OUT_OF_MEMORY);
      return 1;
    }
    std::memcpy(f->longValue, data, static_cast<size_t>(length));
    static_cast<char*>(f->longValue)[length] = 0;
  }
  size_t inline_ = std::min<size_t>(static_cast<size_t>(length), f->valueAlloc);
  if (length >= kInlineLimit) inline_ = std::min<size_t>(inline_, kInlineLimit - 1);
  // memmove, because the caller's data may overlap the column's own buffer.
  if (f->value != nullptr) std::memmove(f->value, data, inline_);
  // A fixed-length character value is padded with blanks as the driver would give it.
  if (f->libType == ZT_TYPE_CHAR && f->longValue == nullptr && length < f->valueSize) {
    RowCacheState* state = cacheStateOf(q);
    uint32_t characters = state != nullptr && column < state->declaredCharacters.size()
                              ? state->declaredCharacters[column]
                              : 0;
    (void)normaliseFetchedValue(f, characters);
  }
  return 0;
}

// The SET list of table `table`'s changed columns (new values as "?", literals or NULL).
[[nodiscard]] int writeSetList(sql_qry* q, SqlTextBuffer& b, uint16_t table,
                               ChangeParameters& params, bool* any) {
  const cmg_capabilities* c = q->conn;
  bool setParam = has(c, CMG_CAP_HAS_SET_PARAM);
  bool nullParam = has2(c, CMG_CAP2_NULL_AS_PARAMETER);
  *any = false;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    sql_qry_fld* f = q->fields[i];
    if (f->tableNum != table || (f->flags & FLD_CHANGED) == 0) continue;
    if (reserve(b, 100) != 0) return 1;
    if (*any && b.append(",") != 0) return 1;
    *any = true;
    if (lastNamePart(b, f->expression != nullptr ? f->expression : "", c->quoteChar) != 0 ||
        b.append(" = ") != 0)
      return 1;
    // NULL is written into the text unless the connection takes both parameters and NULL as a
    // parameter.
    if (f->valueLen < 0 && !(nullParam && setParam)) {
      if (b.append("NULL") != 0) return 1;
    } else if (setParam) {
      // Parameters are bound by their order in the list, so one is added exactly where a "?" is
      // written: in "a = ?,b = NULL,c = ?" a is number 1 and c number 2.
      params.add(f, false);
      if (b.append("?") != 0) return 1;
    } else {
      const void* v = f->longValue != nullptr ? f->longValue : f->value;
      if (writeColumnLiteral(b, c, f, v, f->valueLen, true) != 0) return 1;
    }
  }
  return 0;
}

// *rows stays -1 when the table has no changed column.
[[nodiscard]] int updateTable(sql_qry* q, uint16_t table, const ChangeTable& t, SQLLEN* rows) {
  ChangeParameters params;
  SqlTextBuffer b;
  bool any = false;
  if (b.append("UPDATE ") != 0 || b.append(t.name) != 0 || b.append(" SET ") != 0 ||
      writeSetList(q, b, table, params, &any) != 0)
    return 1;
  // Leaving here spares an unchanged table the row condition, which may run a counting SELECT.
  if (!any) return 0;
  std::string condition;
  // The condition's parameters are collected apart, because the uniqueness check binds them alone
  // to its own statement. They join the list after the SET values, as WHERE follows SET in the
  // text.
  ChangeParameters keyParams;
  if (rowConditionFor(q, table, t, condition, keyParams) != 0) return 1;
  if (b.append(" WHERE ") != 0 || b.append(condition) != 0) return 1;
  params.append(keyParams);
  std::string text(b.start, b.used());
  return runChangeStatement(q, text.c_str(), params, rows);
}

// After the write the row log holds the row as written; a row nobody matched keeps its record.
[[nodiscard]] int followInCache(sql_qry* q, SQLLEN rows) {
  // Rows are numbered from 1; a row outside the log has no record to bring up to date.
  if ((q->flags & qfLogging) == 0 || q->curRow == 0 || q->curRow > q->loggedRows) return 0;
  if (rows > 0) return replaceRowRecord(q, q->curRow);
  uint32_t position = 0;
  if (indexLookup(q, q->curRow, &position) != 0) return 1;
  // No row was written, so the edits are dropped and the logged record is read back over them.
  clearColumnChanges(q);
  return position == kNoRow ? 0 : readRowRecord(q, position);
}

}  // namespace

// Checks the column, saves its database value, stores the new one and marks the column changed;
// nothing is sent until updateRecord. With skipSave the old value is not saved.
int setColumnValue(sql_qry* q, uint16_t column, const void* data, int32_t length, bool skipSave) {
  if (column >= q->fieldCount) {
    addCatalogError(ZT_MSG_FIELD_NUMBER) << static_cast<uint32_t>(column);
    return 1;
  }
  sql_qry_fld* f = q->fields[column];
  // Table number 0 means not yet known; if it is still 0 after the lookup, no UPDATE could name
  // the column's table.
  if (f->tableNum == 0 && ensureTableNumbers(q) != 0) return 1;
  if (f->tableNum == 0 || (f->flags & (FLD_EXPRESSION | FLD_NO_CHANGE)) != 0) {
    addCatalogError(ZT_MSG_COLUMN_TABLE_UNKNOWN);
    return 1;
  }
  bool characters = f->libType == ZT_TYPE_CHAR || f->libType == ZT_TYPE_VARCHAR;
  // Long columns take values of any length; the database sets their limit.
  bool longColumn = f->sqlType == SQL_LONGVARCHAR || f->sqlType == SQL_LONGVARBINARY;
  // A character value may exceed valueSize up to the precision: 15 bytes pass with a valueSize of
  // 10 and a precision of 20.
  if (length > 0 && length > f->valueSize && !longColumn &&
      !(characters && f->precision >= static_cast<uint32_t>(length))) {
    addCatalogError(ZT_MSG_COLUMN_TOO_SHORT) << length << f->precision;
    return 1;
  }
  if (length > 0 && data == nullptr) length = -1;
  // The save must come before storeValue overwrites the buffers, and happens once: after changes
  // from 5 to 6 to 7 the saved value is still 5.
  if (!skipSave && f->databaseValue == nullptr && !slotOpen(q) &&
      saveCurrentValue(q, column, f) != 0)
    return 1;
  if (storeValue(q, f, column, data, length) != 0) return 1;
  f->flags |= FLD_CHANGED;
  if (!closing(q) && !slotOpen(q)) q->flags |= qfRowChanged;
  return 0;
}

int updateRecord(sql_qry* q, int32_t* rows) {
  *rows = 0;
  if (slotOpen(q)) {
    // The slot flag is cleared only after a successful insert.
    if (insertRecord(q, q->slotRow, SQL_INSERT_AT) != 0) return 1;
    *rows = 1;
    q->flags &= ~qfInsertSlot;
    return 0;
  }
  if (q->curRow == 0) {
    q->flags &= ~qfRowChanged;
    return 0;
  }
  if ((q->flags & qfReadOnly) != 0) {
    addCatalogError(ZT_MSG_READ_ONLY_QUERY);
    return 1;
  }
  if (ensureTableNumbers(q) != 0) return 1;
  std::vector<ChangeTable> tables;
  if (changeTables(q, tables) != 0) return 1;
  // The rows affected are the product of the counts of the tables that had changes.
  SQLLEN total = 0;
  bool written = false;
  // Table numbers start at 1 and the vector at 0.
  for (uint16_t t = 1; t <= q->tableCount && t <= tables.size(); ++t) {
    SQLLEN count = -1;
    // A failure returns before the change marks are cleared.
    if (updateTable(q, t, tables[t - 1], &count) != 0) return 1;
    if (count < 0) continue;
    // Counts of 2 and 3 give 6. The first count is taken as it is, since a product starting from 0
    // would stay 0.
    total = written ? total * count : count;
    written = true;
  }
  if (followInCache(q, total) != 0) return 1;
  forgetCommittedEdits(q);
  clearColumnChanges(q);
  q->flags &= ~qfRowChanged;
  *rows = static_cast<int32_t>(total);
  return 0;
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlUpdateColumn(sql_qry* query, uint16_t column, const void* data,
                                               int32_t length) {
  return guardedQueryCall(query,
                          [&] { return setColumnValue(query, column, data, length, false); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlUpdateRecord(sql_qry* query, int32_t* rowsAffected) {
  return guardedQueryCall(query, [&] {
    // The local count lets the caller pass null for rowsAffected; after a failure it is 0.
    int32_t rows = 0;
    int status = updateRecord(query, &rows);
    if (rowsAffected != nullptr) *rowsAffected = rows;
    return status;
  });
}
