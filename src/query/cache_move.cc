// Moving between rows: making a row current by number in the query's reading mode (row log,
// scrollable cursor or forward only), reading ahead, rows known, row states, new-row slots and
// resetting the log.
//
// Positions kept in the query: curRow (the row in the buffers), cursorRow (the last row read;
// equal to curRow after every completed move), highRow (highest row reached), nextFetchRow
// (rows read from the driver plus one), loggedRows (highest row with a record) and rowLimit
// (0xFFFFFFFF until the end is known).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "query/query.h"
#include "util/bos.h"
#include "util/lock.h"
#include "util/memory.h"

namespace {

constexpr uint16_t kClosingQueries = 12292;
constexpr uint32_t kAbortEvery = 32;

bool logging(const sql_qry* q) { return (q->flags & qfLogging) != 0; }
bool scrollable(const sql_qry* q) { return (q->flags & qfScrollable) != 0; }

// The utility library's abort test, asked on every 32nd row.
[[nodiscard]] int abortAsked(const sql_qry* q, uint32_t row) {
  // Asked at rows 32, 64, 96 and so on, so a long read pays for the utility library's test only
  // once in 32 rows; other rows return before anything is called.
  if (row % kAbortEvery != 0 || q->conn->environment->initialised != 1) return 0;
  if (bosabort() == 0) return 0;
  addCatalogError(ZT_MSG_ABORTED);
  return 1;
}

// Reads forward from the driver until row `row` is current or the result ends.
[[nodiscard]] int readForward(sql_qry* q, uint32_t row) {
  // Going back through the log leaves cursorRow on an old row while the driver stands after the
  // last logged one. With cursorRow 3, loggedRows 10 and row 12 wanted, the cursor jumps to 10 so
  // that the next rows fetched are 11 and 12.
  if (logging(q) && q->cursorRow < q->loggedRows) q->cursorRow = q->loggedRows;
  while (q->curRow != row && q->cursorRow < q->rowLimit) {
    uint32_t next = q->cursorRow + 1;
    // The target row was already tested by positionOnRow, so only the rows passed on the way are
    // tested here.
    if (next != row && abortAsked(q, next) != 0) return 1;
    bool got = false;
    if (fetchNextRow(q, &got) != 0) return 1;
    // Reaching the end is no failure here: the caller finds out by comparing curRow with the row
    // it asked for.
    if (!got) break;
  }
  return 0;
}

// Finds the record through the row index and reads it back. The positions change only after the
// read succeeds, so a failure leaves the old row current.
[[nodiscard]] int readLogged(sql_qry* q, uint32_t row) {
  uint32_t pos = 0;
  uint32_t extent = 0;
  if (indexLookupExtent(q, row, &pos, &extent) != 0) return 1;
  if (pos == kNoRow && q->breakLevels == 0) {
    // A row read before logging was switched on: it is not in the log.
    addCatalogError(ZT_MSG_NO_ROW_LOG);
    return 1;
  }
  // With break levels, a row may have no record; it then becomes current without a read.
  if (pos != kNoRow && readRowRecord(q, pos, extent) != 0) return 1;
  q->curRow = q->cursorRow = row;
  q->rowIndexPos = row;
  return 0;
}

// Every column's saved change is dropped; true when there was one (the row is read again).
bool dropRowChanges(sql_qry* q) {
  bool dropped = false;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    sql_qry_fld* f = q->fields[i];
    if (f->databaseValue != nullptr || (f->flags & FLD_CHANGED) != 0) dropped = true;
    ramFree(f->databaseValue);
    f->databaseValue = nullptr;
    f->flags &= ~FLD_CHANGED;
  }
  return dropped;
}

// One column's value saved across a read-ahead.
struct SavedValue {
  uint16_t column;
  int32_t valueLen;
  std::string bytes;
  // Tells a column without a database value from one whose saved bytes are empty.
  bool hasDatabase;
  std::string database;
};

