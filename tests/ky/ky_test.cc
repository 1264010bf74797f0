// `ky` run as a user runs it: the demo on a fresh home directory, queries against SQLite,
// PostgreSQL and MariaDB by row number, and the messages and exit status of failures.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ky_runner.h"
#include "odbc_test_env.h"

namespace {

using kytest::Home;
using kytest::Result;

// Joins the exit status and both streams into one text for failure messages. Nothing is added
// after the standard output, so output without a final line end runs straight into the stderr
// marker.
std::string show(const Result& r) {
  return "exit " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// ---- ky demo --------------------------------------------------------------------------------

TEST(KyDemo, FreshHomeMakesDatabaseAndDataSourceThenReusesThem) {
  Home home;
  // A fatal check follows because the later checks read the database and the odbc.ini that this
  // run has to leave behind. If the run failed, they would only repeat the same failure in a less
  // clear form.
  Result first = home.run({"demo"});
  ASSERT_EQ(first.status, 0) << show(first);
  // The yen amount is written as two adjacent literals on purpose. A hex escape takes every hex
  // digit that follows it, so "\xA5113" in one literal would be read as one oversized character
  // instead of the UTF-8 yen sign and then the digits.
  for (const char* expected :
       {"Making the demo database", "Added data source ky_demo",
        "== Step 1: The connection's profile ==", "== Step 2: ", "== Step 3: ", "== Step 4: ",
        "== Step 5: ", "Read ahead to the end: 100000 rows", "Reiwa", "Heisei", "$113,174.34",
        "\xC2\xA5"
        "113,174",
        "100000 |", "From the model:"}) {
    EXPECT_NE(first.out.find(expected), std::string::npos) << expected << "\n" << show(first);
  }
  EXPECT_TRUE(std::filesystem::exists(home.demoDatabase()));
  // Beside the finished database there must be no file of the same name with .part added.
  EXPECT_FALSE(std::filesystem::exists(home.demoDatabase().string() + ".part"));
  std::string ini = kytest::readText(home.odbcIni());
  EXPECT_NE(ini.find("[ky_demo]\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Driver = /"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Database = " + home.demoDatabase().string() + "\n"), std::string::npos)
      << ini;
  // Taken before the second run and compared after it. Together with the comparison of the
  // odbc.ini text it shows that the second run wrote to neither file, which its messages alone
  // would not prove.
  auto madeAt = std::filesystem::last_write_time(home.demoDatabase());

  Result second = home.run({"demo"});
  ASSERT_EQ(second.status, 0) << show(second);
  EXPECT_NE(second.out.find("Using the demo database"), std::string::npos) << show(second);
  EXPECT_NE(second.out.find("exists already"), std::string::npos) << show(second);
  EXPECT_NE(second.out.find("== Step 5: "), std::string::npos) << show(second);
  EXPECT_EQ(kytest::readText(home.odbcIni()), ini) << "a second run changed odbc.ini";
  EXPECT_EQ(std::filesystem::last_write_time(home.demoDatabase()), madeAt);

  // The data source it registered works for a plain query.
  Result query =
      home.run({"query", "--dsn", "ky_demo", "SELECT count(*) FROM ledger", "--format", "csv"});
  ASSERT_EQ(query.status, 0) << show(query);
  // The line ends on both sides make this match a whole line below the CSV header, so a count such
  // as 1100000 does not pass.
  EXPECT_NE(query.out.find("\n100000\n"), std::string::npos) << show(query);
}

// A user's own odbc.ini keeps every byte it had; a section of the demo's name is never replaced.
TEST(KyDemo, LeavesUsersOdbcIniEntriesAlone) {
  struct Case {
    const char* name;
    const char* before;
    bool adds;  // the demo's section is appended
  } cases[] = {
      {"own section of the same name", "[KY_Demo]\nDriver = /opt/elsewhere.so\nDatabase = x\n",
       false},
      {"other sections, no final line end", "[mine]\nDriver = /opt/mine.so", true},
      {"other sections", "; comment\n[mine]\nDriver = /opt/mine.so\n", true},
  };
  for (const Case& c : cases) {
    // A new home for each case, so that neither the database nor the section added in one case can
    // affect what the demo finds in the next.
    Home home;
    kytest::writeText(home.odbcIni(), c.before);
    Result r = home.run({"demo"});
    ASSERT_EQ(r.status, 0) << c.name << "\n" << show(r);
    std::string after = kytest::readText(home.odbcIni());
    // Checks that the old text is still an exact prefix. It has to be fatal: if the file had
    // become shorter than before, the substr below would start past its end and throw.
    ASSERT_EQ(after.compare(0, std::strlen(c.before), c.before), 0) << c.name << "\n" << after;
    std::string added = after.substr(std::strlen(c.before));
    if (c.adds) {
      // With "[mine]\nDriver = /opt/mine.so" the added text must start with a line end, or the new
      // header would be glued to the driver's path. Where the file already ends in one, the header
      // follows directly. back() needs a text that is not empty, which holds for each case.
      std::string expected = std::string(c.before).back() == '\n' ? "[ky_demo]\n" : "\n[ky_demo]\n";
      EXPECT_EQ(added.rfind(expected, 0), 0u) << c.name << "\n" << after;
    } else {
      // The user's section is spelled [KY_Demo], so this also requires the demo to compare section
      // names without regard to case. With an exact comparison it would append a second section.
      EXPECT_EQ(added, "") << c.name;
      EXPECT_NE(r.out.find("exists already"), std::string::npos) << c.name << "\n" << show(r);
    }
  }
}

// The demo's last lines say where ky is and how to put it on PATH, and the commands they
// suggest work as written, also when a data source ky_demo of the user's names another file.
TEST(KyDemo, TheSuggestedCommandsWorkAsWritten) {
  struct Case {
    const char* name;
    const char* ini;
  } cases[] = {
      {"fresh home", ""},
      {"ky_demo of the user's elsewhere",
       "[ky_demo]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
       "Database = /nonexistent/elsewhere.db\n"},
  };
  for (const Case& c : cases) {
    Home home;
    // An empty text stands for "write nothing", so the first case starts from the home as it was
    // set up and not from an empty odbc.ini written here.
    if (*c.ini != '\0') kytest::writeText(home.odbcIni(), c.ini);
    Result demo = home.run({"demo"});
    ASSERT_EQ(demo.status, 0) << c.name << "\n" << show(demo);
    std::string pathLine;
    std::string tryLine;
    // Picks the two suggestions out of the output by how their lines begin. "Try it yourself: " is
    // 17 characters long, so substr(17) leaves just the command; a change of that wording needs a
    // change of the number too.
    for (const std::string& line : kytest::lines(demo.out)) {
      if (line.rfind("  export PATH=", 0) == 0) pathLine = line;
      if (line.rfind("Try it yourself: ", 0) == 0) tryLine = line.substr(17);
    }
    ASSERT_NE(demo.out.find("ky is " + kytest::kyBinary() + ";"), std::string::npos) << show(demo);
    // This must come before the script is written: substr(2), which strips the two spaces of
    // indentation from the export line, throws on an empty string.
    ASSERT_FALSE(pathLine.empty()) << show(demo);
    ASSERT_EQ(tryLine.rfind("ky query ", 0), 0u) << show(demo);
    std::filesystem::path script = home.dir() / "suggested.sh";
    kytest::writeText(script, pathLine.substr(2) + "\n" + tryLine + " --format csv\n");
    // The script runs in a shell as a user would run it, but with this test's home and data
    // sources and without a KY_PASSWORD from outside. With -e a failing line ends the script, and
    // 2>&1 brings its messages into the text read below. The paths stand in single quotes, so they
    // must not contain one.
    std::string command = "env -u KY_PASSWORD HOME='" + home.dir().string() + "' ODBCINI='" +
                          home.odbcIni().string() + "' bash -e '" + script.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    // pclose waits for the shell and returns its wait status, which is zero only if the script
    // ended normally with status 0.
    EXPECT_EQ(::pclose(pipe), 0) << c.name << "\n" << command << "\n" << out;
    // CSV output starts with a header line, which leaves five lines for rows. Since stderr is
    // merged in, a stray warning would break the count as well.
    EXPECT_EQ(kytest::lines(out).size(), 6u) << c.name << "\n" << out;
    if (*c.ini != '\0') {
      EXPECT_EQ(kytest::readText(home.odbcIni()), c.ini) << c.name;
    }
  }
}

// A file at the demo's place that the demo did not make is reported and left untouched.
TEST(KyDemo, RefusesADatabaseItDidNotMake) {
  Home home;
  std::filesystem::create_directories(home.demoDatabase().parent_path());
  // An empty file is the subtle case, because SQLite accepts a file of zero bytes as a valid empty
  // database. Being able to open it is therefore no proof that the demo made it.
  kytest::writeText(home.demoDatabase(), "");
  Result r = home.run({"demo"});
  EXPECT_EQ(r.status, 1) << show(r);
  EXPECT_NE(r.err.find("not made by ky demo"), std::string::npos) << show(r);
  // The size is still zero only if the demo wrote no tables into the file before it refused.
  EXPECT_EQ(std::filesystem::file_size(home.demoDatabase()), 0u);
}

// ---- ky query on the three databases -------------------------------------------------------

struct Database {
  const char* name;
  // Held as a function, so that the connect string is asked for in SetUp, when a test runs, and
  // not while the array below is initialized at program start.
  std::string (*connect)();
};

const Database kDatabases[] = {
    {"SQLite", zttest::sqliteConnectString},
    {"PostgreSQL", zttest::pgConnectString},
    {"MariaDB", zttest::mariaConnectString},
};

// Thirty rows (n, label, amount) in a table of this process; row 7 has a NULL label.
class KyQuery : public ::testing::TestWithParam<Database> {
 protected:
  // Builds the table through ky itself, one run for each statement. A fatal failure here makes
  // GoogleTest skip the test's body but still call TearDown, which is why TearDown looks at the
  // two strings first.
  void SetUp() override {
    connect_ = GetParam().connect();
    ASSERT_FALSE(connect_.empty());
    table_ = zttest::uniqueName("ky_rows_");
    std::string insert = "INSERT INTO " + table_ + " (n, label, amount) VALUES ";
    for (int n = 1; n <= 30; ++n) {
      // Builds one INSERT for all the rows: n = 1 gives (1,'row 1',1000.50), and n = 7 gives
      // ,(7,NULL,7000.50) with the comma in front. NULL is wrapped in std::string so that both
      // branches of the conditional have the same type.
      insert += (n == 1 ? "(" : ",(") + std::to_string(n) + "," +
                (n == 7 ? std::string("NULL") : "'row " + std::to_string(n) + "'") + "," +
                std::to_string(n * 1000) + ".50)";
    }
    // The result of this run is not checked; the CREATE after it is, and that fails if a table of
    // this name is still there.
    query("DROP TABLE IF EXISTS " + table_);
    Result create =
        query("CREATE TABLE " + table_ + " (n INTEGER, label VARCHAR(20), amount DECIMAL(10,2))");
    ASSERT_EQ(create.status, 0) << show(create);
    Result fill = query(insert);
    ASSERT_EQ(fill.status, 0) << show(fill);
    ASSERT_NE(fill.out.find("30 rows affected."), std::string::npos) << show(fill);
  }
  void TearDown() override {
    if (!table_.empty() && !connect_.empty()) query("DROP TABLE " + table_);
  }
  // Runs `ky query` on the current database with the SQL first and the further options after it.
  // Every run of the fixture goes through here, so the check for a shown password covers set-up
  // and clean-up as well as the tests.
  Result query(const std::string& sql, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"query", "--connect", connect_, sql};
    args.insert(args.end(), more.begin(), more.end());
    Result r = home_.run(args);
    const char* password = std::getenv("ZTSQL_TEST_PASSWORD");
    // An empty password has to be left out, because find("") succeeds at position 0 in any text
    // and the check would fail each time. The check is EXPECT and not ASSERT since ASSERT cannot
    // be used in a function that returns a value.
    if (password != nullptr && *password != '\0') {
      EXPECT_EQ(r.all().find(password), std::string::npos) << "password shown";
    }
    return r;
  }
  // The ORDER BY is what ties row numbers to values: with it row k of the result is the row with n
  // = k, which the expected texts rely on.
  std::string select() const { return "SELECT n, label, amount FROM " + table_ + " ORDER BY n"; }

  // GoogleTest creates a new fixture object for each test, so each has its own home and fills its
  // own table. The runs within one test share both.
  Home home_;
  std::string connect_;
  std::string table_;
};

// Gives the CSV text expected for rows first to last. Row 7 becomes "7,,7000.50", as NULL is an
// empty field. If first is greater than last the loop does not run and only the header is left,
// which is how csvRows(1, 0) describes a range past the end.
std::string csvRows(int first, int last) {
  std::string text = "n,label,amount\n";
  for (int n = first; n <= last; ++n) {
    text += std::to_string(n) + "," + (n == 7 ? std::string() : "row " + std::to_string(n)) + "," +
            std::to_string(n * 1000) + ".50\n";
  }
  return text;
}

// The ranges cover the edges of a result of thirty rows: 28-40 stops at row 30, --last 100 gives
// all thirty, and a range that starts past the end prints the header alone and still counts as
// success. Without a row option the whole result is printed.
TEST_P(KyQuery, PrintsTheRowsAskedForByNumber) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"--rows", "3-5"}, csvRows(3, 5)},           {{"--rows", "6-8"}, csvRows(6, 8)},
      {{"--last", "2"}, csvRows(29, 30)},           {{"--last", "100"}, csvRows(1, 30)},
      {{"--rows", "28-40"}, csvRows(28, 30)},       {{"--rows", "31-35"}, csvRows(1, 0)},
      {{"--rows", "500000-500010"}, csvRows(1, 0)}, {{}, csvRows(1, 30)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The mask makes the amounts comparable across the databases. SQLite has no decimal storage
    // and keeps 1000.50 as a floating-point number, so its own text for it would lack the final
    // zero.
    for (const char* more : {"--format", "csv", "--mask", "amount=0.00"}) args.push_back(more);
    Result r = query(select(), args);
    std::string label = ::testing::PrintToString(c.args);
    ASSERT_EQ(r.status, 0) << label << "\n" << show(r);
    EXPECT_EQ(r.out, c.expected) << label;
  }
}

