// Test helpers of the connection manager's suites: the test data sources named by the
// environment, an environment that is always ended, and a look at the error list.
#ifndef ZTSQL_TESTS_CONNECT_FIXTURE_H
#define ZTSQL_TESTS_CONNECT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connect/connect.h"

// The value of a ZTSQL_TEST_* variable; a missing one fails the test that asked.
std::string testVariable(const char* name);

// A data source of the test machine and the connection string that logs on to it.
struct TestSource {
  const char* label;  // "sqlite", "pg", "maria"
  std::string dsn;
  std::string connectString;
};
TestSource testSource(const std::string& label);

// The numbers of the calling thread's error list, oldest first, and its SQLSTATEs.
std::vector<int32_t> errorNumbers();
std::string errorSummary();

// Runs one statement on the connection's main handle with plain ODBC calls: "" on success,
// else the driver's first SQLSTATE and text.
std::string runStatement(cmg_capabilities* connection, const std::string& sql);

// An environment for one test, ended (with every connection) when the test ends.
class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  size_t connectionCount() const;

  cmgInfo* environment_ = nullptr;
};

#endif
