// Reads the user's settings file line by line on every call: the file is small and read
// rarely (at cmgInit and by cmgNames), and a fresh read sees the user's edits.
#include "connect/profile_file.h"

#include <strings.h>

#include <cstdlib>
#include <fstream>

namespace {

std::string settingsPath() {
  if (const char* named = std::getenv("ZTSQL_WININI"); named != nullptr && *named != '\0') {
    return named;
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
    return std::string(config) + "/ztsql10/win.ini";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/ztsql10/win.ini";
}

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Calls visit(key, value) for each entry of `section`.
template <typename Visit>
void visitSection(const char* section, Visit visit) {
  std::ifstream file(settingsPath());
  std::string line;
  bool inSection = false;
  while (std::getline(file, line)) {
    std::string text = trimmed(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text.front() == '[' && text.back() == ']') {
      inSection = strcasecmp(trimmed(text.substr(1, text.size() - 2)).c_str(), section) == 0;
      continue;
    }
    size_t equals = text.find('=');
    if (!inSection || equals == std::string::npos) continue;
    if (!visit(trimmed(text.substr(0, equals)), trimmed(text.substr(equals + 1)))) return;
  }
}

}  // namespace

bool readSettingsValue(const char* section, const char* key, std::string& value) {
  bool found = false;
  visitSection(section, [&](const std::string& name, const std::string& text) {
    if (strcasecmp(name.c_str(), key) != 0) return true;
    value = text;
    found = true;
    return false;
  });
  return found;
}

std::vector<std::string> readSettingsKeys(const char* section) {
  std::vector<std::string> keys;
  visitSection(section, [&](const std::string& name, const std::string&) {
    keys.push_back(name);
    return true;
  });
  return keys;
}
