// The query record: open, parse, the close family and the small setters.
//
// What it keeps: one block per query, laid out as [caller's prefix][sql_qry][lock][cache], so
// that a query is one allocation; `lock` and `cache` point into the block.
// Invariants:
//   1. A query is in its connection's list of open queries from the end of sqlOpen until the
//      close that frees it; the list is changed under the connection's lock.
//   2. Every text and block the record points at is owned by it, except `conn`, `breakNext`,
//      `nextOpen`, `rowWatch` and `ownerCrossTab`.
//   3. A close that fails part-way leaves the handles dropped so far null and the query open.
// States: opened -> parsed -> prepared -> executed (-> cursor given up) -> freed; closing while
// pending changes must survive the close.
#include <cstring>
#include <new>

#include "query/params.h"
#include "query/query.h"
#include "parser/parser.h"
#include "util/lock.h"
#include "util/memory.h"
#include "util/tmpfile.h"

namespace {

constexpr uint32_t kCacheBlockSize = 0x8000;
constexpr uint16_t kStateClosingQueries = 12292;

constexpr size_t alignUp(size_t size, size_t to) { return (size + to - 1) / to * to; }
constexpr size_t kLockOffset = alignUp(sizeof(sql_qry), alignof(KySemaphore));
constexpr size_t kCacheOffset = alignUp(kLockOffset + sizeof(KySemaphore), alignof(KyTmpFile));
constexpr size_t kRecordSize = kCacheOffset + sizeof(KyTmpFile);

// The caller's prefix keeps the record aligned only when it is a multiple of 16.
size_t blockPrefix(uint16_t prefixSize) { return alignUp(prefixSize, 16); }

// The query record with its embedded lock and cache, zero-filled; null when memory runs out.
sql_qry* allocateRecord(uint16_t prefixSize) {
  void* at = allocWithPrefix(kRecordSize, blockPrefix(prefixSize));
  if (at == nullptr) return nullptr;
  auto* bytes = static_cast<unsigned char*>(at);
  auto* query = static_cast<sql_qry*>(at);
  query->lock = new (bytes + kLockOffset) KySemaphore;
  try {
    query->cache = new (bytes + kCacheOffset) KyTmpFile(kCacheBlockSize, 0);
  } catch (...) {
    query->lock->~KySemaphore();
    freeWithPrefix(at, blockPrefix(prefixSize));
    return nullptr;
  }
  query->prefixSize = prefixSize;
  return query;
}

void destroyRecord(sql_qry* query) {
  query->cache->~KyTmpFile();
  query->lock->~KySemaphore();
  freeWithPrefix(query, blockPrefix(query->prefixSize));
}

void takeConnectionDefaults(sql_qry* query, const cmg_capabilities* c) {
  query->conn = const_cast<cmg_capabilities*>(c);
  query->stmtOptions = c->cursorOptions;
  query->openStmtOptions = c->cursorOptions;
  query->maxRows = c->maxRows;
  query->queryTimeout = c->queryTimeout;
  if ((c->lockOptions & 0x1) != 0) query->flags |= qfLockOpt0;
  if ((c->lockOptions & 0x2) != 0) query->flags |= qfLockOpt1;
  if (c->autoUpdate == 2) query->flags |= qfDeferChanges;
  if (c->autoUpdate == 3) query->flags |= qfAutoUpdate;
  query->rowLimit = kNoRow;
  query->aggRow = kNoRow;
  query->rowIndexPos = kNoRow;
  query->rowidCol = kNoRowidCol;
  query->boundCols = kNotBound;
  query->nextFetchRow = 1;
}

// Reads the current database name of a server database and links the query into the list.
[[nodiscard]] int linkIntoConnection(sql_qry* query) {
  cmg_capabilities* c = query->conn;
  KyLockGuard guard(c->lock);
  if ((c->capabilityFlags & CMG_CAP_SERVER_DATABASE) != 0) {
    SQLHDBC hdbc = lookupStatementHdbc(c, query->hstmt, true);
    if (hdbc == SQL_NULL_HDBC) {
      addCatalogError(ZT_MSG_INVALID_HANDLE);
      return 1;
    }
    char name[256] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(hdbc, SQL_DATABASE_NAME, name, sizeof name, &length))) {
      name[0] = '\0';
    }
    if (replaceText(query->qualifier, name) != 0) return 1;
  }
  query->nextOpen = c->queries;
  c->queries = query;
  return 0;
}

