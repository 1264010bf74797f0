// Logons through the fault-injection driver: what the driver receives, refused and cancelled
// logons, failing profile calls, driver options, and the connection-handle bookkeeping of
// drivers that allow one active statement per handle.
#include <cstring>

#include "connect_fixture.h"
#include "util/lock.h"

namespace {

// The connection string the driver received on the connection's handle.
std::string received(SQLHDBC hdbc) {
  // The buffer starts as zeros, so a call that fails without writing gives an empty string and the
  // caller's comparison fails too. EXPECT is used here because ASSERT needs a function that
  // returns void.
  char text[1024] = {};
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetInfo(hdbc, 1900, text, sizeof text, &length), SQL_SUCCESS);
  return text;
}

class FaultLogon : public ConnectTest {};

TEST_F(FaultLogon, TheDriverReceivesTheRewrittenString) {
  struct Case {
    const char* dataSourceName;
    const char* connectString;
    int16_t clientLevel;
    const char* expected;
    const char* recordName;  // the record's dataSourceName
  };
  // In the first row DLG=1 goes but both semicolons around it stay, REREADAFTERINSERT=1 is taken
  // out, and client level 1 adds ModifySql=0;. In the second DRV= turns into DSN=, and with
  // neither a name from the caller nor LOGN= the record's name stays empty. In the third LOGN=
  // supplies that name, and MS=1 holds ModifySql=0 back in spite of level 1.
  const Case cases[] = {
      {"zt_fault_connect_plain", "UID=a;DLG=1;PWD=b;REREADAFTERINSERT=1", 1,
       "UID=a;;PWD=b;DSN=zt_fault_connect_plain;ModifySql=0;", "zt_fault_connect_plain"},
      {nullptr, "DRV=zt_fault_connect_plain;ALLOWLOCKS=1", 0, "DSN=zt_fault_connect_plain;", ""},
      {nullptr, "LOGN=zt_fault_connect_plain;MS=1", 1, "MS=1;DSN=zt_fault_connect_plain",
       "zt_fault_connect_plain"},
      {"zt_fault_connect_plain", nullptr, 0, "DSN=zt_fault_connect_plain",
       "zt_fault_connect_plain"},
  };
  for (const Case& t : cases) {
    // The level is set on the environment, not on the connection, so it is set again for each row;
    // the second row expects no ModifySql=0 after a first row that ran at level 1.
    ASSERT_EQ(cmgSetClientLevel(environment_, t.clientLevel), 0);
    cmg_capabilities* c = cmgLogon(environment_, t.dataSourceName, t.connectString, 0);
    ASSERT_NE(c, nullptr) << t.expected << "\n" << errorSummary();
    EXPECT_EQ(received(c->hdbc), t.expected);
    EXPECT_STREQ(c->dataSourceName, t.recordName) << t.expected;
    EXPECT_EQ(cmgLogoff(c), 0) << errorSummary();
  }
}

