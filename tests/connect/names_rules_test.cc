// Character rules, reserved words, quoting and the case-insensitive search on records with
// hand-set rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "connect/connect.h"
#include "names_fixture.h"

namespace {

// One row: the identifier case to set on the record, a name with its kind, and the answers
// expected from cmgValidCharacters and cmgIsValidName. A row with 1 and 0 has characters that pass
// but is refused as a word, like "ORDER".
struct ValidityCase {
  uint16_t identifierCase;
  const char* name;
  int32_t kind;
  uint16_t validCharacters;
  uint16_t validName;
};

class NameRules : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so what one test changes in rules_ does not
  // reach the next. The first argument of the character setters holds extra first characters, the
  // second extra later ones: "#TMP" and "A$B" pass as tables, "@VAR" and "A-B" as columns.
  void SetUp() override {
    rules_.setTableChars("#", "$");
    rules_.setColumnChars("@", "-");
    rules_.setFromWords("JOIN,INNER");
  }
  RulesRecord rules_;
};

TEST_F(NameRules, ValidCharactersAndNames) {
  // Rows that differ in one point show which rule decides: "2X" fails and "X2" passes because a
  // digit may not come first. Within quotes the case and the blank of "a b" no longer matter, but
  // something must stand between the quotes.
  const ValidityCase cases[] = {
      {SQL_IC_UPPER, "ORDERS", kTableName, 1, 1},
      {SQL_IC_UPPER, "orders", kTableName, 0, 0},
      {SQL_IC_UPPER, "ORDER", kTableName, 1, 0},  // reserved
      {SQL_IC_UPPER, "2X", kTableName, 0, 0},
      {SQL_IC_UPPER, "X2", kTableName, 1, 1},
      {SQL_IC_UPPER, "", kTableName, 0, 0},
      {SQL_IC_UPPER, "#TMP", kTableName, 1, 1},   // table first character
      {SQL_IC_UPPER, "#TMP", kColumnName, 0, 0},  // not a column first character
      {SQL_IC_UPPER, "@VAR", kColumnName, 1, 1},
      {SQL_IC_UPPER, "A$B", kTableName, 1, 1},
      {SQL_IC_UPPER, "A$B", kColumnName, 0, 0},
      {SQL_IC_UPPER, "A-B", kColumnName, 1, 1},
      {SQL_IC_UPPER, "A B", kTableName, 0, 0},
      {SQL_IC_UPPER, "JOIN", kTableName, 1, 0},  // a FROM-clause word, tables only
      {SQL_IC_UPPER, "JOIN", kColumnName, 1, 1},
      {SQL_IC_UPPER, "\"a b\"", kTableName, 1, 1},  // already quoted
      {SQL_IC_UPPER, "\"", kTableName, 0, 0},       // only a quote
      {SQL_IC_UPPER, "\"\"", kTableName, 0, 0},     // only quotes
      {SQL_IC_LOWER, "orders", kTableName, 1, 1},
      {SQL_IC_LOWER, "Orders", kTableName, 0, 0},
      {SQL_IC_LOWER, "order", kTableName, 1, 0},
      {SQL_IC_SENSITIVE, "orders", kTableName, 1, 1},
      {SQL_IC_SENSITIVE, "OrDeRs", kTableName, 1, 1},
      {SQL_IC_MIXED, "orders", kTableName, 0, 0},
      {SQL_IC_MIXED, "ORDERS", kTableName, 1, 1},
  };
  for (const ValidityCase& test : cases) {
    // The rows share one record; without this a row would be judged by the case of the row before
    // it.
    rules_.record.identifierCase = test.identifierCase;
    SCOPED_TRACE(std::string("name '") + test.name + "' kind " + std::to_string(test.kind) +
                 " case " + std::to_string(test.identifierCase));
    EXPECT_EQ(cmgValidCharacters(&rules_.record, test.name, test.kind), test.validCharacters);
    EXPECT_EQ(cmgIsValidName(&rules_.record, test.name, test.kind), test.validName);
  }
}

// A separator is accepted inside a table name even when it is not a table character: "@" was set
// up for columns alone, yet "ORDERS@SALES" passes. The period gets no such treatment, so
// "SALES.ORDERS" fails although the period is then the separator.
TEST_F(NameRules, JointCharacterOfTheSeparator) {
  rules_.setSeparator("@");
  EXPECT_EQ(cmgValidCharacters(&rules_.record, "ORDERS@SALES", kTableName), 1);
  EXPECT_EQ(cmgValidCharacters(&rules_.record, "@ORDERS", kTableName), 0);  // not first
  rules_.setSeparator(".");
  EXPECT_EQ(cmgValidCharacters(&rules_.record, "SALES.ORDERS", kTableName), 0);
}

