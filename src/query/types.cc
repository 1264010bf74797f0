// The library's data-type codes and their mappings to and from ODBC types.
#include <strings.h>

#include <cstring>

#include "query/query.h"

namespace {

// Maps ODBC SQL types to eight library types and to finer database column codes, and derives the C
// types, lengths and precisions that go with them. An ODBC type is first folded to a library type;
// the column code then comes from the SQL type alone or from the database kind, library type and
// type name, through tables scanned in order. Transfer lengths are packed here and unpacked again
// by the precision and buffer size functions, so both sides must change together. The functions
// keep no state between calls.
constexpr int16_t kItself = -2;  // the library type code is the answer
// Both markers are negative so that they cannot collide with a fixed answer in kTypeRules, all of
// which are positive.
constexpr int16_t kByName = -1;  // the type name chooses the code
constexpr int16_t kUnknownCode = ZT_TYPE_UNKNOWN;

// The name is a prefix, so within a list a longer name must stand before a shorter one that begins
// it.
struct NameCode {
  const char* name;
  int16_t code;
};

// One row of the database column type table: a database kind, a range of library types and
// either a fixed answer or a list of type-name prefixes compared in order.
struct TypeRule {
  uint16_t kind;
  // Both ends of the range are inclusive; byName sets them equal.
  uint16_t libLow;
  uint16_t libHigh;
  int16_t answer;
  // Stays null with a count of 0 unless the answer is kByName.
  const NameCode* names = nullptr;
  size_t nameCount = 0;
};

// N is deduced from the array, so the count follows when a list grows. The rule keeps a pointer to
// the list, which must therefore have static lifetime.
template <size_t N>
constexpr TypeRule byName(uint16_t kind, uint16_t lib, const NameCode (&names)[N]) {
  return TypeRule{kind, lib, lib, kByName, names, N};
}

constexpr NameCode k4Char[] = {{"MEMO", 100}, {"CHAR EXPR", 2}};
constexpr NameCode k4Dec[] = {{"FLOAT", 1000}, {"NUMERIC", 3}};
constexpr NameCode k5Char[] = {{"CHAR", 2},        {"VARCHAR", 2},  {"TEXT", 100},
                               {"TIMESTAMP", 101}, {"BINARY", 101}, {"VARBINARY", 101},
                               {"IMAGE", 103}};
constexpr NameCode k5Dec[] = {{"MONEY", 116}, {"SMALLMONEY", 1001}};
constexpr NameCode k5Short[] = {{"BIT", 110}, {"TINYINT", 109}, {"SMALLINT", 5}};
constexpr NameCode k5Date[] = {{"DATETIME", 8}, {"SMALLDATETIME", 1002}};
constexpr NameCode k6Fixed[] = {{"CHAR FOR BIT", 101}, {"CHAR", 1}};
// "LONG VARCHAR FOR BIT DATA" must meet the longer prefix first and give 103; with the last two
// entries swapped it would give 100.
constexpr NameCode k6Char[] = {
    {"VARCHAR FOR", 102}, {"VARCHAR", 2}, {"LONG VARCHAR FOR", 103}, {"LONG VARCHAR", 100}};
constexpr NameCode kDateTsTime[] = {{"DATE", 111}, {"TIMESTAMP", 8}, {"TIME", 112}};
constexpr NameCode k8Char[] = {
    {"CHAR", 2}, {"LONG RAW", 103}, {"LONG", 100}, {"RAW", 101}, {"ROWID", 114}};
constexpr NameCode k9Char[] = {{"BLOB", 103}, {"MEMO", 100}, {"ALPHANUMERIC", 2}};
constexpr NameCode k9Double[] = {{"CURRENCY", 116}, {"NUM", 7}};
constexpr NameCode k10Date[] = {{"TIMESTAMP", 8}, {"TIME", 112}, {"DATE", 111}};
constexpr NameCode k11Char[] = {{"NOTE", 100}, {"LVAR", 1009}, {"LSTRING", 2}, {"ZSTRING", 1001}};
constexpr NameCode kDecMoneyNum[] = {{"DECIMAL", 3}, {"MONEY", 116}, {"NUMERIC", 1006}};
constexpr NameCode k11Long[] = {{"INT", 4}, {"AUTOINC", 1008}};
// "INT(1)" gives 109, while "INT(2)" passes it by and ends at the general "INT" with 5.
constexpr NameCode k11Short[] = {
    {"INT(1)", 109}, {"AUTOINC", 1007}, {"LOGICAL", 110}, {"BIT", 1003}, {"INT", 5}};
constexpr NameCode k11Float[] = {{"FLOAT", 6}, {"BFLOAT", 1004}};
constexpr NameCode k11Double[] = {{"FLOAT", 7}, {"BFLOAT", 1005}};
constexpr NameCode kDateTime[] = {{"DATE", 111}, {"TIME", 112}};
constexpr NameCode k12Char[] = {{"LSTRING", 2}, {"ZSTRING", 1001}};
// The size is part of the prefix here, so a bare "INT" matches nothing and the code is unknown.
constexpr NameCode k12Long[] = {{"INT(4)", 4}, {"AUTOINC(4)", 1008}};
constexpr NameCode k12Short[] = {{"INT(2)", 5}, {"LOGICAL", 110}, {"AUTOINC(2)", 1007}};
constexpr NameCode k12Float[] = {{"FLOAT(4)", 6}, {"BFLOAT(4)", 1004}};
constexpr NameCode k12Double[] = {{"FLOAT(8)", 7}, {"BFLOAT(8)", 1005}};
constexpr NameCode k13Short[] = {{"SMALLINT", 5}, {"INTEGER1", 109}};
constexpr NameCode k13Double[] = {{"FLOAT", 7}, {"MONEY", 116}};
constexpr NameCode k14Char[] = {{"CHAR", 1001}, {"VARCHAR", 2}, {"LONG VARCHAR", 100}};
constexpr NameCode kDecMoney[] = {{"DECIMAL", 3}, {"MONEY", 116}};
constexpr NameCode k15Char[] = {{"CHAR", 2}, {"VARCHAR", 2}, {"LONG", 100}};
// DATETIME has to precede DATE, which is a prefix of it.
constexpr NameCode k15Date[] = {{"TIME", 112}, {"DATETIME", 8}, {"DATE", 111}};
constexpr NameCode k16Char[] = {{"VARCHAR", 2}, {"TEXT", 100}, {"BYTE", 103}};
constexpr NameCode k16Long[] = {{"INTEGER", 4}, {"SERIAL", 115}};
constexpr NameCode k16Date[] = {{"DATETIME", 1003}, {"DATE", 111}};
constexpr NameCode k18Char[] = {{"VARCHAR", 2}, {"CHAR", 2}, {"TEXT", 100}};
constexpr NameCode k18Short[] = {{"SMALLINT", 5}, {"TINYINT", 109}, {"BIT", 110}};

// Rows of one kind do not overlap, so their order is free. A gap means an unknown code: kind 4,
// for example, has no row for library types 4 and 6.
constexpr TypeRule kTypeRules[] = {
    {3, 2, 8, kItself},       {4, 1, 1, kItself},
    byName(4, 2, k4Char),     byName(4, 3, k4Dec),
    {4, 5, 5, 110},           {4, 7, 7, kItself},
    {4, 8, 8, 111},           byName(5, 2, k5Char),
    byName(5, 3, k5Dec),      {5, 4, 4, kItself},
    byName(5, 5, k5Short),    {5, 6, 7, kItself},
    byName(5, 8, k5Date),     byName(6, 1, k6Fixed),
    byName(6, 2, k6Char),     {6, 3, 5, kItself},
    {6, 7, 7, kItself},       byName(6, 8, kDateTsTime),
    {7, 2, 8, kItself},       byName(8, 2, k8Char),
    {8, 3, 3, kItself},       {8, 7, 7, 107},
    {8, 8, 8, kItself},       byName(9, 2, k9Char),
    {9, 5, 5, kItself},       byName(9, 7, k9Double),
    {9, 8, 8, 111},           {10, 1, 7, kItself},
    byName(10, 8, k10Date),   {11, 1, 1, kItself},
    byName(11, 2, k11Char),   byName(11, 3, kDecMoneyNum),
    byName(11, 4, k11Long),   byName(11, 5, k11Short),
    byName(11, 6, k11Float),  byName(11, 7, k11Double),
    byName(11, 8, kDateTime), {12, 1, 1, kItself},
    byName(12, 2, k12Char),   byName(12, 3, kDecMoneyNum),
    byName(12, 4, k12Long),   byName(12, 5, k12Short),
    byName(12, 6, k12Float),  byName(12, 7, k12Double),
    byName(12, 8, kDateTime), {13, 1, 2, kItself},
    {13, 4, 4, kItself},      byName(13, 5, k13Short),
    {13, 6, 6, kItself},      byName(13, 7, k13Double),
    {13, 8, 8, kItself},      byName(14, 2, k14Char),
    byName(14, 3, kDecMoney), {14, 4, 5, kItself},
    {14, 7, 7, kItself},      byName(14, 8, kDateTsTime),
    byName(15, 2, k15Char),   {15, 3, 5, kItself},
    {15, 7, 7, kItself},      byName(15, 8, k15Date),
    {16, 1, 1, kItself},      byName(16, 2, k16Char),
    byName(16, 3, kDecMoney), byName(16, 4, k16Long),
    {16, 5, 7, kItself},      byName(16, 8, k16Date),
    {17, 2, 8, kItself},      byName(18, 2, k18Char),
    {18, 3, 3, 116},          {18, 4, 4, kItself},
    byName(18, 5, k18Short),  {18, 7, 8, kItself},
};

// Database column type codes that follow from the SQL type alone (client level above 1).
struct SqlTypeCode {
  int16_t sqlType;
  int16_t code;
};
// Keeps apart what the library types merge: SQL_BINARY is 101 here, but shares ZT_TYPE_CHAR with
// SQL_CHAR.
constexpr SqlTypeCode kSqlTypeCodes[] = {
    {SQL_BIT, 110},       {SQL_TINYINT, 109}, {SQL_BIGINT, 108},      {SQL_LONGVARBINARY, 103},
    {SQL_VARBINARY, 102}, {SQL_BINARY, 101},  {SQL_LONGVARCHAR, 100}, {SQL_CHAR, 1},
    {SQL_NUMERIC, 3},     {SQL_DECIMAL, 3},   {SQL_INTEGER, 4},       {SQL_SMALLINT, 5},
    {SQL_FLOAT, 7},       {SQL_REAL, 6},      {SQL_DATE, 111},        {SQL_TIME, 112},
    {SQL_TIMESTAMP, 8},   {SQL_VARCHAR, 2}};

int16_t codeByName(const TypeRule& rule, const char* typeName) {
  // strncasecmp must not be given a null pointer, so a column without a type name ends here.
  if (typeName == nullptr) return kUnknownCode;
  for (size_t i = 0; i < rule.nameCount; ++i) {
    const NameCode& entry = rule.names[i];
    // Only the table name's length is compared, without regard to case, so "varchar(20)" matches
    // "VARCHAR". A shorter type name fails at its terminating zero.
    if (strncasecmp(typeName, entry.name, std::strlen(entry.name)) == 0) return entry.code;
  }
  return kUnknownCode;
}

// The accepted codes run from SQL_BIT (-7) to SQL_VARCHAR (12). ODBC 3 date and time codes (91 to
// 93) and the wide character types (-8 and below) fall outside.
bool outsideOdbcRange(int16_t sqlType) { return sqlType == 0 || sqlType < -7 || sqlType > 12; }

}  // namespace

