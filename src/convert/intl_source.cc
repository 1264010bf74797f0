/*
 * Gathers the international settings as text under [Intl] key names, so that readers need not know
 * where a value came from. The keys come from the settings file's own section or, without one, are
 * translated from the locale's strftime formats, numeric and monetary data. Calendar texts start
 * as message catalogue entries, and the locale path overwrites those it can supply in usable form.
 * A key that neither source sets stays absent, and the fallback passed to the lookup then applies.
 */
#include "convert/intl_source.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/frame.h"
#include "util/util.h"

namespace {

// Bytes outside A to Z pass unchanged, so the bytes of non-ASCII characters survive and the result
// does not depend on the current locale.
char lowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (lowerAsciiChar(a[k]) != lowerAsciiChar(b[k])) return false;
  return true;
}

// The names of a listing of the profile reader: each NUL-terminated, one more NUL at the end.
std::vector<std::string> listedNames(const char* section) {
  // A null section lists the section names and a null key, as passed here, lists the names inside
  // one section; readIntlSection uses both.
  std::vector<char> buffer(64 * 1024);
  const size_t length =
      ntGetProfileString(section, nullptr, "", buffer.data(), buffer.size(), "WIN.INI");
  std::vector<std::string> names;
  for (size_t at = 0; at < length && buffer[at] != '\0';) {
    names.emplace_back(buffer.data() + at);
    at += names.back().size() + 1;
  }
  return names;
}

// The keys of the [Intl] section of the settings file; false when it has no such section.
bool readIntlSection(IntlSource::Keys& keys) {
  std::string section;
  for (const std::string& name : listedNames(nullptr))
    if (equalNoCase(name, "Intl")) section = name;
  if (section.empty()) return false;
  char value[1024];
  for (const std::string& key : listedNames(section.c_str())) {
    ntGetProfileString(section.c_str(), key.c_str(), "", value, sizeof value, "WIN.INI");
    // An entry already present is left alone, so the first of two equal keys counts.
    keys.emplace(key, value);
  }
  // A section without keys still counts as found: the locale is then not consulted and lookups
  // give their fallbacks.
  return true;
}

// ---- pictures of the locale ----

struct Conversion {
  // The strftime letter that follows the percent sign and any flags.
  char letter;
  const char* picture;
  const char* shortPicture;  // without leading zeros, for long date pictures
};

// Minutes are "II" because M already stands for the month in these pictures. A letter missing from
// the table adds nothing to the picture.
constexpr Conversion kConversions[] = {
    {'d', "dd", "d"},
    {'e', "d", "d"},
    {'m', "MM", "M"},
    {'y', "yy", "yy"},
    {'Y', "yyyy", "yyyy"},
    {'b', "MMM", "MMM"},
    {'h', "MMM", "MMM"},
    {'B', "MMMM", "MMMM"},
    {'a', "ddd", "ddd"},
    {'A', "dddd", "dddd"},
    {'F', "yyyy-MM-dd", "yyyy-M-d"},
    {'D', "MM/dd/yy", "M/d/yy"},
    {'H', "HH", "H"},
    {'k', "H", "H"},
    {'I', "hh", "h"},
    {'l', "h", "h"},
    {'M', "II", "II"},
    {'S', "SS", "SS"},
    {'p', "AM/PM", "AM/PM"},
    {'P', "am/pm", "am/pm"},
    {'T', "HH:II:SS", "H:II:SS"},
    {'R', "HH:II", "H:II"},
    {'r', "hh:II:SS AM/PM", "h:II:SS AM/PM"},
    {'n', " ", " "},
    {'t', " ", " "},
};

bool plainLiteral(char c) {
  return c == ' ' || c == '.' || c == '/' || c == ':' || c == '-' || c == ',';
}

// Characters that are not plain go into double quotes so they are not read as picture elements: "
// de " becomes a blank, "de" in quotes, and a blank. Each plain character flushes the pending
// quoted run first, which keeps the order.
void appendLiteral(std::string& out, std::string_view literal) {
  std::string quoted;
  auto flush = [&] {
    if (!quoted.empty()) out += '"' + quoted + '"';
    quoted.clear();
  };
  for (char c : literal) {
    if (plainLiteral(c)) {
      flush();
      out += c;
    } else if (c == '"') {
      flush();
      out += "\\\"";
    } else {
      quoted += c;
    }
  }
  flush();
}

// Skips the flag and modifier characters of a conversion.
size_t conversionLetter(std::string_view format, size_t at) {
  while (at < format.size() && std::strchr("-_0^#EO", format[at]) != nullptr) ++at;
  // Equals the format's size when it ends inside the flags, so callers must test before reading
  // the letter.
  return at;
}

