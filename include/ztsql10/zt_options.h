/* ztsql10: identifier rules, table names, capability queries and connection options. */
#ifndef ZTSQL10_ZT_OPTIONS_H
#define ZTSQL10_ZT_OPTIONS_H

#include "ztsql10/zt_base.h"

ZT_BEGIN_C

/* ---- Identifier rules and table names ------------------------------------------------------
 * `connection` is a cmg_capabilities record; `kind` is nonzero for a column name and 0 for a
 * table name. Yes/no answers are 1 for yes. Texts are in the library's code page; every scan
 * steps by whole characters. */

/* Quoting flags of cmgTableNameParse and cmgTableNameConstruct. */
enum { CMG_QUOTED_TABLE = 0x1, CMG_QUOTED_OWNER = 0x2, CMG_QUOTED_QUALIFIER = 0x4 };

ZT_EXPORT uint16_t cmgValidCharacters(void* connection, const char* name, int32_t kind);
ZT_EXPORT uint16_t cmgIsValidName(void* connection, const char* name, int32_t kind);
/* As cmgIsValidName, but a file-based connection tests the fixed short list of words. */
ZT_EXPORT uint16_t cmgSpecialIsValidName(void* connection, const char* name, int32_t kind);
/* clauseType 0 tests the reserved words; any other value also the FROM-clause words. */
ZT_EXPORT uint16_t cmgIsReservedWord(void* connection, const char* word, uint16_t clauseType);
ZT_EXPORT uint16_t cmgSpecialIsReservedWord(const char* word);

/* Encloses in the connection's quote character, in place, each part of `name` that cannot be
 * written bare. The sized form never writes more than `size` bytes: when the result would not
 * fit it returns 1 (message 30044) and leaves the name as it was. A quote character inside a
 * quoted part is doubled, so the plain form expects room for twice the name's length, two more
 * bytes per part and the NUL: 2 * strlen(name) + 2 * parts + 1 bytes. */
ZT_EXPORT KyStatus cmgMakeValidNameSized(void* connection, char* name, size_t size, int32_t kind);
ZT_EXPORT void cmgMakeValidName(void* connection, char* name, int32_t kind);

/* Splits the table name at *cursor (one name of a comma-separated list) into qualifier, owner
 * and table, sets the CMG_QUOTED_* flags and, when `alias` is not null, the alias; *cursor moves
 * past the name and its comma. A quoted part comes back without its quotes, with doubled quote
 * characters inside made single. The sized form returns 1 (message 30044, every output empty,
 * the cursor unmoved) when a part does not fit its buffer. The plain form always returns 0 and
 * expects each buffer to hold the rest of the text at *cursor. */
ZT_EXPORT KyStatus cmgTableNameParseSized(void* connection, const char** cursor, char* qualifier,
                                          size_t qualifierSize, char* owner, size_t ownerSize,
                                          char* table, size_t tableSize, uint16_t* flags,
                                          char* alias, size_t aliasSize);
ZT_EXPORT KyStatus cmgTableNameParse(void* connection, const char** cursor, char* qualifier,
                                     char* owner, char* table, uint16_t* flags, char* alias);
/* Writes the name made of the parts in the database's syntax into `out`. The sized form returns
 * 1 (message 30044, `out` empty) when it does not fit. A quote character inside a quoted part
 * is doubled, so the plain form expects room for the three parts twice over, two separators,
 * two periods, six quote characters and the NUL:
 * 2 * (strlen(qualifier) + strlen(owner) + strlen(table)) + 2 * strlen(separator) + 9 bytes. */
ZT_EXPORT KyStatus cmgTableNameConstructSized(void* connection, const char* qualifier,
                                              const char* owner, const char* table, uint16_t flags,
                                              char* out, size_t size);
ZT_EXPORT void cmgTableNameConstruct(void* connection, const char* qualifier, const char* owner,
                                     const char* table, uint16_t flags, char* out);

/* The first place in `text` where `pattern` (written in upper case) occurs, lower-case ASCII
 * letters of the text matching their upper-case forms; null when none or `text` is null. */
ZT_EXPORT const char* cmgFindCi(const char* text, const char* pattern);

/* ---- Settings copied by every new query ----------------------------------------------------- */
ZT_EXPORT void cmgSetQueryTimeout(void* connection, uint32_t seconds);
ZT_EXPORT uint32_t cmgGetQueryTimeout(void* connection);
ZT_EXPORT void cmgSetMaxRows(void* connection, uint32_t rows);
ZT_EXPORT void cmgGetMaxRows(void* connection, uint32_t* rows);
ZT_EXPORT void cmgSetLockOptions(void* connection, uint16_t options);
ZT_EXPORT void cmgGetLockOptions(void* connection, uint16_t* options);
ZT_EXPORT void cmgSetAutoUpdate(void* connection, uint16_t mode);
ZT_EXPORT void cmgGetAutoUpdate(void* connection, uint16_t* mode);
/* Bits 0x007F (cursor options) and 0x3F80 (one-statement options) of cursorOptions; each setter
 * keeps the other bits. */
