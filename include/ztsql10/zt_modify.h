/* ztsql10: changing the rows of an executed query (row identity, update, insert, delete). */
#ifndef ZTSQL10_ZT_MODIFY_H
#define ZTSQL10_ZT_MODIFY_H

#include "ztsql10/zt_query.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flag of sqlUniqueColumns: the table name keeps its case. */
#define SQL_UNIQUE_KEEP_CASE 0x1u

/* Modes of sqlInsertRecord. */
enum { SQL_INSERT_AT = 1, SQL_INSERT_AFTER = 2, SQL_INSERT_PENDING = 4 };

/* Asks the driver which columns best identify a row of `table`. *columns becomes a list of
 * NUL-terminated names ended by an empty name, freed by the caller with sqlFreeText; null when
 * the driver names none (or refuses the call, with its diagnostics in the error list). */
ZT_EXPORT KyStatus sqlUniqueColumns(cmg_capabilities* connection, const char* qualifier,
                                    const char* owner, const char* table, uint16_t flags,
                                    char** columns);
/* *condition becomes the condition (without WHERE) naming the current row on the database,
 * freed with sqlFreeText; null on failure. */
ZT_EXPORT KyStatus sqlUniqueWhere(sql_qry* query, char** condition);
/* Stores a new value (in the column's value form; `length` -1 for NULL) in the current row
 * of the 0-based result column `column`. Nothing is sent to the database. */
ZT_EXPORT KyStatus sqlUpdateColumn(sql_qry* query, uint16_t column, const void* data,
                                   int32_t length);
/* Writes the current row's changes; *rowsAffected (may be null) gets the rows changed. */
ZT_EXPORT KyStatus sqlUpdateRecord(sql_qry* query, int32_t* rowsAffected);
/* Inserts the current column values as a new row at `row` (SQL_INSERT_AT) or after it
 * (SQL_INSERT_AFTER). */
ZT_EXPORT KyStatus sqlInsertRecord(sql_qry* query, uint32_t row, uint16_t mode);
/* Deletes the current row; *rowsAffected (may be null) gets the rows deleted. */
ZT_EXPORT KyStatus sqlDeleteRecord(sql_qry* query, int32_t* rowsAffected);

#ifdef __cplusplus
}
#endif

#endif
