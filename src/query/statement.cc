// Statement handles of queries and of the connection's direct statements.
//
// What it keeps: nothing of its own. A query's statement handles live in the query record
// (hstmt, hstmtInsert, hstmtModify); the connection's map records which connection handle
// owns each of them, and the connection's handle bookkeeping (takeHdbc, returnHdbc) moves the
// connection handles.
// Invariants:
//   1. Every statement allocated here is in the connection's map until it is dropped here.
//   2. In multiple-handle mode a dropped statement's connection handle is given back at once,
//      so a connection keeps at most one idle extra handle.
//   3. Locks are taken in the order environment, connection, statementLock, query.
#include <strings.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "query/query.h"
#include "parser/parser.h"
#include "util/lock.h"
#include "util/memory.h"

namespace {

std::atomic<int64_t> liveStatements{0};

bool has(const cmg_capabilities* c, uint32_t flag) { return (c->capabilityFlags & flag) != 0; }
bool has2(const cmg_capabilities* c, uint32_t flag) { return (c->capabilityFlags2 & flag) != 0; }

// True when the text begins, after white space, with SELECT and white space.
bool startsWithSelect(const char* text) {
  if (text == nullptr) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (strncasecmp(reinterpret_cast<const char*>(p), "SELECT", 6) != 0) return false;
  unsigned char after = p[6];
  return after == ' ' || (after >= '\t' && after <= '\r');
}

// Gives a connection handle back after its statement is gone (multiple-handle mode); the
// caller holds the connection's lock, this takes nothing more.
void giveBack(cmg_capabilities* connection, SQLHDBC hdbc) {
  if (multipleHandleMode(connection)) returnHdbc(connection, hdbc);
}

// Logging or scrolling for a newly allocated statement. Called with the query lock held;
// returns the result of SQLSetScrollOptions, or SQL_SUCCESS when it was not called.
SQLRETURN chooseCursor(sql_qry* query, uint16_t options) {
  cmg_capabilities* c = query->conn;
  if ((options & 0x0010) != 0 || (query->flags & qfLockOpt0) != 0) {
    query->flags |= qfLogging;
    return SQL_SUCCESS;
  }
  bool keysetAsked = (options & 0x0060) == 0x0020;
  if (has(c, CMG_CAP_ONE_ACTIVE_STATEMENT) &&
      (has(c, kCapStatementBit20) || !keysetAsked || (options & 0x0180) != 0x0180)) {
    query->flags |= qfLogging;
    return SQL_SUCCESS;
  }
  if ((has(c, CMG_CAP_ROLLBACK_CLOSES_CURSORS) || has(c, CMG_CAP_COMMIT_CLOSES_CURSORS)) &&
      !keysetAsked) {
    if ((options & 0x0002) != 0 || (options & 0x0060) == 0x0060) query->flags |= qfLogging;
    return SQL_SUCCESS;
  }
  if ((options & 0x0002) == 0) return SQL_SUCCESS;
  if (!has(c, CMG_CAP_SCROLLABLE) ||
      (has(c, CMG_CAP_COMMIT_CLOSES_CURSORS) && (query->flags & qfDeferChanges) != 0)) {
    query->flags |= qfLogging;
    return SQL_SUCCESS;
  }
  SQLLEN keyset = has2(c, CMG_CAP2_SCROLL_STATIC)    ? SQL_SCROLL_KEYSET_DRIVEN
                  : has2(c, CMG_CAP2_SCROLL_DYNAMIC) ? SQL_SCROLL_DYNAMIC
                                                     : 1;
  SQLRETURN rc = SQLSetScrollOptions(query->hstmt, SQL_CONCUR_READ_ONLY, keyset, 1);
  if (rc != SQL_ERROR) query->flags |= qfScrollable;
  return rc;
}

// A refused scroll request: a driver that is not capable (S1C00) or lacks the function
// altogether (IM001, as the SQLite driver answers) falls back to logging; anything else is
// reported.
[[nodiscard]] int scrollRefused(sql_qry* query) {
  DriverDiagnostics record;
  readStatementDiagnostics(query->conn, query->hstmt, record);
  if (std::strncmp(record.sqlState, "S1C00", 5) == 0 ||
      std::strncmp(record.sqlState, "IM001", 5) == 0) {
    query->flags |= qfLogging;
    return 0;
  }
  reportDiagnostics(SQL_ERROR, record);
  return 1;
}

// The statement options of a new statement: cursor choice, row limit and time-out. Driver
// calls run under the query lock; reporting (which takes the connection's lock) after it.
[[nodiscard]] int applyStatementOptions(sql_qry* query, uint16_t options) {
  query->flags &= ~(qfLogging | qfScrollable);
  query->stmtOptions = options;
  SQLRETURN rc;
  {
    KyLockGuard guard(query->lock);
    rc = chooseCursor(query, options);
  }
  if (rc == SQL_ERROR && scrollRefused(query) != 0) return 1;
  if (query->maxRows != kDriverMaxRows) {
    {
      KyLockGuard guard(query->lock);
      rc = SQLSetStmtOption(query->hstmt, SQL_MAX_ROWS, query->maxRows);
    }
    if (reportStatement(query, query->hstmt, rc) != 0) return 1;
  }
  if (query->queryTimeout != 0) {
    KyLockGuard guard(query->lock);
    (void)SQLSetStmtOption(query->hstmt, SQL_QUERY_TIMEOUT, query->queryTimeout);
  }
  return 0;
}

}  // namespace

