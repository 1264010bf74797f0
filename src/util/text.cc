/*
 * Text helpers for code pages where a character may take several bytes: comparing, searching,
 * wildcard matching, number conversion, bounded copying and cutting words out of a line. Loops
 * over text mostly step by whole characters, so a trail byte is not mistaken for a character of
 * its own. Wildcard matching first turns the pattern into items and then runs the text against
 * them. Number parsing checks the complete form before it stores a result, so a refused text
 * leaves the caller's value as it was. The only state kept between calls is two locale objects,
 * each made on first use.
 */
#include "util/text.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/platform.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t charAt(std::string_view text, size_t at) {
  return charLength(text.data() + at, text.size() - at);
}

// Characters equal, ignoring case when asked; a and b are whole characters.
bool sameChar(std::string_view a, std::string_view b, bool exactCase) {
  if (a == b) return true;
  if (exactCase || a.size() != b.size()) return false;
  if (a.size() == 1) {
    return upperByte(static_cast<unsigned char>(a[0])) ==
           upperByte(static_cast<unsigned char>(b[0]));
  }
  // Multi-byte characters need upperCopy, since folding their bytes one at a time could change a
  // trail byte.
  return upperCopy(a) == upperCopy(b);
}

// Compares character by character; single-byte characters through `fold` when given.
int compareChars(std::string_view a, std::string_view b, bool foldCase) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const size_t la = charAt(a, i), lb = charAt(b, j);
    if (la == 1 && lb == 1) {
      auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
      if (foldCase) {
        ca = upperByte(ca);
        cb = upperByte(cb);
      }
      if (ca != cb) return ca < cb ? -1 : 1;
    } else {
      // Reached when either character is multi-byte. Case is not folded here, even when foldCase
      // is set. A zero result means equal bytes, so both sides then advance by the same length.
      const int byBytes = a.substr(i, la).compare(b.substr(j, lb));
      if (byBytes != 0) return byBytes < 0 ? -1 : 1;
    }
    i += la;
    j += lb;
  }
  // One text is a prefix of the other, and the longer one sorts after it.
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

// One step of a parsed pattern. For kLiteral, chars is a view of one whole character in the
// pattern, so the pattern must outlive the items; the other kinds leave it empty.
struct PatternItem {
  enum Kind { kLiteral, kOne, kAny } kind;
  std::string_view chars;
};

std::vector<PatternItem> parsePattern(std::string_view pattern, char anyRun, char oneChar,
                                      char escape) {
  std::vector<PatternItem> items;
  for (size_t at = 0; at < pattern.size();) {
    const size_t length = charAt(pattern, at);
    const char c = pattern[at];
    // The escape is tested before the wildcards, so an escaped wildcard becomes a literal. With
    // escape '\' and any-run '%', the pattern 50\%% gives the literals 5, 0 and %, then one
    // any-run. An escape of 0 turns this off.
    if (length == 1 && escape != 0 && c == escape) {
      const size_t next = at + 1;
      if (next >= pattern.size()) {  // a final escape stands for itself
        items.push_back({PatternItem::kLiteral, pattern.substr(at, 1)});
        break;
      }
      const size_t literal = charAt(pattern, next);
      items.push_back({PatternItem::kLiteral, pattern.substr(next, literal)});
      at = next + literal;
      continue;
    }
    if (length == 1 && c == anyRun) {
      // Adjacent any-runs match the same texts as a single one, so they are merged.
      if (items.empty() || items.back().kind != PatternItem::kAny) {
        items.push_back({PatternItem::kAny, {}});
      }
    } else if (length == 1 && c == oneChar) {
      items.push_back({PatternItem::kOne, {}});
    } else {
      items.push_back({PatternItem::kLiteral, pattern.substr(at, length)});
    }
    at += length;
  }
  return items;
}

