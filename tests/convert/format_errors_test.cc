// Values the formatter refuses, null and partial values, and the bounded form that must never
// write past the buffer it is given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "intl_test_support.h"
#include "ztsql10/zt_format.h"

namespace {

// Fills output buffers before a call. It is neither NUL nor an ASCII character, so a stray write
// of the expected text or its terminator would be noticed.
constexpr unsigned char kSentinel = 0xA5;

mask_info compile(const char* text, uint16_t type, int32_t attr) {
  mask_info mask{};
  // ASSERT_EQ cannot be used in a function that returns a value, so a failed compile is recorded
  // and the mask is returned anyway.
  EXPECT_EQ(0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(text), type, attr))
      << text << ": " << lastErrorText();
  return mask;
}

// The message number is expected twice: as the return code and as the last recorded error.
struct BadValue {
  const char* mask;
  uint16_t type;
  int32_t attr;
  std::string value;
  int16_t message;
};

// Takes the length from sizeof, so zero bytes inside the double are kept.
std::string bytesOf(double v) { return std::string(reinterpret_cast<char*>(&v), sizeof v); }

class FormatErrors : public ::testing::Test {
 protected:
  ScopedIntlFile settings_{"[Intl]\n"};
};

TEST_F(FormatErrors, BadValuesFailWithTheirMessage) {
  // Precision 5 and scale 2 take three bytes. In 12 3A 5C the A sits where a digit belongs, giving
  // 3528. In 12 34 5A it sits in the sign position, giving 3529.
  const int32_t packed52 = 5 | (2 << 16);
  // A letter in the month and a month of 13 share one number, 3516. 1997 is not a leap year, so 29
  // February fails. Under the mask DD, "xxxx-xx-32" fails for its day and not for its year.
  const BadValue cases[] = {
      {"MM/DD/YY", 8, 10, "1997-02-30", 3517},
      {"MM/DD/YY", 8, 10, "1997-13-01", 3516},
      {"MM/DD/YY", 8, 10, "19x7-01-01", 3515},
      {"MM/DD/YY", 8, 10, "1997-0a-01", 3516},
      {"MM/DD/YY", 8, 10, "1997-02-29", 3517},
      {"DD", 8, 10, "1997-04-32", 3517},
      {"DD", 8, 10, "xxxx-xx-32", 3517},
      {"HH:II", 8, 25, "1997-10-16 24:00", 3518},
      {"HH:II", 8, 25, "1997-10-16 23:60", 3519},
      {"HH:II:SS", 8, 25, "1997-10-16 23:59:60", 3520},
      {"HH:II:SS.SS", 8, 25, "1997-10-16 23:59:59.12x456", 3521},
      {"MM/DD/YY", 1, 60, std::string(41, '1'), 3509},
      {"0.00", 3, packed52, "\x12\x3A\x5C", 3528},
      {"0.00", 3, packed52, "\x12\x34\x5A", 3529},
      {"0.00", 7, 0, bytesOf(std::numeric_limits<double>::quiet_NaN()), 3527},
      {"0.00", 7, 0, bytesOf(-std::numeric_limits<double>::infinity()), 3527},
      {"MM/DD/YY", 7, 0, bytesOf(1721425), 3530},
      {"0.00", 1, 20, "12x", 3525},
  };
  for (const BadValue& c : cases) {
    // Cleared for each case, so that the number checked below cannot be left over from the one
    // before.
    kyErrorClearAll();
    mask_info mask = compile(c.mask, c.type, c.attr);
    unsigned char out[128];
    int32_t length = 99;
    int16_t rc = bcvtochr(out, &length, reinterpret_cast<const unsigned char*>(c.value.data()),
                          static_cast<int32_t>(c.value.size()), &mask);
    EXPECT_EQ(c.message, rc) << c.mask << " on \"" << c.value << "\"";
    EXPECT_EQ(c.message, kyErrorLastNumber()) << c.mask << " on \"" << c.value << "\"";
  }
}

