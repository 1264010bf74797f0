// Every column type of each test database, with nulls, extremes, empty values, multi-byte text
// and long values of 255, 256, 65435, 65436 and 1,000,000 bytes, read through the library
// forward, backward and at random, logged and not, under three locales: every value equals a
// plain ODBC read of it (as text, or as binary for binary and floating types).
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "odbc_test_env.h"
#include "query_fixture.h"
#include "ztsql10/zt_rowcache.h"

namespace {

using querytest::Connection;
using querytest::errorSummary;
using querytest::ReadMode;

// The rows every table holds: a null row, the largest and the smallest values, empty values and
// multi-byte text, then rows whose text and binary columns hold long values.
constexpr size_t kBaseRows = 5;
// Each length makes one row after the base rows, so every table holds 5 + 5 = 10 rows. 1,000,000
// is the one length larger than the 65536-byte buffer of plainCell and the 65535-byte buffer of
// wholeValue, so it is what takes both loops past their first piece.
const size_t kLongLengths[] = {255, 256, 65435, 65436, 1000000};

// Decides what literal() puts in the long rows: kText gets longText, kBinary gets longBinary
// through the dialect's own literal, and kPlain repeats the column's first value. The comparison
// does not look at it; that goes by the types the library and the driver report.
enum class Kind { kPlain, kText, kBinary };

// The values are pasted into the INSERT as they stand, so each carries its own quotes or prefix.
// The null row has no entry here, which is why literal() reads values[row - 1].
struct Column {
  const char* name;
  const char* type;
  Kind kind;
  // SQL literals of the base rows after the null row: largest, smallest, empty, multi-byte.
  const char* values[kBaseRows - 1];
};

// The label picks the connection and also ends the test's name, so it must keep to characters
// gtest takes in names: letters, digits and underscores. tableOptions follows the closing
// parenthesis of CREATE TABLE directly, so a text that is not empty has to begin with a blank.
struct Dialect {
  const char* label;
  std::vector<Column> columns;
  std::string (*binaryLiteral)(const std::string& bytes);
  const char* tableOptions;
};

std::string hexOf(const std::string& bytes) {
  // The loop variable below is unsigned on purpose: as a signed char, 0xe6 would be negative and
  // its shift would give an index before the table. Unsigned, it gives digits[14] and digits[6],
  // "e6".
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}
std::string xLiteral(const std::string& bytes) { return "X'" + hexOf(bytes) + "'"; }
// The doubled backslash is a single one in the SQL, so the bytes e6 97 a5 become
// '\xe697a5'::bytea, the hex input form of PostgreSQL.
std::string pgBinary(const std::string& bytes) { return "'\\x" + hexOf(bytes) + "'::bytea"; }

// Long text ends in a two-byte character, so that one straddles the 255-byte inline part.
std::string longText(size_t length) {
  // The two bytes of the last character are part of the length, so the result has exactly `length`
  // bytes. At 256 they are bytes 255 and 256, and a cut after 255 bytes splits the character. A
  // length below 2 would wrap around, as size_t has no negative values.
  std::string text(length - 2, 'a');
  // Marks every 97th byte with a letter that depends on its position: 'b' at 0, 's' at 97 (97 % 20
  // = 17), 'p' at 194. The marks repeat after 1940 bytes, and 65535 is no multiple of that, so a
  // piece read twice or put in the wrong place shows as a difference.
  for (size_t i = 0; i + 2 < length; i += 97) text[i] = static_cast<char>('b' + i % 20);
  return text + "\xc3\xa9";
}
// Long binary holds every byte value, zeros and blanks among them.
std::string longBinary(size_t length) {
  std::string bytes(length, '\0');
  // 31 is odd, so 256 bytes in a row take 256 different values: 7, 38, 69 and so on. The blank
  // (32) comes at index 199 and the first zero at 231, both inside the shortest long value, so
  // code that stops at a zero or trims blanks fails at 255 bytes already.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 31 + 7) % 256);
  return bytes;
}

// Four characters in 11 bytes, with the SQL quotes included in the constant. It fits varchar(7),
// which counts characters in both servers, but would not fit a buffer of 7 bytes.
const char kMb[] = "'\xe6\x97\xa5\xe6\x9c\xac\xc3\xa9\xe2\x82\xac'";  // 日本é€
// A JSON string needs its own double quotes inside the SQL quotes.
const char kMbJson[] = "'\"\xe6\x97\xa5\xe6\x9c\xac\xc3\xa9\xe2\x82\xac\"'";

// The order of a dialect's columns is the order of the table's columns and of the inserted values.
// A column may be kText or kBinary only if its type holds 1,000,000 bytes: MariaDB's text and blob
// end at 65535, so they are kPlain here. The timestamptz extremes stay a day inside years 1 to
// 9999, so a session's time zone cannot push them out of the four-digit years that dateTimeKey
// counts on.
const Dialect kDialects[] = {
    {"sqlite",
     {
         {"i", "integer", Kind::kPlain, {"2147483647", "-2147483648", "0", "7"}},
         {"r",
          "real",
          Kind::kPlain,
          {"1.7976931348623157e308", "-2.2250738585072014e-308", "0", "-0.1"}},
         {"n", "numeric", Kind::kPlain, {"123456789.125", "-0.5", "0", "1.37"}},
         {"t", "text", Kind::kText, {"'zzzz'", "'!'", "''", kMb}},
         {"b", "blob", Kind::kBinary, {"X'ffffffff'", "X'00'", "X''", "X'e697a5'"}},
     },
     xLiteral,
     ""},
    {"pg",
     {
         {"si", "smallint", Kind::kPlain, {"32767", "-32768", "0", "1"}},
         {"i4", "integer", Kind::kPlain, {"2147483647", "-2147483648", "0", "1"}},
         {"i8", "bigint", Kind::kPlain, {"9223372036854775807", "-9223372036854775808", "0", "1"}},
         {"n12", "numeric(12,2)", Kind::kPlain, {"9999999999.99", "-9999999999.99", "0", "1.37"}},
         {"n38",
          "numeric(38,10)",
          Kind::kPlain,
          {"9999999999999999999999999999.9999999999", "-9999999999999999999999999999.9999999999",
           "0", "0.0000000001"}},
         {"re", "real", Kind::kPlain, {"3.4e38", "-3.4e38", "0", "1.25"}},
         {"db",
          "double precision",
          Kind::kPlain,
          {"1.7976931348623157e308", "-1.7976931348623157e308", "0", "-0.1"}},
         {"mo",
          "money",
          Kind::kPlain,
          {"92233720368547758.07", "-92233720368547758.08", "0", "12.34"}},
         {"tx", "text", Kind::kText, {"'zzzz'", "'!'", "''", kMb}},
         {"ch", "char(5)", Kind::kPlain, {"'zzzzz'", "'a'", "''", "'\xc3\xa9\xc3\xa9'"}},
         {"vc", "varchar(7)", Kind::kPlain, {"'zzzzzzz'", "'a'", "''", kMb}},
         {"by", "bytea", Kind::kBinary, {"'\\xffffffff'", "'\\x00'", "''", "'\\xe697a5'"}},
         {"uu",
          "uuid",
          Kind::kPlain,
          {"'ffffffff-ffff-ffff-ffff-ffffffffffff'", "'00000000-0000-0000-0000-000000000000'",
           "'00000000-0000-0000-0000-000000000001'", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"}},
         {"da",
          "date",
          Kind::kPlain,
          {"'9999-12-31'", "'0001-01-01'", "'1970-01-01'", "'2024-02-29'"}},
         {"ti", "time", Kind::kPlain, {"'23:59:59'", "'00:00:00'", "'00:00:00'", "'12:34:56'"}},
         {"tz",
          "timetz",
          Kind::kPlain,
          {"'23:59:59.999999+14'", "'00:00:00-12'", "'00:00:00+00'", "'12:34:56+09'"}},
         {"ts",
          "timestamp",
          Kind::kPlain,
          {"'9999-12-31 23:59:59.999999'", "'0001-01-01 00:00:00'", "'1970-01-01 00:00:00'",
           "'2024-02-29 12:34:56.5'"}},
         {"tt",
          "timestamptz",
          Kind::kPlain,
          {"'9999-12-30 23:59:59.999999+00'", "'0001-01-02 00:00:00+00'",
           "'1970-01-01 00:00:00+00'", "'2024-02-29 12:34:56.5+00'"}},
         {"iv",
          "interval",
          Kind::kPlain,
          {"'178000000 years'", "'-178000000 years'", "'0'", "'1 day 02:03:04.5'"}},
         {"bo", "boolean", Kind::kPlain, {"true", "false", "false", "true"}},
         {"js", "json", Kind::kPlain, {"'{\"a\":[1,2,{\"b\":null}]}'", "'[]'", "'\"\"'", kMbJson}},
         {"jb", "jsonb", Kind::kPlain, {"'{\"a\":[1,2,{\"b\":null}]}'", "'[]'", "'\"\"'", kMbJson}},
         {"ar",
          "integer[]",
          Kind::kPlain,
          {"'{2147483647,-2147483648}'", "'{}'", "'{0}'", "'{1,NULL}'"}},
         {"bi",
          "bit(8)",
          Kind::kPlain,
          {"B'11111111'", "B'00000000'", "B'00000000'", "B'10100101'"}},
     },
     pgBinary,
     ""},
    {"maria",
     {
         {"ti", "tinyint", Kind::kPlain, {"127", "-128", "0", "1"}},
         {"tu", "tinyint unsigned", Kind::kPlain, {"255", "0", "0", "1"}},
         {"si", "smallint", Kind::kPlain, {"32767", "-32768", "0", "1"}},
         {"su", "smallint unsigned", Kind::kPlain, {"65535", "0", "0", "1"}},
         {"mi", "mediumint", Kind::kPlain, {"8388607", "-8388608", "0", "1"}},
         {"mu", "mediumint unsigned", Kind::kPlain, {"16777215", "0", "0", "1"}},
         {"i4", "int", Kind::kPlain, {"2147483647", "-2147483648", "0", "1"}},
         {"iu", "int unsigned", Kind::kPlain, {"4294967295", "0", "0", "1"}},
         {"i8", "bigint", Kind::kPlain, {"9223372036854775807", "-9223372036854775808", "0", "1"}},
         {"bu", "bigint unsigned", Kind::kPlain, {"18446744073709551615", "0", "0", "1"}},
         {"de",
          "decimal(65,30)",
          Kind::kPlain,
          {"99999999999999999999999999999999999.999999999999999999999999999999",
           "-99999999999999999999999999999999999.999999999999999999999999999999", "0", "1.37"}},
         {"fl", "float", Kind::kPlain, {"3.4e38", "-3.4e38", "0", "1.25"}},
         {"db",
          "double",
          Kind::kPlain,
          {"1.7976931348623157e308", "-1.7976931348623157e308", "0", "-0.1"}},
         {"bt",
          "bit(8)",
          Kind::kPlain,
          {"b'11111111'", "b'00000000'", "b'00000000'", "b'10100101'"}},
         {"ch", "char(5)", Kind::kPlain, {"'zzzzz'", "'a'", "''", "'\xc3\xa9\xc3\xa9'"}},
         {"vc", "varchar(7)", Kind::kPlain, {"'zzzzzzz'", "'a'", "''", kMb}},
         {"tt", "tinytext", Kind::kPlain, {"'zzzz'", "'!'", "''", kMb}},
         {"tx", "text", Kind::kPlain, {"'zzzz'", "'!'", "''", kMb}},
         {"mt", "mediumtext", Kind::kPlain, {"'zzzz'", "'!'", "''", kMb}},
         {"lt", "longtext", Kind::kText, {"'zzzz'", "'!'", "''", kMb}},
         {"bn", "binary(4)", Kind::kPlain, {"X'ffffffff'", "X'00'", "X''", "X'e697a5'"}},
         {"vb", "varbinary(40)", Kind::kPlain, {"X'ffffffff'", "X'00'", "X''", "X'e697a5'"}},
         {"tb", "tinyblob", Kind::kPlain, {"X'ffffffff'", "X'00'", "X''", "X'e697a5'"}},
         {"bl", "blob", Kind::kPlain, {"X'ffffffff'", "X'00'", "X''", "X'e697a5'"}},
         {"mb", "mediumblob", Kind::kPlain, {"X'ffffffff'", "X'00'", "X''", "X'e697a5'"}},
         {"lb", "longblob", Kind::kBinary, {"X'ffffffff'", "X'00'", "X''", "X'e697a5'"}},
         {"da",
          "date",
          Kind::kPlain,
          {"'9999-12-31'", "'1000-01-01'", "'1970-01-01'", "'2024-02-29'"}},
         {"tm", "time", Kind::kPlain, {"'23:59:59'", "'00:00:00'", "'00:00:00'", "'12:34:56'"}},
         {"dt",
          "datetime(6)",
          Kind::kPlain,
          {"'9999-12-31 23:59:59.999999'", "'1000-01-01 00:00:00'", "'1970-01-01 00:00:00'",
           "'2024-02-29 12:34:56.5'"}},
         {"tp",
          "timestamp NULL",
          Kind::kPlain,
          {"'2038-01-19 03:14:07'", "'1970-01-02 00:00:01'", "'1970-01-02 00:00:01'",
           "'2024-02-29 12:34:56'"}},
         {"yr", "year", Kind::kPlain, {"2155", "1901", "2000", "2024"}},
         {"js", "json", Kind::kPlain, {"'{\"a\":[1,2,{\"b\":null}]}'", "'[]'", "'\"\"'", kMbJson}},
         {"en",
          "enum('a','\xc3\xa9t\xc3\xa9','')",
          Kind::kPlain,
          {"'\xc3\xa9t\xc3\xa9'", "'a'", "''", "'\xc3\xa9t\xc3\xa9'"}},
         {"st",
          "set('a','b','\xc3\xa9')",
          Kind::kPlain,
          {"'a,b,\xc3\xa9'", "'a'", "''", "'\xc3\xa9'"}},
     },
     xLiteral,
     " DEFAULT CHARSET=utf8mb4"},
};

// One value of the plain read: null, and its bytes (text, binary, or a double's 8 bytes).
struct Cell {
  // Stays true until plainCell has received a piece. An empty value arrives as a piece of length
  // 0, so it ends as not null with no bytes, which keeps it apart from a null.
  bool null = true;
  std::string bytes;
};

// These types are read as doubles, not as text, so that the comparison does not depend on how many
// digits a driver prints.
bool isFloating(SQLSMALLINT type) {
  return type == SQL_REAL || type == SQL_FLOAT || type == SQL_DOUBLE;
}
bool isBinary(SQLSMALLINT type) {
  return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Reads one column of the current row with SQLGetData, in as many pieces as it takes. What is
// neither floating nor binary comes as text, numbers and dates included; cellMismatch brings the
// library's value and this text to one form.
Cell plainCell(SQLHSTMT hstmt, SQLUSMALLINT column, SQLSMALLINT type) {
  Cell cell;
  SQLLEN length = 0;
  if (isFloating(type)) {
    double v = 0;
    SQLGetData(hstmt, column, SQL_C_DOUBLE, &v, sizeof v, &length);
    cell.null = length == SQL_NULL_DATA;
    // Set for a null too, where it holds the eight bytes of 0. cellMismatch settles nulls of these
    // types before it looks at the bytes.
    cell.bytes.assign(reinterpret_cast<const char*>(&v), sizeof v);
    return cell;
  }
  SQLSMALLINT cType = isBinary(type) ? SQL_C_BINARY : SQL_C_CHAR;
  std::vector<char> buffer(1 << 16);
  // The driver ends each text piece with a zero byte, so a full 65536-byte buffer carries 65535
  // bytes of text but 65536 of binary. Counting the zero as data would put one into the value at
  // every seam.
  size_t piece = cType == SQL_C_CHAR ? buffer.size() - 1 : buffer.size();
  for (;;) {
    SQLRETURN rc = SQLGetData(hstmt, column, cType, buffer.data(), buffer.size(), &length);
    // A repeated call for the same column goes on where the last one stopped, and SQL_NO_DATA says
    // that nothing is left.
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc) || length == SQL_NULL_DATA) break;
    cell.null = false;
    // SQL_SUCCESS_WITH_INFO alone does not prove that data was cut, so the length has to agree: it
    // is what was left before this call, or SQL_NO_TOTAL when the driver cannot tell. For text of
    // 1,000,000 bytes, 15 full pieces make 983,025 and a last one brings 16,975.
    bool more = rc == SQL_SUCCESS_WITH_INFO &&
                (length == SQL_NO_TOTAL || static_cast<size_t>(length) > piece);
    // While more is to come, the length counts bytes that are not in the buffer yet, so just the
    // full piece may be taken from it.
    cell.bytes.append(buffer.data(), more ? piece : static_cast<size_t>(length));
    if (!more) break;
  }
  return cell;
}

// Decimal text without the zeros that do not change its value.
std::string decimalKey(std::string text) {
  // A comma is taken as the decimal sign, as some locales write it, so the text must not hold
  // separators between thousands.
  for (char& ch : text) {
    if (ch == ',') ch = '.';
  }
  // The sign is set aside so that the zeros after it can be found, and put back at the end unless
  // the value is zero: "-0.50" gives "-0.5", while "-0.00" gives "0".
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  // Zeros at the end may go only behind a decimal point; without this test "100" would become "1".
  // With one, "1.3700" becomes "1.37" and "5.00" becomes "5". The point itself stops the loop, so
  // the text never runs empty there.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // Zeros in front go as well, "007.5" giving "7.5". A text of nothing but zeros becomes "0", and
  // one left with a leading point gets a single zero back, so "0.5" and ".5" have the same key.
  size_t first = text.find_first_not_of('0');
  text = first == std::string::npos ? "0" : text.substr(first);
  if (text[0] == '.') text.insert(0, "0");
  return negative && text != "0" ? "-" + text : text;
}

// A date/time text of the plain read in the library's 26-character form, the zone cut off.
std::string dateTimeKey(std::string text, SQLSMALLINT type) {
  // The parts the type lacks are filled in first, so that the positions below hold for all three
  // types: the time "12:34:56" becomes "0000-00-00 12:34:56" and the date "2024-02-29" becomes
  // "2024-02-29 00:00:00", 19 characters each.
  if (type == SQL_TIME) text = "0000-00-00 " + text;
  if (type == SQL_DATE) text += " 00:00:00";
  // Index 19 is the place right after the seconds. "0000-00-00 12:34:56+09" is cut there to 19
  // characters, then gets the point and six zeros, 26 in all. A text that has a fraction already,
  // such as "12:34:56.5" with its date, gets just the missing zeros.
  if (text.size() > 19 && (text[19] == '+' || text[19] == '-')) text.resize(19);
  if (text.size() == 19) text += ".";
  while (text.size() < 26) text += '0';
  return text;
}

std::string rtrim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The whole value of a text or binary column through the long-value reader.
std::string wholeValue(sql_qry* q, uint16_t column, bool* null, std::string* problem) {
  std::string whole;
  // 65535 is the largest length the 16-bit length argument of sqlGetSomeMemo can carry.
  std::vector<char> buffer(65535);
  *null = false;
  // The offset moves by the whole buffer, not by the length returned, which is right because
  // another round follows only on code 1, when a full piece came and more is left.
  for (uint32_t offset = 0;; offset += static_cast<uint32_t>(buffer.size())) {
    // Set again in each round, since the call replaces the room offered with the number of bytes
    // it delivered.
    uint16_t length = static_cast<uint16_t>(buffer.size());
    int16_t code = sqlGetSomeMemo(q, column, buffer.data(), &length, offset);
    if (code == 100) *null = true;
    if (code == -1) *problem = "sqlGetSomeMemo failed: " + errorSummary();
    // Code 1 means that more follows and 0 that this was the last piece. A null (100) or a failure
    // (-1) ends the read here, and the caller learns which through the two out parameters.
    if (code != 0 && code != 1) return whole;
    whole.append(buffer.data(), length);
    if (code == 0) return whole;
  }
}

// "" when column `index` of the current row equals the plain read, else what differs.
std::string cellMismatch(sql_qry* q, uint16_t index, SQLSMALLINT plainType, const Cell& want) {
  sql_qry_fld* f = q->fields[index];
  const char* bytes = static_cast<const char*>(f->value);
  // Character and binary columns take their null from sqlGetSomeMemo, in the default branch below.
  // For the others a negative valueLen means null, and once both sides are null there is no value
  // to compare.
  bool textual = (f->flags & (FLD_CLASS_CHAR | FLD_CLASS_BINARY)) != 0;
  if (!textual && (f->valueLen < 0) != want.null) return "null differs";
  if (!textual && want.null) return "";
  std::string got;
  std::string expected = want.bytes;
  // The library's type decides the form for the comparison: integers as decimal text, floating
  // types as their bytes, decimals and date/times as keys. The last branch is for text and binary,
  // read whole.
  switch (f->libType) {
    case ZT_TYPE_LONG: {
      int32_t v;
      std::memcpy(&v, bytes, 4);
      got = std::to_string(v);
      break;
    }
    case ZT_TYPE_SHORT: {
      int16_t v;
      std::memcpy(&v, bytes, 2);
      got = std::to_string(v);
      break;
    }
    case ZT_TYPE_FLOAT: {
      // The plain read gave the value as a double: compared as the single float it is.
      float v;
      std::memcpy(&v, bytes, 4);
      double d = 0;
      std::memcpy(&d, expected.data(), sizeof d);
      float w = static_cast<float>(d);
      // Compared byte by byte, so the bits have to agree exactly; there is no tolerance, and 0
      // differs from -0.
      got.assign(reinterpret_cast<const char*>(&v), sizeof v);
      expected.assign(reinterpret_cast<const char*>(&w), sizeof w);
      break;
    }
    case ZT_TYPE_DOUBLE:
      got.assign(bytes, 8);
      break;
    case ZT_TYPE_DECIMAL: {
      ConvertedBlock* blocks = nullptr;
      ParameterValue out{};
      if (columnParameterValue(q, f, false, &blocks, out) != 0) return "decimal not convertible";
      // The key is a copy, so it has to be made before freeConvertedValues releases the blocks the
      // converted text may lie in.
      got = decimalKey(static_cast<const char*>(out.data));
      freeConvertedValues(blocks);
      expected = decimalKey(expected);
      break;
    }
    case ZT_TYPE_DATETIME:
      got.assign(bytes, static_cast<size_t>(f->valueLen));
      expected = dateTimeKey(expected, f->sqlType);
      break;
    default: {
      bool null = false;
      std::string problem;
      // wholeValue counts columns from 1, the fields array from 0.
      got = wholeValue(q, index + 1, &null, &problem);
      if (!problem.empty()) return problem;
      if (null != want.null) return "null differs";
      // For char(5) the library holds 'a' with four blanks, while a driver may return it without
      // them, so both sides lose their trailing blanks. When the plain read reports SQL_BINARY the
      // blanks are data and the bytes are compared as they are.
      if (f->sqlType == SQL_CHAR && plainType != SQL_BINARY) {
        // A fixed-length value is held padded with blanks to its declared length.
        got = rtrim(got);
        expected = rtrim(expected);
      }
    }
  }
  if (got == expected) return "";
  // Keeps a mismatch in a value of 1,000,000 bytes readable: the first 40 bytes and the size. The
  // comparison before it used the whole values.
  auto show = [](const std::string& s) {
    return s.size() > 60 ? s.substr(0, 40) + "...(" + std::to_string(s.size()) + " bytes)" : s;
  };
  return "got '" + show(got) + "' want '" + show(expected) + "'";
}

// Sets the process locale for the life of the object.
class LocaleScope {
 public:
  // setlocale returns a pointer to storage that a later call may overwrite, so the name is copied
  // into a string before the locale is changed.
  explicit LocaleScope(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    // A locale that is not installed gives null and leaves the current one in force, so a caller
    // that depends on it has to check ok().
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_;
};

class TypeValues : public ::testing::TestWithParam<Dialect> {
 protected:
  // Creates and fills the table, then reads it once through plain ODBC; the test compares the
  // library's reads with that copy. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    const Dialect& d = GetParam();
    table_ = querytest::tableName("zt_types_all");
    raw_ = std::make_unique<zttest::RawOdbc>();
    ASSERT_TRUE(SQL_SUCCEEDED(raw_->connect(querytest::connectStringFor(d.label))))
        << raw_->describe();
    // The result is not checked, because normally there is no such table and the statement fails.
    raw_->exec("DROP TABLE " + table_);
    std::string create = "CREATE TABLE " + table_ + " (id integer";
    for (const Column& c : d.columns) create += std::string(", ") + c.name + " " + c.type;
    ASSERT_TRUE(SQL_SUCCEEDED(raw_->exec(create + ")" + d.tableOptions))) << raw_->describe();
    size_t rows = kBaseRows + std::size(kLongLengths);
    for (size_t row = 0; row < rows; ++row) {
      std::string insert = "INSERT INTO " + table_ + " VALUES (" + std::to_string(row + 1);
      for (const Column& c : d.columns) insert += ", " + literal(c, row);
      // Receives the statement used, so that describe() can report the error of this INSERT.
      SQLHSTMT used = nullptr;
      ASSERT_TRUE(SQL_SUCCEEDED(raw_->exec(insert + ")", &used)))
          << "row " << row + 1 << ": " << raw_->describe(used);
    }
    select_ = "SELECT * FROM " + table_ + " ORDER BY id";
    // The plain read happens under a fixed locale, so the expected texts are the same for all
    // three locales of the test. The former locale returns when SetUp ends.
    LocaleScope c("C.UTF-8");
    plainRead();
  }
  // gtest calls this after a failed SetUp too, so the members may be only partly set.
  void TearDown() override {
    if (raw_ != nullptr) raw_->exec("DROP TABLE " + table_);
  }

  // Row 0 is the null row, rows 1 to 4 take values[0] to values[3], and rows 5 to 9 take the long
  // lengths, row 5 the 255 bytes. The id is row + 1.
  std::string literal(const Column& c, size_t row) {
    if (row == 0) return "NULL";
    if (row < kBaseRows) return c.values[row - 1];
    size_t length = kLongLengths[row - kBaseRows];
    if (c.kind == Kind::kText) return "'" + longText(length) + "'";
    if (c.kind == Kind::kBinary) return GetParam().binaryLiteral(longBinary(length));
    return c.values[0];
  }

  void plainRead() {
    SQLHSTMT hstmt = nullptr;
    ASSERT_TRUE(SQL_SUCCEEDED(raw_->exec(select_, &hstmt))) << raw_->describe(hstmt);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(hstmt, &columns);
    // The id column comes first in SELECT *, so types_ and each row of rows_ have an entry for it
    // and share their indexes with the library's fields.
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
      char name[130];
      SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
      SQLULEN precision = 0;
      SQLDescribeCol(hstmt, i, reinterpret_cast<SQLCHAR*>(name), sizeof name, &nameLength, &type,
                     &precision, &scale, &nullable);
      types_.push_back(type);
    }
    // An error ends this loop just as the end of the result does; the row count checked at the end
    // tells them apart.
    while (SQL_SUCCEEDED(SQLFetch(hstmt))) {
      std::vector<Cell> row;
      // Columns are read from left to right because many drivers allow SQLGetData in that order
      // only.
      for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i)
        row.push_back(plainCell(hstmt, i, types_[i - 1]));
      rows_.push_back(std::move(row));
    }
    // Closed at once: psqlODBC loses a block when a finished result stays open until the end.
    SQLFreeStmt(hstmt, SQL_CLOSE);
    ASSERT_EQ(rows_.size(), kBaseRows + std::size(kLongLengths));
  }

