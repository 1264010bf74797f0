// Changing rows through a query on SQLite, PostgreSQL and MariaDB: every change is read back
// through a second, plain ODBC connection, and the query's own rows (forward and backward)
// must equal the table's rows in the query's order. The statements sent are printed and
// checked as text.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../query/query_fixture.h"
#include "modify/modify.h"
#include "util/memory.h"

namespace {

using querytest::Connection;
using querytest::errorSummary;
using Rows = std::vector<std::vector<std::string>>;

// Closes the query and drops the table of a test.
void closeAndDrop(sql_qry*& query, Connection* connection, const std::string& table) {
  // The pointer comes in by reference and is nulled after the close, so a query that a test closed
  // and nulled itself is not closed again. The close comes before the drop because an open cursor
  // on a table can block DROP TABLE.
  if (query != nullptr) {
    EXPECT_EQ(sqlClose(query), 0) << errorSummary();
    query = nullptr;
  }
  // After a failed SetUp the connection may be null or not connected; there is then nothing to
  // drop through it.
  if (connection != nullptr && connection->ok()) connection->execQuietly("DROP TABLE " + table);
}

// Fixture run once for each connection label. The query under test works on connection_, while
// raw_ is a separate ODBC connection that reads the table and plays the other user. Row 2 starts
// with a NULL note, row 4 with a NULL name, and row 3 with a quote and a backslash in its name, so
// tests can pick a row by the case they need.
class Changes : public ::testing::TestWithParam<const char*> {
 protected:
  // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which is why
  // the cleanup copes with null members.
  void SetUp() override {
    label_ = GetParam();
    table_ = querytest::tableName("zt_mod");
    connection_ = std::make_unique<Connection>(label_);
    ASSERT_TRUE(connection_->ok());
    // Removes a table left by a run that ended before its TearDown.
    connection_->execQuietly("DROP TABLE " + table_);
    // MariaDB's text type ends at 65,535 bytes and one test writes 102,400 bytes into note, so
    // that database needs longtext.
    std::string text = label_ == "maria" ? "longtext" : "text";
    connection_->exec("CREATE TABLE " + table_ + " (id integer, name varchar(40), note " + text +
                      ")");
    // In SQL the doubled quote stands for one quote, and the C++ source sends a single backslash.
    // MariaDB, in its default SQL mode, reads a backslash before i as a plain i, so the name
    // stored there holds no backslash.
    for (const char* row : {"1, 'one', 'a'", "2, 'two', NULL", "3, 'O''Br\\ien', 'c'",
                            "4, NULL, 'd'", "5, 'five', 'e'"}) {
      connection_->exec("INSERT INTO " + table_ + " VALUES (" + row + ")");
    }
    // The raw connection opens after the table is filled. Taking the sent statements right after
    // it empties the record, so a test counts only the statements of its own changes.
    ASSERT_EQ(raw_.connect(querytest::connectStringFor(label_)), SQL_SUCCESS) << raw_.describe();
    (void)takeSentChangeStatements();
  }
  // The query is closed and the table dropped while the connection still exists; releasing the
  // connection first would leave both steps without one.
  void TearDown() override {
    closeAndDrop(query_, connection_.get(), table_);
    connection_.reset();
  }

  // GoogleTest's fatal assertions can be used only in functions returning void, so the query goes
  // into query_ rather than being returned.
  void openQuery(const std::string& sql) {
    query_ = querytest::openInMode(*connection_, sql, querytest::ReadMode::kLog);
    ASSERT_NE(query_, nullptr);
  }
  // Ordering by id makes row number and id the same for the five starting rows, so sqlXFetch of
  // row 4 lands on id 4 until a test deletes, inserts or renumbers.
  void openDefault() { openQuery("SELECT id, name, note FROM " + table_ + " ORDER BY id"); }

  // The table as the second connection reads it.
  Rows tableRows() {
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    // The same columns in the same order as openDefault, so the result can be compared directly
    // with queryRows.
    EXPECT_TRUE(
        SQL_SUCCEEDED(raw_.exec("SELECT id, name, note FROM " + table_ + " ORDER BY id", &hstmt)))
        << raw_.describe(hstmt);
    Rows rows;
    while (SQL_SUCCEEDED(SQLFetch(hstmt))) {
      std::vector<std::string> row;
      for (SQLUSMALLINT i = 1; i <= 3; ++i) {
        std::string value;
        char buffer[4096];
        SQLLEN length = 0;
        SQLRETURN rc;
        // A value longer than the buffer arrives in pieces: each call that cuts it short returns
        // SQL_SUCCESS_WITH_INFO and fills 4095 characters plus the terminator. The 102,400 byte
        // note thus takes 25 full pieces (102,375 bytes) and a last one of 25.
        while (
            SQL_SUCCEEDED(rc = SQLGetData(hstmt, i, SQL_C_CHAR, buffer, sizeof buffer, &length))) {
          // NULL gets its own marker so that it cannot be mistaken for an empty string, which is
          // kept as "". columnText uses the same marker.
          if (length == SQL_NULL_DATA) {
            value = "<null>";
            break;
          }
          value += buffer;
          // SQL_SUCCESS means that the rest of the value fitted, so this was the last piece.
          if (rc == SQL_SUCCESS) break;
        }
        row.push_back(value);
      }
      rows.push_back(row);
    }
    // SQL_CLOSE ends the cursor but keeps the statement handle, so this connection does not go on
    // reading the table while the query changes it.
    SQLFreeStmt(hstmt, SQL_CLOSE);
    return rows;
  }

