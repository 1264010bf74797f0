// Small helpers shared by the connection manager: record texts, slot bits and keyword search.
#include "connect/connect.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "util/memory.h"

char* copyText(const char* text) {
  if (text == nullptr) return nullptr;
  return copyText(std::string_view(text));
}

char* copyText(std::string_view text) {
  char* copy = static_cast<char*>(ramAlloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void freeText(char*& text) {
  ramFree(text);
  text = nullptr;
}

int replaceText(char*& field, std::string_view text) {
  char* copy = copyText(text);
  if (copy == nullptr) {
    addOutOfMemoryError();
    return 1;
  }
  ramFree(field);
  field = copy;
  return 0;
}

uint64_t slotBit(const cmgInfo* environment) { return uint64_t{1} << (environment->slot & 63); }

void makeCurrent(cmg_capabilities* connection) {
  const uint64_t bit = slotBit(connection->environment);
  for (cmg_capabilities* c = connection->environment->connections; c != nullptr; c = c->next) {
    c->slotsCurrent &= ~bit;
  }
  connection->slotsCurrent |= bit;
}

bool multipleHandleMode(const cmg_capabilities* connection) {
  return (connection->capabilityFlags & CMG_CAP_ONE_ACTIVE_STATEMENT) != 0 &&
         (connection->capabilityFlags & CMG_CAP_ONE_CONNECTION_ONLY) == 0;
}

// A keyword counts only at the start of an item, so that "UID=" is not found in "XUID=".
size_t findKeyword(std::string_view text, std::string_view keyword) {
  for (size_t at = 0; at + keyword.size() <= text.size(); ++at) {
    bool boundary = at == 0 || text[at - 1] == ';' || text[at - 1] == ' ';
    if (!boundary) continue;
    size_t i = 0;
    while (i < keyword.size() && std::toupper(static_cast<unsigned char>(text[at + i])) ==
                                     std::toupper(static_cast<unsigned char>(keyword[i]))) {
      ++i;
    }
    if (i == keyword.size()) return at;
  }
  return std::string_view::npos;
}

namespace {

bool isPasswordKey(std::string_view key) {
  while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  for (std::string_view name : {std::string_view("PWD"), std::string_view("PASSWORD")}) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return true;
    }
  }
  return false;
}

// The end of the value that starts at `at`: after its closing brace when braced (a braced
// value may hold ";"), else at the next ";".
size_t valueEnd(std::string_view text, size_t at) {
  if (at < text.size() && text[at] == '{') {
    size_t close = text.find('}', at);
    return close == std::string_view::npos ? text.size() : close + 1;
  }
  size_t semicolon = text.find(';', at);
  return semicolon == std::string_view::npos ? text.size() : semicolon;
}

}  // namespace

// Walks the items "key=value;" and masks the value of every password key, whatever its case
// and the blanks around the key and the "=".
std::string hidePassword(std::string_view connectString) {
  std::string shown;
  shown.reserve(connectString.size());
  size_t at = 0;
  while (at < connectString.size()) {
    const size_t equals = connectString.find('=', at);
    const size_t semicolon = connectString.find(';', at);
    if (equals == std::string_view::npos ||
        (semicolon != std::string_view::npos && semicolon < equals)) {
      const size_t end = semicolon == std::string_view::npos ? connectString.size() : semicolon + 1;
      shown.append(connectString.substr(at, end - at));
      at = end;
      continue;
    }
    size_t value = equals + 1;
    while (value < connectString.size() && connectString[value] == ' ') ++value;
    const size_t end = valueEnd(connectString, value);
    shown.append(connectString.substr(at, value - at));
    if (isPasswordKey(connectString.substr(at, equals - at)) && end > value) {
      shown += "****";
    } else {
      shown.append(connectString.substr(value, end - value));
    }
    at = end;
  }
  return shown;
}
