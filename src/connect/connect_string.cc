// The connection string on its way to the driver. Keywords are matched without regard to case
// and only at the start of an item.
#include "connect/connect.h"

#include <cerrno>
#include <cstdlib>

namespace {

// End of the value that starts at `value`: the next ";" or the end of the text.
size_t valueEnd(const std::string& text, size_t value) {
  size_t end = text.find(';', value);
  return end == std::string::npos ? text.size() : end;
}

void removeDialogItem(std::string& text) {
  size_t at = findKeyword(text, "DLG=");
  if (at == std::string_view::npos) return;
  text.erase(at, valueEnd(text, at) - at);
}

// "DRV=" becomes "DSN="; a driver value "kl..." or "?L..." gets "Y" as its second letter.
void renameDriverItem(std::string& text) {
  size_t at = findKeyword(text, "DRV=");
  if (at == std::string_view::npos) return;
  text.replace(at, 3, "DSN");
  size_t value = at + 4;
  while (value < text.size() && text[value] == ' ') ++value;
  if (value + 1 >= text.size()) return;
  char first = text[value];
  char second = text[value + 1];
  if (((first == 'k' || first == 'K') && second == 'l') || second == 'L') text[value + 1] = 'Y';
}

// Removes "KEY=value;" and hands back the value; false when the keyword is absent.
bool takeItem(std::string& text, std::string_view keyword, std::string& value) {
  size_t at = findKeyword(text, keyword);
  if (at == std::string_view::npos) return false;
  size_t start = at + keyword.size();
  size_t end = valueEnd(text, start);
  value = text.substr(start, end - start);
  text.erase(at, (end < text.size() ? end + 1 : end) - at);
  return true;
}

// An unsigned 16-bit number of at most seven characters.
bool readFlagValue(const std::string& value, bool& nonzero) {
  std::string digits = value.substr(0, 7);
  size_t first = digits.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const char* start = digits.c_str() + first;
  if (*start < '0' || *start > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long number = std::strtoul(start, &end, 10);
  while (*end == ' ') ++end;
  if (*end != '\0' || errno == ERANGE || number > 0xFFFF) return false;
  nonzero = number != 0;
  return true;
}

[[nodiscard]] int takeFlagItems(std::string& text, RewrittenConnectString& out) {
  struct FlagItem {
    const char* keyword;
    bool RewrittenConnectString::*flag;
  };
  static constexpr FlagItem kItems[] = {
      {"REREADAFTERINSERT=", &RewrittenConnectString::rereadAfterInsert},
      {"REREADAFTERUPDATE=", &RewrittenConnectString::rereadAfterUpdate},
      {"ALLOWLOCKS=", &RewrittenConnectString::allowLocks},
  };
  for (const FlagItem& item : kItems) {
    std::string value;
    if (!takeItem(text, item.keyword, value)) continue;
    if (!readFlagValue(value, out.*item.flag)) {
      addCatalogError(ZT_MSG_NOT_A_NUMBER) << value;
      return 1;
    }
  }
  return 0;
}

}  // namespace

int rewriteConnectString(const char* given, const char* dataSourceName, int16_t clientLevel,
                         RewrittenConnectString& out) {
  std::string text = given != nullptr ? given : "";
  removeDialogItem(text);
  renameDriverItem(text);
  if (!takeItem(text, "LOGN=", out.logonName)) {
    out.logonName = dataSourceName != nullptr ? dataSourceName : "";
  }
  if (findKeyword(text, "DSN=") == std::string_view::npos) {
    // Without a name or a driver the driver manager falls back to a default driver, which may
    // make a database file named after the rest of the string (a password among it).
    const bool named = dataSourceName != nullptr && *dataSourceName != '\0';
    if (!named && findKeyword(text, "DRIVER=") == std::string_view::npos) {
      addCatalogError(ZT_MSG_NO_DATA_SOURCE)
          << (given != nullptr ? hidePassword(given) : std::string("<NULL>"));
      return 1;
    }
    text += text.empty() ? "DSN=" : ";DSN=";
    text += out.logonName;
  }
  if (clientLevel == 1 && findKeyword(text, "ModifySql=") == std::string_view::npos &&
      findKeyword(text, "MS=") == std::string_view::npos) {
    text += !text.empty() && text.back() == ';' ? "ModifySql=0;" : ";ModifySql=0;";
  }
  if (takeFlagItems(text, out) != 0) return 1;
  out.text = std::move(text);
  return 0;
}
