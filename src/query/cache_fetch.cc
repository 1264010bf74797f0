// Reading rows from the driver into the column buffers: binding the leading columns, the
// forward fetch (which logs each row), long values streamed into the log, and the absolute
// fetches of a scrollable cursor with the search for its end.
//
// Every driver call on a statement is made under the query lock; errors are reported after
// the lock is released (reporting takes the connection's lock, which comes first).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <cstring>
#include <vector>

#include "query/query.h"
#include "util/lock.h"
#include "util/memory.h"
#include "util/tmpfile.h"

namespace {

constexpr SQLLEN kLongRecordFrom = kInlineValueLimit + 1;
constexpr uint32_t kCharBuffer = 2049;
constexpr SQLUSMALLINT kRowCountOption = 1047;
constexpr SQLINTEGER kAbortNative = 4018;
// The catalogue's messages that carry a text of their own.
constexpr uint32_t kPlainError = ZT_MSG_DRIVER_ERROR;
constexpr uint32_t kPlainWarning = ZT_MSG_DRIVER_WARNING;
constexpr int kMaxWarningRecords = 64;

// Drops the entries added since the list held `count`.
void forgetErrorsAfter(uint32_t count) {
  while (kyErrorCount() > count) kyErrorClearLast();
}

SQLLEN* boundLengths(sql_qry* q) {
  auto* state = static_cast<RowCacheState*>(q->cacheState);
  return state == nullptr || state->boundLengths.empty() ? nullptr : state->boundLengths.data();
}

int32_t lengthWord(SQLLEN length) {
  if (length > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(length);
}

bool isTextOrBinary(const sql_qry_fld* f) {
  return (f->flags & (FLD_CLASS_CHAR | FLD_CLASS_BINARY)) != 0;
}

bool isLongCharacter(const sql_qry_fld* f) {
  return (f->libType == ZT_TYPE_CHAR || f->libType == ZT_TYPE_VARCHAR) &&
         (f->flags & FLD_CLASS_CHAR) != 0 && f->precision > kInlineValueLimit;
}

// A call result that must fail the fetch: reported (no data becomes 4530).
[[nodiscard]] int failCall(sql_qry* q, SQLHSTMT hstmt, SQLRETURN rc) {
  if (reportStatement(q, hstmt, rc) == 0) addCatalogError(ZT_MSG_END_OF_ROWS);
  return 1;
}

// The warnings of the statement's last call, but not its truncation (01004) records: a value
// that did not fit is read on, so its truncation is no news. 0, or 1 when reporting failed.
[[nodiscard]] int reportFetchWarnings(sql_qry* q, SQLHSTMT hstmt) {
  DriverDiagnostics record{};
  std::memcpy(record.sqlState, "00000", 6);
  int kept = 0;
  {
    KyLockGuard guard(q->lock);
    for (int i = 0; i < kMaxWarningRecords; ++i) {
      SQLCHAR state[6] = {};
      SQLINTEGER native = 0;
      SQLCHAR text[512] = {};
      SQLSMALLINT length = 0;
      SQLRETURN rc =
          SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, hstmt, state, &native, text, sizeof text, &length);
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
      if (std::memcmp(state, "01004", 5) == 0) continue;
      if (kept++ == 0) {
        std::memcpy(record.sqlState, state, 5);
        record.nativeError = native;
      }
      size_t room = sizeof record.text - 1 - static_cast<size_t>(record.textLength);
      size_t n = std::min<size_t>(std::strlen(reinterpret_cast<char*>(text)), room);
      std::memcpy(record.text + record.textLength, text, n);
      record.textLength = static_cast<int16_t>(record.textLength + n);
      record.text[record.textLength] = 0;
    }
  }
  record.recordCount = static_cast<int16_t>(kept);
  if (kept > 0) reportDiagnostics(SQL_SUCCESS_WITH_INFO, record);
  return 0;
}

SQLRETURN getData(sql_qry* q, SQLHSTMT hstmt, uint16_t column, SQLSMALLINT type, void* to,
                  SQLLEN size, SQLLEN* length) {
  KyLockGuard guard(q->lock);
  return SQLGetData(hstmt, column, type, to, size, length);
}

// The rest of a long value while logging: streamed into a long record of the file.
[[nodiscard]] int streamLong(sql_qry* q, SQLHSTMT hstmt, uint16_t index, SQLSMALLINT type,
                             uint32_t inlineBytes, SQLLEN known) {
  sql_qry_fld* f = q->fields[index];
  KyTmpFile* file = q->cache;
  // The whole value is kept: a told length is reserved, an untold one grows as it comes.
  bool reserved = known >= 0;
  uint64_t reserve = static_cast<uint64_t>(std::max<SQLLEN>(known, 0)) + 5;
  if (reserve > 0xFFFFFFF0ull) reserve = 0xFFFFFFF0ull;
  uint32_t pos = 0;
  if (file->tmpFindSpace(reserved ? static_cast<uint32_t>(reserve) : kTmpOpenEnded, &pos) != 0)
    return 1;
  uint64_t total = std::min<uint64_t>(inlineBytes, reserved ? reserve - 5 : inlineBytes);
  if (file->tmpWrite(pos, f->value, static_cast<uint32_t>(total), 5) != 0) return 1;
  std::vector<unsigned char> buffer;
  for (;;) {
    if (reserved && total >= reserve - 5) break;
    unsigned char* at = nullptr;
    uint32_t room = 0;
    if (file->tmpPointer(pos, 5 + total, true, &at, &room) != 0) return 1;
    if (reserved) room = static_cast<uint32_t>(std::min<uint64_t>(room, reserve - 5 - total));
    SQLLEN got = 0;
    SQLRETURN rc;
    if (type == SQL_C_CHAR) {
      buffer.resize(std::max<size_t>(kCharBuffer, room + 1));
      rc = getData(q, hstmt, index + 1, type, buffer.data(), room + 1, &got);
      if (SQL_SUCCEEDED(rc)) {
        uint32_t n = rc == SQL_SUCCESS_WITH_INFO ? room : static_cast<uint32_t>(got);
        if (file->tmpWrite(pos, buffer.data(), n, 5 + total) != 0) return 1;
      }
    } else {
      rc = getData(q, hstmt, index + 1, type, at, room, &got);
    }
    if (rc == SQL_NO_DATA_FOUND) break;
    if (!SQL_SUCCEEDED(rc)) return failCall(q, hstmt, rc);
    if (rc == SQL_SUCCESS_WITH_INFO && (got == SQL_NO_TOTAL || got > room)) {
      total += room;
      continue;
    }
    total += std::min<uint64_t>(static_cast<uint64_t>(std::max<SQLLEN>(got, 0)), room);
    break;
  }
  uint64_t used = (5 + total + kTmpUnit - 1) / kTmpUnit;
  if (reserved) {
    uint64_t held = (reserve + kTmpUnit - 1) / kTmpUnit;
    if (held > used && file->tmpFreeSpace(static_cast<uint32_t>(pos + used),
                                          static_cast<uint32_t>((held - used) * kTmpUnit)) != 0) {
      return 1;
    }
  } else if (file->tmpFreeSpace(static_cast<uint32_t>(pos + used), kTmpOpenEnded) != 0) {
    return 1;
  }
  auto length = static_cast<uint32_t>(total);
  unsigned char head[5] = {
      kCodeLong4, static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  if (file->tmpWrite(pos, head, 5) != 0) return 1;
  f->valueLen = lengthWord(static_cast<SQLLEN>(length));
  f->longPos = pos;
  return 0;
}

// A value cut to the caller's longLimit is said once per execution, never per row.
void noteCut(sql_qry* q, uint16_t index, uint32_t kept) {
  RowCacheState* state = static_cast<RowCacheState*>(q->cacheState);
  if (state == nullptr || state->cutReported) return;
  state->cutReported = true;
  const sql_qry_fld* f = q->fields[index];
  std::string text = "The value of column '" + std::string(f->name != nullptr ? f->name : "") +
                     "' was cut to " + std::to_string(kept) +
                     " bytes, the query's long value limit; later values may be cut too.";
  KyError& entry = addCatalogWarning(kPlainWarning);
  entry << text;
  entry.setSqlState("01004");
}

// A decimal whose digits do not fit the precision the driver declared reads as null: its
// packed form would be another number. Said once per execution.
void noteOverflow(sql_qry* q, uint16_t index) {
  sql_qry_fld* f = q->fields[index];
  f->valueLen = -1;
  RowCacheState* state = static_cast<RowCacheState*>(q->cacheState);
  if (state == nullptr || state->overflowReported) return;
  state->overflowReported = true;
  KyError& entry = addCatalogWarning(kPlainWarning);
  entry << "A value of column '" + std::string(f->name != nullptr ? f->name : "") +
               "' has more digits than its precision of " + std::to_string(f->xferLen & 0xFFFF) +
               " holds; it reads as null.";
  entry.setSqlState("22003");
}

// The rest of a long value without logging: a new longValue with the whole value, or at most
// longLimit bytes when the caller set one (then the cut is reported once).
[[nodiscard]] int readLongValue(sql_qry* q, SQLHSTMT hstmt, uint16_t index, SQLSMALLINT type,
                                uint32_t inlineBytes, SQLLEN known, bool limited) {
  sql_qry_fld* f = q->fields[index];
  const uint64_t limit = limited && q->longLimit != 0 ? q->longLimit : UINT32_MAX - 16u;
  const uint32_t terminator = type == SQL_C_CHAR ? 1 : 0;
  std::vector<unsigned char> buffer(static_cast<const unsigned char*>(f->value),
                                    static_cast<const unsigned char*>(f->value) + inlineBytes);
  uint64_t want = known >= 0 ? static_cast<uint64_t>(known) : inlineBytes + 65536ull;
  for (;;) {
    uint64_t room = std::min<uint64_t>(want, limit);
    if (room <= buffer.size()) break;
    size_t had = buffer.size();
    buffer.resize(static_cast<size_t>(room) + terminator);
    SQLLEN got = 0;
    SQLRETURN rc = getData(q, hstmt, index + 1, type, buffer.data() + had,
                           static_cast<SQLLEN>(buffer.size() - had), &got);
    if (rc == SQL_NO_DATA_FOUND) {
      buffer.resize(had);
      break;
    }
    if (!SQL_SUCCEEDED(rc)) return failCall(q, hstmt, rc);
    bool more = rc == SQL_SUCCESS_WITH_INFO &&
                (got == SQL_NO_TOTAL || got > static_cast<SQLLEN>(room - had));
    if (rc == SQL_SUCCESS_WITH_INFO && !more && reportFetchWarnings(q, hstmt) != 0) return 1;
    if (!more) {
      buffer.resize(had + static_cast<size_t>(std::max<SQLLEN>(got, 0)));
      break;
    }
    buffer.resize(static_cast<size_t>(room));
    if (room >= limit) {
      noteCut(q, index, static_cast<uint32_t>(room));
      break;
    }
    want = got == SQL_NO_TOTAL ? room * 2 : had + static_cast<uint64_t>(got);
  }
  auto* whole = static_cast<unsigned char*>(ramAlloc(buffer.size() + 1));
  if (whole == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  if (!buffer.empty()) std::memcpy(whole, buffer.data(), buffer.size());
  whole[buffer.size()] = 0;
  f->longValue = whole;
  f->valueLen = lengthWord(static_cast<SQLLEN>(buffer.size()));
  return 0;
}

// Reads one column with SQLGetData. A value longer than the column's buffer is read on whole:
// into a long record of the log, or into longValue.
[[nodiscard]] int readColumn(sql_qry* q, SQLHSTMT hstmt, uint16_t index, bool toLog) {
  sql_qry_fld* f = q->fields[index];
  ramFree(f->longValue);
  f->longValue = nullptr;
  f->longPos = 0;
  // Long text is read as characters: some drivers damage text read in pieces as binary.
  SQLSMALLINT type = isLongCharacter(f) ? SQL_C_CHAR : f->fetchCType;
  SQLLEN size = type == SQL_C_CHAR && isLongCharacter(f) ? kLongRecordFrom : transferSize(f);
  if (f->value == nullptr || size > f->valueAlloc) size = f->value == nullptr ? 0 : f->valueAlloc;
  SQLLEN length = 0;
  SQLRETURN rc = getData(q, hstmt, index + 1, type, f->value, size, &length);
  if (!SQL_SUCCEEDED(rc)) return failCall(q, hstmt, rc);
  f->valueLen = lengthWord(length);
  SQLLEN limit = type == SQL_C_CHAR ? size - 1 : size;
  bool truncated = rc == SQL_SUCCESS_WITH_INFO && (length == SQL_NO_TOTAL || length > limit);
  if (rc == SQL_SUCCESS_WITH_INFO && !truncated) return reportFetchWarnings(q, hstmt);
  if (!truncated) return 0;
  if ((f->flags & (FLD_CLASS_CHAR | FLD_CLASS_BINARY)) == 0) {
    // A number or date that does not fit its buffer cannot be held: never keep it cut.
    f->valueLen = -1;
    KyError& entry = addCatalogError(kPlainError);
    entry << "The value of column '" + std::string(f->name != nullptr ? f->name : "") +
                 "' is longer than its type allows (" + std::to_string(length) + " bytes).";
    entry.setSqlState("01004");
    return 1;
  }
  auto inlineBytes = static_cast<uint32_t>(std::min<SQLLEN>(limit, kInlineValueLimit));
  SQLLEN known = length == SQL_NO_TOTAL ? -1 : length;
  // A logged value too long for its buffer but short of a long record stays in longValue, as it
  // comes back from its record.
  if (toLog && (known < 0 || known >= kLongRecordFrom))
    return streamLong(q, hstmt, index, type, inlineBytes, known);
  return readLongValue(q, hstmt, index, type, inlineBytes, known, !toLog);
}

[[nodiscard]] int readUnbound(sql_qry* q, SQLHSTMT hstmt, bool toLog) {
  uint16_t first = q->boundCols == kNotBound ? 0 : q->boundCols;
  for (uint16_t i = first; i < q->fieldCount; ++i) {
    if (readColumn(q, hstmt, i, toLog) != 0) return 1;
  }
  return 0;
}

void takeBoundLengths(sql_qry* q) {
  SQLLEN* lengths = boundLengths(q);
  if (lengths == nullptr || q->boundCols == kNotBound) return;
  for (uint16_t i = 0; i < q->boundCols; ++i) {
    sql_qry_fld* f = q->fields[i];
    f->valueLen = lengthWord(lengths[i]);
    if (f->longValue != nullptr) {
      ramFree(f->longValue);
      f->longValue = nullptr;
    }
    f->longPos = 0;
  }
}

void normaliseRow(sql_qry* q) {
  auto* state = static_cast<RowCacheState*>(q->cacheState);
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    sql_qry_fld* f = q->fields[i];
    // A value longer than its buffer is kept as the driver gave it.
    if (f->valueLen > static_cast<int32_t>(f->valueSize) && isTextOrBinary(f)) continue;
    uint32_t characters = 0;
    if (state != nullptr && i < state->declaredCharacters.size())
      characters = state->declaredCharacters[i];
    if (!normaliseFetchedValue(f, characters)) noteOverflow(q, i);
  }
}

// The end of the result was seen by a forward fetch.
void endSeen(sql_qry* q) {
  cmg_capabilities* c = q->conn;
  q->rowLimit = q->cursorRow;
  q->flags |= qfEndSeen | qfCursorPastEnd;
  bool keep =
      (c->capabilityFlags & (CMG_CAP_DRIVER_EXTENSIONS | CMG_CAP_END_STMT_CLOSES_CURSOR)) != 0 ||
      (q->flags & qfNotSelect) != 0;
  if (!keep && q->hstmt != nullptr) {
    // The result is complete; a failed drop changes nothing for the reader.
    uint32_t before = kyErrorCount();
    if (dropQueryHandle(q, &q->hstmt) != 0) forgetErrorsAfter(before);
    q->hstmt = nullptr;
  }
}

[[nodiscard]] int logFetchedRow(sql_qry* q) {
  uint32_t pos = 0;
  if (writeRowRecord(q, false, &pos) != 0) return 1;
  if (indexInsert(q, q->nextFetchRow - 1, pos) != 0) return 1;
  q->loggedRows = q->nextFetchRow;
  return 0;
}

SQLRETURN absolute(sql_qry* q, SQLLEN row) {
  SQLULEN fetched = 0;
  SQLUSMALLINT status[1] = {0};
  KyLockGuard guard(q->lock);
  SQLLEN* lengths = boundLengths(q);
  if (lengths != nullptr && q->boundCols != kNotBound) {
    for (uint16_t i = 0; i < q->boundCols; ++i) lengths[i] = SQL_NULL_DATA;
  }
  return SQLExtendedFetch(q->hstmt, SQL_FETCH_ABSOLUTE, row, &fetched, status);
}

// The number of rows of a scrollable result: the driver's count, or a binary search.
[[nodiscard]] int findEnd(sql_qry* q, uint32_t tried) {
  cmg_capabilities* c = q->conn;
  if ((c->capabilityFlags2 & CMG_CAP2_DRIVER_BIT27) != 0) {
    SQLRETURN rc = SQL_SUCCESS;
    if (q->maxRows != 0 && q->maxRows != kDriverMaxRows) rc = absolute(q, q->maxRows);
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA_FOUND) {
      SQLUINTEGER count = 0;
      {
        KyLockGuard guard(q->lock);
        rc = SQLSetStmtOption(q->hstmt, kRowCountOption, reinterpret_cast<SQLULEN>(&count));
      }
      if (rc == SQL_SUCCESS) q->rowLimit = count;
    }
    if (!SQL_SUCCEEDED(rc)) return failCall(q, q->hstmt, rc);
    q->flags |= qfEndSeen;
    return 0;
  }
  uint64_t low = q->curRow + 1ull;
  uint64_t high = std::min<uint64_t>(INT32_MAX, tried == 0 ? INT32_MAX : tried - 1ull);
  while (high >= low) {
    uint64_t mid = (low + high) >> 1;
    SQLRETURN rc = absolute(q, static_cast<SQLLEN>(mid));
    if (rc == SQL_NO_DATA_FOUND) {
      high = mid - 1;
    } else if (SQL_SUCCEEDED(rc)) {
      low = mid + 1;
    } else {
      return failCall(q, q->hstmt, rc);
    }
  }
  q->rowLimit = static_cast<uint32_t>(high);
  q->flags |= qfEndSeen;
  return 0;
}

// An absolute fetch that brought no row: find the end and settle on the last row.
[[nodiscard]] int absoluteMissed(sql_qry* q, uint32_t row, SQLRETURN rc) {
  DriverDiagnostics record{};
  if (rc == SQL_ERROR) {
    {
      KyLockGuard guard(q->lock);
      gatherDiagnostics(q->conn->environment->henv, nullptr, q->hstmt, record);
    }
    if (record.nativeError == kAbortNative &&
        (q->conn->capabilityFlags & CMG_CAP_DRIVER_EXTENSIONS) != 0) {
      addCatalogError(ZT_MSG_ABORTED);
      return 1;
    }
  }
  if (findEnd(q, row) != 0) return 1;
  if (rc == SQL_ERROR) {
    reportDiagnostics(SQL_ERROR, record);
    return 1;
  }
  if (q->rowLimit == 0) {
    q->curRow = q->cursorRow = 0;
    return 0;
  }
  if (q->rowLimit == row) {
    addCatalogError(ZT_MSG_INTERNAL_ERROR);
    return 1;
  }
  return fetchAbsoluteRow(q, q->rowLimit);
}

}  // namespace

