/* ztsql10: the query model (tables and select list), join conditions and SQL generation. */
#ifndef ZTSQL10_ZT_MODEL_H
#define ZTSQL10_ZT_MODEL_H

#include "ztsql10/zt_connect.h"

ZT_BEGIN_C

struct sql_qry;

/* One table of a query's FROM list. `columns` holds the column names one after the other,
 * each NUL-terminated, ended by an empty name. `alias` is null when the table has none. */
typedef struct sql_names_entry {
  char* name;
  char* alias;
  char* columns;
} sql_names_entry;

/* The table list of a query, one block: `count` entries in FROM-list order. Owned by the
 * query (freed with it); callers never free it. */
typedef struct sql_names {
  uint16_t count;
  sql_names_entry tables[1];
} sql_names;

/* The query's table list, built on first use. */
ZT_EXPORT KyStatus sqlNames(struct sql_qry* query, sql_names** tables);
/* Fills the select-list information of the column descriptions; `full` 0 stops at the first
 * "*" entry, 1 expands "*" entries and checks the table names. */
ZT_EXPORT KyStatus sqlSelectList(struct sql_qry* query, const unsigned char* execText,
                                 unsigned int full);
/* Sets tableNum of every result column and the query's tableCount. */
ZT_EXPORT KyStatus sqlTableNums(struct sql_qry* query);
/* Compiles `mask` for the 0-based result column and makes it the column's mask. */
ZT_EXPORT KyStatus sqlMaskSet(struct sql_qry* query, unsigned short column, unsigned char* mask);
/* 0 when the two possibly qualified names denote the same object, 1 otherwise. */
ZT_EXPORT int sqlCompareQualified(const cmg_capabilities* connection, const unsigned char* name1,
                                  const unsigned char* name2, unsigned int withColumn);
/* The 1-based number of the first result column whose expression or alias equals `name`
 * byte for byte, in *column; failure (4519) when none does. */
ZT_EXPORT KyStatus sqlColumnNumber(const struct sql_qry* query, const unsigned char* name,
                                   unsigned short* column);
/* Moves the join conditions of `where` (rewritten in place) into `joins` (room for as many
 * bytes as `where`). `tables` may be null: the query's list is used. */
ZT_EXPORT KyStatus sqlJoinExpressions(struct sql_qry* query, void* connection, unsigned char* where,
                                      unsigned char* joins, unsigned char** detailText,
                                      sql_names* tables);

ZT_END_C

#endif
