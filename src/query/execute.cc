// Preparing and executing queries, further result sets, and direct statements.
//
// Driver calls on a query's statement run under the query lock. Their diagnostics are reported
// on the statement's connection handle, which is looked up before the query lock is taken, so
// that reporting never takes the connection's lock while a query lock is held.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "query/params.h"
#include "query/query.h"
#include "parser/parser.h"
#include "util/lock.h"
#include "util/memory.h"

namespace {

// The databaseKind value that skipsEmptyResults treats as SQL Server.
constexpr uint16_t kSqlServerKind = 5;

// With a mask of several bits, one set bit is enough for true.
bool has(const cmg_capabilities* c, uint32_t flag) { return (c->capabilityFlags & flag) != 0; }

// Lets an early return or an exception release text that came from ramAllocZ or
// substituteParameters.
struct TextFree {
  void operator()(char* text) const { ramFree(text); }
};
using OwnedText = std::unique_ptr<char, TextFree>;

// Reports `rc` of a call on the query's hstmt through the given connection handle.
[[nodiscard]] int report(sql_qry* query, SQLHDBC hdbc, SQLRETURN rc) {
  // Anything but plain success goes on, SQL_SUCCESS_WITH_INFO included; cmgSetDriverError then
  // decides whether it counts as a failure.
  if (rc == SQL_SUCCESS) return 0;
  if (hdbc == SQL_NULL_HDBC) {
    addCatalogError(ZT_MSG_INVALID_HANDLE);
    return 1;
  }
  return cmgSetDriverError(query->conn->environment, hdbc, query->hstmt, rc) != 0 ? 1 : 0;
}

// Callers fetch this before locking the query. A null handle is not an error yet; report turns it
// into one only when a driver call returns something other than SQL_SUCCESS.
SQLHDBC hdbcOf(sql_qry* query) { return lookupStatementHdbc(query->conn, query->hstmt, false); }

// Closes the cursor of the query's statement (SQL_CLOSE); reported.
[[nodiscard]] int closeCursor(sql_qry* query) {
  SQLHDBC hdbc = hdbcOf(query);
  SQLRETURN rc;
  {
    // Only the driver call runs inside the lock; rc carries its outcome out to the report.
    KyLockGuard guard(query->lock);
    rc = SQLFreeStmt(query->hstmt, SQL_CLOSE);
  }
  return report(query, hdbc, rc);
}

// Puts the row position, cache, break levels, record locks and pending changes back to their state
// before the first row. The statement handle, the column descriptions and boundCols are left
// alone, so a caller that replaces or unbinds the statement must also set boundCols to kNotBound.
void resetForNewResult(sql_qry* query) {
  resetRowCache(query);
  resetBreakLevels(query);
  query->curRow = 0;
  query->rowLimit = kNoRow;
  query->aggRow = kNoRow;
  query->cursorRow = 0;
  query->flags &= ~qfEndSeen;
  releaseRecordLocks(query);
  freePendingChanges(query);
}

// Makes room for `count` fresh column descriptions; 1 when memory runs out.
[[nodiscard]] int newFieldArray(sql_qry* query, SQLSMALLINT count) {
  // The old descriptions go first, so a failed allocation leaves the query without any. The new
  // array is zeroed: its entries stay null until buildSelectList fills them.
  freeColumns(query);
  query->fields = static_cast<sql_qry_fld**>(ramAllocZ(sizeof(sql_qry_fld*) * count));
  if (query->fields == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  query->fieldCount = static_cast<uint16_t>(count);
  return 0;
}

// Tells readResults whether to step over results without columns. On SQL Server with clientLevel 1
// the answer is true whatever the flag says; at other levels CMG_FLAG_KEEP_EMPTY_RESULTS turns it
// to false. For other databases it is false.
bool skipsEmptyResults(const cmg_capabilities* c) {
  bool sqlServer = c->databaseKind == kSqlServerKind ||
                   (c->dbmsName != nullptr && strcasecmp(c->dbmsName, "SQL Server") == 0);
  const cmgInfo* e = c->environment;
  return sqlServer && (e->clientLevel == 1 || (e->flags & CMG_FLAG_KEEP_EMPTY_RESULTS) == 0);
}

// The descriptions of an earlier execution stand; a query whose columns were freed for
// re-execution is described again.
bool keepsDescriptions(const sql_qry* query) {
  return (query->flags & (qfDescribed | qfExecuted)) != 0 && query->fields != nullptr;
}

// Only a select list with a single star item counts; a star followed by another column has
// selectCount 2 and does not.
bool isStarSelect(const parsed_sql* parse) {
  return parse != nullptr && parse->selectCount == 1 && (parse->items[0].flags & ITEM_STAR) != 0;
}

// Describes a result with columns. *keepParse is set when the parse tree must stay: the query
// was executed before, or it is a multi-table statement whose select list was not built.
[[nodiscard]] int takeResultWithColumns(sql_qry* query, SQLSMALLINT count, bool first,
                                        bool* keepParse) {
  *keepParse = false;
  // Needed here as well because executeQuery calls resetForNewResult only for a query that was
  // executed before.
  query->rowLimit = query->aggRow = kNoRow;
  resetRowCache(query);
  // Existing descriptions can serve the first result only; a later result of the same batch has
  // columns of its own.
  if (!first || !keepsDescriptions(query)) {
    if (newFieldArray(query, count) != 0) return 1;
    // A statement flagged qfNotSelect gets 1 without a look at its tables, which also keeps it out
    // of the multi-table case at the end.
    query->tableCount = (query->flags & qfNotSelect) != 0 ? 1 : countFromTables(query);
    if (buildSelectList(query, true) != 0) return 1;
  }
  // The flag may also come from the current run: readResults sets it after a result without
  // columns. A later result with columns then returns here, its parse tree already freed.
  if ((query->flags & qfExecuted) != 0) {
    *keepParse = true;
    return 0;
  }
  // The clause must be taken over now, since readResults frees the parse tree when this returns
  // with *keepParse false.
  if (query->parse != nullptr && query->parse->whereText != nullptr) {
    if (replaceText(query->whereText, query->parse->whereText) != 0) return 1;
    freeText(query->joinText);
  }
  if (isStarSelect(query->parse)) {
    query->flags |= qfSelectStar;
  } else {
    query->flags &= ~qfSelectStar;
  }
  // qfExecuted has to be set here because readResults sets it only on the path that frees the
  // parse tree.
  if ((query->flags & SELECT_LIST_BUILT) == 0 && query->tableCount >= 2) {
    query->flags |= qfExecuted;
    *keepParse = true;
  }
  return 0;
}

// The result loop after a successful execute: entered with the query lock held, left with it
// released. Adds the row counts of results without columns to *affected.
[[nodiscard]] int readResults(sql_qry* query, SQLHDBC hdbc, int32_t* affected) {
  bool first = true;
  bool skipEmpty = false;
  for (;;) {
    SQLSMALLINT count = 0;
    // With descriptions still standing, the driver is not asked for the column count again.
    if (first && keepsDescriptions(query)) {
      count = static_cast<SQLSMALLINT>(query->fieldCount);
    } else {
      SQLRETURN rc = SQLNumResultCols(query->hstmt, &count);
      if (report(query, hdbc, rc) != 0) {
        // The lock is handled by hand, not by a guard, so each return in this loop must come after
        // an unlock.
        query->lock->unlock();
        return 1;
      }
    }
    bool keepParse = false;
    if (count >= 1) {
      query->lock->unlock();
      if (takeResultWithColumns(query, count, first, &keepParse) != 0) return 1;
    } else {
      freeColumns(query);
      SQLLEN rows = 0;
      // A negative count, which drivers give when the number is not known, is added as 1. Results
      // of 3, -1 and 0 rows that are all stepped over make 3 + 1 + 0 = 4.
      SQLRETURN rc = SQLRowCount(query->hstmt, &rows);
      query->lock->unlock();
      if (report(query, hdbc, rc) != 0) return 1;
      *affected += static_cast<int32_t>(rows < 0 ? 1 : rows);
    }
    if (!keepParse) {
      sqlParseFree(query->parse);
      query->parse = nullptr;
      query->flags |= qfExecuted;
    }
    // Asked once, in the first round; later rounds keep the answer.
    if (first) skipEmpty = skipsEmptyResults(query->conn);
    // A result with columns ends the loop and becomes the current one. For an INSERT followed by a
    // SELECT on SQL Server, round one adds the inserted rows and goes on, and round two describes
    // the SELECT and returns here.
    if (count >= 1 || !skipEmpty) return 0;
    // Taken again for SQLMoreResults and kept into the next round, whose start expects it held.
    query->lock->lock();
    SQLRETURN rc = SQLMoreResults(query->hstmt);
    // Tested before report because running out of results is the normal end, not an error.
    if (rc == SQL_NO_DATA_FOUND) {
      query->lock->unlock();
      return 0;
    }
    if (report(query, hdbc, rc) != 0) {
      query->lock->unlock();
      return 1;
    }
    first = false;
  }
}

// Execute: the driver call and the data-at-execution loop, under the query lock.
// Returns with the lock held on success.
[[nodiscard]] int runStatement(sql_qry* query, SQLHDBC hdbc) {
  // Locked by hand because on success the lock must outlive this function; readResults or
  // reExecute releases it.
  query->lock->lock();
  SQLRETURN rc;
  // prepareText skips SQLPrepare under this same condition. The two tests must stay alike, or
  // SQLExecute would meet a statement that was never prepared.
  if (has(query->conn, CMG_CAP_USE_EXEC_DIRECT) && (query->flags & qfDirect) != 0) {
    rc = SQLExecDirect(query->hstmt, reinterpret_cast<SQLCHAR*>(query->execText),
                       static_cast<SQLINTEGER>(query->execTextLen));
  } else {
    rc = SQLExecute(query->hstmt);
  }
  // rc is passed by address, so the code reported below can come from the data loop instead of the
  // first driver call.
  if (rc == SQL_NEED_DATA && sendParameterPieces(query, hdbc, &rc) != 0) {
    query->lock->unlock();
    return 1;
  }
  if (report(query, hdbc, rc) != 0) {
    query->lock->unlock();
    return 1;
  }
  return 0;
}

// Execute, first: parse, parameter check, statement handle ready and parameters bound.
[[nodiscard]] int readyStatement(sql_qry* query) {
  if ((query->flags & qfParsed) == 0 && parseQuery(query) != 0) return 1;
  // Missing values are let through for a query that substitutes, asked for when it was opened with
  // QRY_OPEN_PROMPT, and an error otherwise.
  if (query->unsetParams != 0 && (query->flags & qfSubstitute) == 0) {
    if ((query->openFlags & QRY_OPEN_PROMPT) == 0) {
      addCatalogError(ZT_MSG_PARAMETER_WITHOUT_VALUE);
      return 1;
    }
    if (askParameterValues(query) != 0) return 1;
  }
  // A new statement has no cursor. One that was executed may still have its cursor open, and ODBC
  // refuses to execute it again until that is closed.
  if (query->hstmt == nullptr) {
    if (allocateStatement(query, query->openStmtOptions) != 0) return 1;
  } else if ((query->flags & qfExecuted) != 0 && closeCursor(query) != 0) {
    return 1;
  }
  return bindParameters(query);
}

// Runs the steps as a chain: each starts only if status is still 0, and the cleanup at the end is
// reached from every step. The lock passes from runStatement, which returns holding it, to
// readResults, which releases it.
[[nodiscard]] int executeQuery(sql_qry* query, int32_t* rowsAffected) {
  int32_t affected = 0;
  int status = readyStatement(query);
  // Comes after readyStatement so that the old cursor is closed before the row state is cleared.
  if (status == 0 && (query->flags & qfExecuted) != 0) resetForNewResult(query);
  if (status == 0) status = prepareBoundValues(query);
  if (status == 0) status = prepareQuery(query, (query->flags & qfSubstitute) != 0);
  SQLHDBC hdbc = status == 0 ? hdbcOf(query) : SQL_NULL_HDBC;
  if (status == 0) status = runStatement(query, hdbc);
  // Remembers that the driver ran the statement, so finishParameters is told so even when reading
  // the results fails afterwards.
  bool ran = status == 0;
  if (status == 0) status = readResults(query, hdbc, &affected);
  if (status == 0) {
    query->flags &= ~qfResultClosed;
    // runStatement and readResults release the query lock when they fail, so closeCursor can take
    // it here. Its own result is dropped because status already tells of a failure.
    if (rowsAffected != nullptr) *rowsAffected = affected;
  } else if (query->hstmt != nullptr) {
    (void)closeCursor(query);
  }
  finishParameters(query, ran);
  return status;
}

// Prepares `text` on the query's statement with its qualifier current.
[[nodiscard]] int prepareText(sql_qry* query, const char* text) {
  if (makeQualifierCurrent(query) != 0) return 1;  // the connection's lock is held on success
  cmg_capabilities* c = query->conn;
  // Stays SQL_SUCCESS when the prepare is left to SQLExecDirect, so that path also goes through
  // the call below that gives the connection's lock back.
  SQLRETURN rc = SQL_SUCCESS;
  if (!has(c, CMG_CAP_USE_EXEC_DIRECT) || (query->flags & qfDirect) == 0) {
    rc = SQLPrepare(query->hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)),
                    static_cast<SQLINTEGER>(std::strlen(text)));
  }
  int status = setStatementErrorRelease(c, query->hstmt, rc) != 0 ? 1 : 0;
  // Also set when SQLPrepare was skipped; it then means that prepareQuery has nothing left to do.
  if (status == 0) query->flags |= qfPrepared;
  return status;
}

