// Break levels and aggregates on small SQLite tables: the level reached, break comparison with
// and without masks, the aggregates' edge values, and the rows given back when a row is
// deleted or read again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_fixture.h"
#include "ztsql10/ztsql10.h"

namespace {

using querytest::Connection;
using querytest::errorSummary;
using querytest::ReadMode;
using reporttest::aggNumber;
using reporttest::aggText;

// Each test builds a small SQLite table, opens a query on it and sets break levels and aggregates.
// It then moves with sqlXFetch and compares the level reached, the group numbers and the aggregate
// values with figures worked out by hand from the rows. Levels hang off q_ through breakNext,
// innermost first, and a null level stands for the whole result. The fixture holds one open query
// at a time in q_, which TearDown closes before it drops the tables.
class BreaksTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(c_.ok()); }
  void TearDown() override {
    // The query is closed first because SQLite refuses to drop a table that a running SELECT still
    // reads.
    if (q_ != nullptr) {
      EXPECT_EQ(sqlClose(q_), 0) << errorSummary();
    }
    for (const std::string& t : tables_) c_.execQuietly("DROP TABLE " + t);
  }
  // A table of `columns` with `rows` (each a VALUES list) read by `select` in `mode`.
  sql_qry* open(const std::string& columns, const std::vector<std::string>& rows,
                const std::string& select, ReadMode mode = ReadMode::kLog) {
    // The number of tables made so far goes into the name, so a second open in one test gets a
    // table of its own.
    std::string t = querytest::tableName("rp_small" + std::to_string(tables_.size()));
    tables_.push_back(t);
    // Clears away a table of the same name left by a run that ended early; on a fresh database
    // there is nothing to drop.
    c_.execQuietly("DROP TABLE " + t);
    c_.exec("CREATE TABLE " + t + " (" + columns + ")");
    for (const std::string& r : rows) c_.exec("INSERT INTO " + t + " VALUES (" + r + ")");
    std::string sql = select;
    // Only the first "@" is replaced, and it must be there: without one, find returns npos and
    // replace throws.
    sql.replace(sql.find("@"), 1, t);
    q_ = querytest::openInMode(c_, sql, mode);
    return q_;
  }
  // Each inner list is one level, outermost first, and its numbers are zero-based result columns.
  // The helper returns void because the ASSERT macros need that.
  void breakOn(std::initializer_list<std::initializer_list<uint16_t>> levels) {
    for (auto fields : levels) {
      ASSERT_EQ(sqlBreak(q_), 0) << errorSummary();
      for (uint16_t f : fields) ASSERT_EQ(sqlBreakField(q_, f), 0) << errorSummary();
    }
  }
  // The level reached at each row read forward.
  std::vector<uint16_t> levelsReached() {
    std::vector<uint16_t> reached;
    // Rows count from 1. The loop ends when the fetch fails or when it leaves curRow on another
    // row than the one asked for, so reading past the end adds no entry.
    for (uint32_t row = 1; sqlXFetch(q_, row) == 0 && q_->curRow == row; ++row)
      reached.push_back(q_->breakLevel);
    return reached;
  }
  Connection c_{"sqlite"};
  sql_qry* q_ = nullptr;
  std::vector<std::string> tables_;
};

