// Profile: driver extension bits, reserved words, keyword lists, identifier
// character sets and the qualifier syntax.
#include <algorithm>
#include <cstring>

#include "connect/profile.h"
#include "platform/platform.h"
#include "util/memory.h"

// Collects the words and name characters by which names are later judged, from the driver, from
// profile keys and from lists built in here. Reserved words are merged into an array of separate
// strings; the other lists become packed strings that end with an empty word. readKeywordLists
// also resets the outer-join code and sets the extension flags, so it has to precede
// readOuterJoinSyntax. This table must stay in upper case and in byte order, because
// mergeReservedWords walks it in step with sorted lists: the underscore sorts after the letters,
// so CHARACTER comes before CHAR_LENGTH.
const char* const kBuiltInReservedWords[] = {
    "ABSOLUTE",
    "ADA",
    "ADD",
    "ALL",
    "ALLOCATE",
    "ALTER",
    "AND",
    "ANY",
    "ARE",
    "AS",
    "ASC",
    "ASSERTION",
    "AT",
    "AUTHORIZATION",
    "AVG",
    "BEGIN",
    "BETWEEN",
    "BIT",
    "BIT_LENGTH",
    "BY",
    "CASCADE",
    "CASCADED",
    "CASE",
    "CAST",
    "CATALOG",
    "CHAR",
    "CHARACTER",
    "CHARACTER_LENGTH",
    "CHAR_LENGTH",
    "CHECK",
    "CLOSE",
    "COALESCE",
    "COBOL",
    "COLLATE",
    "COLLATION",
    "COLUMN",
    "COMMIT",
    "CONNECT",
    "CONNECTION",
    "CONSTRAINT",
    "CONSTRAINTS",
    "CONTINUE",
    "CONVERT",
    "CORRESPONDING",
    "COUNT",
    "CREATE",
    "CURRENT",
    "CURRENT_DATE",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "CURSOR",
    "DATE",
    "DAY",
    "DEALLOCATE",
    "DEC",
    "DECIMAL",
    "DECLARE",
    "DEFERRABLE",
    "DEFERRED",
    "DELETE",
    "DESC",
    "DESCRIBE",
    "DESCRIPTOR",
    "DIAGNOSTICS",
    "DICTIONARY",
    "DISCONNECT",
    "DISPLACEMENT",
    "DISTINCT",
    "DOMAIN",
    "DOUBLE",
    "DROP",
    "ELSE",
    "END",
    "END-EXEC",
    "ESCAPE",
    "EXCEPT",
    "EXCEPTION",
    "EXEC",
    "EXECUTE",
    "EXISTS",
    "EXTERNAL",
    "EXTRACT",
    "FALSE",
    "FETCH",
    "FIRST",
    "FLOAT",
    "FOR",
    "FOREIGN",
    "FORTRAN",
    "FOUND",
    "FROM",
    "FULL",
    "GET",
    "GLOBAL",
    "GO",
    "GOTO",
    "GRANT",
    "GROUP",
    "HAVING",
    "HOUR",
    "IDENTITY",
    "IGNORE",
    "IMMEDIATE",
    "IN",
    "INCLUDE",
    "INDEX",
    "INDICATOR",
    "INITIALLY",
    "INNER",
    "INPUT",
    "INSENSITIVE",
    "INSERT",
    "INTEGER",
    "INTERSECT",
    "INTERVAL",
    "INTO",
    "IS",
    "ISOLATION",
    "JOIN",
    "KEY",
    "LANGUAGE",
    "LAST",
    "LEFT",
    "LEVEL",
    "LIKE",
    "LOCAL",
    "LOWER",
    "MATCH",
    "MAX",
    "MIN",
    "MINUTE",
    "MODULE",
    "MONTH",
    "MUMPS",
    "NAMES",
    "NATIONAL",
    "NCHAR",
    "NEXT",
    "NONE",
    "NOT",
    "NULL",
    "NULLIF",
    "NUMERIC",
    "OCTET_LENGTH",
    "OF",
    "OFF",
    "ON",
    "ONLY",
    "OPEN",
    "OPTION",
    "OPTIONS",
    "OR",
    "ORDER",
    "OUTER",
    "OUTPUT",
    "OVERLAPS",
    "PARTIAL",
    "PASCAL",
    "PLI",
    "POSITION",
    "PRECISION",
    "PREPARE",
    "PRESERVE",
    "PRIMARY",
    "PRIOR",
    "PRIVILEGES",
    "PROCEDURE",
    "PUBLIC",
    "RESTRICT",
    "REVOKE",
    "RIGHT",
    "ROLLBACK",
    "ROWS",
    "SCHEMA",
    "SCROLL",
    "SECOND",
    "SECTION",
    "SELECT",
    "SEQUENCE",
    "SET",
    "SIZE",
    "SMALLINT",
    "SOME",
    "SQL",
    "SQLCA",
    "SQLCODE",
    "SQLERROR",
    "SQLSTATE",
    "SQLWARNING",
    "SUBSTRING",
    "SUM",
    "SYSTEM",
    "TABLE",
    "TEMPORARY",
    "THEN",
    "TIME",
    "TIMESTAMP",
    "TIMEZONE_HOUR",
    "TIMEZONE_MINUTE",
    "TO",
    "TRANSACTION",
    "TRANSLATE",
    "TRANSLATION",
    "TRUE",
    "UNION",
    "UNIQUE",
    "UNKNOWN",
    "UPDATE",
    "UPPER",
    "USAGE",
    "USER",
    "USING",
    "VALUE",
    "VALUES",
    "VARCHAR",
    "VARYING",
    "VIEW",
    "WHEN",
    "WHENEVER",
    "WHERE",
    "WITH",
    "WORK",
    "YEAR",
};
const size_t kBuiltInReservedWordCount = std::size(kBuiltInReservedWords);

