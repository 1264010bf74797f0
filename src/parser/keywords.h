// Internal to the parser: the words the parser acts on, recognised once per token.
#ifndef ZTSQL_PARSER_KEYWORDS_H
#define ZTSQL_PARSER_KEYWORDS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace detail {

// Labels for the words keywordOf recognises. Each value but kNone has a row in kKeywords, and a
// new value is never returned until it gets one. The order here need not follow the order of the
// rows, because every row names its own value.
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
  kWhere,
  kCase,
  kCross,
  kDate,
  kEnd,
  kFetch,
  kFilter,
  kFull,
  kInner,
  kInterval,
  kLateral,
  kLimit,
  kMaterialized,
  kNatural,
  kNot,
  kOffset,
  kOver,
  kRecursive,
  kRight,
  kTime,
  kTimestamp,
  kUsing,
  kWindow,
  kWith,
  kValues,
  kLock
};

// One row of the keyword list. The view points at a string literal, so it stays valid for the
// whole run and can be used in constant expressions.
struct KeywordEntry {
  std::string_view text;
  Keyword keyword;
};

// Each text must consist of 2 to 12 ASCII letters: keywordOf turns other lengths away before it
// looks here, and it compares by flipping bit 0x20, which is a mere case change only for letters.
// The rows may stand in any order. Were a word listed twice, the upper row would win, since it
// takes the earlier slot on the probe path.
inline constexpr KeywordEntry kKeywords[] = {{"ALL", Keyword::kAll},
                                             {"AS", Keyword::kAs},
                                             {"AVG", Keyword::kAvg},
                                             {"BY", Keyword::kBy},
                                             {"COMPUTE", Keyword::kCompute},
                                             {"CONNECT", Keyword::kConnect},
                                             {"COUNT", Keyword::kCount},
                                             {"DISTINCT", Keyword::kDistinct},
                                             {"EXCEPT", Keyword::kExcept},
                                             {"FOR", Keyword::kFor},
                                             {"FROM", Keyword::kFrom},
                                             {"GROUP", Keyword::kGroup},
                                             {"HAVING", Keyword::kHaving},
                                             {"HOLDLOCK", Keyword::kHoldlock},
                                             {"IN", Keyword::kIn},
                                             {"INTERSECT", Keyword::kIntersect},
                                             {"INTO", Keyword::kInto},
                                             {"JOIN", Keyword::kJoin},
                                             {"LEFT", Keyword::kLeft},
                                             {"MAX", Keyword::kMax},
                                             {"MIN", Keyword::kMin},
                                             {"MINUS", Keyword::kMinus},
                                             {"NULL", Keyword::kNull},
                                             {"OF", Keyword::kOf},
                                             {"OJ", Keyword::kOj},
                                             {"ON", Keyword::kOn},
                                             {"OPTIONS", Keyword::kOptions},
                                             {"ORDER", Keyword::kOrder},
                                             {"OUTER", Keyword::kOuter},
                                             {"SELECT", Keyword::kSelect},
                                             {"START", Keyword::kStart},
                                             {"SUM", Keyword::kSum},
                                             {"UNION", Keyword::kUnion},
                                             {"UPDATE", Keyword::kUpdate},
                                             {"WHERE", Keyword::kWhere},
                                             {"CASE", Keyword::kCase},
                                             {"CROSS", Keyword::kCross},
                                             {"DATE", Keyword::kDate},
                                             {"END", Keyword::kEnd},
                                             {"FETCH", Keyword::kFetch},
                                             {"FILTER", Keyword::kFilter},
                                             {"FULL", Keyword::kFull},
                                             {"INNER", Keyword::kInner},
                                             {"INTERVAL", Keyword::kInterval},
                                             {"LATERAL", Keyword::kLateral},
                                             {"LIMIT", Keyword::kLimit},
                                             {"MATERIALIZED", Keyword::kMaterialized},
                                             {"NATURAL", Keyword::kNatural},
                                             {"NOT", Keyword::kNot},
                                             {"OFFSET", Keyword::kOffset},
                                             {"OVER", Keyword::kOver},
                                             {"RECURSIVE", Keyword::kRecursive},
                                             {"RIGHT", Keyword::kRight},
                                             {"TIME", Keyword::kTime},
                                             {"TIMESTAMP", Keyword::kTimestamp},
                                             {"USING", Keyword::kUsing},
                                             {"WINDOW", Keyword::kWindow},
                                             {"WITH", Keyword::kWith},
                                             {"VALUES", Keyword::kValues},
                                             {"LOCK", Keyword::kLock}};
