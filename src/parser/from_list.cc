// The FROM list of a SELECT, rebuilt with table names in the dialect's case: joins keep their
// ON and USING conditions, and escapes such as {oj ...} stay as written.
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

// The words of a join between two tables: [NATURAL] [INNER | CROSS | LEFT | RIGHT | FULL]
// [OUTER] JOIN.
bool isJoinWord(Keyword keyword) {
  switch (keyword) {
    case Keyword::kJoin:
    case Keyword::kInner:
    case Keyword::kCross:
    case Keyword::kLeft:
    case Keyword::kRight:
    case Keyword::kFull:
    case Keyword::kNatural:
      return true;
    default:
      return false;
  }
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

// Folded to the case an upper- or lower-case database stores unquoted names in, except the
// part inside the first pair of identifier quotes; unchanged for any other database (a
// mixed-case one may compare table names by their bytes) or when the name starts with the
// identifier quote. The name is written into `out` from `at` on, and folded there.
void StatementParser::foldTable(std::string_view name, std::string& out) const {
  const size_t at = out.size();
  out.append(name);
  const char quote = connection_->quoteChar;
  const uint16_t identifierCase = connection_->identifierCase;
  if ((identifierCase != 1 && identifierCase != 2) || name.empty() ||
      (quote != 0 && name[0] == quote))
    return;
  // The quotes are found character by character: a trail byte may equal the quote.
  size_t open = std::string::npos, close = std::string::npos;
  for (size_t i = 0; quote != 0 && i < name.size(); i += charLength(&name[i], name.size() - i)) {
    if (name[i] != quote) continue;
    if (open == std::string::npos) {
      open = i;
    } else {
      close = i;
      break;
    }
  }
  char* const folded = out.data() + at;
  auto fold = [&](size_t from, size_t to) {
    if (to <= from) return;
    const bool ascii = std::all_of(folded + from, folded + to,
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {  // the common case, without the code page's tables
      const bool lower = identifierCase == 2;
      for (size_t i = from; i < to; ++i) {
        const char c = folded[i];
        if (lower && c >= 'A' && c <= 'Z') folded[i] = static_cast<char>(c + 32);
        if (!lower && c >= 'a' && c <= 'z') folded[i] = static_cast<char>(c - 32);
      }
      return;
    }
    if (identifierCase == 2) {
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
  if (isChar(token, ';')) return true;
  if (!isWordToken(token)) return false;
  switch (keywordOf(token.text)) {
    case Keyword::kWhere:
    case Keyword::kCompute:
    case Keyword::kFor:
    case Keyword::kGroup:
    case Keyword::kHaving:
    case Keyword::kOptions:
    case Keyword::kOrder:
    case Keyword::kUnion:
    case Keyword::kExcept:
    case Keyword::kIntersect:
    case Keyword::kLimit:
    case Keyword::kOffset:
    case Keyword::kFetch:
    case Keyword::kWindow:
    case Keyword::kLock:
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

struct StatementParser::FromState {
  bool expectTable = true;
  bool aliasTaken = false;  // a table has one alias; a second word ends the list
  bool joinOpen = false;    // a join word was written and the table after it not yet
};

// The join words up to and including JOIN; a missing JOIN is message 4500.
KyStatus StatementParser::fromJoin(FromState& state, const KyToken& first) {
  KyToken token = first;
  for (;;) {
    const Keyword keyword = keywordOf(token.text);
    appendFrom(upperCopy(token.text));
    if (keyword == Keyword::kJoin) break;
    if (next(token, kSearchKeyword) != 0) return 1;
    const Keyword after = isWordToken(token) ? keywordOf(token.text) : Keyword::kNone;
    if (after != Keyword::kOuter && !isJoinWord(after)) {
      addCatalogError(ZT_MSG_MISSING_KEYWORD) << "JOIN";
      return 1;
    }
  }
  state.expectTable = true;
  state.joinOpen = true;
  return 0;
}

// The condition after ON, kept with its join: it runs to the next join, a comma, a closing
// parenthesis of its own level or the end of the FROM list.
KyStatus StatementParser::fromCondition(const KyToken& on) {
  KyToken token;
  int depth = 0;
  const size_t start = on.offset + on.length;
  size_t end = start;
  for (;;) {
    if (next(token, kSearchKeyword) != 0) return 1;
    if (token.type == kTokenEnd) break;
    bool ends = depth == 0 &&
                (isChar(token, ',') || isChar(token, ')') || isChar(token, '}') || endsFrom(token));
    if (depth == 0 && !ends && isWordToken(token) && isJoinWord(keywordOf(token.text))) {
      KyToken after;  // LEFT( and RIGHT( are functions
      if (next(after, kSearchKeyword) != 0) return 1;
      scanner_.unGetToken(after);
      ends = !isChar(after, '(');
    }
    if (ends) {
      scanner_.unGetToken(token);
      break;
    }
    if (isChar(token, '(')) ++depth;
    if (isChar(token, ')')) --depth;
    noteMarker(token, false);
    end = token.offset + token.length;
  }
  const std::string_view condition =
      trimmed(std::string_view(scanner_.text()).substr(start, end - start));
  if (condition.empty()) {
    addCatalogError(ZT_MSG_EMPTY_CLAUSE);
    return 1;
  }
  appendFrom("ON");
  appendFrom(condition);
  return 0;
}

// A parenthesised part, written whole: a derived table, a nested join, a column list or
// table hints.
KyStatus StatementParser::fromParenthesis(FromState& state, KyToken& token) {
  scanner_.unGetToken(token);
  scanner_.setParenGroups(true);
  KyStatus status = next(token, kSearchTable);
  scanner_.setParenGroups(false);
  if (status != 0 || noteMarkersIn(token) != 0) return 1;
  appendFrom(token.text);
  if (state.expectTable) state.aliasTaken = false;
  state.expectTable = false;
  state.joinOpen = false;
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
    state.joinOpen = false;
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
  if (token.type == kTokenGroup && token.text[0] == '{') {
    // An escape such as {oj ...} stays as written: the driver turns it into its own syntax.
    if (noteMarkersIn(token) != 0) return 1;
    appendFrom(token.text);
    state.expectTable = false;
    state.aliasTaken = true;
    state.joinOpen = false;
    return 0;
  }
  if (endsFrom(token)) {
    scanner_.unGetToken(token);
    more = false;
    return 0;
  }
  const Keyword keyword = isWordToken(token) ? keywordOf(token.text) : Keyword::kNone;
  if (keyword == Keyword::kOuter && state.expectTable && !state.joinOpen &&
      (connection_->outerJoinSyntax & 1) != 0) {
    appendFrom("OUTER");
    return 0;
  }
  if (!state.expectTable && isJoinWord(keyword)) return fromJoin(state, token);
  if (keyword == Keyword::kLateral && state.expectTable) {
    appendFrom(upperCopy(token.text));
    return 0;
  }
  if (!state.expectTable && keyword == Keyword::kOn) return fromCondition(token);
  if (!state.expectTable && keyword == Keyword::kUsing) {
    appendFrom("USING");
    if (next(token, kSearchTable) != 0) return 1;
    if (!isChar(token, '(')) {
      addCatalogError(ZT_MSG_MISSING_KEYWORD) << "(";
      return 1;
    }
    return fromParenthesis(state, token);
  }
  if (isChar(token, '(')) return fromParenthesis(state, token);
  return fromName(state, token, more);
}

KyStatus StatementParser::fromList() {
  scanner_.setQuoteCharacters(connection_->quoteChar == '"' ? "'" : "'\"", connection_->quoteChar);
  scanner_.options &= ~kSqlBraceAsChar;
  scanner_.addNameFirstChars("?");  // a named marker in a join condition is one token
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
  if (status == 0 && state.joinOpen) {
    addCatalogError(ZT_MSG_MISSING_KEYWORD) << "JOIN";
    return 1;
  }
  return status;
}

}  // namespace detail
