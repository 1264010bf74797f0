// Quoting the parts of a name that the database cannot take bare.
#include <cstring>
#include <new>
#include <vector>

#include "connect/connect.h"
#include "connect/names.h"
#include "platform/platform.h"
#include "util/util.h"

namespace {

using names_detail::appendQuoted;
using names_detail::charAt;
using names_detail::inCharSet;
using names_detail::letterOfCase;

// Offset and length refer to the name given to splitParts, and the delimiter is a view into it, so
// that name must outlive the parts.
struct Part {
  size_t offset;
  size_t length;
  std::string_view delimiter;  // the "." or separator after the part; empty for the last
};

// Cuts `name` at each "." and each occurrence of the qualifier separator, stepping by whole
// characters so that a trail byte is never taken for a period.
std::vector<Part> splitParts(const cmg_capabilities* c, std::string_view name) {
  std::string_view separator;
  if (c->qualifierSeparator != nullptr) separator = c->qualifierSeparator;
  std::vector<Part> parts;
  size_t start = 0;
  for (size_t at = 0; at < name.size();) {
    std::string_view delimiter;
    // The separator is tested before the period, so one that itself begins with "." is taken
    // whole.
    if (!separator.empty() && name.substr(at, separator.size()) == separator)
      delimiter = name.substr(at, separator.size());
    else if (name[at] == '.')
      delimiter = name.substr(at, 1);
    if (delimiter.empty()) {
      at += charAt(name, at);
      continue;
    }
    parts.push_back({start, at - start, delimiter});
    at += delimiter.size();
    start = at;
  }
  // The last part is added even when it is empty, so "a." gives two parts and the result has at
  // least one.
  parts.push_back({start, name.size() - start, {}});
  return parts;
}

bool partNeedsQuotes(const cmg_capabilities* c, std::string_view part, int32_t kind) {
  if (part.empty()) return false;  // "sales..orders": the empty owner stays empty
  const char* first = kind != 0 ? c->columnFirstChars : c->tableFirstChars;
  const char* middle = kind != 0 ? c->columnMiddleChars : c->tableMiddleChars;
  for (size_t at = 0; at < part.size();) {
    const size_t length = charAt(part, at);
    const auto byte = static_cast<unsigned char>(part[at]);
    // With upper-case identifiers "Orders" needs quotes at its "r", unless the connection lists
    // that letter among the middle characters.
    bool allowed = letterOfCase(byte, c->identifierCase) ||
                   inCharSet(at == 0 ? first : middle, part.data() + at, length);
    // Digits are bare only after the first character: "Q1" can pass, while "1Q" is quoted unless
    // "1" is among the first characters.
    if (at > 0) allowed = allowed || (byte >= '0' && byte <= '9');
    if (!allowed) return true;
    at += length;
  }
  // A table name asks with clause type 1, which adds the connection's FROM-clause words to the
  // reserved words searched.
  return isReservedWord(c, part, kind == 0 ? 1 : 0) != 0;
}

}  // namespace

// With the quote character ", the part a"b becomes "a""b". Only single-byte characters are
// doubled, so a trail byte that equals the quote is copied as it is.
void names_detail::appendQuoted(std::string& out, std::string_view part, char quote) {
  out += quote;
  for (size_t at = 0; at < part.size();) {
    const size_t length = charAt(part, at);
    if (length == 1 && part[at] == quote) out += quote;
    out.append(part, at, length);
    at += length;
  }
  out += quote;
}

// Each part is judged by itself and its delimiter is copied unchanged. Where ORDER is reserved,
// "SALES.ORDER" becomes SALES."ORDER".
std::string makeValidName(const cmg_capabilities* c, std::string_view name, int32_t kind) {
  if (c == nullptr || c->quoteChar == 0 || name.empty()) return std::string(name);
  std::string out;
  for (const Part& part : splitParts(c, name)) {
    const std::string_view text = name.substr(part.offset, part.length);
    if (partNeedsQuotes(c, text, kind))
      appendQuoted(out, text, c->quoteChar);
    else
      out += text;
    out += part.delimiter;
  }
  return out;
}

ZT_EXTERN_C ZT_EXPORT KyStatus cmgMakeValidNameSized(void* connection, char* name, size_t size,
                                                     int32_t kind) {
  return exportedCall(environmentOf(connection), KyStatus{1}, [&]() -> KyStatus {
    if (name == nullptr) return 0;
    try {
      // strnlen returns the full size when it meets no terminator, so nothing past the buffer is
      // read.
      const size_t length = strnlen(name, size);
      if (length == size) {
        addUtilityError(kUtlBadArgument, "The name is not terminated within its buffer.");
        return 1;
      }
      const auto* c = static_cast<const cmg_capabilities*>(connection);
      const std::string quoted = makeValidName(c, std::string_view(name, length), kind);
      // An equal size is refused too, because the terminator needs one more byte. The buffer still
      // holds the old name here, as the copy comes last.
      if (quoted.size() >= size) {
        addUtilityError(kUtlBadArgument, "The quoted name does not fit its buffer.");
        return 1;
      }
      std::memcpy(name, quoted.c_str(), quoted.size() + 1);
      return 0;
    } catch (...) {
      reportCaughtException();
      return 1;
    }
  });
}

ZT_EXTERN_C ZT_EXPORT void cmgMakeValidName(void* connection, char* name, int32_t kind) {
  exportedAction(environmentOf(connection), [&] {
    const auto* c = static_cast<const cmg_capabilities*>(connection);
    if (name == nullptr || c == nullptr || c->quoteChar == 0 || *name == '\0') return;
    try {
      // The caller's buffer holds the name twice over (a quote character inside a quoted part
      // is doubled) and two more bytes for every part.
      const size_t length = std::strlen(name);
      // For "a.b" that is length 3 and 2 parts, so the size is 2*3 + 2*2 + 1 = 11; the fully
      // quoted form needs 8 with its terminator.
      const size_t parts = splitParts(c, std::string_view(name, length)).size();
      (void)cmgMakeValidNameSized(connection, name, 2 * length + 2 * parts + 1, kind);
    } catch (const std::bad_alloc&) {
    }
  });
}