// The seconds only print when the value reaches them, so an unchecked fraction is not an error.
TEST_F(FormatErrors, FieldsTheMaskDoesNotNameAreNotChecked) {
  mask_info mask = compile("YYYY", 8, 10);
  unsigned char out[64];
  int32_t length = 0;
  const char* value = "1997-99-99 99:99";
  ASSERT_EQ(0, bcvtochr(out, &length, reinterpret_cast<const unsigned char*>(value), 16, &mask));
  EXPECT_STREQ("1997", reinterpret_cast<char*>(out));
}

TEST_F(FormatErrors, NullAndPartialValues) {
  mask_info mask = compile("#,##0.00", 7, 0);
  unsigned char out[64];
  std::memset(out, kSentinel, sizeof out);
  int32_t length = 0;
  // A length of -1 marks a null value: the call returns -1, hands -1 back as the length and
  // replaces the first marker byte with NUL.
  EXPECT_EQ(-1, bcvtochr(out, &length, nullptr, -1, &mask));
  EXPECT_EQ(-1, length);
  EXPECT_EQ('\0', out[0]);
  kyErrorClearAll();
  double v = 1;
  // A negative length other than -1 is a partial value and an error, even though the pointer is
  // valid.
  EXPECT_EQ(3508, bcvtochr(out, &length, reinterpret_cast<unsigned char*>(&v), -3, &mask));
  EXPECT_EQ(ZT_MSG_PARTIAL_VALUE, kyErrorLastNumber());
}

// A buffer one byte too small fails with 4538 and is not written past its end; a buffer of
// exactly the text and its NUL succeeds.
TEST_F(FormatErrors, BoundedFormNeverWritesPastTheBuffer) {
  struct Bounded {
    const char* mask;
    uint16_t type;
    std::string value;
    const char* text;
  };
  const Bounded cases[] = {
      {"#,##0.00", 7, bytesOf(-1234567.5), "-1,234,567.50"},
      {"Mmmm d, yyyy", 8, "1997-09-16", "September 16, 1997"},
      {"0.000E+00", 7, bytesOf(6.02e23), "6.020E23"},
      {"'total: '0", 7, bytesOf(5), "total: 5"},
  };
  for (const Bounded& c : cases) {
    mask_info mask = compile(c.mask, c.type, 10);
    int32_t need = static_cast<int32_t>(std::strlen(c.text)) + 1;
    // The sizes include both sides of the limit. "total: 5" needs 9 bytes, so 1, 4 and 8 must fail
    // and 9 must succeed. At 8 the characters would fit but their NUL would not.
    for (int32_t size : {1, need / 2, need - 1, need}) {
      unsigned char out[128];
      std::memset(out, kSentinel, sizeof out);
      int32_t length = 0;
      kyErrorClearAll();
      int16_t rc =
          bcvtochrn(out, size, &length, reinterpret_cast<const unsigned char*>(c.value.data()),
                    static_cast<int32_t>(c.value.size()), &mask);
      // Checked for successful sizes as well as failing ones, from the first byte beyond the
      // stated size to the end of the real buffer.
      for (size_t i = size; i < sizeof out; ++i) {
        ASSERT_EQ(kSentinel, out[i]) << c.mask << " size " << size << " byte " << i;
      }
      if (size < need) {
        EXPECT_EQ(4538, rc) << c.mask << " size " << size;
        // A failed call leaves an empty string, not the part that fitted. Even a size of 1 has
        // room for that NUL.
        EXPECT_EQ('\0', out[0]) << c.mask << " size " << size;
      } else {
        EXPECT_EQ(0, rc) << c.mask << ": " << lastErrorText();
        EXPECT_STREQ(c.text, reinterpret_cast<char*>(out));
        // The reported length leaves out the NUL, although the buffer size must include it.
        EXPECT_EQ(need - 1, length);
      }
    }
  }
}

}  // namespace
