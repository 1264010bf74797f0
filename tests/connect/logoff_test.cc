// Ending connections, and reporting through a connection's statements.
#include <cstring>

#include "connect_fixture.h"
#include "util/lock.h"

namespace {

// Ends connections through cmgLogoff and cmgTerm and checks what is left: the environment's list,
// the cache file, the set of live connections and the error list. A plain logoff that fails keeps
// the connection, while ending the environment goes through with it. The last test runs a bad
// statement and checks how its diagnostics reach the library's errors through the connection that
// owns it.
class Logoff : public ConnectTest {
 protected:
  cmg_capabilities* logon(const char* dsn = nullptr) {
    std::string name = dsn != nullptr ? std::string(dsn) : testVariable("ZTSQL_TEST_SQLITE_DSN");
    return cmgLogon(environment_, name.c_str(), nullptr, 0);
  }
};

TEST_F(Logoff, AnUndeletableCacheFileStopsOnlyTheUnforcedLogoff) {
  cmg_capabilities* c = logon();
  ASSERT_NE(c, nullptr) << errorSummary();
  // The directory does not exist, so deleting this file fails.
  ASSERT_EQ(replaceText(c->tableCacheFile, "/nonexistent/dir/cache.tmp"), 0);
  kyErrorClearAll();
  EXPECT_EQ(cmgLogoff(c), 1);
  EXPECT_EQ(errorNumbers(), std::vector<int32_t>{ZT_MSG_DRIVER_ERROR});
  EXPECT_EQ(environment_->connections, c);  // still listed
  // With caching mode 1 the file is the caller's and is left alone.
  c->tableCaching = 1;
  // Bit 0 stands for slot 0. It is set again so that the second logoff has slot 0's hold to end,
  // whatever the failed one left in the mask.
  c->slotsLoggedOn |= 1;
  EXPECT_EQ(cmgLogoff(c), 0) << errorSummary();
  EXPECT_EQ(environment_->connections, nullptr);
}

TEST_F(Logoff, TermForcesTheLogoffThroughFailures) {
  // Uses an environment of its own, because TearDown calls cmgTerm on environment_ and would
  // otherwise end the same one twice.
  cmgInfo* environment = cmgInit(0);
  ASSERT_NE(environment, nullptr);
  std::string dsn = testVariable("ZTSQL_TEST_SQLITE_DSN");
  cmg_capabilities* c = cmgLogon(environment, dsn.c_str(), nullptr, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(replaceText(c->tableCacheFile, "/nonexistent/dir/cache.tmp"), 0);
  c->transactionState = 1;  // rolled back by the forced logoff
  EXPECT_EQ(cmgTerm(environment), 0) << errorSummary();
}

TEST_F(Logoff, TheCacheFileGoesWithTheConnection) {
  cmg_capabilities* c = logon();
  ASSERT_NE(c, nullptr) << errorSummary();
  std::string file =
      testVariable("ZTSQL_TEST_DIR") + "/connect_cache_" + std::to_string(getpid()) + ".tmp";
  // An empty file is enough: it must exist before the logoff for its absence afterwards to prove
  // the deletion.
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(replaceText(c->tableCacheFile, file), 0);
  EXPECT_EQ(cmgLogoff(c), 0) << errorSummary();
  EXPECT_EQ(std::fopen(file.c_str(), "r"), nullptr);
}

TEST_F(Logoff, LiveConnectionsAreKnownUntilTheirLogoff) {
  cmg_capabilities* c = logon();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(isLiveConnection(c));
  // The check must cope with an address that was never a connection, which also lets it be asked
  // about c after the logoff.
  int other = 0;
  EXPECT_FALSE(isLiveConnection(&other));
  EXPECT_FALSE(isLiveConnection(nullptr));
  ASSERT_EQ(cmgLogoff(c), 0);
  EXPECT_FALSE(isLiveConnection(c));
}

TEST_F(Logoff, ConnectRefusesARecordThatIsConnected) {
  cmg_capabilities* c = logon();
  ASSERT_NE(c, nullptr);
  kyErrorClearAll();
  // A refused connect must also leave the existing connection in the list.
  EXPECT_EQ(cmgConnect(c, "", 0), 1);
  EXPECT_EQ(errorNumbers(), std::vector<int32_t>{ZT_MSG_DRIVER_ERROR});
  EXPECT_EQ(environment_->connections, c);
}

TEST_F(Logoff, StatementErrorsAreReportedThroughTheOwningHandle) {
  cmg_capabilities* c = logon("zt_fault_connect_onestmt");
  ASSERT_NE(c, nullptr) << errorSummary();
  ConnectionStatement statement(c);
  ASSERT_EQ(statement.open(), 0) << errorSummary();
  SQLCHAR bad[] = "SELECT FROM nowhere_at_all";
  SQLRETURN rc = SQLExecDirect(statement.handle(), bad, SQL_NTS);
  ASSERT_EQ(rc, SQL_ERROR);
  DriverDiagnostics record{};
  EXPECT_EQ(readStatementDiagnostics(c, statement.handle(), record), sqlStateCode("S1000"));
  EXPECT_GT(record.textLength, 0);
  // Fails a second time so that setStatementError has fresh diagnostics to read. The list is
  // cleared after it, so the one entry counted below comes from setStatementError alone.
  rc = SQLExecDirect(statement.handle(), bad, SQL_NTS);
  kyErrorClearAll();
  EXPECT_EQ(setStatementError(c, statement.handle(), rc), 1);
  EXPECT_EQ(errorNumbers().size(), 1u) << errorSummary();
  // A statement the connection does not know: failure with nothing added.
  kyErrorClearAll();
  int unknown = 0;
  EXPECT_EQ(setStatementError(c, &unknown, SQL_ERROR), 1);
  EXPECT_EQ(readStatementDiagnostics(c, &unknown, record), -1);
  EXPECT_EQ(readFetchDiagnostics(c, &unknown, record), -1);
  EXPECT_TRUE(errorNumbers().empty());
  EXPECT_EQ(setStatementError(c, &unknown, SQL_SUCCESS), 0);
  // setStatementErrorRelease gives up the connection's lock even when the statement succeeded, so
  // the test must take it first.
  c->lock->lock();
  EXPECT_EQ(setStatementErrorRelease(c, statement.handle(), SQL_SUCCESS), 0);
  KyLockGuard relocked(c->lock);  // released by the call above
}

}  // namespace