int bindLeadingColumns(sql_qry* query) {
  RowCacheState* state = cacheStateOf(query);
  if (state == nullptr) return 1;
  state->boundLengths.assign(query->fieldCount + 1u, 0);
  uint16_t bound = 0;
  SQLRETURN rc = SQL_SUCCESS;
  {
    KyLockGuard guard(query->lock);
    for (; bound < query->fieldCount; ++bound) {
      sql_qry_fld* f = query->fields[bound];
      // Text and binary values may be longer than any length a driver declares (SQLite does
      // not keep to declared lengths), so they are read with SQLGetData and never cut.
      if (isTextOrBinary(f) || f->value == nullptr || f->fetchCType == ZT_TYPE_UNKNOWN) break;
      SQLLEN size = std::min<SQLLEN>(transferSize(f), f->valueAlloc);
      rc = SQLBindCol(query->hstmt, bound + 1, f->fetchCType, f->value, size,
                      &boundLengths(query)[bound]);
      if (!SQL_SUCCEEDED(rc)) break;
    }
  }
  if (!SQL_SUCCEEDED(rc)) return failCall(query, query->hstmt, rc);
  query->boundCols = bound;
  return 0;
}

int fetchNextRow(sql_qry* query, bool* gotRow) {
  *gotRow = false;
  if (query->hstmt == nullptr) {
    endSeen(query);
    return 0;
  }
  SQLRETURN rc;
  {
    KyLockGuard guard(query->lock);
    if ((query->conn->capabilityFlags2 & CMG_CAP2_EXCLUSIVE_LOCKS) != 0) {
      SQLULEN fetched = 0;
      SQLUSMALLINT status[1] = {0};
      rc = SQLExtendedFetch(query->hstmt, SQL_FETCH_NEXT, 0, &fetched, status);
    } else {
      rc = SQLFetch(query->hstmt);
    }
    if (SQL_SUCCEEDED(rc)) takeBoundLengths(query);
  }
  if (rc == SQL_NO_DATA_FOUND) {
    endSeen(query);
    return 0;
  }
  if (!SQL_SUCCEEDED(rc)) return failCall(query, query->hstmt, rc);
  if (rc == SQL_SUCCESS_WITH_INFO && reportFetchWarnings(query, query->hstmt) != 0) return 1;
  query->cursorRow += 1;
  query->flags &= ~(qfCursorPastEnd | qfReread);
  bool logging = (query->flags & qfLogging) != 0;
  if (readUnbound(query, query->hstmt, logging) != 0) return 1;
  normaliseRow(query);
  query->curRow = query->cursorRow;
  if (logging && logFetchedRow(query) != 0) return 1;
  query->nextFetchRow += 1;
  *gotRow = true;
  return 0;
}

