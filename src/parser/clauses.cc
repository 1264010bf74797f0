// Clause scanning after the FROM list: the clause texts, the parameter markers, ORDER BY keys
// that name a select-list alias, and the finishing edits of the converted statement.
#include <algorithm>
#include <string>

#include "frame/frame.h"
#include "platform/platform.h"
#include "parser/keywords.h"
#include "parser/parse_internal.h"

namespace detail {
namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isChar(const KyToken& token, char c) { return token.length == 1 && token.text[0] == c; }

// The result is a view into the caller's text. Text of blanks alone becomes empty, which
// closeClause relies on to find a clause without content.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Merges two texts for the same clause. The parentheses keep an OR inside its own part: "a = 1 OR
// b = 2" and "c = 3" become "(a = 1 OR b = 2) AND (c = 3)".
std::string joinClause(ClauseSlot slot, const std::string& first, std::string_view second) {
  if (slot == kWhereSlot || slot == kHavingSlot) {
    return "(" + first + ") AND (" + std::string(second) + ")";
  }
  const char* joint = (slot == kGroupBySlot || slot == kOrderBySlot) ? ", " : " ";
  return first + joint + std::string(second);
}

}  // namespace

// Keywords that begin the trailing part; MINUS and START only where they are reserved. The row
// limits (LIMIT, OFFSET, FETCH) and MariaDB's LOCK IN SHARE MODE are trailing too, so that no
// clause text holds them.
bool startsTail(Keyword keyword, std::string_view word, const cmg_capabilities* connection) {
  switch (keyword) {
    case Keyword::kInto:
    case Keyword::kConnect:
    case Keyword::kUnion:
    case Keyword::kExcept:
    case Keyword::kIntersect:
    case Keyword::kLimit:
    case Keyword::kOffset:
    case Keyword::kFetch:
    case Keyword::kLock:
      return true;
    case Keyword::kMinus:
    case Keyword::kStart:
      // Where the word is not reserved it may be an ordinary name, so it stays in the open clause.
      return isReservedWord(connection, word, 0) != 0;
    default:
      return false;
  }
}

// Progress through the clauses. The open clause's text is the range from start up to, not
// including, lastEnd, both offsets into the scanner's text; an edit of that text must keep them in
// step.
struct StatementParser::ClauseState {
  ClauseSlot open = kNoSlot;
  size_t start = 0;
  size_t lastEnd = 0;
  bool tailStarted = false;
  bool onSeen = false;
  int depth = 0;
  // Set after BY and after each comma outside parentheses: the next token is the first of a sort
  // or group key, the only place where an alias is replaced.
  bool sortKeyNext = false;
};

// Closes the clause before it, so an empty one is reported here. Passing lastEnd equal to start
// opens an empty clause; the tail passes the end of its keyword instead, so that its text includes
// that word.
KyStatus StatementParser::openClause(ClauseState& state, ClauseSlot slot, size_t start,
                                     size_t lastEnd) {
  if (closeClause(state) != 0) return 1;
  state.open = slot;
  state.start = start;
  state.lastEnd = lastEnd;
  return 0;
}

KyStatus StatementParser::closeClause(ClauseState& state) {
  if (state.open == kNoSlot) return 0;
  const ClauseSlot slot = state.open;
  // Cleared before the checks, so the clause counts as closed even when an error is returned.
  state.open = kNoSlot;
  std::string_view text;
  if (state.lastEnd > state.start)
    text =
        trimmed(std::string_view(scanner_.text()).substr(state.start, state.lastEnd - state.start));
  // FOR UPDATE needs no column list; for the other slots, as in "WHERE GROUP BY a", missing text
  // is an error.
  if (text.empty() && slot != kForUpdateSlot) {
    addCatalogError(ZT_MSG_EMPTY_CLAUSE);
    return 1;
  }
  ClauseText& clause = clauses_[slot];
  if (clause.stored && !text.empty()) {
    clause.text = clause.text.empty() ? std::string(text) : joinClause(slot, clause.text, text);
  } else if (!clause.stored) {
    clause.text.assign(text);
  }
  // Set even when the text is empty, so a bare FOR UPDATE can be told from none at all.
  clause.stored = true;
  return 0;
}

// The BY after GROUP or ORDER; `start` becomes the offset after it.
KyStatus StatementParser::requireBy(size_t& start) {
  KyToken by;
  if (next(by, kSearchKeyword) != 0) return 1;
  if (keywordOf(by.text) != Keyword::kBy) {
    addCatalogError(ZT_MSG_MISSING_KEYWORD) << "BY";
    return 1;
  }
  start = by.offset + by.length;
  return 0;
}

