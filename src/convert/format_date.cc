// Date and time formatting: the value becomes timestamp text, the fields the code names are
// checked, and the code is interpreted element by element ("G" codes expand to the general
// picture the settings choose). A code of numeric elements and literals can instead be turned
// into steps once (planDate), which bcvtochr keeps with the mask it last saw and runs per value.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "convert/format.h"
#include "frame/frame.h"
#include "platform/platform.h"

namespace detail {
namespace {

constexpr char kTemplate[] = "0000-00-00 00:00:00.000000";
constexpr int32_t kMaxDateText = 40;

// The timestamp a value prints from; positions past `length` read as the template's.
struct Stamp {
  char text[kTimestampLength + 1];
  int32_t length;

  // Past `length` the text holds the template's characters.
  char at(int i) const { return text[i]; }
  bool present(int i) const { return i < length; }
  int number(int from, int count) const {
    int v = 0;
    for (int i = from; i < from + count; ++i) {
      char c = at(i);
      v = v * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
    }
    return v;
  }
  // The number at [from, from + count) or -1 when a character there is not a digit. Past
  // `length` a value's stamp holds the template, whose characters there are digits.
  int digits(int from, int count) const {
    int v = 0;
    for (int i = from; i < from + count; ++i) {
      unsigned d = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
      if (d > 9) return -1;
      v = v * 10 + static_cast<int>(d);
    }
    return v;
  }
  int year() const { return number(0, 4); }
  int month() const { return number(5, 2); }
  int day() const { return number(8, 2); }
  int hour() const { return number(11, 2); }
};

using Named = DateFields;

void scanCode(const char* code, uint16_t flags, Named& named, int depth) {
  for (size_t i = 0; code[i] != '\0';) {
    size_t n = dateElementLength(code + i);
    switch (code[i]) {
      case 'Y':
      case 'P':
        named.year = true;
        named.dateElement |= code[i] == 'Y';
        break;
      case 'M':
        named.month = named.dateElement = true;
        break;
      case 'D':
        named.day = named.dateElement = true;
        break;
      case 'H':
        named.hour = true;
        break;
      case 'I':
        named.minute = true;
        break;
      case 'S':
        named.second = true;
        named.fraction |= n == 3 && code[i + 2] != '0';
        break;
      case 'G':
        if (n == 2 && code[i + 1] != '6') named.dateElement = true;
        if (n == 2 && depth == 0) {
          uint16_t ignored = 0;
          scanCode(generalDateCode(code[i + 1] - '0', flags, &ignored), flags, named, 1);
        }
        break;
      default:
        break;
    }
    i += n;
  }
}

// The checking step on a value's stamp; returns 0 or the number of the message to post.
int16_t checkStamp(const Stamp& s, const Named& named) {
  int year = named.year ? s.digits(0, 4) : 1992;
  if (year < 0) return ZT_MSG_INVALID_YEAR;
  int month = named.month ? s.digits(5, 2) : 0;
  if (month < 0 || month > 12) return ZT_MSG_INVALID_MONTH;
  if (named.day) {
    int day = s.digits(8, 2);
    int limit = month == 0 ? 31 : daysInMonth(year, month);
    if (day < 0 || day > limit) return ZT_MSG_INVALID_DAY;
  }
  if (named.hour && static_cast<unsigned>(s.digits(11, 2)) > 23) return ZT_MSG_INVALID_HOUR;
  if (named.minute && static_cast<unsigned>(s.digits(14, 2)) >= 60) return ZT_MSG_INVALID_MINUTE;
  if (named.second) {
    if (static_cast<unsigned>(s.digits(17, 2)) >= 60) return ZT_MSG_INVALID_SECOND;
    if (named.fraction && s.digits(20, 6) < 0) return ZT_MSG_INVALID_FRACTION;
  }
  return 0;
}

// Writes a character of `text`; only a single-byte letter changes case, so that the trail byte
// of a double-byte character is never taken for a letter.
size_t putCharCased(OutText& out, const char* text, size_t available, bool upper, bool lower) {
  size_t step = std::max<size_t>(1, charLength(text, available));
  if (step > 1) {
    for (size_t k = 0; k < step; ++k) out.put(text[k]);
    return step;
  }
  char c = text[0];
  if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  out.put(c);
  return 1;
}

void putCased(OutText& out, const char* text, size_t length, char caseDigit) {
  length = strnlen(text, length);
  for (size_t i = 0; i < length;) {
    bool upper = caseDigit == '2' || (caseDigit == '1' && i == 0);
    i += putCharCased(out, text + i, length - i, upper, false);
  }
}

class DateWriter {
 public:
  DateWriter(OutText& out, const intl_settings& settings, const Stamp& stamp)
      : out_(out), settings_(settings), s_(stamp) {}
  void interpret(const char* code, uint16_t flags, int depth);