int fetchAbsoluteRow(sql_qry* query, uint32_t row) {
  SQLRETURN rc = absolute(query, row);
  if (rc == SQL_NO_DATA_FOUND || !SQL_SUCCEEDED(rc)) return absoluteMissed(query, row, rc);
  {
    KyLockGuard guard(query->lock);
    takeBoundLengths(query);
  }
  if (rc == SQL_SUCCESS_WITH_INFO && reportFetchWarnings(query, query->hstmt) != 0) return 1;
  query->curRow = query->cursorRow = row;
  query->nextFetchRow = row + 1;
  query->flags &= ~qfReread;
  uint16_t first = query->boundCols == kNotBound ? 0 : query->boundCols;
  for (uint16_t i = first; i < query->fieldCount; ++i) {
    if (readColumn(query, query->hstmt, i, false) == 0) continue;
    query->fields[i]->valueLen = -1;
    (void)findEnd(query, 0);
    if (query->rowLimit > 0) query->rowLimit -= 1;
    return 1;
  }
  normaliseRow(query);
  return 0;
}

int readAllColumns(sql_qry* query, SQLHSTMT hstmt, bool toLongRecords) {
  for (uint16_t i = 0; i < query->fieldCount; ++i) {
    if (readColumn(query, hstmt, i, toLongRecords) != 0) return 1;
  }
  normaliseRow(query);
  return 0;
}
