// The format-mask compiler.
//
// One pass over the mask turns each element into its compiled code. The compiler keeps, per
// section: its flags, the decimal-point mark and the after-hour mark (set while the last date
// or time element was an hour, so that a following "M" means minutes). Invariants:
//  1. The code written never exceeds the 160 bytes of mask_info.code, including one NUL for
//     each of the four sections; an element that would not fit fails with 3501.
//  2. Letter runs are recognised on the upper-case copy; texts are copied as written.
//  3. A multi-byte character is never split from its trail bytes.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "frame/frame.h"

namespace {

// bcvmskcp clears a mask_info, keeps the source text in it and hands the text to MaskCompiler,
// whose run() calls element() until the text ends or the fourth section is closed. element() picks
// a handler by the upper-case character; the handlers test the section's flags, move i_ past what
// they consumed and append code through put(). Digit counts, scale and kinds are gathered beside
// the code, per section. A failure is reported by refuse(), and its non-zero number travels
// straight back to the caller, leaving the block partly filled. bcvmskuncp returns the stored
// source, and bcvmaxlen works out lengths from type and attribute alone.
constexpr int kSections = 4;

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Callers pass characters of the upper-case copy, so a lower-case z is a placeholder too and is
// stored as Z.
bool isPlaceholder(char c) { return c == '#' || c == '0' || c == '9' || c == '?' || c == 'Z'; }

// Compiles one mask per object, since nothing rewinds i_ or pos_. It keeps a pointer to the block
// and a view of the text, so both must outlive it. The block must arrive zeroed with every
// fracDigits at 1, because placeholder() counts on from the values it finds and the NULs of
// unwritten sections are not stored.
class MaskCompiler {
 public:
  MaskCompiler(mask_info* mask, std::string_view text) : mask_(mask), src_(text) {
    // The copy has the same length as the source, so i_ indexes both alike: elements are
    // recognised in up_, while letter case and literal text are read from src_.
    up_.resize(src_.size());
    // Only ASCII letters change: trail bytes of double-byte characters stay as written.
    for (size_t k = 0; k < src_.size(); ++k)
      up_[k] = isLower(src_[k]) ? static_cast<char>(src_[k] - 'a' + 'A') : src_[k];
  }

  [[nodiscard]] int16_t run();

 private:
  [[nodiscard]] int16_t element();
  [[nodiscard]] int16_t placeholder();
  [[nodiscard]] int16_t quoted();
  [[nodiscard]] int16_t fill();
  [[nodiscard]] int16_t exponent();
  [[nodiscard]] int16_t julian();
  [[nodiscard]] int16_t general();
  [[nodiscard]] int16_t generalDigits();
  [[nodiscard]] int16_t era(bool named);
  [[nodiscard]] int16_t dateRun(char letter);
  [[nodiscard]] int16_t seconds();
  [[nodiscard]] int16_t designator();
  [[nodiscard]] int16_t command();
  [[nodiscard]] int16_t escape();
  [[nodiscard]] int16_t other();

  [[nodiscard]] int16_t put(std::string_view bytes);
  [[nodiscard]] int16_t putChar(char c) { return put(std::string_view(&c, 1)); }
  // Returns the error number, so that a handler can report and leave in one statement.
  int16_t refuse(uint32_t number, size_t at, size_t length = 1);
  size_t runLength(size_t from, char letter) const;
  size_t charLength(size_t at) const;
  char before() const { return i_ > 0 ? up_[i_ - 1] : '\0'; }
  char next() const { return i_ + 1 < up_.size() ? up_[i_ + 1] : '\0'; }
  // A later section also counts as a date when the first one was, so a placeholder in the second
  // section of a date mask is refused even before that section has an element of its own.
  bool isDate() const {
    uint16_t all = flags_;
    if (section_ > 0) all |= mask_->kinds[0];
    return (all & MSK_DATE_BITS) != 0;
  }
  bool isNumber() const { return (flags_ & MSK_NUMBER) != 0; }
  bool isGeneral() const { return (flags_ & MSK_GENERAL) != 0; }
  // The errors of the date and time elements: general first, then number.
  int16_t dateElementError(size_t at) {
    if (isGeneral()) return refuse(ZT_MSG_BAD_GENERAL_MASK_CHARACTER, at);
    if (isNumber()) return refuse(ZT_MSG_BAD_NUMBER_MASK_CHARACTER, at);
    return 0;
  }
  void joinedAfter(bool condition) {
    if (condition) flags_ |= MSK_JOINED;
  }
  void closeSection();

