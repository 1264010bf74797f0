// Lines that say what a set of driver-specific option 1040 to 1050 passed, read through the
// pointers the option carries at the time of the call (the caller may free them afterwards).
#ifndef ZTSQL_TESTS_FAULTDRV_OPTION_LOG_H
#define ZTSQL_TESTS_FAULTDRV_OPTION_LOG_H

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace ztfault {

// Driver-specific information type that answers the option log of a connection.
constexpr SQLUSMALLINT kInfoOptionLog = 1901;

// "connection 1041 'text'", "statement 1042 code=1040 column=3", ... (see README.md).
std::string describeOptionSet(bool statement, SQLINTEGER option, SQLPOINTER value);

}  // namespace ztfault

#endif
