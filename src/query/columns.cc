// Column descriptions: set up from the driver's answers, sized, and freed.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "query/query.h"
#include "parser/parser.h"
#include "util/lock.h"
#include "util/memory.h"
#include "ztsql10/zt_options.h"

namespace {

// Turns what the ODBC driver reports about a result set into column descriptions with flags,
// types, names and zeroed value buffers, and later frees them. Setup goes column by column: the
// driver's answers are gathered into a local struct, types without a form of their own are
// replaced, and flags, types, buffer size and texts are derived from the result. That order
// matters, since each step reads what an earlier one stored. The exported calls run setup, or ask
// the driver again about one attribute of a column. Driver calls go through a helper object that
// holds the query lock while it lives.
constexpr size_t kNameBufferSize = 129;
constexpr size_t kTypeNameBufferSize = 80;
// Flag bits that setup derives anew; bits outside this mask survive a repeated setup. The three
// bits that searchBits fills lie inside it.
constexpr uint32_t kSetupClearedBits = 0x7FFF4;
constexpr uint32_t kMaxPackedPrecision = 252;
constexpr SQLUSMALLINT kKeySearchableAttribute = 1002;

// What the driver says about one column.
struct DriverColumn {
  char name[kNameBufferSize] = {};
  char typeName[kTypeNameBufferSize] = {};
  SQLSMALLINT sqlType = 0;
  SQLULEN describedPrecision = 0;
  SQLSMALLINT scale = 0;
  SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
  SQLLEN updatable = 0;
  SQLLEN length = 0;
  SQLLEN money = 0;
  SQLLEN searchable = 0;
  SQLLEN isUnsigned = 0;
  SQLLEN autoIncrement = 0;
  // Negative means unknown, as keySearchBits reads it.
  SQLLEN keySearchable = -1;
};

// A driver call on the query's statement, reported on the statement's connection handle. The
// handle is looked up before the query lock is taken, so reporting needs no connection lock.
class StatementCalls {
 public:
  explicit StatementCalls(sql_qry* query)
      : query_(query),
        hdbc_(lookupStatementHdbc(query->conn, query->hstmt, false)),
        guard_(query->lock) {}
  // Gives 0 to go on and 1 to stop. Without a connection handle, any code but SQL_SUCCESS stops
  // the caller, even a mere warning; otherwise cmgSetDriverError decides whether the code counts
  // as a failure.
  [[nodiscard]] int check(SQLRETURN rc) {
    if (rc == SQL_SUCCESS) return 0;
    if (hdbc_ == SQL_NULL_HDBC) return 1;
    return cmgSetDriverError(query_->conn->environment, hdbc_, query_->hstmt, rc) != 0 ? 1 : 0;
  }
  // A number attribute; the driver may write 4 or 8 bytes, so the variable starts zeroed.
  [[nodiscard]] SQLRETURN number(SQLUSMALLINT column, SQLUSMALLINT attribute, SQLLEN* out) {
    *out = 0;
    return SQLColAttributes(query_->hstmt, column, attribute, nullptr, 0, nullptr, out);
  }
  [[nodiscard]] int numberChecked(SQLUSMALLINT column, SQLUSMALLINT attribute, SQLLEN* out) {
    return check(number(column, attribute, out));
  }
  SQLHDBC hdbc() const { return hdbc_; }