TEST_P(KyQuery, TableAndMasks) {
  Result table = query(select(), {"--rows", "6-7", "--mask", "amount=0.00"});
  ASSERT_EQ(table.status, 0) << show(table);
  // The footer says "at least 7" although the table has thirty rows: the total is not claimed when
  // the range ends before the result does. The label column is six wide because of both "(null)"
  // and "row 6".
  EXPECT_EQ(table.out,
            "n | label  | amount\n"
            "--+--------+--------\n"
            "6 | row 6  | 6000.50\n"
            "7 | (null) | 7000.50\n"
            "(rows 6-7 of at least 7)\n");
  // A mask by column number, with grouping; CSV quotes the separator it contains.
  Result grouped = query(select(), {"--rows", "12-12", "--mask", "3=#,##0.000", "--format", "csv"});
  ASSERT_EQ(grouped.status, 0) << show(grouped);
  EXPECT_EQ(grouped.out, "n,label,amount\n12,row 12,\"12,000.500\"\n");
}

TEST_P(KyQuery, StatementWithoutResultReportsItsRowCount) {
  Result r = query("UPDATE " + table_ + " SET label = 'changed' WHERE n <= 3");
  ASSERT_EQ(r.status, 0) << show(r);
  EXPECT_EQ(r.out, "3 rows affected.\n");
  // A separate run of ky reads the rows back, so the update must have been committed when the
  // first run ended. Rows 3 and 4 lie on either side of the condition n <= 3, so one has changed
  // and the other has not.
  Result after = query(select(), {"--rows", "3-4", "--format", "csv", "--mask", "amount=0.00"});
  EXPECT_EQ(after.out, "n,label,amount\n3,changed,3000.50\n4,row 4,4000.50\n") << show(after);
}

