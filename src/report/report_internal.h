// The records of the break and aggregate layer, shared by its files only.
//
// What it keeps:
//   - a break level: a zero-filled query record (behind the caller's prefix) whose
//     `extraBlock` points at its LevelGroups; the chain runs from the query's breakNext
//     (innermost) outward.
//   - a break field: the column's `breakValue`, a BreakValue block.
//   - an aggregate: an AggregateEntry in its column's `aggregates` list and, when tied to a
//     level, in that level's `aggList`.
// Invariants:
//   1. groups.ends holds, per group, the running count of rows of the level below; its last
//      entry equals the level's breakRowsRead, and its size the level's rowLimit.
//   2. groups.saved has one entry per group: the aggregate blocks of the level's aggregates in
//      aggList order, as they stood when the group was last left (empty: none saved).
//   3. An aggregate's live values are those of its level's current group (curRow).
// Used only by the thread that holds the query.
#ifndef ZTSQL_REPORT_REPORT_INTERNAL_H
#define ZTSQL_REPORT_REPORT_INTERNAL_H

#include <cstdint>
#include <vector>

#include "report/report.h"

namespace report::detail {

// The longest part of a value that break comparison and aggregates look at.
constexpr uint32_t kComparedBytes = 255;

struct BreakValue {
  uint16_t level;
  int32_t length;  // -1 null
  unsigned char bytes[kComparedBytes + 1];
};

struct LevelGroups {
  std::vector<uint32_t> ends;
  std::vector<std::vector<unsigned char>> saved;
};

struct AggregateEntry {
  AggregateEntry* nextInField;
  AggregateEntry* nextInLevel;
  sql_qry* level;
  uint16_t aggType;
  uint16_t tag;
  uint16_t size;  // bytes of rowCount and the stored value
  uint32_t rowCount;
  unsigned char* stored() { return reinterpret_cast<unsigned char*>(this + 1); }
};

inline LevelGroups* groupsOf(sql_qry* level) {
  return static_cast<LevelGroups*>(level->extraBlock);
}
inline AggregateEntry* aggregatesOf(const sql_qry_fld* f) {
  return static_cast<AggregateEntry*>(f->aggregates);
}
inline bool hasLevels(const sql_qry* q) { return q->breakLevels > 0 && q->breakNext != nullptr; }

// ---- Aggregates (aggregates.cc) ----
// Takes the current row in; with `restart` the aggregates of levels that broke start again.
void takeRowIn(sql_qry* query, bool restart);
// Gives the current row back; true when that reset every aggregate.
bool giveRowBack(sql_qry* query);
// Every aggregate back to nothing taken in (sqlAggReset without the gate).
void resetAggregates(sql_qry* query);
// Deletes the aggregates tied to `level` (null: those of the whole result).
void deleteLevelAggregates(sql_qry* query, const sql_qry* level);
// Saves the level's live aggregate values with its current group / restores group `group`'s.
void saveGroupValues(sql_qry* level);
void restoreGroupValues(sql_qry* level, uint32_t group);
bool anyAggregate(const sql_qry* query);

// ---- Levels (breaks.cc) ----
// Moves every level's current group to the one holding the query's current row.
void positionLevels(sql_qry* query);
// The break step for row `row`, now current and read in order.
[[nodiscard]] int breakStep(sql_qry* query, uint32_t row);
void saveBreakValues(sql_qry* query);
void emptyGroups(sql_qry* query);
void freeAllLevels(sql_qry* query);
void countInsertedRow(sql_qry* query);
void countDeletedRow(sql_qry* query);

}  // namespace report::detail

#endif
