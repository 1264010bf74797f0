// The profile loader: describes a connected database from the driver's answers and the
// profile keys of its data source, in a fixed order (later steps read what earlier ones set).
#include "connect/profile.h"

#include <strings.h>

#include <cstring>

#include "platform/platform.h"

namespace {

// Fills the capability record of a connection by running the loader's steps one after another and
// stopping at the first that fails. The small readers differ in which return codes they take as an
// answer, and in whether a failure is reported or merely leads to a fallback. Profile keys are
// looked up under the stored data source name, so identify has to run first. It also settles the
// ODBC level and the file pattern, on which the file usage and synonym steps later branch.
constexpr const char* kOdbcIni = "ODBC.INI";

}  // namespace

// The buffer holds one byte more than the driver is told of, so the text stays terminated even if
// all `size` bytes are written. Text cut short comes back as SQL_SUCCESS_WITH_INFO and is
// accepted; on failure `out` keeps its old value.
bool ProfileLoader::infoText(SQLUSMALLINT type, size_t size, std::string& out) {
  std::vector<char> buffer(size + 1, '\0');
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetInfo(hdbc_, type, buffer.data(), static_cast<SQLSMALLINT>(size), &length);
  if (!SQL_SUCCEEDED(rc)) return false;
  out = buffer.data();
  return true;
}

bool ProfileLoader::infoNumber(SQLUSMALLINT type, uint32_t& out) {
  SQLUINTEGER value = 0;
  SQLRETURN rc = SQLGetInfo(hdbc_, type, &value, sizeof value, nullptr);
  if (!SQL_SUCCEEDED(rc)) return false;
  out = value;
  return true;
}

// Stricter than infoText: an answer cut to fit comes back as SQL_SUCCESS_WITH_INFO and counts as
// none, so driverOrKey then turns to the profile key.
bool ProfileLoader::driverText(SQLUSMALLINT type, std::string& out) {
  std::vector<char> buffer(1025, '\0');
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetInfo(hdbc_, type, buffer.data(), 1024, &length);
  if (rc != SQL_SUCCESS) return false;
  out = buffer.data();
  return true;
}

bool ProfileLoader::driverNumber(SQLUSMALLINT type, uint32_t& out) {
  SQLUINTEGER value = 0;
  SQLRETURN rc = SQLGetInfo(hdbc_, type, &value, sizeof value, nullptr);
  if (rc != SQL_SUCCESS) return false;
  out = value;
  return true;
}

int ProfileLoader::requiredText(SQLUSMALLINT type, size_t size, std::string& out) {
  std::vector<char> buffer(size + 1, '\0');
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetInfo(hdbc_, type, buffer.data(), static_cast<SQLSMALLINT>(size), &length);
  if (cmgSetDriverError(env_, hdbc_, nullptr, rc) != 0) return 1;
  out = buffer.data();
  return 0;
}

int ProfileLoader::requiredNumber(SQLUSMALLINT type, uint32_t& out) {
  SQLUINTEGER value = 0;
  SQLRETURN rc = SQLGetInfo(hdbc_, type, &value, sizeof value, nullptr);
  if (cmgSetDriverError(env_, hdbc_, nullptr, rc) != 0) return 1;
  out = value;
  return 0;
}

int ProfileLoader::answeredOrUnknown(SQLUSMALLINT type, uint32_t& out) {
  SQLUINTEGER value = 0;
  SQLRETURN rc = SQLGetInfo(hdbc_, type, &value, sizeof value, nullptr);
  out = value;
  // These codes take the usual path. For other codes the diagnostics are gathered first, because
  // the SQLSTATE decides whether the failure is reported at all.
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA_FOUND ||
      rc == SQL_INVALID_HANDLE) {
    return cmgSetDriverError(env_, hdbc_, nullptr, rc) != 0 ? 1 : 0;
  }
  DriverDiagnostics record{};
  int32_t state = gatherDiagnostics(env_->henv, hdbc_, nullptr, record);
  if (state == sqlStateCode("S1096") || state == sqlStateCode("HY096")) {
    // Drops whatever the failed call may have written to the value.
    out = 0;
    return 0;
  }
  reportDiagnostics(rc, record);
  env_->flags &= static_cast<uint16_t>(~CMG_FLAG_WARNING_POSTED);
  return 1;
}

