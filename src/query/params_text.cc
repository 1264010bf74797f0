// Parameter values written into the statement text: text values (sqlXSetParam), normalised
// through a mask, and the substitution of every marker by its value as a literal.
//
// Every value is written through the literal writers of the SQL text subsystem, so that no
// value can end its literal early; a text written without quotes (a number or a logical) must
// read as a number, or it is refused: such a text would otherwise become SQL.
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "query/params.h"
#include "literal/literal.h"
#include "util/lock.h"
#include "util/memory.h"
#include "ztsql10/zt_format.h"

namespace {

using namespace params;

// Logical values may be given as letters; normalise turns them into 0 or 1 before its number
// check.
constexpr uint16_t kKindLogical = 6;
// The length given when a date mask is compiled, equal to the 26 characters readThroughMask takes
// from the result.
constexpr int32_t kTimestampAttr = 26;
// An answer of bcvchrto that readThroughMask accepts along with 0.
constexpr int16_t kReadWarning = 22400;

// Kinds whose text may be something other than a number. A kind missing from this list has to pass
// isNumberText in normalise.
bool quotedKind(uint16_t kind) {
  return kind == kTextCharacter || kind == kTextDate || kind == kTextTime || kind == kTextTimestamp;
}
// Chooses how the mask is compiled and how its result is read, as 26 characters or as a double;
// the two uses must agree.
bool dateKind(uint16_t kind) {
  return kind == kTextDate || kind == kTextTime || kind == kTextTimestamp;
}

// Takes the first byte of the configured separator, or a comma when the setting cannot be read or
// is empty.
char listSeparator() {
  unsigned char text[8] = {};
  if (bcvGetListSep(text) == 0 && text[0] != 0) return static_cast<char>(text[0]);
  return ',';
}

// The items of a list text, split at the separator, leading blanks skipped.
std::vector<std::string> splitList(const std::string& text, char separator) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    // "1, 2,,3" gives "1", "2", "" and "3". Empty items are kept, and an empty text gives one
    // empty item.
    size_t end = text.find(separator, start);
    std::string item = text.substr(start, end == std::string::npos ? end : end - start);
    // For an item of blanks alone the search finds nothing and the erase empties it. Trailing
    // blanks stay.
    item.erase(0, item.find_first_not_of(" \t"));
    items.push_back(item);
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

// A number as SQL reads it: sign, digits with one point, an exponent; blanks around it.
bool isNumberText(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  // From here "-.5e+3 " passes, while "1e", "1.2.3" and "1 or 1" are refused.
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      ++digits;
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A sign or a point alone is not a number.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++exponent;
    if (exponent == 0) return false;
  }
  // Whatever stopped the scan, such as a second point or a letter, is still at i, so anything but
  // blanks from there on refuses the text.
  return text.find_first_not_of(' ', i) == std::string::npos;
}

std::string logicalText(const std::string& item) {
  static constexpr struct {
    char letter;
    const char* value;
  } kLetters[] = {{'Y', "1"}, {'T', "1"}, {'N', "0"}, {'F', "0"},
                  {'y', "1"}, {'t', "1"}, {'n', "0"}, {'f', "0"}};
  // Longer texts come back unchanged: "1" and "10" are numbers already, and "yes" is left for the
  // mask or refused by the number check.
  if (item.size() != 1) return item;
  for (const auto& letter : kLetters) {
    if (letter.letter == item[0]) return letter.value;
  }
  return item;
}

// One item read through the compiled mask and written back in canonical form.
[[nodiscard]] int readThroughMask(mask_info& mask, uint16_t kind, const std::string& item,
                                  std::string& out) {
  // Large enough for both results, a 26-character timestamp or a double.
  unsigned char value[32] = {};
  int32_t length = 0;
  int16_t rc = bcvchrto(value, &length, reinterpret_cast<const unsigned char*>(item.data()),
                        static_cast<int32_t>(item.size()), &mask);
  if (rc != 0 && rc != kReadWarning) return 1;
  if (dateKind(kind)) {
    std::string text(reinterpret_cast<char*>(value), 26);
    // From "2024-03-05 14:30:00.000000" a date keeps "2024-03-05" and a time "14:30:00"; a
    // timestamp keeps the whole text.
    out = kind == kTextDate ? text.substr(0, 10) : kind == kTextTime ? text.substr(11, 8) : text;
    return 0;
  }
  double number = 0;
  std::memcpy(&number, value, sizeof number);
  // Written with a period whatever locale the host has set.
  char digits[40];
  auto written =
      std::to_chars(digits, digits + sizeof digits, number, std::chars_format::general, 15);
  out.assign(digits, written.ptr);
  return 0;
}

