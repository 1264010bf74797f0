// Internal to the connection manager: helpers shared by the settings, information and function
// list files (options*.cc, info*.cc).
#ifndef ZTSQL_CONNECT_OPTIONS_H
#define ZTSQL_CONNECT_OPTIONS_H

#include <string>

#include "connect/connect.h"

// The connection record behind the untyped pointer of the exported calls.
inline cmg_capabilities* connectionOf(void* connection) {
  return static_cast<cmg_capabilities*>(connection);
}

// A file database: no connection, or a file-based one.
bool isFileDatabase(const cmg_capabilities* c);

// Copies `text` into out/size whole; otherwise adds 30044 and returns 1, leaving out as it was.
[[nodiscard]] KyStatus copyOut(const std::string& text, char* out, size_t size);

// SQLNativeSql of `text` (passed as a writable copy: some drivers write into the input) into at
// most `size` bytes. False when the call does not return SQL_SUCCESS (or `strict` is false and
// it returns SQL_SUCCESS_WITH_INFO). Nothing is reported.
bool nativeSql(SQLHDBC hdbc, const std::string& text, size_t size, bool strict, std::string& out);

// Adds the out-of-memory message and returns 1.
KyStatus outOfMemory();

#endif
