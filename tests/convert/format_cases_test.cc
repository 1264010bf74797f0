// The case table of tests/data/format_cases.txt: every value formats to its text under its
// settings, reads back where the table says so, and never exceeds the width bcvsize gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "intl_test_support.h"
#include "platform/platform.h"
#include "ztsql10/zt_format.h"

namespace {

// Maps the settings name in a table line to the text of an Intl file. The map is built once and
// returned by reference. "us" and "usblock" hold the same text, yet switching between them still
// reloads it, because FormatCases::use compares names.
const std::map<std::string, std::string>& settingsFiles() {
  static const std::map<std::string, std::string> files = {
      {"us", "[Intl]\n"},
      {"usblock", "[Intl]\n"},
      {"de",
       "[Intl]\nsDecimal=,\nsThousand=.\nsDate=.\nsShortDate=dd.MM.yyyy\n"
       "sLongDate=dddd, d. MMMM yyyy\niTime=1\niTLZero=1\nsCurrency=\xE2\x82\xAC\n"
       "iCurrency=3\niNegCurr=8\n"},
      {"ja",
       "[Intl]\nsShortDate=yyyy/MM/dd\nsLongDate=yyyy'\xE5\xB9\xB4'M'\xE6\x9C\x88'd'\xE6\x97\xA5'\n"
       "iTime=1\niTLZero=1\nsCurrency=\xC2\xA5\niCurrency=0\niNegCurr=1\niCurrDigits=0\n"},
      // Japanese designators of three bytes a character, printed by twelve-hour times.
      {"jadesig",
       "[Intl]\ns1159=\xE5\x8D\x88\xE5\x89\x8D\ns2359=\xE5\x8D\x88\xE5\xBE\x8C\niTime=0\n"},
      // A long-date picture narrower than the built-in one of [US] masks.
      {"narrow", "[Intl]\nsLongDate=yyyy-MM-dd\nsShortDate=yy-M-d\n"},
  };
  return files;
}

// One line of the table. The type selects how stored() turns the value into bytes, and attr
// carries a length, or precision and scale for packed decimals. A roundTrip of '-' keeps the case
// out of the reading test.
struct Case {
  int line;
  std::string settings;
  uint16_t type;
  int32_t attr;
  std::string mask;
  std::string value;
  std::string expected;
  char roundTrip;
};

std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  size_t end = text.find_last_not_of(' ');
  if (begin == std::string::npos) return "";
  std::string out = text.substr(begin, end - begin + 1);
  // Quotes are removed after the blanks outside them, so a quoted field keeps its own leading and
  // trailing blanks. Just one pair goes, and a lone quote character stays as it is.
  if (out.size() >= 2 && out.front() == '"' && out.back() == '"')
    out = out.substr(1, out.size() - 2);
  return out;
}

// If the data file cannot be opened the list is empty, which EveryCaseFormatsToItsText rejects.
std::vector<Case> loadCases() {
  std::ifstream in(std::string(ZTSQL_TEST_DATA_DIR) + "/format_cases.txt");
  std::vector<Case> cases;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t from = 0;
    // The separator is a bar with a blank on each side, so a bar without them can be part of a
    // mask or value. Adding 3 skips the whole separator.
    for (size_t bar; (bar = line.find(" | ", from)) != std::string::npos; from = bar + 3) {
      fields.push_back(trim(line.substr(from, bar - from)));
    }
    fields.push_back(trim(line.substr(from)));
    // A malformed line is reported and skipped, so the remaining cases still run.
    if (fields.size() != 7) {
      ADD_FAILURE() << "bad case line " << number << ": " << line;
      continue;
    }
    Case c{number,    fields[0], static_cast<uint16_t>(std::stoi(fields[1])), 0, fields[3],
           fields[4], fields[5], fields[6].empty() ? '-' : fields[6][0]};
    // A pair such as "10,2" puts the precision in the low 16 bits and the scale above them: 10 |
    // (2 << 16) is 131082. A single number is used as it stands.
    size_t comma = fields[2].find(',');
    if (comma == std::string::npos) {
      c.attr = std::stoi(fields[2]);
    } else {
      c.attr =
          std::stoi(fields[2].substr(0, comma)) | (std::stoi(fields[2].substr(comma + 1)) << 16);
    }
    cases.push_back(c);
  }
  return cases;
}

