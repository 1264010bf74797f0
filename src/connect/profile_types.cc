// Profile: the driver's type table and the literal affixes of date and bit types.
#include <cstring>
#include <vector>

#include "connect/profile.h"
#include "util/memory.h"

namespace {

// Reads the result of SQLGetTypeInfo into the profile. The twelve columns are bound once to a
// single TypeRow, which each fetch overwrites, so keepRow copies whatever must last. The copies
// collect in TypeTables, which frees them if loading stops early; after the last row moveToRecord
// hands the arrays, and with them the ownership of their texts, to the connection record. On the
// way the rows also raise maxCharLength and set capability flags.
struct TypeRow {
  SQLCHAR typeName[64];
  SQLSMALLINT dataType;
  SQLINTEGER precision;
  SQLCHAR prefix[129];
  SQLCHAR suffix[129];
  SQLCHAR createParams[32];
  SQLINTEGER nullable, caseSensitive, searchable, unsignedAttribute, money, autoIncrement;
  SQLLEN typeNameLength, dataTypeLength, precisionLength, prefixLength, suffixLength,
      createParamsLength, nullableLength, caseSensitiveLength, searchableLength, unsignedLength,
      moneyLength, autoIncrementLength;
};

// A 32-bit column the driver returned in two bytes is a signed 16-bit value.
int32_t columnValue(SQLINTEGER value, SQLLEN length) {
  // Only the low 16 bits count then: 0x0000FFFF gives -1 with length 2 but 65535 with length 4.
  if (length == 2) return static_cast<int16_t>(value & 0xFFFF);
  return value;
}

bool isNull(SQLLEN length) { return length == SQL_NULL_DATA; }

std::string columnText(const SQLCHAR* text, SQLLEN length) {
  // A null column becomes an empty string, so later code need not tell the two apart.
  if (isNull(length)) return std::string();
  return reinterpret_cast<const char*>(text);
}

// The driver keeps the addresses given here and writes to them on each fetch, so the row must stay
// in place until fetching is over.
[[nodiscard]] int bindTypeColumns(ConnectionStatement& statement, TypeRow& row) {
  struct Binding {
    SQLUSMALLINT column;
    SQLSMALLINT cType;
    void* target;
    SQLLEN size;
    SQLLEN* length;
  };
  // The numbers are the column positions of the SQLGetTypeInfo result. A size of 0 goes with the
  // fixed-length types, whose size follows from the C type.
  const Binding bindings[] = {
      {1, SQL_C_CHAR, row.typeName, sizeof row.typeName, &row.typeNameLength},
      {2, SQL_C_SSHORT, &row.dataType, 0, &row.dataTypeLength},
      {3, SQL_C_SLONG, &row.precision, 0, &row.precisionLength},
      {4, SQL_C_CHAR, row.prefix, sizeof row.prefix, &row.prefixLength},
      {5, SQL_C_CHAR, row.suffix, sizeof row.suffix, &row.suffixLength},
      {6, SQL_C_CHAR, row.createParams, sizeof row.createParams, &row.createParamsLength},
      {7, SQL_C_SLONG, &row.nullable, 0, &row.nullableLength},
      {8, SQL_C_SLONG, &row.caseSensitive, 0, &row.caseSensitiveLength},
      {9, SQL_C_SLONG, &row.searchable, 0, &row.searchableLength},
      {10, SQL_C_SLONG, &row.unsignedAttribute, 0, &row.unsignedLength},
      {11, SQL_C_SLONG, &row.money, 0, &row.moneyLength},
      {12, SQL_C_SLONG, &row.autoIncrement, 0, &row.autoIncrementLength},
  };
  for (const Binding& b : bindings) {
    SQLRETURN rc = SQLBindCol(statement.handle(), b.column, b.cType, b.target, b.size, b.length);
    if (statement.check(rc) != 0) return 1;
  }
  return 0;
}

// Owner of the copied texts until moveToRecord empties the vectors; whatever is still in them at
// destruction is freed.
struct TypeTables {
  std::vector<cmgTypeInfo> types;
  std::vector<cmgLiteralAffix> affixes;
  ~TypeTables() {
    for (cmgTypeInfo& t : types) {
      freeText(t.typeName);
      freeText(t.createParams);
    }
    for (cmgLiteralAffix& a : affixes) {
      freeText(a.prefix);
      freeText(a.suffix);
    }
  }
};

// An empty text gives null without being a failure. The flag is only ever raised, so one flag can
// gather the outcome of several copies.
char* optionalText(const std::string& text, bool& failed) {
  if (text.empty()) return nullptr;
  char* copy = copyText(text);
  failed = failed || copy == nullptr;
  return copy;
}

// Appends the row's type entry and, for a date or bit type with an affix, its affix entry.
[[nodiscard]] int keepRow(const TypeRow& row, TypeTables& tables) {
  // The room is made first, so that no copied text is left without an owner when memory runs
  // out; from here on only the utility allocator can fail, and that is reported.
  tables.types.reserve(tables.types.size() + 1);
  tables.affixes.reserve(tables.affixes.size() + 1);
  cmgTypeInfo type{};
  bool failed = false;
  type.dataType = row.dataType;
  type.searchable = static_cast<int16_t>(columnValue(row.searchable, row.searchableLength));
  // -1 marks a precision the driver gave as null; readTypeTable passes over it because it looks
  // for values above zero.
  type.precision = isNull(row.precisionLength) ? -1 : row.precision;
  auto nonzero = [](SQLINTEGER v, SQLLEN length) {
    // Null counts as no. Any other nonzero value counts as yes, so SQL_NULLABLE_UNKNOWN, which is
    // 2, sets the nullable flag.
    return !isNull(length) && columnValue(v, length) != 0;
  };
  type.typeFlags = static_cast<uint16_t>(
      (nonzero(row.unsignedAttribute, row.unsignedLength) ? CMG_TYPE_UNSIGNED : 0) |
      (nonzero(row.money, row.moneyLength) ? CMG_TYPE_MONEY : 0) |
      (nonzero(row.nullable, row.nullableLength) ? CMG_TYPE_NULLABLE : 0) |
      (nonzero(row.caseSensitive, row.caseSensitiveLength) ? CMG_TYPE_CASE_SENSITIVE : 0) |
      (nonzero(row.autoIncrement, row.autoIncrementLength) ? CMG_TYPE_AUTO_INCREMENT : 0));
  type.typeName = copyText(columnText(row.typeName, row.typeNameLength));
  failed = type.typeName == nullptr;
  type.createParams = optionalText(columnText(row.createParams, row.createParamsLength), failed);
  // Added even when a copy failed, so that the destructor of TypeTables frees the copies that did
  // succeed.
  tables.types.push_back(type);
  std::string prefix = columnText(row.prefix, row.prefixLength);
  std::string suffix = columnText(row.suffix, row.suffixLength);
  bool affixType = row.dataType == SQL_DATE || row.dataType == SQL_BIT;
  // One affix is enough: a prefix without a suffix is kept with a null suffix.
  if (affixType && (!prefix.empty() || !suffix.empty())) {
    cmgLiteralAffix affix{row.dataType, optionalText(prefix, failed), optionalText(suffix, failed)};
    tables.affixes.push_back(affix);
  }
  // Reported once, though up to four copies may have failed.
  if (failed) addOutOfMemoryError();
  return failed ? 1 : 0;
}

// Moves a vector into a block of the utility allocator owned by the record.
template <typename T>
[[nodiscard]] int moveToRecord(std::vector<T>& from, T*& to, uint16_t& count) {
  // With no entries the record's pointer and count keep their values and nothing is allocated.
  if (from.empty()) return 0;
  to = static_cast<T*>(ramAllocZ(from.size() * sizeof(T)));
  if (to == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  std::memcpy(static_cast<void*>(to), from.data(), from.size() * sizeof(T));
  count = static_cast<uint16_t>(from.size());
  // The texts now belong to the record. Without this the destructor of TypeTables would free them
  // as well.
  from.clear();
  return 0;
}

}  // namespace

int ProfileLoader::readTypeTable() {
  ConnectionStatement statement(c_);
  if (statement.open() != 0) return 1;
  if (statement.check(SQLGetTypeInfo(statement.handle(), SQL_ALL_TYPES)) != 0) return 1;
  TypeRow row{};
  if (bindTypeColumns(statement, row) != 0) return 1;
  TypeTables tables;
  for (;;) {
    // The driver does not write the value of a null column, so without clearing, the row would
    // still show the value of the type before it.
    row = TypeRow{};
    SQLRETURN rc = SQLFetch(statement.handle());
    // The end of the rows has to be caught before check, which passes any code but SQL_SUCCESS on
    // as a driver error.
    if (rc == SQL_NO_DATA_FOUND) break;
    if (statement.check(rc) != 0 || keepRow(row, tables) != 0) return 1;
    const cmgTypeInfo& type = tables.types.back();
    // Keeps the largest character precision, capped to fit 16 bits: 254 followed by 32000 leaves
    // 32000, and 1000000 leaves 65535.
    if ((type.dataType == SQL_CHAR || type.dataType == SQL_VARCHAR) && type.precision > 0 &&
        static_cast<uint32_t>(type.precision) > c_->maxCharLength) {
      c_->maxCharLength = static_cast<uint16_t>(std::min<int32_t>(type.precision, 0xFFFF));
    }
    // A precision of 15 does not set the flag, 16 does, and later rows never clear it.
    if ((type.dataType == SQL_DECIMAL || type.dataType == SQL_NUMERIC) && type.precision > 15) {
      setFlag(true, CMG_CAP_WIDE_DECIMALS);
    }
    // One type that refuses nulls is enough. A null column says nothing, and the rows are not
    // consulted when nonNullFromDriver_ is set.
    if (!nonNullFromDriver_ && !isNull(row.nullableLength) &&
        columnValue(row.nullable, row.nullableLength) == 0) {
      setFlag(true, CMG_CAP_NOT_NULL_COLUMNS);
    }
  }
  // If the second move fails, the types already belong to the record and are left to freeProfile,
  // while the affixes are still freed by TypeTables.
  if (moveToRecord(tables.types, c_->typeInfo, c_->typeInfoCount) != 0 ||
      moveToRecord(tables.affixes, c_->literalAffixes, c_->literalAffixCount) != 0) {
    return 1;
  }
  return 0;
}
