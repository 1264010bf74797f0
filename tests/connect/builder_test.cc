// The SQL builder module: its name, the prefix that may change it, and a module that is missing.
#include <dlfcn.h>

#include <cstring>

#include "connect_fixture.h"

namespace {

// Exercises cmgSetDllPrefix and cmgSqlBuilder on the fixture's environment. The two characters
// kept in environment_->dllPrefix become part of the library file name that cmgSqlBuilder loads,
// so the tests move from which prefixes are accepted, to the error that names a file that cannot
// be loaded, to a real call into a module already open in the process. Each step clears the error
// list first, because the checks compare the whole list.
class Builder : public ConnectTest {};

TEST_F(Builder, PrefixTakesOnlyLettersAndDigits) {
  const std::pair<const char*, bool> cases[] = {
      {"AB", true}, {"z9", true}, {"ABC", true}, {"/x", false}, {"..", false},
      {"A", false}, {"", false},  {"A/", false}, {"a ", false}, {"\xC3\xA9", false},
  };
  for (const auto& [prefix, accepted] : cases) {
    kyErrorClearAll();
    // Without this reset the prefix accepted in an earlier row would still be there, and a refused
    // row could not show that nothing was stored.
    environment_->dllPrefix[0] = environment_->dllPrefix[1] = '\0';
    EXPECT_EQ(cmgSetDllPrefix(environment_, prefix), accepted ? 0 : 1) << "'" << prefix << "'";
    if (accepted) {
      // Only two characters count: "ABC" is accepted and leaves "AB".
      EXPECT_EQ(std::string(environment_->dllPrefix, 2), std::string(prefix, 2));
    } else {
      EXPECT_EQ(environment_->dllPrefix[0], '\0') << prefix;
      EXPECT_EQ(errorNumbers(), std::vector<int32_t>{ZT_MSG_DRIVER_ERROR}) << prefix;
    }
  }
  EXPECT_EQ(cmgSetDllPrefix(environment_, nullptr), 1);
  kyErrorClearAll();
}

TEST_F(Builder, AMissingModuleIsReportedByItsFileName) {
  std::string dsn = testVariable("ZTSQL_TEST_SQLITE_DSN");
  cmg_capabilities* c = cmgLogon(environment_, dsn.c_str(), nullptr, 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  // The null row must come first: it sets no prefix and so tests the name used by default, while
  // "Q7" stays set once stored.
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "libDUZOZ.so"},
      {"Q7", "libQ7ZOZ.so"},
  };
  for (const auto& [prefix, file] : cases) {
    if (prefix != nullptr) {
      ASSERT_EQ(cmgSetDllPrefix(environment_, prefix), 0);
    }
    kyErrorClearAll();
    int16_t cancelled = 0;
    EXPECT_EQ(cmgSqlBuilder(c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, &cancelled),
              1);
    EXPECT_EQ(errorNumbers(), std::vector<int32_t>{ZT_MSG_MODULE_NOT_LOADED});
    KyErrorInfo info{};
    ASSERT_EQ(kyErrorGet(0, &info), 0);
    EXPECT_NE(std::strstr(info.text, file), nullptr) << info.text;
    EXPECT_EQ(cancelled, 0);
  }
  kyErrorClearAll();
}

#ifdef ZTSQL_CONNECT_BUILDER_PATH
// The test module libCBZOZ.so (tests/support/connect_builder), opened here by its path so that
// the library's load by name finds it loaded already.
TEST_F(Builder, TheModuleRunsWithTheArgumentsUnchanged) {
  void* module = dlopen(ZTSQL_CONNECT_BUILDER_PATH, RTLD_NOW);
  ASSERT_NE(module, nullptr) << dlerror();
  std::string dsn = testVariable("ZTSQL_TEST_SQLITE_DSN");
  cmg_capabilities* c = cmgLogon(environment_, dsn.c_str(), nullptr, 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  ASSERT_EQ(cmgSetDllPrefix(environment_, "CB"), 0);
  struct Case {
    int16_t mode;
    int16_t cancelled;
    const char* statement;
  };
  for (const Case& t : {Case{1, 0, "SELECT * FROM built"}, Case{0, 1, ""}}) {
    kyErrorClearAll();
    // Fresh outputs each round keep the first round's values from satisfying the second round's
    // checks.
    int16_t mode = t.mode, cancelled = 0, tenth = 0;
    char statement[64] = "";
    cmg_capabilities* seenConnection = nullptr;
    ZtWindow seenWindow = nullptr;
    int window = 0;
    EXPECT_EQ(cmgSqlBuilder(c, &window, &mode, statement, &seenConnection, &seenWindow, nullptr,
                            nullptr, nullptr, nullptr, nullptr, &tenth, &cancelled),
              0)
        << errorSummary();
    EXPECT_EQ(cancelled, t.cancelled) << t.mode;
    EXPECT_STREQ(statement, t.statement);
    EXPECT_EQ(seenConnection, c);
    EXPECT_EQ(seenWindow, &window);
    // Counted from &mode, &tenth is the tenth argument, so the 10 shows that the five nulls before
    // it kept their places.
    EXPECT_EQ(tenth, 10);
    EXPECT_TRUE(errorNumbers().empty()) << errorSummary();
  }
  dlclose(module);
}
#endif

}  // namespace
