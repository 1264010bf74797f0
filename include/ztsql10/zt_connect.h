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
  uint32_t loginTimeout;      /* seconds, 15 after cmgInit */
  char* driverOptionText;     /* driver option 1041 for new connections; caller's */
  int32_t driverOptionValue;  /* driver option 1042 */
  struct KySemaphore* lock;
  uint16_t flags;
  char dllPrefix[2];          /* replaces the SQL builder module's first two letters */
  uint16_t slot;              /* caller's slot, 0 to 63 */
  int16_t clientLevel;
  int16_t initialised;
  int16_t defaultDigits;      /* iDigits of the international settings, 2 by default */
} cmgInfo;

/* Turns an ODBC return code and the diagnostics of the given handles (either may be null)
 * into a status: 0 for success and success with information (a warning is added), 1 for
 * every other code with the driver's messages in the calling thread's error list. */
ZT_EXPORT uint16_t cmgSetDriverError(cmgInfo* environment, ZtHdbc hdbc, ZtHstmt hstmt,
                                     int16_t returnCode);

ZT_END_C

#endif