// Runs execText again on a fresh statement. Unlike executeQuery it never prompts for values, and
// it neither reads nor describes the result.
[[nodiscard]] int reExecute(sql_qry* query) {
  if (query->unsetParams != 0) {
    addCatalogError(ZT_MSG_PARAMETER_WITHOUT_VALUE);
    return 1;
  }
  if ((query->flags & qfParsed) == 0 && parseQuery(query) != 0) return 1;
  if (dropQueryHandle(query, &query->hstmt) != 0) return 1;
  if (allocateStatement(query, query->stmtOptions) != 0) return 1;
  // The bindings went with the dropped statement, so each parameter is marked to be bound again.
  for (uint16_t i = 0; query->params != nullptr && i < query->paramCount; ++i) {
    query->params[i].flags |= PF_REBIND;
  }
  if (bindParameters(query) != 0 || prepareBoundValues(query) != 0 ||
      prepareText(query, query->execText) != 0) {
    return 1;
  }
  int status = runStatement(query, hdbcOf(query));
  // Only success leaves the lock held; after a failure runStatement has already released it.
  if (status == 0) query->lock->unlock();
  finishParameters(query, status == 0);
  return status;
}

// Runs `text` on a new statement in place of the query's own; on failure the old one is back.
[[nodiscard]] int queryNowText(sql_qry* query, const char* text) {
  cmg_capabilities* c = query->conn;
  // With a single statement on a single connection, the old one must go before a new one can run.
  // A failure further down then cannot bring it back.
  if (has(c, CMG_CAP_ONE_ACTIVE_STATEMENT) && has(c, CMG_CAP_ONE_CONNECTION_ONLY)) {
    // Rows not fetched yet would be lost with the statement, so a logging query reads them first.
    if ((query->flags & qfLogging) != 0 && readToEndAndBack(query) != 0) return 1;
    if (dropQueryHandle(query, &query->hstmt) != 0) return 1;
  }
  // These four values are what the failure path puts back. Clearing hstmt lets the new statement
  // be allocated while the old one lives on in saved.
  ZtHstmt saved = query->hstmt;
  uint16_t savedBound = query->boundCols;
  uint32_t savedFlags = query->flags;
  uint16_t savedOptions = query->stmtOptions;
  query->hstmt = nullptr;
  int status = allocateStatement(query, query->openStmtOptions);
  if (status == 0) status = makeQualifierCurrent(query);
  if (status == 0) {
    SQLRETURN rc;
    {
      // The connection's lock is already held from makeQualifierCurrent, so the order is
      // connection first, query second. The query lock ends with this scope, before the
      // diagnostics are reported.
      KyLockGuard guard(query->lock);
      rc = SQLExecDirect(query->hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)),
                         static_cast<SQLINTEGER>(std::strlen(text)));
    }
    status = setStatementErrorRelease(c, query->hstmt, rc) != 0 ? 1 : 0;
  }
  if (status != 0) {
    (void)dropQueryHandle(query, &query->hstmt);
    query->hstmt = saved;
    query->boundCols = savedBound;
    query->flags = savedFlags;
    query->stmtOptions = savedOptions;
    return 1;
  }
  // Delayed until the new statement has run, so that a failure leaves the rows of the old result
  // in place.
  resetForNewResult(query);
  query->boundCols = kNotBound;
  // The old statement goes last. If dropping it fails, the call fails although the new statement
  // is already in use.
  return dropQueryHandle(query, &saved);
}

