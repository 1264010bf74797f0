// The SQL parser: the statement scanner and parser (the parse tree parsed_sql). It sits below
// the query engine; other subsystems reach the parser through this header.
#ifndef ZTSQL_PARSER_PARSER_H
#define ZTSQL_PARSER_PARSER_H

#include <cstdint>
#include <string>
#include <string_view>

#include "connect/connect.h"
#include "util/util.h"
#include "ztsql10/zt_sqltext.h"

// SqlScanner options.
enum : uint16_t {
  kSqlRemoveComments = 0x1,  // comments are cut out of the statement text
  kSqlBraceAsChar = 0x2      // "{" comes as a one-character token, not as a brace group
};

// The parser's scanner: a KyScanner over its own copy of a statement, plus the option word.
class SqlScanner : public KyScanner {
 public:
  // Copies `text`, with room for an eighth more (conversions make the text grow).
  explicit SqlScanner(std::string_view text);
  std::string& statement() { return statement_; }
  uint16_t options = 0;

 private:
  std::string statement_;
};

// The parser's token reader: skips comments (cutting them out with kSqlRemoveComments),
// converts bracketed date, time, timestamp and binary literals into ODBC escapes in the
// statement, reads brace groups whole unless kSqlBraceAsChar, and in `mode` 1 keeps quoted
// file-path table names in one token. `mode` is the scanner's search type. An end token (type
// 1) ends the text. Returns 1 on a scanner failure (unclosed comment, memory).
[[nodiscard]] KyStatus nextSqlToken(SqlScanner& scanner, KyToken& token, uint16_t mode);

// The identifier rules of the connection manager under the names the parser's callers use.
namespace identifier_rules {
using ::findPseudoColumn;
using ::isReservedToken;
using ::isWhereTerminator;
using ::literalPrefix;
inline uint16_t cmgIsReservedWord(const cmg_capabilities* connection, std::string_view word,
                                  uint16_t clauseType) {
  return isReservedWord(connection, word, clauseType);
}
inline uint16_t cmgSpecialIsReservedWord(std::string_view word) {
  return specialIsReservedWord(word);
}
}  // namespace identifier_rules

#endif
