// The information codes and the qualifier and owner changes on records with hand-set syntax,
// for server databases and for file databases in the process's current directory.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "connect/info.h"
#include "connect_fixture.h"
#include "names_fixture.h"

namespace {

// Checks cmgGetInfo, cmgSetInfo and ownerPrefix against one record that the fixture fills by hand.
// A test first picks the qualifier syntax, separator, name lengths or capability flags, then
// passes a numeric code and a text buffer that carries the input in and the answer out. Fixed
// tables of code, input and expected answer go through expectAnswers, while the setter tests read
// the record and the working directory back. File databases answer from the current directory,
// which the whole process shares, so the fixture saves it before each test and restores it
// afterwards. Several record fields point into strings of the fixture, so text and pointer have to
// change together.
struct InfoCase {
  uint16_t code;
  // Copied into the buffer before the call. Codes 11 to 13 take it as a table name to rewrite,
  // while codes such as 6 to 9 replace it.
  const char* input;
  const char* answer;
};

// Ownership in the record is mixed: currentQualifier, userName and filePattern borrow the
// fixture's strings, while defaultOwner and databasePathCopy are allocated texts that TearDown
// frees.
class InfoCodes : public ConnectTest {
 protected:
  void SetUp() override {
    ConnectTest::SetUp();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Kept so that TearDown can return here even when a test stops halfway through in another
    // directory.
    startDirectory_ = cwd;
    cmg_capabilities& c = rules_.record;
    c.environment = environment_;
    c.maxQualifierNameLen = 30;
    c.maxOwnerNameLen = 30;
    rules_.setSeparator(".");
    qualifier_ = "sales";
    user_ = "ZTEST";
    // Borrowed pointer: assigning to qualifier_ may move its characters, so a test that changes
    // the string has to set this field again.
    c.currentQualifier = qualifier_.data();
    c.defaultOwner = copyText("dbo");  // replaced through the allocator by cmgSetInfo
    c.userName = user_.data();
  }
  void TearDown() override {
    // EXPECT instead of ASSERT, because a failure must not skip the frees and the base TearDown
    // below.
    EXPECT_EQ(chdir(startDirectory_.c_str()), 0);
    cmg_capabilities& c = rules_.record;
    freeText(c.defaultOwner);
    freeText(c.databasePathCopy);
    ConnectTest::TearDown();
  }
  // Expects status 0 for each case, including codes that leave the buffer as it was. The
  // connection may be null, as WithoutAConnection uses it.
  void expectAnswers(const InfoCase* cases, size_t count, void* connection) {
    for (size_t i = 0; i < count; ++i) {
      char buffer[CMG_PATH_SIZE];
      // The call overwrites its input, so the buffer is loaded afresh for each case.
      std::strcpy(buffer, cases[i].input);
      EXPECT_EQ(cmgGetInfo(connection, cases[i].code, buffer), 0) << errorSummary();
      EXPECT_STREQ(buffer, cases[i].answer)
          << "code " << cases[i].code << " input '" << cases[i].input << "'";
    }
  }
  // The process id keeps parallel runs apart, and the quotes let the name contain blanks. Tests
  // compare the returned path with what getcwd reports, so ZTSQL_TEST_DIR has to be an absolute
  // path without symbolic links.
  std::string makeDirectory(const std::string& name) {
    const std::string path =
        testVariable("ZTSQL_TEST_DIR") + "/" + name + "_" + std::to_string(getpid());
    std::string command = "mkdir -p '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
  }
  // Turns the server record from SetUp into a file database. It must run before the first
  // question, and it adds its flags with |= so that others stay set.
  void useFileDatabase() {
    cmg_capabilities& c = rules_.record;
    c.capabilityFlags2 |= CMG_CAP2_FILE_BASED;
    c.capabilityFlags |= CMG_CAP_NO_OWNERS;
    rules_.setSeparator("/");
    pattern_ = "*.dbf,*.ndx";
    c.filePattern = pattern_.data();
  }

