/* ztsql10: queries, their columns, row cache and parameters. */
#ifndef ZTSQL10_ZT_QUERY_H
#define ZTSQL10_ZT_QUERY_H

#include "ztsql10/zt_connect.h"

ZT_BEGIN_C

struct sql_param;
struct parsed_sql;
struct KyTmpFile;

/* ---- Query record ---------------------------------------------------------------------- */

/* Query flags (sql_qry.flags). */
#define qfNotSelect 0x00000001u
#define qfReread 0x00000002u
#define qfDistinct 0x00000004u
#define qfAggregated 0x00000010u
#define qfLogging 0x00000020u
#define qfSelectStar 0x00000040u
#define qfReadOnly 0x00000080u
#define qfClosing 0x00000100u
#define qfDirect 0x00000200u
#define qfParsed 0x00000400u
#define qfPrepared 0x00000800u
#define qfExecuted 0x00001000u
#define qfAutoUpdate 0x00002000u
#define qfDeferChanges 0x00004000u
#define qfRowChanged 0x00008000u
#define qfInsertSlot 0x00010000u
#define qfScrollable 0x00020000u
#define qfKeepOnClose 0x00080000u
#define qfResultClosed 0x00100000u
#define qfLockOpt0 0x00200000u
#define qfLockOpt1 0x00400000u
#define qfEndSeen 0x00800000u
#define qfSubstitute 0x01000000u
#define qfDescribed 0x02000000u
#define qfTxnDirty 0x04000000u
#define qfCursorPastEnd 0x08000000u
#define COLUMNS_QUALIFIED 0x10000000u
#define SELECT_LIST_BUILT 0x20000000u
#define TABLES_NUMBERED 0x40000000u
#define JOIN_SPLIT 0x80000000u

/* Open options (sql_qry.openFlags, sqlOpen's fourth argument). */
enum {
  QRY_OPEN_PARSE = 0x0001,     /* parse at once; sqlOpen fails when the parse fails */
  QRY_OPEN_READ_ONLY = 0x0002, /* every column is read-only */
  QRY_OPEN_PROMPT = 0x0004,    /* parameters without a value may be asked for */
  QRY_OPEN_MEMO_CHAR = 0x0008, /* long character data read as SQL_C_CHAR (readMemoChar) */
  QRY_OPEN_OPTION_10 = 0x0010,
  QRY_OPEN_OPTION_20 = 0x0020
};

/* Which connection a statement runs on: bits of sql_qry.stmtOptions, and of the connection's
 * capabilityFlags (QRY_STMT_CONNECTION bits) and cursorOptions (QRY_STMT_MAIN_ONLY bits) for
 * direct statements. */
enum {
  QRY_STMT_CONNECTION = 0x0C00,         /* the choice; 0 any connection */
  QRY_STMT_ANY_CONNECTION = 0x0400,     /* the statement may run on any connection */
  QRY_STMT_MAIN_CONNECTION = 0x0800,    /* it must run on the main connection */
  QRY_STMT_CONNECTION_BY_TEXT = 0x0C00, /* a SELECT may run anywhere, other statements on main */
  QRY_STMT_MAIN_ONLY = 0x3000,          /* with capability bit 0x20: every statement on main when */
  QRY_STMT_MAIN_ONLY_QUERIES = 0x2000,  /*   a query's bits equal this */
  QRY_STMT_MAIN_ONLY_DIRECT = 0x1000    /*   the connection's bits equal this (direct statements) */
};

/* Row identity of one table of a query (rowIdColumns). */
typedef struct sql_rowid_column {
  char* name;
  int16_t length;
  int16_t sqlType;
} sql_rowid_column;

/* The query record, allocated zero-filled behind the caller's prefix area of `prefixSize`
 * bytes by sqlOpen and freed by sqlClose. `cache` and `lock` point into the same block.
 * `lock` is held around every driver call on the query's statement handles; the rest is used
 * by one thread at a time. */
