// The SQL text subsystem: the statement scanner and parser (the parse tree parsed_sql). Other
// subsystems reach the parser through this header.
#ifndef ZTSQL_SQLTEXT_SQLTEXT_H
#define ZTSQL_SQLTEXT_SQLTEXT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "sqltext/model.h"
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

// The identifier rules the parser applies to a connection. They answer from the connection's
// profile only, never from the driver.
namespace identifier_rules {
// 1 when `word`, upper-cased, is one of the connection's reserved words, or (clauseType not 0)
// one of its FROM-clause words.
uint16_t cmgIsReservedWord(const cmg_capabilities* connection, std::string_view word,
                           uint16_t clauseType);
// 1 when `word`, upper-cased, is one of the 17 words reserved in every file database.
uint16_t cmgSpecialIsReservedWord(std::string_view word);
// Bit 0x2 of `options` with a file-based connection tests the special words; otherwise
// cmgIsReservedWord with the clause type in the other bits.
uint16_t isReservedToken(const cmg_capabilities* connection, std::string_view token,
                         uint16_t options);
// The first pseudo-column entry that begins with `token` (ignoring case) and ends there or goes
// on with a blank; empty when none does.
std::string_view findPseudoColumn(const cmg_capabilities* connection, std::string_view token);
// 1 when `token` equals, ignoring case, a word of the connection's WHERE terminators.
uint16_t isWhereTerminator(const cmg_capabilities* connection, std::string_view token);
// The literal prefix of the first date or bit type entry of that SQL type; empty when none.
std::string_view literalPrefix(const cmg_capabilities* connection, int16_t sqlType);
}  // namespace identifier_rules

#endif
