/* ztsql10: query library for databases with an ODBC driver.
 *
 * The one header a caller includes. It declares the exported C API of every family and the
 * records callers read; each family keeps its declarations in its own header beside this one.
 * Compiles as C11 and as C++.
 *
 * Status convention: operations return 0 for success and 1 for failure, with the reasons in
 * the calling thread's error list (kyErrorCount, kyErrorGet); operations that hand back a
 * record return null on failure. The bcv family returns 0, -1 for a null value, or the number
 * of the message it added. */
#ifndef ZTSQL10_ZTSQL10_H
#define ZTSQL10_ZTSQL10_H

#include "ztsql10/zt_base.h"
#include "ztsql10/zt_connect.h"
#include "ztsql10/zt_convert.h"
#include "ztsql10/zt_format.h"
#include "ztsql10/zt_messages.h"
#include "ztsql10/zt_query.h"
#include "ztsql10/zt_params.h"
#include "ztsql10/zt_sqltext.h"

#endif
