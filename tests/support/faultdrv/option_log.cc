/*
 * Turns one option set into a single line of text for the log. describeOptionSet picks the
 * formatter by handle kind, and the formatter uses the option number to decide whether the value
 * is a number, a text or a pointer to one of the structs here. Values below kLowestAddress are
 * printed as numbers and never followed.
 */
#include "option_log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ztfault {
namespace {

// Values below this are numbers, not addresses; a caller that passes a number where an
// address belongs gets it logged instead of a crash.
constexpr uintptr_t kLowestAddress = 4096;
// Limits the bytes read from one text or staged value, so a text without a terminator stops here
// too.
constexpr size_t kMaxLoggedText = 256;

// The window and text of the setup-dialog pair of connection option 1044.
struct DialogPair {
  void* window;
  const char* text;
};
// The (code, column) pair of statement options 1042, 1044 and 1050.
struct StagePair {
  int16_t code;
  int16_t column;
};
// One staged column value of statement option 1043.
struct StagedValue {
  // The caller's pointer is cast straight to this struct, so field order and widths must match
  // what callers pass.
  int16_t cType;
  void* value;
  int32_t length;
  int16_t column;
};

bool isAddress(SQLPOINTER value) { return reinterpret_cast<uintptr_t>(value) >= kLowestAddress; }

std::string quoted(const char* text, size_t length) {
  // Unquoted, so a null pointer differs from the text 'null'.
  if (text == nullptr) return "null";
  return "'" + std::string(text, length) + "'";
}

std::string quotedText(const char* text) {
  return quoted(text, text == nullptr ? 0 : strnlen(text, kMaxLoggedText));
}

// Goes through a signed type, so -1 passed as a pointer prints as -1.
std::string number(SQLPOINTER value) {
  return std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(value)));
}

std::string stagedValue(const StagedValue& staged) {
  std::string line = "type=" + std::to_string(staged.cType) +
                     " column=" + std::to_string(staged.column) +
                     " length=" + std::to_string(staged.length) + " value=";
  const char* bytes = static_cast<const char*>(staged.value);
  if (bytes == nullptr) return line + "null";
  // SQL_NTS is itself negative, so it is tested before the other negative lengths, which count as
  // 0.
  size_t length = staged.length == SQL_NTS ? strnlen(bytes, kMaxLoggedText)
                  : staged.length < 0      ? 0
                                           : static_cast<size_t>(staged.length);
  if (length > kMaxLoggedText) length = kMaxLoggedText;
  if (staged.cType == SQL_C_CHAR) return line + quoted(bytes, length);
  for (size_t i = 0; i < length; ++i) {
    char hex[3];
    // Without the unsigned cast a byte such as 0x80 could be sign-extended to ffffff80 and cut to
    // "ff" by the three-character buffer.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    line += hex;
  }
  return line;
}

std::string statementValue(SQLINTEGER option, SQLPOINTER value) {
  if (!isAddress(value)) return number(value);
  switch (option) {
    case 1042:
    case 1044:
    case 1050: {
      const auto* pair = static_cast<const StagePair*>(value);
      return "code=" + std::to_string(pair->code) + " column=" + std::to_string(pair->column);
    }
    case 1043:
      return stagedValue(*static_cast<const StagedValue*>(value));
    default:
      return number(value);
  }
}

std::string connectionValue(SQLINTEGER option, SQLPOINTER value) {
  if (!isAddress(value)) return number(value);
  if (option == 1041) return quotedText(static_cast<const char*>(value));
  // On a connection 1044 is a window and text, on a statement a code and column, so the two
  // formatters cannot be merged by option number.
  if (option == 1044) {
    const auto* pair = static_cast<const DialogPair*>(value);
    char window[32];
    std::snprintf(window, sizeof window, "%p", pair->window);
    return std::string("window=") + window + " text=" + quotedText(pair->text);
  }
  return number(value);
}

}  // namespace

// A statement's 1042 with code 2 and column 3 gives "statement 1042 code=2 column=3". No newline
// is added; Registry::optionLog appends one per line.
std::string describeOptionSet(bool statement, SQLINTEGER option, SQLPOINTER value) {
  std::string line = (statement ? "statement " : "connection ") + std::to_string(option) + " ";
  return line + (statement ? statementValue(option, value) : connectionValue(option, value));
}

}  // namespace ztfault
