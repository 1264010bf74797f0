// Character values written as literals into a WHERE clause and run on every real database:
// each selects exactly the row that holds it, and nothing else is changed or shown.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../query/query_fixture.h"
#include "platform/platform.h"
#include "model/model.h"
#include "parser/parser.h"
#include "util/errors.h"

namespace {

using querytest::Connection;

// Runs awkward character values through the literal writer against live databases. Every value is
// first stored through a bound parameter under its own id, then written as a literal into a SELECT
// that must return just that id. A second table with one row, and a final row count, show whether
// any literal ran as SQL. The last test checks on which databases the dialect doubles backslashes.
struct Value {
  std::string bytes;
  uint16_t codePage;  // 0: the process's own
};

// A value's position gives its row id, index plus one. The entry with a zero byte states its
// length of 8, since the plain string constructor would stop after "nul".
const Value kValues[] = {
    {"'", 0},
    {"''", 0},
    {"\\", 0},
    {"\\'", 0},
    {"'\\", 0},
    {"x' OR '1'='1", 0},
    {"--", 0},
    {"a'; DELETE FROM victim; --", 0},
    {";", 0},
    {"/*", 0},
    {"*/ 'x", 0},
    {"\\\\'\\", 0},
    {std::string("nul\0byte", 8), 0},
    {"\x95\x5c", 932},  // a double-byte character whose trail byte is "\"
    {"\x95\x5c'x", 932},
    {"\x81'", 932},  // a lead byte followed by "'"
    {"\x81' OR 1=1 --", 932},
};

// Runs a statement on the connection's own handle and returns the first column of each row.
std::vector<std::string> firstColumn(cmg_capabilities* c, const std::string& sql, bool& ok) {
  std::vector<std::string> rows;
  SQLHSTMT h = SQL_NULL_HSTMT;
  ok = SQL_SUCCEEDED(SQLAllocStmt(c->hdbc, &h));
  if (!ok) return rows;
  // SQLExecDirect takes a non-const pointer, hence the copy. The length is passed explicitly, so
  // the text is not cut at a zero byte.
  std::string text = sql;
  ok = SQL_SUCCEEDED(SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(text.data()),
                                   static_cast<SQLINTEGER>(text.size())));
  while (ok && SQL_SUCCEEDED(SQLFetch(h))) {
    // Holds 63 characters and a terminator, plenty for the ids read here. It is zeroed for each
    // row, so a NULL column reads as an empty string.
    char buffer[64] = {};
    SQLLEN length = 0;
    SQLGetData(h, 1, SQL_C_CHAR, buffer, sizeof buffer, &length);
    rows.emplace_back(buffer);
  }
  SQLFreeStmt(h, SQL_DROP);
  return rows;
}

// Stores a value through a parameter, so that the literal writer is not judged by itself.
bool insertByParameter(cmg_capabilities* c, const std::string& table, int id,
                       const std::string& value) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocStmt(c->hdbc, &h))) return false;
  std::string sql = "INSERT INTO " + table + " (id, v) VALUES (?, ?)";
  SQLINTEGER key = id;
  // The byte length, not a terminator, marks the end of the value, so an embedded zero byte is
  // sent too. Both lengths and buffers are read only at SQLExecute and must live until then.
  SQLLEN keyLength = 0, valueLength = static_cast<SQLLEN>(value.size());
  std::string buffer = value;
  // The chain stops at the first failing call, and the handle is dropped either way.
  bool ok = SQL_SUCCEEDED(SQLPrepare(h, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)) &&
            SQL_SUCCEEDED(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                           &key, 0, &keyLength)) &&
            SQL_SUCCEEDED(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 64, 0,
                                           buffer.data(), valueLength, &valueLength)) &&
            SQL_SUCCEEDED(SQLExecute(h));
  SQLFreeStmt(h, SQL_DROP);
  return ok;
}

class LiteralInjection : public ::testing::TestWithParam<const char*> {};