// The text a text value keeps: read through `mask` when there is one, logical letters as 0
// and 1, and a text meant to be written bare checked to be a number. 4512 on failure.
[[nodiscard]] int normalise(const sql_param& p, const char* mask, uint16_t kind,
                            const std::string& value, std::string& out) {
  bool list = (p.flags & MULTI_VALUE) != 0;
  char separator = listSeparator();
  // A value that is not a list stays one item, even if it contains the separator.
  std::vector<std::string> items = list ? splitList(value, separator) : std::vector{value};
  // Character text is kept as given, so a mask has no effect on it.
  bool useMask = mask != nullptr && mask[0] != '\0' && kind != kTextCharacter;
  mask_info compiled;
  // Compiled once and used for each item in turn.
  if (useMask && bcvmskcp(&compiled, reinterpret_cast<const unsigned char*>(mask),
                          dateKind(kind) ? ZT_TYPE_DATETIME : ZT_TYPE_DOUBLE,
                          dateKind(kind) ? kTimestampAttr : 0) != 0) {
    return 1;
  }
  bool ok = true;
  for (std::string& item : items) {
    if (kind == kKindLogical) item = logicalText(item);
    // A logical that is 0 or 1 by now skips the mask, which is needed just for other spellings.
    if (useMask && (kind != kKindLogical || !isNumberText(item))) {
      std::string canonical;
      // After the first failure the conversions are skipped, and one error is added below for the
      // whole value.
      ok = ok && readThroughMask(compiled, kind, item, canonical) == 0;
      item = canonical;
    }
    ok = ok && (quotedKind(kind) || isNumberText(item));
  }
  if (!ok) {
    addCatalogError(ZT_MSG_BAD_PARAMETER_VALUE);
    return 1;
  }
  // Without a mask the items were split only to be checked, so the value keeps its own spacing.
  if (!useMask && kind != kKindLogical) {
    out = value;
    return 0;
  }
  out.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    // Joined with the character it was split at, so the kept text is still a list of the same
    // items.
    if (i != 0) out += separator;
    out += items[i];
  }
  return 0;
}

// Turns a number counted from 1, or a name when the number is 0, into an index from 0. A nonzero
// number wins over the name. Names are compared with case, and the first match is taken.
[[nodiscard]] int findTextParam(sql_qry* query, uint16_t number, const char* name,
                                uint16_t* index) {
  if (number > query->paramCount) {
    addCatalogError(ZT_MSG_FIELD_NUMBER) << number;
    return 1;
  }
  if (number != 0) {
    *index = static_cast<uint16_t>(number - 1);
    return 0;
  }
  for (uint16_t i = 0; name != nullptr && i < query->paramCount; ++i) {
    if (query->params[i].name != nullptr && std::strcmp(query->params[i].name, name) == 0) {
      *index = i;
      return 0;
    }
  }
  addCatalogError(ZT_MSG_UNKNOWN_PARAMETER) << (name != nullptr ? name : "");
  return 1;
}

