// The connection string on its way to the driver, and the password kept out of messages.
#include <cstring>

#include "connect_fixture.h"

namespace {

struct RewriteCase {
  const char* given;  // null: no connection string
  const char* dataSourceName;
  int16_t clientLevel;
  const char* expected;
  const char* logonName;
  bool insertFlag, updateFlag, allowLocks;
};

constexpr RewriteCase kRewrites[] = {
    // DSN= is added from the logon name; an empty working string gets no leading ";".
    {nullptr, "zt_sqlite", 0, "DSN=zt_sqlite", "zt_sqlite", false, false, false},
    // A driver named in the string needs no data source name.
    {"DRIVER={SQLite3};Database=x", "", 0, "DRIVER={SQLite3};Database=x;DSN=", "", false, false,
     false},
    {"UID=a", "src", 0, "UID=a;DSN=src", "src", false, false, false},
    {"DSN=x;UID=a", "src", 0, "DSN=x;UID=a", "src", false, false, false},
    {"dsn=x", "src", 0, "dsn=x", "src", false, false, false},
    // DLG= goes with its value; both ";" around it stay.
    {"UID=a;DLG=1;PWD=b", "s", 0, "UID=a;;PWD=b;DSN=s", "s", false, false, false},
    {"DLG=yes", "s", 0, "DSN=s", "s", false, false, false},
    // DRV= becomes DSN=; "kl" and "?L" get "Y" as second letter.
    {"DRV=klsrc", "s", 0, "DSN=kYsrc", "s", false, false, false},
    {"DRV= KLsrc", "s", 0, "DSN= KYsrc", "s", false, false, false},
    {"DRV=aLb", "s", 0, "DSN=aYb", "s", false, false, false},
    {"DRV=kb", "s", 0, "DSN=kb", "s", false, false, false},
    {"DRV=x", "s", 0, "DSN=x", "s", false, false, false},
    // LOGN= is taken out with its ";" and names the data source when DSN= is missing.
    {"LOGN=other;UID=a", "s", 0, "UID=a;DSN=other", "other", false, false, false},
    {"UID=a;LOGN=other", "s", 0, "UID=a;;DSN=other", "other", false, false, false},
    {"LOGN=other;DSN=x", "s", 0, "DSN=x", "other", false, false, false},
    // ModifySql=0 for client level 1 only, when neither ModifySql= nor MS= is there.
    {"DSN=x", "s", 1, "DSN=x;ModifySql=0;", "s", false, false, false},
    {"DSN=x;", "s", 1, "DSN=x;ModifySql=0;", "s", false, false, false},
    {"DSN=x;MS=1", "s", 1, "DSN=x;MS=1", "s", false, false, false},
    {"DSN=x;modifysql=1", "s", 1, "DSN=x;modifysql=1", "s", false, false, false},
    {"DSN=x;PARAMS=1", "s", 1, "DSN=x;PARAMS=1;ModifySql=0;", "s", false, false, false},
    {"DSN=x", "s", 2, "DSN=x", "s", false, false, false},
    // The library's own items are read and removed with their ";".
    {"REREADAFTERINSERT=1;DSN=x", "s", 0, "DSN=x", "s", true, false, false},
    {"DSN=x;REREADAFTERUPDATE=2", "s", 0, "DSN=x;", "s", false, true, false},
    {"DSN=x;ALLOWLOCKS=1;UID=a", "s", 0, "DSN=x;UID=a", "s", false, false, true},
    {"DSN=x;REREADAFTERINSERT=0", "s", 0, "DSN=x;", "s", false, false, false},
    {"DSN=x;REREADAFTERINSERT=65535", "s", 0, "DSN=x;", "s", true, false, false},
    // A keyword counts only at the start of an item.
    {"XDSN=y", "s", 0, "XDSN=y;DSN=s", "s", false, false, false},
};

TEST(RewriteConnectString, GivesTheDriverTheRewrittenString) {
  for (const RewriteCase& t : kRewrites) {
    kyErrorClearAll();
    RewrittenConnectString out;
    ASSERT_EQ(rewriteConnectString(t.given, t.dataSourceName, t.clientLevel, out), 0)
        << (t.given ? t.given : "<null>") << "\n"
        << errorSummary();
    EXPECT_EQ(out.text, t.expected) << (t.given ? t.given : "<null>");
    EXPECT_EQ(out.logonName, t.logonName) << (t.given ? t.given : "<null>");
    EXPECT_EQ(out.rereadAfterInsert, t.insertFlag) << t.expected;
    EXPECT_EQ(out.rereadAfterUpdate, t.updateFlag) << t.expected;
    EXPECT_EQ(out.allowLocks, t.allowLocks) << t.expected;
  }
  kyErrorClearAll();
}

struct RefusedCase {
  const char* given;
  const char* dataSourceName;
  int32_t message;
  const char* shown;  // what the message quotes, or null when it quotes nothing checked
};

constexpr RefusedCase kRefused[] = {
    {"UID=a", nullptr, 2106, "'UID=a'"},
    {nullptr, nullptr, 2106, "'<NULL>'"},
    {"UID=a;PWD=secret", nullptr, 2106, "'UID=a;PWD=****'"},
    {"PWD={se;cret};UID=a", nullptr, 2106, "'PWD=****;UID=a'"},
    {"UID=a;PWD=secret", "", 2106, "'UID=a;PWD=****'"},
    {"UID=a;Password = secret", "", 2106, "'UID=a;Password = ****'"},
    {nullptr, "", 2106, "'<NULL>'"},
    {"", "", 2106, "''"},
    {"DSN=x;REREADAFTERINSERT=yes", "s", 3525, "'yes'"},
    {"DSN=x;REREADAFTERUPDATE=", "s", 3525, nullptr},
    {"DSN=x;ALLOWLOCKS=65536", "s", 3525, nullptr},
    {"DSN=x;ALLOWLOCKS=-1", "s", 3525, nullptr},
    {"DSN=x;ALLOWLOCKS=12345678", "s", 3525, nullptr},
};

TEST(RewriteConnectString, RefusesWithTheMessage) {
  for (const RefusedCase& t : kRefused) {
    kyErrorClearAll();
    RewrittenConnectString out;
    EXPECT_EQ(rewriteConnectString(t.given, t.dataSourceName, 0, out), 1)
        << (t.given ? t.given : "<null>");
    EXPECT_EQ(errorNumbers(), std::vector<int32_t>{t.message}) << (t.given ? t.given : "<null>");
    KyErrorInfo info{};
    ASSERT_EQ(kyErrorGet(0, &info), 0);
    if (t.shown != nullptr) {
      EXPECT_NE(std::strstr(info.text, t.shown), nullptr) << info.text;
    }
    EXPECT_EQ(std::strstr(info.text, "secret"), nullptr) << info.text;
  }
  kyErrorClearAll();
}

TEST(HidePassword, ReplacesEveryPasswordValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"DSN=a;UID=b;PWD=c", "DSN=a;UID=b;PWD=****"},
      {"pwd=abc;DSN=x", "pwd=****;DSN=x"},
      {"PWD=", "PWD="},
      {"PWD={a;b};PWD=c", "PWD=****;PWD=****"},
      {"XPWD=keep", "XPWD=keep"},
      {"DSN=a", "DSN=a"},
      {"DSN=a;Password=hunter2", "DSN=a;Password=****"},
      {"PWD ={x};UID=a", "PWD =****;UID=a"},
      {"UID=a; pwd = hunter2 ;DSN=b", "UID=a; pwd = ****;DSN=b"},
      {"PASSWORD={h;u}", "PASSWORD=****"},
      {"DRIVER={x;PWD=y};PASSWORDS=keep", "DRIVER={x;PWD=y};PASSWORDS=keep"},
  };
  for (const auto& [given, shown] : cases) EXPECT_EQ(hidePassword(given), shown) << given;
}

}  // namespace