// Reads one token past FOR to choose between an update clause and a tail, and one past UPDATE to
// look for OF. A token that does not fit goes back to the scanner for the main loop to read.
KyStatus StatementParser::forUpdate(ClauseState& state, const KyToken& forWord, bool& handled) {
  KyToken update;
  if (next(update, kSearchKeyword) != 0) return 1;
  if (keywordOf(update.text) != Keyword::kUpdate) {
    // Another lock (FOR SHARE, FOR NO KEY UPDATE): trailing text, so that no clause holds it.
    scanner_.unGetToken(update);
    state.tailStarted = true;
    handled = true;
    return openClause(state, kTailSlot, forWord.offset, forWord.offset + forWord.length);
  }
  KyToken of;
  if (next(of, kSearchKeyword) != 0) return 1;
  size_t start = update.offset + update.length;
  if (keywordOf(of.text) == Keyword::kOf) {
    start = of.offset + of.length;
  } else {
    scanner_.unGetToken(of);
  }
  handled = true;
  return openClause(state, kForUpdateSlot, start, start);
}

// Opens the clause that a keyword begins. With `handled` left false the token is ordinary text,
// and the caller adds it to the open clause.
KyStatus StatementParser::clauseKeyword(ClauseState& state, const KyToken& token, Keyword keyword,
                                        bool& handled) {
  handled = false;
  const size_t after = token.offset + token.length;
  // COMPUTE inside an open COMPUTE clause is plain text, and OPTIONS counts only once a COMPUTE
  // clause is open or stored.
  const bool compute = keyword == Keyword::kCompute && state.open != kComputeSlot;
  const bool options =
      keyword == Keyword::kOptions && (state.open == kComputeSlot || clauses_[kComputeSlot].stored);
  // Once the tail has begun, later keywords belong to it: from "UNION SELECT b FROM u WHERE c = 1"
  // on, WHERE opens no clause. COMPUTE and OPTIONS still end the tail.
  if (state.tailStarted && !compute && !options) return 0;
  size_t start = after;
  ClauseSlot slot = kNoSlot;
  switch (keyword) {
    case Keyword::kWhere:
      slot = kWhereSlot;
      break;
    case Keyword::kOn:
      // Only the first ON opens the WHERE slot, where a later WHERE is joined to it by AND; a
      // further ON remains text of the open clause.
      if (state.onSeen) return scanner_.changeToken(token, "ON");
      state.onSeen = true;
      slot = kWhereSlot;
      break;
    case Keyword::kGroup:
    case Keyword::kOrder:
      if (requireBy(start) != 0) return 1;
      slot = keyword == Keyword::kGroup ? kGroupBySlot : kOrderBySlot;
      state.sortKeyNext = true;
      break;
    case Keyword::kHaving:
      slot = kHavingSlot;
      break;
    case Keyword::kFor:
      return forUpdate(state, token, handled);
    default:
      if (startsTail(keyword, token.text, connection_)) {
        state.tailStarted = true;
        handled = true;
        return openClause(state, kTailSlot, token.offset, after);
      }
      if (!compute && !options) return 0;
      // The minimum keeps the position of the first COMPUTE or OPTIONS when both occur.
      cutAt_ = std::min(cutAt_, static_cast<size_t>(token.offset));
      slot = compute ? kComputeSlot : kOptionsSlot;
  }
  handled = true;
  return openClause(state, slot, start, start);
}

// The first token of an ORDER BY sort key that names an aliased entry becomes the entry's
// number; that of a GROUP BY key, the entry's text where its alias was cut.
KyStatus StatementParser::aliasKey(ClauseState& state, KyToken& token) {
  // A comma within parentheses, as in "f(a, b)", separates arguments and starts no new key.
  if (state.depth == 0 && isChar(token, ',')) {
    state.sortKeyNext = true;
    return 0;
  }
  if (!state.sortKeyNext) return 0;
  state.sortKeyNext = false;
  if (token.type != kTokenName && token.type != kTokenQuotedName && token.type != kTokenString)
    return 0;
  KyToken ahead;
  if (next(ahead, kSearchKeyword) != 0) return 1;
  scanner_.unGetToken(ahead);
  // A name before a dot is a qualifier, as in "t.total", not an alias.
  if (isChar(ahead, '.')) return 0;
  const bool exact = connection_->identifierCase == 3;
  for (size_t i = 0; i < aliases_.size(); ++i) {
    const std::string& alias = aliases_[i];
    if (alias.empty()) continue;
    const bool same = exact ? alias == token.text : upperCopy(alias) == upperCopy(token.text);
    if (!same) continue;
    // ORDER BY takes the entry's position; GROUP BY, where the alias was cut from the
    // statement, the entry itself.
    const bool group = state.open == kGroupBySlot;
    if (group && !aliasCut_[i]) return 0;
    // Positions count from 1: if `total` is the alias of the third entry, "ORDER BY total DESC"
    // becomes "ORDER BY 3 DESC". The replacement is a copy, because the entry's text is taken from
    // the statement about to be edited.
    const std::string number =
        group ? std::string(
                    std::string_view(scanner_.text()).substr(items_[i].offset, items_[i].length))
              : std::to_string(i + 1);
    if (editText(token.offset, token.length, number) != 0) return 1;
    // The caller computes lastEnd from this length; with the old one the clause would end at the
    // wrong byte.
    token.length = static_cast<uint32_t>(number.size());
    token.text = scanner_.tokenText(token);
    return 0;
  }
  return 0;
}

