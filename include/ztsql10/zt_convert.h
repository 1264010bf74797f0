/* ztsql10: international settings, format masks, formatting and conversions (bcv family). */
#ifndef ZTSQL10_ZT_CONVERT_H
#define ZTSQL10_ZT_CONVERT_H

#include "ztsql10/zt_base.h"

ZT_BEGIN_C

ZT_END_C

#endif
