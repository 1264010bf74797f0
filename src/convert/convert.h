// Conversion and formatting: the international settings block, the compiled mask language and
// the date and number helpers that formatting, reading and widths build on.
//
// Compiled code layout (mask_info.code): the codes of the four sections one after the other,
// each ended by a NUL. Within a section, elements are:
//   "#09?Z" digit placeholders, "$()+-%,." literals of the number forms,
//   quoted text kept with its quotes, "\" + char, "*" + fill char,
//   "E" case(0 for E, 1 for e) sign count(digit) then the placeholders,
//   "Y2"/"Y4", "M1"/"M2", "M3c"/"M4c" (c case digit 0,1,2), "D1"/"D2", "D3c"/"D4c",
//   "H1"/"H2", "I1"/"I2", "S" n f, "A" n (1 A/P, 2 AM/PM, +2 lower case),
//   "P0"/"P1" optionally followed by "O" m, "G" n (1 number, 2..6 date kinds, 7 GF, 8 GC).
#ifndef ZTSQL_CONVERT_CONVERT_H
#define ZTSQL_CONVERT_CONVERT_H

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "ztsql10/zt_convert.h"

// Loads the settings; the conversion layer calls it once when the library loads.
int16_t bcvinit();

// Library data-type codes.
constexpr uint16_t kTypeChar = ZT_TYPE_CHAR;
constexpr uint16_t kTypeVarChar = ZT_TYPE_VARCHAR;
constexpr uint16_t kTypeDecimal = ZT_TYPE_DECIMAL;
constexpr uint16_t kTypeLong = ZT_TYPE_LONG;
constexpr uint16_t kTypeShort = ZT_TYPE_SHORT;
constexpr uint16_t kTypeFloat = ZT_TYPE_FLOAT;
constexpr uint16_t kTypeDouble = ZT_TYPE_DOUBLE;
constexpr uint16_t kTypeDateTime = ZT_TYPE_DATETIME;
constexpr uint16_t kTypeDate = ZT_TYPE_DATE;
constexpr uint16_t kTypeTime = ZT_TYPE_TIME;

constexpr size_t kMaskTextMax = 79;
constexpr size_t kMaskCodeSize = 160;
constexpr size_t kTimestampLength = 26;

// The one process-wide settings block.
intl_settings& intlSettings();

// The five kinds of general date and time format, numbered as in the "G" codes.
enum GeneralDateKind : int {
  kShortDate = 2,
  kShortDateTime = 3,
  kLongDate = 4,
  kLongDateTime = 5,
  kTimeOnly = 6,
};

// The compiled code a general date format `kind` prints with, given the flags of its section:
// the locale's slot unless the section has MSK_US or the slot is empty, else the built-in
// code. `flagsOut` receives the section flags the chosen code implies (added to `sectionFlags`).
// Returns "" for an unknown kind.
const char* generalDateCode(int kind, uint16_t sectionFlags, uint16_t* flagsOut);

// How a date value of attribute `attr` is formed.
enum class DateForm { kDateOnly, kDateTime, kTimeOnly };
DateForm dateForm(int32_t attr);

// Julian day number of a proleptic Gregorian date (1-01-01 is 1721426).
int32_t julianDayNumber(int year, int month, int day);
// The civil date of a Julian day number from 1721426 on.
void civilFromJulianDay(int32_t jdn, int* year, int* month, int* day);
// Days in a month (February of leap years 29).
int daysInMonth(int year, int month);
// Weekday of a Julian day number, 0 = Sunday.
inline int weekdayOfJulianDay(int32_t jdn) { return static_cast<int>((jdn + 1) % 7); }

// The Julian day number with the time as a fraction of the day of timestamp text (`len`
// characters, a prefix of "0000-00-00 00:00:00.000000"), in the form `attr` gives. Fields that
// are not digits count as 0.
double timestampToJulian(const char* text, int32_t len, int32_t attr);

// Precision, scale and byte count of packed decimal of attribute `attr`, normalised so that
// the scale is between 0 and the precision.
struct PackedShape {
  int precision;
  int scale;
  int bytes;
};
PackedShape packedShape(int32_t attr);
// The `precision` digits of a packed value as characters '0'..'9' (not validated).
std::string packedDigits(const unsigned char* value, const PackedShape& shape);
// True when the sign nibble is D.
bool packedNegative(const unsigned char* value, const PackedShape& shape);

// Posts the failure of an unexpected exception (out of memory) and returns its number.
int16_t convertFailure();

#endif
