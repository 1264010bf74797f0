/*
 * Builds the utility layer's error entries and puts them on the calling thread's list.
 */
#include "util/failure.h"

#include <cerrno>
#include <cstring>
#include <string>

KyError& addUtilityError(int32_t number, std::string_view text) {
  KyErrorList* list = mdsGetPerThreadData(0);
  return KyErrorKeeper::addError(list->makeError(number, text, kError, 0, 0));
}

KyError& addSystemError(std::string_view what, int savedErrno) {
  std::string text(what);
  text += ": ";
  text += std::strerror(savedErrno);
  // ENOTDIR also means not found: part of the path is not a directory.
  const int32_t number =
      (savedErrno == ENOENT || savedErrno == ENOTDIR) ? kUtlFileNotFound : kUtlFileError;
  return addUtilityError(number, text);
}