TEST_F(BreaksTest, LevelReachedAndGroupsOfTwoLevels) {
  ASSERT_NE(open("id integer, region varchar(10), customer varchar(10)",
                 {"1, 'N', 'a'", "2, 'N', 'a'", "3, 'N', 'b'", "4, 'S', 'b'", "5, 'S', 'b'",
                  "6, 'S', 'c'"},
                 "SELECT region, customer FROM @ ORDER BY id"),
            nullptr);
  breakOn({{0}, {1}});
  // The value is the number of outer levels that stayed the same, so 2 means no break here. Row 3
  // keeps region N but changes customer, giving 1. Row 4 keeps customer b but changes region,
  // giving 0: an outer break also breaks the levels inside it.
  EXPECT_EQ(levelsReached(), (std::vector<uint16_t>{0, 2, 1, 0, 2, 1}));
  sql_qry* regions = reporttest::level(q_, 1);
  sql_qry* customers = reporttest::level(q_, 2);
  EXPECT_EQ(regions->rowLimit, 2u);
  // The groups are N/a, N/b, S/b and S/c; customer b counts twice because it occurs in two
  // regions.
  EXPECT_EQ(customers->rowLimit, 4u);
  // The innermost level takes in the 6 rows of the query, while the region level takes in the 4
  // customer groups.
  EXPECT_EQ(customers->breakRowsRead, 6u);
  EXPECT_EQ(regions->breakRowsRead, 4u);
  // Moving back: each level's current group holds the current row.
  struct Case {
    uint32_t row, region, customer;
  } cases[] = {{2, 1, 1}, {3, 1, 2}, {4, 2, 3}, {1, 1, 1}, {6, 2, 4}};
  // The moves go both ways, starting with a jump back from row 6 to row 2. Row 4, for example,
  // lies in region group 2 and customer group 3.
  for (const Case& c : cases) {
    ASSERT_EQ(sqlXFetch(q_, c.row), 0) << errorSummary();
    EXPECT_EQ(regions->curRow, c.region) << "row " << c.row;
    EXPECT_EQ(customers->curRow, c.customer) << "row " << c.row;
  }
  // Another break on a break field is refused with the column's text; the last level goes.
  kyErrorClearAll();
  EXPECT_EQ(sqlBreakField(q_, 1), 1);
  EXPECT_TRUE(querytest::hasError(ZT_MSG_BREAK_EXISTS)) << errorSummary();
  // The customer level was added last and so goes first. The chain then starts at regions, and
  // column 1 loses its break value while column 0 keeps its own.
  ASSERT_EQ(sqlBreakUndoLast(q_), 0);
  EXPECT_EQ(q_->breakLevels, 1);
  EXPECT_EQ(q_->breakNext, regions);
  EXPECT_EQ(regions->breakLevel, 1);
  EXPECT_EQ(q_->fields[1]->breakValue, nullptr);
  EXPECT_NE(q_->fields[0]->breakValue, nullptr);
  ASSERT_EQ(sqlBreakReset(q_, 0), 0);
  EXPECT_EQ(q_->breakLevels, 0);
  EXPECT_EQ(q_->breakNext, nullptr);
}

TEST_F(BreaksTest, ComparisonOfNullsEmptyTextsAndLongValues) {
  // Rows 4 and 5 are 256 bytes long and differ only in the last byte; row 6 is the same text with
  // 255 bytes.
  std::string a255(255, 'x');
  ASSERT_NE(open("id integer, v varchar(300)",
                 {"1, NULL", "2, NULL", "3, ''", "4, '" + a255 + "a'", "5, '" + a255 + "b'",
                  "6, '" + a255 + "'"},
                 "SELECT v FROM @ ORDER BY id"),
            nullptr);
  breakOn({{0}});
  // Two nulls are equal, null and '' differ, values equal in their first 255 bytes and of
  // one length do not break, a shorter one does.
  EXPECT_EQ(levelsReached(), (std::vector<uint16_t>{0, 1, 0, 0, 1, 0}));
}