TEST_F(NameRules, ReservedWordsByClauseType) {
  // Clause type 0 leaves the FROM-clause words out and a nonzero one takes them in: "JOIN" gives 0
  // with 0, "INNER" gives 1 with 7. "ORDE" and "ORDERX" check that whole words are compared, not a
  // shared beginning.
  struct Case {
    const char* word;
    uint16_t clauseType;
    uint16_t reserved;
  } cases[] = {
      {"order", 0, 1}, {"ORDER", 0, 1}, {"Select", 1, 1}, {"ORDERS", 0, 0}, {"JOIN", 0, 0},
      {"join", 1, 1},  {"INNER", 7, 1}, {"", 1, 0},       {"ORDE", 0, 0},   {"ORDERX", 1, 0},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(cmgIsReservedWord(&rules_.record, test.word, test.clauseType), test.reserved)
        << test.word << " clause " << test.clauseType;
  }
  const std::string longWord(300, 'A');  // longer than any fixed work area
  EXPECT_EQ(cmgIsReservedWord(&rules_.record, longWord.c_str(), 1), 0);
  EXPECT_EQ(cmgIsReservedWord(nullptr, "ORDER", 1), 0);
  EXPECT_EQ(cmgIsReservedWord(&rules_.record, nullptr, 1), 0);
}

TEST_F(NameRules, SpecialWordsOnlyForFileDatabases) {
  const char* words[] = {"ALL",  "and",     "Between", "COMPUTE", "DISTINCT", "FOR",
                         "FROM", "GROUP",   "HAVING",  "INTO",    "LIKE",     "NOT",
                         "NULL", "OPTIONS", "OR",      "ORDER",   "WHERE"};
  for (const char* word : words) EXPECT_EQ(cmgSpecialIsReservedWord(word), 1) << word;
  EXPECT_EQ(cmgSpecialIsReservedWord("SELECT"), 0);
  EXPECT_EQ(cmgSpecialIsReservedWord("USER"), 0);

  // USER is reserved on this record but not in the short list.
  EXPECT_EQ(cmgSpecialIsValidName(&rules_.record, "USER", kTableName), 0);
  // The flag moves cmgSpecialIsValidName from the record's reserved words to the short list, so
  // the same call on "USER" turns from 0 to 1. cmgIsValidName keeps to the record's words and
  // still refuses it below.
  rules_.record.capabilityFlags2 |= CMG_CAP2_FILE_BASED;
  EXPECT_EQ(cmgSpecialIsValidName(&rules_.record, "USER", kTableName), 1);
  EXPECT_EQ(cmgSpecialIsValidName(&rules_.record, "GROUP", kTableName), 0);
  EXPECT_EQ(cmgSpecialIsValidName(&rules_.record, "lower", kTableName),
            0);  // characters still count
  EXPECT_EQ(cmgIsValidName(&rules_.record, "USER", kTableName), 0);
}

TEST_F(NameRules, ParserHelpers) {
  rules_.setTerminators("Compute,FOR,group");
  // An entry is a column name, optionally followed by a blank and more text. The lookup can match
  // the name alone but returns the whole entry.
  rules_.setPseudoColumns("ROWID,OID Object id,XMIN");
  EXPECT_EQ(isWhereTerminator(&rules_.record, "GROUP"), 1);
  EXPECT_EQ(isWhereTerminator(&rules_.record, "compute"), 1);
  EXPECT_EQ(isWhereTerminator(&rules_.record, "GROU"), 0);
  EXPECT_EQ(findPseudoColumn(&rules_.record, "rowid"), "ROWID");
  EXPECT_EQ(findPseudoColumn(&rules_.record, "OID"), "OID Object id");
  EXPECT_EQ(findPseudoColumn(&rules_.record, "ROW"), "");  // must end at a blank or the end
  EXPECT_EQ(findPseudoColumn(&rules_.record, "OID Object id"), "OID Object id");

  // The last argument is a set of bits: 0x1 takes in the FROM-clause words, and 0x2 asks for the
  // short list, which takes effect once the record is marked file based. So 3 finds "JOIN" before
  // the flag is set and not after it, while 1 finds it both times.
  EXPECT_EQ(isReservedToken(&rules_.record, "JOIN", 1), 1);
  EXPECT_EQ(isReservedToken(&rules_.record, "JOIN", 0), 0);
  EXPECT_EQ(isReservedToken(&rules_.record, "JOIN", 2), 0);  // bit 0x2 without a file database
  EXPECT_EQ(isReservedToken(&rules_.record, "JOIN", 3), 1);
  rules_.record.capabilityFlags2 |= CMG_CAP2_FILE_BASED;
  EXPECT_EQ(isReservedToken(&rules_.record, "JOIN", 3), 0);
  EXPECT_EQ(isReservedToken(&rules_.record, "HAVING", 3), 1);
  EXPECT_EQ(isReservedToken(&rules_.record, "JOIN", 1), 1);
}

