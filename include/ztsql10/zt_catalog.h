/* ztsql10: catalog name lists, catalog result binders, index walks and type matching. */
#ifndef ZTSQL10_ZT_CATALOG_H
#define ZTSQL10_ZT_CATALOG_H

#include "ztsql10/zt_connect.h"

ZT_BEGIN_C

/* Kind bits of the name lists, asked for and reported per name. */
enum {
  CMG_KIND_TABLE = 0x0001, /* also every file and directory name */
  CMG_KIND_VIEW = 0x0002,
  CMG_KIND_PROCEDURE = 0x0004,
  CMG_KIND_SYSTEM_TABLE = 0x0008,
  CMG_KIND_SYNONYM = 0x0010,
  CMG_KIND_QUALIFIER = 0x0080, /* qualifiers; file systems of file databases */
  CMG_KIND_OTHER = 0x8000      /* tables of any other type; asked for, every type */
};

/* Sizes of the four name buffers of a listing. */
#define CMG_LIST_QUALIFIER_SIZE 129
#define CMG_LIST_OWNER_SIZE 129
#define CMG_LIST_NAME_SIZE 256
#define CMG_LIST_REMARKS_SIZE 256

/* Lists qualifiers, tables of the asked kinds, procedures, file systems, directories and
 * files, one name per call. First call: *cursor null, *kinds the asked kinds, the buffers the
 * qualifier, owner pattern and name pattern (`%` any run; `_` stands for itself). Each call
 * returns a name and its kind; when every buffer comes back empty the list is over and
 * *cursor is null. `connection` may be null (files only); `environment` may be null (the
 * connection's). A failure frees the cursor. */
ZT_EXPORT KyStatus cmgListBoxNames(void* environment, void** cursor, void* connection,
                                   uint16_t changeQualifier, unsigned char* qualifier,
                                   unsigned char* owner, unsigned char* name,
                                   unsigned char* remarks, uint16_t* kinds);
/* Ends a listing early and frees its cursor (a null cursor is accepted). */
ZT_EXPORT KyStatus cmgCloseListBoxNames(void* environment, void** cursor, void* connection);
/* The procedures alone, one per call, with a cursor of its own (same buffers). */
ZT_EXPORT KyStatus cmgLBProcNames(cmgInfo* environment, void** cursor, cmg_capabilities* connection,
                                  unsigned char* qualifier, unsigned char* owner,
                                  unsigned char* name, unsigned char* remarks, uint16_t* kinds);
/* Adds a table to (remove 0) or removes it from the connection's cached table list. */
ZT_EXPORT KyStatus cmgModifyListBoxCache(const void* connection, uint16_t remove,
                                         const unsigned char* qualifier, const unsigned char* owner,
                                         const unsigned char* table, const unsigned char* remarks);
/* One fact of a table: column 1 its qualifier, 2 its owner, 4 its type, into `result` (at
 * least 129 bytes); "" when the table is not found. */
ZT_EXPORT KyStatus cmgSQLTableInfo(cmg_capabilities* connection, unsigned char* table,
                                   uint16_t column, unsigned char* result);

ZT_END_C

#endif
