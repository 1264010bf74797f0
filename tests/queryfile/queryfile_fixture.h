// A scratch directory for query files, byte-exact file helpers and a reader of the results of
// sqlReadQueryFile that frees them.
#ifndef ZTSQL_TESTS_QUERYFILE_FIXTURE_H
#define ZTSQL_TESTS_QUERYFILE_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "queryfile/queryfile.h"
#include "ztsql10/ztsql10.h"

namespace qftest {

// The pointer is valid only while the string lives. A temporary, as in u(path("x")), lasts until
// the end of the full expression, which covers the call it is passed to.
inline const unsigned char* u(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.c_str());
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The temporary stream closes at the end of the statement, so the bytes are written before the
// next call reads the file.
inline void putFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What sqlReadQueryFile returned, copied into strings.
struct ReadBack {
  KyStatus status = 1;
  std::string statement, description, parameters;
  bool hasParameters = false;
  uint16_t count = 0;
  uint32_t statementEnd = 0;
};

inline ReadBack readQuery(const std::string& path) {
  ReadBack back;
  // Starting from null lets a text that was not returned be told from an empty one.
  unsigned char *statement = nullptr, *description = nullptr, *parameters = nullptr;
  back.status = sqlReadQueryFile(u(path), &statement, &description, &parameters, &back.count,
                                 &back.statementEnd);
  if (statement != nullptr) back.statement = reinterpret_cast<char*>(statement);
  if (description != nullptr) back.description = reinterpret_cast<char*>(description);
  back.hasParameters = parameters != nullptr;
  if (parameters != nullptr) {
    // Walks the block to find its length, as its texts contain zero bytes: a kind byte, four
    // terminated texts, and so on until a kind of 0. The copy includes that closing 0, so item(1,
    // "p", "", "", "") in a block gives 6 + 1 = 7 bytes.
    const unsigned char* at = parameters;
    while (*at != 0) {
      ++at;
      for (int text = 0; text < 4; ++text) at += std::strlen(reinterpret_cast<const char*>(at)) + 1;
    }
    back.parameters.assign(reinterpret_cast<char*>(parameters), at + 1 - parameters);
  }
  for (unsigned char* text : {statement, description, parameters})
    sqlFreeText(reinterpret_cast<char*>(text));
  return back;
}

// A parameter block as the caller builds it: kind byte, four texts, closing 0.
inline std::string item(char kind, const std::string& a, const std::string& b, const std::string& c,
                        const std::string& d) {
  // The kind must not be 0, which would read as the end of the block.
  std::string block(1, kind);
  for (const std::string* text : {&a, &b, &c, &d}) block.append(*text).push_back('\0');
  return block;
}
// Built by count because the literal "\0" would convert to an empty string.
inline std::string block(const std::string& items) { return items + std::string(1, '\0'); }

inline std::string lastErrorText() {
  KyErrorInfo info{};
  const uint32_t count = kyErrorCount();
  if (count == 0 || kyErrorGet(count - 1, &info) != 0) return "";
  return info.text;
}

class QueryFileDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X characters in place.
    char name[] = "/tmp/zt_qf_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    // Tests switch the code page, so it is put back in TearDown for those that follow.
    savedCodePage_ = currentCodePage();
    kyErrorClearAll();
  }
  void TearDown() override {
    setQueryFileFaults({});
    setCodePage(savedCodePage_);
    ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  // Adds no extension; tests use this to see which one the library adds.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
  uint16_t savedCodePage_ = 0;
};

}  // namespace qftest

#endif
