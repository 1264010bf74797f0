/*
 * Cuts a text into tokens: names, table names, numbers, strings, quoted names, groups, comments
 * and symbols. getToken first serves tokens that were given back, then cuts plain ASCII tokens
 * itself and leaves the rest to readToken, which tests the cases in order. The functions ending in
 * End only find where a token stops; fill records the result and moves the read position. The text
 * is borrowed from the caller, so setScanString must come before any reading, and edits go through
 * changeBytes, which keeps the position and the given-back tokens in step.
 */
#include "util/scanner.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/platform.h"

namespace {

// kFixedClasses takes its joint bit from this string; tableNameEnd makes an exception for "/"
// where a comment may begin.
constexpr char kTableJoints[] = ".\\:/@";

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Letters, "_", "$" and "#" begin and continue a name; digits continue it.
constexpr auto kAsciiClasses = [] {
  struct Table {
    uint8_t bits[128] = {};
    constexpr uint8_t operator[](unsigned char c) const { return bits[c]; }
  } table;
  for (int c = 0; c < 128; ++c) {
    const bool letter =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c == '#';
    // clearNameChars merges these values into classes_, so 3 must equal kFirst | kMiddle and 2
    // must equal kMiddle.
    if (letter) table.bits[c] = 3;
    if (c >= '0' && c <= '9') table.bits[c] = 2;
  }
  return table;
}();

// Fixed character classes that no setting changes, looked up once per byte on the hot paths.
enum : uint8_t { kBlankBit = 1, kDigitBit = 2, kJointBit = 4 };
constexpr auto kFixedClasses = [] {
  struct Table {
    uint8_t bits[256] = {};
    constexpr uint8_t operator[](unsigned char c) const { return bits[c]; }
  } table;
  for (int c = 0; c < 256; ++c) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) table.bits[c] |= kBlankBit;
    if (c >= '0' && c <= '9') table.bits[c] |= kDigitBit;
  }
  for (const char* j = kTableJoints; *j != '\0'; ++j)
    table.bits[static_cast<unsigned char>(*j)] |= kJointBit;
  return table;
}();

// The double-byte blank of the Japanese code page.
bool isWideBlank(const char* p, size_t available) {
  return isDoubleByteBlank(std::string_view(p, std::min<size_t>(available, 2)), 0);
}

// Two-character operators that read as one token.
bool isTwoCharOperator(char a, char b) {
  switch (a) {
    case '<':
      return b == '=' || b == '>';
    case '>':
    case '!':
      return b == '=';
    case '|':
      return b == '|';
    case ':':
      return b == ':';
    default:
      return false;
  }
}

}  // namespace

void KyScanner::setScanString(std::string* text) {
  // Only the pointer is kept: the string must outlive the scanning.
  text_ = text;
  position_ = 0;
  pushed_.clear();
}

void KyScanner::setPosition(size_t position) {
  position_ = std::min(position, text_->size());
  // getToken would serve these before looking at the new position.
  pushed_.clear();
}

void KyScanner::setQuoteCharacters(std::string_view stringQuotes, char identifierQuote) {
  // Old quotes lose only their quote bit; their name bits stay.
  for (auto& c : classes_) c &= ~kStringQuote;
  for (char c : stringQuotes) classes_[static_cast<unsigned char>(c)] |= kStringQuote;
  identifierQuote_ = identifierQuote;
}

void KyScanner::addNameFirstChars(std::string_view chars) {
  // A character that may begin a name may also continue it, which tableNameEnd relies on to
  // advance past the first one.
  for (char c : chars) classes_[static_cast<unsigned char>(c)] |= kFirst | kMiddle;
}

void KyScanner::addNameMiddleChars(std::string_view chars) {
  for (char c : chars) classes_[static_cast<unsigned char>(c)] |= kMiddle;
}

void KyScanner::clearNameChars() {
  for (size_t c = 0; c < 128; ++c) classes_[c] = (classes_[c] & kStringQuote) | kAsciiClasses[c];
  // Bytes from 128 up lose the name bits added by the calls above; isMultiByteLetter still lets
  // letters through.
  for (size_t c = 128; c < 256; ++c) classes_[c] &= kStringQuote;
}

void KyScanner::setGroupDelimiters(char open, char close) {
  groupOpen_ = open;
  groupClose_ = close;
}

size_t KyScanner::charLength(size_t offset) const {
  if (static_cast<unsigned char>((*text_)[offset]) < 0x80) return 1;  // ASCII in every code page
  size_t length = ::charLength(text_->data() + offset, text_->size() - offset);
  // At least 1, so that the loops that step by this length cannot stand still.
  return length == 0 ? 1 : length;
}

