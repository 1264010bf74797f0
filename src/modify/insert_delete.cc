// Inserting the current values as a new row, deleting the current row, and the writer of a
// row the caller leaves (automatic update, or giving an open insert slot up).
#include <algorithm>
#include <string>

#include "modify/modify.h"
#include "util/memory.h"

namespace {

bool closing(const sql_qry* q) { return q->conn->transactionState == kClosingQueries; }
bool logging(const sql_qry* q) { return (q->flags & qfLogging) != 0; }
bool has(const cmg_capabilities* c, uint32_t flag) { return (c->capabilityFlags & flag) != 0; }

bool insertedColumn(const sql_qry_fld* f) {
  // A column takes part only if it is a real column of a known table and not read-only. Columns
  // left out are not named in the INSERT at all, so the database fills them in.
  return (f->flags & FLD_EXPRESSION) == 0 && (f->flags & FLD_UPDATE_MASK) != FLD_READ_ONLY &&
         f->tableNum != 0;
}

// The INSERT of every column that can be written; with parameters NULL is a parameter too,
// so that the statement can be kept.
[[nodiscard]] int insertText(sql_qry* q, const std::string& table, bool setParam,
                             ChangeParameters& params, std::string& text) {
  // Names and values grow side by side and get their commas together, so the nth value belongs to
  // the nth name. With literals the result looks like "INSERT INTO emp(id,name)VALUES(7,NULL)".
  SqlTextBuffer names;
  SqlTextBuffer values;
  bool first = true;
  if (names.append("INSERT INTO ") != 0 || names.append(table) != 0 || names.append("(") != 0)
    return 1;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    sql_qry_fld* f = q->fields[i];
    if (!insertedColumn(f)) continue;
    ramFree(f->databaseValue);
    f->databaseValue = nullptr;
    if (reserve(names, 100) != 0 || reserve(values, 100) != 0) return 1;
    if (!first && (names.append(",") != 0 || values.append(",") != 0)) return 1;
    first = false;
    if (lastNamePart(names, f->expression != nullptr ? f->expression : "", q->conn->quoteChar) != 0)
      return 1;
    if (setParam) {
      params.add(f, false);
      if (values.append("?") != 0) return 1;
    } else if (f->valueLen < 0) {
      if (values.append("NULL") != 0) return 1;
    } else {
      const void* v = f->longValue != nullptr ? f->longValue : f->value;
      if (writeColumnLiteral(values, q->conn, f, v, f->valueLen, true) != 0) return 1;
    }
  }
  text.assign(names.start, names.used());
  text += ")VALUES(";
  // If no column qualified, nothing was appended to values and its start is null, which
  // std::string must not be given.
  if (values.start != nullptr) text.append(values.start, values.used());
  text += ")";
  return 0;
}

[[nodiscard]] int sendInsert(sql_qry* q, const std::string& table) {
  const cmg_capabilities* c = q->conn;
  bool setParam = has(c, CMG_CAP_HAS_SET_PARAM);
  // A prepared INSERT is worth keeping only if it has parameters and outlives the commit. Outside
  // a transaction each change is committed at once, so a driver that closes cursors on commit
  // would end it. A text with literals differs from row to row and is not kept either.
  bool keep = setParam && !(c->transactionState == 0 && has(c, CMG_CAP_COMMIT_CLOSES_CURSORS));
  ChangeParameters params;
  std::string text;
  if (insertText(q, table, setParam, params, text) != 0) return 1;
  // A statement kept under earlier conditions is dropped before a one-off INSERT runs.
  if (!keep && q->hstmtInsert != nullptr && dropQueryHandle(q, &q->hstmtInsert) != 0) return 1;
  SQLLEN rows = 0;
  if (runChangeStatement(q, text.c_str(), params, &rows, keep ? &q->hstmtInsert : nullptr) != 0)
    return 1;
  // A negative count means the driver could not tell. The statement itself succeeded, so it is
  // taken as one row; any other count except 1 is an error.
  if (rows < 0) rows = 1;
  if (rows == 1) return 0;
  addCatalogError(ZT_MSG_INSERT_FAILED);
  return 1;
}