  // Turns a field of the current row into the text form of tableRows. The order of the tests
  // matters: NULL first, because a negative length must not reach a string constructor, then
  // integers, then the places where a character value can be held.
  std::string columnText(uint16_t column) {
    sql_qry_fld* f = query_->fields[column];
    if (f->valueLen < 0) return "<null>";
    // The integer is held in binary form; memcpy reads it without asking for an aligned buffer.
    if (f->libType == ZT_TYPE_LONG) {
      int32_t v = 0;
      std::memcpy(&v, f->value, sizeof v);
      return std::to_string(v);
    }
    // When longValue is set it holds the whole value, so it is preferred to the field buffer and
    // to the log.
    if (f->longValue != nullptr) return std::string(static_cast<char*>(f->longValue), f->valueLen);
    // valueLen is the full length of the value, so exceeding valueSize means that the buffer has
    // just a part of it. The whole is then read from offset 0 of the current row, and cut to the
    // number of bytes that really came.
    if (f->valueLen > f->valueSize) {
      std::string whole(f->valueLen, '\0');
      uint32_t got = 0;
      EXPECT_EQ(readLongPart(query_, column, query_->curRow, 0, whole.data(), f->valueLen, &got),
                0);
      whole.resize(got);
      return whole;
    }
    return std::string(static_cast<char*>(f->value), f->valueLen);
  }

  // The query's rows read forward, and checked to read the same backward.
  Rows queryRows() {
    // Reads to the end first, so that the walk runs over a complete result. The walk moves the
    // current row and ends on row 1 if there are rows, so unsaved changes must be written before
    // this is called.
    Rows rows;
    EXPECT_EQ(sqlReadToRowNum(query_, kNoRow), 0) << errorSummary();
    // Fetching past the end is no error; it returns 0 without reaching the row asked for.
    // Comparing curRow with the wanted row is what ends the loop.
    for (uint32_t row = 1; sqlXFetch(query_, row) == 0 && query_->curRow == row; ++row) {
      rows.push_back({columnText(0), columnText(1), columnText(2)});
    }
    kyErrorClearAll();
    // The counter is unsigned but stops at 0 without wrapping, because the condition is row >= 1.
    // An empty result skips the loop altogether.
    for (uint32_t row = static_cast<uint32_t>(rows.size()); row >= 1; --row) {
      EXPECT_EQ(sqlXFetch(query_, row), 0) << errorSummary();
      std::vector<std::string> back{columnText(0), columnText(1), columnText(2)};
      EXPECT_EQ(back, rows[row - 1]) << "row " << row << " read backward";
    }
    return rows;
  }

  // Compares position by position, so it fits just those tests whose query order still equals
  // ORDER BY id. A changed id or a second row with the same id needs its own checks.
  void expectInLine() { EXPECT_EQ(queryRows(), tableRows()) << label_; }

  // The statements sent since the last call, printed for the reader of the test log.
  std::vector<std::string> sent() {
    // Taking the statements also empties the record, so each call shows what was sent after the
    // one before it.
    std::vector<std::string> texts = takeSentChangeStatements();
    for (const std::string& t : texts) std::cout << "[" << label_ << "] " << t << "\n";
    return texts;
  }

  // Sets the value in the current row's field only; nothing goes to the database until the row is
  // updated, inserted or, under auto-update, left.
  void setText(uint16_t column, const std::string& value) {
    ASSERT_EQ(sqlUpdateColumn(query_, column, value.data(), static_cast<int32_t>(value.size())), 0)
        << errorSummary();
  }
  // The length passed is that of the binary integer, 4 bytes, not of its text.
  void setInt(uint16_t column, int32_t value) {
    ASSERT_EQ(sqlUpdateColumn(query_, column, &value, sizeof value), 0) << errorSummary();
  }
  // Plain names are written without quotes.
  std::string q(const std::string& name) { return name; }

