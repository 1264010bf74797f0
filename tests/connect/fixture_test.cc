// The helpers of connect_fixture.h (kept in a _test.cc file so that the suite's glob builds
// them into the test program).
#include <cstdlib>

#include "connect_fixture.h"

// Reads the test settings from environment variables, gathers the library's error list and runs
// plain statements for the connection tests. A missing or empty setting records a failure without
// stopping the test, so callers go on with an empty string. The error helpers ask for entries by
// index until the library has no more, and reading leaves the list as it was. ConnectTest clears
// that list before and after each test, so one test's errors don't show up in the next.
std::string testVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << "the test variable " << name
                  << " is not set (source /tmp/ztdev/env.sh or run scripts/test)";
    return std::string();
  }
  return value;
}

TestSource testSource(const std::string& label) {
  if (label == "sqlite") return {"sqlite", testVariable("ZTSQL_TEST_SQLITE_DSN"), ""};
  // A label other than "sqlite" and "pg" means the Maria source here and in the returned label.
  std::string dsn = testVariable(label == "pg" ? "ZTSQL_TEST_PG_DSN" : "ZTSQL_TEST_MARIA_DSN");
  std::string credentials =
      "UID=" + testVariable("ZTSQL_TEST_USER") + ";PWD=" + testVariable("ZTSQL_TEST_PASSWORD");
  return {label == "pg" ? "pg" : "maria", dsn, credentials};
}

std::vector<int32_t> errorNumbers() {
  std::vector<int32_t> numbers;
  KyErrorInfo info{};
  for (uint32_t i = 0; kyErrorGet(i, &info) == 0; ++i) numbers.push_back(info.number);
  return numbers;
}

std::string errorSummary() {
  std::string summary;
  KyErrorInfo info{};
  for (uint32_t i = 0; kyErrorGet(i, &info) == 0; ++i) {
    summary += std::to_string(info.number) + " [" + info.sqlState + "] " + info.text + "\n";
  }
  return summary;
}

void ConnectTest::SetUp() {
  kyErrorClearAll();
  environment_ = cmgInit(0);
  ASSERT_NE(environment_, nullptr);
}

void ConnectTest::TearDown() {
  // GoogleTest runs TearDown even after a fatal failure in SetUp, so the environment can still be
  // null.
  if (environment_ != nullptr) {
    EXPECT_EQ(cmgTerm(environment_), 0) << errorSummary();
  }
  kyErrorClearAll();
}

std::string runStatement(cmg_capabilities* c, const std::string& sql) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  if (SQLAllocStmt(static_cast<SQLHDBC>(c->hdbc), &hstmt) != SQL_SUCCESS) return "no statement";
  // SQLExecDirect takes a non-const pointer, and SQL_NTS relies on the terminating null that the
  // copy carries.
  std::string copy = sql;
  const SQLRETURN rc = SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(copy.data()), SQL_NTS);
  std::string result;
  if (!SQL_SUCCEEDED(rc)) {
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLError(nullptr, nullptr, hstmt, state, &native, text, sizeof text, &length);
    result = std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
    // With state and text both empty only the joining blank is left, size 1. An empty result means
    // success, so a failure must return some text.
    if (result.size() < 2) result = "failed";
  }
  SQLFreeStmt(hstmt, SQL_DROP);
  return result;
}

size_t ConnectTest::connectionCount() const {
  size_t count = 0;
  for (cmg_capabilities* c = environment_->connections; c != nullptr; c = c->next) ++count;
  return count;
}

TEST(ConnectFixture, ErrorSummaryListsEveryEntry) {
  kyErrorClearAll();
  addCatalogError(2101);
  addCatalogError(2100);
  // 2101 was added first and comes first: the order of adding counts, not the number.
  EXPECT_EQ(errorNumbers(), (std::vector<int32_t>{2101, 2100}));
  EXPECT_NE(errorSummary().find("Connection cancelled."), std::string::npos);
  kyErrorClearAll();
}