// With text it replaces the query's statement; with null it executes the present one again,
// without the parse, bind and reset steps of executeQuery.
[[nodiscard]] int queryNow(sql_qry* query, const char* text) {
  if (text != nullptr) return queryNowText(query, text);
  if (query->hstmt == nullptr) {
    addCatalogError(ZT_MSG_NOT_EXECUTED);
    return 1;
  }
  SQLHDBC hdbc = hdbcOf(query);
  SQLRETURN rc;
  {
    KyLockGuard guard(query->lock);
    rc = SQLExecute(query->hstmt);
  }
  return report(query, hdbc, rc);
}

// The handles, breaks, journal and positions of a result that is being left.
[[nodiscard]] int leaveResult(sql_qry* query, SQLHDBC hdbc) {
  SQLRETURN rc;
  {
    KyLockGuard guard(query->lock);
    // The driver must let go of the column buffers before moreResults frees the descriptions they
    // belong to.
    rc = SQLFreeStmt(query->hstmt, SQL_UNBIND);
  }
  if (report(query, hdbc, rc) != 0) return 1;
  if (dropQueryHandle(query, &query->hstmtInsert) != 0 ||
      dropQueryHandle(query, &query->hstmtModify) != 0) {
    return 1;
  }
  discardBreakLevels(query);
  emptyCacheEdits(query);
  query->flags &= ~qfDescribed;
  resetForNewResult(query);
  query->boundCols = kNotBound;
  return 0;
}

