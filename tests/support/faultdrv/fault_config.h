// The fault-injection driver's settings: what the keys of one data source section ask the
// driver to change. Read once when a connection handle connects; never changed afterwards.
#ifndef ZTSQL_TESTS_FAULTDRV_FAULT_CONFIG_H
#define ZTSQL_TESTS_FAULTDRV_FAULT_CONFIG_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ztfault {

// Driver-specific information type that answers the connection string the driver received.
constexpr SQLUSMALLINT kInfoReceivedConnectString = 1900;

struct DiagRecord {
  std::string state;  // five characters
  int32_t native = 0;
  std::string text;
};

// A return code and the records the diagnostic functions then hand out, in order.
struct Fault {
  SQLRETURN returnCode = SQL_SUCCESS;
  std::vector<DiagRecord> records;
};

enum class InfoKind { kText, kU16, kU32 };

struct InfoAnswer {
  InfoKind kind = InfoKind::kText;
  bool fail = false;  // answer SQL_ERROR with S1096
  std::string text;
  uint32_t number = 0;
};

// An SQLNativeSql answer for every input that starts with `prefix` (case-insensitive).
struct NativeSqlRule {
  std::string prefix;
  bool fail = false;
  std::string output;
};

struct FaultConfig {
  std::map<SQLUSMALLINT, InfoAnswer> info;
  std::map<SQLUSMALLINT, bool> functions;
  std::vector<NativeSqlRule> nativeSql;
  std::map<std::string, Fault> everyCall;                // by function family
  std::map<std::pair<std::string, int>, Fault> nthCall;  // by family and call number
  std::map<SQLINTEGER, uint32_t> optionValues;           // FaultOption.<n> starting values
  std::map<SQLINTEGER, InfoAnswer> connectOptions;       // FaultConnectOption.<option>
  std::optional<uint32_t> rowCount;                      // FaultRowCount, for option 1047
  int maxConnections = 0;                                // 0: no limit
  int maxActiveStatements = 0;                           // 0: no limit

  // The fault for call number `call` of `family`, if any.
  const Fault* faultFor(const std::string& family, int call) const;
  // The longest rule whose prefix starts `input`, if any.
  const NativeSqlRule* nativeSqlFor(std::string_view input) const;
};

// Reads the Fault* keys of data source `dsn` from odbc.ini into `config`. Returns an empty
// string, or a message that names the bad key.
std::string loadFaultConfig(const std::string& dsn, FaultConfig& config);

// Parses one key and its value into `config`; returns "" or what is wrong (without the key).
std::string applyFaultKey(std::string_view key, std::string_view value, FaultConfig& config);

// The family an entry point belongs to: the ODBC 2 name shared by its ODBC 3 forms
// (SQLSetConnectAttr is "SQLSetConnectOption"). Empty for a name the driver does not know.
std::string functionFamily(std::string_view name);

// The family of one option of an option function ("SQLSetConnectOption@1041"): its faults
// and counts are apart from those of the function's other options.
std::string optionFamily(const std::string& family, int option);

// Parses "SQL_ERROR" or a number into a return code.
std::optional<SQLRETURN> parseReturnCode(std::string_view text);

}  // namespace ztfault

#endif
