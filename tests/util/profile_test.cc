/*
 * Checks profile reading through ntGetProfileString, which fills a caller's buffer and returns the
 * stored length. A null key asks for the key names of a section, and a null section with a null
 * key for the section names. The default profile is found through environment variables, which the
 * tests set and remove, so they share the process environment. Reads naming ODBC.INI look up data
 * sources instead and need the test environment to be sourced first.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "util/util.h"

namespace {

// A profile file of this process, named by ZTSQL_WININI as the default profile.
class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time from overwriting each other's
    // file.
    path_ = "/tmp/zt_profile_" + std::to_string(getpid()) + ".ini";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any test reads it.
    std::ofstream(path_) << "; settings\r\n"
                            "[Intl]\r\n"
                            "sDecimal=,\r\n"
                            "  sThousand = .  \r\n"
                            "sQuoted=\"  padded  \"\r\n"
                            "sEmpty=\r\n"
                            "iDigits=3\r\n"
                            "[SQLCONNECT]\r\n"
                            "first=1\r\n"
                            "second=2\r\n"
                            "FIRST=duplicate\r\n"
                            "[intl]\r\n"
                            "sDecimal=ignored, the first section wins\r\n"
                            "sLate=late\r\n";
    setenv("ZTSQL_WININI", path_.c_str(), 1);
  }
  void TearDown() override {
    unlink(path_.c_str());
    unsetenv("ZTSQL_WININI");
  }
  std::string path_;
};

// The default "&" is no value in the file, so it tells a missing key from an empty one: sEmpty
// gives "", sMissing gives "&". Names match in either case, blanks around a value go, and quotes
// keep the blanks inside them. sLate is found although it stands in the second [intl], while
// sDecimal comes from the first, so a repeated section adds keys but does not replace them.
TEST_F(ProfileFile, ValuesAndDefaults) {
  const struct {
    const char* section;
    const char* key;
    const char* file;
    const char* expected;
  } cases[] = {
      {"Intl", "sDecimal", "WIN.INI", ","},  {"INTL", "SDECIMAL", nullptr, ","},
      {"Intl", "sThousand", "win.ini", "."}, {"Intl", "sQuoted", nullptr, "  padded  "},
      {"Intl", "sEmpty", nullptr, ""},       {"Intl", "sMissing", nullptr, "&"},
      {"Intl", "sLate", nullptr, "late"},    {"Nothing", "sDecimal", nullptr, "&"},
      {"SQLCONNECT", "first", nullptr, "1"},
  };
  for (const auto& c : cases) {
    char buffer[100];
    const size_t length = ntGetProfileString(c.section, c.key, "&", buffer, sizeof buffer, c.file);
    EXPECT_STREQ(buffer, c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(length, std::strlen(c.expected)) << c.section << "/" << c.key;
  }
  char buffer[100];
  ntGetProfileString("Intl", "iDigits", "&", buffer, sizeof buffer, path_.c_str());
  EXPECT_STREQ(buffer, "3");  // a file named by its path
  // A file that does not exist gives the default, and the result is the length of "dflt", 4.
  EXPECT_EQ(
      ntGetProfileString("Intl", "iDigits", "dflt", buffer, sizeof buffer, "/tmp/zt_none.ini"), 4u);
  EXPECT_STREQ(buffer, "dflt");
  char tiny[3];
  // The result counts what was stored, not the full value: three bytes hold two blanks and the
  // terminator, so it is 2 and not 10.
  EXPECT_EQ(ntGetProfileString("Intl", "sQuoted", "", tiny, sizeof tiny, nullptr), 2u);
  EXPECT_STREQ(tiny, "  ");
}

TEST_F(ProfileFile, KeyAndSectionLists) {
  char list[64];
  const size_t length = ntGetProfileString("SQLCONNECT", nullptr, "", list, sizeof list, nullptr);
  // Each name counts with its own terminator, 5 + 1 + 6 + 1 = 13, and the extra zero closing the
  // list is not counted. The later FIRST is a duplicate of first and is not listed.
  EXPECT_EQ(length, 13u);
  EXPECT_EQ(std::string(list, length + 1), std::string("first\0second\0", 14));
  const size_t sections = ntGetProfileString(nullptr, nullptr, "", list, sizeof list, nullptr);
  // Both spellings of the Intl section give one entry, under the name seen first.
  EXPECT_EQ(std::string(list, sections + 1), std::string("Intl\0SQLCONNECT\0", 17));
  // A list that does not fit keeps whole names and its double end.
  char small[9];
  // "first" takes 6 bytes, "second" 7 more and the closing zero 1, together 14, so in 9 bytes only
  // the first name fits.
  const size_t cut = ntGetProfileString("SQLCONNECT", nullptr, "", small, sizeof small, nullptr);
  EXPECT_EQ(cut, 6u);
  EXPECT_EQ(std::string(small, cut + 1), std::string("first\0", 7));
  const size_t empty = ntGetProfileString("Nothing", nullptr, "", small, sizeof small, nullptr);
  EXPECT_EQ(empty, 0u);
  // The buffer still held the earlier list, so this shows that an empty list is written as a
  // terminator and not left untouched.
  EXPECT_EQ(small[0], '\0');
}

TEST(DefaultProfile, FollowsTheEnvironment) {
  const char* home = getenv("HOME");
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  const std::string savedHome = home != nullptr ? home : "";
  // ZTSQL_WININI names the default profile directly, so it has to go before the fallbacks show:
  // first XDG_CONFIG_HOME, then .config under HOME.
  unsetenv("ZTSQL_WININI");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(defaultProfilePath(), "/cfg/ztsql10/win.ini");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(defaultProfilePath(), "/home/someone/.config/ztsql10/win.ini");
  setenv("HOME", savedHome.c_str(), 1);
}

TEST(DriverManagerProfile, ReadsTheDataSourceSection) {
  const char* dsn = getenv("ZTSQL_TEST_SQLITE_DSN");
  ASSERT_NE(dsn, nullptr) << "ZTSQL_TEST_SQLITE_DSN is not set (source the test environment)";
  char buffer[256];
  const size_t length = ntGetProfileString(dsn, "Driver", "&", buffer, sizeof buffer, "ODBC.INI");
  EXPECT_GT(length, 0u);
  // The length check alone would accept the default, whose length is 1. The driver's value differs
  // between machines, so the test asks only that it is there.
  EXPECT_STRNE(buffer, "&");
  ntGetProfileString(dsn, "zt_no_such_key", "&", buffer, sizeof buffer, "ODBC.INI");
  EXPECT_STREQ(buffer, "&");
}

}  // namespace

namespace {

// Without a data source name (a connection string with DRIVER= only) the driver manager would
// answer a read of an empty section with unrelated text; such reads give the default.
TEST(DriverManagerProfile, NoSectionGivesTheDefault) {
  ASSERT_NE(getenv("ODBCINI"), nullptr) << "source the test environment";
  const char* sections[] = {"", nullptr};
  // A key is given here, so the null section is not a request for a list of sections; null and
  // empty both mean that no data source is known.
  for (const char* section : sections) {
    char buffer[16];
    const size_t length =
        ntGetProfileString(section, "KyDatabaseDriver", "&", buffer, sizeof buffer, "ODBC.INI");
    EXPECT_EQ(length, 1u) << (section == nullptr ? "null" : "empty") << " section";
    EXPECT_STREQ(buffer, "&");
  }
}

}  // namespace
