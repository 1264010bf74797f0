// Identifier rules on the three real databases: which names each takes bare, which words are
// reserved (built in, added by the profile, taken out by it), how names are quoted, and that
// the quoted and constructed names really work in statements.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "connect_fixture.h"

namespace {

// Reserved-word keys of the data sources this suite adds.
constexpr const char* kProfileKeys =
    "kySqlReservedWords = ZtWord,ztother\n"
    "kyNonReservedWords = user,Date\n";

// The section `dsn` of an odbc.ini text, without its header.
std::string sectionBody(const std::string& ini, const std::string& dsn) {
  std::istringstream in(ini);
  std::string line, body;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      inside = line == "[" + dsn + "]";
      continue;
    }
    if (inside) body += line + "\n";
  }
  return body;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct DatabaseCase {
  const char* label;
  char quote;
};

constexpr DatabaseCase kDatabases[] = {{"sqlite", '"'}, {"pg", '"'}, {"maria", '`'}};

// Logs on to a copy of the test data source whose section also carries kProfileKeys. The copy
// lives in a private odbc.ini that this process alone points ODBCINI at.
class RealNames : public ConnectTest, public ::testing::WithParamInterface<DatabaseCase> {
 protected:
  void SetUp() override {
    ConnectTest::SetUp();
    const std::string original = testVariable("ODBCINI");
    const std::string directory = testVariable("ZTSQL_TEST_DIR");
    ASSERT_FALSE(original.empty() || directory.empty());
    previousIni_ = original;
    const TestSource source = testSource(GetParam().label);
    const std::string ini = readFile(original);
    const std::string body = sectionBody(ini, source.dsn);
    ASSERT_FALSE(body.empty()) << "no section " << source.dsn;
    dsn_ = std::string("zt_options_") + GetParam().label + "_" + std::to_string(getpid());
    iniPath_ = directory + "/" + dsn_ + ".ini";
    std::ofstream(iniPath_) << ini << "\n[" << dsn_ << "]\n" << body << kProfileKeys;
    setenv("ODBCINI", iniPath_.c_str(), 1);
    c_ = cmgLogon(environment_, dsn_.c_str(), source.connectString.c_str(), 0);
    ASSERT_NE(c_, nullptr) << errorSummary();
  }
  void TearDown() override {
    ConnectTest::TearDown();
    setenv("ODBCINI", previousIni_.c_str(), 1);
    std::remove(iniPath_.c_str());
  }

  // Runs a statement on the connection's handle; the driver's records on failure.
  std::string run(const std::string& sql) { return runStatement(c_, sql); }

  std::string previousIni_, iniPath_, dsn_;
  cmg_capabilities* c_ = nullptr;
};

struct NameCase {
  const char* name;
  int32_t kind;
  uint16_t reserved;   // cmgIsReservedWord with the clause type of the kind
  uint16_t valid[3];   // cmgIsValidName: sqlite (sensitive), pg (lower), maria (mixed)
  const char* quoted;  // cmgMakeValidName on maria; "" when every database keeps the name
  bool quotedEverywhere;
};

const NameCase kNames[] = {
    {"orders", kTableName, 0, {1, 1, 0}, "`orders`", false},
    {"ORDERS", kTableName, 0, {1, 0, 1}, "", false},
    {"Orders", kTableName, 0, {1, 0, 0}, "`Orders`", false},
    {"order", kTableName, 1, {0, 0, 0}, "`order`", true},     // built in
    {"Select", kColumnName, 1, {0, 0, 0}, "`Select`", true},  // built in
    {"ztword", kTableName, 1, {0, 0, 0}, "`ztword`", true},   // added by the profile
    {"ZTOTHER", kColumnName, 1, {0, 0, 0}, "`ZTOTHER`", true},
    {"user", kColumnName, 0, {1, 1, 0}, "`user`", false},  // taken out by the profile
    {"DATE", kTableName, 0, {1, 0, 1}, "", false},
    {"2x", kTableName, 0, {0, 0, 0}, "`2x`", true},
    {"a b", kColumnName, 0, {0, 0, 0}, "`a b`", true},
    {"a-b", kColumnName, 0, {0, 0, 0}, "`a-b`", true},
};