// Moves the driver to the next result first and drops the old state only afterwards, so an error
// from the driver leaves the current rows and descriptions standing.
[[nodiscard]] int moreResults(sql_qry* query) {
  if ((query->flags & qfExecuted) == 0) {
    addCatalogError(ZT_MSG_NOT_EXECUTED);
    return 1;
  }
  if (query->hstmt == nullptr) {
    addCatalogError(ZT_MSG_END_OF_ROWS);
    return 1;
  }
  SQLHDBC hdbc = hdbcOf(query);
  SQLSMALLINT count = 0;
  {
    KyLockGuard guard(query->lock);
    // Reporting under the query lock is possible because hdbc was looked up before the lock was
    // taken.
    if (report(query, hdbc, SQLMoreResults(query->hstmt)) != 0) return 1;
    if (report(query, hdbc, SQLNumResultCols(query->hstmt, &count)) != 0) return 1;
  }
  if (leaveResult(query, hdbc) != 0) return 1;
  freeColumns(query);
  // A result without columns is a success that leaves the query with no descriptions.
  if (count <= 0) return 0;
  if (newFieldArray(query, count) != 0) return 1;
  return buildSelectList(query, false);
}

// Lets the driver translate the statement text, with a larger buffer in each round until the
// answer fits. The block handed out is the caller's to free.
[[nodiscard]] int nativeSql(sql_qry* query, char** out) {
  if (query->execText == nullptr && parseQuery(query) != 0) return 1;
  cmg_capabilities* c = query->conn;
  uint32_t length = query->execTextLen;
  // Below this limit at least one byte of room is left, so extra cannot start at 0.
  if (length >= kMaxStatementText) {
    addCatalogError(ZT_MSG_UNCHECKED_ROWS_AFFECTED);
    return 1;
  }
  // The driver may write into its input, so it gets a copy.
  std::string input(query->execText, length);
  // For a text of 5000 bytes the buffers are 6024, 7048 and so on, as long as kMaxStatementText
  // allows.
  uint32_t extra = std::min<uint32_t>(1024, kMaxStatementText - length);
  for (;;) {
    uint32_t total = length + extra;
    OwnedText buffer(static_cast<char*>(ramAllocZ(total)));
    if (buffer == nullptr) {
      addOutOfMemoryError();
      return 1;
    }
    SQLINTEGER written = 0;
    SQLRETURN rc = SQLNativeSql(
        c->hdbc, reinterpret_cast<SQLCHAR*>(input.data()), static_cast<SQLINTEGER>(length),
        reinterpret_cast<SQLCHAR*>(buffer.get()), static_cast<SQLINTEGER>(total), &written);
    DriverDiagnostics record;
    // Collected but not reported yet, since a truncation only means another round and should not
    // reach the caller.
    if (rc != SQL_SUCCESS) gatherDiagnostics(c->environment->henv, c->hdbc, nullptr, record);
    // 01004 is the ODBC state for string data cut on the right.
    bool truncated = rc == SQL_SUCCESS_WITH_INFO && std::strncmp(record.sqlState, "01004", 5) == 0;
    if (!truncated) {
      // Another warning is reported and the text still returned; only a real failure ends the call
      // here.
      if (rc != SQL_SUCCESS) reportDiagnostics(rc, record);
      if (!SQL_SUCCEEDED(rc)) return 1;
      // Ownership leaves the smart pointer first because ramResize gets the address of the pointer
      // and may change it.
      void* block = buffer.release();
      uint32_t used = written < 0 ? 0 : static_cast<uint32_t>(written);
      // Keeps the terminator inside the block: with total 6024 and 6024 bytes written, used
      // becomes 6023, the last index.
      if (used >= total) used = total - 1;
      static_cast<char*>(block)[used] = '\0';
      (void)ramResize(&block, used + 1);
      *out = static_cast<char*>(block);
      return 0;
    }
    if (total >= kMaxStatementText) {
      addCatalogError(ZT_MSG_UNCHECKED_ROWS_AFFECTED);
      return 1;
    }
    extra = std::min<uint32_t>(extra + 1024, kMaxStatementText - length);
  }
}

