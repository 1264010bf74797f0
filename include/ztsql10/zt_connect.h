/* ztsql10: environments, connections and their driver profiles. */
#ifndef ZTSQL10_ZT_CONNECT_H
#define ZTSQL10_ZT_CONNECT_H

#include "ztsql10/zt_base.h"

ZT_BEGIN_C

/* ODBC handles are pointer-sized; they are the driver manager's SQLHENV, SQLHDBC and SQLHSTMT,
 * kept as void* here so that callers need not include the ODBC headers. */
typedef void* ZtHenv;
typedef void* ZtHdbc;
typedef void* ZtHstmt;
typedef void* ZtWindow;

struct cmg_capabilities;

/* Environment flags (cmgInfo.flags). */
enum {
  CMG_FLAG_READ_ONLY = 0x2,
  /* on SQL Server, results without columns are read like any other (else they are skipped,
   * except at client level 1) */
  CMG_FLAG_KEEP_EMPTY_RESULTS = 0x8,
  CMG_FLAG_WARNING_POSTED = 0x10, /* set and cleared by the library */
  CMG_FLAG_EMULATED_TRANSACTIONS = 0x100,
  CMG_FLAG_MULTIPLE_VALUE_PARAMETERS = 0x1000
};

/* The environment record, one per caller, allocated zero-filled by cmgInit.
 * `lock` guards `connections`, `iterationCursor` and the settings; `flags` bit
 * CMG_FLAG_WARNING_POSTED is written without it. */
typedef struct cmgInfo {
  struct cmg_capabilities* connections; /* newest first */
  void* iterationCursor;                /* shared by cmgConnections and cmgNames */
  ZtWindow parentWindow;                /* for the driver's connection dialog; caller's */
  ZtHenv henv;
  uint32_t loginTimeout;     /* seconds, 15 after cmgInit */
  char* driverOptionText;    /* driver option 1041 for new connections; caller's */
  int32_t driverOptionValue; /* driver option 1042 */
  struct KySemaphore* lock;
  uint16_t flags;
  char dllPrefix[2]; /* replaces the SQL builder module's first two letters */
  uint16_t slot;     /* caller's slot, 0 to 63 */
  int16_t clientLevel;
  int16_t initialised;
  int16_t defaultDigits; /* iDigits of the international settings, 2 by default */
} cmgInfo;

struct sql_qry;
struct KyArray;
/* The connection's map from statement handle to the connection handle that owns it. */
struct cmgHandleMap;

/* One row of the driver's type table (SQLGetTypeInfo, all types, in the driver's order). */
typedef struct cmgTypeInfo {
  int16_t dataType;
  int16_t searchable;
  int32_t precision;  /* -1 when the driver gives NULL */
  uint16_t typeFlags; /* CMG_TYPE_* */
  char* typeName;
  char* createParams; /* null when the driver gives none */
} cmgTypeInfo;

enum {
  CMG_TYPE_UNSIGNED = 0x1,
  CMG_TYPE_MONEY = 0x2,
  CMG_TYPE_NULLABLE = 0x4,
  CMG_TYPE_CASE_SENSITIVE = 0x8,
  CMG_TYPE_AUTO_INCREMENT = 0x10
};

/* Literal prefix and suffix of the date and bit types; either may be null. */
typedef struct cmgLiteralAffix {
  int16_t sqlType;
  char* prefix;
  char* suffix;
} cmgLiteralAffix;

/* Name comparison of a connection: 0 when equal, otherwise the sign of the difference. */
typedef int (*cmgNameCompare)(const unsigned char* a, const unsigned char* b);