 private:
  sql_qry* query_;
  // Members are initialised in the order of their declaration, not of the initialiser list, so
  // this one must stay above guard_ for the lookup to happen before the lock is taken.
  SQLHDBC hdbc_;
  KyLockGuard guard_;
};

// Attribute 1002 is driver-specific: a driver that does not know it answers unknown (-1).
[[nodiscard]] int readKeySearchable(sql_qry* query, StatementCalls& calls, SQLUSMALLINT column,
                                    SQLLEN* out, bool tolerateAll) {
  SQLRETURN rc = calls.number(column, kKeySearchableAttribute, out);
  // Only SQL_ERROR needs its SQLSTATE examined; success and warnings take the ordinary path.
  if (rc != SQL_ERROR) return calls.check(rc);
  DriverDiagnostics record;
  gatherDiagnostics(query->conn->environment->henv, calls.hdbc(), query->hstmt, record);
  const char* state = record.sqlState;
  // S1091 always counts as an unknown attribute. S1C00 and S1009 do so only with tolerateAll,
  // which column setup passes so that such a driver does not make the whole description fail;
  // sqlColKeySearchable passes false and gets them reported as errors.
  bool unknown = std::strncmp(state, "S1091", 5) == 0 ||
                 (tolerateAll &&
                  (std::strncmp(state, "S1C00", 5) == 0 || std::strncmp(state, "S1009", 5) == 0));
  if (unknown) {
    *out = -1;
    return 0;
  }
  // The diagnostics were already gathered above, so that same record is reported instead of going
  // through check.
  reportDiagnostics(rc, record);
  return 1;
}

[[nodiscard]] int describeFromDriver(sql_qry* query, SQLUSMALLINT column, DriverColumn& d) {
  // Holds the query lock over all driver calls for this column and releases it on return, before
  // the caller works on the answers.
  StatementCalls calls(query);
  SQLSMALLINT nameLength = 0;
  SQLRETURN rc =
      SQLDescribeCol(query->hstmt, column, reinterpret_cast<SQLCHAR*>(d.name), sizeof d.name,
                     &nameLength, &d.sqlType, &d.describedPrecision, &d.scale, &d.nullable);
  if (calls.check(rc) != 0) return 1;
  if (calls.numberChecked(column, SQL_COLUMN_UPDATABLE, &d.updatable) != 0 ||
      calls.numberChecked(column, SQL_COLUMN_LENGTH, &d.length) != 0 ||
      calls.numberChecked(column, SQL_COLUMN_MONEY, &d.money) != 0 ||
      calls.numberChecked(column, SQL_COLUMN_SEARCHABLE, &d.searchable) != 0 ||
      calls.numberChecked(column, SQL_COLUMN_UNSIGNED, &d.isUnsigned) != 0 ||
      calls.numberChecked(column, SQL_COLUMN_AUTO_INCREMENT, &d.autoIncrement) != 0) {
    return 1;
  }
  if (readKeySearchable(query, calls, column, &d.keySearchable, true) != 0) return 1;
  // The type name comes back through the text arguments; the number argument is passed only to
  // fill its place.
  SQLSMALLINT typeLength = 0;
  SQLLEN ignored = 0;
  rc = SQLColAttributes(query->hstmt, column, SQL_COLUMN_TYPE_NAME, d.typeName, sizeof d.typeName,
                        &typeLength, &ignored);
  return calls.check(rc);
}

// A type the library has no form for is read as the nearest one it has: wide characters as
// characters, unsigned integers as the next wider type, and every other type (GUID, interval,
// ODBC 3 types, driver types) as text. Character and binary columns whose length the driver
// cannot tell are read as long values.
struct TypeStandIn {
  SQLSMALLINT from;
  SQLSMALLINT to;
  SQLLEN length;  // 0: the driver's
};
constexpr SQLSMALLINT kGuid = -11;
constexpr SQLLEN kUnknownLength = 0x7FFFFFFF;
constexpr TypeStandIn kStandIns[] = {
    {SQL_WCHAR, SQL_CHAR, 0},
    {SQL_WVARCHAR, SQL_VARCHAR, 0},
    {SQL_WLONGVARCHAR, SQL_LONGVARCHAR, 0},
    {kGuid, SQL_CHAR, 36},
    {SQL_TYPE_DATE, SQL_DATE, 0},
    {SQL_TYPE_TIME, SQL_TIME, 0},
    {SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP, 0},
};

// The ODBC codes from SQL_BIT (-7) to SQL_VARCHAR (12), without 0. The wide character types (-8 to
// -10), GUID (-11) and the ODBC 3 date types (91 to 93) fall outside, so standInType has to
// replace them before it asks.
bool isKnownType(SQLSMALLINT type) { return type >= SQL_BIT && type <= SQL_VARCHAR && type != 0; }

// Changes the driver's answers in place, so all later steps see only the replacement type. The
// table must be applied before the range check, or wide characters and dates would all end up as
// long text. isUnsigned is left set, so setFlags still marks a widened column as unsigned.
void standInType(DriverColumn& d) {
  for (const TypeStandIn& s : kStandIns) {
    if (d.sqlType != s.from) continue;
    d.sqlType = s.to;
    if (s.length != 0) d.length = d.describedPrecision = s.length;
  }
  if (!isKnownType(d.sqlType)) {
    d.sqlType = SQL_LONGVARCHAR;
    d.length = d.describedPrecision = kUnknownLength;
  }
  if (d.isUnsigned != 0 && d.sqlType == SQL_BIGINT) {
    d.describedPrecision = std::max<SQLULEN>(d.describedPrecision, 20);  // 2^64 - 1
  } else if (d.isUnsigned != 0 && d.sqlType == SQL_INTEGER) {
    d.sqlType = SQL_BIGINT;
    // The largest unsigned 32-bit value, 4294967295, has 10 digits.
    d.describedPrecision = 10;
    d.scale = 0;
  } else if (d.isUnsigned != 0 && d.sqlType == SQL_SMALLINT) {
    d.sqlType = SQL_INTEGER;
    d.length = 4;
  }
  // Runs last so that it also covers types replaced above. A zero or negative length becomes the
  // unknown length; sizeValue then limits the inline buffer to 255 bytes.
  if ((isCharacterType(d.sqlType) || isBinaryType(d.sqlType)) && d.length <= 0) {
    d.length = kUnknownLength;
  }
}

// Places the two low bits of the driver's answer in bits 9 and 10 and sets bit 11 as well: an
// answer of 3 gives 0x0E00, an answer of 0 gives 0x0800.
uint32_t searchBits(SQLLEN searchable) {
  return 0x0800 | ((static_cast<uint32_t>(searchable) & 0x3) << 9);
}

uint32_t keySearchBits(SQLLEN value) {
  if (value < 0) return FLD_KEY_UNKNOWN;
  return value == 0 ? FLD_NOT_KEY_SEARCHABLE : FLD_KEY_SEARCHABLE;
}

bool isPseudoColumn(const cmg_capabilities* c, const char* name) {
  return !identifier_rules::findPseudoColumn(c, name).empty();
}

// A definite answer from the driver wins. Only when it gives neither read-only nor writable does
// the name decide: a pseudo column is read-only, anything else stays unknown.
uint32_t updateBits(const cmg_capabilities* c, SQLLEN updatable, const char* name) {
  if (updatable == SQL_ATTR_READONLY) return FLD_READ_ONLY;
  if (updatable == SQL_ATTR_WRITE) return FLD_WRITABLE;
  return isPseudoColumn(c, name) ? FLD_READ_ONLY : FLD_WRITE_UNKNOWN;
}

void setFlags(sql_qry* query, sql_qry_fld* f, const DriverColumn& d, uint16_t index) {
  const cmg_capabilities* c = query->conn;
  // Clearing first keeps answers of an earlier setup from mixing with the new ones, as everything
  // below only adds bits.
  f->flags &= ~kSetupClearedBits;
  f->flags |= searchBits(d.searchable) | keySearchBits(d.keySearchable);
  if (d.money != 0) f->flags |= FLD_MONEY;
  if (d.isUnsigned != 0) f->flags |= FLD_UNSIGNED;
  if (d.autoIncrement != 0) f->flags |= FLD_AUTO_INCREMENT;
  f->flags |= updateBits(c, d.updatable, d.name);
  // The row id column must be reported read-only, be named ROWID in any case, and be a pseudo
  // column of this database. The stored index counts from 0; if several columns qualify, the last
  // one stays.
  if (d.updatable == SQL_ATTR_READONLY && strcasecmp(d.name, "ROWID") == 0 &&
      isPseudoColumn(c, d.name)) {
    query->rowidCol = index;
  }
  f->flags |= d.nullable == SQL_NO_NULLS   ? FLD_NO_NULLS
              : d.nullable == SQL_NULLABLE ? FLD_NULLABLE
                                           : FLD_NULLABLE_UNKNOWN;
}

void setTypes(const sql_qry* query, sql_qry_fld* f, const DriverColumn& d) {
  const cmg_capabilities* c = query->conn;
  f->sqlType = d.sqlType;
  f->libType = sqlODBCtoSQLdatatype(d.sqlType);
  f->fetchCType = fetchCTypeFor(d.sqlType);
  f->cType = paramCTypeFor(d.sqlType);
  // Only the library type changes here; sqlType and both C types still follow the driver's SQL
  // type.
  if (c->databaseKind == 5 && c->environment->clientLevel == 1 && f->libType == ZT_TYPE_CHAR) {
    f->libType = ZT_TYPE_VARCHAR;
  }
  // This is the driver's length for now; sizeValue later overwrites it for date, time and decimal
  // columns, after odbcPrecision has been worked out.
  f->precision = static_cast<uint32_t>(d.length);
  f->xferLen =
      sqlXferLen(d.sqlType, f->precision, static_cast<uint32_t>(d.describedPrecision), d.scale);
  f->odbcPrecision = sqlfldtoODBCprecision(f);
}

// Sizes the value and its buffer by SQL type; *alloc is the buffer size (0: no buffer).
[[nodiscard]] int sizeValue(sql_qry* query, sql_qry_fld* f, const DriverColumn& d,
                            uint32_t* alloc) {
  int16_t type = d.sqlType;
  *alloc = 0;
  if (type == SQL_BIT) f->flags |= FLD_CLASS_BIT;
  if (type == SQL_BIT || type == SQL_TINYINT || type == SQL_SMALLINT) {
    f->valueSize = 2;
    f->flags |= FLD_CLASS_NUMERIC;
  } else if (isBinaryType(type) || isCharacterType(type)) {
    bool character = isCharacterType(type);
    f->flags |= character ? FLD_CLASS_CHAR : FLD_CLASS_BINARY;
    // At most 255 bytes are held inline, in step with inlineRoom in the record code, which puts
    // longer values in longValue. A character column with a transfer length of 40 gets a value
    // size of 40 and a 41-byte buffer; one of unknown length gets at most 255 and 256.
    f->valueSize = static_cast<uint16_t>(f->xferLen < 255 ? f->xferLen : 255);
    bool terminator = character || (query->openFlags & QRY_OPEN_MEMO_CHAR) != 0;
    *alloc = f->valueSize + (terminator ? 1u : 0u);
    return 0;
  } else if (type == SQL_INTEGER || type == SQL_REAL) {
    f->valueSize = 4;
    f->flags |= FLD_CLASS_NUMERIC;
  } else if (type == SQL_FLOAT || type == SQL_DOUBLE) {
    f->valueSize = 8;
    f->flags |= FLD_CLASS_NUMERIC;
  } else if (type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP) {
    f->flags |= FLD_CLASS_DATETIME;
    f->valueSize = 26;
    f->precision = type == SQL_DATE ? 9 : type == SQL_TIME ? 8 : f->xferLen;
  } else if (isDecimalType(type)) {
    // Packed decimals hold two digits per byte with half a byte for the sign, so an odd digit
    // count fills the bytes: 10 becomes 11. A negative scale adds its digits, and a scale larger
    // than the precision replaces it: precision 3 with scale 5 gives 5.
    uint32_t p = static_cast<uint32_t>(d.describedPrecision) | 1;
    if (d.scale < 0) p += static_cast<uint32_t>(-d.scale);
    if (d.scale > 0 && static_cast<uint32_t>(d.scale) > p) p = static_cast<uint32_t>(d.scale);
    // Checked after the adjustments for scale, since the adjusted count sets the size. It also
    // keeps the buffer size below within the 16 bits of valueAlloc.
    if (p > kMaxPackedPrecision) {
      addCatalogError(ZT_MSG_PRECISION_TOO_LARGE) << d.name << p << kMaxPackedPrecision;
      return 1;
    }
    // For 11 digits this gives 6 bytes, room for 11 digits and the sign. Adding 2 also covers an
    // even count left by the scale: 12 digits give 7 bytes, where adding 1 would give 6 and lose a
    // digit.
    f->valueSize = static_cast<uint16_t>((p + 2) / 2);
    // For decimals, precision holds the packed size in bytes, not the number of digits.
    f->precision = f->valueSize;
    f->flags |= FLD_CLASS_NUMERIC;
    *alloc = p + 3;
    return 0;
  } else {
    return 0;  // type 0 and types the library cannot hold get no buffer
  }
  *alloc = f->valueSize;
  return 0;
}

// Replaces the buffer, so setup can be repeated on the same description. Pointer and size are
// reset before allocating, so a failure leaves a column without a buffer rather than a freed
// pointer; a size of 0 ends the same way on purpose.
[[nodiscard]] int allocateValue(sql_qry_fld* f, uint32_t size) {
  ramFree(f->value);
  f->value = nullptr;
  f->valueAlloc = 0;
  if (size == 0) return 0;
  f->value = ramAllocZ(size);
  if (f->value == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  f->valueAlloc = static_cast<uint16_t>(size);
  return 0;
}

bool textSet(const char* text) { return text != nullptr && text[0] != '\0'; }

// Reads the update bits, so setFlags must have run. Beyond the column itself, the statement rules
// out changes when it is no plain select, is distinct or opened read-only, has no FROM text, or
// has GROUP BY or tail text.
bool columnCannotChange(const sql_qry* query, const sql_qry_fld* f) {
  if ((f->flags & FLD_UPDATE_MASK) == FLD_READ_ONLY || (f->flags & FLD_EXPRESSION) != 0) {
    return true;
  }
  if ((query->flags & (qfNotSelect | qfDistinct)) != 0) return true;
  if ((query->openFlags & QRY_OPEN_READ_ONLY) != 0) return true;
  return !textSet(query->fromText) || textSet(query->groupByText) || textSet(query->tailText);
}

// The name without its table part: from the first "." on, unless the name is quoted.
std::string reportedName(const cmg_capabilities* c, const sql_qry_fld* f, const char* name) {
  size_t length = std::strlen(name);
  char quote = c->quoteChar;
  bool quoted = false;
  // At least two characters are needed, or a lone quote would count as both the opening and the
  // closing one.
  if (quote != 0 && length >= 2 && name[0] == quote) {
    // the closing quote must be a character of its own, not the end of a multi-byte one
    quoted = previousChar(name, name + length) == name + length - 1 && name[length - 1] == quote;
  }
  if (quoted || (f->flags & FLD_EXPRESSION) != 0 ||
      (c->capabilityFlags2 & CMG_CAP2_FILE_BASED) != 0) {
    return name;
  }
  // Steps by whole characters, so a trailing byte of a multi-byte character that equals a dot is
  // not taken for one. The dot itself is kept: EMP.SAL gives .SAL.
  for (const char* p = name; *p != '\0'; p = nextChar(p)) {
    if (*p == '.') return std::string(p);
  }
  return name;
}

// A quote inside the name is doubled, so that it does not end the identifier: with a double quote
// as the quote character, a"b becomes "a""b".
std::string quotedName(char quote, const char* name) {
  std::string out(1, quote);
  for (const char* p = name; *p != '\0'; ++p) {
    out += *p;
    if (*p == quote) out += quote;
  }
  out += quote;
  return out;
}

// Blanks outside quotes reduced to one, the rest outside quotes in the identifier case.
std::string normalisedExpression(const cmg_capabilities* c, const char* text) {
  std::string out;
  // The quote character that opened the current quoted part, or 0 outside quotes. A doubled quote
  // closes and reopens the part at once, so it passes through unchanged.
  char open = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    char ch = *p;
    if (open != 0) {
      if (ch == open) open = 0;
      out += ch;
      continue;
    }
    if (ch == '\'' || ch == '"' || (c->quoteChar != 0 && ch == c->quoteChar)) open = ch;
    if (std::isspace(static_cast<unsigned char>(ch))) {
      // Leading blanks vanish, while a run at the end still leaves one: "  sum(  Sal )  " becomes
      // "SUM( SAL ) " in upper case.
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    unsigned char u = static_cast<unsigned char>(ch);
    out += static_cast<char>(c->identifierCase == 2 ? std::tolower(u) : std::toupper(u));
  }
  return out;
}

[[nodiscard]] int setTexts(sql_qry* query, sql_qry_fld* f, const DriverColumn& d) {
  cmg_capabilities* c = query->conn;
  if (replaceText(f->name, reportedName(c, f, d.name)) != 0) return 1;
  if (replaceText(f->typeName, d.typeName) != 0) return 1;
  std::string expression;
  // Without an expression the driver's full name serves as one, quoted if it is not a valid plain
  // name. On a repeated setup the text stored here is already present and is treated like a given
  // expression.
  if (!textSet(f->expression)) {
    bool quote = c->quoteChar != 0 && cmgIsValidName(c, d.name, 1) == 0;
    expression = quote ? quotedName(c->quoteChar, d.name) : std::string(d.name);
  } else if (c->identifierCase != 3) {
    expression = normalisedExpression(c, f->expression);
  } else {
    return 0;
  }
  return replaceText(f->expression, expression);
}

[[nodiscard]] int setupColumn(sql_qry* query, uint16_t index, uint32_t* characters) {
  // A reference to the slot, so a new description belongs to the query at once and freeColumns
  // releases it even if a later step fails.
  sql_qry_fld*& f = query->fields[index];
  if (f == nullptr) {
    f = static_cast<sql_qry_fld*>(allocWithPrefix(sizeof(sql_qry_fld), query->fieldPrefix));
    if (f == nullptr) {
      addOutOfMemoryError();
      return 1;
    }
  }
  DriverColumn d;
  if (describeFromDriver(query, static_cast<SQLUSMALLINT>(index + 1), d) != 0) return 1;
  standInType(d);
  *characters = d.sqlType == SQL_CHAR ? static_cast<uint32_t>(d.describedPrecision) : 0;
  setFlags(query, f, d, index);
  setTypes(query, f, d);
  uint32_t alloc = 0;
  if (sizeValue(query, f, d, &alloc) != 0 || allocateValue(f, alloc) != 0) return 1;
  if (columnCannotChange(query, f)) f->flags |= FLD_NO_CHANGE;
  if (setTexts(query, f, d) != 0) return 1;
  // With exactly one table, the column must come from it; otherwise its table is left open as 0
  // and the query no longer counts as having its tables numbered.
  f->tableNum = query->tableCount == 1 ? 1 : 0;
  if (query->tableCount != 1) query->flags &= ~TABLES_NUMBERED;
  return 0;
}

// The description of a 1-based column number; null with 4522 when there is none.
sql_qry_fld* fieldAt(sql_qry* query, uint16_t column) {
  if (query == nullptr || column == 0 || column > query->fieldCount || query->fields == nullptr ||
      query->fields[column - 1] == nullptr) {
    addCatalogError(ZT_MSG_FIELD_NUMBER) << column;
    return nullptr;
  }
  return query->fields[column - 1];
}

}  // namespace

// Any failing column ends setup with qfDescribed not set by this call; descriptions made so far
// stay with the query until freeColumns.
int setupColumns(sql_qry* query) {
  query->rowidCol = kNoRowidCol;
  RowCacheState* state = cacheStateOf(query);
  if (state == nullptr) return 1;
  // Sized before the loop, because setupColumn writes through a pointer to its element.
  state->declaredCharacters.assign(query->fieldCount, 0);
  bool allFixed = true;
  for (uint16_t i = 0; i < query->fieldCount; ++i) {
    if (setupColumn(query, i, &state->declaredCharacters[i]) != 0) return 1;
    if ((query->fields[i]->flags & FLD_NO_CHANGE) == 0) allFixed = false;
  }
  // The value buffers have just been replaced, so bindings to the old ones no longer hold.
  query->boundCols = kNotBound;
  if (allFixed) query->flags |= qfReadOnly;
  query->flags |= qfDescribed;
  return 0;
}

// Applies the same test again without asking the driver, for when the query's texts or flags have
// changed. It only adds marks: a column or query already marked stays so, and a query without
// columns is not made read-only here.
void markUnchangeableColumns(sql_qry* query) {
  bool allFixed = query->fieldCount > 0;
  for (uint16_t i = 0; i < query->fieldCount; ++i) {
    sql_qry_fld* f = query->fields[i];
    if (f == nullptr) continue;
    if (columnCannotChange(query, f)) f->flags |= FLD_NO_CHANGE;
    if ((f->flags & FLD_NO_CHANGE) == 0) allFixed = false;
  }
  if (allFixed) query->flags |= qfReadOnly;
}

// The count and prefix must still be those the descriptions were allocated with. Resetting both
// members means that a second call finds nothing to free.
void freeColumns(sql_qry* query) {
  if (query->fields != nullptr) {
    for (uint16_t i = 0; i < query->fieldCount; ++i) {
      sqlFreeSqlfld(query->fields[i], query->fieldPrefix);
    }
    ramFree(query->fields);
  }
  query->fields = nullptr;
  query->fieldCount = 0;
}

// Accepts null. The prefix must be the one passed to allocWithPrefix for this block, and the block
// itself goes last because its members are read until then.
ZT_EXTERN_C ZT_EXPORT void sqlFreeSqlfld(sql_qry_fld* field, uint16_t fieldPrefix) {
  if (field == nullptr) return;
  // Aggregates, break values and masks belong to layers that free their own parts first; here
  // only the blocks themselves remain.
  ramFree(field->aggregates);
  for (uint16_t i = 0; field->conditions != nullptr && i < field->conditionCount; ++i) {
    ramFree(field->conditions[i]);
  }
  ramFree(field->conditions);
  freeText(field->expression);
  freeText(field->name);
  freeText(field->typeName);
  freeText(field->alias);
  ramFree(field->mask);
  ramFree(field->breakValue);
  ramFree(field->value);
  ramFree(field->longValue);
  ramFree(field->databaseValue);
  freeWithPrefix(field, fieldPrefix);
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlAllocateRecordBuf(sql_qry* query) {
  return guardedQueryCall(query, [&] { return setupColumns(query); });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlColDBTypeName(sql_qry* query, uint16_t column, char* buffer,
                                                int16_t size, int16_t* length) {
  return guardedQueryCall(query, [&]() -> int {
    if (buffer == nullptr || size <= 0) return 1;
    if (fieldAt(query, column) == nullptr || query->hstmt == nullptr) return 1;
    StatementCalls calls(query);
    SQLSMALLINT written = 0;
    SQLLEN ignored = 0;
    // Leaves an empty string if the driver writes nothing. The length is passed on even when the
    // call fails, and for a truncated name the driver reports the full length, which can exceed
    // the buffer.
    buffer[0] = '\0';
    SQLRETURN rc = SQLColAttributes(query->hstmt, column, SQL_COLUMN_TYPE_NAME, buffer, size,
                                    &written, &ignored);
    if (length != nullptr) *length = written;
    return calls.check(rc);
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlColSearchable(sql_qry* query, uint16_t column) {
  return guardedQueryCall(query, [&]() -> int {
    sql_qry_fld* f = fieldAt(query, column);
    if (f == nullptr || query->hstmt == nullptr) return 1;
    StatementCalls calls(query);
    SQLLEN value = 0;
    if (calls.numberChecked(column, SQL_COLUMN_SEARCHABLE, &value) != 0) return 1;
    // Reached only after a successful answer, so a failed call keeps the old bits; the query lock
    // held by calls covers the change.
    f->flags = (f->flags & ~FLD_SEARCH_MASK) | searchBits(value);
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlColKeySearchable(sql_qry* query, uint16_t column) {
  return guardedQueryCall(query, [&]() -> int {
    sql_qry_fld* f = fieldAt(query, column);
    if (f == nullptr || query->hstmt == nullptr) return 1;
    StatementCalls calls(query);
    SQLLEN value = 0;
    // Here only S1091 turns into unknown; any other error is reported and leaves the flags as they
    // were.
    if (readKeySearchable(query, calls, column, &value, false) != 0) return 1;
    f->flags = (f->flags & ~FLD_KEY_SEARCH_MASK) | keySearchBits(value);
    return 0;
  });
}
