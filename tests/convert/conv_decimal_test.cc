/*
 * Checks conversions to and from packed decimals, integers and floating-point numbers. Random
 * sweeps run through precisions 1 to 31, and tables pin down the exact limits. Expected values are
 * built from digit strings by the helpers here and compared as packed bytes or as text,
 * independently of the converter. The error state is cleared before each case whose last error
 * number or text is examined, so an earlier failure cannot stand in for the expected one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "intl_test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The precision sits in the low 16 bits and the scale in the 8 above them: (5,2) gives 0x00020005.
// A negative scale is kept as its low byte, so -2 becomes 0xFE.
int32_t decimalAttr(int precision, int scale) {
  return (precision & 0xFFFF) | ((scale & 0xFF) << 16);
}

// Packs `digits` (exactly `precision` of them) the way stored decimals are laid out: one digit
// a nibble, right-aligned before the sign nibble.
Bytes pack(const std::string& digits, bool negative) {
  // One nibble more than the digits is needed for the sign, rounded up to whole bytes. An even
  // number of digits therefore leaves a zero nibble in front: "1234" becomes 01 23 4C, while
  // "12345" fills 12 34 5C.
  const size_t bytes = digits.size() / 2 + 1;
  std::vector<int> nibbles(bytes * 2, 0);
  const size_t first = bytes * 2 - 1 - digits.size();
  for (size_t k = 0; k < digits.size(); ++k) nibbles[first + k] = digits[k] - '0';
  nibbles.back() = negative ? 0xD : 0xC;
  Bytes out(bytes);
  for (size_t k = 0; k < bytes; ++k)
    out[k] = static_cast<unsigned char>(nibbles[2 * k] << 4 | nibbles[2 * k + 1]);
  return out;
}

std::string hex(const Bytes& bytes) {
  std::string text;
  char pair[3];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    text += pair;
  }
  return text;
}

// The decimal text "-123.45" of p digits with scale s.
std::string decimalText(const std::string& digits, int scale, bool negative) {
  // The scale must not exceed the number of digits, or the subtraction wraps and substr throws.
  // "12345" with scale 2 gives 123.45, and "99" with scale 2 gives 0.99.
  std::string integer = digits.substr(0, digits.size() - static_cast<size_t>(scale));
  std::string text = (negative ? "-" : "") + (integer.empty() ? "0" : integer);
  if (scale > 0) text += "." + digits.substr(digits.size() - static_cast<size_t>(scale));
  return text;
}

// The integer part of the digits without leading zeros, "" for 0.
std::string integerDigits(const std::string& digits, int scale) {
  // The length of the result is the number of integer places a value needs, which the sweeps
  // compare with the room in the target. "00123" with scale 2 gives "1".
  std::string integer = digits.substr(0, digits.size() - static_cast<size_t>(scale));
  const size_t first = integer.find_first_not_of('0');
  return first == std::string::npos ? "" : integer.substr(first);
}

bool fitsInt32(const std::string& integer, bool negative) {
  // Expects digits without leading zeros. Then a shorter number is smaller, and two of ten digits
  // compare as text just as they do as numbers. The negative limit is one larger.
  if (integer.size() != 10) return integer.size() < 10;
  return integer <= (negative ? "2147483648" : "2147483647");
}

class ConvDecimalTest : public ::testing::Test {
 protected:
  void SetUp() override { kyErrorClearAll(); }
  // gtest builds a new fixture for each test, so each one starts this sequence from the same seed,
  // whatever ran before it.
  std::mt19937 random_{31415926};
  std::string randomDigits(int count) {
    std::string digits;
    std::uniform_int_distribution<int> digit(0, 9);
    // Leading zeros now and then, so short values appear in long precisions.
    const int zeros = std::uniform_int_distribution<int>(0, count)(random_) / 2;
    // At most half of the digits are forced to zero. A count of 0 gives an empty string.
    for (int k = 0; k < count; ++k)
      digits += static_cast<char>('0' + (k < zeros ? 0 : digit(random_)));
    return digits;
  }
};

TEST_F(ConvDecimalTest, EveryPrecisionToNumbers) {
  for (int precision = 1; precision <= 31; ++precision) {
    for (int n = 0; n < 200; ++n) {
      const int scale = std::uniform_int_distribution<int>(0, precision)(random_);
      const std::string digits = randomDigits(precision);
      const bool negative = n % 2 == 1;
      const Bytes value = pack(digits, negative);
      const int32_t attr = decimalAttr(precision, scale);
      const std::string text = decimalText(digits, scale, negative);
      SCOPED_TRACE(text + " precision " + std::to_string(precision));

      double asDouble = 0;
      // The length is passed as 0: for a packed source the attribute already fixes the size.
      ASSERT_EQ(bcvtof64(&asDouble, value.data(), 0, 3, attr), 0);
      const double expected = std::strtod(text.c_str(), nullptr);
      // Up to 15 digits the result must equal strtod's exactly. Longer values do not fit a double,
      // so a small relative error is allowed. For zero that allowance is itself zero, so zero must
      // be exact.
      if (precision <= 15)
        ASSERT_EQ(asDouble, expected);
      else
        ASSERT_NEAR(asDouble, expected, std::fabs(expected) * 2e-15);

      const std::string integer = integerDigits(digits, scale);
      int32_t asLong = 0;
      kyErrorClearAll();
      const int16_t rc = bcvtos32(&asLong, value.data(), 0, 3, attr);
      if (fitsInt32(integer, negative)) {
        ASSERT_EQ(rc, 0);
        // The fraction is cut, not rounded, and a value with no integer digits must give plain 0
        // even when negative: -0.99 becomes 0.
        ASSERT_EQ(std::to_string(static_cast<int64_t>(asLong)),
                  integer.empty() ? "0" : (negative ? "-" : "") + integer);
      } else {
        ASSERT_EQ(rc, 3514);
        ASSERT_EQ(kyErrorLastNumber(), ZT_MSG_LONG_OVERFLOW);
      }
    }
  }
}

TEST_F(ConvDecimalTest, EveryPrecisionFromIntegers) {
  for (int precision = 1; precision <= 31; ++precision) {
    for (int n = 0; n < 200; ++n) {
      const int scale = std::uniform_int_distribution<int>(0, precision)(random_);
      const int width = std::uniform_int_distribution<int>(1, 10)(random_);
      int64_t number = std::uniform_int_distribution<int64_t>(0, 2147483647)(random_);
      // Cutting to a random width mixes short and long numbers. Without it nearly all would have
      // nine or ten digits and overflow the small targets.
      number %= static_cast<int64_t>(std::pow(10.0, width));
      if (n % 2) number = -number;
      const int32_t value = static_cast<int32_t>(number);
      // Zero counts as having no digits, so it fits even where precision equals scale and no
      // integer place exists.
      const std::string digitsOfValue = value == 0 ? "" : std::to_string(std::llabs(number));
      const int room = precision - scale;
      SCOPED_TRACE(std::to_string(value) + " into " + std::to_string(precision) + "," +
                   std::to_string(scale));
      // 0xEE is neither a pair of digits nor a valid sign, so a byte the conversion leaves
      // unwritten shows in the comparison.
      Bytes out(static_cast<size_t>(precision / 2 + 1), 0xEE);
      kyErrorClearAll();
      const int16_t rc = bcvtodec(out.data(), decimalAttr(precision, scale),
                                  reinterpret_cast<const unsigned char*>(&value), 4, 4, 0);
      if (static_cast<int>(digitsOfValue.size()) > room) {
        ASSERT_EQ(rc, 3512);
        ASSERT_EQ(kyErrorLastNumber(), ZT_MSG_DECIMAL_OVERFLOW);
        continue;
      }
      ASSERT_EQ(rc, 0);
      // The integer is padded on the left to the integer places and followed by a zero for each
      // place of the scale. 42 into (5,2) gives "042" and "00", packed as 04200C.
      std::string digits = std::string(static_cast<size_t>(room) - digitsOfValue.size(), '0') +
                           digitsOfValue + std::string(static_cast<size_t>(scale), '0');
      ASSERT_EQ(hex(out), hex(pack(digits, value < 0)));
    }
  }
}

TEST_F(ConvDecimalTest, EveryPrecisionFromDoubles) {
  for (int precision = 1; precision <= 31; ++precision) {
    for (int n = 0; n < 200; ++n) {
      // Values of at most 15 significant digits that the target holds exactly.
      const int scale = std::uniform_int_distribution<int>(0, precision)(random_);
      const int sourceScale = std::uniform_int_distribution<int>(0, std::min(scale, 15))(random_);
      // Never more digits than the target's integer places plus the source's fraction, so no case
      // here can overflow. The limit of 15 keeps the text within what a double can carry.
      const int maxDigits = std::min(precision - scale + sourceScale, 15);
      const int count = std::uniform_int_distribution<int>(0, maxDigits)(random_);
      std::string significant, sourceDigits, text;
      bool negative = false;
      double value = 0;
      // Only doubles whose sixteen significant digits spell the decimal exactly.
      for (bool exact = false; !exact;) {
        significant = randomDigits(count);
        // A value of all zeros is never made negative, because the expected packed zero carries
        // the plus sign.
        negative = n % 2 == 1 && significant.find_first_not_of('0') != std::string::npos;
        // Pads to at least one digit before the point: "45" with a source scale of 3 becomes
        // "0045", which reads as 0.045.
        sourceDigits = std::string(static_cast<size_t>(std::max(0, sourceScale + 1 - count)), '0') +
                       significant;
        text = decimalText(sourceDigits, sourceScale, negative);
        value = std::strtod(text.c_str(), nullptr);
        char printed[40];
        std::snprintf(printed, sizeof printed, "%.15e", std::fabs(value));
        // Joins the digit before the point to the 15 after it, leaving out the point and the
        // exponent. 0.045 prints as 4.500000000000000e-02 and becomes 45 followed by fourteen
        // zeros.
        std::string shown = std::string(1, printed[0]) + std::string(printed + 2, 15);
        std::string wanted =
            significant.substr(std::min(significant.size(), significant.find_first_not_of('0')));
        // Padded to the same sixteen digits as the printed form. For an all-zero or empty number
        // the substring is empty, and the test for value 0 accepts it.
        wanted.resize(16, '0');
        exact = value == 0 || shown == wanted;
      }
      SCOPED_TRACE(text + " into " + std::to_string(precision) + "," + std::to_string(scale));

      // The expected digits: the source's, aligned on the point and padded to the target.
      const std::string integer = integerDigits(sourceDigits, sourceScale);
      const std::string fraction =
          sourceDigits.substr(sourceDigits.size() - static_cast<size_t>(sourceScale));
      const std::string digits =
          std::string(static_cast<size_t>(precision - scale) - integer.size(), '0') + integer +
          fraction + std::string(static_cast<size_t>(scale - sourceScale), '0');
      Bytes out(static_cast<size_t>(precision / 2 + 1), 0xEE);
      ASSERT_EQ(bcvtodec(out.data(), decimalAttr(precision, scale),
                         reinterpret_cast<const unsigned char*>(&value), 8, 7, 0),
                0);
      ASSERT_EQ(hex(out), hex(pack(digits, negative)));
    }
  }
}

TEST_F(ConvDecimalTest, EveryPrecisionBetweenDecimals) {
  // All four shape numbers are drawn at random, so narrowing, widening and shifted points occur
  // together.
  for (int n = 0; n < 3000; ++n) {
    const int p1 = std::uniform_int_distribution<int>(1, 31)(random_);
    const int s1 = std::uniform_int_distribution<int>(0, p1)(random_);
    const int p2 = std::uniform_int_distribution<int>(1, 31)(random_);
    const int s2 = std::uniform_int_distribution<int>(0, p2)(random_);
    const std::string source = randomDigits(p1);
    const bool negative = n % 2 == 1;
    SCOPED_TRACE(decimalText(source, s1, negative) + " into " + std::to_string(p2) + "," +
                 std::to_string(s2));
    const std::string integer = integerDigits(source, s1);
    Bytes out(static_cast<size_t>(p2 / 2 + 1), 0xEE);
    kyErrorClearAll();
    const int16_t rc = bcvtodec(out.data(), decimalAttr(p2, s2), pack(source, negative).data(), 0,
                                3, decimalAttr(p1, s1));
    // Integer digits alone decide on overflow. Fraction digits that do not fit are dropped without
    // an error.
    if (static_cast<int>(integer.size()) > p2 - s2) {
      ASSERT_EQ(rc, 3512);
      continue;
    }
    ASSERT_EQ(rc, 0);
    std::string fraction = source.substr(static_cast<size_t>(p1 - s1));
    // One resize does both jobs: it cuts a longer fraction without rounding, so .239 becomes .23
    // at scale 2, and pads a shorter one with zeros.
    fraction.resize(static_cast<size_t>(s2), '0');  // dropped beyond the target's scale
    const std::string digits =
        std::string(static_cast<size_t>(p2 - s2) - integer.size(), '0') + integer + fraction;
    // A decimal source keeps its minus sign even when only zeros remain: -0.01 into (1,1) gives
    // 0D. Doubles differ, as -0.004 into (3,2) gives 000C.
    ASSERT_EQ(hex(out), hex(pack(digits, negative)));
  }
}

// A double holds any 32-bit integer exactly, so one field serves all source types.
struct BoundCase {
  const char* what;
  uint16_t type;
  double value;  // as the source type
  int precision;
  int scale;
  int16_t status;
  const char* packed;  // hex of the result when it succeeds
};

TEST_F(ConvDecimalTest, OverflowAtTheExactBounds) {
  // Doubles are rounded before the room is checked: 999.995 becomes 1000.00, which is too wide for
  // (5,2) but fits (6,2). 1.005 gives 1.01 although its nearest double lies slightly lower, so
  // rounding follows the decimal digits. A float's 0.1 gives 100000000 at nine places, without the
  // stray 1 its widened value would show there.
  const BoundCase cases[] = {
      {"long 9999 into 4,0", 4, 9999, 4, 0, 0, "09999C"},
      {"long 10000 into 4,0", 4, 10000, 4, 0, 3512, nullptr},
      {"long 99999 into 4,0", 4, 99999, 4, 0, 3512, nullptr},
      {"long -999 into 5,2", 4, -999, 5, 2, 0, "99900D"},
      {"long -1000 into 5,2", 4, -1000, 5, 2, 3512, nullptr},
      {"long max into 10,0", 4, 2147483647, 10, 0, 0, "02147483647C"},
      {"long min into 10,0", 4, -2147483648.0, 10, 0, 0, "02147483648D"},
      {"long max into 9,0", 4, 2147483647, 9, 0, 3512, nullptr},
      {"short -32768 into 5,0", 5, -32768, 5, 0, 0, "32768D"},
      {"short 32767 into 4,0", 5, 32767, 4, 0, 3512, nullptr},
      {"long 0 into 2,2", 4, 0, 2, 2, 0, "000C"},
      {"long 1 into 2,2", 4, 1, 2, 2, 3512, nullptr},
      {"double 999.994 into 5,2", 7, 999.994, 5, 2, 0, "99999C"},
      {"double 999.995 into 5,2", 7, 999.995, 5, 2, 3512, nullptr},
      {"double -999.995 into 6,2", 7, -999.995, 6, 2, 0, "0100000D"},
      {"double 1.005 into 3,2", 7, 1.005, 3, 2, 0, "101C"},
      {"double 0.004 into 3,2", 7, 0.004, 3, 2, 0, "000C"},
      {"double -0.004 into 3,2", 7, -0.004, 3, 2, 0, "000C"},
      {"double 1e20 into 31,0", 7, 1e20, 31, 0, 0, "0000000000100000000000000000000C"},
      {"double 1e31 into 31,0", 7, 1e31, 31, 0, 3512, nullptr},
      {"double 123.456 into 4,-2", 7, 123.456, 4, -2, 0, "0000123C"},
      {"float 0.1 into 9,9", 6, 0.1, 9, 9, 0, "100000000C"},
      {"float 3.4e38 into 31,0", 6, 3.4e38, 31, 0, 3512, nullptr},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The value is copied in its native form into the front of this buffer. The length passed is 8
    // for all types, so the type code has to tell how much of it counts.
    unsigned char source[8];
    if (c.type == 4) {
      const auto v = static_cast<int32_t>(c.value);
      std::memcpy(source, &v, sizeof v);
    } else if (c.type == 5) {
      const auto v = static_cast<int16_t>(c.value);
      std::memcpy(source, &v, sizeof v);
    } else if (c.type == 6) {
      const auto v = static_cast<float>(c.value);
      std::memcpy(source, &v, sizeof v);
    } else {
      std::memcpy(source, &c.value, sizeof c.value);
    }
    // The size comes from the shape because a negative scale needs more room than the precision
    // suggests: (4,-2) takes four bytes, where 4 / 2 + 1 would give three.
    const PackedShape shape = packedShape(decimalAttr(c.precision, c.scale));
    Bytes out(static_cast<size_t>(shape.bytes), 0xEE);
    kyErrorClearAll();
    EXPECT_EQ(bcvtodec(out.data(), decimalAttr(c.precision, c.scale), source, 8, c.type, 0),
              c.status);
    if (c.status != 0) {
      EXPECT_EQ(kyErrorLastNumber(), c.status);
    } else {
      EXPECT_EQ(hex(out), c.packed);
    }
  }
}

TEST_F(ConvDecimalTest, SignedTargetsKeepAPlaceForTheSign) {
  // With the top bit set, a minus sign uses one of the four places: 9999 and -999 fit, but -9999
  // does not.
  const int32_t signedAttr = static_cast<int32_t>(decimalAttr(4, 0) | 0x80000000u);
  const struct {
    int32_t value;
    int16_t status;
  } cases[] = {{9999, 0}, {-999, 0}, {-9999, 3512}, {0, 0}};
  for (const auto& c : cases) {
    unsigned char out[3];
    EXPECT_EQ(bcvtodec(out, signedAttr, reinterpret_cast<const unsigned char*>(&c.value), 4, 4, 0),
              c.status)
        << c.value;
  }
}

// There is no separate short value: when the short conversion succeeds, it must match longValue.
struct IntegerCase {
  const char* what;
  Bytes value;
  uint16_t type;
  int32_t attr;
  int16_t longStatus;
  int32_t longValue;
  int16_t shortStatus;
};

TEST_F(ConvDecimalTest, IntegersAtTheExactBounds) {
  auto dbl = [](double v) {
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
  };
  auto lng = [](int32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  const int32_t p10 = decimalAttr(10, 0);
  const int32_t p12s2 = decimalAttr(12, 2);
  // A packed value loses its fraction before the range check, so 2147483647.99 still fits. A
  // double is checked with its fraction, so 2147483647.9 fails. Whatever fits is cut toward zero:
  // -1.9 gives -1. The lowest value is written as -2147483647 - 1 because 2147483648 is too large
  // for an int constant.
  const IntegerCase cases[] = {
      {"packed 123.45", {0x12, 0x34, 0x5C}, 3, decimalAttr(5, 2), 0, 123, 0},
      {"packed -123.45", {0x12, 0x34, 0x5D}, 3, decimalAttr(5, 2), 0, -123, 0},
      {"packed 2147483647", pack("2147483647", false), 3, p10, 0, 2147483647, 3511},
      {"packed 2147483648", pack("2147483648", false), 3, p10, 3514, 0, 3511},
      {"packed -2147483648", pack("2147483648", true), 3, p10, 0, -2147483647 - 1, 3511},
      {"packed -2147483649", pack("2147483649", true), 3, p10, 3514, 0, 3511},
      {"packed 21474836.4799", pack("214748364799", false), 3, p12s2, 0, 2147483647, 3511},
      {"packed 32767", pack("0000032767", false), 3, p10, 0, 32767, 0},
      {"packed -32769", pack("0000032769", true), 3, p10, 0, -32769, 3511},
      {"packed only fraction", pack("99", false), 3, decimalAttr(2, 2), 0, 0, 0},
      {"double 2147483647", dbl(2147483647.0), 7, 0, 0, 2147483647, 3511},
      {"double 2147483647.9", dbl(2147483647.9), 7, 0, 3514, 0, 3511},
      {"double 2147483648", dbl(2147483648.0), 7, 0, 3514, 0, 3511},
      {"double -2147483648", dbl(-2147483648.0), 7, 0, 0, -2147483647 - 1, 3511},
      {"double -2147483648.5", dbl(-2147483648.5), 7, 0, 3514, 0, 3511},
      {"double -1.9", dbl(-1.9), 7, 0, 0, -1, 0},
      {"double NaN", dbl(std::nan("")), 7, 0, 3514, 0, 3511},
      {"double 40000", dbl(40000), 7, 0, 0, 40000, 3511},
      {"long 40000", lng(40000), 4, 0, 0, 40000, 3511},
      {"long -32768", lng(-32768), 4, 0, 0, -32768, 0},
      {"bad digit", {0x1A, 0x3C}, 3, decimalAttr(3, 0), 3528, 0, 3528},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t asLong = 0;
    kyErrorClearAll();
    EXPECT_EQ(bcvtos32(&asLong, c.value.data(), 0, c.type, c.attr), c.longStatus);
    if (c.longStatus == 0) {
      EXPECT_EQ(asLong, c.longValue);
    } else {
      // The returned status and the recorded error number have to agree.
      EXPECT_EQ(kyErrorLastNumber(), c.longStatus);
    }
    int16_t asShort = 0;
    kyErrorClearAll();
    EXPECT_EQ(bcvtos16(&asShort, c.value.data(), 0, c.type, c.attr), c.shortStatus);
    if (c.shortStatus == 0) {
      EXPECT_EQ(asShort, c.longValue);
    }
  }
  int32_t unused = 0;
  // Character sources are refused with -1, even when the text is a plain number.
  EXPECT_EQ(bcvtos32(&unused, reinterpret_cast<const unsigned char*>("12"), 2, 1, 2), -1);
}

TEST_F(ConvDecimalTest, SinglePrecisionRange) {
  // The limits are those of normal floats, about 3.403e38 and 1.175e-38. 1e-39 is reported as an
  // error and not turned into zero or a denormal, while an exact zero passes.
  const struct {
    double value;
    int16_t status;
  } cases[] = {{3.4e38, 0},  {-3.4e38, 0},  {3.5e38, 3510}, {-3.5e38, 3510},
               {1.2e-38, 0}, {1e-39, 3510}, {-1e-39, 3510}, {0.0, 0}};
  for (const auto& c : cases) {
    float out = 0;
    kyErrorClearAll();
    EXPECT_EQ(bcvtof32(&out, reinterpret_cast<const unsigned char*>(&c.value), 8, 7, 0), c.status)
        << c.value;
    if (c.status == 0) {
      EXPECT_FLOAT_EQ(out, static_cast<float>(c.value));
    }
  }
}

// The nibble field is the quoted position expected in the message, counted from 1 at the left: in
// 12 3A 5C the A is number 4. It is null where no position is checked.
struct ValidateCase {
  Bytes value;
  int16_t status;
  const char* nibble;
};

TEST_F(ConvDecimalTest, ValidatesDigitsAndSign) {
  // The signs C, D and F are accepted, while A, B and E give 3529. Digits are judged before the
  // sign, so 1F 34 5E, where both are wrong, reports digit 2 with 3528.
  const ValidateCase cases[] = {
      {{0x12, 0x34, 0x5C}, 0, nullptr},    {{0x12, 0x34, 0x5D}, 0, nullptr},
      {{0x12, 0x34, 0x5F}, 0, nullptr},    {{0x0C}, 0, nullptr},
      {{0x12, 0x3A, 0x5C}, 3528, "'4'"},   {{0xA2, 0x34, 0x5C}, 3528, "'1'"},
      {{0x12, 0x34, 0xFC}, 3528, "'5'"},   {{0x12, 0x34, 0x5A}, 3529, nullptr},
      {{0x12, 0x34, 0x5B}, 3529, nullptr}, {{0x99, 0x99, 0x9E}, 3529, nullptr},
      {{0x1F, 0x34, 0x5E}, 3528, "'2'"},
  };
  for (const ValidateCase& c : cases) {
    SCOPED_TRACE(hex(c.value));
    kyErrorClearAll();
    EXPECT_EQ(bcvValidateDecimal(c.value.data(), static_cast<uint16_t>(c.value.size())), c.status);
    if (c.nibble != nullptr) {
      EXPECT_NE(lastErrorText().find(c.nibble), std::string::npos) << lastErrorText();
    }
  }
  // With a length of 0 there is no sign nibble, so the sign error is returned and the null pointer
  // is not read.
  EXPECT_EQ(bcvValidateDecimal(nullptr, 0), 3529);
}

}  // namespace