// The name is rewritten in place. It is cut at the separators and each part is judged alone, so
// "SALES.order" keeps SALES bare. An empty part gets no quotes, which leaves the two periods of
// "sales..ORDERS" side by side.
TEST_F(NameRules, MakeValidNameQuotesOnlyThePartsThatNeedIt) {
  rules_.setSeparator(".");
  struct Case {
    uint16_t identifierCase;
    const char* name;
    int32_t kind;
    const char* quoted;
  } cases[] = {
      {SQL_IC_UPPER, "ORDERS", kTableName, "ORDERS"},
      {SQL_IC_UPPER, "orders", kTableName, "\"orders\""},
      {SQL_IC_UPPER, "ORDER", kTableName, "\"ORDER\""},
      {SQL_IC_UPPER, "JOIN", kTableName, "\"JOIN\""},  // FROM-clause word for tables
      {SQL_IC_UPPER, "JOIN", kColumnName, "JOIN"},
      {SQL_IC_UPPER, "SALES.order", kTableName, "SALES.\"order\""},
      {SQL_IC_UPPER, "sales..ORDERS", kTableName, "\"sales\"..ORDERS"},
      {SQL_IC_UPPER, "my table", kTableName, "\"my table\""},
      {SQL_IC_UPPER, "2X.Y", kTableName, "\"2X\".Y"},
      {SQL_IC_UPPER, "A\"B", kTableName, "\"A\"\"B\""},      // the quote inside is doubled
      {SQL_IC_UPPER, "\"X\"", kTableName, "\"\"\"X\"\"\""},  // quotes are not recognised
      {SQL_IC_SENSITIVE, "orders", kTableName, "orders"},
      {SQL_IC_SENSITIVE, "select", kColumnName, "\"select\""},
      {SQL_IC_LOWER, "Orders", kTableName, "\"Orders\""},
      {SQL_IC_UPPER, "", kTableName, ""},
  };
  for (const Case& test : cases) {
    rules_.record.identifierCase = test.identifierCase;
    // The buffer needs room beyond the name because quoting lengthens it: the 3 characters of A"B
    // grow to 6, with two outer quotes and one doubled quote.
    char buffer[64] = {};
    std::strcpy(buffer, test.name);
    EXPECT_EQ(cmgMakeValidNameSized(&rules_.record, buffer, sizeof buffer, test.kind), 0)
        << test.name;
    EXPECT_STREQ(buffer, test.quoted) << test.name;
  }
}

TEST_F(NameRules, MakeValidNameWithASeparatorOtherThanPeriod) {
  rules_.setSeparator("@");
  rules_.record.identifierCase = SQL_IC_UPPER;
  char buffer[64] = "orders@SALES";
  cmgMakeValidName(&rules_.record, buffer, kTableName);
  EXPECT_STREQ(buffer, "\"orders\"@SALES");
  rules_.record.quoteChar = 0;  // no quote character: nothing changes
  std::strcpy(buffer, "orders");
  cmgMakeValidName(&rules_.record, buffer, kTableName);
  EXPECT_STREQ(buffer, "orders");
}

TEST_F(NameRules, MakeValidNameNeverWritesPastTheBuffer) {
  rules_.setSeparator(".");
  // The size counts the NUL. "abc" becomes 5 characters, so 6 bytes do and 5 do not; a.b becomes
  // two quoted parts and a period, 7 characters, and needs 8.
  struct Case {
    const char* name;
    size_t size;
    KyStatus status;
    const char* after;
  } cases[] = {
      {"abc", 6, 0, "\"abc\""},  // exactly fits
      {"abc", 5, 1, "abc"},      // one byte short: unchanged
      {"a.b", 7, 1, "a.b"},
      {"A\"B", 6, 1, "A\"B"},  // the doubled quote needs one more
  };
  for (const Case& test : cases) {
    kyErrorClearAll();
    std::string area(test.size + 8, '#');  // bytes after `size` must stay '#'
    std::memcpy(area.data(), test.name, std::strlen(test.name) + 1);
    EXPECT_EQ(cmgMakeValidNameSized(&rules_.record, area.data(), test.size, kTableName),
              test.status)
        << test.name << " in " << test.size;
    EXPECT_STREQ(area.c_str(), test.after);
    EXPECT_EQ(area.substr(test.size), std::string(8, '#')) << test.name;
    if (test.status != 0) {
      EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_BAD_ARGUMENT);
    }
  }
  // With no NUL in these 4 bytes the name has no end, so the size has to stop the search and the
  // call returns 1.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(cmgMakeValidNameSized(&rules_.record, unterminated, sizeof unterminated, kTableName),
            1);
  kyErrorClearAll();
}