TEST_F(BreaksTest, MaskedDatesBreakByMonth) {
  ASSERT_NE(open("id integer, sold date",
                 {"1, '2024-01-05'", "2, '2024-01-31'", "3, '2024-02-01'", "4, '2024-02-29'",
                  "5, '2024-03-10'", "6, '2025-03-10'"},
                 "SELECT sold, id FROM @ ORDER BY id"),
            nullptr);
  unsigned char mask[] = "YYYY-MM";
  // The mask is set before the level is made, so dates are compared as year and month: January 5
  // and January 31 of 2024 fall in one group.
  ASSERT_EQ(sqlMaskSet(q_, 0, mask), 0) << errorSummary();
  breakOn({{0}});
  ASSERT_EQ(sqlAggCreate(q_, q_->breakNext, 1, ZT_AGG_COUNT, 0), 0);
  std::vector<uint16_t> reached;
  std::vector<double> counts;
  for (uint32_t row = 1; sqlXFetch(q_, row) == 0 && q_->curRow == row; ++row) {
    reached.push_back(q_->breakLevel);
    // A null value would show up as -1, which no count can be.
    counts.push_back(aggNumber(q_, q_->breakNext, 1, ZT_AGG_COUNT).value_or(-1));
  }
  EXPECT_EQ(reached, (std::vector<uint16_t>{0, 1, 0, 1, 0, 0}));
  // The count starts again at each break. March 2024 and March 2025 are separate groups because
  // the mask includes the year, which makes 4 groups in all.
  EXPECT_EQ(counts, (std::vector<double>{1, 2, 1, 2, 1, 1}));
  EXPECT_EQ(q_->breakNext->rowLimit, 4u);
  // Changing the mask empties the groups; they are built again from the first row.
  unsigned char year[] = "YYYY";
  ASSERT_EQ(sqlMaskSet(q_, 0, year), 0) << errorSummary();
  EXPECT_EQ(q_->breakNext->rowLimit, 0u);
  // The jump to row 6 takes in the rows before it as well, giving the groups 2024 and 2025.
  ASSERT_EQ(sqlXFetch(q_, 6), 0) << errorSummary();
  EXPECT_EQ(q_->breakNext->rowLimit, 2u);
  EXPECT_EQ(aggNumber(q_, q_->breakNext, 1, ZT_AGG_COUNT), 1);
  ASSERT_EQ(sqlXFetch(q_, 3), 0) << errorSummary();
  // Row 3 lies in 2024, whose five rows have all been read, so the count is the full group's 5 and
  // not the 3 rows up to the current one.
  EXPECT_EQ(aggNumber(q_, q_->breakNext, 1, ZT_AGG_COUNT), 5);
}

TEST_F(BreaksTest, AggregateValuesAtTheEdges) {
  ASSERT_NE(open("id integer, n integer, t char(6), d varchar(10)",
                 {"1, 1, 'ab ', NULL", "2, NULL, 'ab', NULL", "3, 2, 'b', NULL"},
                 "SELECT n, t, d FROM @ ORDER BY id"),
            nullptr);
  // These five go on column n for the whole result. Its values are 1, null and 2.
  uint16_t types[] = {ZT_AGG_TOTAL, ZT_AGG_MINIMUM, ZT_AGG_MAXIMUM, ZT_AGG_COUNT, ZT_AGG_AVERAGE};
  for (uint16_t t : types) ASSERT_EQ(sqlAggCreate(q_, nullptr, 0, t, 1), 0);
  ASSERT_EQ(sqlAggCreate(q_, nullptr, 1, ZT_AGG_MINIMUM, 1), 0);
  ASSERT_EQ(sqlAggCreate(q_, nullptr, 2, ZT_AGG_TOTAL, 1), 0);
  ASSERT_EQ(sqlAggCreate(q_, nullptr, 2, ZT_AGG_COUNT, 1), 0);
  // Created again: only the tag changes.
  ASSERT_EQ(sqlAggCreate(q_, nullptr, 0, ZT_AGG_TOTAL, 9), 0);
  int entries = 0;
  // Walks the column's own chain of aggregates; a second TOTAL entry would make it 6 long.
  for (auto* a = static_cast<report::detail::AggregateEntry*>(q_->fields[0]->aggregates);
       a != nullptr; a = a->nextInField) {
    ++entries;
  }
  EXPECT_EQ(entries, 5);
  ASSERT_EQ(sqlXFetch(q_, 3), 0) << errorSummary();
  EXPECT_EQ(aggNumber(q_, nullptr, 0, ZT_AGG_TOTAL), 3);
  EXPECT_EQ(aggNumber(q_, nullptr, 0, ZT_AGG_COUNT), 2);
  // The null is left out of both the sum and the count: 3 / 2 = 1.5, not 3 / 3.
  EXPECT_EQ(aggNumber(q_, nullptr, 0, ZT_AGG_AVERAGE), 1.5);
  EXPECT_EQ(aggNumber(q_, nullptr, 0, ZT_AGG_MINIMUM), 1);
  EXPECT_EQ(aggNumber(q_, nullptr, 0, ZT_AGG_MAXIMUM), 2);
  // Trailing blanks do not count: "ab " and "ab" are equal and the first stays (a fixed-length
  // value is taken in without its blanks).
  EXPECT_EQ(aggText(q_, nullptr, 1, ZT_AGG_MINIMUM),
            q_->fields[1]->libType == ZT_TYPE_CHAR ? "ab" : "ab ");
  // Only nulls: the total is null, the count 0.
  EXPECT_EQ(aggNumber(q_, nullptr, 2, ZT_AGG_TOTAL), std::nullopt);
  EXPECT_EQ(aggNumber(q_, nullptr, 2, ZT_AGG_COUNT), 0);
  // Never created.
  unsigned char out[16];
  int32_t len = 0;
  // A return of 0 means there is no such aggregate, whereas an existing one with a null value
  // returns 1 and a negative length.
  EXPECT_EQ(sqlAggGetValue(q_, nullptr, 1, ZT_AGG_MAXIMUM, out, &len), 0);
  // Reset: nothing taken in until reading goes on.
  ASSERT_EQ(sqlAggReset(q_), 0);
  EXPECT_EQ(aggNumber(q_, nullptr, 0, ZT_AGG_COUNT), 0);
  ASSERT_EQ(sqlXFetch(q_, 2), 0) << errorSummary();
  // Rows 1 and 2 have been taken in again, 1 and null; the 2 of row 3 is not in the total yet.
  EXPECT_EQ(aggNumber(q_, nullptr, 0, ZT_AGG_TOTAL), 1);
  // Deleting takes the aggregates away.
  ASSERT_EQ(sqlAggDelete(q_, nullptr, 0, ZT_AGG_ALL), 0);
  EXPECT_EQ(q_->fields[0]->aggregates, nullptr);
  EXPECT_EQ(sqlAggGetValue(q_, nullptr, 0, ZT_AGG_TOTAL, out, &len), 0);
}