int64_t liveQueryStatements() { return liveStatements.load(); }

void noteStatementDropped() { --liveStatements; }

bool needsMainConnection(uint16_t choice, bool mainOnly, const char* sqlText) {
  if (choice == 0) return false;
  if (mainOnly) return true;
  if (choice == QRY_STMT_ANY_CONNECTION) return false;
  if (choice == QRY_STMT_MAIN_CONNECTION) return true;
  return !startsWithSelect(sqlText);
}

uint16_t reportStatement(sql_qry* query, SQLHSTMT hstmt, SQLRETURN rc) {
  return setStatementError(query->conn, hstmt, rc);
}

uint16_t reportStatementHeld(sql_qry* query, SQLHSTMT hstmt, SQLRETURN rc) {
  return setStatementErrorHeld(query->conn, hstmt, rc);
}

SQLHSTMT allocateConnectionStatement(cmg_capabilities* connection, bool needsMain) {
  connection->lock->lock();
  SQLHDBC hdbc = takeHdbc(connection, needsMain);  // releases the lock
  if (hdbc == SQL_NULL_HDBC) return SQL_NULL_HSTMT;
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  SQLRETURN rc = SQLAllocStmt(hdbc, &hstmt);
  bool multiple = multipleHandleMode(connection);
  KyLockGuard environmentGuard(multiple ? connection->environment->lock : nullptr);
  KyLockGuard guard(connection->lock);
  if (cmgSetDriverError(connection->environment, hdbc, nullptr, rc) != 0) {
    giveBack(connection, hdbc);
    return SQL_NULL_HSTMT;
  }
  if (recordStatementHandle(connection, hstmt, hdbc) != 0) {
    addOutOfMemoryError();
    SQLFreeStmt(hstmt, SQL_DROP);
    giveBack(connection, hdbc);
    return SQL_NULL_HSTMT;
  }
  ++liveStatements;
  return hstmt;
}

int allocateStatement(sql_qry* query, uint16_t options) {
  cmg_capabilities* c = query->conn;
  if (query->hstmt == nullptr) {
    uint16_t current = query->stmtOptions;
    bool mainOnly =
        has(c, kCapStatementBit20) && (current & QRY_STMT_MAIN_ONLY) == QRY_STMT_MAIN_ONLY_QUERIES;
    bool main = needsMainConnection(current & QRY_STMT_CONNECTION, mainOnly, query->sqlText);
    query->boundCols = kNotBound;
    query->flags &= ~qfPrepared;
    SQLHSTMT hstmt = allocateConnectionStatement(c, main);
    if (hstmt == SQL_NULL_HSTMT) return 1;
    query->hstmt = hstmt;
  }
  if (applyStatementOptions(query, options) != 0) {
    (void)dropQueryHandle(query, &query->hstmt);
    return 1;
  }
  return 0;
}

int dropQueryHandle(sql_qry* query, ZtHstmt* hstmt) {
  if (*hstmt == nullptr) return 0;
  if (sqlDropHstmt(query->conn, *hstmt, SQL_DROP) != 0) return 1;
  *hstmt = nullptr;
  return 0;
}

int makeQualifierCurrent(sql_qry* query) {
  cmg_capabilities* c = query->conn;
  c->lock->lock();
  if (qualifierIsCurrent(c, query->qualifier)) return 0;
  int status = 1;
  try {
    status = switchQualifier(c, query->qualifier);
  } catch (...) {
    reportCaughtException();
  }
  if (status != 0) c->lock->unlock();
  return status;
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlLookupHdbc(const cmg_capabilities* connection, ZtHdbc* hdbc,
                                             ZtHstmt hstmt) {
  if (connection == nullptr || hdbc == nullptr) return 1;
  *hdbc = lookupStatementHdbc(const_cast<cmg_capabilities*>(connection), hstmt, false);
  return 0;
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlDropHstmtLock(cmg_capabilities* connection, ZtHstmt hstmt,
                                                uint16_t option) {
  if (connection == nullptr || hstmt == nullptr) return 1;
  SQLHDBC hdbc = lookupStatementHdbc(connection, hstmt, true);
  SQLRETURN rc = SQLFreeStmt(hstmt, option);
  int status = 0;
  if (rc != SQL_SUCCESS) {
    status = hdbc == SQL_NULL_HDBC ? 1
                                   : cmgSetDriverError(connection->environment, hdbc,
                                                       SQL_SUCCEEDED(rc) ? nullptr : hstmt, rc);
  }
  if (!SQL_SUCCEEDED(rc)) return 1;
  if (option == SQL_DROP) {
    giveBack(connection, hdbc);
    forgetStatementHandle(connection, hstmt);
    --liveStatements;
  }
  return status;
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlDropHstmt(cmg_capabilities* connection, ZtHstmt hstmt,
                                            uint16_t option) {
  if (connection == nullptr || hstmt == nullptr) return 1;
  bool multiple = multipleHandleMode(connection);
  KyLockGuard environmentGuard(multiple ? connection->environment->lock : nullptr);
  KyLockGuard guard(connection->lock);
  return sqlDropHstmtLock(connection, hstmt, option);
}