  std::string label_;
  std::string table_;
  std::unique_ptr<Connection> connection_;
  zttest::RawOdbc raw_;
  // Owned by the fixture. A test that closes the query itself must set this to null before opening
  // another or ending, or TearDown closes it again.
  sql_qry* query_ = nullptr;
};

// Without a declared key the row is named by the columns that can be compared, id and name; the
// long note column is left out of the WHERE.
TEST_P(Changes, UpdatesColumnsNamingTheRowByItsComparableColumns) {
  openDefault();
  ASSERT_EQ(sqlXFetch(query_, 2), 0) << errorSummary();
  setText(1, "zwei");
  // 100 * 1024 is 102,400 bytes, which is past what a 16-bit length can count and makes tableRows
  // read in pieces.
  setText(2, std::string(100 * 1024, 'x'));
  int32_t rows = -1;
  ASSERT_EQ(sqlUpdateRecord(query_, &rows), 0) << errorSummary();
  EXPECT_EQ(rows, 1);
  std::vector<std::string> texts = sent();
  // As id and name are not known to be unique, a count of the matching rows is sent before the
  // UPDATE itself.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "SELECT COUNT(*) FROM " + table_ + " WHERE " + q("id") + " = ? AND " +
                          q("name") + " = ?");
  // SET lists just the two changed columns, while the WHERE names the row by its former values;
  // name therefore appears in both, with two different parameters.
  EXPECT_EQ(texts[1], "UPDATE " + table_ + " SET " + q("name") + " = ?," + q("note") +
                          " = ? WHERE " + q("id") + " = ? AND " + q("name") + " = ?");
  expectInLine();
  // NULL to a value and back; a key holding NULL is named with IS NULL.
  ASSERT_EQ(sqlXFetch(query_, 4), 0) << errorSummary();
  setText(1, "vier");
  ASSERT_EQ(sqlUpdateRecord(query_, &rows), 0) << errorSummary();
  EXPECT_EQ(rows, 1);
  texts = sent();
  ASSERT_EQ(texts.size(), 2u);
  // A comparison with = never matches NULL in SQL, so "name = ?" with a NULL parameter would find
  // no row. The old NULL must be written into the text as IS NULL.
  EXPECT_NE(texts[1].find(q("name") + " IS NULL"), std::string::npos) << texts[1];
  expectInLine();
  ASSERT_EQ(sqlXFetch(query_, 4), 0) << errorSummary();
  // A null pointer with length -1 sets the column to NULL; the length alone tells it from an empty
  // string, whose length is 0.
  ASSERT_EQ(sqlUpdateColumn(query_, 1, nullptr, -1), 0) << errorSummary();
  ASSERT_EQ(sqlUpdateRecord(query_, &rows), 0) << errorSummary();
  EXPECT_EQ(rows, 1);
  sent();
  expectInLine();
}

// Covers a row named by a marked key, a change of that key itself, and a value that has to be
// escaped when written as a literal.
TEST_P(Changes, KeyWithQuotesAndBackslashesAndChangedKey) {
  openDefault();
  // Marking id as key makes it name the row alone, so name drops out of the WHERE.
  query_->fields[0]->flags |= FLD_KEY;
  ASSERT_EQ(sqlXFetch(query_, 3), 0) << errorSummary();
  char* where = nullptr;
  ASSERT_EQ(sqlUniqueWhere(query_, &where), 0) << errorSummary();
  // sqlUniqueWhere writes the values into the text as literals, unlike the change statements,
  // which carry ? parameters. The text it hands out belongs to the caller and is released with
  // sqlFreeText.
  EXPECT_STREQ(where, (q("id") + " = 3").c_str());
  sqlFreeText(where);
  // The key itself changes, so the UPDATE has to find the row by the old value 3 while it sets 30.
  // Were the new value used in the WHERE, no row would match.
  setInt(0, 30);
  setText(1, "it's \\ here");
  int32_t rows = -1;
  ASSERT_EQ(sqlUpdateRecord(query_, &rows), 0) << errorSummary();
  EXPECT_EQ(rows, 1);
  std::vector<std::string> texts = sent();
  // With a marked key there is no counting statement before the UPDATE, hence one text and not
  // two.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "UPDATE " + table_ + " SET " + q("id") + " = ?," + q("name") + " = ? WHERE " +
                          q("id") + " = ?");
  Rows table = tableRows();
  ASSERT_EQ(table.size(), 5u);
  // The table is read by id, so the changed row has moved from third place to last: 1, 2, 4, 5,
  // 30.
  EXPECT_EQ(table[4], (std::vector<std::string>{"30", "it's \\ here", "c"}));
  // The query keeps its order as read; its row 3 is the changed row.
  ASSERT_EQ(sqlXFetch(query_, 3), 0);
  EXPECT_EQ(columnText(0), "30");
  EXPECT_EQ(columnText(1), "it's \\ here");
  // Named by the fallback keys, the value with quote and backslash is a literal in the text.
  query_->fields[0]->flags &= ~FLD_KEY;
  // The row is fetched again after the key mark is taken off, so the WHERE below is built from the
  // values now held for it, id 30 and the new name.
  ASSERT_EQ(sqlXFetch(query_, 3), 0);
  ASSERT_EQ(sqlUniqueWhere(query_, &where), 0) << errorSummary();
  // Each quote is doubled on all three databases. MariaDB also treats the backslash as an escape
  // sign, so there it is doubled as well; SQLite and PostgreSQL take a single one as it is.
  std::string expected = label_ == "maria" ? "'it''s \\\\ here'" : "'it''s \\ here'";
  EXPECT_NE(std::string(where).find(expected), std::string::npos) << where;
  sqlFreeText(where);
}

