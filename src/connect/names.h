// Identifier rules and table names of a connection, for the parser, the query model and the
// catalog lists. They read only the profile fields of the record and take no lock.
#ifndef ZTSQL_CONNECT_NAMES_H
#define ZTSQL_CONNECT_NAMES_H

#include <cstdint>
#include <string>
#include <string_view>

#include "ztsql10/zt_connect.h"
#include "ztsql10/zt_options.h"

// Name kinds of the validity tests.
constexpr int32_t kTableName = 0;
constexpr int32_t kColumnName = 1;

// The same tests as the exported cmg* functions, on views. A null connection has no rules:
// nothing is reserved and only letters and digits are valid.
uint16_t validCharacters(const cmg_capabilities* connection, std::string_view name, int32_t kind);
uint16_t isValidName(const cmg_capabilities* connection, std::string_view name, int32_t kind);
uint16_t specialIsValidName(const cmg_capabilities* connection, std::string_view name,
                            int32_t kind);
uint16_t isReservedWord(const cmg_capabilities* connection, std::string_view word,
                        uint16_t clauseType);
uint16_t specialIsReservedWord(std::string_view word);

// For the parser. isReservedToken tests the short list when bit 0x2 of `options` is set on a
// file-based connection, else the reserved words with the clause type `options` & ~0x2.
uint16_t isReservedToken(const cmg_capabilities* connection, std::string_view token,
                         uint16_t options);
// The first pseudo-column entry that starts with `token` (ignoring case) and ends there or goes
// on with a blank; empty when none. The view points into the connection's list.
std::string_view findPseudoColumn(const cmg_capabilities* connection, std::string_view token);
// 1 when `token` equals, ignoring case, one of the WHERE-clause terminators.
uint16_t isWhereTerminator(const cmg_capabilities* connection, std::string_view token);

// The literal prefix of the first date or bit type entry of `sqlType`; empty when none. It
// takes no lock: the entries are set at logon and never change.
std::string_view literalPrefix(const cmg_capabilities* connection, int16_t sqlType);

// The quoted form of every part of `name` that needs it (cmgMakeValidName on a std::string).
// Throws std::bad_alloc.
std::string makeValidName(const cmg_capabilities* connection, std::string_view name, int32_t kind);

// One table name split into its parts; quotes removed, flags CMG_QUOTED_*.
struct TableNameParts {
  std::string qualifier;
  std::string owner;
  std::string table;
  std::string alias;
  uint16_t flags = 0;
};
// Splits the name at `text` (up to the comma that ends it) and returns how many bytes of `text`
// it used (the comma included). Throws std::bad_alloc.
size_t splitTableName(const cmg_capabilities* connection, std::string_view text,
                      TableNameParts& parts, bool wantAlias);
// Writes the name made of the parts in the database's syntax. Throws std::bad_alloc.
std::string constructTableName(const cmg_capabilities* connection, std::string_view qualifier,
                               std::string_view owner, std::string_view table, uint16_t flags);

namespace names_detail {
// A letter allowed by the identifier case (2 lower: not upper-case; 3: any; else not
// lower-case). The lead byte of a multi-byte character counts as a letter of no case.
bool letterOfCase(unsigned char byte, uint16_t identifierCase);
// `set` (may be null) holds the character of `length` bytes at `text`.
bool inCharSet(const char* set, const char* text, size_t length);
// Equality ignoring the case of single-byte characters; multi-byte characters compare exactly.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// Appends `part` enclosed in `quote`, doubling the quote characters inside it.
void appendQuoted(std::string& out, std::string_view part, char quote);
// The byte length of the character at `at` in `text`, never past its end.
size_t charAt(std::string_view text, size_t at);
}  // namespace names_detail

#endif
