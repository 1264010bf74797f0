// The process-wide international settings.
//
// The block keeps two kinds of fields:
//  1. Profile fields (separators, designators, digits, the five compiled date and time codes,
//     numberMask, currencyMasks): rebuilt by every bcvpfile from the [Intl] section of the
//     settings file, or, when the file has no such section, from the user's POSIX locale.
//  2. Calendar fields (names, abbreviations, eras, dateLetters): loaded once, on the first
//     bcvinit (while dateLetters is still empty), so eras added later survive a re-read.
// Every text pointer of the block points into textPool or addedEraPool, never elsewhere, and
// every write into a fixed area is bounded by that area.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/intl_source.h"
#include "frame/frame.h"
#include "platform/platform.h"
#include "util/util.h"

namespace {

intl_settings settingsBlock{};

constexpr uint16_t kMaxEras = 10;
// Digits after the point beyond this would not fit both currency masks in their 64 bytes.
constexpr int kMaxSettingDigits = 20;

template <size_t N>
void copyBounded(char (&dest)[N], std::string_view text) {
  const size_t length = fitChars(text.data(), text.size(), N - 1);
  std::memcpy(dest, text.data(), length);
  dest[length] = '\0';
}

// Single-byte letters only: the trail byte of a double-byte character may look like one.
std::string lowerAscii(std::string text) {
  for (size_t at = 0; at < text.size();) {
    size_t step = std::max<size_t>(1, charLength(text.data() + at, text.size() - at));
    char& c = text[at];
    if (step == 1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    at += step;
  }
  return text;
}

// ---- the time, date, number and currency pictures ----

std::string timePicture(char separator, bool leadingZero, bool twelveHour) {
  const std::string sep = separator == ':' ? std::string(":") : std::string("\\") + separator;
  std::string picture = leadingZero ? "HH" : "H";
  picture += sep + "II" + sep + "SS";
  if (twelveHour) picture += " AM/PM";
  return picture;
}

// The name elements print capitalised: "ddd" -> "Ddd", "MMM" -> "Mmm".
std::string capitaliseNames(std::string picture) {
  if (size_t at = picture.find("ddd"); at != std::string::npos) picture[at] = 'D';
  if (size_t at = picture.find("MMM"); at != std::string::npos)
    for (size_t k = at + 1; k < picture.size() && picture[k] == 'M'; ++k) picture[k] = 'm';
  return picture;
}

std::string escapeSeparator(const std::string& picture, char separator) {
  std::string out;
  for (size_t k = 0; k < picture.size(); ++k) {
    if (picture[k] == separator) {
      const bool before = k == 0 || picture[k - 1] == separator;
      const bool after = k + 1 == picture.size() || picture[k + 1] == separator;
      if (!(before && after)) out += '\\';
    }
    out += picture[k];
  }
  return out;
}

std::string withTime(std::string picture, const std::string& time) {
  if (!picture.empty() && picture.back() != ' ') picture += ' ';
  return picture + time;
}

// Compiles a picture for the date type and keeps its first section's code; the slot stays
// empty when it does not compile or its code does not fit the slot.
void compileInto(char (&slot)[64], const std::string& picture) {
  slot[0] = '\0';
  mask_info mask;
  const auto* text = reinterpret_cast<const unsigned char*>(picture.c_str());
  if (bcvmskcp(&mask, text, kTypeDateTime, 0) != 0) return;
  const size_t length = strnlen(mask.code, sizeof mask.code);
  if (length >= sizeof slot) {
    addCatalogError(ZT_MSG_MASK_TOO_LONG);
    return;
  }
  std::memcpy(slot, mask.code, length + 1);
}

struct CurrencyPattern {
  const char* prefix;
  const char* suffix;
};

constexpr CurrencyPattern kPositiveCurrency[] = {
    {"$#,##", ""}, {"#,##", "$"}, {"$ #,##", ""}, {"#,##", " $"}};

constexpr CurrencyPattern kNegativeCurrency[] = {{"($#,##", ")"}, {"-$#,##", ""},  {"$-#,##", ""},
                                                 {"$#,##", "-"},  {"(#,##", "$)"}, {"-#,##", "$"},
                                                 {"#,##", "-$"},  {"#,##", "$-"},  {"-#,##", " $"},
                                                 {"-$ #,##", ""}, {"#,##", " $-"}};

std::string digitsPart(bool leadingZero, int digits) {
  std::string text = leadingZero ? "0" : "#";
  if (digits != 0) text += '.' + std::string(static_cast<size_t>(digits), '0');
  return text;
}

// ---- the profile fields ----

struct ProfileValues {
  int date;
  bool leadingZero;
  int timeLeadingZero;
  int currency;
  int negativeCurrency;
  char dateSeparator;
  char timeSeparator;
};

char firstCharOr(const std::string& text, char fallback) {
  return text.empty() ? fallback : text[0];
}

void readSeparators(const IntlSource& source, intl_settings& s, ProfileValues& v) {
  copyBounded(s.amText, lowerAscii(source.text("s1159", "AM", 8)));
  copyBounded(s.pmText, lowerAscii(source.text("s2359", "PM", 8)));
  s.decimalChar = firstCharOr(source.text("sDecimal", "", 2), '.');
  s.thousandChar = firstCharOr(source.text("sThousand", "", 2), ',');
  v.dateSeparator = firstCharOr(source.text("sDate", "", 2), '/');
  // An empty time separator would leave a lone backslash in the picture.
  v.timeSeparator = firstCharOr(source.text("sTime", ":", 2), ':');
  copyBounded(s.currencySymbol, source.text("sCurrency", "$", 8));
  s.listSeparator = firstCharOr(source.text("sList", "", 2), ',');
}

void buildPictures(const IntlSource& source, intl_settings& s, const ProfileValues& v) {
  const std::string time = timePicture(v.timeSeparator, v.timeLeadingZero != 0, s.timeFormat == 0);
  const std::string longDate = capitaliseNames(source.text("sLongDate", "dddd, Mmmm d, yyyy", 60));
  compileInto(s.longDateCode, longDate);
  compileInto(s.longDateTimeCode, withTime(longDate, time));
  std::string shortDate = source.text("sShortDate", "", 61);
  if (shortDate.empty()) {
    static constexpr const char* kDefaults[] = {"MM/DD/YY", "DD/MM/YY", "YY/MM/DD"};
    shortDate = kDefaults[v.date >= 0 && v.date <= 2 ? v.date : 0];
    shortDate[2] = shortDate[5] = v.dateSeparator;
  }
  shortDate = escapeSeparator(shortDate, v.dateSeparator);
  compileInto(s.shortDateCode, shortDate);
  compileInto(s.shortDateTimeCode, withTime(shortDate, time));
  compileInto(s.timeCode, time);
}

void buildNumberMasks(intl_settings& s, const ProfileValues& v) {
  copyBounded(s.numberMask, digitsPart(v.leadingZero, s.numberDigits));
  const int positive = v.currency >= 0 && v.currency <= 3 ? v.currency : 0;
  const int negative = v.negativeCurrency >= 0 && v.negativeCurrency <= 10 ? v.negativeCurrency : 0;
  const std::string digits = digitsPart(v.leadingZero, s.currencyDigits);
  const CurrencyPattern& p = kPositiveCurrency[positive];
  const CurrencyPattern& n = kNegativeCurrency[negative];
  std::string masks = p.prefix + digits + p.suffix;
  masks += '\0';
  masks += n.prefix + digits + n.suffix;
  masks += '\0';
  std::memset(s.currencyMasks, 0, sizeof s.currencyMasks);
  std::memcpy(s.currencyMasks, masks.data(), std::min(masks.size(), sizeof s.currencyMasks - 1));
}

char boundedDigits(int value) {
  return static_cast<char>(value > kMaxSettingDigits ? kMaxSettingDigits : value);
}

void applyProfile(const IntlSource& source) {
  intl_settings& s = settingsBlock;
  ProfileValues v{};
  v.date = source.integer("iDate", 0);
  s.timeFormat = static_cast<char>(source.integer("iTime", 0));
  s.numberDigits = boundedDigits(source.integer("iDigits", 2));
  v.leadingZero = source.integer("iLzero", 1) != 0;
  readSeparators(source, s, v);
  v.timeLeadingZero = source.integer("iTLZero", 0);
  v.currency = source.integer("iCurrency", 0);
  s.currencyDigits = boundedDigits(source.integer("iCurrDigits", 2));
  v.negativeCurrency = source.integer("iNegCurr", 0);
  s.exponentChar = 'e';
  buildPictures(source, s, v);
  buildNumberMasks(s, v);
}

// ---- the calendar fields ----

// Loads a comma list into the text pool and points `count` entries at its items. A list that
// starts with white space has no entries; one that does not fit the pool keeps none either.
void loadList(std::string_view text, char** entries, size_t count, size_t& poolUsed) {
  for (size_t k = 0; k < count; ++k) entries[k] = nullptr;
  const auto first = static_cast<unsigned char>(text.empty() ? ' ' : text[0]);
  const bool ideographicSpace = isDoubleByteBlank(text, 0);
  if (first == ' ' || first == '\t' || first == '\n' || first == '\r' || ideographicSpace) return;
  if (poolUsed + text.size() + 1 > sizeof settingsBlock.textPool) return;
  char* start = settingsBlock.textPool + poolUsed;
  std::memcpy(start, text.data(), text.size());
  start[text.size()] = '\0';
  poolUsed += text.size() + 1;
  char* item = start;
  for (size_t k = 0; k < count; ++k) {
    entries[k] = item;
    char* comma = std::strchr(item, ',');
    if (comma == nullptr) {
      for (size_t rest = k + 1; rest < count; ++rest) entries[rest] = item;
      return;
    }
    *comma = '\0';
    item = comma + 1;
  }
}

int16_t textNumber(std::string_view text) {
  int16_t value = 0;
  return convert(text, value) == 0 ? value : 0;
}

void loadCalendar(const CalendarTexts& texts) {
  intl_settings& s = settingsBlock;
  size_t poolUsed = 0;
  copyBounded(s.dateLetters, catalogText(22409));
  loadList(texts.monthNames, s.monthNames, 12, poolUsed);
  loadList(catalogText(22404), s.monthNamesAlt, 12, poolUsed);
  loadList(texts.dayNames, s.dayNames, 7, poolUsed);
  loadList(catalogText(22408), s.dayNamesAlt, 7, poolUsed);
  copyBounded(s.monthAbbrevs, texts.monthAbbrevs);
  copyBounded(s.monthAbbrevsAlt, catalogText(22402));
  copyBounded(s.dayAbbrevs, texts.dayAbbrevs);
  copyBounded(s.dayAbbrevsAlt, catalogText(22406));
  s.monthAbbrevLen = texts.monthAbbrevLen;
  s.dayAbbrevLen = texts.dayAbbrevLen;
  const int16_t eras = textNumber(catalogText(22410));
  s.eraCount = static_cast<uint16_t>(eras < 0 ? 0 : eras > kMaxEras ? kMaxEras : eras);
  loadList(catalogText(22411), s.eraNames, s.eraCount, poolUsed);
  loadList(catalogText(22412), s.eraStartDates, s.eraCount, poolUsed);
  if (s.eraNames[0] == nullptr || s.eraStartDates[0] == nullptr) s.eraCount = 0;
  copyBounded(s.eraFirstYearText, catalogText(22413));
  copyBounded(s.eraFirstYearTextAlt, catalogText(22414));
}

bool isEraDate(const char* text) {
  if (std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') return false;
  for (int k : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[k] < '0' || text[k] > '9') return false;
  return true;
}

}  // namespace

intl_settings& intlSettings() { return settingsBlock; }

void resetIntlSettings() { settingsBlock = intl_settings{}; }

namespace {

// Runs once when the library is loaded, so that every thread finds the settings ready; loading
// succeeds whatever bcvinit reports.
__attribute__((constructor)) void loadSettingsAtStart() {
  static bool started = false;
  if (started) return;
  started = true;
  static_cast<void>(bcvinit());
}

}  // namespace

ZT_EXTERN_C ZT_EXPORT int16_t bcvpfile(void) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    try {
      applyProfile(IntlSource::load());
      return 0;
    } catch (...) {
      return convertFailure();
    }
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvinit(void) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    try {
      const IntlSource source = IntlSource::load();
      applyProfile(source);
      if (settingsBlock.dateLetters[0] == '\0') loadCalendar(source.calendar());
      return 0;
    } catch (...) {
      return convertFailure();
    }
  });
}

