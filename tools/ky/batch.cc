// Splitting a batch of statements at the semicolons that end them.
#include <cctype>

#include "ky.h"

namespace ky {

namespace {

// The end of the quoted part that starts at `at` (one past its closing character), or the
// end of the text; a doubled closing character stays inside.
size_t skipQuoted(const std::string& text, size_t at, char close) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != close) continue;
    if (close != ']' && i + 1 < text.size() && text[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return text.size();
}

// A dollar quote "$tag$ ... $tag$" starting at `at`; returns `at` when there is none.
size_t skipDollarQuoted(const std::string& text, size_t at) {
  size_t tagEnd = at + 1;
  while (tagEnd < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[tagEnd])) != 0 || text[tagEnd] == '_')) {
    ++tagEnd;
  }
  if (tagEnd >= text.size() || text[tagEnd] != '$') return at;
  if (at > 0 &&
      (std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0 || text[at - 1] == '_')) {
    return at;  // part of a name such as a$b$
  }
  std::string tag = text.substr(at, tagEnd - at + 1);
  size_t close = text.find(tag, tagEnd + 1);
  return close == std::string::npos ? text.size() : close + tag.size();
}

// One past the comment or quoted part starting at `at`, or `at` when none starts there.
size_t skipAtom(const std::string& text, size_t at) {
  char c = text[at];
  char next = at + 1 < text.size() ? text[at + 1] : '\0';
  if (c == '-' && next == '-') {
    size_t end = text.find('\n', at);
    return end == std::string::npos ? text.size() : end + 1;
  }
  if (c == '/' && next == '*') {
    size_t end = text.find("*/", at + 2);
    return end == std::string::npos ? text.size() : end + 2;
  }
  switch (c) {
    case '\'':
    case '"':
    case '`':
      return skipQuoted(text, at, c);
    case '[':
      return skipQuoted(text, at, ']');
    case '$':
      return skipDollarQuoted(text, at);
    default:
      return at;
  }
}

bool blank(const std::string& text) {
  // A statement of comments and blanks only is no statement.
  for (size_t at = 0; at < text.size();) {
    size_t after = skipAtom(text, at);
    bool comment = after != at && (text[at] == '-' || text[at] == '/');
    if (comment) {
      at = after;
    } else if (std::isspace(static_cast<unsigned char>(text[at])) != 0) {
      ++at;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> splitStatements(const std::string& batch) {
  std::vector<std::string> statements;
  size_t start = 0;
  size_t at = 0;
  auto take = [&](size_t end) {
    std::string statement = batch.substr(start, end - start);
    if (!blank(statement)) statements.push_back(statement);
  };
  while (at < batch.size()) {
    size_t after = skipAtom(batch, at);
    if (after != at) {
      at = after;
    } else if (batch[at] == ';') {
      take(at);
      start = ++at;
    } else {
      ++at;
    }
  }
  take(batch.size());
  return statements;
}

}  // namespace ky