  mask_info* mask_;
  std::string_view src_;
  std::string up_;
  size_t i_ = 0;
  size_t pos_ = 0;
  int section_ = 0;
  uint16_t flags_ = 0;
  bool decimalMark_ = false;
  bool afterHour_ = false;
};

// Appends bytes to the code or fails without writing any of them. In the first section four bytes
// are held back, so its code can reach 156 of the 160 bytes; in the last section one byte is held
// back.
int16_t MaskCompiler::put(std::string_view bytes) {
  // Room is kept for the NUL of this section and of every section still to come.
  const size_t reserved = static_cast<size_t>(kSections - section_);
  if (pos_ + bytes.size() + reserved > kMaskCodeSize)
    return refuse(ZT_MSG_MASK_TOO_LONG, std::string::npos);
  std::memcpy(mask_->code + pos_, bytes.data(), bytes.size());
  pos_ += bytes.size();
  return 0;
}

// Queues the catalogue message and adds the offending piece, taken from the upper-case copy.
// Passing npos as the position leaves the piece out, for errors about the mask as a whole.
int16_t MaskCompiler::refuse(uint32_t number, size_t at, size_t length) {
  KyError& error = addCatalogError(number);
  if (at != std::string::npos) error << std::string_view(up_).substr(at, length);
  return static_cast<int16_t>(number);
}

size_t MaskCompiler::runLength(size_t from, char letter) const {
  size_t end = from;
  while (end < up_.size() && up_[end] == letter) ++end;
  return end - from;
}

size_t MaskCompiler::charLength(size_t at) const {
  // The leading colons are needed: the member has the same name and would otherwise be found
  // first.
  return ::charLength(src_.data() + at, src_.size() - at);
}

// Stores the section's flags and resets the per-section state, so the next section may be of
// another kind, apart from the date rule in isDate().
void MaskCompiler::closeSection() {
  mask_->kinds[section_] = flags_;
  // No room test is needed here, because put() has held back this byte.
  mask_->code[pos_++] = '\0';
  ++section_;
  flags_ = 0;
  decimalMark_ = false;
  afterHour_ = false;
}

int16_t MaskCompiler::run() {
  while (i_ < up_.size()) {
    if (up_[i_] == ';') {
      ++i_;
      closeSection();
      // The fourth semicolon ends the compilation; text after it is neither checked nor compiled.
      if (section_ == kSections) return 0;
      continue;
    }
    // The loop ends only because each successful element moves i_ forward; a new handler must do
    // the same.
    if (int16_t rc = element(); rc != 0) return rc;
  }
  mask_->kinds[section_] = flags_;
  // Sections not written stay empty: their NULs are already in the zeroed code.
  return 0;
}

int16_t MaskCompiler::element() {
  const char c = up_[i_];
  if (isPlaceholder(c)) return placeholder();
  switch (c) {
    case '$':
    case '(':
    case ')':
    case '+':
    case '%':
      if (isDate()) return refuse(ZT_MSG_BAD_DATE_MASK_CHARACTER, i_);
      if (isGeneral()) return refuse(ZT_MSG_BAD_GENERAL_MASK_CHARACTER, i_);
      flags_ |= MSK_NUMBER;
      // A percent sign shifts the value by two powers of ten and adds to any shift from a [S
      // command in the same section.
      if (c == '%') mask_->scale[section_] += 2;
      return put(std::string_view(&up_[i_++], 1));
    case '-':
    case ',':
      if (isGeneral()) return refuse(ZT_MSG_BAD_GENERAL_MASK_CHARACTER, i_);
      if (c == ',') flags_ |= MSK_THOUSANDS;
      return put(std::string_view(&up_[i_++], 1));
    case '\'':
    case '"':
      return quoted();
    case '*':
      return fill();
    case '.':
      if (isGeneral()) return refuse(ZT_MSG_BAD_GENERAL_MASK_CHARACTER, i_);
      decimalMark_ = true;
      // This tests for the start of the whole mask, not of a section. A leading point gets a digit
      // position in front: ".00" is compiled to "#.00" with one integer digit.
      if (i_++ == 0) {
        flags_ |= MSK_NUMBER;
        ++mask_->intDigits[section_];
        return put("#.");
      }
      return put(".");
    case 'E':
      return exponent();
    case 'J':
      return julian();
    case 'G':
      // A doubled G starts an era element, so it must be told apart before general() sees the
      // first G.
      if (next() == 'G') return era(true);
      return general();
    case 'N':
      return era(false);
    case 'Y':
    case 'M':
    case 'D':
    case 'W':
    case 'H':
    case 'I':
      return dateRun(c);
    case 'S':
      return seconds();
    case 'A':
    case 'T':
      return designator();
    case '[':
      return command();
    case '\\':
      return escape();
    default:
      return other();
  }
}

// Counts the digit position on the side of the decimal point it stands on. fracDigits starts at 1
// and goes down, so "#0.00" ends with intDigits 2 and fracDigits -1, that is 1 minus the number of
// decimals.
int16_t MaskCompiler::placeholder() {
  if (isDate()) return refuse(ZT_MSG_BAD_DATE_MASK_CHARACTER, i_);
  if (isGeneral()) return refuse(ZT_MSG_BAD_GENERAL_MASK_CHARACTER, i_);
  flags_ |= MSK_NUMBER;
  if (decimalMark_)
    --mask_->fracDigits[section_];
  else
    ++mask_->intDigits[section_];
  return put(std::string_view(&up_[i_++], 1));
}

// Copies a quoted text with its quotes. The text is scanned to its end before anything is written,
// so an unclosed quote fails without adding code.
int16_t MaskCompiler::quoted() {
  if (isGeneral()) return refuse(ZT_MSG_BAD_GENERAL_MASK_CHARACTER, i_);
  const char quote = src_[i_];
  size_t end = i_ + 1;
  for (;;) {
    if (end >= src_.size()) return refuse(ZT_MSG_MASK_OPEN_QUOTE, std::string::npos);
    if (src_[end] == quote) {
      // A doubled quote stands for a quote inside the text, and both characters stay in the code.
      if (end + 1 < src_.size() && src_[end + 1] == quote) {
        end += 2;
        continue;
      }
      break;
    }
    // Stepping by whole characters keeps a trail byte from being taken for the closing quote.
    end += charLength(end);
  }
  const size_t start = i_;
  i_ = end + 1;
  return put(src_.substr(start, end + 1 - start));
}

int16_t MaskCompiler::fill() {
  if (isDate()) return refuse(ZT_MSG_BAD_DATE_MASK_CHARACTER, i_);
  if (isGeneral()) return refuse(ZT_MSG_BAD_GENERAL_MASK_CHARACTER, i_);
  // The fill character is a single byte: a missing one or a multi-byte one cannot fill.
  if (i_ + 1 >= src_.size() || charLength(i_ + 1) > 1)
    return refuse(ZT_MSG_BAD_NUMBER_MASK_CHARACTER, i_);
  flags_ |= MSK_NUMBER;
  // The fill character comes from the source, so its case is kept.
  const char code[2] = {'*', src_[i_ + 1]};
  i_ += 2;
  return put(std::string_view(code, 2));
}

// Writes E, a case digit, the sign and the digit count, then the placeholders themselves: "e+00"
// becomes "E0" is not used here, but "E1+200".
int16_t MaskCompiler::exponent() {
  if (isDate()) return refuse(ZT_MSG_BAD_DATE_MASK_CHARACTER, i_);
  if (isGeneral()) return refuse(ZT_MSG_BAD_GENERAL_MASK_CHARACTER, i_);
  const char caseDigit = src_[i_] == 'e' ? '1' : '0';
  const char sign = next();
  if (sign != '+' && sign != '-') return refuse(ZT_MSG_MASK_EXPONENT_SIGN, std::string::npos);
  const size_t first = i_ + 2;
  size_t end = first;
  while (end < up_.size() && isPlaceholder(up_[end])) ++end;
  // At least one placeholder must follow the sign, so "E+" alone is refused.
  if (end == first) return refuse(ZT_MSG_MASK_EXPONENT_DIGITS, std::string::npos);
  const size_t count = end - first;
  flags_ |= MSK_NUMBER | MSK_EXPONENT;
  // The count has one character in the code, so it stops at 9, while all the placeholders are
  // still copied after it.
  const char head[4] = {'E', caseDigit, sign, static_cast<char>('0' + (count > 9 ? 9 : count))};
  i_ = end;
  if (int16_t rc = put(std::string_view(head, 4)); rc != 0) return rc;
  return put(std::string_view(up_).substr(first, count));
}

// Expands the letter into a fixed number picture with eight integer and eight decimal positions,
// and sets the counts by hand because the picture does not pass through placeholder().
int16_t MaskCompiler::julian() {
  if (isGeneral()) return refuse(ZT_MSG_BAD_GENERAL_MASK_CHARACTER, i_);
  if (flags_ & (MSK_MONTH | MSK_DAY | MSK_YEAR)) return refuse(ZT_MSG_BAD_DATE_MASK_CHARACTER, i_);
  ++i_;
  flags_ |= MSK_NUMBER | MSK_JNUMBER;
  mask_->intDigits[section_] = 8;
  // Eight decimals in the counting of placeholder(): 1 - 8 = -7.
  mask_->fracDigits[section_] = -7;
  return put("#######0.########");
}

// Plain "G" and "GN" on packed decimal are written out as placeholders of its precision.
int16_t MaskCompiler::generalDigits() {
  // The attribute holds the precision in its low 16 bits and the scale in the next byte. Precision
  // 5 and scale 2 give three integer and two decimal positions, hence "##0.00", intDigits 3 and
  // fracDigits -1.
  const int precision = static_cast<int>(mask_->attr & 0xFFFF);
  // The cast to a signed byte matters: a negative scale adds integer positions, so precision 5
  // with scale -2 gives seven of them and no decimals.
  const int scale = static_cast<int8_t>((mask_->attr >> 16) & 0xFF);
  // At least one integer position is kept, also when the scale reaches or passes the precision.
  const int integer = precision - scale < 1 ? 1 : precision - scale;
  const int fraction = scale < 0 ? 0 : scale;
  std::string digits(static_cast<size_t>(integer - 1), '#');
  digits += '0';
  if (fraction != 0) digits += '.' + std::string(static_cast<size_t>(fraction), '0');
  mask_->intDigits[section_] = static_cast<int16_t>(integer);
  mask_->fracDigits[section_] = static_cast<int16_t>(1 - fraction);
  return put(digits);
}

// Compiles G and its two-letter forms to a short G code, or to a written-out picture where the
// type calls for one. The section must not yet hold date or number elements, and MSK_GENERAL then
// makes most later elements fail.
int16_t MaskCompiler::general() {
  if (isDate()) return refuse(ZT_MSG_BAD_DATE_MASK_CHARACTER, i_);
  if (isNumber()) return refuse(ZT_MSG_BAD_NUMBER_MASK_CHARACTER, i_);
  const intl_settings& intl = intlSettings();
  const char form = next();
  const uint16_t dateBits = MSK_MONTH | MSK_DAY | MSK_YEAR;
  const uint16_t timeBits = MSK_HOUR | MSK_MINUTE | MSK_SECOND | MSK_TIME;
  flags_ |= MSK_GENERAL;
  i_ += 2;  // the form letter is consumed, except in the last case below
  if (form == 'C' || form == 'F') {
    const bool currency = form == 'C';
    const int digits = currency ? intl.currencyDigits : intl.numberDigits;
    flags_ |= MSK_NUMBER | (currency ? MSK_CURRENCY | MSK_THOUSANDS : 0);
    // The digit counts are set for the first two sections at once, although the mask text may hold
    // only one.
    for (int s = 0; s < 2; ++s) {
      mask_->intDigits[s] = currency ? 4 : 1;
      mask_->fracDigits[s] = static_cast<int16_t>(1 - digits);
    }
    // run() stores flags only for sections it meets, so the second section's kind is stored here.
    // An explicit second section overwrites it when it ends.
    if (currency) mask_->kinds[1] = flags_;
    return put(currency ? "G8" : "G7");
  }
  if (form == 'D' || form == 'L') {
    const bool withTime = i_ < up_.size() && up_[i_] == 'T';
    if (withTime) ++i_;
    flags_ |= dateBits | (withTime ? timeBits : 0);
    if (form == 'D') return put(withTime ? "G3" : "G2");
    return put(withTime ? "G5" : "G4");
  }
  if (form == 'T') {
    flags_ |= timeBits;
    return put("G6");
  }
  // Plain G has no form letter, so the character after it is given back and compiled as the next
  // element.
  if (form != 'N') --i_;
  const bool dateType =
      mask_->type == kTypeDateTime || mask_->type == kTypeDate || mask_->type == kTypeTime;
  // GN asks for the number behind a date-time, so it gets the same picture and counts as J.
  if (form == 'N' && mask_->type == kTypeDateTime) {
    flags_ |= MSK_NUMBER | MSK_JNUMBER;
    mask_->intDigits[section_] = 8;
    mask_->fracDigits[section_] = -7;
    return put("#######0.########");
  }
  if (form != 'N' && dateType) {
    flags_ |= dateBits;
    // For plain G the attribute decides between the date, time and combined codes.
    const DateForm shape = dateForm(mask_->attr);
    if (shape == DateForm::kTimeOnly) return put("G6");
    return put(shape == DateForm::kDateTime ? "G3" : "G2");
  }
  flags_ |= MSK_NUMBER;
  if (mask_->type == kTypeDecimal) return generalDigits();
  return put("G1");
}

// Writes P1 for a run of G or P0 without one, then O with the length of the N run that follows:
// "GGGNN" becomes "P1O2" and a lone N "P0O1".
int16_t MaskCompiler::era(bool named) {
  const char prior = before();
  joinedAfter((flags_ & (MSK_MONTH | MSK_DAY)) && (prior == 'M' || prior == 'D' || prior == 'W'));
  flags_ |= MSK_YEAR;
  afterHour_ = false;
  // For the unnamed form i_ already stands on the N, so nothing is skipped before the year letters
  // are counted.
  i_ += named ? runLength(i_, 'G') : 0;
  const size_t years = runLength(i_, 'N');
  i_ += years;
  if (int16_t rc = put(named ? "P1" : "P0"); rc != 0) return rc;
  if (years == 0) return 0;
  const char code[2] = {'O', static_cast<char>('0' + (years > 9 ? 9 : years))};
  return put(std::string_view(code, 2));
}

// Compiles a run of one date letter to the letter, a length digit and, for names, a case digit.
// "yyyy" gives "Y4", "d" gives "D1" and "Mmm" gives "M31".
int16_t MaskCompiler::dateRun(char letter) {
  if (int16_t rc = dateElementError(i_); rc != 0) return rc;
  // Must be read before i_ moves, since before() looks at the character in front of the current
  // position.
  const char prior = before();
  const size_t at = i_;
  const size_t length = runLength(i_, letter);
  i_ += length;
  // The second letter decides first: "MMM" gives 2, "Mmm" gives 1 and "mmm" gives 0.
  const auto caseDigit = [&]() -> char {
    if (length > 1 && isUpper(src_[at + 1])) return '2';
    return isUpper(src_[at]) ? '1' : '0';
  };
  const char two = length >= 2 ? '2' : '1';
  char code[3] = {letter, two, '\0'};
  size_t size = 2;
  switch (letter) {
    case 'Y':
      // The flag test keeps a minute M from counting as a joined month: in "h:mY" neither month
      // nor day has been seen.
      joinedAfter((flags_ & (MSK_MONTH | MSK_DAY)) &&
                  (prior == 'M' || prior == 'D' || prior == 'W'));
      flags_ |= MSK_YEAR;
      afterHour_ = false;
      // One or two letters give a two-digit year, three or more a four-digit one.
      code[1] = length >= 3 ? '4' : '2';
      break;
    case 'M':
      // In "hh:mm" the run after the hour becomes "I2". The mark stays set, so a further M run
      // before another date or time element means minutes again.
      if (afterHour_) {
        flags_ |= MSK_MINUTE;
        code[0] = 'I';
        break;
      }
      joinedAfter((flags_ & (MSK_DAY | MSK_YEAR)) &&
                  (prior == 'Y' || prior == 'D' || prior == 'W'));
      flags_ |= MSK_MONTH;
      // Months and days share the length coding below; the letter test inside keeps the day's flag
      // away from months.
      [[fallthrough]];
    case 'D':
      if (letter == 'D') {
        joinedAfter(prior == 'M' || prior == 'Y');
        flags_ |= MSK_DAY;
        afterHour_ = false;
      }
      if (length >= 3) {
        code[1] = length >= 4 ? '4' : '3';
        code[2] = caseDigit();
        size = 3;
      }
      break;
    // W is another spelling of the weekday name: one letter gives "D31", more give "D41".
    case 'W':
      joinedAfter(prior == 'M' || prior == 'Y');
      flags_ |= MSK_DAY;
      afterHour_ = false;
      code[0] = 'D';
      code[1] = length >= 2 ? '4' : '3';
      code[2] = '1';
      size = 3;
      break;
    case 'H':
      flags_ |= MSK_HOUR;
      afterHour_ = true;
      break;
    default:  // 'I'
      flags_ |= MSK_MINUTE;
      afterHour_ = false;
      break;
  }
  return put(std::string_view(code, size));
}

// Takes the seconds and their fraction as one element: "ss.SSS" becomes "S23".
int16_t MaskCompiler::seconds() {
  if (int16_t rc = dateElementError(i_); rc != 0) return rc;
  const size_t length = runLength(i_, 'S');
  i_ += length;
  size_t fraction = 0;
  if (i_ < up_.size() && up_[i_] == '.') {
    ++i_;
    fraction = runLength(i_, 'S');
    i_ += fraction;
    // The code holds at most six fraction digits; longer runs are consumed in full but shortened.
    if (fraction > 6) fraction = 6;
  }
  flags_ |= MSK_SECOND;
  afterHour_ = false;
  const char code[3] = {'S', length >= 2 ? '2' : '1', static_cast<char>('0' + fraction)};
  return put(std::string_view(code, 3));
}

// Accepts AM/PM, A/P, TT and T. The digit is 2 for the long form and 1 for the short one, plus 2
// when the first letter is lower case, so "AM/PM" gives "A2" and "a/p" gives "A3".
int16_t MaskCompiler::designator() {
  if (int16_t rc = dateElementError(i_); rc != 0) return rc;
  const bool lower = isLower(src_[i_]);
  const std::string_view rest = std::string_view(up_).substr(i_);
  int digit = 0;
  if (up_[i_] == 'A') {
    if (rest.starts_with("AM/PM")) {
      digit = 2;
      i_ += 5;
    } else if (rest.starts_with("A/P")) {
      digit = 1;
      i_ += 3;
    } else {
      return refuse(ZT_MSG_BAD_DATE_MASK_CHARACTER, i_);
    }
  } else {
    digit = rest.starts_with("TT") ? 2 : 1;
    i_ += static_cast<size_t>(digit);
  }
  flags_ |= MSK_AMPM | MSK_MONTH | MSK_DAY | MSK_YEAR;
  const char code[2] = {'A', static_cast<char>('0' + digit + (lower ? 2 : 0))};
  return put(std::string_view(code, 2));
}

int16_t MaskCompiler::command() {
  const char letter = next();
  if (letter == 'S') {
    if (isDate()) return refuse(ZT_MSG_BAD_DATE_MASK_CHARACTER, i_ + 1);
    // General forms that are also numbers, such as GF, may still be scaled.
    if (isGeneral() && !isNumber()) return refuse(ZT_MSG_BAD_GENERAL_MASK_CHARACTER, i_ + 1);
    size_t k = i_ + 2;
    const char op = k < up_.size() ? up_[k] : '\0';
    if (op != '*' && op != '/') return refuse(ZT_MSG_MASK_SCALE_OPERATOR, std::string::npos);
    if (++k >= up_.size() || up_[k] != '1')
      return refuse(ZT_MSG_MASK_SCALE_POWER, std::string::npos);
    int step = 0;
    // Each zero after the 1 is one power of ten: [S*1000] adds 3 to the scale and [S/100] takes 2
    // away.
    for (++k; k < up_.size() && up_[k] != ']'; ++k)
      if (up_[k] == '0') step += op == '*' ? 1 : -1;
    if (k >= up_.size()) return refuse(ZT_MSG_MASK_OPEN_COMMAND, std::string::npos);
    mask_->scale[section_] = static_cast<int16_t>(mask_->scale[section_] + step);
    i_ = k + 1;
    // Scaling leaves no bytes in the code; its effect is only in the scale of the section.
    return 0;
  }
  if (letter == 'U') {
    const size_t close = up_.find(']', i_);
    if (close == std::string::npos) return refuse(ZT_MSG_MASK_OPEN_COMMAND, std::string::npos);
    flags_ |= MSK_US;
    i_ = close + 1;
    return 0;
  }
  if (isUpper(letter)) {
    i_ += 2;
    return 0;
  }
  return other();
}

// Copies the backslash with the whole character after it, so a multi-byte character stays in one
// piece.
int16_t MaskCompiler::escape() {
  if (isGeneral()) return refuse(ZT_MSG_BAD_GENERAL_MASK_CHARACTER, i_);
  // A backslash must escape something: a trailing one would end the code inside an element.
  if (i_ + 1 >= src_.size())
    return refuse(isDate() ? ZT_MSG_BAD_DATE_MASK_CHARACTER : ZT_MSG_BAD_NUMBER_MASK_CHARACTER, i_);
  const size_t length = 1 + charLength(i_ + 1);
  const size_t start = i_;
  i_ += length;
  return put(src_.substr(start, length));
}

// Handles the characters that need no quotes. Which ones pass depends on the section: a date takes
// separators, a number only a space. Multi-byte text must be quoted or escaped, and the error
// shows the whole character.
int16_t MaskCompiler::other() {
  const char c = up_[i_];
  const size_t length = charLength(i_);
  if (isDate() && c != ' ' && c != '.' && c != '/' && c != ':')
    return refuse(ZT_MSG_BAD_DATE_MASK_CHARACTER, i_, length);
  if (isNumber() && c != ' ') return refuse(ZT_MSG_BAD_NUMBER_MASK_CHARACTER, i_, length);
  if (!(flags_ & (MSK_DATE_BITS | MSK_NUMBER)) && !isDate() && c != ' ' && c != '/' && c != ':')
    return refuse(ZT_MSG_BAD_NUMBER_MASK_CHARACTER, i_, length);
  const size_t start = i_;
  i_ += length;
  return put(src_.substr(start, length));
}

bool isBlankMask(std::string_view text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// Compiles text into the caller's block, which must not be null; null text counts as empty. A
// result other than 0 is the message number, and the block must then not be used.
ZT_EXTERN_C ZT_EXPORT int16_t bcvmskcp(mask_info* mask, const unsigned char* text, uint16_t type,
                                       int32_t attr) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    try {
      const char* chars = reinterpret_cast<const char*>(text);
      // Reading stops one byte past the limit, which is enough to tell that the text is too long.
      // That case returns before the block is touched.
      const size_t length = chars == nullptr ? 0 : strnlen(chars, kMaskTextMax + 1);
      if (length > kMaskTextMax) {
        addCatalogError(ZT_MSG_MASK_TOO_LONG);
        return ZT_MSG_MASK_TOO_LONG;
      }
      std::memset(mask, 0, sizeof *mask);
      // The starting point of the downward count in placeholder(), so a section without decimals
      // keeps 1.
      for (int s = 0; s < kSections; ++s) mask->fracDigits[s] = 1;
      if (length != 0) std::memcpy(mask->source, chars, length);
      mask->type = type;
      mask->attr = attr;
      const std::string_view source(chars == nullptr ? "" : chars, length);
      // A blank or empty mask is compiled as G, while the stored source keeps the text as given.
      MaskCompiler compiler(mask, isBlankMask(source) ? std::string_view("G") : source);
      return compiler.run();
    } catch (...) {
      return convertFailure();
    }
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvmskuncp(mask_info* mask, unsigned char* text) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    // The length is bounded by the field, and the extra byte carries the NUL, so the caller's
    // buffer needs room for both.
    std::memcpy(text, mask->source, strnlen(mask->source, sizeof mask->source - 1) + 1);
    return 0;
  });
}

