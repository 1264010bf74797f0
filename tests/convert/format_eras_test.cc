// Eras added at run time and the first-year texts: formatting walks the era table in order
// and reading takes the era named in the text, or the last one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert/convert.h"
#include "intl_test_support.h"
#include "ztsql10/zt_format.h"

namespace {

mask_info compile(const char* text) {
  mask_info mask{};
  EXPECT_EQ(0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(text), 8, 10))
      << text << ": " << lastErrorText();
  return mask;
}

std::string format(const char* date, const char* maskText) {
  mask_info mask = compile(maskText);
  unsigned char out[128];
  int32_t length = 0;
  int16_t rc = bcvtochr(out, &length, reinterpret_cast<const unsigned char*>(date),
                        static_cast<int32_t>(std::strlen(date)), &mask);
  return rc == 0 ? std::string(reinterpret_cast<char*>(out), length)
                 : "error " + std::to_string(rc);
}

std::string read(const char* text, const char* maskText) {
  mask_info mask = compile(maskText);
  unsigned char out[32] = {};
  int32_t length = 0;
  int16_t rc = bcvchrto(out, &length, reinterpret_cast<const unsigned char*>(text),
                        static_cast<int32_t>(std::strlen(text)), &mask);
  return rc == 0 ? std::string(reinterpret_cast<char*>(out), 10) : "error " + std::to_string(rc);
}

class Eras : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t used = 0;
    unsigned char name[] = "Reiwa";
    unsigned char start[] = "2019-05-01";
    ASSERT_EQ(0, bcvAddEmperor(5, name, start, &used));
    ASSERT_EQ(5, bcvGetNumEmp());
  }
  ScopedIntlFile settings_{"[Intl]\n"};
};

TEST_F(Eras, AddedEraTakesDatesFromItsStart) {
  struct Case {
    const char* date;
    const char* mask;
    const char* text;
  };
  const Case cases[] = {
      {"2019-04-30", "GGN", "Heisei31"}, {"2019-05-01", "GGN", "Reiwa1"},
      {"2026-12-21", "GGNN", "Reiwa08"}, {"2026-12-21", "N", "8"},
      {"1868-09-07", "GGN", "1868"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, format(c.date, c.mask)) << c.date << " " << c.mask;
  EXPECT_EQ("2020-01-01", read("Reiwa 2", "GGN"));
  EXPECT_EQ("2020-01-01", read("2", "N"));  // the last era is assumed
  EXPECT_EQ("1990-01-01", read("heisei 2", "GGN"));
}

// Year 1 of an era prints the first-year text when both texts are set; an era that starts on
// 31 December takes the other one.
TEST_F(Eras, FirstYearTexts) {
  intl_settings& s = intlSettings();
  std::strcpy(s.eraFirstYearText, "Gan");
  std::strcpy(s.eraFirstYearTextAlt, "Alt");
  EXPECT_EQ("ReiwaGan", format("2019-05-01", "GGN"));
  EXPECT_EQ("Reiwa2", format("2020-05-01", "GGN"));
  EXPECT_EQ("2019-01-01", read("Reiwa Gan", "GGN"));
  uint16_t used = 64;
  unsigned char name[] = "Later";
  unsigned char start[] = "2999-12-31";
  ASSERT_EQ(0, bcvAddEmperor(6, name, start, &used));
  EXPECT_EQ("LaterAlt", format("2999-12-31", "GGN"));
}

}  // namespace