bool isCharacterType(int16_t sqlType) {
  return sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_LONGVARCHAR;
}

bool isBinaryType(int16_t sqlType) {
  return sqlType == SQL_BINARY || sqlType == SQL_VARBINARY || sqlType == SQL_LONGVARBINARY;
}

// SQL_BIGINT counts as decimal because the library mapping sends it to ZT_TYPE_DECIMAL; precision,
// buffer size and parameter length all rely on that grouping.
bool isDecimalType(int16_t sqlType) {
  return sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL || sqlType == SQL_BIGINT;
}

ZT_EXTERN_C ZT_EXPORT uint16_t sqlODBCtoSQLdatatype(int16_t sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_BINARY:
      return ZT_TYPE_CHAR;
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return ZT_TYPE_VARCHAR;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_BIGINT:
      return ZT_TYPE_DECIMAL;
    case SQL_INTEGER:
      return ZT_TYPE_LONG;
    case SQL_SMALLINT:
    // One-bit and one-byte integers widen to a short, matching the 2 bytes of sqlXferLen and the
    // SQL_C_SHORT of fetchCTypeFor.
    case SQL_BIT:
    case SQL_TINYINT:
      return ZT_TYPE_SHORT;
    case SQL_REAL:
      return ZT_TYPE_FLOAT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return ZT_TYPE_DOUBLE;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
      return ZT_TYPE_DATETIME;
    default:
      return ZT_TYPE_UNKNOWN;
  }
}

