// Typed conversions between the library's value types: packed decimal, integers, floats and
// timestamp text (dates through their Julian day numbers).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/convert.h"
#include "frame/frame.h"

namespace {

constexpr int32_t kFirstJulianDay = 1721426;  // 0001-01-01
constexpr double kLastJulianValue = 1721425.0 + 3660000.0;
constexpr int32_t kLastJulianDay = 5373484;  // 9999-12-31
constexpr const char* kZeroTimestamp = "0000-00-00 00:00:00.000000";

bool isCharType(uint16_t type) { return type == kTypeChar || type == kTypeVarChar; }
bool isDateType(uint16_t type) {
  return type == kTypeDateTime || type == kTypeDate || type == kTypeTime;
}

// Posts the message and hands back its number, so that a caller can report and leave in one return
// statement.
int16_t post(uint32_t number) {
  addCatalogError(number);
  return static_cast<int16_t>(number);
}

// The significant digits and decimal-point position of `value` as ecvt gives them.
struct Digits {
  std::string digits;  // `count` digits, no leading zero unless the value is 0
  // Zero or negative for values below 0.1 or so: 0.5 has point 0 and 0.05 has point -1.
  int point = 0;       // digits before the decimal point
  bool negative = false;
};

// Lets snprintf round to `count` digits and then picks its text apart. 12.5 with count 4 prints as
// "1.250e+01", which gives digits "1250" and point 2. The value must be finite, because "inf" and
// "nan" hold no digits; callers test for that first.
Digits ecvtDigits(double value, int count) {
  Digits result;
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", count - 1, value);
  const char* at = text;
  if (*at == '-') {
    result.negative = true;
    ++at;
  }
  for (; *at != 'e' && *at != '\0'; ++at)
    if (*at >= '0' && *at <= '9') result.digits += *at;
  const int exponent = *at == 'e' ? std::atoi(at + 1) : 0;
  result.point = result.digits.find_first_not_of('0') == std::string::npos ? 0 : exponent + 1;
  return result;
}

// Reads a stored value of a numeric or date type as a double. -1 for character types.
int16_t toDouble(double* out, const unsigned char* value, int32_t len, uint16_t type,
                 int32_t attr) {
  switch (type) {
    case kTypeDecimal: {
      const PackedShape shape = packedShape(attr);
      // packedDigits doesn't check nibbles, so a bad one has to be caught before the digits are
      // used as numbers.
      if (int16_t rc = bcvValidateDecimal(value, static_cast<uint16_t>(shape.bytes)); rc != 0)
        return rc;
      const std::string digits = packedDigits(value, shape);
      // Digits in groups of four, so that most of the work is integer arithmetic.
      double number = 0;
      for (size_t k = 0; k < digits.size(); k += 4) {
        int group = 0;
        double factor = 1;
        for (size_t d = k; d < digits.size() && d < k + 4; ++d) {
          group = group * 10 + (digits[d] - '0');
          // The factor follows the real group length, since the last group may be short: "12345"
          // is 1234 * 10 + 5.
          factor *= 10;
        }
        number = number * factor + group;
      }
      // One division by an exact power of ten keeps the result correctly rounded.
      number = shape.scale <= 22 ? number / std::pow(10.0, shape.scale)
                                 : number / std::pow(10.0, 22) / std::pow(10.0, shape.scale - 22);
      *out = packedNegative(value, shape) ? -number : number;
      return 0;
    }
    case kTypeLong: {
      int32_t number;
      // Copied by memcpy because the value is a plain byte pointer that need not be aligned for
      // its type.
      std::memcpy(&number, value, sizeof number);
      *out = number;
      return 0;
    }
    case kTypeShort: {
      int16_t number;
      std::memcpy(&number, value, sizeof number);
      *out = number;
      return 0;
    }
    case kTypeFloat: {
      float number;
      std::memcpy(&number, value, sizeof number);
      *out = number;
      return 0;
    }
    case kTypeDouble:
      std::memcpy(out, value, sizeof *out);
      return 0;
    default:
      // The -1 is returned without a message. A type that is neither numeric, date nor character
      // reads as 0.
      if (isCharType(type)) return -1;
      *out =
          isDateType(type) ? timestampToJulian(reinterpret_cast<const char*>(value), len, attr) : 0;
      return 0;
  }
}

// The integer part of a value within [low, high]; `overflow` is the message when it is not.
int16_t toInteger(int64_t* out, const unsigned char* value, int32_t len, uint16_t type,
                  int32_t attr, uint32_t overflow) {
  constexpr int64_t kLow = -2147483648LL;
  constexpr int64_t kHigh = 2147483647LL;
  if (type == kTypeDecimal) {
    const PackedShape shape = packedShape(attr);
    if (int16_t rc = bcvValidateDecimal(value, static_cast<uint16_t>(shape.bytes)); rc != 0)
      return rc;
    const std::string digits = packedDigits(value, shape);
    const bool negative = packedNegative(value, shape);
    int64_t number = 0;
    // Only the digits before the decimal point are read, so the fraction is cut off: -12.99 gives
    // -12. Testing the range after each digit stops long before the 64-bit number could overflow,
    // and the signed test lets -2147483648 through while 2147483648 is refused.
    for (int k = 0; k < shape.precision - shape.scale; ++k) {
      number = number * 10 + (digits[static_cast<size_t>(k)] - '0');
      if (negative ? -number < kLow : number > kHigh) return post(overflow);
    }
    *out = negative ? -number : number;
    return 0;
  }
  if (type == kTypeLong || type == kTypeShort) {
    double number = 0;
    (void)toDouble(&number, value, len, type, attr);
    *out = static_cast<int64_t>(number);
    return 0;
  }
  double number = 0;
  if (int16_t rc = toDouble(&number, value, len, type, attr); rc != 0) return rc;
  // Drops the time of day, so only the day number is tested and returned.
  if (isDateType(type)) number = std::floor(number);
  // Written as a negated condition so that NaN, which fails both comparisons, also counts as
  // overflow. The test sees the fraction too: 2147483647.5 is refused although its integer part
  // would fit.
  if (!(number <= static_cast<double>(kHigh) && number >= static_cast<double>(kLow)))
    return post(overflow);
  *out = static_cast<int64_t>(number);
  return 0;
}

// ---- packed decimal output ----

void putDigit(unsigned char* out, const PackedShape& shape, int index, int digit) {
  // Index 0 is the first digit of the precision, after any padding nibble. Only one half of the
  // byte changes, so the neighbouring digit or the sign survives.
  const int nibble = shape.bytes * 2 - 1 - shape.precision + index;
  unsigned char& byte = out[nibble / 2];
  byte =
      static_cast<unsigned char>(nibble % 2 ? (byte & 0xF0) | digit : (byte & 0x0F) | digit << 4);
}

void putSign(unsigned char* out, const PackedShape& shape, unsigned char sign) {
  unsigned char& last = out[shape.bytes - 1];
  last = static_cast<unsigned char>((last & 0xF0) | sign);
}

// Writes `digits` whose decimal point follows `point` digits into the target; 3512 when an
// integer digit has no place (or, with bit 31 of the target's attribute, a negative value has
// exactly as many integer digits as the target).
int16_t placeDigits(unsigned char* out, int32_t outAttr, const std::string& digits, int point,
                    bool negative) {
  const PackedShape shape = packedShape(outAttr);
  const int integerRoom = shape.precision - shape.scale;
  const int integerDigits = point > 0 ? point : 0;
  if (integerDigits > integerRoom) return post(ZT_MSG_DECIMAL_OVERFLOW);
  // packedShape ignores bit 31, so it changes this test only and not the layout. A target with no
  // integer digits is exempt, as otherwise it could hold no negative value at all.
  if ((static_cast<uint32_t>(outAttr) & 0x80000000u) && negative && integerDigits == integerRoom &&
      integerRoom > 0)
    return post(ZT_MSG_DECIMAL_OVERFLOW);
  for (int k = 0; k < static_cast<int>(digits.size()); ++k) {
    // Lines up the decimal points. With 3 integer places and scale 2, digits "125" with point 2
    // start at index 1 and give 012.50. Places without a digit aren't written, so the target must
    // already be zeroed, and digits past the scale are dropped.
    const int index = integerRoom - point + k;
    if (index >= 0 && index < shape.precision)
      putDigit(out, shape, index, digits[static_cast<size_t>(k)] - '0');
  }
  putSign(out, shape, negative ? 0x0D : 0x0C);
  return 0;
}

int16_t decimalFromDecimal(unsigned char* out, int32_t outAttr, const unsigned char* value,
                           int32_t attr) {
  const PackedShape source = packedShape(attr);
  if (int16_t rc = bcvValidateDecimal(value, static_cast<uint16_t>(source.bytes)); rc != 0)
    return rc;
  const PackedShape target = packedShape(outAttr);
  const std::string digits = packedDigits(value, source);
  // The difference in integer places moves each source digit to its target place: from precision
  // 5, scale 2 to precision 7, scale 3 the shift is 1.
  const int shift = (target.precision - target.scale) - (source.precision - source.scale);
  for (int k = 0; k < source.precision; ++k) {
    const int index = shift + k;
    const int digit = digits[static_cast<size_t>(k)] - '0';
    // Leading zeros may fall off the front, but a nonzero digit may not. These positions come
    // first in the loop, so an overflow is found before any digit is written. Digits past the
    // target's scale are cut off, not rounded.
    if (index < 0 && digit != 0) return post(ZT_MSG_DECIMAL_OVERFLOW);
    if (index >= 0 && index < target.precision) putDigit(out, target, index, digit);
  }
  // The sign nibble is copied as it is, so an F stays an F.
  putSign(out, target, value[source.bytes - 1] & 0x0F);
  return 0;
}

// Rounds half up so that `keep` digits remain; a carry out of the first digit adds one.
void roundDigits(Digits& number, int keep) {
  // The first digit lies more than one place beyond the last kept one, so the value is too small
  // to round up and becomes zero.
  if (keep < 0) {
    number.digits.clear();
    return;
  }
  if (keep >= static_cast<int>(number.digits.size())) return;
  const bool up = number.digits[static_cast<size_t>(keep)] >= '5';
  number.digits.resize(static_cast<size_t>(keep));
  if (!up) return;
  int k = keep - 1;
  for (; k >= 0 && number.digits[static_cast<size_t>(k)] == '9'; --k)
    number.digits[static_cast<size_t>(k)] = '0';
  if (k >= 0) {
    ++number.digits[static_cast<size_t>(k)];
  } else {
    // Every kept digit was 9, or none was kept. For 9.99 with two digits kept, "99" turns to "00"
    // and then "100" with point 2, which is 10.0. For 0.5 with none kept, the result is "1" with
    // point 1.
    number.digits.insert(number.digits.begin(), '1');
    ++number.point;
  }
}

int16_t decimalFromDouble(unsigned char* out, int32_t outAttr, double value, int significant) {
  if (!std::isfinite(value)) return post(ZT_MSG_DECIMAL_OVERFLOW);
  Digits number = ecvtDigits(value, significant);
  // Without this, the zeros of a zero value would be handled as digits to place.
  if (number.digits.find_first_not_of('0') == std::string::npos) number.digits.clear();
  const PackedShape target = packedShape(outAttr);
  roundDigits(number, number.point + target.scale);
  // Tested after rounding, so that -0.001 at scale 2 is stored as a positive zero.
  const bool zero = number.digits.find_first_not_of('0') == std::string::npos;
  return placeDigits(out, outAttr, number.digits, number.point, number.negative && !zero);
}

// ---- timestamp text ----

void writeTimestamp(unsigned char* out, int year, int month, int day, int64_t seconds, int micros) {
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", year, month, day,
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60), micros);
  // Exactly 26 characters are copied and no terminating NUL, so `out` needs that much room and
  // isn't a C string.
  std::memcpy(out, text, kTimestampLength);
}