TEST_P(KyQuery, FailuresGiveMessagesAndStatusOne) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;  // in what ky prints on stderr
  } cases[] = {
      {"bad SQL", {"SELEC n FROM nowhere"}, "error "},
      {"unknown table", {"SELECT n FROM ky_no_such_table_here"}, "error "},
      {"unknown column in --mask", {"SELECT 1 AS one", "--mask", "two=0"}, "names no column"},
      {"mask that does not compile", {"SELECT 1 AS one", "--mask", "one=0.00E00"}, "error 3502"},
  };
  for (const Case& c : cases) {
    // The first item of each case is the SQL and goes to query() on its own; the rest are options.
    // Each case must therefore have at least one item.
    std::vector<std::string> more(c.args.begin() + 1, c.args.end());
    Result r = query(c.args[0], more);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << show(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << show(r);
    // Nothing may reach standard output on failure, not even a header line. For the two mask cases
    // this means that the mask is rejected before any output is printed, although the SQL itself
    // is valid.
    EXPECT_EQ(r.out, "") << c.what;
  }
}

// The database's name becomes part of the test's name, so each name in the array must be unique
// and consist of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Databases, KyQuery, ::testing::ValuesIn(kDatabases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- logon failures and passwords -----------------------------------------------------------

TEST(KyLogon, FailuresAreClearAndNeverShowThePassword) {
  // The process number makes this text unlikely to occur in a message by chance, so finding it in
  // the output means that the password was printed.
  std::string wrong = "Wr0ng_pw_" + std::to_string(::getpid());
  std::string user = zttest::requireEnv("ZTSQL_TEST_USER");
  std::string password = zttest::requireEnv("ZTSQL_TEST_PASSWORD");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // All parts have to occur, in any order. IM002 is the ODBC state for a data source name that
    // is not found, so in those cases no server is asked to check the password.
    std::vector<std::string> message;  // parts of what ky prints on stderr
  } cases[] = {
      {"unknown DSN", {"--dsn", "ky_no_such_dsn"}, {"ky: error ", "[IM002]: "}},
      {"wrong password, PostgreSQL",
       {"--connect",
        "DSN=" + zttest::requireEnv("ZTSQL_TEST_PG_DSN") + ";UID=" + user + ";PWD=" + wrong},
       {"ky: error ", "]: ", "password"}},
      {"wrong password, MariaDB",
       {"--connect",
        "DSN=" + zttest::requireEnv("ZTSQL_TEST_MARIA_DSN") + ";UID=" + user + ";PWD=" + wrong},
       {"ky: error ", "]: ", "denied"}},
      {"unknown DSN with a login",
       {"--connect", "DSN=ky_no_such_dsn;UID=" + user + ";PWD=" + wrong},
       {"ky: error ", "[IM002]: "}},
      {"password in braces",
       {"--connect", "DSN=ky_no_such_dsn;PWD={" + wrong + "}"},
       {"ky: error ", "[IM002]: "}},
  };
  for (const Case& c : cases) {
    Home home;
    std::vector<std::string> args = {"query"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("SELECT 1");
    Result r = home.run(args);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << show(r);
    for (const std::string& part : c.message) {
      EXPECT_NE(r.err.find(part), std::string::npos) << c.what << ": " << part << "\n" << show(r);
    }
    EXPECT_EQ(r.all().find(wrong), std::string::npos) << c.what << ": password shown";
    // None of the cases passes the real password on the command line. This check catches it being
    // picked up from the surroundings and shown.
    EXPECT_EQ(r.all().find(password), std::string::npos) << c.what << ": password shown";
  }
}