// Reads the tokens after the FROM list to the end of the statement. Markers are noted for every
// statement, but clauses are split only for a SELECT.
KyStatus StatementParser::clauses() {
  scanner_.addNameFirstChars("?");
  const bool plain = (parseFlags_ & PARSE_NOT_SELECT) == 0;
  ClauseState state;
  KyToken token;
  for (;;) {
    if (next(token, kSearchKeyword) != 0) return 1;
    if (token.type == kTokenEnd) break;
    const bool inWhere = state.open == kWhereSlot;
    const bool word = token.type == kTokenName || token.type == kTokenTable;
    const Keyword keyword = word ? keywordOf(token.text) : Keyword::kNone;
    if (token.text[0] == '?') {
      noteMarker(token, inWhere);
    } else {
      // Follows the start of a value list: IN arms it, an opening parenthesis keeps it armed, and
      // another token clears it. In "IN (?" the marker is therefore noted while armed_ is still
      // set.
      const bool keep = armed_ && isChar(token, '(');
      armed_ = keep || (inWhere && multiValue_ && token.length == 2 && keyword == Keyword::kIn);
    }
    // In "WHERE a IN (SELECT b FROM u WHERE c = 1)" the inner WHERE is at depth 1 and opens no
    // clause. An unmatched closing parenthesis leaves the depth at 0.
    if (token.length == 1) {  // parentheses and braces nest; keywords count only outside them
      const char c = token.text[0];
      if (c == '(' || c == '{') {
        ++state.depth;
      } else if ((c == ')' || c == '}') && state.depth > 0) {
        --state.depth;
      }
    }
    if (!plain) continue;
    if (keyword != Keyword::kNone && state.depth == 0) {
      bool handled = false;
      if (clauseKeyword(state, token, keyword, handled) != 0) return 1;
      if (handled) continue;
    }
    if (state.open == kNoSlot) {
      addCatalogError(ZT_MSG_TEXT_AFTER_QUERY) << token.text;
      return 1;
    }
    if ((state.open == kOrderBySlot || state.open == kGroupBySlot) && aliasKey(state, token) != 0)
      return 1;
    // Only tokens that belong to the open clause move its end; a keyword that opens the next
    // clause has already gone back to the top of the loop.
    state.lastEnd = token.offset + token.length;
  }
  return plain ? closeClause(state) : 0;
}

// Cuts the names out from last to first, so that the offsets of the earlier ones stay valid; this
// needs params_ in text order.
KyStatus StatementParser::removeMarkerNames() {
  for (auto it = params_.rbegin(); it != params_.rend(); ++it) {
    if (it->name.empty()) continue;
    const size_t at = it->nameOffset;
    const size_t length = it->name.size();
    if (scanner_.changeBytes(at, length, "") != 0) return 1;
    for (parsed_item& item : items_) {
      // A 4-byte name cut at 12 moves an entry at 30 to 26; one cut at 32, inside that entry,
      // shortens it by 4 instead.
      if (at < item.offset) {
        item.offset = static_cast<uint16_t>(item.offset - length);
      } else if (at < static_cast<size_t>(item.offset) + item.length) {
        item.length = static_cast<uint16_t>(item.length - length);
      }
    }
    // npos means that there is no cut position to move.
    if (cutAt_ != std::string::npos && at < cutAt_) cutAt_ -= length;
  }
  return 0;
}

KyStatus StatementParser::finish() {
  if ((parseFlags_ & PARSE_NOT_SELECT) != 0) fromText_.assign(original_);
  if (removeMarkerNames() != 0) return 1;
  return 0;
}

}  // namespace detail
