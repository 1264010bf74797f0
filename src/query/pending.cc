// The places where the query lifecycle hands over to the row cache, the query model,
// breaks, record locks and pending changes. Each does the least the query can
// honestly do while that layer is not there: counters are reset, the columns are described
// straight from the driver, and a path that needs a missing layer fails with its message.
#include <cstring>
#include <string>

#include "query/query.h"
#include "parser/parser.h"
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
  if (auto* state = static_cast<RowCacheState*>(query->cacheState)) {
    // A new result says its cut and unreadable values again.
    state->cutReported = false;
    state->overflowReported = false;
    state->memoPlace = MemoPlace{};
  }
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

namespace {

constexpr uint32_t kModelFlags = FLD_EXPRESSION | FLD_AGGREGATE;

std::string textOr(const char* text) { return text != nullptr ? text : ""; }

void rememberSelectList(sql_qry* query, RowCacheState& state) {
  state.selectList.clear();
  for (uint16_t i = 0; i < query->fieldCount; ++i) {
    const sql_qry_fld* f = query->fields[i];
    state.selectList.push_back(
        {textOr(f->expression), textOr(f->alias), f->flags & kModelFlags, f->tableNum});
  }
}

// A result described again without its parse tree takes what the model gave its columns.
[[nodiscard]] int recallSelectList(sql_qry* query, const RowCacheState& state) {
  if (state.selectList.size() != query->fieldCount) return 0;
  for (uint16_t i = 0; i < query->fieldCount; ++i) {
    sql_qry_fld* f = query->fields[i];
    const SelectListEntry& e = state.selectList[i];
    if (replaceText(f->expression, e.expression) != 0) return 1;
    if (!e.alias.empty() && replaceText(f->alias, e.alias) != 0) return 1;
    f->flags |= e.flags;
    f->tableNum = e.tableNum;
  }
  return 0;
}

ModelBuilder& modelBuilder() {
  static ModelBuilder builder = nullptr;
  return builder;
}

}  // namespace

void setModelBuilder(ModelBuilder builder) { modelBuilder() = builder; }

int buildSelectList(sql_qry* query, bool /*withText*/) {
  if (setupColumns(query) != 0) return 1;
  bool modelCanRun = query->parse != nullptr;
  ModelBuilder build = modelBuilder();
  if (build != nullptr && build(query) != 0) return 1;
  RowCacheState* state = cacheStateOf(query);
  if (state == nullptr) return 1;
  if (modelCanRun) {
    rememberSelectList(query, *state);
  } else if (recallSelectList(query, *state) != 0) {
    return 1;
  }
  // Expressions are known only once the model is built.
  markUnchangeableColumns(query);
  return 0;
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