ZT_EXPORT void cmgSetCursorOptions(void* connection, uint16_t options);
ZT_EXPORT uint16_t cmgGetCursorOptions(void* connection);
ZT_EXPORT void cmgSetOneHstmtOptions(void* connection, uint16_t options);
ZT_EXPORT uint16_t cmgGetOneHstmtOptions(void* connection);
/* Literal prefix and suffix of an SQL type (SQL_DATE, SQL_BIT); null when there is none. The
 * text belongs to the connection. */
ZT_EXPORT const char* cmgLiteralPrefix(void* connection, int16_t sqlType);
ZT_EXPORT const char* cmgLiteralSuffix(void* connection, int16_t sqlType);
ZT_EXPORT void cmgProcessEsc(void* connection, uint16_t value);

/* ---- Table-list cache ------------------------------------------------------------------------
 * Modes: 2 a cache file deleted when no longer wanted, 3 no caching. A cache file name is at
 * most CMG_PATH_SIZE - 1 bytes. */
#define CMG_PATH_SIZE 1024
ZT_EXPORT void cmgGetTableCaching(void* connection, uint16_t* mode);
ZT_EXPORT KyStatus cmgSetTableCaching(void* connection, uint16_t mode);
/* With a name: the file is opened, or created when missing, then the old file (mode 2) is
 * deleted; null forgets the cache file. 1 leaves the settings as they were. */
ZT_EXPORT KyStatus cmgSetTableCacheFile(void* connection, const char* name);
/* Copies the cache file's name ("" when none); the sized form returns 1 (message 30044, `name`
 * empty) when it does not fit, the plain form expects CMG_PATH_SIZE bytes. */
ZT_EXPORT KyStatus cmgGetTableCacheFileSized(void* connection, char* name, size_t size);
ZT_EXPORT void cmgGetTableCacheFile(void* connection, char* name);

/* ---- Pass-throughs to the driver ------------------------------------------------------------ */
ZT_EXPORT KyStatus cmgODBCGetInfo(void* connection, uint16_t infoType, void* buffer,
                                  int16_t bufferLength, int16_t* length);
ZT_EXPORT KyStatus cmgSetDriverTracefile(void* connection, const char* path);
ZT_EXPORT KyStatus cmgSetDriverTracing(void* connection, uint16_t on);
/* The low 12 bits are the SQL_TXN_* isolation; bit 0x1000 goes to driver option 1040. */
ZT_EXPORT KyStatus cmgSetIsolationLevel(void* connection, uint16_t level);
ZT_EXPORT KyStatus cmgGetIsolationLevel(void* connection, uint16_t* level);
ZT_EXPORT KyStatus cmgGetSupportedIsolationLevels(void* connection, uint16_t* levels);
/* Driver errors of the driver-specific options 1040 to 1045 are neither reported nor returned.
 * A text-valued option read through cmgGetConnectOption gives 0. */
ZT_EXPORT KyStatus cmgGetConnectOption(void* connection, uint16_t option, int32_t* value);
ZT_EXPORT KyStatus cmgSetConnectOption(void* connection, uint16_t option, uint32_t value);
ZT_EXPORT KyStatus cmgSetConnectOptionString(void* connection, uint16_t option, const char* text);
ZT_EXPORT KyStatus cmgGetSetupDialogOptions(void* connection, int32_t* value);
ZT_EXPORT KyStatus cmgSetSetupDialogOptions(void* connection, const char* text);
/* The value driver option 1044 receives from cmgSetSetupDialogOptions. */
typedef struct cmgSetupDialogPair {
  void* parentWindow;
  const char* text;
} cmgSetupDialogPair;

/* The literal of a logical value: '1' true, any other character false. The sized form returns
 * 1 (message 30044, `out` empty) when the answer does not fit; the plain form expects 10 bytes.
 * Always 0 otherwise. */
ZT_EXPORT KyStatus cmgGetLogicalValSized(void* connection, char value, char* out, size_t size);
ZT_EXPORT KyStatus cmgGetLogicalVal(void* connection, char value, char* out);

/* Information codes 1 to 19 (current qualifier and owner, the database's words for tables and
 * owners, qualified names). Codes 10 to 13 read a name from the buffer. The sized form returns 1
 * (message 30044, the buffer unchanged) when the answer does not fit; the plain form expects
 * CMG_PATH_SIZE bytes. */
ZT_EXPORT KyStatus cmgGetInfoSized(void* connection, uint16_t code, char* buffer, size_t size);
ZT_EXPORT KyStatus cmgGetInfo(void* connection, uint16_t code, char* buffer);
/* Codes 6 (qualifier or drive), 7 (owner or directory), 8 (both); `text` may be emptied. */
ZT_EXPORT KyStatus cmgSetInfo(void* connection, uint16_t code, char* text);

/* The scalar functions of the database, one name per call ("UPPER()"), null at the end. The
 * list lives in the environment's iteration cursor until the call that returns null. */
ZT_EXPORT void cmgGetFunctions(void* connection, const char** name);

/* Dialog options that this library does not offer: they do nothing and return 1. */
ZT_EXPORT KyStatus cmgDlgClearOptions(void* connection);
ZT_EXPORT KyStatus cmgDlgSetOptions(void* connection);
ZT_EXPORT KyStatus cmgDlgBox(void* connection);

ZT_END_C

#endif