typedef struct sql_qry {
  cmg_capabilities* conn;
  ZtHstmt hstmt;
  ZtHstmt hstmtInsert;
  ZtHstmt hstmtModify;
  uint32_t flags; /* qf* */
  uint8_t fetchMode;
  uint32_t curRow;
  uint32_t nextFetchRow;
  uint32_t rowLimit; /* 0xFFFFFFFF until the end has been seen */
  uint32_t slotRow;
  uint32_t loggedRows;
  uint32_t breakRowsRead;
  uint32_t aggRow;
  char* sqlText;
  char* execText;
  uint32_t execTextLen;
  char* fromText;
  char* joinText;
  char* whereText;
  char* groupByText;
  char* havingText;
  char* tailText;
  char* orderByText;
  char* computeText;
  char* optionsText;
  char* forUpdateText;
  struct parsed_sql* parse;
  char* qualifier;
  char* extraText;
  struct sql_qry* breakNext;
  struct sql_qry* nextOpen;
  void* rowIndex;
  uint32_t rowIndexPos;
  void* extraBlock;
  void* cacheEdits;
  void* tableColumns;
  struct KyArray* lockSets;
  struct sql_qry_fld** fields; /* fieldCount pointers */
  void* aggList;
  struct sql_param* params; /* paramCount records */
  uint32_t memoPos;
  struct KyTmpFile* cache;
  void* pendingTree;
  uint32_t openMark;
  uint32_t changedHigh;
  void* pendingList;
  void* pendingIndex;
  uint32_t cursorRow;
  void* rowWatch;
  sql_rowid_column* rowIdColumns;
  uint32_t rowWritten;
  uint32_t queryTimeout;
  uint32_t maxRows; /* 0xFFFFFFFF: the driver's default */
  struct KySemaphore* lock;
  uint32_t highRow;
  uint16_t breakLevels;
  uint16_t breakLevel;
  uint16_t cacheEditCount;
  uint16_t longLimit;
  uint16_t paramCount;
  uint16_t boundCols; /* 0xFFFF: not bound yet */
  uint16_t prefixSize;
  uint16_t fieldPrefix;
  uint16_t unsetParams;
  uint16_t tableCount;
  uint16_t fieldCount;
  uint16_t openFlags; /* QRY_OPEN_* */
  uint16_t insertState;
  uint16_t stmtOptions;
  uint16_t openStmtOptions;
  uint16_t copyA;
  uint16_t copyB;
  uint8_t indexCtl[2];
  uint16_t rowidCol; /* 0xFFFF: none */
  void* pivotRoot;
  uint32_t rowsPerBlock;
  uint16_t headerRows;
  void* ownerCrossTab;
  uint16_t pageRows;
  uint32_t pageStride;
  uint32_t firstPageRow;
  uint16_t columnPositions;
  uint32_t leavesPerBlock;
  uint16_t blockTotals;
  void* cacheState; /* the row cache's own state: bound length words, index page copies */
#ifdef __cplusplus
  /* Stores maxRows and sets SQL_MAX_ROWS on the statement handle (sqlSetMaxRows). */
  inline KyStatus setMaxRows(uint32_t rows);
  /* Writes the SELECT statement back from the query model into a new text *sql (freed with
   * sqlFreeText), with the columns' search conditions when withConditions is nonzero. */
  ZT_EXPORT KyStatus generateSql(unsigned int withConditions, unsigned char** sql) const;
  /* Moves the join conditions of the WHERE text into joinText once per query. */
  ZT_EXPORT KyStatus realJWhere(const unsigned char** joinText);
#endif
} sql_qry;

/* ---- Column descriptions --------------------------------------------------------------- */

