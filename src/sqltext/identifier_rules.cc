// The reserved-word, pseudo-column and WHERE-terminator tests of the parser. They read only
// the connection's profile fields.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "sqltext/sqltext.h"

namespace identifier_rules {
namespace {

// Classifies tokens and finds literal prefixes by searching lists, nearly all of them held in the
// connection record. isReservedToken chooses between the fixed list here and the connection's own
// reserved words. Reserved words are upper-cased once and then matched exactly, while
// pseudo-columns and WHERE terminators are compared without regard to case. A null connection or
// an empty token finds nothing in the connection's lists.
constexpr const char* kSpecialReservedWords[] = {
    "ALL",  "AND",  "BETWEEN", "COMPUTE", "DISTINCT", "FOR", "FROM",  "GROUP", "HAVING",
    "INTO", "LIKE", "NOT",     "NULL",    "OPTIONS",  "OR",  "ORDER", "WHERE"};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperByte(static_cast<unsigned char>(a[i])) != upperByte(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Calls `visit` for each word of a word list (NUL-separated, ended by an empty word) until it
// returns true; returns that word, or empty.
template <typename Visit>
std::string_view findInWordList(const char* list, Visit visit) {
  if (list == nullptr) return {};
  // The extra 1 steps over the word's NUL. For "A\0BC\0\0" the words start at offsets 0 and 2, and
  // the NUL at offset 5 ends the loop.
  for (const char* word = list; *word != '\0'; word += std::strlen(word) + 1) {
    std::string_view view(word);
    if (visit(view)) return view;
  }
  return {};
}

}  // namespace

uint16_t cmgIsReservedWord(const cmg_capabilities* connection, std::string_view word,
                           uint16_t clauseType) {
  if (connection == nullptr || word.empty()) return 0;
  // Short ASCII words are upper-cased in a 64-byte area; others through the code page.
  char area[64];
  std::string_view upper;
  std::string longer;
  // At most 63 bytes qualify, which leaves room for the terminator in the area.
  const bool ascii = word.size() < sizeof area && std::all_of(word.begin(), word.end(), [](char c) {
                       return static_cast<unsigned char>(c) < 0x80;
                     });
  if (ascii) {
    for (size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      area[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    area[word.size()] = '\0';
    upper = std::string_view(area, word.size());
  } else {
    longer = upperCopy(word);
    upper = longer;
  }
  // The binary search needs the entries upper-cased and sorted by byte value; an entry out of
  // order can be missed.
  if (connection->reservedWords != nullptr) {
    char** begin = connection->reservedWords;
    char** end = begin + connection->reservedWordCount;
    char** found = std::lower_bound(begin, end, upper, [](const char* entry, std::string_view w) {
      return std::string_view(entry) < w;
    });
    if (found != end && upper == *found) return 1;
  }
  // Clause type 0 stops at the general list; other values also search the FROM words, which must
  // be stored in upper case to match.
  if (clauseType == 0) return 0;
  auto same = [&](std::string_view entry) { return entry == upper; };
  return findInWordList(connection->fromReservedWords, same).empty() ? 0 : 1;
}

uint16_t cmgSpecialIsReservedWord(std::string_view word) {
  const std::string upper = upperCopy(word);
  for (const char* reserved : kSpecialReservedWords) {
    if (upper == reserved) return 1;
  }
  return 0;
}

uint16_t isReservedToken(const cmg_capabilities* connection, std::string_view token,
                         uint16_t options) {
  const bool fileBased =
      connection != nullptr && (connection->capabilityFlags2 & CMG_CAP2_FILE_BASED) != 0;
  // Bit 0x2 asks for the fixed list but counts only for file-based sources. Otherwise it is
  // cleared so that it cannot pass as a clause type: options 2 becomes 0, and 3 becomes 1.
  if ((options & 0x2) != 0 && fileBased) return cmgSpecialIsReservedWord(token);
  return cmgIsReservedWord(connection, token, options & ~0x2);
}

std::string_view findPseudoColumn(const cmg_capabilities* connection, std::string_view token) {
  if (connection == nullptr || token.empty()) return {};
  auto matches = [&](std::string_view entry) {
    // The token need only match the entry's first word, and the whole entry is returned. "ROWNUM"
    // finds "ROWNUM X" but not "ROWNUMBER", where no blank follows.
    if (entry.size() < token.size() || !equalsIgnoringCase(entry.substr(0, token.size()), token))
      return false;
    if (entry.size() == token.size()) return true;
    const auto next = static_cast<unsigned char>(entry[token.size()]);
    if (next == ' ' || (next >= '\t' && next <= '\r')) return true;
    // 0x81 0x40 is the double-byte space of Shift-JIS; the size test makes sure its second byte
    // exists.
    return next == 0x81 && entry.size() > token.size() + 1 && entry[token.size() + 1] == 0x40;
  };
  return findInWordList(connection->pseudoColumns, matches);
}

uint16_t isWhereTerminator(const cmg_capabilities* connection, std::string_view token) {
  if (connection == nullptr || token.empty()) return 0;
  auto same = [&](std::string_view entry) { return equalsIgnoringCase(entry, token); };
  return findInWordList(connection->whereTerminators, same).empty() ? 0 : 1;
}

std::string_view literalPrefix(const cmg_capabilities* connection, int16_t sqlType) {
  if (connection == nullptr || connection->literalAffixes == nullptr) return {};
  for (uint16_t i = 0; i < connection->literalAffixCount; ++i) {
    const cmgLiteralAffix& affix = connection->literalAffixes[i];
    // The first entry of the type wins. A null prefix gives empty text, just as an unlisted type
    // does.
    if (affix.sqlType == sqlType) return affix.prefix != nullptr ? affix.prefix : "";
  }
  return {};
}

}  // namespace identifier_rules