std::string doubleDateText(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value < 0 ? "-Inf" : "+Inf";
  const Digits number = ecvtDigits(value, 16);
  // The 16 digits are shown as a whole number, so the exponent drops by 16: 1.5 has point 1 and
  // prints as "+1500000000000000.E-015".
  const int exponent = number.point - 16;
  char text[48];
  std::snprintf(text, sizeof text, "%c%s.E%c%03d", number.negative ? '-' : '+',
                number.digits.c_str(), exponent < 0 ? '-' : '+', std::abs(exponent));
  return text;
}

int16_t badDate(const std::string& shown) {
  addCatalogError(ZT_MSG_NUMBER_NOT_A_DATE) << shown;
  return ZT_MSG_NUMBER_NOT_A_DATE;
}

int16_t timestampFromDouble(unsigned char* out, double value, bool timeOnly) {
  if (value == 0) {
    std::memcpy(out, kZeroTimestamp, kTimestampLength);
    return 0;
  }
  // A bare fraction of a day is accepted only when a time is wanted; its date part then stays
  // 0000-00-00.
  const bool timeAlone = timeOnly && value > 0 && value < 1;
  // The negated range test also refuses NaN. The upper bound lies beyond 9999-12-31, so the year
  // has to be tested again below.
  if (!timeAlone && !(value >= kFirstJulianDay && value <= kLastJulianValue))
    return badDate(doubleDateText(value));
  const double whole = std::floor(value);
  auto day = static_cast<int32_t>(whole);
  const double secondsExact = (value - whole) * 86400.0;
  int64_t seconds = static_cast<int64_t>(secondsExact);
  // Rounded to 100 microseconds, because near present-day day numbers a double steps by about 40
  // microseconds and finer digits would be noise. A fraction of 0.99996 rounds to 1000000, which
  // the next step carries into the seconds.
  int micros =
      static_cast<int>(std::lround((secondsExact - static_cast<double>(seconds)) * 1e4)) * 100;
  if (micros >= 1000000) {
    micros = 0;
    ++seconds;
  }
  if (seconds >= 86400) {
    // When rounding reaches midnight, a time or the last valid day has no next day to move to, so
    // it stops at 23:59:59.999999. Other values become 00:00:00 of the following day.
    if (timeAlone || timeOnly || day >= kLastJulianDay) {
      seconds = 86399;
      micros = 999999;
    } else {
      seconds = 0;
      ++day;
    }
  }
  int year = 0, month = 0, dayOfMonth = 0;
  if (!timeAlone) civilFromJulianDay(day, &year, &month, &dayOfMonth);
  // Day 5373485, for example, passes the first range test but is 10000-01-01, whose year would not
  // fit four digits.
  if (year > 9999) return badDate(doubleDateText(value));
  writeTimestamp(out, year, month, dayOfMonth, seconds, micros);
  return 0;
}