TEST_F(BreaksTest, LevelAggregatesStartAgainWhenTheLevelBreaks) {
  ASSERT_NE(open("id integer, region varchar(4), amount integer",
                 {"1, 'N', 10", "2, 'N', 5", "3, 'S', 7", "4, 'S', NULL", "5, 'S', 1"},
                 "SELECT region, amount FROM @ ORDER BY id"),
            nullptr);
  breakOn({{0}});
  // The same column gets a total at the level and another for the whole result, and the two run
  // independently.
  ASSERT_EQ(sqlAggCreate(q_, q_->breakNext, 1, ZT_AGG_TOTAL, 0), 0);
  ASSERT_EQ(sqlAggCreate(q_, nullptr, 1, ZT_AGG_TOTAL, 0), 0);
  std::vector<double> group, whole;
  for (uint32_t row = 1; row <= 5; ++row) {
    ASSERT_EQ(sqlXFetch(q_, row), 0) << errorSummary();
    group.push_back(aggNumber(q_, q_->breakNext, 1, ZT_AGG_TOTAL).value_or(-1));
    whole.push_back(aggNumber(q_, nullptr, 1, ZT_AGG_TOTAL).value_or(-1));
  }
  // Row 3 opens region S, so the group total restarts at 7. The null in row 4 leaves both totals
  // as they were.
  EXPECT_EQ(group, (std::vector<double>{10, 15, 7, 7, 8}));
  EXPECT_EQ(whole, (std::vector<double>{10, 15, 22, 22, 23}));
  // Back in the first region: its saved values; forward again: the second region's.
  ASSERT_EQ(sqlXFetch(q_, 1), 0) << errorSummary();
  // 10 + 5 = 15 is the finished group's total, although the current row is its first. The whole
  // result stays at 23, since moving back takes nothing out.
  EXPECT_EQ(aggNumber(q_, q_->breakNext, 1, ZT_AGG_TOTAL), 15);
  EXPECT_EQ(aggNumber(q_, nullptr, 1, ZT_AGG_TOTAL), 23);
  ASSERT_EQ(sqlXFetch(q_, 4), 0) << errorSummary();
  // 7 + 1 = 8 includes row 5, which was read earlier.
  EXPECT_EQ(aggNumber(q_, q_->breakNext, 1, ZT_AGG_TOTAL), 8);
}

