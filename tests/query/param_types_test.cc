// Every library type given to a parameter by copy, by the caller's bound buffers, through the
// driver directly, as null and as text, on the three real databases: the stored value must be
// what a plain ODBC statement with the same literal stores, and a lookup by the parameter must
// find the same rows as the literal.
#include <cstring>
#include <string>
#include <vector>

#include "param_support.h"

namespace {

using paramtest::ColumnTypes;
using paramtest::ParamTable;
using paramtest::plainColumn;
using paramtest::plainValue;
using paramtest::Query;
using querytest::errorSummary;

// The object's bytes in the machine's own order, as C buffers hold them; meant for plain numbers
// and structs without pointers.
template <typename T>
std::string bytesOf(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Takes two digits at a time and ignores an odd last one. Zero bytes survive because the result
// carries its length, so "0041" gives two bytes.
std::string unhex(const char* hex) {
  std::string out;
  for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  }
  return out;
}

constexpr uint16_t kNoText = 0xFFFF;

// The arguments of one driver-level binding. They serve both sqlODBCBindParam and the plain
// SQLBindParameter, so rows 30 and 3 differ only in the path taken.
struct DirectForm {
  int16_t cType;
  int16_t sqlType;
  SQLULEN precision;
  int16_t scale;
  std::string bytes;
};

// One library type with its value in every form the test sends. The column is a pointer to a
// member of ColumnTypes, so the same case finds the right type name on each database.
struct TypeCase {
  const char* name;
  const char* ColumnTypes::*column;
  uint16_t type;
  int16_t scale;
  // Raw bytes whose size is the length passed on. A decimal is packed: 01 23 45 67 89 01 2C with
  // scale 2 is 1234567890.12, and a final 5D ends a negative number such as -5.25.
  std::string value;  // the library's form
  std::string first;  // sent first in bind mode, then replaced by `value`
  // Left empty for binary, where literalOf() builds it for the database at hand, and for the long
  // text, which gets no literal row.
  std::string literal;
  std::string firstLiteral;
  uint16_t kind;  // text form: the literal kind, kNoText for none
  std::string text;
  DirectForm direct;
};

const std::string kLongText = [] {
  std::string text;
  for (int i = 0; text.size() < 1024 * 1024; ++i) text += "line " + std::to_string(i) + " äöü\n";
  return text.substr(0, 1024 * 1024);
}();

// The values sit at awkward spots: the lowest 16-bit integer, a decimal filling all 12 digits, a
// quote inside text, a leap day, and binary bytes that include zero, a quote and a backslash.
std::vector<TypeCase> typeCases() {
  SQL_DATE_STRUCT date{2024, 2, 29};
  SQL_TIME_STRUCT time{13, 45, 6};
  // ODBC counts the fraction in billionths of a second, so 123456000 is the .123456 of the text
  // form.
  SQL_TIMESTAMP_STRUCT stamp{2024, 2, 29, 13, 45, 6, 123456000};
  return {
      {"integer",
       &ColumnTypes::integer,
       ZT_TYPE_LONG,
       0,
       bytesOf<int32_t>(-2000000001),
       bytesOf<int32_t>(7),
       "-2000000001",
       "7",
       0,
       "-2000000001",
       {SQL_C_LONG, SQL_INTEGER, 10, 0, bytesOf<int32_t>(-2000000001)}},
      {"smallint",
       &ColumnTypes::smallint,
       ZT_TYPE_SHORT,
       0,
       bytesOf<int16_t>(-32768),
       bytesOf<int16_t>(12),
       "-32768",
       "12",
       0,
       "-32768",
       {SQL_C_SHORT, SQL_SMALLINT, 5, 0, bytesOf<int16_t>(-32768)}},
      {"double",
       &ColumnTypes::real,
       ZT_TYPE_DOUBLE,
       0,
       bytesOf<double>(-1234.5625),
       bytesOf<double>(0.5),
       "-1234.5625",
       "0.5",
       0,
       "-1234.5625",
       {SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, bytesOf<double>(-1234.5625)}},
      {"decimal",
       &ColumnTypes::decimal,
       ZT_TYPE_DECIMAL,
       2,
       unhex("012345678901"
             "2C"),
       unhex("000000000052"
             "5D"),
       "1234567890.12",
       "-5.25",
       0,
       "1234567890.12",
       {SQL_C_CHAR, SQL_DECIMAL, 12, 2, "1234567890.12"}},
      {"char",
       &ColumnTypes::fixedChar,
       ZT_TYPE_CHAR,
       0,
       "abc",
       "zz",
       "'abc'",
       "'zz'",
       1,
       "abc",
       {SQL_C_CHAR, SQL_CHAR, 10, 0, "abc"}},
      {"varchar",
       &ColumnTypes::varChar,
       ZT_TYPE_VARCHAR,
       0,
       "Grüße, O'Neil",
       "x",
       "'Grüße, O''Neil'",
       "'x'",
       1,
       "Grüße, O'Neil",
       {SQL_C_CHAR, SQL_VARCHAR, 60, 0, "Grüße, O'Neil"}},
      {"long text",
       &ColumnTypes::longText,
       ZT_TYPE_VARCHAR,
       0,
       kLongText,
       "short",
       "",
       "'short'",
       kNoText,
       "",
       {SQL_C_CHAR, SQL_LONGVARCHAR, kLongText.size(), 0, kLongText}},
      {"binary",
       &ColumnTypes::binary,
       ZT_TYPE_BINARY,
       0,
       unhex("00FF275C0041"),
       unhex("01"),
       "",
       "",
       kNoText,
       "",
       {SQL_C_BINARY, SQL_VARBINARY, 64, 0, unhex("00FF275C0041")}},
      {"date",
       &ColumnTypes::date,
       ZT_TYPE_DATE,
       0,
       "2024-02-29",
       "1999-12-31",
       "{d '2024-02-29'}",
       "{d '1999-12-31'}",
       3,
       "2024-02-29",
       {SQL_C_DATE, SQL_DATE, 10, 0, bytesOf(date)}},
      {"time",
       &ColumnTypes::time,
       ZT_TYPE_TIME,
       0,
       "13:45:06",
       "00:00:01",
       "{t '13:45:06'}",
       "{t '00:00:01'}",
       4,
       "13:45:06",
       {SQL_C_TIME, SQL_TIME, 8, 0, bytesOf(time)}},
      {"timestamp",
       &ColumnTypes::timestamp,
       ZT_TYPE_DATETIME,
       0,
       "2024-02-29 13:45:06.123456",
       "2001-01-01 00:00:00.000000",
       "{ts '2024-02-29 13:45:06.123456'}",
       "{ts '2001-01-01 00:00:00.000000'}",
       5,
       "2024-02-29 13:45:06.123456",
       {SQL_C_TIMESTAMP, SQL_TIMESTAMP, 26, 6, bytesOf(stamp)}},
  };
}

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned so that the shift gives 0 to 15; a negative char would index
  // outside the digits.
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

// The helpers work on table_, which the test sets anew for each case before it calls them.
class ParamTypes : public ParamTable {
 protected:
  std::string literalOf(const TypeCase& c, bool first) {
    const std::string& literal = first ? c.firstLiteral : c.literal;
    // An empty result means that there is no literal, as for the long text, and the caller must
    // not build a statement from it.
    if (!literal.empty() || c.type != ZT_TYPE_BINARY) return literal;
    return paramtest::binaryLiteral(label(), hexOf(first ? c.first : c.value));
  }
  std::string stored(int id) {
    // Read back with plain ODBC, so expected and actual values go through the same conversion to
    // text and differences such as CHAR padding cancel out.
    return plainValue(conn(), "SELECT v FROM " + table_ + " WHERE id = " + std::to_string(id));
  }
  // Executes the insert query with `id` copied into its first parameter.
  void insert(sql_qry* q, int32_t id) {
    int32_t length = sizeof id;
    // The id is copied, so it may go out of scope after the call. Parameter 1 is left alone and
    // keeps whatever the test gave it last.
    ASSERT_EQ(sqlBindSetParam(q, 0, 0, &id, ZT_TYPE_LONG, &length, 0), 0) << errorSummary();
    ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
  }
  // Row `id` inserted by a plain ODBC statement that binds the direct form itself.
  void plainInsert(const DirectForm& d, int id) {
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(conn().get()->hdbc, &hstmt), SQL_SUCCESS);
    std::string sql = "INSERT INTO " + table_ + " (id, v) VALUES (" + std::to_string(id) + ", ?)";
    // SQLBindParameter only notes the addresses; the driver reads the bytes and the length during
    // SQLExecDirect, so both must live until then.
    std::string bytes = d.bytes;
    SQLLEN length = static_cast<SQLLEN>(bytes.size());
    EXPECT_TRUE(
        SQL_SUCCEEDED(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, d.cType, d.sqlType, d.precision,
                                       d.scale, bytes.data(), length, &length)));
    EXPECT_TRUE(
        SQL_SUCCEEDED(SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)));
    SQLFreeStmt(hstmt, SQL_DROP);
  }
  std::string table_;
};

