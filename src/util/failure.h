// Message numbers of the utility layer's own failures and the helper that raises them. These
// numbers have no text in the library's catalogue: the utility layer writes its own text, so
// the entry says what went wrong (a path, the system's reason).
#ifndef ZTSQL_UTIL_FAILURE_H
#define ZTSQL_UTIL_FAILURE_H

#include <cstdint>
#include <string_view>

#include "util/errors.h"

constexpr int32_t kUtlFileNotFound = 30040;  // a file or directory does not exist
constexpr int32_t kUtlFileError = 30041;     // any other failure of a file operation
constexpr int32_t kUtlTmpFileError = 30042;  // the temporary file failed or was misused
constexpr int32_t kUtlNoMemory = 30043;      // an allocation failed
constexpr int32_t kUtlBadArgument = 30044;   // an argument the operation cannot take

// Adds an error of the utility layer to the calling thread's list and returns it.
KyError& addUtilityError(int32_t number, std::string_view text);
// The same with the text of `errno` appended ("<what>: <reason>"), 30040 for ENOENT.
KyError& addSystemError(std::string_view what, int savedErrno);

#endif
