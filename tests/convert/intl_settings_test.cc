/*
 * Checks how an [Intl] profile, or the user's locale when the profile has no such section, turns
 * into separators, names, number masks and compiled date codes. A test first builds a
 * ScopedIntlFile, which resets and reloads the settings, and then compares what intlSettings()
 * returns, often once per row of a table. The settings and the environment are shared state, so a
 * locale override must be in place before the file object is built, and both are undone at the end
 * of their scope. Further tests cover the era table, the general date codes and the translation of
 * strftime formats into pictures.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/convert.h"
#include "intl_test_support.h"

namespace {

// currencyMasks holds two strings back to back, the positive mask and then the negative one. The
// second starts after the first NUL: with "$#,##0.00", nine characters long, that is index 10.
std::string negativeCurrencyMask(const intl_settings& s) {
  return std::string(s.currencyMasks + std::strlen(s.currencyMasks) + 1);
}

// Sets (or clears, for null) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv or unsetenv runs, because the pointer from getenv may
    // not stay valid after the environment changes.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::string old_;
  // Tells a variable that was set to an empty string from one that was not set at all; the first
  // is restored, the second is removed again.
  bool had_ = false;
};

// The locale override is a member, so it is in force before SetUp and the test body run, and it is
// undone after each test.
class IntlSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { setCodePage(kCodePageUtf8); }
  // Profile values are read from [Intl] whatever the user's locale says.
  ScopedEnv locale_{"LC_ALL", "de_DE.UTF-8"};
};

// The bare section header is enough to select the built-in defaults. The fixture's German locale
// would give a decimal comma and the euro sign, so "$" and '.' show that the locale was not used.
TEST_F(IntlSettingsTest, EmptySectionTakesEveryDefault) {
  ScopedIntlFile file("[Intl]\n");
  const intl_settings& s = intlSettings();
  EXPECT_STREQ(s.currencySymbol, "$");
  EXPECT_EQ(s.decimalChar, '.');
  EXPECT_EQ(s.thousandChar, ',');
  EXPECT_EQ(s.exponentChar, 'e');
  EXPECT_EQ(s.listSeparator, ',');
  EXPECT_STREQ(s.amText, "am");
  EXPECT_STREQ(s.pmText, "pm");
  EXPECT_EQ(s.timeFormat, 0);
  EXPECT_EQ(s.numberDigits, 2);
  EXPECT_EQ(s.currencyDigits, 2);
  // Two decimals come from numberDigits; the currency masks take theirs from currencyDigits.
  EXPECT_STREQ(s.numberMask, "0.00");
  EXPECT_STREQ(s.currencyMasks, "$#,##0.00");
  EXPECT_EQ(negativeCurrencyMask(s), "($#,##0.00)");
  // An element is a letter with its form: H1 is the hour without padding, I2 two-digit minutes,
  // S20 two-digit seconds with no fraction digits, A2 the am/pm text.
  EXPECT_STREQ(s.timeCode, "H1:I2:S20 A2");
  // The separator is stored behind a backslash, which makes it a literal. The doubled backslash
  // here is C++ escaping for a single one.
  EXPECT_STREQ(s.shortDateCode, "M2\\/D2\\/Y2");
  EXPECT_STREQ(s.shortDateTimeCode, "M2\\/D2\\/Y2 H1:I2:S20 A2");
  EXPECT_STREQ(s.longDateCode, "D41, M41 D1, Y4");
  EXPECT_STREQ(s.longDateTimeCode, "D41, M41 D1, Y4 H1:I2:S20 A2");
  EXPECT_EQ(kyErrorCount(), 0u);
}

TEST_F(IntlSettingsTest, CatalogueNamesAndEras) {
  ScopedIntlFile file("[Intl]\n");
  const intl_settings& s = intlSettings();
  EXPECT_STREQ(s.monthNames[0], "january");
  EXPECT_STREQ(s.monthNames[11], "december");
  EXPECT_STREQ(s.dayNames[0], "sunday");
  EXPECT_STREQ(s.dayNames[6], "saturday");
  // Without alternative names the pointers are null, while the alternative abbreviations below are
  // a single blank, so users of the two need different checks.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(s.monthNamesAlt[k], nullptr) << k;
  for (int k = 0; k < 7; ++k) EXPECT_EQ(s.dayNamesAlt[k], nullptr) << k;
  // Abbreviations are packed at a fixed width without separators. Entry k starts at k times
  // monthAbbrevLen, so "mar", entry 2, is at offset 6.
  EXPECT_STREQ(s.monthAbbrevs, "janfebmaraprmayjunjulaugsepoctnovdec");
  EXPECT_STREQ(s.dayAbbrevs, "sunmontuewedthufrisat");
  EXPECT_STREQ(s.monthAbbrevsAlt, " ");
  EXPECT_EQ(s.monthAbbrevLen, 3);
  EXPECT_EQ(s.dayAbbrevLen, 3);
  EXPECT_STREQ(s.dateLetters, "ymdhis");
  EXPECT_STREQ(s.eraFirstYearText, "");
  EXPECT_STREQ(s.eraFirstYearTextAlt, "");
  const char* names[] = {"Meiji", "Taishyo", "Shyouwa", "Heisei"};
  const char* starts[] = {"1868-09-08", "1912-07-31", "1926-12-26", "1989-01-08"};
  ASSERT_EQ(bcvGetNumEmp(), 4);
  // Eras are numbered from 1, hence k - 1 for the arrays. The numbers 0 and count + 1 are refused
  // below with 1.
  for (uint16_t k = 1; k <= 4; ++k) {
    unsigned char name[32] = {}, start[32] = {};
    EXPECT_EQ(bcvGetEmperor(k, name, start), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(name), names[k - 1]);
    EXPECT_STREQ(reinterpret_cast<char*>(start), starts[k - 1]);
  }
  unsigned char name[32], start[32];
  EXPECT_EQ(bcvGetEmperor(0, name, start), 1);
  EXPECT_EQ(bcvGetEmperor(5, name, start), 1);
}

// The "$" in these masks marks the place and side of the currency symbol; the digits around it
// stay the same. A value outside the known range selects pattern 0.
TEST_F(IntlSettingsTest, CurrencyPatternsOfEveryPosition) {
  const char* positive[] = {"$#,##0.00", "#,##0.00$", "$ #,##0.00", "#,##0.00 $",
                            "$#,##0.00"};  // 9 has no pattern: the first one
  for (int k = 0; k <= 4; ++k) {
    // The last round stands for an out-of-range value: 9 must give the same mask as 0.
    const int value = k == 4 ? 9 : k;
    ScopedIntlFile file("[Intl]\niCurrency=" + std::to_string(value) + "\n");
    EXPECT_STREQ(intlSettings().currencyMasks, positive[k]) << "iCurrency " << value;
  }
  const char* negative[] = {"($#,##0.00)", "-$#,##0.00",  "$-#,##0.00",  "$#,##0.00-",
                            "(#,##0.00$)", "-#,##0.00$",  "#,##0.00-$",  "#,##0.00$-",
                            "-#,##0.00 $", "-$ #,##0.00", "#,##0.00 $-", "($#,##0.00)"};
  for (int k = 0; k <= 11; ++k) {
    // Patterns 0 to 10 are tried as they are; the twelfth round uses 42 and expects the
    // parenthesised form of pattern 0.
    const int value = k == 11 ? 42 : k;
    ScopedIntlFile file("[Intl]\niNegCurr=" + std::to_string(value) + "\n");
    EXPECT_EQ(negativeCurrencyMask(intlSettings()), negative[k]) << "iNegCurr " << value;
  }
}

// One profile body, without its section header, and the three masks it must lead to.
struct NumberMaskCase {
  const char* profile;
  const char* numberMask;
  const char* positive;
  const char* negative;
};

TEST_F(IntlSettingsTest, NumberAndCurrencyMasksFollowDigitsAndLeadingZero) {
  // With iLzero=0 the last integer placeholder becomes "#" instead of "0". iDigits drives the
  // number mask and iCurrDigits both currency masks. Text that is not a number, such as "abc" or
  // "&3", and a negative count fall back to two digits, while blanks around a number are ignored,
  // so " 4 " gives four decimals.
  const NumberMaskCase cases[] = {
      {"iLzero=0\niDigits=0\n", "#", "$#,###.00", "($#,###.00)"},
      {"iLzero=0\niDigits=0\niCurrDigits=0\n", "#", "$#,###", "($#,###)"},
      {"iCurrency=3\niNegCurr=8\niCurrDigits=2\niLzero=1\n", "0.00", "#,##0.00 $", "-#,##0.00 $"},
      {"iDigits=5\niCurrDigits=1\n", "0.00000", "$#,##0.0", "($#,##0.0)"},
      {"iDigits=abc\niCurrDigits=&3\n", "0.00", "$#,##0.00", "($#,##0.00)"},
      {"iDigits= 4 \n", "0.0000", "$#,##0.00", "($#,##0.00)"},
      {"iDigits=-1\n", "0.00", "$#,##0.00", "($#,##0.00)"},
      // Digits that would not fit the masks are held at twenty.
      {"iDigits=99\niCurrDigits=300\niNegCurr=10\niCurrency=2\n", "0.00000000000000000000",
       "$ #,##0.00000000000000000000", "#,##0.00000000000000000000 $-"},
  };
  for (const NumberMaskCase& c : cases) {
    SCOPED_TRACE(c.profile);
    ScopedIntlFile file(std::string("[Intl]\n") + c.profile);
    const intl_settings& s = intlSettings();
    EXPECT_STREQ(s.numberMask, c.numberMask);
    EXPECT_STREQ(s.currencyMasks, c.positive);
    EXPECT_EQ(negativeCurrencyMask(s), c.negative);
  }
}

struct TimeCase {
  const char* profile;
  const char* timeCode;
};

TEST_F(IntlSettingsTest, TimePictureOfEveryClock) {
  // iTime=0 is the 12-hour clock and adds A2 at the end; iTime=1 drops it. iTLZero=1 changes the
  // hour from H1 to H2. A colon is stored bare, but "." and "h" get a backslash, which keeps the
  // "h" a literal. An empty sTime gives the colon again.
  const TimeCase cases[] = {
      {"iTime=0\niTLZero=0\n", "H1:I2:S20 A2"},
      {"iTime=0\niTLZero=1\n", "H2:I2:S20 A2"},
      {"iTime=1\niTLZero=0\n", "H1:I2:S20"},
      {"iTime=1\niTLZero=1\n", "H2:I2:S20"},
      {"iTime=0\nsTime=.\n", "H1\\.I2\\.S20 A2"},
      {"iTime=1\niTLZero=1\nsTime=h\n", "H2\\hI2\\hS20"},
      {"sTime=\n", "H1:I2:S20 A2"},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.profile);
    ScopedIntlFile file(std::string("[Intl]\n") + c.profile);
    EXPECT_STREQ(intlSettings().timeCode, c.timeCode);
  }
}

// The expected codes of one profile. The short date with time is the short date code, a blank and
// the time code, so iTime shows up there as well.
struct DateCase {
  const char* profile;
  const char* shortDate;
  const char* shortDateTime;
  const char* longDate;
};

TEST_F(IntlSettingsTest, DatePicturesOfEveryOrder) {
  // iDate picks the order month-day-year (0), day-month-year (1) or year-month-day (2), and 7
  // falls back to 0. A given sShortDate decides the order and widths itself, with trailing blanks
  // and enclosing quotes removed. The sDate character is escaped in the short date, whereas the
  // "." of "d. MMMM yyyy" in the long date stays bare.
  const DateCase cases[] = {
      {"iDate=0\n", "M2\\/D2\\/Y2", "M2\\/D2\\/Y2 H1:I2:S20 A2", "D41, M41 D1, Y4"},
      {"iDate=1\nsDate=.\n", "D2\\.M2\\.Y2", "D2\\.M2\\.Y2 H1:I2:S20 A2", "D41, M41 D1, Y4"},
      {"iDate=2\nsDate=-\niTime=1\n", "Y2\\-M2\\-D2", "Y2\\-M2\\-D2 H1:I2:S20", "D41, M41 D1, Y4"},
      {"iDate=7\n", "M2\\/D2\\/Y2", "M2\\/D2\\/Y2 H1:I2:S20 A2", "D41, M41 D1, Y4"},
      {"sShortDate=yyyy-MM-dd \nsDate=-\n", "Y4\\-M2\\-D2", "Y4\\-M2\\-D2 H1:I2:S20 A2",
       "D41, M41 D1, Y4"},
      // A run of separators with nothing else around stays as it is.
      {"sShortDate=/\n", "/", "/ H1:I2:S20 A2", "D41, M41 D1, Y4"},
      {"sShortDate=\"dd.MM.yyyy\"\nsDate=.\n", "D2\\.M2\\.Y4", "D2\\.M2\\.Y4 H1:I2:S20 A2",
       "D41, M41 D1, Y4"},
      {"sLongDate=d. MMMM yyyy\n", "M2\\/D2\\/Y2", "M2\\/D2\\/Y2 H1:I2:S20 A2", "D1. M41 Y4"},
      {"sLongDate=dddd d MMM yy \n", "M2\\/D2\\/Y2", "M2\\/D2\\/Y2 H1:I2:S20 A2", "D41 D1 M31 Y2"},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.profile);
    ScopedIntlFile file(std::string("[Intl]\n") + c.profile);
    const intl_settings& s = intlSettings();
    EXPECT_STREQ(s.shortDateCode, c.shortDate);
    EXPECT_STREQ(s.shortDateTimeCode, c.shortDateTime);
    EXPECT_STREQ(s.longDateCode, c.longDate);
    // A picture that was refused would leave an entry in the error list, so a zero count shows
    // that they all compiled.
    EXPECT_EQ(kyErrorCount(), 0u);
  }
}

// Both long date slots are empty because they are built from the same bad picture. The time code
// does not depend on it and is still filled.
TEST_F(IntlSettingsTest, PictureThatDoesNotCompileLeavesItsSlotEmpty) {
  ScopedIntlFile file("[Intl]\nsLongDate=dddd #\nsShortDate=DD/MM/YY x\n");
  const intl_settings& s = intlSettings();
  EXPECT_STREQ(s.longDateCode, "");
  EXPECT_STREQ(s.longDateTimeCode, "");
  EXPECT_STREQ(s.shortDateCode, "");
  EXPECT_STREQ(s.timeCode, "H1:I2:S20 A2");
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_BAD_DATE_MASK_CHARACTER);
  uint16_t flags = 0;
  // An empty slot makes generalDateCode use the built-in code and add MSK_US to the flags,
  // although the caller passed no section flags.
  EXPECT_STREQ(generalDateCode(kLongDate, 0, &flags), "D41, M41 D1, Y4");
  EXPECT_EQ(flags, MSK_GENERAL | MSK_US | MSK_MONTH | MSK_DAY | MSK_YEAR);
}

TEST_F(IntlSettingsTest, LongPicturesStayWithinTheirSlots) {
  // 59 characters of weekdays compile to more than the 64 bytes of a slot.
  std::string picture = "w";
  while (picture.size() < 59) picture += " w";
  // The picture has 30 "w" elements of three bytes (D31) and 29 blanks, so its code would take 119
  // bytes. The run of 70 "d" is a single element, D40, and fits easily: the limit is on the
  // compiled code.
  ScopedIntlFile file("[Intl]\nsLongDate=" + picture + "\nsShortDate=" + std::string(70, 'd') +
                      "\n");
  const intl_settings& s = intlSettings();
  EXPECT_STREQ(s.longDateCode, "");
  EXPECT_STREQ(s.longDateTimeCode, "");
  // One error for each of the two long date slots, and none for the short date.
  EXPECT_EQ(kyErrorCount(), 2u);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_MASK_TOO_LONG);
  EXPECT_STREQ(s.shortDateCode, "D40");
}

// Expected separators and texts of one profile. The separators are single characters; the other
// three are strings and may be empty.
struct TextCase {
  const char* profile;
  char decimal;
  char thousand;
  char list;
  const char* currency;
  const char* am;
  const char* pm;
};

TEST_F(IntlSettingsTest, SeparatorsAndDesignators) {
  // An empty separator gives the default, but an empty sCurrency, s1159 or s2359 is taken as empty
  // text. Of ",," the first byte counts. Designators are lowercased and cut to seven bytes, so
  // "MORNINGS" becomes "morning". Three euro signs are cut to two whole characters, not in the
  // middle of one. Keys match in any letter case. Decimal and thousand separators may end up
  // equal, as the third row shows.
  const TextCase cases[] = {
      {"sDecimal=\nsThousand=\nsList=\n", '.', ',', ',', "$", "am", "pm"},
      {"sDecimal=,\nsThousand=.\nsList=;\n", ',', '.', ';', "$", "am", "pm"},
      {"sDecimal=,,\nsCurrency=EUR\n", ',', ',', ',', "EUR", "am", "pm"},
      {"s1159=A.M.\ns2359=P.M.\n", '.', ',', ',', "$", "a.m.", "p.m."},
      {"s1159=\ns2359=\n", '.', ',', ',', "$", "", ""},
      {"s1159=MORNINGS\ns2359=Evening\n", '.', ',', ',', "$", "morning", "evening"},
      {"sCurrency=\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\n", '.', ',', ',',
       "\xE2\x82\xAC\xE2\x82\xAC", "am", "pm"},
      {"sCurrency=\n", '.', ',', ',', "", "am", "pm"},
      // A single byte of a longer character cannot be a separator.
      {"sDecimal=\xC2\xB7\n", '.', ',', ',', "$", "am", "pm"},
      {"SDECIMAL=;\n", ';', ',', ',', "$", "am", "pm"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.profile);
    ScopedIntlFile file(std::string("[Intl]\n") + c.profile);
    const intl_settings& s = intlSettings();
    EXPECT_EQ(s.decimalChar, c.decimal);
    EXPECT_EQ(s.thousandChar, c.thousand);
    EXPECT_EQ(s.listSeparator, c.list);
    EXPECT_STREQ(s.currencySymbol, c.currency);
    EXPECT_STREQ(s.amText, c.am);
    EXPECT_STREQ(s.pmText, c.pm);
  }
}

TEST_F(IntlSettingsTest, OnlyTheIntlSectionCounts) {
  // The section name matches despite its blanks, lower case and the carriage return, and blanks
  // around "=" are dropped. Of the two sDecimal lines in the section the first wins, giving ','.
  // The '_' belongs to [Next], so the thousand separator keeps its default.
  ScopedIntlFile file(
      "; comment\n[Other]\nsDecimal=;\n[ intl ]\r\nsDecimal = ,\r\n# note\nsDecimal=:\n[Next]\n"
      "sThousand=_\n");
  EXPECT_EQ(intlSettings().decimalChar, ',');
  EXPECT_EQ(intlSettings().thousandChar, ',');
}

TEST_F(IntlSettingsTest, ListSeparatorIsOneByte) {
  ScopedIntlFile file("[Intl]\nsList=|\n");
  // The 'x' bytes are sentinels: out[1] must survive, which shows that no NUL is written after the
  // separator.
  unsigned char out[3] = {'x', 'x', 'x'};
  EXPECT_EQ(bcvGetListSep(out), 0);
  EXPECT_EQ(out[0], '|');
  EXPECT_EQ(out[1], 'x');
}

// An era added at run time has to outlive bcvinit and bcvpfile, even when the profile path and the
// locale have changed in the meantime.
TEST_F(IntlSettingsTest, ReReadingKeepsCalendarAndPicksUpChanges) {
  ScopedIntlFile file("[Intl]\n");
  uint16_t used = 0;
  unsigned char name[] = "Reiwa";
  unsigned char start[] = "2019-05-01";
  ASSERT_EQ(bcvAddEmperor(5, name, start, &used), 0);
  // Set directly and not through ScopedEnv, because the destructor of ScopedIntlFile unsets this
  // variable anyway.
  setenv("ZTSQL_WININI", "/nonexistent/zt.ini", 1);
  {
    // The inner block limits the C locale to the two calls; the fixture's locale is back before
    // the checks.
    ScopedEnv plain("LC_ALL", "C");
    EXPECT_EQ(bcvinit(), 0);
    EXPECT_EQ(bcvpfile(), 0);
  }
  EXPECT_EQ(bcvGetNumEmp(), 5);
  EXPECT_STREQ(intlSettings().monthNames[0], "january");
}

// New eras must be added in sequence, and their texts share a pool of 1024 bytes. The caller keeps
// the count of used bytes and passes it in again with each call.
TEST_F(IntlSettingsTest, AddedErasAreBounded) {
  ScopedIntlFile file("[Intl]\n");
  uint16_t used = 0;
  unsigned char name[] = "Reiwa";
  unsigned char start[] = "2019-05-01";
  unsigned char badStart[] = "2019-5-1";
  EXPECT_EQ(bcvAddEmperor(4, name, start, &used), 1);  // not above eraCount
  EXPECT_EQ(bcvAddEmperor(6, name, start, &used), 1);  // would leave entry 5 without texts
  EXPECT_EQ(bcvAddEmperor(5, name, badStart, &used), 1);
  EXPECT_EQ(bcvAddEmperor(5, nullptr, start, &used), 1);
  // Refused calls must leave the caller's count as it was.
  EXPECT_EQ(used, 0);
  ASSERT_EQ(bcvAddEmperor(5, name, start, &used), 0);
  // "Reiwa" with its NUL takes 6 bytes and the ten-character date with its NUL 11, together 17.
  EXPECT_EQ(used, 17);
  EXPECT_EQ(bcvGetNumEmp(), 5);
  unsigned char gotName[32], gotStart[32];
  ASSERT_EQ(bcvGetEmperor(5, gotName, gotStart), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(gotName), "Reiwa");
  EXPECT_STREQ(reinterpret_cast<char*>(gotStart), "2019-05-01");

  // A name that does not fit what is left of the pool is refused and changes nothing.
  std::string huge(1024 - 17 - 11, 'x');
  EXPECT_EQ(bcvAddEmperor(6, reinterpret_cast<unsigned char*>(huge.data()), start, &used), 1);
  huge.pop_back();
  ASSERT_EQ(bcvAddEmperor(6, reinterpret_cast<unsigned char*>(huge.data()), start, &used), 0);
  EXPECT_EQ(used, 1024);
  unsigned char tiny[] = "a";
  EXPECT_EQ(bcvAddEmperor(7, tiny, start, &used), 1);
  // A count already beyond the pool must be refused too, and not be turned into free space by a
  // subtraction that goes below zero.
  uint16_t past = 2000;
  EXPECT_EQ(bcvAddEmperor(7, tiny, start, &past), 1);

  // A fresh count makes room again, at 13 bytes per entry, so that the refusal of era 11 comes
  // from the limit of ten entries and not from the pool.
  uint16_t second = 0;
  for (uint16_t k = 7; k <= 10; ++k) EXPECT_EQ(bcvAddEmperor(k, tiny, start, &second), 0) << k;
  EXPECT_EQ(bcvAddEmperor(11, tiny, start, &second), 1);
  EXPECT_EQ(bcvGetNumEmp(), 10);
}

// A request to generalDateCode: the kind and the flags of the mask section going in, the code and
// the resulting flags coming out.
struct GeneralCase {
  int kind;
  uint16_t sectionFlags;
  const char* code;
  uint16_t flags;
};

TEST_F(IntlSettingsTest, GeneralDateCodesFromLocaleOrBuiltIn) {
  ScopedIntlFile file("[Intl]\niTime=0\n");
  constexpr uint16_t kDate = MSK_MONTH | MSK_DAY | MSK_YEAR;
  constexpr uint16_t kTime = MSK_HOUR | MSK_MINUTE | MSK_SECOND | MSK_TIME;
  // Without MSK_US the codes come from the settings, with escaped separators and the 12-hour
  // clock, and MSK_AMPM is set even for a plain date. With MSK_US they are the built-in ones, with
  // bare slashes and a two-digit hour without am/pm. Kind 9 is unknown: it yields an empty code
  // and hands the section flags back unchanged, without MSK_GENERAL.
  const GeneralCase cases[] = {
      {kShortDate, 0, "M2\\/D2\\/Y2", kDate | MSK_GENERAL | MSK_AMPM},
      {kShortDateTime, 0, "M2\\/D2\\/Y2 H1:I2:S20 A2", kDate | kTime | MSK_GENERAL | MSK_AMPM},
      {kLongDate, 0, "D41, M41 D1, Y4", kDate | MSK_GENERAL | MSK_AMPM},
      {kTimeOnly, 0, "H1:I2:S20 A2", kTime | MSK_GENERAL | MSK_AMPM},
      {kShortDate, MSK_US, "M2/D2/Y2", kDate | MSK_GENERAL | MSK_US},
      {kShortDateTime, MSK_US, "M2/D2/Y2 H2:I2:S20", kDate | kTime | MSK_GENERAL | MSK_US},
      {kLongDate, MSK_US, "D41, M41 D1, Y4", kDate | MSK_GENERAL | MSK_US},
      {kLongDateTime, MSK_US, "D41, M41 D1, Y4 H2:I2:S20", kDate | kTime | MSK_GENERAL | MSK_US},
      {kTimeOnly, MSK_US, "H2:I2:S20", kTime | MSK_GENERAL | MSK_US},
      {9, MSK_THOUSANDS, "", MSK_THOUSANDS},
  };
  for (const GeneralCase& c : cases) {
    uint16_t flags = 0;
    EXPECT_STREQ(generalDateCode(c.kind, c.sectionFlags, &flags), c.code) << "kind " << c.kind;
    EXPECT_EQ(flags, c.flags) << "kind " << c.kind;
  }
}

// Without an [Intl] section the settings come from the user's locale.
struct LocaleCase {
  const char* locale;
  char decimal;
  char thousand;
  char list;
  const char* currency;
  const char* positive;
  const char* negative;
  const char* shortDate;
  const char* longDate;
  const char* time;
  const char* am;
  const char* march;
  const char* sunday;
  // Null skips the comparison for this row; the width is still checked.
  const char* monthAbbrevs;
  // The width counts bytes, not characters, and is that of the longest entry. "m\xC3\xA4r" takes
  // four bytes in UTF-8, so the other German months are padded with a blank.
  int16_t monthAbbrevLen;
  const char* dayAbbrevs;
  int16_t dayAbbrevLen;
};

TEST_F(IntlSettingsTest, DerivedFromTheLocale) {
  // The masks keep "$" as the place of the symbol even where currencySymbol is the euro or yen
  // sign. The yen has no decimals, so its masks end at the integer part. Characters that belong to
  // the date text, such as the Japanese year sign, are carried as quoted literals.
  const LocaleCase cases[] = {
      {"de_DE.UTF-8", ',', '.', ';', "\xE2\x82\xAC", "#,##0.00 $", "-#,##0.00 $", "D2\\.M2\\.Y4",
       "D41, D1. M41 Y4", "H2:I2:S20", "", "m\xC3\xA4rz", "sonntag",
       "jan feb m\xC3\xA4rapr mai jun jul aug sep okt nov dez ", 4, "somodimidofrsa", 2},
      {"ja_JP.UTF-8", '.', ',', ',', "\xEF\xBF\xA5", "$#,##0", "$-#,##0",
       "Y4\"\xE5\xB9\xB4\"M2\"\xE6\x9C\x88\"D2\"\xE6\x97\xA5\"",
       "Y4\"\xE5\xB9\xB4\"M1\"\xE6\x9C\x88\"D1\"\xE6\x97\xA5\" D41", "H2:I2:S20",
       "\xE5\x8D\x88\xE5\x89\x8D", "3\xE6\x9C\x88", "\xE6\x97\xA5\xE6\x9B\x9C\xE6\x97\xA5", nullptr,
       5, "\xE6\x97\xA5\xE6\x9C\x88\xE7\x81\xAB\xE6\xB0\xB4\xE6\x9C\xA8\xE9\x87\x91\xE5\x9C\x9F",
       3},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.locale);
    // Must come before the file object, whose constructor loads the settings and thereby reads the
    // locale.
    ScopedEnv locale("LC_ALL", c.locale);
    // The profile exists but has no [Intl] section. Its '#' must not appear as the decimal
    // character.
    ScopedIntlFile file("[Elsewhere]\nsDecimal=#\n");
    const intl_settings& s = intlSettings();
    EXPECT_EQ(s.decimalChar, c.decimal);
    EXPECT_EQ(s.thousandChar, c.thousand);
    EXPECT_EQ(s.listSeparator, c.list);
    EXPECT_STREQ(s.currencySymbol, c.currency);
    EXPECT_STREQ(s.currencyMasks, c.positive);
    EXPECT_EQ(negativeCurrencyMask(s), c.negative);
    EXPECT_STREQ(s.shortDateCode, c.shortDate);
    EXPECT_STREQ(s.longDateCode, c.longDate);
    EXPECT_STREQ(s.timeCode, c.time);
    EXPECT_STREQ(s.amText, c.am);
    EXPECT_STREQ(s.monthNames[2], c.march);
    EXPECT_STREQ(s.dayNames[0], c.sunday);
    if (c.monthAbbrevs != nullptr) {
      EXPECT_STREQ(s.monthAbbrevs, c.monthAbbrevs);
    }
    EXPECT_EQ(s.monthAbbrevLen, c.monthAbbrevLen);
    EXPECT_STREQ(s.dayAbbrevs, c.dayAbbrevs);
    EXPECT_EQ(s.dayAbbrevLen, c.dayAbbrevLen);
    EXPECT_EQ(kyErrorCount(), 0u) << lastErrorText();
  }
}

// The C locale brings no currency or regional formats of its own, so the result matches an empty
// [Intl] section.
TEST_F(IntlSettingsTest, PlainLocaleTakesTheDefaults) {
  ScopedEnv locale("LC_ALL", "C");
  ScopedIntlFile file("");
  const intl_settings& s = intlSettings();
  EXPECT_STREQ(s.currencySymbol, "$");
  EXPECT_EQ(s.decimalChar, '.');
  EXPECT_STREQ(s.shortDateCode, "M2\\/D2\\/Y2");
  EXPECT_STREQ(s.monthNames[0], "january");
}

struct StrftimeCase {
  const char* format;
  // Asks for day and month without padding: with it "%D" gives "M/d/yy" instead of "MM/dd/yy".
  bool shortElements;
  const char* picture;
};

TEST(IntlStrftime, PicturesInTheMaskLanguage) {
  // Compound conversions such as %F and %r are expanded. Literal words and non-ASCII text are
  // quoted, since the "d" of "de" would otherwise be read as a day, and a quote character itself
  // gets a backslash. %Z has no counterpart in a picture and is dropped.
  const StrftimeCase cases[] = {
      {"%d.%m.%Y", false, "dd.MM.yyyy"},     {"%m/%d/%y", false, "MM/dd/yy"},
      {"%F", false, "yyyy-MM-dd"},           {"%D", true, "M/d/yy"},
      {"%e %b %Y", false, "d MMM yyyy"},     {"%A, %B %-d", false, "dddd, MMMM d"},
      {"%H:%M:%S", false, "HH:II:SS"},       {"%I:%M %p", false, "hh:II AM/PM"},
      {"%r", false, "hh:II:SS AM/PM"},       {"%Y\xE5\xB9\xB4%m", false, "yyyy\"\xE5\xB9\xB4\"MM"},
      {"%d de %B", false, "dd \"de\" MMMM"}, {"%d\"%m", false, "dd\\\"MM"},
      {"100%%", false, "\"100%\""},          {"%Z%d", false, "dd"},
  };
  for (const StrftimeCase& c : cases)
    EXPECT_EQ(pictureFromStrftime(c.format, c.shortElements), c.picture) << c.format;
}

}  // namespace