// The passes remove id 1 (row 1), then id 3 (row 2 of 2, 3, 4, 5), then id 5 (the last row of 2,
// 4, 5). Rows after a deleted one move up, so a row number means another id in each pass.
TEST_P(Changes, DeletesFirstMiddleAndLastRows) {
  openDefault();
  for (uint32_t row : {1u, 2u, 3u}) {
    uint32_t target = row == 3 ? query_->rowLimit : row;
    if (row == 3) {
      // rowLimit is the number of the last row once the result has been read to its end, so the
      // target is taken again after the read.
      ASSERT_EQ(sqlReadToRowNum(query_, kNoRow), 0);
      target = query_->rowLimit;
    }
    ASSERT_EQ(sqlXFetch(query_, target), 0) << errorSummary();
    int32_t rows = -1;
    ASSERT_EQ(sqlDeleteRecord(query_, &rows), 0) << errorSummary();
    EXPECT_EQ(rows, 1);
    std::vector<std::string> texts = sent();
    ASSERT_FALSE(texts.empty());
    // Searching backward from position 0 finds the text only at the very start, so this asks
    // whether the statement begins with it. The last statement is looked at because a count may
    // come before the DELETE.
    EXPECT_EQ(texts.back().rfind("DELETE FROM " + table_ + " WHERE " + q("id") + " = ?", 0), 0u)
        << texts.back();
    expectInLine();
  }
  // Ids 2 and 4 remain, the two rows that start with a NULL.
  EXPECT_EQ(tableRows().size(), 2u);
}

// Covers a slot behind the last row and one between two rows, filled through sqlUpdateRecord and
// sqlInsertRecord.
TEST_P(Changes, InsertsAtTheEndAndInTheMiddle) {
  openDefault();
  ASSERT_EQ(sqlReadToRowNum(query_, kNoRow), 0);
  ASSERT_EQ(query_->rowLimit, 5u);
  // Slot 6 is one past the last row, 5. It starts with empty fields, so note, which is not set
  // below, goes in as NULL.
  ASSERT_EQ(sqlOpenSlot(query_, 6), 0) << errorSummary();
  setInt(0, 6);
  setText(1, "six");
  int32_t rows = -1;
  // On an open slot, sqlUpdateRecord sends an INSERT instead of an UPDATE.
  ASSERT_EQ(sqlUpdateRecord(query_, &rows), 0) << errorSummary();
  EXPECT_EQ(rows, 1);
  std::vector<std::string> texts = sent();
  ASSERT_EQ(texts.size(), 1u);
  // The INSERT names all three columns, set or not, so its text does not depend on which were
  // given and can serve the next insert too.
  EXPECT_EQ(texts[0], "INSERT INTO " + table_ + "(" + q("id") + "," + q("name") + "," + q("note") +
                          ")VALUES(?,?,?)");
  expectInLine();
  // The second insert runs the kept statement again.
  ASSERT_EQ(sqlXFetch(query_, 1), 0);
  ASSERT_EQ(sqlOpenSlot(query_, 2), 0) << errorSummary();
  // The new row repeats id 1, which the table allows since it declares no key. ORDER BY id leaves
  // the order of the two open, so below the table is checked by its size and just the query's rows
  // by position.
  setInt(0, 1);
  setText(1, "one and a half");
  ASSERT_EQ(sqlInsertRecord(query_, 2, SQL_INSERT_AT), 0) << errorSummary();
  texts = sent();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("(again) INSERT INTO", 0), 0u);
  Rows table = tableRows();
  Rows mine = queryRows();
  // Five starting rows and two inserted ones; the new row stands second and the former rows 2 to 6
  // have moved down by one.
  ASSERT_EQ(mine.size(), 7u);
  EXPECT_EQ(mine[1][1], "one and a half");
  EXPECT_EQ(table.size(), 7u);
}

