// Fetched values brought into the library's forms, and column values handed to statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "query/query.h"
#include "util/memory.h"

namespace {

// A column description with a buffer of `alloc` bytes holding `bytes`.
struct Field {
  // libType is derived from sqlType here; a test that needs another pairing overwrites it
  // afterwards. The Field owns f.value until its destructor frees it, so keep a Field in place: an
  // implicit copy would share the buffer and free it twice.
  Field(int16_t sqlType, uint32_t xferLen, uint16_t valueSize, uint16_t alloc) {
    f.sqlType = sqlType;
    f.libType = sqlODBCtoSQLdatatype(sqlType);
    f.xferLen = xferLen;
    f.valueSize = valueSize;
    f.valueAlloc = alloc;
    f.value = ramAllocZ(alloc);
  }
  ~Field() { ramFree(f.value); }
  // The length is not checked against valueAlloc, so each case must choose a buffer that holds its
  // input. "0007" with precision 1 exactly fills its (1 | 1) + 3 = 4 bytes.
  void set(const void* bytes, int32_t length) {
    std::memcpy(f.value, bytes, static_cast<size_t>(length));
    f.valueLen = length;
  }
  // Needs a valueLen of 0 or more: the -1 of a null would become a huge size in the cast.
  std::string bytes() const {
    return std::string(static_cast<const char*>(f.value), static_cast<size_t>(f.valueLen));
  }
  sql_qry_fld f{};
};

// The loop variable is unsigned so that the shift gives an index from 0 to 15 even for bytes of
// 0x80 and above, such as 0x99.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

struct DecimalCase {
  const char* text;
  uint32_t xferLen;  // precision, scale in bits 16-23
  // Expected bytes in hex, two digits to a byte; blanks are only for reading and are removed
  // before comparing.
  const char* packed;
  // placeholder
  const char* back;
};

TEST(Values, DecimalTextIsPackedAndBack) {
  const DecimalCase cases[] = {
      {"-12.50", 10 + (2u << 16), "00000001250D", "-12.50"},
      {"12.5", 10 + (2u << 16), "00000001250C", "12.50"},
      {"0", 10 + (2u << 16), "00000000000C", "0.00"},
      {"99999999.99", 10 + (2u << 16), "09999999999C", "99999999.99"},
      {"123456789", 9, "12345678 9C", "123456789"},
      {"-7", 1, "7D", "-7"},
      {".05", 3 + (3u << 16), "050C", "0.050"},
      // the decimal point of a German or French process locale, and grouping before it
      {"-12,50", 10 + (2u << 16), "00000001250D", "-12.50"},
      {"1.234,5", 10 + (2u << 16), "00000123450C", "1234.50"},
      {"1,234.5", 10 + (2u << 16), "00000123450C", "1234.50"},
      {"0007", 1, "7C", "7"},  // leading zeros beyond the precision are no loss
  };
  for (const DecimalCase& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t p = c.xferLen & 0xFFFF;
    // A packed value has one half-byte for each digit and one for the sign, so an even precision
    // is rounded up to an odd one: 10 gives (11 + 2) / 2 = 6 bytes, 9 gives 5 and 1 gives 1. The
    // allocation is larger because the same buffer first holds the text: 14 bytes for the 11 of
    // "99999999.99".
    Field field(SQL_DECIMAL, c.xferLen, static_cast<uint16_t>(((p | 1) + 2) / 2),
                static_cast<uint16_t>((p | 1) + 3));
    field.set(c.text, static_cast<int32_t>(std::strlen(c.text)));
    // Packs in place: the text in the buffer is replaced and valueLen changes from the text length
    // to the packed length.
    EXPECT_TRUE(normaliseFetchedValue(&field.f));
    std::string expected = c.packed;
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    EXPECT_EQ(field.f.valueLen, static_cast<int32_t>(p / 2 + 1));
    EXPECT_EQ(hex(field.bytes()), expected);

    // The smallest chain the conversion gets: query, connection and environment, all zeroed, so
    // that no environment flag changes the result.
    sql_qry query{};
    cmgInfo environment{};
    cmg_capabilities connection{};
    connection.environment = &environment;
    query.conn = &connection;
    ConvertedBlock* blocks = nullptr;
    ParameterValue value{};
    ASSERT_EQ(columnParameterValue(&query, &field.f, false, &blocks, value), 0);
    EXPECT_STREQ(static_cast<const char*>(value.data), c.back);
    // The length is SQL_NTS, so the text must end with a zero byte; that is also what the string
    // comparison above relies on.
    EXPECT_EQ(value.length, SQL_NTS);
    // Freed only after the comparisons, since value.data may point into one of these blocks.
    freeConvertedValues(blocks);
  }
}

// Digits beyond the precision would make another number: the packing says so.
TEST(Values, DecimalTextLongerThanItsPrecisionIsRefused) {
  const char* texts[] = {"1234", "-1000", "99999.5"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Precision 3 and scale 0 pack into 2 bytes: three digits and a sign. Each text has at least
    // four significant digits before any decimal point, unlike "0007" above, whose zeros may go.
    Field field(SQL_DECIMAL, 3, 2, 8);
    field.set(text, static_cast<int32_t>(std::strlen(text)));
    EXPECT_FALSE(normaliseFetchedValue(&field.f));
  }
}

TEST(Values, TimestampsBecomeTextAndStructures) {
  struct Case {
    int16_t sqlType;
    uint32_t xferLen;
    // The fraction counts nanoseconds while the text shows six digits, so 123456000 becomes
    // .123456.
    SQL_TIMESTAMP_STRUCT ts;
    const char* text;
  } cases[] = {
      {SQL_TIMESTAMP, 25, {2024, 2, 29, 13, 45, 6, 123456000}, "2024-02-29 13:45:06.123456"},
      {SQL_DATE, 9, {1996, 1, 31, 0, 0, 0, 0}, "1996-01-31 00:00:00.000000"},
      {SQL_TIME, 0x000B0012, {1970, 1, 1, 23, 59, 58, 0}, "0000-00-00 23:59:58.000000"},
  };
  cmgInfo environment{};
  cmg_capabilities connection{};
  connection.environment = &environment;
  sql_qry query{};
  query.conn = &connection;
  // One list serves all three cases, because the block count after the loop depends on their
  // structures being stored together.
  ConvertedBlock* blocks = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text is exactly 26 characters, 10 + 1 + 8 + 1 + 6, and fills the buffer with no room for
    // a terminator; it must be read by valueLen.
    Field field(c.sqlType, c.xferLen, 26, 26);
    field.set(&c.ts, sizeof c.ts);
    // The 16-byte structure is overwritten by its text in the same buffer. For SQL_TIME the date
    // of the structure is dropped and written as zeros.
    normaliseFetchedValue(&field.f);
    EXPECT_EQ(field.f.valueLen, 26);
    EXPECT_EQ(field.bytes(), c.text);
    ParameterValue value{};
    ASSERT_EQ(columnParameterValue(&query, &field.f, false, &blocks, value), 0);
    const auto* at = static_cast<const unsigned char*>(value.data);
    if (c.sqlType == SQL_TIME) {
      SQL_TIME_STRUCT time;
      // Copied out rather than read through a cast pointer, so the check needs no particular
      // alignment of value.data.
      std::memcpy(&time, at, sizeof time);
      EXPECT_EQ(time.hour, c.ts.hour);
      EXPECT_EQ(time.minute, c.ts.minute);
      EXPECT_EQ(time.second, c.ts.second);
      // A time goes out as three 16-bit numbers, hence 6 bytes, although the fetched structure had
      // 16.
      EXPECT_EQ(value.length, 6);
    } else {
      SQL_TIMESTAMP_STRUCT back;
      std::memcpy(&back, at, sizeof back);
      EXPECT_EQ(back.year, c.ts.year);
      EXPECT_EQ(back.day, c.ts.day);
      EXPECT_EQ(back.fraction, c.ts.fraction);
    }
  }
  // Three structures of 16 bytes: two share the first 40-byte block, the third starts another.
  EXPECT_EQ(convertedBlockCount(blocks), 2u);
  freeConvertedValues(blocks);
}

