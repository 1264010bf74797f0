// The parser's token reader over KyScanner: comments, bracketed literals, brace groups and
// quoted file paths.
#include <cstring>
#include <string>

#include "parser/parse_internal.h"
#include "parser/parser.h"

namespace {

enum class BracketKind { kNone, kBinary, kDate, kTimestamp, kTime };

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

BracketKind classifyBracket(std::string_view word) {
  struct Entry {
    const char* word;
    BracketKind kind;
  };
  static constexpr Entry kKinds[] = {{"B", BracketKind::kBinary},
                                     {"D", BracketKind::kDate},
                                     {"DT", BracketKind::kTimestamp},
                                     {"T", BracketKind::kTime}};
  for (const Entry& entry : kKinds) {
    if (sameIgnoringCase(word, entry.word)) return entry.kind;
  }
  return BracketKind::kNone;
}

// The ODBC escape that replaces a bracketed literal group, or empty to leave it alone.
std::string bracketReplacement(std::string_view group, BracketKind kind) {
  if (kind == BracketKind::kNone || group.size() < 4 || group.back() != ']') return {};
  // Only the literal inside the brackets is converted: a short literal never takes the
  // closing bracket or the text after it.
  std::string inner(group.substr(0, group.size() - 1));
  if (kind == BracketKind::kBinary) {
    size_t end = inner.find_last_not_of(" \t\r\n");
    if (end == std::string::npos || end < 3) return {};
    return "{b '" + inner.substr(3, end - 2) + "'}";
  }
  unsigned char out[40] = {};
  sqlConvertToODBC(reinterpret_cast<const unsigned char*>(inner.c_str()), out);
  return reinterpret_cast<const char*>(out);
}

[[nodiscard, gnu::noinline]] KyStatus readBracket(SqlScanner& scanner, KyToken& token,
                                                  uint16_t mode) {
  const KyToken open = token;
  KyToken word;
  if (scanToken(scanner, word, mode) != 0) return 1;
  const BracketKind kind = classifyBracket(word.text);
  scanner.unGetToken(word);
  scanner.unGetToken(open);
  scanner.setGroupDelimiters('[', ']');
  KyStatus status = scanToken(scanner, token, mode);
  scanner.setGroupDelimiters(0, 0);
  if (status != 0 || token.type != kTokenGroup) return status;
  std::string replacement = bracketReplacement(token.text, kind);
  if (replacement.empty()) return 0;
  if (scanner.changeToken(token, replacement) != 0) return 1;
  token.length = static_cast<uint32_t>(replacement.size());
  token.text = scanner.tokenText(token);
  return 0;
}

bool isQuote(char c) { return c == '`' || c == '\'' || c == '"'; }

// 1 for the quote characters of isQuote, so that they are counted without a branch.
constexpr auto kQuoteClass = [] {
  struct Table {
    uint8_t bits[256] = {};
    constexpr uint8_t operator[](unsigned char c) const { return bits[c]; }
  } table;
  for (unsigned char c : {'`', '\'', '"'}) table.bits[c] = 1;
  return table;
}();

// Where the extension of a table token with an open quote ends: past the character that
// closes its last quote, then on to the next blank or comma.
size_t openQuoteEnd(const std::string& text, size_t tokenEnd, char quote) {
  size_t close = text.find(quote, tokenEnd);
  size_t i = close == std::string::npos ? text.size() : close + 1;
  while (i < text.size() && text[i] != ' ' && text[i] != ',' &&
         !(text[i] >= '\t' && text[i] <= '\r')) {
    ++i;
  }
  return i;
}

// Keeps quoted file-path table names such as "c:\my data"\"orders.dbf" in one token.
[[gnu::noinline]] void extendTableToken(SqlScanner& scanner, KyToken& token) {
  const std::string& text = scanner.text();
  if (token.type == kTokenEnd || token.text.empty() || token.text[0] == '(') return;
  size_t quotes = 0;
  for (char c : token.text) quotes += kQuoteClass[static_cast<unsigned char>(c)];
  char last = 0;
  for (size_t i = token.text.size(); quotes != 0 && i-- > 0;) {
    if (isQuote(token.text[i])) {
      last = token.text[i];
      break;
    }
  }
  const size_t tokenEnd = token.offset + token.length;
  size_t end = tokenEnd;
  if (quotes % 2 == 1) {
    end = openQuoteEnd(text, tokenEnd, last);
  } else if (tokenEnd + 2 < text.size() && isQuote(text[tokenEnd]) && text[tokenEnd + 1] == '\\' &&
             text[tokenEnd + 2] == text[tokenEnd]) {
    size_t close = text.find(text[tokenEnd], tokenEnd + 3);
    end = close == std::string::npos ? text.size() : close + 1;
  }
  if (end == tokenEnd) return;
  token.length = static_cast<uint32_t>(end - token.offset);
  token.text = scanner.tokenText(token);
  scanner.setPosition(end);
}

}  // namespace