/* Column flags (sql_qry_fld.flags). */
enum {
  FLD_EXPRESSION = 0x1,
  FLD_KEY = 0x2,
  FLD_NO_CHANGE = 0x4,
  FLD_CHANGED = 0x8,
  FLD_CLASS_CHAR = 0x10,
  FLD_CLASS_NUMERIC = 0x20,
  FLD_CLASS_DATETIME = 0x40,
  FLD_CLASS_BINARY = 0x80,
  FLD_CLASS_BIT = 0x100,
  FLD_UNSEARCHABLE = 0x0800,
  FLD_LIKE_ONLY = 0x0A00,
  FLD_ALL_EXCEPT_LIKE = 0x0C00,
  FLD_SEARCHABLE = 0x0E00,
  FLD_SEARCH_MASK = 0x0E00,
  FLD_NO_NULLS = 0x1000,
  FLD_NULLABLE = 0x2000,
  FLD_NULLABLE_UNKNOWN = 0x3000,
  FLD_NULL_MASK = 0x3000,
  FLD_READ_ONLY = 0x4000,
  FLD_WRITABLE = 0x8000,
  FLD_WRITE_UNKNOWN = 0xC000,
  FLD_UPDATE_MASK = 0xC000,
  FLD_MONEY = 0x10000,
  FLD_KEY_SEARCHABLE = 0x20000,
  FLD_KEY_UNKNOWN = 0x40000,
  FLD_NOT_KEY_SEARCHABLE = 0x60000,
  FLD_KEY_SEARCH_MASK = 0x60000,
  FLD_UNSIGNED = 0x80000,
  FLD_AUTO_INCREMENT = 0x100000,
  FLD_CT_HEADING = 0x200000,
  FLD_CT_OWN_MASK = 0x400000,
  FLD_AGGREGATE = 0x800000
};

/* The library data-type codes ZT_TYPE_* are in zt_base.h. */

/* One result column, allocated zero-filled behind the query's `fieldPrefix` bytes and freed by
 * sqlFreeSqlfld. Every text and buffer is owned by the record. */
typedef struct sql_qry_fld {
  uint32_t flags; /* FLD_* */
  uint16_t libType;
  uint32_t xferLen;
  int16_t sqlType;
  uint32_t precision;
  uint16_t tableNum;
  char* alias;
  char* expression;
  char* typeName;
  int32_t valueLen; /* -1 null, -4 (SQL_NO_TOTAL) while unknown */
  void* value;      /* valueAlloc bytes */
  uint16_t valueSize;
  uint32_t longPos;
  void* aggregates;
  void* longValue;
  void* breakValue;
  void* databaseValue;
  void* mask;
  char** conditions;
  uint16_t conditionCount;
  char* name;
  int16_t fetchCType;
  int16_t cType;
  uint32_t odbcPrecision;
  uint16_t valueAlloc;
} sql_qry_fld;

/* ---- Query lifecycle -------------------------------------------------------------------- */

/* Opens a query on `connection` (a cmg_capabilities*) from `sqlText`. `breakChain` becomes the
 * new query's breakNext. `options`: QRY_OPEN_*. The record is allocated behind `prefixSize`
 * bytes that belong to the caller, and each column description behind `fieldPrefix` bytes.
 * On success *result is the query (closed with sqlClose); on failure it is null. */
ZT_EXPORT KyStatus sqlOpen(void* connection, sql_qry* breakChain, const char* sqlText,
                           uint16_t options, uint16_t prefixSize, uint16_t fieldPrefix,
                           sql_qry** result);
/* Parses the text now. */
ZT_EXPORT KyStatus sqlOpenParse(sql_qry* query);
/* Prepares the statement without executing it. */
ZT_EXPORT KyStatus sqlXPrepare(sql_qry* query);
/* Executes the statement and describes its result; *rowsAffected (may be null) is the sum of
 * the row counts of the results without columns. */
ZT_EXPORT KyStatus sqlXExecute(sql_qry* query, int32_t* rowsAffected);
/* Executes the same text again on a fresh statement handle. */
ZT_EXPORT KyStatus sqlReExecute(sql_qry* query);
/* Executes `text` in place of the query's own (null: executes the prepared statement again). */
ZT_EXPORT KyStatus sqlQueryNow(sql_qry* query, const char* text);
/* Moves to the next result set of the statement. */
ZT_EXPORT KyStatus sqlXMoreResults(sql_qry* query);
/* Runs one statement on a connection (a cmg_capabilities*) without a query. */
ZT_EXPORT KyStatus sqlXExecDirect(void* connection, const char* text);
/* *text becomes a new copy of the statement as the driver would send it (freed with
 * sqlFreeText); null on failure. */
ZT_EXPORT KyStatus sqlXNativeSQL(sql_qry* query, char** text);
/* A new copy of `text` with parameter values written in where the query substitutes them;
 * freed with sqlFreeText. Null on failure. */