namespace {

// Bounds the merged list; words beyond it are dropped without an error.
constexpr size_t kMaxReservedWords = 1000;
// No blanks after the commas: makeWordList would keep them as part of the words.
constexpr const char* kBuiltInWhereTerminators = "COMPUTE,FOR,GROUP,HAVING,OPTIONS,ORDER,UNION";

// The words of a list sorted by sortWordList.
std::vector<std::string> sortedWords(std::string text) {
  // sortWordList handles at most 1023 bytes, so a longer text loses its tail here, perhaps in the
  // middle of a word.
  text.resize(std::min<size_t>(text.size(), 1023));
  std::vector<char> buffer(text.begin(), text.end());
  // Two bytes beyond the text, since sortWordList writes a closing comma and a terminator after
  // it: 1023 bytes of text need 1025.
  buffer.resize(text.size() + 2, '\0');
  sortWordList(buffer.data());
  std::vector<std::string> words;
  // sortWordList leaves the words packed and ended by an empty one, so an empty list stops at
  // once.
  for (const char* word = buffer.data(); *word != '\0'; word += std::strlen(word) + 1) {
    words.emplace_back(word);
  }
  return words;
}

// A profile text that is kept only when not empty (null otherwise).
[[nodiscard]] int keepIfNotEmpty(char*& field, const std::string& text) {
  // The field is left alone; isPlainName takes a null set as one without extra characters.
  if (text.empty()) return 0;
  return replaceText(field, text);
}

}  // namespace

// Turns "A,B" into A and B, each followed by a zero byte, with one more zero byte to end the list.
// This needs copyText to copy the full length of the string, not just up to the first zero. Words
// are neither sorted nor trimmed, and an empty item ends the list for its readers: in "A,,B" they
// find only A. The caller owns the result.
char* makeWordList(std::string_view commaText, bool upperCase) {
  std::string text(commaText);
  if (upperCase) text = upperCopy(text);
  // This comma becomes the terminator of the last word; an empty text turns into an empty list.
  text += ',';
  std::replace(text.begin(), text.end(), ',', '\0');
  return copyText(text);
}

