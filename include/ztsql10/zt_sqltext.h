/* ztsql10: the SQL scanner, parser, query model and generator. */
#ifndef ZTSQL10_ZT_SQLTEXT_H
#define ZTSQL10_ZT_SQLTEXT_H

#include "ztsql10/zt_connect.h"

ZT_BEGIN_C

ZT_END_C

#endif