ZT_EXPORT char* sqlSubstitute(const sql_qry* query, const char* text);
/* Frees a text returned by sqlXNativeSQL or sqlSubstitute; null is allowed. */
ZT_EXPORT void sqlFreeText(char* text);
/* Sets (on nonzero) or clears qfAutoUpdate. */
ZT_EXPORT void sqlSetAutoUpdate(sql_qry* query, int16_t on);
/* 1 logging off, 3 on, 2 off on a scrollable connection and on otherwise. */
ZT_EXPORT KyStatus sqlLogOptions(sql_qry* query, uint16_t mode);
/* Stores the query's row limit (0xFFFFFFFF: the driver's default) and sets it on its handle. */
ZT_EXPORT KyStatus sqlSetMaxRows(sql_qry* query, uint32_t maxRows);

/* The close family. sqlClose frees the query (unless its pending changes must survive);
 * sqlCloseQuery gives the cursor up; sqlCloseForReExecute keeps the text, parse results and
 * parameters for a new sqlXExecute; sqlCloseTruncate ends the result at `lastRow`. */
ZT_EXPORT KyStatus sqlClose(sql_qry* query);
ZT_EXPORT KyStatus sqlCloseQuery(sql_qry* query);
ZT_EXPORT KyStatus sqlCloseForReExecute(sql_qry* query);
ZT_EXPORT KyStatus sqlCloseTruncate(sql_qry* query, uint32_t lastRow);

/* Frees every parameter record of the query. */
ZT_EXPORT void sqlFreeParams(sql_qry* query);
/* Frees one column description allocated behind `fieldPrefix` bytes; null is allowed. */
ZT_EXPORT void sqlFreeSqlfld(sql_qry_fld* field, uint16_t fieldPrefix);
/* Describes the result of the prepared statement before execution (parsing and preparing as
 * needed); nothing when the select list is already built. */
ZT_EXPORT KyStatus sqlSetupColumnInfo(sql_qry* query);
/* Describes the result columns of the query's statement and sets up their buffers. */
ZT_EXPORT KyStatus sqlAllocateRecordBuf(sql_qry* query);

/* Statement-handle bookkeeping: the connection handle of `hstmt` (null and success when the
 * statement is unknown in multiple-handle mode); dropping a statement (sqlDropHstmtLock
 * expects the connection's lock held). */
ZT_EXPORT KyStatus sqlLookupHdbc(const cmg_capabilities* connection, ZtHdbc* hdbc, ZtHstmt hstmt);
ZT_EXPORT KyStatus sqlDropHstmt(cmg_capabilities* connection, ZtHstmt hstmt, uint16_t option);
ZT_EXPORT KyStatus sqlDropHstmtLock(cmg_capabilities* connection, ZtHstmt hstmt, uint16_t option);

/* ---- Types and columns ------------------------------------------------------------------ */

ZT_EXPORT uint16_t sqlODBCtoSQLdatatype(int16_t sqlType);
ZT_EXPORT uint32_t sqlXferLen(int16_t sqlType, uint32_t length, uint32_t precision, int16_t scale);
ZT_EXPORT int16_t sqlDBColType(const cmgInfo* environment, int16_t sqlType, uint16_t databaseKind,
                               uint16_t libType, const char* typeName);
ZT_EXPORT KyStatus sqlGetXferType_Length(const cmg_capabilities* connection, int16_t sqlType,
                                         const char* typeName, uint32_t length, uint32_t precision,
                                         int16_t scale, uint16_t* libType, uint32_t* xferLen);
ZT_EXPORT uint32_t sqlfldtoODBCprecision(const sql_qry_fld* field);
/* The driver's type name of column `column` (1-based) into `buffer` of `size` bytes. */
ZT_EXPORT KyStatus sqlColDBTypeName(sql_qry* query, uint16_t column, char* buffer, int16_t size,
                                    int16_t* length);
ZT_EXPORT KyStatus sqlColSearchable(sql_qry* query, uint16_t column);
ZT_EXPORT KyStatus sqlColKeySearchable(sql_qry* query, uint16_t column);

ZT_END_C

#ifdef __cplusplus
inline KyStatus sql_qry::setMaxRows(uint32_t rows) { return sqlSetMaxRows(this, rows); }
#endif

#include "ztsql10/zt_rowcache.h"

#endif