[[nodiscard]] int setTextParam(sql_qry* query, const char* mask, uint16_t kind, uint16_t number,
                               const char* name, const char* value) {
  // The parameters are looked up after parsing, so an unparsed query is parsed here first.
  if ((query->flags & qfParsed) == 0 && parseQuery(query) != 0) return 1;
  uint16_t index = 0;
  if (findTextParam(query, number, name, &index) != 0) return 1;
  if (value == nullptr) {
    addCatalogError(ZT_MSG_BAD_PARAMETER_VALUE);
    return 1;
  }
  std::string text;
  // The steps that can fail come before the old value is dropped, so a refused value or a lack of
  // memory leaves the parameter as it was.
  if (normalise(query->params[index], mask, kind, value, text) != 0) return 1;
  char* owned = copyText(text);
  if (owned == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  KyLockGuard guard(query->lock);
  sql_param& p = query->params[index];
  // The old value goes before its pointer is overwritten; from then on the parameter holds the new
  // copy.
  dropValue(query, index);
  p.values = owned;
  p.kind = static_cast<uint8_t>(kind);
  // PF_TEXT marks values as a plain string instead of nodes, so the marks of the earlier form have
  // to go with it.
  p.flags = static_cast<uint16_t>((p.flags & ~(PF_BOUND | PF_DIRECT | PF_SENT)) | PF_TEXT);
  if ((p.flags & PF_SET) == 0) {
    // The count drops just the first time a parameter is set; setting it again must not lower it
    // twice.
    p.flags |= PF_SET;
    --query->unsetParams;
  }
  syncTwins(query, index);
  // One text value moves the whole query to substitution: bindParameters then drops the driver's
  // bindings, and prepareBoundValues does nothing.
  query->flags |= qfSubstitute;
  return 0;
}

bool isPostgres(const cmg_capabilities* c) {
  return c->dbmsName != nullptr && strcasestr(c->dbmsName, "postgres") != nullptr;
}

// Binary values as hexadecimal digits in the form the database reads as bytes.
[[nodiscard]] int writeBinary(const sql_qry* query, const sql_param& p, std::string& out) {
  bool postgres = isPostgres(query->conn);
  // The bytes 01 23 become X'0123', or decode('0123','hex') for PostgreSQL.
  out += postgres ? "decode('" : "X'";
  for (const ParamValue* v = firstNode(p); v != nullptr; v = v->next) {
    int32_t length = currentLength(p, *v);
    if (length <= 0) continue;
    SqlTextBuffer buffer;
    // Writes bare digits, so that several pieces join inside the one pair of quotes opened above.
    if (writeLiteral(buffer, LiteralDialect{}, currentData(p, *v), ZT_TYPE_BINARY, length, 0,
                     false) != 0) {
      return 1;
    }
    out.append(buffer.start, buffer.used());
  }
  out += postgres ? "','hex')" : "'";
  return 0;
}

// The 26-character text of a date or time value (the caller's text is read and written
// again, so that only a valid value reaches the statement).
[[nodiscard]] int dateTimeText(const sql_param& p, const ParamValue& node, std::string& out) {
  SQL_TIMESTAMP_STRUCT ts{};
  // A bound value is still text in the caller's buffer; otherwise node.data holds a timestamp
  // struct.
  if ((p.flags & PF_BOUND) != 0) {
    if (parseDateTime(static_cast<const char*>(node.callerData), currentLength(p, node), p.type,
                      ts) != 0) {
      return 1;
    }
  } else {
    std::memcpy(&ts, node.data, sizeof ts);
  }
  char text[kDateTimeBuffer];
  // The argument calls writeDateTime, so text is filled before assign reads it.
  out.assign(text, static_cast<size_t>(writeDateTime(ts, p.type, text)));
  return 0;
}

[[nodiscard]] int writeNodes(const sql_qry* query, const sql_param& p, std::string& out) {
  const cmg_capabilities* c = query->conn;
  LiteralDialect dialect = literalDialect(c);
  const ParamValue* node = firstNode(p);
  if (p.type == ZT_TYPE_BINARY) return writeBinary(query, p, out);
  // Character pieces share one pair of quotes: "ab" and "cd" become 'abcd'.
  bool quoted = isCharacter(p.type);
  if (quoted) out += '\'';
  for (const ParamValue* v = node; v != nullptr; v = v->next) {
    int32_t length = currentLength(p, *v);
    if (length <= 0) continue;
    SqlTextBuffer buffer;
    int status;
    if (p.type == ZT_TYPE_DECIMAL) {
      // A decimal set by value is already text in the node. A bound one is packed in the caller's
      // buffer, so text starts empty and packedToText fills it.
      std::string text((p.flags & PF_BOUND) == 0 ? static_cast<const char*>(v->data) : "",
                       (p.flags & PF_BOUND) == 0 ? static_cast<size_t>(length) : 0);
      status = (p.flags & PF_BOUND) != 0
                   ? packedToText(query, v->callerData, length,
                                  static_cast<int16_t>((p.precision >> 16) & 0xFF), text)
                   : 0;
      if (status == 0) status = buffer.append(text);
    } else if (isDateTime(p.type)) {
      std::string text;
      status = dateTimeText(p, *v, text);
      if (status == 0) {
        status = writeLiteral(buffer, dialect, text.data(), p.type,
                              static_cast<int32_t>(text.size()), 0, true);
      }
    } else {
      // Character types are written alike, as VARCHAR, with the quotes added here around the
      // pieces.
      uint16_t type = quoted ? static_cast<uint16_t>(ZT_TYPE_VARCHAR) : p.type;
      status = writeLiteral(buffer, dialect, currentData(p, *v), type, length, 0, false);
    }
    if (status != 0) return 1;
    // A buffer that received nothing may have no start, and append must not be given a null
    // pointer.
    out.append(buffer.start != nullptr ? buffer.start : "", buffer.used());
  }
  if (quoted) out += '\'';
  return 0;
}

[[nodiscard]] int writeValue(const sql_qry* query, const sql_param& p, std::string& out) {
  // Tested before firstNode, because values is a string here and not a chain of nodes.
  if ((p.flags & PF_TEXT) != 0) {
    SqlTextBuffer buffer;
    const char* text = static_cast<const char*>(p.values);
    if (writeTextLiteral(buffer, query->conn, text != nullptr ? text : "", p.kind,
                         (p.flags & MULTI_VALUE) != 0) != 0) {
      return 1;
    }
    out.append(buffer.start != nullptr ? buffer.start : "", buffer.used());
    return 0;
  }
  const ParamValue* node = firstNode(p);
  // A missing value or a single null is written as NULL without quotes. A list goes on to
  // writeNodes even if its first piece is null.
  if (node == nullptr || (node->next == nullptr && currentLength(p, *node) < 0)) {
    out += "NULL";
    return 0;
  }
  return writeNodes(query, p, out);
}

// The bytes of a parameter's value before it is written (escaping only adds to them).
size_t rawLength(const sql_param& p) {
  if ((p.flags & PF_TEXT) != 0)
    return p.values != nullptr ? std::strlen(static_cast<char*>(p.values)) : 0;
  size_t total = 0;
  for (const ParamValue* v = firstNode(p); v != nullptr; v = v->next) {
    int32_t length = currentLength(p, *v);
    // Nulls count as nothing, so the negative length is not added.
    if (length > 0) total += static_cast<size_t>(length);
  }
  return total;
}

// The length of the marker's name after a "?" at `at`, when the text still carries it.
size_t nameAfter(const sql_param& p, const char* at) {
  if (p.name == nullptr) return 0;
  size_t length = std::strlen(p.name);
  // The name must follow directly. The comparison stops at the end of the text, so it does not
  // read past it.
  return length != 0 && std::strncmp(at, p.name, length) == 0 ? length : 0;
}

}  // namespace