  // Makes row `row` current and compares every column; no warning may come with it.
  void expectRow(sql_qry* q, uint32_t row) {
    // Cleared first, so that the count below belongs to this fetch alone. It is checked before the
    // values are compared, as those calls may add entries of their own.
    kyErrorClearAll();
    ASSERT_EQ(sqlXFetch(q, row), 0) << "row " << row << "\n" << errorSummary();
    EXPECT_EQ(kyErrorCount(), 0u) << "row " << row << "\n" << errorSummary();
    // A fatal check, because the loop below uses the library's column count to index types_ and
    // the plain rows.
    ASSERT_EQ(q->fieldCount, types_.size());
    for (uint16_t i = 0; i < q->fieldCount; ++i) {
      std::string mismatch = cellMismatch(q, i, types_[i], rows_[row - 1][i]);
      EXPECT_EQ(mismatch, "") << "row " << row << ", column " << q->fields[i]->name << " ("
                              << q->fields[i]->typeName << ")";
    }
  }

  std::unique_ptr<zttest::RawOdbc> raw_;
  std::string table_;
  std::string select_;
  std::vector<SQLSMALLINT> types_;
  // Row n of the library, counted from 1, is rows_[n - 1], since both reads use the same SELECT
  // ordered by id.
  std::vector<std::vector<Cell>> rows_;
};