void unlinkFromConnection(sql_qry* query) {
  cmg_capabilities* c = query->conn;
  if (c == nullptr) return;
  KyLockGuard guard(c->lock);
  for (sql_qry** at = &c->queries; *at != nullptr; at = &(*at)->nextOpen) {
    if (*at == query) {
      *at = query->nextOpen;
      break;
    }
  }
  query->nextOpen = nullptr;
}

// Takes the parse tree's texts: the query owns copies of all ten clause texts, and the tree
// keeps its aliasNames (its whereText is copied too, so that no text has two owners).
[[nodiscard]] int takeParseTexts(sql_qry* query, parsed_sql* parse) {
  char** taken[] = {&parse->fromText,    &parse->groupByText,  &parse->havingText,
                    &parse->tailText,    &parse->orderByText,  &parse->computeText,
                    &parse->optionsText, &parse->forUpdateText};
  char** into[] = {&query->fromText,    &query->groupByText,  &query->havingText,
                   &query->tailText,    &query->orderByText,  &query->computeText,
                   &query->optionsText, &query->forUpdateText};
  if (replaceText(query->whereText, parse->whereText != nullptr ? parse->whereText : "") != 0) {
    return 1;
  }
  for (size_t i = 0; i < sizeof taken / sizeof taken[0]; ++i) {
    freeText(*into[i]);
    *into[i] = *taken[i];
    *taken[i] = nullptr;
  }
  return 0;
}

bool closingNow(const sql_qry* query) {
  return query->conn == nullptr || query->conn->transactionState == kStateClosingQueries ||
         (query->flags & qfClosing) == 0;
}

[[nodiscard]] int dropSideHandles(sql_qry* query) {
  if (dropQueryHandle(query, &query->hstmtInsert) != 0) return 1;
  return dropQueryHandle(query, &query->hstmtModify);
}

void freeRowIdColumns(sql_qry* query) {
  if (query->rowIdColumns == nullptr) return;
  for (uint16_t i = 1; i <= query->tableCount; ++i) ramFree(query->rowIdColumns[i].name);
  ramFree(query->rowIdColumns);
  query->rowIdColumns = nullptr;
}

void freeOwnedParts(sql_qry* query) {
  char** texts[] = {&query->sqlText,     &query->execText,    &query->fromText,
                    &query->joinText,    &query->whereText,   &query->groupByText,
                    &query->havingText,  &query->tailText,    &query->orderByText,
                    &query->computeText, &query->optionsText, &query->forUpdateText,
                    &query->qualifier,   &query->extraText};
  for (char** text : texts) freeText(*text);
  sqlParseFree(query->parse);
  query->parse = nullptr;
  ramFree(query->rowIndex);
  ramFree(query->extraBlock);
  ramFree(query->tableColumns);
  query->rowIndex = query->extraBlock = query->tableColumns = nullptr;
  freeParams(query);
  freeColumns(query);
  freeRowIdColumns(query);
  ramFree(query->pivotRoot);
  query->pivotRoot = nullptr;
  emptyCacheEdits(query);
  releaseRowCache(query);
}

// The query's close once it may go: handles, break levels, list, parts, block.
[[nodiscard]] KyStatus closeNow(sql_qry* query) {
  releaseRecordLocks(query);
  freePendingChanges(query);
  if (query->conn != nullptr) {
    if (dropQueryHandle(query, &query->hstmt) != 0 || dropSideHandles(query) != 0) return 1;
  }
  discardBreakLevels(query);
  unlinkFromConnection(query);
  freeOwnedParts(query);
  destroyRecord(query);
  return 0;
}

// The query's part of an ended connection: its statements are freed here, because the
// connection's handles are released right after.
void detachQuery(cmg_capabilities* c, sql_qry* query) {
  for (ZtHstmt* handle : {&query->hstmt, &query->hstmtInsert, &query->hstmtModify}) {
    if (*handle == nullptr) continue;
    {
      KyLockGuard guard(query->lock);
      SQLFreeStmt(*handle, SQL_DROP);
    }
    forgetStatementHandle(c, *handle);
    noteStatementDropped();
    *handle = nullptr;
  }
  query->conn = nullptr;
  query->nextOpen = nullptr;
  query->flags |= qfResultClosed;
  query->flags &= ~(qfPrepared | qfExecuted);
}

