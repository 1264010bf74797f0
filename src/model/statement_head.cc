// What comes before the select list of a statement (a WITH prefix, DISTINCT ON), and the state
// of a query whose text the parser could not read.
#include <cstring>
#include <string>

#include "frame/frame.h"
#include "parser/keywords.h"
#include "model/model.h"
#include "parser/parser.h"
#include "util/memory.h"
#include "util/scanner.h"

// Scans the first tokens of a statement to cut out what stands before its select list, and deals
// with queries left without a parse result. selectHead returns the text up to the select list plus
// one space, or nothing when there is neither WITH nor DISTINCT ON: "SELECT DISTINCT ON (a) b"
// gives "SELECT DISTINCT ON (a) ", while "SELECT DISTINCT b" gives an empty string.
// commonTableNames walks the same kind of tokens but stops before the main SELECT. unparsedQuery
// recognizes a query without a model, and explainUnparsed turns that state into an error.
std::string selectHead(const cmg_capabilities* connection, std::string_view statement) {
  if (connection == nullptr) return {};
  std::string text(statement);
  KyScanner scanner;
  setupScanner(scanner, connection);
  scanner.setParenGroups(true);  // a CTE body or the DISTINCT ON keys is one token
  scanner.setScanString(&text);
  KyToken token;
  if (scanToken(scanner, token, kSearchKeyword) != 0 || token.type == kTokenEnd) return {};
  bool special = detail::keywordOf(token.text) == detail::Keyword::kWith;
  // The first round still holds WITH itself. A statement with no SELECT outside parentheses runs
  // to its end and has no head.
  while (special && detail::keywordOf(token.text) != detail::Keyword::kSelect) {
    if (scanToken(scanner, token, kSearchKeyword) != 0 || token.type == kTokenEnd) return {};
  }
  if (detail::keywordOf(token.text) != detail::Keyword::kSelect) return {};
  size_t end = token.offset + token.length;
  if (scanToken(scanner, token, kSearchKeyword) != 0) return {};
  const detail::Keyword word = detail::keywordOf(token.text);
  // After WITH, a plain ALL or DISTINCT belongs to the head too, but neither makes a statement
  // special by itself.
  if (word == detail::Keyword::kAll || word == detail::Keyword::kDistinct) {
    end = token.offset + token.length;
    if (word == detail::Keyword::kDistinct) {
      KyToken on, keys;
      if (scanToken(scanner, on, kSearchKeyword) != 0) return {};
      if (detail::keywordOf(on.text) == detail::Keyword::kOn) {
        if (scanToken(scanner, keys, kSearchKeyword) != 0 || keys.type != kTokenGroup) return {};
        end = keys.offset + keys.length;
        special = true;
      }
    }
  }
  if (!special) return {};
  return text.substr(0, end) + " ";
}

bool unparsedQuery(const sql_qry* query) {
  // The flag alone is not enough: a parse that worked leaves a FROM text or a tree behind.
  return query != nullptr && (query->flags & qfParsed) != 0 && query->fromText == nullptr &&
         query->parse == nullptr;
}

KyStatus explainUnparsed(const sql_qry* query) {
  parsed_sql* parse = nullptr;
  unsigned char* converted = nullptr;
  // Parsing again puts the reason in the error list; the query keeps nothing of it.
  if (sqlParse(
          query->conn, &parse,
          reinterpret_cast<const unsigned char*>(query->sqlText != nullptr ? query->sqlText : ""),
          &converted, 0) == 0) {
    // A parse that succeeds this time hands over blocks that nobody else will free.
    sqlParseFree(parse);
    ramFree(converted);
  }
  addCatalogError(ZT_MSG_DRIVER_ERROR)
      << "The library cannot read this statement: it runs as written, and "
         "operations that need its query model are not available.";
  // The result is 1 even if the second parse succeeded, so a caller can return it directly as its
  // failure.
  return 1;
}

std::vector<std::string> commonTableNames(const cmg_capabilities* connection,
                                          std::string_view statement, std::string& prefix) {
  std::vector<std::string> names;
  prefix.clear();
  if (connection == nullptr) return names;
  std::string text(statement);
  KyScanner scanner;
  setupScanner(scanner, connection);
  scanner.setParenGroups(true);
  scanner.setScanString(&text);
  KyToken token;
  if (scanToken(scanner, token, kSearchKeyword) != 0 ||
      detail::keywordOf(token.text) != detail::Keyword::kWith)
    return names;
  // Only the first name after WITH or a comma counts. In "WITH RECURSIVE a (x) AS (...), b AS
  // (...) SELECT" RECURSIVE leaves the flag set, and the result is a and b.
  bool expectName = true;
  for (;;) {
    if (scanToken(scanner, token, kSearchKeyword) != 0 || token.type == kTokenEnd) return {};
    const detail::Keyword word = detail::keywordOf(token.text);
    if (word == detail::Keyword::kSelect) break;
    if (token.text == ",") {
      expectName = true;
    } else if (expectName && word != detail::Keyword::kRecursive &&
               (token.type == kTokenName || token.type == kTokenQuotedName)) {
      names.push_back(stripQuotes(connection, token.text));
      expectName = false;
    }
  }
  // The prefix ends just before SELECT. The returns above leave it empty.
  prefix = text.substr(0, token.offset);
  return names;
}