TEST_P(TypeValues, EveryValueEqualsThePlainRead) {
  Connection c(GetParam().label);
  ASSERT_TRUE(c.ok());
  const auto rows = static_cast<uint32_t>(rows_.size());
  // A fixed seed makes each run visit the same rows. The generator is not restarted between modes,
  // so every mode goes on with the next numbers of the sequence.
  std::mt19937 random(15);
  for (const char* locale : {"C.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8"}) {
    // Lives for one round of the loop, so the former locale is back before the next one is set.
    // German is the case with a decimal comma.
    LocaleScope scope(locale);
    ASSERT_TRUE(scope.ok()) << locale;
    for (ReadMode mode : {ReadMode::kLog, ReadMode::kScroll, ReadMode::kForward}) {
      SCOPED_TRACE(testing::Message() << locale << ", " << querytest::readModeName(mode));
      sql_qry* q = querytest::openInMode(c, select_, mode);
      ASSERT_NE(q, nullptr);
      // The ASSERT macros in expectRow return from that function alone; the wrapper is what stops
      // the test at the first fatal failure.
      for (uint32_t row = 1; row <= rows; ++row) ASSERT_NO_FATAL_FAILURE(expectRow(q, row));
      if (mode != ReadMode::kForward) {
        // Going down to 1 with an unsigned counter is fine here: at 0 the condition fails before
        // another decrement could wrap it around. Forward mode skips this part, as it cannot
        // return to an earlier row.
        for (uint32_t row = rows; row >= 1; --row) ASSERT_NO_FATAL_FAILURE(expectRow(q, row));
        for (int i = 0; i < 12; ++i) {
          ASSERT_NO_FATAL_FAILURE(expectRow(q, 1 + static_cast<uint32_t>(random() % rows)));
        }
      }
      EXPECT_EQ(sqlClose(q), 0) << errorSummary();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, TypeValues, ::testing::ValuesIn(kDialects),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