// Blank means null, empty, or made up of spaces and the characters from tab to carriage return,
// which include line feed, vertical tab and form feed.
bool blankText(const char* text) {
  if (text == nullptr) return true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != ' ' && (*p < '\t' || *p > '\r')) return false;
  }
  return true;
}

// Runs the text on a temporary statement of the connection, with no query involved.
[[nodiscard]] int execDirect(cmg_capabilities* c, const char* text) {
  if (blankText(text)) {
    addCatalogError(ZT_MSG_NO_STATEMENT);
    return 1;
  }
  bool mainOnly = has(c, kCapStatementBit20) &&
                  (c->cursorOptions & QRY_STMT_MAIN_ONLY) == QRY_STMT_MAIN_ONLY_DIRECT;
  bool main = needsMainConnection(static_cast<uint16_t>(c->capabilityFlags & QRY_STMT_CONNECTION),
                                  mainOnly, text);
  SQLHSTMT hstmt = allocateConnectionStatement(c, main);
  if (hstmt == SQL_NULL_HSTMT) return 1;
  std::string copy(text);
  int status;
  {
    KyLockGuard guard(c->lock);
    SQLRETURN rc = SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(copy.data()), SQL_NTS);
    // The variant that keeps the lock is used because the guard gives it back.
    status = setStatementErrorHeld(c, hstmt, rc) != 0 ? 1 : 0;
  }
  // Dropped whether or not the text ran; a failed drop turns a success into a failure.
  if (sqlDropHstmt(c, hstmt, SQL_DROP) != 0) status = 1;
  return status;
}

}  // namespace