ZT_EXTERN_C ZT_EXPORT uint32_t sqlXferLen(int16_t sqlType, uint32_t length, uint32_t precision,
                                          int16_t scale) {
  // Precision goes in the low 16 bits and scale in the next 8: precision 10, scale 2 gives
  // 0x2000A. The mask keeps a negative scale to one byte, -2 becoming 0xFE. A precision above
  // 65535 would spill into the scale.
  if (isDecimalType(sqlType)) {
    return precision + (static_cast<uint32_t>(scale & 0xFF) << 16);
  }
  switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
      return 2;
    case SQL_DATE:
      return 9;
    case SQL_TIME:
      // This value lies above 0x9FFFF, the limit by which normaliseFetchedValue tells a time from
      // a date and writes no date digits.
      return 0x000B0012;
    case SQL_TIMESTAMP:
      // Stored one less than the precision; sqlfldtoODBCprecision adds the one back, so 26 travels
      // as 25.
      return precision - 1;
    default:
      return length;
  }
}

ZT_EXTERN_C ZT_EXPORT int16_t sqlDBColType(const cmgInfo* environment, int16_t sqlType,
                                           uint16_t databaseKind, uint16_t libType,
                                           const char* typeName) {
  // At this client level the SQL type decides before the database kind is looked at; a type
  // without an entry goes on to kTypeRules.
  if (environment != nullptr && environment->clientLevel > 1) {
    for (const SqlTypeCode& entry : kSqlTypeCodes) {
      if (entry.sqlType == sqlType) return entry.code;
    }
  }
  // The first matching row ends the search, even when its name list yields nothing. Kind 5,
  // library type 2 and name "text" reach k5Char and give 100.
  for (const TypeRule& rule : kTypeRules) {
    if (rule.kind != databaseKind || libType < rule.libLow || libType > rule.libHigh) continue;
    if (rule.answer == kItself) return static_cast<int16_t>(libType);
    if (rule.answer == kByName) return codeByName(rule, typeName);
    return rule.answer;
  }
  return kUnknownCode;
}

