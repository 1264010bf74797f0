// The SQL text buffer and the literal writers shared by every part that builds SQL.
//
// Character data is written so that its literal can never end early: every "'" is doubled,
// and on databases that read "\" as an escape inside literals every "\" is doubled and a zero
// byte is written as "\0". Neither byte is ever hidden inside a double-byte pair: "'" is no
// valid trail byte, and the server may not read the client's code page, so a trail byte "\"
// left single would escape the next character there.
#include "literal/literal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "connect/connect.h"
#include "convert/convert.h"
#include "frame/frame.h"
#include "platform/platform.h"
#include "util/memory.h"
#include "ztsql10/zt_convert.h"

SqlTextBuffer::~SqlTextBuffer() { ramFree(start); }

char* SqlTextBuffer::release() {
  char* block = start;
  start = cursor = nullptr;
  capacity = 0;
  return block;
}

KyStatus SqlTextBuffer::append(std::string_view text) {
  if (reserve(*this, text.size() + 1) != 0) return 1;
  std::memcpy(cursor, text.data(), text.size());
  cursor += text.size();
  *cursor = '\0';
  return 0;
}

KyStatus reserve(SqlTextBuffer& buffer, size_t needed) {
  size_t used = buffer.used();
  if (buffer.start != nullptr && buffer.capacity - used >= needed) return 0;
  size_t wanted = used + needed;
  if (wanted > kMaxSqlText) {
    addCatalogError(ZT_MSG_VALUE_TOO_LONG);
    return 1;
  }
  size_t size = wanted / kSqlTextStep * kSqlTextStep + kSqlTextStep;
  if (size > kMaxSqlText) size = kMaxSqlText;
  char* block = static_cast<char*>(ramAlloc(size));
  if (block == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  if (buffer.start != nullptr) std::memcpy(block, buffer.start, used);
  block[used] = '\0';
  ramFree(buffer.start);
  buffer.start = block;
  buffer.cursor = block + used;
  buffer.capacity = size;
  return 0;
}

LiteralDialect literalDialect(const cmg_capabilities* connection) {
  LiteralDialect dialect;
  dialect.doubleBackslash = connection != nullptr && connection->backslashEscapes != 0;
  return dialect;
}

namespace {

// The escaped form of character bytes (without the quotes). False when a zero byte cannot be
// written on this database.
bool escapeCharacters(std::string_view bytes, const LiteralDialect& dialect, std::string& out) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (isLeadByte(byte)) {
      if (i + 1 == bytes.size()) break;  // a lead byte without its trail byte is dropped
      unsigned char trail = static_cast<unsigned char>(bytes[i + 1]);
      if (trail != '\'' && trail != '\\' && trail != '\0') {
        out.append(bytes.substr(i, 2));
        ++i;
        continue;
      }
    }
    if (byte == '\'') {
      out += "''";
    } else if (byte == '\\' && dialect.doubleBackslash) {
      out += "\\\\";
    } else if (byte == '\0') {
      if (!dialect.doubleBackslash) return false;
      out += "\\0";
    } else {
      out += static_cast<char>(byte);
    }
  }
  return true;
}

KyStatus zeroByteError() {
  addCatalogError(ZT_MSG_DRIVER_ERROR)
      << "A character value holds a zero byte, which this database cannot "
         "take in a literal.";
  return 1;
}

std::string decimalText(const unsigned char* value, uint32_t attr) {
  PackedShape shape = packedShape(static_cast<int32_t>(attr));
  std::string digits = packedDigits(value, shape);
  size_t intDigits = digits.size() - static_cast<size_t>(shape.scale);
  size_t first = 0;
  while (first + 1 < intDigits && digits[first] == '0') ++first;
  std::string text = packedNegative(value, shape) ? "-" : "";
  text.append(digits, first, intDigits - first);
  if (intDigits == 0) text += '0';
  if (shape.scale > 0) text += '.' + digits.substr(intDigits);
  return text;
}

// The escape frame of a date-time text: {d, {t or {ts with the text it holds.
void dateFrame(std::string_view text, uint16_t valueType, std::string& open, std::string& body) {
  if (valueType == ZT_TYPE_TIME) {
    open = "{t '";
    body = std::string(text.size() > 11 ? text.substr(11, 8) : text);
  } else if (valueType == ZT_TYPE_DATE || text.size() <= 10) {
    open = "{d '";
    body = std::string(text.substr(0, 10));
  } else {
    open = "{ts '";
    body = std::string(text);
    if (body.size() == 16) body += ":00";
  }
}

// The shortest text that reads back as the same float or double, always with a period (a
// host's setlocale must not turn 2.5 into "2,5", which a list would read as two values).
template <typename Floating>
[[nodiscard]] KyStatus floatingText(Floating v, std::string& text) {
  if (!std::isfinite(v)) {
    addCatalogError(ZT_MSG_DRIVER_ERROR) << "A floating-point value that is not a finite number "
                                            "cannot be written as a literal.";
    return 1;
  }
  char digits[40];
  std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, v);
  text.assign(digits, written.ptr);
  return 0;
}

[[nodiscard]] KyStatus numberText(const void* value, uint16_t valueType, uint32_t attr,
                                  std::string& text) {
  switch (valueType) {
    case ZT_TYPE_LONG: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      text = std::to_string(v);
      return 0;
    }
    case ZT_TYPE_SHORT:
    case ZT_TYPE_BIT: {
      int16_t v;
      std::memcpy(&v, value, sizeof v);
      text = std::to_string(v);
      return 0;
    }
    case ZT_TYPE_FLOAT: {
      float v;
      std::memcpy(&v, value, sizeof v);
      return floatingText(v, text);
    }
    case ZT_TYPE_DOUBLE: {
      double v;
      std::memcpy(&v, value, sizeof v);
      return floatingText(v, text);
    }
    default: {
      PackedShape shape = packedShape(static_cast<int32_t>(attr));
      int16_t rc = bcvValidateDecimal(static_cast<const unsigned char*>(value),
                                      static_cast<uint16_t>(shape.bytes));
      if (rc != 0) return 1;
      text = decimalText(static_cast<const unsigned char*>(value), attr);
      return 0;
    }
  }
}

}  // namespace

