/*
 * Checks how bcvmskcp compiles a display mask, together with a type and its attribute, into the
 * compact section codes, flags and counters of mask_info, and how it refuses bad masks. Tables of
 * good and bad masks drive most tests; the error list is cleared before a compile whose errors are
 * counted. A refusal has to agree in two places, the return value and the newest error. The code
 * page is shared state that decides where a character ends, so tests that change it set UTF-8
 * again. The last test covers the stored lengths from bcvmaxlen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "intl_test_support.h"

namespace {

// A packed decimal attribute carries the precision in the low 16 bits and the scale above them,
// here 7 digits of which 2 are decimals.
constexpr int32_t kDecimal7_2 = 7 | (2 << 16);

// The four section codes joined by "|", trailing empty sections left out.
std::string sectionCodes(const mask_info& mask) {
  std::vector<std::string> parts;
  // The four codes lie one after another in mask.code, each with its own NUL. An empty section is
  // a lone NUL, so the walk works only if all four are terminated.
  const char* at = mask.code;
  for (int s = 0; s < 4; ++s) {
    parts.emplace_back(at);
    at += parts.back().size() + 1;
  }
  while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  std::string joined;
  // Empty sections in the middle are kept, so "0;;;#" reads "0|||#".
  for (size_t k = 0; k < parts.size(); ++k) joined += (k ? "|" : "") + parts[k];
  return joined;
}

// The profile is a member and is loaded before SetUp runs. SetUp then selects UTF-8 for each test,
// whatever page an earlier one left.
class MaskCompileTest : public ::testing::Test {
 protected:
  void SetUp() override { setCodePage(kCodePageUtf8); }
  // Known digits so that the general number forms show where their counters come from.
  ScopedIntlFile intl_{"[Intl]\niDigits=3\niCurrDigits=2\n"};
};

// One mask and what it must compile to. The flags, counters and scale are those of the first
// section; the code covers all four.
struct CompileCase {
  const char* mask;
  uint16_t type;
  int32_t attr;
  const char* code;
  uint16_t kinds;
  // Digit placeholders before the decimal point, without the separators: "#,##0.00" has 4. A mask
  // that starts with the point gets one "#" put in front and counts 1.
  int16_t intDigits;
  // One minus the number of decimals: 1 means none, 0 one, -1 two, and -7 the eight of the general
  // number form.
  int16_t fracDigits;
  // Power of ten applied to the value: "%" adds 2, "[S*1000]" gives 3 and "[s/100]" gives -2.
  int16_t scale;
};

// MM means minutes directly after an hour element and month otherwise, so "HH DD MM" ends in M2.
// The digit after M4 or D4 keeps the letter case: 0 lower, 1 capitalised, 2 upper. An exponent
// stores its case, sign and digit count before its digits: "E+00" becomes "E0+200". For a packed
// decimal "G", precision 3 with scale byte 0xFE, which is -2, needs 3 + 2 = 5 integer places,
// hence "####0". Text after the fourth semicolon is ignored.
const CompileCase kCompiles[] = {
    {"MM/DD/YY", 8, 0, "M2/D2/Y2", 0x0E00, 0, 1, 0},
    {"Dddd, Mmmm d, yyyy", 8, 0, "D41, M41 D1, Y4", 0x0E01, 0, 1, 0},
    {"H:II:SS AM/PM", 8, 0, "H1:I2:S20 A2", 0x7E80, 0, 1, 0},
    {"hh:mm:ss", 8, 0, "H2:I2:S20", 0x7000, 0, 1, 0},
    {"HH:MM", 8, 0, "H2:I2", 0x3000, 0, 1, 0},
    {"MM:SS", 8, 0, "M2:S20", 0x4200, 0, 1, 0},
    {"HH MMM", 8, 0, "H2 I2", 0x3000, 0, 1, 0},
    {"HH DD MM", 8, 0, "H2 D2 M2", 0x1600, 0, 1, 0},
    {"S.SSSSSSSS", 8, 0, "S16", 0x4000, 0, 1, 0},
    {"SS.", 8, 0, "S20", 0x4000, 0, 1, 0},
    {"a/p", 8, 0, "A3", 0x0E80, 0, 1, 0},
    {"am/pm", 8, 0, "A4", 0x0E80, 0, 1, 0},
    {"TT", 8, 0, "A2", 0x0E80, 0, 1, 0},
    {"t", 8, 0, "A3", 0x0E80, 0, 1, 0},
    {"YYMMDD", 8, 0, "Y2M2D2", 0x0E08, 0, 1, 0},
    {"YY/MM/DD", 8, 0, "Y2/M2/D2", 0x0E00, 0, 1, 0},
    {"DDMMYYYY", 8, 0, "D2M2Y4", 0x0E08, 0, 1, 0},
    {"mmmm", 8, 0, "M40", 0x0200, 0, 1, 0},
    {"Mmmm", 8, 0, "M41", 0x0200, 0, 1, 0},
    {"MMMM", 8, 0, "M42", 0x0200, 0, 1, 0},
    {"mMm", 8, 0, "M32", 0x0200, 0, 1, 0},
    {"ddd", 8, 0, "D30", 0x0400, 0, 1, 0},
    {"w", 8, 0, "D31", 0x0400, 0, 1, 0},
    {"WWW", 8, 0, "D41", 0x0400, 0, 1, 0},
    {"GGNN", 8, 0, "P1O2", 0x0800, 0, 1, 0},
    {"GGG", 8, 0, "P1", 0x0800, 0, 1, 0},
    {"N", 8, 0, "P0O1", 0x0800, 0, 1, 0},
    {"MMNN", 8, 0, "M2P0O2", 0x0A08, 0, 1, 0},
    {"YYYY-MM-DD", 8, 0, "Y4-M2-D2", 0x0E00, 0, 1, 0},
    {"[US]MM/DD/YY", 8, 0, "M2/D2/Y2", 0x0E02, 0, 1, 0},
    {"[Usa]D", 8, 0, "D1", 0x0402, 0, 1, 0},
    {"[XMM", 8, 0, "M2", 0x0200, 0, 1, 0},
    {"MM\\xDD", 8, 0, "M2\\xD2", 0x0600, 0, 1, 0},
    {"'Day' D", 8, 0, "'Day' D1", 0x0400, 0, 1, 0},
    {"G", 8, 0, "G2", 0x0E20, 0, 1, 0},
    {"G", 8, 16, "G3", 0x0E20, 0, 1, 0},
    {"G", 8, 0x10000, "G6", 0x0E20, 0, 1, 0},
    {"GD", 8, 0, "G2", 0x0E20, 0, 1, 0},
    {"GDT", 8, 0, "G3", 0xFE20, 0, 1, 0},
    {"GL", 8, 0, "G4", 0x0E20, 0, 1, 0},
    {"GLT", 8, 0, "G5", 0xFE20, 0, 1, 0},
    {"GT", 8, 0, "G6", 0xF020, 0, 1, 0},
    {"gdt", 8, 0, "G3", 0xFE20, 0, 1, 0},
    {"GN", 8, 0, "#######0.########", 0x0034, 8, -7, 0},
    {"J", 7, 0, "#######0.########", 0x0014, 8, -7, 0},
    {"GN", 7, 0, "G1", 0x0024, 0, 1, 0},
    {"G", 4, 0, "G1", 0x0024, 0, 1, 0},
    {"", 7, 0, "G1", 0x0024, 0, 1, 0},
    {"   ", 7, 0, "G1", 0x0024, 0, 1, 0},
    {"G", 3, kDecimal7_2, "####0.00", 0x0024, 5, -1, 0},
    {"GN", 3, 5, "####0", 0x0024, 5, 1, 0},
    {"G", 3, 2 | (4 << 16), "0.0000", 0x0024, 1, -3, 0},
    {"G", 3, 3 | (0xFE << 16), "####0", 0x0024, 5, 1, 0},
    {"GF", 7, 0, "G7", 0x0024, 1, -2, 0},
    {"GC", 7, 0, "G8", 0x0125, 4, -1, 0},
    {"#,##0.00", 7, 0, "#,##0.00", 0x0005, 4, -1, 0},
    {"$#,##0.00", 7, 0, "$#,##0.00", 0x0005, 4, -1, 0},
    {"(#)", 4, 0, "(#)", 0x0004, 1, 1, 0},
    {"-#", 4, 0, "-#", 0x0004, 1, 1, 0},
    {"+0 ", 4, 0, "+0 ", 0x0004, 1, 1, 0},
    {".00", 7, 0, "#.00", 0x0004, 1, -1, 0},
    {"0.", 7, 0, "0.", 0x0004, 1, 1, 0},
    {"?Z9", 7, 0, "?Z9", 0x0004, 3, 1, 0},
    {"zz", 7, 0, "ZZ", 0x0004, 2, 1, 0},
    {"0%", 7, 0, "0%", 0x0004, 1, 1, 2},
    {"0%%", 7, 0, "0%%", 0x0004, 1, 1, 4},
    {"0.00E+00", 7, 0, "0.00E0+200", 0x0044, 1, -1, 0},
    {"0.0e-0", 7, 0, "0.0E1-10", 0x0044, 1, 0, 0},
    {"##0.0E+0#?", 7, 0, "##0.0E0+30#?", 0x0044, 3, 0, 0},
    {"[S*1000]#,##0", 7, 0, "#,##0", 0x0005, 4, 1, 3},
    {"[s/100]0", 7, 0, "0", 0x0004, 1, 1, -2},
    {"[S*10x0]0", 7, 0, "0", 0x0004, 1, 1, 2},
    {"*x#", 7, 0, "*x#", 0x0004, 1, 1, 0},
    {"\\X#", 7, 0, "\\X#", 0x0004, 1, 1, 0},
    {"'it''s'#", 7, 0, "'it''s'#", 0x0004, 1, 1, 0},
    {"\"a b\"0", 7, 0, "\"a b\"0", 0x0004, 1, 1, 0},
    {"'caf\xC3\xA9'0", 7, 0, "'caf\xC3\xA9'0", 0x0004, 1, 1, 0},
    {"#;(#);'zero'", 7, 0, "#|(#)|'zero'", 0x0004, 1, 1, 0},
    {"0;;;#;anything at all", 7, 0, "0|||#", 0x0004, 1, 1, 0},
    {"0;", 7, 0, "0", 0x0004, 1, 1, 0},
    {"/ #", 7, 0, "/ #", 0x0004, 1, 1, 0},
};

TEST_F(MaskCompileTest, CompilesEveryElement) {
  for (const CompileCase& c : kCompiles) {
    SCOPED_TRACE(std::string("mask \"") + c.mask + "\" type " + std::to_string(c.type));
    mask_info mask;
    kyErrorClearAll();
    ASSERT_EQ(bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(c.mask), c.type, c.attr), 0)
        << lastErrorText();
    EXPECT_EQ(sectionCodes(mask), c.code);
    EXPECT_EQ(mask.kinds[0], c.kinds);
    EXPECT_EQ(mask.intDigits[0], c.intDigits);
    EXPECT_EQ(mask.fracDigits[0], c.fracDigits);
    EXPECT_EQ(mask.scale[0], c.scale);
    EXPECT_EQ(mask.type, c.type);
    EXPECT_EQ(mask.attr, c.attr);
    // The mask text is kept as it was given, even where the code is normalised, as with "zz" and
    // "ZZ".
    EXPECT_STREQ(mask.source, c.mask);
    EXPECT_EQ(kyErrorCount(), 0u);
  }
}

// Each section has its own counters. The first has four integer places and one decimal (4 and 0),
// the second one and three (1 and -2). The unused fourth section reads 0 and 1, the values for no
// digits at all.
TEST_F(MaskCompileTest, CountsIntegerDigitsPerSection) {
  mask_info mask;
  ASSERT_EQ(bcvmskcp(&mask, reinterpret_cast<const unsigned char*>("#,##0.0;(0.000);0"), 7, 0), 0);
  const int16_t ints[] = {4, 1, 1, 0};
  const int16_t fracs[] = {0, -2, 1, 1};
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(mask.intDigits[s], ints[s]) << "section " << s;
    EXPECT_EQ(mask.fracDigits[s], fracs[s]) << "section " << s;
  }
  EXPECT_EQ(mask.kinds[0], MSK_NUMBER | MSK_THOUSANDS);
  EXPECT_EQ(mask.kinds[1], MSK_NUMBER);
}

// A null mask is treated like an empty one: it compiles to the general form and leaves an empty
// source text.
TEST_F(MaskCompileTest, NullMaskIsGeneral) {
  mask_info mask;
  ASSERT_EQ(bcvmskcp(&mask, nullptr, 7, 0), 0);
  EXPECT_STREQ(mask.code, "G1");
  EXPECT_STREQ(mask.source, "");
}

// "GC" has no semicolon, yet negative amounts have a mask of their own in the settings. Section 1
// must therefore carry flags and counters too; the two decimals come from iCurrDigits=2 in the
// fixture.
TEST_F(MaskCompileTest, CurrencyFormSetsTheNegativeSection) {
  mask_info mask;
  ASSERT_EQ(bcvmskcp(&mask, reinterpret_cast<const unsigned char*>("GC"), 7, 0), 0);
  EXPECT_EQ(mask.kinds[1], mask.kinds[0]);
  EXPECT_EQ(mask.intDigits[1], 4);
  EXPECT_EQ(mask.fracDigits[1], -1);
}

// 79 characters is the longest mask accepted. With the NUL it fills the 80 bytes that bcvmskuncp
// writes back here.
TEST_F(MaskCompileTest, LongestMaskCompilesAndRoundTrips) {
  const std::string longest(79, '#');
  mask_info mask;
  ASSERT_EQ(bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(longest.c_str()), 7, 0), 0);
  EXPECT_EQ(std::string(mask.code), longest);
  EXPECT_EQ(mask.intDigits[0], 79);
  unsigned char back[80];
  EXPECT_EQ(bcvmskuncp(&mask, back), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), longest);
}

// A mask and the message number expected for it, which is also the return value; 0 marks a mask
// that must compile.
struct FailCase {
  const char* mask;
  uint16_t type;
  int16_t number;
  const char* shown;  // the character the message names, "" when it names none
};

// A wrong character gives 3522 in a date section, 3523 in a number section and 3524 after a
// general form. An exponent without a sign is 3502, without a digit 3503. In "[S" a missing
// operator is 3505, a factor not made of 1 and zeros 3506, and a missing bracket 3507. In "'it''"
// the doubled quote stands for one quote inside the text, so the text is still open at the end:
// 3504. Letters are shown in upper case, even for "DDx".
const FailCase kFailures[] = {
    {"0.00E00", 7, 3502, ""},   {"0.00E", 7, 3502, ""},       {"0.00E+", 7, 3503, ""},
    {"0.00e-x", 7, 3503, ""},   {"'abc", 7, 3504, ""},        {"0\"abc", 7, 3504, ""},
    {"'it''", 7, 3504, ""},     {"[S+10]", 7, 3505, ""},      {"[S", 7, 3505, ""},
    {"[S*20]", 7, 3506, ""},    {"[S/", 7, 3506, ""},         {"[S*1000", 7, 3507, ""},
    {"[US", 7, 3507, ""},       {"MM/DD/YY;0", 8, 3522, "0"}, {"MM#", 8, 3522, "#"},
    {"DD$", 8, 3522, "$"},      {"DD%", 8, 3522, "%"},        {"DD*x", 8, 3522, "*"},
    {"YYE+0", 8, 3522, "E"},    {"MMJ", 8, 3522, "J"},        {"DDG", 8, 3522, "G"},
    {"HH[S*10]", 8, 3522, "S"}, {"AX", 8, 3522, "A"},         {"A/", 8, 3522, "A"},
    {"DDx", 8, 3522, "X"},      {"HH\\", 8, 3522, "\\"},      {"#Y", 7, 3523, "Y"},
    {"0M", 7, 3523, "M"},       {"0D", 7, 3523, "D"},         {"0W", 7, 3523, "W"},
    {"0H", 7, 3523, "H"},       {"0I", 7, 3523, "I"},         {"0S", 7, 3523, "S"},
    {"0AM/PM", 7, 3523, "A"},   {"0T", 7, 3523, "T"},         {"#G", 7, 3523, "G"},
    {"GX", 7, 3523, "X"},       {"X", 7, 3523, "X"},          {"0x", 7, 3523, "X"},
    {"0*", 7, 3523, "*"},       {"0\\", 7, 3523, "\\"},       {"G#", 7, 3524, "#"},
    {"G$", 7, 3524, "$"},       {"G-", 7, 3524, "-"},         {"GC%", 7, 3524, "%"},
    {"G'x'", 7, 3524, "'"},     {"G*x", 7, 3524, "*"},        {"GF,", 7, 3524, ","},
    {"G.", 7, 3524, "."},       {"GE+0", 7, 3524, "E"},       {"GJ", 7, 3524, "J"},
    {"GDY", 8, 3524, "Y"},      {"GTM", 8, 3524, "M"},        {"GD\\x", 8, 3524, "\\"},
    {"G[S*10]", 8, 3522, "S"},  {"GF[S*10]", 7, 0, ""},       {"GT[S*10]", 8, 3522, "S"},
};

TEST_F(MaskCompileTest, RefusesBadMasksWithTheirMessage) {
  for (const FailCase& c : kFailures) {
    SCOPED_TRACE(std::string("mask \"") + c.mask + "\"");
    mask_info mask;
    kyErrorClearAll();
    const int16_t rc = bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(c.mask), c.type, 0);
    EXPECT_EQ(rc, c.number);
    if (c.number == 0) continue;
    EXPECT_EQ(kyErrorLastNumber(), c.number);
    // Exactly one entry: compiling stops at the first problem and does not report it twice.
    EXPECT_EQ(kyErrorCount(), 1u);
    if (*c.shown != 0) {
      // The quotes belong to the search text, so a letter elsewhere in the message cannot satisfy
      // it.
      EXPECT_NE(lastErrorText().find(std::string("'") + c.shown + "'"), std::string::npos)
          << lastErrorText();
    }
  }
}

TEST_F(MaskCompileTest, RefusesMasksAboveTheLimit) {
  const std::string tooLong(80, '#');
  const std::string wayTooLong(5000, '0');
  // Each of these is short but its code would not fit the 160 bytes.
  const std::string manyJulian(79, 'J');
  // "W/" compiles to four bytes: 39 of them fill the code with its four NULs exactly.
  std::string fits;
  // These 78 characters compile to 39 times 4 = 156 bytes, plus four NULs. One more "W" keeps the
  // source at 79, within the mask limit, so its refusal comes from the size of the code.
  for (int k = 0; k < 39; ++k) fits += "W/";
  const std::string overflows = fits + "W";
  for (const std::string& text : {tooLong, wayTooLong, manyJulian, overflows}) {
    SCOPED_TRACE(text.size());
    mask_info mask;
    kyErrorClearAll();
    EXPECT_EQ(bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(text.c_str()), 8, 0), 3501);
    EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_MASK_TOO_LONG);
  }
  mask_info mask;
  ASSERT_EQ(bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(fits.c_str()), 8, 0), 0);
  EXPECT_EQ(std::string(mask.code).size(), 156u);
  // Packed decimal "G" writes one placeholder per digit of the precision.
  EXPECT_EQ(bcvmskcp(&mask, reinterpret_cast<const unsigned char*>("G"), 3, 200), 3501);
  EXPECT_EQ(bcvmskcp(&mask, reinterpret_cast<const unsigned char*>("G"), 3, 150), 0);
}

// Bytes of 0x80 and above outside quotes are literals: refused in number and date sections
// with the whole character in the message, copied whole inside quotes and after "\".
TEST_F(MaskCompileTest, HighBytesUnderEveryCodePage) {
  for (uint16_t page : {kCodePageWestern, kCodePageJapanese, kCodePageUtf8}) {
    ASSERT_TRUE(setCodePage(page));
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      SCOPED_TRACE("code page " + std::to_string(page) + " byte " + std::to_string(byte));
      const std::string ch(1, static_cast<char>(byte));
      struct {
        std::string text;
        uint16_t type;
        // Two results are accepted where the outcome depends on the code page: the byte may be a
        // character of its own, or one that is not complete without the byte after it.
        std::vector<int16_t> allowed;
      } cases[] = {
          {"#" + ch, 7, {3523}},           {"MM" + ch, 8, {3522}},
          {"G" + ch, 7, {3523}},           {ch + "0", 7, {3523}},
          {"'" + ch + "'0", 7, {0, 3504}}, {"\\" + ch + "0", 7, {0, 3523}},
          {"MM\\" + ch, 8, {0, 3522}},     {"*" + ch + "0", 7, {0, 3523}},
          {"'" + ch, 7, {3504}},
      };
      for (const auto& c : cases) {
        mask_info mask;
        // Fills the struct with a nonzero pattern, so that the check of the last code byte proves
        // a NUL was written there and not left over from before.
        std::memset(&mask, 0x55, sizeof mask);
        kyErrorClearAll();
        const int16_t rc =
            bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(c.text.c_str()), c.type, 0);
        // The message gives the length and not the mask itself, which may not be valid text.
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), rc), c.allowed.end())
            << "mask bytes " << c.text.size() << " gave " << rc;
        if (rc != 0) {
          EXPECT_EQ(kyErrorLastNumber(), rc);
          // The remaining checks concern compiled masks; a refused one has been compared with its
          // error already.
          continue;
        }
        EXPECT_EQ(kyErrorCount(), 0u);
        EXPECT_EQ(mask.code[sizeof mask.code - 1], '\0');
      }
    }
  }
  ASSERT_TRUE(setCodePage(kCodePageUtf8));
}

// Double-byte characters must be stepped over whole. Read byte by byte, the second half would act
// as an escape or as a mask letter.
TEST_F(MaskCompileTest, DoubleByteTrailBytesStayWithTheirLead) {
  ASSERT_TRUE(setCodePage(kCodePageJapanese));
  // 0x83 0x5C is one character whose trail byte is a backslash; 0x83 0x4D has an "M".
  mask_info mask;
  EXPECT_EQ(bcvmskcp(&mask, reinterpret_cast<const unsigned char*>("'\x83\x5C'0"), 7, 0), 0);
  EXPECT_STREQ(mask.code, "'\x83\x5C'0");
  // Outside quotes the character is refused whole: its trail byte "M" is not a month.
  kyErrorClearAll();
  EXPECT_EQ(bcvmskcp(&mask, reinterpret_cast<const unsigned char*>("MM\x83\x4D"), 8, 0), 3522);
  EXPECT_NE(lastErrorText().find("'\x83\x4D'"), std::string::npos) << lastErrorText();
  // The backslash escapes the complete character. Its second byte, itself a backslash, must not
  // start another escape at the end of the mask.
  EXPECT_EQ(bcvmskcp(&mask, reinterpret_cast<const unsigned char*>("MM\\\x83\x5C"), 8, 0), 0);
  EXPECT_STREQ(mask.code, "M2\\\x83\x5C");
  ASSERT_TRUE(setCodePage(kCodePageUtf8));
}

// A type with its attribute, whether room for a NUL is asked for, and the resulting length in
// bytes, -1 for a type without one.
struct MaxLenCase {
  int16_t type;
  int32_t attr;
  uint16_t withNul;
  int32_t length;
};

TEST(MaskMaxLen, LengthsOfStoredValues) {
  // A packed decimal holds two digits per byte and the sign in the last half byte: 31 digits take
  // 16 bytes, and both 4 and 5 digits take 3. The NUL adds one byte to text and to the 26
  // characters of a timestamp, except at 2147483647, where the sum would overflow and the length
  // stays as it is.
  const MaxLenCase cases[] = {
      {1, 10, 0, 10},
      {1, 10, 1, 11},
      {2, 2147483647, 1, 2147483647},
      {3, 5 | (2 << 16), 0, 3},
      {3, 4, 0, 3},
      {3, 3 | (0xFE << 16), 0, 3},
      {3, 2 | (5 << 16), 0, 5},
      {3, 31 | (4 << 16), 0, 16},
      {4, 0, 0, 4},
      {5, 0, 0, 2},
      {6, 0, 0, 4},
      {7, 0, 0, 8},
      {8, 0, 1, 27},
      {8, 0, 0, 26},
      {101, 0, 0, -1},
      {0, 0, 0, -1},
  };
  for (const MaxLenCase& c : cases)
    EXPECT_EQ(bcvmaxlen(c.type, c.attr, c.withNul), c.length)
        << "type " << c.type << " attr " << c.attr << " withNul " << c.withNul;
}

}  // namespace
