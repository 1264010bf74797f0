/* ztsql10: queries, their columns, row cache and parameters. */
#ifndef ZTSQL10_ZT_QUERY_H
#define ZTSQL10_ZT_QUERY_H

#include "ztsql10/zt_connect.h"

ZT_BEGIN_C

ZT_END_C

#endif