// With auto-update on, moving to another row is what writes the pending change, so these checks
// follow a fetch and not a call of sqlUpdateRecord.
TEST_P(Changes, AutoUpdateWritesTheRowLeft) {
  openDefault();
  sqlSetAutoUpdate(query_, 1);
  ASSERT_EQ(sqlXFetch(query_, 1), 0);
  setText(1, "uno");
  // Leaving row 1 sends its update, so an error of that update would come out of this fetch.
  ASSERT_EQ(sqlXFetch(query_, 2), 0) << errorSummary();
  EXPECT_EQ(tableRows()[0][1], "uno");
  // An open insert slot is inserted when the caller moves off it.
  ASSERT_EQ(sqlReadToRowNum(query_, kNoRow), 0) << errorSummary();
  ASSERT_EQ(sqlOpenSlot(query_, 6), 0) << errorSummary();
  // Id 7 sorts behind 5, so the slot's position matches the table's order and the comparison at
  // the end of the test still holds.
  setInt(0, 7);
  setText(1, "seven");
  ASSERT_EQ(sqlXFetch(query_, 1), 0) << errorSummary();
  EXPECT_EQ(tableRows().size(), 6u);
  EXPECT_EQ(tableRows()[5][1], "seven");
  Rows mine = queryRows();
  ASSERT_EQ(mine.size(), 6u);
  EXPECT_EQ(mine[5][1], "seven");
  // Without auto-update leaving a row gives its changes up.
  sqlSetAutoUpdate(query_, 0);
  // queryRows has just ended its backward walk, so the current row here is row 1.
  setText(1, "lost");
  ASSERT_EQ(sqlXFetch(query_, 3), 0) << errorSummary();
  EXPECT_EQ(tableRows()[1][1], "two");
  sent();
  expectInLine();
}

// Without a row log the change goes to the database all the same; the query cannot read back.
TEST_P(Changes, ForwardOnlyAndScrollableQueriesChangeRows) {
  // Each mode opens its own query and closes it before the next one starts. The name written
  // contains the mode, so the second pass cannot succeed on the value left by the first.
  for (querytest::ReadMode mode : {querytest::ReadMode::kForward, querytest::ReadMode::kScroll}) {
    query_ = querytest::openInMode(*connection_, "SELECT id, name FROM " + table_ + " ORDER BY id",
                                   mode);
    ASSERT_NE(query_, nullptr);
    ASSERT_EQ(sqlXFetch(query_, 2), 0) << errorSummary();
    std::string name = std::string("by ") + querytest::readModeName(mode);
    setText(1, name);
    int32_t rows = -1;
    ASSERT_EQ(sqlUpdateRecord(query_, &rows), 0) << errorSummary();
    EXPECT_EQ(rows, 1);
    // Read through the second connection, which shows what the database holds whatever the query
    // itself keeps.
    EXPECT_EQ(tableRows()[1][1], name);
    EXPECT_EQ(sqlClose(query_), 0) << errorSummary();
    // Nulled because the query is closed already; TearDown would otherwise close it again.
    query_ = nullptr;
  }
  sent();
}

// The WHERE carries the values as the query read them, so a row that someone else has since
// changed or deleted is not matched and their change is not overwritten.
TEST_P(Changes, RowChangedOrDeletedByAnotherConnection) {
  openDefault();
  ASSERT_EQ(sqlXFetch(query_, 1), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(raw_.exec("UPDATE " + table_ + " SET name = 'theirs' WHERE id = 1")));
  setText(1, "mine");
  int32_t rows = -1;
  // Matching no row is no error: the call returns 0 and rows becomes 0. A caller has to look at
  // the row count to learn that nothing was written. Here the old name 'one' no longer matches
  // 'theirs'.
  ASSERT_EQ(sqlUpdateRecord(query_, &rows), 0) << errorSummary();
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(tableRows()[0][1], "theirs");
  ASSERT_EQ(sqlXFetch(query_, 2), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(raw_.exec("DELETE FROM " + table_ + " WHERE id = 2")));
  ASSERT_EQ(sqlDeleteRecord(query_, &rows), 0) << errorSummary();
  EXPECT_EQ(rows, 0);
  // One of the five rows is gone, removed by the other connection and not by the query.
  EXPECT_EQ(tableRows().size(), 4u);
}

// The added row differs from row 1 just in note, which takes no part in naming a row, so id 1 and
// name 'one' fit two rows. The change is refused rather than made to both.
TEST_P(Changes, IdenticalRowsWithoutAKeyAreNotChanged) {
  connection_->exec("INSERT INTO " + table_ + " VALUES (1, 'one', 'z')");
  openDefault();
  ASSERT_EQ(sqlXFetch(query_, 1), 0);
  setText(1, "both?");
  int32_t rows = -1;
  // Status 1 reports the refusal, and error 4506 tells it from other failures. The errors are
  // cleared after each check so that the next one cannot find an old number.
  EXPECT_EQ(sqlUpdateRecord(query_, &rows), 1);
  EXPECT_TRUE(querytest::hasError(4506)) << errorSummary();
  kyErrorClearAll();
  EXPECT_EQ(sqlDeleteRecord(query_, &rows), 1);
  EXPECT_TRUE(querytest::hasError(4506)) << errorSummary();
  kyErrorClearAll();
  Rows table = tableRows();
  ASSERT_EQ(table.size(), 6u);
  // Both rows with id 1 come first in the ordered read, and neither has the new name.
  EXPECT_EQ(table[0][1], "one");
  EXPECT_EQ(table[1][1], "one");
}

