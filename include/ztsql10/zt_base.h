/* ztsql10: status type, export macro and the calling thread's error list. */
#ifndef ZTSQL10_ZT_BASE_H
#define ZTSQL10_ZT_BASE_H

#include <stddef.h>
#include <stdint.h>

#include "ztsql10/zt_messages.h"

#ifdef __cplusplus
#define ZT_EXTERN_C extern "C"
#define ZT_BEGIN_C extern "C" {
#define ZT_END_C }
#else
#define ZT_EXTERN_C
#define ZT_BEGIN_C
#define ZT_END_C
#endif

#if defined(ZTSQL_BUILDING)
#define ZT_EXPORT __attribute__((visibility("default")))
#else
#define ZT_EXPORT
#endif

ZT_BEGIN_C

/* Library data-type codes (sql_qry_fld.libType, the parameter types and the
 * type arguments of the bcv family). */
enum {
  ZT_TYPE_CHAR = 1,
  ZT_TYPE_VARCHAR = 2,
  ZT_TYPE_DECIMAL = 3,
  ZT_TYPE_LONG = 4,
  ZT_TYPE_SHORT = 5,
  ZT_TYPE_FLOAT = 6,
  ZT_TYPE_DOUBLE = 7,
  ZT_TYPE_DATETIME = 8,
  ZT_TYPE_BINARY = 101,
  ZT_TYPE_BIT = 110,
  ZT_TYPE_DATE = 111,
  ZT_TYPE_TIME = 112,
  ZT_TYPE_UNKNOWN = 0x7FFF
};

/* 0 success (warnings may have been added), 1 failure (errors were added). */
typedef uint16_t KyStatus;

/* Opaque lock of the records; guarded fields are named in each record's comment. */
struct KySemaphore;

/* One entry of the calling thread's error list, as C callers see it. */
typedef struct KyErrorInfo {
  int32_t number;      /* catalogue number of the message */
  int32_t nativeError; /* the driver's native code for database errors, else 0 */
  uint16_t severity;   /* 0 error, 1 warning */
  char sqlState[6];    /* five characters and a NUL; empty when none was recorded */
  const char* text;    /* valid until the list changes */
} KyErrorInfo;

ZT_EXPORT uint32_t kyErrorCount(void);
/* index 0 is the oldest entry; returns 0, or 1 past the end. */
ZT_EXPORT int kyErrorGet(uint32_t index, KyErrorInfo* out);
/* number of the newest entry, 0 when the list is empty */
ZT_EXPORT uint16_t kyErrorLastNumber(void);
ZT_EXPORT void kyErrorClearLast(void);
ZT_EXPORT void kyErrorClearAll(void);

/* The host sets this when the user asks to stop long work (the ky tool does on Ctrl-C); long
 * loops of the library poll it. */
ZT_EXPORT void kySetAbort(int requested);

/* 1 when the host query tool is loaded in this process, else 0. */
ZT_EXPORT uint16_t xlmchkky(void);

ZT_END_C

#endif