[[nodiscard]] int openQuery(cmg_capabilities* c, sql_qry* breakChain, const char* sqlText,
                            uint16_t options, uint16_t prefixSize, uint16_t fieldPrefix,
                            sql_qry** result) {
  sql_qry* query = allocateRecord(prefixSize);
  if (query == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  takeConnectionDefaults(query, c);
  query->openMark = kNoRow;
  query->breakNext = breakChain;
  query->fieldPrefix = fieldPrefix;
  query->openFlags = options;
  if ((c->capabilityFlags2 & CMG_CAP2_READ_MEMO_CHAR) != 0) query->openFlags |= QRY_OPEN_MEMO_CHAR;
  query->sqlText = copyText(sqlText != nullptr ? sqlText : "");
  bool linked = false;
  int status = query->sqlText == nullptr ? 1 : 0;
  if (status != 0) addOutOfMemoryError();
  if (status == 0) status = allocateStatement(query, query->openStmtOptions);
  if (status == 0) status = linkIntoConnection(query);
  linked = status == 0;
  if (status == 0 && (options & QRY_OPEN_PARSE) != 0) status = parseStatement(query);
  if (status != 0) {
    if (!linked) query->nextOpen = nullptr;
    (void)closeNow(query);
    return 1;
  }
  *result = query;
  return 0;
}

// cmgTerm's way through a connection's queries.
sql_qry* nextOpenQuery(sql_qry* query) { return query->nextOpen; }

const bool hooksRegistered = [] {
  QueryHooks hooks = queryHooks();
  hooks.close = closeQuery;
  hooks.next = nextOpenQuery;
  hooks.detachQueries = detachConnectionQueries;
  setQueryHooks(hooks);
  return true;
}();

}  // namespace

int checkQuery(const sql_qry* query) {
  if (query != nullptr && query->conn != nullptr) return 0;
  reportInvalidHandle();
  return 1;
}

void detachConnectionQueries(cmg_capabilities* connection) {
  KyLockGuard guard(connection->lock);
  sql_qry* query = connection->queries;
  connection->queries = nullptr;
  while (query != nullptr) {
    sql_qry* next = query->nextOpen;
    detachQuery(connection, query);
    query = next;
  }
}

namespace {

// Whether the newest message says that the parser could not read the statement's syntax (as
// opposed to an empty statement, an unclosed comment or a lack of memory).
bool unreadStatement() {
  const uint16_t number = KyErrorKeeper::getLastErrorNumber();
  return number == 4500 || number == 4501 || number == 4502 || number == 4504;
}

}  // namespace

