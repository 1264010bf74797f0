/*
 * Checks the code page layer and the module and host tool helpers beside it. The selected code
 * page is shared state: each text test first picks a page with setCodePage, and the calls that
 * follow interpret the same bytes according to it. The fixture therefore records the page on
 * construction and puts it back afterwards, so no test depends on the one before. The table tests
 * switch the page for each row, and the last two tests need no code page.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

class CodePageTest : public ::testing::Test {
 protected:
  void TearDown() override { setCodePage(saved_); }
  // The initializer runs when the fixture is constructed, before the test body, so it holds the
  // page from before any change. TearDown also runs after a failed ASSERT and can rely on it.
  uint16_t saved_ = currentCodePage();
};

// A refused page must leave the previous one in force: after 437 is rejected, 932 is still
// current.
TEST_F(CodePageTest, OnlyTheThreeCodePagesAreAccepted) {
  EXPECT_TRUE(setCodePage(932));
  EXPECT_EQ(currentCodePage(), 932);
  EXPECT_FALSE(setCodePage(437));
  EXPECT_EQ(currentCodePage(), 932);
  EXPECT_TRUE(setCodePage(65001));
  EXPECT_TRUE(setCodePage(1252));
}

// The field available is the byte count the function may look at, which can be less than the text
// holds. The row with "\x82\xA0" and 1 available hides the trail byte that way.
struct StepCase {
  uint16_t codePage;
  const char* text;
  size_t available;
  size_t length;
};

// A broken or cut sequence counts as one byte, so a loop stepping by this length still moves on;
// the result is 0 only when nothing is available. ED A0 80 has the shape of three UTF-8 bytes but
// encodes a surrogate, so it gives 1.
TEST_F(CodePageTest, CharacterLengthsNeverSplitOrOverrun) {
  const StepCase cases[] = {
      {1252, "\xE9x", 2, 1},
      {932, "\x82\xA0x", 3, 2},
      {932, "\x82\xA0", 1, 1},  // trail byte not available
      {932, "\x82", 1, 1},      // lead byte at the end
      {932, "\x82\x20", 2, 1},  // 0x20 is no trail byte
      {932, "\xA6x", 2, 1},     // half-width katakana is one byte
      {932, "\xE0\x40", 2, 2},
      {932, "\xFD\x40", 2, 1},  // 0xFD is no lead byte
      {65001, "\xC3\xA9", 2, 2},
      {65001, "\xE6\x97\xA5", 3, 3},
      {65001, "\xF0\x9F\x98\x80", 4, 4},
      {65001, "\xE6\x97", 2, 1},      // cut sequence
      {65001, "\xC0\x80", 2, 1},      // overlong form
      {65001, "\xED\xA0\x80", 3, 1},  // a surrogate
      {65001, "\xF5\x80\x80\x80", 4, 1},
      {65001, "\x80", 1, 1},  // a stray continuation byte
      {65001, "a", 0, 0},
  };
  for (const StepCase& c : cases) {
    ASSERT_TRUE(setCodePage(c.codePage));
    EXPECT_EQ(charLength(c.text, c.available), c.length)
        << "code page " << c.codePage << " text bytes " << c.available;
  }
}

// Stepping from the terminator stays on it, so a loop cannot run past the end. A lone lead byte
// before the terminator is a step of one, not two.
TEST_F(CodePageTest, NextCharStopsAtTheTerminator) {
  ASSERT_TRUE(setCodePage(932));
  const char lone[] = "\x82";
  EXPECT_EQ(nextChar(lone), lone + 1);
  EXPECT_EQ(nextChar(lone + 1), lone + 1);
  const char pair[] = "\x82\xA0z";
  EXPECT_EQ(nextChar(pair), pair + 2);
  // Going backwards needs the start of the text, because a trail byte cannot be told from a
  // single-byte character by itself. From pair + 2 the step is two bytes, back to the lead byte.
  EXPECT_EQ(previousChar(pair, pair + 3), pair + 2);
  EXPECT_EQ(previousChar(pair, pair + 2), pair);
  ASSERT_TRUE(setCodePage(65001));
  const char cut[] = "\xE6\x97";
  EXPECT_EQ(nextChar(cut), cut + 1);
  // The last argument is the room in bytes. The text is one byte plus a three-byte character: room
  // for 3 takes only the "a", room for 4 takes everything.
  EXPECT_EQ(fitChars("a\xE6\x97\xA5", 4, 3), 1u);
  EXPECT_EQ(fitChars("a\xE6\x97\xA5", 4, 4), 4u);
}

// Checks the edges of the lead ranges in page 932, 0x81 to 0x9F and 0xE0 to 0xFC. In UTF-8 0xC1 is
// refused, since it could only start an overlong form.
TEST_F(CodePageTest, LeadBytes) {
  ASSERT_TRUE(setCodePage(1252));
  EXPECT_FALSE(isLeadByte(0x82));
  ASSERT_TRUE(setCodePage(932));
  EXPECT_TRUE(isLeadByte(0x81));
  EXPECT_TRUE(isLeadByte(0x9F));
  EXPECT_FALSE(isLeadByte(0xA0));
  EXPECT_TRUE(isLeadByte(0xE0));
  EXPECT_TRUE(isLeadByte(0xFC));
  EXPECT_FALSE(isLeadByte('A'));
  ASSERT_TRUE(setCodePage(65001));
  EXPECT_TRUE(isLeadByte(0xC3));
  EXPECT_FALSE(isLeadByte(0x80));
  EXPECT_FALSE(isLeadByte(0xC1));
}

struct CaseCase {
  uint16_t codePage;
  const char* text;
  const char* upper;
  const char* lower;
};

// Western case pairs are not all 0x20 apart: 0xFF becomes 0x9F and 0x9A becomes 0x8A, so simple
// arithmetic on the byte would fail here.
TEST_F(CodePageTest, CaseMapping) {
  const CaseCase cases[] = {
      {1252, "abcXYZ09", "ABCXYZ09", "abcxyz09"},
      {1252, "\xE9\xC9\xFF\x9F\x9A\x8A", "\xC9\xC9\x9F\x9F\x8A\x8A", "\xE9\xE9\xFF\xFF\x9A\x9A"},
      {1252, "\xD7\xF7\xDF", "\xD7\xF7\xDF", "\xD7\xF7\xDF"},  // signs and sharp s stay
      {932, "ab\x82\x61", "AB\x82\x61", "ab\x82\x61"},  // a trail byte in the letter range stays
      {932, "\xE9", "\xE9", "\xE9"},
      {65001, "caf\xC3\xA9", "CAF\xC3\x89", "caf\xC3\xA9"},
      {65001, "\xD0\x96\xD0\xB6", "\xD0\x96\xD0\x96", "\xD0\xB6\xD0\xB6"},
      {65001, "\xE6\x97\xA5", "\xE6\x97\xA5", "\xE6\x97\xA5"},
      {65001, "\xC3", "\xC3", "\xC3"},  // a cut sequence is left alone
  };
  for (const CaseCase& c : cases) {
    ASSERT_TRUE(setCodePage(c.codePage));
    EXPECT_EQ(upperCopy(c.text), c.upper) << "code page " << c.codePage << " '" << c.text << "'";
    EXPECT_EQ(lowerCopy(c.text), c.lower) << "code page " << c.codePage << " '" << c.text << "'";
  }
}

// 0xD7 and 0xF7 are the multiplication and division signs in the middle of the accented letters.
// Under 932 the lead byte 0x88 counts as a letter, while 0xC0, a half-width katakana byte, does
// not.
TEST_F(CodePageTest, Letters) {
  ASSERT_TRUE(setCodePage(1252));
  EXPECT_TRUE(isLetterByte('q'));
  EXPECT_TRUE(isLetterByte(0xC0));
  EXPECT_FALSE(isLetterByte(0xD7));
  EXPECT_FALSE(isLetterByte(0xF7));
  EXPECT_FALSE(isLetterByte('_'));
  EXPECT_FALSE(isLetterByte('5'));
  ASSERT_TRUE(setCodePage(932));
  EXPECT_FALSE(isLetterByte(0xC0));
  EXPECT_TRUE(isLetterByte(0x88));
}

// The input page is fixed and the output page is the current one, so the same byte 0x82 gives two
// bytes under UTF-8 and one under 1252.
TEST_F(CodePageTest, OemTextConversion) {
  ASSERT_TRUE(setCodePage(65001));
  EXPECT_EQ(oemToAnsi("abc"), "abc");
  EXPECT_EQ(oemToAnsi("\x82"), "\xC3\xA9");  // e acute in code page 437
  ASSERT_TRUE(setCodePage(1252));
  EXPECT_EQ(oemToAnsi("\x82"), "\xE9");
  EXPECT_EQ(oemToAnsi("\xC4"), "?");  // a box-drawing line has no Western counterpart
}

TEST(Modules, NamesAndLoading) {
  EXPECT_EQ(moduleFileName("DUZOZ"), "libDUZOZ.so");
  std::string error;
  EXPECT_EQ(loadModule("../../etc/evil", &error), nullptr);
  // The message shows that the path was refused as a name, not merely that no such library was
  // found.
  EXPECT_NE(error.find("not a module name"), std::string::npos);
  EXPECT_EQ(loadModule("zt_no_such_module", &error), nullptr);
  EXPECT_FALSE(error.empty());
  void* module = loadModule("odbc", &error);  // the driver manager the library is built on
  ASSERT_NE(module, nullptr) << error;
  EXPECT_NE(moduleSymbol(module, "SQLAllocEnv"), nullptr);
  EXPECT_EQ(moduleSymbol(module, "zt_no_such_symbol"), nullptr);
  freeModule(module);
}

// Only the last path component counts, in either letter case and with an optional .exe.
// "/opt/ky/tool" fails because ky is just a directory there, and "ky.so" because of its other
// extension.
TEST(HostTool, NamesThatCount) {
  const struct {
    const char* path;
    bool host;
  } cases[] = {
      {"ky", true},       {"/usr/bin/ky", true}, {"KY.EXE", true},
      {"C/ky.exe", true}, {"Ky", true},          {"/usr/bin/sky", false},
      {"ky.so", false},   {"kyf", false},        {"/opt/ky/tool", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isHostToolName(c.path), c.host) << c.path;
  EXPECT_FALSE(hostToolLoaded());  // this test program is not the host tool
}

}  // namespace