int16_t timestampFromDay(unsigned char* out, int32_t day) {
  if (day == 0) {
    std::memcpy(out, kZeroTimestamp, kTimestampLength);
    return 0;
  }
  // Outside this range civilFromJulianDay would get a negative offset or return a five-digit year.
  if (day < kFirstJulianDay || day > kLastJulianDay) return badDate(std::to_string(day));
  int year = 0, month = 0, dayOfMonth = 0;
  civilFromJulianDay(day, &year, &month, &dayOfMonth);
  writeTimestamp(out, year, month, dayOfMonth, 0, 0);
  return 0;
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT int16_t bcvValidateDecimal(const unsigned char* value, uint16_t bytes) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    if (bytes == 0) return post(ZT_MSG_BAD_DECIMAL_SIGN);
    for (uint16_t k = 0; k < bytes; ++k) {
      const int high = value[k] >> 4;
      const int low = value[k] & 0x0F;
      const bool last = k + 1 == bytes;
      int nibble = 0;
      // Nibbles are numbered from 1 in the message, so 0 can mean that none is bad. The low half
      // of the last byte is the sign and isn't tested as a digit. A bad digit in that byte is
      // reported before a bad sign.
      if (high > 9)
        nibble = k * 2 + 1;
      else if (!last && low > 9)
        nibble = k * 2 + 2;
      if (nibble != 0) {
        addCatalogError(ZT_MSG_BAD_DECIMAL_DIGIT) << static_cast<int32_t>(nibble);
        return ZT_MSG_BAD_DECIMAL_DIGIT;
      }
      if (last && low != 0x0C && low != 0x0D && low != 0x0F) return post(ZT_MSG_BAD_DECIMAL_SIGN);
    }
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvtof64(double* out, const unsigned char* value, int32_t len,
                                       uint16_t type, int32_t attr) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    try {
      return toDouble(out, value, len, type, attr);
    } catch (...) {
      // Any exception, such as a failed string allocation, is reported as out of memory and
      // doesn't leave the lambda.
      return convertFailure();
    }
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvtof32(float* out, const unsigned char* value, int32_t len,
                                       uint16_t type, int32_t attr) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    try {
      double number = 0;
      if (int16_t rc = toDouble(&number, value, len, type, attr); rc != 0) return rc;
      const double magnitude = std::fabs(number);
      // Besides values that are too large, nonzero values below the smallest normal float are
      // refused, so they never turn silently into zero or lose digits. Zero itself passes.
      if (magnitude > 3.4028235e38 || (magnitude > 0 && magnitude < 1.1754944e-38) ||
          std::isnan(number))
        return post(ZT_MSG_FLOAT_OVERFLOW);
      *out = static_cast<float>(number);
      return 0;
    } catch (...) {
      return convertFailure();
    }
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvtos32(int32_t* out, const unsigned char* value, int32_t len,
                                       uint16_t type, int32_t attr) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    try {
      if (isCharType(type)) return -1;
      int64_t number = 0;
      if (int16_t rc = toInteger(&number, value, len, type, attr, ZT_MSG_LONG_OVERFLOW); rc != 0)
        return rc;
      *out = static_cast<int32_t>(number);
      return 0;
    } catch (...) {
      return convertFailure();
    }
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvtos16(int16_t* out, const unsigned char* value, int32_t len,
                                       uint16_t type, int32_t attr) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    try {
      if (isCharType(type)) return -1;
      int64_t number = 0;
      // toInteger tests the 32-bit range only, so it gets the short message for that case and the
      // narrower range is tested afterwards.
      if (int16_t rc = toInteger(&number, value, len, type, attr, ZT_MSG_SHORT_OVERFLOW); rc != 0)
        return rc;
      if (number < -32768 || number > 32767) return post(ZT_MSG_SHORT_OVERFLOW);
      *out = static_cast<int16_t>(number);
      return 0;
    } catch (...) {
      return convertFailure();
    }
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvtodec(unsigned char* out, int32_t outAttr,
                                       const unsigned char* value, int32_t len, uint16_t type,
                                       int32_t attr) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    try {
      const PackedShape target = packedShape(outAttr);
      // Starting from a positive zero gives placeDigits its zeroed target and leaves a valid
      // packed value behind when the conversion is refused. It also means that `out` must not
      // overlap `value`, which is read later.
      std::memset(out, 0, static_cast<size_t>(target.bytes));
      putSign(out, target, 0x0C);
      if (isCharType(type)) return -1;
      if (type == kTypeDecimal) return decimalFromDecimal(out, outAttr, value, attr);
      if (type == kTypeLong || type == kTypeShort) {
        int64_t number = 0;
        (void)toInteger(&number, value, len, type, attr, ZT_MSG_DECIMAL_OVERFLOW);
        // Zero yields no digits, so it also fits a target whose scale equals its precision; "0"
        // would need an integer place. Negating in 64 bits keeps -2147483648 correct.
        const std::string digits = number == 0 ? "" : std::to_string(number < 0 ? -number : number);
        return placeDigits(out, outAttr, digits, static_cast<int>(digits.size()), number < 0);
      }
      double number = 0;
      if (int16_t rc = toDouble(&number, value, len, type, attr); rc != 0) return rc;
      // A float carries only about 8 significant digits. A stored 0.1 widens to 0.10000000149, and
      // cutting at 8 digits brings back 0.1.
      return decimalFromDouble(out, outAttr, number, type == kTypeFloat ? 8 : 16);
    } catch (...) {
      return convertFailure();
    }
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvtodat(unsigned char* out, const unsigned char* value, int32_t len,
                                       uint16_t type, int32_t attr, uint32_t timeOnly) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    try {
      if (isCharType(type)) return -1;
      if (isDateType(type)) {
        if (len < 0) return -1;
        // Laying the text over the zero timestamp fills in what a short value lacks: "2024-05-01"
        // becomes "2024-05-01 00:00:00.000000". Text beyond 26 characters is dropped, and the
        // fields aren't checked.
        std::memcpy(out, kZeroTimestamp, kTimestampLength);
        std::memcpy(out, value, std::min<size_t>(static_cast<size_t>(len), kTimestampLength));
        return 0;
      }
      if (type == kTypeLong || type == kTypeShort) {
        int64_t day = 0;
        (void)toInteger(&day, value, len, type, attr, ZT_MSG_NUMBER_NOT_A_DATE);
        return timestampFromDay(out, static_cast<int32_t>(day));
      }
      double number = 0;
      if (int16_t rc = toDouble(&number, value, len, type, attr); rc != 0) return rc;
      // Decimals and floating-point values come here, so their fraction becomes the time of day.
      // Only this path looks at timeOnly.
      return timestampFromDouble(out, number, timeOnly != 0);
    } catch (...) {
      return convertFailure();
    }
  });
}
