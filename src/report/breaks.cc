// Break levels: nested groups of a result's rows. Each level counts, per group, the rows of
// the level below (the query's rows for the innermost level); reading in order starts new
// groups where break columns change, and every move makes the group holding the current row
// current in each level, saving and restoring the level aggregates' group values on the way.
#include <algorithm>
#include <cstring>
#include <new>

#include "report/report_internal.h"
#include "util/lock.h"
#include "util/memory.h"
#include "ztsql10/zt_format.h"

namespace report::detail {
namespace {

constexpr size_t kLevelPrefixAlign = 16;
constexpr uint32_t kFormattedSize = 512;

size_t levelPrefix(uint16_t prefixSize) {
  return (prefixSize + kLevelPrefixAlign - 1) / kLevelPrefixAlign * kLevelPrefixAlign;
}

BreakValue* breakValueOf(const sql_qry_fld* f) { return static_cast<BreakValue*>(f->breakValue); }

// A new level record with its groups and lock; null with the error added when memory fails.
sql_qry* allocateLevel(const sql_qry* q) {
  void* at = allocWithPrefix(sizeof(sql_qry), levelPrefix(q->prefixSize));
  if (at == nullptr) {
    addOutOfMemoryError();
    return nullptr;
  }
  auto* level = static_cast<sql_qry*>(at);
  level->extraBlock = new (std::nothrow) LevelGroups;
  level->lock = new (std::nothrow) KySemaphore;
  if (level->extraBlock == nullptr || level->lock == nullptr) {
    delete groupsOf(level);
    delete level->lock;
    freeWithPrefix(at, levelPrefix(q->prefixSize));
    addOutOfMemoryError();
    return nullptr;
  }
  level->conn = q->conn;
  level->prefixSize = q->prefixSize;
  level->fieldPrefix = q->fieldPrefix;
  level->boundCols = kNotBound;
  level->rowidCol = kNoRowidCol;
  level->rowIndexPos = kNoRow;
  level->aggRow = kNoRow;
  level->nextFetchRow = 1;
  return level;
}

void freeLevel(sql_qry* level) {
  delete groupsOf(level);
  delete level->lock;
  ramFree(level->rowIndex);
  freeWithPrefix(level, levelPrefix(level->prefixSize));
}

void emptyLevel(sql_qry* level) {
  LevelGroups* g = groupsOf(level);
  g->ends.clear();
  g->saved.clear();
  level->curRow = 0;
  level->rowLimit = 0;
  level->nextFetchRow = 1;
  level->breakRowsRead = 0;
  level->loggedRows = 0;
}

// The group (1-based) holding row `row` of the level below; 0 for row 0.
uint32_t groupHolding(const sql_qry* level, const LevelGroups& g, uint32_t row) {
  if (row == 0 || g.ends.empty()) return 0;
  uint32_t current = level->curRow;
  // Reading in order stays in the current group: look there first.
  if (current >= 1 && current <= g.ends.size() && g.ends[current - 1] >= row &&
      (current == 1 || g.ends[current - 2] < row)) {
    return current;
  }
  auto at = std::lower_bound(g.ends.begin(), g.ends.end(), row);
  if (at == g.ends.end()) return static_cast<uint32_t>(g.ends.size());
  return static_cast<uint32_t>(at - g.ends.begin()) + 1;
}

// Texts of two values through a mask; a null value gives the empty text. 0, or 1 when the
// mask cannot format one of them (the message is in the list).
[[nodiscard]] int formattedEqual(sql_qry_fld* f, const BreakValue& saved, bool* equal) {
  unsigned char before[kFormattedSize];
  unsigned char now[kFormattedSize];
  int32_t beforeLen = 0;
  int32_t nowLen = 0;
  auto* mask = static_cast<mask_info*>(f->mask);
  int16_t rc = bcvtochrn(before, sizeof before, &beforeLen, saved.bytes, saved.length, mask);
  if (rc > 0) return 1;
  if (rc < 0) beforeLen = 0;
  rc = bcvtochrn(now, sizeof now, &nowLen, static_cast<const unsigned char*>(f->value), f->valueLen,
                 mask);
  if (rc > 0) return 1;
  if (rc < 0) nowLen = 0;
  *equal = beforeLen == nowLen && std::memcmp(before, now, static_cast<size_t>(nowLen)) == 0;
  return 0;
}

// Whether the column's current value equals the saved one.
[[nodiscard]] int valueEqual(sql_qry_fld* f, const BreakValue& saved, bool* equal) {
  if (f->mask != nullptr) return formattedEqual(f, saved, equal);
  *equal = f->valueLen == saved.length;
  if (*equal && f->valueLen > 0) {
    size_t n = std::min<size_t>({static_cast<size_t>(f->valueLen), kComparedBytes, f->valueAlloc});
    *equal = std::memcmp(f->value, saved.bytes, n) == 0;
  }
  return 0;
}

// The number of outer levels that did not break between the saved and the current values.
[[nodiscard]] int levelReached(sql_qry* q, uint16_t* reached) {
  uint16_t level = q->breakLevels;
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    sql_qry_fld* f = q->fields[i];
    const BreakValue* saved = breakValueOf(f);
    if (saved == nullptr || saved->level > level || saved->level == 0) continue;
    bool equal = true;
    if (valueEqual(f, *saved, &equal) != 0) return 1;
    if (!equal) level = static_cast<uint16_t>(saved->level - 1);
  }
  *reached = level;
  return 0;
}

// A new row of the level below: levels above `reached` start a group, and those and the
// level around them count one more row of the level below.
void countNewRow(sql_qry* q, uint16_t reached) {
  for (sql_qry* level = q->breakNext; level != nullptr; level = level->breakNext) {
    if (level->breakLevel < reached) break;
    LevelGroups* g = groupsOf(level);
    if (level->breakLevel > reached || g->ends.empty()) {
      g->ends.push_back(g->ends.empty() ? 0 : g->ends.back());
      g->saved.emplace_back();
      level->loggedRows += 1;
      level->rowLimit += 1;
      level->curRow = static_cast<uint32_t>(g->ends.size());
      level->nextFetchRow = level->loggedRows + 1;
    }
    g->ends[level->curRow - 1] += 1;
    for (size_t i = level->curRow; i < g->ends.size(); ++i) g->ends[i] += 1;
    level->breakRowsRead += 1;
  }
}

// Group `group` of `level` holds one row of the level below less; an emptied group goes.
// Returns whether the group went.
bool dropRowOfGroup(sql_qry* level, uint32_t group) {
  LevelGroups* g = groupsOf(level);
  if (group == 0 || group > g->ends.size()) return false;
  uint32_t start = group == 1 ? 0 : g->ends[group - 2];
  bool emptied = g->ends[group - 1] - start <= 1;
  for (size_t i = group - 1; i < g->ends.size(); ++i) g->ends[i] -= 1;
  if (level->breakRowsRead > 0) level->breakRowsRead -= 1;
  if (!emptied) return false;
  g->ends.erase(g->ends.begin() + (group - 1));
  g->saved.erase(g->saved.begin() + (group - 1));
  level->loggedRows -= 1;
  level->nextFetchRow -= 1;
  if (level->rowLimit != kNoRow && level->rowLimit > 0) level->rowLimit -= 1;
  level->curRow = std::min<uint32_t>(level->curRow, static_cast<uint32_t>(g->ends.size()));
  if (level->rowLimit == 0) level->curRow = 0;
  return true;
}

}  // namespace