size_t KyScanner::blankLength(size_t at) const {
  auto c = static_cast<unsigned char>((*text_)[at]);
  if (isSpace(c)) return 1;
  return isWideBlank(text_->data() + at, text_->size() - at) ? 2 : 0;
}

bool KyScanner::isMultiByteLetter(size_t at) const {
  auto c = static_cast<unsigned char>((*text_)[at]);
  if (c < 0x80) return false;
  // Tested first because the wide blank also starts with a lead byte.
  if (isWideBlank(text_->data() + at, text_->size() - at)) return false;
  return isLeadByte(c) || isLetterByte(c);
}

bool KyScanner::isNameFirst(size_t at) const {
  auto c = static_cast<unsigned char>((*text_)[at]);
  if ((classes_[c] & kFirst) != 0) return true;
  return c >= 0x80 && isMultiByteLetter(at);
}

bool KyScanner::isNameMiddle(size_t at) const {
  auto c = static_cast<unsigned char>((*text_)[at]);
  if ((classes_[c] & kMiddle) != 0) return true;
  return c >= 0x80 && isMultiByteLetter(at);
}

void KyScanner::skipBlanks() {
  const char* const data = text_->data();
  const size_t size = text_->size();
  size_t at = position_;
  while (at < size) {
    const auto c = static_cast<unsigned char>(data[at]);
    if ((kFixedClasses[c] & kBlankBit) != 0) {
      ++at;
    } else if (c >= 0x80 && isWideBlank(data + at, size - at)) {
      at += 2;
    } else {
      break;
    }
  }
  position_ = at;
}

// Returns the offset after the closing quote, or the end of the text when there is none, without
// an error. For 'it''s' at 0, the quotes at 3 and 4 are skipped as a pair and the one at 6 gives
// 7.
size_t KyScanner::quotedEnd(size_t at) const {
  const char quote = (*text_)[at];
  const bool escapes = backslashEscapes_ && quote != identifierQuote_;
  size_t i = at + 1;
  while (i < text_->size()) {
    if (escapes && (*text_)[i] == '\\' && i + 1 < text_->size()) {
      // Skips the backslash and the whole character after it, which may be a quote.
      i += 1 + charLength(i + 1);
      continue;
    }
    if ((*text_)[i] == quote) {
      if (i + 1 < text_->size() && (*text_)[i + 1] == quote) {
        i += 2;  // a doubled quote stands for itself
        continue;
      }
      return i + 1;
    }
    // Whole characters are stepped over, so a trail byte equal to the quote is not taken for one.
    i += charLength(i);
  }
  return text_->size();
}

// Expects `open` at `at` and returns the offset after its matching `close`. In "(a(b)c)" the depth
// goes 1, 2, 1, 0 and the result is 7. An unclosed group gives 0, which no real group can give.
size_t KyScanner::groupEnd(size_t at, char open, char close) const {
  int depth = 0;
  size_t i = at;
  while (i < text_->size()) {
    const char c = (*text_)[i];
    if (c == open) {
      ++depth;
    } else if (c == close) {
      if (--depth == 0) return i + 1;
    } else if ((classes_[static_cast<unsigned char>(c)] & kStringQuote) != 0 ||
               (c == identifierQuote_ && c != 0)) {
      i = quotedEnd(i);
      continue;
    }
    i += charLength(i);
  }
  return 0;
}

size_t KyScanner::nameEnd(size_t at) const { return nameEndFrom(at + charLength(at)); }

size_t KyScanner::nameEndFrom(size_t i) const {
  const char* const data = text_->data();
  const size_t size = text_->size();
  while (i < size) {
    const auto c = static_cast<unsigned char>(data[i]);
    if ((classes_[c] & kMiddle) != 0) {
      i += c < 0x80 ? 1 : charLength(i);
    } else if (c >= 0x80 && isMultiByteLetter(i)) {
      i += charLength(i);
    } else {
      break;
    }
  }
  return i;
}