TEST_P(LiteralInjection, EachValueSelectsExactlyItsOwnRow) {
  Connection c(GetParam());
  ASSERT_TRUE(c.ok());
  const std::string table = querytest::tableName("zt_lit_values");
  const std::string victim = querytest::tableName("zt_lit_victim");
  c.execQuietly("DROP TABLE " + table);
  c.execQuietly("DROP TABLE " + victim);
  c.exec("CREATE TABLE " + table + " (id INTEGER, v VARCHAR(64))");
  c.exec("CREATE TABLE " + victim + " (id INTEGER)");
  c.exec("INSERT INTO " + victim + " VALUES (7)");
  const size_t count = sizeof kValues / sizeof kValues[0];
  std::vector<bool> stored(count);
  for (size_t i = 0; i < count; ++i) {
    // A failed insert is recorded, not asserted, because a database may reject bytes that are
    // invalid in its character set.
    stored[i] = insertByParameter(c.get(), table, static_cast<int>(i + 1), kValues[i].bytes);
  }
  LiteralDialect dialect = literalDialect(c.get());
  for (size_t i = 0; i < count; ++i) {
    const Value& value = kValues[i];
    const uint16_t saved = currentCodePage();
    // The writer must see the value under its own code page: in 932 the bytes 95 5c are one
    // character, elsewhere the second is a backslash.
    if (value.codePage != 0) setCodePage(value.codePage);
    SqlTextBuffer b;
    KyErrorKeeper::clearLastError();
    ASSERT_EQ(b.append("SELECT id FROM " + table + " WHERE v = "), 0);
    KyStatus status = writeLiteral(b, dialect, value.bytes.data(), ZT_TYPE_VARCHAR,
                                   static_cast<int32_t>(value.bytes.size()), 0, true);
    // Restored before the query runs and before the early continue below, so the next value starts
    // from the process's own page.
    setCodePage(saved);
    const bool zeroByte = value.bytes.find('\0') != std::string::npos;
    // Where backslashes are doubled, the zero byte can be written as an escape, and the value goes
    // on to the normal check.
    if (zeroByte && !dialect.doubleBackslash) {
      // No escape writes a zero byte there: the writer refuses instead of cutting the value.
      EXPECT_EQ(status, 1) << GetParam() << " value " << i;
      EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), ZT_MSG_DRIVER_ERROR);
      mdsGetPerThreadData(0)->clearAll();
      continue;
    }
    ASSERT_EQ(status, 0) << GetParam() << " value " << i;
    bool ok = false;
    std::vector<std::string> ids = firstColumn(c.get(), std::string(b.start, b.used()), ok);
    if (stored[i]) {
      EXPECT_TRUE(ok) << GetParam() << " value " << i << ": " << b.start;
      EXPECT_EQ(ids, std::vector<std::string>{std::to_string(i + 1)})
          << GetParam() << " value " << i << ": " << b.start;
    } else {
      // The database refused the bytes (no such characters there): the literal finds nothing.
      EXPECT_TRUE(ids.empty()) << GetParam() << " value " << i << ": " << b.start;
    }
  }
  bool ok = false;
  // The row 7 must still be there alone; the DELETE value in the list names a table "victim" and
  // would show up as a changed result or a failed query.
  EXPECT_EQ(firstColumn(c.get(), "SELECT id FROM " + victim, ok), std::vector<std::string>{"7"});
  std::vector<std::string> all = firstColumn(c.get(), "SELECT id FROM " + table, ok);
  // The table must hold as many rows as were stored, so no literal added or removed any.
  EXPECT_EQ(all.size(), static_cast<size_t>(std::count(stored.begin(), stored.end(), true)));
  c.execQuietly("DROP TABLE " + table);
  c.execQuietly("DROP TABLE " + victim);
}

INSTANTIATE_TEST_SUITE_P(RealDatabases, LiteralInjection,
                         ::testing::Values("sqlite", "pg", "maria"));

TEST(LiteralDialect, BackslashesAreDoubledOnlyWhereTheyEscape) {
  const struct {
    const char* label;
    bool doubled;
  } cases[] = {{"sqlite", false}, {"pg", false}, {"maria", true}};
  // Doubling where a backslash is an ordinary character would change the value: one backslash
  // would be searched for as two.
  for (const auto& c : cases) {
    Connection connection(c.label);
    ASSERT_TRUE(connection.ok());
    EXPECT_EQ(literalDialect(connection.get()).doubleBackslash, c.doubled) << c.label;
  }
}

}  // namespace
