/* ztsql10: the SQL scanner, parser, query model and generator. */
#ifndef ZTSQL10_ZT_SQLTEXT_H
#define ZTSQL10_ZT_SQLTEXT_H

#include "ztsql10/zt_connect.h"

ZT_BEGIN_C

/* Parameter flags (sql_param.flags). */
enum {
  PF_SET = 0x01,      /* the parameter has a value (or is null) */
  PF_BOUND = 0x02,    /* the value node points at the caller's buffers */
  PF_DIRECT = 0x08,   /* the caller bound the parameter through the driver */
  PF_TEXT = 0x10,     /* `values` is a text written into the statement */
  MULTI_VALUE = 0x20, /* first marker after IN: a text value is a list */
  PF_SENT = 0x40,     /* the values were sent; the next value starts a new list */
  PF_REBIND = 0x80    /* bind again before the next execution */
};

/* One parameter marker of a statement, in text order. The parser fills `name` (null for a plain
 * "?"), `flags` (PF_SENT, plus MULTI_VALUE for the first marker after IN when the environment
 * asks for multiple values) and `ioType` (1, input); every other field starts as zero. */
typedef struct sql_param {
  char* name;
  void* values; /* first value node; with PF_TEXT a plain text */
  uint16_t flags;
  uint16_t type;      /* library data-type code; 0 while not declared */
  uint32_t precision; /* declared size */
  char* prompt;
  char* defaultText;
  char* maskText;
  uint8_t kind;    /* literal kind when the value is written into the statement */
  uint16_t ioType; /* 1 input, 2 input and output, 4 output */
} sql_param;

/* parsed_item.flags */
enum {
  ITEM_EXPRESSION = 0x01,
  ITEM_QUALIFIED = 0x02,
  ITEM_ALIASED = 0x04,
  ITEM_STAR = 0x08,
  ITEM_AGGREGATE = 0x10
};

/* One select-list entry: `offset` and `length` (without its alias and trailing blanks) in the
 * converted statement text. */
typedef struct parsed_item {
  uint16_t offset;
  uint16_t length;
  uint16_t flags;
} parsed_item;

/* parsed_sql.parseFlags */
enum { PARSE_NOT_SELECT = 0x0001, PARSE_DISTINCT = 0x0004 };

/* The parse tree of one statement, made by sqlParse and freed by sqlParseFree. The ten texts
 * are NUL-terminated and never null. `aliasNames` holds the aliases of the aliased entries one
 * after the other, each NUL-terminated. `items` holds `selectCount` entries (the record is
 * allocated with room for them). */
typedef struct parsed_sql {
  char* aliasNames;
  char* fromText;
  char* whereText;
  char* groupByText;
  char* havingText;
  char* tailText;
  char* orderByText;
  char* computeText;
  char* optionsText;
  char* forUpdateText;
  uint16_t parseFlags;
  uint16_t selectCount;
  uint16_t paramCount;
  sql_param* params; /* paramCount records, or null when there are none */
  parsed_item items[1];
} parsed_sql;

/* Parses `statement` in the dialect of `connection`. On success returns 0 with *result the new
 * tree (free it with sqlParseFree) and *converted the text to send to the driver (a block of
 * the library's allocator, which the caller owns). On failure returns 1 with both null and the
 * reason in the calling thread's error list. `reserved` is ignored. */
ZT_EXPORT KyStatus sqlParse(cmg_capabilities* connection, parsed_sql** result,
                            const unsigned char* statement, unsigned char** converted,
                            unsigned short reserved);
/* Frees a tree of sqlParse with its texts and parameter records; null is allowed. */
ZT_EXPORT void sqlParseFree(parsed_sql* parse);
/* Writes the ODBC escape of a bracketed date, time or timestamp literal such as
 * "[D 1996-01-31]" into `out`, which has room for 34 bytes. Never reads past the literal's
 * NUL. */
ZT_EXPORT void sqlConvertToODBC(const unsigned char* literal, unsigned char* out);

ZT_END_C

#include "ztsql10/zt_model.h"

#endif
