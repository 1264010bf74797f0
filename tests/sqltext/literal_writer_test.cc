// The SQL text buffer, the literal writers and lastNamePart, without a database.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "literal/literal.h"
#include "parser/parser.h"
#include "util/errors.h"
#include "ztsql10/zt_query.h"

namespace {

// Feeds value bytes to writeLiteral, text to writeTextLiteral and names to lastNamePart, and
// compares what each leaves in an SqlTextBuffer with the expected SQL text. Most tests loop over a
// table and take a new buffer for each case, so no case sees another's output. The code page
// outlives a buffer: CodePageScope saves it in a member initialiser, which runs before the
// constructor body changes it, and restores it however the test ends. The last error is shared
// too, so the failure tests clear it before the call they check.
struct CodePageScope {
  uint16_t saved = currentCodePage();
  explicit CodePageScope(uint16_t page) { setCodePage(page); }
  ~CodePageScope() { setCodePage(saved); }
};

// Copies by used() and not up to the first zero byte, so a stray zero in the output would show in
// the comparison.
std::string written(const SqlTextBuffer& b) { return std::string(b.start, b.used()); }

struct CharCase {
  std::string value;
  bool backslash;
  std::string expected;
};

// Doubling keeps a quote inside the literal: O'Brien becomes 'O''Brien'. With backslash escapes
// on, the two characters \' become '\\''', which is an opening quote, a doubled backslash, a
// doubled quote and a closing quote. With escapes off the backslash is an ordinary character, and
// doubling it would change the value.
TEST(LiteralWriter, CharacterValuesNeverEndTheirLiteralEarly) {
  const CharCase cases[] = {
      {"abc", false, "'abc'"},
      {"O'Brien", false, "'O''Brien'"},
      {"''", false, "''''''"},
      {"a\\b", false, "'a\\b'"},
      {"a\\b", true, "'a\\\\b'"},
      {"\\'", true, "'\\\\'''"},
      {"\\'", false, "'\\'''"},
      {"x'; DROP TABLE t; --", false, "'x''; DROP TABLE t; --'"},
      {"/* c */", true, "'/* c */'"},
      {std::string("a\0b", 3), true, "'a\\0b'"},
      {"", false, "''"},
  };
  for (const CharCase& c : cases) {
    SqlTextBuffer b;
    LiteralDialect d;
    d.doubleBackslash = c.backslash;
    // The length is passed separately, so the zero byte in the three-byte value counts as data and
    // comes out as the two characters \0.
    ASSERT_EQ(writeLiteral(b, d, c.value.data(), ZT_TYPE_VARCHAR,
                           static_cast<int32_t>(c.value.size()), 0, true),
              0)
        << c.value;
    EXPECT_EQ(written(b), c.expected) << "value " << c.value << " backslash " << c.backslash;
  }
}

TEST(LiteralWriter, ZeroByteFailsWhereTheDatabaseHasNoEscapeForIt) {
  KyErrorKeeper::clearLastError();
  SqlTextBuffer b;
  std::string value("a\0b", 3);
  EXPECT_EQ(writeLiteral(b, LiteralDialect{}, value.data(), ZT_TYPE_CHAR, 3, 0, true), 1);
  EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), ZT_MSG_DRIVER_ERROR);
  EXPECT_EQ(b.used(), 0u);
  mdsGetPerThreadData(0)->clearAll();
}

// In code page 932 the bytes 0x81, 0x82 and 0x95 are lead bytes. 0x5C, the code of the backslash,
// is a valid trail byte there, while 0x27, the quote, is not.
TEST(LiteralWriter, DoubleByteCharactersUnderCodePage932) {
  CodePageScope scope(932);
  struct Case {
    std::string value;
    bool backslash;
    std::string expected;
  };
  const Case cases[] = {
      {"\x95\x5c", false, "'\x95\x5c'"},  // trail byte "\" kept single without escapes
      {"\x95\x5c", true, "'\x95\\\\'"},   // and doubled where "\" escapes
      {"\x81'", false, "'\x81'''"},       // "'" is never hidden in a pair
      {"\x81'", true, "'\x81'''"},
      {"ab\x82", false, "'ab'"},            // a lead byte at the very end is dropped
      {"\x82\xa0x", false, "'\x82\xa0x'"},  // a whole pair is copied
  };
  for (const Case& c : cases) {
    SqlTextBuffer b;
    LiteralDialect d;
    d.doubleBackslash = c.backslash;
    ASSERT_EQ(writeLiteral(b, d, c.value.data(), ZT_TYPE_VARCHAR,
                           static_cast<int32_t>(c.value.size()), 0, true),
              0);
    EXPECT_EQ(written(b), c.expected) << "case " << &c - cases;
  }
}