  RulesRecord rules_;
  std::string startDirectory_, qualifier_, user_, pattern_;
};

TEST_F(InfoCodes, ServerDatabaseWithQualifiersFirst) {
  // Syntax 2 puts the qualifier in front. A bare "orders" has no owner, so the owner's place stays
  // empty and code 11 gives "sales..orders"; "dbo.orders" only gains "sales.", and a name with
  // three parts is left alone. Code 13 moves a bracketed qualifier to the front and marks the
  // table with an asterisk.
  rules_.record.qualifierSyntax = 2;
  const InfoCase cases[] = {
      {6, "", "sales"},
      {18, "", "sales"},
      {7, "", "dbo"},
      {17, "", "dbo"},
      {8, "", "sales.dbo"},
      {19, "", "sales.dbo"},
      {9, "", "ZTEST"},
      {11, "orders", "sales..orders"},
      {11, "dbo.orders", "sales.dbo.orders"},
      {11, "x.dbo.orders", "x.dbo.orders"},
      {12, "orders@sales", "orders@sales"},
      {13, "[sales]orders", "sales.*orders"},
      {13, "sales.orders", "sales.orders"},
      {14, "x", ""},
      {16, "x", ""},
      {99, "untouched", "untouched"},
      {0, "untouched", "untouched"},
  };
  expectAnswers(cases, std::size(cases), &rules_.record);
}

TEST_F(InfoCodes, QualifierWrittenLast) {
  // Syntax 1 puts the qualifier behind the name, after the separator "@". Code 11 appends it, and
  // an empty or ".." qualifier typed by the caller is dropped instead of being filled in. Code 12
  // turns the name round into dotted order: "dbo.orders@sales" becomes "sales.dbo.orders".
  rules_.record.qualifierSyntax = 1;
  rules_.setSeparator("@");
  const InfoCase cases[] = {
      {8, "", "dbo@sales"},
      {11, "orders", "orders@sales"},
      {11, "orders@", "orders"},
      {11, "orders@..", "orders"},
      {11, "orders@x", "orders@x"},
      {12, "orders@sales", "sales..orders"},
      {12, "dbo.orders@sales", "sales.dbo.orders"},
      {12, "orders@..", "orders"},
      {12, "orders", "orders"},
      {13, "[sales]orders", "*orders@sales"},
      {13, "[..]orders", "*orders"},
  };
  expectAnswers(cases, std::size(cases), &rules_.record);
}

TEST_F(InfoCodes, QualifyingWithPlainSyntax) {
  // The name lengths decide what one dot means. With owner length 0, "x.t" already has its
  // qualifier and stays; with owner length 30, "o.t" is owner and table, so it becomes "db.o.t".
  // An empty qualifier or a qualifier length of 0 adds nothing.
  struct Case {
    uint16_t qualifierLength;
    uint16_t ownerLength;
    const char* qualifier;
    const char* input;
    const char* answer;
  } cases[] = {
      {30, 0, "db", "t", "db.t"},       {30, 0, "db", "x.t", "x.t"},
      {30, 30, "db", "t", "db.t"},      {30, 30, "db", "o.t", "db.o.t"},
      {30, 30, "db", "a.b.c", "a.b.c"}, {30, 30, "", "t", "t"},
      {0, 30, "db", "t", "t"},  // no qualifiers at all
  };
  for (const Case& test : cases) {
    qualifier_ = test.qualifier;
    rules_.record.currentQualifier = qualifier_.data();
    rules_.record.maxQualifierNameLen = test.qualifierLength;
    rules_.record.maxOwnerNameLen = test.ownerLength;
    char buffer[CMG_PATH_SIZE];
    std::strcpy(buffer, test.input);
    EXPECT_EQ(cmgGetInfo(&rules_.record, 11, buffer), 0);
    EXPECT_STREQ(buffer, test.answer)
        << test.input << " lengths " << test.qualifierLength << "/" << test.ownerLength;
  }
}

TEST_F(InfoCodes, DisplayNameOfTheConnection) {
  std::string dsn = "zt", server = "HOST";
  cmg_capabilities& c = rules_.record;
  c.connectedDsn = dsn.data();
  // Connection 1 shows the bare DSN. Number 3 gives "zt3-HOST", and without a server name the DSN
  // takes its place: "zt3-zt".
  c.connectionNumber = 1;
  const InfoCase first[] = {{1, "", "zt"}};
  expectAnswers(first, 1, &c);
  c.connectionNumber = 3;
  c.serverName = server.data();
  const InfoCase numbered[] = {{1, "", "zt3-HOST"}};
  expectAnswers(numbered, 1, &c);
  c.serverName = nullptr;
  const InfoCase noServer[] = {{1, "", "zt3-zt"}};
  expectAnswers(noServer, 1, &c);
  // The local dsn ends with this test but the record lives on into TearDown, so the pointer is
  // cleared first.
  c.connectedDsn = nullptr;
}

TEST_F(InfoCodes, FileDatabaseInTheCurrentDirectory) {
  useFileDatabase();
  const std::string directory = makeDirectory("zt_opt_info");
  ASSERT_EQ(chdir(directory.c_str()), 0);
  // A named string, because the case table keeps only the c_str() pointer.
  const std::string named = directory + "/orders";
  const InfoCase cases[] = {
      {6, "", ""},
      {7, "", directory.c_str()},
      {8, "", directory.c_str()},
      {9, "", directory.c_str()},
      {14, "", "dbf"},
      {16, "", "*.dbf,*.ndx"},
      {11, "orders", named.c_str()},
      {11, "/abs/orders", "/abs/orders"},
      {10, "orders", "orders"},  // files have no owners
      {3, "", "Files"},
      {4, "", "Directory"},
      {5, "", "Directories"},
  };
  expectAnswers(cases, std::size(cases), &rules_.record);

  // A directory with a blank puts the path and the name in quotes.
  const std::string blank = makeDirectory("zt opt info");
  ASSERT_EQ(chdir(blank.c_str()), 0);
  const std::string quoted = "\"" + blank + "\"/\"orders\"";
  const InfoCase blankCases[] = {{11, "orders", quoted.c_str()}};
  expectAnswers(blankCases, 1, &rules_.record);

  // The root path already ends in the separator, so "t" has to become "/t" and not "//t".
  ASSERT_EQ(chdir("/"), 0);
  const InfoCase rootCases[] = {{8, "", "/"}, {7, "", "/"}, {11, "t", "/t"}};
  expectAnswers(rootCases, std::size(rootCases), &rules_.record);
}

TEST_F(InfoCodes, PatternExtensions) {
  useFileDatabase();
  struct Case {
    const char* pattern;
    const char* extension;
  } cases[] = {{"*.dbf", "dbf"}, {"*.dbf;*.x", "dbf"}, {"*.abcdef", "abcd"}, {"*", ""}};
  // The extension comes from the first pattern only, stops at the semicolon and is cut to four
  // characters: "*.abcdef" gives "abcd". A pattern without a dot gives an empty text.
  for (const Case& test : cases) {
    pattern_ = test.pattern;
    rules_.record.filePattern = pattern_.data();
    char buffer[CMG_PATH_SIZE] = "";
    EXPECT_EQ(cmgGetInfo(&rules_.record, 14, buffer), 0);
    EXPECT_STREQ(buffer, test.extension) << test.pattern;
  }
}

TEST_F(InfoCodes, WithoutAConnection) {
  const std::string directory = makeDirectory("zt_opt_none");
  ASSERT_EQ(chdir(directory.c_str()), 0);
  // Without a record, codes 7 and 8 still answer with the current directory and codes 2 and 3 with
  // fixed texts. The other codes listed empty the buffer.
  const InfoCase cases[] = {
      {1, "x", ""},
      {6, "x", ""},
      {7, "x", directory.c_str()},
      {8, "x", directory.c_str()},
      {9, "x", ""},
      {11, "x", ""},
      {14, "x", ""},
      {2, "x", "File &Name"},
      {3, "x", "Files"},
  };
  expectAnswers(cases, std::size(cases), nullptr);
}

TEST_F(InfoCodes, AnswersLongerThanTheBufferAreRefused) {
  rules_.record.qualifierSyntax = 2;
  // The "#" filler shows how far a call writes: 12 bytes are offered, so the last 8 of the 20 must
  // stay "#".
  std::string area(20, '#');
  std::strcpy(area.data(), "orders");
  EXPECT_EQ(cmgGetInfoSized(&rules_.record, 11, area.data(), 12), 1);  // "sales..orders"
  EXPECT_STREQ(area.c_str(), "orders");
  EXPECT_EQ(area.substr(12), std::string(8, '#'));
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_BAD_ARGUMENT);
  kyErrorClearAll();
  // "sales..orders" has 13 characters, so 14 bytes with the terminator are just enough.
  EXPECT_EQ(cmgGetInfoSized(&rules_.record, 11, area.data(), 14), 0);
  EXPECT_STREQ(area.c_str(), "sales..orders");
}

