// Profile keys: the data source sections of odbc.ini (read through the driver manager) and the
// user's settings file that stands in for WIN.INI; and the sorting of comma-separated lists.
#include "connect/connect.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/profile.h"

namespace {

// The text of a key; `fallback` when the key is missing.
std::string readValue(const char* section, const char* key, const char* fallback, size_t size,
                      const char* file) {
  if (size == 0) return std::string();
  std::vector<char> buffer(size, '\0');
  size_t length = ntGetProfileString(section, key, fallback, buffer.data(), size, file);
  return std::string(buffer.data(), std::min(length, size - 1));
}

// A whole decimal number with optional blanks around it and an optional sign.
bool parseNumber(const std::string& text, int32_t& number) {
  const char* start = text.c_str();
  while (*start == ' ' || *start == '\t') ++start;
  if (*start == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  number = static_cast<int32_t>(value);
  return true;
}

}  // namespace

int32_t readProfileNumber(const char* section, const char* key, int32_t fallback,
                          const char* file) {
  std::string value = readValue(section, key, "&", 100, file);
  int32_t number = 0;
  if (value.empty() || value[0] == '&' || !parseNumber(value, number)) return fallback;
  return number;
}

std::string readProfileText(const char* section, const char* key, size_t size, const char* file) {
  return readValue(section, key, "", size, file);
}

void sortWordList(char* text) {
  size_t length = std::min<size_t>(std::strlen(text), 1023);
  text[length] = ',';
  text[length + 1] = '\0';
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= length; ++i) {
    if (text[i] == ',') {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
    }
  }
  // Blanks around a word are not part of it, and an empty item would end the list early.
  for (std::string& w : words) {
    size_t first = w.find_first_not_of(" \t");
    size_t last = w.find_last_not_of(" \t");
    w = first == std::string::npos ? std::string() : w.substr(first, last - first + 1);
  }
  std::erase_if(words, [](const std::string& w) { return w.empty(); });
  // Byte order, duplicates kept (unsigned comparison, as std::string does).
  std::sort(words.begin(), words.end());
  char* out = text;
  for (const std::string& w : words) {
    std::memcpy(out, w.data(), w.size());
    out += w.size();
    *out++ = '\0';
  }
  *out = '\0';
}
