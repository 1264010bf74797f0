// Internal pieces shared by the formatter (bcvtochr), the reader (bcvchrto) and the width
// calculation (bcvsize). Nothing outside src/convert includes this header.
#ifndef ZTSQL_CONVERT_FORMAT_H
#define ZTSQL_CONVERT_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/convert.h"
#include "ztsql10/zt_format.h"

namespace detail {

// Message numbers of formatting and reading.
constexpr int16_t kMsgPartial = ZT_MSG_PARTIAL_VALUE;
constexpr int16_t kMsgDateTooLong = ZT_MSG_INVALID_DATE;
constexpr int16_t kMsgDoubleOverflow = ZT_MSG_DOUBLE_OVERFLOW;
constexpr int16_t kMsgNotNumber = ZT_MSG_NOT_A_NUMBER;
constexpr int16_t kMsgNotDate = ZT_MSG_NOT_A_DATE;
constexpr int16_t kMsgOutputFull = ZT_MSG_COLUMN_TOO_SHORT;
constexpr int32_t kWarnSurplus = ZT_MSG_SURPLUS_INPUT;

// The fixed United States block: "$", ".", ",", "AM"/"PM", English names, no eras.
const intl_settings& usSettings();
// The block a mask works under: the United States one when its first section has [US].
const intl_settings& settingsFor(const mask_info& mask);

// The code of section `index` (0 to 3) of a compiled mask; "" for a section not written.
const char* sectionCode(const mask_info& mask, int index);
inline bool isDateSection(uint16_t flags) { return (flags & MSK_DATE_BITS) != 0; }

// Output of one formatting call: never writes past `capacity` bytes (room for the NUL
// included); once a write does not fit, `full` stays set and later writes are dropped.
class OutText {
 public:
  OutText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void put(char c) {
    if (length_ + 1 < capacity_) {
      buffer_[length_] = c;
    } else {
      full_ = true;
    }
    ++length_;
  }
  void put(const char* text, size_t count) {
    if (length_ + count < capacity_) {
      std::memcpy(buffer_ + length_, text, count);
      length_ += count;
      return;
    }
    for (size_t i = 0; i < count; ++i) put(text[i]);
  }
  void putText(const char* text) {
    while (text != nullptr && *text != '\0') put(*text++);
  }
  // Drops everything written from `mark` on.
  void truncate(size_t mark) {
    if (mark < length_) length_ = mark;
    if (length_ + 1 <= capacity_) full_ = false;
  }
  void trimTrailingSpaces() {
    while (length_ > 0 && length_ <= capacity_ - 1 && buffer_[length_ - 1] == ' ') --length_;
  }
  // Writes the NUL; false when the text (with its NUL) did not fit.
  bool finish() {
    if (capacity_ == 0) return false;
    if (full_ || length_ + 1 > capacity_) {
      buffer_[capacity_ - 1 < length_ ? capacity_ - 1 : length_] = '\0';
      return false;
    }
    buffer_[length_] = '\0';
    return true;
  }
  size_t length() const { return length_; }
  const char* data() const { return buffer_; }

 private:
  char* buffer_;
  size_t capacity_;
  size_t length_ = 0;
  bool full_ = false;
};

// A number as significant decimal digits (no leading zeros), the count of digits before the
// decimal point and the sign: value = 0.d1d2d3... x 10^exponent.
constexpr int kMaxDigits = 128;
struct DigitString {
  char digits[kMaxDigits];
  int length = 0;
  int exponent = 0;
  bool negative = false;
};

// The digits of a double to `significant` digits, correctly rounded; false for NaN/infinity.
bool digitsOfDouble(double value, int significant, DigitString& out);
void digitsOfInteger(int64_t value, DigitString& out);

// The fields a date code names (looking through "G" codes), which the value must carry.
struct DateFields {
  bool year = false, month = false, day = false, hour = false, minute = false, second = false;
  bool fraction = false;
  bool dateElement = false;  // a "D", "M" or "Y", or a "G" other than "G6"
};
DateFields dateFieldsOf(const mask_info& mask);

// A date code of numeric elements and literals turned into steps once, so that formatting a
// column's values through one mask does not walk the code again for each value. The steps
// depend on the code and the section flags only; the decimal separator is read at each call.
struct DateStep {
  uint8_t op;
  int8_t need;    // the step writes only when the value's text is longer than this
  uint8_t from;   // position of two digits in the timestamp text
  uint8_t count;  // fraction digits wanted; for the hour, 1 on a 12-hour clock
  char c;         // the literal; '1' drops a leading zero; '2' keeps the hour's tens
};
struct DatePlan {
  int count = -1;  // -1: the code holds elements that only the interpreter writes
  DateStep steps[sizeof(mask_info::code)];
};
// Fills `plan` for the first section of a date mask; leaves count -1 when it cannot.
void planDate(const mask_info& mask, DatePlan& plan);

// Formats a number section; returns 0 or the posted message.
[[nodiscard]] int16_t formatNumber(OutText& out, const unsigned char* value, int32_t length,
                                   const mask_info& mask, const intl_settings& settings);
// Formats through a date mask, by `plan` when it is given and usable; returns 0 or the posted
// message.
[[nodiscard]] int16_t formatDate(OutText& out, const unsigned char* value, int32_t length,
                                 const mask_info& mask, const intl_settings& settings,
                                 const DateFields& fields, const DatePlan* plan = nullptr);

// Reads a number text into digits under the mask's settings and literals. Returns 0, -1 when
// the text has neither digits nor a decimal point, or the posted message. `explicitExponent`
// receives the exponent the text wrote (already added into out.exponent).
[[nodiscard]] int16_t readNumberDigits(const char* text, size_t length, const mask_info& mask,
                                       const intl_settings& settings, DigitString& out,
                                       int* explicitExponent);
[[nodiscard]] int16_t readNumber(unsigned char* out, const char* text, size_t length,
                                 const mask_info& mask, const intl_settings& settings);
[[nodiscard]] int16_t readDate(unsigned char* out, const char* text, size_t length,
                               const mask_info& mask, const intl_settings& settings);

// Walks a code element by element: the length of the element at `code` (a quoted text, an
// escape, a letter with its digits, or one character).
inline size_t dateElementLength(const char* code) {
  char c = code[0];
  if (c == '\0') return 0;
  if (c == '\'' || c == '"') {
    size_t i = 1;
    while (code[i] != '\0') {
      if (code[i] == c) {
        if (code[i + 1] != c) return i + 1;
        ++i;
      }
      ++i;
    }
    return i;
  }
  if (c == '\\' || c == '*') return code[1] != '\0' ? 2 : 1;
  size_t n = 1;
  switch (c) {
    case 'Y':
    case 'H':
    case 'I':
    case 'A':
    case 'G':
      n = 2;
      break;
    case 'M':
    case 'D':
      n = (code[1] == '3' || code[1] == '4') ? 3 : 2;
      break;
    case 'S':
    case 'P':
    case 'O':
      n = c == 'S' ? 3 : 2;
      break;
    default:
      return 1;
  }
  for (size_t i = 1; i < n; ++i) {
    if (code[i] == '\0') return i;
  }
  return n;
}

}  // namespace detail

#endif