TEST_F(InfoCodes, SetOwnerOfAServerDatabase) {
  struct Case {
    const char* text;
    const char* owner;
  } cases[] = {
      {"DBO", "DBO"}, {"my owner", "\"my owner\""}, {"\"x y\"", "\"x y\""}, {"a\"b", "\"a\"\"b\""}};
  // A blank forces quotes, a name already in quotes is kept, and an inner quote is doubled: a"b is
  // stored as "a""b".
  for (const Case& test : cases) {
    char text[64];
    std::strcpy(text, test.text);
    EXPECT_EQ(cmgSetInfo(&rules_.record, 7, text), 0);
    EXPECT_STREQ(rules_.record.defaultOwner, test.owner) << test.text;
    char buffer[CMG_PATH_SIZE] = "";
    EXPECT_EQ(cmgGetInfo(&rules_.record, 7, buffer), 0);
    EXPECT_STREQ(buffer, test.owner);
  }
  rules_.record.capabilityFlags |= CMG_CAP_NO_OWNERS;
  char text[16] = "DBO";
  EXPECT_EQ(cmgSetInfo(&rules_.record, 7, text), 0);
  EXPECT_STREQ(text, "");                             // without owners the caller's text is emptied
  EXPECT_EQ(cmgSetInfo(&rules_.record, 8, text), 0);  // nothing for server databases
  EXPECT_EQ(cmgSetInfo(&rules_.record, 9, text), 0);
}

