/*
 * Answers profile lookups from INI files. ntGetProfileString chooses the source by the file name:
 * the driver manager for "ODBC.INI", otherwise a file that readIniFile scans from the start on
 * each call, since nothing is cached. The scan fills a ProfileQuery, whose null section or key
 * turns the lookup into a listing. The answer is then copied into the caller's buffer as one value
 * or as a run of names.
 */
#include "util/profile.h"

#include <algorithm>
#include <odbcinst.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace {

// What a read is asked for, and the answer so far.
struct ProfileQuery {
  const char* section;
  const char* key;
  std::vector<std::string> names;  // listing answers
  std::string value;
  bool found = false;
};

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Lengths are compared first because `a` need not be NUL-terminated; strncasecmp then stays inside
// it.
bool sameName(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Names differing only in case are listed once, with the spelling met first.
void addName(std::vector<std::string>& names, std::string_view name) {
  for (const std::string& known : names) {
    if (sameName(name, known.c_str())) return;
  }
  names.emplace_back(name);
}

// Reads an INI file line by line and answers the query: a value, the key names of a section,
// or the section names. A missing file answers nothing.
void readIniFile(const std::string& path, ProfileQuery& query) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    if (text.front() == '[') {
      const size_t close = text.find(']');
      // Without a closing bracket the rest of the line is the name.
      const std::string_view name = trim(
          text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      if (query.section == nullptr) addName(query.names, name);
      // A section that appears twice is read both times, so its keys add up.
      inSection = query.section != nullptr && sameName(name, query.section);
      continue;
    }
    if (!inSection) continue;
    const size_t equals = text.find('=');
    // Without "=" the whole line is taken as the key, and its value is empty.
    const std::string_view key = trim(text.substr(0, equals));
    if (query.key == nullptr) {
      if (!key.empty()) addName(query.names, key);
    } else if (!query.found && sameName(key, query.key)) {
      // The first match wins; later lines with the same key are ignored.
      query.found = true;
      query.value = equals == std::string_view::npos
                        ? std::string()
                        : std::string(unquote(trim(text.substr(equals + 1))));
    }
  }
}

size_t copyValue(std::string_view value, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const size_t length = fitChars(value.data(), value.size(), size - 1);
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return length;
}

// Names each terminated, then one more NUL; names that do not fit are left out.
size_t copyNames(const std::vector<std::string>& names, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  size_t used = 0;
  for (const std::string& name : names) {
    // The 2 counts the name's NUL and the closing one. With a size of 5, "a" fits (0 + 1 + 2) and
    // leaves `used` at 2; then "bc" needs 6 and ends the list, even if a later name were shorter.
    if (used + name.size() + 2 > size) break;
    std::memcpy(buffer + used, name.c_str(), name.size() + 1);
    used += name.size() + 1;
  }
  buffer[used] = '\0';
  // An empty list also ends in two NULs when the buffer has room for them.
  if (used == 0 && size > 1) buffer[1] = '\0';
  return used;
}

size_t readDriverManagerProfile(const char* section, const char* key, const char* defaultText,
                                char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // With no section (a connection without a data source name) the driver manager answers
  // with something other than a key's value, so such a read gives the default.
  if (section == nullptr || *section == '\0' || key == nullptr || *key == '\0') {
    const char* text = defaultText != nullptr ? defaultText : "";
    const size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return length;
  }
  // The driver manager takes the size as an int, so a larger buffer is offered only in part.
  const int limit = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
  const int length = SQLGetPrivateProfileString(
      section, key, defaultText != nullptr ? defaultText : "", buffer, limit, "ODBC.INI");
  buffer[size - 1] = '\0';
  return length > 0 ? static_cast<size_t>(length) : 0;
}

}  // namespace

std::string defaultProfilePath() {
  const char* named = std::getenv("ZTSQL_WININI");
  // A variable set to an empty string counts as unset, here and for XDG_CONFIG_HOME.
  if (named != nullptr && *named != '\0') return named;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config != '\0') return std::string(config) + "/ztsql10/win.ini";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/ztsql10/win.ini";
}

size_t ntGetProfileString(const char* section, const char* key, const char* defaultText,
                          char* buffer, size_t size, const char* file) {
  if (file != nullptr && strcasecmp(file, "ODBC.INI") == 0) {
    return readDriverManagerProfile(section, key, defaultText, buffer, size);
  }
  const bool defaultFile = file == nullptr || *file == '\0' || strcasecmp(file, "WIN.INI") == 0;
  ProfileQuery query{section, key, {}, {}, false};
  try {
    readIniFile(defaultFile ? defaultProfilePath() : std::string(file), query);
  } catch (const std::exception&) {
    // A read that throws, for instance when memory runs out, is answered like a missing file;
    // names gathered so far are dropped.
    query.found = false;
    query.names.clear();
  }
  // A null section lists the sections even when a key is given. The default text plays no part in
  // a listing.
  if (section == nullptr || key == nullptr) return copyNames(query.names, buffer, size);
  return copyValue(query.found ? std::string_view(query.value)
                               : std::string_view(defaultText != nullptr ? defaultText : ""),
                   buffer, size);
}
