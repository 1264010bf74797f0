// Logging on and off on the real drivers: numbering, reuse, display names, the current
// connection, iteration, slots and the end of the environment.
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "connect_fixture.h"

namespace {

// Logs on to the test databases and follows each connection through its life in the environment:
// its number, its place in the list, the slots that hold it and its end. New connections go to the
// front of the list, so iteration meets the latest first. Bit masks on the connection record which
// slots are logged on to it and for which it is current, and switching the environment's slot
// changes what the same calls return. Failed logons are checked for leaving no connection in the
// list and no password in the errors.
class Logon : public ConnectTest {
 protected:
  cmg_capabilities* logonSqlite(const char* connectString = "", uint16_t flags = 0) {
    // Kept in a member because the display names the tests expect are built from it.
    sqlite_ = testVariable("ZTSQL_TEST_SQLITE_DSN");
    return cmgLogon(environment_, sqlite_.c_str(), connectString, flags);
  }
  std::string sqlite_;
};

// With a source called "db", the first connection is found as "db" and the second as "db2-db":
// number 1 is not written, later ones are.
TEST_F(Logon, TwoLogonsAreNumberedAndFoundByTheirDisplayNames) {
  cmg_capabilities* first = logonSqlite();
  cmg_capabilities* second = logonSqlite();
  ASSERT_NE(first, nullptr) << errorSummary();
  ASSERT_NE(second, nullptr) << errorSummary();
  EXPECT_NE(first, second);
  EXPECT_EQ(first->connectionNumber, 1);
  EXPECT_EQ(second->connectionNumber, 2);
  EXPECT_EQ(environment_->connections, second);  // new connections go to the front
  EXPECT_EQ(cmgGetCurrent(environment_), second);
  // The second logon took over as current for slot 0, so no slot has the first as current any
  // more.
  EXPECT_EQ(first->slotsCurrent, 0u);

  // Without a server part, a display name ends in the connected DSN.
  std::string dsnUpper = sqlite_;
  // std::toupper is undefined for negative values, which a plain char can hold, hence the cast
  // through unsigned char.
  for (char& ch : dsnUpper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Find {
    uint16_t kind;
    std::string text;
    cmg_capabilities* expected;
  };
  // Kinds 0 and 4 look up the display name: the bare source name is number 1, and number 2 needs
  // its full form, so the name with just "2" after it finds nothing. Kinds 1 and 3 with the bare
  // source name give the second connection instead. Upper-case rows show that case does not matter
  // for kinds 0 and 1.
  const Find finds[] = {
      {0, sqlite_, first},
      {0, dsnUpper, first},
      {0, sqlite_ + "2-" + sqlite_, second},
      {0, dsnUpper + "2-" + dsnUpper, second},
      {0, sqlite_ + "2", nullptr},
      {0, sqlite_ + "3-" + sqlite_, nullptr},
      {0, sqlite_ + "2-other", nullptr},
      {0, "nothing", nullptr},
      {4, sqlite_ + "2-" + sqlite_, second},
      {1, dsnUpper, second},
      {3, sqlite_, second},
      {1, "nothing", nullptr},
      {2, "orders.dbf", nullptr},
      {2, "noextension", nullptr},
  };
  for (const Find& f : finds) {
    EXPECT_EQ(cmgConFromString(environment_, f.kind, f.text.c_str()), f.expected)
        << "kind " << f.kind << " '" << f.text << "'";
  }
  // A number is never reused while its connection lives.
  ASSERT_EQ(cmgLogoff(first), 0) << errorSummary();
  // With only number 2 live, the third logon gets the lowest free number, 1. The fourth then finds
  // 1 and 2 taken and gets 3.
  cmg_capabilities* third = logonSqlite();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->connectionNumber, 1);
  cmg_capabilities* fourth = logonSqlite();
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth->connectionNumber, 3);
  EXPECT_EQ(connectionCount(), 3u);
}