size_t databaseIndex(const char* label) {
  return std::strcmp(label, "sqlite") == 0 ? 0 : std::strcmp(label, "pg") == 0 ? 1 : 2;
}

TEST_P(RealNames, NameCasesOfTheDatabase) {
  const DatabaseCase& db = GetParam();
  const size_t index = databaseIndex(db.label);
  ASSERT_EQ(c_->quoteChar, db.quote);
  for (const NameCase& test : kNames) {
    SCOPED_TRACE(std::string(db.label) + ": " + test.name);
    const uint16_t clause = test.kind == kTableName ? 1 : 0;
    EXPECT_EQ(cmgIsReservedWord(c_, test.name, clause), test.reserved);
    EXPECT_EQ(cmgIsValidName(c_, test.name, test.kind), test.valid[index]);
    char buffer[64];
    std::strcpy(buffer, test.name);
    cmgMakeValidName(c_, buffer, test.kind);
    const std::string quoted = std::string(1, db.quote) + test.name + db.quote;
    EXPECT_EQ(std::string(buffer), test.valid[index] != 0 ? std::string(test.name) : quoted);
    if (index == 2) {
      EXPECT_STREQ(buffer, *test.quoted != '\0' ? test.quoted : test.name);
    }
    if (test.quotedEverywhere) {
      EXPECT_EQ(std::string(buffer), quoted);
    }
  }
}

// Names quoted by cmgMakeValidName are accepted by the database, in their exact case.
TEST_P(RealNames, QuotedNamesWorkInStatements) {
  const std::string table = "zt_opt_names_" + std::to_string(getpid());
  const char* columns[] = {"Select", "my col", "Mixed", "plain"};
  std::string quoted[4];
  std::string create = "CREATE TABLE " + table + " (";
  for (size_t i = 0; i < std::size(columns); ++i) {
    char buffer[64];
    std::strcpy(buffer, columns[i]);
    cmgMakeValidName(c_, buffer, kColumnName);
    quoted[i] = buffer;
    create += (i > 0 ? ", " : "") + quoted[i] + " INTEGER";
  }
  create += ")";
  run("DROP TABLE " + table);
  ASSERT_EQ(run(create), "") << create;
  EXPECT_EQ(run("INSERT INTO " + table + " (" + quoted[0] + ", " + quoted[1] + ", " + quoted[2] +
                ", " + quoted[3] + ") VALUES (1, 2, 3, 4)"),
            "");
  for (const std::string& column : quoted) {
    EXPECT_EQ(run("SELECT " + column + " FROM " + table), "") << column;
  }
  EXPECT_EQ(run("DROP TABLE " + table), "");
}

// A name split and written back names the same table: the statement still finds it.
TEST_P(RealNames, ConstructedNamesFindTheTable) {
  const DatabaseCase& db = GetParam();
  const std::string table = "zt_opt_split_" + std::to_string(getpid());
  const std::string q(1, db.quote);
  const std::string prefix = databaseIndex(db.label) == 0   ? "main."
                             : databaseIndex(db.label) == 1 ? "public."
                                                            : "ztest.";
  run("DROP TABLE " + table);
  ASSERT_EQ(run("CREATE TABLE " + table + " (id INTEGER)"), "");
  const std::string texts[] = {table, prefix + table, prefix + q + table + q, prefix + table + " t",
                               prefix + q + table + q + " AS t"};
  for (const std::string& text : texts) {
    char qualifier[128], owner[128], name[128], alias[128], built[512];
    uint16_t flags = 0;
    const char* cursor = text.c_str();
    EXPECT_EQ(cmgTableNameParse(c_, &cursor, qualifier, owner, name, &flags, alias), 0);
    EXPECT_STREQ(name, table.c_str()) << text;
    cmgTableNameConstruct(c_, qualifier, owner, name, flags, built);
    EXPECT_EQ(run(std::string("SELECT id FROM ") + built), "") << text << " -> " << built;
  }
  EXPECT_EQ(run("DROP TABLE " + table), "");
}

INSTANTIATE_TEST_SUITE_P(Databases, RealNames, ::testing::ValuesIn(kDatabases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