// The order of the day, month and year fields: 0 month first, 1 day first, 2 year first,
// -1 another order. `separator` gets the first single-byte literal between two fields.
int fieldOrder(std::string_view format, char& separator) {
  // One letter per field in order of appearance: "%d.%m.%Y" collects "dmy" with separator '.',
  // which gives 1.
  std::string order;
  separator = '\0';
  bool afterField = false;
  for (size_t k = 0; k < format.size(); ++k) {
    if (format[k] != '%') {
      const auto c = static_cast<unsigned char>(format[k]);
      // Only punctuation directly after a conversion counts, and only before the third field, so a
      // trailing full stop is not taken for a separator.
      if (afterField && separator == '\0' && order.size() < 3 && c < 0x80 && std::ispunct(c))
        separator = format[k];
      afterField = false;
      continue;
    }
    k = conversionLetter(format, k + 1);
    if (k >= format.size()) break;
    const char letter = format[k];
    // A combined conversion brings all three fields and hides its separator, so that is supplied
    // here unless one was already found.
    if (letter == 'F') order += "ymd", separator = separator ? separator : '-';
    if (letter == 'D') order += "mdy", separator = separator ? separator : '/';
    if (letter == 'd' || letter == 'e') order += 'd';
    if (letter == 'm' || letter == 'b' || letter == 'B' || letter == 'h') order += 'm';
    if (letter == 'y' || letter == 'Y') order += 'y';
    afterField = true;
  }
  if (order.starts_with("mdy")) return 0;
  if (order.starts_with("dmy")) return 1;
  if (order.starts_with("ymd")) return 2;
  return -1;
}

// Clears `usable` for an empty name or one holding a comma, since the comma is what later splits
// the list. It is never set back to true, so one flag can cover several calls.
std::string joinNames(locale_t locale, nl_item first, int count, bool& usable) {
  std::string list;
  for (int k = 0; k < count; ++k) {
    std::string name = nl_langinfo_l(first + k, locale);
    if (name.empty() || name.find(',') != std::string::npos) usable = false;
    for (char& c : name) c = lowerAsciiChar(c);
    list += (k ? "," : "") + name;
  }
  return list;
}

// Abbreviations packed at one length: shorter ones are padded with blanks. False when they do
// not fit the packed field.
bool packNames(locale_t locale, nl_item first, int count, size_t room, std::string& packed,
               int16_t& length) {
  std::vector<std::string> names;
  size_t longest = 0;
  for (int k = 0; k < count; ++k) {
    names.emplace_back(nl_langinfo_l(first + k, locale));
    if (names.back().empty()) return false;
    longest = std::max(longest, names.back().size());
  }
  // Lengths are in bytes: twelve names with a longest of 5 just fill a room of 60. Returning
  // before the outputs are written leaves both untouched.
  if (longest * static_cast<size_t>(count) > room) return false;
  packed.clear();
  for (std::string& name : names) {
    for (char& c : name) c = lowerAsciiChar(c);
    // The equal width lets a reader find entry k at k times the length, without separators.
    name.resize(longest, ' ');
    packed += name;
  }
  length = static_cast<int16_t>(longest);
  return true;
}

// Such locales carry no regional preferences, so their keys stay unset. The prefix test covers
// names such as C.UTF-8.
bool plainLocale(const char* name) {
  return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
         std::strncmp(name, "C.", 2) == 0;
}

// The settings keep one char per separator. A multi-byte one, such as a no-break space in UTF-8,
// fails this test and its key stays unset.
bool singleByte(const char* text) { return text != nullptr && text[0] != '\0' && text[1] == '\0'; }

void deriveNumeric(locale_t locale, IntlSource::Keys& keys) {
  const char* decimal = nl_langinfo_l(RADIXCHAR, locale);
  const char* thousands = nl_langinfo_l(THOUSEP, locale);
  if (singleByte(decimal)) keys["sDecimal"] = decimal;
  if (singleByte(thousands)) keys["sThousand"] = thousands;
  // Lists cannot be separated by the decimal comma.
  if (singleByte(decimal) && decimal[0] == ',') keys["sList"] = ";";
}

// The result indexes kNegativeCurrency in intl.cc: symbol first, no space and sign position 1
// gives 1, "-$#,##". Where that table has no spaced form, the space is dropped.
int negativeCurrencyPattern(bool precedes, bool space, int signPosition) {
  switch (signPosition) {
    case 0:
      return precedes ? 0 : 4;
    case 1:
      return precedes ? (space ? 9 : 1) : (space ? 8 : 5);
    case 2:
      return precedes ? 3 : (space ? 10 : 7);
    case 3:
      return precedes ? (space ? 9 : 1) : 6;
    default:
      return precedes ? 2 : (space ? 10 : 7);
  }
}