// 60 rows, which leaves 196 of the 256 slots empty. The count must not pass 255: a slot keeps the
// row index plus one in a single byte, and both probing loops need at least one empty slot to stop
// at.
inline constexpr size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];

// An open-addressed hash table over the keywords, keyed on the length and the case-folded
// first, second and last characters: a word that is no keyword costs one or two probes.
inline constexpr size_t kKeywordSlots = 256;

// Reads word[1] unchecked, so size must be at least 2; keywordOf makes sure of that. For "AS" the
// sum is 2 * 37 + 97 * 11 + 115 * 5 + 115 = 1831, and 1831 % 256 gives slot 39, the same as for
// "as".
constexpr size_t keywordHash(const char* word, size_t size) {
  const auto fold = [](char c) {
    // Setting bit 0x20 gives both cases of a letter one value. Some other characters fall together
    // as well, such as '@' and '`', which costs extra probes at most, because keywordOf still
    // compares the text.
    return static_cast<size_t>(static_cast<unsigned char>(c) | 0x20);
  };
  return (size * 37 + fold(word[0]) * 11 + fold(word[1]) * 5 + fold(word[size - 1])) %
         kKeywordSlots;
}

// Filled by the lambda during compilation, so lookups need no start-up step and share only
// constant data.
inline constexpr auto kKeywordTable = [] {
  struct Table {
    uint8_t slot[kKeywordSlots] = {};  // index + 1 into kKeywords; 0 for an empty slot
  } table;
  for (size_t e = 0; e < kKeywordCount; ++e) {
    // A taken slot sends the row on to the next one, wrapping from 255 to 0. keywordOf walks the
    // same path; if the two stepped differently, a displaced keyword would not be found.
    size_t at = keywordHash(kKeywords[e].text.data(), kKeywords[e].text.size());
    while (table.slot[at] != 0) at = (at + 1) % kKeywordSlots;
    // Adding one keeps 0 free to mean empty: "ALL", row 0, is stored as 1.
    table.slot[at] = static_cast<uint8_t>(e + 1);
  }
  return table;
}();

// The keyword a word is, ignoring ASCII case; kNone for any other text.
inline Keyword keywordOf(std::string_view word) {
  const size_t size = word.size();
  // The bounds are the lengths of the shortest rows, such as "AS", and of the longest,
  // "MATERIALIZED". The lower one also keeps keywordHash from reading beyond an empty or
  // one-character word; a longer keyword would need the upper one raised.
  if (size < 2 || size > 12) return Keyword::kNone;
  // The loop has no end condition of its own: it leaves at a match or at the first empty slot,
  // which proves that the word was never inserted.
  for (size_t at = keywordHash(word.data(), size);; at = (at + 1) % kKeywordSlots) {
    const uint8_t slot = kKeywordTable.slot[at];
    if (slot == 0) return Keyword::kNone;
    const std::string_view text = kKeywords[slot - 1].text;
    if (text.size() != size) continue;
    // For "From", 'F' equals the row's letter as it stands, and 'r' ^ 0x20 gives 'R'. i reaches
    // size only when every character matched; the length test above makes indexing both texts
    // valid.
    size_t i = 0;
    while (i < size && (word[i] == text[i] || (word[i] ^ 0x20) == text[i])) ++i;
    if (i == size) return kKeywords[slot - 1].keyword;
  }
}

}  // namespace detail

#endif
