/*
 * Checks conversion between bytes and hex digits, and translation of format masks between United
 * States and local notation. The hex tests fill their output with a marker byte first, so a write
 * just past the result shows up. The mask tests share a fixture that installs local separators,
 * currency, designators and date letters, then turns return codes into text so that one comparison
 * covers both results and failures. The last test does without that fixture and expects a round
 * trip to leave masks unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "intl_test_support.h"

namespace {

TEST(ConvHex, BytesToDigitsAndBack) {
  const struct {
    std::vector<unsigned char> bytes;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{0x0F, 0xA0}, "0FA0"},
      {{0x00, 0xFF, 0x12, 0x9C}, "00FF129C"},
  };
  for (const auto& c : cases) {
    unsigned char text[16];
    std::memset(text, '#', sizeof text);
    // The longest case is four bytes, giving eight digits, so text[written] stays inside the
    // 16-byte buffer. The empty case must return 0 and leave text[0] as '#'.
    const uint16_t written = bcvHexify(text, c.bytes.data(), static_cast<uint16_t>(c.bytes.size()));
    EXPECT_EQ(written, 2 * c.bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), written), c.text);
    EXPECT_EQ(text[written], '#');  // no NUL
  }
}

TEST(ConvHex, DigitsToBytes) {
  const struct {
    const char* text;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"0fa0", {0x0F, 0xA0}}, {"0FA0", {0x0F, 0xA0}},
      {"abc", {0xAB, 0xC0}},  // an odd count leaves the last low nibble 0
      {"7", {0x70}},          {"", {}},
      {"zz1g", {0x00, 0x10}},  // other characters count as 0, unchecked
  };
  for (const auto& c : cases) {
    unsigned char out[8];
    std::memset(out, 0xEE, sizeof out);
    // The return value counts bytes begun, not pairs completed: "abc" gives 2, for AB and C0. In
    // "zz1g" the pair "zz" gives 00 and "1g" gives 10, because g counts as 0.
    const uint16_t begun = bcvDehexify(out, reinterpret_cast<const unsigned char*>(c.text),
                                       static_cast<uint16_t>(std::strlen(c.text)));
    EXPECT_EQ(begun, c.bytes.size()) << c.text;
    EXPECT_EQ(std::vector<unsigned char>(out, out + begun), c.bytes) << c.text;
    EXPECT_EQ(out[begun], 0xEE) << c.text;
  }
}

class ConvLocaleMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setCodePage(kCodePageUtf8);
    // Local letters for year, month, day, hour, minute, second.
    std::memcpy(intlSettings().dateLetters, "jmtsnx", 7);
  }
  // A member is constructed before SetUp runs, so the date letters are written after this object
  // has been set up.
  ScopedIntlFile intl_{"[Intl]\nsDecimal=,\nsThousand=.\nsCurrency=EUR\ns1159=vorm\ns2359=nachm\n"};

  std::string toLocal(const char* mask, uint16_t type, int32_t attr = 0) {
    unsigned char out[80];
    const int16_t rc =
        bcvUSToLocal(out, reinterpret_cast<unsigned char*>(const_cast<char*>(mask)), type, attr);
    return rc == 0 ? std::string(reinterpret_cast<char*>(out)) : "error " + std::to_string(rc);
  }
  std::string toUs(const char* mask, uint16_t type) {
    unsigned char out[80];
    const int16_t rc =
        bcvLocalToUS(out, reinterpret_cast<unsigned char*>(const_cast<char*>(mask)), type, 0);
    return rc == 0 ? std::string(reinterpret_cast<char*>(out)) : "error " + std::to_string(rc);
  }
};

struct LocaleCase {
  const char* us;
  uint16_t type;
  int32_t attr;
  const char* local;
};

TEST_F(ConvLocaleMaskTest, UnitedStatesToLocal) {
  // MM is ambiguous: after an hour it means minutes and turns into NN, elsewhere it stays a month.
  // In "HH:MM DD MM" the first becomes NN and the second remains MM. Quoted text, a character
  // after a backslash and a whole mask starting with [US] pass through unchanged.
  const LocaleCase cases[] = {
      {"#,##0.00", 7, 0, "#.##0,00"},
      {"$#,##0.00;($#,##0.00)", 3, 0, "EUR#.##0,00;(EUR#.##0,00)"},
      {"'a.b,c'#.#", 7, 0, "'a.b,c'#,#"},
      {"\\.0.0", 7, 0, "\\.0,0"},
      {"YYYY-MM-DD", 8, 0, "JJJJ-MM-TT"},
      {"yy.mm.dd hh:mm:ss", 8, 0, "jj.mm.tt ss:nn:xx"},
      {"HHMM", 8, 0, "SSNN"},
      {"HH:MM DD MM", 8, 0, "SS:NN TT MM"},
      {"MM:SS", 8, 0xA0000, "NN:XX"},
      {"H:II AM/PM", 8, 0, "S:NN VORM/NACHM"},
      {"h:ii am/pm a/p A/P", 8, 0, "s:nn vorm/nachm v/n V/N"},
      {"[US]#,##0.00", 7, 0, "[US]#,##0.00"},
      {"[US]MM/DD/YY", 8, 0, "[US]MM/DD/YY"},
      {"DD.MM", 1, 0, "TT.MM"},          // a date letter makes a text mask a date mask
      {"$#.## DD", 2, 0, "EUR#,## DD"},  // and "$" a number mask
      {"#.##", 1, 0, "#,##"},
      {"\xE6\x97\xA5 YY", 8, 0, "\xE6\x97\xA5 JJ"},
  };
  for (const LocaleCase& c : cases)
    EXPECT_EQ(toLocal(c.us, c.type, c.attr), c.local) << c.us << " type " << c.type;
}

TEST_F(ConvLocaleMaskTest, LocalToUnitedStates) {
  // The local minute letter comes back as i, not m, so "HH:MM" does not survive a round trip by
  // its letters. That is why the minute cases here are spelled with I.
  const LocaleCase cases[] = {
      {"#,##0.00", 7, 0, "#.##0,00"},        {"$#,##0.00", 7, 0, "EUR#.##0,00"},
      {"'x,y'0.0", 7, 0, "'x,y'0,0"},        {"YYYY-MM-DD", 8, 0, "JJJJ-MM-TT"},
      {"yy hh:ii:ss", 8, 0, "jj ss:nn:xx"},  {"H:I AM/PM", 8, 0, "S:N VORM/NACHM"},
      {"am/pm a/p", 8, 0, "vorm/nachm v/n"}, {"[US]#.##0", 7, 0, "[US]#.##0"},
  };
  for (const LocaleCase& c : cases) EXPECT_EQ(toUs(c.local, c.type), c.us) << c.local;
}

TEST_F(ConvLocaleMaskTest, TranslationsStayWithinAMask) {
  // Each "$" grows into the three letters of the symbol: 26 fit, 27 do not.
  const std::string fits(26, '$');
  // With the symbol EUR, 26 signs give 78 letters and fit the 80-byte buffer with their NUL, while
  // 27 would give 81.
  const std::string grows(27, '$');
  EXPECT_EQ(toLocal(fits.c_str(), 7).size(), 78u);
  kyErrorClearAll();
  EXPECT_EQ(toLocal(grows.c_str(), 7), "error 3501");
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_MASK_TOO_LONG);
  std::string designators;
  // Eight copies take 48 characters, but each "AM/PM " grows to "VORM/NACHM ", 11 characters, for
  // 88 in all.
  for (int k = 0; k < 8; ++k) designators += "AM/PM ";
  EXPECT_EQ(toLocal(designators.c_str(), 8), "error 3501");
}

TEST(ConvLocaleMaskDefaults, UnitedStatesSettingsChangeNothing) {
  ScopedIntlFile file("[Intl]\n");
  // Type 1 is text, so the mask's own characters decide whether it is treated as a number or a
  // date. The list holds both sorts.
  for (const char* mask : {"#,##0.00", "$#,##0.00", "MM/DD/YY hh:ii AM/PM", "dddd, Mmmm d"}) {
    unsigned char local[80];
    unsigned char back[80];
    ASSERT_EQ(bcvUSToLocal(local, reinterpret_cast<unsigned char*>(const_cast<char*>(mask)), 1, 0),
              0);
    EXPECT_STREQ(reinterpret_cast<char*>(local), mask);
    ASSERT_EQ(bcvLocalToUS(back, local, 1, 0), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(back), mask);
  }
}

}  // namespace
