// Reading dates and times loosely: the mask's code gives the order of the numeric elements;
// the text is cut into tokens (letters, digits, other characters) and numbers are handed to
// the elements in that order, while names of months, weekdays, eras and the designators are
// recognised wherever they stand.
//
// State of one read: the expected elements, the numbers read, which names were seen, and the
// literal-matching position in the code. Names are taken once each; literals are accepted
// after a number or a recognised name, or anywhere when the code starts with a literal.
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "convert/format.h"
#include "frame/frame.h"

namespace detail {
namespace {

// Turns loosely written date text into a timestamp and stores it in the mask's type. readDate runs
// the stages over one DateRead: general codes are expanded, the elements listed, the text cut into
// tokens, the numbers assigned to elements, and defaults and ranges settled. The order matters:
// cutting a joined digit run needs the listed widths, and assigning needs to know which names were
// seen. A stage that fails ends the read with its message number, so `out` is not touched before
// the last one.
constexpr size_t kPlaceholderLimit = 255;

// One element of the code that can take a number, kept in code order. `width` counts only when a
// joined run of digits is cut up; separated numbers may have other lengths.
struct Expected {
  char kind;  // Y M D H I S F(fraction) P O
  int width;
  bool named;  // a month written by name
};

// `digits` is the length as written, leading zeros included, because the value alone is not
// enough: "99" as a year becomes 1999 while "0099" stays 99, and "05" as a fraction means 50000
// microseconds.
struct Number {
  int64_t value;
  int digits;
};

struct DateRead {
  std::vector<Expected> expected;
  std::vector<Number> numbers;
  bool literalFirst = false;
  bool hasDate = false;  // the code has a date element, not only designators
  int am = 0, pm = 0;
  int month = 0;  // by name
  bool monthSeen = false, weekdaySeen = false, eraSeen = false, firstEraYear = false;
  int eraIndex = -1;
  bool literalsAllowed = false;
  // Where in the code the next literal search begins. It moves only forward, so one literal of the
  // code is not matched twice.
  size_t literalFrom = 0;
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Case is folded for ASCII letters only; other bytes must be equal. An empty text matches nothing,
// so an empty name in the settings cannot swallow a token.
bool sameText(const char* a, size_t length, const char* b, size_t bLength) {
  if (length != bLength || length == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isLiteralStart(const char* e) {
  char c = e[0];
  if (c == '\'' || c == '"') return true;
  if (c == '\\') return e[1] != '\0' && !std::isalnum(static_cast<unsigned char>(e[1]));
  return c == ',' || c == '-' || c == '.' || c == '/' || c == ':';
}

// The general forms replaced by the codes the settings choose.
std::string effectiveCode(const char* code, uint16_t* flags) {
  // The flags are replaced together with the code, so that tokenize and checkParts work by what
  // the chosen general form sets and not by the flags of the mask's own section.
  std::string out;
  for (size_t i = 0; code[i] != '\0';) {
    size_t n = dateElementLength(code + i);
    if (code[i] == 'G' && n == 2) {
      uint16_t general = *flags;
      out += generalDateCode(code[i + 1] - '0', *flags, &general);
      *flags = general;
    } else {
      out.append(code + i, n);
    }
    i += n;
  }
  return out;
}

void listExpected(const std::string& code, DateRead& r) {
  bool first = true;
  for (size_t i = 0; i < code.size();) {
    const char* e = code.c_str() + i;
    size_t n = dateElementLength(e);
    // Only the first element decides this. A leading literal lets matchLiteral accept punctuation
    // before a number or name has been read.
    if (first) r.literalFirst = isLiteralStart(e);
    first = false;
    if (std::strchr("YMDPO", e[0]) != nullptr && n >= 2) r.hasDate = true;
    switch (e[0]) {
      case 'Y':
        r.expected.push_back({'Y', e[1] == '4' ? 4 : 2, false});
        break;
      case 'M':
        // An element of length 3 is the month by name. It stays in the list because the text may
        // give a number instead; takesNumber drops it once a name has been seen.
        r.expected.push_back({'M', 2, n == 3});
        break;
      case 'D':
        if (n == 2) r.expected.push_back({'D', 2, false});
        break;
      case 'H':
      case 'I':
        r.expected.push_back({e[0], 2, false});
        break;
      case 'S':
        r.expected.push_back({'S', 2, false});
        // The digit after the seconds code becomes an element of its own: with a 3 there, the list
        // gains S of width 2 and then F of width 3. A 0 adds no fraction.
        if (n == 3 && e[2] > '0') r.expected.push_back({'F', e[2] - '0', false});
        break;
      case 'P':
      case 'O':
        r.expected.push_back({e[0], 1, false});
        break;
      default:
        break;
    }
    i += n;
  }
}

// Tells whether an element takes a number, given the names seen so far. addDigits, assign and
// readDate must share this rule, or numbers would shift to the wrong elements. P and O exclude
// each other: O takes a number when the settings have eras, P when they have none.
bool takesNumber(const Expected& e, const DateRead& r, bool eras) {
  if (e.kind == 'M') return !(e.named && r.monthSeen);
  if (e.kind == 'P') return !eras;
  if (e.kind == 'O') return eras;
  return true;
}

// Without `joined`, a digit run is one number. With it, the run is cut by the widths of the
// elements still waiting: for widths 4, 2 and 2, "20240315" gives 2024, 3 and 15, and the shorter
// "202403" gives 2024 and 3.
void addDigits(const char* text, size_t length, DateRead& r, bool joined, bool eras) {
  auto push = [&](const char* p, size_t count) {
    int64_t v = 0;
    for (size_t i = 0; i < count; ++i) {
      // The value stops growing once it has twelve digits, so a run of any length cannot overflow
      // int64_t.
      if (v < 100000000000LL) v = v * 10 + (p[i] - '0');
    }
    r.numbers.push_back({v, static_cast<int>(count)});
  };
  if (!joined) {
    push(text, length);
    return;
  }
  size_t taken = 0;
  // Widths of the elements still waiting, in turn; the last one takes the rest.
  std::vector<int> widths;
  size_t seen = 0;
  for (const Expected& e : r.expected) {
    if (!takesNumber(e, r, eras)) continue;
    // Elements already served by earlier runs are passed over, so a second run goes on where the
    // first one stopped.
    if (seen++ >= r.numbers.size()) widths.push_back(e.width);
  }
  for (size_t w = 0; taken < length; ++w) {
    size_t count = length - taken;
    // When no element is waiting, the whole rest becomes one surplus number, which readDate warns
    // about. No listed width is 0, so each turn uses up at least one digit and the loop ends.
    if (w + 1 < widths.size() && static_cast<size_t>(widths[w]) < count) count = widths[w];
    push(text + taken, count);
    taken += count;
  }
}

// Names of a packed abbreviation list or of full-name pointers; returns the 1-based index.
int findName(const char* token, size_t length, const char* packed, size_t packedSize,
             int abbrevLength, char* const* full, int count) {
  // A token of exactly the abbreviation length is looked up in the packed list alone. A full name
  // of that length is therefore found only if it equals its abbreviation, as "May" does with
  // length 3.
  if (abbrevLength > 0 && static_cast<size_t>(abbrevLength) == length) {
    for (int i = 0; i < count; ++i) {
      size_t from = static_cast<size_t>(i) * abbrevLength;
      if (from + abbrevLength > packedSize) break;
      if (sameText(token, length, packed + from, abbrevLength)) return i + 1;
    }
    return 0;
  }
  if (abbrevLength > 0 && length < static_cast<size_t>(abbrevLength)) return 0;
  for (int i = 0; i < count; ++i) {
    if (full[i] != nullptr && sameText(token, length, full[i], std::strlen(full[i]))) {
      return i + 1;
    }
  }
  return 0;
}

// Tries the kinds of names in a fixed order and closes designators, months, weekdays and eras once
// one is taken. If "mar" abbreviates both a month and a weekday in the settings, the first "mar"
// is the month and the second the weekday.
bool recognise(const char* token, size_t length, const intl_settings& s, DateRead& r) {
  if (r.am == 0 && r.pm == 0) {
    size_t amLength = strnlen(s.amText, sizeof s.amText);
    size_t pmLength = strnlen(s.pmText, sizeof s.pmText);
    // A designator's first letter is its first character, however many bytes it takes.
    if (sameText(token, length, s.amText, amLength) ||
        (amLength != 0 && sameText(token, length, s.amText, charLength(s.amText, amLength)))) {
      r.am = 1;
      return true;
    }
    // The AM text was tried first, so if both designators begin with the same character, that
    // character alone reads as AM.
    if (sameText(token, length, s.pmText, pmLength) ||
        (pmLength != 0 && sameText(token, length, s.pmText, charLength(s.pmText, pmLength)))) {
      r.pm = 1;
      return true;
    }
  }
  if (!r.monthSeen) {
    int m = findName(token, length, s.monthAbbrevs, sizeof s.monthAbbrevs, s.monthAbbrevLen,
                     s.monthNames, 12);
    // A blank at the start of the alternate abbreviations switches off the alternate full names
    // too, since both go through the same call.
    if (m == 0 && s.monthAbbrevsAlt[0] != ' ') {
      m = findName(token, length, s.monthAbbrevsAlt, sizeof s.monthAbbrevsAlt, s.monthAbbrevLen,
                   s.monthNamesAlt, 12);
    }
    if (m != 0) {
      r.month = m;
      r.monthSeen = true;
      return true;
    }
  }
  if (!r.weekdaySeen) {
    int d =
        findName(token, length, s.dayAbbrevs, sizeof s.dayAbbrevs, s.dayAbbrevLen, s.dayNames, 7);
    if (d == 0 && s.dayAbbrevsAlt[0] != ' ') {
      d = findName(token, length, s.dayAbbrevsAlt, sizeof s.dayAbbrevsAlt, s.dayAbbrevLen,
                   s.dayNamesAlt, 7);
    }
    if (d != 0) {
      r.weekdaySeen = true;
      return true;
    }
  }
  int eras = s.eraCount < 10 ? s.eraCount : 10;
  if (eras > 0 && !r.eraSeen) {
    for (int i = 0; i < eras; ++i) {
      const char* name = s.eraNames[i];
      if (name != nullptr && sameText(token, length, name, std::strlen(name))) {
        r.eraIndex = i;
        r.eraSeen = true;
        return true;
      }
    }
  }
  // Both texts must be non-empty: a length of 0 would make the comparison below succeed for any
  // token.
  if (eras > 0 && s.eraFirstYearText[0] != '\0' && s.eraFirstYearTextAlt[0] != '\0') {
    for (const char* first : {s.eraFirstYearText, s.eraFirstYearTextAlt}) {
      size_t n = std::strlen(first);
      // This is a prefix match with exact case, and whatever follows the prefix in the token is
      // ignored.
      if (n <= length && std::memcmp(token, first, n) == 0) {
        r.firstEraYear = true;
        return true;
      }
    }
  }
  return false;
}

// Matches the token against the code's quoted and escaped literals in order; true when what
// is left is acceptable.
bool matchLiteral(const char* token, size_t length, const std::string& code, DateRead& r) {
  size_t at = 0;
  // One token may hold several literals back to back, so the search repeats from behind the last
  // match until the token is used up or nothing fits.
  while (at < length) {
    bool found = false;
    for (size_t i = r.literalFrom; i < code.size();) {
      const char* e = code.c_str() + i;
      size_t n = dateElementLength(e);
      std::string literal;
      if ((e[0] == '\'' || e[0] == '"') && n >= 2) {
        // A doubled quote counts once: 'o''clock' gives o'clock.
        for (size_t j = 1; j + 1 < n; ++j) {
          literal += e[j];
          if (e[j] == e[0]) ++j;
        }
      } else if (e[0] == '\\' && n == 2) {
        literal = e[1];
      }
      if (!literal.empty() && literal.size() <= length - at &&
          std::memcmp(token + at, literal.data(), literal.size()) == 0) {
        at += literal.size();
        // Literals skipped on the way to this one are given up for later tokens as well.
        r.literalFrom = i + n;
        found = true;
        break;
      }
      i += n;
    }
    if (!found) break;
  }
  if (at == length) return true;
  // Unquoted separators of the code are not compared. One punctuation character is accepted
  // whatever the code has there, so "3-15" also reads under a code written with slashes, since a
  // number precedes the dash.
  bool single = length - at == 1 && std::ispunct(static_cast<unsigned char>(token[at]));
  return single && (!r.numbers.empty() || r.literalFirst || r.literalsAllowed);
}

int16_t notDate(const char* text, size_t length) {
  size_t shown = length < kPlaceholderLimit ? length : kPlaceholderLimit;
  addCatalogError(kMsgNotDate) << std::string_view(text, shown);
  return kMsgNotDate;
}

int16_t fail(int16_t number) {
  addCatalogError(number);
  return number;
}

enum TokenKind { kLetters, kDigits, kOther };

TokenKind kindOf(unsigned char c) {
  if (c >= '0' && c <= '9') return kDigits;
  // Bytes from 0x80 up count as letters, which keeps a name with multi-byte characters in one
  // token.
  if (std::isalpha(c) || c >= 0x80) return kLetters;
  return kOther;
}

bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int16_t tokenize(const char* text, size_t length, const std::string& code, uint16_t flags,
                 const intl_settings& s, DateRead& r) {
  bool eras = s.eraCount > 0;
  for (size_t i = 0; i < length;) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (isBlank(c)) {
      ++i;
      continue;
    }
    TokenKind kind = kindOf(c);
    size_t start = i;
    while (i < length && !isBlank(static_cast<unsigned char>(text[i])) &&
           kindOf(static_cast<unsigned char>(text[i])) == kind) {
      // A lead byte takes the next byte along unexamined, because a trail byte may look like a
      // digit, a blank or punctuation and would split the name. The length test keeps a lead byte
      // at the very end from reaching past the text.
      i += (kind != kDigits && isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length)
               ? 2
               : 1;
    }
    if (i > length) i = length;
    const char* token = text + start;
    size_t n = i - start;
    if (kind == kDigits) {
      // Digit runs are not refused here, even when no element is left for them.
      addDigits(token, n, r, (flags & MSK_JOINED) != 0, eras);
    } else if (recognise(token, n, s, r)) {
      // A name allows punctuation after it before any number was read, as the comma in "Mon, 3".
      r.literalsAllowed = true;
    } else if (!matchLiteral(token, n, code, r)) {
      return notDate(text, length);
    }
  }
  return 0;
}

// A month, day or base year of 0 means not given. `yearSet` and `hourRead` are separate flags
// because checkParts must tell a part that was read from one that still has its initial 0.
struct Parts {
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
  int64_t baseYear = 0;
  bool yearSet = false, hourRead = false;
};

int eraStartYear(const intl_settings& s, int index) {
  const char* start = s.eraStartDates[index];
  if (start == nullptr) return 0;
  int y = 0;
  // Takes at most the four leading digits of the start date, so a text without any gives 0, the
  // same as a missing date.
  for (int i = 0; i < 4 && start[i] >= '0' && start[i] <= '9'; ++i) y = y * 10 + start[i] - '0';
  return y;
}

// Scales to microseconds by the written length: "25" gives 250000, and "1234567" is cut to 123456
// without rounding.
int64_t fractionOf(const Number& n) {
  int64_t v = n.value;
  int digits = n.digits;
  while (digits > 6) {
    v /= 10;
    --digits;
  }
  while (digits < 6) {
    v *= 10;
    ++digits;
  }
  return v;
}

// The numbers given to the elements in order. Returns 0 or the posted message.
int16_t assign(const DateRead& r, const intl_settings& s, Parts& p) {
  bool eras = s.eraCount > 0;
  int lastEra = (s.eraCount < 10 ? s.eraCount : 10) - 1;
  if (eras && r.eraIndex >= 0) p.baseYear = eraStartYear(s, r.eraIndex);
  size_t next = 0;
  for (const Expected& e : r.expected) {
    if (!takesNumber(e, r, eras)) continue;
    // Elements left without a number keep their zeros, and checkParts fills in the date parts
    // among them.
    if (next >= r.numbers.size()) break;
    const Number& n = r.numbers[next++];
    switch (e.kind) {
      case 'Y':
        // One or two digits are put in a century with the turn at 50: 49 gives 2049 and 50 gives
        // 1950. "00" is therefore 2000, and the zero test below catches only longer forms such as
        // "0000".
        p.year = n.digits <= 2 ? n.value + (n.value < 50 ? 2000 : 1900) : n.value;
        if (p.year == 0) return fail(ZT_MSG_INVALID_YEAR);
        p.yearSet = true;
        break;
      case 'M':
        // A written zero has to be refused here, since later a month of 0 means that none was
        // given and becomes 1.
        if (n.value == 0) return fail(ZT_MSG_INVALID_MONTH);
        p.month = n.value;
        break;
      case 'D':
        if (n.value == 0) return fail(ZT_MSG_INVALID_DAY);
        p.day = n.value;
        break;
      case 'H':
        p.hour = n.value;
        p.hourRead = true;
        break;
      case 'I':
        p.minute = n.value;
        break;
      case 'S':
        p.second = n.value;
        break;
      case 'F':
        p.fraction = fractionOf(n);
        break;
      case 'P':
        p.year = n.digits < 3 ? n.value + 1900 : n.value;
        p.yearSet = true;
        break;
      case 'O':
        if (p.baseYear == 0 && lastEra >= 0) p.baseYear = eraStartYear(s, lastEra);
        // Four digits are a calendar year. Anything else counts from the era's start, whose first
        // year is 1: with a start in 2019, a 6 gives 2024.
        p.year = n.digits == 4 ? n.value : p.baseYear + n.value - 1;
        p.yearSet = true;
        break;
      default:
        break;
    }
  }
  // The first-year text sets the year only when no number did.
  if (r.firstEraYear && !p.yearSet) {
    if (p.baseYear == 0 && lastEra >= 0) p.baseYear = eraStartYear(s, lastEra);
    p.year = p.baseYear;
    p.yearSet = true;
  }
  // A month name wins over a number that was assigned to the month.
  if (r.monthSeen) p.month = r.month;
  return 0;
}

int currentYear() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts.tm_year + 1900;
}

// Designators, defaults and ranges.
int16_t checkParts(const DateRead& r, uint16_t flags, Parts& p) {
  if (r.am != 0 || r.pm != 0) {
    if (!p.hourRead || (r.am != 0 && r.pm != 0) || p.hour > 12) return fail(ZT_MSG_INVALID_HOUR);
    // Twelve becomes 0 before the PM shift, so 12 AM is 0, 12 PM is 12 and 3 PM is 15.
    if (p.hour == 12) p.hour = 0;
    if (r.pm != 0) p.hour += 12;
  }
  // Defaults are filled in only for codes with a date element; a pure time code leaves the date
  // parts without them.
  if (r.hasDate && (flags & (MSK_MONTH | MSK_DAY | MSK_YEAR)) != 0) {
    if (p.month == 0) p.month = 1;
    if (p.day == 0) p.day = 1;
    // A named era without a year number stands for its start year; otherwise the current local
    // year is used.
    if (!p.yearSet) p.year = p.baseYear != 0 ? p.baseYear : currentYear();
    if (p.year > 9999 || p.year < 0) return fail(ZT_MSG_INVALID_YEAR);
    if (p.month > 12) return fail(ZT_MSG_INVALID_MONTH);
    // The year and month were checked first because daysInMonth needs both in range.
    if (p.day > daysInMonth(static_cast<int>(p.year), static_cast<int>(p.month))) {
      return fail(ZT_MSG_INVALID_DAY);
    }
  }
  // A zero passes even if the mask has no hour. A nonzero part is refused when its flag is not
  // set, and minutes and seconds follow the same rule.
  if (p.hour != 0 && ((flags & MSK_HOUR) == 0 || p.hour >= 24)) return fail(ZT_MSG_INVALID_HOUR);
  if (p.minute != 0 && ((flags & MSK_MINUTE) == 0 || p.minute >= 60))
    return fail(ZT_MSG_INVALID_MINUTE);
  if (p.second != 0 && ((flags & MSK_SECOND) == 0 || p.second >= 60))
    return fail(ZT_MSG_INVALID_SECOND);
  if (p.fraction >= 1000000) return fail(ZT_MSG_INVALID_FRACTION);
  return 0;
}

// Writes from the right, with leading zeros and no NUL. Digits beyond `width` are lost, so ranges
// must be settled before.
void putField(char* at, int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// The timestamp text stored in the mask's type.
int16_t storeStamp(unsigned char* out, const mask_info& mask, const Parts& p) {
  char stamp[kTimestampLength + 1] = "0000-00-00 00:00:00.000000";
  // The offsets address the digit groups of the template above, leaving its separators in place.
  putField(stamp, p.year, 4);
  putField(stamp + 5, p.month, 2);
  putField(stamp + 8, p.day, 2);
  putField(stamp + 11, p.hour, 2);
  putField(stamp + 14, p.minute, 2);
  putField(stamp + 17, p.second, 2);
  putField(stamp + 20, p.fraction, 6);
  const unsigned char* text = reinterpret_cast<const unsigned char*>(stamp);
  constexpr int32_t kStampAttr = 25;
  switch (mask.type) {
    case kTypeDecimal:
      return bcvtodec(out, mask.attr, text, kTimestampLength, kTypeDateTime, kStampAttr);
    case kTypeLong:
      return bcvtos32(reinterpret_cast<int32_t*>(out), text, kTimestampLength, kTypeDateTime,
                      kStampAttr);
    case kTypeShort:
      return bcvtos16(reinterpret_cast<int16_t*>(out), text, kTimestampLength, kTypeDateTime,
                      kStampAttr);
    case kTypeFloat:
      return bcvtof32(reinterpret_cast<float*>(out), text, kTimestampLength, kTypeDateTime,
                      kStampAttr);
    case kTypeDouble:
      return bcvtof64(reinterpret_cast<double*>(out), text, kTimestampLength, kTypeDateTime,
                      kStampAttr);
    case kTypeChar:
    case kTypeVarChar: {
      size_t room = mask.attr > 0 ? static_cast<size_t>(mask.attr) : 0;
      if (room < kTimestampLength) {
        addCatalogError(kMsgOutputFull) << static_cast<int32_t>(kTimestampLength) << mask.attr;
        return kMsgOutputFull;
      }
      std::memcpy(out, stamp, kTimestampLength);
      // A NUL is added only if there is a byte to spare; a target of exactly the timestamp's
      // length gets none.
      if (room > kTimestampLength) out[kTimestampLength] = '\0';
      return 0;
    }
    default:
      // Date and time targets also get the full timestamp text, which matches the size bcvchrto
      // reports for them.
      std::memcpy(out, stamp, kTimestampLength);
      return 0;
  }
}

}  // namespace

int16_t readDate(unsigned char* out, const char* text, size_t length, const mask_info& mask,
                 const intl_settings& settings) {
  uint16_t flags = mask.kinds[0];
  std::string code = effectiveCode(sectionCode(mask, 0), &flags);
  DateRead r;
  listExpected(code, r);
  int16_t rc = tokenize(text, length, code, flags, settings, r);
  if (rc != 0) return rc;
  // Counted after tokenizing, because a month name seen in the text reduces the numbers wanted.
  // Surplus numbers lead to a warning only, as assign stops when its elements are used up.
  size_t wanted = 0;
  for (const Expected& e : r.expected) wanted += takesNumber(e, r, settings.eraCount > 0);
  if (r.numbers.size() > wanted) {
    size_t shown = length < kPlaceholderLimit ? length : kPlaceholderLimit;
    addCatalogWarning(kWarnSurplus) << std::string_view(text, shown) << sectionCode(mask, 0);
  }
  Parts p;
  rc = assign(r, settings, p);
  if (rc == 0) rc = checkParts(r, flags, p);
  if (rc == 0) rc = storeStamp(out, mask, p);
  return rc;
}

}  // namespace detail
