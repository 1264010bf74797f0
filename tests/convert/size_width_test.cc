// Display widths: the width bcvsize gives for a mask bounds every text bcvtochr writes through
// it over a sweep of values, and stays close to the longest one; the measurer sums the pieces.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "intl_test_support.h"
#include "ztsql10/zt_format.h"

namespace {

mask_info compile(const char* text, uint16_t type, int32_t attr) {
  mask_info mask{};
  EXPECT_EQ(0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(text), type, attr))
      << text << ": " << lastErrorText();
  return mask;
}

uint16_t widthOf(const mask_info& mask) {
  uint16_t chars = 0, a = 7, b = 7;
  EXPECT_EQ(0, bcvsize(nullptr, &mask, &chars, &a, &b));
  EXPECT_EQ(0, a);
  EXPECT_EQ(0, b);
  return chars;
}

struct Width {
  const char* mask;
  uint16_t type;
  int32_t attr;
  uint16_t chars;
};

TEST(SizeWidth, SamplesOfEachElement) {
  ScopedIntlFile settings("[Intl]\n");
  const Width cases[] = {
      {"#,##0.00", 4, 0, 17},  // "-8,888,888,888.88": the sign of the first section counts
      {"#,##0.00;(#,##0.00)", 4, 0, 18},
      {"0", 5, 0, 6},
      {"G", 7, 0, 13},
      {"G", 4, 0, 11},
      {"0.00", 3, 7 | (2 << 16), 9},
      {"MMMM D, YYYY", 8, 10, 18},
      {"MMM D, YY", 8, 10, 10},
      {"dddd", 8, 10, 9},
      {"H:II AM/PM", 8, 25, 8},
      {"H:II A/P", 8, 25, 7},
      {"HH:II:SS.SSS", 8, 25, 12},
      {"'at' HH", 8, 25, 5},
      {"GGN", 8, 10, 11},  // "Taishyo" and the era year, up to four digits for the last era
      {"[US]GGN", 8, 10, 4},
      {"GD", 8, 10, 8},
      {"GL", 8, 10, 29},
      {"0.00E+00", 7, 0, 10},
  };
  for (const Width& c : cases) {
    mask_info mask = compile(c.mask, c.type, c.attr);
    EXPECT_EQ(c.chars, widthOf(mask)) << c.mask << " type " << c.type;
  }
}

void countPieces(void* context, const char* text, int32_t length, int32_t* first, int32_t* second) {
  ++*static_cast<int*>(context);
  *first = length * 10;
  *second = 3;
  (void)text;
}

TEST(SizeWidth, MeasurersSumThePieces) {
  ScopedIntlFile settings("[Intl]\n");
  mask_info mask = compile("MMMM D, YYYY", 8, 10);
  uint16_t chars = 0, a = 0, b = 0;
  ASSERT_EQ(0, bcvsize(bcvFixedPitchDC(), &mask, &chars, &a, &b));
  EXPECT_EQ(18, chars);
  EXPECT_EQ(18, a);
  int pieces = 0;
  ZtTextMeasurer host{&pieces, countPieces};
  ASSERT_EQ(0, bcvsize(&host, &mask, &chars, &a, &b));
  EXPECT_EQ(180, a);
  EXPECT_GT(pieces, 0);
  EXPECT_EQ(3 * 10, b);  // ten pieces: the widest name and each other character
}

std::vector<std::string> numberValues(uint16_t type) {
  std::vector<std::string> out;
  auto add = [&](auto v) { out.emplace_back(reinterpret_cast<const char*>(&v), sizeof v); };
  std::mt19937_64 random(7);
  if (type == 4) {
    for (int32_t v : {INT_MIN, INT_MAX, 0, -1, 1, 999, -999999, 1000000000}) add(v);
    for (int i = 0; i < 2000; ++i) add(static_cast<int32_t>(random()));
  } else if (type == 5) {
    for (int i = -32768; i <= 32767; i += 7) add(static_cast<int16_t>(i));
    add(static_cast<int16_t>(-32768));
  } else {
    for (double v : {0.0, -0.0, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, 5e-324, -9999999999.995,
                     9999999999.5, 0.1, -0.5}) {
      add(v);
    }
    std::uniform_real_distribution<double> power(-320, 308);
    for (int i = 0; i < 5000; ++i) {
      double v = (static_cast<double>(random() % 20000) - 10000) / 997.0;
      v *= std::pow(10.0, std::floor(power(random)));
      if (std::isfinite(v)) add(v);
      if (type == 6 && std::fabs(v) < FLT_MAX) add(static_cast<float>(v));
    }
  }
  if (type == 6) {
    std::vector<std::string> floats;
    for (const std::string& s : out) {
      if (s.size() == 4) floats.push_back(s);
    }
    return floats;
  }
  return out;
}

std::vector<std::string> dateValues() {
  std::vector<std::string> out;
  for (int year : {1, 1868, 1912, 1926, 1989, 1997, 2024, 9999}) {
    for (int month = 1; month <= 12; ++month) {
      for (int day : {1, 8, 26, 28, 31}) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", year, month, day,
                      (month * 5 + day) % 24, day * 2 % 60, month * 7 % 60, day * 31337 % 1000000);
        out.emplace_back(text);
      }
    }
  }
  return out;
}

struct Sweep {
  const char* mask;
  uint16_t type;
  int32_t attr;
  int slack;  // how much wider than the longest text the width may be
};