// Merges in one pass over three sorted lists: built-in words, less the non-reserved ones, plus the
// driver's. With driver words "ADD,ZONE" and ADA as non-reserved, the result starts ABSOLUTE, ADD,
// ALL, with ADD once and ADA gone, and ends YEAR, ZONE. Non-reserved words act on the built-in
// list only, so a word that the driver itself reports stays reserved.
int ProfileLoader::mergeReservedWords(std::string driverWords, std::string nonReserved) {
  std::vector<std::string> driver = sortedWords(std::move(driverWords));
  std::vector<std::string> notReserved = sortedWords(std::move(nonReserved));
  // Points into driver and builtIn, so neither may change until the words are copied below.
  std::vector<const std::string*> merged;
  std::vector<std::string> builtIn(kBuiltInReservedWords,
                                   kBuiltInReservedWords + kBuiltInReservedWordCount);
  size_t b = 0, d = 0, n = 0;
  while ((b < builtIn.size() || d < driver.size()) && merged.size() < kMaxReservedWords) {
    // Non-reserved words that are not built-in words must not stop the others from acting.
    while (b < builtIn.size() && n < notReserved.size() && notReserved[n] < builtIn[b]) ++n;
    // Skips the built-in word without storing it; the driver's list is not advanced, so its own
    // entry of that word can still be taken.
    if (b < builtIn.size() && n < notReserved.size() && builtIn[b] == notReserved[n]) {
      ++b;
      ++n;
    } else if (d < driver.size() && (b == builtIn.size() || driver[d] < builtIn[b])) {
      merged.push_back(&driver[d++]);
    } else {
      // A word in both lists is stored once, from the built-in side.
      if (d < driver.size() && driver[d] == builtIn[b]) ++d;
      merged.push_back(&builtIn[b++]);
    }
  }
  // At least one slot is requested, so an empty list does not ask for zero bytes and null can be
  // read as lack of memory.
  char** words = static_cast<char**>(ramAllocZ(std::max<size_t>(merged.size(), 1) * sizeof(char*)));
  if (words == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  // Attached before the words are copied, so after a failure freeProfile can reach the ones
  // already stored.
  c_->reservedWords = words;
  for (const std::string* word : merged) {
    char* copy = copyText(*word);
    if (copy == nullptr) {
      addOutOfMemoryError();
      return 1;
    }
    // The count rises only with a stored copy, which is what freeProfile relies on.
    c_->reservedWords[c_->reservedWordCount++] = copy;
  }
  return 0;
}

int ProfileLoader::readKeywordLists() {
  c_->outerJoinSyntax = 0;
  uint32_t extensions = 0;
  if (driverNumber(1025, extensions)) {
    // The mask covers bits 27 to 31, which are then kept one by one: 0x88000000 sets the general
    // flag and those of bits 31 and 27. If the driver gives no number, all six flags stay as they
    // were.
    setFlag((extensions & 0xF8000000u) != 0, CMG_CAP_DRIVER_EXTENSIONS);
    setFlag2((extensions & 0x80000000u) != 0, CMG_CAP2_DRIVER_BIT31);
    setFlag2((extensions & 0x40000000u) != 0, CMG_CAP2_DRIVER_BIT30);
    setFlag2((extensions & 0x20000000u) != 0, CMG_CAP2_DRIVER_BIT29);
    setFlag2((extensions & 0x10000000u) != 0, CMG_CAP2_DRIVER_BIT28);
    setFlag2((extensions & 0x08000000u) != 0, CMG_CAP2_DRIVER_BIT27);
  }
  std::string reserved = driverOrKey(1011, "kySqlReservedWords");
  if (mergeReservedWords(reserved, keyText("kyNonReservedWords", 128)) != 0) return 1;
  std::string pseudo;
  // An empty answer from the driver falls back to the key just as a failed one does.
  if (!driverText(1012, pseudo) || pseudo.empty()) pseudo = keyText("kyPseudoColumns");
  std::string terminators = driverOrKey(1014, "kyWhereClauseTerminators");
  // The comma is added only after existing words; in front of the built-in ones alone it would
  // make an empty first item and so end the list at once.
  if (!terminators.empty()) terminators += ',';
  terminators += kBuiltInWhereTerminators;
  c_->pseudoColumns = makeWordList(pseudo, false);
  // Stored in upper case because isReserved compares it with an upper-case copy of the name.
  c_->fromReservedWords = makeWordList(driverOrKey(1013, "kyFromReservedWords"), true);
  c_->whereTerminators = makeWordList(terminators, false);
  // Tested after all three are assigned, so the lists that were made are already in the record and
  // freeProfile can release them.
  if (c_->pseudoColumns == nullptr || c_->fromReservedWords == nullptr ||
      c_->whereTerminators == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  return 0;
}

int ProfileLoader::readDriverNames() {
  if (keepIfNotEmpty(c_->columnFirstChars, driverOrKey(1015, "kyColumnFirstChars")) != 0 ||
      keepIfNotEmpty(c_->columnMiddleChars, driverOrKey(1016, "kyColumnMiddleChars")) != 0 ||
      keepIfNotEmpty(c_->tableFirstChars, driverOrKey(1018, "kyTableFirstChars")) != 0 ||
      keepIfNotEmpty(c_->tableMiddleChars, driverOrKey(1019, "kyTableMiddleChars")) != 0) {
    return 1;
  }
  c_->qualifierSyntax = static_cast<uint16_t>(driverOrKeyNumber(1026, "kyQualifierSyntax", 0));
  // Any nonzero number sets the flag.
  setFlag2(driverOrKeyNumber(1020, "KyDataDictExtensions", 0) != 0, CMG_CAP2_DATA_DICT_EXTENSIONS);
  return 0;
}
