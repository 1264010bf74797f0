// Julian day numbers, timestamp text, packed decimal layout and the code page.
#include <cstring>

#include "convert/convert.h"
#include "frame/frame.h"
#include "util/util.h"

namespace {

// Turns dates into day counts and back, and pulls single fields out of timestamp text and packed
// decimal bytes. timestampToJulian lets dateForm choose which parts count, cuts the fields out by
// position and adds the time to the day number as a fraction. For packed values packedShape comes
// first, because packedDigits and packedNegative find their nibbles through the shape it returns.
constexpr int32_t kFirstDay = 1721426;  // 0001-01-01
constexpr int32_t kDaysPer400Years = 146097;
constexpr int32_t kDaysPerCentury = 36524;
constexpr int32_t kDaysPer4Years = 1461;

constexpr int kDaysBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Digits of text[at, at+count) as a number; positions past `len` or not digits count as 0.
int fieldValue(const char* text, int32_t len, int at, int count) {
  int value = 0;
  for (int k = at; k < at + count; ++k) {
    const int digit = (k < len && text[k] >= '0' && text[k] <= '9') ? text[k] - '0' : 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

// The year is counted from March, which puts the leap day last, so (153 * m + 2) / 5 gives the
// days before a month without a table. For 0001-01-01, a is 1, y is 4800 and m is 10: 1 + 306 +
// 1752000 + 1200 - 48 + 12 - 32045 = 1721426.
int32_t julianDayNumber(int year, int month, int day) {
  const int a = (14 - month) / 12;
  const int y = year + 4800 - a;
  const int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void civilFromJulianDay(int32_t jdn, int* year, int* month, int* day) {
  // The divisions below round towards zero, so jdn must not lie before kFirstDay.
  int32_t n = jdn - kFirstDay;
  const int32_t cycles = n / kDaysPer400Years;
  n %= kDaysPer400Years;
  int32_t centuries = n / kDaysPerCentury;
  if (centuries == 4) centuries = 3;  // the last day of a 400-year cycle
  n -= centuries * kDaysPerCentury;
  const int32_t quads = n / kDaysPer4Years;
  n %= kDaysPer4Years;
  int32_t years = n / 365;
  if (years == 4) years = 3;  // the last day of a leap year
  n -= years * 365;
  const int y = 1 + 400 * cycles + 100 * centuries + 4 * quads + years;
  const int* before = kDaysBefore[isLeapYear(y) ? 1 : 0];
  int m = 1;
  while (m < 12 && n >= before[m]) ++m;
  *year = y;
  *month = m;
  *day = static_cast<int>(n - before[m - 1]) + 1;
}

int daysInMonth(int year, int month) {
  // A month outside 1 to 12 would index outside the table.
  if (month < 1 || month > 12) return 31;
  const int* before = kDaysBefore[isLeapYear(year) ? 1 : 0];
  return before[month] - before[month - 1];
}

DateForm dateForm(int32_t attr) {
  if ((static_cast<uint32_t>(attr) >> 16) != 0) return DateForm::kTimeOnly;
  return (attr & 0xFFFF) > 9 ? DateForm::kDateTime : DateForm::kDateOnly;
}

double timestampToJulian(const char* text, int32_t len, int32_t attr) {
  const DateForm form = dateForm(attr);
  double result = 0;
  if (form != DateForm::kTimeOnly) {
    const int year = fieldValue(text, len, 0, 4);
    const int month = fieldValue(text, len, 5, 2);
    const int day = fieldValue(text, len, 8, 2);
    // An all-zero date adds no day, so "0000-00-00 06:00:00" gives 0.25.
    if (year != 0 || month != 0 || day != 0) result = julianDayNumber(year, month, day);
    if (form == DateForm::kDateOnly) return result;
  }
  const int seconds = fieldValue(text, len, 11, 2) * 3600 + fieldValue(text, len, 14, 2) * 60 +
                      fieldValue(text, len, 17, 2);
  // Digits past the end count as 0, so ".5" reads as 500000 microseconds.
  const int micros = len > 19 && text[19] == '.' ? fieldValue(text, len, 20, 6) : 0;
  return result + seconds / 86400.0 + micros / 86400000000.0;
}

PackedShape packedShape(int32_t attr) {
  int precision = attr & 0xFFFF;
  int scale = static_cast<int8_t>((attr >> 16) & 0xFF);
  // A negative scale becomes extra integer digits: precision 5 with scale -2 turns into precision
  // 7 with scale 0.
  if (scale < 0) {
    precision -= scale;
    scale = 0;
  }
  if (precision < scale) precision = scale;
  return PackedShape{precision, scale, precision / 2 + 1};
}

std::string packedDigits(const unsigned char* value, const PackedShape& shape) {
  std::string digits(static_cast<size_t>(shape.precision), '0');
  // With an even precision the first nibble is padding: 4 digits take 3 bytes and start at nibble
  // 1.
  const int first = shape.bytes * 2 - 1 - shape.precision;
  for (int k = 0; k < shape.precision; ++k) {
    const int nibble = first + k;
    const unsigned char byte = value[nibble / 2];
    digits[static_cast<size_t>(k)] =
        static_cast<char>('0' + (nibble % 2 ? byte & 0x0F : byte >> 4));
  }
  return digits;
}

bool packedNegative(const unsigned char* value, const PackedShape& shape) {
  return (value[shape.bytes - 1] & 0x0F) == 0x0D;
}

int16_t convertFailure() {
  addOutOfMemoryError();
  return kOutOfMemoryCode;
}