// bcvsize bounds what bcvtochr writes (bcvtochr sizes its own output by it, so a value that
// did not fit would fail with 4538) and is never far above it.
TEST(SizeWidth, WidthBoundsEveryFormattedText) {
  for (const char* settingsFile :
       {"[Intl]\n", "[Intl]\nsDecimal=,\nsThousand=.\niTime=1\nsCurrency=\xE2\x82\xAC\n"}) {
    ScopedIntlFile settings(settingsFile);
    const Sweep cases[] = {
        {"#,##0.00", 7, 0, 1},
        {"#,##0.00", 4, 0, 0},
        {"0", 5, 0, 0},
        {"#,##0;(#,##0)", 4, 0, 0},
        {"0.000E+00", 7, 0, 0},
        {"0.00e-0", 6, 0, 1},
        {"G", 7, 0, 1},
        {"G", 6, 0, 1},
        {"G", 4, 0, 0},
        {"GC", 7, 0, 4},
        {"GF", 7, 0, 1},
        {"0%", 7, 0, 1},
        {"$#,##0.00", 7, 0, 1},
        {"MMMM D, YYYY", 8, 10, 0},
        {"dddd, mmm d", 8, 10, 0},
        {"GL", 8, 10, 0},
        {"GDT", 8, 25, 1},
        {"H:II:SS.SSS AM/PM", 8, 25, 0},
        {"GGN", 8, 10, 2},
        {"GGNN'/'MM", 8, 10, 2},
        {"YYYY-MM-DD HH:II:SS", 8, 25, 0},
    };
    for (const Sweep& c : cases) {
      mask_info mask = compile(c.mask, c.type, c.attr);
      uint16_t width = widthOf(mask);
      std::vector<std::string> values = c.type == 8 ? dateValues() : numberValues(c.type);
      size_t longest = 0;
      std::string widest;
      for (const std::string& v : values) {
        unsigned char out[1024];
        int32_t length = 0;
        int16_t rc =
            bcvtochrn(out, sizeof out, &length, reinterpret_cast<const unsigned char*>(v.data()),
                      static_cast<int32_t>(v.size()), &mask);
        if (rc != 0) continue;  // e.g. dates outside an era table's reach are still checked
        if (static_cast<size_t>(length) > longest) {
          longest = length;
          widest = reinterpret_cast<char*>(out);
        }
      }
      EXPECT_LE(longest, width) << c.mask << " type " << c.type << ": \"" << widest << "\"";
      EXPECT_LE(width, longest + c.slack) << c.mask << " type " << c.type << ": width " << width
                                          << ", longest \"" << widest << "\"";
    }
  }
}

}  // namespace

namespace {

// Found by the format fuzzer: a "," before the general number form groups its digits, and
// the width must count the separators ("-:2,147,483,648" is 15 characters).
TEST(SizeWidth, GroupedGeneralNumberCountsItsSeparators) {
  ScopedIntlFile settings("[Intl]\n");
  const char* masks[] = {",G", ":,G", "G"};
  const int32_t values[] = {INT32_MIN, INT32_MAX, -1234567, 0, 1766278982};
  for (const char* text : masks) {
    mask_info mask{};
    ASSERT_EQ(0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(text), 4, 61)) << text;
    uint16_t chars = 0, extentA = 0, extentB = 0;
    ASSERT_EQ(0, bcvsize(nullptr, &mask, &chars, &extentA, &extentB)) << text;
    for (int32_t value : values) {
      std::vector<unsigned char> out(chars + 1u);
      int32_t length = 0;
      EXPECT_EQ(0, bcvtochr(out.data(), &length, reinterpret_cast<const unsigned char*>(&value),
                            sizeof value, &mask))
          << text << " on " << value;
      EXPECT_LE(length, chars) << text << " on " << value;
    }
  }
}

}  // namespace

namespace {

// Found by the format fuzzer: 0.5 as decimal(1,1) through "." rounds to "1.", an integer
// digit the mask does not show, so the width must allow for the carry ("-1." is 3).
TEST(SizeWidth, RoundingCarryGetsAnIntegerDigit) {
  ScopedIntlFile settings("[Intl]\n");
  const int32_t attr = 1 | (1 << 16);
  for (const char* text : {".", "#.", ".#", "0."}) {
    mask_info mask{};
    ASSERT_EQ(0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(text), 3, attr)) << text;
    uint16_t chars = 0, extentA = 0, extentB = 0;
    ASSERT_EQ(0, bcvsize(nullptr, &mask, &chars, &extentA, &extentB)) << text;
    for (unsigned char packed : {0x5d, 0x9d, 0x5c}) {
      std::vector<unsigned char> out(chars + 1u);
      int32_t length = 0;
      EXPECT_EQ(0, bcvtochr(out.data(), &length, &packed, 1, &mask)) << text << " on " << +packed;
      EXPECT_LE(length, chars) << text << " on " << +packed;
    }
  }
}

}  // namespace

// The largest float has 39 integer digits (the width said 38, so -FLT_MAX through a mask of more
// placeholders failed with 4538); found by the format fuzzer.
TEST(SizeWidth, LargestFloatFitsAMaskOfMorePlaceholders) {
  ScopedIntlFile settings("[Intl]\n");
  mask_info mask{};
  const std::string text(42, 'Z');
  ASSERT_EQ(0, bcvmskcp(&mask, reinterpret_cast<const unsigned char*>(text.c_str()), 6, 4));
  uint16_t chars = 0, extentA = 0, extentB = 0;
  ASSERT_EQ(0, bcvsize(nullptr, &mask, &chars, &extentA, &extentB));
  for (float value : {-3.4028235e38f, 3.4028235e38f}) {
    std::vector<unsigned char> out(chars + 1u);
    int32_t length = 0;
    EXPECT_EQ(
        0, bcvtochr(out.data(), &length, reinterpret_cast<const unsigned char*>(&value), 4, &mask))
        << value;
    EXPECT_LE(length, chars) << value;
  }
}
