// KyScanner: cuts a text into tokens for the SQL parser and the table-name splitter.
//
// Design note. The scanner keeps a pointer to a caller-owned std::string (the text it reads
// and edits in place), a read position, its settings (string and identifier quote characters,
// extra name characters, group delimiters, options) and a stack of pushed-back tokens.
// Invariants:
//  1. position_ <= text_->size(), and position_ is always on a character boundary: a lead byte
//     of the current code page is never separated from its trail bytes.
//  2. A token is an offset and a length into the current text. changeToken shifts the read
//     position and the pushed-back tokens that lie after the change, so that they keep naming
//     the same characters.
//  3. Pushed-back tokens come back last pushed first, before anything new is read.
// States: unset (no text) -> scanning (setScanString) -> at end (every getToken gives an end
// token, type 1) until the position moves back or the text is set again.
#ifndef ZTSQL_UTIL_SCANNER_H
#define ZTSQL_UTIL_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ztsql10/zt_base.h"

enum KyTokenType : uint16_t {
  kTokenEnd = 1,
  kTokenName = 2,        // a word: letters, digits and the name characters
  kTokenNumber = 3,      // digits, a fraction and an exponent
  kTokenString = 4,      // text in one of the string quote characters, quotes included
  kTokenQuotedName = 5,  // text in the identifier quote character, quotes included
  kTokenSymbol = 6,      // an operator or punctuation (one or two characters)
  kTokenGroup = 7,       // a bracketed, braced or parenthesised group, delimiters included
  kTokenTable = 8,       // a compound table name (search type 1)
  kTokenComment = 11     // "--" to the end of the line, or "/* ... */"
};

// How names are cut. kEntry and kKeyword read plain words, with "." a token of its own;
// kTable reads a whole table name as one token: words and quoted parts joined by ".", "\",
// ":", "/" and "@", so that "sales.dbo.orders" or c:\data\orders.dbf stay in one piece.
enum SearchType : uint16_t { kSearchEntry = 0, kSearchTable = 1, kSearchKeyword = 2 };

struct KyToken {
  uint32_t offset = 0;
  uint32_t length = 0;
  uint16_t type = kTokenEnd;
  std::string_view text;  // valid until the scanned text changes
};

// The status of getToken for a comment that is not closed.
constexpr KyStatus kScanOpenComment = 2;

class KyScanner {
 public:
  KyScanner() { clearNameChars(); }
  KyScanner(const KyScanner&) = delete;
  KyScanner& operator=(const KyScanner&) = delete;

  // Scans `text` (the caller keeps it alive and lets only the scanner edit it) from the start.
  // Drops pushed-back tokens; the settings are kept.
  void setScanString(std::string* text);
  const std::string& text() const { return *text_; }

  // Reads the next token. Blanks are skipped; comments are skipped unless they are delivered.
  // Returns kScanOpenComment for a comment that is not closed (nothing is added to the error
  // list: the layer that knows the message reports it), else 0.
  [[nodiscard]] KyStatus getToken(KyToken& token, uint16_t searchType);
  // Gives a token back; tokens come back last pushed first.
  void unGetToken(const KyToken& token);
  // Replaces the token's text in the scanned string. Returns 1 when memory runs out (nothing
  // changed). The position and the pushed-back tokens after the token move with the text.
  [[nodiscard]] KyStatus changeToken(const KyToken& token, std::string_view replacement);
  // The same for any span of the text.
  [[nodiscard]] KyStatus changeBytes(size_t offset, size_t length, std::string_view replacement);

  size_t position() const { return position_; }
  // Moves the read position (to a character boundary the caller knows) and drops pushed-back
  // tokens.
  void setPosition(size_t position);
  std::string_view tokenText(const KyToken& token) const {
    return std::string_view(*text_).substr(token.offset, token.length);
  }

  // String quotes open a literal closed by the same character (doubled inside it); the
  // identifier quote (0 for none) makes a quoted name. A character that is both is taken as
  // the identifier quote.
  void setQuoteCharacters(std::string_view stringQuotes, char identifierQuote);
  void addNameFirstChars(std::string_view chars);
  void addNameMiddleChars(std::string_view chars);
  void clearNameChars();
  // A group from `open` to its matching `close` is one token; (0, 0) turns this off.
  void setGroupDelimiters(char open, char close);
  // A parenthesised group is one token.
  void setParenGroups(bool on) { parenGroups_ = on; }
  // Comments come back as tokens of type 11 instead of being skipped.
  void setDeliverComments(bool on) { deliverComments_ = on; }
  // Inside string literals (not quoted names) a backslash escapes the character after it, as
  // databases with backslash escapes read them.
  void setBackslashEscapes(bool on) { backslashEscapes_ = on; }

  // Length of the character at `offset` (1 for a single byte; never past the end).
  size_t charLength(size_t offset) const;

 private:
  enum CharClass : uint8_t { kOther = 0, kFirst = 1, kMiddle = 2, kStringQuote = 4 };

  bool popPushed(KyToken& token);
  [[nodiscard]] KyStatus readToken(KyToken& token, uint16_t searchType);
  void skipBlanks();
  bool isNameFirst(size_t at) const;
  bool isNameMiddle(size_t at) const;
  bool isMultiByteLetter(size_t at) const;
  size_t blankLength(size_t at) const;
  // End of a quoted part that opens at `at` (past the closing quote, or the text end).
  size_t quotedEnd(size_t at) const;
  size_t groupEnd(size_t at, char open, char close) const;  // 0 when not closed
  size_t nameEnd(size_t at) const;
  size_t nameEndFrom(size_t at) const;  // the rest of a name, from `at` on
  size_t numberEnd(size_t at) const;
  size_t tableNameEnd(size_t at) const;
  size_t symbolEnd(size_t at) const;
  [[nodiscard]] KyStatus readComment(size_t at, size_t& end) const;
  void fill(KyToken& token, size_t start, size_t end, uint16_t type);

  std::string* text_ = nullptr;
  size_t position_ = 0;
  std::vector<KyToken> pushed_;
  uint8_t classes_[256] = {};
  char identifierQuote_ = 0;
  char groupOpen_ = 0;
  char groupClose_ = 0;
  bool parenGroups_ = false;
  bool deliverComments_ = false;
  bool backslashEscapes_ = false;
};

#endif
