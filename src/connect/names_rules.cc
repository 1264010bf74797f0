// Which names a connection's database takes bare: the character rules, the reserved-word tests
// and the case-insensitive search. All scans step by whole characters of the code page.
#include <algorithm>
#include <cstring>
#include <new>

#include "connect/connect.h"
#include "connect/names.h"
#include "platform/platform.h"
#include "util/util.h"

namespace names_detail {

// Any identifier case other than lower and sensitive follows the upper-case rule at the end, so
// unexpected values are treated as upper.
bool letterOfCase(unsigned char byte, uint16_t identifierCase) {
  if (!kyIsAlpha(byte)) return false;
  // This comes before the case tests because a lead byte is only part of a character and cannot be
  // folded by itself.
  if (isLeadByte(byte)) return true;
  if (identifierCase == SQL_IC_LOWER) return lowerByte(byte) == byte;
  if (identifierCase == SQL_IC_SENSITIVE) return true;
  return upperByte(byte) == byte;
}

// Characters match only when both length and bytes agree, so a single byte never matches half of a
// multi-byte character in the set.
bool inCharSet(const char* set, const char* text, size_t length) {
  if (set == nullptr) return false;
  for (const char* at = set; *at != '\0'; at = nextChar(at)) {
    const size_t have = static_cast<size_t>(nextChar(at) - at);
    if (have == length && std::memcmp(at, text, length) == 0) return true;
  }
  return false;
}

// Returns 0 only when `at` is at or past the end. The scanning loops test the position first, so
// that 0 cannot stall them.
size_t charAt(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  return charLength(text.data() + at, text.size() - at);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // The loop relies on equal sizes: it steps by the characters of `a` and reads `b` at the same
  // offsets.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    const size_t length = charAt(a, i);
    if (length > 1) {
      if (a.compare(i, length, b, i, length) != 0) return false;
    } else if (upperByte(static_cast<unsigned char>(a[i])) !=
               upperByte(static_cast<unsigned char>(b[i]))) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace names_detail

namespace {

using names_detail::charAt;
using names_detail::equalIgnoringCase;
using names_detail::inCharSet;
using names_detail::letterOfCase;

// The entries must be upper-case, because specialIsReservedWord compares them exactly with an
// upper-case copy of the word.
constexpr const char* kSpecialReservedWords[] = {
    "ALL",  "AND",  "BETWEEN", "COMPUTE", "DISTINCT", "FOR", "FROM",  "GROUP", "HAVING",
    "INTO", "LIKE", "NOT",     "NULL",    "OPTIONS",  "OR",  "ORDER", "WHERE"};

const cmg_capabilities* record(const void* connection) {
  return static_cast<const cmg_capabilities*>(connection);
}

// A null text becomes an empty view, for which the validity and reserved-word tests answer 0.
std::string_view view(const char* text) { return text != nullptr ? text : std::string_view(); }

bool fileBased(const cmg_capabilities* c) {
  return c != nullptr && (c->capabilityFlags2 & CMG_CAP2_FILE_BASED) != 0;
}

bool isDigitByte(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// The first word of a word list for which `match` holds; empty when none.
template <typename Match>
std::string_view findWord(const char* list, Match match) {
  if (list == nullptr) return {};
  // The list is a run of zero-terminated words closed by an empty one, as in "A\0B\0\0". The
  // result points into the list, so it lives only as long as the list does.
  for (const char* word = list; *word != '\0'; word += std::strlen(word) + 1) {
    if (match(std::string_view(word))) return word;
  }
  return {};
}

// Three bytes are the least for a quoted name with content, so a bare pair of quotes does not
// count. Quote characters in between are not examined.
bool quotedWhole(const cmg_capabilities* c, std::string_view name) {
  return c != nullptr && c->quoteChar != 0 && name.size() >= 3 && name.front() == c->quoteChar &&
         name.back() == c->quoteChar;
}

}  // namespace

uint16_t validCharacters(const cmg_capabilities* c, std::string_view name, int32_t kind) {
  if (name.empty()) return 0;
  // A name quoted as a whole skips the character rules, whatever stands between the quotes.
  if (quotedWhole(c, name)) return 1;
  const char* first = c == nullptr ? nullptr : kind != 0 ? c->columnFirstChars : c->tableFirstChars;
  const char* middle = c == nullptr ? nullptr
                       : kind != 0  ? c->columnMiddleChars
                                    : c->tableMiddleChars;
  // Without a connection the upper-case rule applies: "ABC1" is valid, "abc" is not.
  const uint16_t identifierCase = c != nullptr ? c->identifierCase : SQL_IC_UPPER;
  // Holds the first byte of a qualifier separator other than a period, or 0 for none. It lets a
  // qualified name pass as one name.
  char joint = 0;
  if (c != nullptr && c->qualifierSeparator != nullptr && c->qualifierSeparator[0] != '.')
    joint = c->qualifierSeparator[0];
  for (size_t at = 0; at < name.size();) {
    const size_t length = charAt(name, at);
    const auto byte = static_cast<unsigned char>(name[at]);
    bool allowed = letterOfCase(byte, identifierCase) ||
                   inCharSet(at == 0 ? first : middle, name.data() + at, length);
    // With the separator ":" the name "A:B" passes, but ":B" fails unless ":" is among the first
    // characters. A period gets no such exception and must be in the middle characters.
    if (at > 0) allowed = allowed || isDigitByte(byte) || (joint != 0 && name[at] == joint);
    if (!allowed) return 0;
    at += length;
  }
  return 1;
}

// Looks first in the sorted reserved words and then, for a non-zero clause type, through the
// FROM-clause words one by one.
uint16_t isReservedWord(const cmg_capabilities* c, std::string_view word, uint16_t clauseType) {
  if (c == nullptr || word.empty()) return 0;
  try {
    // Only the word is folded; the entries of both lists are compared as stored, so they match
    // only in upper case.
    const std::string upper = upperCopy(word);
    if (c->reservedWords != nullptr) {
      char** begin = c->reservedWords;
      char** end = begin + c->reservedWordCount;
      // The binary search needs the array sorted in strcmp order. An entry out of order could be
      // missed, and its word would then go unquoted.
      char** found =
          std::lower_bound(begin, end, upper, [](const char* entry, const std::string& w) {
            return std::strcmp(entry, w.c_str()) < 0;
          });
      if (found != end && upper == *found) return 1;
    }
    if (clauseType == 0) return 0;
    auto same = [&](std::string_view entry) { return entry == upper; };
    return findWord(c->fromReservedWords, same).empty() ? 0 : 1;
  } catch (const std::bad_alloc&) {
    return 0;  // a word that cannot be copied counts as not reserved
  }
}

uint16_t specialIsReservedWord(std::string_view word) {
  try {
    const std::string upper = upperCopy(word);
    for (const char* reserved : kSpecialReservedWords) {
      if (upper == reserved) return 1;
    }
  } catch (const std::bad_alloc&) {
  }
  // A failed copy of the word also ends here, so it counts as not reserved, as in isReservedWord.
  return 0;
}

// A name in quotes is looked up with its quotes on, so "ORDER" in quotes does not match the bare
// entry ORDER and stays valid.
uint16_t isValidName(const cmg_capabilities* c, std::string_view name, int32_t kind) {
  if (validCharacters(c, name, kind) == 0) return 0;
  return isReservedWord(c, name, kind == 0 ? 1 : 0) != 0 ? 0 : 1;
}

// A file-based connection is tested against the short fixed list only; its own reserved words play
// no part here.
uint16_t specialIsValidName(const cmg_capabilities* c, std::string_view name, int32_t kind) {
  if (!fileBased(c)) return isValidName(c, name, kind);
  if (validCharacters(c, name, kind) == 0) return 0;
  return specialIsReservedWord(name) != 0 ? 0 : 1;
}

// Bit 0x2 only chooses the list and is masked out before the clause type is passed on: options 3
// on a connection that is not file-based becomes clause type 1.
uint16_t isReservedToken(const cmg_capabilities* c, std::string_view token, uint16_t options) {
  if ((options & 0x2) != 0 && fileBased(c)) return specialIsReservedWord(token);
  return isReservedWord(c, token, static_cast<uint16_t>(options & ~0x2));
}

// With the entry "ROWID X" the token "rowid" matches, but "row" does not, because the entry goes
// on with a letter.
std::string_view findPseudoColumn(const cmg_capabilities* c, std::string_view token) {
  if (c == nullptr || token.empty()) return {};
  auto matches = [&](std::string_view entry) {
    if (entry.size() < token.size() || !equalIgnoringCase(entry.substr(0, token.size()), token))
      return false;
    // The token must end on a character boundary of the entry.
    size_t at = 0;
    while (at < token.size()) at += charAt(entry, at);
    // The steps overshoot when the token ends inside a multi-byte character of the entry, and the
    // match is then refused.
    if (at != token.size()) return false;
    if (entry.size() == token.size()) return true;
    // The entry is longer than the token here, so this byte exists.
    const auto next = static_cast<unsigned char>(entry[at]);
    if (next == ' ' || (next >= '\t' && next <= '\r')) return true;
    return isDoubleByteBlank(entry, at);
  };
  return findWord(c->pseudoColumns, matches);
}

// Unlike findPseudoColumn, this needs the whole entry to equal the token.
uint16_t isWhereTerminator(const cmg_capabilities* c, std::string_view token) {
  if (c == nullptr || token.empty()) return 0;
  auto same = [&](std::string_view entry) { return equalIgnoringCase(entry, token); };
  return findWord(c->whereTerminators, same).empty() ? 0 : 1;
}

ZT_EXTERN_C ZT_EXPORT uint16_t cmgValidCharacters(void* connection, const char* name,
                                                  int32_t kind) {
  return exportedCall(environmentOf(connection), uint16_t{0}, [&]() -> uint16_t {
    return validCharacters(record(connection), view(name), kind);
  });
}

ZT_EXTERN_C ZT_EXPORT uint16_t cmgIsValidName(void* connection, const char* name, int32_t kind) {
  return exportedCall(environmentOf(connection), uint16_t{0}, [&]() -> uint16_t {
    return isValidName(record(connection), view(name), kind);
  });
}

ZT_EXTERN_C ZT_EXPORT uint16_t cmgSpecialIsValidName(void* connection, const char* name,
                                                     int32_t kind) {
  return exportedCall(environmentOf(connection), uint16_t{0}, [&]() -> uint16_t {
    return specialIsValidName(record(connection), view(name), kind);
  });
}

ZT_EXTERN_C ZT_EXPORT uint16_t cmgIsReservedWord(void* connection, const char* word,
                                                 uint16_t clauseType) {
  return exportedCall(environmentOf(connection), uint16_t{0}, [&]() -> uint16_t {
    return isReservedWord(record(connection), view(word), clauseType);
  });
}

ZT_EXTERN_C ZT_EXPORT uint16_t cmgSpecialIsReservedWord(const char* word) {
  return exportedCall(nullptr, uint16_t{0},
                      [&]() -> uint16_t { return specialIsReservedWord(view(word)); });
}

// Returns a pointer into `text`, or null when nothing matches. Folding works one way: a lower-case
// letter in the text matches an upper-case one in the pattern, so "WHERE" finds "where", but the
// pattern "where" does not find "WHERE".
ZT_EXTERN_C ZT_EXPORT const char* cmgFindCi(const char* text, const char* pattern) {
  return exportedCall(nullptr, static_cast<const char*>(nullptr), [&]() -> const char* {
    if (text == nullptr) return nullptr;
    if (pattern == nullptr || *pattern == '\0') return text;
    // Starting points move by whole characters, so a match cannot begin at a trail byte.
    for (const char* start = text; *start != '\0'; start = nextChar(start)) {
      const char* t = start;
      const char* p = pattern;
      while (*p != '\0' && *t != '\0') {
        const char* after = nextChar(t);
        const auto length = static_cast<size_t>(after - t);
        if (length > 1) {
          // strncmp stops at the end of the pattern, so a pattern shorter than the character is
          // not read past its terminator.
          if (std::strncmp(t, p, length) != 0) break;
        } else if (*t != *p && !(*t >= 'a' && *t <= 'z' && *p == *t - ('a' - 'A'))) {
          break;
        }
        t = after;
        p += length;
      }
      // The inner loop also stops when the text runs out; only a pattern used up to its terminator
      // is a match.
      if (*p == '\0') return start;
    }
    return nullptr;
  });
}