TEST_P(Changes, RefusalsSendNothing) {
  std::string other = querytest::tableName("zt_mod_j");
  connection_->execQuietly("DROP TABLE " + other);
  connection_->exec("CREATE TABLE " + other + " (id integer, extra varchar(10))");
  connection_->exec("INSERT INTO " + other + " VALUES (1, 'x')");
  // Just id 1 exists in both tables, so the join has exactly one row.
  openQuery("SELECT a.id, a.name, b.extra FROM " + table_ + " a, " + other +
            " b WHERE a.id = b.id");
  ASSERT_EQ(sqlXFetch(query_, 1), 0) << errorSummary();
  int32_t rows = -1;
  // A join row comes from two tables, so deleting and inserting are refused, each with an error
  // number of its own, before any statement is sent.
  EXPECT_EQ(sqlDeleteRecord(query_, &rows), 1);
  EXPECT_TRUE(querytest::hasError(4515)) << errorSummary();
  kyErrorClearAll();
  EXPECT_EQ(sqlInsertRecord(query_, 1, SQL_INSERT_AT), 1);
  EXPECT_TRUE(querytest::hasError(4516)) << errorSummary();
  kyErrorClearAll();
  EXPECT_TRUE(sent().empty());
  // The row of a join is named in every table, each column qualified by its table's alias.
  char* where = nullptr;
  ASSERT_EQ(sqlUniqueWhere(query_, &where), 0) << errorSummary();
  EXPECT_STREQ(where, "a.id = 1 AND a.name = 'one' AND b.extra = 'x'");
  sqlFreeText(where);
  // A column of one table of the join can change.
  setText(2, "y");
  ASSERT_EQ(sqlUpdateRecord(query_, &rows), 0) << errorSummary();
  EXPECT_EQ(rows, 1);
  std::vector<std::string> texts = sent();
  ASSERT_FALSE(texts.empty());
  // The UPDATE goes to the table that column extra comes from, the second one, under its real name
  // and not its alias b.
  EXPECT_EQ(texts.back().rfind("UPDATE " + other + " SET " + q("extra") + " = ?", 0), 0u);
  // openQuery overwrites query_, so the old query has to be closed before the next one is opened.
  EXPECT_EQ(sqlClose(query_), 0);
  query_ = nullptr;
  // A read-only query and an expression column refuse every change.
  openQuery("SELECT id, name, id + 1 FROM " + table_ + " ORDER BY id");
  ASSERT_EQ(sqlXFetch(query_, 1), 0);
  int32_t v = 9;
  // Column 2 is the expression id + 1 with no table column behind it, so the refusal comes already
  // when the value is set, not at the update.
  EXPECT_EQ(sqlUpdateColumn(query_, 2, &v, sizeof v), 1);
  EXPECT_TRUE(querytest::hasError(4545)) << errorSummary();
  kyErrorClearAll();
  // On a read-only query the field still takes the new text; the refusal comes from
  // sqlUpdateRecord and sqlDeleteRecord, both with 4520.
  query_->flags |= qfReadOnly;
  setText(1, "no");
  EXPECT_EQ(sqlUpdateRecord(query_, &rows), 1);
  EXPECT_TRUE(querytest::hasError(4520)) << errorSummary();
  kyErrorClearAll();
  EXPECT_EQ(sqlDeleteRecord(query_, &rows), 1);
  EXPECT_TRUE(querytest::hasError(4520)) << errorSummary();
  kyErrorClearAll();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(tableRows()[0][1], "one");
  // TearDown drops just table_, so the second table is dropped here.
  connection_->execQuietly("DROP TABLE " + other);
}

// This test opens no query, so query_ stays null and TearDown has just the table to drop.
TEST_P(Changes, UniqueColumnsFromTheDriver) {
  char* columns = nullptr;
  EXPECT_EQ(sqlUniqueColumns(connection_->get(), nullptr, nullptr, table_.c_str(), 1, &columns), 0)
      << errorSummary();
  // Whatever the driver names (SQLite: rowid; others may name none) ends with an empty name.
  std::string names;
  // The names lie one after another, each ended by a zero byte, with an empty name as the end
  // mark. Stepping by strlen + 1 passes over a name and its zero. A null pointer stands for no
  // names, so it is tested before it is read.
  for (const char* p = columns; p != nullptr && *p != '\0'; p += std::strlen(p) + 1)
    names += std::string(p) + ";";
  std::cout << "[" << label_ << "] unique columns: " << names << "\n";
  // SQLite names its row id for a table without a key; psqlODBC answers no rows.
  if (label_ == "sqlite") {
    EXPECT_EQ(names, "_ROWID_;");
  }
  if (label_ == "pg") {
    EXPECT_EQ(columns, nullptr);
  }
  sqlFreeText(columns);
  kyErrorClearAll();
}