TEST_F(Logon, ReuseNeedsFlagOneAndTheSameUser) {
  TestSource pg = testSource("pg");
  std::string user = testVariable("ZTSQL_TEST_USER");
  cmg_capabilities* first = cmgLogon(environment_, pg.dsn.c_str(), pg.connectString.c_str(), 0);
  ASSERT_NE(first, nullptr) << errorSummary();
  std::string upperUser = user;
  for (char& ch : upperUser) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The record holds the user in upper case however it was typed, and both spellings in the table
  // below must reuse the connection.
  EXPECT_STREQ(first->userId, upperUser.c_str());

  struct Reuse {
    std::string connectString;
    uint16_t flags;
    bool reused;
  };
  std::string password = ";PWD=" + testVariable("ZTSQL_TEST_PASSWORD");
  const Reuse cases[] = {
      {"UID=" + user + password, CMG_LOGON_REUSE, true},
      {"UID=" + upperUser + password, CMG_LOGON_REUSE, true},
      {"", CMG_LOGON_REUSE, true},  // no keyword to compare
      {"UID=" + user + password, 0, false},
      {"SRVR=host:db;UID=" + user + password, CMG_LOGON_REUSE, false},  // no server name
      {"DBNAME=x;UID=" + user + password, CMG_LOGON_REUSE, false},
  };
  // Each row starts with only the first connection open, so reuse can find nothing else. A reused
  // logon leaves the count at 1, a new one makes it 2.
  for (const Reuse& r : cases) {
    size_t before = connectionCount();
    cmg_capabilities* c = cmgLogon(environment_, pg.dsn.c_str(), r.connectString.c_str(), r.flags);
    ASSERT_NE(c, nullptr) << r.connectString << "\n" << errorSummary();
    EXPECT_EQ(c == first, r.reused) << r.connectString;
    EXPECT_EQ(connectionCount(), before + (r.reused ? 0 : 1)) << r.connectString;
    if (!r.reused) {
      // Logs off at once so that a later row cannot match this connection instead of the first.
      ASSERT_EQ(cmgLogoff(c), 0) << errorSummary();
    }
  }
  // Reuse leaves the current connection as it was.
  cmg_capabilities* other = logonSqlite();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(cmgLogon(environment_, pg.dsn.c_str(), pg.connectString.c_str(), CMG_LOGON_REUSE),
            first);
  EXPECT_EQ(cmgGetCurrent(environment_), other);
}

TEST_F(Logon, ADifferentUserGetsANewConnection) {
  cmg_capabilities* alice = logonSqlite("UID=alice");
  ASSERT_NE(alice, nullptr) << errorSummary();
  // Reuse is asked for, but the only open connection belongs to alice, so a second one is made and
  // gets number 2.
  cmg_capabilities* bob = logonSqlite("UID=bob", CMG_LOGON_REUSE);
  ASSERT_NE(bob, nullptr) << errorSummary();
  EXPECT_NE(bob, alice);
  EXPECT_EQ(bob->connectionNumber, 2);
  EXPECT_EQ(connectionCount(), 2u);
}

TEST_F(Logon, FailedLogonLeavesNothingBehind) {
  kyErrorClearAll();
  EXPECT_EQ(cmgLogon(environment_, "zt_connect_no_such_dsn", nullptr, 0), nullptr);
  EXPECT_EQ(environment_->connections, nullptr);
  KyErrorInfo info{};
  // The first entry carries the state the driver manager gives for an unknown data source name.
  ASSERT_EQ(kyErrorGet(0, &info), 0);
  EXPECT_STREQ(info.sqlState, "IM002") << errorSummary();
  // A bad value of the library's own items fails before the driver is asked.
  kyErrorClearAll();
  EXPECT_EQ(logonSqlite("REREADAFTERINSERT=x"), nullptr);
  // Exactly one entry is expected: an attempt at the driver would have added to it or let the
  // logon succeed.
  EXPECT_EQ(errorNumbers(), std::vector<int32_t>{ZT_MSG_NOT_A_NUMBER});
  EXPECT_EQ(environment_->connections, nullptr);
  // A wrong password on the server database.
  kyErrorClearAll();
  TestSource pg = testSource("pg");
  std::string wrong = "UID=" + testVariable("ZTSQL_TEST_USER") + ";PWD=wrong-password";
  EXPECT_EQ(cmgLogon(environment_, pg.dsn.c_str(), wrong.c_str(), 0), nullptr);
  EXPECT_EQ(environment_->connections, nullptr);
  // The error texts must not repeat the password from the connect string.
  EXPECT_EQ(errorSummary().find("wrong-password"), std::string::npos) << errorSummary();
}

