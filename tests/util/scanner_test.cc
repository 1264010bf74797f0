// KyScanner: quoted names and strings, comments, groups, table names, push-back, text changes
// and multi-byte text under each code page.
#include "util/scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "util/errors.h"

namespace {

// The rows name only the fields that differ from these defaults. Designated initializers must
// follow the declaration order, so moving a field here breaks rows that set several. A zero group
// delimiter means no groups, and each character of stringQuotes is a string quote of its own.
struct Settings {
  const char* stringQuotes = "'";
  char identifierQuote = '"';
  char groupOpen = 0;
  char groupClose = 0;
  bool parenGroups = false;
  bool comments = false;
  const char* firstChars = "";
  uint16_t codePage = kCodePageUtf8;
};

// "type:text" of every token up to the end, joined by " ".
std::string tokens(const std::string& input, const Settings& settings, uint16_t searchType) {
  // The page is set before the scanner reads anything, since it decides which bytes belong
  // together and which are letters.
  EXPECT_TRUE(setCodePage(settings.codePage));
  // The scanner is given the address of the text, so it needs a string that lives as long as it
  // does; the local copy is declared before it for that reason.
  std::string text = input;
  KyScanner scanner;
  scanner.setScanString(&text);
  scanner.setQuoteCharacters(settings.stringQuotes, settings.identifierQuote);
  scanner.setGroupDelimiters(settings.groupOpen, settings.groupClose);
  scanner.setParenGroups(settings.parenGroups);
  scanner.setDeliverComments(settings.comments);
  scanner.addNameFirstChars(settings.firstChars);
  std::string out;
  KyToken token;
  // The limit ends the loop if the scanner stops advancing. The rows need far fewer tokens, so
  // reaching it shows up as a wrong result instead of a hanging test.
  for (int guard = 0; guard < 100; ++guard) {
    if (KyStatus status = scanner.getToken(token, searchType); status != 0)
      return out + " !" + std::to_string(status);
    if (token.type == kTokenEnd) break;
    if (!out.empty()) out += ' ';
    out += std::to_string(token.type) + ":" + std::string(token.text);
  }
  setCodePage(kCodePageUtf8);
  return out;
}

// The field searchType selects how names are read: "sales.dbo.orders" is one token of type 8 under
// kSearchTable, but five tokens, three words and two dots, under kSearchKeyword.
struct TokenCase {
  const char* name;
  std::string input;
  Settings settings;
  uint16_t searchType;
  std::string expected;
};

// The number before each colon is the token type: 2 a word, 3 a number, 4 a string, 5 a quoted
// name, 6 a symbol, 7 a group, 8 a table name, 11 a comment. Quotes and group delimiters stay in
// the token text. In the numbers row "1.x" splits into "1." and "x", and "7e" into 7 and e,
// because an exponent needs digits. An unclosed string runs to the end, whereas an unclosed group
// gives back only its opener and the rest is read as ordinary tokens.
const TokenCase kTokenCases[] = {
    {"quoted names",
     "\"My Col\".\"x\"\"y\" z",
     {},
     kSearchEntry,
     "5:\"My Col\" 6:. 5:\"x\"\"y\" 2:z"},
    {"back quote names", "`a b`.c", {.identifierQuote = '`'}, kSearchEntry, "5:`a b` 6:. 2:c"},
    {"doubled quote in a string", "'it''s' x", {}, kSearchEntry, "4:'it''s' 2:x"},
    {"identifier quote wins over string quote",
     "\"a\" 'b'",
     {.stringQuotes = "'\""},
     kSearchEntry,
     "5:\"a\" 4:'b'"},
    {"second string quote",
     "\"a\" 'b'",
     {.stringQuotes = "'\"", .identifierQuote = '`'},
     kSearchEntry,
     "4:\"a\" 4:'b'"},
    {"unclosed string runs to the end", "'abc def", {}, kSearchEntry, "4:'abc def"},
    {"comments skipped", "a -- one\nb /* two */ c", {}, kSearchEntry, "2:a 2:b 2:c"},
    {"comments delivered",
     "a -- one\nb /* two */ c",
     {.comments = true},
     kSearchEntry,
     "2:a 11:-- one 2:b 11:/* two */ 2:c"},
    {"comment markers inside a string", "'--x' '/*'", {}, kSearchEntry, "4:'--x' 4:'/*'"},
    {"unclosed comment", "a /* open", {}, kSearchEntry, "2:a !2"},  // kScanOpenComment
    {"bracket group",
     "[a b] c",
     {.groupOpen = '[', .groupClose = ']'},
     kSearchEntry,
     "7:[a b] 2:c"},
    {"nested brace group",
     "{oj {fn x} '}'} y",
     {.groupOpen = '{', .groupClose = '}'},
     kSearchEntry,
     "7:{oj {fn x} '}'} 2:y"},
    {"unclosed group gives its opener",
     "[a b",
     {.groupOpen = '[', .groupClose = ']'},
     kSearchEntry,
     "6:[ 2:a 2:b"},
    {"paren group", "(a, (b ')')) x", {.parenGroups = true}, kSearchEntry, "7:(a, (b ')')) 2:x"},
    {"no groups without settings", "[a]", {}, kSearchEntry, "6:[ 2:a 6:]"},
    {"numbers", "12.5e3 .5 1.x 7e", {}, kSearchEntry, "3:12.5e3 3:.5 3:1. 2:x 3:7 2:e"},
    {"operators", "a<=b<>c||d(*)", {}, kSearchEntry, "2:a 6:<= 2:b 6:<> 2:c 6:|| 2:d 6:( 6:* 6:)"},
    {"name characters",
     "$a #b _c @d ?e",
     {.firstChars = "@?"},
     kSearchEntry,
     "2:$a 2:#b 2:_c 2:@d 2:?e"},
    {"marker without name characters", "?e", {}, kSearchEntry, "6:? 2:e"},
    {"table names",
     "sales.dbo.orders o, c:\\x\\y.dbf \"A b\".c",
     {},
     kSearchTable,
     "8:sales.dbo.orders 8:o 6:, 8:c:\\x\\y.dbf 8:\"A b\".c"},
    {"words in keyword mode",
     "sales.dbo.orders",
     {},
     kSearchKeyword,
     "2:sales 6:. 2:dbo 6:. 2:orders"},
    {"utf-8 names",
     "\xE5\x90\x8D\xE5\x89\x8D x",
     {},
     kSearchEntry,
     "2:\xE5\x90\x8D\xE5\x89\x8D 2:x"},
    // 0x95 0x5C is one double-byte character whose trail byte is a backslash; 0x83 0x5D has a
    // trail byte equal to "]".
    {"double-byte name with a backslash trail",
     "\x95\x5C\x95\x5C.a",
     {.codePage = kCodePageJapanese},
     kSearchTable,
     "8:\x95\x5C\x95\x5C.a"},
    {"double-byte trail is not a group end",
     "[\x83\x5D x] y",
     {.groupOpen = '[', .groupClose = ']', .codePage = kCodePageJapanese},
     kSearchEntry,
     "7:[\x83\x5D x] 2:y"},
    {"double-byte trail is not a quote end",
     "`\x83\x60` z",
     {.identifierQuote = '`', .codePage = kCodePageJapanese},
     kSearchEntry,
     "5:`\x83\x60` 2:z"},
    {"double-byte blank",
     "a\x81\x40"
     "b",
     {.codePage = kCodePageJapanese},
     kSearchEntry,
     "2:a 2:b"},
    {"western letters", "caf\xE9 x", {.codePage = kCodePageWestern}, kSearchEntry, "2:caf\xE9 2:x"},
};

class ScannerTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ScannerTokens, CutsTheText) {
  const TokenCase& c = GetParam();
  EXPECT_EQ(tokens(c.input, c.settings, c.searchType), c.expected) << c.name;
  // Clears the per-thread data after each row, so that nothing a failing scan such as the unclosed
  // comment leaves there can reach the next row.
  mdsGetPerThreadData(0)->clearAll();
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so two rows must not differ in punctuation alone. "quoted names" becomes quoted_names.
INSTANTIATE_TEST_SUITE_P(Cases, ScannerTokens, ::testing::ValuesIn(kTokenCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The scanner works on the member text through its address, and changeToken edits that string in
// place. Each test gets a new fixture, so edits do not carry over.
class ScannerEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(setCodePage(kCodePageUtf8));
    scanner.setScanString(&text);
    scanner.setQuoteCharacters("'", '"');
  }
  std::string read(uint16_t searchType = kSearchEntry) {
    KyToken token;
    // EXPECT and not ASSERT, because the fatal macros can be used only in functions returning
    // void.
    EXPECT_EQ(scanner.getToken(token, searchType), 0);
    return std::string(token.text);
  }
  std::string text = "select a, bb from t";
  KyScanner scanner;
};

// Pushed tokens form a stack, so they go back in the reverse of the order they were read. Once the
// stack is empty, reading goes on in the text where it had stopped, at "from".
TEST_F(ScannerEdits, PushedBackTokensComeBackLastFirst) {
  KyToken a, comma, bb;
  ASSERT_EQ(read(), "select");
  ASSERT_EQ(scanner.getToken(a, kSearchEntry), 0);
  ASSERT_EQ(scanner.getToken(comma, kSearchEntry), 0);
  ASSERT_EQ(scanner.getToken(bb, kSearchEntry), 0);
  scanner.unGetToken(bb);
  scanner.unGetToken(comma);
  scanner.unGetToken(a);
  EXPECT_EQ(read(), "a");
  EXPECT_EQ(read(), ",");
  EXPECT_EQ(read(), "bb");
  EXPECT_EQ(read(), "from");
}

// An edit shifts everything behind it. Replacing "a" at offset 7 by the 11 characters of
// "longer_name" adds 10, and both the pushed-back token and the scan position have to follow.
TEST_F(ScannerEdits, ChangeTokenMovesPositionAndPushedTokens) {
  KyToken a, comma, bb;
  ASSERT_EQ(read(), "select");
  ASSERT_EQ(scanner.getToken(a, kSearchEntry), 0);
  ASSERT_EQ(scanner.getToken(comma, kSearchEntry), 0);
  ASSERT_EQ(scanner.getToken(bb, kSearchEntry), 0);
  scanner.unGetToken(bb);
  ASSERT_EQ(scanner.changeToken(a, "longer_name"), 0);
  EXPECT_EQ(text, "select longer_name, bb from t");
  KyToken moved;
  ASSERT_EQ(scanner.getToken(moved, kSearchEntry), 0);
  EXPECT_EQ(moved.text, "bb");  // the pushed token moved with the text
  // The local bb keeps its old offset 10, while the token handed back reports 20.
  EXPECT_EQ(moved.offset, bb.offset + 10);
  // An empty replacement removes the token but not the blanks around it, hence the two blanks in
  // the text. The scan position moves back by 2, so the next read still starts before "from".
  ASSERT_EQ(scanner.changeToken(moved, ""), 0);
  EXPECT_EQ(text, "select longer_name,  from t");
  EXPECT_EQ(read(), "from");
  EXPECT_EQ(read(), "t");
}

TEST_F(ScannerEdits, PushedOpenerIsReadAgainAsAGroup) {
  text = "[D 1996-01-31] x";
  // Called again after the text is replaced, so that reading starts at the front of the new text.
  scanner.setScanString(&text);
  KyToken open, word;
  ASSERT_EQ(scanner.getToken(open, kSearchEntry), 0);
  ASSERT_EQ(scanner.getToken(word, kSearchEntry), 0);
  EXPECT_EQ(word.text, "D");
  scanner.unGetToken(word);
  // The word is pushed first, so the opener is on top and comes back first. Once the group is read
  // from the opener on, the pushed "D" lies inside it and must not be delivered a second time.
  scanner.unGetToken(open);
  scanner.setGroupDelimiters('[', ']');
  EXPECT_EQ(read(), "[D 1996-01-31]");
  // Zeros turn groups off again. Reading "x" next proves that the position is behind the closing
  // bracket.
  scanner.setGroupDelimiters(0, 0);
  EXPECT_EQ(read(), "x");
}

// Reading past the end is no error: each call gives the end token again, at offset 2, the length
// of the text.
TEST_F(ScannerEdits, EndTokenRepeats) {
  text = "  ";
  scanner.setScanString(&text);
  for (int i = 0; i < 3; ++i) {
    KyToken token;
    ASSERT_EQ(scanner.getToken(token, kSearchKeyword), 0);
    EXPECT_EQ(token.type, kTokenEnd);
    EXPECT_EQ(token.offset, 2u);
  }
}

}  // namespace
