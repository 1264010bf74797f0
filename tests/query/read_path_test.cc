// The read path around the values: text longer than its declared length kept whole and read
// back from the log as first read, with no entry per row in the error list; logging switched on
// in the middle of a result; expression columns that cannot change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "query_fixture.h"
#include "ztsql10/zt_rowcache.h"

namespace {

using querytest::Connection;
using querytest::errorSummary;

int32_t idOf(const sql_qry* q) {
  int32_t id = 0;
  std::memcpy(&id, q->fields[0]->value, 4);
  return id;
}

std::string textOf(const sql_qry_fld* f) {
  const void* bytes = f->longValue != nullptr ? f->longValue : f->value;
  return std::string(static_cast<const char*>(bytes), static_cast<size_t>(f->valueLen));
}

// SQLite keeps whatever length a value has, whatever the column declares.
class Overlong : public ::testing::Test {
 protected:
  static constexpr uint32_t kRows = 20000;
  void SetUp() override {
    table_ = querytest::tableName("zt_overlong");
    c_.execQuietly("DROP TABLE " + table_);
    c_.exec("CREATE TABLE " + table_ + " (id integer, vc varchar(30), b blob)");
    c_.exec("INSERT INTO " + table_ +
            " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kRows) +
            ") SELECT i, printf('%040d', i), zeroblob(CASE WHEN i % 2 = 0 THEN 300 ELSE 20 END) "
            "FROM n");
  }
  void TearDown() override { c_.execQuietly("DROP TABLE " + table_); }

  sql_qry* openLogged(bool logged) {
    cmg_capabilities* connection = c_.get();
    uint16_t saved = connection->cursorOptions;
    connection->cursorOptions = static_cast<uint16_t>((saved & ~0x0072) | (logged ? 0x0010 : 0));
    sql_qry* q = querytest::open(c_, "SELECT id, vc, b FROM " + table_ + " ORDER BY id");
    connection->cursorOptions = saved;
    if (q == nullptr) return nullptr;
    if (!logged) q->flags &= ~(qfLogging | qfScrollable);
    EXPECT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
    return q;
  }

  std::string expectedText(uint32_t row) {
    std::string digits = std::to_string(row);
    return std::string(40 - digits.size(), '0') + digits;
  }