// The labels select the connection and the differences in types and escaping inside the tests.
INSTANTIATE_TEST_SUITE_P(Databases, Changes, ::testing::Values("sqlite", "pg", "maria"));

}  // namespace

namespace {

using querytest::Connection;
using querytest::errorSummary;

// One database's column types and first row in its own syntax. The column names and their order
// are the same for each entry, because the fixture's SELECT and the field numbers are shared.
struct TypeColumns {
  const char* label;
  const char* columns;
  const char* firstRow;
};
// The literals differ where the databases do: PostgreSQL takes binary data as '\x...' text, the
// others as X'...'. SQLite stores the timestamp as the text it is given, so the ".000" there is
// part of the value.
constexpr TypeColumns kTypeColumns[] = {
    {"sqlite", "id integer, d decimal(10,2), dt date, ts timestamp, f double, b blob, c char(10)",
     "1, 12345.67, '2024-02-29', '2024-02-29 13:14:15.000', 2.5, X'00FF10', 'abc'"},
    {"pg",
     "id integer, d numeric(10,2), dt date, ts timestamp, f double precision, b bytea, c "
     "char(10)",
     "1, 12345.67, '2024-02-29', '2024-02-29 13:14:15', 2.5, '\\x00ff10', 'abc'"},
    {"maria",
     "id integer, d decimal(10,2), dt date, ts datetime, f double, b varbinary(20), c char(10)",
     "1, 12345.67, '2024-02-29', '2024-02-29 13:14:15', 2.5, X'00FF10', 'abc'"},
};
// Counts id and the six typed columns; loops start at 1 to leave id alone.
constexpr uint16_t kTypeCount = 7;
// GoogleTest finds this function by the argument's type and uses it to print the parameter in
// place of the raw bytes of its pointers.
void PrintTo(const TypeColumns& c, std::ostream* os) { *os << c.label; }

// Fixture with two rows: row 1 holds a value in each typed column and row 2 holds NULL in all of
// them, so values can be carried from one row to the other without being written out per type.
class TypeChanges : public ::testing::TestWithParam<TypeColumns> {
 protected:
  void SetUp() override {
    table_ = querytest::tableName("zt_mod_types");
    connection_ = std::make_unique<Connection>(GetParam().label);
    ASSERT_TRUE(connection_->ok());
    connection_->execQuietly("DROP TABLE " + table_);
    connection_->exec("CREATE TABLE " + table_ + " (" + GetParam().columns + ")");
    connection_->exec("INSERT INTO " + table_ + " VALUES (" + GetParam().firstRow + ")");
    // Naming id alone leaves the six other columns NULL.
    connection_->exec("INSERT INTO " + table_ + " (id) VALUES (2)");
    ASSERT_EQ(raw_.connect(querytest::connectStringFor(GetParam().label)), SQL_SUCCESS);
    query_ = querytest::openInMode(*connection_,
                                   "SELECT id, d, dt, ts, f, b, c FROM " + table_ + " ORDER BY id",
                                   querytest::ReadMode::kLog);
    ASSERT_NE(query_, nullptr);
    (void)takeSentChangeStatements();
  }
  void TearDown() override { closeAndDrop(query_, connection_.get(), table_); }
  // Every column of row `id` as the second connection reads it as text.
  std::vector<std::string> tableRow(int id) {
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    EXPECT_TRUE(SQL_SUCCEEDED(raw_.exec(
        "SELECT d, dt, ts, f, b, c FROM " + table_ + " WHERE id = " + std::to_string(id), &hstmt)));
    std::vector<std::string> row;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(hstmt)));
    // The SELECT leaves out id, so its result columns 1 to 6 are d to c and land at index 0 to 5
    // of the returned vector.
    for (SQLUSMALLINT i = 1; i < kTypeCount; ++i) {
      // These values are short enough for a single SQLGetData call, so the reading in pieces of
      // the other fixture is not needed.
      char buffer[256] = {};
      SQLLEN length = 0;
      SQLGetData(hstmt, i, SQL_C_CHAR, buffer, sizeof buffer, &length);
      row.push_back(length == SQL_NULL_DATA ? "<null>" : buffer);
    }
    SQLFreeStmt(hstmt, SQL_CLOSE);
    return row;
  }
  std::string table_;
  std::unique_ptr<Connection> connection_;
  zttest::RawOdbc raw_;
  sql_qry* query_ = nullptr;
};

