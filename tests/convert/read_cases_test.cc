// Reading text into values: numbers of every target type, dates read loosely, and bad input
// that must fail with its message while the output holds nothing past the value's bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "intl_test_support.h"
#include "ztsql10/zt_format.h"

namespace {

// Each test compiles a mask with bcvmskcp, runs a text through it with bcvchrto into a 64-byte
// buffer, and compares the outcome with a table row. The buffer is filled with kSentinel before
// the call, so a byte that still reads 0xA5 afterwards counts as untouched. Successful values are
// turned back into text by shown, which lets one table cover several target types. Failures are
// judged by the return code and by the library's error list, which outlives a single call and so
// is cleared before it is inspected.
constexpr unsigned char kSentinel = 0xA5;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A mask that fails to
// compile is therefore reported, yet still handed to the caller.
mask_info compile(const char* text, uint16_t type, int32_t attr) {
  mask_info mask{};
  EXPECT_EQ(0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(text), type, attr))
      << text << ": " << lastErrorText();
  return mask;
}

// The buffer must stay larger than the longest value read here, the 26 characters of a date, or no
// tail is left in which to detect an overrun.
struct Output {
  unsigned char bytes[64];
  int32_t length = 0;
  int16_t rc = 0;
};

// The length is passed explicitly, so an empty string arrives as length 0 and not as a null
// pointer with -1.
Output readText(const std::string& text, mask_info& mask) {
  Output out;
  std::memset(out.bytes, kSentinel, sizeof out.bytes);
  out.rc = bcvchrto(out.bytes, &out.length, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int32_t>(text.size()), &mask);
  return out;
}