void deriveMonetary(locale_t locale, IntlSource::Keys& keys) {
  // localeconv reads the calling thread's current locale, so the thread is switched for the
  // duration.
  const locale_t previous = uselocale(locale);
  const lconv* conv = localeconv();
  if (conv->currency_symbol != nullptr && conv->currency_symbol[0] != '\0')
    keys["sCurrency"] = conv->currency_symbol;
  // CHAR_MAX means the locale does not specify the value; the key is then left out.
  if (conv->p_cs_precedes != CHAR_MAX) {
    const bool precedes = conv->p_cs_precedes != 0;
    const bool space = conv->p_sep_by_space == 1;
    // Indexes kPositiveCurrency: 0 "$#", 1 "#$", 2 "$ #", 3 "# $".
    keys["iCurrency"] = std::to_string(precedes ? (space ? 2 : 0) : (space ? 3 : 1));
  }
  if (conv->n_cs_precedes != CHAR_MAX && conv->n_sign_posn != CHAR_MAX)
    keys["iNegCurr"] = std::to_string(negativeCurrencyPattern(
        conv->n_cs_precedes != 0, conv->n_sep_by_space == 1, conv->n_sign_posn));
  if (conv->frac_digits != CHAR_MAX) keys["iCurrDigits"] = std::to_string(conv->frac_digits);
  // Must happen before the caller frees the locale, or the thread would go on using a freed
  // object.
  uselocale(previous);
}

void deriveTime(locale_t locale, IntlSource::Keys& keys, CalendarTexts& calendar) {
  const std::string dateFormat = nl_langinfo_l(D_FMT, locale);
  char separator = '\0';
  const int order = fieldOrder(dateFormat, separator);
  if (order >= 0) keys["iDate"] = std::to_string(order);
  if (separator != '\0') keys["sDate"] = std::string(1, separator);
  if (order >= 0) keys["sShortDate"] = pictureFromStrftime(dateFormat, false);
  // Month-first order sets no long date, because the reader's default picture is month first
  // already.
  if (order == 1) keys["sLongDate"] = separator == '.' ? "dddd, d. MMMM yyyy" : "dddd, d MMMM yyyy";
  // "%Y-%m-%d" becomes "yyyy-M-d dddd".
  if (order == 2) keys["sLongDate"] = pictureFromStrftime(dateFormat, true) + " dddd";

  const std::string timeFormat = nl_langinfo_l(T_FMT, locale);
  // Together with the padding test below, "%l:%M:%S %p" gives iTime 0 and iTLZero 0, from which
  // intl.cc builds "H:II:SS AM/PM".
  const bool twelve = timeFormat.find("%I") != std::string::npos ||
                      timeFormat.find("%l") != std::string::npos ||
                      timeFormat.find("%r") != std::string::npos;
  keys["iTime"] = twelve ? "0" : "1";
  const bool unpadded =
      timeFormat.find("%k") != std::string::npos || timeFormat.find("%l") != std::string::npos;
  keys["iTLZero"] = unpadded ? "0" : "1";
  char timeSeparator = '\0';
  // The combined forms contain colons that the format text does not show. A punctuation character
  // written before %M takes precedence, as in "%H.%M.%S".
  for (const char* combined : {"%T", "%R", "%r"})
    if (timeFormat.find(combined) != std::string::npos) timeSeparator = ':';
  if (size_t at = timeFormat.find("%M"); at != std::string::npos && at > 0) {
    const auto c = static_cast<unsigned char>(timeFormat[at - 1]);
    if (c < 0x80 && std::ispunct(c)) timeSeparator = static_cast<char>(c);
  }
  if (timeSeparator != '\0') keys["sTime"] = std::string(1, timeSeparator);
  // An empty designator is stored too and counts as present, so it hides the reader's "AM"
  // fallback.
  keys["s1159"] = nl_langinfo_l(AM_STR, locale);
  keys["s2359"] = nl_langinfo_l(PM_STR, locale);

  bool usable = true;
  std::string months = joinNames(locale, MON_1, 12, usable);
  std::string days = joinNames(locale, DAY_1, 7, usable);
  // Month and day names are replaced together or not at all; otherwise the catalogue's stay.
  if (usable) {
    calendar.monthNames = months;
    calendar.dayNames = days;
  }
  std::string packed;
  int16_t length = 0;
  // 60 bytes allow 5 per month, and 35 below allow 5 per day. Each set is replaced on its own,
  // always with its matching length.
  if (packNames(locale, ABMON_1, 12, 60, packed, length)) {
    calendar.monthAbbrevs = packed;
    calendar.monthAbbrevLen = length;
  }
  if (packNames(locale, ABDAY_1, 7, 35, packed, length)) {
    calendar.dayAbbrevs = packed;
    calendar.dayAbbrevLen = length;
  }
}

}  // namespace

