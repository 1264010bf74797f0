// Reading numbers: the text is scanned once into significant digits, a decimal exponent and
// marks (digits seen, point seen, exponent, sign, open parenthesis, number ended), then
// stored in the mask's type.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "convert/format.h"
#include "frame/frame.h"

namespace detail {
namespace {

// Reads number text into a DigitString, whose value is 0.digits times ten to its exponent, and
// writes that in the target type. readNumber lets readNumberDigits do the whole scan first, so the
// store functions see only accepted numbers and deal with range, precision and room. Integer
// targets are filled from the digits directly unless the text has a nonzero exponent, in which
// case they go through a double.
constexpr int kKeptDigits = 60;
constexpr size_t kPlaceholderLimit = 255;

struct Scan {
  bool digits = false;
  bool point = false;
  bool exponent = false;
  bool exponentDigits = false;
  bool exponentNegative = false;
  bool sign = false;
  bool paren = false;
  // Set by a closing parenthesis, or by a blank, sign or percent after digits. Further digits are
  // then refused, so "1 2" does not read as 12 unless the blank is the thousands separator.
  bool ended = false;
  int exponentValue = 0;
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalsIgnoringCase(const char* text, size_t available, const char* word, size_t length) {
  if (length == 0 || length > available) return false;
  for (size_t i = 0; i < length; ++i) {
    if (lower(text[i]) != lower(word[i])) return false;
  }
  return true;
}

// Literal text of the mask, matched in order within each section's code.
class Literals {
 public:
  explicit Literals(const mask_info& mask) : mask_(mask) {}
  // Length of the mask literal found at `text` (0 when none); `fill` tells a fill character.
  size_t match(const char* text, size_t available, bool* fill);