KyStatus writeLiteral(SqlTextBuffer& buffer, const LiteralDialect& dialect, const void* value,
                      uint16_t valueType, int32_t length, uint32_t attr, bool quoted) {
  std::string text;
  size_t size = length > 0 ? static_cast<size_t>(length) : 0;
  const char* bytes = static_cast<const char*>(value);
  switch (valueType) {
    case ZT_TYPE_CHAR:
    case ZT_TYPE_VARCHAR: {
      std::string body;
      if (!escapeCharacters(std::string_view(bytes, size), dialect, body)) return zeroByteError();
      text = quoted ? "'" + body + "'" : body;
      break;
    }
    case ZT_TYPE_DATETIME:
    case ZT_TYPE_DATE:
    case ZT_TYPE_TIME: {
      std::string open, body, escaped;
      dateFrame(std::string_view(bytes, strnlen(bytes, size)), valueType, open, body);
      if (!escapeCharacters(body, dialect, escaped)) return zeroByteError();
      text = quoted ? open + escaped + "'}" : escaped;
      break;
    }
    case ZT_TYPE_BINARY: {
      std::string hex(size * 2 + 1, '\0');
      bcvHexify(reinterpret_cast<unsigned char*>(hex.data()),
                static_cast<const unsigned char*>(value), static_cast<uint16_t>(size));
      hex.resize(size * 2);
      text = quoted ? "{b '" + hex + "'}" : hex;
      break;
    }
    default:
      if (numberText(value, valueType, attr, text) != 0) return 1;
      break;
  }
  return buffer.append(text);
}

KyStatus writeColumnLiteral(SqlTextBuffer& buffer, const cmg_capabilities* c,
                            const sql_qry_fld* field, const void* value, int32_t length,
                            bool quoted) {
  if (length < 0) return buffer.append("NULL");
  uint16_t type = field->libType;
  if ((field->flags & FLD_CLASS_BINARY) != 0) type = ZT_TYPE_BINARY;
  if (type == ZT_TYPE_DATETIME && field->sqlType == SQL_TIME) type = ZT_TYPE_TIME;
  if (type == ZT_TYPE_DATETIME && field->sqlType == SQL_DATE) type = ZT_TYPE_DATE;
  // Room for the worst case first: every byte escaped plus the frame.
  if (reserve(buffer, static_cast<size_t>(length) * 2 + 40) != 0) return 1;
  return writeLiteral(buffer, literalDialect(c), value, type, length, field->xferLen, quoted);
}

namespace {

char listSeparator(const cmg_capabilities* c) {
  (void)c;  // the environment keeps no separator of its own
  unsigned char text[8] = {};
  if (bcvGetListSep(text) == 0 && text[0] != 0) return static_cast<char>(text[0]);
  return ',';
}

// The pieces of a list text: split at `separator` outside single quotes, leading blanks
// skipped.
std::vector<std::string_view> listPieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= text.size();
       i += (i < text.size() ? charLength(&text[i], text.size() - i) : 1)) {
    if (i < text.size() && text[i] == '\'') quoted = !quoted;
    if (i == text.size() || (!quoted && text[i] == separator)) {
      std::string_view piece = text.substr(start, i - start);
      while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) {
        piece.remove_prefix(1);
      }
      pieces.push_back(piece);
      start = i + 1;
    }
  }
  return pieces;
}

[[nodiscard]] KyStatus writeOneText(SqlTextBuffer& buffer, const LiteralDialect& dialect,
                                    std::string_view text, uint16_t kind) {
  static constexpr struct {
    uint16_t kind;
    const char* open;
    const char* close;
  } kFrames[] = {{kTextCharacter, "'", "'"},
                 {kTextDate, "{d '", "'}"},
                 {kTextTime, "{t '", "'}"},
                 {kTextTimestamp, "{ts '", "'}"}};
  std::string open, close, body;
  for (const auto& frame : kFrames) {
    if (frame.kind == kind) {
      open = frame.open;
      close = frame.close;
    }
  }
  if (!escapeCharacters(text, dialect, body)) return zeroByteError();
  return buffer.append(open + body + close);
}

}  // namespace

KyStatus writeTextLiteral(SqlTextBuffer& buffer, const cmg_capabilities* c, std::string_view text,
                          uint16_t kind, bool list) {
  LiteralDialect dialect = literalDialect(c);
  if (!list) return writeOneText(buffer, dialect, text, kind);
  bool first = true;
  for (std::string_view piece : listPieces(text, listSeparator(c))) {
    if (!first && buffer.append(",") != 0) return 1;
    first = false;
    if (writeOneText(buffer, dialect, piece, kind) != 0) return 1;
  }
  return 0;
}

KyStatus lastNamePart(SqlTextBuffer& buffer, std::string_view qualifiedName, char quote) {
  size_t partStart = 0;
  bool inQuote = false;
  for (size_t i = 0; i < qualifiedName.size();
       i += charLength(&qualifiedName[i], qualifiedName.size() - i)) {
    char byte = qualifiedName[i];
    if (quote != 0 && byte == quote) inQuote = !inQuote;
    if (byte == '.' && !inQuote) partStart = i + 1;
  }
  return buffer.append(qualifiedName.substr(partStart));
}
