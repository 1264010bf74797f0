// The catalog name lists on the real drivers, checked against each database's own catalog, and
// the table cache file: served without the driver, kept right by cmgModifyListBoxCache, and
// rebuilt when it is cut short or written by something else.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <utility>

#include "connect/names.h"
#include "connect_fixture.h"
#include "ztsql10/zt_catalog.h"
#include "ztsql10/zt_options.h"

namespace {

using Listed = std::set<std::pair<std::string, uint16_t>>;  // name, kind

// An empty result means success to the callers, so comparing with "" prints the returned text on
// failure. Clean-up calls drop the result, since the object may not exist.
std::string run(cmg_capabilities* c, const std::string& sql) { return runStatement(c, sql); }

// The rows of a two-column query (name, type text), read with plain ODBC calls.
std::vector<std::pair<std::string, std::string>> query(cmg_capabilities* c,
                                                       const std::string& sql) {
  // A failed allocation or statement gives an empty vector, not a test failure, so callers check
  // the number of rows they expect.
  std::vector<std::pair<std::string, std::string>> rows;
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  if (SQLAllocStmt(static_cast<SQLHDBC>(c->hdbc), &hstmt) != SQL_SUCCESS) return rows;
  std::string copy = sql;
  if (SQL_SUCCEEDED(SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(copy.data()), SQL_NTS))) {
    while (SQL_SUCCEEDED(SQLFetch(hstmt))) {
      // Zeroed for each row because SQLGetData leaves the buffer alone for a NULL column, which
      // then reads as an empty string.
      char a[256] = {}, b[256] = {};
      SQLLEN la = 0, lb = 0;
      SQLGetData(hstmt, 1, SQL_C_CHAR, a, sizeof a, &la);
      SQLGetData(hstmt, 2, SQL_C_CHAR, b, sizeof b, &lb);
      rows.emplace_back(a, b);
    }
  }
  // SQL_DROP releases the handle itself, not just its cursor, and runs whether or not the
  // statement succeeded.
  SQLFreeStmt(hstmt, SQL_DROP);
  return rows;
}

// Every name of one listing; fails the test when the listing fails.
struct Listing {
  // The status of the last call: 0 after a complete listing, otherwise the code that stopped it.
  // Rows read before a failure stay in names, where equal name and kind pairs collapse into one.
  KyStatus status = 0;
  Listed names;
  std::vector<std::string> owners;
};
// Runs one enumeration from start to end. A null cursor starts it, and the same buffers serve both
// ways: they carry the patterns into the first call and bring a row back from each call.
Listing list(void* c, uint16_t kinds, const char* pattern, const char* ownerPattern = "") {
  Listing out;
  void* cursor = nullptr;
  unsigned char qualifier[CMG_LIST_QUALIFIER_SIZE] = {}, owner[CMG_LIST_OWNER_SIZE] = {};
  unsigned char name[CMG_LIST_NAME_SIZE] = {}, remarks[CMG_LIST_REMARKS_SIZE] = {};
  std::snprintf(reinterpret_cast<char*>(name), sizeof name, "%s", pattern);
  std::snprintf(reinterpret_cast<char*>(owner), sizeof owner, "%s", ownerPattern);
  // Also used both ways: the mask of wanted kinds goes in, the kind of the current row comes out.
  uint16_t kind = kinds;
  // The bound keeps an enumeration that never signals its end from hanging the test run.
  for (int guard = 0; guard < 100000; ++guard) {
    out.status = cmgListBoxNames(nullptr, &cursor, c, 0, qualifier, owner, name, remarks, &kind);
    if (out.status != 0) {
      // A failing call has to leave the cursor null, so there is nothing to close on this early
      // return.
      EXPECT_EQ(cursor, nullptr);
      return out;
    }
    // The end is a successful call with all four texts empty. Testing the name alone would stop
    // too early at a row that has only a qualifier.
    if (qualifier[0] == 0 && owner[0] == 0 && name[0] == 0 && remarks[0] == 0) break;
    // A row without a name is recorded under its qualifier.
    out.names.emplace(reinterpret_cast<char*>(name[0] ? name : qualifier), kind);
    out.owners.emplace_back(reinterpret_cast<char*>(owner));
  }
  EXPECT_EQ(cursor, nullptr);
  return out;
}

