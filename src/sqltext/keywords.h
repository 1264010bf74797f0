// Internal to sqltext: the words the parser acts on, recognised once per token.
#ifndef ZTSQL_SQLTEXT_KEYWORDS_H
#define ZTSQL_SQLTEXT_KEYWORDS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace detail {

enum class Keyword {
  kNone,
  kAll,
  kAs,
  kAvg,
  kBy,
  kCompute,
  kConnect,
  kCount,
  kDistinct,
  kExcept,
  kFor,
  kFrom,
  kGroup,
  kHaving,
  kHoldlock,
  kIn,
  kIntersect,
  kInto,
  kJoin,
  kLeft,
  kMax,
  kMin,
  kMinus,
  kNull,
  kOf,
  kOj,
  kOn,
  kOptions,
  kOrder,
  kOuter,
  kSelect,
  kStart,
  kSum,
  kUnion,
  kUpdate,
  kWhere
};

struct KeywordEntry {
  std::string_view text;
  Keyword keyword;
};

// Sorted by text, so that the words of one first letter stand together.
inline constexpr KeywordEntry kKeywords[] = {
    {"ALL", Keyword::kAll},         {"AS", Keyword::kAs},
    {"AVG", Keyword::kAvg},         {"BY", Keyword::kBy},
    {"COMPUTE", Keyword::kCompute}, {"CONNECT", Keyword::kConnect},
    {"COUNT", Keyword::kCount},     {"DISTINCT", Keyword::kDistinct},
    {"EXCEPT", Keyword::kExcept},   {"FOR", Keyword::kFor},
    {"FROM", Keyword::kFrom},       {"GROUP", Keyword::kGroup},
    {"HAVING", Keyword::kHaving},   {"HOLDLOCK", Keyword::kHoldlock},
    {"IN", Keyword::kIn},           {"INTERSECT", Keyword::kIntersect},
    {"INTO", Keyword::kInto},       {"JOIN", Keyword::kJoin},
    {"LEFT", Keyword::kLeft},       {"MAX", Keyword::kMax},
    {"MIN", Keyword::kMin},         {"MINUS", Keyword::kMinus},
    {"NULL", Keyword::kNull},       {"OF", Keyword::kOf},
    {"OJ", Keyword::kOj},           {"ON", Keyword::kOn},
    {"OPTIONS", Keyword::kOptions}, {"ORDER", Keyword::kOrder},
    {"OUTER", Keyword::kOuter},     {"SELECT", Keyword::kSelect},
    {"START", Keyword::kStart},     {"SUM", Keyword::kSum},
    {"UNION", Keyword::kUnion},     {"UPDATE", Keyword::kUpdate},
    {"WHERE", Keyword::kWhere}};
inline constexpr size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];

// firstOfLetter[c - 'A'] is the first entry whose text begins with c or a later letter.
inline constexpr auto kFirstOfLetter = [] {
  struct Table {
    uint8_t index[27] = {};
  } table;
  size_t entry = 0;
  for (int letter = 0; letter <= 26; ++letter) {
    while (entry < kKeywordCount && kKeywords[entry].text[0] < 'A' + letter) ++entry;
    table.index[letter] = static_cast<uint8_t>(entry);
  }
  return table;
}();

// The keyword a word is, ignoring ASCII case; kNone for any other text.
inline Keyword keywordOf(std::string_view word) {
  if (word.size() < 2 || word.size() > 9) return Keyword::kNone;
  const int first = (word[0] & ~0x20) - 'A';
  if (first < 0 || first >= 26) return Keyword::kNone;
  for (size_t e = kFirstOfLetter.index[first]; e < kFirstOfLetter.index[first + 1]; ++e) {
    const std::string_view text = kKeywords[e].text;
    if (text.size() != word.size()) continue;
    size_t i = 1;
    while (i < text.size() && (word[i] == text[i] || (word[i] ^ 0x20) == text[i])) ++i;
    if (i == text.size()) return kKeywords[e].keyword;
  }
  return Keyword::kNone;
}

}  // namespace detail

#endif