  Connection c_{"sqlite"};
  std::string table_;
};

TEST_F(Overlong, ValuesStayWholeAndTheErrorListStaysEmpty) {
  for (bool logged : {true, false}) {
    SCOPED_TRACE(logged ? "logged" : "not logged");
    sql_qry* q = openLogged(logged);
    ASSERT_NE(q, nullptr);
    kyErrorClearAll();
    for (uint32_t row = 1; row <= kRows; ++row) {
      ASSERT_EQ(sqlXFetch(q, row), 0) << row << "\n" << errorSummary();
      ASSERT_EQ(textOf(q->fields[1]), expectedText(row)) << row;
      sql_qry_fld* b = q->fields[2];
      // A blob is never padded nor cut.
      ASSERT_EQ(b->valueLen, row % 2 == 0 ? 300 : 20) << row;
    }
    EXPECT_EQ(kyErrorCount(), 0u) << errorSummary();
    if (logged) {
      // Read back from the log exactly as first read.
      for (uint32_t row : {1u, kRows / 2, 7u, kRows}) {
        ASSERT_EQ(sqlXFetch(q, row), 0) << errorSummary();
        EXPECT_EQ(textOf(q->fields[1]), expectedText(row)) << row;
        EXPECT_EQ(q->fields[2]->valueLen, row % 2 == 0 ? 300 : 20) << row;
        char bytes[400] = {'x'};
        uint16_t length = sizeof bytes;
        EXPECT_EQ(sqlGetSomeMemo(q, 3, bytes, &length, 0), 0);
        EXPECT_EQ(length, row % 2 == 0 ? 300 : 20);
        EXPECT_EQ(std::string(bytes, length), std::string(length, '\0'));
      }
    }
    EXPECT_EQ(sqlClose(q), 0) << errorSummary();
  }
}

TEST_F(Overlong, LoggingSwitchedOnAfterRowsWereRead) {
  sql_qry* q = openLogged(false);
  ASSERT_NE(q, nullptr);
  for (uint32_t row = 1; row <= 5; ++row) ASSERT_EQ(sqlXFetch(q, row), 0) << errorSummary();
  ASSERT_EQ(sqlLogOptions(q, 3), 0) << errorSummary();
  // Every later move works; the rows read since are logged, the current one included.
  for (uint32_t row : {6u, 9u, 5u, 8u, 12u, 6u}) {
    kyErrorClearAll();
    ASSERT_EQ(sqlXFetch(q, row), 0) << row << "\n" << errorSummary();
    EXPECT_EQ(idOf(q), static_cast<int32_t>(row));
    EXPECT_EQ(textOf(q->fields[1]), expectedText(row));
  }
  // A row read before the log was there cannot come back, and says so.
  kyErrorClearAll();
  EXPECT_EQ(sqlXFetch(q, 3), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_NO_ROW_LOG) << errorSummary();
  ASSERT_EQ(sqlXFetch(q, 13), 0) << errorSummary();
  EXPECT_EQ(idOf(q), 13);
  // Switched off and on again, the log takes the rows read in between as unreadable.
  ASSERT_EQ(sqlLogOptions(q, 1), 0);
  ASSERT_EQ(sqlXFetch(q, 20), 0) << errorSummary();
  ASSERT_EQ(sqlLogOptions(q, 3), 0) << errorSummary();
  ASSERT_EQ(sqlXFetch(q, 21), 0) << errorSummary();
  ASSERT_EQ(sqlXFetch(q, 12), 0) << errorSummary();
  EXPECT_EQ(idOf(q), 12);
  ASSERT_EQ(sqlXFetch(q, 20), 0) << errorSummary();
  EXPECT_EQ(idOf(q), 20);
  EXPECT_EQ(sqlXFetch(q, 17), 1);
  EXPECT_EQ(kyErrorLastNumber(), ZT_MSG_NO_ROW_LOG);
  EXPECT_EQ(sqlClose(q), 0) << errorSummary();
}

// Expression columns cannot change, and a result described again (a new execution, when the
// parse tree is gone) keeps the select list's texts and marks.
class Expressions : public ::testing::TestWithParam<const char*> {};

TEST_P(Expressions, CannotChangeAndKeepTheirTextsOnEveryExecution) {
  Connection c(GetParam());
  ASSERT_TRUE(c.ok());
  std::string table = querytest::tableName("zt_expr");
  c.execQuietly("DROP TABLE " + table);
  c.exec("CREATE TABLE " + table + " (id integer, name varchar(10))");
  c.exec("INSERT INTO " + table + " VALUES (1, 'a')");
  struct Case {
    std::string select;
    std::vector<bool> fixed;  // FLD_NO_CHANGE per column
    std::vector<std::string> expressions;
    bool readOnly;
  } cases[] = {
      {"SELECT id + 1 AS x FROM " + table, {true}, {"id + 1"}, true},
      {"SELECT id, id  *  2, name FROM " + table,
       {false, true, false},
       {"id", "id  *  2", "name"},
       false},
      {"SELECT id FROM " + table, {false}, {"id"}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.select);
    sql_qry* q = querytest::open(c, k.select);
    ASSERT_NE(q, nullptr);
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE(testing::Message() << "execution " << run);
      ASSERT_EQ(sqlXExecute(q, nullptr), 0) << errorSummary();
      ASSERT_EQ(q->fieldCount, k.fixed.size());
      for (uint16_t i = 0; i < q->fieldCount; ++i) {
        const sql_qry_fld* f = q->fields[i];
        EXPECT_EQ((f->flags & FLD_NO_CHANGE) != 0, k.fixed[i]) << "column " << i + 1;
        EXPECT_EQ((f->flags & FLD_EXPRESSION) != 0, k.fixed[i]) << "column " << i + 1;
        EXPECT_STREQ(f->expression, k.expressions[i].c_str()) << "column " << i + 1;
      }
      EXPECT_EQ((q->flags & qfReadOnly) != 0, k.readOnly);
      ASSERT_EQ(sqlCloseForReExecute(q), 0) << errorSummary();
    }
    EXPECT_EQ(sqlClose(q), 0) << errorSummary();
  }
  c.exec("DROP TABLE " + table);
}

INSTANTIATE_TEST_SUITE_P(Databases, Expressions, ::testing::Values("sqlite", "pg", "maria"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