// Copies the changed columns, or every column for a new-row slot, because makeRowCurrent frees the
// saved database values and reading other rows reuses the buffers.
std::vector<SavedValue> saveChanges(const sql_qry* q, bool slot) {
  std::vector<SavedValue> saved;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    const sql_qry_fld* f = q->fields[i];
    if (!slot && (f->flags & FLD_CHANGED) == 0) continue;
    SavedValue s{i, f->valueLen, {}, false, {}};
    // An unknown total is taken as 255 bytes; other negative lengths, such as the -1 of a null
    // value, save no bytes but keep valueLen.
    size_t length = f->valueLen == SQL_NO_TOTAL ? 255 : std::max(f->valueLen, 0);
    if (f->longValue != nullptr) {
      s.bytes.assign(static_cast<const char*>(f->longValue), length);
    } else if (f->value != nullptr) {
      s.bytes.assign(static_cast<const char*>(f->value), std::min<size_t>(length, f->valueAlloc));
    }
    if (!slot && f->databaseValue != nullptr) {
      s.hasDatabase = true;
      s.database.assign(static_cast<const char*>(f->databaseValue), ramSize(f->databaseValue));
    }
    saved.push_back(std::move(s));
  }
  return saved;
}

// Puts the saved values back after the read-ahead. It returns 1 without a message when memory runs
// out; readAheadTo adds the error.
[[nodiscard]] int restoreChanges(sql_qry* q, const std::vector<SavedValue>& saved) {
  for (const SavedValue& s : saved) {
    sql_qry_fld* f = q->fields[s.column];
    ramFree(f->longValue);
    f->longValue = nullptr;
    f->longPos = 0;
    f->valueLen = s.valueLen;
    // A value that doesn't fit the fixed buffer gets its own zero-terminated block. With
    // valueAlloc 100 and 250 saved bytes, longValue takes 251 bytes and the fixed buffer receives
    // the first 100.
    if (s.bytes.size() > f->valueAlloc || f->value == nullptr) {
      f->longValue = ramAlloc(s.bytes.size() + 1);
      if (f->longValue == nullptr) return 1;
      std::memcpy(f->longValue, s.bytes.data(), s.bytes.size());
      static_cast<char*>(f->longValue)[s.bytes.size()] = 0;
    }
    if (f->value != nullptr) {
      std::memcpy(f->value, s.bytes.data(), std::min<size_t>(s.bytes.size(), f->valueAlloc));
    }
    f->flags |= FLD_CHANGED;
    ramFree(f->databaseValue);
    f->databaseValue = nullptr;
    if (s.hasDatabase) {
      f->databaseValue = ramAlloc(s.database.size());
      if (f->databaseValue == nullptr) return 1;
      std::memcpy(f->databaseValue, s.database.data(), s.database.size());
    }
  }
  return 0;
}

// Without logging or scrolling the query cannot come back: its result is given up.
[[nodiscard]] int giveUpResult(sql_qry* q) {
  // Set before the handles are dropped, so later fetches are refused even if a drop fails.
  q->flags |= qfResultClosed;
  if (dropQueryHandle(q, &q->hstmt) != 0 || dropQueryHandle(q, &q->hstmtInsert) != 0 ||
      dropQueryHandle(q, &q->hstmtModify) != 0) {
    return 1;
  }
  return 0;
}

}  // namespace

// Chooses the source of the row: the log for rows already logged, the driver for later ones, an
// absolute fetch for a scrollable cursor. Logging is tested first and so wins when both modes are
// on.
int positionOnRow(sql_qry* query, uint32_t row) {
  if (abortAsked(query, row) != 0) return 1;
  // Past the known end nothing moves and the call succeeds; makeRowCurrent judges the result from
  // curRow.
  if (query->rowLimit < row && query->conn->transactionState != kClosingQueries) return 0;
  if (logging(query)) {
    if (row > query->loggedRows) return readForward(query, row);
    return readLogged(query, row);
  }
  if (scrollable(query)) return fetchAbsoluteRow(query, row);
  // Forward only, even the row at the cursor can't be fetched again.
  if (query->cursorRow >= row) {
    addCatalogError(ZT_MSG_NO_ROW_LOG);
    return 1;
  }
  return readForward(query, row);
}

