// Date masks of numeric elements and literals run through a list of steps built once per mask;
// bcvtochrn still interprets the mask code. Both must write the same text for every value.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "intl_test_support.h"
#include "ztsql10/zt_format.h"

namespace {

// Outcome of one conversion. The text stays empty when the status is nonzero, so bytes written
// before a failure are not compared.
struct Formatted {
  int16_t status;
  std::string text;
};

Formatted format(bool bounded, mask_info& mask, const std::string& value) {
  // bcvtochr is given no capacity, so this buffer has to be larger than the text of any mask
  // below.
  unsigned char out[512] = {};
  int32_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
  const auto size = static_cast<int32_t>(value.size());
  const int16_t status = bounded ? bcvtochrn(out, sizeof out, &length, bytes, size, &mask)
                                 : bcvtochr(out, &length, bytes, size, &mask);
  return {status, status == 0 ? std::string(reinterpret_cast<char*>(out), length) : ""};
}

// Builds the full 26 characters and cuts them to the wanted length: 10 leaves the date, 16 stops
// after the minutes, 19 after the seconds. Days end at 28 so that the date exists in every month.
std::string randomTimestamp(std::mt19937& random, size_t length) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%06u",
                1 + static_cast<unsigned>(random() % 9999),
                1 + static_cast<unsigned>(random() % 12), 1 + static_cast<unsigned>(random() % 28),
                static_cast<unsigned>(random() % 24), static_cast<unsigned>(random() % 60),
                static_cast<unsigned>(random() % 60), static_cast<unsigned>(random() % 1000000));
  return std::string(text, length);
}

TEST(FormatPaths, StepsAndInterpreterWriteTheSameText) {
  ScopedIntlFile settings{"[Intl]\n"};
  const char* masks[] = {"YYYY-MM-DD HH:II:SS",
                         "MM/DD/YY",
                         "DD.MM.YYYY HH:II",
                         "M/D/YY H:I",
                         "YYYYMMDD",
                         "'Day' D 'of' M",
                         "HH:II:SS",
                         "YY-M-D"};
  const size_t lengths[] = {10, 16, 19, 26};
  // A fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937 random(20261221);
  for (const char* text : masks) {
    for (size_t length : lengths) {
      mask_info mask{};
      // The value length is passed as the attribute, so the mask is compiled again for each length
      // and then shared by both paths.
      ASSERT_EQ(0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(text), 8,
                            static_cast<int32_t>(length)))
          << text << ": " << lastErrorText();
      for (int i = 0; i < 200; ++i) {
        const std::string value = randomTimestamp(random, length);
        const Formatted fast = format(false, mask, value);
        const Formatted interpreted = format(true, mask, value);
        ASSERT_EQ(fast.status, interpreted.status) << text << " on " << value;
        ASSERT_EQ(fast.text, interpreted.text) << text << " on " << value;
        // Two failures with the same status would pass both comparisons with empty text; this
        // check rules that out.
        ASSERT_FALSE(fast.text.empty()) << text << " on " << value;
      }
    }
  }
}

}  // namespace