TEST_F(InfoCodes, SetDirectoryOfAFileDatabase) {
  useFileDatabase();
  rules_.record.capabilityFlags2 |= CMG_CAP2_FILE_IS_QUALIFIER;
  const std::string first = makeDirectory("zt_opt_set1");
  const std::string second = makeDirectory("zt_opt_set2");
  char text[CMG_PATH_SIZE];
  std::strcpy(text, first.c_str());
  ASSERT_EQ(cmgSetInfo(&rules_.record, 7, text), 0) << errorSummary();
  char buffer[CMG_PATH_SIZE] = "";
  ASSERT_EQ(cmgGetInfo(&rules_.record, 7, buffer), 0);
  EXPECT_EQ(std::string(buffer), first);
  EXPECT_EQ(rules_.record.databasePathCopy, nullptr);

  // A database file of the driver's pattern: its directory becomes current, the file is kept.
  const std::string file = second + "/orders.DBF";
  std::strcpy(text, file.c_str());
  ASSERT_EQ(cmgSetInfo(&rules_.record, 8, text), 0) << errorSummary();
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), second);
  ASSERT_NE(rules_.record.databasePathCopy, nullptr);
  EXPECT_EQ(std::string(rules_.record.databasePathCopy), file);
  ASSERT_EQ(cmgGetInfo(&rules_.record, 7, buffer), 0);
  EXPECT_EQ(std::string(buffer), file);  // the owner part is the database file

  std::strcpy(text, (first + "/missing").c_str());
  // A directory that does not exist gives status 1 and enters an error.
  EXPECT_EQ(cmgSetInfo(&rules_.record, 7, text), 1);
  EXPECT_GT(kyErrorCount(), 0u);
  kyErrorClearAll();
  std::strcpy(text, second.c_str());
  EXPECT_EQ(cmgSetInfo(nullptr, 7, text), 0);
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), second);

  // Code 6 changes the "drive" (here any directory) and forgets the database file.
  std::strcpy(text, file.c_str());
  ASSERT_EQ(cmgSetInfo(&rules_.record, 8, text), 0);
  ASSERT_NE(rules_.record.databasePathCopy, nullptr);
  std::strcpy(text, first.c_str());
  ASSERT_EQ(cmgSetInfo(&rules_.record, 6, text), 0) << errorSummary();
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), first);
  EXPECT_EQ(rules_.record.databasePathCopy, nullptr);
}

TEST_F(InfoCodes, OwnerPrefixRules) {
  struct Case {
    uint32_t flags;   // capabilityFlags
    uint32_t flags2;  // capabilityFlags2
    const char* owner;
    const char* name;
    const char* answer;
  } cases[] = {
      {0, 0, "SALES", "ORDERS", "SALES.ORDERS"},
      {0, 0, "my owner", "ORDERS", "\"my owner\".ORDERS"},
      {0, 0, "\"x\"", "ORDERS", "\"x\".ORDERS"},    // already quoted
      {0, 0, "USER", "ORDERS", "\"USER\".ORDERS"},  // reserved
      {0, 0, "", "ORDERS", "ORDERS"},
      {0, 0, "PUBLIC", "ORDERS", "ORDERS"},
      {0, CMG_CAP2_QUALIFIER_REFUSED, "PUBLIC", "ORDERS", "PUBLIC.ORDERS"},
      {0, 0, "SALES", "DBO.ORDERS", "DBO.ORDERS"},  // already qualified
      {CMG_CAP_NO_OWNERS, 0, "SALES", "ORDERS", "ORDERS"},
      {0, CMG_CAP2_FILE_BASED, "SALES", "ORDERS", "ORDERS"},
  };
  for (const Case& test : cases) {
    // Plain assignment, so that flags of one row do not carry over into the next.
    rules_.record.capabilityFlags = test.flags;
    rules_.record.capabilityFlags2 = test.flags2;
    EXPECT_EQ(ownerPrefix(&rules_.record, test.owner, test.name), test.answer)
        << test.owner << " / " << test.name;
  }
  // What counts as already qualified follows the separator: with "@", the name "ORDERS@DB" gets no
  // owner.
  rules_.setSeparator("@");
  rules_.record.capabilityFlags = rules_.record.capabilityFlags2 = 0;
  EXPECT_EQ(ownerPrefix(&rules_.record, "SALES", "ORDERS@DB"), "ORDERS@DB");
}

}  // namespace