int makeRowCurrent(sql_qry* query, uint32_t row) {
  // Runs before the checks below, so pending changes are gone even when the move is refused. A
  // dropped change also rules out the shortcut for the current row, whose buffers may still hold
  // the edit.
  bool reread = dropRowChanges(query);
  if ((query->flags & qfResultClosed) != 0) {
    addCatalogError(ZT_MSG_FETCH_NOT_ALLOWED);
    return 1;
  }
  if (query->rowLimit < row) {
    if (query->rowLimit == 0) return 0;
    if (!logging(query) && !scrollable(query)) {
      addCatalogError(ZT_MSG_END_OF_ROWS);
      return 1;
    }
    // With 40 rows known and row 100 asked for, the logging and scrolling modes settle on row 40.
    row = query->rowLimit;
  }
  if (row == 0) {
    addCatalogError(ZT_MSG_END_OF_ROWS);
    return 1;
  }
  bool scrolling = scrollable(query) && !logging(query);
  if (!reread && !scrolling && row == query->curRow && row <= query->aggRow) return 0;
  if ((query->flags & qfExecuted) == 0) {
    addCatalogError(ZT_MSG_NOT_EXECUTED);
    return 1;
  }
  if (query->boundCols == kNotBound && query->hstmt != nullptr && bindLeadingColumns(query) != 0)
    return 1;
  int status = 0;
  // The first fetch goes through row 1 whatever row is wanted: asking for row 5 of an unread
  // result positions on 1, then on 5.
  if (row == 1 || query->nextFetchRow == 1) status = positionOnRow(query, 1);
  if (status == 0 && row != 1) status = positionOnRow(query, row);
  // Done before the status is tested, so the two positions agree after a failed move too.
  query->cursorRow = query->curRow;
  query->highRow = std::max(query->highRow, query->curRow);
  if (status != 0) return 1;
  // Running off the end: an empty result and the logging and scrolling modes settle on what
  // was reached; forward only, the row asked for does not exist.
  if (query->curRow != row && query->rowLimit != 0 && !logging(query) && !scrollable(query)) {
    addCatalogError(ZT_MSG_END_OF_ROWS);
    return 1;
  }
  return 0;
}

int readAheadTo(sql_qry* query, uint32_t row) {
  if ((query->flags & (qfResultClosed | qfClosing)) != 0) return 0;
  if (!logging(query) && !scrollable(query)) return giveUpResult(query);
  bool slot = (query->flags & qfInsertSlot) != 0;
  // Must come before the first makeRowCurrent, which drops the changes.
  std::vector<SavedValue> saved = saveChanges(query, slot);
  uint32_t flags = query->flags & (qfRowChanged | qfInsertSlot);
  uint32_t savedRow = query->curRow;
  uint32_t savedCursor = query->cursorRow;
  query->flags &= ~(qfRowChanged | qfInsertSlot);
  // A slot's number belongs to no row read yet. Stepping back from slot 11 to 10 lets a forward
  // read number its next row 11.
  if (slot) query->cursorRow -= 1;
  int status = makeRowCurrent(query, row);
  // Only a real row is read back; a slot's contents come from the saved values alone.
  if (status == 0 && !slot && savedRow != 0) status = makeRowCurrent(query, savedRow);
  query->flags |= flags;
  if (status != 0) return 1;
  query->curRow = savedRow;
  query->cursorRow = savedCursor;
  if (restoreChanges(query, saved) != 0) {
    addOutOfMemoryError();
    return 1;
  }
  return 0;
}

