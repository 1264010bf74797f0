// Join conditions: the conditions of a WHERE text that relate columns of two or more tables
// are moved into a join text of their own.
//
// Only the top level is split: the text is cut at its AND connectors outside parentheses,
// quotes and BETWEEN ... AND; a text with an OR at the top level moves nothing, and a
// parenthesised group is one condition that stays where it is.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "connect/connect.h"
#include "platform/platform.h"
#include "query/query.h"
#include "model/model.h"
#include "util/memory.h"
#include "util/scanner.h"
#include "ztsql10/zt_sqltext.h"

namespace {

constexpr uint8_t kNoTable = 0;
constexpr uint8_t kManyTables = 254;

bool wordIs(const KyToken& t, const char* word) {
  return t.type == kTokenName && t.text.size() == std::strlen(word) &&
         names_detail::equalIgnoringCase(t.text, word);
}

bool isKeyword(const KyToken& t) {
  static constexpr const char* kWords[] = {"AND",    "OR",   "NOT",    "NULL",    "IS",
                                           "IN",     "LIKE", "ESCAPE", "BETWEEN", "EXISTS",
                                           "SELECT", "ALL",  "ANY",    "SOME"};
  for (const char* w : kWords) {
    if (wordIs(t, w)) return true;
  }
  return false;
}

std::vector<std::string> labelParts(const cmg_capabilities* c, const sql_names_entry& t) {
  std::string label = t.alias != nullptr ? t.alias : t.name;
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot = label.find('.'); dot != std::string::npos; dot = label.find('.', start)) {
    parts.push_back(stripQuotes(c, label.substr(start, dot - start)));
    start = dot + 1;
  }
  parts.push_back(stripQuotes(c, label.substr(start)));
  return parts;
}

bool tableHasColumn(const cmg_capabilities* c, const sql_names_entry& t, const std::string& col) {
  for (const char* name = t.columns; name != nullptr && *name != '\0';
       name += std::strlen(name) + 1) {
    if (sameIdentifier(c, name, col)) return true;
  }
  return false;
}

// The 1-based table of a reference made of qualifier parts and a column name; 0 for none.
uint8_t resolveReference(const cmg_capabilities* c, const sql_names* tables,
                         const std::vector<std::string>& parts) {
  const std::string& column = parts.back();
  size_t qualifiers = parts.size() - 1;
  for (uint16_t t = 0; t < tables->count && t < 253; ++t) {
    std::vector<std::string> label = labelParts(c, tables->tables[t]);
    bool candidate = qualifiers <= label.size();
    for (size_t k = 0; candidate && k < qualifiers; ++k) {
      candidate = sameIdentifier(c, label[label.size() - qualifiers + k], parts[k]);
    }
    if (candidate && tableHasColumn(c, tables->tables[t], column)) {
      return static_cast<uint8_t>(t + 1);
    }
  }
  return kNoTable;
}

void combine(uint8_t& mark, uint8_t table) {
  if (table == kNoTable) return;
  mark = mark == kNoTable || mark == table ? table : kManyTables;
}

// The table mark of one condition text.
[[nodiscard]] KyStatus conditionMark(const cmg_capabilities* c, const sql_names* tables,
                                     std::string text, uint8_t& mark) {
  mark = kNoTable;
  KyScanner s;
  setupScanner(s, c);
  s.setScanString(&text);
  KyToken t;
  for (;;) {
    if (scanToken(s, t, kSearchEntry) != 0) return 1;
    if (t.type == kTokenEnd) return 0;
    if (wordIs(t, "SELECT")) return 0;  // a subquery: its names are its own
    if ((t.type != kTokenName && t.type != kTokenQuotedName) || isKeyword(t)) continue;
    std::vector<std::string> parts{stripQuotes(c, t.text)};
    KyToken after;
    if (scanToken(s, after, kSearchEntry) != 0) return 1;
    if (after.text == "(") continue;  // a function call
    while (after.text == "." || after.text == "..") {
      KyToken part;
      if (scanToken(s, part, kSearchEntry) != 0) return 1;
      if (part.type != kTokenName && part.type != kTokenQuotedName) break;
      parts.push_back(stripQuotes(c, part.text));
      if (scanToken(s, after, kSearchEntry) != 0) return 1;
    }
    s.unGetToken(after);
    combine(mark, resolveReference(c, tables, parts));
  }
}

struct Piece {
  size_t start;
  size_t end;
};

// Cuts the text at its top-level AND connectors. False when the top level holds an OR (or
// the text cannot be scanned): then nothing may move.
bool topLevelConditions(const cmg_capabilities* c, std::string text, std::vector<Piece>& pieces) {
  KyScanner s;
  setupScanner(s, c);
  s.setScanString(&text);
  int depth = 0;
  bool between = false;
  size_t start = 0;
  KyToken t;
  for (;;) {
    if (scanToken(s, t, kSearchEntry) != 0) return false;
    if (t.type == kTokenEnd) break;
    // CASE ... END nests like a parenthesis: its AND and OR are its own
    if (t.text == "(" || wordIs(t, "CASE")) ++depth;
    if ((t.text == ")" || wordIs(t, "END")) && depth > 0) --depth;
    if (depth > 0) continue;
    if (wordIs(t, "OR")) return false;
    if (wordIs(t, "BETWEEN")) between = true;
    if (!wordIs(t, "AND")) continue;
    if (between) {
      between = false;
      continue;
    }
    pieces.push_back({start, t.offset});
    start = t.offset + t.length;
  }
  pieces.push_back({start, text.size()});
  return true;
}

