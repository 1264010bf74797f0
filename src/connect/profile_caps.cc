// Profile: file usage, locking keys, synonyms, transactions, clauses,
// cursors, scrolling and the name limits.
#include <strings.h>

#include <algorithm>

#include "connect/profile.h"

// Turns the driver's answers and the profile keys into capability flags, name limits and the name
// comparison function. A required question that fails ends the load, while an optional one falls
// back to a key or to a fixed assumption, which differs from case to case. The flag setters only
// add bits, so a false condition never withdraws what an earlier step has set. File usage comes
// first and relies on the file pattern and ODBC level found by identify; readCapabilities hands
// over to readScrolling as its last act.
int ProfileLoader::readFileUsageAndLocking() {
  uint32_t usage = 0;
  if (infoNumber(SQL_FILE_USAGE, usage)) {
    // This information type is a 16-bit value read into a 32-bit variable, so only the low half is
    // compared.
    usage &= 0xFFFF;
    setFlag(usage == SQL_FILE_NOT_SUPPORTED, CMG_CAP_SERVER_DATABASE);
    setFlag2(usage == SQL_FILE_TABLE || usage == SQL_FILE_QUALIFIER, CMG_CAP2_FILE_BASED);
    setFlag2(usage == SQL_FILE_QUALIFIER, CMG_CAP2_FILE_IS_QUALIFIER);
  } else {
    // Without an answer the file pattern decides: a data source whose description held one is file
    // based, and one without is taken for a server.
    setFlag(c_->filePattern == nullptr, CMG_CAP_SERVER_DATABASE);
    setFlag2(c_->filePattern != nullptr, CMG_CAP2_FILE_BASED);
    setFlag2(keyNumber("KyDatabaseIsA", 0) == 2, CMG_CAP2_FILE_IS_QUALIFIER);
  }
  // Gives a file-based source a pattern in every case, so that flag implies a non-null filePattern
  // from here on.
  if (flag2(CMG_CAP2_FILE_BASED) && c_->filePattern == nullptr &&
      replaceText(c_->filePattern, "*.*") != 0) {
    return 1;
  }
  setFlag2(strcasecmp(driverOrKey(1023, "kyLockingSyntax").c_str(), "HOLDLOCK") == 0,
           CMG_CAP2_HOLD_LOCK_SYNTAX);
  // With neither a driver answer nor a key the duration is 1, so locks count as held until commit.
  // A value other than 1 or 2 sets neither flag.
  uint32_t duration = driverOrKeyNumber(1024, "KyLockingDuration", 1) & 0xFFFF;
  setFlag2(duration == 1, CMG_CAP2_LOCK_UNTIL_COMMIT);
  setFlag2(duration == 2, CMG_CAP2_LOCK_FOR_STATEMENT);
  setFlag2(keyNumber("KyLockByUpdate", 0) == 1, CMG_CAP2_LOCK_BY_UPDATE);
  uint32_t fast = driverOrKeyNumber(1021, "KyFastSpecialColumns", 0) & 0xFFFF;
  // 0xFFFF counts as no, like 0; a key of -1 arrives here as 0xFFFF after the mask.
  setFlag(fast != 0 && fast != 0xFFFF, CMG_CAP_FAST_SPECIAL_COLUMNS);
  setFlag(driverOrKeyNumber(1022, "KyAccessConflicts", 0) != 0, CMG_CAP_ACCESS_CONFLICTS);
  setFlag2(keyNumber("KyRemoveComments", 0) != 0, CMG_CAP2_REMOVE_COMMENTS);

  uint32_t rowSize = 0;
  SQLRETURN rc = SQLGetInfo(hdbc_, SQL_MAX_ROW_SIZE, &rowSize, sizeof rowSize, nullptr);
  int32_t keyRowSize = keyNumber("KyMaxRowSize", 0);
  // The driver's size outranks the key, but only from an ODBC 2 driver. Otherwise a missing or
  // zero key is stored as -1, while a 0 from the driver stays 0.
  if (odbc2_ && SQL_SUCCEEDED(rc)) {
    c_->maxRowSize = static_cast<int32_t>(rowSize);
  } else {
    c_->maxRowSize = keyRowSize != 0 ? keyRowSize : -1;
  }
  setFlag2(keyNumber("KyReadMemoChar", 0) != 0, CMG_CAP2_READ_MEMO_CHAR);
  setFlag2(keyNumber("KyDontUseCOC", 0) != 0, CMG_CAP2_DONT_USE_COC);
  // The data location: the first of these keys that is not empty.
  static constexpr const char* kLocationKeys[] = {"Database", "DataDirectory", "DefaultDir",
                                                  "Catalog"};
  for (const char* key : kLocationKeys) {
    if (keyText(key).empty()) continue;
    // Comparing pointers is enough because `key` is copied from this array. With Database empty
    // and DefaultDir filled, the location flag is set but this member stays false.
    databaseKeyGiven_ = key == kLocationKeys[0];
    setFlag2(true, CMG_CAP2_DATA_LOCATION_GIVEN);
    break;
  }
  std::string functions = keyText("KyExtraFunctions");
  // cmgGetFunctions looks for ") " to reach the next name. "FOO(),BAR()" has none and would yield
  // FOO alone; as "FOO() BAR()" it yields both.
  std::replace(functions.begin(), functions.end(), ',', ' ');
  if (replaceText(c_->extraFunctions, functions) != 0) return 1;
  setFlag2(keyNumber("KyNullAsParameter", 0) != 0, CMG_CAP2_NULL_AS_PARAMETER);
  return 0;
}