// Rows 1, 2 and 3 are references written without the library's parameters. Rows 10 to 50 come from
// one query whose second parameter is set again in a new way each time, so each way must also
// fully replace the one before it.
TEST_P(ParamTypes, EveryTypeInEveryWay) {
  const std::vector<TypeCase> cases = typeCases();
  for (size_t index = 0; index < cases.size(); ++index) {
    const TypeCase& c = cases[index];
    SCOPED_TRACE(c.name);
    table_ = makeTable("zq_pt" + std::to_string(index),
                       std::string("id INTEGER, v ") + types().*c.column);
    std::string insertText = "INSERT INTO " + table_ + " (id, v) VALUES ";
    if (!literalOf(c, false).empty()) conn().exec(insertText + "(1, " + literalOf(c, false) + ")");
    conn().exec(insertText + "(2, " + literalOf(c, true) + ")");
    // The long text has no row 1 and is compared with the value itself; the other types are
    // compared with what the database made of the literal.
    std::string expected = c.literal.empty() && c.type != ZT_TYPE_BINARY ? c.value : stored(1);
    auto length = static_cast<int32_t>(c.value.size());

    Query q(conn(), insertText + "(?, ?)");
    ASSERT_NE(q.get(), nullptr);
    // The case is const and the call wants a writable pointer. The lookup further down uses this
    // copy again.
    std::string copy = c.value;
    ASSERT_EQ(sqlBindSetParam(q.get(), 1, 0, copy.data(), c.type, &length, c.scale), 0)
        << errorSummary();
    insert(q.get(), 10);
    EXPECT_EQ(stored(10), expected) << "copied";

    // Bound: the buffer holds `first` at the first execution and `value` at the second.
    std::string buffer = c.first;
    // Sized for the longer of the two values up front, because the query keeps the address:
    // growing the string after the bind would move it. For the long text the buffer goes from 5
    // bytes in use to 1048576.
    buffer.resize(std::max(c.first.size(), c.value.size()) + 1);
    int32_t boundLength = static_cast<int32_t>(c.first.size());
    ASSERT_EQ(sqlBindSetParam(q.get(), 1, 1, buffer.data(), c.type, &boundLength, c.scale), 0)
        << errorSummary();
    insert(q.get(), 20);
    // Changed in place with no new bind; the second execution has to pick up both the new bytes
    // and the new length.
    std::memcpy(buffer.data(), c.value.data(), c.value.size());
    boundLength = length;
    insert(q.get(), 21);
    EXPECT_EQ(stored(20), stored(2)) << "bound, first execution";
    EXPECT_EQ(stored(21), expected) << "bound, second execution";

    std::string direct = c.direct.bytes;
    intptr_t directLength = static_cast<intptr_t>(direct.size());
    ASSERT_EQ(sqlODBCBindParam(q.get(), 1, direct.data(), &directLength, c.direct.precision,
                               c.direct.scale, c.direct.cType, c.direct.sqlType),
              0)
        << errorSummary();
    insert(q.get(), 30);
    // The reference is the same bytes bound by plain ODBC, not the literal, so only the library's
    // handling is tested and not the driver's conversions.
    plainInsert(c.direct, 3);
    EXPECT_EQ(stored(30), stored(3)) << "through the driver";

    ASSERT_EQ(sqlSetParamNull(q.get(), 1, c.type, length, c.scale), 0) << errorSummary();
    insert(q.get(), 40);
    EXPECT_EQ(stored(40), "<null>");

    if (c.kind != kNoText) {
      // This call counts parameters from 1, so 2 is the same parameter that the binding calls name
      // 1.
      ASSERT_EQ(sqlXSetParam(q.get(), nullptr, c.kind, 2, nullptr, c.text.c_str()), 0)
          << errorSummary();
      insert(q.get(), 50);
      EXPECT_EQ(stored(50), expected) << "as text";
    }

    // A lookup by the copied value finds the rows the literal finds.
    if (!c.literal.empty() && c.type != ZT_TYPE_BINARY) {
      Query find(conn(), "SELECT id FROM " + table_ + " WHERE v = ? ORDER BY id");
      ASSERT_EQ(sqlBindSetParam(find.get(), 0, 0, copy.data(), c.type, &length, c.scale), 0)
          << errorSummary();
      ASSERT_EQ(sqlXExecute(find.get(), nullptr), 0) << errorSummary();
      // The literal query decides which rows are right, so nothing is assumed about how a database
      // compares, say, padded text. The order by id makes the two lists comparable.
      EXPECT_EQ(paramtest::firstColumn(find.get()),
                plainColumn(conn(), "SELECT id FROM " + table_ + " WHERE v = " + c.literal +
                                        " ORDER BY id"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, ParamTypes, testing::ValuesIn(paramtest::kRealDrivers),
                         paramtest::driverName);

}  // namespace