// Packed decimal built by hand from decimal text, so the table does not lean on the reader.
std::string packed(const std::string& text, int32_t attr) {
  // Unpacks the precision and scale that loadCases combined. The integer part must fit in
  // precision minus scale digits, or the count of leading zeros below would be negative.
  int precision = attr & 0xFFFF;
  int scale = static_cast<int8_t>((attr >> 16) & 0xFF);
  bool negative = text[0] == '-';
  std::string integer = text.substr(negative ? 1 : 0);
  std::string fraction;
  if (size_t point = integer.find('.'); point != std::string::npos) {
    fraction = integer.substr(point + 1);
    integer = integer.substr(0, point);
  }
  // Pads the fraction with zeros up to the scale, or cuts it there without rounding.
  fraction.resize(scale, '0');
  std::string digits = std::string(precision - scale - integer.size(), '0') + integer + fraction;
  // Each digit takes half a byte and the sign takes the last half. Precision 5 fills 3 bytes
  // exactly, while precision 4 also needs 3 and leaves the first half zero.
  int bytes = precision / 2 + 1;
  std::string out(bytes, '\0');
  int nibbles = bytes * 2;
  for (int j = 0; j < precision; ++j) {
    // Digits are right-aligned against the sign. For "-12.3" with precision 5 and scale 2 the
    // digits are 01230 and the bytes 01 23 0D.
    int nibble = nibbles - 1 - precision + j;
    int digit = digits[j] - '0';
    out[nibble / 2] |= static_cast<char>(nibble % 2 == 0 ? digit << 4 : digit);
  }
  out[bytes - 1] |= negative ? 0x0D : 0x0C;
  return out;
}

// Builds the bytes bcvtochr takes as its input. Numeric types are copied in the machine's own byte
// order, and other types, dates among them, pass as their text.
std::string stored(const Case& c) {
  std::string out;
  switch (c.type) {
    case 3:
      return packed(c.value, c.attr);
    case 4: {
      int32_t v = static_cast<int32_t>(std::stoll(c.value));
      return std::string(reinterpret_cast<char*>(&v), sizeof v);
    }
    case 5: {
      int16_t v = static_cast<int16_t>(std::stoi(c.value));
      return std::string(reinterpret_cast<char*>(&v), sizeof v);
    }
    case 6: {
      float v = std::strtof(c.value.c_str(), nullptr);
      return std::string(reinterpret_cast<char*>(&v), sizeof v);
    }
    case 7: {
      double v = std::strtod(c.value.c_str(), nullptr);
      return std::string(reinterpret_cast<char*>(&v), sizeof v);
    }
    default:
      return c.value;
  }
}

std::string describe(const Case& c) {
  return "line " + std::to_string(c.line) + ": [" + c.settings + "] type " +
         std::to_string(c.type) + " mask \"" + c.mask + "\" value " + c.value;
}

// On failure the text is empty and the code is left in rc, so callers check both. The length comes
// from bcvtochr, so the result does not depend on a NUL.
std::string format(const std::string& value, mask_info& mask, int16_t* rc) {
  unsigned char out[512];
  int32_t length = 0;
  *rc = bcvtochr(out, &length, reinterpret_cast<const unsigned char*>(value.data()),
                 static_cast<int32_t>(value.size()), &mask);
  return *rc == 0 ? std::string(reinterpret_cast<char*>(out), length) : std::string();
}

class FormatCases : public ::testing::Test {
 protected:
  void use(const std::string& settings) {
    if (settings == current_) return;
    // The old object must be destroyed before the new one is built. Assigning directly would
    // construct the new one first and then run the old destructor after it.
    file_.reset();
    file_ = std::make_unique<ScopedIntlFile>(settingsFiles().at(settings));
    current_ = settings;
  }
  std::unique_ptr<ScopedIntlFile> file_;
  std::string current_;
};

TEST_F(FormatCases, EveryCaseFormatsToItsText) {
  std::vector<Case> cases = loadCases();
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // The settings are switched before the mask is compiled, so compiling and formatting both
    // happen under the settings of this case.
    use(c.settings);
    mask_info mask{};
    ASSERT_EQ(
        0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(c.mask.c_str()), c.type, c.attr))
        << describe(c) << ": " << lastErrorText();
    int16_t rc = 0;
    std::string text = format(stored(c), mask, &rc);
    EXPECT_EQ(0, rc) << describe(c) << ": " << lastErrorText();
    EXPECT_EQ(c.expected, text) << describe(c);
    uint16_t chars = 0, a = 0, b = 0;
    EXPECT_EQ(0, bcvsize(nullptr, &mask, &chars, &a, &b));
    // The width is an upper bound compared with the size in bytes, so multibyte currency signs and
    // designators count in full.
    EXPECT_LE(text.size(), chars) << describe(c);
  }
}