// Copies the statement, replacing markers in order with the parameters' literals. With 5 as the
// value of the parameter named id, "a=?id and b='?'" becomes "a=5 and b='?'". Returns a new string
// for the caller to free, or null with an error added.
char* substituteParameters(const sql_qry* query, const char* text) {
  std::string out;
  size_t length = std::strlen(text);
  size_t next = 0;
  bool tooLong = false;
  char quote = 0;
  char nameQuote = query->conn->quoteChar;
  for (size_t i = 0; i < length;) {
    char ch = text[i];
    // Characters are copied whole, so a later byte of a multibyte character is not taken for a
    // quote or a marker. A length of 0 is raised to 1 to keep the loop moving.
    size_t step = charLength(text + i, length - i);
    if (step == 0) step = 1;
    bool plain = step == 1 && quote == 0;
    if (plain && ch == '?' && next < query->paramCount) {
      const sql_param& p = query->params[next++];
      // Checked before the literal is built, so a value that cannot fit is not expanded first.
      tooLong = out.size() + rawLength(p) > kMaxStatementText;
      if (tooLong) break;
      if (writeValue(query, p, out) != 0) return nullptr;
      i += 1 + nameAfter(p, text + i + 1);
      if (out.size() > kMaxStatementText) break;
      continue;
    }
    // A doubled quote closes the literal and reopens it at once, so the text after it still counts
    // as quoted.
    if (step == 1 && quote != 0 && ch == quote) {
      quote = 0;
    } else if (plain && (ch == '\'' || (nameQuote != 0 && ch == nameQuote))) {
      quote = ch;
    }
    out.append(text + i, step);
    i += step;
  }
  if (tooLong || out.size() > kMaxStatementText) {
    addCatalogError(ZT_MSG_UNCHECKED_ROWS_AFFECTED);
    return nullptr;
  }
  // Fewer markers than parameters means that the text and the parameter list do not match. Extra
  // markers are copied as they stand.
  if (next < query->paramCount) {
    addCatalogError(ZT_MSG_PARAMETER_COUNT);
    return nullptr;
  }
  char* copy = copyText(out);
  if (copy == nullptr) addOutOfMemoryError();
  return copy;
}

// The value is copied and the mask is used just during the call, so the caller may release both
// afterwards.
ZT_EXTERN_C ZT_EXPORT KyStatus sqlXSetParam(sql_qry* query, const char* mask, uint16_t kind,
                                            uint16_t number, const char* name, const char* value) {
  return guardedQueryCall(query,
                          [&] { return setTextParam(query, mask, kind, number, name, value); });
}