size_t KyScanner::numberEnd(size_t at) const {
  const std::string& s = *text_;
  size_t i = at;
  while (i < s.size() && isDigit(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // The exponent counts only with a digit in it: "1.5e-3" ends at 6, but "12e+x" ends at 2 and
    // leaves the "e" to the next token.
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

// A table name: words, numbers and quoted parts, joined by the characters of kTableJoints.
size_t KyScanner::tableNameEnd(size_t at) const {
  const std::string& s = *text_;
  const char* const data = s.data();
  const auto quote = static_cast<unsigned char>(identifierQuote_);
  size_t i = at;
  while (i < s.size()) {
    // plain ASCII name characters first, the bulk of every table name
    while (i < s.size()) {
      const auto b = static_cast<unsigned char>(data[i]);
      // A name character that is also a quote must leave this loop, so that the quoted part is
      // read as a whole below.
      if (b >= 0x80 || (classes_[b] & (kMiddle | kStringQuote)) != kMiddle || b == quote) break;
      ++i;
    }
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if ((classes_[c] & kStringQuote) != 0 ||
        (c == static_cast<unsigned char>(identifierQuote_) && identifierQuote_ != 0)) {
      i = quotedEnd(i);
    } else if (isNameMiddle(i)) {
      i += charLength(i);
    } else if ((kFixedClasses[c] & kJointBit) != 0 &&
               !(c == '/' && i + 1 < s.size() && (s[i + 1] == '*' || s[i + 1] == '/'))) {
      // A slash followed by "*" or by another slash does not get here and ends the name: "a.b"
      // with a block comment right behind it gives 3.
      ++i;
    } else {
      break;
    }
  }
  return i;
}

size_t KyScanner::symbolEnd(size_t at) const {
  if (at + 1 < text_->size() && isTwoCharOperator((*text_)[at], (*text_)[at + 1])) return at + 2;
  return at + charLength(at);
}

KyStatus KyScanner::readComment(size_t at, size_t& end) const {
  const std::string& s = *text_;
  if (s[at] == '-') {
    size_t newline = s.find('\n', at);
    // The newline is not part of the comment and is skipped later as a blank.
    end = newline == std::string::npos ? s.size() : newline;
    return 0;
  }
  // Searching from at + 2 keeps the star of the opening from also closing the comment.
  size_t close = s.find("*/", at + 2);
  if (close == std::string::npos) {
    end = s.size();
    return kScanOpenComment;
  }
  end = close + 2;
  return 0;
}

// The token's text is a view into the scanned string, so it holds only until that string changes.
void KyScanner::fill(KyToken& token, size_t start, size_t end, uint16_t type) {
  token.offset = static_cast<uint32_t>(start);
  token.length = static_cast<uint32_t>(end - start);
  token.type = type;
  token.text = std::string_view(text_->data() + start, end - start);
  position_ = end;
}

// A pushed-back token comes back first. False when the settings now make a group of it (a
// lone "[" or "(" given back before group reading was turned on): it is read again from there.
bool KyScanner::popPushed(KyToken& token) {
  token = pushed_.back();
  pushed_.pop_back();
  // Made again from the offset, since changeBytes may have moved or replaced the text in the
  // meantime.
  token.text = tokenText(token);
  const char first = token.length > 0 ? (*text_)[token.offset] : 0;
  const bool regroup =
      token.length == 1 && ((first == groupOpen_ && first != 0) || (first == '(' && parenGroups_));
  if (!regroup) return true;
  // Tokens still waiting would be met again when reading restarts here.
  pushed_.clear();
  position_ = token.offset;
  return false;
}

// Most tokens are a plain ASCII word, table name, number or operator after a few blanks: those
// are cut here in one pass; everything else (comments, quotes, groups, multi-byte text) goes
// through readToken, which takes every case in its order of precedence.
KyStatus KyScanner::getToken(KyToken& token, uint16_t searchType) {
  if (!pushed_.empty() && popPushed(token)) return 0;
  const char* const data = text_->data();
  const size_t size = text_->size();
  size_t at = position_;
  while (at < size && (kFixedClasses[static_cast<unsigned char>(data[at])] & kBlankBit) != 0) ++at;
  position_ = at;
  if (at >= size) {
    fill(token, size, size, kTokenEnd);
    return 0;
  }
  const auto c = static_cast<unsigned char>(data[at]);
  const uint8_t cls = classes_[c];
  const bool special = c >= 0x80 || c == static_cast<unsigned char>(groupOpen_) ||
                       c == static_cast<unsigned char>(identifierQuote_) ||
                       (cls & kStringQuote) != 0 || (c == '(' && parenGroups_);
  if (special) return readToken(token, searchType);
  // Sent to readToken even if they were added as name characters, because a comment takes
  // precedence.
  const bool commentLead = c == '-' || c == '/';
  if ((cls & kFirst) != 0 && searchType != kSearchTable && !commentLead) {
    size_t end = at + 1;
    while (end < size) {
      const auto d = static_cast<unsigned char>(data[end]);
      if (d >= 0x80) {
        // The word has turned multi-byte; nameEndFrom finishes it from this point.
        end = nameEndFrom(end);
        break;
      }
      if ((classes_[d] & kMiddle) == 0) break;
      ++end;
    }
    fill(token, at, end, kTokenName);
    return 0;
  }
  if ((cls & kFirst) != 0 && !commentLead) {
    fill(token, at, tableNameEnd(at), kTokenTable);
    return 0;
  }
  const bool digitNext = at + 1 < size && isDigit(data[at + 1]);
  if (isDigit(c) || (c == '.' && digitNext)) {
    fill(token, at, numberEnd(at), kTokenNumber);
    return 0;
  }
  // A byte with a class that fits no case above, such as one that may only continue a name, is
  // left to readToken. So is a backslash, which can begin a table name there.
  if (cls == 0 && !commentLead && c != '\\') {
    const bool pair = at + 1 < size && isTwoCharOperator(static_cast<char>(c), data[at + 1]);
    fill(token, at, at + (pair ? 2 : 1), kTokenSymbol);
    return 0;
  }
  return readToken(token, searchType);
}

// Any token, from the read position on.
KyStatus KyScanner::readToken(KyToken& token, uint16_t searchType) {
  const std::string& s = *text_;
  for (;;) {
    skipBlanks();
    if (position_ >= s.size()) {
      fill(token, s.size(), s.size(), kTokenEnd);
      return 0;
    }
    const size_t at = position_;
    const char c = s[at];
    const bool comment = (c == '-' && at + 1 < s.size() && s[at + 1] == '-') ||
                         (c == '/' && at + 1 < s.size() && s[at + 1] == '*');
    if (!comment) break;
    size_t end = 0;
    KyStatus status = readComment(at, end);
    if (status != 0) {
      // Moves to the end, so the next call gives an end token rather than the same failure.
      position_ = s.size();
      return status;
    }
    if (deliverComments_) {
      fill(token, at, end, kTokenComment);
      return 0;
    }
    position_ = end;
  }
  const size_t at = position_;
  const auto c = static_cast<unsigned char>(s[at]);
  if (groupOpen_ != 0 && c == static_cast<unsigned char>(groupOpen_)) {
    size_t end = groupEnd(at, groupOpen_, groupClose_);
    // An unclosed group falls through, and its opening character is read by the tests below.
    if (end != 0) {
      fill(token, at, end, kTokenGroup);
      return 0;
    }
  } else if (parenGroups_ && c == '(') {
    size_t end = groupEnd(at, '(', ')');
    if (end != 0) {
      fill(token, at, end, kTokenGroup);
      return 0;
    }
  }
  // Tested before the quote cases, so that quoted parts joined by a dot come back as one table
  // token.
  if (searchType == kSearchTable &&
      (isNameFirst(at) || (classes_[c] & kStringQuote) != 0 ||
       (identifierQuote_ != 0 && c == static_cast<unsigned char>(identifierQuote_)) || c == '\\')) {
    fill(token, at, tableNameEnd(at), kTokenTable);
  } else if (identifierQuote_ != 0 && c == static_cast<unsigned char>(identifierQuote_)) {
    fill(token, at, quotedEnd(at), kTokenQuotedName);
  } else if ((classes_[c] & kStringQuote) != 0) {
    fill(token, at, quotedEnd(at), kTokenString);
  } else if (isNameFirst(at)) {
    fill(token, at, nameEnd(at), kTokenName);
  } else if (isDigit(c) || (c == '.' && at + 1 < s.size() && isDigit(s[at + 1]))) {
    fill(token, at, numberEnd(at), kTokenNumber);
  } else {
    fill(token, at, symbolEnd(at), kTokenSymbol);
  }
  return 0;
}

// Last in, first out: several tokens must be given back in reverse order of reading. The read
// position does not move.
void KyScanner::unGetToken(const KyToken& token) { pushed_.push_back(token); }

// Leaves `token` as it was, so its text and length need not describe the string afterwards. With
// an end token the replacement is appended.
KyStatus KyScanner::changeToken(const KyToken& token, std::string_view replacement) {
  return changeBytes(token.offset, token.length, replacement);
}

KyStatus KyScanner::changeBytes(size_t offset, size_t length, std::string_view replacement) {
  if (offset > text_->size()) return 1;
  length = std::min(length, text_->size() - offset);
  try {
    // On failure the string is unchanged, so returning before the offsets are shifted keeps both
    // in step.
    text_->replace(offset, length, replacement);
  } catch (const std::bad_alloc&) {
    return 1;
  } catch (const std::length_error&) {
    return 1;
  }
  const size_t end = offset + length;
  // Replacing 3 bytes at 4 by 5 bytes moves 7 to 9, puts 5 at 9 too, and leaves 4 alone. With a
  // length of 0, a position equal to `offset` moves behind the inserted text.
  auto shift = [&](size_t at) -> size_t {
    if (at >= end) return at - length + replacement.size();
    if (at > offset) return offset + replacement.size();
    return at;
  };
  position_ = shift(position_);
  for (KyToken& pushed : pushed_) {
    pushed.offset = static_cast<uint32_t>(shift(pushed.offset));
  }
  return 0;
}
