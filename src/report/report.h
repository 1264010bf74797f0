// Report breaks and running aggregates: the nested groups of a result's rows and the totals,
// minimums, maximums, counts and averages kept over the rows read. The row cache reaches this
// layer only through the hooks it owns (query/query.h), which installReportLayer fills.
#ifndef ZTSQL_REPORT_REPORT_H
#define ZTSQL_REPORT_REPORT_H

#include "query/query.h"
#include "ztsql10/zt_report.h"

// Installs this layer's hooks into the row cache (done by every call that creates a level or
// an aggregate; repeating it is harmless).
void installReportLayer();

#endif
