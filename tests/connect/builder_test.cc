// The SQL builder module: its name, the prefix that may change it, and a module that is missing.
#include <cstring>

#include "connect_fixture.h"

namespace {

class Builder : public ConnectTest {};

TEST_F(Builder, PrefixTakesOnlyLettersAndDigits) {
  const std::pair<const char*, bool> cases[] = {
      {"AB", true}, {"z9", true}, {"ABC", true}, {"/x", false}, {"..", false},
      {"A", false}, {"", false},  {"A/", false}, {"a ", false}, {"\xC3\xA9", false},
  };
  for (const auto& [prefix, accepted] : cases) {
    kyErrorClearAll();
    environment_->dllPrefix[0] = environment_->dllPrefix[1] = '\0';
    EXPECT_EQ(cmgSetDllPrefix(environment_, prefix), accepted ? 0 : 1) << "'" << prefix << "'";
    if (accepted) {
      EXPECT_EQ(std::string(environment_->dllPrefix, 2), std::string(prefix, 2));
    } else {
      EXPECT_EQ(environment_->dllPrefix[0], '\0') << prefix;
      EXPECT_EQ(errorNumbers(), std::vector<int32_t>{4535}) << prefix;
    }
  }
  EXPECT_EQ(cmgSetDllPrefix(environment_, nullptr), 1);
  kyErrorClearAll();
}

TEST_F(Builder, AMissingModuleIsReportedByItsFileName) {
  std::string dsn = testVariable("ZTSQL_TEST_SQLITE_DSN");
  cmg_capabilities* c = cmgLogon(environment_, dsn.c_str(), nullptr, 0);
  ASSERT_NE(c, nullptr) << errorSummary();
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
    EXPECT_EQ(errorNumbers(), std::vector<int32_t>{2105});
    KyErrorInfo info{};
    ASSERT_EQ(kyErrorGet(0, &info), 0);
    EXPECT_NE(std::strstr(info.text, file), nullptr) << info.text;
    EXPECT_EQ(cancelled, 0);
  }
  kyErrorClearAll();
}

}  // namespace