TEST(LiteralWriter, TypedValues) {
  struct Case {
    uint16_t type;
    std::string bytes;
    // Precision in the low 16 bits and scale in the high 16: 5 | (2u << 16) means precision 5,
    // scale 2. The cases of other types pass 0.
    uint32_t attr;
    bool quoted;
    std::string expected;
  };
  int32_t i32 = -123456;
  int16_t i16 = -12;
  float f32 = 1.5f;
  double f64 = 0.1;
  double sum = 0.1 + 0.2;  // needs all 17 digits to read back the same
  double big = -1.7976931348623157e308;
  // Written as a float this is 0.33333334; widened to double first, it would come out as
  // 0.3333333432674408.
  float third = 1.0f / 3.0f;
  auto raw = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  // 12345 at precision 5, scale 2: digits 12345, sign nibble C (positive) / D (negative).
  const std::string packedPos("\x12\x34\x5c", 3), packedNeg("\x00\x00\x5d", 3);
  // The length of a date value chooses its form: 10 characters give {d}, 16 give {ts} with :00
  // added for the seconds, and 26 are copied whole. A time value loses its date and its fraction.
  // The bytes 00 00 5D are the digits 00005 with a negative sign, so scale 2 gives -0.05. With
  // quoted false the braces and quotes fall away.
  const Case cases[] = {
      {ZT_TYPE_LONG, raw(i32), 0, true, "-123456"},
      {ZT_TYPE_SHORT, raw(i16), 0, true, "-12"},
      {ZT_TYPE_FLOAT, raw(f32), 0, true, "1.5"},
      {ZT_TYPE_DOUBLE, raw(f64), 0, true, "0.1"},
      {ZT_TYPE_DOUBLE, raw(sum), 0, true, "0.30000000000000004"},
      {ZT_TYPE_DOUBLE, raw(big), 0, true, "-1.7976931348623157e+308"},
      {ZT_TYPE_FLOAT, raw(third), 0, true, "0.33333334"},
      {ZT_TYPE_DECIMAL, packedPos, 5 | (2u << 16), true, "123.45"},
      {ZT_TYPE_DECIMAL, packedNeg, 5 | (2u << 16), true, "-0.05"},
      {ZT_TYPE_DATETIME, "1996-01-31", 0, true, "{d '1996-01-31'}"},
      {ZT_TYPE_DATETIME, "1996-01-31 10:20", 0, true, "{ts '1996-01-31 10:20:00'}"},
      {ZT_TYPE_DATETIME, "1996-01-31 10:20:30.000000", 0, true,
       "{ts '1996-01-31 10:20:30.000000'}"},
      {ZT_TYPE_TIME, "1900-01-01 10:20:30.000000", 0, true, "{t '10:20:30'}"},
      {ZT_TYPE_DATETIME, "1996-01-31", 0, false, "1996-01-31"},
      {ZT_TYPE_BINARY, std::string("\x01\xab", 2), 0, true, "{b '01AB'}"},
      {ZT_TYPE_BINARY, std::string("\x01\xab", 2), 0, false, "01AB"},
  };
  for (const Case& c : cases) {
    SqlTextBuffer b;
    ASSERT_EQ(writeLiteral(b, LiteralDialect{}, c.bytes.data(), c.type,
                           static_cast<int32_t>(c.bytes.size()), c.attr, c.quoted),
              0)
        << c.expected;
    EXPECT_EQ(written(b), c.expected) << "type " << c.type;
  }
}

