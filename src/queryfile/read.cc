// sqlReadQueryFile: the statement, the description and the declared parameters of a file.
#include <cstring>

#include "frame/frame.h"
#include "platform/platform.h"
#include "queryfile/queryfile_internal.h"
#include "ztsql10/zt_queryfile.h"

namespace {

using detail::ScanEnd;

// What a file holds, before it is handed to the caller.
struct QueryFileText {
  std::string head;  // header line and statement, as read
  std::string description;
  std::string statement;
  std::string parameters;  // the block without its closing 0
  uint16_t parameterCount = 0;
  // The head's length in bytes before readHead cuts its trailing control characters, so the last
  // line end is counted.
  uint32_t statementEnd = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// The word at `at` (after blanks), moving `at` past it.
std::string_view takeWord(std::string_view text, size_t& at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  // Blanks are skipped but line ends are not, so at the end of a line the word comes back empty
  // and `at` stays on the line end.
  const size_t start = at;
  while (at < text.size() && !isBlank(text[at]) && !isLineEnd(text[at])) ++at;
  return text.substr(start, at - start);
}

// Only `word` is folded, so `expected` must be given in upper case.
bool equalsIgnoringCase(std::string_view word, std::string_view expected) {
  if (word.size() != expected.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (upperByte(static_cast<unsigned char>(word[i])) != static_cast<unsigned char>(expected[i]))
      return false;
  }
  return true;
}

// The status is 1 whatever the word, so a caller can report the error and leave in one statement.
KyStatus missingKeyword(std::string_view word) {
  addCatalogError(ZT_MSG_MISSING_KEYWORD) << word;
  return 1;
}

// Splits the head into description and statement; 4500 when the header is not one of ours.
KyStatus parseHead(QueryFileText& file) {
  std::string_view text = file.head;
  size_t at = 0;
  const std::string_view product = takeWord(text, at);
  // The product word must match exactly, while FOR further down is accepted in any case.
  if (product != detail::kProductWord && product != detail::kOlderProductWord)
    return missingKeyword(detail::kProductWord);
  // Looks ahead without moving `at`. In "KYT 1.0 for Sales" the digit marks a version text and the
  // word 1.0 is skipped; in "KXT for Sales" there is none, so " for Sales" and all that follows it
  // is converted.
  size_t peek = at;
  while (peek < text.size() && isBlank(text[peek])) ++peek;
  // Declared out here because `text` views this string until the function returns.
  std::string converted;
  if (peek < text.size() && text[peek] >= '0' && text[peek] <= '9') {
    (void)takeWord(text, at);  // the version text
  } else {
    // An older file: its text is in the OEM code page.
    converted = oemToAnsi(text.substr(at));
    text = converted;
    at = 0;
  }
  if (!equalsIgnoringCase(takeWord(text, at), "FOR")) return missingKeyword("FOR");
  while (at < text.size() && isBlank(text[at])) ++at;
  size_t lineEnd = at;
  while (lineEnd < text.size() && !isLineEnd(text[lineEnd])) ++lineEnd;
  // The cut shortens the description alone: `at` moves on to the real line end, so what was cut
  // off does not turn up in the statement.
  const size_t kept = fitChars(text.data() + at, lineEnd - at, detail::kDescriptionLimit);
  file.description.assign(text.substr(at, kept));
  at = lineEnd;
  while (at < text.size() && (isBlank(text[at]) || isLineEnd(text[at]))) ++at;
  // Blank lines and indentation before the first character of the statement are gone by now, so
  // they do not survive a read.
  std::string_view statement = text.substr(at);
  // Only a final ';' is the file's own: a truncated file keeps its last character.
  if (!statement.empty() && statement.back() == ';') statement.remove_suffix(1);
  file.statement.assign(statement);
  return 0;
}

enum class ItemLine { kClear, kItem, kEnd };

// One parameter line: the clear line, an item appended to `block`, or the end of the section.
ItemLine parseItem(std::string_view line, std::string& block) {
  // A line such as "X ('P1', 'A', 'B', 'C', 2)" becomes the byte 2 followed by P1, A, B and C,
  // each closed by a 0: ten bytes in all. What stands before the '(' is not checked.
  const size_t open = line.find('(');
  if (open == std::string_view::npos) return ItemLine::kEnd;
  if (open + 1 < line.size() && line[open + 1] == ')') return ItemLine::kClear;
  size_t at = line.find("('");
  if (at == std::string_view::npos) return ItemLine::kEnd;
  at += 2;
  // Holds the place of the kind, which comes last on the line but first in the block. The item is
  // built apart from `block`, so a line that fails halfway adds nothing to it.
  std::string item(1, '\0');
  for (int text = 0; text < 4; ++text) {
    // The first three texts end where the next quoted text opens, the fourth where the unquoted
    // kind follows. A lone apostrophe, as in O'Brien, therefore stays part of its text.
    const std::string_view separator = text < 3 ? "', '" : "', ";
    const size_t end = line.find(separator, at);
    if (end == std::string_view::npos) return ItemLine::kEnd;
    const std::string_view value = line.substr(at, end - at);
    // A 0 inside a text would end it early in the block and shift every text after it.
    if (value.find('\0') != std::string_view::npos) return ItemLine::kEnd;
    item.append(value).push_back('\0');
    at = end + separator.size();
  }
  // The kind is one digit 1 to 9; 0 would end the block in memory.
  if (at >= line.size() || line[at] < '1' || line[at] > '9') return ItemLine::kEnd;
  item[0] = static_cast<char>(line[at] - '0');
  block += item;
  return ItemLine::kItem;
}

// A file without a [PARAMETERS] line is no error; it is read as having no parameters.
KyStatus readParameters(SqlLine& reader, QueryFileText& file) {
  ScanEnd end;
  if (detail::scanLines(reader, {{detail::kParametersLine, true}}, {}, end) != 0) return 1;
  if (end.stop < 0) return 0;
  bool afterBlank = false;
  std::string line;
  for (;;) {
    if (detail::nextWholeLine(reader, line) != 0) return 1;
    if (line.empty() || (afterBlank && line == detail::kDefinitionLine)) return 0;
    afterBlank = line == detail::kLineEnd;
    // The first line that is neither a clear line nor a complete item ends the section without an
    // error, and the items before it are kept.
    const ItemLine kind = parseItem(line, file.parameters);
    if (kind == ItemLine::kEnd || file.parameterCount == UINT16_MAX) return 0;
    if (kind == ItemLine::kItem) ++file.parameterCount;
  }
}

KyStatus readHead(SqlLine& reader, QueryFileText& file) {
  ScanEnd end;
  const auto keep = [&file](std::string_view line) {
    file.head.append(line);
    return KyStatus{0};
  };
  // [PAGE_LAYOUT] stops the scan with or without a blank line before it. Such a blank line is not
  // handed to `keep`, so it belongs to neither the head nor statementEnd.
  if (detail::scanLines(reader, {{detail::kPageLayoutLine, false}}, keep, end) != 0) return 1;
  if (file.head.size() > UINT32_MAX) {
    addUtilityError(kUtlFileError, "The query file's statement is too long.");
    return 1;
  }
  // Must be taken before the cut below. For the head "KYT 1 for T\r\nselect 1;\r\n" it is 24, the
  // count sqlWriteQueryFile also gives for such a head, and the cut then leaves 22 bytes.
  file.statementEnd = static_cast<uint32_t>(file.head.size());
  // Puts the closing ';' last, where parseHead looks for it. The cast keeps bytes from 0x80 up
  // from counting as negative and being cut too; a trailing space (32) stays.
  while (!file.head.empty() && static_cast<unsigned char>(file.head.back()) < 32)
    file.head.pop_back();
  return 0;
}

// Copies by size and not up to the first 0, because a parameter block has zeros inside it. Returns
// null when the allocation fails.
unsigned char* copyOut(const std::string& text) {
  auto* copy = static_cast<unsigned char*>(ramAlloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Hands out everything or nothing: if one copy fails, the others are freed and all three pointers
// are null again.
KyStatus handOut(const QueryFileText& file, unsigned char** statement, unsigned char** description,
                 unsigned char** parameters) {
  *statement = copyOut(file.statement);
  *description = copyOut(file.description);
  // Without parameters the pointer keeps the null that readQueryFile put there, and that does not
  // count as a failed copy.
  if (file.parameterCount > 0) *parameters = copyOut(file.parameters);
  if (*statement != nullptr && *description != nullptr &&
      (file.parameterCount == 0 || *parameters != nullptr))
    return 0;
  for (unsigned char** out : {statement, description, parameters}) {
    ramFree(*out);
    *out = nullptr;
  }
  addOutOfMemoryError();
  return 1;
}

KyStatus readQueryFile(const unsigned char* path, unsigned char** statement,
                       unsigned char** description, unsigned char** parameters,
                       uint16_t* parameterCount, uint32_t* statementEnd) {
  // The results are cleared before anything can fail, so after an error the caller finds nulls and
  // zeros and not old values. This comes before the null check, hence the test of each pointer.
  for (unsigned char** out : {statement, description, parameters}) {
    if (out != nullptr) *out = nullptr;
  }
  if (parameterCount != nullptr) *parameterCount = 0;
  if (statementEnd != nullptr) *statementEnd = 0;
  if (statement == nullptr || description == nullptr || parameters == nullptr ||
      parameterCount == nullptr || statementEnd == nullptr) {
    addUtilityError(kUtlBadArgument, "sqlReadQueryFile: a null result pointer.");
    return 1;
  }
  std::string fullPath;
  if (detail::queryFilePath(path, fullPath) != 0) return 1;
  SqlLine reader;
  if (reader.initialize(reinterpret_cast<const unsigned char*>(fullPath.c_str())) != 0) return 1;
  QueryFileText file;
  if (readHead(reader, file) != 0 || readParameters(reader, file) != 0) return 1;
  if (parseHead(file) != 0) return 1;
  // The closing 0 stands where the next item's kind would be and so ends the block.
  file.parameters.push_back('\0');
  // The two counts are set after this call, so they stay 0 when the copies cannot be made.
  if (handOut(file, statement, description, parameters) != 0) return 1;
  *parameterCount = file.parameterCount;
  *statementEnd = file.statementEnd;
  return 0;
}

}  // namespace

// On success the statement, the description and, if there are parameters, their block are new
// ramAlloc memory that passes to the caller.
ZT_EXTERN_C ZT_EXPORT KyStatus sqlReadQueryFile(const unsigned char* path,
                                                unsigned char** statement,
                                                unsigned char** description,
                                                unsigned char** parameters,
                                                uint16_t* parameterCount, uint32_t* statementEnd) {
  return exportedCall(nullptr, KyStatus{1}, [&] {
    return readQueryFile(path, statement, description, parameters, parameterCount, statementEnd);
  });
}