TEST_F(BreaksTest, DeletedRowsAreGivenBack) {
  ASSERT_NE(open("id integer, region varchar(4), amount integer",
                 {"1, 'N', 10", "2, 'N', 50", "3, 'N', 5", "4, 'S', 7"},
                 "SELECT region, amount FROM @ ORDER BY id"),
            nullptr);
  breakOn({{0}});
  ASSERT_EQ(sqlAggCreate(q_, nullptr, 1, ZT_AGG_TOTAL, 0), 0);
  ASSERT_EQ(sqlAggCreate(q_, q_->breakNext, 1, ZT_AGG_COUNT, 0), 0);
  ASSERT_EQ(sqlXFetch(q_, 4), 0) << errorSummary();
  EXPECT_EQ(aggNumber(q_, nullptr, 1, ZT_AGG_TOTAL), 72);
  // Row 3 (amount 5) leaves the log: the total gives it back, its group counts one row less.
  ASSERT_EQ(sqlXFetch(q_, 3), 0) << errorSummary();
  EXPECT_EQ(aggNumber(q_, q_->breakNext, 1, ZT_AGG_COUNT), 3);
  uint32_t old = 0;
  ASSERT_EQ(deleteRowRecord(q_, 3, &old), 0) << errorSummary();
  // 72 - 5 = 67. A total can be corrected by subtraction, so aggRow only drops from 4 to 3 and no
  // rows have to be read again.
  EXPECT_EQ(aggNumber(q_, nullptr, 1, ZT_AGG_TOTAL), 67);
  EXPECT_EQ(q_->aggRow, 3u);
  EXPECT_EQ(q_->breakNext->breakRowsRead, 3u);
  ASSERT_EQ(sqlXFetch(q_, 1), 0) << errorSummary();
  EXPECT_EQ(aggNumber(q_, q_->breakNext, 1, ZT_AGG_COUNT), 2);
  // The old row 4 has moved up to number 3. It is still the only row of the second group, and
  // reading it does not add its 7 a second time.
  ASSERT_EQ(sqlXFetch(q_, 3), 0) << errorSummary();
  EXPECT_EQ(reporttest::columnText(q_, 0), "S");
  EXPECT_EQ(q_->breakNext->curRow, 2u);
  EXPECT_EQ(aggNumber(q_, q_->breakNext, 1, ZT_AGG_COUNT), 1);
  EXPECT_EQ(aggNumber(q_, nullptr, 1, ZT_AGG_TOTAL), 67);
}

TEST_F(BreaksTest, InsertedRowsAreTakenInAndCountedInTheirGroup) {
  ASSERT_NE(
      open("id integer, region varchar(4), amount integer",
           {"1, 'N', 10", "2, 'N', 50", "3, 'S', 7"}, "SELECT region, amount FROM @ ORDER BY id"),
      nullptr);
  breakOn({{0}});
  ASSERT_EQ(sqlAggCreate(q_, nullptr, 1, ZT_AGG_TOTAL, 0), 0);
  ASSERT_EQ(sqlAggCreate(q_, q_->breakNext, 1, ZT_AGG_COUNT, 0), 0);
  ASSERT_EQ(sqlXFetch(q_, 3), 0) << errorSummary();
  ASSERT_EQ(sqlXFetch(q_, 2), 0) << errorSummary();
  // The buffers of row 2 go in again as a new row 3 of the first region.
  ASSERT_EQ(insertRowRecord(q_, 3), 0) << errorSummary();
  // 10 + 50 + 7 = 67 before the insert, plus the copied 50 makes 117.
  EXPECT_EQ(aggNumber(q_, nullptr, 1, ZT_AGG_TOTAL), 117);
  EXPECT_EQ(aggNumber(q_, q_->breakNext, 1, ZT_AGG_COUNT), 3);
  EXPECT_EQ(q_->breakNext->breakRowsRead, 4u);
  // The S row has moved from number 3 to 4 and still belongs to group 2.
  ASSERT_EQ(sqlXFetch(q_, 4), 0) << errorSummary();
  EXPECT_EQ(reporttest::columnText(q_, 0), "S");
  EXPECT_EQ(q_->breakNext->curRow, 2u);
  ASSERT_EQ(sqlXFetch(q_, 3), 0) << errorSummary();
  EXPECT_EQ(q_->breakNext->curRow, 1u);
  EXPECT_EQ(aggNumber(q_, q_->breakNext, 1, ZT_AGG_COUNT), 3);
}