// Orders keys without regard to ASCII case, so "IDATE" in the file answers a lookup of "iDate". A
// key that is a prefix of another sorts first.
bool IntlSource::NoCase::operator()(const std::string& a, const std::string& b) const {
  const size_t common = std::min(a.size(), b.size());
  for (size_t k = 0; k < common; ++k) {
    const char x = lowerAsciiChar(a[k]);
    const char y = lowerAsciiChar(b[k]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

CalendarTexts catalogueCalendar() {
  CalendarTexts texts;
  texts.monthNames = catalogText(22403);
  texts.monthAbbrevs = catalogText(22401);
  texts.dayNames = catalogText(22407);
  texts.dayAbbrevs = catalogText(22405);
  texts.monthAbbrevLen = static_cast<int16_t>(std::atoi(catalogText(22415)));
  texts.dayAbbrevLen = static_cast<int16_t>(std::atoi(catalogText(22416)));
  return texts;
}

// "%d.%m.%Y" gives "dd.MM.yyyy", or "d.M.yyyy" with short elements. Literal text is collected
// until the next conversion and then quoted as needed.
std::string pictureFromStrftime(std::string_view format, bool shortElements) {
  std::string out;
  std::string literal;
  for (size_t k = 0; k < format.size(); ++k) {
    // A percent sign that ends the format is kept as literal text.
    if (format[k] != '%' || k + 1 >= format.size()) {
      literal += format[k];
      continue;
    }
    const size_t flagsAt = k + 1;
    k = conversionLetter(format, flagsAt);
    if (k >= format.size()) break;
    if (format[k] == '%') {
      literal += '%';
      continue;
    }
    appendLiteral(out, literal);
    literal.clear();
    // The "-" flag asks for no padding: the short form of the element.
    const bool unpadded = format.substr(flagsAt, k - flagsAt).find('-') != std::string_view::npos;
    for (const Conversion& c : kConversions)
      if (c.letter == format[k]) out += shortElements || unpadded ? c.shortPicture : c.picture;
  }
  appendLiteral(out, literal);
  return out;
}

bool deriveFromLocale(IntlSource::Keys& keys, CalendarTexts& calendar) {
  // The empty name selects the locale from the user's environment. Creation fails when that names
  // a locale the system lacks, and nothing is changed then.
  const locale_t locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  bool derived = false;
  // Each category is judged separately, so a user may have regional dates and plain numbers.
  if (!plainLocale(nl_langinfo_l(_NL_LOCALE_NAME(LC_NUMERIC), locale))) {
    deriveNumeric(locale, keys);
    derived = true;
  }
  if (!plainLocale(nl_langinfo_l(_NL_LOCALE_NAME(LC_MONETARY), locale))) {
    deriveMonetary(locale, keys);
    derived = true;
  }
  if (!plainLocale(nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), locale))) {
    deriveTime(locale, keys, calendar);
    derived = true;
  }
  freelocale(locale);
  return derived;
}

IntlSource IntlSource::load() {
  Keys keys;
  // Loaded first because the locale overwrites only the parts it can supply.
  CalendarTexts calendar = catalogueCalendar();
  if (!readIntlSection(keys)) {
    keys.clear();
    // The result can be ignored: with nothing derived, the keys stay empty and the fallbacks
    // apply.
    deriveFromLocale(keys, calendar);
  }
  return fromKeys(std::move(keys), calendar);
}

IntlSource IntlSource::fromKeys(Keys keys, const CalendarTexts& calendar) {
  IntlSource source;
  source.keys_ = std::move(keys);
  source.calendar_ = calendar;
  return source;
}

// `size` counts a terminator as a C buffer would, so 2 leaves at most one byte. The fallback
// replaces a missing key, not an empty value.
std::string IntlSource::text(const char* key, const char* fallback, size_t size) const {
  const auto found = keys_.find(key);
  std::string value = found == keys_.end() ? std::string(fallback) : found->second;
  value.resize(fitChars(value.data(), value.size(), size - 1));
  return value;
}

int IntlSource::integer(const char* key, int fallback) const {
  // "&" marks a missing key; a stored value that begins with it is treated the same way.
  const std::string value = text(key, "&", 100);
  uint16_t number = 0;
  if (value.starts_with("&") || convert(value, number) != 0) return fallback;
  // Keeps the low byte, so a stored 258 reads as 2.
  return number & 0xFF;
}