// The pair of types decides: a CHAR with libType 1 is padded to its size of 5, a CHAR with libType
// 2 loses its trailing blanks, even all of them, and a VARCHAR keeps the blanks it was fetched
// with.
TEST(Values, CharactersPaddedOrCut) {
  struct Case {
    int16_t sqlType;
    uint16_t libType;
    const char* fetched;
    const char* normalised;
  } cases[] = {
      {SQL_CHAR, 1, "ab", "ab   "},
      {SQL_CHAR, 2, "ab   ", "ab"},  // a CHAR column held as variable text (libType 2)
      {SQL_VARCHAR, 2, "ab   ", "ab   "},
      {SQL_CHAR, 2, "     ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sqlType << " '" << c.fetched << "'");
    Field field(c.sqlType, 5, 5, 6);
    // Replaces the type the constructor derived, so that one sqlType can be tested with both
    // libTypes.
    field.f.libType = c.libType;
    field.set(c.fetched, static_cast<int32_t>(std::strlen(c.fetched)));
    normaliseFetchedValue(&field.f);
    EXPECT_EQ(field.bytes(), c.normalised);
  }
  Field null(SQL_CHAR, 5, 5, 6);
  // A length of -1 marks null and must survive; padding it like a short CHAR would turn it into a
  // value.
  null.f.valueLen = -1;
  normaliseFetchedValue(&null.f);
  EXPECT_EQ(null.f.valueLen, -1);
}

TEST(Values, NullAndPartialValuesAsParameters) {
  cmgInfo environment{};
  cmg_capabilities connection{};
  connection.environment = &environment;
  sql_qry query{};
  query.conn = &connection;
  // The column may hold 300 bytes but the buffer only 256, so valueLen can exceed what is in
  // memory.
  Field field(SQL_VARCHAR, 300, 255, 256);
  field.f.valueLen = -1;
  ConvertedBlock* blocks = nullptr;
  ParameterValue value{};
  ASSERT_EQ(columnParameterValue(&query, &field.f, false, &blocks, value), 0);
  EXPECT_EQ(value.data, nullptr);
  EXPECT_EQ(value.length, -1);
  environment.flags = 0x400;  // a stand-in value for nulls
  ASSERT_EQ(columnParameterValue(&query, &field.f, false, &blocks, value), 0);
  EXPECT_STREQ(static_cast<const char*>(value.data), "A");
  // A long value only partly in the buffer, and in no log, cannot be sent.
  field.f.valueLen = 300;
  // Cleared first, so that the number checked below can only come from this call.
  kyErrorClearAll();
  EXPECT_EQ(columnParameterValue(&query, &field.f, false, &blocks, value), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_INTERNAL_ERROR_01);
  kyErrorClearAll();
  // The null flag is still set here and must not touch a value that is present.
  field.f.valueLen = 3;
  ASSERT_EQ(columnParameterValue(&query, &field.f, false, &blocks, value), 0);
  // A value that fits is passed as a pointer to the field's own buffer, so the field must outlive
  // the use of the parameter.
  EXPECT_EQ(value.data, field.f.value);
  EXPECT_EQ(value.length, 3);
  // No call in this test added a block, so there is nothing to free.
  EXPECT_EQ(blocks, nullptr);
}

}  // namespace