// Reading the formatted text through the same mask gives the value back: the same stored
// bytes where the table says "=", a value printing the same text where it says "~".
TEST_F(FormatCases, FormattedTextReadsBack) {
  for (const Case& c : loadCases()) {
    if (c.roundTrip == '-') continue;
    use(c.settings);
    mask_info mask{};
    ASSERT_EQ(
        0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(c.mask.c_str()), c.type, c.attr));
    unsigned char value[64] = {};
    int32_t length = 0;
    int16_t rc = bcvchrto(value, &length, reinterpret_cast<const unsigned char*>(c.expected.data()),
                          static_cast<int32_t>(c.expected.size()), &mask);
    ASSERT_EQ(0, rc) << describe(c) << " reading \"" << c.expected << "\": " << lastErrorText();
    std::string original = stored(c);
    std::string back(reinterpret_cast<char*>(value), length);
    // Dates read back in the full 26-character form, so a shorter original is completed from the
    // template. "1997-10-16 09:05" has 16 characters and gains ":00.000000". An original longer
    // than 26 would make substr throw.
    if (c.type == 8) {
      std::string full =
          original + std::string("0000-00-00 00:00:00.000000").substr(original.size());
      if (original.size() <= 10) full.replace(10, 16, " 00:00:00.000000");
      original = full;
    }
    if (c.roundTrip == '=') {
      EXPECT_EQ(original, back) << describe(c) << " reading \"" << c.expected << "\"";
    }
    // Runs for "~" cases too, where the mask may have dropped detail: 1.234 shown as 1.23 cannot
    // give back its third decimal, but must print as 1.23 again.
    int16_t again = 0;
    EXPECT_EQ(c.expected, format(back, mask, &again)) << describe(c);
  }
}

}  // namespace

namespace {

// Under code page 932 a designator's trail bytes may look like letters (午前 is 8C DF 91 4F):
// changing the case of the text or taking its first letter never touches them.
TEST(FormatCodePage932, DesignatorsKeepTheirDoubleByteCharacters) {
  // The code page is set before the settings, whose designators are written in code page 932
  // bytes.
  ASSERT_TRUE(setCodePage(kCodePageJapanese));
  {
    ScopedIntlFile file("[Intl]\ns1159=\x8C\xDF\x91\x4F\ns2359=\x8C\xDF\x8C\xE3\niTime=0\n");
    struct Sjis {
      const char* mask;
      const char* value;
      const char* text;
    } cases[] = {
        {"h:ii am/pm", "1997-10-16 09:05:00", "9:05 \x8C\xDF\x91\x4F"},
        {"h:ii AM/PM", "1997-10-16 09:05:00", "9:05 \x8C\xDF\x91\x4F"},
        {"h:ii am/pm", "1997-10-16 21:05:00", "9:05 \x8C\xDF\x8C\xE3"},
        {"h:ii a/p", "1997-10-16 09:05:00", "9:05 \x8C\xDF"},
        {"h:ii T", "1997-10-16 21:05:00", "9:05 \x8C\xDF"},
    };
    for (const Sjis& c : cases) {
      SCOPED_TRACE(std::string(c.mask) + " " + c.value);
      mask_info mask{};
      ASSERT_EQ(0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(c.mask), 8, 25))
          << lastErrorText();
      int16_t rc = 0;
      EXPECT_EQ(format(c.value, mask, &rc), c.text);
      EXPECT_EQ(rc, 0) << lastErrorText();
      uint16_t chars = 0, a = 0, b = 0;
      EXPECT_EQ(0, bcvsize(nullptr, &mask, &chars, &a, &b));
      EXPECT_LE(std::strlen(c.text), chars);
    }
  }
  // Set back after the inner block has destroyed the settings object, so later tests find UTF-8 in
  // force.
  ASSERT_TRUE(setCodePage(kCodePageUtf8));
}

// The same mask formatted under two code pages: each gets the width of its own characters
// (the first letter of 午前 is two bytes read as code page 932, three as UTF-8).
TEST(FormatCodePage932, WidthsFollowTheCodePage) {
  ScopedIntlFile file("[Intl]\ns1159=\xE5\x8D\x88\xE5\x89\x8D\ns2359=\xE5\x8D\x88\xE5\xBE\x8C\n");
  mask_info mask{};
  // The mask is compiled once and reused, so the differing results can only come from the code
  // page in force when formatting.
  ASSERT_EQ(0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>("T"), 8, 25));
  int16_t rc = 0;
  ASSERT_TRUE(setCodePage(kCodePageJapanese));
  EXPECT_EQ(format("1997-10-16 09:05:00", mask, &rc), "\xE5\x8D");
  ASSERT_TRUE(setCodePage(kCodePageUtf8));
  EXPECT_EQ(format("1997-10-16 09:05:00", mask, &rc), "\xE5\x8D\x88");
  // Each call overwrites rc, so this covers the second one. A failure in the first would already
  // show as an empty text.
  EXPECT_EQ(rc, 0) << lastErrorText();
}

}  // namespace