// Matches with backtracking to the most recent any-run only: every earlier any-run can keep
// what it took, so the work stays within text length times pattern length.
bool matchItems(std::string_view text, const std::vector<PatternItem>& items, bool exactCase) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t item = 0, at = 0, resumeItem = kNone, resumeAt = 0;
  while (at < text.size()) {
    if (item < items.size() && items[item].kind == PatternItem::kAny) {
      // The any-run takes nothing at first; the resume point remembers where to come back and let
      // it take more.
      resumeItem = ++item;
      resumeAt = at;
      continue;
    }
    if (item < items.size()) {
      const size_t length = charAt(text, at);
      const PatternItem& p = items[item];
      if (p.kind == PatternItem::kOne || sameChar(text.substr(at, length), p.chars, exactCase)) {
        at += length;
        ++item;
        continue;
      }
    }
    if (resumeItem == kNone) return false;
    // Lets the last any-run take one more whole character and retries the items after it. With a%c
    // against abcbc, the c matches at offset 2 but text is left over, so the run grows until c
    // matches at offset 4 and the text ends.
    resumeAt += charAt(text, resumeAt);
    at = resumeAt;
    item = resumeItem;
  }
  while (item < items.size() && items[item].kind == PatternItem::kAny) ++item;
  // The text is used up. Trailing any-runs were skipped because they can match nothing; another
  // item left over means no match.
  return item == items.size();
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Parses [blanks][sign]digits[blanks]; the magnitude must not pass `limit` (positive) or
// `negativeLimit` (negative; 0 means no minus sign allowed).
KyStatus parseInteger(std::string_view text, uint64_t limit, uint64_t negativeLimit,
                      int64_t& magnitudeSigned, bool& negative) {
  text = trimBlanks(text);
  negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || (negative && negativeLimit == 0)) return 1;
  const uint64_t bound = negative ? negativeLimit : limit;
  uint64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return 1;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so value cannot overflow. With bound 32767 and value 3276, digit 7
    // gives (32767 - 7) / 10 = 3276 and passes, while digit 8 gives 3275 and is refused.
    if (value > (bound - digit) / 10) return 1;
    value = value * 10 + digit;
  }
  // Negating in unsigned arithmetic lets a magnitude of 2^63 become the smallest int64_t without
  // signed overflow.
  magnitudeSigned = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return 0;
}

template <typename T>
KyStatus convertInteger(std::string_view text, T& value) {
  const auto limit = static_cast<uint64_t>(std::numeric_limits<T>::max());
  uint64_t negativeLimit = 0;
  // A signed type reaches one further below zero, for example -32768 against 32767 for int16_t.
  // Unsigned types keep 0, so even "-0" is refused.
  if constexpr (std::numeric_limits<T>::is_signed) negativeLimit = limit + 1;
  int64_t parsed = 0;
  bool negative = false;
  if (parseInteger(text, limit, negativeLimit, parsed, negative) != 0) return 1;
  value = static_cast<T>(parsed);
  return 0;
}

// True for [sign]digits[.digits][e[sign]digits] with at least one mantissa digit.
bool isDecimalNumber(std::string_view text) {
  size_t at = 0;
  auto digits = [&] {
    const size_t start = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    return at - start;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // Accepts "5." and ".5" but refuses a lone "." or sign.
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

locale_t cLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

locale_t userCollation() {
  static locale_t locale = [] {
    locale_t made = newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(0));
    // Falls back to the C locale when the user's collation cannot be loaded.
    return made != static_cast<locale_t>(0) ? made : cLocale();
  }();
  return locale;
}

bool isWordBreak(char c) {
  return isBlank(c) || isLineEnd(c) || c == '\0' || std::strchr("(),;=", c) != nullptr;
}

// Copies [from, to) into token, cut on a character boundary to fit.
void copyToken(const char* from, const char* to, char* token, size_t size) {
  if (size == 0) return;
  const size_t length = fitChars(from, static_cast<size_t>(to - from), size - 1);
  std::memcpy(token, from, length);
  token[length] = '\0';
}

}  // namespace

