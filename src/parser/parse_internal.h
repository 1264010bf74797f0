// Internal to the parser: the statement parser behind sqlParse.
//
// Design note. A StatementParser keeps the SqlScanner over its own copy of the statement (the
// text that becomes the converted statement), the select entries, alias names, parameter
// markers, clause texts and outer-join lists it has found so far, all in C++ containers; the C
// records of parsed_sql are made only once the whole statement has been read (build), so a
// failure at any step frees everything by leaving scope.
// Invariants:
//  1. Every recorded position (entry offsets, marker-name positions, the cut position) is an
//     offset into the scanner's current text. Edits behind the read position go through
//     editText, which moves the marker names after them; entries are recorded only once their
//     own edits are done, and the final marker-name removal adjusts them itself.
//  2. Clause texts are copies taken when their clause closes.
//  3. The reserved-word answers kept (reservedAnswers_) hold only for this connection, which does
//     not change while the parser lives.
// States: set up -> select list -> FROM list -> clause scanning -> finished (build).
#ifndef ZTSQL_PARSER_PARSE_INTERNAL_H
#define ZTSQL_PARSER_PARSE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/keywords.h"
#include "parser/parser.h"

namespace detail {

enum ClauseSlot {
  kWhereSlot,
  kGroupBySlot,
  kHavingSlot,
  kTailSlot,
  kOrderBySlot,
  kComputeSlot,
  kOptionsSlot,
  kForUpdateSlot,
  kSlotCount,
  kNoSlot = kSlotCount
};

// The second half of nextSqlToken, for a token the scanner has just read with comments
// delivered: comments, bracketed literals, brace groups and quoted file paths.
[[nodiscard]] KyStatus finishSqlToken(SqlScanner& scanner, KyToken& token, uint16_t mode);

struct ParamMarker {
  std::string name;  // empty for a plain "?"
  size_t nameOffset = 0;
  uint16_t flags = PF_SENT;
};

struct ClauseText {
  std::string text;
  bool stored = false;
};

// How the select list ended.
enum class SelectEnd { kFrom, kClause, kEnd, kInto };

class StatementParser {
 public:
  StatementParser(const cmg_capabilities* connection, std::string_view statement);
  // Reads the whole statement; 1 with the message in the error list on failure.
  [[nodiscard]] KyStatus run();
  // The C records; null when memory runs out (nothing is left allocated then).
  parsed_sql* build(unsigned char** converted);

 private:
  struct Entry;
  struct ClauseState;

  [[nodiscard]] KyStatus next(KyToken& token, uint16_t mode);
  // Replaces text through the scanner and moves the marker names noted after it.
  [[nodiscard]] KyStatus editText(size_t offset, size_t length, std::string_view replacement);
  void noteMarker(const KyToken& token, bool inWhere);
  [[nodiscard]] KyStatus noteMarkersIn(const KyToken& group);
  bool reserved(std::string_view word, uint16_t options) const;

  [[nodiscard]] KyStatus withPrefix(KyToken& token);
  [[nodiscard]] KyStatus readGroup(KyToken& token);
  [[nodiscard]] KyStatus selectList(SelectEnd& end);
  [[nodiscard]] KyStatus readEntry(Entry& entry, SelectEnd& end, bool& more);
  bool endsEntry(const KyToken& token, const Entry& entry, SelectEnd& end, bool& more);
  [[nodiscard]] KyStatus classify(Entry& entry, const KyToken& token);
  bool typedLiteral(const Entry& entry, const KyToken& token) const;
  void notePrefix(Entry& entry, const KyToken& token) const;
  [[nodiscard]] KyStatus readBraceGroup(Entry& entry, const KyToken& brace);
  // Whether "name = expression" in a select list names a column, as SQL Server's dialect and
  // databases without column aliases read it; elsewhere it is a comparison.
  bool aliasEqualsForm() const;
  bool columnAliases() const;
  [[nodiscard]] KyStatus classifyWord(Entry& entry, const KyToken& token);
  [[nodiscard]] KyStatus matchPseudoColumn(Entry& entry, const KyToken& token, bool& matched);
  void takeName(Entry& entry, const KyToken& token);
  [[nodiscard]] KyStatus finishEntry(Entry& entry);