// Row 2 takes every value of row 1 in the library's own value form, then gives them up for
// NULL again; the second connection sees both rows agree, then row 2 empty.
TEST_P(TypeChanges, EveryCommonTypeNullToAValueAndBack) {
  ASSERT_EQ(sqlXFetch(query_, 1), 0) << errorSummary();
  // Lengths and raw bytes are copied out of the fields, because fetching row 2 puts that row's
  // values in their place.
  std::vector<std::pair<int32_t, std::string>> first;
  for (uint16_t i = 1; i < kTypeCount; ++i) {
    sql_qry_fld* f = query_->fields[i];
    first.emplace_back(f->valueLen, std::string(static_cast<char*>(f->value), f->valueLen));
  }
  ASSERT_EQ(sqlXFetch(query_, 2), 0) << errorSummary();
  for (uint16_t i = 1; i < kTypeCount; ++i) {
    // The first saved entry belongs to column 1, hence i - 1. Bytes and length go back as they
    // were read, so each type has to accept its own form.
    ASSERT_EQ(sqlUpdateColumn(query_, i, first[i - 1].second.data(), first[i - 1].first), 0)
        << "column " << i << "\n"
        << errorSummary();
  }
  int32_t rows = -1;
  ASSERT_EQ(sqlUpdateRecord(query_, &rows), 0) << errorSummary();
  EXPECT_EQ(rows, 1);
  for (const std::string& t : takeSentChangeStatements())
    std::cout << "[" << GetParam().label << "] " << t << "\n";
  // Both rows are read as text by the second connection, so a value that changed on its way
  // through the parameters would show up here.
  EXPECT_EQ(tableRow(2), tableRow(1));
  // The cache holds what was written: row 2 reads back as row 1 does.
  ASSERT_EQ(sqlXFetch(query_, 2), 0);
  for (uint16_t i = 1; i < kTypeCount; ++i) {
    sql_qry_fld* f = query_->fields[i];
    // A NULL has length -1, which as a string size would become a huge number; max turns it into
    // an empty string and the comparison fails cleanly.
    EXPECT_EQ(std::string(static_cast<char*>(f->value), std::max(f->valueLen, 0)),
              first[i - 1].second)
        << "column " << i;
  }
  for (uint16_t i = 1; i < kTypeCount; ++i) {
    ASSERT_EQ(sqlUpdateColumn(query_, i, nullptr, -1), 0) << errorSummary();
  }
  ASSERT_EQ(sqlUpdateRecord(query_, &rows), 0) << errorSummary();
  EXPECT_EQ(rows, 1);
  for (const std::string& t : takeSentChangeStatements())
    std::cout << "[" << GetParam().label << "] " << t << "\n";
  // Six markers: id is not among the columns that tableRow reads.
  EXPECT_EQ(tableRow(2), std::vector<std::string>(kTypeCount - 1, "<null>"));
}

TEST_P(TypeChanges, FixedLengthPaddingAndTooLongValues) {
  ASSERT_EQ(sqlXFetch(query_, 1), 0);

  // Field 6 is c, the last of the seven selected columns.
  sql_qry_fld* c = query_->fields[6];
  ASSERT_EQ(sqlUpdateColumn(query_, 6, "ab", 2), 0) << errorSummary();
  // SQLite describes CHAR(10) as VARCHAR: nothing to pad there.
  std::string expected = c->sqlType == SQL_CHAR ? "ab        " : "ab";
  // The padding is already there when the value is set, before anything is written: "ab" gets
  // eight spaces to fill ten where the driver reports SQL_CHAR.
  EXPECT_EQ(std::string(static_cast<char*>(c->value), c->valueLen), expected);
  // One byte more than the field buffer holds is the shortest value that must be refused. The
  // refusal leaves the "ab" set before it in place, and that is what the update then writes.
  std::string tooLong(c->valueSize + 1u, 'x');
  EXPECT_EQ(sqlUpdateColumn(query_, 6, tooLong.data(), static_cast<int32_t>(tooLong.size())), 1);
  EXPECT_TRUE(querytest::hasError(4538)) << errorSummary();
  kyErrorClearAll();
  int32_t rows = -1;
  ASSERT_EQ(sqlUpdateRecord(query_, &rows), 0) << errorSummary();
  EXPECT_EQ(rows, 1);
  std::string stored = tableRow(1)[5];
  EXPECT_EQ(stored.substr(0, 2), "ab");
  // Just spaces may follow "ab". Databases differ in whether they give back the padding of a CHAR
  // column, so both "ab" alone and the padded form pass.
  EXPECT_EQ(stored.find_first_not_of(' ', 2), std::string::npos) << stored;
}

// Uses the label as the test name's ending, so a failure names its database.
INSTANTIATE_TEST_SUITE_P(Databases, TypeChanges, ::testing::ValuesIn(kTypeColumns),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
