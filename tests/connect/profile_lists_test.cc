// Word lists, profile numbers and the built-in reserved words.
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "connect/profile.h"
#include "connect_fixture.h"

namespace {

// The NUL-separated words of a list ended by an empty word, joined by "|".
std::string joined(const char* list) {
  std::string text;
  // Each step skips a word and its NUL. The first empty word ends the walk, so an empty list gives
  // "" and nothing after an empty word would be seen.
  for (const char* w = list; *w != '\0'; w += std::strlen(w) + 1) {
    if (!text.empty()) text += '|';
    text += w;
  }
  return text;
}

TEST(SortWordList, SortsUpperCasedWordsKeepingDuplicates) {
  // Separators with nothing between them yield no word, and blanks around a word are dropped. The
  // order is by byte value: '_' comes after 'X', so BX stands before B_X.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"b,a", "A|B"},
      {"user,Date", "DATE|USER"},
      {"zeta,alpha,zeta", "ALPHA|ZETA|ZETA"},
      {" pivot , unpivot", "PIVOT|UNPIVOT"},
      {"a,,b,", "A|B"},
      {"B_X,BX,B", "B|BX|B_X"},
  };
  for (const auto& [given, expected] : cases) {
    // The words are rewritten in place and no size is passed, so the buffer has to be larger than
    // the text, with zeros after it.
    char buffer[1026] = {};
    std::strcpy(buffer, given);
    sortWordList(buffer);
    EXPECT_EQ(joined(buffer), expected) << given;
  }
}

TEST(SortWordList, CutsAtTheLimitWithoutOverrun) {
  std::string longList;
  while (longList.size() < 1500) longList += "word,";
  std::vector<char> buffer(longList.begin(), longList.end());
  buffer.resize(1500 + 2, '\0');
  // This NUL leaves 1023 characters, which are 204 whole groups of "word," and a final "wor". The
  // cut word sorts before the whole ones, so it heads the result.
  buffer[1023] = '\0';
  sortWordList(buffer.data());
  EXPECT_EQ(joined(buffer.data()).substr(0, 13), "WOR|WORD|WORD");
}

// Words keep their given order here: rowid stays before Oid, though byte order would swap them.
// The caller owns each list, the empty one included, and releases it with freeText.
TEST(MakeWordList, KeepsOrUpperCasesTheWords) {
  char* kept = makeWordList("rowid,Oid", false);
  char* upper = makeWordList("limit,Offset", true);
  char* empty = makeWordList("", false);
  EXPECT_EQ(joined(kept), "rowid|Oid");
  EXPECT_EQ(joined(upper), "LIMIT|OFFSET");
  EXPECT_EQ(joined(empty), "");
  freeText(kept);
  freeText(upper);
  freeText(empty);
}

TEST(BuiltInReservedWords, AreTheSortedSqlWords) {
  ASSERT_EQ(kBuiltInReservedWordCount, 223u);
  for (size_t i = 1; i < kBuiltInReservedWordCount; ++i) {
    // A strict "less than" between neighbours proves the order and also that no word occurs twice.
    EXPECT_LT(std::strcmp(kBuiltInReservedWords[i - 1], kBuiltInReservedWords[i]), 0)
        << kBuiltInReservedWords[i - 1] << " " << kBuiltInReservedWords[i];
  }
}

// A settings file for the test process, named by ZTSQL_WININI for the test's duration.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    path_ = testVariable("ZTSQL_TEST_DIR") + "/connect_win_" + std::to_string(getpid()) + ".ini";
    // The stream closes when SetUp returns, so the text is on disk before the test body reads it.
    std::ofstream file(path_);
    file << "[Intl]\niDigits=3\nbad=abc\namp=&7\nblank=\nspaced = 12 \nneg=-4\n"
            "[SQLCONNECT]\nfirst=1\nSecond=2\n[Other]\nthird=3\n";
    setenv("ZTSQL_WININI", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZTSQL_WININI");
    std::remove(path_.c_str());
  }
  std::string path_;
};

TEST_F(SettingsFile, NumbersFallBackWhenMissingOrMalformed) {
  // Keys match in either case, blanks around a number are ignored and a minus sign counts. Text
  // that is no number, an empty value and a missing key all give the default, 99.
  const std::pair<const char*, int32_t> cases[] = {
      {"iDigits", 3}, {"IDIGITS", 3}, {"bad", 99}, {"amp", 99},
      {"blank", 99},  {"spaced", 12}, {"neg", -4}, {"missing", 99},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(readProfileNumber("Intl", key, 99, "WIN.INI"), expected) << key;
  }
  EXPECT_EQ(readProfileNumber("NoSection", "iDigits", 5, "WIN.INI"), 5);
}

TEST_F(SettingsFile, InitReadsTheDigitsAndNamesListsTheSection) {
  cmgInfo* environment = cmgInit(0);
  ASSERT_NE(environment, nullptr);
  EXPECT_EQ(environment->defaultDigits, 3);
  EXPECT_EQ(environment->loginTimeout, 15u);
  EXPECT_EQ(environment->initialised, 1);
  char name[1024];
  std::vector<std::string> names;
  // An empty name with status 0 marks the end of the list, and the call after it starts again from
  // the first name. The second round proves that restart.
  for (int round = 0; round < 2; ++round) {
    names.clear();
    for (;;) {
      // ASSERT leaves the test on an error, which EXPECT would not do, so a failing call cannot
      // keep this endless loop running.
      ASSERT_EQ(cmgNames(environment, 0, name), 0);
      if (name[0] == '\0') break;
      names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"first", "Second"})) << "round " << round;
  }
  EXPECT_EQ(environment->iterationCursor, nullptr);
  // An iteration left half-way is freed by cmgTerm.
  ASSERT_EQ(cmgNames(environment, 0, name), 0);
  EXPECT_EQ(cmgTerm(environment), 0);
}

TEST(Environment, DigitsDefaultToTwoWithoutSettings) {
  setenv("ZTSQL_WININI", "/nonexistent/ztsql_connect.ini", 1);
  cmgInfo* environment = cmgInit(0x100);
  ASSERT_NE(environment, nullptr);
  EXPECT_EQ(environment->defaultDigits, 2);
  EXPECT_EQ(environment->flags, 0x100);
  EXPECT_EQ(environment->parentWindow, nullptr);
  EXPECT_EQ(environment->slot, 0);
  EXPECT_NE(environment->henv, nullptr);
  char name[1024];
  // Without a settings file the list is simply empty: the call still succeeds and the first name
  // is already the end mark.
  EXPECT_EQ(cmgNames(environment, 0, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(cmgTerm(environment), 0);
  unsetenv("ZTSQL_WININI");
}

}  // namespace