/* Capability flags A (cmg_capabilities.capabilityFlags). */
enum {
  CMG_CAP_HAS_UPPER_FUNCTION = 0x1,
  CMG_CAP_SCROLLABLE = 0x2,
  CMG_CAP_ALWAYS_SET = 0x4,
  CMG_CAP_END_STMT_CLOSES_CURSOR = 0x8,
  CMG_CAP_DRIVER_EXTENSIONS = 0x10,
  CMG_CAP_HAS_SET_PARAM = 0x40,
  CMG_CAP_SERVER_DATABASE = 0x80,
  CMG_CAP_SKIPPED_BY_ENUMERATION = 0x100,
  CMG_CAP_USE_EXEC_DIRECT = 0x800,
  CMG_CAP_ONE_CONNECTION_ONLY = 0x1000,
  CMG_CAP_NOT_NULL_COLUMNS = 0x2000,
  CMG_CAP_HELD_FOR_OTHER_SLOT = 0x4000,
  CMG_CAP_HAS_PRIMARY_KEYS = 0x8000,
  CMG_CAP_ROLLBACK_CLOSES_CURSORS = 0x20000,
  CMG_CAP_FAST_SPECIAL_COLUMNS = 0x40000,
  CMG_CAP_COMMIT_CLOSES_CURSORS = 0x80000,
  CMG_CAP_MAY_HAVE_SYNONYMS = 0x100000,
  CMG_CAP_HAS_PROCEDURES = 0x200000,
  CMG_CAP_ACCESS_CONFLICTS = 0x400000,
  CMG_CAP_WIDE_DECIMALS = 0x800000,
  CMG_CAP_ONE_ACTIVE_STATEMENT = 0x1000000,
  CMG_CAP_LOADED_1 = 0x4000000,
  CMG_CAP_NO_OWNERS = 0x20000000
};
#define CMG_CAP_LOADED_2 0x80000000u

/* Capability flags B (cmg_capabilities.capabilityFlags2). */
enum {
  CMG_CAP2_TRANSACTIONS = 0x1,
  CMG_CAP2_COLUMN_ALIAS = 0x2,
  CMG_CAP2_DRIVER_BIT31 = 0x8,
  CMG_CAP2_DRIVER_BIT30 = 0x10,
  CMG_CAP2_DRIVER_BIT28 = 0x20,
  CMG_CAP2_DRIVER_BIT27 = 0x40,
  CMG_CAP2_DRIVER_BIT29 = 0x80,
  CMG_CAP2_HOLD_LOCK_SYNTAX = 0x100,
  CMG_CAP2_LOCK_UNTIL_COMMIT = 0x200,
  CMG_CAP2_LOCK_FOR_STATEMENT = 0x400,
  CMG_CAP2_HAS_QUALIFIERS = 0x800,
  CMG_CAP2_REREAD_AFTER_INSERT = 0x1000,
  CMG_CAP2_REREAD_AFTER_UPDATE = 0x2000,
  CMG_CAP2_NULL_AS_PARAMETER = 0x4000,
  CMG_CAP2_GROUP_BY = 0x8000,
  CMG_CAP2_LOCK_BY_UPDATE = 0x10000,
  CMG_CAP2_SCROLL_STATIC = 0x20000,
  CMG_CAP2_SCROLL_DYNAMIC = 0x40000,
  CMG_CAP2_SCROLL_MIXED = 0x80000,
  CMG_CAP2_DATA_DICT_EXTENSIONS = 0x100000,
  CMG_CAP2_FILE_BASED = 0x200000,
  CMG_CAP2_FILE_IS_QUALIFIER = 0x400000,
  CMG_CAP2_EXCLUSIVE_LOCKS = 0x1000000,
  CMG_CAP2_REMOVE_COMMENTS = 0x2000000,
  CMG_CAP2_NO_SQL_COLUMNS = 0x4000000,
  CMG_CAP2_READ_MEMO_CHAR = 0x8000000,
  CMG_CAP2_QUALIFIER_REFUSED = 0x10000000,
  CMG_CAP2_DATA_LOCATION_GIVEN = 0x20000000,
  CMG_CAP2_DONT_USE_COC = 0x40000000
};
#define CMG_CAP2_QUALIFIER_SWITCHING 0x80000000u

/* Logon flags of cmgLogon and cmgConnect. */
enum { CMG_LOGON_REUSE = 0x1, CMG_LOGON_COMPLETE = 0x2, CMG_LOGON_PROMPT = 0x8 };

/* The connection record, one per logged-on data source, allocated zero-filled by a logon and
 * freed by cmgLogoff or cmgTerm. Every text is a separate allocation owned by the record.
 * Word lists hold words separated by NUL and ended by an empty word.
 * `lock` guards the handles (hdbc, spareHdbc, statementHandles), the settings, the list of open
 * queries and currentQualifier; `statementLock` guards the connection's own statements. The
 * slot bitmaps are read and written without a lock. */