TEST_F(BreaksTest, DeletingTheMaximumRecomputesFromTheFirstRow) {
  ASSERT_NE(open("id integer, amount integer", {"1, 10", "2, 50", "3, 5", "4, 7"},
                 "SELECT amount FROM @ ORDER BY id"),
            nullptr);
  ASSERT_EQ(sqlAggCreate(q_, nullptr, 0, ZT_AGG_MAXIMUM, 0), 0);
  ASSERT_EQ(sqlAggCreate(q_, nullptr, 0, ZT_AGG_TOTAL, 0), 0);
  ASSERT_EQ(sqlXFetch(q_, 4), 0) << errorSummary();
  ASSERT_EQ(sqlXFetch(q_, 2), 0) << errorSummary();
  uint32_t old = 0;
  ASSERT_EQ(deleteRowRecord(q_, 2, &old), 0) << errorSummary();
  // With 50 gone, the remaining maximum cannot be worked out from the old one. aggRow falls to 0,
  // meaning no row is taken in, and the maximum is null until the next fetch.
  EXPECT_EQ(q_->aggRow, 0u);
  EXPECT_EQ(aggNumber(q_, nullptr, 0, ZT_AGG_MAXIMUM), std::nullopt);
  // Reading row 3 takes in the remaining rows from the first: 10, 5 and 7, with maximum 10 and
  // total 22.
  ASSERT_EQ(sqlXFetch(q_, 3), 0) << errorSummary();
  EXPECT_EQ(aggNumber(q_, nullptr, 0, ZT_AGG_MAXIMUM), 10);
  EXPECT_EQ(aggNumber(q_, nullptr, 0, ZT_AGG_TOTAL), 22);
}

TEST_F(BreaksTest, ARowReadAgainReplacesItsValues) {
  ASSERT_NE(open("id integer, amount integer", {"1, 10", "2, 20", "3, 30"},
                 "SELECT amount FROM @ ORDER BY id"),
            nullptr);
  ASSERT_EQ(sqlAggCreate(q_, nullptr, 0, ZT_AGG_TOTAL, 0), 0);
  ASSERT_EQ(sqlXFetch(q_, 3), 0) << errorSummary();
  ASSERT_EQ(sqlXFetch(q_, 2), 0) << errorSummary();
  // The change goes straight to the table, so the row the query has already read still holds 20.
  c_.exec("UPDATE " + tables_[0] + " SET amount = 25 WHERE id = 2");
  zttest::RawOdbc raw;
  ASSERT_TRUE(SQL_SUCCEEDED(raw.connect(zttest::sqliteConnectString())));
  SQLHSTMT st = nullptr;
  ASSERT_TRUE(SQL_SUCCEEDED(raw.exec("SELECT amount FROM " + tables_[0] + " WHERE id = 2", &st)));
  // The statement has to stand on its row before rereadRow takes the new values from it.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(st)));
  ASSERT_EQ(rereadRow(q_, st, 2, true), 0) << errorSummary();
  // The old 20 is taken out and the new 25 put in: 60 - 20 + 25 = 65. aggRow stays at 3, so row 3
  // is not added again.
  EXPECT_EQ(aggNumber(q_, nullptr, 0, ZT_AGG_TOTAL), 65);
  EXPECT_EQ(q_->aggRow, 3u);
}

TEST_F(BreaksTest, ForwardOnlyReadingTakesEachRowInOnce) {
  ASSERT_NE(
      open("id integer, region varchar(4), amount integer", {"1, 'N', 1", "2, 'N', 2", "3, 'S', 3"},
           "SELECT region, amount FROM @ ORDER BY id", ReadMode::kForward),
      nullptr);
  breakOn({{0}});
  ASSERT_EQ(sqlAggCreate(q_, nullptr, 1, ZT_AGG_TOTAL, 0), 0);
  // The first fetch goes directly to row 3, and the skipped rows 1 and 2 are still taken in: 1 + 2
  // + 3 = 6.
  ASSERT_EQ(sqlXFetch(q_, 3), 0) << errorSummary();
  EXPECT_EQ(aggNumber(q_, nullptr, 1, ZT_AGG_TOTAL), 6);
  // Row 3 is compared with row 2, which was passed over on the way: S against N breaks the only
  // level.
  EXPECT_EQ(q_->breakLevel, 0);
  kyErrorClearAll();
  // Going back needs the row log, which this mode does not keep, so the fetch fails with an error
  // of its own.
  EXPECT_EQ(sqlXFetch(q_, 1), 1);
  EXPECT_TRUE(querytest::hasError(ZT_MSG_NO_ROW_LOG)) << errorSummary();
}

}  // namespace