 private:
  const mask_info& mask_;
  const char* code_[4] = {};
  bool found_ = false;  // the section codes are looked up on the first literal only
  size_t from_[4] = {0, 0, 0, 0};
};

size_t Literals::match(const char* text, size_t available, bool* fill) {
  *fill = false;
  if (!found_) {
    for (int s = 0; s < 4; ++s) code_[s] = sectionCode(mask_, s);
    found_ = true;
  }
  // Each section keeps its own position, so a match in one does not use up literals of the others.
  // Within a section, literals passed over before a match are given up.
  for (int s = 0; s < 4; ++s) {
    const char* code = code_[s];
    for (size_t i = from_[s]; code[i] != '\0';) {
      size_t n = dateElementLength(code + i);
      // `code` is compared one element at a time, so a star inside a quoted text is not taken for
      // a fill code.
      if (code[i] == '*' && n == 2 && code[i + 1] == text[0]) {
        // A fill character repeats, so it stays available for the next one.
        *fill = true;
        return 1;
      }
      if (code[i] == '\\' && n == 2 && code[i + 1] == text[0]) {
        from_[s] = i + n;
        return 1;
      }
      if ((code[i] == '\'' || code[i] == '"') && n >= 2) {
        std::string inner;
        for (size_t j = 1; j + 1 < n; ++j) {
          inner += code[i + j];
          if (code[i + j] == code[i]) ++j;
        }
        if (!inner.empty() && inner.size() <= available &&
            std::memcmp(inner.data(), text, inner.size()) == 0) {
          from_[s] = i + n;
          return inner.size();
        }
      }
      i += n;
    }
  }
  return 0;
}

int16_t notNumber(const char* text, size_t length) {
  size_t shown = length < kPlaceholderLimit ? length : kPlaceholderLimit;
  addCatalogError(kMsgNotNumber) << std::string_view(text, shown);
  return kMsgNotNumber;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

// Returns 0, a posted message number, or -1 without a message when the text has neither a digit
// nor a point. The order of the tests settles clashes: digits and the decimal character come
// before signs, then the thousands separator, the exponent, blanks, the currency symbol and last
// the mask's literals.
int16_t readNumberDigits(const char* text, size_t length, const mask_info& mask,
                         const intl_settings& settings, DigitString& out, int* explicitExponent) {
  out = DigitString{};
  Scan st;
  Literals literals(mask);
  size_t currencyLength = strnlen(settings.currencySymbol, sizeof settings.currencySymbol);
  // Place of the decimal point relative to the first kept digit. "123.45" keeps 12345 with x = 3;
  // "0.005" keeps 5 with x = -2, one step down for each zero between the point and the digit.
  int x = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      if (st.ended) return notNumber(text, length);
      if (st.exponent) {
        st.exponentValue = st.exponentValue * 10 + (c - '0');
        st.exponentDigits = true;
        // Tested after each digit, which also keeps the int from overflowing on a long exponent.
        if (st.exponentValue > 1000) {
          addCatalogError(ZT_MSG_EXPONENT_TOO_LARGE);
          return ZT_MSG_EXPONENT_TOO_LARGE;
        }
        continue;
      }
      st.digits = true;
      if (c == '0' && out.length == 0) {
        if (st.point) --x;
        continue;
      }
      // Digits beyond the limit are dropped without rounding, but those before the point still
      // raise x, so the magnitude stays right.
      if (out.length < kKeptDigits) out.digits[out.length++] = c;
      if (!st.point) ++x;
      continue;
    }
    if (c == settings.decimalChar) {
      if (st.point || st.exponent || st.ended) return notNumber(text, length);
      st.point = true;
      continue;
    }
    switch (c) {
      case '(':
        if (st.sign || st.digits || st.point) return notNumber(text, length);
        out.negative = st.paren = true;
        continue;
      case ')':
        if (!st.paren) return notNumber(text, length);
        st.paren = false;
        st.ended = true;
        continue;
      case '-':
      case '+':
        // A sign directly after the exponent character belongs to the exponent and does not count
        // as the number's one sign.
        if (st.exponent && !st.exponentDigits && i > 0 &&
            lower(text[i - 1]) == lower(settings.exponentChar)) {
          st.exponentNegative = c == '-';
          continue;
        }
        if (st.sign) return notNumber(text, length);
        // A sign may also trail: "5-" is negative five, and the number ends there.
        if (st.digits || st.point) st.ended = true;
        st.sign = true;
        if (c == '-') out.negative = true;
        continue;
      case '%':
        if (st.digits) st.ended = true;
        // "50%" becomes 0.5 by moving the point two places. With a mask scale of 2 the subtraction
        // after the loop does this already, and doing both would divide by 100 twice.
        if (mask.scale[0] != 2) x -= 2;
        continue;
      default:
        break;
    }
    if (c == settings.thousandChar) {
      // Group sizes are not checked: a separator is skipped anywhere between the first digit and
      // the end of the number. A blank separator is skipped in any place.
      if (c != ' ' && (!st.digits || st.ended)) return notNumber(text, length);
      continue;
    }
    // Without a digit or sign behind it, the character is left to the later tests, where it may be
    // part of a currency symbol or literal.
    if (lower(c) == lower(settings.exponentChar) && i + 1 < length &&
        ((text[i + 1] >= '0' && text[i + 1] <= '9') || text[i + 1] == '-' || text[i + 1] == '+')) {
      if (!(st.digits || st.point) || st.exponent || st.ended) return notNumber(text, length);
      st.exponent = true;
      continue;
    }
    if (isSpace(c)) {
      if (st.digits) st.ended = true;
      continue;
    }
    if (currencyLength != 0 &&
        equalsIgnoringCase(text + i, length - i, settings.currencySymbol, currencyLength)) {
      // One less than the length, as the loop's own increment adds the last step.
      i += currencyLength - 1;
      continue;
    }
    bool fill = false;
    size_t matched = literals.match(text + i, length - i, &fill);
    if (matched == 0) return notNumber(text, length);
    // Fill characters count as digits, so a text of nothing but fill reads as zero instead of
    // returning -1.
    if (fill) st.digits = true;
    i += matched - 1;
  }
  if (st.paren) return notNumber(text, length);
  if (!st.digits && !st.point) return -1;
  int exponent = st.exponentNegative ? -st.exponentValue : st.exponentValue;
  *explicitExponent = exponent;
  out.exponent = x + exponent - mask.scale[0];
  return 0;
}

namespace {

int16_t overflow(int16_t number) {
  addCatalogError(number);
  return number;
}

// Plain decimal text of the digits (the point placed by the exponent, zeros added where the
// digits do not reach it), at most `room` bytes and a NUL when it fits.
int16_t storeText(unsigned char* out, int32_t room, const DigitString& n) {
  std::string text;
  if (n.negative && n.length != 0) text += '-';
  if (n.length == 0) {
    text += '0';
  } else if (n.exponent <= 0) {
    // An exponent of -2 with the digit 5 gives "0.005"; in the other branch the digits 12 with
    // exponent 4 give "1200".
    text += "0.";
    text.append(static_cast<size_t>(-n.exponent), '0');
    text.append(n.digits, n.length);
  } else {
    for (int i = 0; i < n.exponent; ++i) text += i < n.length ? n.digits[i] : '0';
    if (n.length > n.exponent) {
      text += '.';
      text.append(n.digits + n.exponent, n.length - n.exponent);
    }
  }
  // The text is built in full first, so the message can name the size needed and `out` stays
  // unchanged when it does not fit.
  if (room < 0 || text.size() > static_cast<size_t>(room)) {
    addCatalogError(kMsgOutputFull) << static_cast<int32_t>(text.size()) << room;
    return kMsgOutputFull;
  }
  std::memcpy(out, text.data(), text.size());
  if (text.size() < static_cast<size_t>(room)) out[text.size()] = '\0';
  return 0;
}

int16_t storePacked(unsigned char* out, int32_t attr, const DigitString& n) {
  PackedShape shape = packedShape(attr);
  std::memset(out, 0, shape.bytes);
  int integerDigits = shape.precision - shape.scale;
  bool signDigit = (static_cast<uint32_t>(attr) & 0x80000000u) != 0;
  // With the top bit of `attr` set, a negative number may not use the highest integer digit. Zero
  // has no digits and skips the range test.
  if (n.length != 0 &&
      (n.exponent > integerDigits || (signDigit && n.negative && n.exponent == integerDigits))) {
    return overflow(ZT_MSG_DECIMAL_OVERFLOW);
  }
  // Position of the first digit among the `precision` places. For precision 5, scale 2 and 12.3 it
  // is 3 - 2 = 1, so the places hold 0 1 2 3 0 and the bytes are 01 23 0C. Digits beyond the scale
  // are dropped without rounding.
  int first = n.length == 0 ? shape.precision : integerDigits - n.exponent;
  int nibbles = shape.bytes * 2;
  for (int j = first < 0 ? 0 : first; j < shape.precision; ++j) {
    int k = j - first;
    int digit = k < n.length ? n.digits[k] - '0' : 0;
    int nibble = nibbles - 1 - shape.precision + j;
    out[nibble / 2] |= static_cast<unsigned char>(nibble % 2 == 0 ? digit << 4 : digit);
  }
  // The last half-byte holds the sign, D for negative and C otherwise.
  out[shape.bytes - 1] |= n.negative ? 0x0D : 0x0C;
  return 0;
}

// The integer digits of a number without an explicit exponent; fractions are dropped.
int16_t storeInteger(unsigned char* out, uint16_t type, const DigitString& n) {
  int16_t message = type == kTypeShort ? ZT_MSG_SHORT_OVERFLOW : ZT_MSG_LONG_OVERFLOW;
  // The negative side reaches one further. Testing after each digit keeps `v` far inside int64_t
  // however large the exponent is.
  int64_t limit = n.negative ? 2147483648LL : 2147483647LL;
  int64_t v = 0;
  for (int i = 0; i < n.exponent; ++i) {
    v = v * 10 + (i < n.length ? n.digits[i] - '0' : 0);
    if (v > limit) return overflow(message);
  }
  if (n.negative) v = -v;
  if (type == kTypeShort) {
    if (v < -32768 || v > 32767) return overflow(ZT_MSG_SHORT_OVERFLOW);
    int16_t s = static_cast<int16_t>(v);
    std::memcpy(out, &s, sizeof s);
  } else {
    int32_t l = static_cast<int32_t>(v);
    std::memcpy(out, &l, sizeof l);
  }
  return 0;
}

// The nearest double to the digits; false when it lies beyond the largest double.
bool toDouble(const DigitString& n, double* value) {
  if (n.length == 0) {
    *value = 0;
    return true;
  }
  char text[kKeptDigits + 16];
  std::memcpy(text, n.digits, n.length);
  // The digits are written as a whole number, so the exponent shrinks by their count: 12345 with
  // exponent 3 becomes "12345e-2".
  int exponent = n.exponent - n.length;
  char* end = text + n.length;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, exponent).ptr;
  double v = 0;
  auto result = std::from_chars(text, end, v);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small alike. A positive exponent means too large;
    // otherwise the value is so small that it becomes 0.
    if (n.exponent > 0) return false;
    v = 0;
  }
  *value = n.negative ? -v : v;
  return true;
}

int16_t storeFloating(unsigned char* out, const mask_info& mask, const DigitString& n) {
  double v = 0;
  bool fits = toDouble(n, &v);
  if (mask.type == kTypeFloat) {
    // Compared as a double before the cast, because casting a value beyond the float range is
    // undefined.
    if (!fits || std::fabs(v) > 3.4028234663852886e38) return overflow(ZT_MSG_FLOAT_OVERFLOW);
    float f = static_cast<float>(v);
    std::memcpy(out, &f, sizeof f);
    return 0;
  }
  if (!fits) return overflow(kMsgDoubleOverflow);
  if (mask.type == kTypeDouble) {
    std::memcpy(out, &v, sizeof v);
    return 0;
  }
  if (mask.type == kTypeLong || mask.type == kTypeShort) {
    int16_t message = mask.type == kTypeShort ? ZT_MSG_SHORT_OVERFLOW : ZT_MSG_LONG_OVERFLOW;
    if (v > 2147483647.0 || v < -2147483648.0) return overflow(message);
    int32_t l = static_cast<int32_t>(std::trunc(v));
    if (mask.type == kTypeShort) {
      if (l < -32768 || l > 32767) return overflow(ZT_MSG_SHORT_OVERFLOW);
      int16_t s = static_cast<int16_t>(l);
      std::memcpy(out, &s, sizeof s);
    } else {
      std::memcpy(out, &l, sizeof l);
    }
    return 0;
  }
  // The date types: a Julian day number with the time as a fraction.
  char stamp[64] = {};
  int16_t rc = bcvtodat(reinterpret_cast<unsigned char*>(stamp),
                        reinterpret_cast<const unsigned char*>(&v), sizeof v, kTypeDouble, 0, 0);
  if (rc != 0) return rc;
  // Copied only after the conversion succeeded, so a refused value leaves `out` unchanged.
  std::memcpy(out, stamp, kTimestampLength);
  return 0;
}

}  // namespace

int16_t readNumber(unsigned char* out, const char* text, size_t length, const mask_info& mask,
                   const intl_settings& settings) {
  DigitString n;
  int exponent = 0;
  int16_t rc = readNumberDigits(text, length, mask, settings, n, &exponent);
  if (rc != 0) return rc;
  switch (mask.type) {
    case kTypeChar:
    case kTypeVarChar:
      return storeText(out, mask.attr, n);
    case kTypeDecimal:
      return storePacked(out, mask.attr, n);
    case kTypeLong:
    case kTypeShort:
      // An exponent written as zero, as in "12E0", also takes the integer path.
      if (exponent == 0) return storeInteger(out, mask.type, n);
      return storeFloating(out, mask, n);
    default:
      return storeFloating(out, mask, n);
  }
}

}  // namespace detail