TEST_F(Logon, ConnectionFlagsComeFromTheString) {
  cmg_capabilities* c = logonSqlite("REREADAFTERINSERT=1;REREADAFTERUPDATE=0");
  ASSERT_NE(c, nullptr) << errorSummary();
  // The value 1 leaves the flag set and 0 leaves it clear, so the items are read by value and not
  // by mere presence.
  EXPECT_NE(c->capabilityFlags2 & CMG_CAP2_REREAD_AFTER_INSERT, 0u);
  EXPECT_EQ(c->capabilityFlags2 & CMG_CAP2_REREAD_AFTER_UPDATE, 0u);
  // The driver never saw the library's own items.
  ASSERT_NE(c->connectString, nullptr);
  EXPECT_EQ(std::strstr(c->connectString, "REREAD"), nullptr) << c->connectString;
}

TEST_F(Logon, AConnectionWithoutADataSourceIsListedUnderItsDsn) {
  std::string database = testVariable("ZTSQL_TEST_DIR") + "/connect_dsnless.db";
  // Names a driver in place of a data source, which is enough for a logon without a source name.
  std::string text = "DRIVER={SQLite3};Database=" + database;
  kyErrorClearAll();
  cmg_capabilities* c = cmgLogon(environment_, nullptr, text.c_str(), 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  EXPECT_STREQ(c->dataSourceName, "");
  EXPECT_EQ(c->connectionNumber, 1);
  EXPECT_EQ(c->filePattern, nullptr);
  // The data source list does not hold it: the search's end stays in the list.
  std::vector<int32_t> numbers = errorNumbers();
  // The logon succeeds and yet leaves this entry, so a non-empty error list alone does not mean
  // failure.
  EXPECT_NE(std::find(numbers.begin(), numbers.end(), 4530), numbers.end()) << errorSummary();
  // The connection still has the file open. Its name can go now, and TearDown closes the
  // connection later.
  std::remove(database.c_str());
}

TEST_F(Logon, IterationListsLoggedOnConnections) {
  // With no connection the iteration ends at once.
  EXPECT_EQ(cmgConnections(environment_, 2), nullptr);
  cmg_capabilities* a = logonSqlite();
  cmg_capabilities* b = logonSqlite();
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_EQ(cmgConnections(environment_, 0), nullptr);  // flag 2 is required
  // The environment remembers the position between calls. A null result ends the round and the
  // next call starts again at the front, which the second round checks.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(cmgConnections(environment_, 2), b);
    EXPECT_EQ(cmgConnections(environment_, 2), a);
    EXPECT_EQ(cmgConnections(environment_, 2), nullptr);
  }
  b->capabilityFlags |= CMG_CAP_SKIPPED_BY_ENUMERATION;
  // Adding 4 leaves out connections marked as skipped, so b is passed over and a comes first. The
  // calls above, without 4, are not affected by the mark.
  EXPECT_EQ(cmgConnections(environment_, 2 | 4), a);
  EXPECT_EQ(cmgConnections(environment_, 2 | 4), nullptr);
  // Another slot has logged on to neither.
  ASSERT_EQ(cmgSetSlot(environment_, 5), 0);
  // Both the iteration and the current connection go by the environment's slot. Slot 5 sees
  // neither connection although both are still in the list.
  EXPECT_EQ(cmgConnections(environment_, 2), nullptr);
  EXPECT_EQ(cmgGetCurrent(environment_), nullptr);
  ASSERT_EQ(cmgSetSlot(environment_, 0), 0);
  // Starting a name iteration ends a running connection iteration.
  EXPECT_EQ(cmgConnections(environment_, 2), b);
  char name[1024];
  EXPECT_EQ(cmgNames(environment_, 0, name), 0);
  // The iteration had already returned b, so without the restart this call would return a.
  EXPECT_EQ(cmgConnections(environment_, 2), b);
  EXPECT_EQ(cmgConnections(environment_, 2), a);
}

TEST_F(Logon, CurrentConnectionFollowsSetCurrent) {
  cmg_capabilities* a = logonSqlite();
  cmg_capabilities* b = logonSqlite();
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_EQ(cmgGetCurrent(environment_), b);
  EXPECT_EQ(cmgSetCurrent(environment_, a), 0);
  EXPECT_EQ(cmgGetCurrent(environment_), a);
  // Slot 0 has one current connection at a time: choosing a takes the slot's bit from b. Setting
  // null below leaves the slot with none.
  EXPECT_EQ(b->slotsCurrent, 0u);
  EXPECT_EQ(cmgSetCurrent(environment_, nullptr), 0);
  EXPECT_EQ(cmgGetCurrent(environment_), nullptr);
}