SqlScanner::SqlScanner(std::string_view text) {
  statement_.reserve(text.size() + text.size() / 8 + 1);
  statement_.assign(text);
  setScanString(&statement_);
}

namespace {

// A brace read as a lone "{": the whole brace group, unless braces come one by one.
[[nodiscard, gnu::noinline]] KyStatus readBrace(SqlScanner& scanner, KyToken& token,
                                                uint16_t mode) {
  if ((scanner.options & kSqlBraceAsChar) != 0) return 0;
  scanner.unGetToken(token);
  scanner.setGroupDelimiters('{', '}');
  KyStatus status = scanToken(scanner, token, mode);
  scanner.setGroupDelimiters(0, 0);
  return status;
}

// Comments are passed over, and cut out of the statement when the dialect wants that.
[[nodiscard, gnu::noinline]] KyStatus readPastComments(SqlScanner& scanner, KyToken& token,
                                                       uint16_t mode) {
  while (token.type == kTokenComment) {
    if ((scanner.options & kSqlRemoveComments) != 0 && scanner.changeToken(token, "") != 0)
      return 1;
    if (scanToken(scanner, token, mode) != 0) return 1;
  }
  return 0;
}

}  // namespace

KyStatus nextSqlToken(SqlScanner& scanner, KyToken& token, uint16_t mode) {
  scanner.setDeliverComments(true);
  if (scanToken(scanner, token, mode) != 0) return 1;
  return detail::finishSqlToken(scanner, token, mode);
}

KyStatus detail::finishSqlToken(SqlScanner& scanner, KyToken& token, uint16_t mode) {
  if (token.type == kTokenComment && readPastComments(scanner, token, mode) != 0) return 1;
  if (token.type == kTokenEnd) return 0;
  const char first = token.text[0];
  if (first == '[' && token.type != kTokenGroup) return readBracket(scanner, token, mode);
  if (first == '{' && token.length == 1) return readBrace(scanner, token, mode);
  if (mode == kSearchTable) extendTableToken(scanner, token);
  return 0;
}

ZT_EXTERN_C ZT_EXPORT void sqlConvertToODBC(const unsigned char* literal, unsigned char* out) {
  if (out == nullptr) return;
  out[0] = '\0';
  if (literal == nullptr) return;
  const auto* text = reinterpret_cast<const char*>(literal);
  const size_t length = std::strlen(text);
  const char* opening = "{d '";
  size_t from = 3;
  size_t count = 10;
  if (length < 2 || (text[1] != 'd' && text[1] != 'D')) {
    opening = "{t '";
    from = 14;
    count = 8;
  } else if (length >= 3 && (text[2] == 't' || text[2] == 'T')) {
    opening = "{ts '";
    from = 4;
    count = 26;
  }
  // Written in place without allocating: at most 5 + 26 + 2 + 1 = 34 bytes.
  size_t at = std::strlen(opening);
  std::memcpy(out, opening, at);
  if (from < length) {
    const size_t taken = std::min(count, length - from);
    std::memcpy(out + at, text + from, taken);
    at += taken;
  }
  std::memcpy(out + at, "'}", 3);
}