void positionLevels(sql_qry* q) {
  uint32_t row = q->curRow;
  const bool save = (q->flags & qfAggregated) != 0;
  for (sql_qry* level = q->breakNext; level != nullptr; level = level->breakNext) {
    LevelGroups* g = groupsOf(level);
    if (g == nullptr) continue;
    if (save) saveGroupValues(level);
    uint32_t group = groupHolding(level, *g, std::min(row, level->breakRowsRead));
    if (group != level->curRow) {
      level->curRow = group;
      restoreGroupValues(level, group);
    }
    row = level->curRow;
  }
  q->flags &= ~qfAggregated;
}

int breakStep(sql_qry* q, uint32_t row) {
  if (hasLevels(q)) {
    positionLevels(q);
    uint16_t reached = 0;
    if (row != 1 && levelReached(q, &reached) != 0) return 1;
    q->breakLevel = reached;
    if (q->breakNext->breakRowsRead < q->curRow) countNewRow(q, reached);
  }
  if (q->aggRow != kNoRow && q->aggRow < row) takeRowIn(q, true);
  return 0;
}

void saveBreakValues(sql_qry* q) {
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    sql_qry_fld* f = q->fields[i];
    BreakValue* saved = breakValueOf(f);
    if (saved == nullptr) continue;
    saved->length = f->valueLen;
    if (f->valueLen > 0 && f->value != nullptr) {
      size_t n =
          std::min<size_t>({static_cast<size_t>(f->valueLen), kComparedBytes, f->valueAlloc});
      std::memcpy(saved->bytes, f->value, n);
    }
  }
}