TEST_F(Logon, ASecondSlotSharesTheConnectionWithSlotZero) {
  ASSERT_EQ(cmgSetSlot(environment_, 3), 0);
  cmg_capabilities* c = logonSqlite();
  ASSERT_NE(c, nullptr) << errorSummary();
  // Logging on from slot 3 sets bits 3 and 0, 8 + 1 = 9. The flag checked next marks that slot 0's
  // bit is held for another slot and is not a logon of its own.
  EXPECT_EQ(c->slotsLoggedOn, (uint64_t{1} << 3) | 1);
  EXPECT_NE(c->capabilityFlags & CMG_CAP_HELD_FOR_OTHER_SLOT, 0u);
  // Slot 3 logs off; only slot 0's hold on its behalf is left, so the connection ends.
  EXPECT_EQ(cmgLogoff(c), 0);
  EXPECT_EQ(environment_->connections, nullptr);

  // Slot 0 logs on too: the connection stays open when slot 3 leaves.
  cmg_capabilities* shared = logonSqlite();
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(cmgSetSlot(environment_, 0), 0);
  // Reuse gives slot 0 the same record and not a second connection.
  EXPECT_EQ(logonSqlite("", CMG_LOGON_REUSE), shared);
  ASSERT_EQ(cmgSetSlot(environment_, 3), 0);
  // With the flag off, slot 0's bit counts as its own logon. Slot 3's logoff then takes the mask
  // from 9 to 1, and the connection stays listed until slot 0 logs off as well.
  shared->capabilityFlags &= ~static_cast<uint32_t>(CMG_CAP_HELD_FOR_OTHER_SLOT);
  EXPECT_EQ(cmgLogoff(shared), 0);
  EXPECT_EQ(environment_->connections, shared);
  EXPECT_EQ(shared->slotsLoggedOn, 1u);
  ASSERT_EQ(cmgSetSlot(environment_, 0), 0);
  EXPECT_EQ(cmgLogoff(shared), 0);
  EXPECT_EQ(environment_->connections, nullptr);
  // Slots run from 0 to 63, one for each bit of the 64-bit mask. Slot 64 is refused and the
  // environment stays on slot 0.
  EXPECT_EQ(cmgSetSlot(environment_, 64), 1);
  EXPECT_EQ(environment_->slot, 0);
}