// A host that calls setlocale (as ky does) must not change the literal's decimal point, and a
// value with no number form is refused rather than written as a word.
TEST(LiteralWriter, FloatingValuesIgnoreTheProcessLocaleAndRefuseNonNumbers) {
  const char* saved = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because the next setlocale call may overwrite the string behind the pointer.
  std::string savedLocale = saved != nullptr ? saved : "C";
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed";
  double half = 2.5;
  SqlTextBuffer b;
  EXPECT_EQ(writeLiteral(b, LiteralDialect{}, &half, ZT_TYPE_DOUBLE, 8, 0, true), 0);
  EXPECT_EQ(written(b), "2.5");
  const double notNumbers[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
  for (double v : notNumbers) {
    KyErrorKeeper::clearLastError();
    SqlTextBuffer refused;
    EXPECT_EQ(writeLiteral(refused, LiteralDialect{}, &v, ZT_TYPE_DOUBLE, 8, 0, true), 1) << v;
    EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), ZT_MSG_DRIVER_ERROR) << v;
    EXPECT_EQ(refused.used(), 0u) << v;
  }
  // The checks after the locale switch are EXPECT and not ASSERT, so a failed one still reaches
  // this line and the German locale does not leak into later tests.
  std::setlocale(LC_ALL, savedLocale.c_str());
}

TEST(LiteralWriter, TextLiteralsOfEachKindAndListForm) {
  struct Case {
    std::string text;
    uint16_t kind;
    bool list;
    std::string expected;
  };
  // In list form the text is cut at commas outside quotes, and the spaces after a comma are
  // dropped. The quotes around 'x,y' keep its comma from splitting, but they count as data and are
  // doubled, hence the three quotes at each end. Kind 2 is written without quotes.
  const Case cases[] = {
      {"it's", kTextCharacter, false, "'it''s'"},
      {"1996-01-31", kTextDate, false, "{d '1996-01-31'}"},
      {"10:20:30", kTextTime, false, "{t '10:20:30'}"},
      {"1996-01-31 10:20:30", kTextTimestamp, false, "{ts '1996-01-31 10:20:30'}"},
      {"42", 2, false, "42"},
      {"a, b,c", kTextCharacter, true, "'a','b','c'"},
      {"'x,y', z", kTextCharacter, true, "'''x,y''','z'"},
      {"1,  2", 2, true, "1,2"},
  };
  for (const Case& c : cases) {
    SqlTextBuffer b;
    ASSERT_EQ(writeTextLiteral(b, nullptr, c.text, c.kind, c.list), 0) << c.text;
    EXPECT_EQ(written(b), c.expected) << c.text << " kind " << c.kind;
  }
}

// The part after the last dot outside quotes is taken with its quotes kept, so s."a.b" gives "a.b"
// and not b". A quote of 0 goes with a name that has no quoted part.
TEST(LiteralWriter, LastNamePartHonoursQuotes) {
  const struct {
    const char* name;
    char quote;
    const char* expected;
  } cases[] = {
      {"emp.name", '"', "name"}, {"name", '"', "name"},   {"s.\"a.b\"", '"', "\"a.b\""},
      {"db.s.t.c", 0, "c"},      {"`x.y`", '`', "`x.y`"},
  };
  for (const auto& c : cases) {
    SqlTextBuffer b;
    ASSERT_EQ(lastNamePart(b, c.name, c.quote), 0);
    EXPECT_EQ(written(b), c.expected) << c.name;
  }
}

TEST(SqlTextBuffer, GrowsInStepsAndStopsAt65000Bytes) {
  SqlTextBuffer b;
  ASSERT_EQ(reserve(b, 100), 0);
  EXPECT_EQ(b.capacity, 512u);
  // 1100 bytes need three steps of 512, so the capacity becomes 1536.
  ASSERT_EQ(reserve(b, 1100), 0);
  EXPECT_EQ(b.capacity, 1536u);
  ASSERT_EQ(b.append(std::string(64000, 'x')), 0);
  size_t used = b.used();
  KyErrorKeeper::clearLastError();
  EXPECT_EQ(b.append(std::string(1000, 'y')), 1);
  EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), ZT_MSG_VALUE_TOO_LONG);
  EXPECT_EQ(b.used(), used);  // nothing was written
  EXPECT_LE(b.capacity, kMaxSqlText);
  EXPECT_EQ(b.start[used], '\0');
  mdsGetPerThreadData(0)->clearAll();
  // One byte stays free for the terminating zero, so the longest text is kMaxSqlText - 1 bytes.
  ASSERT_EQ(b.append(std::string(kMaxSqlText - used - 1, 'z')), 0);  // exactly to the limit
  EXPECT_EQ(b.used(), kMaxSqlText - 1);
}

}  // namespace
