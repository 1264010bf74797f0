// The utility layer: memory, text, containers, the temporary file, files and profiles, the
// per-thread error list and locks. Other subsystems include this header only.
#ifndef ZTSQL_UTIL_UTIL_H
#define ZTSQL_UTIL_UTIL_H

#include "util/errors.h"
#include "util/lock.h"
#include "util/failure.h"
#include "util/memory.h"
#include "util/text.h"
#include "util/containers.h"
#include "util/tmpfile.h"
#include "util/bos.h"
#include "util/profile.h"
#include "util/scanner.h"

#endif