// Brings the row log in line after an insert at `row`.
[[nodiscard]] int followInsert(sql_qry* q, uint32_t row, uint16_t mode) {
  if (closing(q)) return 0;
  if (logging(q)) {
    // The log has no gaps, so a row beyond its end must first be read up to, as long as the end of
    // the result is unknown.
    if (row > q->loggedRows + 1 && q->rowLimit == kNoRow) {
      if (readAheadTo(q, row) != 0) return 1;
    }
    // Reading ahead may stop early. For row 15 with only 12 rows logged, the new record becomes
    // row 13.
    row = std::min(row, q->loggedRows + 1);
    if (insertRowRecord(q, row) != 0) return 1;
    q->curRow = q->cursorRow = row;
    q->rowIndexPos = kNoRow;
    q->highRow = std::max(q->highRow, row);
  }
  // An unknown limit stays unknown, and a pending insert does not count towards a known one.
  if (mode != SQL_INSERT_PENDING && q->rowLimit != kNoRow) q->rowLimit += 1;
  return 0;
}

[[nodiscard]] int sendDelete(sql_qry* q, const ChangeTable& t, SQLLEN* rows) {
  ChangeParameters params;
  std::string condition;
  // The condition comes first because it can refuse: when fallback keys fit more than one row, no
  // DELETE is sent. Table 1 is enough, since deleteRecord turns joins away.
  if (rowConditionFor(q, 1, t, condition, params) != 0) return 1;
  std::string text = "DELETE FROM " + t.name + " WHERE " + condition;
  return runChangeStatement(q, text.c_str(), params, rows);
}

[[nodiscard]] int followDelete(sql_qry* q, SQLLEN rows) {
  // Taken now because curRow is reset below.
  uint32_t row = q->curRow;
  clearColumnChanges(q);
  // A row nobody matched is still on the database (changed by someone else): it stays.
  if (rows <= 0) return 0;
  q->flags |= qfCursorPastEnd;
  if (logging(q) && row <= q->loggedRows) {
    uint32_t old = 0;
    if (deleteRowRecord(q, row, &old) != 0) return 1;
    q->rowIndexPos = kNoRow;
  }
  if (q->rowLimit != kNoRow && q->rowLimit > 0) q->rowLimit -= 1;
  // The highest row seen moves down only when it was the deleted row itself.
  if (q->highRow == row && q->highRow > 0) q->highRow -= 1;
  // The cursor steps back to just before the gap. After deleting row 5 it stands at 4, and in the
  // log the former row 6 is now row 5.
  q->cursorRow = row > 0 ? row - 1 : 0;
  // With no current row, a second delete returns from deleteRecord at once with 0 rows.
  q->curRow = 0;
  return 0;
}

}  // namespace

