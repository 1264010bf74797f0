// Shared by the frame tests: a raw ODBC connection with a zero-filled environment record
// around its handle, as cmgInit would leave it, and the calling thread's error list.
#ifndef ZTSQL_TESTS_FRAME_FRAME_TEST_UTIL_H
#define ZTSQL_TESTS_FRAME_FRAME_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>

#include "frame/frame.h"
#include "odbc_test_env.h"
#include "util/errors.h"
#include "ztsql10/zt_connect.h"

namespace frametest {

inline KyErrorList& errorList() { return *mdsGetPerThreadData(0); }

// One line per entry, for assertion messages.
inline std::string describeErrors() {
  std::string lines;
  for (size_t i = 0; i < errorList().count(); ++i) {
    const KyError* e = errorList().at(i);
    lines += std::to_string(e->number()) + (e->severity() == kWarning ? " warning " : " error ") +
             "[" + e->sqlState() + "] native " + std::to_string(e->nativeError()) + ": " +
             e->text() + "\n";
  }
  return lines;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { errorList().clearAll(); }
  void TearDown() override { errorList().clearAll(); }

  // Connects and hangs the ODBC environment in `environment_`.
  void open(const std::string& connectString) {
    SQLRETURN rc = odbc_.connect(connectString);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << "connect failed: " << odbc_.describe();
    environment_.henv = odbc_.henv();
  }

  // A statement that ran `sql` and returned `rc`.
  SQLHSTMT run(const std::string& sql, SQLRETURN* rc) {
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    *rc = odbc_.exec(sql, &hstmt);
    return hstmt;
  }

  zttest::RawOdbc odbc_;
  cmgInfo environment_{};
};

}  // namespace frametest

#endif
