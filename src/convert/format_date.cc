// Date and time formatting: the value becomes timestamp text, the fields the code names are
// checked, and the code is interpreted element by element ("G" codes expand to the general
// picture the settings choose).
#include <algorithm>
#include <cstring>

#include "convert/format.h"
#include "frame/frame.h"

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

bool digitsAt(const Stamp& s, int from, int count) {
  for (int i = from; i < from + count; ++i) {
    if (s.present(i) && (s.text[i] < '0' || s.text[i] > '9')) return false;
  }
  return true;
}

// The checking step; returns 0 or the number of the message to post.
int16_t checkStamp(const Stamp& s, const Named& named) {
  if (named.year && !digitsAt(s, 0, 4)) return 3515;
  if (named.month && (!digitsAt(s, 5, 2) || s.month() > 12)) return 3516;
  if (named.day) {
    int month = named.month ? s.month() : 0;
    int year = named.year ? s.year() : 1992;
    int limit = month == 0 ? 31 : daysInMonth(year, month);
    if (!digitsAt(s, 8, 2) || s.day() > limit) return 3517;
  }
  if (named.hour && (!digitsAt(s, 11, 2) || s.hour() > 23)) return 3518;
  if (named.minute && (!digitsAt(s, 14, 2) || s.number(14, 2) >= 60)) return 3519;
  if (named.second) {
    if (!digitsAt(s, 17, 2) || s.number(17, 2) >= 60) return 3520;
    if (named.fraction && !digitsAt(s, 20, 6)) return 3521;
  }
  return 0;
}

void putCased(OutText& out, const char* text, size_t length, char caseDigit) {
  for (size_t i = 0; i < length && text[i] != '\0'; ++i) {
    char c = text[i];
    bool upper = caseDigit == '2' || (caseDigit == '1' && i == 0);
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    out.put(c);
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
  if (n % 2 != 0) length = 1;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (n < 3 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (n >= 3 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    out_.put(c);
  }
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

// Step 1: the value as timestamp text. Returns 0 or the posted message.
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

DateFields dateFieldsOf(const mask_info& mask) {
  DateFields named;
  scanCode(sectionCode(mask, 0), mask.kinds[0], named, 0);
  return named;
}

int16_t formatDate(OutText& out, const unsigned char* value, int32_t length, const mask_info& mask,
                   const intl_settings& settings, const DateFields& named) {
  const char* code = sectionCode(mask, 0);
  Stamp stamp{};
  int16_t rc = stampOf(value, length, mask, named, stamp);
  if (rc != 0) return rc;
  rc = checkStamp(stamp, named);
  if (rc != 0) {
    addCatalogError(rc);
    return rc;
  }
  DateWriter writer(out, settings, stamp);
  writer.interpret(code, mask.kinds[0], 0);
  out.trimTrailingSpaces();
  return 0;
}

}  // namespace detail
