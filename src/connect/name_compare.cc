// The two name comparisons a connection chooses between by its identifier case.
#include <strings.h>

#include <cstring>

#include "connect/connect.h"

// Compares two names byte for byte, so case counts, and reduces the library's result to its sign:
// exactly -1, 0 or 1.
ZT_EXTERN_C ZT_EXPORT int cmgCompare(const unsigned char* a, const unsigned char* b) {
  return exportedCall(nullptr, 0, [&]() -> int {
    int difference =
        std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
    return (difference > 0) - (difference < 0);
  });
}

ZT_EXTERN_C ZT_EXPORT int cmgCompareCi(const unsigned char* a, const unsigned char* b) {
  return exportedCall(nullptr, 0, [&]() -> int {
    // strcasecmp folds letters by the current C locale. Its result has no fixed size, so only the
    // sign is passed on.
    int difference = strcasecmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
    return (difference > 0) - (difference < 0);
  });
}
