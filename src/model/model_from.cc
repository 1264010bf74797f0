// SqlFrom: the iterator and editor of a query's FROM text.
//
// Design note. A SqlFrom keeps a scanner over its own text (a copy of the query's FROM text,
// which is also what type 0 reads: the query's text is never edited through it), the query,
// the search type for table names, the type it was opened with, the span of the name and of
// the alias of the table read last, and a changed flag.
// Invariants:
//  1. The spans are offsets into `text`; they are valid until the next edit, and every edit
//     sets `changed`.
//  2. Only close() and addTableAlias() write into the query, each from a fresh copy.
// States: empty (constructed) -> open (initialize) -> walking (nextTable) -> closed.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "connect/connect.h"
#include "platform/platform.h"
#include "model/model.h"
#include "util/memory.h"
#include "util/scanner.h"
#include "ztsql10/SqlFrom.hpp"
#include "ztsql10/zt_sqltext.h"

namespace {

constexpr size_t kNameRoom = 1024;

bool isWord(const KyToken& token, const char* word) {
  return token.type == kTokenName && token.text.size() == std::strlen(word) &&
         names_detail::equalIgnoringCase(token.text, word);
}

bool isChar(const KyToken& token, char c) { return token.text.size() == 1 && token.text[0] == c; }

void copyOut(unsigned char* out, std::string_view text) {
  if (out == nullptr) return;
  size_t n = fitChars(text.data(), text.size(), kNameRoom - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

struct SqlFrom::State {
  std::string text;
  KyScanner scanner;
  sql_qry* query = nullptr;
  uint16_t searchType = kSearchKeyword;
  SqlFromType type = SqlFromReadOnly;
  size_t nameStart = 0, nameEnd = 0;    // span of the last table's name
  size_t aliasStart = 0, aliasEnd = 0;  // span of its alias (empty when none)
  size_t entryEnd = 0;                  // where an alias would be inserted
  bool changed = false;
  bool open = false;

  const cmg_capabilities* conn() const { return query->conn; }
  [[nodiscard]] KyStatus get(KyToken& token) { return scanToken(scanner, token, searchType); }
  bool reservedInFrom(std::string_view word) const {
    return isReservedWord(conn(), word, 1) != 0 || names_detail::equalIgnoringCase(word, "AS");
  }
  [[nodiscard]] KyStatus skipJoinWords(KyToken& token, bool& skipped);
  [[nodiscard]] KyStatus skipCondition(const KyToken& keyword);
  [[nodiscard]] KyStatus readName(KyToken& token, std::string& name);
  [[nodiscard]] KyStatus readAlias(std::string& alias);
  [[nodiscard]] KyStatus next(std::string& name, std::string& alias);
};

namespace {

// The words between two tables of a join, and the parts of an escape around them.
bool isJoinWord(const KyToken& token) {
  static constexpr const char* kWords[] = {"JOIN",  "INNER", "LEFT",    "RIGHT",   "FULL",
                                           "OUTER", "CROSS", "NATURAL", "LATERAL", "OJ"};
  for (const char* word : kWords) {
    if (isWord(token, word)) return true;
  }
  return false;
}

// What ends the alias search after a table: the next table or join, or a join's condition.
bool endsEntry(const KyToken& token) {
  return isChar(token, ',') || isChar(token, '}') || isJoinWord(token) || isWord(token, "ON") ||
         isWord(token, "USING");
}

}  // namespace

// Passes over join words, join parentheses and escape braces before a table.
KyStatus SqlFrom::State::skipJoinWords(KyToken& token, bool& skipped) {
  skipped = isChar(token, ',') || isChar(token, '(') || isChar(token, ')') || isChar(token, '{') ||
            isChar(token, '}') || isJoinWord(token);
  return 0;
}

// A join's ON condition or USING list: passed over up to the next join, comma or the
// parenthesis that closes its level.
KyStatus SqlFrom::State::skipCondition(const KyToken& keyword) {
  int depth = 0;
  for (;;) {
    KyToken token;
    if (get(token) != 0) return 1;
    if (token.type == kTokenEnd) return 0;
    if (depth == 0 &&
        (isChar(token, ',') || isChar(token, ')') || isChar(token, '}') || isJoinWord(token))) {
      KyToken after;
      if (get(after) != 0) return 1;
      scanner.unGetToken(after);
      if (!isJoinWord(token) || !isChar(after, '(')) {  // LEFT( and RIGHT( are functions
        scanner.unGetToken(token);
        return 0;
      }
    }
    if (isChar(token, '(')) ++depth;
    if (isChar(token, ')')) --depth;
    if (depth == 0 && isWord(keyword, "USING") && isChar(token, ')')) return 0;
  }
}

// Reads a table name part by part from `token` on; the name span is recorded.
KyStatus SqlFrom::State::readName(KyToken& token, std::string& name) {
  const cmg_capabilities* c = conn();
  const char* separator = c->qualifierSeparator;
  bool serverSeparator = (c->capabilityFlags & CMG_CAP_SERVER_DATABASE) != 0 &&
                         separator != nullptr && separator[0] != '\0';
  nameStart = token.offset;
  name.assign(token.text);
  nameEnd = token.offset + token.length;
  for (;;) {
    KyToken joint;
    if (get(joint) != 0) return 1;
    bool joins = joint.type != kTokenEnd && !joint.text.empty() &&
                 (joint.text[0] == '.' || joint.text[0] == '@' ||
                  (serverSeparator && joint.text[0] == separator[0]));
    if (!joins) {
      scanner.unGetToken(joint);
      return 0;
    }
    name.append(joint.text);
    nameEnd = joint.offset + joint.length;
    KyToken part;
    if (get(part) != 0) return 1;
    if (part.type == kTokenEnd || isChar(part, ',')) {
      scanner.unGetToken(part);
      return 0;
    }
    if (part.text[0] == '.' || part.text[0] == '@') {
      scanner.unGetToken(part);
      continue;
    }
    name.append(part.text);
    nameEnd = part.offset + part.length;
  }
}

// After the name: table hints are skipped, and the tokens up to the next comma (or LEFT,
// given back) are passed over; the first that is not ")" nor a FROM word is the alias.
KyStatus SqlFrom::State::readAlias(std::string& alias) {
  alias.clear();
  aliasStart = aliasEnd = 0;
  entryEnd = nameEnd;
  int depth = 0;
  for (;;) {
    KyToken token;
    if (get(token) != 0) return 1;
    if (token.type == kTokenEnd) return 0;
    if (depth == 0 && endsEntry(token)) {
      if (!isChar(token, ',')) scanner.unGetToken(token);
      return 0;
    }
    if (isChar(token, '(')) ++depth;
    if (isChar(token, ')') && depth > 0) {
      --depth;
      if (depth == 0 && alias.empty()) entryEnd = token.offset + token.length;
      continue;
    }
    if (depth == 0 && isChar(token, ')')) {  // the end of a nested join
      scanner.unGetToken(token);
      return 0;
    }
    if (depth > 0) continue;
    if (alias.empty() && !reservedInFrom(token.text) && token.type != kTokenSymbol) {
      alias.assign(token.text);
      aliasStart = token.offset;
      aliasEnd = entryEnd = token.offset + token.length;
    }
  }
}

KyStatus SqlFrom::State::next(std::string& name, std::string& alias) {
  name.clear();
  alias.clear();
  KyToken token;
  for (;;) {
    if (get(token) != 0) return 1;
    if (token.type == kTokenEnd) return 0;
    bool skipped = false;
    if (isChar(token, '(')) {
      KyToken first;
      if (get(first) != 0) return 1;
      if (isWord(first, "SELECT") || isWord(first, "WITH") || isWord(first, "VALUES")) {
        // A derived table: the whole group is the name.
        size_t close = token.offset;
        int depth = 0;
        for (size_t i = token.offset; i < text.size(); i += charLength(&text[i], text.size() - i)) {
          if (text[i] == '(') ++depth;
          if (text[i] == ')' && --depth == 0) {
            close = i + 1;
            break;
          }
        }
        if (close <= token.offset) close = text.size();
        name = text.substr(token.offset, close - token.offset);
        nameStart = token.offset;
        nameEnd = close;
        scanner.setPosition(close);
        return readAlias(alias);
      }
      scanner.unGetToken(first);
      continue;
    }
    if (isWord(token, "ON") || isWord(token, "USING")) {
      if (skipCondition(token) != 0) return 1;
      continue;
    }
    if (skipJoinWords(token, skipped) != 0) return 1;
    if (skipped) continue;
    if (readName(token, name) != 0) return 1;
    return readAlias(alias);
  }
}

SqlFrom::SqlFrom() : state_(nullptr) {}

SqlFrom::~SqlFrom() { delete state_; }

int SqlFrom::compare(const SqlFrom& other) const {
  if (state_ == nullptr || other.state_ == nullptr) return state_ == other.state_ ? 0 : 1;
  bool same = state_->query == other.state_->query && state_->text == other.state_->text &&
              state_->scanner.position() == other.state_->scanner.position();
  return same ? 0 : 1;
}

KyStatus SqlFrom::initialize(const sql_qry* query, SqlFromType type) {
  try {
    delete state_;
    state_ = nullptr;
    if (query == nullptr || query->conn == nullptr) {
      addCatalogError(ZT_MSG_INVALID_HANDLE);
      return 1;
    }
    auto state = std::make_unique<State>();
    const cmg_capabilities* c = query->conn;
    state->query = const_cast<sql_qry*>(query);
    state->type = type;
    state->text = query->fromText != nullptr ? query->fromText : "";
    bool fileBased = (c->capabilityFlags2 & CMG_CAP2_FILE_BASED) != 0;
    state->searchType = fileBased ? kSearchTable : kSearchKeyword;
    if (fileBased) {
      state->scanner.setQuoteCharacters(c->quoteChar == '"' ? "'" : "'\"", 0);
    } else {
      state->scanner.setQuoteCharacters("'\"", c->quoteChar);
    }
    state->scanner.setBackslashEscapes(c->backslashEscapes != 0);
    if (c->tableFirstChars != nullptr) state->scanner.addNameFirstChars(c->tableFirstChars);
    if (c->tableMiddleChars != nullptr) state->scanner.addNameMiddleChars(c->tableMiddleChars);
    state->scanner.setScanString(&state->text);
    state->open = true;
    state_ = state.release();
    return 0;
  } catch (const std::bad_alloc&) {
    addOutOfMemoryError();
    return 1;
  }
}

KyStatus SqlFrom::nextTable(unsigned char* name, unsigned char* alias) {
  if (name != nullptr) name[0] = '\0';
  if (alias != nullptr) alias[0] = '\0';
  if (state_ == nullptr || !state_->open) return 0;
  try {
    std::string tableName, tableAlias;
    if (state_->next(tableName, tableAlias) != 0) return 1;
    copyOut(name, tableName);
    copyOut(alias, tableAlias);
    return 0;
  } catch (const std::bad_alloc&) {
    addOutOfMemoryError();
    return 1;
  }
}

KyStatus SqlFrom::changeTableName(const unsigned char* name) {
  if (state_ == nullptr || state_->type != SqlFromEditable || name == nullptr ||
      state_->nameEnd <= state_->nameStart) {
    addCatalogError(ZT_MSG_INVALID_HANDLE);
    return 1;
  }
  std::string_view replacement(reinterpret_cast<const char*>(name));
  size_t oldLength = state_->nameEnd - state_->nameStart;
  if (state_->scanner.changeBytes(state_->nameStart, oldLength, replacement) != 0) return 1;
  state_->nameEnd = state_->nameStart + replacement.size();
  state_->changed = true;
  return 0;
}

KyStatus SqlFrom::addTableAlias(unsigned short index, const unsigned char* alias) {
  if (state_ == nullptr || alias == nullptr) {
    addCatalogError(ZT_MSG_INVALID_HANDLE);
    return 1;
  }
  try {
    state_->scanner.setPosition(0);
    std::string name, old;
    for (unsigned short i = 0; i <= index; ++i) {
      if (state_->next(name, old) != 0) return 1;
      if (name.empty()) {
        addCatalogError(ZT_MSG_FIELD_NUMBER) << index;
        return 1;
      }
    }
    std::string_view text(reinterpret_cast<const char*>(alias));
    KyStatus status =
        old.empty() ? state_->scanner.changeBytes(state_->entryEnd, 0, " " + std::string(text))
                    : state_->scanner.changeBytes(state_->aliasStart,
                                                  state_->aliasEnd - state_->aliasStart, text);
    if (status != 0 || replaceText(state_->query->fromText, state_->text) != 0) return 1;
    state_->scanner.setPosition(0);
    return 0;
  } catch (const std::bad_alloc&) {
    addOutOfMemoryError();
    return 1;
  }
}

KyStatus SqlFrom::close() {
  if (state_ == nullptr) return 0;
  KyStatus status = 0;
  if (state_->changed) {
    sql_qry* query = state_->query;
    // The query and its parse tree each own their text; both get the edited one.
    status = replaceText(query->fromText, state_->text);
    if (status == 0 && query->parse != nullptr) {
      char* copy = ramAllocStr(state_->text.c_str());
      if (copy == nullptr) {
        addOutOfMemoryError();
        status = 1;
      } else {
        ramFree(query->parse->fromText);
        query->parse->fromText = copy;
      }
    }
    if (status == 0) state_->changed = false;
  }
  state_->open = false;
  return status;
}