int ProfileLoader::requiredFunction(SQLUSMALLINT function, bool& supported) {
  SQLUSMALLINT exists = 0;
  SQLRETURN rc = SQLGetFunctions(hdbc_, function, &exists);
  if (cmgSetDriverError(env_, hdbc_, nullptr, rc) != 0) return 1;
  supported = exists != 0;
  return 0;
}

int32_t ProfileLoader::keyNumber(const char* key, int32_t fallback) {
  return readProfileNumber(c_->connectedDsn, key, fallback, kOdbcIni);
}

std::string ProfileLoader::keyText(const char* key, size_t size) {
  return readProfileText(c_->connectedDsn, key, size, kOdbcIni);
}

// An empty text returned with SQL_SUCCESS is still an answer and keeps the key from being read.
std::string ProfileLoader::driverOrKey(SQLUSMALLINT type, const char* key) {
  std::string text;
  if (driverText(type, text)) return text;
  return keyText(key);
}

// A driver answer of 0 also wins over the key. A negative key wraps, -1 becoming 0xFFFFFFFF, so a
// caller that wants 16 bits has to mask the result.
uint32_t ProfileLoader::driverOrKeyNumber(SQLUSMALLINT type, const char* key, int32_t fallback) {
  uint32_t number = 0;
  if (driverNumber(type, number)) return number;
  return static_cast<uint32_t>(keyNumber(key, fallback));
}

// Names, the file pattern, the driver's ODBC version, the kind and the first number keys.
int ProfileLoader::identify(const char* dataSourceName, const char* userId) {
  c_->tableCaching = 2;
  if (replaceText(c_->connectedDsn, dataSourceName) != 0 ||
      replaceText(c_->userId, upperCopy(userId)) != 0) {
    return 1;
  }
  findFilePattern();
  std::string version;
  if (!infoText(SQL_DRIVER_ODBC_VER, 16, version)) version = "01.00";
  // Padding to two characters keeps both index reads below in range. "01.00", also assumed when
  // the driver gives no version, leaves odbc2_ false; "02.50" sets it by its second digit and
  // "10.00" by its first.
  version.resize(std::max<size_t>(version.size(), 2), '0');
  odbc2_ = version[0] >= '1' || version[1] >= '2';
  workOutKind();
  std::string dbms;
  SQLSMALLINT length = 0;
  std::vector<char> buffer(1025, '\0');
  SQLRETURN rc = SQLGetInfo(hdbc_, SQL_DBMS_NAME, buffer.data(), 1024, &length);
  // Text the driver left in the buffer is used even when the call failed.
  dbms = SQL_SUCCEEDED(rc) || buffer[0] != '\0' ? buffer.data() : "";
  if (replaceText(c_->dbmsName, dbms) != 0) return 1;
  // The product name supplies only the default: a KyBackslashEscapes key of 0 turns the escapes
  // off for MySQL too, and a nonzero one turns them on for another database.
  bool mysqlKind = strcasestr(dbms.c_str(), "mysql") != nullptr ||
                   strcasestr(dbms.c_str(), "mariadb") != nullptr;
  c_->backslashEscapes = keyNumber("KyBackslashEscapes", mysqlKind ? 1 : 0) != 0 ? 1 : 0;
  setFlag2(keyNumber("kyUseSqlColumns", 1) == 0, CMG_CAP2_NO_SQL_COLUMNS);
  setFlag(keyNumber("kyEndStmtClosesCursor", 0) != 0, CMG_CAP_END_STMT_CLOSES_CURSOR);
  setFlag(keyNumber("kyUseSQLExecDirect", 0) != 0, CMG_CAP_USE_EXEC_DIRECT);
  return 0;
}