int insertRecord(sql_qry* q, uint32_t row, uint16_t mode) {
  // The environment's bit 8 also makes inserts into a read-only query fail.
  if ((q->flags & qfReadOnly) != 0 &&
      (q->conn->environment->flags & CMG_FLAG_KEEP_EMPTY_RESULTS) != 0) {
    addCatalogError(ZT_MSG_READ_ONLY_QUERY);
    return 1;
  }
  // tableCount can be trusted only after this call, so the join test has to follow it.
  if (ensureTableNumbers(q) != 0) return 1;
  if (q->tableCount > 1) {
    addCatalogError(ZT_MSG_INSERT_INTO_JOIN);
    return 1;
  }
  if ((q->flags & qfExecuted) == 0) {
    addCatalogError(ZT_MSG_NOT_EXECUTED);
    return 1;
  }
  // Turns the position into the number the new row will have: after row 4 means row 5. With a
  // known limit of 10, a request for row 40 becomes 11, and 0 becomes 1.
  if (mode == SQL_INSERT_AFTER) row += 1;
  if (q->rowLimit != kNoRow && row > q->rowLimit + 1) row = q->rowLimit + 1;
  if (row == 0) row = 1;
  std::vector<ChangeTable> tables;
  if (changeTables(q, tables) != 0) return 1;
  if (tables.empty()) {
    addCatalogError(ZT_MSG_COLUMN_TABLE_UNKNOWN);
    return 1;
  }
  // The plain name is used, not the label, because an INSERT names its table without the FROM
  // alias.
  if (sendInsert(q, tables[0].name) != 0) return 1;
  q->flags &= ~(qfRowChanged | qfInsertSlot);
  // The log follows before clearColumnChanges runs, so the columns still hold their long values
  // while the record is inserted.
  if (followInsert(q, row, mode) != 0) return 1;
  forgetCommittedEdits(q);
  clearColumnChanges(q);
  return 0;
}

int deleteRecord(sql_qry* q, int32_t* rows) {
  *rows = 0;
  q->flags &= ~(qfRowChanged | qfInsertSlot);
  if (q->curRow == 0) return 0;
  // Unlike insertRecord, this refuses a read-only query whatever the environment's flags say.
  if ((q->flags & qfReadOnly) != 0) {
    addCatalogError(ZT_MSG_READ_ONLY_QUERY);
    return 1;
  }
  if (ensureTableNumbers(q) != 0) return 1;
  if (q->tableCount > 1) {
    addCatalogError(ZT_MSG_DELETE_FROM_JOIN);
    return 1;
  }
  std::vector<ChangeTable> tables;
  if (changeTables(q, tables) != 0) return 1;
  if (tables.empty()) {
    addCatalogError(ZT_MSG_COLUMN_TABLE_UNKNOWN);
    return 1;
  }
  SQLLEN count = 0;
  // The log is touched only after the DELETE went through. If it matched no row, the call still
  // succeeds and reports 0.
  if (sendDelete(q, tables[0], &count) != 0 || followDelete(q, count) != 0) return 1;
  forgetCommittedEdits(q);
  *rows = static_cast<int32_t>(count);
  return 0;
}

// With automatic update an open slot is inserted at slotRow and a changed row is updated. Without
// it a slot is taken back out of highRow, and a changed row only loses its flag.
int writeLeftRow(sql_qry* q) {
  int status = 0;
  bool slot = (q->flags & qfInsertSlot) != 0;
  if ((q->flags & qfAutoUpdate) != 0) {
    int32_t rows = 0;
    status = slot ? insertRecord(q, q->slotRow, SQL_INSERT_AT) : updateRecord(q, &rows);
  } else if (slot) {
    // Nobody asked for the new row to be written: it is given up.
    if (q->highRow > 0) q->highRow -= 1;
    q->curRow = 0;
  }
  // On failure the flags stay set, so the row still counts as changed or as an open slot.
  if (status == 0) q->flags &= ~(qfRowChanged | qfInsertSlot);
  return status;
}

namespace {
// Runs during static initialization and hooks writeLeftRow into the move code. The constant exists
// only for this effect; its value is not read.
const bool leftRowWriterRegistered = [] {
  setLeftRowWriter(writeLeftRow);
  return true;
}();
}  // namespace

ZT_EXTERN_C ZT_EXPORT KyStatus sqlInsertRecord(sql_qry* query, uint32_t row, uint16_t mode) {
  return guardedQueryCall(query, [&] { return insertRecord(query, row, mode); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlDeleteRecord(sql_qry* query, int32_t* rowsAffected) {
  return guardedQueryCall(query, [&] {
    // A local count lets callers pass null for rowsAffected. After a failed delete it is still 0.
    int32_t rows = 0;
    int status = deleteRecord(query, &rows);
    if (rowsAffected != nullptr) *rowsAffected = rows;
    return status;
  });
}
