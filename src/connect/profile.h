// Internal to the connection manager: the state of one run of the profile loader and the
// steps it is made of, in the files profile*.cc.
#ifndef ZTSQL_CONNECT_PROFILE_H
#define ZTSQL_CONNECT_PROFILE_H

#include <string>
#include <vector>

#include "connect/connect.h"

// The 223 built-in reserved words, sorted by byte value.
extern const char* const kBuiltInReservedWords[];
extern const size_t kBuiltInReservedWordCount;

class ProfileLoader {
 public:
  ProfileLoader(cmg_capabilities* connection, SQLHDBC hdbc)
      : c_(connection), hdbc_(hdbc), env_(connection->environment) {}

  // The steps in their order; each returns 1 when a required call or an allocation failed.
  [[nodiscard]] int identify(const char* dataSourceName, const char* userId);
  [[nodiscard]] int readKeywordLists();
  [[nodiscard]] int readDriverNames();
  [[nodiscard]] int readFileUsageAndLocking();
  [[nodiscard]] int readSynonyms();
  [[nodiscard]] int readCapabilities();
  [[nodiscard]] int readTypeTable();
  [[nodiscard]] int readLimits();
  [[nodiscard]] int readOuterJoinSyntax();
  [[nodiscard]] int finish(const char* databaseName);

  // Driver answers. The plain forms give false when the call does not succeed; the driver
  // types 1011 to 1026 count as answered only on SQL_SUCCESS. The required forms report a
  // failure through cmgSetDriverError and give 1.
  bool infoText(SQLUSMALLINT type, size_t size, std::string& out);
  bool infoNumber(SQLUSMALLINT type, uint32_t& out);
  bool driverText(SQLUSMALLINT type, std::string& out);
  bool driverNumber(SQLUSMALLINT type, uint32_t& out);
  [[nodiscard]] int requiredText(SQLUSMALLINT type, size_t size, std::string& out);
  [[nodiscard]] int requiredNumber(SQLUSMALLINT type, uint32_t& out);
  // A required number that a driver may not know: "invalid information type" (S1096, HY096)
  // gives 0 with nothing reported; any other failure is reported and gives 1.
  [[nodiscard]] int answeredOrUnknown(SQLUSMALLINT type, uint32_t& out);
  [[nodiscard]] int requiredFunction(SQLUSMALLINT function, bool& supported);

  // Profile keys of the data source's section.
  int32_t keyNumber(const char* key, int32_t fallback);
  std::string keyText(const char* key, size_t size = 1024);
  // The driver's answer to `type`, else the key's text.
  std::string driverOrKey(SQLUSMALLINT type, const char* key);
  uint32_t driverOrKeyNumber(SQLUSMALLINT type, const char* key, int32_t fallback);

 private:
  [[nodiscard]] int mergeReservedWords(std::string driverWords, std::string nonReserved);
  void findFilePattern();
  void workOutKind();
  [[nodiscard]] int readScrolling();
  [[nodiscard]] int workOutDatabasePath(const char* databaseName);
  void setFlag(bool on, uint32_t bit) { c_->capabilityFlags |= on ? bit : 0; }
  void setFlag2(bool on, uint32_t bit) { c_->capabilityFlags2 |= on ? bit : 0; }
  bool flag(uint32_t bit) const { return (c_->capabilityFlags & bit) != 0; }
  bool flag2(uint32_t bit) const { return (c_->capabilityFlags2 & bit) != 0; }

  cmg_capabilities* c_;
  SQLHDBC hdbc_;
  cmgInfo* env_;
  bool odbc2_ = false;
  bool databaseKeyGiven_ = false;
  bool nonNullFromDriver_ = false;
};

// A NUL-separated word list (ended by an empty word) made from a comma-separated text.
char* makeWordList(std::string_view commaText, bool upperCase);

#endif