// Result data is data: a value that happens to contain the password, or a message with the
// same digits, is shown as it is. Only an item "PWD=..." in a message is masked.
TEST(KyLogon, OnlyTheConnectionStringsOwnTextIsMasked) {
  struct Case {
    const char* what;
    std::string password;
    std::string sql;
    std::vector<std::string> more;
    int status;
    std::string stdoutText;
    // An empty text is found in any string, so for the cases that succeed this check cannot fail
    // and the work is done by stderrAbsent.
    std::string stderrPart;
    std::string stderrAbsent;
  } cases[] = {
      {"a value holding the password, CSV",
       "Dahl",
       "SELECT 'Sven Dahl' AS x",
       {"--format", "csv"},
       0,
       "x\nSven Dahl\n",
       "",
       "***"},
      {"a value holding the password, table",
       "Dahl",
       "SELECT 'Sven Dahl' AS x",
       {},
       0,
       "x\n---------\nSven Dahl\n(1 row)\n",
       "",
       "***"},
      {"a one-character password and a message with that digit",
       "1",
       "SELECT x FROM ky_no_table_1081",
       {},
       1,
       "",
       "ky_no_table_1081",
       "***"},
      {"a message quoting a password item",
       "Sekr1t",
       "SELECT [PWD=Sekr1t] FROM sqlite_master",
       {},
       1,
       "",
       "PWD=***",
       "Sekr1t"},
  };
  Home home;
  for (const Case& c : cases) {
    // SQLite needs no login, so a made-up password can be added to its connect string and the
    // query still runs. With password "1", masking each occurrence would turn ky_no_table_1081
    // into ky_no_table_***08***. In the last case the brackets make PWD=Sekr1t a column name,
    // which gets the item into SQLite's own error message.
    std::vector<std::string> args = {"query", "--connect",
                                     zttest::sqliteConnectString() + ";PWD=" + c.password, c.sql};
    args.insert(args.end(), c.more.begin(), c.more.end());
    Result r = home.run(args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << show(r);
    EXPECT_EQ(r.out, c.stdoutText) << c.what;
    EXPECT_NE(r.err.find(c.stderrPart), std::string::npos) << c.what << "\n" << show(r);
    EXPECT_EQ(r.err.find(c.stderrAbsent), std::string::npos) << c.what << "\n" << show(r);
  }
}

// The password of --connect is gone from the process's arguments (what `ps` and every local
// user read in /proc) while ky runs.
TEST(KyLogon, ThePasswordIsNotInTheProcessList) {
  Home home;
  std::string secret = "Argv5ecret" + std::to_string(::getpid());
  kytest::RunOptions options;
  std::string cmdline;
  options.whileRunning = [&](pid_t pid) {
    // Gives ky time to start and overwrite its arguments before they are read. Read too early, the
    // command line could still hold the password as it was passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    cmdline = kytest::readText("/proc/" + std::to_string(pid) + "/cmdline");
  };
  // The statement below never ends by itself, which keeps the process alive while its arguments
  // are read. The interrupt is what ends it, hence the status 1 that is expected.
  options.interruptAfterMs = 100;
  Result r =
      home.run({"query", "--connect",
                "DSN=" + zttest::requireEnv("ZTSQL_TEST_SQLITE_STREAM_DSN") + ";PWD=" + secret,
                "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k) "
                "SELECT i FROM k",
                "--last", "5"},
               options);
  EXPECT_EQ(r.status, 1) << show(r);
  // Shows that the command line was really read. An empty text would pass the next check without
  // proving anything.
  ASSERT_NE(cmdline.find("--connect"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find(secret), std::string::npos) << "password in the process list";
  EXPECT_NE(cmdline.find("PWD=*"), std::string::npos) << cmdline;
}

// The password can come from KY_PASSWORD instead of the command line.
TEST(KyLogon, PasswordFromTheEnvironment) {
  Home home;
  std::string connect = "DSN=" + zttest::requireEnv("ZTSQL_TEST_PG_DSN") +
                        ";UID=" + zttest::requireEnv("ZTSQL_TEST_USER");
  kytest::RunOptions options;
  // The same connect string first has to fail without a password. Only then does the success of
  // the second run show that KY_PASSWORD was used, and not some password stored with the data
  // source.
  Result without = home.run({"query", "--connect", connect, "SELECT 42 AS answer"}, options);
  EXPECT_EQ(without.status, 1) << show(without);
  options.env["KY_PASSWORD"] = zttest::requireEnv("ZTSQL_TEST_PASSWORD");
  Result with =
      home.run({"query", "--connect", connect, "SELECT 42 AS answer", "--format", "csv"}, options);
  EXPECT_EQ(with.status, 0) << show(with);
  EXPECT_EQ(with.out, "answer\n42\n");
  EXPECT_EQ(with.all().find(zttest::requireEnv("ZTSQL_TEST_PASSWORD")), std::string::npos);
  // --password without a terminal says what to do instead.
  Result asked = home.run({"query", "--connect", connect, "-W", "SELECT 1"});
  EXPECT_EQ(asked.status, 1) << show(asked);
  EXPECT_NE(asked.err.find("KY_PASSWORD"), std::string::npos) << show(asked);
}

// Ctrl-C while `ky query --last` reads an endless result stops the read with the library's
// message instead of killing the tool.
TEST(KyQueryInterrupt, CtrlCStopsReadingAhead) {
  Home home;
  // To know the last five rows ky must read to the end of the result, and this recursion has none,
  // so it is still reading when the interrupt comes. Status 1 with a message means that ky handled
  // the signal and ended by itself.
  Result r = home.run({"query", "--dsn", zttest::requireEnv("ZTSQL_TEST_SQLITE_STREAM_DSN"),
                       "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k) "
                       "SELECT i FROM k",
                       "--last", "5"},
                      700);
  EXPECT_EQ(r.status, 1) << show(r);
  EXPECT_NE(r.err.find("error 4507"), std::string::npos) << show(r);
  EXPECT_NE(r.err.find("Operation aborted!"), std::string::npos) << show(r);
}

// Texts with separators, quotes and line ends survive CSV; a table keeps one line per row.
TEST(KyOutput, CsvQuotesAndTableCells) {
  Home home;
  std::string sql =
      "SELECT 'say \"hi\"' AS a, 'x,y' AS b, 'one' || char(10) || 'two' AS c, NULL AS d";
  Result csv =
      home.run({"query", "--connect", zttest::sqliteConnectString(), sql, "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << show(csv);
  // Quotes inside a value are doubled and the whole value is quoted; a comma or a line end also
  // causes quoting. NULL in the last column is an empty field, which leaves the comma at the end
  // of the line.
  EXPECT_EQ(csv.out, "a,b,c,d\n\"say \"\"hi\"\"\",\"x,y\",\"one\ntwo\",\n");
  Result table = home.run({"query", "--connect", zttest::sqliteConnectString(), sql});
  ASSERT_EQ(table.status, 0) << show(table);
  // The line end inside the third value is shown as a space, so the row stays on one line, and
  // NULL is spelled out where CSV leaves it empty.
  EXPECT_EQ(table.out,
            "a        | b   | c       | d\n"
            "---------+-----+---------+-------\n"
            "say \"hi\" | x,y | one two | (null)\n"
            "(1 row)\n");
}

// Long texts, past the 255 bytes of the buffers and the 65,435 of a long value read in one go,
// come out whole: read forward, by number, and back from the row log (--last).
TEST(KyOutput, LongTextsWholeForwardAndFromTheRowLog) {
  struct Database {
    const char* name;
    std::string (*connect)();
    // The column type differs because TEXT in MariaDB holds at most 65,535 bytes, too few for the
    // text used here. That is why this test has its own struct instead of the one above.
    const char* type;
  } databases[] = {{"SQLite", zttest::sqliteConnectString, "TEXT"},
                   {"PostgreSQL", zttest::pgConnectString, "TEXT"},
                   {"MariaDB", zttest::mariaConnectString, "LONGTEXT"}};
  Home home;
  std::string text;
  // The counter makes the pieces differ, so a part that is lost, repeated or swapped shows up, and
  // the two-byte character can fall on the edge of a buffer. The text has no comma, quote or line
  // end, so it appears unchanged in CSV and JSON. The INSERT passes it as one argument, which
  // Linux usually limits to 128 KiB, so it cannot grow much.
  for (int i = 0; text.size() < 100000; ++i) text += "line " + std::to_string(i) + " \xC3\xA9 ";
  for (const Database& db : databases) {
    std::string table = zttest::uniqueName("ky_long_");
    std::string connect = db.connect();
    for (const std::string& setup :
         {"DROP TABLE IF EXISTS " + table,
          "CREATE TABLE " + table + " (n INTEGER, t " + db.type + ")",
          "INSERT INTO " + table + " VALUES (1, 'short'), (2, '" + text + "'), (3, 'end')"}) {
      Result r = home.run({"query", "--connect", connect, setup});
      // Only the first 80 characters of the statement go into the message, since the INSERT
      // carries the whole long text.
      ASSERT_EQ(r.status, 0) << db.name << ": " << setup.substr(0, 80) << "\n" << show(r);
    }
    std::string sql = "SELECT t FROM " + table + " ORDER BY n";
    struct Case {
      std::vector<std::string> args;
      std::string out;
    } cases[] = {
        {{"--format", "csv"}, "t\nshort\n" + text + "\nend\n"},
        {{"--rows", "2-2", "--format", "csv"}, "t\n" + text + "\n"},
        {{"--last", "2", "--format", "csv"}, "t\n" + text + "\nend\n"},
        {{"--last", "3", "--format", "json"},
         "{\"t\":\"short\"}\n{\"t\":\"" + text + "\"}\n{\"t\":\"end\"}\n"},
    };
    for (const Case& c : cases) {
      std::vector<std::string> args = {"query", "--connect", connect, sql};
      args.insert(args.end(), c.args.begin(), c.args.end());
      Result r = home.run(args);
      std::string label = std::string(db.name) + " " + ::testing::PrintToString(c.args);
      ASSERT_EQ(r.status, 0) << label << "\n" << show(r).substr(0, 2000);
      EXPECT_EQ(r.out.size(), c.out.size()) << label;
      // Compared inside EXPECT_TRUE so that a failure does not print two texts of 100,000 bytes.
      // The size check before it tells a cut text from a changed one.
      EXPECT_TRUE(r.out == c.out) << label;
      EXPECT_EQ(r.err, "") << label;
    }
    EXPECT_EQ(home.run({"query", "--connect", connect, "DROP TABLE " + table}).status, 0);
  }
}

// ---- the command line ------------------------------------------------------------------------

TEST(KyCommandLine, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command"},
      {{"query", "SELECT 1"}, "exactly one of --dsn"},
      {{"query", "--dsn", "a", "--connect", "DSN=a", "SELECT 1"}, "exactly one of --dsn"},
      {{"query", "--dsn", "a"}, "no SQL statement"},
      {{"query", "--dsn", "a", "   "}, "no SQL statement"},
      {{"query", "--dsn", "a", "SELECT 1", "SELECT 2"}, "one SQL text only"},
      {{"query", "--dsn", "a", "SELECT 1", "--rows", "5-3"}, "--rows wants"},
      {{"query", "--dsn", "a", "SELECT 1", "--rows", "0-3"}, "--rows wants"},
      {{"query", "--dsn", "a", "SELECT 1", "--rows", "7"}, "--rows wants"},
      {{"query", "--dsn", "a", "SELECT 1", "--rows", "1-99999999999"}, "--rows wants"},
      {{"query", "--dsn", "a", "SELECT 1", "--last", "0"}, "--last wants"},
      {{"query", "--dsn", "a", "SELECT 1", "--last", "-4"}, "--last wants"},
      {{"query", "--dsn", "a", "SELECT 1", "--last", "2", "--rows", "1-2"}, "one of --rows"},
      {{"query", "--dsn", "a", "SELECT 1", "--format", "xml"}, "--format is table, csv, json"},
      {{"query", "--dsn", "a", "SELECT 1", "--mask", "=0"}, "--mask wants"},
      {{"query", "--dsn", "a", "SELECT 1", "--mask"}, "needs a value"},
      {{"browse", "--dsn", "a", "SELECT 1", "--last", "3"}, "unknown option"},
      {{"sources", "extra"}, "takes no arguments"},
  };
  Home home;
  for (const Case& c : cases) {
    // The data source "a" need not exist. Status 2 rather than the 1 of a failed logon shows that
    // the arguments are checked before ky tries to connect. Blank SQL counts as none, and a range
    // needs both ends, in order and starting from 1.
    Result r = home.run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 2) << label << "\n" << show(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << label << "\n" << show(r);
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << label;
  }
}

// Help as users expect it: for the tool and for each command, with every option, the masks,
// the environment and the exit status; a version; all on standard output with status 0.
TEST(KyCommandLine, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> parts;
  } cases[] = {
      {{"--help"},
       {"usage:", "ky query", "ky browse", "--rows", "--format", "--mask", "KY_PASSWORD", "ODBCINI",
        "Exit status", "Left/Right", "man ky"}},
      {{"help"}, {"usage:", "--last"}},
      {{"query", "--help"},
       {"--dsn", "--connect", "--password", "--file", "--rows", "--last", "--format", "json",
        "markdown", "vertical", "--null", "--mask", "--timing", "#,##0.00", "YYYY-MM-DD",
        "KY_PASSWORD", "Exit status", "  2  "}},
      {{"query", "--dsn", "x", "--help"}, {"--rows"}},
      {{"browse", "--help"}, {"Left/Right", "Enter", "Ctrl-C", "KY_PASSWORD"}},
      {{"sources", "--help"}, {"ky sources"}},
      {{"demo", "-h"}, {"ky_demo"}},
      {{"--version"}, {"ky 1."}},
  };
  Home home;
  for (const Case& c : cases) {
    // Asking for help takes precedence over an incomplete command: `query --dsn x --help` has no
    // SQL, which would otherwise be a usage error with status 2.
    Result r = home.run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 0) << label << "\n" << show(r);
    EXPECT_EQ(r.err, "") << label;
    for (const std::string& part : c.parts) {
      EXPECT_NE(r.out.find(part), std::string::npos) << label << ": " << part;
    }
  }
  // The manual page ships beside the tool's sources and reads as one.
  std::string page = kytest::readText(std::filesystem::path(ZTSQL_KY_SOURCE_DIR) / "ky.1");
  for (const char* part : {".TH KY 1", ".SH SYNOPSIS", ".SH OPTIONS", ".SH MASKS",
                           ".SH ENVIRONMENT", ".SH EXIT STATUS", "KY_PASSWORD"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
}

// In a file or a pipe the list is whole; only a terminal cuts it to the screen.
TEST(KySources, WholeInAPipe) {
  Home home;
  const std::string driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";  // 48 characters
  kytest::writeText(home.odbcIni(), "[ky_long_driver_path]\nDriver = " + driver + "\n");
  Result r = home.run({"sources"});
  ASSERT_EQ(r.status, 0) << show(r);
  bool whole = false;
  for (const std::string& line : kytest::lines(r.out)) {
    // The size comparison must come first. For a line shorter than the path the unsigned
    // subtraction would wrap round and substr would throw. The path is expected at the very end of
    // the line, so a cut path fails.
    if (line.rfind("ky_long_driver_path ", 0) == 0)
      whole = line.size() >= driver.size() && line.substr(line.size() - driver.size()) == driver;
  }
  EXPECT_TRUE(whole) << r.out;
}

TEST(KySources, ListsTheTestDataSources) {
  Home home;
  Result r = home.run({"sources"});
  ASSERT_EQ(r.status, 0) << show(r);
  for (const char* name : {"ZTSQL_TEST_SQLITE_DSN", "ZTSQL_TEST_PG_DSN", "ZTSQL_TEST_MARIA_DSN"}) {
    std::string dsn = zttest::requireEnv(name);
    bool listed = false;
    for (const std::string& line : kytest::lines(r.out)) {
      // The space after the name keeps a data source whose name merely begins with this one from
      // counting, and the separator requires a further column on the line.
      if (line.rfind(dsn + " ", 0) == 0 && line.find(" | ") != std::string::npos) listed = true;
    }
    EXPECT_TRUE(listed) << dsn << "\n" << r.out;
  }
}

TEST(KyBrowse, RefusesWithoutATerminal) {
  Home home;
  Result r = home.run({"browse", "--connect", zttest::sqliteConnectString(), "SELECT 1"});
  // The status is 1 and not 2, because the arguments are valid and it is the surroundings that do
  // not allow browsing.
  EXPECT_EQ(r.status, 1) << show(r);
  EXPECT_NE(r.err.find("needs a terminal"), std::string::npos) << show(r);
}

// The README's C example builds against the installed headers and reads rows.
TEST(KyLinkExample, PrintsTheFirstColumn) {
#ifdef KY_LINK_EXAMPLE
  Home home;
  std::string dsn = zttest::requireEnv("ZTSQL_TEST_SQLITE_DSN");
  std::vector<std::string> envText = home.environment();
  std::string command = "env";
  // Passes on just the two variables that decide which data sources are found, so the example sees
  // the same ones as ky does in this home. They are put in single quotes for the shell.
  for (const std::string& item : envText) {
    if (item.rfind("HOME=", 0) == 0 || item.rfind("ODBCINI=", 0) == 0) command += " '" + item + "'";
  }
  // The SQL stands in double quotes for the shell because it contains single quotes itself. The
  // recursion starts at 1 and stops once i reaches 3, which gives exactly the three rows expected
  // below.
  command += std::string(" ") + KY_LINK_EXAMPLE + " " + dsn +
             " \"WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3) "
             "SELECT 'row ' || i FROM k\"";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << out;
  EXPECT_EQ(out, "row 1\nrow 2\nrow 3\n");
#else
  // A failure and not a skip, so that a build which does not define KY_LINK_EXAMPLE cannot pass
  // with the example untested.
  FAIL() << "the build did not name the example program (tools/ky/CMakeLists.txt)";
#endif
}

}  // namespace