// Either output may be null. The status is 0 in every case, and for an unknown type *xferLen keeps
// its old value, so callers should set it beforehand.
ZT_EXTERN_C ZT_EXPORT KyStatus sqlGetXferType_Length(const cmg_capabilities* connection,
                                                     int16_t sqlType, const char* typeName,
                                                     uint32_t length, uint32_t precision,
                                                     int16_t scale, uint16_t* libType,
                                                     uint32_t* xferLen) {
  uint16_t type = sqlODBCtoSQLdatatype(sqlType);
  if (libType != nullptr) *libType = type;
  if (xferLen == nullptr) return 0;
  const cmgInfo* environment = connection != nullptr ? connection->environment : nullptr;
  // No row in kTypeRules has kind 19, so without a connection the column code is unknown and a
  // date or time type gets length 9.
  uint16_t kind = connection != nullptr ? connection->databaseKind : 19;
  switch (type) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
      *xferLen = length;
      break;
    case 3:
      *xferLen = precision + (static_cast<uint32_t>(scale & 0xFF) << 16);
      break;
    case 8: {
      // The column code, not the SQL type, picks the length: kind 15 with the name "TIME" gives
      // 112 and so the time value, provided the client level does not decide first.
      int16_t code = sqlDBColType(environment, sqlType, kind, type, typeName);
      *xferLen = code == 8 ? precision - 1 : code == 112 ? 0x000B0012 : 9;
      break;
    }
    default:
      break;
  }
  return 0;
}