// Prepares only when needed. Text with parameter values substituted into it is built and prepared
// on each call, since the values may have changed; other text is prepared once and then reused
// under qfPrepared.
int prepareQuery(sql_qry* query, bool substitute) {
  cmg_capabilities* c = query->conn;
  bool switching = (c->capabilityFlags2 & CMG_CAP2_QUALIFIER_SWITCHING) != 0;
  if (!substitute && !switching && (query->flags & qfPrepared) != 0) return 0;
  if ((query->flags & qfParsed) == 0 && parseQuery(query) != 0) return 1;
  OwnedText substituted;
  if ((substitute || switching) && query->paramCount != 0) {
    substituted.reset(substituteParameters(query, query->execText));
    // Null means the substitution failed, not that there was nothing to substitute.
    if (substituted == nullptr) return 1;
  } else if ((query->flags & qfPrepared) != 0) {
    return 0;
  }
  if (query->hstmt == nullptr && allocateStatement(query, query->openStmtOptions) != 0) return 1;
  // The substituted text is freed when this function returns, so it has to last only for the
  // prepare.
  return prepareText(query, substituted != nullptr ? substituted.get() : query->execText);
}

// Describes the result of the prepared statement before it is executed.
[[nodiscard]] int setupColumnInfo(sql_qry* query) {
  if ((query->flags & SELECT_LIST_BUILT) != 0) return 0;
  if ((query->flags & qfParsed) == 0 && parseQuery(query) != 0) return 1;
  if (query->unsetParams != 0) {
    // Without the prompt option, missing values do not stop the description. With it, each unset
    // parameter needs a known type: if one of two is set and the other has type 0, typed becomes
    // false and the call fails. A query that substitutes needs the values themselves, so it fails
    // in either case.
    bool typed = (query->openFlags & QRY_OPEN_PROMPT) != 0;
    for (uint16_t i = 0; typed && i < query->paramCount; ++i) {
      const sql_param& p = query->params[i];
      if ((p.flags & PF_SET) == 0 && p.type == 0) typed = false;
    }
    if ((query->flags & qfSubstitute) != 0 ||
        ((query->openFlags & QRY_OPEN_PROMPT) != 0 && !typed)) {
      addCatalogError(ZT_MSG_PARAMETER_WITHOUT_VALUE);
      return 1;
    }
  }
  if (prepareQuery(query, false) != 0) return 1;
  // Descriptions that already exist are kept, and the driver is not asked for the column count.
  if (query->fields == nullptr) {
    SQLHDBC hdbc = hdbcOf(query);
    SQLSMALLINT count = 0;
    SQLRETURN rc;
    {
      KyLockGuard guard(query->lock);
      rc = SQLNumResultCols(query->hstmt, &count);
    }
    if (report(query, hdbc, rc) != 0) return 1;
    if (count > 0 && newFieldArray(query, count) != 0) return 1;
  }
  return buildSelectList(query, true);
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlSetupColumnInfo(sql_qry* query) {
  return guardedQueryCall(query, [&] { return setupColumnInfo(query); });
}

// Asks for substitution even when the query is not flagged qfSubstitute.
ZT_EXTERN_C ZT_EXPORT KyStatus sqlXPrepare(sql_qry* query) {
  return guardedQueryCall(query, [&] { return prepareQuery(query, true); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlXExecute(sql_qry* query, int32_t* rowsAffected) {
  // Cleared before the guarded call, so the caller reads 0 when that call fails.
  if (rowsAffected != nullptr) *rowsAffected = 0;
  return guardedQueryCall(query, [&] { return executeQuery(query, rowsAffected); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlReExecute(sql_qry* query) {
  return guardedQueryCall(query, [&] { return reExecute(query); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlQueryNow(sql_qry* query, const char* text) {
  return guardedQueryCall(query, [&] { return queryNow(query, text); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlXMoreResults(sql_qry* query) {
  return guardedQueryCall(query, [&] { return moreResults(query); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlXNativeSQL(sql_qry* query, char** text) {
  if (text != nullptr) *text = nullptr;
  // Checked outside the guarded call because nativeSql writes through this pointer without testing
  // it.
  if (text == nullptr) {
    addCatalogError(ZT_MSG_INVALID_HANDLE);
    return 1;
  }
  return guardedQueryCall(query, [&] { return nativeSql(query, text); });
}

// Returns a pointer instead of a status, so it does the query check, the environment gate and the
// exception handling itself. The caller owns the result and frees it with sqlFreeText.
ZT_EXTERN_C ZT_EXPORT char* sqlSubstitute(const sql_qry* query, const char* text) {
  if (checkQuery(query) != 0) return nullptr;
  if (text == nullptr) {
    addCatalogError(ZT_MSG_NO_STATEMENT);
    return nullptr;
  }
  EnvironmentGate gate(query->conn->environment);
  if (gate.refused()) return nullptr;
  try {
    bool switching = (query->conn->capabilityFlags2 & CMG_CAP2_QUALIFIER_SWITCHING) != 0;
    if (switching || (query->flags & qfSubstitute) != 0) return substituteParameters(query, text);
    // Even unchanged text is copied, so that the caller can free the result in both cases.
    char* copy = copyText(text);
    if (copy == nullptr) addOutOfMemoryError();
    return copy;
  } catch (...) {
    addOutOfMemoryError();
    return nullptr;
  }
}

ZT_EXTERN_C ZT_EXPORT void sqlFreeText(char* text) { ramFree(text); }

ZT_EXTERN_C ZT_EXPORT KyStatus sqlXExecDirect(void* connection, const char* text) {
  auto* c = static_cast<cmg_capabilities*>(connection);
  // The order matters: hdbc is read only after the pointer is known to be a live connection.
  if (c == nullptr || !isLiveConnection(c) || c->hdbc == SQL_NULL_HDBC) {
    addCatalogError(ZT_MSG_INVALID_HANDLE);
    return 1;
  }
  EnvironmentGate gate(c->environment);
  if (gate.refused()) return 1;
  try {
    return execDirect(c, text) != 0 ? 1 : 0;
  } catch (...) {
    // Exceptions must not cross the C interface; whatever was thrown is reported as out of memory.
    addOutOfMemoryError();
    return 1;
  }
}
