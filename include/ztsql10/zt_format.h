/* ztsql10: formatting values through masks, reading values back, display widths. */
#ifndef ZTSQL10_ZT_FORMAT_H
#define ZTSQL10_ZT_FORMAT_H

#include "ztsql10/zt_convert.h"

ZT_BEGIN_C

ZT_END_C

#endif
