// The name transformations of the information codes: qualifying a name with the current
// qualifier, turning a qualifier-last name around, name patterns and owner prefixes.
#include <cstring>

#include "connect/info.h"
#include "platform/platform.h"
#include "util/util.h"

namespace {

using names_detail::charAt;

// An empty view stands for "no separator". qualifyName and qualifierFirst return early on it,
// which is why qualifyFile may read sep[0] without a test of its own.
std::string_view separatorOf(const cmg_capabilities* c) {
  return c->qualifierSeparator != nullptr ? std::string_view(c->qualifierSeparator)
                                          : std::string_view();
}

// Byte offset of the first occurrence of `what` starting on a character boundary, or npos.
size_t findText(std::string_view text, std::string_view what) {
  // Without this test an empty `what` would equal the empty substring at offset 0 and be found in
  // every non-empty text.
  if (what.empty()) return std::string_view::npos;
  // The step is one whole character, so the second byte of a double-byte character that happens to
  // equal a separator is not taken for one.
  for (size_t at = 0; at < text.size(); at += charAt(text, at)) {
    if (text.substr(at, what.size()) == what) return at;
  }
  return std::string_view::npos;
}

// Counts occurrences that do not overlap. For "a.b.c" and ".", the first is at 1; the search in
// "b.c" gives 1, relative to that rest, so the next offset is 1 + 1 + 1 = 3 and the count ends at
// 2.
size_t countText(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t at = findText(text, what); at != std::string_view::npos;) {
    ++count;
    const size_t next = findText(text.substr(at + what.size()), what);
    at = next == std::string_view::npos ? next : at + what.size() + next;
  }
  return count;
}

bool hasBlankOrSpecial(std::string_view text) {
  // '/' separates POSIX directories, so unlike the other marks it asks for no quotes.
  for (size_t at = 0; at < text.size(); at += charAt(text, at)) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // strchr also finds the terminating zero of its list, so a zero byte in the text would count
    // as a special mark without the second test.
    if (std::strchr(",()|", byte) != nullptr && byte != 0) return true;
    if (byte == ' ' || (byte >= '\t' && byte <= '\r')) return true;
    if (isDoubleByteBlank(text, at)) return true;
  }
  return false;
}

// For databases that put the qualifier last. With separator "@" and current qualifier "sales",
// "orders" becomes "orders@sales", "orders@hr" stays, and "orders@" or "orders@.." loses its
// ending and becomes "orders".
std::string qualifyLast(const InfoParts& parts, std::string_view sep, std::string_view name) {
  const size_t at = findText(name, sep);
  if (at == std::string_view::npos) {
    if (parts.qualifier.empty()) return std::string(name);
    return std::string(name) + std::string(sep) + parts.qualifier;
  }
  const std::string_view after = name.substr(at + sep.size());
  if (after.empty() || after == "..") return std::string(name.substr(0, at));
  return std::string(name);
}

// The number of separators tells how far `name` is qualified already. With qualifier "db",
// separator "." and owners in use, "orders" becomes "db..orders" when `doubled` (the empty owner
// place is kept) and "db.orders" otherwise; "dbo.orders" becomes "db.dbo.orders"; a name with two
// separators stays as it is.
std::string qualifyFirst(const cmg_capabilities* c, const InfoParts& parts, std::string_view sep,
                         std::string_view name, bool doubled) {
  const size_t count = countText(name, sep);
  if (parts.qualifier.empty()) return std::string(name);
  const std::string front = parts.qualifier + std::string(sep);
  // Where the database has no owners, a single separator already sets off a qualifier, so only a
  // name without one gets the front part.
  if (c->maxOwnerNameLen == 0) return count == 0 ? front + std::string(name) : std::string(name);
  if (count == 0 || (count == 1 && sep == ".")) {
    return front + (doubled && count == 0 ? std::string(sep) : std::string()) + std::string(name);
  }
  return std::string(name);
}

// Builds directory, separator and name: owner "/data", separator "/" and "orders.dbf" give
// "/data/orders.dbf". A name that starts with the separator's first byte, or that contains the
// joint text, counts as qualified and is returned unchanged.
std::string qualifyFile(const cmg_capabilities* c, const InfoParts& parts, std::string_view sep,
                        std::string_view name) {
  if (!name.empty() && name[0] == sep[0]) return std::string(name);
  if (!parts.joint.empty() && findText(name, parts.joint) != std::string_view::npos)
    return std::string(name);
  const char quote = c->quoteChar;
  bool quotePath = false;
  bool quoteName = false;
  // The first two cases quote the directory only: either the name brings its own quotes, or the
  // separator is "." and the file acts as the qualifier. A blank or special mark in the directory
  // quotes both parts, each in its own pair.
  if (quote != 0 && !name.empty() && name[0] == quote)
    quotePath = true;
  else if (sep == "." && (c->capabilityFlags2 & CMG_CAP2_FILE_IS_QUALIFIER) != 0)
    quotePath = true;
  else if (hasBlankOrSpecial(parts.owner))
    quotePath = quoteName = true;
  std::string out;
  const std::string q = quote != 0 && quotePath ? std::string(1, quote) : std::string();
  // The root directory is left out because the separator appended next supplies its "/": "/" and
  // "a.dbf" give "/a.dbf", not "//a.dbf".
  out += q + parts.qualifier + parts.joint + (parts.owner == "/" ? "" : parts.owner) + q;
  out += sep;
  if (quote != 0 && quoteName) {
    out += quote;
    out += name;
    out += quote;
  } else {
    out += name;
  }
  return out;
}

}  // namespace

