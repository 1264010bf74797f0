/*
 * Sets the parser up from the connection's settings, steps over a WITH prefix and splits the
 * select list into entries with offset, length, flags and alias. run drives the stages: a
 * statement other than SELECT gets a single star entry and goes straight to the clauses, while
 * selectList takes each entry through readEntry, classify and finishEntry. The stages share one
 * scanner, whose text changes when an alias is cut, so recorded offsets refer to the edited text.
 * Markers collect in params_ in reading order. A stage signals failure by returning 1, which ends
 * the run.
 */
#include "parser/parse_internal.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "frame/frame.h"
#include "platform/platform.h"
#include "parser/keywords.h"

namespace detail {
namespace {

// The largest offset a parsed_item can hold in its 16-bit fields.
constexpr size_t kMaxOffset = 0xFFFF;

// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
// Unlike std::isspace, the test depends on no locale and accepts negative char values.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The name alone does not make an entry an aggregate: classify sets ITEM_AGGREGATE only at a
// closing parenthesis after one of these.
bool isAggregate(Keyword keyword) {
  return keyword == Keyword::kCount || keyword == Keyword::kSum || keyword == Keyword::kMin ||
         keyword == Keyword::kMax || keyword == Keyword::kAvg;
}

// The words that end a select-list entry at depth 0 (besides "," and the end).
bool endsSelectEntry(Keyword keyword) {
  // INTO and the words of startsTail end an entry too, but endsEntry tests them first. A word
  // added here is pushed back for the clause scan; FROM is the exception and is consumed.
  switch (keyword) {
    case Keyword::kFrom:
    case Keyword::kWhere:
    case Keyword::kGroup:
    case Keyword::kHaving:
    case Keyword::kOrder:
    case Keyword::kFor:
    case Keyword::kCompute:
      return true;
    default:
      return false;
  }
}

// The length is tested first, so text[0] is never read from an empty token.
bool isChar(const KyToken& token, char c) { return token.length == 1 && token.text[0] == c; }

// A named marker such as "?id" may also pass, since "?" is made a name character; callers that
// must exclude markers look at the first character.
bool isWordToken(const KyToken& token) {
  return token.type == kTokenName || token.type == kTokenTable || token.type == kTokenQuotedName;
}

// The statement without the ";" (and blanks) that may end it: a clause text never holds it.
std::string_view withoutFinalSemicolon(std::string_view text) {
  // "SELECT 1 ; " is cut back to "SELECT 1", and several semicolons go together. With no semicolon
  // among the trailing characters the text is returned unchanged, blanks included. The result is a
  // view into the caller's text.
  size_t end = text.size();
  bool cut = false;
  while (end > 0 && (isSpace(text[end - 1]) || text[end - 1] == ';')) {
    cut = cut || text[end - 1] == ';';
    --end;
  }
  return cut ? text.substr(0, end) : text;
}

// Words after which a string is part of a typed literal (DATE '2020-01-01'), never an alias.
bool typesLiteral(Keyword keyword) {
  return keyword == Keyword::kDate || keyword == Keyword::kTime || keyword == Keyword::kTimestamp ||
         keyword == Keyword::kInterval;
}

// Words that carry an expression on after an operand: a window or an aggregate filter.
bool continuesExpression(Keyword keyword) {
  return keyword == Keyword::kOver || keyword == Keyword::kFilter;
}

}  // namespace

// What is known about one select-list entry while its tokens are read. selectList makes a fresh
// one for each entry, so nothing carries over a comma.
struct StatementParser::Entry {
  // A kTrailing alias is provisional: an operator or another word that carries the expression on
  // resets it to kNoAlias. A kEquals alias, read before the expression, is final.
  enum AliasState { kNoAlias, kTrailing, kEquals };
  // Open parentheses and CASEs together. Above 0, commas and words such as FROM belong to the
  // entry.
  int depth = 0;
  int tokens = 0;
  // True when a complete operand has just been read, so that a name coming next is an alias and
  // not part of the expression.
  bool operand = false;
  bool afterPeriod = false;
  bool aggregate = false;
  bool lastWasAs = false;
  bool aliasAfterAs = false;
  bool literalPrefix = false;  // the token before may start a typed literal
  int cases = 0;               // open CASE ... END
  size_t prefixEnd = 0;        // where a glued one-letter prefix ends (npos: any spacing)
  AliasState alias = kNoAlias;
  uint16_t flags = 0;
  // npos until the first token of the expression is seen; finishEntry rejects an entry that still
  // has it.
  size_t start = std::string::npos;
  size_t end = 0;
  size_t aliasOffset = 0;
  size_t aliasLength = 0;
  std::string aliasText;
  // Kept for the "alias = expression" form, which is recognised only when the second token
  // arrives.
  KyToken first;
};

// The scanner works on the text without its final semicolon, while original_ keeps the full text
// for error messages. Both the statement and the connection must outlive the parser, because views
// into them are stored.
StatementParser::StatementParser(const cmg_capabilities* connection, std::string_view statement)
    : connection_(connection), original_(statement), scanner_(withoutFinalSemicolon(statement)) {
  const char quote = connection->quoteChar;
  scanner_.setQuoteCharacters("'\"", quote);
  scanner_.setBackslashEscapes(connection->backslashEscapes != 0);
  if ((connection->capabilityFlags2 & CMG_CAP2_REMOVE_COMMENTS) != 0)
    scanner_.options |= kSqlRemoveComments;
  scanner_.options |= kSqlBraceAsChar;
  items_.reserve(16);
  aliases_.reserve(16);
  multiValue_ = connection->environment != nullptr &&
                (connection->environment->flags & CMG_FLAG_MULTIPLE_VALUE_PARAMETERS) != 0;
  // A prefix of one character is compared with one-character tokens in classify, a longer one with
  // whole words in classifyWord. An empty prefix leaves both forms unset.
  auto prefix = [](std::string_view text, char& single, std::string& longer) {
    if (text.size() == 1) {
      single = text[0];
    } else {
      longer.assign(text);
    }
  };
  // The terminators lie one after another, each closed by a nul, and an empty word ends the list.
  // A null pointer means there are none. The first pass only counts, so that the vector is
  // allocated once.
  const char* const words = connection->whereTerminators;
  size_t count = 0;
  for (const char* word = words; word != nullptr && *word != '\0'; word += std::strlen(word) + 1)
    ++count;
  terminators_.reserve(count);
  for (const char* word = words; word != nullptr && *word != '\0'; word += std::strlen(word) + 1) {
    terminators_.emplace_back(word);
    const size_t length = terminators_.back().size();
    // A terminator of 2 bytes sets bit 2, so a word whose length has no bit set cannot be one.
    // Lengths from 63 up share the top bit, since a shift by 64 or more is undefined.
    terminatorLengths_ |= length < 63 ? uint64_t{1} << length : uint64_t{1} << 63;
  }
  prefix(literalPrefix(connection, 9), datePrefixChar_, datePrefix_);
  prefix(literalPrefix(connection, -7), bitPrefixChar_, bitPrefix_);
}

KyStatus StatementParser::editText(size_t offset, size_t length, std::string_view replacement) {
  // On failure no marker has been moved yet.
  if (scanner_.changeBytes(offset, length, replacement) != 0) return 1;
  for (ParamMarker& marker : params_) {
    // Cutting 5 bytes at offset 10 moves a name at 20 to 15; names before the end of the replaced
    // range stay. The test also keeps the subtraction from wrapping. Entries in items_ are not
    // moved, so an edit must lie behind all those recorded.
    if (!marker.name.empty() && marker.nameOffset >= offset + length)
      marker.nameOffset = marker.nameOffset - length + replacement.size();
  }
  return 0;
}

// The answer depends only on the connection and the word's bytes, so the last few answers are
// kept: a select list asks about AS once per entry.
bool StatementParser::reserved(std::string_view word, uint16_t options) const {
  // Words are compared byte for byte, so "as" and "AS" take separate places. Length 0 marks an
  // unused place, which is why an empty word is never answered from here.
  for (const ReservedAnswer& answer : reservedAnswers_) {
    if (answer.options == options && answer.length == word.size() && answer.length != 0 &&
        std::memcmp(answer.word, word.data(), word.size()) == 0)
      return answer.reserved;
  }
  const bool result = isReservedToken(connection_, word, options) != 0;
  // Words over 24 bytes do not fit and are looked up each time. The places are refilled in turn,
  // so the oldest answer gives way. This const method changes mutable members, so one parser must
  // not be used by two threads at once.
  if (word.size() <= sizeof(ReservedAnswer::word) && !word.empty()) {
    ReservedAnswer& slot = reservedAnswers_[nextAnswer_];
    nextAnswer_ = (nextAnswer_ + 1) % kReservedAnswers;
    std::memcpy(slot.word, word.data(), word.size());
    slot.length = static_cast<uint8_t>(word.size());
    slot.options = options;
    slot.reserved = result;
  }
  return result;
}

void StatementParser::noteMarker(const KyToken& token, bool inWhere) {
  // Callers may hand over any token; those that are not markers are ignored.
  if (token.length == 0 || token.text[0] != '?') return;
  ParamMarker marker;
  // For "?id" at offset 30 the name is "id" and its offset 31, just after the question mark.
  if (token.length > 1) {
    marker.name.assign(token.text.substr(1));
    marker.nameOffset = token.offset + 1;
  }
  // One marker uses up armed_, whether or not it stands in the WHERE clause, so the list flag
  // cannot reach a later marker.
  if (inWhere && armed_) marker.flags |= MULTI_VALUE;
  armed_ = false;
  params_.push_back(std::move(marker));
}

// Markers inside a group read as one token (a derived table, an escape clause).
KyStatus StatementParser::noteMarkersIn(const KyToken& group) {
  // The group was read as one token, so its text is scanned again by a scanner of its own. The
  // copy is declared before that scanner and therefore outlives it.
  std::string copy(group.text);
  KyScanner inner;
  inner.setScanString(&copy);
  inner.setQuoteCharacters("'\"", connection_->quoteChar);
  inner.setBackslashEscapes(connection_->backslashEscapes != 0);
  inner.addNameFirstChars("?");
  KyToken token;
  for (;;) {
    if (scanToken(inner, token, kSearchKeyword) != 0) return 1;
    if (token.type == kTokenEnd) return 0;
    if (token.text[0] != '?') continue;
    KyToken shifted = token;
    // Offsets of the inner scanner count from the start of the group: a marker at 5 in a group at
    // 40 stands at 45 in the statement.
    shifted.offset += group.offset;
    noteMarker(shifted, false);
  }
}

KyStatus StatementParser::run() {
  KyToken token;
  if (next(token, kSearchKeyword) != 0) return 1;
  if (token.type == kTokenEnd) {
    addCatalogError(ZT_MSG_NO_STATEMENT);
    return 1;
  }
  // On return token holds the first token after the prefix, or the one at which the prefix stopped
  // looking like a WITH query; the test for SELECT then decides.
  if (keywordOf(token.text) == Keyword::kWith && withPrefix(token) != 0) return 1;
  if (keywordOf(token.text) != Keyword::kSelect) {
    parseFlags_ |= PARSE_NOT_SELECT;
    // An empty star entry stands in for the select list, so that items_ is not empty for such a
    // statement.
    items_.push_back({0, 0, ITEM_STAR});
    if (clauses() != 0) return 1;
    return finish();
  }
  SelectEnd end = SelectEnd::kEnd;
  if (selectList(end) != 0) return 1;
  // selectList added the name characters of columns and the "?". The later stages start again with
  // the table characters alone.
  scanner_.clearNameChars();
  if (connection_->tableFirstChars != nullptr)
    scanner_.addNameFirstChars(connection_->tableFirstChars);
  if (connection_->tableMiddleChars != nullptr)
    scanner_.addNameMiddleChars(connection_->tableMiddleChars);
  if (end == SelectEnd::kInto) {
    // SELECT ... INTO is treated as no query, so the entries read so far give way to one star
    // entry, and the alias lists are emptied with them. Markers already noted stay in params_,
    // since they remain in the statement.
    items_.assign(1, parsed_item{0, 0, ITEM_STAR});
    aliases_.clear();
    aliasCut_.clear();
    aliasNames_.clear();
    parseFlags_ |= PARSE_NOT_SELECT;
  } else if (end == SelectEnd::kFrom && fromList() != 0) {
    return 1;
  }
  // After a select list that ended at a clause word, at a set operation or at INTO, that word was
  // pushed back and is the first one read here.
  if (clauses() != 0) return 1;
  return finish();
}

// A parenthesised group read whole from the next token on, with the markers in it noted.
KyStatus StatementParser::readGroup(KyToken& token) {
  scanner_.setParenGroups(true);
  KyStatus status = next(token, kSearchKeyword);
  // Switched off before the status is looked at, so that a failure does not leave group mode on.
  // The token need not be a group; callers test its type.
  scanner_.setParenGroups(false);
  if (status != 0) return 1;
  return token.type == kTokenGroup ? noteMarkersIn(token) : 0;
}

// WITH [RECURSIVE] name [(columns)] AS [[NOT] MATERIALIZED] (query), ... before the statement
// itself, whose first token `token` then holds. The prefix stays in the statement as written.
KyStatus StatementParser::withPrefix(KyToken& token) {
  if (next(token, kSearchKeyword) != 0) return 1;
  if (keywordOf(token.text) == Keyword::kRecursive && next(token, kSearchKeyword) != 0) return 1;
  for (;;) {
    if (token.type == kTokenEnd || !isWordToken(token)) return 0;  // not a query: left alone
    if (readGroup(token) != 0) return 1;
    // In "WITH t (a, b) AS" the first readGroup returns the column list and this one returns AS.
    // Without columns the first call has already returned AS.
    if (token.type == kTokenGroup && readGroup(token) != 0) return 1;  // after the columns
    if (keywordOf(token.text) != Keyword::kAs) return 0;
    // Passes over NOT and MATERIALIZED; the first other token should be the query in parentheses.
    for (;;) {
      if (readGroup(token) != 0) return 1;
      const Keyword word = keywordOf(token.text);
      if (word != Keyword::kNot && word != Keyword::kMaterialized) break;
    }
    if (token.type != kTokenGroup) return 0;
    if (next(token, kSearchKeyword) != 0) return 1;
    // Without a comma the prefix is over, and token already holds the first word of the statement
    // itself.
    if (!isChar(token, ',')) return 0;
    if (next(token, kSearchKeyword) != 0) return 1;
  }
}

// ---- select list ----

KyStatus StatementParser::selectList(SelectEnd& end) {
  const char quote = connection_->quoteChar;
  scanner_.setQuoteCharacters("'\"", quote);
  // An entry may be qualified by a table name, so the characters of both kinds of name are
  // accepted.
  for (const char* chars : {connection_->columnFirstChars, connection_->tableFirstChars}) {
    if (chars != nullptr) scanner_.addNameFirstChars(chars);
  }
  for (const char* chars : {connection_->columnMiddleChars, connection_->tableMiddleChars}) {
    if (chars != nullptr) scanner_.addNameMiddleChars(chars);
  }
  scanner_.addNameFirstChars("?");  // a named marker is one token
  KyToken token;
  if (next(token, kSearchEntry) != 0) return 1;
  if (keywordOf(token.text) == Keyword::kDistinct) {
    parseFlags_ |= PARSE_DISTINCT;
    // DISTINCT ON (keys) stays in the statement before the first entry.
    if (next(token, kSearchEntry) != 0) return 1;
    if (keywordOf(token.text) == Keyword::kOn) {
      if (readGroup(token) != 0) return 1;
    } else {
      // The word after DISTINCT already belongs to the first entry and must be read again. ALL, by
      // contrast, is consumed and leaves no flag.
      scanner_.unGetToken(token);
    }
  } else if (keywordOf(token.text) != Keyword::kAll) {
    scanner_.unGetToken(token);
  }
  bool more = true;
  while (more) {
    Entry entry;
    if (readEntry(entry, end, more) != 0) return 1;
    // The entry before INTO is dropped unfinished, because run replaces the whole list.
    if (end == SelectEnd::kInto) return 0;
    if (finishEntry(entry) != 0) return 1;
  }
  return 0;
}

bool StatementParser::endsEntry(const KyToken& token, const Entry& entry, SelectEnd& end,
                                bool& more) {
  // Only a comma at depth 0 sets this back to true, so every other ending also ends the loop in
  // selectList.
  more = false;
  // Tested before the depth, so an unclosed parenthesis cannot keep readEntry reading past the
  // end.
  if (token.type == kTokenEnd) {
    end = SelectEnd::kEnd;
    return true;
  }
  // In "(SELECT a, b FROM t) x" the comma and FROM lie at depth 1 and stay within the entry.
  if (entry.depth > 0) return false;
  if (isChar(token, ',')) {
    more = true;
    return true;
  }
  // A quoted name is never an ending word, so a column called "FROM" in quotes is read as a name.
  if (token.type != kTokenName) return false;
  if (keywordOf(token.text) == Keyword::kInto) {
    end = SelectEnd::kInto;
    scanner_.unGetToken(token);
    return true;
  }
  // A set operation ends the select list even without FROM; read as part of the entry, a
  // literal after it would be taken for an alias and cut from the statement.
  if (startsTail(keywordOf(token.text), token.text, connection_)) {
    end = SelectEnd::kClause;
    scanner_.unGetToken(token);
    return true;
  }
  if (!endsSelectEntry(keywordOf(token.text))) return false;
  if (keywordOf(token.text) == Keyword::kFrom) {
    // FROM is not pushed back: fromList starts with the token after it.
    end = SelectEnd::kFrom;
  } else {
    end = SelectEnd::kClause;
    scanner_.unGetToken(token);
  }
  return true;
}

KyStatus StatementParser::readEntry(Entry& entry, SelectEnd& end, bool& more) {
  KyToken token;
  for (;;) {
    if (next(token, kSearchEntry) != 0) return 1;
    if (endsEntry(token, entry, end, more)) return 0;
    // Done before classify, which returns early inside parentheses; markers there would otherwise
    // be lost.
    noteMarker(token, false);
    if (entry.tokens == 1 && entry.depth == 0 && isChar(token, '=') && isWordToken(entry.first) &&
        entry.first.text[0] != '?' && aliasEqualsForm()) {
      // "alias = expression": the entry starts after "="
      entry.aliasText.assign(entry.first.text);
      entry.alias = Entry::kEquals;
      // Without alias support "total =" is removed: with total at 7 and "=" at 13 that is 13 + 1 -
      // 7 = 7 bytes. With support the text stays, and the entry merely starts after the sign.
      if ((connection_->capabilityFlags2 & CMG_CAP2_COLUMN_ALIAS) == 0 &&
          editText(entry.first.offset, token.offset + token.length - entry.first.offset, "") != 0)
        return 1;
      entry.start = std::string::npos;
      entry.end = 0;
      entry.flags = 0;
      entry.operand = false;
      // Not 1, or a second "=" would be taken for another alias, and not 0, or the next token
      // would overwrite first.
      entry.tokens = 2;
      continue;
    }
    if (entry.start == std::string::npos) entry.start = token.offset;
    if (entry.tokens == 0) entry.first = token;
    if (classify(entry, token) != 0) return 1;
    // classify may already have moved the end beyond this token, for a brace group or a pseudo
    // column of several words, so the larger value is kept.
    entry.end = std::max<size_t>(entry.end, token.offset + token.length);
    ++entry.tokens;
  }
}

// A string right after a typed-literal word, or glued to a one-letter prefix (X'41', N'abc',
// B'0101', E'a\\b'), belongs to the literal.
bool StatementParser::typedLiteral(const Entry& entry, const KyToken& token) const {
  if (!entry.literalPrefix || token.type != kTokenString) return false;
  // In X'41' with X at offset 10, prefixEnd is 11 and the string starts at 11, so they join. With
  // a blank between them the string starts at 12 and is read on its own.
  return entry.prefixEnd == std::string::npos || entry.prefixEnd == token.offset;
}

void StatementParser::notePrefix(Entry& entry, const KyToken& token) const {
  // Cleared for each token, so a prefix counts only for the token right after it.
  entry.literalPrefix = false;
  if (token.type != kTokenName) return;
  if (typesLiteral(keywordOf(token.text))) {
    entry.literalPrefix = true;
    entry.prefixEnd = std::string::npos;
  } else if (token.length == 1 && std::strchr("XNBEU", token.text[0] & ~0x20) != nullptr) {
    entry.literalPrefix = true;
    entry.prefixEnd = token.offset + token.length;
  }
}

KyStatus StatementParser::classify(Entry& entry, const KyToken& token) {
  const bool wasAs = entry.lastWasAs;
  entry.lastWasAs = false;
  // Must come before notePrefix, which overwrites what the previous token left behind.
  const bool typed = typedLiteral(entry, token);
  notePrefix(entry, token);
  const Keyword keyword = token.type == kTokenName ? keywordOf(token.text) : Keyword::kNone;
  if (keyword == Keyword::kCase && !wasAs) {  // CASE ... END nests like a parenthesis
    ++entry.depth;
    ++entry.cases;
    entry.flags |= ITEM_EXPRESSION;
    entry.operand = false;
    return 0;
  }
  // END closes only an open CASE; elsewhere it is read like any other word. Both tests stand
  // before the depth check below, so that nested CASEs are counted.
  if (keyword == Keyword::kEnd && entry.cases > 0 && !wasAs) {
    --entry.cases;
    entry.depth = std::max(0, entry.depth - 1);
    entry.operand = true;
    return 0;
  }
  if (isChar(token, '(')) {
    ++entry.depth;
    entry.operand = false;
    return 0;
  }
  if (isChar(token, ')')) {
    // Held at 0 so that a stray ")" does not make the depth negative.
    entry.depth = std::max(0, entry.depth - 1);
    entry.flags |= ITEM_EXPRESSION | (entry.aggregate ? ITEM_AGGREGATE : 0);
    entry.operand = true;
    return 0;
  }
  // Inside parentheses or CASE only the nesting matters; names there can be neither the column nor
  // its alias.
  if (entry.depth > 0) return 0;
  const char first = token.text[0];
  if (first == '[') {
    entry.flags |= ITEM_EXPRESSION;
    entry.operand = true;
  } else if (first == '{') {
    // an escape clause (read whole, so that a name after it is its alias) or a converted literal
    if (token.length == 1 && readBraceGroup(entry, token) != 0) return 1;
    entry.flags |= ITEM_EXPRESSION;
    if (entry.alias == Entry::kTrailing) entry.alias = Entry::kNoAlias;
    entry.operand = true;
  } else if (token.type == kTokenQuotedName) {
    entry.lastWasAs = wasAs;  // the name may be the alias after AS
    takeName(entry, token);
  } else if (isChar(token, '.')) {
    // The name after the period continues the same operand. In "t.c x", t is an operand, the
    // period withdraws that, c restores it, and so only x becomes the alias.
    entry.flags |= ITEM_QUALIFIED;
    entry.afterPeriod = true;
    entry.operand = false;
    return 0;
  } else if (isChar(token, '*') && (entry.tokens == 0 || entry.afterPeriod)) {
    // A star counts as "all columns" only as the first token or after a period. In "a * b" it
    // falls through to the operators at the end.
    entry.flags |= ITEM_STAR;
  } else if (typed) {
    entry.flags |= ITEM_EXPRESSION;
    entry.operand = true;
  } else if (token.type == kTokenString) {
    // After a complete operand a string is an alias, as in "price 'Total'"; otherwise it is a
    // literal.
    if (entry.operand) {
      entry.lastWasAs = wasAs;
      takeName(entry, token);
    } else {
      entry.flags |= ITEM_EXPRESSION;
      entry.operand = true;
    }
  } else if (token.type == kTokenNumber ||
             (token.length == 1 && first != 0 &&
              (first == datePrefixChar_ || first == bitPrefixChar_))) {
    // The prefix characters are 0 when the connection's prefix is not exactly one character long,
    // hence the test of first against 0.
    entry.operand = true;
  } else if (isWordToken(token)) {
    entry.lastWasAs = wasAs;
    return classifyWord(entry, token);
  } else {
    // An operator shows that the name before it was no alias: in "a b + c", b is first taken as
    // one and given up here.
    entry.flags |= ITEM_EXPRESSION;
    if (entry.alias == Entry::kTrailing) entry.alias = Entry::kNoAlias;
    entry.operand = false;
  }
  // The branch for "." returns earlier, so its mark survives until the next token.
  entry.afterPeriod = false;
  return 0;
}

// A "{" of the select list: the whole brace group ({fn ...}, {d ...}) is one operand.
KyStatus StatementParser::readBraceGroup(Entry& entry, const KyToken& brace) {
  KyToken group;
  // The brace has already been read as a single character, so the scanner goes back to it and
  // reads the whole group. The delimiters are reset before the status is tested, so a failure does
  // not leave them set.
  scanner_.setPosition(brace.offset);
  scanner_.setGroupDelimiters('{', '}');
  KyStatus status = scanToken(scanner_, group, kSearchEntry);
  scanner_.setGroupDelimiters(0, 0);
  if (status != 0) return 1;
  // The caller's token covers only the "{", so the true end of the group is recorded here.
  entry.end = std::max<size_t>(entry.end, group.offset + group.length);
  return noteMarkersIn(group);
}

// The order of the tests matters: a word after AS is taken as a name before it can count as NULL,
// an aggregate or a reserved word.
KyStatus StatementParser::classifyWord(Entry& entry, const KyToken& token) {
  const std::string_view text = token.text;
  const bool wasAs = entry.lastWasAs;
  entry.lastWasAs = false;
  entry.afterPeriod = false;
  auto expression = [&](bool dropAlias) {
    entry.flags |= ITEM_EXPRESSION;
    entry.operand = true;
    if (dropAlias && entry.alias == Entry::kTrailing) entry.alias = Entry::kNoAlias;
  };
  if (wasAs && text[0] != '?') {  // after AS any word is the alias, reserved or not
    // Set again because takeName reads it to record that the alias follows AS, which keeps
    // finishEntry from cutting it.
    entry.lastWasAs = true;
    takeName(entry, token);
  } else if (entry.operand && continuesExpression(keywordOf(text))) {
    expression(true);
    entry.operand = false;  // its window or filter follows
  } else if (keywordOf(text) == Keyword::kNull || (!datePrefix_.empty() && text == datePrefix_) ||
             (!bitPrefix_.empty() && text == bitPrefix_)) {
    expression(false);
  } else if (isAggregate(keywordOf(text))) {
    expression(true);
    entry.aggregate = true;
  } else if (reserved(text, 2)) {
    expression(true);
    // operand is now true, so the word after AS passes through takeName as an alias.
    entry.lastWasAs = keywordOf(text) == Keyword::kAs;
  } else if (!findPseudoColumn(connection_, text).empty()) {
    bool matched = false;
    if (matchPseudoColumn(entry, token, matched) != 0) return 1;
    if (!matched) {
      entry.lastWasAs = wasAs;
      takeName(entry, token);
    }
  } else if (text[0] == '?') {
    entry.flags |= ITEM_EXPRESSION;  // a named marker
    entry.operand = true;
  } else {
    entry.lastWasAs = wasAs;
    takeName(entry, token);
  }
  return 0;
}

// A pseudo column of one word changes nothing; a longer one must match word for word.
KyStatus StatementParser::matchPseudoColumn(Entry& entry, const KyToken& token, bool& matched) {
  const std::string_view column = findPseudoColumn(connection_, token.text);
  std::vector<std::string_view> words;
  // Splits what follows the first word: for "CURRENT TIMESTAMP" and a token of 7 bytes, words
  // holds just "TIMESTAMP". The byte pair 0x81 0x40 ends a word as a blank does.
  for (size_t i = token.length; i < column.size();) {
    const size_t blank = isSpace(column[i]) ? 1 : (isDoubleByteBlank(column, i) ? 2 : 0);
    if (blank != 0) {
      i += blank;
      continue;
    }
    size_t j = i;
    while (j < column.size() && !isSpace(column[j]) &&
           !(static_cast<unsigned char>(column[j]) == 0x81 && j + 1 < column.size() &&
             column[j + 1] == 0x40))
      ++j;
    words.push_back(column.substr(i, j - i));
    i = j;
  }
  matched = true;
  if (words.empty()) return 0;
  std::vector<KyToken> read;
  for (std::string_view word : words) {
    KyToken ahead;
    if (next(ahead, kSearchEntry) != 0) return 1;
    // Stored before the comparison, so that a word which does not match is given back as well.
    read.push_back(ahead);
    if (ahead.text != word) {
      matched = false;
      break;
    }
  }
  if (!matched) {
    // Pushed back last one first, so that the tokens come out again in their original order.
    for (auto it = read.rbegin(); it != read.rend(); ++it) scanner_.unGetToken(*it);
    return 0;
  }
  entry.operand = true;
  if (entry.alias == Entry::kTrailing) entry.alias = Entry::kNoAlias;
  const KyToken& last = read.back();
  entry.end = std::max<size_t>(entry.end, last.offset + last.length);
  entry.tokens += static_cast<int>(read.size());
  return 0;
}

void StatementParser::takeName(Entry& entry, const KyToken& token) {
  // A name with no complete operand before it is itself the operand. When several names follow,
  // the last one wins, but none replaces an alias given with "=".
  if (entry.operand && entry.alias != Entry::kEquals) {
    entry.alias = Entry::kTrailing;
    entry.aliasOffset = token.offset;
    entry.aliasLength = token.length;
    entry.aliasText.assign(token.text);
    entry.aliasAfterAs = entry.lastWasAs;
  }
  entry.lastWasAs = false;
  entry.operand = true;
  entry.afterPeriod = false;
}

KyStatus StatementParser::finishEntry(Entry& entry) {
  // Rejects an empty entry, as in "SELECT a,, b", and an alias with no expression before it.
  if (entry.start == std::string::npos ||
      (entry.alias == Entry::kTrailing && entry.aliasOffset <= entry.start)) {
    addCatalogError(ZT_MSG_BAD_SELECT_LIST) << original_;
    return 1;
  }
  // For "price total" at offset 7 the alias starts at 13; dropping the blank gives end 12 and
  // length 5.
  size_t end = entry.alias == Entry::kTrailing ? entry.aliasOffset : entry.end;
  const std::string& text = scanner_.text();
  while (end > entry.start && isSpace(text[end - 1])) --end;
  // The start lies before the end, so this one test covers both the offset and the length.
  if (end > kMaxOffset) {
    addCatalogError(ZT_MSG_BAD_SELECT_LIST)
        << original_;  // entries are addressed by 16-bit offsets
    return 1;
  }
  uint16_t flags = entry.flags;
  if (entry.alias != Entry::kNoAlias) {
    flags |= ITEM_ALIASED;
    aliasNames_.append(entry.aliasText);
    aliasNames_.push_back('\0');
  }
  items_.push_back(
      {static_cast<uint16_t>(entry.start), static_cast<uint16_t>(end - entry.start), flags});
  // aliases_ and aliasCut_ grow in step with items_, so one index serves all three; an entry
  // without an alias adds an empty string.
  aliases_.push_back(entry.alias != Entry::kNoAlias ? entry.aliasText : std::string());
  // The alias is cut only where the database cannot take it, and never after AS (that would
  // leave "AS" without a name).
  const bool cut = entry.alias == Entry::kTrailing && !entry.aliasAfterAs && !columnAliases();
  aliasCut_.push_back(cut || (entry.alias == Entry::kEquals && !columnAliases()));
  // The alias lies past the end just recorded, so the cut leaves this entry's offsets and those of
  // earlier entries valid.
  return cut ? editText(entry.aliasOffset, entry.aliasLength, "") : 0;
}

bool StatementParser::columnAliases() const {
  return (connection_->capabilityFlags2 & CMG_CAP2_COLUMN_ALIAS) != 0;
}

bool StatementParser::aliasEqualsForm() const {
  constexpr uint16_t kSqlServerKind = 5;
  return connection_->databaseKind == kSqlServerKind || !columnAliases();
}

}  // namespace detail
