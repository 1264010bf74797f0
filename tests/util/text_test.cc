/*
 * Checks the text utilities: pattern matching, comparison, searching, trimming and copying, number
 * conversion and token cutting. Many of them step through text by whole characters of the current
 * code page, so tests with non-ASCII bytes hold a CodePageScope while they run. The inputs are
 * mostly double-byte characters whose trail byte looks like a backslash, an underscore or a
 * letter, which byte-wise code would misread. Results are checked together with the edge cases of
 * null text, small buffers and numbers out of range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "util/util.h"

namespace {

// Runs a test body under one code page and puts the previous one back.
class CodePageScope {
 public:
  // The old page is saved in the initializer list, before the body changes it. EXPECT is used
  // because the fatal macros do not work in a constructor.
  explicit CodePageScope(uint16_t codePage) : saved_(currentCodePage()) {
    EXPECT_TRUE(setCodePage(codePage));
  }
  // Runs on each way out of the test body, including the early return of a failed ASSERT.
  ~CodePageScope() { setCodePage(saved_); }

 private:
  uint16_t saved_;
};

// An escape of 0 means that the pattern has no escape character; expected is 1 for a match and 0
// for none.
struct LikeCase {
  const char* text;
  const char* pattern;
  char escape;
  bool exactCase;
  int expected;
};

// "%ab_" on "abcabd" needs a second try: the "ab" at 0 leaves text over, the one at 3 fits.
// "m%iss%iss%iss%" fails because "mississippi" holds "iss" only twice. The long rows of "a" would
// be very slow for a matcher that tries each split of each run. With the escape '!', "%!%%!_%"
// asks for a literal '%' and later a literal '_', so "x%y_z" matches and "xy_z" does not.
TEST(StrLike, PatternsWithRunsOneCharsAndEscapes) {
  CodePageScope scope(kCodePageWestern);
  const LikeCase cases[] = {
      {"", "", 0, true, 1},
      {"", "%", 0, true, 1},
      {"", "_", 0, true, 0},
      {"abc", "abc", 0, true, 1},
      {"abc", "ab", 0, true, 0},
      {"ab", "abc", 0, true, 0},
      {"abc", "a%", 0, true, 1},
      {"abc", "%c", 0, true, 1},
      {"abc", "%b%", 0, true, 1},
      {"abc", "a%%%c", 0, true, 1},
      {"abc", "a_c", 0, true, 1},
      {"ac", "a_c", 0, true, 0},
      {"abbbc", "a%b%c", 0, true, 1},
      {"abcabd", "%ab_", 0, true, 1},
      {"mississippi", "%iss%ppi", 0, true, 1},
      {"mississippi", "m%iss%iss%", 0, true, 1},
      {"mississippi", "m%iss%iss%iss%", 0, true, 0},
      {"aaaaaaaaaaaaaaaaaaaaaaaab", "%a%a%a%a%a%a%b", 0, true, 1},
      {"aaaaaaaaaaaaaaaaaaaaaaaaa", "%a%a%a%a%a%a%b", 0, true, 0},
      // Escapes make the wildcard characters and the escape itself literal.
      {"50%", "50\\%", '\\', true, 1},
      {"500", "50\\%", '\\', true, 0},
      {"a_b", "a\\_b", '\\', true, 1},
      {"axb", "a\\_b", '\\', true, 0},
      {"a\\b", "a\\\\b", '\\', true, 1},
      {"a\\", "a\\", '\\', true, 1},  // a final escape stands for itself
      {"ab", "a\\", '\\', true, 0},
      {"x%y_z", "%!%%!_%", '!', true, 1},
      {"xy_z", "%!%%!_%", '!', true, 0},
      {"a!b", "a!!b", '!', true, 1},
      {"abc", "\\a\\b\\c", '\\', true, 1},
      // Without an escape character a backslash is plain text.
      {"a\\%", "a\\%", 0, true, 1},
      {"a\\xyz", "a\\%", 0, true, 1},
      // Case.
      {"ABC", "abc", 0, true, 0},
      {"ABC", "abc", 0, false, 1},
      {"ABC", "a_c", 0, false, 1},
      {"Straße", "STRASSE", 0, false, 0},
      {"\xC9t\xE9", "\xE9T\xC9", 0, false, 1},  // accented letters of the Western code page
      {"\xC9t\xE9", "\xE9T\xC9", 0, true, 0},
      {"SYS_TABLES", "SYS!_%", '!', false, 1},
      {"SYSXTABLES", "SYS!_%", '!', false, 0},
  };
  for (const LikeCase& c : cases) {
    EXPECT_EQ(strLike(c.text, c.pattern, '%', '_', c.escape, c.exactCase), c.expected)
        << "text '" << c.text << "' pattern '" << c.pattern << "' escape '" << c.escape
        << "' exact " << c.exactCase;
  }
}

// The wildcards are arguments, so '%' is plain text once '*' is passed instead. A null text
// behaves like an empty one, matching "%" but not "_", and a null pattern matches the text given
// here.
TEST(StrLike, OtherWildcardCharactersAndNulls) {
  EXPECT_EQ(strLike("report.kyf", "*.kyf", '*', '?', 0, true), 1);
  EXPECT_EQ(strLike("report.kyf", "repor?.*", '*', '?', 0, true), 1);
  EXPECT_EQ(strLike("50%", "50%", '*', '?', 0, true), 1);  // '%' is no wildcard here
  EXPECT_EQ(strLike("500", "50%", '*', '?', 0, true), 0);
  EXPECT_EQ(strLike(nullptr, "%", '%', '_', 0, true), 1);
  EXPECT_EQ(strLike(nullptr, "_", '%', '_', 0, true), 0);
  EXPECT_EQ(strLike("anything", nullptr, '%', '_', 0, true), 1);
}

// The four bytes of the text are three characters in page 932, so a single '_' has to cover both
// bytes of the middle one.
TEST(StrLike, OneCharIsAWholeDoubleByteCharacter) {
  CodePageScope scope(kCodePageJapanese);
  // 0x83 0x5F is one character; its trail byte alone would be '_'.
  const char text[] =
      "a\x83\x5F"
      "b";
  EXPECT_EQ(strLike(text, "a_b", '%', '_', 0, true), 1);
  EXPECT_EQ(strLike(text, "a__b", '%', '_', 0, true), 0);
  // The trail byte 0x5C of 0x83 0x5C is no escape, so the '_' after it stays a wildcard.
  EXPECT_EQ(strLike("a\x83\\x", "a\x83\\_", '%', '_', '\\', true), 1);
  // Nor is the trail byte 0x5F a one-char wildcard in the pattern.
  EXPECT_EQ(strLike("a\x83\x40", "a\x83_", '%', '_', 0, true), 0);
  // Case folding leaves trail bytes in the letter range alone.
  EXPECT_EQ(strLike("\x83\x61", "\x83\x41", '%', '_', 0, false), 0);
}

// The accented letter is two bytes but one character, so "caf_" matches and "caf__" does not.
// Ignoring case also works on the whole sequence, C3 89 against C3 A9.
TEST(StrLike, OneCharIsAWholeUtf8Character) {
  CodePageScope scope(kCodePageUtf8);
  EXPECT_EQ(strLike("caf\xC3\xA9", "caf_", '%', '_', 0, true), 1);
  EXPECT_EQ(strLike("caf\xC3\xA9", "caf__", '%', '_', 0, true), 0);
  EXPECT_EQ(strLike("\xE6\x97\xA5\xE6\x9C\xAC", "__", '%', '_', 0, true), 1);
  EXPECT_EQ(strLike("CAF\xC3\x89", "caf\xC3\xA9", '%', '_', 0, false), 1);
  EXPECT_EQ(strLike("CAF\xC3\x89", "caf\xC3\xA9", '%', '_', 0, true), 0);
}

// The comparisons promise only the sign of the result, so the tests do not ask for exact values
// other than 0. A null text sorts before an empty one.
TEST(TextCompare, ByteCaseAndCollation) {
  CodePageScope scope(kCodePageWestern);
  EXPECT_EQ(strCompare("abc", "abc"), 0);
  EXPECT_LT(strCompare("abc", "abd"), 0);
  EXPECT_GT(strCompare("b", "abc"), 0);
  EXPECT_LT(strCompare(nullptr, ""), 0);
  EXPECT_EQ(strCompareCi("Hello", "hELLO"), 0);
  EXPECT_EQ(strCompareCi("\xC9T\xC9", "\xE9t\xE9"), 0);
  EXPECT_LT(strCompareCi("abc", "ABD"), 0);
  EXPECT_GT(strCompareCi("abcd", "ABC"), 0);
  EXPECT_EQ(strCompareIntl("same", "same"), 0);
  EXPECT_NE(strCompareIntl("a", "A"), 0);  // only equal texts give 0
  EXPECT_LT(strCompareIntl("apple", "banana"), 0);
  EXPECT_GT(strCompareIntl("banana", "apple"), 0);
  // The lengths are given explicitly, because a plain literal would end at the embedded zero. The
  // next line differs only behind that zero and must still count as different.
  EXPECT_EQ(strCompareIntl(std::string_view("a\0b", 3), std::string_view("a\0b", 3)), 0);
  EXPECT_NE(strCompareIntl(std::string_view("a\0b", 3), std::string_view("a\0c", 3)), 0);
}

// The bytes are x, 83, 5C, y, 5C, z. The 5C at offset 2 is a trail byte, so the search from the
// front and the one from the back both give offset 4.
TEST(TextFind, FindsOnCharacterBoundariesOnly) {
  CodePageScope scope(kCodePageJapanese);
  // The trail byte 0x5C of 0x83 0x5C must not be found as a backslash.
  const char text[] = "x\x83\\y\\z";
  const char* found = strFind(text, "\\");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found - text, 4);
  const char* last = strFindReverse(text, "\\");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last - text, 4);
  EXPECT_EQ(strFind(text, "q"), nullptr);
  EXPECT_EQ(strFind("abcabc", "bc") - "abcabc", 1);
  const char repeated[] = "abcabc";
  EXPECT_EQ(strFindReverse(repeated, "bc") - repeated, 4);
  // An empty search text is found at the start, not reported as missing.
  EXPECT_EQ(strFind(repeated, ""), repeated);
}

// The trim function returns the remaining length and does not need to change the text. Only blanks
// are dropped, so the tab in "ab\t" stays.
TEST(TextTrimAndCopy, TrimsBlanksAndNeverSplitsACharacter) {
  EXPECT_EQ(strRightTrim("abc   "), 3u);
  EXPECT_EQ(strRightTrim("   "), 0u);
  EXPECT_EQ(strRightTrim("a b"), 3u);
  EXPECT_EQ(strRightTrim("ab\t"), 3u);
  EXPECT_EQ(strRightTrim(nullptr), 0u);
  // The given length limits the view to "xy  ", so the "zz" behind it plays no part and 2 remains.
  EXPECT_EQ(strRightTrim("xy  zz", 4), 2u);

  CodePageScope scope(kCodePageJapanese);
  // Four bytes hold three bytes of text and the terminator. "ab" plus a double-byte character
  // would need four, so the copy stops at 2 instead of keeping half a character.
  char out[4];
  EXPECT_EQ(strCopy(out, "ab\x83\x40", sizeof out), 2u);  // the double-byte char does not fit
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(strCopy(out, "a\x83\x40z", sizeof out), 3u);
  EXPECT_STREQ(out, "a\x83\x40");
  char one[1] = {'x'};
  // With room for one byte only the terminator is written and the length is 0.
  EXPECT_EQ(strCopy(one, "abc", sizeof one), 0u);
  EXPECT_EQ(one[0], '\0');
}

// A result of 0 means success and 1 means failure. Blanks around the number are accepted, but
// anything else left over, as in "1x" or "1 2", fails.
TEST(Convert, TextToNumbers) {
  struct Good {
    const char* text;
    int64_t value;
  };
  const Good good[] = {{"0", 0},           {"42", 42},       {"  7  ", 7}, {"+12", 12},
                       {"-32768", -32768}, {"32767", 32767}, {"\t5", 5}};
  for (const Good& c : good) {
    int16_t value = 0;
    ASSERT_EQ(convert(c.text, value), 0) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  const char* badShort[] = {"",   " ",  "-",   "+",    "32768", "-32769",
                            "1x", "x1", "1 2", "0x10", "1.5",   "99999999999999999999999"};
  for (const char* text : badShort) {
    // The start value 99 is the result of no row, so it shows that a failed conversion leaves the
    // caller's variable alone.
    int16_t value = 99;
    EXPECT_EQ(convert(text, value), 1) << "'" << text << "'";
    EXPECT_EQ(value, 99) << "value changed by '" << text << "'";
  }
  uint16_t unsignedShort = 0;
  EXPECT_EQ(convert("65535", unsignedShort), 0);
  EXPECT_EQ(unsignedShort, 65535);
  EXPECT_EQ(convert("65536", unsignedShort), 1);
  // A negative number is refused for an unsigned target; wrapping around would have given 65535.
  EXPECT_EQ(convert("-1", unsignedShort), 1);
  uint32_t unsignedLong = 0;
  EXPECT_EQ(convert("4294967295", unsignedLong), 0);
  EXPECT_EQ(unsignedLong, 4294967295u);
  EXPECT_EQ(convert("4294967296", unsignedLong), 1);
  int32_t signedLong = 0;
  EXPECT_EQ(convert("-2147483648", signedLong), 0);
  EXPECT_EQ(signedLong, INT32_MIN);
  EXPECT_EQ(convert("2147483648", signedLong), 1);
  int64_t wide = 0;
  // The smallest value has a magnitude one above the largest positive one, so parsing it as a
  // positive number and negating would overflow.
  EXPECT_EQ(convert("-9223372036854775808", wide), 0);
  EXPECT_EQ(wide, INT64_MIN);
  EXPECT_EQ(convert("9223372036854775808", wide), 1);
}

// Digits on one side of the point are enough, but "." alone is not, and an exponent needs digits.
// "inf", "nan" and hexadecimal forms are refused although strtod reads them, and "1e999" fails
// because it is beyond the range of a double.
TEST(Convert, TextToDoubleAndBack) {
  struct Good {
    const char* text;
    double value;
  };
  const Good good[] = {{"1", 1.0},      {"-12.5", -12.5},    {".5", 0.5},     {"5.", 5.0},
                       {"1e3", 1000.0}, {"-2.5E-2", -0.025}, {" 3.25 ", 3.25}};
  for (const Good& c : good) {
    double value = 0;
    ASSERT_EQ(convert(c.text, value), 0) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
  const char* bad[] = {"", ".", "e5", "1e", "1e+", "inf", "nan", "0x1p3", "1,5", "1e999", "--1"};
  for (const char* text : bad) {
    double value = 7;
    EXPECT_EQ(convert(text, value), 1) << "'" << text << "'";
    EXPECT_EQ(value, 7) << text;
  }
  char buffer[32];
  // In this direction the result is the number of characters written, without the terminator, and
  // not a status as above.
  EXPECT_EQ(convert(int64_t{-1234}, buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "-1234");
  EXPECT_EQ(convert(uint64_t{18446744073709551615u}, buffer, sizeof buffer), 20u);
  EXPECT_STREQ(buffer, "18446744073709551615");
  EXPECT_EQ(convert(-7, buffer, sizeof buffer), 2u);  // an int picks the signed form
  EXPECT_STREQ(buffer, "-7");
  EXPECT_EQ(convert(uint16_t{65535}, buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "65535");
  char small[4] = "xyz";
  // "12345" needs six bytes with its terminator. A number that does not fit gives 0 and an empty
  // text, since cut digits would look like another valid number.
  EXPECT_EQ(convert(int64_t{12345}, small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
  // The second argument is the number of decimals, so 2.5 is padded to "2.50".
  EXPECT_EQ(convert(2.5, 2, buffer, sizeof buffer), 4u);
  EXPECT_STREQ(buffer, "2.50");
  EXPECT_EQ(convert(-0.125, 1, buffer, sizeof buffer), 4u);
}

// NaN equals itself and sorts below each number tested, even -1e300. The plain operators cannot
// give this, because each ordered comparison with NaN is false, and a sort needs a consistent
// order.
TEST(FloatCompare, OrdersNumbersAndNaN) {
  const double nan = std::nan("");
  EXPECT_EQ(floatCompare(1.0, 1.0), 0);
  EXPECT_EQ(floatCompare(1.0, 2.0), -1);
  EXPECT_EQ(floatCompare(2.0, 1.0), 1);
  EXPECT_EQ(floatCompare(-0.0, 0.0), 0);
  EXPECT_EQ(floatCompare(nan, nan), 0);
  EXPECT_EQ(floatCompare(nan, -1e300), -1);
  EXPECT_EQ(floatCompare(-1e300, nan), 1);
}

// The field size is the capacity passed to buttoken, which may be less than the real array, so
// that cutting can be tested.
struct TokenCase {
  const char* text;
  uint16_t option;
  size_t size;
  const char* token;
  ptrdiff_t stop;  // offset of the returned position, -1 for null
};

// The returned position is where the next call would continue. In "  mydsn;UID=x" it is 7, at the
// semicolon, which a further call gives as a token of its own. "toolongword rest" with size 5
// stores "tool" but stops at 11, behind the whole word. With kTokenToParen blanks inside and at
// the end of the text are kept, and a parenthesis right at the start gives null.
TEST(Buttoken, WordsAndTextUpToParenthesis) {
  CodePageScope scope(kCodePageWestern);
  const TokenCase cases[] = {
      {"  mydsn;UID=x", kTokenWord, 80, "mydsn", 7},
      {"mydsn", kTokenWord, 80, "mydsn", 5},
      {"a b", kTokenWord, 80, "a", 1},
      {";rest", kTokenWord, 80, ";", 1},
      {"(x)", kTokenWord, 80, "(", 1},
      {"line\r\nnext", kTokenWord, 80, "line", 4},
      {"   ", kTokenWord, 80, "", -1},
      {"", kTokenWord, 80, "", -1},
      {"toolongword rest", kTokenWord, 5, "tool", 11},  // cut, but passed over whole
      {" UPPER(t) LOWER(t) ", kTokenToParen, 80, "UPPER", 6},
      {"OCTET LENGTH(t)", kTokenToParen, 80, "OCTET LENGTH", 12},
      {"NAME (t)", kTokenToParen, 80, "NAME ", 5},
      {"no paren here", kTokenToParen, 80, "no paren here", 13},
      {"first\nsecond(", kTokenToParen, 80, "first", 5},
      {"(t)", kTokenToParen, 80, "", -1},
  };
  for (const TokenCase& c : cases) {
    // The buffer starts with other text, to show that the token is emptied even when null is
    // returned.
    char token[80] = "garbage";
    const char* stop = buttoken(c.text, token, c.size, c.option);
    EXPECT_STREQ(token, c.token) << "text '" << c.text << "' option " << c.option;
    EXPECT_EQ(stop == nullptr ? -1 : stop - c.text, c.stop) << "text '" << c.text << "'";
  }
}

// Size 4 leaves three bytes for text, and "ab" plus the double-byte character needs four, so the
// token is "ab". The position is still 6, the blank behind the whole word.
TEST(Buttoken, CutsLongWordsOnACharacterBoundary) {
  CodePageScope scope(kCodePageJapanese);
  char token[4];
  const char text[] = "ab\x83\x40xy z";
  const char* stop = buttoken(text, token, sizeof token, kTokenWord);
  EXPECT_STREQ(token, "ab");
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop - text, 6);
}

// BUTSTCPY returns the address of the terminator, so another piece can be appended there without
// measuring the text again.
TEST(CopyHelpers, ReturnEndAndMoveOverlappingBytes) {
  char buffer[16] = "xxxxxxxxxxxxxxx";
  char* end = BUTSTCPY(buffer, "abc");
  EXPECT_EQ(end, buffer + 3);
  EXPECT_EQ(*end, '\0');
  char overlap[] = "123456";
  // Source and target overlap by two bytes. A simple copy from the front would read bytes it had
  // already overwritten and give "121212" instead of "121234".
  BUTMMCPD(overlap + 2, overlap, 4);
  EXPECT_STREQ(overlap, "121234");
}

}  // namespace
