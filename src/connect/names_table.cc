// Splitting a possibly qualified table name into qualifier, owner and table, and the reverse.
//
// A quoted part comes back without its quotes and with doubled quote characters made single;
// the construction doubles them again, so that a parse followed by a construction names the
// same table.
#include <algorithm>
#include <cstring>
#include <new>

#include "connect/connect.h"
#include "connect/names.h"
#include "platform/platform.h"
#include "util/scanner.h"
#include "util/util.h"

namespace {

using names_detail::appendQuoted;
using names_detail::charAt;
using names_detail::equalIgnoringCase;

constexpr uint16_t kDatabaseXdb = 14;

bool has(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// A null and an empty separator look the same to the callers. The connection itself must not be
// null.
std::string_view separatorOf(const cmg_capabilities* c) {
  return c->qualifierSeparator != nullptr ? std::string_view(c->qualifierSeparator)
                                          : std::string_view();
}

// A quoted token without its quotes; doubled quotes inside become one.
std::string unquote(std::string_view token, char quote) {
  std::string out;
  size_t end = token.size();
  // The closing quote is dropped only if it is there, so an unclosed token keeps its last
  // character.
  if (end >= 2 && token.back() == quote) --end;
  for (size_t at = 1; at < end;) {
    const size_t length = charAt(token, at);
    // For the six bytes "a""b" `end` is 5: at 2 a quote is followed by another at 3, one is
    // skipped, and the result is a"b. The test against `end` keeps the closing quote out of a
    // pair.
    if (length == 1 && token[at] == quote && at + 1 < end && token[at + 1] == quote) ++at;
    out.append(token, at, length);
    at += length;
  }
  return out;
}

// A part flagged as quoted still goes out bare when the connection has no quote character.
void appendPart(std::string& out, std::string_view part, bool quoted, char quote) {
  if (quoted && quote != 0)
    appendQuoted(out, part, quote);
  else
    out += part;
}

// The reading state of one name.
class Splitter {
 public:
  // The parts are written through a reference and the separator is a view of the connection's
  // string, so both must outlive the splitter.
  Splitter(const cmg_capabilities* c, TableNameParts& parts, bool wantAlias)
      : c_(c), p_(parts), wantAlias_(wantAlias), separator_(separatorOf(c)) {}

  // Chooses the reader for the whole name: database-style names use dottedToken, names with
  // another separator are read as file paths by pathToken.
  bool dotted() const { return separator_.empty() || separator_ == "." || separator_ == "@"; }
  void dottedToken(const KyToken& token);
  void pathToken(const KyToken& token);

 private:
  bool quoted(std::string_view text) const {
    return c_->quoteChar != 0 && !text.empty() && text[0] == c_->quoteChar;
  }
  std::string partText(std::string_view text, uint16_t flag);
  void shiftIn(std::string_view text);
  void moveToQualifier(bool withSeparator);

  const cmg_capabilities* c_;
  TableNameParts& p_;
  bool wantAlias_;
  std::string_view separator_;
  bool expectPart_ = true;  // at the start or after "."
  // Set by "@": the next token that is not a mark belongs to the qualifier.
  bool expectQualifier_ = false;
  // Set once "@" has opened a trailing qualifier. From then on a period and the word after it
  // extend the qualifier instead of starting a new part.
  bool qualifierLast_ = false;
  // The path began with the separator, which moveToQualifier still has to write in front of the
  // first directory.
  bool leadingSeparator_ = false;
  bool started_ = false;
};

// Only sets the flag, never clears it, so callers must first shift or clear the old bit. The alias
// passes 0 and leaves no mark.
std::string Splitter::partText(std::string_view text, uint16_t flag) {
  if (!quoted(text)) return std::string(text);
  p_.flags |= flag;
  return unquote(text, c_->quoteChar);
}

// Each new part pushes the earlier ones one place to the left: "a.b.c" ends with qualifier a,
// owner b and table c. A fourth part pushes the first one out.
void Splitter::shiftIn(std::string_view text) {
  if (has(c_->capabilityFlags, CMG_CAP_NO_OWNERS)) {
    p_.qualifier = std::move(p_.table);
    // Without owners the table becomes the qualifier directly, so its bit moves two places, from
    // 0x1 to 0x4; the mask drops what is pushed out.
    p_.flags = static_cast<uint16_t>((p_.flags << 2) & 0x7);
  } else {
    // The owner must move out before the table takes its place. The flag bits move with the parts,
    // which leaves the table's bit clear for the new text.
    p_.qualifier = std::move(p_.owner);
    p_.owner = std::move(p_.table);
    p_.flags = static_cast<uint16_t>((p_.flags << 1) & 0x7);
  }
  p_.table = partText(text, CMG_QUOTED_TABLE);
}

// The order of the tests matters: "@" first, then a qualifier it announced, then periods and
// parts, and last a possible alias.
void Splitter::dottedToken(const KyToken& token) {
  const std::string_view text = token.text;
  if (text == "@") {
    // On other connections "@" still makes the next word the qualifier, but a period after it
    // starts an ordinary part again.
    if (has(c_->qualifierSyntax, 0x1) && separator_ == "@") qualifierLast_ = true;
    expectQualifier_ = true;
    expectPart_ = false;
    return;
  }
  if (expectQualifier_ && token.type == kTokenSymbol) {
    expectQualifier_ = false;  // "@" before a mark announces nothing
  } else if (expectQualifier_) {
    expectQualifier_ = false;
    // A second "@" extends the qualifier: "t@db@link" gives table t and qualifier db@link.
    if (qualifierLast_ && !p_.qualifier.empty()) {
      p_.qualifier += '@';
      p_.qualifier += text;
    } else {
      // The new qualifier replaces any earlier one, so the old quote mark must go before partText
      // may set it again.
      p_.flags &= static_cast<uint16_t>(~CMG_QUOTED_QUALIFIER);
      p_.qualifier = partText(text, CMG_QUOTED_QUALIFIER);
    }
    return;
  }
  const bool period = text == ".";
  if (expectPart_ && qualifierLast_) {
    if (!period) {
      p_.qualifier += '.';
      p_.qualifier += text;
      expectPart_ = false;
    }
    return;
  }
  if (expectPart_) {
    // A period where a part is due stands for an empty part. "sales..orders" shifts in sales, an
    // empty text and orders, which leaves qualifier sales, no owner and table orders.
    shiftIn(period ? std::string_view() : text);
    expectPart_ = period;
    return;
  }
  if (period) {
    expectPart_ = true;
    return;
  }
  const bool nameLike = token.type == kTokenName || token.type == kTokenQuotedName;
  // Options 3 test the short list on a file-based connection and otherwise the reserved words with
  // clause type 1, so a keyword after the table is not taken as its alias. A later word replaces
  // an earlier alias.
  if (wantAlias_ && nameLike && isReservedToken(c_, text, 3) == 0) p_.alias = partText(text, 0);
}

// Called when a separator or drive mark shows that the text gathered so far was a directory or
// drive, not the table.
void Splitter::moveToQualifier(bool withSeparator) {
  const bool joint = withSeparator && (!p_.qualifier.empty() || leadingSeparator_);
  // A directory with a period in it was split into owner and table, so both are joined again:
  // owner a and table b become a.b.
  if (!p_.owner.empty()) {
    if (joint) p_.qualifier += separator_;
    p_.qualifier += p_.owner;
    p_.qualifier += '.';
    p_.qualifier += p_.table;
    // One quoted piece marks the whole qualifier, and the assignment also clears the bits of the
    // owner and table that are emptied below.
    if ((p_.flags & (CMG_QUOTED_TABLE | CMG_QUOTED_OWNER)) != 0) p_.flags = CMG_QUOTED_QUALIFIER;
  } else if (!p_.table.empty()) {
    if (joint) p_.qualifier += separator_;
    p_.qualifier += p_.table;
    if ((p_.flags & CMG_QUOTED_TABLE) != 0) p_.flags = CMG_QUOTED_QUALIFIER;
  } else {
    // Nothing was gathered, as after the drive in "C:\data\emp". The separator is not lost: it is
    // written when "data" moves over, giving C:\data.
    return;
  }
  if (joint) leadingSeparator_ = false;
  p_.owner.clear();
  p_.table.clear();
}

void Splitter::pathToken(const KyToken& token) {
  const std::string_view text = token.text;
  const bool first = !started_;
  started_ = true;
  if (text == separator_) {
    if (first)
      leadingSeparator_ = true;
    else
      moveToQualifier(true);
  } else if (text == ":" && separator_ != "/") {  // a drive; POSIX paths have none
    // The drive joins without a separator, so "C" and ":" give the qualifier C:.
    moveToQualifier(false);
    p_.qualifier += ':';
  } else if (text == ".") {
    if (has(c_->capabilityFlags, CMG_CAP_NO_OWNERS)) {
      // Without owners a period belongs to the file name, so "emp.dbf" stays whole as the table.
      p_.table += '.';
    } else {
      // With owners the text before the period becomes the owner for now; a separator later in the
      // path joins the two again in moveToQualifier.
      p_.owner = std::move(p_.table);
      p_.table.clear();
      p_.flags = static_cast<uint16_t>((p_.flags << 1) & 0x7);
    }
  } else if (quoted(text)) {
    p_.table = partText(text, CMG_QUOTED_TABLE);
  } else {
    // A bare file name can arrive as several tokens, so each is added to what is there, while a
    // quoted one replaces it.
    p_.table += text;
  }
}

// Must run before the scan, so that the connection's additional name characters do not cut a name
// into pieces.
void setUpScanner(const cmg_capabilities* c, KyScanner& scanner) {
  scanner.setQuoteCharacters("'\"", c->quoteChar);
  if (c->tableFirstChars != nullptr) scanner.addNameFirstChars(c->tableFirstChars);
  if (c->tableMiddleChars != nullptr) scanner.addNameMiddleChars(c->tableMiddleChars);
}

void feedOne(Splitter& splitter, const KyToken& token) {
  if (splitter.dotted())
    splitter.dottedToken(token);
  else
    splitter.pathToken(token);
}

// Feeds one token. A number that the scanner read with periods in it ("1.5", ".5", "1.") is a
// name part: its digits and periods go in as tokens of their own.
void feed(Splitter& splitter, const KyToken& token) {
  if (token.type != kTokenNumber || token.text.find('.') == std::string_view::npos) {
    feedOne(splitter, token);
    return;
  }
  std::string_view rest = token.text;
  while (!rest.empty()) {
    // The copy keeps the offset of the whole number; the readers use only type and text, and both
    // are replaced.
    KyToken piece = token;
    const size_t period = rest.find('.');
    // "1.5" goes in as "1", "." and "5". When no period is left, the minimum takes the rest, so
    // each round uses at least one byte.
    const size_t length = period == 0 ? 1 : std::min(period, rest.size());
    piece.type = period == 0 ? kTokenSymbol : kTokenNumber;
    piece.text = rest.substr(0, length);
    feedOne(splitter, piece);
    rest.remove_prefix(length);
  }
}

}  // namespace

size_t splitTableName(const cmg_capabilities* c, std::string_view text, TableNameParts& parts,
                      bool wantAlias) {
  // Old contents are dropped first, so an empty text or a null connection leaves all parts empty.
  parts = TableNameParts();
  if (text.empty() || c == nullptr) return 0;
  // A quoted name still goes through the scanner, which takes its quotes off.
  const bool quoted = c->quoteChar != 0 && text.find(c->quoteChar) != std::string_view::npos;
  // With no separator, period or quote character there is nothing to split: the text becomes the
  // table unscanned, and the 0 returned leaves a caller's cursor in place.
  if (separatorOf(c).empty() && text.find('.') == std::string_view::npos && !quoted) {
    parts.table = std::string(text);
    return 0;
  }
  // The scanner is given a pointer to this copy, which is declared first so that it outlives the
  // scanner.
  std::string scanned(text);
  KyScanner scanner;
  setUpScanner(c, scanner);
  scanner.setScanString(&scanned);
  Splitter splitter(c, parts, wantAlias);
  KyToken token;
  while (true) {
    if (scanToken(scanner, token, kSearchKeyword) != 0) {
      kyErrorClearLast();  // an unclosed comment mark ends the name; it is no error here
      // The parts read before the failure are kept, and the whole text counts as used.
      return text.size();
    }
    if (token.type == kTokenEnd) return text.size();
    // The position just after the comma lets the next call start at the next name: for "a.b,c" it
    // is 3 + 1 = 4.
    if (token.text == ",") return token.offset + token.length;
    feed(splitter, token);
  }
}

std::string constructTableName(const cmg_capabilities* c, std::string_view qualifier,
                               std::string_view owner, std::string_view table, uint16_t flags) {
  std::string out;
  // Without a connection there is no syntax to build by, so the table is returned alone and the
  // other parts are left out.
  if (c == nullptr) return std::string(table);
  // Without a separator a qualifier that came from a dotted name keeps its period: dropping it
  // would name a table of another database.
  std::string_view separator = separatorOf(c);
  if (separator.empty()) separator = ".";
  // Bit 0x1 puts the qualifier behind the table, as in emp@db; otherwise it leads.
  const bool last = has(c->qualifierSyntax, 0x1);
  const char quote = c->quoteChar;
  const bool withQualifier = !last && !qualifier.empty();
  if (withQualifier) {
    appendPart(out, qualifier, (flags & CMG_QUOTED_QUALIFIER) != 0, quote);
    out += separator;
  }
  if (!has(c->capabilityFlags, CMG_CAP_NO_OWNERS)) {
    // For this database kind the owner PUBLIC, in any case, is left out of the name.
    const bool skipPublic = c->databaseKind == kDatabaseXdb && equalIgnoringCase(owner, "PUBLIC");
    if (!owner.empty() && !skipPublic) {
      // An owner that is a reserved word is quoted even without its flag, since the bare word
      // could not stand there.
      const bool quoted =
          (flags & CMG_QUOTED_OWNER) != 0 || (quote != 0 && isReservedWord(c, owner, 1) != 0);
      appendPart(out, owner, quoted, quote);
      out += '.';
    } else if (withQualifier && separator == ".") {
      // The empty owner keeps its place, as in sales..orders; with a single period the qualifier
      // would read as the owner.
      out += '.';
    }
  }
  std::string_view name = table;
  if (has(c->capabilityFlags2, CMG_CAP2_FILE_BASED) &&
      !has(c->capabilityFlags2, CMG_CAP2_FILE_IS_QUALIFIER) &&
      !has(c->capabilityFlags2, CMG_CAP2_DATA_DICT_EXTENSIONS)) {
    // The file extension is cut at the last period, so "a.b.dbf" becomes a.b. Stepping by whole
    // characters keeps a trail byte from being taken for that period.
    size_t lastPeriod = std::string_view::npos;
    for (size_t at = 0; at < name.size(); at += charAt(name, at))
      if (name[at] == '.') lastPeriod = at;
    if (lastPeriod != std::string_view::npos) name = name.substr(0, lastPeriod);
  }
  appendPart(out, name, (flags & CMG_QUOTED_TABLE) != 0, quote);
  if (last && !qualifier.empty()) {
    out += separator;
    appendPart(out, qualifier, (flags & CMG_QUOTED_QUALIFIER) != 0, quote);
  }
  return out;
}

namespace {

// A null `data` means the caller does not want this text. `size` includes the terminator.
struct OutBuffer {
  char* data;
  size_t size;
};

// The comparison is strict to leave room for the terminator: 8 bytes hold 7 characters. An
// unwanted text fits whatever its length.
bool fits(const std::string& text, const OutBuffer& out) {
  return out.data == nullptr || text.size() < out.size;
}

// Checks no size itself, so fits must have passed for the same buffer.
void store(const std::string& text, const OutBuffer& out) {
  if (out.data != nullptr) std::memcpy(out.data, text.c_str(), text.size() + 1);
}

void clear(const OutBuffer& out) {
  if (out.data != nullptr && out.size > 0) out.data[0] = '\0';
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT KyStatus cmgTableNameParseSized(void* connection, const char** cursor,
                                                      char* qualifier, size_t qualifierSize,
                                                      char* owner, size_t ownerSize, char* table,
                                                      size_t tableSize, uint16_t* flags,
                                                      char* alias, size_t aliasSize) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    const auto* c = static_cast<const cmg_capabilities*>(connection);
    const OutBuffer outs[] = {
        {qualifier, qualifierSize}, {owner, ownerSize}, {table, tableSize}, {alias, aliasSize}};
    // Clearing comes before any return, so every outcome but success leaves empty strings and zero
    // flags.
    for (const OutBuffer& out : outs) clear(out);
    if (flags != nullptr) *flags = 0;
    if (cursor == nullptr || *cursor == nullptr) return 0;
    try {
      TableNameParts parts;
      // The alias is looked for only when the caller gives a buffer for it.
      const size_t used = splitTableName(c, *cursor, parts, alias != nullptr);
      // The order must match `outs`, since the two are paired by index.
      const std::string* texts[] = {&parts.qualifier, &parts.owner, &parts.table, &parts.alias};
      for (size_t i = 0; i < std::size(outs); ++i) {
        if (!fits(*texts[i], outs[i])) {
          addUtilityError(kUtlBadArgument, "A part of the table name does not fit its buffer.");
          return 1;
        }
      }
      // Storing waits until all parts have passed the size test, so a failure does not leave some
      // buffers filled and others empty.
      for (size_t i = 0; i < std::size(outs); ++i) store(*texts[i], outs[i]);
      // Flags and cursor change only on success; after an error the cursor still points at the
      // same name.
      if (flags != nullptr) *flags = parts.flags;
      *cursor += used;
      return 0;
    } catch (...) {
      reportCaughtException();
      return 1;
    }
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgTableNameParse(void* connection, const char** cursor,
                                                 char* qualifier, char* owner, char* table,
                                                 uint16_t* flags, char* alias) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    // Every part is made of bytes of the text, so the rest of the text bounds each of them.
    const size_t size = cursor != nullptr && *cursor != nullptr ? std::strlen(*cursor) + 1 : 1;
    (void)cmgTableNameParseSized(connection, cursor, qualifier, size, owner, size, table, size,
                                 flags, alias, size);
    // The status of the sized call is dropped, so a failed parse shows as empty parts and an
    // unmoved cursor.
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgTableNameConstructSized(void* connection, const char* qualifier,
                                                          const char* owner, const char* table,
                                                          uint16_t flags, char* out, size_t size) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    if (out == nullptr) return 0;
    const OutBuffer buffer{out, size};
    // A failure below thus leaves an empty string, not the buffer's old contents.
    clear(buffer);
    try {
      // Null parts count as empty, which constructTableName leaves out.
      const std::string name = constructTableName(
          static_cast<const cmg_capabilities*>(connection), qualifier != nullptr ? qualifier : "",
          owner != nullptr ? owner : "", table != nullptr ? table : "", flags);
      if (!fits(name, buffer) || size == 0) {
        addUtilityError(kUtlBadArgument, "The table name does not fit its buffer.");
        return 1;
      }
      store(name, buffer);
      return 0;
    } catch (...) {
      reportCaughtException();
      return 1;
    }
  });
}

ZT_EXTERN_C ZT_EXPORT void cmgTableNameConstruct(void* connection, const char* qualifier,
                                                 const char* owner, const char* table,
                                                 uint16_t flags, char* out) {
  exportedAction(environmentOf(connection), [&] {
    const auto* c = static_cast<const cmg_capabilities*>(connection);
    auto length = [](const char* text) { return text != nullptr ? std::strlen(text) : 0; };
    // Room for the parts twice over (quote characters inside a quoted part are doubled), their
    // quotes, two separators and two periods.
    size_t separator =
        c != nullptr && c->qualifierSeparator != nullptr ? std::strlen(c->qualifierSeparator) : 1;
    const size_t parts = length(qualifier) + length(owner) + length(table);
    // A null separator counts as 1 because the name is then built with a period. For db, own and t
    // with "." the size is 12 + 2 + 2 + 6 + 1 = 23, while the fully quoted name takes 15 with its
    // terminator.
    const size_t size = 2 * parts + 2 * separator + 2 + 6 + 1;
    (void)cmgTableNameConstructSized(connection, qualifier, owner, table, flags, out, size);
  });
}