ZT_EXTERN_C ZT_EXPORT uint16_t bcvGetNumEmp(void) { return settingsBlock.eraCount; }

ZT_EXTERN_C ZT_EXPORT int16_t bcvGetEmperor(uint16_t index, unsigned char* name,
                                            unsigned char* startDate) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    const intl_settings& s = settingsBlock;
    if (index < 1 || index > s.eraCount) return 1;
    std::strcpy(reinterpret_cast<char*>(name), s.eraNames[index - 1]);
    std::strcpy(reinterpret_cast<char*>(startDate), s.eraStartDates[index - 1]);
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvAddEmperor(uint16_t index, unsigned char* name,
                                            unsigned char* startDate, uint16_t* poolUsed) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    intl_settings& s = settingsBlock;
    if (index > kMaxEras || index <= s.eraCount) return 1;
    // A gap would leave an entry without texts; texts that do not fit would overrun the pool.
    if (index != s.eraCount + 1 || name == nullptr || startDate == nullptr || poolUsed == nullptr)
      return 1;
    const char* nameText = reinterpret_cast<const char*>(name);
    const char* dateText = reinterpret_cast<const char*>(startDate);
    if (!isEraDate(dateText)) return 1;
    const size_t nameSize = std::strlen(nameText) + 1;
    const size_t dateSize = std::strlen(dateText) + 1;
    if (*poolUsed > sizeof s.addedEraPool ||
        nameSize + dateSize > sizeof s.addedEraPool - *poolUsed)
      return 1;
    char* at = s.addedEraPool + *poolUsed;
    std::memcpy(at, nameText, nameSize);
    std::memcpy(at + nameSize, dateText, dateSize);
    s.eraNames[index - 1] = at;
    s.eraStartDates[index - 1] = at + nameSize;
    *poolUsed = static_cast<uint16_t>(*poolUsed + nameSize + dateSize);
    ++s.eraCount;
    return 0;
  });
}

