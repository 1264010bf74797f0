/*
 * Checks the conversions between Julian day numbers, whose fraction is the time of day, and
 * 26-character timestamp text, in both directions. The expected day numbers come from a separate
 * count of years and months, so the code under test is never its own judge. Random dates cover the
 * whole range of years 1 to 9999, and tables cover rounding, the ends of the calendar and the
 * other source types. The error state is cleared before each test, and again before each failing
 * case whose message is searched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "convert/convert.h"
#include "intl_test_support.h"

namespace {

// The civil calendar counted directly: days of the whole years before, then of the months.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must be 1 to 12, as it indexes the table unchecked.
int monthLength(int y, int m) {
  static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kLengths[m - 1];
}
int32_t expectedJulianDay(int y, int m, int d) {
  const int64_t before = y - 1;
  int64_t days = 365 * before + before / 4 - before / 100 + before / 400;
  for (int k = 1; k < m; ++k) days += monthLength(y, k);
  // 1721425 is the day before 0001-01-01. For 2000-01-01 the 1999 years before hold 729635 + 499 -
  // 19 + 4 = 730119 days, and 1721425 + 730119 + 1 = 2451545.
  return static_cast<int32_t>(1721425 + days + d);
}

std::string timestamp(int y, int m, int d, int h, int mi, int s, int micros = 0) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", y, m, d, h, mi, s, micros);
  return text;
}

// Passes the value as type 7, an 8-byte double. A failure becomes text such as "error 3530", so
// one comparison covers both outcomes and a mismatch prints the status.
std::string toText(double value, uint32_t timeOnly = 0) {
  unsigned char out[27] = {};
  const int16_t rc =
      bcvtodat(out, reinterpret_cast<const unsigned char*>(&value), 8, 7, 0, timeOnly);
  // The length is given because the converter writes 26 characters and no NUL.
  return rc == 0 ? std::string(reinterpret_cast<char*>(out), 26) : "error " + std::to_string(rc);
}

// Overload for day numbers passed as type 4, a 4-byte integer. The argument's type selects the
// path, so an int never goes through the double conversion.
std::string toText(int32_t value) {
  unsigned char out[27] = {};
  const int16_t rc = bcvtodat(out, reinterpret_cast<const unsigned char*>(&value), 4, 4, 0, 0);
  return rc == 0 ? std::string(reinterpret_cast<char*>(out), 26) : "error " + std::to_string(rc);
}

class ConvDatesTest : public ::testing::Test {
 protected:
  void SetUp() override { kyErrorClearAll(); }
};

TEST_F(ConvDatesTest, RandomDatesAgreeWithTheCivilCalendar) {
  // The fixed seed repeats the same dates in every run, so a failure can be reproduced.
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> year(1, 9999), month(1, 12), hour(0, 23), sixty(0, 59);
  for (int n = 0; n < 12000; ++n) {
    const int y = year(random), m = month(random);
    const int d = std::uniform_int_distribution<int>(1, monthLength(y, m))(random);
    const int h = hour(random), mi = sixty(random), s = sixty(random);
    const int32_t jdn = expectedJulianDay(y, m, d);
    const std::string date = timestamp(y, m, d, 0, 0, 0);
    const std::string full = timestamp(y, m, d, h, mi, s);
    SCOPED_TRACE(full);

    ASSERT_EQ(julianDayNumber(y, m, d), jdn);
    int cy = 0, cm = 0, cd = 0;
    civilFromJulianDay(jdn, &cy, &cm, &cd);
    ASSERT_EQ(timestamp(cy, cm, cd, 0, 0, 0), date);
    ASSERT_EQ(toText(jdn), date);
    // A double of this size is off by at most about 40 microseconds. That is under half of the
    // ten-thousandth of a second the text is rounded to, so whole seconds come back exactly.
    const double value = jdn + (h * 3600 + mi * 60 + s) / 86400.0;
    ASSERT_EQ(toText(value), full);

    double back = 0;
    const auto* text = reinterpret_cast<const unsigned char*>(full.c_str());
    ASSERT_EQ(bcvtof64(&back, text, 26, 8, 26), 0);
    // The tolerance of 1e-9 day is about 86 microseconds, roughly one step between doubles at the
    // largest dates.
    ASSERT_NEAR(back, value, 1e-9);
    // The last argument selects the part taken: 26 reads date and time, 9 the date alone.
    ASSERT_EQ(bcvtof64(&back, text, 26, 8, 9), 0);
    ASSERT_EQ(back, jdn);
    int32_t day = 0;
    // The time is cut off, not rounded, so an afternoon still gives the same day.
    ASSERT_EQ(bcvtos32(&day, text, 26, 8, 26), 0);
    ASSERT_EQ(day, jdn);
  }
}

TEST_F(ConvDatesTest, WeekdaysFollowTheJulianDay) {
  // 1997-10-16 was a Thursday, 2000-01-01 a Saturday, 0001-01-01 a Monday.
  EXPECT_EQ(weekdayOfJulianDay(julianDayNumber(1997, 10, 16)), 4);
  EXPECT_EQ(weekdayOfJulianDay(2451545), 6);
  EXPECT_EQ(weekdayOfJulianDay(1721426), 1);
}

// With timeOnly set, a value below one day is accepted as a time under a zero date.
struct DateCase {
  double value;
  uint32_t timeOnly;
  const char* text;
};

TEST_F(ConvDatesTest, DoublesToTimestampText) {
  // Zero stands for the all-zero date even without timeOnly. Rounding may carry into the next day
  // unless timeOnly is set or the next day lies beyond 9999-12-31. In those two cases the time
  // stays at the end of its day.
  const DateCase cases[] = {
      {2451545.0, 0, "2000-01-01 00:00:00.000000"},
      {2451545.5, 0, "2000-01-01 12:00:00.000000"},
      {2451545.75, 0, "2000-01-01 18:00:00.000000"},
      {0.0, 0, "0000-00-00 00:00:00.000000"},
      {0.5, 1, "0000-00-00 12:00:00.000000"},
      {0.5 + 0.0123 / 86400, 1, "0000-00-00 12:00:00.012300"},
      {1721426.0, 0, "0001-01-01 00:00:00.000000"},
      {5373484.5, 0, "9999-12-31 12:00:00.000000"},
      // Rounding to a ten-thousandth of a second carries into the next second and day; the
      // double just below a day is 40 microseconds short of it around the year 2000.
      {std::nextafter(2451546.0, 0.0), 0, "2000-01-02 00:00:00.000000"},
      {std::nextafter(2451911.0, 0.0), 0, "2001-01-01 00:00:00.000000"},
      {std::nextafter(2451546.0, 0.0), 1, "2000-01-01 23:59:59.999999"},
      {std::nextafter(5373485.0, 0.0), 0, "9999-12-31 23:59:59.999900"},
      {0.99999999999, 1, "0000-00-00 23:59:59.999999"},
      {0.25 + 0.99996 / 86400, 1, "0000-00-00 06:00:01.000000"},
  };
  for (const DateCase& c : cases) EXPECT_EQ(toText(c.value, c.timeOnly), c.text) << c.value;
}

struct BadDateCase {
  double value;
  uint32_t timeOnly;
  const char* shown;
};

TEST_F(ConvDatesTest, NumbersOutsideTheCalendarFail) {
  // The first valid day is 1721426 and the last 5373484, so the neighbours on either side fail. A
  // bare fraction needs timeOnly, and with timeOnly 1.0 is already too large. The message shows
  // doubles with sixteen digits and an exponent.
  const BadDateCase doubles[] = {
      {1721425.0, 0, "'+1721425000000000.E-009'"},
      {-2451545.5, 0, "'-2451545500000000.E-009'"},
      {0.5, 0, "'+5000000000000000.E-016'"},
      {1.0, 1, "'+1000000000000000.E-015'"},
      {5373485.0, 0, "'+5373485000000000.E-009'"},
      {5381426.0, 0, "'+5381426000000000.E-009'"},
      {1e300, 0, "'+1000000000000000.E+285'"},
      {std::numeric_limits<double>::quiet_NaN(), 0, "'NaN'"},
  };
  for (const BadDateCase& c : doubles) {
    // Without this, the text of an earlier case could satisfy the search below.
    kyErrorClearAll();
    EXPECT_EQ(toText(c.value, c.timeOnly), "error 3530") << c.value;
    EXPECT_NE(lastErrorText().find(c.shown), std::string::npos) << lastErrorText();
  }
  const int32_t integers[] = {1721425, -5, 5373485, 2147483647};
  for (int32_t value : integers) {
    kyErrorClearAll();
    EXPECT_EQ(toText(value), "error 3530") << value;
    EXPECT_NE(lastErrorText().find("'" + std::to_string(value) + "'"), std::string::npos)
        << lastErrorText();
  }
  EXPECT_EQ(toText(int32_t{0}), "0000-00-00 00:00:00.000000");
}

TEST_F(ConvDatesTest, OtherSourcesOfTimestampText) {
  unsigned char out[27];
  // The filler makes an overrun visible: the 27th byte must still be '#' after the conversion.
  std::memset(out, '#', sizeof out);
  const auto* date = reinterpret_cast<const unsigned char*>("1997-10-16");
  ASSERT_EQ(bcvtodat(out, date, 10, 8, 10, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 27), "1997-10-16 00:00:00.000000#");
  // A negative length and the source types 1 and 2 give -1, which is distinct from the numbered
  // conversion errors.
  EXPECT_EQ(bcvtodat(out, date, -1, 8, 10, 0), -1);
  EXPECT_EQ(bcvtodat(out, date, 10, 1, 10, 0), -1);
  EXPECT_EQ(bcvtodat(out, date, 10, 2, 10, 0), -1);

  // A 16-bit number cannot reach the first day, 1721426, so zero is the value tried here.
  const int16_t shortDay = 0;
  ASSERT_EQ(bcvtodat(out, reinterpret_cast<const unsigned char*>(&shortDay), 2, 5, 0, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 26), "0000-00-00 00:00:00.000000");
  // Near this size floats are a quarter apart, so the half day is held exactly.
  const float single = 2451545.5f;
  ASSERT_EQ(bcvtodat(out, reinterpret_cast<const unsigned char*>(&single), 4, 6, 0, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 26), "2000-01-01 12:00:00.000000");
  const unsigned char packed[] = {0x02, 0x45, 0x15, 0x45, 0x5C};  // 2451545.5, precision 8 scale 1
  ASSERT_EQ(bcvtodat(out, packed, 5, 3, 8 | (1 << 16), 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 26), "2000-01-01 12:00:00.000000");
  const unsigned char badPacked[] = {0x02, 0x45, 0x15, 0x45, 0x5B};
  EXPECT_EQ(bcvtodat(out, badPacked, 5, 3, 8 | (1 << 16), 0), 3529);
}

TEST_F(ConvDatesTest, TimestampTextAsNumbersByForm) {
  const auto* text = reinterpret_cast<const unsigned char*>("2000-01-01 18:00:00.000000");
  double value = 0;
  ASSERT_EQ(bcvtof64(&value, text, 26, 8, 26), 0);
  EXPECT_DOUBLE_EQ(value, 2451545.75);
  ASSERT_EQ(bcvtof64(&value, text, 26, 8, 9), 0);
  EXPECT_DOUBLE_EQ(value, 2451545.0);
  // 0x80000 takes the time alone: 18:00 is three quarters of a day.
  ASSERT_EQ(bcvtof64(&value, text, 26, 8, 0x80000), 0);
  EXPECT_DOUBLE_EQ(value, 0.75);
  ASSERT_EQ(bcvtof64(&value, text, 16, 8, 26), 0);  // the time cut after the minutes
  EXPECT_DOUBLE_EQ(value, 2451545.75);
  ASSERT_EQ(bcvtof64(&value, reinterpret_cast<const unsigned char*>("0000-00-00"), 10, 8, 10), 0);
  EXPECT_EQ(value, 0.0);
  int16_t shortValue = 0;
  // The day number 2451545 is far beyond 16 bits, so the short target reports overflow.
  EXPECT_EQ(bcvtos16(&shortValue, text, 26, 8, 26), 3511);
  float single = 0;
  ASSERT_EQ(bcvtof32(&single, text, 26, 8, 26), 0);
  EXPECT_FLOAT_EQ(single, 2451545.75f);
}

}  // namespace
