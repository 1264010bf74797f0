// The FROM list of a SELECT, rebuilt in the dialect's table-name case, with {oj ...} escapes
// moved into a separate table list and their conditions into the WHERE text.
#include <algorithm>
#include <vector>

#include "frame/frame.h"
#include "platform/platform.h"
#include "parser/keywords.h"
#include "parser/parse_internal.h"

namespace detail {
namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isChar(const KyToken& token, char c) { return token.length == 1 && token.text[0] == c; }

bool isWordToken(const KyToken& token) {
  return token.type == kTokenName || token.type == kTokenTable || token.type == kTokenQuotedName;
}

// Equal in the code page's upper case; ASCII is folded here without the code page's tables.
bool sameUpper(char a, char b) {
  const auto x = static_cast<unsigned char>(a);
  const auto y = static_cast<unsigned char>(b);
  if (x == y) return true;
  if ((x | y) < 0x80) return (x ^ 0x20) == y && ((x | 0x20) >= 'a' && (x | 0x20) <= 'z');
  return upperByte(x) == upperByte(y);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

struct Word {
  std::string_view text;
  size_t begin;
  size_t end;
};

std::vector<Word> splitWords(std::string_view text) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    if (i > start) words.push_back({text.substr(start, i - start), start, i});
  }
  return words;
}

}  // namespace

void StatementParser::appendFrom(std::string_view part) {
  if (part == ",") {
    fromText_ += ',';
    return;
  }
  if (!fromText_.empty()) fromText_ += ' ';
  fromText_.append(part);
}