// The flag means that synonyms may exist, so it is also set when the question cannot be settled:
// for an ODBC 1 driver, which is not asked, and when the listing call fails. Failures after that
// call end the load instead.
int ProfileLoader::readSynonyms() {
  if (!odbc2_) {
    setFlag(true, CMG_CAP_MAY_HAVE_SYNONYMS);
    return 0;
  }
  ConnectionStatement statement(c_);
  if (statement.open() != 0) return 1;
  SQLCHAR empty[1] = {0};
  SQLCHAR allTypes[2] = {'%', 0};
  // Empty names with the type "%" are the ODBC request for the list of table types, not for the
  // tables themselves.
  SQLRETURN rc = SQLTables(statement.handle(), empty, 0, empty, 0, empty, 0, allTypes, SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    setFlag(true, CMG_CAP_MAY_HAVE_SYNONYMS);
    return 0;
  }
  SQLCHAR type[64] = {};
  SQLLEN typeLength = 0;
  // Column 4 of the result is the table type.
  rc = SQLBindCol(statement.handle(), 4, SQL_C_CHAR, type, sizeof type, &typeLength);
  if (statement.check(rc) != 0) return 1;
  for (;;) {
    rc = SQLFetch(statement.handle());
    if (rc == SQL_NO_DATA_FOUND) break;
    if (statement.check(rc) != 0) return 1;
    if (typeLength != SQL_NULL_DATA && strcasecmp(reinterpret_cast<char*>(type), "SYNONYM") == 0) {
      setFlag(true, CMG_CAP_MAY_HAVE_SYNONYMS);
      break;
    }
  }
  return 0;
}