ZT_EXTERN_C ZT_EXPORT int16_t bcvGetListSep(unsigned char* out) {
  return exportedCall(nullptr, kOutOfMemoryCode, [&]() -> int16_t {
    *out = static_cast<unsigned char>(settingsBlock.listSeparator);
    return 0;
  });
}

const char* generalDateCode(int kind, uint16_t sectionFlags, uint16_t* flagsOut) {
  constexpr uint16_t kDate = MSK_MONTH | MSK_DAY | MSK_YEAR;
  constexpr uint16_t kTime = MSK_HOUR | MSK_MINUTE | MSK_SECOND | MSK_TIME;
  static const struct {
    int kind;
    const char* builtIn;
    uint16_t flags;
  } kKinds[] = {
      {kShortDate, "M2/D2/Y2", kDate},
      {kShortDateTime, "M2/D2/Y2 H2:I2:S20", kDate | kTime},
      {kLongDate, "D41, M41 D1, Y4", kDate},
      {kLongDateTime, "D41, M41 D1, Y4 H2:I2:S20", kDate | kTime},
      {kTimeOnly, "H2:I2:S20", kTime},
  };
  const intl_settings& s = settingsBlock;
  const char* slots[] = {s.shortDateCode, s.shortDateTimeCode, s.longDateCode, s.longDateTimeCode,
                         s.timeCode};
  for (size_t k = 0; k < std::size(kKinds); ++k) {
    if (kKinds[k].kind != kind) continue;
    const uint16_t flags = sectionFlags | kKinds[k].flags | MSK_GENERAL;
    if (!(sectionFlags & MSK_US) && slots[k][0] != '\0') {
      if (flagsOut) *flagsOut = flags | (s.timeFormat == 0 ? MSK_AMPM : 0);
      return slots[k];
    }
    if (flagsOut) *flagsOut = flags | MSK_US;
    return kKinds[k].builtIn;
  }
  if (flagsOut) *flagsOut = sectionFlags;
  return "";
}