TEST_F(FaultLogon, DriverOptionsReachEveryNewHandle) {
  // The options go to the environment before the logon, so that the connection about to be made
  // picks them up.
  ASSERT_EQ(cmgSetDriverOption(environment_, "option text", 42), 0);
  cmg_capabilities* c = cmgLogon(environment_, "zt_fault_connect_plain", "ALLOWLOCKS=1", 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  char text[300] = {};
  ASSERT_EQ(SQLGetConnectOption(c->hdbc, 1041, text), SQL_SUCCESS);
  EXPECT_STREQ(text, "option text");
  SQLULEN value = 0;
  ASSERT_EQ(SQLGetConnectOption(c->hdbc, 1042, &value), SQL_SUCCESS);
  EXPECT_EQ(static_cast<uint32_t>(value), 42u);
  // Cleared so that the 42 read just before cannot pass for an answer. The comparisons take the
  // low 32 bits of the SQLULEN.
  value = 0;
  ASSERT_EQ(SQLGetConnectOption(c->hdbc, 1040, &value), SQL_SUCCESS);
  EXPECT_EQ(static_cast<uint32_t>(value), 1u);
  // An extra handle gets them too.
  SQLHDBC extra = openExtraHdbc(c);
  ASSERT_NE(extra, nullptr) << errorSummary();
  ASSERT_EQ(SQLGetConnectOption(extra, 1041, text), SQL_SUCCESS);
  EXPECT_STREQ(text, "option text");
  // It connects with the completed string of the main handle.
  EXPECT_EQ(received(extra), c->connectString);
  // The test opened this handle itself and gives it back itself; ODBC refuses SQLFreeConnect on a
  // handle that is still connected, so the disconnect comes first.
  SQLDisconnect(extra);
  SQLFreeConnect(extra);
}

TEST_F(FaultLogon, OneConnectionOnlyRefusesASecondLogon) {
  cmg_capabilities* first = cmgLogon(environment_, "zt_fault_connect_oneconn", nullptr, 0);
  ASSERT_NE(first, nullptr) << errorSummary();
  EXPECT_NE(first->capabilityFlags & CMG_CAP_ONE_CONNECTION_ONLY, 0u);
  // The list is compared as a whole below, so it must hold nothing but what the refused logon
  // adds.
  kyErrorClearAll();
  EXPECT_EQ(cmgLogon(environment_, "zt_fault_connect_oneconn", nullptr, 0), nullptr);
  EXPECT_EQ(errorNumbers(), std::vector<int32_t>{ZT_MSG_LOGON_ONCE_ONLY});
  EXPECT_EQ(connectionCount(), 1u);
  // Reuse is still allowed, and another slot may log on.
  EXPECT_EQ(cmgLogon(environment_, "zt_fault_connect_oneconn", nullptr, CMG_LOGON_REUSE), first);
  // The limit holds within a slot: with slot 1 chosen, the same data source logs on again although
  // slot 0 still has its connection.
  ASSERT_EQ(cmgSetSlot(environment_, 1), 0);
  cmg_capabilities* other = cmgLogon(environment_, "zt_fault_connect_oneconn", nullptr, 0);
  EXPECT_NE(other, nullptr) << errorSummary();
  ASSERT_EQ(cmgSetSlot(environment_, 0), 0);
}

TEST_F(FaultLogon, FailedLogonsLeaveNoConnection) {
  struct Case {
    const char* dataSourceName;
    int32_t message;  // 0: the driver's own message
  };
  const Case cases[] = {
      {"zt_fault_connect_cancel", 2101},
      {"zt_fault_connect_badtxn", 0},
      {"zt_fault_connect_badtypes", 0},
  };
  for (const Case& t : cases) {
    kyErrorClearAll();
    EXPECT_EQ(cmgLogon(environment_, t.dataSourceName, nullptr, 0), nullptr) << t.dataSourceName;
    // No round leaves a connection behind, so the list must be empty here, not just free of this
    // data source.
    EXPECT_EQ(environment_->connections, nullptr) << t.dataSourceName;
    std::vector<int32_t> numbers = errorNumbers();
    // This has to stop the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(numbers.empty()) << t.dataSourceName;
    if (t.message != 0) {
      EXPECT_EQ(numbers.back(), t.message) << t.dataSourceName << "\n" << errorSummary();
    } else {
      // 4535 is the number under which the driver's own message is listed. The list runs oldest
      // first, so back() is the latest entry.
      EXPECT_EQ(numbers.back(), 4535) << t.dataSourceName << "\n" << errorSummary();
    }
  }
}

TEST_F(FaultLogon, AdoptedHandleStaysTheCallersOnFailure) {
  // Both strings connect at the ODBC level; the second fails later, while the handle is being
  // adopted, which is the case where ownership matters.
  const std::pair<const char*, bool> cases[] = {
      {"DSN=zt_fault_connect_plain", true},
      {"DSN=zt_fault_connect_badtxn", false},
  };
  for (const auto& [connectString, adopted] : cases) {
    SQLHDBC hdbc = SQL_NULL_HDBC;
    // The handle is allocated from the environment's own henv, as the connection that adopts it
    // will live in that environment.
    ASSERT_EQ(SQLAllocConnect(environment_->henv, &hdbc), SQL_SUCCESS);
    SQLCHAR out[512];
    SQLSMALLINT outLength = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(hdbc, nullptr, (SQLCHAR*)connectString, SQL_NTS, out,
                                               sizeof out, &outLength, SQL_DRIVER_NOPROMPT)));
    cmg_capabilities* c = cmgLogonWithODBCHdbc(environment_, hdbc);
    EXPECT_EQ(c != nullptr, adopted) << connectString << "\n" << errorSummary();
    if (c != nullptr) {
      // The connection works on the very handle it was given. After a successful adoption the test
      // leaves disconnecting and freeing to cmgLogoff.
      EXPECT_EQ(c->hdbc, hdbc);
      EXPECT_EQ(c->connectionNumber, 1);
      // No data source name or connection string passed through the library here, so both stay
      // unset, and the name is found in connectedDsn instead. The lookup below also shows that
      // case does not matter.
      EXPECT_STREQ(c->dataSourceName, "");
      EXPECT_STREQ(c->connectedDsn, "zt_fault_connect_plain");
      EXPECT_EQ(c->connectString, nullptr);
      EXPECT_EQ(cmgGetCurrent(environment_), c);
      EXPECT_EQ(cmgConFromString(environment_, 0, "ZT_FAULT_CONNECT_PLAIN"), c);
      EXPECT_EQ(cmgLogoff(c), 0) << errorSummary();
    } else {
      EXPECT_EQ(environment_->connections, nullptr);
      // The caller's handle is still connected and usable.
      char name[64] = {};
      SQLSMALLINT length = 0;
      EXPECT_EQ(SQLGetInfo(hdbc, SQL_DATA_SOURCE_NAME, name, sizeof name, &length), SQL_SUCCESS);
      EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
      EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
    }
  }
}