// The plain form writes within the room its header asks for: the name twice over, two bytes a
// part and the NUL, enough for quote characters that are doubled.
TEST_F(NameRules, PlainMakeValidNameQuotesQuoteCharactersInTheRoomItAsks) {
  rules_.setSeparator(".");
  rules_.record.identifierCase = SQL_IC_UPPER;
  const std::pair<const char*, const char*> cases[] = {
      {"my\"tab", "\"my\"\"tab\""},
      {"\"\"", "\"\"\"\"\"\""},
      {"a\".\"b", "\"a\"\"\".\"\"\"b\""},
      {"orders", "\"orders\""},
  };
  for (const auto& [name, quoted] : cases) {
    kyErrorClearAll();
    const size_t length = std::strlen(name);
    // Covers the worst case, in which each character is a quote and is doubled. The name of two
    // quotes uses it up: 2 * 2 + 2 * 1 + 1 = 7 bytes for six quotes and the NUL. With one period,
    // a"."b gets 2 * 5 + 2 * 2 + 1 = 15 and takes 12.
    const size_t room = 2 * length + 2 * (1 + std::count(name, name + length, '.')) + 1;
    std::string area(room + 8, '#');
    std::memcpy(area.data(), name, length + 1);
    cmgMakeValidName(&rules_.record, area.data(), kTableName);
    EXPECT_STREQ(area.c_str(), quoted) << name;
    EXPECT_EQ(area.substr(room), std::string(8, '#')) << name;
    EXPECT_EQ(kyErrorCount(), 0u) << name;
  }
}

TEST(NameSearch, FindCi) {
  // A capital in the pattern matches both cases, so a pattern has to be in capitals to ignore
  // case. In "xxUIDUID=" the try at offset 2 fails on its fourth character, and the search must
  // resume inside the part already matched to find offset 5.
  struct Case {
    const char* text;
    const char* pattern;
    int offset;  // -1: not found
  } cases[] = {
      {"dsn=Sales;uid=x", "UID=", 10},
      {"dsn=Sales;UID=x", "UID=", 10},
      {"dsn=Sales;Uid=x", "UID=", 10},
      {"DSN=x", "dsn=", -1},  // a lower-case pattern letter never matches upper case
      {"dsn=x", "dsn=", 0},
      {"abc", "", 0},
      {"", "A", -1},
      {"ab", "ABC", -1},
      {"xxUIDUID=", "UID=", 5},
  };
  for (const Case& test : cases) {
    const char* found = cmgFindCi(test.text, test.pattern);
    const int offset = found == nullptr ? -1 : static_cast<int>(found - test.text);
    EXPECT_EQ(offset, test.offset) << test.text << " / " << test.pattern;
  }
  EXPECT_EQ(cmgFindCi(nullptr, "A"), nullptr);
}

// In code page 932 the trail byte of a double-byte character may be an ASCII letter or "@":
// no scan may take it for a character of its own.
TEST(NameSearch, DoubleByteTextIsSteppedByWholeCharacters) {
  CodePageScope japanese(kCodePageJapanese);
  // The literal is split because a hex escape takes in all hex digits that follow, and b and c are
  // hex digits. The bytes are 83 61 62 63: reading the trail byte 61 as 'a' would make "ABC" match
  // at offset 1.
  const char text[] =
      "\x83\x61"
      "bc";  // a katakana character whose trail byte is 'a'
  EXPECT_EQ(cmgFindCi(text, "ABC"), nullptr);
  EXPECT_EQ(cmgFindCi(text, "BC"), text + 2);
  EXPECT_EQ(cmgFindCi(text, "\x83\x61"), text);

  RulesRecord rules;
  rules.setSeparator("@");
  // "\x82\x40" ends in "@": no part ends inside the character.
  char name[32] =
      "\x82\x40"
      "X@SALES";
  // Byte 40 stands at offset 1 as a trail byte and at offset 3 as the real separator. Both parts
  // around the real one are valid as they stand, so nothing is quoted.
  cmgMakeValidName(&rules.record, name, kTableName);
  EXPECT_STREQ(name,
               "\x82\x40"
               "X@SALES");
  EXPECT_EQ(cmgValidCharacters(&rules.record,
                               "\x82\x40"
                               "X",
                               kTableName),
            1);
  // In code page 932 the bytes 81 40 are the double-byte blank, which ends the column name just as
  // an ASCII blank does.
  rules.setPseudoColumns(
      "ROWID\x81\x40"
      "x");
  EXPECT_EQ(findPseudoColumn(&rules.record, "rowid"),
            "ROWID\x81\x40"
            "x");
}

}  // namespace
