// The places where the query lifecycle hands over to the row cache, the query model,
// breaks, record locks and pending changes. Each does the least the query can
// honestly do while that layer is not there: counters are reset, the columns are described
// straight from the driver, and a path that needs a missing layer fails with its message.
#include <cstring>

#include "query/query.h"
#include "sqltext/sqltext.h"
#include "util/memory.h"
#include "util/tmpfile.h"

void resetRowCache(sql_qry* query) {
  query->nextFetchRow = 1;
  query->loggedRows = 0;
  query->breakRowsRead = 0;
  query->rowIndexPos = kNoRow;
  query->indexCtl[0] = 1;
  query->indexCtl[1] = 1;
  query->cursorRow = 0;
  query->highRow = 0;
  resetRowIndex(query);
}

void resetBreakLevels(sql_qry* query) {
  for (sql_qry* level = query->breakNext; level != nullptr; level = level->breakNext) {
    level->loggedRows = 0;
    level->breakRowsRead = 0;
    level->rowLimit = 0;
  }
}

// Break-level queries are opened and owned by the break layer, which closes them itself.
void discardBreakLevels(sql_qry* query) { query->breakLevels = 0; }

void releaseRecordLocks(sql_qry* query) { (void)query; }

void freePendingChanges(sql_qry* query) {
  ramFree(query->pendingTree);
  ramFree(query->pendingList);
  ramFree(query->pendingIndex);
  query->pendingTree = query->pendingList = query->pendingIndex = nullptr;
}

void emptyCacheEdits(sql_qry* query) {
  ramFree(query->cacheEdits);
  query->cacheEdits = nullptr;
  query->cacheEditCount = 0;
}

int buildSelectList(sql_qry* query, bool /*withText*/) {
  return setupColumns(query) != 0 ? 1 : buildQueryModel(query);
}

uint16_t countFromTables(const sql_qry* query) {
  const char* from = query->fromText;
  if (from == nullptr) return 0;
  uint16_t tables = 0;
  bool inName = false;
  int depth = 0;
  char quote = 0;
  for (const char* p = from; *p != '\0'; ++p) {
    if (quote != 0) {
      if (*p == quote) quote = 0;
      continue;
    }
    if (*p == '\'' || *p == '"' || *p == '`') quote = *p;
    if (*p == '(') ++depth;
    if (*p == ')' && depth > 0) --depth;
    if (*p == ',' && depth == 0) {
      inName = false;
      continue;
    }
    if (!inName && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
      inName = true;
      ++tables;
    }
  }
  return tables;
}

int readToEndAndBack(sql_qry* query) { return readAheadTo(query, kNoRow); }