// True when `text` is wrapped in parentheses that hold more than one condition (an AND or OR
// directly inside the outermost group that spans the whole text).
bool groupedConditions(const cmg_capabilities* c, std::string text) {
  while (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    KyScanner s;
    setupScanner(s, c);
    std::string inner = text.substr(1, text.size() - 2);
    s.setScanString(&inner);
    int depth = 0;
    bool spans = true, connector = false;
    KyToken t;
    while (scanToken(s, t, kSearchEntry) == 0 && t.type != kTokenEnd) {
      if (t.text == "(" || wordIs(t, "CASE")) ++depth;
      if ((t.text == ")" || wordIs(t, "END")) && --depth < 0) spans = false;  // "(a) AND (b)"
      if (depth == 0 && (wordIs(t, "AND") || wordIs(t, "OR"))) connector = true;
    }
    if (!spans) return false;
    if (connector) return true;
    text = inner;
  }
  return false;
}

std::string trimmed(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && std::strchr(" \t\r\n", text[a]) != nullptr) ++a;
  while (b > a && std::strchr(" \t\r\n", text[b - 1]) != nullptr) --b;
  return std::string(text.substr(a, b - a));
}

}  // namespace

KyStatus splitJoinConditions(sql_qry* query, const sql_names* tables, std::string& where,
                             std::string& joins) {
  const cmg_capabilities* c = query->conn;
  joins.clear();
  std::vector<Piece> pieces;
  if (tables == nullptr || !topLevelConditions(c, where, pieces) || pieces.size() < 1) return 0;
  std::vector<std::string> kept, moved;
  for (const Piece& p : pieces) {
    std::string text = trimmed(std::string_view(where).substr(p.start, p.end - p.start));
    uint8_t mark = kNoTable;
    // A group of conditions in parentheses stays as it is.
    if (!groupedConditions(c, text) && conditionMark(c, tables, text, mark) != 0) {
      return 0;  // the split ends early
    }
    (mark == kManyTables ? moved : kept).push_back(text);
  }
  if (moved.empty()) return 0;
  auto join = [](const std::vector<std::string>& parts, const char* glue) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : glue) + part;
    return out;
  };
  joins = join(moved, " AND\n");
  where = join(kept, " AND ");
  return 0;
}

ZT_EXTERN_C ZT_EXPORT KyStatus sqlJoinExpressions(sql_qry* query, void* connection,
                                                  unsigned char* where, unsigned char* joins,
                                                  unsigned char** detailText, sql_names* tables) {
  (void)connection;  // the query's own connection decides the rules
  if (detailText != nullptr) *detailText = nullptr;
  if (checkQuery(query) != 0 || where == nullptr || joins == nullptr) return 1;
  try {
    std::string text(reinterpret_cast<char*>(where));
    const sql_names* list = tables;
    // Without a table list nothing moves; the reason stays in the error list.
    if (list == nullptr && queryTables(query, &list) != 0) list = nullptr;
    std::string joinText;
    if (splitJoinConditions(query, list, text, joinText) != 0) return 1;
    size_t room = std::strlen(reinterpret_cast<char*>(where));
    joins[0] = '\0';
    if (joinText.empty() || joinText.size() > room || text.size() > room) return 0;
    std::memcpy(joins, joinText.c_str(), joinText.size() + 1);
    std::memcpy(where, text.c_str(), text.size() + 1);
    return 0;
  } catch (const std::bad_alloc&) {
    addOutOfMemoryError();
    return 1;
  }
}

KyStatus sql_qry::realJWhere(const unsigned char** result) {
  if (result != nullptr) *result = nullptr;
  auto done = [this, result]() {
    flags |= JOIN_SPLIT;
    if (result != nullptr) *result = reinterpret_cast<const unsigned char*>(joinText);
    return KyStatus{0};
  };
  if ((flags & JOIN_SPLIT) != 0) return done();
  if (unparsedQuery(this)) return explainUnparsed(this);
  const char* source = whereText != nullptr ? whereText
                       : parse != nullptr   ? parse->whereText
                                            : nullptr;
  if (tableCount <= 1 || source == nullptr || source[0] == '\0') return done();
  try {
    std::string where(source), joins;
    const sql_names* tables = nullptr;
    if (queryTables(this, &tables) != 0) return 1;
    if (splitJoinConditions(this, tables, where, joins) != 0) return 1;
    if (joins.empty()) {
      if (whereText == nullptr && replaceText(whereText, where) != 0) return 1;
      return done();
    }
    char* newWhere = where.empty() ? nullptr : ramAllocStr(where.c_str());
    char* newJoins = ramAllocStr(joins.c_str());
    if ((!where.empty() && newWhere == nullptr) || newJoins == nullptr) {
      ramFree(newWhere);
      ramFree(newJoins);
      addOutOfMemoryError();
      return 1;
    }
    ramFree(whereText);
    ramFree(joinText);
    whereText = newWhere;
    joinText = newJoins;
    return done();
  } catch (const std::bad_alloc&) {
    addOutOfMemoryError();
    return 1;
  }
}