std::string qualifyName(const cmg_capabilities* c, const InfoParts& parts, std::string_view name) {
  const std::string_view sep = separatorOf(c);
  if (c->maxQualifierNameLen == 0 || sep.empty()) return std::string(name);
  // The order of these tests decides when several apply: bit 0x1 wins over 0x2, and both win over
  // the file-based flag. A syntax value with neither bit that is not zero leaves a name unchanged
  // unless the database is file-based.
  if ((c->qualifierSyntax & 0x1) != 0) return qualifyLast(parts, sep, name);
  if ((c->qualifierSyntax & 0x2) != 0) return qualifyFirst(c, parts, sep, name, true);
  if ((c->capabilityFlags2 & CMG_CAP2_FILE_BASED) != 0) return qualifyFile(c, parts, sep, name);
  if (c->qualifierSyntax == 0) return qualifyFirst(c, parts, sep, name, false);
  return std::string(name);
}

// Rewrites a qualifier-last name with "." between its parts: "orders@sales" becomes
// "sales..orders", while "dbo.orders@sales" becomes "sales.dbo.orders" because its owner already
// fills the middle place.
std::string qualifierFirst(const cmg_capabilities* c, std::string_view name) {
  const std::string_view sep = separatorOf(c);
  if ((c->qualifierSyntax & 0x1) == 0 || sep.empty()) return std::string(name);
  const size_t at = findText(name, sep);
  if (at == std::string_view::npos) return std::string(name);
  const std::string_view namePart = name.substr(0, at);
  std::string_view qualifier = name.substr(at + sep.size());
  if (qualifier == "..") qualifier = {};
  // Without a qualifier the name stands alone: "..orders" would name nothing.
  if (qualifier.empty()) return std::string(namePart);
  std::string out(qualifier);
  out += '.';
  if (findText(namePart, ".") == std::string_view::npos) out += '.';
  out += namePart;
  return out;
}

// Turns "[qualifier]rest" into a search pattern: "[sales]orders" gives "*orders@sales" where the
// qualifier comes last and "sales.*orders" elsewhere. Text without a leading "[" or without a "]"
// is returned unchanged.
std::string namePattern(const cmg_capabilities* c, std::string_view text) {
  const size_t close = findText(text, "]");
  if (text.empty() || text[0] != '[' || close == std::string_view::npos) return std::string(text);
  const std::string_view qualifier = text.substr(1, close - 1);
  const std::string_view rest = text.substr(close + 1);
  if ((c->qualifierSyntax & 0x1) != 0) {
    std::string out = "*" + std::string(rest);
    if (qualifier != "..") out += "@" + std::string(qualifier);
    return out;
  }
  return std::string(qualifier) + ".*" + std::string(rest);
}

std::string ownerPrefix(const cmg_capabilities* c, std::string_view owner, std::string_view name) {
  const bool noOwners = (c->capabilityFlags & CMG_CAP_NO_OWNERS) != 0;
  const bool publicAllowed = (c->capabilityFlags2 & CMG_CAP2_QUALIFIER_REFUSED) != 0;
  const std::string_view sep = separatorOf(c);
  // A name that already contains "." or the qualifier separator is never prefixed again. The test
  // for an empty owner must come before owner[0] is read below.
  if ((c->capabilityFlags2 & CMG_CAP2_FILE_BASED) != 0 || noOwners || owner.empty() ||
      (owner == "PUBLIC" && !publicAllowed) || findText(name, ".") != std::string_view::npos ||
      (!sep.empty() && findText(name, sep) != std::string_view::npos))
    return std::string(name);
  std::string out;
  const char quote = c->quoteChar;
  // Quotes are added only when the owner does not start with one and isValidName rejects it as a
  // plain name.
  if (quote != 0 && owner[0] != quote && isValidName(c, owner, kTableName) == 0) {
    out += quote;
    out += owner;
    out += quote;
  } else {
    out += owner;
  }
  out += '.';
  out += name;
  return out;
}

std::string lookUpOwner(cmg_capabilities* c, std::string_view name) {
  if (c->hdbc == nullptr || name.empty()) return {};
  // The table argument is a pattern: its wildcards must match only themselves.
  std::string pattern;
  for (size_t at = 0; at < name.size(); at += charAt(name, at)) {
    // The escape character is itself escaped, or it would change the meaning of what follows it.
    // With "\" as the escape, "a_b" is looked up as "a\_b".
    if (c->escapeChar != 0 && (name[at] == '_' || name[at] == '%' || name[at] == c->escapeChar))
      pattern += c->escapeChar;
    // Copies the whole character, so its second byte is never tested as a wildcard.
    pattern.append(name, at, charAt(name, at));
  }
  ConnectionStatement statement(c);
  if (statement.open() != 0) return {};
  SQLHSTMT hstmt = statement.handle();
  SQLRETURN rc = SQLTables(hstmt, nullptr, 0, nullptr, 0,
                           reinterpret_cast<SQLCHAR*>(pattern.data()), SQL_NTS, nullptr, 0);
  char owner[256] = {};
  SQLLEN length = 0;
  // Column 2 of the SQLTables result is the table's owner. Only the first row is fetched; no row,
  // a failed call or a NULL owner all end in "".
  if (SQL_SUCCEEDED(rc)) rc = SQLBindCol(hstmt, 2, SQL_C_CHAR, owner, sizeof owner, &length);
  if (SQL_SUCCEEDED(rc)) rc = SQLFetch(hstmt);
  if (!SQL_SUCCEEDED(rc) || length == SQL_NULL_DATA) return {};
  return owner;
}
