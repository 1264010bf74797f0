// Internal to convert: where the international settings come from. The [Intl] section of the
// settings file when it has one, else values derived from the user's POSIX locale; keys that
// neither gives are absent, so the reader's defaults apply.
#ifndef ZTSQL_CONVERT_INTL_SOURCE_H
#define ZTSQL_CONVERT_INTL_SOURCE_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "convert/convert.h"

// Month and weekday names as comma lists, abbreviations packed at a fixed length.
struct CalendarTexts {
  std::string monthNames;
  std::string monthAbbrevs;
  std::string dayNames;
  std::string dayAbbrevs;
  int16_t monthAbbrevLen = 3;
  int16_t dayAbbrevLen = 3;
};

class IntlSource {
 public:
  struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using Keys = std::map<std::string, std::string, NoCase>;

  // Reads the settings file named by ZTSQL_WININI (else ~/.config/ztsql10/win.ini); without an
  // [Intl] section there, derives the keys and names from the locale of the environment.
  static IntlSource load();
  // A source of the given keys and calendar names.
  static IntlSource fromKeys(Keys keys, const CalendarTexts& calendar);

  // The key's text, or `fallback` when absent, cut to `size` - 1 bytes on a character boundary.
  std::string text(const char* key, const char* fallback, size_t size) const;
  // The key as an unsigned number (one byte kept), `fallback` when absent or not a number.
  int integer(const char* key, int fallback) const;
  const CalendarTexts& calendar() const { return calendar_; }
  const Keys& keys() const { return keys_; }

 private:
  Keys keys_;
  CalendarTexts calendar_;
};

// The catalogue's names.
CalendarTexts catalogueCalendar();
// Keys and names derived from the environment's locale; false when it is C/POSIX or unknown.
bool deriveFromLocale(IntlSource::Keys& keys, CalendarTexts& calendar);
// A strftime date or time picture in the mask language, and the facts read from it.
std::string pictureFromStrftime(std::string_view format, bool shortElements);

// Empties the block so that the next bcvinit loads everything again (tests).
void resetIntlSettings();

#endif
