// The SQL text buffer and the literal writers that every part of the library that writes SQL
// shares (generation, parameters written into a statement, record changes). They depend only on
// the connection's dialect and the conversions, so they sit below the query engine.
#ifndef ZTSQL_LITERAL_LITERAL_H
#define ZTSQL_LITERAL_LITERAL_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ztsql10/zt_connect.h"
#include "ztsql10/zt_query.h"

// ---- SQL text buffer (literal.cc) -----------------------------------------------------------

// Largest statement the library generates, terminating zero included.
constexpr size_t kMaxSqlText = 65000;
constexpr size_t kSqlTextStep = 512;

// A growing block of the library's allocator. `start` and `cursor` move together when the
// block moves. The owner frees `start` with ramFree (or takes it over with release()).
struct SqlTextBuffer {
  char* start = nullptr;
  char* cursor = nullptr;
  size_t capacity = 0;

  SqlTextBuffer() = default;
  SqlTextBuffer(const SqlTextBuffer&) = delete;
  SqlTextBuffer& operator=(const SqlTextBuffer&) = delete;
  ~SqlTextBuffer();
  size_t used() const { return static_cast<size_t>(cursor - start); }
  // Hands the block (zero-terminated) to the caller; the buffer is empty afterwards.
  char* release();
  // Appends bytes after reserving room for them; 1 with the message on failure.
  [[nodiscard]] KyStatus append(std::string_view text);
};

// Makes sure `needed` more bytes fit after the cursor. The first call allocates the needed
// size rounded down to a multiple of 512 plus 512; later calls grow by the same step. A block
// that would pass 65000 bytes fails with 4531 and nothing is written; memory failure adds the
// out-of-memory message. The buffer is unchanged on failure.
[[nodiscard]] KyStatus reserve(SqlTextBuffer& buffer, size_t needed);

// ---- Literals (literal.cc) -----------------------------------------------------------------

// How character data is escaped inside a literal on one connection.
struct LiteralDialect {
  bool doubleBackslash = false;  // the database reads "\" inside a literal as an escape
};
LiteralDialect literalDialect(const cmg_capabilities* connection);

// Appends `value` (`length` bytes in the value form of library type `valueType`) as an SQL
// literal; `quoted` 0 omits the quotes and the binary frame. Character data is escaped so that
// the literal cannot end early. `attr` is the decimal attribute (precision | scale << 16) for
// packed decimals. 0, or 1 with the message (4531, a conversion failure, or a character value
// with a zero byte on a database that has no way to write one).
[[nodiscard]] KyStatus writeLiteral(SqlTextBuffer& buffer, const LiteralDialect& dialect,
                                    const void* value, uint16_t valueType, int32_t length,
                                    uint32_t attr, bool quoted);
// The literal of a column's current value (NULL for a null value), with its type and flags.
[[nodiscard]] KyStatus writeColumnLiteral(SqlTextBuffer& buffer, const cmg_capabilities* c,
                                          const sql_qry_fld* field, const void* value,
                                          int32_t length, bool quoted);

// Literal kinds of writeTextLiteral.
enum TextLiteralKind : uint16_t {
  kTextCharacter = 1,
  kTextDate = 3,
  kTextTime = 4,
  kTextTimestamp = 5
};
// Writes caller text as a literal of `kind` (any other kind: the bare text); with `list`
// the text is split at the list separator outside single quotes and each piece written.
[[nodiscard]] KyStatus writeTextLiteral(SqlTextBuffer& buffer, const cmg_capabilities* c,
                                        std::string_view text, uint16_t kind, bool list);

// Appends the part of `qualifiedName` after its last period outside `quote` characters.
[[nodiscard]] KyStatus lastNamePart(SqlTextBuffer& buffer, std::string_view qualifiedName,
                                    char quote);

#endif  // ZTSQL_LITERAL_LITERAL_H
