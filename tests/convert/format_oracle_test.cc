// Number formatting against a conversion computed another way: printf gives the value's
// decimal digits (16 significant, as the formatter takes them), the test rounds them half up
// at the shown position with plain string arithmetic and adds the grouping itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "intl_test_support.h"
#include "ztsql10/zt_format.h"

namespace {

constexpr int kSamples = 100000;

// The 16 significant digits of |v| and its decimal exponent (digits before the point).
void printfDigits(double v, std::string* digits, int* exponent) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15e", std::fabs(v));
  digits->clear();
  for (const char* p = text; *p != 'e'; ++p) {
    if (*p != '.') *digits += *p;
  }
  *exponent = std::atoi(std::strchr(text, 'e') + 1) + 1;
}

// Adds one to a digit string; true when it grew by a digit.
bool increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

std::string groupThousands(const std::string& integer) {
  std::string out;
  for (size_t i = 0; i < integer.size(); ++i) {
    if (i != 0 && (integer.size() - i) % 3 == 0) out += ',';
    out += integer[i];
  }
  return out;
}

// More than ten integer digits print in the built-in exponent form: one to three fraction
// digits, the exponent always signed and three digits long.
std::string expectedLarge(double v, const std::string& digits, int exponent) {
  std::string kept = digits.substr(0, 4);
  if (digits[4] >= '5' && increment(kept)) {
    kept.pop_back();
    ++exponent;
  }
  std::string fraction = kept.substr(1);
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  char tail[16];
  std::snprintf(tail, sizeof tail, "E+%03d", exponent - 1);
  return std::string(v < 0 ? "-" : "") + kept.substr(0, 1) + "." + fraction + tail;
}

// What "#,##0.00" must print.
std::string expectedFixed(double v) {
  std::string digits;
  int exponent = 0;
  printfDigits(v, &digits, &exponent);
  if (exponent > 10) return expectedLarge(v, digits, exponent);
  // Scaled to hundredths: the digits of round-half-up(|v| * 100).
  int keep = exponent + 2;
  std::string kept;
  if (keep > 0) {
    kept = digits.substr(0, std::min<size_t>(keep, digits.size()));
    while (static_cast<int>(kept.size()) < keep) kept += '0';
    if (keep < static_cast<int>(digits.size()) && digits[keep] >= '5') increment(kept);
  } else if (keep == 0 && digits[0] >= '5') {
    kept = "1";
  }
  while (kept.size() < 3) kept.insert(kept.begin(), '0');
  std::string integer = kept.substr(0, kept.size() - 2);
  size_t first = integer.find_first_not_of('0');
  integer = first == std::string::npos ? "0" : integer.substr(first);
  std::string text = groupThousands(integer) + "." + kept.substr(kept.size() - 2);
  bool zero = text == "0.00";
  return (v < 0 && !zero ? "-" : "") + text;
}

// What "0.000E+00" must print: four significant digits, the exponent only signed when negative.
std::string expectedExponent(double v) {
  if (v == 0) return "0.000E00";
  std::string digits;
  int exponent = 0;
  printfDigits(v, &digits, &exponent);
  std::string kept = digits.substr(0, 4);
  if (digits[4] >= '5' && increment(kept)) {
    kept.pop_back();
    ++exponent;
  }
  int shown = exponent - 1;
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%s%02d", shown < 0 ? "-" : "", std::abs(shown));
  return std::string(v < 0 ? "-" : "") + kept.substr(0, 1) + "." + kept.substr(1) + tail;
}

std::string format(double v, mask_info& mask) {
  unsigned char out[512];
  int32_t length = 0;
  int16_t rc = bcvtochr(out, &length, reinterpret_cast<const unsigned char*>(&v), sizeof v, &mask);
  return rc == 0 ? std::string(reinterpret_cast<char*>(out), length)
                 : "error " + std::to_string(rc);
}

struct OracleCase {
  const char* mask;
  std::string (*expected)(double);
  double lowExponent;
  double highExponent;
};

TEST(FormatOracle, RandomDoublesMatchIndependentRounding) {
  ScopedIntlFile settings("[Intl]\n");
  const OracleCase cases[] = {
      {"#,##0.00", expectedFixed, -4, 15},
      {"0.000E+00", expectedExponent, -300, 300},
  };
  for (const OracleCase& c : cases) {
    mask_info mask{};
    ASSERT_EQ(0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(c.mask), 7, 0));
    std::mt19937_64 random(20261221);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_real_distribution<double> power(c.lowExponent, c.highExponent);
    int failures = 0;
    for (int i = 0; i < kSamples && failures < 10; ++i) {
      double v = mantissa(random) * std::pow(10.0, std::floor(power(random)));
      if (i % 7 == 0) v = std::round(v * 1000) / 1000;  // many exact halves and short values
      std::string want = c.expected(v);
      std::string got = format(v, mask);
      if (want != got) {
        ++failures;
        ADD_FAILURE() << c.mask << " on " << std::hexfloat << v << std::defaultfloat << " (" << v
                      << "): want " << want << ", got " << got;
      }
    }
  }
}

}  // namespace
