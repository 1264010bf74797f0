/* ztsql10: statement parameters of a query (the markers "?" and "?name" of its text).
 *
 * Parameter numbers are 0-based except in sqlXSetParam. Every call parses the query's text
 * first when it is not parsed yet, and refuses a number at or beyond paramCount with 4527.
 * Markers of one name stand for one value: giving or taking the value of one gives or takes
 * it for all of them. Values in the library's forms: types 1, 2 and 101 are bytes; 3 a packed
 * decimal (the length is its byte count); 4, 5, 110 integers; 6, 7 floating point; 8, 111 and
 * 112 the 26-character text "yyyy-mm-dd hh:mm:ss.ffffff" (or its leading part). */
#ifndef ZTSQL10_ZT_PARAMS_H
#define ZTSQL10_ZT_PARAMS_H

#include "ztsql10/zt_query.h"
#include "ztsql10/zt_sqltext.h"

ZT_BEGIN_C

/* Parameter directions (sql_param.ioType); the ODBC values. */
enum { ZT_PARAM_INPUT = 1, ZT_PARAM_INPUT_OUTPUT = 2, ZT_PARAM_OUTPUT = 4 };

/* Declares the library type of parameter `number` with a length and scale (the declared size
 * follows from them). A declared type can only be repeated: another type or size fails with
 * 4534. Type 0 on an undeclared parameter fails with 4533. */
ZT_EXPORT KyStatus sqlInitParam(sql_qry* query, uint16_t number, uint16_t type, int32_t length,
                                int16_t scale);
/* Declares as sqlInitParam (type 0 keeps the declared type) and gives the parameter the value
 * null. */
ZT_EXPORT KyStatus sqlSetParamNull(sql_qry* query, uint16_t number, uint16_t type, int32_t length,
                                   int16_t scale);
/* Gives parameter `number` a value of library type `type`. `mode` 0 copies `*length` bytes of
 * `value` now; any other mode binds the caller's buffers, read at each execution (a negative
 * *length then sends null), which must stay valid until the query is closed or the parameter
 * gets another value. In copy mode, character and binary values given again before an
 * execution form a list, sent as one value in pieces; after an execution the next value
 * starts a new list. Fails with 4529 when a copied value would join bound ones. */
ZT_EXPORT KyStatus sqlBindSetParam(sql_qry* query, uint16_t number, uint16_t mode, void* value,
                                   uint16_t type, int32_t* length, int16_t scale);
/* Binds parameter `number` straight through the driver (ODBC SQLSetParam) with the caller's
 * buffers: `length` points at the ODBC length (pointer-sized, SQLLEN). */
ZT_EXPORT KyStatus sqlODBCBindParam(sql_qry* query, uint16_t number, void* value, intptr_t* length,
                                    uint32_t precision, int16_t scale, int16_t cType,
                                    int16_t sqlType);
/* Sets the direction (ZT_PARAM_*) of parameter `number`. */
ZT_EXPORT KyStatus sqlSetParamIOType(sql_qry* query, uint16_t number, uint16_t ioType);
/* Takes the value of parameter `number` away. */
ZT_EXPORT KyStatus sqlClearParam(sql_qry* query, uint16_t number);
/* *number becomes the first parameter named `name` (exact comparison), 0xFFFF when none;
 * status 0 in both cases. */
ZT_EXPORT KyStatus sqlParamNum(sql_qry* query, const char* name, uint16_t* number);
/* Gives a parameter a text value that is written into the statement as a literal of `kind`
 * (1 character, 3 date, 4 time, 5 timestamp, 6 logical, any other a number). `number` is
 * 1-based (beyond paramCount: 4522); 0 finds the parameter by `name` (none: 4547). With a
 * mask and a kind other than 1 the text is read through the mask (4512 when it does not fit)
 * and written back in canonical form; a list parameter (after IN) takes a list of values
 * separated by the list separator. */
ZT_EXPORT KyStatus sqlXSetParam(sql_qry* query, const char* mask, uint16_t kind, uint16_t number,
                                const char* name, const char* value);

ZT_END_C

#endif
