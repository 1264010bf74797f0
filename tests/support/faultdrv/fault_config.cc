/*
 * Turns the Fault keys of one data source in odbc.ini into a FaultConfig and answers lookups on
 * the result. loadFaultConfig lists the section's keys and passes those that start with Fault to
 * applyFaultKey, which picks a parser by the key's prefix; the parser checks the value and stores
 * it in the config it was given. Problems travel back as strings, where an empty string means
 * success, and the first problem ends the load. Function names are reduced to one family name by
 * functionFamily before they are stored, so faultFor must be asked with that same spelling.
 */
#include "fault_config.h"

#include <odbcinst.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ztfault {
namespace {

// One row that ties a constant's spelling to its number and to the form of its answer. The same
// shape serves the information types and the connection options, so number is read in the number
// space of the table it sits in.
struct InfoType {
  const char* name;
  SQLUSMALLINT number;
  InfoKind kind;
};

// #name takes the argument as spelled while the second use expands to the header's value, so one
// row gives both the text a key may use and the number. Calling this through another macro would
// expand the argument first, and the text would become the number.
#define ZT_INFO(name, kind) \
  { #name, name, InfoKind::kind }
// The information types an answer can be fixed for, with the width the driver writes.
// Add a row to make another type fixable.
constexpr InfoType kInfoTypes[] = {
    ZT_INFO(SQL_ACTIVE_CONNECTIONS, kU16),
    ZT_INFO(SQL_ACTIVE_STATEMENTS, kU16),
    ZT_INFO(SQL_DATA_SOURCE_NAME, kText),
    ZT_INFO(SQL_DRIVER_NAME, kText),
    ZT_INFO(SQL_DRIVER_VER, kText),
    ZT_INFO(SQL_FETCH_DIRECTION, kU32),
    ZT_INFO(SQL_ODBC_API_CONFORMANCE, kU16),
    ZT_INFO(SQL_ROW_UPDATES, kText),
    ZT_INFO(SQL_ODBC_SAG_CLI_CONFORMANCE, kU16),
    ZT_INFO(SQL_SERVER_NAME, kText),
    ZT_INFO(SQL_SEARCH_PATTERN_ESCAPE, kText),
    ZT_INFO(SQL_ODBC_SQL_CONFORMANCE, kU16),
    ZT_INFO(SQL_DATABASE_NAME, kText),
    ZT_INFO(SQL_DBMS_NAME, kText),
    ZT_INFO(SQL_DBMS_VER, kText),
    ZT_INFO(SQL_ACCESSIBLE_TABLES, kText),
    ZT_INFO(SQL_ACCESSIBLE_PROCEDURES, kText),
    ZT_INFO(SQL_PROCEDURES, kText),
    ZT_INFO(SQL_CONCAT_NULL_BEHAVIOR, kU16),
    ZT_INFO(SQL_CURSOR_COMMIT_BEHAVIOR, kU16),
    ZT_INFO(SQL_CURSOR_ROLLBACK_BEHAVIOR, kU16),
    ZT_INFO(SQL_DATA_SOURCE_READ_ONLY, kText),
    ZT_INFO(SQL_DEFAULT_TXN_ISOLATION, kU32),
    ZT_INFO(SQL_EXPRESSIONS_IN_ORDERBY, kText),
    ZT_INFO(SQL_IDENTIFIER_CASE, kU16),
    ZT_INFO(SQL_IDENTIFIER_QUOTE_CHAR, kText),
    ZT_INFO(SQL_MAX_COLUMN_NAME_LEN, kU16),
    ZT_INFO(SQL_MAX_CURSOR_NAME_LEN, kU16),
    ZT_INFO(SQL_MAX_OWNER_NAME_LEN, kU16),
    ZT_INFO(SQL_MAX_PROCEDURE_NAME_LEN, kU16),
    ZT_INFO(SQL_MAX_QUALIFIER_NAME_LEN, kU16),
    ZT_INFO(SQL_MAX_TABLE_NAME_LEN, kU16),
    ZT_INFO(SQL_MULT_RESULT_SETS, kText),
    ZT_INFO(SQL_MULTIPLE_ACTIVE_TXN, kText),
    ZT_INFO(SQL_OUTER_JOINS, kText),
    ZT_INFO(SQL_OWNER_TERM, kText),
    ZT_INFO(SQL_PROCEDURE_TERM, kText),
    ZT_INFO(SQL_QUALIFIER_NAME_SEPARATOR, kText),
    ZT_INFO(SQL_QUALIFIER_TERM, kText),
    ZT_INFO(SQL_SCROLL_CONCURRENCY, kU32),
    ZT_INFO(SQL_SCROLL_OPTIONS, kU32),
    ZT_INFO(SQL_TABLE_TERM, kText),
    ZT_INFO(SQL_TXN_CAPABLE, kU16),
    ZT_INFO(SQL_USER_NAME, kText),
    ZT_INFO(SQL_CONVERT_FUNCTIONS, kU32),
    ZT_INFO(SQL_NUMERIC_FUNCTIONS, kU32),
    ZT_INFO(SQL_STRING_FUNCTIONS, kU32),
    ZT_INFO(SQL_SYSTEM_FUNCTIONS, kU32),
    ZT_INFO(SQL_TIMEDATE_FUNCTIONS, kU32),
    ZT_INFO(SQL_TXN_ISOLATION_OPTION, kU32),
    ZT_INFO(SQL_ODBC_SQL_OPT_IEF, kText),
    ZT_INFO(SQL_CORRELATION_NAME, kU16),
    ZT_INFO(SQL_NON_NULLABLE_COLUMNS, kU16),
    ZT_INFO(SQL_DRIVER_ODBC_VER, kText),
    ZT_INFO(SQL_LOCK_TYPES, kU32),
    ZT_INFO(SQL_POS_OPERATIONS, kU32),
    ZT_INFO(SQL_POSITIONED_STATEMENTS, kU32),
    ZT_INFO(SQL_GETDATA_EXTENSIONS, kU32),
    ZT_INFO(SQL_BOOKMARK_PERSISTENCE, kU32),
    ZT_INFO(SQL_STATIC_SENSITIVITY, kU32),
    ZT_INFO(SQL_FILE_USAGE, kU16),
    ZT_INFO(SQL_NULL_COLLATION, kU16),
    ZT_INFO(SQL_ALTER_TABLE, kU32),
    ZT_INFO(SQL_COLUMN_ALIAS, kText),
    ZT_INFO(SQL_GROUP_BY, kU16),
    ZT_INFO(SQL_KEYWORDS, kText),
    ZT_INFO(SQL_ORDER_BY_COLUMNS_IN_SELECT, kText),
    ZT_INFO(SQL_OWNER_USAGE, kU32),
    ZT_INFO(SQL_QUALIFIER_USAGE, kU32),
    ZT_INFO(SQL_QUOTED_IDENTIFIER_CASE, kU16),
    ZT_INFO(SQL_SPECIAL_CHARACTERS, kText),
    ZT_INFO(SQL_SUBQUERIES, kU32),
    ZT_INFO(SQL_UNION, kU32),
    ZT_INFO(SQL_MAX_COLUMNS_IN_GROUP_BY, kU16),
    ZT_INFO(SQL_MAX_COLUMNS_IN_INDEX, kU16),
    ZT_INFO(SQL_MAX_COLUMNS_IN_ORDER_BY, kU16),
    ZT_INFO(SQL_MAX_COLUMNS_IN_SELECT, kU16),
    ZT_INFO(SQL_MAX_COLUMNS_IN_TABLE, kU16),
    ZT_INFO(SQL_MAX_INDEX_SIZE, kU32),
    ZT_INFO(SQL_MAX_ROW_SIZE_INCLUDES_LONG, kText),
    ZT_INFO(SQL_MAX_ROW_SIZE, kU32),
    ZT_INFO(SQL_MAX_STATEMENT_LEN, kU32),
    ZT_INFO(SQL_MAX_TABLES_IN_SELECT, kU16),
    ZT_INFO(SQL_MAX_USER_NAME_LEN, kU16),
    ZT_INFO(SQL_MAX_CHAR_LITERAL_LEN, kU32),
    ZT_INFO(SQL_MAX_BINARY_LITERAL_LEN, kU32),
    ZT_INFO(SQL_NEED_LONG_DATA_LEN, kText),
    ZT_INFO(SQL_LIKE_ESCAPE_CLAUSE, kText),
    ZT_INFO(SQL_QUALIFIER_LOCATION, kU16),
    ZT_INFO(SQL_TIMEDATE_ADD_INTERVALS, kU32),
    ZT_INFO(SQL_TIMEDATE_DIFF_INTERVALS, kU32),
};
#undef ZT_INFO

// The driver-specific types: texts, except the 16-bit numbers 1020-1022, 1024, 1026 and the
// 32-bit mask 1025.
InfoKind driverSpecificKind(SQLUSMALLINT type) {
  // applyInfo calls this only for 1011 to 1026, so the default covers just the remaining numbers
  // of that range, such as 1011 or 1023.
  switch (type) {
    case 1020:
    case 1021:
    case 1022:
    case 1024:
    case 1026:
      return InfoKind::kU16;
    case 1025:
      return InfoKind::kU32;
    default:
      return InfoKind::kText;
  }
}

// Builds rows just as the information type macro does, but the numbers are connection options.
// They need a table of their own because the two number spaces overlap.
#define ZT_OPTION(name, kind) \
  { #name, name, InfoKind::kind }
// The standard connection options whose answer a key can fix (numbers are 32-bit).
constexpr InfoType kConnectOptions[] = {
    ZT_OPTION(SQL_ACCESS_MODE, kU32),        ZT_OPTION(SQL_AUTOCOMMIT, kU32),
    ZT_OPTION(SQL_LOGIN_TIMEOUT, kU32),      ZT_OPTION(SQL_OPT_TRACE, kU32),
    ZT_OPTION(SQL_OPT_TRACEFILE, kText),     ZT_OPTION(SQL_TRANSLATE_DLL, kText),
    ZT_OPTION(SQL_TRANSLATE_OPTION, kU32),   ZT_OPTION(SQL_TXN_ISOLATION, kU32),
    ZT_OPTION(SQL_CURRENT_QUALIFIER, kText), ZT_OPTION(SQL_ODBC_CURSORS, kU32),
    ZT_OPTION(SQL_QUIET_MODE, kU32),         ZT_OPTION(SQL_PACKET_SIZE, kU32),
};
#undef ZT_OPTION

// Links a function's name, as a key may spell it, to its SQLGetFunctions number. functionFamily
// also returns the name from here, so its exact letter case becomes the key under which faults are
// stored.
struct FunctionId {
  const char* name;
  SQLUSMALLINT id;
};

// The # operator keeps the plain function name even where an ODBC header defines that name as a
// macro for its wide character variant.
#define ZT_FN(name, id) \
  { #name, id }
constexpr FunctionId kFunctionIds[] = {
    ZT_FN(SQLAllocConnect, SQL_API_SQLALLOCCONNECT),
    ZT_FN(SQLAllocEnv, SQL_API_SQLALLOCENV),
    ZT_FN(SQLAllocStmt, SQL_API_SQLALLOCSTMT),
    ZT_FN(SQLBindCol, SQL_API_SQLBINDCOL),
    ZT_FN(SQLCancel, SQL_API_SQLCANCEL),
    ZT_FN(SQLColAttributes, SQL_API_SQLCOLATTRIBUTES),
    ZT_FN(SQLConnect, SQL_API_SQLCONNECT),
    ZT_FN(SQLDescribeCol, SQL_API_SQLDESCRIBECOL),
    ZT_FN(SQLDisconnect, SQL_API_SQLDISCONNECT),
    ZT_FN(SQLError, SQL_API_SQLERROR),
    ZT_FN(SQLExecDirect, SQL_API_SQLEXECDIRECT),
    ZT_FN(SQLExecute, SQL_API_SQLEXECUTE),
    ZT_FN(SQLFetch, SQL_API_SQLFETCH),
    ZT_FN(SQLFreeConnect, SQL_API_SQLFREECONNECT),
    ZT_FN(SQLFreeEnv, SQL_API_SQLFREEENV),
    ZT_FN(SQLFreeStmt, SQL_API_SQLFREESTMT),
    ZT_FN(SQLGetCursorName, SQL_API_SQLGETCURSORNAME),
    ZT_FN(SQLNumResultCols, SQL_API_SQLNUMRESULTCOLS),
    ZT_FN(SQLPrepare, SQL_API_SQLPREPARE),
    ZT_FN(SQLRowCount, SQL_API_SQLROWCOUNT),
    ZT_FN(SQLSetCursorName, SQL_API_SQLSETCURSORNAME),
    ZT_FN(SQLSetParam, SQL_API_SQLSETPARAM),
    ZT_FN(SQLTransact, SQL_API_SQLTRANSACT),
    ZT_FN(SQLColumns, SQL_API_SQLCOLUMNS),
    ZT_FN(SQLDriverConnect, SQL_API_SQLDRIVERCONNECT),
    ZT_FN(SQLGetConnectOption, SQL_API_SQLGETCONNECTOPTION),
    ZT_FN(SQLGetData, SQL_API_SQLGETDATA),
    ZT_FN(SQLGetFunctions, SQL_API_SQLGETFUNCTIONS),
    ZT_FN(SQLGetInfo, SQL_API_SQLGETINFO),
    ZT_FN(SQLGetStmtOption, SQL_API_SQLGETSTMTOPTION),
    ZT_FN(SQLGetTypeInfo, SQL_API_SQLGETTYPEINFO),
    ZT_FN(SQLParamData, SQL_API_SQLPARAMDATA),
    ZT_FN(SQLPutData, SQL_API_SQLPUTDATA),
    ZT_FN(SQLSetConnectOption, SQL_API_SQLSETCONNECTOPTION),
    ZT_FN(SQLSetStmtOption, SQL_API_SQLSETSTMTOPTION),
    ZT_FN(SQLSpecialColumns, SQL_API_SQLSPECIALCOLUMNS),
    ZT_FN(SQLStatistics, SQL_API_SQLSTATISTICS),
    ZT_FN(SQLTables, SQL_API_SQLTABLES),
    ZT_FN(SQLBrowseConnect, SQL_API_SQLBROWSECONNECT),
    ZT_FN(SQLColumnPrivileges, SQL_API_SQLCOLUMNPRIVILEGES),
    ZT_FN(SQLDescribeParam, SQL_API_SQLDESCRIBEPARAM),
    ZT_FN(SQLExtendedFetch, SQL_API_SQLEXTENDEDFETCH),
    ZT_FN(SQLForeignKeys, SQL_API_SQLFOREIGNKEYS),
    ZT_FN(SQLMoreResults, SQL_API_SQLMORERESULTS),
    ZT_FN(SQLNativeSql, SQL_API_SQLNATIVESQL),
    ZT_FN(SQLNumParams, SQL_API_SQLNUMPARAMS),
    ZT_FN(SQLParamOptions, SQL_API_SQLPARAMOPTIONS),
    ZT_FN(SQLPrimaryKeys, SQL_API_SQLPRIMARYKEYS),
    ZT_FN(SQLProcedureColumns, SQL_API_SQLPROCEDURECOLUMNS),
    ZT_FN(SQLProcedures, SQL_API_SQLPROCEDURES),
    ZT_FN(SQLSetPos, SQL_API_SQLSETPOS),
    ZT_FN(SQLSetScrollOptions, SQL_API_SQLSETSCROLLOPTIONS),
    ZT_FN(SQLTablePrivileges, SQL_API_SQLTABLEPRIVILEGES),
    ZT_FN(SQLBindParameter, SQL_API_SQLBINDPARAMETER),
};
#undef ZT_FN

// ODBC 3 entry points and the ODBC 2 family the driver counts and faults them under.
constexpr std::pair<const char*, const char*> kAliases[] = {
    {"SQLSetConnectAttr", "SQLSetConnectOption"},
    {"SQLGetConnectAttr", "SQLGetConnectOption"},
    {"SQLSetStmtAttr", "SQLSetStmtOption"},
    {"SQLGetStmtAttr", "SQLGetStmtOption"},
    {"SQLEndTran", "SQLTransact"},
    {"SQLColAttribute", "SQLColAttributes"},
    {"SQLBindParam", "SQLBindParameter"},
    {"SQLSetParam", "SQLBindParameter"},
    {"SQLFetchScroll", "SQLExtendedFetch"},
};

// Entry points that have a family of their own but no SQLGetFunctions number above.
constexpr const char* kOtherEntryPoints[] = {"SQLCloseCursor", "SQLBulkOperations"};

// The sizes are compared first because std::equal with three iterators reads as many characters
// from b as a has. The casts are needed because std::tolower is undefined for negative char
// values, which bytes above 127 can be.
bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// An empty prefix matches any text, which is why applyNativeSql refuses one.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalNoCase(text.substr(0, prefix.size()), prefix);
}

// Returns a view into the caller's characters, so the result must not outlive the text passed in.
// A text of blanks alone comes back empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// A value in double quotes keeps its blanks and loses the quotes.
std::string unquote(std::string_view text) {
  text = trim(text);
  // The size check keeps a lone quote from counting as both the opening and the closing one. Only
  // the outer pair goes; quotes further inside stay in the text.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

// The quotes are deliberately left on for this comparison: error matches the word, while "error"
// in quotes does not and can therefore be given as an ordinary text.
bool isBareWord(std::string_view value, std::string_view word) {
  return equalNoCase(trim(value), word);
}

// Decimal or 0x hexadecimal, optionally negative, the whole text.
std::optional<int64_t> parseNumber(std::string_view text) {
  // strtoll needs a terminated string, which a string_view does not promise, hence the copy.
  std::string s(trim(text));
  // Without this check an empty text would pass as 0, since strtoll would stop at the terminator
  // straight away.
  if (s.empty()) return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like a failure here.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base, so 0x10 gives 16. Text with no digits leaves end at
  // its first character, and trailing characters as in 12ab leave it at the a; both are then
  // refused.
  long long value = std::strtoll(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return value;
}

// The range is checked on the signed 64-bit value before narrowing, so -1 is refused instead of
// turning into 4294967295. The limit max itself is allowed.
std::optional<uint32_t> parseUnsigned(std::string_view text, uint32_t max) {
  auto value = parseNumber(text);
  if (!value || *value < 0 || *value > static_cast<int64_t>(max)) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// A text "repeat:N:piece" becomes the piece repeated to exactly N bytes (at most 1 MiB), for
// texts longer than an odbc.ini line can hold. Returns "" or what is wrong.
std::string expandRepeat(std::string& text) {
  // Text without the prefix is left unchanged and counts as success, so callers can pass in every
  // text they have.
  if (!startsWithNoCase(text, "repeat:")) return "";
  // The search starts at 7, the length of "repeat:", and takes the first colon after the count, so
  // the piece may contain colons itself.
  size_t colon = text.find(':', 7);
  auto size =
      colon == std::string::npos ? std::nullopt : parseUnsigned(text.substr(7, colon - 7), 1 << 20);
  std::string piece = colon == std::string::npos ? "" : text.substr(colon + 1);
  // The empty piece has to be refused here, because the loop below would add nothing and never
  // reach the wanted size.
  if (!size || piece.empty()) return "expected 'repeat:N:piece'";
  text.clear();
  while (text.size() < *size) text += piece;
  // Whole pieces can overshoot, so the end is cut. For repeat:7:abc the loop grows the text to 3,
  // 6 and 9 bytes, and this leaves abcabca.
  text.resize(*size);
  return "";
}

// Takes the type by name or by number and stores one fixed answer for it. The kind found with the
// type decides how the value is read, so the type must be settled first.
std::string applyInfo(std::string_view name, std::string_view value, FaultConfig& config) {
  InfoAnswer answer;
  std::optional<SQLUSMALLINT> type;
  for (const InfoType& known : kInfoTypes) {
    if (equalNoCase(name, known.name)) {
      type = known.number;
      answer.kind = known.kind;
    }
  }
  // No name matched, so the name is tried as a number. 1011 to 1026 are taken without a table row,
  // with the kind from driverSpecificKind; another number counts only if kInfoTypes lists it,
  // because its kind would be unknown otherwise.
  if (!type) {
    auto number = parseUnsigned(name, 65535);
    if (number && *number >= 1011 && *number <= 1026) {
      type = static_cast<SQLUSMALLINT>(*number);
      answer.kind = driverSpecificKind(*type);
    } else if (number) {
      for (const InfoType& known : kInfoTypes) {
        if (known.number == *number) type = known.number, answer.kind = known.kind;
      }
    }
  }
  if (!type) return "unknown information type '" + std::string(name) + "'";
  if (isBareWord(value, "error")) {
    answer.fail = true;
  } else if (answer.kind == InfoKind::kText) {
    answer.text = unquote(value);
  } else {
    // The limit follows the width of the answer: 65536 is refused for a 16-bit type but accepted
    // for a 32-bit one.
    auto number = parseUnsigned(value, answer.kind == InfoKind::kU16 ? 0xFFFF : 0xFFFFFFFF);
    if (!number) return "expected a number, or error, not '" + std::string(trim(value)) + "'";
    answer.number = *number;
  }
  // Stored by number, so a later key for the same type replaces the earlier answer even if one
  // used the name and the other the number.
  config.info[*type] = answer;
  return "";
}

// Fixes whether a function is reported as present. A function absent from kFunctionIds can still
// be given by number, up to 999.
std::string applyFunction(std::string_view name, std::string_view value, FaultConfig& config) {
  std::optional<SQLUSMALLINT> id;
  for (const FunctionId& known : kFunctionIds) {
    if (equalNoCase(name, known.name)) id = known.id;
  }
  if (!id) {
    auto number = parseUnsigned(name, 999);
    if (number) id = static_cast<SQLUSMALLINT>(*number);
  }
  if (!id) return "unknown function '" + std::string(name) + "'";
  auto flag = parseUnsigned(value, 1);
  if (!flag) return "expected 0 or 1, not '" + std::string(trim(value)) + "'";
  config.functions[*id] = *flag == 1;
  return "";
}

std::string applyNativeSql(std::string_view value, FaultConfig& config) {
  // The first arrow splits the value before quotes are looked at, so the prefix cannot contain
  // "=>" even when quoted, while the translation can.
  size_t arrow = value.find("=>");
  if (arrow == std::string_view::npos) return "expected 'input prefix => translation'";
  NativeSqlRule rule;
  // Quotes let a prefix end in a blank: "SELECT " in quotes matches SELECT 1 but not SELECTED,
  // whereas the unquoted word matches both.
  rule.prefix = unquote(value.substr(0, arrow));
  if (rule.prefix.empty()) return "the input prefix is empty";
  std::string_view output = value.substr(arrow + 2);
  rule.fail = isBareWord(output, "error");
  if (!rule.fail) rule.output = unquote(output);
  // For a failing rule the output is still empty, so this changes nothing and reports no problem.
  std::string problem = expandRepeat(rule.output);
  if (!problem.empty()) return problem;
  config.nativeSql.push_back(std::move(rule));
  return "";
}

// "STATE,native,text"; the text may be a "repeat:N:piece".
std::string parseRecord(std::string_view text, DiagRecord& record) {
  // Only the first two commas separate fields, so the message text may hold further commas. In
  // 01000,5,one, two the text is "one, two".
  size_t first = text.find(',');
  size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
  if (second == std::string_view::npos) return "a record needs 'STATE,native,text'";
  record.state = std::string(trim(text.substr(0, first)));
  if (record.state.size() != 5) return "SQLSTATE '" + record.state + "' is not 5 characters";
  auto native = parseNumber(text.substr(first + 1, second - first - 1));
  // The number was parsed as 64 bits, and codes outside the signed 32-bit range are refused here
  // so the cast below cannot change them. Negative codes are allowed.
  if (!native || *native < INT32_MIN || *native > INT32_MAX) return "bad native code";
  record.native = static_cast<int32_t>(*native);
  record.text = unquote(text.substr(second + 1));
  return expandRepeat(record.text);
}

// Expects a name already reduced by functionFamily. That is how SQLSetConnectAttr passes too: it
// arrives as SQLSetConnectOption.
bool takesOption(const std::string& family) {
  return family == "SQLSetConnectOption" || family == "SQLGetConnectOption" ||
         family == "SQLSetStmtOption" || family == "SQLGetStmtOption";
}

std::string applyDiag(std::string_view name, std::string_view value, FaultConfig& config) {
  // 0 stands for every call, which is why a written call number of 0 is refused below.
  int call = 0;
  // The call number has to come off first; otherwise the text after '@' would be 5.3 in the
  // example above and fail to parse as an option.
  size_t dot = name.find('.');
  if (dot != std::string_view::npos) {
    auto number = parseUnsigned(name.substr(dot + 1), 1000000);
    if (!number || *number == 0) return "the call number must be 1 or more";
    call = static_cast<int>(*number);
    name = name.substr(0, dot);
  }
  std::optional<uint32_t> option;
  size_t at = name.find('@');
  if (at != std::string_view::npos) {
    option = parseUnsigned(name.substr(at + 1), 65535);
    if (!option) return "the option after '@' must be a number";
    name = name.substr(0, at);
  }
  std::string family = functionFamily(name);
  if (family.empty()) return "unknown function '" + std::string(name) + "'";
  if (option) {
    if (!takesOption(family)) return "only option functions take '@option'";
    // The option becomes part of the family name, so this fault is kept apart from one for the
    // plain function.
    family = optionFamily(family, static_cast<int>(*option));
  }
  // The fault is built completely before the config is touched, so a bad record leaves no partial
  // entry behind.
  Fault fault;
  // Without a bar the position is npos, and substr(0, npos) takes the whole value: a return code
  // alone is valid and gives a fault with no records.
  size_t bar = value.find('|');
  auto rc = parseReturnCode(trim(value.substr(0, bar)));
  if (!rc) return "unknown return code '" + std::string(trim(value.substr(0, bar))) + "'";
  fault.returnCode = *rc;
  // Each round drops the part up to the last bar and parses up to the next.
  // SQL_ERROR|S1000,7,lost|01000,0,note yields two records in that order. Bars split before quotes
  // are seen, so a record's text cannot contain one.
  while (bar != std::string_view::npos) {
    value = value.substr(bar + 1);
    bar = value.find('|');
    DiagRecord record;
    std::string problem = parseRecord(value.substr(0, bar), record);
    if (!problem.empty()) return problem;
    fault.records.push_back(std::move(record));
  }
  if (call == 0) {
    config.everyCall[family] = std::move(fault);
  } else {
    config.nthCall[{family, call}] = std::move(fault);
  }
  return "";
}

// Accepts the option by name or number, but only if kConnectOptions lists it, since the row
// supplies the kind that decides how the value is read.
std::string applyConnectOption(std::string_view name, std::string_view value, FaultConfig& config) {
  auto number = parseUnsigned(name, 65535);
  const InfoType* known = nullptr;
  for (const InfoType& option : kConnectOptions) {
    if (equalNoCase(name, option.name) || (number && *number == option.number)) known = &option;
  }
  if (known == nullptr) return "unknown connection option '" + std::string(name) + "'";
  InfoAnswer answer;
  answer.kind = known->kind;
  if (isBareWord(value, "error")) {
    answer.fail = true;
  } else if (answer.kind == InfoKind::kText) {
    answer.text = unquote(value);
  } else {
    auto fixed = parseUnsigned(value, 0xFFFFFFFF);
    if (!fixed) return "expected a number, or error, not '" + std::string(trim(value)) + "'";
    answer.number = *fixed;
  }
  config.connectOptions[known->number] = answer;
  return "";
}

// Takes options by number alone, from 1040 to 1050 inclusive, each with a 32-bit value.
std::string applyOption(std::string_view name, std::string_view value, FaultConfig& config) {
  auto option = parseUnsigned(name, 65535);
  if (!option || *option < 1040 || *option > 1050) return "options are 1040 to 1050";
  auto number = parseUnsigned(value, 0xFFFFFFFF);
  if (!number) return "expected a number, not '" + std::string(trim(value)) + "'";
  config.optionValues[static_cast<SQLINTEGER>(*option)] = *number;
  return "";
}

// Leaves out untouched when the value is refused.
std::string applyCount(std::string_view value, uint32_t max, uint32_t& out) {
  auto number = parseUnsigned(value, max);
  if (!number) return "expected a number, not '" + std::string(trim(value)) + "'";
  out = *number;
  return "";
}

}  // namespace

// A fault for this exact call number wins over one for every call, and null means the call has no
// fault. There is no fallback from a name with '@option' to the plain family, so a caller wanting
// both must ask twice. The pointer leads into the config and must not outlive it.
const Fault* FaultConfig::faultFor(const std::string& family, int call) const {
  auto nth = nthCall.find({family, call});
  if (nth != nthCall.end()) return &nth->second;
  auto every = everyCall.find(family);
  return every == everyCall.end() ? nullptr : &every->second;
}

// Picks the longest matching prefix, so a rule for SELECT A beats one for SELECT whatever their
// order. Blanks around the input are ignored, and null means no rule applies.
const NativeSqlRule* FaultConfig::nativeSqlFor(std::string_view input) const {
  input = trim(input);
  const NativeSqlRule* best = nullptr;
  for (const NativeSqlRule& rule : nativeSql) {
    // The strict comparison keeps the earlier rule when two matching prefixes have equal length.
    if (startsWithNoCase(input, rule.prefix) &&
        (best == nullptr || rule.prefix.size() > best->prefix.size())) {
      best = &rule;
    }
  }
  return best;
}

// Builds the key applyDiag stores option faults under, for example SQLGetStmtOption@7. Code that
// looks such faults up needs the same form, or faultFor finds nothing.
std::string optionFamily(const std::string& family, int option) {
  return family + "@" + std::to_string(option);
}

// Names are matched without trimming, so the caller strips blanks first, as applyDiag does.
std::optional<SQLRETURN> parseReturnCode(std::string_view text) {
  static constexpr std::pair<const char*, SQLRETURN> kCodes[] = {
      {"SQL_SUCCESS", SQL_SUCCESS},
      {"SQL_SUCCESS_WITH_INFO", SQL_SUCCESS_WITH_INFO},
      {"SQL_ERROR", SQL_ERROR},
      {"SQL_INVALID_HANDLE", SQL_INVALID_HANDLE},
      {"SQL_NO_DATA_FOUND", SQL_NO_DATA},
      {"SQL_NO_DATA", SQL_NO_DATA},
      {"SQL_STILL_EXECUTING", SQL_STILL_EXECUTING},
      {"SQL_NEED_DATA", SQL_NEED_DATA},
  };
  for (const auto& [name, code] : kCodes) {
    if (equalNoCase(text, name)) return code;
  }
  // A number need not be one of the codes above; whatever fits the 16-bit SQLRETURN is accepted,
  // so a fault can also return a code ODBC does not define.
  auto number = parseNumber(text);
  if (number && *number >= INT16_MIN && *number <= INT16_MAX) {
    return static_cast<SQLRETURN>(*number);
  }
  return std::nullopt;
}

// Returns the table's own spelling whatever the letter case of the input, so sqlfetch gives
// SQLFetch, and an empty string for an unknown name.
std::string functionFamily(std::string_view name) {
  // Aliases must be tried first: SQLSetParam also has a row in kFunctionIds, and searching that
  // first would give it a family of its own instead of SQLBindParameter.
  for (const auto& [alias, family] : kAliases) {
    if (equalNoCase(name, alias)) return family;
  }
  for (const FunctionId& known : kFunctionIds) {
    if (equalNoCase(name, known.name)) return known.name;
  }
  for (const char* other : kOtherEntryPoints) {
    if (equalNoCase(name, other)) return other;
  }
  return "";
}

std::string applyFaultKey(std::string_view key, std::string_view value, FaultConfig& config) {
  struct Family {
    const char* prefix;
    std::string (*apply)(std::string_view name, std::string_view value, FaultConfig& config);
  };
  // Each prefix includes its dot, so no entry is the start of another and their order does not
  // matter. The name after FaultNativeSql. is ignored by its parser and serves only to tell the
  // keys apart.
  static constexpr Family kFamilies[] = {
      {"FaultInfo.", applyInfo},
      {"FaultFunctions.", applyFunction},
      {"FaultNativeSql.",
       [](std::string_view, std::string_view v, FaultConfig& c) { return applyNativeSql(v, c); }},
      {"FaultDiag.", applyDiag},
      {"FaultOption.", applyOption},
      {"FaultConnectOption.", applyConnectOption},
  };
  for (const Family& family : kFamilies) {
    if (startsWithNoCase(key, family.prefix)) {
      return family.apply(key.substr(std::strlen(family.prefix)), value, config);
    }
  }
  uint32_t number = 0;
  std::string problem;
  if (equalNoCase(key, "FaultRowCount")) {
    problem = applyCount(value, 0xFFFFFFFF, number);
    // A refused value leaves rowCount as it was.
    if (problem.empty()) config.rowCount = number;
  } else if (equalNoCase(key, "FaultMaxConnections")) {
    problem = applyCount(value, 65535, number);
    config.maxConnections = static_cast<int>(number);
  } else if (equalNoCase(key, "FaultMaxActiveStatements")) {
    problem = applyCount(value, 65535, number);
    config.maxActiveStatements = static_cast<int>(number);
  } else {
    // Reported as a problem, so a misspelt Fault key stops the load instead of being passed over.
    problem = "unknown key";
  }
  return problem;
}

// Adds to the config passed in without clearing it first. On a problem, the keys applied before
// the bad one remain in it.
std::string loadFaultConfig(const std::string& dsn, FaultConfig& config) {
  // The vector starts zero-filled, so the loop below ends at once if nothing is written to it.
  std::vector<char> keys(65536);
  // A null key name asks for the names of all keys in the section, each ended by a null character,
  // with an empty name after the last.
  SQLGetPrivateProfileString(dsn.c_str(), nullptr, "", keys.data(), static_cast<int>(keys.size()),
                             "ODBC.INI");
  std::vector<char> value(4096);
  // The step skips one name and its terminator; landing on another null character marks the end of
  // the list.
  for (const char* key = keys.data(); *key != '\0'; key += std::strlen(key) + 1) {
    if (!startsWithNoCase(key, "Fault")) continue;  // the real driver's or the library's key
    // The buffer is shared by all keys, so it is emptied to keep the previous key's value from
    // being read as this one's.
    value[0] = '\0';
    SQLGetPrivateProfileString(dsn.c_str(), key, "", value.data(), static_cast<int>(value.size()),
                               "ODBC.INI");
    std::string problem = applyFaultKey(key, value.data(), config);
    if (!problem.empty()) return "key " + std::string(key) + " of [" + dsn + "]: " + problem;
  }
  return "";
}

}  // namespace ztfault
