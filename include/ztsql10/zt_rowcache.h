/* ztsql10: moving between the rows of a query's result and its row log. */
#ifndef ZTSQL10_ZT_ROWCACHE_H
#define ZTSQL10_ZT_ROWCACHE_H

#include "ztsql10/zt_query.h"

ZT_BEGIN_C

/* Makes row `row` (1-based) of the result current in the column buffers. */
ZT_EXPORT KyStatus sqlXFetch(sql_qry* query, uint32_t row);
/* Reads ahead to row `row` and returns to the current row, keeping its edits. */
ZT_EXPORT KyStatus sqlReadToRowNum(sql_qry* query, uint32_t row);
/* *count: the rows known so far. */
ZT_EXPORT KyStatus sqlNumRowsRead(const sql_qry* query, uint32_t* count);
/* Whether row `row` is a new row and whether it has changes. */
ZT_EXPORT KyStatus sqlRowState(sql_qry* query, uint32_t row, int32_t* isNew, int32_t* isChanged);
/* Opens an empty new row at `row` for an insert. */
ZT_EXPORT KyStatus sqlOpenSlot(sql_qry* query, uint32_t row);
/* Empties the row log of the query and of its break levels. */
ZT_EXPORT KyStatus sqlLogInit(sql_qry* query);

ZT_END_C

#endif