int strCompare(const char* a, const char* b) {
  // Null sorts before any text, the empty one included, and two nulls are equal.
  if (a == nullptr || b == nullptr) return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
  const int result = std::strcmp(a, b);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

int strCompareCi(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
  return compareChars(a, b, true);
}

int strCompareIntl(std::string_view a, std::string_view b) {
  const std::string left(a), right(b);
  const int collated = strcoll_l(left.c_str(), right.c_str(), userCollation());
  if (collated != 0) return collated < 0 ? -1 : 1;
  // Collation may call different texts equal, and strcoll_l stops at an embedded zero. Comparing
  // the bytes settles such ties, so 0 is returned only for identical texts.
  const int bytes = a.compare(b);
  return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

const char* strFind(const char* text, const char* what) {
  if (text == nullptr || what == nullptr) return nullptr;
  const size_t length = std::strlen(what);
  for (const char* at = text;; at = nextChar(at)) {
    // Matching comes before the end test, so an empty what is found at once, even in an empty
    // text.
    if (std::strncmp(at, what, length) == 0) return at;
    if (*at == '\0') return nullptr;
  }
}

const char* strFindReverse(const char* text, const char* what) {
  const char* last = nullptr;
  for (const char* at = strFind(text, what); at != nullptr;) {
    last = at;
    // An empty what also matches at the terminator; stopping there keeps nextChar from stepping
    // past it.
    if (*at == '\0') break;
    // Continues one character after the match start, so overlapping matches count: "aa" in "aaa"
    // is last found at offset 1.
    at = strFind(nextChar(at), what);
  }
  return last;
}

size_t strRightTrim(const char* text) {
  return text == nullptr ? 0 : strRightTrim(text, std::strlen(text));
}

size_t strRightTrim(const char* text, size_t length) {
  // A space is never a trail byte in the supported code pages, so trimming bytes is safe.
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

size_t strCopy(char* dest, const char* source, size_t size) {
  if (size == 0) return 0;
  const size_t length = source == nullptr ? 0 : fitChars(source, std::strlen(source), size - 1);
  // memmove allows source and dest to overlap.
  if (length > 0) std::memmove(dest, source, length);
  dest[length] = '\0';
  return length;
}

int strLike(const char* text, const char* pattern, char anyRun, char oneChar, char escape,
            bool exactCase) {
  // A null pattern matches any text, a null text included. With a real pattern, null text is
  // treated as empty.
  if (pattern == nullptr) return 1;
  return strLike(text != nullptr ? std::string_view(text) : std::string_view(), pattern, anyRun,
                 oneChar, escape, exactCase);
}

int strLike(std::string_view text, std::string_view pattern, char anyRun, char oneChar, char escape,
            bool exactCase) {
  return matchItems(text, parsePattern(pattern, anyRun, oneChar, escape), exactCase) ? 1 : 0;
}

bool kyIsAlpha(unsigned char byte) { return isLetterByte(byte); }

int floatCompare(double a, double b) {
  const bool nanA = std::isnan(a), nanB = std::isnan(b);
  // NaN sorts before every number and equals another NaN, which plain comparisons could not give.
  if (nanA || nanB) return (nanA ? 0 : 1) - (nanB ? 0 : 1);
  return a < b ? -1 : a > b ? 1 : 0;
}

KyStatus convert(std::string_view text, int16_t& value) { return convertInteger(text, value); }
KyStatus convert(std::string_view text, uint16_t& value) { return convertInteger(text, value); }
KyStatus convert(std::string_view text, int32_t& value) { return convertInteger(text, value); }
KyStatus convert(std::string_view text, uint32_t& value) { return convertInteger(text, value); }
KyStatus convert(std::string_view text, int64_t& value) { return convertInteger(text, value); }

KyStatus convert(std::string_view text, double& value) {
  text = trimBlanks(text);
  // Checking the form first keeps out what strtod would also take, such as "inf", "nan" and
  // hexadecimal.
  if (!isDecimalNumber(text)) return 1;
  const std::string copy(text);
  errno = 0;
  const double parsed = strtod_l(copy.c_str(), nullptr, cLocale());
  // Only overflow is refused; a number too small for a double is stored as the zero or tiny value
  // strtod_l returns.
  if (errno == ERANGE && std::isinf(parsed)) return 1;
  value = parsed;
  return 0;
}

size_t convert(int64_t value, char* buffer, size_t size) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  if (size == 0) return 0;
  // The terminator needs a byte too: 1234 needs a size of 5. A number that does not fit gives an
  // empty string and 0, not cut digits.
  if (static_cast<size_t>(length) >= size) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, text, static_cast<size_t>(length) + 1);
  return static_cast<size_t>(length);
}

size_t convert(uint64_t value, char* buffer, size_t size) {
  char text[32];
  const int length =
      std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  if (size == 0) return 0;
  if (static_cast<size_t>(length) >= size) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, text, static_cast<size_t>(length) + 1);
  return static_cast<size_t>(length);
}

size_t convert(double value, int decimals, char* buffer, size_t size) {
  if (size == 0) return 0;
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  const int length = std::snprintf(buffer, size, "%.*f", decimals, value);
  // snprintf returns the length it needed, so a result of size or more means the buffer holds a
  // cut number, which is cleared.
  if (length < 0 || static_cast<size_t>(length) >= size) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(length);
}

// Cuts one token from text and returns where the next call should continue, or null when none is
// left. For "a,b" successive calls give "a", ",", "b" and then null. Line ends are not skipped, so
// a text that starts with one, after blanks, gives null. A token too long for the buffer is cut,
// but the returned position still lies after the whole token.
const char* buttoken(const char* text, char* token, size_t size, uint16_t option) {
  if (size > 0) token[0] = '\0';
  if (text == nullptr) return nullptr;
  while (isBlank(*text)) ++text;
  const char* end = text;
  if ((option & kTokenKeepBlanks) != 0) {
    while (*end != '\0' && *end != '(' && !isLineEnd(*end)) end = nextChar(end);
  } else if (*end != '\0' && std::strchr("(),;=", *end) != nullptr) {
    // strchr would also find the terminating zero, so the test for it comes first and end cannot
    // pass the text's end.
    ++end;
  } else {
    while (!isWordBreak(*end)) end = nextChar(end);
  }
  if (end == text) return nullptr;
  copyToken(text, end, token, size);
  return end;
}

// Returns the address of the copied terminator, so that calls can be chained to append. The caller
// must provide room for source and its terminator.
char* BUTSTCPY(char* dest, const char* source) {
  const size_t length = std::strlen(source);
  std::memmove(dest, source, length + 1);
  return dest + length;
}

void* BUTMMCPD(void* dest, const void* source, size_t count) {
  // With a count of 0 neither pointer is used, so they may be null.
  return count == 0 ? dest : std::memmove(dest, source, count);
}
