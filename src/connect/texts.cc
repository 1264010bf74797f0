// Small helpers shared by the connection manager: record texts, slot bits and keyword search.
#include "connect/connect.h"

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
    addCatalogError(kOutOfMemoryMessage);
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

std::string hidePassword(std::string_view connectString) {
  std::string shown(connectString);
  size_t from = 0;
  for (;;) {
    size_t at = findKeyword(std::string_view(shown).substr(from), "PWD=");
    if (at == std::string_view::npos) break;
    size_t value = from + at + 4;
    if (value >= shown.size()) break;
    // A braced value may hold ";": it ends at its closing brace.
    size_t end = shown[value] == '{' ? shown.find('}', value) : shown.find(';', value);
    if (end == std::string::npos) {
      end = shown.size();
    } else if (shown[value] == '{') {
      ++end;
    }
    shown.replace(value, end - value, "****");
    from = value + 4;
  }
  return shown;
}