int parseQuery(sql_qry* query) {
  const size_t errors = mdsGetPerThreadData(0)->count();
  if (parseStatement(query) == 0) return 0;
  if (!unreadStatement()) return 1;
  // A statement the parser cannot read still goes to the database as written; it has no query
  // model (no FROM text, no parse tree), so the operations that need one say why.
  char* text = copyText(query->sqlText != nullptr ? query->sqlText : "");
  if (text == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  while (mdsGetPerThreadData(0)->count() > errors) mdsGetPerThreadData(0)->clearLast();
  freeText(query->execText);
  query->execText = text;
  query->execTextLen = static_cast<uint32_t>(std::strlen(text));
  query->flags |= qfParsed | qfNotSelect;
  return 0;
}

int parseStatement(sql_qry* query) {
  parsed_sql* parse = nullptr;
  unsigned char* converted = nullptr;
  if (sqlParse(query->conn, &parse, reinterpret_cast<const unsigned char*>(query->sqlText),
               &converted, 0) != 0) {
    sqlParseFree(parse);
    ramFree(converted);
    return 1;
  }
  freeText(query->execText);
  query->execText = reinterpret_cast<char*>(converted);
  query->execTextLen = static_cast<uint32_t>(std::strlen(query->execText));
  if (takeParseTexts(query, parse) != 0) {
    sqlParseFree(parse);
    return 1;
  }
  sqlParseFree(query->parse);
  query->parse = parse;
  query->flags |= (parse->parseFlags & 0xFFFF) | qfParsed;
  if (parse->paramCount != 0 && parse->params != nullptr) {
    freeParams(query);
    query->params = parse->params;
    query->paramCount = parse->paramCount;
    query->unsetParams = parse->paramCount;
    parse->params = nullptr;
    parse->paramCount = 0;
  }
  return 0;
}

void freeParams(sql_qry* query) {
  freeParameterRecords(query->params, query->paramCount);
  query->params = nullptr;
  query->paramCount = 0;
  query->unsetParams = 0;
}

KyStatus closeQuery(sql_qry* query) {
  uint16_t state = query->conn != nullptr ? query->conn->transactionState : 0;
  if ((query->flags & qfClosing) != 0 && state != kStateClosingQueries) return 0;
  query->flags &= ~(qfRowChanged | qfInsertSlot);
  bool keepForPending = query->pendingTree != nullptr &&
                        (state == 1 || state == 6 ||
                         ((query->flags & qfKeepOnClose) != 0 && state != kStateClosingQueries));
  if (!keepForPending) return closeNow(query);
  query->flags |= qfClosing;
  if ((query->flags & qfLogging) != 0 && dropQueryHandle(query, &query->hstmt) != 0) return 1;
  return dropSideHandles(query) != 0 ? 1 : 0;
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlOpen(void* connection, sql_qry* breakChain, const char* sqlText,
                                       uint16_t options, uint16_t prefixSize, uint16_t fieldPrefix,
                                       sql_qry** result) {
  if (result != nullptr) *result = nullptr;
  auto* c = static_cast<cmg_capabilities*>(connection);
  if (c == nullptr || result == nullptr || !isLiveConnection(c) || c->hdbc == SQL_NULL_HDBC) {
    addCatalogError(ZT_MSG_INVALID_HANDLE);
    return 1;
  }
  EnvironmentGate gate(c->environment);
  if (gate.refused()) return 1;
  try {
    return openQuery(c, breakChain, sqlText, options, prefixSize, fieldPrefix, result) != 0 ? 1 : 0;
  } catch (...) {
    addOutOfMemoryError();
    return 1;
  }
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlOpenParse(sql_qry* query) {
  return guardedQueryCall(query, [&] { return parseStatement(query); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlClose(sql_qry* query) {
  if (query == nullptr) {
    addCatalogError(ZT_MSG_INVALID_HANDLE);
    return 1;
  }
  EnvironmentGate gate(query->conn != nullptr ? query->conn->environment : nullptr);
  try {
    return closeQuery(query);
  } catch (...) {
    addOutOfMemoryError();
    return 1;
  }
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlCloseQuery(sql_qry* query) {
  return guardedQueryCall(query, [&] {
    if ((query->flags & (qfClosing | qfResultClosed)) != 0) return 0;
    if (dropQueryHandle(query, &query->hstmt) != 0) return 1;
    query->flags |= qfResultClosed;
    return dropSideHandles(query);
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlCloseForReExecute(sql_qry* query) {
  return guardedQueryCall(query, [&] {
    if (!closingNow(query)) return 0;
    query->flags &= ~(qfRowChanged | qfInsertSlot | qfDescribed | qfPrepared);
    releaseRecordLocks(query);
    freePendingChanges(query);
    query->flags |= qfResultClosed;
    if (dropQueryHandle(query, &query->hstmt) != 0 || dropSideHandles(query) != 0) return 1;
    discardBreakLevels(query);
    ramFree(query->rowIndex);
    query->rowIndex = nullptr;
    freeColumns(query);
    query->curRow = 0;
    emptyCacheEdits(query);
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlCloseTruncate(sql_qry* query, uint32_t lastRow) {
  return guardedQueryCall(query, [&] {
    if (!closingNow(query)) return 0;
    bool keep = (query->flags & qfScrollable) != 0 ||
                (query->conn->capabilityFlags & CMG_CAP_DRIVER_EXTENSIONS) != 0;
    if (!keep && dropQueryHandle(query, &query->hstmt) != 0) return 1;
    if (dropSideHandles(query) != 0) return 1;
    query->rowLimit = lastRow;
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT void sqlFreeParams(sql_qry* query) {
  if (query != nullptr) freeParams(query);
}

ZT_EXTERN_C ZT_EXPORT void sqlSetAutoUpdate(sql_qry* query, int16_t on) {
  if (query == nullptr) return;
  if (on != 0) {
    query->flags |= qfAutoUpdate;
  } else {
    query->flags &= ~qfAutoUpdate;
  }
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlLogOptions(sql_qry* query, uint16_t mode) {
  return guardedQueryCall(query, [&] {
    bool scrollable = (query->conn->capabilityFlags & CMG_CAP_SCROLLABLE) != 0;
    bool was = (query->flags & qfLogging) != 0;
    if (mode == 1 || (mode == 2 && scrollable)) query->flags &= ~qfLogging;
    if (mode == 3 || (mode == 2 && !scrollable)) query->flags |= qfLogging;
    // Switched on in the middle of a result, the log takes over from the rows read so far.
    if (!was && (query->flags & qfLogging) != 0) return startLogging(query);
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlSetMaxRows(sql_qry* query, uint32_t maxRows) {
  return guardedQueryCall(query, [&] {
    if (maxRows != kDriverMaxRows && query->hstmt != nullptr) {
      SQLRETURN rc;
      {
        KyLockGuard guard(query->lock);
        rc = SQLSetStmtOption(query->hstmt, SQL_MAX_ROWS, maxRows);
      }
      if (reportStatement(query, query->hstmt, rc) != 0) return 1;
    }
    query->maxRows = maxRows;
    return 0;
  });
}
