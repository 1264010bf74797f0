// Message numbers of the utility layer's own failures and the helper that raises them. These
// numbers have no text in the library's catalogue: the utility layer writes its own text, so
// the entry says what went wrong (a path, the system's reason).
#ifndef ZTSQL_UTIL_FAILURE_H
#define ZTSQL_UTIL_FAILURE_H

#include <cstdint>
#include <string_view>

#include "util/errors.h"
#include "ztsql10/zt_messages.h"

constexpr int32_t kUtlFileNotFound = ZT_MSG_FILE_NOT_FOUND;  // a file or directory does not exist
constexpr int32_t kUtlFileError = ZT_MSG_FILE_ERROR;  // any other failure of a file operation
constexpr int32_t kUtlTmpFileError = ZT_MSG_TEMPORARY_FILE_ERROR;  // the temporary file failed
constexpr int32_t kUtlBadArgument = ZT_MSG_BAD_ARGUMENT;  // an argument the operation cannot take

// Adds an error of the utility layer to the calling thread's list and returns it.
KyError& addUtilityError(int32_t number, std::string_view text);
// The same with the text of `errno` appended ("<what>: <reason>"), 30040 for ENOENT.
KyError& addSystemError(std::string_view what, int savedErrno);

#endif