// One database under test. The label selects the source in testSource and also names the test
// instance.
struct Database {
  const char* label;
  // The catalog's own answer: name and type of the tables and views named zcat%.
  const char* catalogQuery;
  // Narrows the listing to the schema that catalogQuery reads, "public" for pg. The empty string
  // is passed where no owner is asked for.
  const char* ownerPattern;
};
const Database kDatabases[] = {
    {"sqlite",
     "SELECT name, type FROM sqlite_master WHERE type IN ('table','view') AND name LIKE 'zcat%'",
     ""},
    {"pg",
     "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = "
     "'public' AND table_name LIKE 'zcat%'",
     "public"},
    {"maria",
     "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = "
     "DATABASE() AND table_name LIKE 'zcat%'",
     ""},
};

// Lower-casing lets "view" from sqlite_master and "VIEW" from information_schema compare equal.
// Whatever is not a view counts as a table, for example "BASE TABLE".
uint16_t kindOfCatalogType(std::string type) {
  for (char& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return type == "view" ? CMG_KIND_VIEW : CMG_KIND_TABLE;
}

// Gives each test a logged-on connection and two tables and a view of its own. Tests compare
// catalog(), the database's answer, with ours(), the library's answer cut down to the same
// objects.
class CatalogListTest : public ConnectTest, public ::testing::WithParamInterface<Database> {
 protected:
  void SetUp() override {
    ConnectTest::SetUp();
    const TestSource source = testSource(GetParam().label);
    c_ = cmgLogon(environment_, source.dsn.c_str(), source.connectString.c_str(), 0);
    ASSERT_NE(c_, nullptr) << errorSummary();
    // The process id keeps runs that share a database server apart; catalog() and ours() both
    // filter on it.
    suffix_ = std::to_string(getpid());
    // Removes leftovers from an earlier run that had the same process id. The view goes first
    // because it selects from zcat_t, and PostgreSQL refuses to drop a table that a view depends
    // on.
    for (const char* drop :
         {"DROP VIEW zcat_v", "DROP TABLE zcat_t", "DROP TABLE zcatxt", "DROP TABLE zcat_new"})
      (void)run(c_, drop + suffix_);
    ASSERT_EQ(run(c_, "CREATE TABLE zcat_t" + suffix_ + " (a INTEGER)"), "");
    // Differs from zcat_t only by an x in place of the underscore, so a pattern that treats the
    // underscore as a wildcard would match both tables.
    ASSERT_EQ(run(c_, "CREATE TABLE zcatxt" + suffix_ + " (a INTEGER)"), "");
    ASSERT_EQ(run(c_, "CREATE VIEW zcat_v" + suffix_ + " AS SELECT a FROM zcat_t" + suffix_), "");
  }
  // The drops need the connection, so they come before the base class's TearDown. zcat_new is
  // included for the tests that create it and may stop before dropping it.
  void TearDown() override {
    for (const char* drop :
         {"DROP VIEW zcat_v", "DROP TABLE zcat_t", "DROP TABLE zcatxt", "DROP TABLE zcat_new"})
      (void)run(c_, drop + suffix_);
    ConnectTest::TearDown();
  }
  // Names go through makeValidName because the listing returns them in that form; the raw catalog
  // spelling might not compare equal.
  Listed catalog() {
    Listed expected;
    for (auto& [name, type] : query(c_, GetParam().catalogQuery))
      if (name.find(suffix_) != std::string::npos)
        expected.emplace(makeValidName(c_, name, kTableName), kindOfCatalogType(type));
    return expected;
  }
  Listed ours(const Listed& names) {
    Listed mine;
    for (const auto& entry : names)
      if (entry.first.find(suffix_) != std::string::npos) mine.insert(entry);
    return mine;
  }
  std::string cacheFile() {
    char name[CMG_PATH_SIZE] = {};
    EXPECT_EQ(cmgGetTableCacheFileSized(c_, name, sizeof name), 0);
    return name;
  }

  cmg_capabilities* c_ = nullptr;
  std::string suffix_;
};

TEST_P(CatalogListTest, TablesAndViewsEqualTheCatalog) {
  const Listing both = list(c_, CMG_KIND_TABLE | CMG_KIND_VIEW, "zcat%", GetParam().ownerPattern);
  ASSERT_EQ(both.status, 0) << errorSummary();
  const Listed expected = catalog();
  // Two tables and one view. Without this check, an empty catalog answer and an empty listing
  // would count as a match.
  ASSERT_EQ(expected.size(), 3u);

  EXPECT_EQ(ours(both.names), expected);
  // One kind at a time gives the rows of that kind only.
  Listed views;
  for (const auto& entry : expected)
    if (entry.second == CMG_KIND_VIEW) views.insert(entry);
  EXPECT_EQ(ours(list(c_, CMG_KIND_VIEW, "zcat%", GetParam().ownerPattern).names), views);
  // Every type: the same rows with their kinds.
  EXPECT_EQ(ours(list(c_, CMG_KIND_OTHER, "zcat%", GetParam().ownerPattern).names), expected);
}

TEST_P(CatalogListTest, UnderscoreInAPatternStandsForItself) {
  const std::string exact = "zcat_t" + suffix_;
  const Listing found = list(c_, CMG_KIND_TABLE, exact.c_str(), GetParam().ownerPattern);
  ASSERT_EQ(found.status, 0) << errorSummary();
  // Compares the unfiltered listing, so one extra row such as zcatxt fails the test.
  EXPECT_EQ(found.names, (Listed{{makeValidName(c_, exact, kTableName), CMG_KIND_TABLE}}));
}

TEST_P(CatalogListTest, CacheFollowsCreateAndDropThroughModify) {
  const std::string added = "zcat_new" + suffix_;
  const std::string shown = makeValidName(c_, added, kTableName);
  // Fills the cache before the new table exists; otherwise the next listing would read the driver
  // and find the table at once.
  ASSERT_EQ(list(c_, CMG_KIND_TABLE, "zcat%", GetParam().ownerPattern).status, 0);
  ASSERT_EQ(run(c_, "CREATE TABLE " + added + " (a INTEGER)"), "");
  // Not told yet: the cached listing does not know the table.
  EXPECT_EQ(ours(list(c_, CMG_KIND_TABLE, "zcat%", GetParam().ownerPattern).names)
                .count({shown, CMG_KIND_TABLE}),
            0u);
  // Quoted, the name keeps its case on every database.
  const std::string quoted = c_->quoteChar + added + c_->quoteChar;
  const auto* name = reinterpret_cast<const unsigned char*>(quoted.c_str());
  const auto* owner = reinterpret_cast<const unsigned char*>(GetParam().ownerPattern);
  // The second argument selects the change: 0 adds the entry, and 1, used further down, removes
  // it. The owner passed is the one the listings filter by, so the added entry falls within their
  // pattern.
  ASSERT_EQ(cmgModifyListBoxCache(c_, 0, nullptr, owner, name, nullptr), 0) << errorSummary();
  EXPECT_EQ(ours(list(c_, CMG_KIND_TABLE, "zcat%", GetParam().ownerPattern).names)
                .count({shown, CMG_KIND_TABLE}),
            1u);
  ASSERT_EQ(run(c_, "DROP TABLE " + added), "");
  ASSERT_EQ(cmgModifyListBoxCache(c_, 1, nullptr, owner, name, nullptr), 0) << errorSummary();
  const Listed after = ours(list(c_, CMG_KIND_TABLE, "zcat%", GetParam().ownerPattern).names);
  EXPECT_EQ(after.count({shown, CMG_KIND_TABLE}), 0u);
  // zcat_t and zcatxt remain. The view is not counted because only tables were asked for.
  EXPECT_EQ(after.size(), 2u);
}

// A cache file cut short, or one whose header names another data source, is rebuilt from the
// driver: a table made after the first listing appears.
TEST_P(CatalogListTest, DamagedOrForeignCacheIsRebuilt) {
  // Writes the cache file before zcat_new is created, so the file damaged in the first round does
  // not hold that table.
  ASSERT_EQ(list(c_, CMG_KIND_TABLE, "zcat%", GetParam().ownerPattern).status, 0);
  const std::string path = cacheFile();
  ASSERT_FALSE(path.empty());
  const std::string added = "zcat_new" + suffix_;
  const std::string shown = makeValidName(c_, added, kTableName);
  ASSERT_EQ(run(c_, "CREATE TABLE " + added + " (a INTEGER)"), "");
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const std::vector<std::string> damages = {"cut", "foreign", "offsets"};
  for (const std::string& damage : damages) {
    std::string bytes;
    {
      // The inner block closes the reader before the same path is opened again for writing.
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The "offsets" case overwrites bytes 172 to 175, so the file must hold at least 176.
    ASSERT_GE(bytes.size(), 176u);
    if (damage == "cut") bytes.resize(bytes.size() - 3);
    // The length is given because the text holds zero bytes: five letters and three zeros replace
    // exactly eight bytes, and the file keeps its size.
    if (damage == "foreign") bytes.replace(0, 8, "other\0\0\0", 8);
    // Read as a little-endian number these bytes are 0x7fffffff, or 2147483647, while the file's
    // length is unchanged.
    if (damage == "offsets") bytes.replace(172, 4, "\xff\xff\xff\x7f", 4);
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the next listing opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const Listed names = ours(list(c_, CMG_KIND_TABLE, "zcat%", GetParam().ownerPattern).names);
    EXPECT_EQ(names.count({shown, CMG_KIND_TABLE}), 1u) << damage;
    // zcat_t, zcatxt and zcat_new: the rebuilt listing must hold the old tables as well as the new
    // one.
    EXPECT_EQ(names.size(), 3u) << damage;
    (void)run(c_, "DROP TABLE " + added);
    (void)run(c_, "CREATE TABLE " + added + " (a INTEGER)");
  }
  // Garbage that is shorter than a header.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "zz";
  EXPECT_EQ(ours(list(c_, CMG_KIND_TABLE, "zcat%", GetParam().ownerPattern).names).size(), 3u);
}

TEST_P(CatalogListTest, TableInfoAnswersOneTable) {
  unsigned char result[CMG_LIST_QUALIFIER_SIZE] = {};
  std::string table = "zcat_v" + suffix_;
  ASSERT_EQ(cmgSQLTableInfo(c_, reinterpret_cast<unsigned char*>(table.data()), 4, result), 0)
      << errorSummary();
  EXPECT_STREQ(reinterpret_cast<char*>(result), "VIEW");
  // An unknown table is a success with an empty answer. The buffer still holds "VIEW" from the
  // call before, so the check also shows that the call clears it.
  std::string missing = "zcat_none" + suffix_;
  ASSERT_EQ(cmgSQLTableInfo(c_, reinterpret_cast<unsigned char*>(missing.data()), 4, result), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(result), "");
  kyErrorClearAll();
  // The same existing table with 3 in place of 4 must be refused as a bad argument.
  EXPECT_EQ(cmgSQLTableInfo(c_, reinterpret_cast<unsigned char*>(table.data()), 3, result), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_BAD_ARGUMENT);
  kyErrorClearAll();
}

INSTANTIATE_TEST_SUITE_P(Drivers, CatalogListTest, ::testing::ValuesIn(kDatabases),
                         [](const auto& info) { return std::string(info.param.label); });

// An empty create string marks a database without procedures; the test then creates nothing and
// expects an empty listing.
struct ProcedureDatabase {
  const char* label;
  const char* create;  // %s: the procedure's name
  const char* drop;
  const char* catalogQuery;  // the names of the procedures named zcat%
};
// The queries select '' as a second column because query() reads two columns from every row.
const ProcedureDatabase kProcedureDatabases[] = {
    {"sqlite", "", "", ""},
    {"pg", "CREATE FUNCTION %s() RETURNS integer LANGUAGE sql AS 'SELECT 1'", "DROP FUNCTION %s()",
     "SELECT proname, '' FROM pg_proc WHERE proname LIKE 'zcat%'"},
    {"maria", "CREATE PROCEDURE %s() BEGIN END", "DROP PROCEDURE %s",
     "SELECT routine_name, '' FROM information_schema.routines WHERE routine_schema = "
     "DATABASE() AND routine_name LIKE 'zcat%'"},
};

class CatalogProcedureTest : public ConnectTest,
                             public ::testing::WithParamInterface<ProcedureDatabase> {};

// Procedures listed with kind 0x4 equal the database's own routines; SQLite has none and
// its listing is empty without an error.
TEST_P(CatalogProcedureTest, ProceduresEqualTheCatalog) {
  const TestSource source = testSource(GetParam().label);
  cmg_capabilities* c = cmgLogon(environment_, source.dsn.c_str(), source.connectString.c_str(), 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  const std::string name = "zcat_pr" + std::to_string(getpid());
  char sql[256];
  Listed expected;
  if (GetParam().create[0] != '\0') {
    // Clears a leftover of the same name first; the result is ignored because normally there is
    // none.
    std::snprintf(sql, sizeof sql, GetParam().drop, name.c_str());
    (void)run(c, sql);
    std::snprintf(sql, sizeof sql, GetParam().create, name.c_str());
    ASSERT_EQ(run(c, sql), "");
    for (auto& row : query(c, GetParam().catalogQuery))
      if (row.first.find(std::to_string(getpid())) != std::string::npos)
        expected.emplace(row.first, CMG_KIND_PROCEDURE);
    // Makes sure the database reports the new routine, so the comparison below cannot pass with
    // two empty sets here.
    ASSERT_EQ(expected.size(), 1u);
  }
  const Listing found = list(c, CMG_KIND_PROCEDURE, "zcat%");
  EXPECT_EQ(found.status, 0) << errorSummary();
  Listed mine;
  // The listing may hold routines of other runs, so only procedures carrying this process id are
  // compared. For SQLite both sets stay empty.
  for (const auto& entry : found.names)
    if (entry.second == CMG_KIND_PROCEDURE &&
        entry.first.find(std::to_string(getpid())) != std::string::npos)
      mine.insert(entry);
  EXPECT_EQ(mine, expected);
  if (GetParam().create[0] != '\0') {
    std::snprintf(sql, sizeof sql, GetParam().drop, name.c_str());
    (void)run(c, sql);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, CatalogProcedureTest, ::testing::ValuesIn(kProcedureDatabases),
                         [](const auto& info) { return std::string(info.param.label); });

class CatalogCacheCountTest : public ConnectTest {};

// The fault driver fails the connection's fourth SQLTables call; the logon makes two and the
// first listing the third, so a cached listing must make none, and the listing after
// caching is switched off is the one that fails.
TEST_F(CatalogCacheCountTest, SecondListingComesFromTheCacheFile) {
  cmg_capabilities* c = cmgLogon(environment_, "zt_fault_catalog_count", nullptr, 0);
  ASSERT_NE(c, nullptr) << errorSummary();
  (void)run(c, "CREATE TABLE IF NOT EXISTS zcat_counted (a INTEGER)");
  const Listing first = list(c, CMG_KIND_TABLE, "%");
  ASSERT_EQ(first.status, 0) << errorSummary();
  EXPECT_EQ(first.names.count({makeValidName(c, "zcat_counted", kTableName), CMG_KIND_TABLE}), 1u);
  const Listing second = list(c, CMG_KIND_TABLE, "%");
  ASSERT_EQ(second.status, 0) << errorSummary();
  // Equal sets show that names and kinds come back from the file just as the driver gave them.
  EXPECT_EQ(second.names, first.names);
  ASSERT_EQ(cmgSetTableCaching(c, 3), 0);
  kyErrorClearAll();
  EXPECT_EQ(list(c, CMG_KIND_TABLE, "%").status, 1);
  KyErrorInfo info{};
  // Needed before the subtraction below: with no errors recorded, the index of the last one would
  // not exist.
  ASSERT_GE(kyErrorCount(), 1u);
  // Reads the last recorded error, where the driver's own native code is expected, so errors
  // recorded ahead of it do not matter.
  ASSERT_EQ(kyErrorGet(kyErrorCount() - 1, &info), 0);
  EXPECT_EQ(info.nativeError, 4242) << errorSummary();
  kyErrorClearAll();
}

// Refused calls must return 1 and leave the cursor null, so that the caller has no enumeration to
// close.
TEST_F(CatalogCacheCountTest, BadInputFailsCleanly) {
  unsigned char q[CMG_LIST_QUALIFIER_SIZE] = {}, o[CMG_LIST_OWNER_SIZE] = {};
  unsigned char n[CMG_LIST_NAME_SIZE] = {}, r[CMG_LIST_REMARKS_SIZE] = {};
  uint16_t kinds = CMG_KIND_TABLE;
  EXPECT_EQ(cmgListBoxNames(environment_, nullptr, nullptr, 0, q, o, n, r, &kinds), 1);
  void* cursor = nullptr;
  // The cursor pointer is valid this time, but the name buffer, which would carry the pattern in
  // and the names out, is null.
  EXPECT_EQ(cmgListBoxNames(environment_, &cursor, nullptr, 0, q, o, nullptr, r, &kinds), 1);
  EXPECT_EQ(cursor, nullptr);
  // A stale connection record is refused.
  int notARecord = 0;
  EXPECT_EQ(cmgListBoxNames(environment_, &cursor, &notARecord, 0, q, o, n, r, &kinds), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_INVALID_HANDLE);
  // Closing an enumeration twice, or one never started, is harmless.
  EXPECT_EQ(cmgCloseListBoxNames(environment_, &cursor, nullptr), 0);
  EXPECT_EQ(cmgCloseListBoxNames(environment_, &cursor, nullptr), 0);
  // The refused calls above recorded errors; clearing them leaves none behind when the test ends.
  kyErrorClearAll();
}

}  // namespace
