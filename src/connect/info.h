// Internal to the connection manager: the parts that the information codes answer from, and
// the name transformations of codes 10 to 13 (info*.cc).
#ifndef ZTSQL_CONNECT_INFO_H
#define ZTSQL_CONNECT_INFO_H

#include <string>
#include <string_view>

#include "connect/options.h"

// The current qualifier and owner of a connection. For a file database they come from the
// process's current directory: POSIX paths have no drives, so the qualifier part is empty and
// the directory (without its trailing '/', except for the root) is the owner part.
struct InfoParts {
  std::string qualifier;
  std::string owner;
  std::string joint;  // between qualifier and owner; empty when there is none
  bool fileDatabase = false;
};
// 1 when the current directory cannot be read (its error is in the list).
[[nodiscard]] KyStatus workOutParts(const cmg_capabilities* c, InfoParts& parts);

// Qualifier and owner joined in the database's order (code 8).
std::string joinedParts(const cmg_capabilities* c, const InfoParts& parts);

// The name transformations; each returns the new name, or `name` unchanged.
std::string qualifyName(const cmg_capabilities* c, const InfoParts& parts, std::string_view name);
std::string qualifierFirst(const cmg_capabilities* c, std::string_view name);
std::string namePattern(const cmg_capabilities* c, std::string_view text);
// `owner` is the owner the catalog gives for the table `name`.
std::string ownerPrefix(const cmg_capabilities* c, std::string_view owner, std::string_view name);
// The owner of table `name` from the catalog, "" when the look-up fails (nothing reported).
// Must be called without the connection's lock.
std::string lookUpOwner(cmg_capabilities* c, std::string_view name);

#endif