int ProfileLoader::readCapabilities() {
  uint32_t value = 0;
  bool supported = false;
  if (requiredNumber(SQL_TXN_CAPABLE, value) != 0) return 1;
  uint32_t txnCapable = value & 0xFFFF;
  if (requiredFunction(SQL_API_SQLTRANSACT, supported) != 0) return 1;
  // Both are needed: a driver may export the function and still report 0, no transaction support.
  setFlag2(supported && txnCapable != 0, CMG_CAP2_TRANSACTIONS);

  // A "Y" answer; a call that fails counts as "N".
  auto answersYes = [this](SQLUSMALLINT type) {
    std::string answer;
    return infoText(type, 8, answer) && answer == "Y";
  };
  c_->outerJoins = answersYes(SQL_OUTER_JOINS) ? 1 : 0;
  setFlag2(answersYes(SQL_COLUMN_ALIAS), CMG_CAP2_COLUMN_ALIAS);
  // Unlike the "Y" questions, silence counts as support here; only an explicit "not supported"
  // withholds the flag.
  setFlag2(!infoNumber(SQL_GROUP_BY, value) || (value & 0xFFFF) != SQL_GB_NOT_SUPPORTED,
           CMG_CAP2_GROUP_BY);
  setFlag(answersYes(SQL_ORDER_BY_COLUMNS_IN_SELECT), CMG_CAP_ACCESS_CONFLICTS);
  if (infoNumber(SQL_MAX_TABLES_IN_SELECT, value)) {
    c_->maxTablesInSelect = static_cast<uint16_t>(value);
  }

  if (requiredFunction(SQL_API_SQLPRIMARYKEYS, supported) != 0) return 1;
  setFlag(supported, CMG_CAP_HAS_PRIMARY_KEYS);
  if (requiredNumber(SQL_STRING_FUNCTIONS, value) != 0) return 1;
  setFlag((value & SQL_FN_STR_UCASE) != 0, CMG_CAP_HAS_UPPER_FUNCTION);
  c_->capabilityFlags |= CMG_CAP_ALWAYS_SET;
  // Clears the bit directly, since setFlag cannot.
  c_->capabilityFlags &= ~static_cast<uint32_t>(CMG_CAP_SKIPPED_BY_ENUMERATION);

  if (requiredNumber(SQL_ACTIVE_STATEMENTS, value) != 0) return 1;
  // Only a limit of exactly 1 matters; 0 means that the driver states no limit.
  setFlag((value & 0xFFFF) == 1, CMG_CAP_ONE_ACTIVE_STATEMENT);
  if (requiredNumber(SQL_CURSOR_COMMIT_BEHAVIOR, value) != 0) return 1;
  // Deleting and closing cursors count alike: whatever is not "preserve" sets the flag.
  setFlag((value & 0xFFFF) != SQL_CB_PRESERVE, CMG_CAP_COMMIT_CLOSES_CURSORS);
  if (requiredNumber(SQL_CURSOR_ROLLBACK_BEHAVIOR, value) != 0) return 1;
  setFlag((value & 0xFFFF) != SQL_CB_PRESERVE, CMG_CAP_ROLLBACK_CLOSES_CURSORS);

  // A nonzero key replaces the driver's answer, and the driver is then not asked, so it cannot
  // fail the load here. A key of 3, SQL_IC_SENSITIVE, selects cmgCompare below; other values
  // select cmgCompareCi.
  int32_t keyCase = keyNumber("KyIdentifierCase", 0);
  if (keyCase != 0) {
    c_->identifierCase = static_cast<uint16_t>(keyCase);
  } else {
    if (requiredNumber(SQL_IDENTIFIER_CASE, value) != 0) return 1;
    c_->identifierCase = static_cast<uint16_t>(value);
  }
  c_->compareNames = c_->identifierCase == SQL_IC_SENSITIVE ? cmgCompare : cmgCompareCi;
  return readScrolling();
}

int ProfileLoader::readScrolling() {
  bool setParam = false, procedures = false, extendedFetch = false, scrollOptions = false;
  bool setPos = false;
  uint32_t directions = 0;
  if (requiredFunction(SQL_API_SQLSETPARAM, setParam) != 0 ||
      requiredFunction(SQL_API_SQLPROCEDURES, procedures) != 0 ||
      answeredOrUnknown(SQL_FETCH_DIRECTION, directions) != 0) {
    return 1;
  }
  setFlag(setParam, CMG_CAP_HAS_SET_PARAM);
  setFlag(procedures, CMG_CAP_HAS_PROCEDURES);
  SQLUSMALLINT exists = 0;
  // These two are asked without requiredFunction, so a failed call means "not supported" and
  // reports nothing. `exists` is shared between the calls and is read only after a success, so an
  // earlier answer cannot leak through.
  extendedFetch =
      SQL_SUCCEEDED(SQLGetFunctions(hdbc_, SQL_API_SQLEXTENDEDFETCH, &exists)) && exists != 0;
  scrollOptions =
      SQL_SUCCEEDED(SQLGetFunctions(hdbc_, SQL_API_SQLSETSCROLLOPTIONS, &exists)) && exists != 0;
  // Absolute fetching is useless without both functions, so all three conditions must hold before
  // the scroll options are even asked for.
  bool scrollable = extendedFetch && scrollOptions && (directions & SQL_FD_FETCH_ABSOLUTE) != 0;
  setFlag(scrollable, CMG_CAP_SCROLLABLE);
  uint32_t options = 0;
  if (scrollable && infoNumber(SQL_SCROLL_OPTIONS, options)) {
    setFlag2((options & (SQL_SO_KEYSET_DRIVEN | SQL_SO_STATIC)) != 0, CMG_CAP2_SCROLL_STATIC);
    setFlag2((options & SQL_SO_DYNAMIC) != 0, CMG_CAP2_SCROLL_DYNAMIC);
    setFlag2((options & SQL_SO_MIXED) != 0, CMG_CAP2_SCROLL_MIXED);
  }
  setPos = SQL_SUCCEEDED(SQLGetFunctions(hdbc_, SQL_API_SQLSETPOS, &exists)) && exists != 0;
  uint32_t lockTypes = 0;
  if (setPos) {
    bool answered = infoNumber(SQL_LOCK_TYPES, lockTypes);
    // When the driver has SQLSetPos but does not answer, exclusive locks are assumed; without
    // SQLSetPos the flag is left alone.
    setFlag2(!answered || (lockTypes & SQL_LCK_EXCLUSIVE) != 0, CMG_CAP2_EXCLUSIVE_LOCKS);
  }
  uint32_t nonNullable = 0;
  if (infoNumber(SQL_NON_NULLABLE_COLUMNS, nonNullable) &&
      (nonNullable & 0xFFFF) == SQL_NNC_NON_NULL) {
    setFlag(true, CMG_CAP_NOT_NULL_COLUMNS);
    nonNullFromDriver_ = true;
  }
  return 0;
}

