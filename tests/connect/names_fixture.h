// A connection record with hand-set identifier rules, for the name tests that need no driver.
#ifndef ZTSQL_TESTS_CONNECT_NAMES_FIXTURE_H
#define ZTSQL_TESTS_CONNECT_NAMES_FIXTURE_H

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "connect/connect.h"
#include "platform/platform.h"

// Owns the texts the record points at. Word lists are given comma-separated.
class RulesRecord {
 public:
  // Sets upper-case identifiers, the double quote and a short list of reserved words. The other
  // fields stay zero or null from the record's initializer until a test sets them.
  RulesRecord() {
    record.identifierCase = SQL_IC_UPPER;
    record.quoteChar = '"';
    setReserved({"ALL", "AS", "DATE", "FROM", "ORDER", "SELECT", "TABLE", "USER", "WHERE"});
  }
  // The record points into this object's own strings, so a copy would point at the texts of the
  // original.
  RulesRecord(const RulesRecord&) = delete;
  RulesRecord& operator=(const RulesRecord&) = delete;

  void setReserved(std::initializer_list<const char*> words) {
    reserved_.assign(words.begin(), words.end());
    // Sorted before the pointers are taken, because sorting moves the strings and short ones keep
    // their characters inside the object.
    std::sort(reserved_.begin(), reserved_.end());
    pointers_.clear();
    for (std::string& word : reserved_) pointers_.push_back(word.data());
    record.reservedWords = pointers_.data();
    record.reservedWordCount = static_cast<uint16_t>(pointers_.size());
  }
  void setSeparator(const char* separator) {
    separator_ = separator != nullptr ? separator : "";
    // Null means there is no separator at all, which differs from an empty one.
    record.qualifierSeparator = separator != nullptr ? separator_.data() : nullptr;
  }
  void setFromWords(const std::string& commaList) {
    setList(fromWords_, commaList, record.fromReservedWords);
  }
  void setTerminators(const std::string& commaList) {
    setList(terminators_, commaList, record.whereTerminators);
  }
  void setPseudoColumns(const std::string& commaList) {
    setList(pseudo_, commaList, record.pseudoColumns);
  }
  void setTableChars(const char* first, const char* middle) {
    setText(tableFirst_, first, record.tableFirstChars);
    setText(tableMiddle_, middle, record.tableMiddleChars);
  }
  void setColumnChars(const char* first, const char* middle) {
    setText(columnFirst_, first, record.columnFirstChars);
    setText(columnMiddle_, middle, record.columnMiddleChars);
  }

  cmg_capabilities record{};

 private:
  // Turns the commas into nulls and ends the list with an empty word: "a,b" becomes a, null, b,
  // null, null. An empty list becomes two nulls. The pointer is taken last, since the added
  // characters can move the storage.
  static void setList(std::string& storage, const std::string& commaList, char*& field) {
    storage = commaList + ",";
    std::replace(storage.begin(), storage.end(), ',', '\0');
    storage.push_back('\0');
    field = storage.data();
  }
  static void setText(std::string& storage, const char* text, char*& field) {
    storage = text != nullptr ? text : "";
    // Keeps null apart from the empty string, so a test can leave the characters unset or give an
    // empty set.
    field = text != nullptr ? storage.data() : nullptr;
  }

  std::vector<std::string> reserved_;
  std::vector<char*> pointers_;
  std::string separator_, fromWords_, terminators_, pseudo_;
  std::string tableFirst_, tableMiddle_, columnFirst_, columnMiddle_;
};

// Makes a code page current for one test and puts the previous one back.
class CodePageScope {
 public:
  // The previous page is read in the initializer, before the body replaces it. Nested scopes
  // restore in reverse order.
  explicit CodePageScope(uint16_t codePage) : previous_(currentCodePage()) {
    setCodePage(codePage);
  }
  ~CodePageScope() { setCodePage(previous_); }
  // A copy would put the previous page back a second time, possibly in the middle of another
  // scope.
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;

 private:
  uint16_t previous_;
};

#endif
