// The row cache's hooks into this layer.
#include "report/report_internal.h"

namespace {

using namespace report::detail;

// Adapts the level and aggregate functions to the row cache's hook table. A query with neither
// levels nor an aggregate row reports itself inactive, and positioning and row counting are
// skipped when it has no levels.
bool active(const sql_qry* q) { return hasLevels(q) || q->aggRow != kNoRow; }

int takeRow(sql_qry* q, uint32_t row) { return breakStep(q, row); }

int position(sql_qry* q) {
  if (hasLevels(q)) positionLevels(q);
  return 0;
}

void takenBack(sql_qry* q, bool inserted) {
  if (inserted && hasLevels(q)) countInsertedRow(q);
  takeRowIn(q, false);
}

void deleted(sql_qry* q) {
  if (hasLevels(q)) countDeletedRow(q);
}

void reset(sql_qry* q) { emptyGroups(q); }

// Freeing the levels also deletes the aggregates tied to them; the null level then removes those
// of the whole result.
void discard(sql_qry* q) {
  freeAllLevels(q);
  deleteLevelAggregates(q, nullptr);
}

constexpr ReportHooks kHooks = {active,    saveBreakValues, takeRow, position, giveRowBack,
                                takenBack, deleted,         reset,   discard};

}  // namespace

void installReportLayer() { installReportHooks(&kHooks); }
