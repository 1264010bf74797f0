// Number formatting: a value becomes a digit string with its decimal exponent, a section is
// chosen, the digits are rounded to what the section shows, and the section's code is
// interpreted element by element.
//
// The interpreter keeps, for one call:
//   1. `pad`: positions the section has minus integer digits the number has; negative while
//      surplus integer digits remain to be written, positive while positions must be filled;
//   2. `next`: the first digit not yet written; digits past the string print as "0";
//   3. the marks digit-written, after-point and space-written, and the fill character.
// An exponent section keeps `pad` at 0 and counts the exponent down as integer digits go out.
#include <charconv>
#include <cmath>
#include <cstring>

#include "convert/format.h"
#include "frame/frame.h"

namespace detail {

bool digitsOfDouble(double value, int significant, DigitString& out) {
  out = DigitString{};
  if (!std::isfinite(value)) return false;
  // Zero has no sign to print, negative zero included.
  out.negative = std::signbit(value) && value != 0;
  if (value == 0) return true;
  char text[48];
  auto result = std::to_chars(text, text + sizeof text, std::fabs(value),
                              std::chars_format::scientific, significant - 1);
  const char* p = text;
  out.digits[out.length++] = *p++;
  if (*p == '.') ++p;
  while (*p >= '0' && *p <= '9') out.digits[out.length++] = *p++;
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), result.ptr, exponent);
  out.exponent = exponent + 1;
  while (out.length > 0 && out.digits[out.length - 1] == '0') --out.length;
  return true;
}

