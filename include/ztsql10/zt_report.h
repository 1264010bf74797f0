/* ztsql10: report breaks (nested groups of a result's rows) and running aggregates. */
#ifndef ZTSQL10_ZT_REPORT_H
#define ZTSQL10_ZT_REPORT_H

#include "ztsql10/zt_query.h"

ZT_BEGIN_C

/* Aggregate kinds (aggType). ZT_AGG_ALL deletes every aggregate of a column and level. */
enum {
  ZT_AGG_TOTAL = 0,
  ZT_AGG_MINIMUM = 1,
  ZT_AGG_MAXIMUM = 2,
  ZT_AGG_COUNT = 3,
  ZT_AGG_AVERAGE = 4,
  ZT_AGG_ALL = 0xFFFF
};

/* Break levels. A level is a record of the query's layout reached through the query's
 * breakNext chain (innermost first); its breakLevel is its number (1 for the outermost), its
 * curRow the current group, rowLimit the number of groups and breakRowsRead the rows of the
 * level below taken in. After each move the query's breakLevel is the number of outer levels
 * that did not break (0: every level broke). */
/* Adds a new innermost level numbered breakLevels + 1. */
ZT_EXPORT KyStatus sqlBreak(sql_qry* qry);
/* Makes column `field` (0-based) a break field of the newest level; 4517 when it is one. */
ZT_EXPORT KyStatus sqlBreakField(sql_qry* qry, unsigned short field);
/* Removes every level and break field; bit 0 of `flags` also deletes the query's own
 * aggregates (those tied to no level). */
ZT_EXPORT KyStatus sqlBreakReset(sql_qry* qry, unsigned short flags);
/* Removes the innermost level, its break fields and its aggregates. */
ZT_EXPORT KyStatus sqlBreakUndoLast(sql_qry* qry);
/* Empties the groups of every level; they are built again while reading. */
ZT_EXPORT KyStatus sqlBreakResetChildcounts(sql_qry* qry);

/* Running aggregates of column `field` (0-based), for break level `level` (one of the query's
 * chain) or for the whole result (null). */
/* Creates the aggregate (only `tag` changes when it exists) and resets every aggregate, so
 * that reading takes the rows in again from the first. */
ZT_EXPORT KyStatus sqlAggCreate(sql_qry* qry, sql_qry* level, unsigned short field,
                                unsigned short aggType, unsigned short tag);
/* Deletes it; ZT_AGG_ALL deletes all of the column's aggregates for that level. */
ZT_EXPORT KyStatus sqlAggDelete(sql_qry* qry, sql_qry* level, unsigned short field,
                                unsigned short aggType);
/* 1 when the aggregate exists: `out` gets its value and *len its length (-1 null). A count is
 * 4 bytes (uint32_t), an average and the numeric total, minimum and maximum a double; the
 * minimum and maximum of a character column are its text with a NUL (valueSize + 1 bytes
 * copied, *len valueSize), of a date column its 26-character text. 0 when it does not exist. */
ZT_EXPORT unsigned short sqlAggGetValue(sql_qry* qry, sql_qry* level, unsigned short field,
                                        unsigned short aggType, unsigned char* out, int32_t* len);
/* Sets every aggregate back to nothing taken in. */
ZT_EXPORT KyStatus sqlAggReset(sql_qry* qry);

ZT_END_C

#endif