  struct FromState;
  [[nodiscard]] KyStatus fromList();
  [[nodiscard]] KyStatus fromToken(FromState& state, KyToken& token, bool& more);
  [[nodiscard]] KyStatus fromParenthesis(FromState& state, KyToken& token);
  [[nodiscard]] KyStatus fromName(FromState& state, const KyToken& token, bool& more);
  [[nodiscard]] KyStatus fromJoin(FromState& state, const KyToken& first);
  [[nodiscard]] KyStatus fromCondition(const KyToken& on);
  void appendFrom(std::string_view part);
  void foldTable(std::string_view name, std::string& out) const;
  bool endsFrom(const KyToken& token) const;

  [[nodiscard]] KyStatus clauses();
  [[nodiscard]] KyStatus clauseKeyword(ClauseState& state, const KyToken& token, Keyword keyword,
                                       bool& handled);
  [[nodiscard]] KyStatus openClause(ClauseState& state, ClauseSlot slot, size_t start,
                                    size_t lastEnd);
  [[nodiscard]] KyStatus forUpdate(ClauseState& state, const KyToken& forWord, bool& handled);
  [[nodiscard]] KyStatus closeClause(ClauseState& state);
  [[nodiscard]] KyStatus requireBy(size_t& start);
  [[nodiscard]] KyStatus aliasKey(ClauseState& state, KyToken& token);

  [[nodiscard]] KyStatus finish();
  [[nodiscard]] KyStatus removeMarkerNames();

  const cmg_capabilities* connection_;
  std::string_view original_;  // the caller's text, alive while the parser is
  SqlScanner scanner_;
  std::vector<parsed_item> items_;
  std::string aliasNames_;
  std::vector<std::string> aliases_;  // per entry, empty when not aliased
  std::vector<bool> aliasCut_;        // per entry, its alias was cut from the statement
  std::vector<ParamMarker> params_;
  ClauseText clauses_[kSlotCount];
  std::string fromText_;
  uint16_t parseFlags_ = 0;
  size_t cutAt_ = std::string::npos;
  bool multiValue_ = false;  // the environment asks for list parameters after IN
  bool armed_ = false;       // the next marker of the WHERE clause is a list
  char datePrefixChar_ = 0;
  char bitPrefixChar_ = 0;
  std::string datePrefix_;
  std::string bitPrefix_;
  std::vector<std::string_view> terminators_;  // the connection's WHERE terminators
  uint64_t terminatorLengths_ = 0;  // bit n: a terminator of n bytes (bit 63: 63 or more)

  struct ReservedAnswer {
    char word[24];
    uint8_t length = 0;  // 0: an empty slot
    uint16_t options = 0;
    bool reserved = false;
  };
  static constexpr size_t kReservedAnswers = 4;
  mutable ReservedAnswer reservedAnswers_[kReservedAnswers];
  mutable size_t nextAnswer_ = 0;
};

// nextSqlToken, with the plain words and operators of the select list and the clauses
// delivered here.
inline KyStatus StatementParser::next(KyToken& token, uint16_t mode) {
  scanner_.setDeliverComments(true);
  if (scanToken(scanner_, token, mode) != 0) return 1;
  if (mode == kSearchTable || token.type == kTokenComment || token.type == kTokenEnd)
    return finishSqlToken(scanner_, token, mode);
  const char first = token.text[0];
  if (first == '[' || first == '{') return finishSqlToken(scanner_, token, mode);
  return 0;
}

// Keywords that begin the trailing part of a statement (UNION and the like); MINUS and START
// only where they are reserved words of the connection.
bool startsTail(Keyword keyword, std::string_view word, const cmg_capabilities* connection);

}  // namespace detail

#endif