// Walks the data sources to the connected one and takes the pattern from the parentheses in its
// description. For "Text (*.txt)" the closing parenthesis lies 6 past the opening one, so 5
// characters, "*.txt", are stored; without a closing one the rest of the text is taken. With no
// match filePattern stays as it was, which readFileUsageAndLocking can take as a sign of a server
// database.
void ProfileLoader::findFilePattern() {
  SQLCHAR name[33];
  SQLCHAR description[512];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT descriptionLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLRETURN rc = SQLDataSources(env_->henv, direction, name, sizeof name, &nameLength,
                                  description, sizeof description, &descriptionLength);
    // The end of the list (4530) stays in the error list: the data source is not listed.
    // A name cut to the buffer is not reported: it only cannot be the one searched for.
    if (!SQL_SUCCEEDED(rc) && cmgSetDriverError(env_, nullptr, nullptr, rc) != 0) return;
    direction = SQL_FETCH_NEXT;
    if (strcasecmp(reinterpret_cast<char*>(name), c_->connectedDsn) != 0) continue;
    const char* text = reinterpret_cast<char*>(description);
    const char* open = std::strstr(text, "(*.");
    if (open == nullptr) return;
    const char* close = std::strchr(open, ')');
    size_t end = close != nullptr ? static_cast<size_t>(close - open) : std::strlen(open);
    (void)replaceText(c_->filePattern, std::string_view(open + 1, end - 1));
    return;
  }
}

void ProfileLoader::workOutKind() {
  struct Kind {
    uint16_t code;
    const char* driverCode;
    const char* builtInName;
  };
  static constexpr Kind kKinds[] = {
      {3, "TXT", "TextFile"},  {4, "DBF", "dBaseFile"}, {5, "SS", nullptr},   {6, "EE", nullptr},
      {7, "XLS", "ExcelFile"}, {8, "ORA", nullptr},     {9, "PDX", nullptr},  {10, "DB2", nullptr},
      {11, "XQL", nullptr},    {12, "BTR", "Btrieve"},  {13, "ING", nullptr}, {14, "XDB", nullptr},
      {15, "GUP", nullptr},    {16, "INF", nullptr},    {17, "PRO", nullptr}, {18, "TDM", nullptr},
  };
  std::string name = upperCopy(c_->connectedDsn);
  c_->databaseKind = 19;
  // A name that begins with K is matched by its text from the third character on, so "KYORA" gives
  // 8, and is not compared with the built-in names. The length check keeps compare from throwing
  // on a one-letter name.
  bool byCode = name.size() >= 2 && name[0] == 'K';
  for (const Kind& kind : kKinds) {
    bool match =
        byCode ? name.compare(2, std::string::npos, kind.driverCode) == 0
               : kind.builtInName != nullptr && strcasecmp(name.c_str(), kind.builtInName) == 0;
    if (match) c_->databaseKind = kind.code;
  }
  // 19 stands for no match, and only then may the key choose the kind.
  if (c_->databaseKind == 19) {
    c_->databaseKind = static_cast<uint16_t>(keyNumber("KyDatabaseDriver", 19));
  }
}

// The loader lives for this one call, so what its steps pass on in its own members ends here.
// After a failure the connection keeps the fields that earlier steps have already filled.
int loadDriverProfile(cmg_capabilities* connection, SQLHDBC hdbc, const char* dataSourceName,
                      const char* userId, const char* databaseName) {
  ProfileLoader loader(connection, hdbc);
  if (loader.identify(dataSourceName, userId) != 0 || loader.readKeywordLists() != 0 ||
      loader.readDriverNames() != 0 || loader.readFileUsageAndLocking() != 0 ||
      loader.readSynonyms() != 0 || loader.readCapabilities() != 0 || loader.readTypeTable() != 0 ||
      loader.readLimits() != 0 || loader.readOuterJoinSyntax() != 0 ||
      loader.finish(databaseName) != 0) {
    return 1;
  }
  return 0;
}