// Gives the bytes a value of the type takes, or -1 for a type not listed. withNul matters only for
// character and date-time types.
ZT_EXTERN_C ZT_EXPORT int32_t bcvmaxlen(int16_t type, int32_t attr, uint16_t withNul) {
  return exportedCall(nullptr, int32_t{0}, [&]() -> int32_t {
    switch (type) {
      case kTypeChar:
      case kTypeVarChar:
        // The largest 32-bit length is returned as it is, because adding the NUL would overflow.
        return attr + (withNul != 0 && attr < 2147483647 ? 1 : 0);
      case kTypeDecimal: {
        const int32_t precision = attr & 0xFFFF;
        const int32_t scale = static_cast<int8_t>((attr >> 16) & 0xFF);
        if (scale < 0) return (precision - scale + 2) / 2;
        if (scale > precision) return scale;
        // Packed decimal holds two digits a byte with a half byte for the sign: precision 5 takes
        // 3 bytes, and so does precision 4.
        return precision / 2 + 1;
      }
      case kTypeLong:
      case kTypeFloat:
        return 4;
      case kTypeShort:
        return 2;
      case kTypeDouble:
        return 8;
      case kTypeDateTime:
        return withNul != 0 ? 27 : 26;
      default:
        return -1;
    }
  });
}