// Leaves three connections on two drivers open, so cmgTerm has to log each of them off itself and
// still return 0.
TEST(Term, EndsEveryOpenConnection) {
  cmgInfo* environment = cmgInit(0);
  ASSERT_NE(environment, nullptr);
  std::string dsn = testVariable("ZTSQL_TEST_SQLITE_DSN");
  TestSource pg = testSource("pg");
  ASSERT_NE(cmgLogon(environment, dsn.c_str(), nullptr, 0), nullptr) << errorSummary();
  ASSERT_NE(cmgLogon(environment, pg.dsn.c_str(), pg.connectString.c_str(), 0), nullptr);
  ASSERT_NE(cmgLogon(environment, dsn.c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(cmgTerm(environment), 0) << errorSummary();
}

TEST(Term, EndsConnectionsThatOtherSlotsHold) {
  cmgInfo* environment = cmgInit(0);
  ASSERT_NE(environment, nullptr);
  std::string dsn = testVariable("ZTSQL_TEST_SQLITE_DSN");
  ASSERT_EQ(cmgSetSlot(environment, 2), 0);
  ASSERT_NE(cmgLogon(environment, dsn.c_str(), nullptr, 0), nullptr) << errorSummary();
  // No reuse is asked for, so slot 5 gets a connection of its own and the one from slot 2 has no
  // bit for slot 5.
  ASSERT_EQ(cmgSetSlot(environment, 5), 0);
  ASSERT_NE(cmgLogon(environment, dsn.c_str(), nullptr, 0), nullptr) << errorSummary();
  // Slot 5 ends the environment while slot 2 (and slot 0 on its behalf) still hold one.
  EXPECT_EQ(cmgTerm(environment), 0) << errorSummary();
}

// Without a data source name or a driver, the driver manager would fall back to a default
// driver that makes a database file named after the string, password and all.
TEST_F(Logon, NoDataSourceAndNoDriverIsRefused) {
  // mkdtemp writes the final name over the X's, so this must be a writable array. Afterwards it
  // holds the directory's path.
  char pattern[] = "/tmp/zt-logon-cwd.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path before = std::filesystem::current_path();
  // A file made under a relative name would land in this empty directory, where it can be noticed.
  std::filesystem::current_path(pattern);
  // Covers both spellings of the password keyword, then an empty and a null string, which must be
  // refused with the same error.
  const char* strings[] = {"UID=alice;PWD=hunter2", "UID=alice;Password=hunter2", "", nullptr};
  for (const char* text : strings) {
    kyErrorClearAll();
    // The checks in this loop are EXPECTs so that a failure does not leave the test early, with
    // the process still in the temporary directory.
    EXPECT_EQ(cmgLogon(environment_, nullptr, text, 0), nullptr) << (text ? text : "<null>");
    EXPECT_EQ(errorNumbers(), std::vector<int32_t>{ZT_MSG_NO_DATA_SOURCE}) << errorSummary();
    EXPECT_EQ(errorSummary().find("hunter2"), std::string::npos) << errorSummary();
    EXPECT_EQ(environment_->connections, nullptr);
  }
  // Looked at before the directory is removed but reported last, so the working directory is
  // restored whatever the result.
  const bool empty = std::filesystem::is_empty(pattern);
  std::filesystem::current_path(before);
  std::filesystem::remove_all(pattern);
  EXPECT_TRUE(empty) << "the logon left a file in the current directory";
}

TEST_F(Logon, SettingsOfTheEnvironment) {
  // 15 is what a new environment starts with, before anything is set.
  EXPECT_EQ(cmgGetLoginTimeout(environment_), 15u);
  EXPECT_EQ(cmgSetLoginTimeout(environment_, 3), 0);
  EXPECT_EQ(cmgGetLoginTimeout(environment_), 3u);
  EXPECT_EQ(cmgSetDriverOption(environment_, "text", 7), 0);
  EXPECT_STREQ(environment_->driverOptionText, "text");
  EXPECT_EQ(environment_->driverOptionValue, 7);
  // A null text takes the earlier option away, so the field becomes null again and not an empty
  // string.
  EXPECT_EQ(cmgSetDriverOption(environment_, nullptr, 0), 0);
  EXPECT_EQ(environment_->driverOptionText, nullptr);
  int window = 0;
  EXPECT_EQ(cmgSetParentWindow(environment_, &window), 0);
  EXPECT_EQ(environment_->parentWindow, &window);
  EXPECT_EQ(cmgSetClientLevel(environment_, 1), 0);
  EXPECT_EQ(environment_->clientLevel, 1);
}

TEST_F(Logon, SourcesListTheDataSources) {
  char name[64], description[256];
  // Starting at -1 keeps a length the call never wrote from passing for the 0 that marks the end.
  int16_t nameLength = -1, descriptionLength = -1;
  std::vector<std::string> names;
  uint16_t direction = SQL_FETCH_FIRST;
  for (;;) {
    ASSERT_EQ(cmgSources(environment_, direction, name, sizeof name, &nameLength, description,
                         sizeof description, &descriptionLength),
              0)
        << errorSummary();
    direction = SQL_FETCH_NEXT;
    // The end of the list is a successful call with an empty name, not an error. The last call
    // therefore leaves both texts empty and the description's length 0, as checked below.
    if (nameLength == 0) break;
    names.push_back(name);
  }
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(description, "");
  EXPECT_EQ(descriptionLength, 0);
  EXPECT_NE(std::find(names.begin(), names.end(), testVariable("ZTSQL_TEST_SQLITE_DSN")),
            names.end());
}

}  // namespace

namespace {

// Environment flag 2 sets every connection read-only, a step that fails the logon when the
// driver refuses it. (The drivers accept it; none of them reports it back.)
TEST(ReadOnly, EveryDriverTakesTheReadOnlyOption) {
  // The option belongs to the environment, so each driver gets a new one. The error list is
  // cleared each round to keep a failure's summary to the driver named in the message.
  for (const char* label : {"sqlite", "pg", "maria"}) {
    kyErrorClearAll();
    cmgInfo* environment = cmgInit(CMG_FLAG_READ_ONLY);
    ASSERT_NE(environment, nullptr);
    TestSource source = testSource(label);
    cmg_capabilities* c =
        cmgLogon(environment, source.dsn.c_str(), source.connectString.c_str(), 0);
    ASSERT_NE(c, nullptr) << label << "\n" << errorSummary();
    EXPECT_EQ(cmgTerm(environment), 0) << errorSummary();
  }
}

}  // namespace