void emptyGroups(sql_qry* q) {
  for (sql_qry* level = q->breakNext; level != nullptr; level = level->breakNext) {
    if (groupsOf(level) != nullptr) emptyLevel(level);
  }
  // Level aggregates kept their group values in the groups: everything is taken in again.
  if (anyAggregate(q)) resetAggregates(q);
}

void freeAllLevels(sql_qry* q) {
  for (uint16_t i = 0; i < q->fieldCount; ++i) {
    ramFree(q->fields[i]->breakValue);
    q->fields[i]->breakValue = nullptr;
  }
  for (uint16_t n = q->breakLevels; n > 0 && q->breakNext != nullptr; --n) {
    sql_qry* level = q->breakNext;
    deleteLevelAggregates(q, level);
    q->breakNext = level->breakNext;
    freeLevel(level);
  }
  q->breakLevels = 0;
  q->breakLevel = 0;
}

void countInsertedRow(sql_qry* q) {
  const bool wasEmpty = q->rowLimit == 0;
  for (sql_qry* level = q->breakNext; level != nullptr; level = level->breakNext) {
    LevelGroups* g = groupsOf(level);
    if (g->ends.empty()) {
      g->ends.push_back(0);
      g->saved.emplace_back();
      level->loggedRows = level->rowLimit = 1;
      level->nextFetchRow = 2;
    }
    if (level->curRow == 0) level->curRow = 1;
    for (size_t i = level->curRow - 1; i < g->ends.size(); ++i) g->ends[i] += 1;
    level->breakRowsRead += 1;
    if (!wasEmpty) break;
  }
}

void countDeletedRow(sql_qry* q) {
  // A group that empties is one row less for the level around it, and so on outward.
  for (sql_qry* level = q->breakNext; level != nullptr; level = level->breakNext) {
    if (!dropRowOfGroup(level, level->curRow)) break;
  }
}

}  // namespace report::detail

using namespace report::detail;

ZT_EXTERN_C ZT_EXPORT KyStatus sqlBreak(sql_qry* qry) {
  return guardedQueryCall(qry, [&] {
    installReportLayer();
    sql_qry* level = allocateLevel(qry);
    if (level == nullptr) return 1;
    level->breakNext = qry->breakNext;
    qry->breakNext = level;
    qry->breakLevels += 1;
    level->breakLevel = qry->breakLevels;
    emptyGroups(qry);
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlBreakField(sql_qry* qry, unsigned short field) {
  return guardedQueryCall(qry, [&] {
    if (field >= qry->fieldCount || qry->fields == nullptr) {
      addCatalogError(ZT_MSG_FIELD_NUMBER) << field;
      return 1;
    }
    sql_qry_fld* f = qry->fields[field];
    if (f->breakValue != nullptr) {
      addCatalogError(ZT_MSG_BREAK_EXISTS) << (f->expression != nullptr ? f->expression : "");
      return 1;
    }
    auto* value = static_cast<BreakValue*>(ramAllocZ(sizeof(BreakValue)));
    if (value == nullptr) {
      addOutOfMemoryError();
      return 1;
    }
    value->level = qry->breakLevels;
    value->length = -1;
    f->breakValue = value;
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlBreakReset(sql_qry* qry, unsigned short flags) {
  return guardedQueryCall(qry, [&] {
    if ((flags & 1) != 0) deleteLevelAggregates(qry, nullptr);
    freeAllLevels(qry);
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlBreakUndoLast(sql_qry* qry) {
  return guardedQueryCall(qry, [&] {
    // Without levels there is nothing to undo.
    if (!hasLevels(qry)) return 0;
    for (uint16_t i = 0; i < qry->fieldCount; ++i) {
      sql_qry_fld* f = qry->fields[i];
      const BreakValue* value = static_cast<const BreakValue*>(f->breakValue);
      if (value == nullptr || value->level != qry->breakLevels) continue;
      ramFree(f->breakValue);
      f->breakValue = nullptr;
    }
    sql_qry* level = qry->breakNext;
    deleteLevelAggregates(qry, level);
    qry->breakNext = level->breakNext;
    freeLevel(level);
    qry->breakLevels -= 1;
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlBreakResetChildcounts(sql_qry* qry) {
  return guardedQueryCall(qry, [&] {
    emptyGroups(qry);
    return 0;
  });
}