void digitsOfInteger(int64_t value, DigitString& out) {
  out = DigitString{};
  out.negative = value < 0;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  char reversed[24];
  int count = 0;
  while (magnitude != 0) {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  for (int i = 0; i < count; ++i) out.digits[i] = reversed[count - 1 - i];
  out.length = count;
  out.exponent = count;
}

namespace {

constexpr const char* kExponentCode = "0.0##E0-3##0";

// Keeps `keep` digits, rounding half up on the first dropped one. Returns true when the carry
// ran out of the first digit (the exponent has then grown by one).
bool roundDigits(DigitString& n, int keep) {
  if (n.length <= keep) return false;
  if (keep < 0) {
    n.length = 0;
    return false;
  }
  bool up = n.digits[keep] >= '5';
  n.length = keep;
  if (!up) return false;
  int i = keep - 1;
  while (i >= 0 && n.digits[i] == '9') n.digits[i--] = '0';
  if (i >= 0) {
    ++n.digits[i];
    return false;
  }
  n.digits[0] = '1';
  for (int j = 1; j < keep; ++j) n.digits[j] = '0';
  n.length = keep > 0 ? keep : 1;
  ++n.exponent;
  return true;
}

void dropTrailingZeros(DigitString& n) {
  while (n.length > 0 && n.digits[n.length - 1] == '0') --n.length;
}

class NumberWriter {
 public:
  NumberWriter(OutText& out, const intl_settings& settings, DigitString& number, int16_t type)
      : out_(out), settings_(settings), n_(number), type_(type) {}

  // Runs `section` of `mask`; the digits are as valueDigits left them.
  void run(const mask_info& mask, int section);

 private:
  void prepare(int intDigits, int fracDigits, bool exponent);
  void interpret(const char* code);
  size_t element(const char* code, size_t i);
  void placeholder(char kind);
  void putDigit();
  void exponentPart(const char* code);
  void generalNumber(char kind);
  void generalPlain();
  void toExponentForm();
  void quoted(const char* code, size_t& i);

  OutText& out_;
  const intl_settings& settings_;
  DigitString& n_;
  int16_t type_;
  uint16_t flags_ = 0;
  int intDigits_ = 0;
  int fracDigits_ = 1;
  int pad_ = 0;
  int next_ = 0;
  bool exponentSection_ = false;
  bool thousands_ = false;
  bool digitWritten_ = false;
  bool afterPoint_ = false;
  bool spaceWritten_ = false;
  char fill_ = 0;
  bool minusWritten_ = false;
  bool restart_ = false;
  const char* code_ = "";
};

void NumberWriter::run(const mask_info& mask, int section) {
  flags_ = mask.kinds[section];
  thousands_ = (flags_ & MSK_THOUSANDS) != 0;
  if (n_.length != 0) n_.exponent += mask.scale[section];
  if (n_.negative && section == 0 && (flags_ & MSK_CURRENCY) == 0) {
    out_.put('-');
    minusWritten_ = true;
  }
  code_ = sectionCode(mask, section);
  bool exponent = (flags_ & MSK_EXPONENT) != 0;
  if (code_[0] == 'G') {
    pad_ = 0;
    intDigits_ = mask.intDigits[section];
    fracDigits_ = mask.fracDigits[section];
    dropTrailingZeros(n_);
  } else {
    prepare(mask.intDigits[section], mask.fracDigits[section], exponent);
  }
  interpret(code_);
}

// Pad, rounding, trailing zeros, and the sign of a number that rounds to zero.
void NumberWriter::prepare(int intDigits, int fracDigits, bool exponent) {
  exponentSection_ = exponent;
  intDigits_ = intDigits;
  fracDigits_ = fracDigits;
  pad_ = exponent ? 0 : intDigits - n_.exponent;
  int keep = exponent ? intDigits - fracDigits + 1 : n_.exponent - fracDigits + 1;
  if (roundDigits(n_, keep) && !exponent) --pad_;
  dropTrailingZeros(n_);
  if (n_.negative && n_.length == 0) {
    n_.negative = false;
    if (minusWritten_) {
      out_.truncate(0);
      minusWritten_ = false;
    }
  }
}

void NumberWriter::interpret(const char* code) {
  code_ = code;
  size_t i = 0;
  while (code_[i] != '\0') {
    i = element(code_, i);
    if (restart_) {
      restart_ = false;
      i = 0;
    }
  }
}

// Interprets the element at `i` and returns the index after it.
size_t NumberWriter::element(const char* code, size_t i) {
  char c = code[i];
  switch (c) {
    case '\'':
    case '"':
      quoted(code, i);
      return i;
    case '#':
    case '0':
    case '9':
    case '?':
    case 'Z':
      placeholder(c);
      return i + 1;
    case '$':
      out_.putText(settings_.currencySymbol);
      return i + 1;
    case '.':
      out_.put(settings_.decimalChar);
      afterPoint_ = true;
      return i + 1;
    case ',':
      if (digitWritten_) {
        out_.put(settings_.thousandChar);
      } else if (fill_ != 0) {
        out_.put(fill_);
      } else if (spaceWritten_) {
        out_.put(' ');
      }
      return i + 1;
    case '*':
      if (code[i + 1] == '\0') return i + 1;
      fill_ = code[i + 1];
      return i + 2;
    case 'E':
      if (code[i + 1] == '\0' || code[i + 2] == '\0' || code[i + 3] == '\0') return i + 1;
      exponentPart(code + i);
      return i + 4;
    case 'G':
      if (code[i + 1] == '\0') return i + 1;
      generalNumber(code[i + 1]);
      return restart_ ? 0 : i + 2;
    case '\\':
      if (code[i + 1] == '\0') return i + 1;
      out_.put(code[i + 1]);  // a trail byte that follows is an ordinary literal
      return i + 2;
    default:
      out_.put(c);
      return i + 1;
  }
}

void NumberWriter::quoted(const char* code, size_t& i) {
  char quote = code[i++];
  while (code[i] != '\0') {
    if (code[i] == quote) {
      if (code[i + 1] != quote) {
        ++i;
        return;
      }
      ++i;
    }
    out_.put(code[i++]);
  }
}

void NumberWriter::putDigit() {
  out_.put(next_ < n_.length ? n_.digits[next_] : '0');
  if (next_ < n_.length) ++next_;
  digitWritten_ = true;
}

void NumberWriter::placeholder(char kind) {
  if (pad_ < 0 && n_.exponent > 10) {
    toExponentForm();
    return;
  }
  while (pad_ < 0) {
    if (n_.exponent > 0 && n_.exponent % 3 == 0 && thousands_ && digitWritten_) {
      out_.put(settings_.thousandChar);
    }
    putDigit();
    --n_.exponent;
    ++pad_;
  }
  if (pad_ == 0 && (next_ < n_.length || (digitWritten_ && !afterPoint_))) {
    bool leadingZero = next_ >= n_.length || n_.digits[next_] == '0';
    if (leadingZero && !digitWritten_) {
      if (next_ < n_.length) ++next_;
    } else {
      putDigit();
    }
    if (exponentSection_ && !afterPoint_) --n_.exponent;
    return;
  }
  if (pad_ == 0 || (pad_ > 0 && !afterPoint_)) {
    if (pad_ > 0) --pad_;
    if (kind == '0' || kind == '9') {
      out_.put('0');
      digitWritten_ = true;
    } else if (kind == '?') {
      out_.put(' ');
      spaceWritten_ = true;
    } else if (fill_ != 0) {
      out_.put(fill_);
    }
    return;
  }
  --pad_;
  out_.put('0');
}

// The exponent letter and sign, then the exponent's digits become the number the following
// placeholders print.
void NumberWriter::exponentPart(const char* code) {
  char letter = settings_.exponentChar;
  if (code[1] == '0' && letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  out_.put(letter);
  int exponent = n_.exponent;
  if (exponent < 0) {
    out_.put('-');
  } else if (code[2] == '-') {
    out_.put('+');
  }
  digitsOfInteger(exponent < 0 ? -static_cast<int64_t>(exponent) : exponent, n_);
  next_ = 0;
  pad_ = (code[3] - '0') - n_.exponent;
  thousands_ = false;
  exponentSection_ = false;
}

void NumberWriter::toExponentForm() {
  prepare(1, -2, true);
  restart_ = true;
  code_ = kExponentCode;
}

void NumberWriter::generalNumber(char kind) {
  const intl_settings& intl = intlSettings();
  if (kind == '1') {
    if (type_ == kTypeLong || type_ == kTypeShort) {
      pad_ = 1 - n_.exponent;
      placeholder('0');
    } else if (type_ != kTypeDateTime && type_ != kTypeDate && type_ != kTypeTime) {
      generalPlain();
    }
    return;
  }
  if (kind == '7') {
    prepare(1, 1 - intl.numberDigits, false);
    code_ = intl.numberMask;
  } else if (kind == '8') {
    prepare(4, 1 - intl.currencyDigits, false);
    const char* mask = intl.currencyMasks;
    if (n_.negative) mask += strnlen(mask, sizeof intl.currencyMasks - 1) + 1;
    thousands_ = true;
    code_ = mask;
  } else {
    return;
  }
  restart_ = true;
}

// "G" on floats: plain digits up to ten, else the exponent form.
void NumberWriter::generalPlain() {
  while (n_.length != 0) {
    int x = n_.exponent;
    if (n_.length != 0 && (x > 10 || x < -9)) {
      toExponentForm();
      return;
    }
    if (n_.length > 10 || n_.length - x > 10) {
      roundDigits(n_, x < 0 ? x + 10 : 10);
      dropTrailingZeros(n_);
      continue;
    }
    break;
  }
  int x = n_.length == 0 ? 0 : n_.exponent;
  if (x < 1) out_.put('0');
  for (int i = 0; i < x; ++i) out_.put(i < n_.length ? n_.digits[i] : '0');
  int next = x > 0 ? x : 0;
  if (next < n_.length) out_.put(settings_.decimalChar);
  for (int i = x; i < 0; ++i) out_.put('0');
  for (int i = next; i < n_.length; ++i) out_.put(n_.digits[i]);
}

// The digits of the value by type. Returns 0 or a posted message.
int16_t valueDigits(const unsigned char* value, int32_t length, const mask_info& mask,
                    const intl_settings& settings, DigitString& n) {
  switch (mask.type) {
    case kTypeDecimal: {
      PackedShape shape = packedShape(mask.attr);
      int16_t rc = bcvValidateDecimal(value, static_cast<uint16_t>(shape.bytes));
      if (rc != 0) return rc;
      std::string digits = packedDigits(value, shape);
      n = DigitString{};
      n.negative = packedNegative(value, shape);
      size_t first = digits.find_first_not_of('0');
      if (first == std::string::npos) return 0;
      int kept = static_cast<int>(digits.size() - first);
      n.exponent = kept - shape.scale;
      n.length = kept < kMaxDigits ? kept : kMaxDigits;
      std::memcpy(n.digits, digits.data() + first, n.length);
      dropTrailingZeros(n);
      return 0;
    }
    case kTypeLong: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      digitsOfInteger(v, n);
      return 0;
    }
    case kTypeShort: {
      int16_t v;
      std::memcpy(&v, value, sizeof v);
      digitsOfInteger(v, n);
      return 0;
    }
    case kTypeFloat:
    case kTypeDouble: {
      double v;
      if (mask.type == kTypeFloat) {
        float f;
        std::memcpy(&f, value, sizeof f);
        v = f;
      } else {
        std::memcpy(&v, value, sizeof v);
      }
      if (digitsOfDouble(v, mask.type == kTypeFloat ? 8 : 16, n)) return 0;
      addCatalogError(kMsgDoubleOverflow);
      return kMsgDoubleOverflow;
    }
    case kTypeDateTime:
    case kTypeDate:
    case kTypeTime: {
      char text[kTimestampLength + 1] = {};
      int32_t used = length < static_cast<int32_t>(kTimestampLength) ? length : kTimestampLength;
      if (used > 0) std::memcpy(text, value, used);
      digitsOfDouble(timestampToJulian(text, used, mask.attr), 16, n);
      return 0;
    }
    default: {
      // Text (and any other stored form) through a number mask is read as a number first.
      int exponent = 0;
      int16_t rc = readNumberDigits(reinterpret_cast<const char*>(value),
                                    static_cast<size_t>(length), mask, settings, n, &exponent);
      if (n.length == 0) n.exponent = 0;  // zero, however many zeros the text wrote
      return rc == -1 ? 0 : rc;
    }
  }
}

}  // namespace

int16_t formatNumber(OutText& out, const unsigned char* value, int32_t length,
                     const mask_info& mask, const intl_settings& settings) {
  DigitString n;
  int16_t rc = valueDigits(value, length, mask, settings, n);
  if (rc != 0) return rc;
  int section = 0;
  if (n.length == 0 || n.digits[0] == '0') {
    section = 2;
  } else if (n.negative) {
    section = 1;
  }
  if (sectionCode(mask, section)[0] == '\0') section = 0;
  NumberWriter writer(out, settings, n, static_cast<int16_t>(mask.type));
  writer.run(mask, section);
  return 0;
}

}  // namespace detail
