// bcvsize: the widest text a compiled mask can give, built as a sample per section ("8" for
// every digit, the longest names and designators) and measured piece by piece on the text
// measurer when one is given. The counts are bytes, so that bcvtochr can size its output.
#include <algorithm>
#include <cstring>

#include "convert/format.h"
#include "convert/mask_walk.h"
#include "frame/frame.h"
#include "platform/platform.h"

namespace {

using detail::sectionCode;

int32_t utf8Characters(const char* text, int32_t length) {
  int32_t count = 0;
  for (int32_t i = 0; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

void fixedPitchExtent(void*, const char* text, int32_t length, int32_t* first, int32_t* second) {
  *first = utf8Characters(text, length);
  *second = 1;
}

// One sample: its byte count and, with a measurer, the summed extents of its pieces.
class Sample {
 public:
  explicit Sample(ZtHdc dc) : dc_(dc) {}
  void add(const char* text, size_t length) {
    chars_ += length;
    if (dc_ == nullptr || dc_->textExtent == nullptr || length == 0) return;
    int32_t a = 0;
    int32_t b = 0;
    dc_->textExtent(dc_->context, text, static_cast<int32_t>(length), &a, &b);
    extentA_ += a;
    extentB_ += b;
  }
  void add(char c) { add(&c, 1); }
  void repeat(char c, int count) {
    for (int i = 0; i < count; ++i) add(c);
  }
  // The widest of several texts, each with the case digit applied.
  void widest(const char* const* texts, const size_t* lengths, int count, char caseDigit);
  size_t chars() const { return chars_; }
  int32_t extentA() const { return extentA_; }
  int32_t extentB() const { return extentB_; }

 private:
  ZtHdc dc_;
  size_t chars_ = 0;
  int32_t extentA_ = 0;
  int32_t extentB_ = 0;
};

void Sample::widest(const char* const* texts, const size_t* lengths, int count, char caseDigit) {
  size_t longest = 0;
  int32_t bestA = 0;
  int32_t bestB = 0;
  for (int i = 0; i < count; ++i) {
    if (texts[i] == nullptr) continue;
    longest = std::max(longest, lengths[i]);
    if (dc_ == nullptr || dc_->textExtent == nullptr || lengths[i] == 0) continue;
    char cased[64];
    size_t n = std::min(lengths[i], sizeof cased);
    for (size_t j = 0; j < n; ++j) {
      char c = texts[i][j];
      bool upper = caseDigit == '2' || (caseDigit == '1' && j == 0);
      cased[j] = upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    int32_t a = 0;
    int32_t b = 0;
    dc_->textExtent(dc_->context, cased, static_cast<int32_t>(n), &a, &b);
    bestA = std::max(bestA, a);
    bestB = std::max(bestB, b);
  }
  chars_ += longest;
  extentA_ += bestA;
  extentB_ += bestB;
}

struct Widest {
  size_t chars = 0;
  int32_t extentA = 0;
  int32_t extentB = 0;
  void take(const Sample& s) {
    chars = std::max(chars, s.chars());
    extentA = std::max(extentA, s.extentA());
    extentB = std::max(extentB, s.extentB());
  }
};

// Widest integer digits and exponent digits of a value of the mask's type.
int widestDigits(const mask_info& mask) {
  switch (mask.type) {
    case kTypeDecimal: {
      PackedShape shape = packedShape(mask.attr);
      return shape.precision - shape.scale;
    }
    case kTypeLong:
      return 10;
    case kTypeShort:
      return 5;
    case kTypeFloat:
      return 39;  // FLT_MAX, 3.4e38, has 39 integer digits
    case kTypeDateTime:
    case kTypeDate:
    case kTypeTime:
      return 7;
    default:
      return 309;  // DBL_MAX, 1.8e308, has 309 integer digits
  }
}

int exponentDigits(const mask_info& mask) {
  switch (mask.type) {
    case kTypeLong:
    case kTypeShort:
    case kTypeDateTime:
    case kTypeDate:
    case kTypeTime:
      return 2;
    case kTypeFloat:
      return 2;
    case kTypeDouble:
      return 3;
    case kTypeDecimal: {
      int p = packedShape(mask.attr).precision;
      return p >= 1000 ? 5 : p >= 100 ? 4 : 3;
    }
    default:
      return 4;  // text read as a number: exponents up to 1000 and 60 digits
  }
}

bool integerType(const mask_info& mask) {
  return mask.type == kTypeLong || mask.type == kTypeShort;
}

// The measuring sink of the number walk: "8" for every digit the type can reach.
class NumberSample {
 public:
  NumberSample(Sample& sample, const mask_info& mask, const intl_settings& settings)
      : s_(sample), mask_(mask), settings_(settings) {}
  void section(const char* code, int intDigits, int scale, uint16_t flags, bool exponent);
  bool negativeCurrency = false;  // "G8" samples the negative currency mask

  const char* placeholder(char kind);
  size_t exponent(const char* e);
  // A general form is measured in place; the rest of the code is measured after it.
  const char* general(char kind);
  void put(char c) { s_.add(c); }
  void currency() { s_.add(settings_.currencySymbol, strnlen(settings_.currencySymbol, 8)); }
  void point() {
    s_.add(settings_.decimalChar);
    afterPoint_ = true;
  }
  void comma() {
    detail::putComma(*this, digitWritten_, fill_, spaceWritten_, settings_.thousandChar);
  }
  void fill(char c) { fill_ = c; }

 private:
  Sample& s_;
  const mask_info& mask_;
  const intl_settings& settings_;
  int pad_ = 0;
  int x_ = 0;
  bool thousands_ = false;
  bool digitWritten_ = false;
  bool afterPoint_ = false;
  bool spaceWritten_ = false;
  char fill_ = 0;
};

// One more integer digit when a packed value's fraction is rounded to fewer digits than its
// scale: 0.5 through "." prints "1.".
int roundingCarry(const mask_info& mask, const char* code) {
  if (mask.type != kTypeDecimal) return 0;
  const char* point = std::strchr(code, '.');
  int shown = 0;
  for (const char* c = point != nullptr ? point + 1 : ""; *c != '\0'; ++c) {
    if (std::strchr("#0?9Z", *c) != nullptr) ++shown;
  }
  return packedShape(mask.attr).scale > shown ? 1 : 0;
}

void NumberSample::section(const char* code, int intDigits, int scale, uint16_t flags,
                           bool exponent) {
  thousands_ = (flags & MSK_THOUSANDS) != 0;
  // Above ten integer digits (and more than the section has) the formatter switches to the
  // exponent form, which is never wider than the sign and ten digits.
  int widest =
      std::min(widestDigits(mask_) + roundingCarry(mask_, code) + scale, std::max(10, intDigits));
  pad_ = exponent ? 0 : intDigits - widest;
  x_ = intDigits - pad_;
  detail::walkNumber(*this, code);
}

const char* NumberSample::placeholder(char kind) {
  while (pad_ < 0) {
    if (x_ > 0 && x_ % 3 == 0 && thousands_ && digitWritten_) s_.add(settings_.thousandChar);
    s_.add('8');
    digitWritten_ = true;
    --x_;
    ++pad_;
  }
  if (pad_ == 0) {
    s_.add('8');
    digitWritten_ = true;
    return nullptr;
  }
  --pad_;
  if (afterPoint_ || kind == '0' || kind == '9') {
    s_.add('0');
    digitWritten_ = true;
  } else if (kind == '?') {
    s_.add(' ');
    spaceWritten_ = true;
  } else if (fill_ != 0) {
    s_.add(fill_);
  }
  return nullptr;
}

// The letter, a sign and the widest exponent; the exponent's digit places are taken with it.
size_t NumberSample::exponent(const char* code) {
  char letter = settings_.exponentChar;
  if (code[1] == '0' && letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  s_.add(letter);
  // Any type can get a negative exponent: integers too, when the mantissa has several digits.
  s_.add('-');
  int count = code[3] - '0';
  s_.repeat('8', std::max(count, exponentDigits(mask_)));
  digitWritten_ = true;
  size_t used = 4;
  for (int i = 0; i < count && code[used] != '\0'; ++i) ++used;
  return used;
}

const char* NumberSample::general(char kind) {
  const intl_settings& intl = intlSettings();
  if (kind == '1') {
    // A "," before the general form groups its digits too.
    for (int d = integerType(mask_) ? widestDigits(mask_) : 11; d > 0; --d) {
      s_.add('8');
      if (thousands_ && d > 1 && (d - 1) % 3 == 0) s_.add(settings_.thousandChar);
    }
    digitWritten_ = true;
    if (!integerType(mask_)) s_.add(settings_.decimalChar);
  } else if (kind == '7') {
    section(intl.numberMask, 1, 0, 0, false);
  } else if (kind == '8') {
    const char* currency = intl.currencyMasks;
    if (negativeCurrency) currency += strnlen(currency, sizeof intl.currencyMasks - 1) + 1;
    section(currency, 4, 0, MSK_THOUSANDS, false);
  }
  return nullptr;
}

void numberWidths(ZtHdc dc, const mask_info& mask, const intl_settings& settings, Widest& w) {
  bool negativeInFirst = sectionCode(mask, 1)[0] == '\0';
  for (int section = 0; section < 4; ++section) {
    const char* code = sectionCode(mask, section);
    if (section > 0 && code[0] == '\0') continue;
    uint16_t flags = mask.kinds[section];
    // A currency form prints the positive or the negative currency mask: sample both.
    int passes = std::strstr(code, "G8") != nullptr ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      Sample sample(dc);
      if (section == 0 && negativeInFirst && (flags & MSK_CURRENCY) == 0) sample.add('-');
      NumberSample walker(sample, mask, settings);
      walker.negativeCurrency = pass == 1;
      walker.section(code, mask.intDigits[section], mask.scale[section], flags,
                     (flags & MSK_EXPONENT) != 0);
      w.take(sample);
    }
  }
}

// Era digits: the longest era year any era can reach (the last one runs to 9999).
int eraYearDigits(const intl_settings& s) {
  int count = std::min<int>(s.eraCount, 10);
  int longest = 2;
  for (int i = 0; i < count; ++i) {
    auto yearOf = [&](int k) {
      const char* t = s.eraStartDates[k];
      int y = 0;
      for (int j = 0; t != nullptr && j < 4 && t[j] >= '0' && t[j] <= '9'; ++j) {
        y = y * 10 + t[j] - '0';
      }
      return y;
    };
    int span = (i + 1 < count ? yearOf(i + 1) : 9999) - yearOf(i) + 1;
    int digits = span >= 1000 ? 4 : span >= 100 ? 3 : 2;
    longest = std::max(longest, digits);
  }
  longest = std::max<int>(longest, static_cast<int>(strnlen(s.eraFirstYearText, 5)));
  return std::max<int>(longest, static_cast<int>(strnlen(s.eraFirstYearTextAlt, 7)));
}

void dateNames(Sample& sample, const intl_settings& s, const char* e, bool month) {
  const char* texts[12];
  size_t lengths[12];
  int count = month ? 12 : 7;
  int abbrev = month ? s.monthAbbrevLen : s.dayAbbrevLen;
  const char* packed = month ? s.monthAbbrevs : s.dayAbbrevs;
  size_t packedSize = month ? sizeof s.monthAbbrevs : sizeof s.dayAbbrevs;
  for (int i = 0; i < count; ++i) {
    if (e[1] == '3') {
      size_t from = static_cast<size_t>(i) * std::max(abbrev, 0);
      texts[i] = from < packedSize && abbrev > 0 ? packed + from : nullptr;
      lengths[i] = texts[i] ? std::min<size_t>(abbrev, packedSize - from) : 0;
    } else {
      texts[i] = month ? s.monthNames[i] : s.dayNames[i];
      lengths[i] = texts[i] ? std::strlen(texts[i]) : 0;
    }
  }
  sample.widest(texts, lengths, count, e[2]);
}

// The measuring sink of the date walk: every element at its widest.
class DateSample {
 public:
  DateSample(Sample& sample, const intl_settings& settings) : s_(sample), settings_(settings) {}

  void year(bool four) { s_.repeat('8', four ? 4 : 2); }
  void monthOrDay(const char* e, size_t n, bool isMonth) {
    if (n == 3) {
      dateNames(s_, settings_, e, isMonth);
    } else {
      s_.repeat('8', 2);
    }
  }
  void hour(const char*, uint16_t) { s_.repeat('8', 2); }
  void minute(const char*) { s_.repeat('8', 2); }
  void seconds(const char* e, size_t n) {
    s_.repeat('8', 2);
    if (n == 3 && e[2] > '0') {
      s_.add(settings_.decimalChar);
      s_.repeat('8', e[2] - '0');
    }
  }
  void designator(const char* e, size_t n);
  size_t era(const char* e, size_t n);
  void eraYear(const char*, size_t) {
    if (settings_.eraCount > 0) s_.repeat('8', eraYearDigits(settings_));
  }
  void put(char c) { s_.add(c); }
  // A literal is counted even where the writer leaves it out.
  void literal(char c, const char*) { s_.add(c); }

 private:
  Sample& s_;
  const intl_settings& settings_;
};

void DateSample::designator(const char* e, size_t n) {
  const char* texts[2] = {settings_.amText, settings_.pmText};
  size_t lengths[2] = {strnlen(settings_.amText, 8), strnlen(settings_.pmText, 8)};
  if (n == 2 && (e[1] - '0') % 2 != 0) {
    // the first character, whole
    for (size_t k = 0; k < 2; ++k) {
      lengths[k] = std::min(lengths[k], charLength(texts[k], lengths[k]));
    }
  }
  s_.widest(texts, lengths, 2, n == 2 && e[1] < '3' ? '2' : '0');
}

// The era name or, for a date before the first era, its year; a following "O" is measured
// on its own.
size_t DateSample::era(const char* e, size_t n) {
  int count = std::min<int>(settings_.eraCount, 10);
  const char* texts[11];
  size_t lengths[11];
  for (int k = 0; k < count; ++k) {
    texts[k] = e[1] == '1' ? settings_.eraNames[k] : "";
    lengths[k] = texts[k] ? std::strlen(texts[k]) : 0;
  }
  texts[count] = "8888";  // a date before the first era prints its year
  lengths[count] = 4;
  s_.widest(texts, lengths, count + 1, '0');
  return n;
}

uint16_t clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

}  // namespace

ZT_EXTERN_C ZT_EXPORT ZtHdc bcvFixedPitchDC(void) {
  return exportedCall(nullptr, ZtHdc{}, [&]() -> ZtHdc {
    static ZtTextMeasurer measurer{nullptr, fixedPitchExtent};
    return &measurer;
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvsize(ZtHdc dc, const mask_info* mask, uint16_t* chars,
                                      uint16_t* extentA, uint16_t* extentB) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    Widest w;
    if (mask != nullptr) {
      const intl_settings& settings = detail::settingsFor(*mask);
      if (detail::isDateSection(mask->kinds[0])) {
        Sample sample(dc);
        DateSample sink(sample, settings);
        detail::walkDate(sink, sectionCode(*mask, 0), mask->kinds[0], 0);
        w.take(sample);
      } else {
        numberWidths(dc, *mask, settings, w);
      }
    }
    if (chars != nullptr) *chars = clamp16(static_cast<int64_t>(w.chars));
    if (extentA != nullptr) *extentA = clamp16(w.extentA);
    if (extentB != nullptr) *extentB = clamp16(w.extentB);
    return 0;
  });
}