typedef struct cmg_capabilities {
  struct cmgInfo* environment;
  struct cmg_capabilities* next;
  ZtHdbc hdbc;
  ZtHdbc spareHdbc; /* idle handle kept for reuse; equals hdbc after connecting */
  struct cmgHandleMap* statementHandles; /* created on first use */
  char* connectString; /* may hold a password: never written to a file, log or message */
  uint32_t capabilityFlags;
  uint32_t capabilityFlags2;
  uint64_t slotsLoggedOn;
  uint64_t slotsCurrent;
  char* qualifierSeparator;
  cmgLiteralAffix* literalAffixes;
  uint16_t literalAffixCount;
  char* filePattern;    /* "*." and an extension, or "*.*" */
  char* dataSourceName; /* "" when none was given */
  char* connectedDsn;
  char* userId; /* upper-cased */
  char* currentQualifier;
  char* userName;
  char* catalogOwner;
  char* defaultOwner;
  char* versionText;
  cmgNameCompare compareNames;
  uint32_t changeRecordCount;
  void** changeRecordBlocks; /* blocks of 1,024 change records */
  struct sql_qry* queries;
  char* columnFirstChars;
  char* columnMiddleChars;
  char* tableFirstChars;
  char* tableMiddleChars;
  char** reservedWords; /* sorted */
  uint16_t reservedWordCount;
  char* fromReservedWords;
  char* whereTerminators;
  char* pseudoColumns;
  uint32_t queryTimeout;
  char* tableCacheFile;
  uint32_t maxRows; /* 0xFFFFFFFF: no limit */
  struct KyArray* lockStatements;
  char* databasePathCopy;
  char* databasePath;
  cmgTypeInfo* typeInfo;
  uint16_t typeInfoCount;
  struct KySemaphore* lock;
  struct KySemaphore* statementLock;
  char* serverName;   /* upper-cased */
  int32_t maxRowSize; /* -1 when unknown */
  char* extraFunctions;
  uint16_t lockOptions;
  uint16_t autoUpdate;
  uint16_t maxCharLength;
  uint16_t cursorOptions;
  uint16_t qualifierSyntax;
  uint16_t outerJoinSyntax;
  uint16_t tableCaching;
  uint16_t identifierCase;
  uint16_t transactionState; /* 0 none, 1 or 2 open, 12292 while queries close */
  uint16_t connectionNumber; /* 1 to 511 */
  uint16_t databaseKind;     /* 3 to 19 */
  uint16_t maxColumnNameLen;
  uint16_t maxCursorNameLen;
  uint16_t maxOwnerNameLen;
  uint16_t maxProcedureNameLen;
  uint16_t maxQualifierNameLen;
  uint16_t maxTableNameLen;
  uint8_t outerJoins;
  char quoteChar; /* 0 when the driver gives a blank */
  char escapeChar;
  uint16_t maxTablesInSelect;
  char* dbmsName;
  uint8_t backslashEscapes; /* "\" escapes inside string literals: doubled when writing them */
} cmg_capabilities;

/* Turns an ODBC return code and the diagnostics of the given handles (either may be null)
 * into a status: 0 for success and success with information (a warning is added), 1 for
 * every other code with the driver's messages in the calling thread's error list. */
ZT_EXPORT uint16_t cmgSetDriverError(cmgInfo* environment, ZtHdbc hdbc, ZtHstmt hstmt,
                                     int16_t returnCode);

/* Creates an environment (one per caller); null when memory or the ODBC environment cannot be
 * had. flags: CMG_FLAG_* bits. Ended by cmgTerm. */
ZT_EXPORT cmgInfo* cmgInit(uint16_t flags);
/* Closes every query and connection of the environment, then frees it. 0, or 1 when a query
 * or a connection could not be closed (the environment is then kept). */
ZT_EXPORT KyStatus cmgTerm(cmgInfo* environment);

/* Logs on to a data source (name and connection string may be null); flags CMG_LOGON_*.
 * Returns the connection (new, or an existing one reused with CMG_LOGON_REUSE) or null. */
ZT_EXPORT cmg_capabilities* cmgLogon(cmgInfo* environment, const char* dataSourceName,
                                     const char* connectString, uint16_t flags);