// Connection-handle bookkeeping of one-statement drivers.
class OneStatement : public ConnectTest {
 protected:
  // The base class must run first, since it provides the environment to log on to. A failed ASSERT
  // in SetUp keeps the test body from running with a null c_.
  void SetUp() override {
    ConnectTest::SetUp();
    c_ = cmgLogon(environment_, "zt_fault_connect_onestmt", nullptr, 0);
    ASSERT_NE(c_, nullptr) << errorSummary();
  }
  // takeHdbc is entered with the connection's lock held. True asks for the handle of a transaction
  // statement, false for that of another statement.
  SQLHDBC take(bool forTransaction) {
    c_->lock->lock();
    return takeHdbc(c_, forTransaction);
  }
  // The environment's lock is taken before the connection's, and the guards release them in
  // reverse order.
  void give(SQLHDBC hdbc) {
    KyLockGuard environmentGuard(environment_->lock);
    KyLockGuard guard(c_->lock);
    returnHdbc(c_, hdbc);
  }
  cmg_capabilities* c_ = nullptr;
};

TEST_F(OneStatement, StatementsGetHandlesOfTheirOwn) {
  EXPECT_TRUE(multipleHandleMode(c_));
  // 105 is what a source without profile keys gets; the one-statement driver adds 0x2D00 (11520),
  // which makes 11625.
  EXPECT_EQ(c_->cursorOptions, 105 + 0x2D00);
  SQLHDBC main = c_->hdbc;
  // After logon the main handle doubles as the spare, so the first statement needs no new
  // connection.
  EXPECT_EQ(c_->spareHdbc, main);

  SQLHDBC first = take(false);  // the spare, which is the main handle
  EXPECT_EQ(first, main);
  EXPECT_EQ(c_->spareHdbc, nullptr);
  SQLHDBC second = take(false);  // no spare left: a new handle
  ASSERT_NE(second, nullptr) << errorSummary();
  EXPECT_NE(second, main);
  give(second);  // no spare: it is kept
  EXPECT_EQ(c_->spareHdbc, second);
  give(first);  // the main handle comes back: the other spare goes
  EXPECT_EQ(c_->spareHdbc, main);

  // Inside a transaction the main handle is never handed out for other statements.
  c_->transactionState = 1;
  // The state is set by hand, so no real transaction runs and just the bookkeeping is tested.
  // Taking the main handle also empties the spare, which was the same handle.
  EXPECT_EQ(take(true), main);
  EXPECT_EQ(c_->spareHdbc, nullptr);
  SQLHDBC other = take(false);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, main);
  give(main);
  EXPECT_EQ(c_->spareHdbc, main);
  // The spare is the main handle now, yet a statement outside the transaction must not get it, so
  // it receives another one.
  SQLHDBC again = take(false);
  EXPECT_NE(again, main);
  give(again);
  give(other);  // a spare exists already: freed
  c_->transactionState = 0;
  // Without a transaction a transaction statement takes the spare as the main handle.
  SQLHDBC spare = c_->spareHdbc;
  EXPECT_EQ(take(true), spare);
  EXPECT_EQ(c_->hdbc, spare);
  give(main);
}

TEST_F(OneStatement, TwoOpenResultsLiveOnTwoHandles) {
  ConnectionStatement a(c_), b(c_);
  ASSERT_EQ(a.open(), 0) << errorSummary();
  ASSERT_EQ(b.open(), 0) << errorSummary();
  EXPECT_NE(lookupStatementHdbc(c_, a.handle(), false), lookupStatementHdbc(c_, b.handle(), false));
  // Empty catalog, schema and table names together with the type "%" make SQLTables list the table
  // types, so the test depends on no table being there.
  SQLCHAR empty[1] = {0};
  SQLCHAR all[2] = {'%', 0};
  // This result stays open while b runs its own; on a shared handle the driver's limit of one
  // active statement would stand in the way.
  EXPECT_EQ(a.check(SQLTables(a.handle(), empty, 0, empty, 0, empty, 0, all, SQL_NTS)), 0);
  EXPECT_EQ(b.check(SQLTables(b.handle(), empty, 0, empty, 0, empty, 0, all, SQL_NTS)), 0)
      << errorSummary();
  // Logoff releases the extra handle with the statements still open.
}

TEST_F(FaultLogon, OneConnectionOnlyKeepsEveryStatementOnTheMainHandle) {
  cmg_capabilities* c = cmgLogon(environment_, "zt_fault_connect_onestmt_onecon", nullptr, 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  // A further handle would be a second connection, which this source forbids, so the connection
  // stays out of multiple-handle mode despite the one-statement limit.
  EXPECT_FALSE(multipleHandleMode(c));
  for (int i = 0; i < 2; ++i) {
    c->lock->lock();
    // The first round asks for a transaction statement and the second for another one; both get
    // the main handle, though nothing is returned in between.
    EXPECT_EQ(takeHdbc(c, i == 0), c->hdbc);
  }
}

}  // namespace