int startLogging(sql_qry* query) {
  uint32_t read = query->nextFetchRow - 1;
  if (query->loggedRows > read) return 0;
  uint32_t count = indexRowCount(query);
  // Rows already read get index entries so that entry n stays row n. After five rows with row 5 in
  // the buffers, rows 1 to 4 get kNoRow, which readLogged reports as not logged, and row 5 gets a
  // record.
  for (uint32_t row = count + 1; row <= read; ++row) {
    uint32_t pos = kNoRow;
    if (row == query->curRow && row == query->cursorRow && writeRowRecord(query, false, &pos) != 0)
      return 1;
    if (indexInsert(query, row - 1, pos) != 0) return 1;
  }
  query->loggedRows = std::max(read, count);
  return 0;
}

void logInit(sql_qry* query) {
  for (sql_qry* q = query; q != nullptr; q = q->breakNext) {
    q->loggedRows = 0;
    q->breakRowsRead = 0;
    q->nextFetchRow = 1;
    resetRowIndex(q);
    // The queries chained by breakNext start with no rows, while the head keeps its own limit.
    if (q != query) q->rowLimit = 0;
  }
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlXFetch(sql_qry* query, uint32_t row) {
  return guardedQueryCall(query, [&] { return makeRowCurrent(query, row); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlReadToRowNum(sql_qry* query, uint32_t row) {
  return guardedQueryCall(query, [&] { return readAheadTo(query, row); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlNumRowsRead(const sql_qry* query, uint32_t* count) {
  return guardedQueryCall(query, [&] {
    if (count == nullptr) return 0;
    *count = query->highRow;
    if (logging(query)) {
      *count = query->loggedRows;
    } else if ((query->conn->capabilityFlags2 & CMG_CAP2_DRIVER_BIT27) != 0 &&
               query->hstmt != nullptr) {
      SQLULEN rows = 0;
      SQLRETURN rc;
      {
        KyLockGuard guard(query->lock);
        rc = SQLGetStmtOption(query->hstmt, 1047, &rows);
      }
      // The driver's count can only raise the answer: if it reports 12 when row 20 was reached, 20
      // is returned. A failed call leaves highRow.
      if (SQL_SUCCEEDED(rc))
        *count = std::max<uint32_t>(static_cast<uint32_t>(rows), query->highRow);
    }
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlRowState(sql_qry* query, uint32_t row, int32_t* isNew,
                                           int32_t* isChanged) {
  return guardedQueryCall(query, [&] {
    // Only the current row can be new or changed; other row numbers report 0 for both.
    int32_t fresh = row == query->curRow && (query->flags & qfInsertSlot) != 0 ? 1 : 0;
    int32_t changed = 0;
    if (row == query->curRow) {
      for (uint16_t i = 0; i < query->fieldCount; ++i) {
        if ((query->fields[i]->flags & FLD_CHANGED) != 0) changed = 1;
      }
    }
    if (isNew != nullptr) *isNew = fresh;
    if (isChanged != nullptr) *isChanged = changed;
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlOpenSlot(sql_qry* query, uint32_t row) {
  return guardedQueryCall(query, [&] {
    // Forward only, a slot must lie after the cursor and at most one past the end: cursor 5 and
    // limit 8 allow 6 to 9. The 64-bit sum keeps an unknown limit of 0xFFFFFFFF from wrapping to
    // 0.
    if (!logging(query) && !scrollable(query) &&
        (row <= query->cursorRow || row > query->rowLimit + 1ull)) {
      addCatalogError(ZT_MSG_INSERT_POSITION) << row << query->cursorRow;
      return 1;
    }
    query->slotRow = row;
    for (uint16_t i = 0; i < query->fieldCount; ++i) {
      sql_qry_fld* f = query->fields[i];
      f->flags &= ~FLD_CHANGED;
      ramFree(f->databaseValue);
      f->databaseValue = nullptr;
      // Columns with a break value keep their contents; the others start as null.
      if (f->breakValue != nullptr) continue;
      f->valueLen = -1;
      ramFree(f->longValue);
      f->longValue = nullptr;
      f->longPos = 0;
    }
    query->cursorRow = query->curRow = row;
    query->flags |= qfInsertSlot;
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlLogInit(sql_qry* query) {
  return guardedQueryCall(query, [&] {
    logInit(query);
    return 0;
  });
}