// Unchanged when the database keeps case or the name starts with the identifier quote;
// otherwise folded, except the part inside the first pair of identifier quotes. The name is
// written into `out` from `at` on, and folded there.
void StatementParser::foldTable(std::string_view name, std::string& out) const {
  const size_t at = out.size();
  out.append(name);
  const char quote = connection_->quoteChar;
  if (connection_->identifierCase == 3 || name.empty() || (quote != 0 && name[0] == quote)) return;
  size_t open = quote != 0 ? name.find(quote) : std::string::npos;
  size_t close = open != std::string::npos ? name.find(quote, open + 1) : std::string::npos;
  char* const folded = out.data() + at;
  auto fold = [&](size_t from, size_t to) {
    if (to <= from) return;
    const bool ascii = std::all_of(folded + from, folded + to,
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {  // the common case, without the code page's tables
      const bool lower = connection_->identifierCase == 2;
      for (size_t i = from; i < to; ++i) {
        const char c = folded[i];
        if (lower && c >= 'A' && c <= 'Z') folded[i] = static_cast<char>(c + 32);
        if (!lower && c >= 'a' && c <= 'z') folded[i] = static_cast<char>(c - 32);
      }
      return;
    }
    if (connection_->identifierCase == 2) {
      lowerText(folded + from, to - from);
    } else {
      upperText(folded + from, to - from);
    }
  };
  if (close == std::string::npos) {
    fold(0, name.size());
  } else {
    fold(0, open);
    fold(close + 1, name.size());
  }
}

bool StatementParser::endsFrom(const KyToken& token) const {
  if (!isWordToken(token)) return false;
  switch (keywordOf(token.text)) {
    case Keyword::kWhere:
    case Keyword::kOn:
    case Keyword::kCompute:
    case Keyword::kFor:
    case Keyword::kGroup:
    case Keyword::kHaving:
    case Keyword::kOptions:
    case Keyword::kOrder:
    case Keyword::kUnion:
      return true;
    default:
      break;
  }
  const uint64_t lengthBit = token.length < 63 ? uint64_t{1} << token.length : uint64_t{1} << 63;
  if ((terminatorLengths_ & lengthBit) == 0) return false;
  for (std::string_view word : terminators_) {
    if (word.size() != token.length) continue;
    size_t i = 0;
    while (i < word.size() && sameUpper(word[i], token.text[i])) ++i;
    if (i == word.size()) return true;
  }
  return false;
}

// "{oj T1 LEFT OUTER JOIN T2 ON condition}": the tables go to the outer-join table list and the
// condition to the outer-join conditions. False for any other brace group.
bool StatementParser::outerJoinEscape(std::string_view group) {
  if (group.size() < 2 || group.back() != '}') return false;
  const std::string_view inner = group.substr(1, group.size() - 2);
  const std::vector<Word> words = splitWords(inner);
  if (words.size() < 7 || keywordOf(words[0].text) != Keyword::kOj || words[0].begin != 0)
    return false;
  size_t left = 0;
  for (size_t i = 2; i + 2 < words.size(); ++i) {
    if (keywordOf(words[i].text) == Keyword::kLeft &&
        keywordOf(words[i + 1].text) == Keyword::kOuter &&
        keywordOf(words[i + 2].text) == Keyword::kJoin) {
      left = i;
      break;
    }
  }
  if (left == 0) return false;
  size_t on = 0;
  for (size_t i = left + 4; i + 1 < words.size(); ++i) {
    if (keywordOf(words[i].text) == Keyword::kOn) {
      on = i;
      break;
    }
  }
  if (on == 0) return false;
  const std::string_view first =
      trimmed(inner.substr(words[0].end, words[left].begin - words[0].end));
  const std::string_view second =
      trimmed(inner.substr(words[left + 2].end, words[on].begin - words[left + 2].end));
  const std::string_view condition = trimmed(inner.substr(words[on].end));
  const char quote = connection_->quoteChar;
  auto table = [&](std::string_view name) {
    if (connection_->identifierCase == 3 || (quote != 0 && name[0] == quote))
      return std::string(name);
    return upperCopy(name);
  };
  if (!outerTables_.empty()) outerTables_ += ", ";
  outerTables_ += table(first) + ", " + table(second);
  if (outerConditions_.empty()) {
    outerConditions_ = "(" + std::string(condition) + ")";
  } else {
    outerConditions_ = "(" + outerConditions_ + ") AND (" + std::string(condition) + ")";
  }
  return true;
}

// A brace group in the FROM list: an outer-join escape, or else read again as a lone "{".
KyStatus StatementParser::fromBraceGroup(KyToken& token, bool& escape) {
  escape = outerJoinEscape(token.text);
  if (escape) return noteMarkersIn(token);
  scanner_.setPosition(token.offset);
  scanner_.options |= kSqlBraceAsChar;
  KyStatus status = next(token, kSearchTable);
  scanner_.options &= ~kSqlBraceAsChar;
  return status;
}

// LEFT [OUTER] JOIN. `joined` is false when LEFT is followed by neither word (the tokens are
// given back).
KyStatus StatementParser::fromLeftJoin(const KyToken& left, bool& joined) {
  joined = false;
  KyToken second;
  if (next(second, kSearchTable) != 0) return 1;
  const bool outer = keywordOf(second.text) == Keyword::kOuter;
  if (!outer && keywordOf(second.text) != Keyword::kJoin) {
    scanner_.unGetToken(second);
    scanner_.unGetToken(left);
    return 0;
  }
  KyToken join = second;
  if (outer && next(join, kSearchTable) != 0) return 1;
  if (keywordOf(join.text) != Keyword::kJoin) {
    addCatalogError(ZT_MSG_MISSING_KEYWORD) << "JOIN";
    return 1;
  }
  appendFrom("LEFT");
  if (outer) appendFrom("OUTER");
  appendFrom("JOIN");
  joined = true;
  return 0;
}

struct StatementParser::FromState {
  bool expectTable = true;
  bool leftJoinSeen = false;
  bool afterEscape = false;
  bool escapeSkipsComma = false;
  bool aliasTaken = false;  // a table has one alias; a second word ends the list
};

// A parenthesised part: the "(" of a nested join after LEFT JOIN, or a group written whole.
KyStatus StatementParser::fromParenthesis(FromState& state, KyToken& token) {
  if (state.leftJoinSeen && state.expectTable) {
    appendFrom("(");
    return 0;
  }
  scanner_.unGetToken(token);
  scanner_.setParenGroups(true);
  KyStatus status = next(token, kSearchTable);
  scanner_.setParenGroups(false);
  if (status != 0 || noteMarkersIn(token) != 0) return 1;
  appendFrom(token.text);
  state.expectTable = false;
  return 0;
}

// A comma, a table name, AS and its alias, HOLDLOCK or an alias; anything else ends the list.
KyStatus StatementParser::fromName(FromState& state, const KyToken& token, bool& more) {
  const Keyword keyword = keywordOf(token.text);
  if (isChar(token, ',')) {
    appendFrom(",");
    state.expectTable = true;
  } else if (state.expectTable && (isWordToken(token) || token.type == kTokenString ||
                                   token.type == kTokenNumber || isChar(token, '{'))) {
    if (!fromText_.empty()) fromText_ += ' ';
    foldTable(token.text, fromText_);
    state.expectTable = false;
    state.aliasTaken = false;
  } else if (!state.expectTable && keyword == Keyword::kAs) {
    KyToken alias;
    if (next(alias, kSearchTable) != 0) return 1;
    appendFrom("AS");
    if (alias.type == kTokenEnd) {
      more = false;
      return 0;
    }
    appendFrom(alias.text);
    state.aliasTaken = true;
  } else if (!state.expectTable && keyword == Keyword::kHoldlock) {
    appendFrom(token.text);
  } else if (!state.expectTable && !state.aliasTaken && isWordToken(token) &&
             !reserved(token.text, 3)) {
    appendFrom(token.text);
    state.aliasTaken = true;
  } else {
    scanner_.unGetToken(token);
    more = false;
  }
  return 0;
}

KyStatus StatementParser::fromToken(FromState& state, KyToken& token, bool& more) {
  if (state.afterEscape) {  // after an escape only a comma goes on
    state.afterEscape = false;
    if (!isChar(token, ',')) {
      scanner_.unGetToken(token);
      more = false;
    } else if (!state.escapeSkipsComma) {
      appendFrom(",");
    }
    state.expectTable = true;
    return 0;
  }
  if (token.type == kTokenGroup && token.text[0] == '{') {
    bool escape = false;
    const bool skips = fromText_.empty() || fromText_.back() == ',';
    if (fromBraceGroup(token, escape) != 0) return 1;
    if (escape) {
      state.escapeSkipsComma = skips;
      state.afterEscape = true;
      state.expectTable = false;
      return 0;
    }
  }
  if (endsFrom(token)) {
    scanner_.unGetToken(token);
    more = false;
    return 0;
  }
  const Keyword keyword = keywordOf(token.text);
  if ((connection_->outerJoinSyntax & 1) != 0 && keyword == Keyword::kOuter) {
    appendFrom("OUTER");
    state.expectTable = true;
    return 0;
  }
  if (isChar(token, '(')) return fromParenthesis(state, token);
  if ((connection_->outerJoinSyntax & 8) != 0 && keyword == Keyword::kLeft) {
    bool joined = false;
    if (fromLeftJoin(token, joined) != 0) return 1;
    if (joined) {
      state.leftJoinSeen = true;
      state.expectTable = true;
      return 0;
    }
    if (next(token, kSearchTable) != 0) return 1;  // LEFT as given back
  }
  return fromName(state, token, more);
}

KyStatus StatementParser::fromList() {
  scanner_.setQuoteCharacters(connection_->quoteChar == '"' ? "'" : "'\"", connection_->quoteChar);
  scanner_.options &= ~kSqlBraceAsChar;
  fromText_.reserve(512);
  FromState state;
  KyToken token;
  KyStatus status = 0;
  for (bool more = true; more && status == 0;) {
    status = next(token, kSearchTable);
    if (status != 0 || token.type == kTokenEnd) break;
    status = fromToken(state, token, more);
  }
  scanner_.options |= kSqlBraceAsChar;
  if (status != 0) return status;
  if (!outerTables_.empty()) {
    if (fromText_.empty()) {
      fromText_ = outerTables_;
    } else {
      fromText_ += fromText_.back() == ',' ? " " : ", ";
      fromText_ += outerTables_;
    }
  }
  return 0;
}

}  // namespace detail