 private:
  void twoDigits(int from, bool dropLeadingZero);
  void name(const char* code, bool isMonth);
  void hour(const char* code, uint16_t flags);
  void seconds(const char* code);
  void designator(char digit);
  size_t era(const char* code);
  void literal(char c, const char* rest);

  OutText& out_;
  const intl_settings& settings_;
  const Stamp& s_;
};

void DateWriter::twoDigits(int from, bool dropLeadingZero) {
  if (!(dropLeadingZero && s_.at(from) == '0')) out_.put(s_.at(from));
  out_.put(s_.at(from + 1));
}

void DateWriter::name(const char* code, bool isMonth) {
  int index = -1;
  if (isMonth) {
    index = s_.month() - 1;
    if (index < 0 || index > 11) return;
  } else {
    int month = s_.month();
    int day = s_.day();
    if (month < 1 || month > 12 || day < 1) return;
    index = weekdayOfJulianDay(julianDayNumber(s_.year(), month, day));
  }
  if (code[1] == '3') {
    const char* packed = isMonth ? settings_.monthAbbrevs : settings_.dayAbbrevs;
    size_t size = isMonth ? sizeof settings_.monthAbbrevs : sizeof settings_.dayAbbrevs;
    int length = isMonth ? settings_.monthAbbrevLen : settings_.dayAbbrevLen;
    size_t from = static_cast<size_t>(index) * (length > 0 ? length : 0);
    if (length <= 0 || from >= size) return;
    size_t count = std::min(static_cast<size_t>(length), size - from);
    putCased(out_, packed + from, count, code[2]);
    return;
  }
  const char* full = isMonth ? settings_.monthNames[index] : settings_.dayNames[index];
  if (full != nullptr) putCased(out_, full, std::strlen(full), code[2]);
}

void DateWriter::hour(const char* code, uint16_t flags) {
  int h = s_.hour();
  if ((flags & MSK_AMPM) != 0) {
    if (h == 0) h = 12;
    if (h > 12) h -= 12;
  }
  if (h > 9 || code[1] == '2') out_.put(static_cast<char>('0' + h / 10));
  out_.put(static_cast<char>('0' + h % 10));
}

void DateWriter::seconds(const char* code) {
  if (s_.length < 18) return;
  twoDigits(17, code[1] == '1');
  int wanted = code[2] - '0';
  if (wanted <= 0 || !s_.present(19) || s_.text[19] != '.') return;
  out_.put(settings_.decimalChar);
  for (int i = 20; i < 20 + wanted && s_.present(i); ++i) {
    if (s_.text[i] < '0' || s_.text[i] > '9') break;
    out_.put(s_.text[i]);
  }
}

void DateWriter::designator(char digit) {
  const char* text = s_.hour() < 12 ? settings_.amText : settings_.pmText;
  size_t length = strnlen(text, sizeof settings_.amText);
  if (length == 0) return;
  int n = digit - '0';
  // The first letter of a designator is its first character, however many bytes it takes.
  if (n % 2 != 0) length = std::max<size_t>(1, charLength(text, length));
  for (size_t i = 0; i < length;) i += putCharCased(out_, text + i, length - i, n < 3, n >= 3);
}

void putNumber(OutText& out, int value, bool tens) {
  char text[12];
  int count = 0;
  do {
    text[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  if (count == 1 && tens) out.put('0');
  while (count > 0) out.put(text[--count]);
}

// The era elements; returns the length of code consumed ("P" and a following "O").
size_t DateWriter::era(const char* code) {
  size_t used = 2;
  bool withYear = code[2] == 'O' && code[3] != '\0';
  if (withYear) used = 4;
  int date = s_.year() * 10000 + s_.month() * 100 + s_.day();
  int found = -1;
  for (int i = 0; i < settings_.eraCount && i < 10; ++i) {
    const char* start = settings_.eraStartDates[i];
    if (start == nullptr) continue;
    Stamp st{};
    std::memcpy(st.text, start, strnlen(start, 10));
    st.length = static_cast<int32_t>(strnlen(start, 10));
    if (st.year() * 10000 + st.month() * 100 + st.day() <= date) found = i;
  }
  if (found < 0) {
    for (int i = 0; i < 4; ++i) out_.put(s_.at(i));
    return used;
  }
  if (code[1] == '1' && settings_.eraNames[found] != nullptr) {
    out_.putText(settings_.eraNames[found]);
  }
  if (!withYear) return used;
  Stamp st{};
  const char* start = settings_.eraStartDates[found];
  st.length = static_cast<int32_t>(strnlen(start, 10));
  std::memcpy(st.text, start, st.length);
  int eraYear = s_.year() - st.year() + 1;
  if (eraYear == 1 && settings_.eraFirstYearText[0] != '\0' &&
      settings_.eraFirstYearTextAlt[0] != '\0') {
    bool lastDay = st.month() == 12 && st.day() == 31;
    out_.putText(lastDay ? settings_.eraFirstYearTextAlt : settings_.eraFirstYearText);
    return used;
  }
  putNumber(out_, eraYear, code[3] == '2');
  return used;
}

// A literal right before the minutes or seconds goes with them when they are not in the value.
void DateWriter::literal(char c, const char* rest) {
  if (rest[0] == 'I' && s_.length <= 14) return;
  if (rest[0] == 'S' && s_.length <= 17) return;
  out_.put(c);
}

void DateWriter::interpret(const char* code, uint16_t flags, int depth) {
  for (size_t i = 0; code[i] != '\0';) {
    const char* e = code + i;
    size_t n = dateElementLength(e);
    switch (e[0]) {
      case 'Y':
        if (e[1] == '4') twoDigits(0, false);
        twoDigits(2, false);
        break;
      case 'M':
        if (n == 3) {
          name(e, true);
        } else {
          twoDigits(5, e[1] == '1');
        }
        break;
      case 'D':
        if (n == 3) {
          name(e, false);
        } else {
          twoDigits(8, e[1] == '1');
        }
        break;
      case 'H':
        hour(e, flags);
        break;
      case 'I':
        if (s_.length > 14) twoDigits(14, e[1] == '1');
        break;
      case 'S':
        seconds(e);
        break;
      case 'A':
        if (n == 2) designator(e[1]);
        break;
      case 'P':
        if (n == 2) n = era(e);
        break;
      case 'O':
        break;
      case 'G':
        if (n == 2 && depth == 0) {
          uint16_t general = flags;
          const char* chosen = generalDateCode(e[1] - '0', flags, &general);
          interpret(chosen, general, 1);
        }
        break;
      case '\'':
      case '"':
        for (size_t j = 1; j + 1 < n; ++j) {
          out_.put(e[j]);
          if (e[j] == e[0]) ++j;
        }
        break;
      case '\\':
        if (n == 2) literal(e[1], e + 2);
        break;
      default:
        literal(e[0], e + 1);
        break;
    }
    i += n;
  }
}

enum PlanOp : uint8_t { kDigits, kHour, kFraction, kLiteral };

// The most a plan may write; any code a mask can hold stays well below it.
constexpr size_t kPlanOutput = 256;
// The most one step writes: the separator and six fraction digits.
constexpr size_t kStepOutput[] = {2, 2, 7, 1};

// The length a literal needs: one before the minutes or seconds goes with them.
int8_t literalNeed(const char* rest) {
  if (rest[0] == 'I') return 14;
  if (rest[0] == 'S') return 17;
  return -1;
}

class PlanBuilder {
 public:
  explicit PlanBuilder(DatePlan& plan) : plan_(plan) { plan_.count = 0; }
  // False when the element at `e` (of length `n`) is one the plan does not take.
  bool add(const char* e, size_t n, uint16_t flags);

 private:
  void step(PlanOp op, int8_t need, int from, int count, char c);
  DatePlan& plan_;
  size_t output_ = 0;
  bool ok_ = true;
};

void PlanBuilder::step(PlanOp op, int8_t need, int from, int count, char c) {
  output_ += kStepOutput[op];
  if (static_cast<size_t>(plan_.count) >= std::size(plan_.steps) || output_ > kPlanOutput) {
    ok_ = false;
    return;
  }
  plan_.steps[plan_.count++] =
      DateStep{op, need, static_cast<uint8_t>(from), static_cast<uint8_t>(count), c};
}

bool PlanBuilder::add(const char* e, size_t n, uint16_t flags) {
  char drop = n >= 2 && e[1] == '1' ? '1' : '0';
  switch (e[0]) {
    case 'Y':
      if (e[1] == '4') step(kDigits, -1, 0, 2, '0');
      step(kDigits, -1, 2, 2, '0');
      break;
    case 'M':
    case 'D':
      if (n == 3) return false;
      step(kDigits, -1, e[0] == 'M' ? 5 : 8, 2, drop);
      break;
    case 'H':
      step(kHour, -1, 11, (flags & MSK_AMPM) != 0 ? 1 : 0, n >= 2 ? e[1] : '\0');
      break;
    case 'I':
      step(kDigits, 14, 14, 2, drop);
      break;
    case 'S':
      step(kDigits, 17, 17, 2, drop);
      if (n == 3 && e[2] > '0') step(kFraction, 17, 20, e[2] - '0', '\0');
      break;
    case 'A':
    case 'P':
    case 'O':
    case 'G':
      return false;
    case '\'':
    case '"':
      for (size_t j = 1; j + 1 < n; ++j) {
        step(kLiteral, -1, 0, 0, e[j]);
        if (e[j] == e[0]) ++j;
      }
      break;
    case '\\':
      if (n == 2) step(kLiteral, literalNeed(e + 2), 0, 0, e[1]);
      break;
    default:
      step(kLiteral, literalNeed(e + 1), 0, 0, e[0]);
      break;
  }
  return ok_;
}

// The hour on the clock the step asks for, as one or two digits.
size_t putHour(const DateStep& st, const Stamp& s, char* text) {
  int h = s.hour();
  if (st.count != 0) {
    if (h == 0) h = 12;
    if (h > 12) h -= 12;
  }
  size_t n = 0;
  if (h > 9 || st.c == '2') text[n++] = static_cast<char>('0' + h / 10);
  text[n++] = static_cast<char>('0' + h % 10);
  return n;
}

// The separator and the fraction digits the value has, up to those the step wants.
size_t putFraction(const DateStep& st, const Stamp& s, char decimal, char* text) {
  if (s.length <= 19 || s.text[19] != '.') return 0;
  size_t n = 0;
  text[n++] = decimal;
  for (int i = 20; i < 20 + st.count && i < s.length; ++i) {
    if (s.text[i] < '0' || s.text[i] > '9') break;
    text[n++] = s.text[i];
  }
  return n;
}

// Writes the stamp through the plan into `text` (kPlanOutput bytes); returns the length.
// Digits and literals, the steps of nearly every value, are tested first.
size_t runPlan(const DatePlan& plan, const Stamp& s, char decimal, char* text) {
  size_t n = 0;
  const DateStep* end = plan.steps + plan.count;
  for (const DateStep* st = plan.steps; st != end; ++st) {
    if (s.length <= st->need) continue;
    if (st->op == kDigits) {
      const char* d = s.text + st->from;
      if (st->c != '1' || d[0] != '0') text[n++] = d[0];
      text[n++] = d[1];
    } else if (st->op == kLiteral) {
      text[n++] = st->c;
    } else if (st->op == kHour) {
      n += putHour(*st, s, text + n);
    } else {
      n += putFraction(*st, s, decimal, text + n);
    }
  }
  return n;
}

// The value as timestamp text. Returns 0 or the posted message.
int16_t stampOf(const unsigned char* value, int32_t length, const mask_info& mask,
                const Named& named, Stamp& stamp) {
  std::memcpy(stamp.text, kTemplate, sizeof stamp.text);
  switch (mask.type) {
    case kTypeDecimal:
    case kTypeLong:
    case kTypeShort:
    case kTypeFloat:
    case kTypeDouble: {
      char text[64] = {};
      int16_t rc = bcvtodat(reinterpret_cast<unsigned char*>(text), value, length, mask.type,
                            mask.attr, named.dateElement ? 0 : 1);
      if (rc != 0) return rc;
      std::memcpy(stamp.text, text, kTimestampLength);
      stamp.length = kTimestampLength;
      return 0;
    }
    default:
      if (length > kMaxDateText) {
        addCatalogError(kMsgDateTooLong);
        return kMsgDateTooLong;
      }
      stamp.length = length < static_cast<int32_t>(kTimestampLength) ? length : kTimestampLength;
      if (stamp.length > 0) std::memcpy(stamp.text, value, stamp.length);
      return 0;
  }
}

}  // namespace

void planDate(const mask_info& mask, DatePlan& plan) {
  const char* code = sectionCode(mask, 0);
  PlanBuilder builder(plan);
  for (size_t i = 0; code[i] != '\0';) {
    size_t n = dateElementLength(code + i);
    if (!builder.add(code + i, n, mask.kinds[0])) {
      plan.count = -1;
      return;
    }
    i += n;
  }
}

DateFields dateFieldsOf(const mask_info& mask) {
  DateFields named;
  scanCode(sectionCode(mask, 0), mask.kinds[0], named, 0);
  return named;
}

int16_t formatDate(OutText& out, const unsigned char* value, int32_t length, const mask_info& mask,
                   const intl_settings& settings, const DateFields& named, const DatePlan* plan) {
  Stamp stamp{};
  int16_t rc = stampOf(value, length, mask, named, stamp);
  if (rc != 0) return rc;
  rc = checkStamp(stamp, named);
  if (rc != 0) {
    addCatalogError(rc);
    return rc;
  }
  if (plan != nullptr && plan->count >= 0) {
    char text[kPlanOutput];
    out.put(text, runPlan(*plan, stamp, settings.decimalChar, text));
  } else {
    DateWriter writer(out, settings, stamp);
    writer.interpret(sectionCode(mask, 0), mask.kinds[0], 0);
  }
  out.trimTrailingSpaces();
  return 0;
}

}  // namespace detail