int ProfileLoader::readLimits() {
  uint32_t value = 0;
  if (requiredNumber(SQL_ACTIVE_CONNECTIONS, value) != 0) return 1;
  setFlag((value & 0xFFFF) == 1, CMG_CAP_ONE_CONNECTION_ONLY);
  std::string quote;
  if (requiredText(SQL_IDENTIFIER_QUOTE_CHAR, 8, quote) != 0) return 1;
  // ODBC drivers return a blank when they do not support quoted identifiers; it is stored as 0,
  // like an empty answer.
  c_->quoteChar = quote.empty() || quote[0] == ' ' ? 0 : quote[0];
  struct Limit {
    SQLUSMALLINT type;
    uint16_t cmg_capabilities::*field;
  };
  // Each entry pairs a question with the member that receives its answer, so a new 16-bit limit
  // needs only a new row.
  static constexpr Limit kLimits[] = {
      {SQL_MAX_COLUMN_NAME_LEN, &cmg_capabilities::maxColumnNameLen},
      {SQL_MAX_CURSOR_NAME_LEN, &cmg_capabilities::maxCursorNameLen},
      {SQL_MAX_OWNER_NAME_LEN, &cmg_capabilities::maxOwnerNameLen},
      {SQL_MAX_PROCEDURE_NAME_LEN, &cmg_capabilities::maxProcedureNameLen},
      {SQL_MAX_QUALIFIER_NAME_LEN, &cmg_capabilities::maxQualifierNameLen},
  };
  for (const Limit& limit : kLimits) {
    if (requiredNumber(limit.type, value) != 0) return 1;
    c_->*limit.field = static_cast<uint16_t>(value);
  }
  setFlag(c_->maxOwnerNameLen == 0, CMG_CAP_NO_OWNERS);
  // A qualifier length of 0 means there are no qualifiers, so the separator is neither asked for
  // nor able to fail the load.
  if (c_->maxQualifierNameLen != 0) {
    std::string separator;
    if (requiredText(SQL_QUALIFIER_NAME_SEPARATOR, 80, separator) != 0 ||
        replaceText(c_->qualifierSeparator, separator) != 0) {
      return 1;
    }
    setFlag2(true, CMG_CAP2_HAS_QUALIFIERS);
  }
  if (requiredNumber(SQL_MAX_TABLE_NAME_LEN, value) != 0) return 1;
  c_->maxTableNameLen = static_cast<uint16_t>(value);
  std::string escape;
  if (requiredText(SQL_SEARCH_PATTERN_ESCAPE, 8, escape) != 0) return 1;
  // An empty answer leaves escapeChar at its previous value.
  if (!escape.empty()) c_->escapeChar = escape[0];
  return 0;
}