std::string hex(const unsigned char* bytes, int count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The stored value as text: numbers printed plainly, packed decimal as hex, dates as text.
std::string shown(const Output& out, uint16_t type) {
  char text[64];
  switch (type) {
    case 3:
      // Two digits share a byte and the last half-byte is the sign, C for plus and D for minus:
      // -1.5 with two decimals is 00150D, three bytes.
      return hex(out.bytes, out.length);
    case 4: {
      int32_t v;
      // Copying avoids reading the byte buffer through a pointer of another type, which would
      // break alignment and aliasing rules.
      std::memcpy(&v, out.bytes, 4);
      return std::to_string(v);
    }
    case 5: {
      int16_t v;
      std::memcpy(&v, out.bytes, 2);
      return std::to_string(v);
    }
    case 6: {
      float v;
      std::memcpy(&v, out.bytes, 4);
      // Nine significant digits identify any float and seventeen any double, so the expected texts
      // show the stored value and not the typed one: 3.4e38 comes back as 3.39999995e+38.
      std::snprintf(text, sizeof text, "%.9g", v);
      return text;
    }
    case 7: {
      double v;
      std::memcpy(&v, out.bytes, 8);
      std::snprintf(text, sizeof text, "%.17g", v);
      return text;
    }
    default:
      return std::string(reinterpret_cast<const char*>(out.bytes), out.length);
  }
}

struct ReadCase {
  const char* mask;
  uint16_t type;
  int32_t attr;
  std::string text;
  const char* expected;
};

// Precision sits in the low 16 bits and scale above them: 5 digits, 2 of them decimals. 999.99 is
// thus the largest value that fits, and 1234 fails with 3512.
constexpr int32_t kPacked52 = 5 | (2 << 16);

class ReadCases : public ::testing::Test {
 protected:
  // Built before each test body and destroyed after it, so masks are compiled and texts read under
  // an [Intl] section without entries.
  ScopedIntlFile settings_{"[Intl]\n"};
};

TEST_F(ReadCases, NumbersOfEveryType) {
  // Rows pin down rules that are easy to break. A percent sign in the mask, the text or both
  // divides by 100 just once, so "50%" through "0%" is 0.5. Surplus decimals are cut, not rounded:
  // 12.345 is stored as 12.34 and -12.99 as -12. The [S*1000] scale is undone on reading, turning
  // 12 into 0.012. A number read into a date is a day count whose fraction runs from midnight, so
  // 2451545.5 is noon on 2000-01-01.
  const ReadCase cases[] = {
      {"#,##0.00", 7, 0, "1,234.50", "1234.5"},
      {"#,##0.00", 7, 0, "(1,234)", "-1234"},
      {"#,##0.00", 7, 0, "1234-", "-1234"},
      {"#,##0.00", 7, 0, "  -12.5  ", "-12.5"},
      {"#,##0.00", 7, 0, "+7", "7"},
      {"#,##0.00", 7, 0, ".5", "0.5"},
      {"#,##0.00", 7, 0, "1,234,567.89", "1234567.8899999999"},
      {"#,##0.00", 7, 0, "0.1", "0.10000000000000001"},
      {"0", 7, 0, "50%", "0.5"},
      {"0%", 7, 0, "50", "0.5"},
      {"0%", 7, 0, "50%", "0.5"},
      {"$#,##0", 7, 0, "$12", "12"},
      {"$#,##0", 7, 0, "12$", "12"},
      {"#,##0 'USD'", 7, 0, "12 USD", "12"},
      {"0 \\k\\g", 7, 0, "12 kg", "12"},
      {"**#,##0", 7, 0, "***12", "12"},
      {"0.00E+00", 7, 0, "1.5e3", "1500"},
      {"0.00E+00", 7, 0, "2.5E-3", "0.0025000000000000001"},
      {"0", 4, 0, "1.5e3", "1500"},
      {"0", 4, 0, "2147483647", "2147483647"},
      {"0", 4, 0, "-2147483648", "-2147483648"},
      {"0", 4, 0, "12.99", "12"},
      {"0", 4, 0, "-12.99", "-12"},
      {"0", 5, 0, "-32768", "-32768"},
      {"0", 5, 0, "32767", "32767"},
      {"0", 6, 0, "3.25", "3.25"},
      {"0", 6, 0, "3.4e38", "3.39999995e+38"},
      {"0.00", 3, kPacked52, "12.345", "01234C"},
      {"0.00", 3, kPacked52, "-1.5", "00150D"},
      {"0.00", 3, kPacked52, "999.99", "99999C"},
      {"0.00", 3, kPacked52, "0.001", "00000C"},
      {"[S*1000]0", 7, 0, "12", "0.012"},
      {"0", 1, 20, "12.50", "12.50"},
      {"0", 1, 20, "0.05", "0.05"},
      {"0", 1, 20, "-1.5e2", "-150"},
      {"0", 8, 10, "2451545.5", "2000-01-01 12:00:00.000000"},
  };
  for (const ReadCase& c : cases) {
    mask_info mask = compile(c.mask, c.type, c.attr);
    Output out = readText(c.text, mask);
    ASSERT_EQ(0, out.rc) << c.mask << " \"" << c.text << "\": " << lastErrorText();
    std::string got = shown(out, c.type);
    // Type 1 is read up to its NUL instead of by length, so the row also depends on the terminator
    // being written; the filler holds no zero byte.
    if (c.type == 1) got = std::string(reinterpret_cast<char*>(out.bytes));
    EXPECT_EQ(c.expected, got) << c.mask << " type " << c.type << " \"" << c.text << "\"";
  }
}

// The message number is expected twice, as the return code and as the last entry in the error
// list.
struct BadCase {
  const char* mask;
  uint16_t type;
  int32_t attr;
  std::string text;
  int16_t message;
};

// Every bad text fails with its message, and nothing is written past the value's bytes.
TEST_F(ReadCases, BadInputFailsWithItsMessage) {
  const std::string longDigits(5000, '7');
  // Several rows sit one step past a limit, such as 2147483648 for type 4 or 3.5e38 for a float.
  // Others fix which error wins: 5,000 digits alone overflow with 3527, but with a trailing "x"
  // the bad character is reported as 3525. A day is checked against its month and year, so
  // 29/02/2023 fails with 3517.
  const BadCase cases[] = {
      {"#,##0.00", 7, 0, "12a4", 3525},
      {"#,##0.00", 7, 0, "abc", 3525},
      {"#,##0.00", 7, 0, "1.2.3", 3525},
      {"#,##0.00", 7, 0, "--1", 3525},
      {"#,##0.00", 7, 0, "(12", 3525},
      {"#,##0.00", 7, 0, "12)", 3525},
      {"#,##0.00", 7, 0, "1 2", 3525},
      {"#,##0.00", 7, 0, ",12", 3525},
      {"#,##0.00", 7, 0, "1e5e3", 3525},
      {"#,##0.00", 7, 0, "1e1001", 3513},
      {"#,##0.00", 7, 0, "1e999", 3527},
      {"#,##0.00", 7, 0, longDigits, 3527},
      {"#,##0.00", 7, 0, longDigits + "x", 3525},
      {"0", 6, 0, "3.5e38", 3510},
      {"0", 4, 0, "2147483648", 3514},
      {"0", 4, 0, longDigits, 3514},
      {"0", 4, 0, "3e10", 3514},
      {"0", 5, 0, "40000", 3511},
      {"0", 5, 0, "-32769", 3511},
      {"0.00", 3, kPacked52, "1234", 3512},
      {"0", 1, 4, "123456", 4538},
      {"MM/DD/YY", 8, 10, "2/30/97", 3517},
      {"DD/MM/YYYY", 8, 10, "31/02/2024", 3517},
      {"DD/MM/YYYY", 8, 10, "29/02/2023", 3517},
      {"MM/DD/YY", 8, 10, "13/01/97", 3516},
      {"MM/DD/YY", 8, 10, "00/01/97", 3516},
      {"MM/DD/YY", 8, 10, "01/00/97", 3517},
      {"YYYY-MM-DD", 8, 10, "0000-01-01", 3515},
      {"YYYY-MM-DD", 8, 10, "12345-01-01", 3515},
      {"MM/DD/YY", 8, 10, longDigits, 3516},
      {"HH:II", 8, 25, "25:00", 3518},
      {"HH:II", 8, 25, "23:60", 3519},
      {"HH:II:SS", 8, 25, "23:59:60", 3520},
      {"H:II AM/PM", 8, 25, "13:05 pm", 3518},
      {"H:II AM/PM", 8, 25, "pm", 3518},
      {"H:II AM/PM", 8, 25, "1:05 am pm", 3526},
      {"MM/DD/YY", 8, 10, "10/16/97 x", 3526},
      {"MM/DD/YY", 8, 10, "October 16th", 3526},
      {"MM/DD/YY", 8, 10, std::string(600, 'q'), 3526},
      {"MM/DD/YY", 8, 10, "10//16/97", 3526},
      {"#,##0.00", 7, 0, std::string(600, 'q'), 3525},
  };
  for (const BadCase& c : cases) {
    // Without this, the number left by the previous row could satisfy the check on the last error.
    kyErrorClearAll();
    mask_info mask = compile(c.mask, c.type, c.attr);
    Output out = readText(c.text, mask);
    std::string label = std::string(c.mask) + " \"" + c.text.substr(0, 40) + "\"";
    EXPECT_EQ(c.message, out.rc) << label;
    EXPECT_EQ(c.message, kyErrorLastNumber()) << label;
    // Caps the message at 335 bytes, so an input of 5,000 characters cannot be quoted in full.
    EXPECT_LE(lastErrorText().size(), 255u + 80u) << label;
    // Dates take 26 bytes, as in "2000-01-01 12:00:00.000000"; other types ask bcvmaxlen. Bytes
    // below this size are not checked, so a failed call may have changed them.
    int32_t size = c.type >= 8 ? 26 : bcvmaxlen(static_cast<int16_t>(c.type), c.attr, 0);
    for (int i = size; i < static_cast<int>(sizeof out.bytes); ++i) {
      ASSERT_EQ(kSentinel, out.bytes[i]) << label << " wrote past the value at byte " << i;
    }
  }
}

// Texts without a number are a null value: -1, and the output is not touched at all.
TEST_F(ReadCases, EmptyAndBlankTextAreNull) {
  mask_info number = compile("#,##0.00", 7, 0);
  for (const std::string& text : {std::string(), std::string("   "), std::string("\t \t")}) {
    Output out = readText(text, number);
    EXPECT_EQ(-1, out.rc) << "\"" << text << "\"";
    // The length is still set for a null, to the 8 bytes of a double.
    EXPECT_EQ(8, out.length);
    for (unsigned char b : out.bytes) ASSERT_EQ(kSentinel, b) << "\"" << text << "\"";
  }
  Output null = readText("", number);
  int32_t length = 0;
  // A null pointer with length -1 is a null value too, whereas -3 is rejected with 3508 even
  // though the text is a valid number.
  EXPECT_EQ(-1, bcvchrto(null.bytes, &length, nullptr, -1, &number));
  EXPECT_EQ(3508, bcvchrto(null.bytes, &length, reinterpret_cast<const unsigned char*>("1"), -3,
                           &number));
}

TEST_F(ReadCases, DatesReadLoosely) {
  // Two-digit years turn at 50: 49 is 2049 and 50 is 1950. Era years count from the era's first
  // year, so Heisei 9 is 1988 + 9 = 1997, while Heisei 1997 is taken as a calendar year. A year
  // alone becomes 1 January, a time alone keeps a zero date, and a seventh fraction digit is
  // dropped without rounding.
  const ReadCase cases[] = {
      {"MM/DD/YY", 8, 10, "10/16/97", "1997-10-16 00:00:00.000000"},
      {"MM/DD/YY", 8, 10, "10/16/49", "2049-10-16 00:00:00.000000"},
      {"MM/DD/YY", 8, 10, "10/16/50", "1950-10-16 00:00:00.000000"},
      {"MM/DD/YY", 8, 10, "10-16-1997", "1997-10-16 00:00:00.000000"},
      {"MM/DD/YY", 8, 10, "  10 / 16 / 97  ", "1997-10-16 00:00:00.000000"},
      {"D MMMM YYYY", 8, 10, "16 October 1997", "1997-10-16 00:00:00.000000"},
      {"MMM D YYYY", 8, 10, "OCT 16 1997", "1997-10-16 00:00:00.000000"},
      {"MMM D YYYY", 8, 10, "oct 16 1997", "1997-10-16 00:00:00.000000"},
      {"GL", 8, 10, "Thursday, October 16, 1997", "1997-10-16 00:00:00.000000"},
      {"YYMMDD", 8, 10, "971016", "1997-10-16 00:00:00.000000"},
      {"YYYYMMDD", 8, 10, "19971016", "1997-10-16 00:00:00.000000"},
      {"H:II AM/PM", 8, 25, "1:05 pm", "0000-00-00 13:05:00.000000"},
      {"H:II AM/PM", 8, 25, "12:05 AM", "0000-00-00 00:05:00.000000"},
      {"H:II AM/PM", 8, 25, "12:05 p", "0000-00-00 12:05:00.000000"},
      {"YYYY-MM-DD HH:II:SS.SSS", 8, 25, "2026-12-21 08:09:10.5", "2026-12-21 08:09:10.500000"},
      {"YYYY-MM-DD HH:II:SS.SSSSSS", 8, 25, "2026-12-21 08:09:10.1234567",
       "2026-12-21 08:09:10.123456"},
      {"GGN", 8, 10, "Heisei 9", "1997-01-01 00:00:00.000000"},
      {"GGN", 8, 10, "heisei 9", "1997-01-01 00:00:00.000000"},
      {"N", 8, 10, "9", "1997-01-01 00:00:00.000000"},
      {"GGN", 8, 10, "Shyouwa 64", "1989-01-01 00:00:00.000000"},
      {"GGN", 8, 10, "Meiji 1", "1868-01-01 00:00:00.000000"},
      {"GGN", 8, 10, "Heisei 1997", "1997-01-01 00:00:00.000000"},
      {"'day' D 'of' MMMM YYYY", 8, 10, "day 16 of october 1997", "1997-10-16 00:00:00.000000"},
      {"MM/DD/YY", 4, 0, "01/01/00", "2451545"},
      {"MM/DD/YY", 7, 0, "01/01/00", "2451545"},
  };
  for (const ReadCase& c : cases) {
    mask_info mask = compile(c.mask, c.type, c.attr);
    Output out = readText(c.text, mask);
    ASSERT_EQ(0, out.rc) << c.mask << " \"" << c.text << "\": " << lastErrorText();
    EXPECT_EQ(c.expected, shown(out, c.type)) << c.mask << " \"" << c.text << "\"";
  }
}

// A spare number gives return code 0 with a warning, unlike the spare letter in "10/16/97 x",
// which fails with 3526.
TEST_F(ReadCases, SurplusNumbersWarnAndAreIgnored) {
  kyErrorClearAll();
  mask_info mask = compile("MM/DD/YY", 8, 10);
  Output out = readText("10/16/97 5", mask);
  ASSERT_EQ(0, out.rc);
  EXPECT_EQ("1997-10-16 00:00:00.000000", shown(out, 8));
  ASSERT_EQ(ZT_MSG_SURPLUS_INPUT, kyErrorLastNumber());
  // The message spells the mask as M2/D2/Y2, not as it was passed to compile.
  EXPECT_EQ("More data was supplied '10/16/97 5' than was required by the format 'M2/D2/Y2'",
            lastErrorText());
  KyErrorInfo info{};
  // Entries are indexed from zero, so the newest is at count - 1.
  ASSERT_EQ(0, kyErrorGet(kyErrorCount() - 1, &info));
  EXPECT_EQ(1, info.severity);
}

TEST_F(ReadCases, MissingDatePartsDefault) {
  mask_info mask = compile("MM/DD", 8, 10);
  Output out = readText("10/16", mask);
  ASSERT_EQ(0, out.rc) << lastErrorText();
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  // The missing year is expected from the current date in local time, not UTC; tm_year counts from
  // 1900.
  localtime_r(&now, &parts);
  EXPECT_EQ(std::to_string(parts.tm_year + 1900) + "-10-16 00:00:00.000000", shown(out, 8));
}

}  // namespace