ZT_EXTERN_C ZT_EXPORT uint32_t sqlfldtoODBCprecision(const sql_qry_fld* field) {
  if (field == nullptr) return 0;
  int16_t type = field->sqlType;
  if (isCharacterType(type) || isBinaryType(type)) return field->xferLen;
  // Drops the scale: 0x2000A gives 10 again.
  if (isDecimalType(type)) return field->xferLen & 0xFFFF;
  switch (type) {
    case SQL_INTEGER:
      return 10;
    case SQL_SMALLINT:
      return 5;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return 15;
    case SQL_REAL:
      return 7;
    case SQL_DATE:
    case SQL_TIMESTAMP:
      // Undoes the subtraction made when the length was stored: a date's 9 becomes 10, the length
      // of YYYY-MM-DD.
      return field->xferLen + 1;
    case SQL_TIME:
      // The stored length of a time holds no precision, so the width of HH:MM:SS is given
      // outright.
      return 8;
    case SQL_BIT:
      return 1;
    case SQL_TINYINT:
      return 3;
    default:
      return 0;
  }
}

// Decimals reach the default and are fetched as text, which normaliseFetchedValue then packs in
// place. Dates and times are all fetched as a timestamp structure because that function reads one
// for ZT_TYPE_DATETIME.
int16_t fetchCTypeFor(int16_t sqlType) {
  if (outsideOdbcRange(sqlType)) return kUnknownCode;
  if (isBinaryType(sqlType)) return SQL_C_BINARY;
  switch (sqlType) {
    case SQL_INTEGER:
      return SQL_C_LONG;
    case SQL_SMALLINT:
    case SQL_BIT:
    case SQL_TINYINT:
      return SQL_C_SHORT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_REAL:
      return SQL_C_FLOAT;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
      return SQL_C_TIMESTAMP;
    default:
      return SQL_C_CHAR;
  }
}

// Differs from fetching for dates and times, which are bound as their own 6-byte structures;
// columnParameterValue points into a timestamp structure to supply them.
int16_t paramCTypeFor(int16_t sqlType) {
  if (sqlType == SQL_DATE) return SQL_C_DATE;
  if (sqlType == SQL_TIME) return SQL_C_TIME;
  int16_t type = fetchCTypeFor(sqlType);
  if (type != SQL_C_CHAR) return type;
  return isCharacterType(sqlType) || isDecimalType(sqlType) ? SQL_C_CHAR : kUnknownCode;
}

SQLLEN transferSize(const sql_qry_fld* field) {
  int16_t type = field->sqlType;
  // The cast to a signed byte restores a negative scale, 0xFE becoming -2.
  auto scale = static_cast<int8_t>((field->xferLen >> 16) & 0xFF);
  if (outsideOdbcRange(type)) return 0;
  // The extra byte holds the terminating zero of the fetched text.
  if (isCharacterType(type)) return static_cast<SQLLEN>(field->valueSize) + 1;
  if (isDecimalType(type)) {
    // An even precision is raised to the next odd one, the digit count that precision / 2 + 1
    // packed bytes hold. Precision 10 with scale 2 gives 11 + 3 = 14 bytes; with scale -2 it gives
    // 11 + 2 + 3 = 16.
    SQLLEN p = static_cast<SQLLEN>((field->xferLen & 0xFFFF) | 1);
    if (scale < 0) return p - scale + 3;
    return (scale > p ? scale : p) + 3;
  }
  // The size of SQL_TIMESTAMP_STRUCT, the form in which all three types are fetched.
  if (type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP) return 16;
  return field->valueSize;
}

SQLLEN parameterLength(int16_t sqlType, SQLLEN length) {
  // Must come first, so that null and other negative indicators, and empty values, pass unchanged
  // whatever the type.
  if (length <= 0) return length;
  if (outsideOdbcRange(sqlType)) return 0;
  // The given length counts packed bytes, but the parameter is sent as zero-terminated text of a
  // different length.
  if (isDecimalType(sqlType)) return SQL_NTS;
  // Three 16-bit members make up a date or a time structure.
  if (sqlType == SQL_DATE || sqlType == SQL_TIME) return 6;
  if (sqlType == SQL_TIMESTAMP) return 16;
  return length;
}