/* Runs only the connect step on an existing record that has no open handle. */
ZT_EXPORT KyStatus cmgConnect(cmg_capabilities* connection, const char* connectString,
                              uint16_t flags);
/* Adopts a handle the caller has connected already; on failure the handle stays the caller's,
 * neither disconnected nor freed. */
ZT_EXPORT cmg_capabilities* cmgLogonWithODBCHdbc(cmgInfo* environment, ZtHdbc hdbc);
/* Ends the connection for the environment's slot; it stays open while other slots hold it. */
ZT_EXPORT KyStatus cmgLogoff(cmg_capabilities* connection);

/* Iterates over the logged-on connections (flag 2 required; flag 4 skips those marked
 * CMG_CAP_SKIPPED_BY_ENUMERATION). Null at the end, and the next call starts again. */
ZT_EXPORT cmg_capabilities* cmgConnections(cmgInfo* environment, uint16_t flags);
/* Finds a connection: kind 0 display name, 1 data source name, 2 file name, 3 connected DSN,
 * 4 display name built from the connected DSN. Null when none matches. */
ZT_EXPORT cmg_capabilities* cmgConFromString(cmgInfo* environment, uint16_t kind, const char* text);
ZT_EXPORT cmg_capabilities* cmgGetCurrent(cmgInfo* environment);
ZT_EXPORT KyStatus cmgSetCurrent(cmgInfo* environment, cmg_capabilities* connection);

/* Two letters or digits that replace the first two letters of the SQL builder's module name;
 * anything else is refused with status 1. */
ZT_EXPORT KyStatus cmgSetDllPrefix(cmgInfo* environment, const char* prefix);
ZT_EXPORT KyStatus cmgSetLoginTimeout(cmgInfo* environment, uint32_t seconds);
ZT_EXPORT uint32_t cmgGetLoginTimeout(cmgInfo* environment);

/* The caller's settings that the library reads and never changes. The option text is copied
 * (null clears it); the slot must be 0 to 63. */
ZT_EXPORT KyStatus cmgSetParentWindow(cmgInfo* environment, ZtWindow window);
ZT_EXPORT KyStatus cmgSetDriverOption(cmgInfo* environment, const char* text, int32_t value);
ZT_EXPORT KyStatus cmgSetSlot(cmgInfo* environment, uint16_t slot);
ZT_EXPORT KyStatus cmgSetClientLevel(cmgInfo* environment, int16_t level);

/* Iterates over the key names of section SQLCONNECT of the user's settings file: each call
 * copies the next name into `name` (at least 1,024 bytes), "" at the end. */
ZT_EXPORT KyStatus cmgNames(cmgInfo* environment, uint16_t unused, char* name);
/* The driver manager's data sources, one per call (direction SQL_FETCH_FIRST or _NEXT); at the
 * end both texts are empty and the status is 0. */
ZT_EXPORT KyStatus cmgSources(cmgInfo* environment, uint16_t direction, char* name,
                              int16_t nameSize, int16_t* nameLength, char* description,
                              int16_t descriptionSize, int16_t* descriptionLength);

/* Runs the external SQL builder module's entry point "KYSQLBld" with the connection, the window
 * and the ten further arguments. *cancelled is set to 1 when the user cancelled. */
ZT_EXPORT KyStatus cmgSqlBuilder(cmg_capabilities* connection, ZtWindow window, void* a1, void* a2,
                                 void* a3, void* a4, void* a5, void* a6, void* a7, void* a8,
                                 void* a9, void* a10, int16_t* cancelled);
/* The entry point's type. */
typedef int16_t (*cmgSqlBuilderEntry)(cmg_capabilities* connection, ZtWindow window, void* a1,
                                      void* a2, void* a3, void* a4, void* a5, void* a6, void* a7,
                                      void* a8, void* a9, void* a10);

/* Name comparisons: byte order and byte order ignoring case; 0 when equal, else the sign. */
ZT_EXPORT int cmgCompare(const unsigned char* a, const unsigned char* b);
ZT_EXPORT int cmgCompareCi(const unsigned char* a, const unsigned char* b);

ZT_END_C

#include "ztsql10/zt_options.h"
#include "ztsql10/zt_catalog.h"

#endif
