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

/* Long values of the current row. sqlGetMemo: *text becomes a new, terminated copy of column
 * `column`'s (1-based) value, freed with sqlFreeText, and *length its length; a value longer
 * than 65535 bytes (or than the query's longLimit when set) is cut there with a warning. Null
 * and status 1 on failure. */
ZT_EXPORT KyStatus sqlGetMemo(sql_qry* query, uint16_t column, char** text, uint16_t* length);
/* Copies the value's bytes from `offset` into `buffer` (not terminated; its first byte is set to
 * 0 first). *length: in the buffer's size, out the bytes delivered. Returns 0 when they end the
 * value, 1 when more follow, 100 for a null value, -1 on failure. */
ZT_EXPORT int16_t sqlGetSomeMemo(sql_qry* query, uint16_t column, void* buffer, uint16_t* length,
                                 uint32_t offset);

ZT_END_C

#endif
